// A crash report as one e-mail: fixed header lines, then the attached files in base64, as a single part
// for one file and as multipart/mixed for more. The message is kept as a list of lines and handed to the
// transfer a line at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Mail/SmtpTransfer.h"

// Standard base64 (RFC 4648 alphabet, '=' padding) without line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);

class CSmtpMail {
public:
    // The boundary between the parts of a multipart message, written between "==" and "==".
    static constexpr const char* kBoundary = "cd42448edf10bca4640bc7d6365e1961";
    // Base64 characters per line of an attachment.
    static constexpr size_t kLineLength = 72;

    explicit CSmtpMail(Platform::SMailRelay relay = {});

    // Header lines, appended in the order called. Line breaks and angle brackets in the texts are dropped,
    // so that no text can add header lines of its own.
    void AddRecipient(const std::string& address);
    void SetSender(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // Reads the whole file now; a file that cannot be read is left out. An empty name takes the file name
    // of the path.
    void AddAttachment(const std::string& path, const std::string& name);
    // Hands the message to the relay; false when there is none or the transfer failed.
    bool Send();

    // The libcurl-style read callback: the next bytes of the message, the body built on the first read; 0
    // at the end. A line longer than the buffer is handed over in pieces.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mail);
    // The same stream a line at a time.
    std::string GetNextLine();
    bool HasMoreLines();

    const std::string& GetRecipient() const { return m_Recipient; }

private:
    struct SAttachment {
        std::string name;
        std::vector<std::string> lines;
    };

    void BuildMessage();
    size_t Read(char* buffer, size_t size);

    Platform::SMailRelay m_Relay;
    std::string m_Recipient;
    std::vector<std::string> m_Lines;
    std::vector<SAttachment> m_Attachments;
    uint32_t m_ReadPosition = 0;
    size_t m_ReadOffset = 0;  // within the line at m_ReadPosition
    bool m_bBuilt = false;
};

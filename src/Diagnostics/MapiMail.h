// A mail handed to the user's own mail program (xdg-email), which shows it ready to send: the second way of
// sending a report, beside the mail to the relay.
#pragma once

#include <optional>
#include <string>

#include "Platform/Mail/MailProgram.h"

class CMapiMail {
public:
    // The last error: no mail program was found; the mail program did not take the mail.
    static constexpr int kErrorNoMailProgram = 1;
    static constexpr int kErrorNotTaken = 6;

    // Looks for the mail program; without one the last error is kErrorNoMailProgram.
    CMapiMail();

    void AddRecipient(const std::string& address);
    void AddCopyRecipient(const std::string& address);
    void SetSubject(const std::string& text);
    void SetBody(const std::string& text);
    void AddAttachment(const std::string& path);
    // Hands the mail over and waits until the mail program has taken it; false (with the last error set)
    // when there is no mail program or it did not take the mail.
    bool Send();
    // The last error, which is cleared.
    int TakeLastError();

private:
    std::optional<std::string> m_Program;
    Platform::SMailDraft m_Draft;
    int m_LastError = 0;
};

// Whether a mail program is there, looked for on the first call only.
bool IsMapiAvailable();

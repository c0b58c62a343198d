/*
 * Builds the message as a list of CRLF-ended lines. The header setters append in call order, and
 * attachments are read and encoded at once but held apart until the first read appends their
 * parts. Read, GetNextLine and HasMoreLines share one cursor (line index plus offset), so they may
 * be mixed and the stream is consumed only once.
 */
#include "Diagnostics/SmtpMail.h"

#include <fstream>
#include <iterator>

namespace {

// Header text without what could end the line or the address early.
std::string HeaderText(const std::string& text)
{
    std::string clean;
    for (const char c : text)
        if (c != '\r' && c != '\n' && c != '<' && c != '>' && c != '"')
            clean += c;
    return clean;
}

std::string AfterLastSeparator(const std::string& path)
{
    // Both separators count, so "C:\dir/a.log" gives "a.log"; a path with neither comes back
    // whole.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        // Missing bytes of a short last group count as zero and their characters become '='; "Ma"
        // gives group 0x4D6100, indices 19, 22, 4, so "TWE=" (4 characters, as reserved by
        // (2+2)/3*4).
        const unsigned group = unsigned(bytes[i]) << 16 | (left > 1 ? unsigned(bytes[i + 1]) << 8 : 0u) |
                               (left > 2 ? unsigned(bytes[i + 2]) : 0u);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

CSmtpMail::CSmtpMail(Platform::SMailRelay relay) : m_Relay(std::move(relay)) {}

void CSmtpMail::AddRecipient(const std::string& address)
{
    // Only the last address given is kept as the transfer recipient, though each call adds its own
    // To line.
    m_Recipient = HeaderText(address);
    m_Lines.push_back("To: <" + m_Recipient + ">\r\n");
}

void CSmtpMail::SetSender(const std::string& address, const std::string& displayName)
{
    m_Lines.push_back("From: " + HeaderText(displayName) + " <" + HeaderText(address) + ">\r\n");
}

void CSmtpMail::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + HeaderText(text) + "\r\n");
}

void CSmtpMail::AddAttachment(const std::string& path, const std::string& name)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return;
    const std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    SAttachment attachment{HeaderText(name.empty() ? AfterLastSeparator(path) : name), {}};
    // Cuts the encoding into 72-character lines, the last holding the remainder: 100 characters
    // give 72 and 28.
    for (size_t at = 0; at < encoded.size(); at += kLineLength)
        attachment.lines.push_back(encoded.substr(at, kLineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void CSmtpMail::BuildMessage()
{
    m_bBuilt = true;
    // One attachment becomes the message's only body right after the header lines, with no
    // boundary; none adds no body lines.
    const bool multipart = m_Attachments.size() >= 2;
    const std::string boundary = std::string("==") + kBoundary + "==";
    if (multipart) {
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const SAttachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back("--" + boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--\r\n");
}

size_t CSmtpMail::Read(char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    // The body is appended once, on the first read; header lines added afterwards land after it.
    if (!m_bBuilt)
        BuildMessage();
    if (m_ReadPosition >= m_Lines.size())
        return 0;
    const std::string& line = m_Lines[m_ReadPosition];
    // Copies at most the rest of the current line: a 100-byte line read through a 64-byte buffer
    // comes out as 64, then 36, and only then does the cursor move on.
    const size_t count = std::min(size, line.size() - m_ReadOffset);
    line.copy(buffer, count, m_ReadOffset);
    m_ReadOffset += count;
    if (m_ReadOffset == line.size()) {
        ++m_ReadPosition;
        m_ReadOffset = 0;
    }
    return count;
}

size_t CSmtpMail::ReadCallback(char* buffer, size_t size, size_t count, void* mail)
{
    if (size == 0 || count == 0)
        return 0;
    return static_cast<CSmtpMail*>(mail)->Read(buffer, size * count);
}

std::string CSmtpMail::GetNextLine()
{
    if (!m_bBuilt)
        BuildMessage();
    if (m_ReadPosition >= m_Lines.size())
        return {};
    // Gives only the part of the line that Read has not handed out yet, then moves on a whole
    // line.
    std::string rest = m_Lines[m_ReadPosition++].substr(m_ReadOffset);
    m_ReadOffset = 0;
    return rest;
}

bool CSmtpMail::HasMoreLines()
{
    if (!m_bBuilt)
        BuildMessage();
    return m_ReadPosition < m_Lines.size();
}

bool CSmtpMail::Send()
{
    return Platform::SendSmtpMail(m_Relay, m_Recipient,
                                  [this](char* buffer, size_t size) { return Read(buffer, size); });
}

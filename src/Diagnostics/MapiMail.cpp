/*
 * Collects the parts of one mail in a draft and hands the draft to the mail program found at
 * construction. Failures are kept as a last error that TakeLastError reads and clears.
 * IsMapiAvailable searches once per process and keeps the answer.
 */
#include "Diagnostics/MapiMail.h"

CMapiMail::CMapiMail() : m_Program(Platform::FindMailProgram())
{
    if (!m_Program)
        m_LastError = kErrorNoMailProgram;
}

void CMapiMail::AddRecipient(const std::string& address)
{
    m_Draft.to.push_back(address);
}

void CMapiMail::AddCopyRecipient(const std::string& address)
{
    m_Draft.cc.push_back(address);
}

void CMapiMail::SetSubject(const std::string& text)
{
    m_Draft.subject = text;
}

void CMapiMail::SetBody(const std::string& text)
{
    m_Draft.body = text;
}

void CMapiMail::AddAttachment(const std::string& path)
{
    m_Draft.attachments.push_back(path);
}

bool CMapiMail::Send()
{
    if (!m_Program) {
        m_LastError = kErrorNoMailProgram;
        return false;
    }
    if (!Platform::ComposeInMailProgram(*m_Program, m_Draft)) {
        m_LastError = kErrorNotTaken;
        return false;
    }
    return true;
}

int CMapiMail::TakeLastError()
{
    // Reading resets the error to 0, so a second call straight after returns 0 unless a new
    // failure came in between.
    const int error = m_LastError;
    m_LastError = 0;
    return error;
}

bool IsMapiAvailable()
{
    static const bool available = Platform::FindMailProgram().has_value();
    return available;
}

/*
 * Implements the process log. LogPrintV formats a message under one process-wide lock, passes it
 * through the calling thread's filter and the log's repeat counter, stamps each line start and
 * hands the result to Write. CLogFile::Write keeps every text in memory and, once Open has given
 * it a file, appends it there with CR LF line ends; SetMaxLines can cap or suspend the writing.
 * Reports of the platform layer reach g_Log from static start-up on and are queued until
 * OpenLogFile replays them into the file.
 */
#include "Utils/Log.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/KnownFolders.h"
#include "Platform/Win32/Time.h"

CLogFile g_Log;
// g_ExternLog passes every Print on to g_Log through LogPrintf, like any other message.
CExternLog g_ExternLog(&g_Log);

namespace {

const char kLimitWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const char kRepeatNotice[] = "The message above was logged %u times in a row; further copies of it are left out.\n";
const char kLeftOutNotice[] = "%u further copies of that message were left out.\n";

// Larger than the 14,998 bytes (14,997 characters and the NUL) that vsnprintf may write into it;
// the rotating temp buffers use this size too.
constexpr size_t kMessageBufferSize = 15000;
// A GetFullPathNameA result of this length or more means the full path did not fit.
constexpr DWORD kFullPathBufferSize = 65535;

// LogPrintf's process-wide state: the formatting buffer and the stamped message, which may outgrow the
// formatting buffer (every line gains a stamp). The lock serialises whole LogPrintf calls.
std::mutex g_LogPrintfLock;
char g_FormatBuffer[kMessageBufferSize];
std::string g_MessageBuffer;
thread_local CLogFilter* t_LogFilter = nullptr;

void FormatIntoBuffer(const char* format, va_list args)
{
    // The size limit cuts a longer message to 14,997 characters. A formatting error leaves an
    // empty message rather than whatever the buffer held.
    if (vsnprintf(g_FormatBuffer, kMaxLogMessageLength + 1, format, args) < 0)
        g_FormatBuffer[0] = '\0';
    g_MessageBuffer.assign(g_FormatBuffer);
}

void WriteStamped(CLog* log, std::string& message)
{
    // The previous message's ending decides the first stamp, and this message's last character
    // decides it for the next one: "a" followed by "b\n" gives one line, "<stamp>ab\n".
    log->SetAtLineStart(AddLogTimeStamps(message, log->IsAtLineStart()));
    log->Write(message.c_str());
}

// The notice bypasses CountRepeat, so it neither starts nor ends a run of repeats.
void WriteNotice(CLog* log, const char* format, unsigned count)
{
    char notice[128];
    snprintf(notice, sizeof(notice), format, count);
    std::string message = notice;
    WriteStamped(log, message);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CLog

bool CLog::Close()
{
    // The base log has no file to close and keeps no text; CLogFile overrides both.
    return true;
}

std::string CLog::GetText()
{
    return std::string();
}

std::string CLog::GetFileName()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_FileName;
}

bool CLog::IsFileOpen()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_bFileOpen;
}

CLog::RepeatVerdict CLog::CountRepeat(const std::string& message)
{
    // Only a complete line written at a line start can form a run. A fragment resets the run, so
    // the next whole line starts counting at 1.
    const bool wholeLine = m_bAtLineStart && !message.empty() && message.back() == '\n';
    // With kMaxRepeats 100, the first copy sets the count to 1 and copies 2 to 99 are written. The
    // 100th copy is written with the notice (WriteLast). From copy 101 on, each copy only raises
    // the left-out count until a different message arrives.
    if (wholeLine && m_RepeatCount > 0 && message == m_RepeatedLine) {
        if (m_RepeatCount >= kMaxRepeats) {
            ++m_LeftOutCount;
            return RepeatVerdict::Drop;
        }
        ++m_RepeatCount;
        return m_RepeatCount == kMaxRepeats ? RepeatVerdict::WriteLast : RepeatVerdict::Write;
    }
    // A different or partial message ends the run. m_LeftOutCount is kept so that LogPrintV can
    // report it before this message.
    m_RepeatedLine = wholeLine ? message : std::string();
    m_RepeatCount = wholeLine ? 1 : 0;
    return RepeatVerdict::Write;
}

unsigned CLog::TakeLeftOutCount()
{
    return std::exchange(m_LeftOutCount, 0u);
}

// ---------------------------------------------------------------------------------------------------
// CLogFile

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Write(const char* text)
{
    // A null text counts as written.
    if (text == nullptr)
        return true;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // While suspended, texts go to a backlog of at most m_BacklogCapacity entries, dropping the
    // oldest first. They reach neither m_Text nor the file until SetMaxLines(-1) releases them.
    if (m_MaxLines == 0) {
        while (!m_Backlog.empty() && m_Backlog.size() >= m_BacklogCapacity)
            m_Backlog.pop_front();
        m_Backlog.emplace_back(text);
        return true;
    }
    Append(text);
    // Only a positive limit counts down; -1 stays unlimited. After SetMaxLines(2), the first Write
    // leaves 1, and the second leaves 0 and appends the warning. Later texts go to the backlog.
    // Notices count as writes too.
    if (m_MaxLines > 0 && m_MaxLines-- == 1)
        Append(kLimitWarning);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Closing twice does nothing the second time.
    if (m_bFileOpen) {
        if (m_pFile != nullptr)
            fclose(m_pFile);
        m_pFile = nullptr;
        m_bFileOpen = false;
    }
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Text;
}

void CLogFile::SetMaxLines(int limit)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_MaxLines = limit;
    // Only -1 releases the backlog, whose texts are appended without counting against any limit. A
    // positive limit leaves held texts in the deque.
    if (limit != -1)
        return;
    for (const std::string& held : m_Backlog)
        Append(held);
    m_Backlog.clear();
}

bool CLogFile::Open(const char* path, OpenMode mode)
{
    if (path == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Every line goes to the end of the file, also when it starts afresh: the product's other programs add
    // their failures to the same file while this one writes it, and no line overwrites another.
    if (mode == OpenMode::Replace) {
        FILE* emptied = Platform::OpenFile(path, "w");
        // When emptying fails, nothing changes, and any file already open stays in use.
        if (emptied == nullptr)
            return false;
        fclose(emptied);
    }
    FILE* file = Platform::OpenFile(path, "a+");
    if (file == nullptr)
        return false;
    // The old file is closed only after the new one has opened, so a failed Open keeps logging to
    // the old file.
    Close();
    m_pFile = file;
    m_bFileOpen = true;

    std::vector<char> fullPath(kFullPathBufferSize);
    const DWORD length = GetFullPathNameA(path, kFullPathBufferSize, fullPath.data(), nullptr);
    // A length of 0 (failure) or of kFullPathBufferSize or more (buffer too small) falls back to
    // the path as given.
    m_FileName =
        (length > 0 && length < kFullPathBufferSize) ? std::string(fullPath.data(), length) : std::string(path);
    return true;
}

void CLogFile::Append(const std::string& text)
{
    // Everything appended stays in memory for the whole run, whether or not a file is open.
    m_Text += text;
    if (m_bFileOpen && m_pFile != nullptr)
        WriteToFile(text);
}

// The file keeps the line ends of a text-mode file: every line feed is stored as CR LF.
void CLogFile::WriteToFile(const std::string& text)
{
    std::string converted;
    // Reserves room for one CR per 16 characters; more line feeds than that only make the string
    // grow.
    converted.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    fwrite(converted.data(), 1, converted.size(), m_pFile);
    // Flushed on every write, so the product's other programs appending to the same file see each
    // line at once.
    fflush(m_pFile);
}

// ---------------------------------------------------------------------------------------------------
// CExternLog

void CExternLog::Print(int, int, int, const char* text)
{
    // The text is data, never a format: a '%' in it must not be read as a conversion.
    if (m_pTarget != nullptr && text != nullptr)
        LogPrintf(m_pTarget, "%s", text);
}

// ---------------------------------------------------------------------------------------------------
// LogPrintf and its helpers

bool AddLogTimeStamps(std::string& message, bool atLineStart, const SYSTEMTIME& time)
{
    // The stamp has 16 characters, such as "14:03:27:0512 - ".
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%02u:%02u:%02u:%04u - ", unsigned(time.wHour), unsigned(time.wMinute),
             unsigned(time.wSecond), unsigned(time.wMilliseconds));

    std::string stamped;
    stamped.reserve(message.size() + 64);
    if (atLineStart)
        stamped += stamp;

    bool endsWithLineFeed = false;
    size_t resume = 0;
    // Each line feed except a final one is copied with its line and followed by a stamp; a final
    // line feed sets the result instead. After a line end, "a\nb" becomes "<stamp>a\n<stamp>b" and
    // returns false, and "a\n" becomes "<stamp>a\n" and returns true.
    for (size_t lineFeed = message.find('\n'); lineFeed != std::string::npos; lineFeed = message.find('\n', resume)) {
        if (lineFeed + 1 == message.size()) {
            endsWithLineFeed = true;
            break;
        }
        stamped.append(message, resume, lineFeed + 1 - resume);
        stamped += stamp;
        resume = lineFeed + 1;
    }
    stamped.append(message, resume, std::string::npos);
    message.swap(stamped);
    return endsWithLineFeed;
}

bool AddLogTimeStamps(std::string& message, bool atLineStart)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return AddLogTimeStamps(message, atLineStart, now);
}

void LogPrintV(CLog* log, const char* format, va_list args)
{
    if (log == nullptr || format == nullptr)
        return;
    // The one lock keeps the shared buffers, the repeat count and both notices together, so a
    // notice sits beside its message. A filter must not log, because this non-recursive lock is
    // already held.
    std::lock_guard<std::mutex> lock(g_LogPrintfLock);
    FormatIntoBuffer(format, args);
    // The filter may change the text before stamping, and the repeat count then works on the
    // filtered text.
    if (t_LogFilter && !t_LogFilter->Filter(g_MessageBuffer))
        return;
    const CLog::RepeatVerdict verdict = log->CountRepeat(g_MessageBuffer);
    if (verdict == CLog::RepeatVerdict::Drop)
        return;
    // Copies left out of the run that this message ended are reported before it, right after the
    // repeated line.
    if (const unsigned leftOut = log->TakeLeftOutCount())
        WriteNotice(log, kLeftOutNotice, leftOut);
    WriteStamped(log, g_MessageBuffer);
    if (verdict == CLog::RepeatVerdict::WriteLast)
        WriteNotice(log, kRepeatNotice, CLog::kMaxRepeats);
}

CLogFilter* SetThreadLogFilter(CLogFilter* filter)
{
    return std::exchange(t_LogFilter, filter);
}

void LogPrintf(CLog* log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(log, format, args);
    va_end(args);
}

void LogPrintf(CLog& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(&log, format, args);
    va_end(args);
}

void LogErrorAt(const char* file, unsigned line)
{
    // The file name goes through "%s", so a '%' in it is printed as it stands.
    LogPrintf(&g_Log, "Error in %s, line %u\n", file, line);
}

void LogErrorHere(const char* file, unsigned line)
{
    LogErrorAt(file, line);
}

namespace {

// Reports of the platform layer made while g_Log has no file, such as a settings store found corrupt while
// the settings that say where to log are read: they go into the file when it opens. A few are plenty.
constexpr size_t kMaxEarlyDiagnostics = 64;
std::mutex g_EarlyDiagnosticsLock;
std::vector<std::string> g_EarlyDiagnostics;

}  // namespace

bool OpenLogFile(const char* path, CLogFile::OpenMode mode)
{
    // The lock is held across the open, the replay and the clear, so LogDiagnostic cannot queue a
    // report that the replay would miss or that would stay queued after the file opened.
    const std::lock_guard<std::mutex> lock(g_EarlyDiagnosticsLock);
    if (!g_Log.Open(path, mode))
        return false;
    for (const std::string& line : g_EarlyDiagnostics)
        LogPrintf(g_Log, "%s", line.c_str());
    g_EarlyDiagnostics.clear();
    return true;
}

std::string GetDefaultLogFolder()
{
    const std::string folder = Platform::ProductFolder(Platform::XdgStateHome());
    Platform::CreateFolders(folder);
    return Platform::ToWindowsPath(folder);
}

// ---------------------------------------------------------------------------------------------------
// The rotating buffers of FormatTempString

namespace {

constexpr int kTempStringCount = 10;
std::once_flag g_TempStringsCreated;
std::unique_ptr<char[]> g_TempStrings[kTempStringCount];
int g_TempStringPosition = 0;

char* TempString(int position)
{
    // The ten 15,000-byte buffers are allocated once, on first use, by whichever thread gets there
    // first.
    std::call_once(g_TempStringsCreated, [] {
        for (auto& buffer : g_TempStrings)
            buffer = std::make_unique<char[]>(kMessageBufferSize);
    });
    return g_TempStrings[position].get();
}

}  // namespace

const char* FormatTempString(const char* format, ...)
{
    // The current buffer is written and then the position moves on, so the returned text is
    // overwritten only when the position comes round again, ten calls later.
    char* buffer = TempString(g_TempStringPosition);
    va_list args;
    va_start(args, format);
    // Same limit as LogPrintf: at most 14,997 characters, and a formatting error gives an empty
    // string.
    if (vsnprintf(buffer, kMaxLogMessageLength + 1, format, args) < 0)
        buffer[0] = '\0';
    va_end(args);
    NextTempStringBuffer();
    return buffer;
}

char* GetTempStringBuffer()
{
    return TempString(g_TempStringPosition);
}

int NextTempStringBuffer()
{
    g_TempStringPosition = (g_TempStringPosition + 1) % kTempStringCount;
    return g_TempStringPosition;
}

namespace {

void LogDiagnostic(const char* line)
{
    const std::lock_guard<std::mutex> lock(g_EarlyDiagnosticsLock);
    // Queued only while no file is open and fewer than 64 are held; later early reports are not
    // kept for the file.
    if (!g_Log.IsFileOpen() && g_EarlyDiagnostics.size() < kMaxEarlyDiagnostics)
        g_EarlyDiagnostics.emplace_back(line);
    // Every report is also logged right away, through "%s" so that its '%' characters stay text.
    LogPrintf(g_Log, "%s", line);
}

// Reports of the platform layer go to the log from start-up on; defined last in this file, so that it
// stops doing so before the log and its buffers go away at exit.
struct SDiagnosticsToLog {
    SDiagnosticsToLog() { Platform::SetDiagnosticSink(&LogDiagnostic); }
    ~SDiagnosticsToLog() { Platform::SetDiagnosticSink(nullptr); }
} g_DiagnosticsToLog;

}  // namespace

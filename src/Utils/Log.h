// The process-wide text log. Every notice and failure of the program goes through LogPrintf into g_Log:
// each line is stamped with the local time ("14:03:27:0512 - "), appended to an in-memory text that grows
// for the whole run and, once OpenLogFile has succeeded, written to the log file and flushed at once.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/Win32/WinTypes.h"

// Longest formatted message; a longer one is cut to this many characters before the stamps are added.
constexpr size_t kMaxLogMessageLength = 14997;

class CLog {
public:
    CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;
    virtual ~CLog() = default;

    // Appends a ready text; it gets no time stamp of its own.
    virtual bool Write(const char* text) = 0;
    virtual bool Close();
    virtual std::string GetText();
    virtual std::string GetFileName();

    // True when nothing was written yet or the last stamped message ended with a line feed.
    bool IsAtLineStart() const { return m_bAtLineStart; }
    void SetAtLineStart(bool atLineStart) { m_bAtLineStart = atLineStart; }
    bool IsFileOpen();

    // Lines that repeat every frame would otherwise grow the file and the in-memory text without bound: a
    // run of one and the same whole line written again and again, with nothing between, is cut after
    // kMaxRepeats copies with a notice, and when the run ends a count of the copies left out comes first.
    // A message that continues an unfinished line or leaves one unfinished is always written and ends the
    // run, so that no line is left open and no message loses its stamp. Called by LogPrintf only.
    static constexpr unsigned kMaxRepeats = 100;
    enum class RepeatVerdict { Write, WriteLast, Drop };
    RepeatVerdict CountRepeat(const std::string& message);
    // The copies left out of the run that CountRepeat last ended; asking resets the count.
    unsigned TakeLeftOutCount();

protected:
    std::recursive_mutex m_Lock;  // guards the members below and those of the derived logs
    bool m_bAtLineStart = true;
    bool m_bFileOpen = false;
    std::string m_FileName;

private:
    std::string m_RepeatedLine;  // the whole line of the current run; empty when none
    unsigned m_RepeatCount = 0;
    unsigned m_LeftOutCount = 0;
};

class CLogFile : public CLog {
public:
    CLogFile() = default;
    ~CLogFile() override;

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    // -1: unlimited (and writes out the messages held back while suspended); n > 0: n more messages are
    // written; 0: suspended, the last 10 messages are held back.
    virtual void SetMaxLines(int limit);

    // Opens (creates or empties) the log file; the messages written before stay in memory only. Appending
    // keeps what the file holds and adds to its end.
    enum class OpenMode { Replace, Append };
    bool Open(const char* path, OpenMode mode = OpenMode::Replace);

    static constexpr unsigned kBacklogCapacity = 10;

private:
    void Append(const std::string& text);
    void WriteToFile(const std::string& text);

    FILE* m_pFile = nullptr;
    std::string m_Text;
    int m_MaxLines = -1;
    unsigned m_BacklogCapacity = kBacklogCapacity;
    std::deque<std::string> m_Backlog;
};

// A second, never-opened log whose Print hands texts on to the log it points to.
class CExternLog : public CLogFile {
public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}

    // Logs `text` as it stands on the target log; the first three arguments are not used.
    void Print(int, int, int, const char* text);

private:
    CLog* m_pTarget;
};

// A limit on what one thread writes to a log for a while (a script's call, say). While a filter is set for
// the calling thread, LogPrintf hands it each formatted message before stamping it: the filter may shorten
// or replace the message, and a false return drops it. A filter must not log itself.
class CLogFilter {
public:
    virtual bool Filter(std::string& message) = 0;

protected:
    ~CLogFilter() = default;
};

// Sets the calling thread's filter (null for none) and returns the one it replaces.
CLogFilter* SetThreadLogFilter(CLogFilter* filter);

extern CLogFile g_Log;
extern CExternLog g_ExternLog;

// Formats printf-style, stamps every line start with the local time and writes the result to the log.
// Calls from several threads are serialised, so messages never mix.
void LogPrintf(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogPrintf(CLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogPrintV(CLog* log, const char* format, va_list args);

// Logs the place of a failed step on g_Log as "Error in <file>, line <line>\n". `file` is a path relative
// to the source tree, or the name under which the log has always reported that step.
void LogErrorAt(const char* file, unsigned line);
// The same for the place of the call; the build maps source paths to paths relative to the tree. (The
// compiler's own builtins rather than std::source_location, which not every compiler that builds the
// fuzz targets provides.)
void LogErrorHere(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

// Puts the time stamp "%02u:%02u:%02u:%04u - " at the start of every line of `message` (the first one
// only when `atLineStart`); every line gets the same time. Returns true when the message ends with a
// line feed, that is when the next message starts a new line.
bool AddLogTimeStamps(std::string& message, bool atLineStart, const SYSTEMTIME& time);
bool AddLogTimeStamps(std::string& message, bool atLineStart);

// Opens the log file of g_Log; false (and the log stays memory-only) when it cannot be opened. Of what
// was logged before, only the reports of the platform layer go into the file.
bool OpenLogFile(const char* path, CLogFile::OpenMode mode = CLogFile::OpenMode::Replace);

// The folder that takes the log file when no other folder is configured: the program's folder below the
// user's state folder (XDG_STATE_HOME), created when missing, written as a Windows-style path without a
// final backslash.
std::string GetDefaultLogFolder();

// Formats into the next of ten rotating buffers of 15,000 bytes; the text stays valid for ten more calls.
const char* FormatTempString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The rotating buffer at the current position.
char* GetTempStringBuffer();
// Moves to the next rotating buffer (9 wraps to 0) and returns its position.
int NextTempStringBuffer();

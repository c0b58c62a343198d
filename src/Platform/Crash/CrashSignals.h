// The program's last moments after a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
//
// The handler runs on the faulting thread, on an alternate stack of its own so that a stack overflow can
// still be handled. Everything reachable from it must be async-signal-safe: no allocation, no locks, no
// stdio. So whatever needs the heap (paths, the command line of a restart) is prepared beforehand, and the
// helpers below work on ready buffers, raw descriptors and write(2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Platform {

// What the handler knows of the fault.
struct SCrashInfo {
    int signal = 0;
    int code = 0;                   // si_code
    const void* address = nullptr;  // the faulting address (si_addr)
    const void* context = nullptr;  // the faulting thread's ucontext_t, null outside a signal
};

// Runs inside the signal handler; must be async-signal-safe. When it returns, the signal's default action
// ends the process. It runs for the first fault only: another thread that faults meanwhile waits for it (up
// to 30 seconds, in case it is stuck), so that its record is whole and its restart happens; a fault of the
// filter's own thread ends the process at once.
using CrashFilter = void (*)(const SCrashInfo& info);

// Installs the handler for the five signals with an alternate stack for the calling thread (every thread
// started afterwards gets its own, see GiveEveryThreadASignalStack); a second call replaces the filter.
// False when a handler cannot be installed.
bool InstallCrashSignalHandler(CrashFilter filter);

// Every program that links this library starts each thread (its own and those of the libraries it uses)
// with an alternate signal stack of its own. Makes ready the C library's pthread_create, which the
// program's stands in front of; false when it cannot be found.
bool GiveEveryThreadASignalStack();
// Restores the default actions.
void RemoveCrashSignalHandler();

// The signal's name ("SIGSEGV"), "SIG?" for others.
const char* CrashSignalName(int signal);

// --- Async-signal-safe helpers ---------------------------------------------------------------------------

// Opens `folder`/`name` for writing, created anew with mode 0600. The folder must be a real folder owned
// by this user and closed to others (mode 0700): neither it nor the file is reached through a symbolic
// link. -1 when that cannot be had.
int OpenPrivateFile(const char* folder, const char* name);
// Creates `folder` (and missing parents) with mode 0700 and checks it as OpenPrivateFile does. Not
// async-signal-safe: called while preparing.
bool CreatePrivateFolder(const std::string& folder);

// Writes the crash record: signal, code, address, the registers of the faulting context, its backtrace
// and the process's memory map.
void WriteCrashRecord(int fd, const SCrashInfo& info);

// Whole text through write(2), retried on EINTR and short writes.
void WriteAll(int fd, const char* text, size_t length);
void WriteText(int fd, const char* text);
// `value` in `base` (2 to 16) with at least `minDigits` digits, zeros before it.
void WriteUnsigned(int fd, unsigned long long value, unsigned base, int minDigits);
// "0x" and 16 hexadecimal digits.
void WriteHex(int fd, unsigned long long value);

// A program and its arguments made ready for a start from a signal handler.
class CPreparedCommand {
public:
    // argv[0] is the program's path; no shell is involved.
    void Prepare(const std::vector<std::string>& argv);
    bool IsPrepared() const { return !m_Pointers.empty(); }
    // Starts the program in a new process (fork and execv) that this process does not wait for; true
    // when the program was started (the exec succeeded).
    bool Start() const;

private:
    std::vector<std::string> m_Arguments;
    std::vector<char*> m_Pointers;  // into m_Arguments, null-terminated
};

// The local calendar date of `now` as "ddMMyy" in out[0..5] and a terminating zero, reckoned with a fixed
// offset from UTC in seconds (taken beforehand with LocalUtcOffset, as the time zone database cannot be
// read in a signal handler).
void FormatDateDDMMYY(time_t now, long utcOffset, char out[7]);
// The local time zone's current offset from UTC, in seconds east.
long LocalUtcOffset();

}  // namespace Platform

/*
 * Handles the fatal signals in kSignals: InstallCrashSignalHandler routes them to
 * HandleCrashSignal on the thread's alternate stack. There the first faulting thread claims
 * g_HandlingThread, runs the filter with an SCrashInfo, then restores the default actions and
 * re-raises so the process ends, while other faulting threads wait. The write helpers,
 * WriteCrashRecord and CPreparedCommand::Start work on raw descriptors for use from the handler.
 * Prepare, CreatePrivateFolder and LocalUtcOffset do beforehand what needs the heap or time zone
 * data. WriteCrashRecord hands one memory map snapshot, g_Map, to both the backtrace and the map
 * section.
 */
#include "Platform/Crash/CrashSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Platform/Crash/CrashBacktrace.h"
#include "Platform/Win32/SignalStacks.h"

namespace Platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

CrashFilter g_Filter = nullptr;
// The memory map as the crash record reads it: filled inside the signal handler, so not on its stack.
CMemoryMapSnapshot g_Map;

// Negates in unsigned arithmetic so the most negative value prints too: -5 becomes 2^64 - 5, and 0
// minus that wraps back to 5, written after the minus sign.
void WriteSigned(int fd, long long value)
{
    if (value < 0) {
        WriteText(fd, "-");
        WriteUnsigned(fd, 0ull - static_cast<unsigned long long>(value), 10, 1);
    } else {
        WriteUnsigned(fd, static_cast<unsigned long long>(value), 10, 1);
    }
}

// Only x86-64 reads the context as a ucontext_t and writes its 18 general registers as a name and
// a 16-digit hex value; other processors get one placeholder line.
void WriteRegisters(int fd, const void* context)
{
    WriteText(fd, "Registers:\n");
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                      {"RDI", REG_RDI}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"R8", REG_R8},   {"R9", REG_R9},
                      {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
                      {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL}};
    const auto* registers = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    for (const auto& reg : kRegisters) {
        WriteText(fd, reg.name);
        WriteText(fd, ": ");
        WriteHex(fd, static_cast<unsigned long long>(registers[reg.index]));
        WriteText(fd, "\n");
    }
#else
    (void)context;
    WriteText(fd, "(not recorded on this processor)\n");
#endif
}

// The map the backtrace was checked against, and the rest of the file where it did not fit.
void WriteMemoryMap(int fd, const CMemoryMapSnapshot& map, int maps)
{
    WriteText(fd, "Memory map:\n");
    WriteAll(fd, map.Text(), map.TextLength());
    // A snapshot that did not fill its buffer already holds the whole file; otherwise the rest is
    // copied from the descriptor in 4096-byte chunks, retrying EINTR, until end of file or an
    // error.
    if (!map.IsFull() || maps < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(maps, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        WriteAll(fd, buffer, size_t(got));
    }
}

// The thread whose fault the handler is taking care of, 0 while there is none.
pid_t g_HandlingThread = 0;
// How long another faulting thread waits for the first one's record and restart before it ends the process
// itself: the first may be stuck.
constexpr int kWaitForFirstSeconds = 30;

void RestoreDefaultActions()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int each : kSignals)
        sigaction(each, &fallback, nullptr);
}

// Another thread faults while the first one's record is being written (a library's threads often fault
// together): it waits, and the first one ends the process when it is done.
void WaitForTheFirstFault()
{
    // 300 sleeps of 100 ms make the 30 seconds; the first thread ending the process normally cuts
    // the wait short.
    for (int waited = 0; waited < kWaitForFirstSeconds * 10; ++waited) {
        const struct timespec pause {
            0, 100'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

void HandleCrashSignal(int signal, siginfo_t* info, void* context)
{
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t none = 0;
    // Only one thread moves the owner from 0 to its own id; a loser gets the owner's id back in
    // none, which tells another thread's fault from a second fault of the owner itself.
    if (!__atomic_compare_exchange_n(&g_HandlingThread, &none, self, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        // A second fault of the handling thread itself (inside the filter) ends the process at once.
        if (none != self)
            WaitForTheFirstFault();
        RestoreDefaultActions();
        raise(signal);
        return;
    }
    // Read once into a local, so the test and the call see one value; a null info gives code 0 and
    // a null address.
    if (CrashFilter filter = g_Filter) {
        SCrashInfo crash;
        crash.signal = signal;
        crash.code = info != nullptr ? info->si_code : 0;
        crash.address = info != nullptr ? info->si_addr : nullptr;
        crash.context = context;
        filter(crash);
    }
    // Defaults go back first, or the raised signal would come back to this handler. The signal
    // stays blocked while the handler runs (no SA_NODEFER), so it is delivered with its default
    // action once the handler returns.
    RestoreDefaultActions();
    raise(signal);
}

// Private means a directory owned by the effective user with no group or other permission bit:
// 0700 passes, while 0750 and 0701 fail.
bool OwnedPrivateFolder(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 077) == 0;
}

}  // namespace

const char* CrashSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "SIG?";
    }
}

bool InstallCrashSignalHandler(CrashFilter filter)
{
    g_Filter = filter;
    // The threads started later get theirs as they start.
    if (!GiveEveryThreadASignalStack() || !KeepSignalStackForThisThread())
        return false;
    struct sigaction action {};
    action.sa_sigaction = HandleCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    bool installed = true;
    for (const int signal : kSignals)
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

void RemoveCrashSignalHandler()
{
    RestoreDefaultActions();
    g_Filter = nullptr;
}

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

void WriteText(int fd, const char* text)
{
    WriteAll(fd, text, std::strlen(text));
}

// Digits come out least significant first and are reversed into text, at least one and at most 64
// of them. Example: 255 in base 16 with minDigits 4 yields f, f, 0, 0, written as 00ff.
void WriteUnsigned(int fd, unsigned long long value, unsigned base, int minDigits)
{
    char digits[64];
    int count = 0;
    do {
        const unsigned digit = unsigned(value % base);
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while ((value != 0 || count < minDigits) && count < int(sizeof digits));
    char text[sizeof digits];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    WriteAll(fd, text, size_t(count));
}

void WriteHex(int fd, unsigned long long value)
{
    WriteText(fd, "0x");
    WriteUnsigned(fd, value, 16, 16);
}

// The check and openat both use the folder's own descriptor, opened without following a symbolic
// link. So the file lands in the folder that was checked, even if the path changes meanwhile.
int OpenPrivateFile(const char* folder, const char* name)
{
    const int directory = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        return -1;
    int fd = -1;
    // O_TRUNC empties an existing file, O_NOFOLLOW refuses a symbolic link in its place, and 0600
    // applies only when the file is created.
    if (OwnedPrivateFolder(directory))
        fd = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    close(directory);
    return fd;
}

bool CreatePrivateFolder(const std::string& folder)
{
    std::error_code error;
    const std::filesystem::path path(folder);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // An existing path passes here and is judged by the check below, so a folder owned by another
    // user or open to others fails; the umask can only narrow 0700.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool usable = OwnedPrivateFolder(fd);
    close(fd);
    return usable;
}

void WriteCrashRecord(int fd, const SCrashInfo& info)
{
    WriteText(fd, "Signal: ");
    WriteSigned(fd, info.signal);
    WriteText(fd, " (");
    WriteText(fd, CrashSignalName(info.signal));
    WriteText(fd, ")\nCode: ");
    WriteSigned(fd, info.code);
    WriteText(fd, "\nAddress: ");
    WriteHex(fd, reinterpret_cast<uintptr_t>(info.address));
    WriteText(fd, "\n");
    if (info.context != nullptr)
        WriteRegisters(fd, info.context);
    // The map is read once, before the backtrace: its frames are checked against the map the record shows.
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // When the map cannot be opened, maps is -1 and WriteMemoryMap copies nothing beyond the
    // snapshot.
    g_Map.Read(maps);
    WriteBacktrace(fd, info.context, g_Map);
    WriteMemoryMap(fd, g_Map, maps);
    if (maps >= 0)
        close(maps);
}

// Pointers are taken only after the whole copy, since growing m_Arguments afterwards could move
// the strings. Each call rebuilds both vectors, and an empty argv leaves IsPrepared false.
void CPreparedCommand::Prepare(const std::vector<std::string>& argv)
{
    m_Arguments = argv;
    m_Pointers.clear();
    for (std::string& argument : m_Arguments)
        m_Pointers.push_back(argument.data());
    if (!m_Pointers.empty())
        m_Pointers.push_back(nullptr);
}

bool CPreparedCommand::Start() const
{
    if (m_Pointers.empty())
        return false;
    // The child tells a failed exec through the pipe; a successful one closes it (close-on-exec).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // _Fork, unlike fork, runs no atfork handlers and is async-signal-safe.
    const pid_t child = _Fork();
    if (child == 0) {
        close(report[0]);
        execv(m_Pointers[0], m_Pointers.data());
        const int error = errno;
        WriteAll(report[1], reinterpret_cast<const char*>(&error), sizeof error);
        _exit(127);
    }
    // Closing the parent's write end lets the read below see end of file once the exec succeeds.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    // 0 bytes means the exec closed the pipe and the child runs on unwaited. A positive read
    // carries the child's errno, and that child, which exits with 127, is reaped.
    if (got > 0) {
        waitpid(child, nullptr, 0);
        return false;
    }
    return true;
}

void FormatDateDDMMYY(time_t now, long utcOffset, char out[7])
{
    // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm): no time zone database needed.
    long long days = (static_cast<long long>(now) + utcOffset) / 86400;
    // C++ division truncates toward zero, so a negative remainder moves back one day: one second
    // before 1970 gives day -1, 31 December 1969.
    if ((static_cast<long long>(now) + utcOffset) % 86400 < 0)
        --days;
    // Counts from 1 March of year 0, so the leap day ends each computed year; eras are 400-year
    // cycles of 146097 days. Traced for now 0, offset 0: days 719468, era 4, dayOfEra 135080,
    // yearOfEra 369, dayOfYear 306, monthIndex 10, day 1, month 1, year 1970, output 010170.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const unsigned yy = unsigned(((year % 100) + 100) % 100);
    const unsigned fields[3] = {day, month, yy};
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = char('0' + fields[i] / 10);
        out[2 * i + 1] = char('0' + fields[i] % 10);
    }
    out[6] = '\0';
}

long LocalUtcOffset()
{
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

}  // namespace Platform

/*
 * Installs a fatal-signal handler that writes a crash record and then runs a callback, by default
 * one that restarts the program to offer a report. PrepareRestart fills g_Prepared with the record
 * folder, stored report date, UTC offset and prepared command before the handler goes in, so the
 * crash path only reads it. CrashExceptionFilter sets g_InSignalHandler, writes the record and
 * calls CrashCallback. RestartForCrashReport then compares today's date with the stored one.
 * LogCrashContext is a separate path that logs the fault address, stack words and registers.
 */
#include "Diagnostics/CrashHandler.h"

#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Diagnostics/CrashReport.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Win32/KnownFolders.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

CrashCallbackFunction CrashCallback = nullptr;
CrashCallbackFunction CrashReportSentCallback = nullptr;

namespace {

constexpr const char* kRecordName = "minidump.dmp";
constexpr const char* kReportTimeValue = "LastErrorReportTime";

std::string g_ProductTitle;

// What the crash path reads; filled before the handler is installed and left alone afterwards.
struct SPreparedRestart {
    std::string recordFolder;
    char storedDate[16] = {};
    long utcOffset = 0;
    Platform::CPreparedCommand command;
};
SPreparedRestart g_Prepared;
// Set once the signal handler has taken over: from then on only async-signal-safe work is allowed.
volatile sig_atomic_t g_InSignalHandler = 0;

// Adapts the filter to the signal handler's callback type; the filter's result is dropped.
void SignalFilter(const Platform::SCrashInfo& info)
{
    CrashExceptionFilter(info);
}

std::string OwnProgramPath()
{
    std::error_code error;
    // An unreadable link yields an empty path through the error code instead of throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void PrepareRestart(const std::string& program)
{
    g_Prepared.recordFolder = CrashRecordFolder();
    Platform::CreatePrivateFolder(g_Prepared.recordFolder);
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, CrashSettingsKey(), kReportTimeValue, &stored, true);
    // Copies at most 15 characters into a zeroed array, so the date always ends in a terminator
    // and a longer value is cut short.
    std::strncpy(g_Prepared.storedDate, stored.c_str(), sizeof g_Prepared.storedDate - 1);
    g_Prepared.utcOffset = Platform::LocalUtcOffset();
    const std::string path = program.empty() ? OwnProgramPath() : program;
    // When neither the argument nor /proc/self/exe gives a path, the command is left unprepared.
    if (!path.empty())
        g_Prepared.command.Prepare({path, "/SHOWEXCEPTION"});
}

// Fault address, stack pointer and registers of the faulting context, where the processor is known.
struct SFaultRegisters {
    uintptr_t stackPointer = 0;
    bool known = false;
};

// Only x86-64 contexts give a stack pointer; elsewhere, or with no context, known stays false and
// neither stack nor registers are logged.
SFaultRegisters FaultRegisters(const void* context)
{
    SFaultRegisters registers;
#if defined(__x86_64__)
    if (context != nullptr) {
        registers.stackPointer = uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
        registers.known = true;
    }
#else
    (void)context;
#endif
    return registers;
}

// The highest address of the calling thread's stack, 0 when unknown.
uintptr_t ThreadStackEnd()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* base = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    // pthread_attr_getstack gives the lowest address and the size, so their sum is the top. A
    // failed getattr returns 0, which makes StackWordsToRead return 0.
    return uintptr_t(base) + size;
}

// Reads the raw stack, across the sanitizer's guard zones between the frames' variables.
__attribute__((no_sanitize("address"))) void LogStackWords(uintptr_t stackPointer)
{
    constexpr size_t kWordsPerLine = 10;
    // At most 40 lines of 10 words, that is 400 words.
    const size_t words = StackWordsToRead(stackPointer, ThreadStackEnd(), 40 * kWordsPerLine);
    const auto* stack = reinterpret_cast<const uint64_t*>(stackPointer);
    for (size_t i = 0; i < words; ++i) {
        LogPrintf(g_Log, "0x%016llx ", static_cast<unsigned long long>(stack[i]));
        // Breaks the line after every tenth word and after the last, so 23 words give lines of 10,
        // 10 and 3.
        if (i % kWordsPerLine == kWordsPerLine - 1 || i + 1 == words)
            LogPrintf(g_Log, "\n");
    }
}

void LogRegisters(const void* context)
{
#if defined(__x86_64__)
    const auto* r = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    const auto value = [r](int index) { return static_cast<unsigned long long>(r[index]); };
    LogPrintf(g_Log, "RAX: 0x%llx\tRBX: 0x%llx\tRCX: 0x%llx\tRDX: 0x%llx\n", value(REG_RAX), value(REG_RBX),
              value(REG_RCX), value(REG_RDX));
    LogPrintf(g_Log, "RDI: 0x%llx\tRSI: 0x%llx\tRBP: 0x%llx\tRIP: 0x%llx\tRSP: 0x%llx\n", value(REG_RDI),
              value(REG_RSI), value(REG_RBP), value(REG_RIP), value(REG_RSP));
    LogPrintf(g_Log, "Flags: 0x%llx\n", value(REG_EFL));
#else
    (void)context;
#endif
}

}  // namespace

void SetCrashProductTitle(const std::string& title)
{
    g_ProductTitle = title;
}

std::string CrashSettingsKey()
{
    return "Software\\Vantorel\\" + g_ProductTitle;
}

std::string CrashRecordFolder()
{
    return Platform::ProductFolder(Platform::XdgCacheHome());
}

std::string CrashRecordPath()
{
    return CrashRecordFolder() + "/" + kRecordName;
}

LONG CrashExceptionFilter(const Platform::SCrashInfo& info)
{
    // Set first, so a callback reached from here knows it must stay async-signal-safe.
    g_InSignalHandler = 1;
    // Uses the folder prepared at installation rather than computing it here.
    const int fd = Platform::OpenPrivateFile(g_Prepared.recordFolder.c_str(), kRecordName);
    if (fd >= 0) {
        Platform::WriteCrashRecord(fd, info);
        close(fd);
    }
    if (CrashCallback != nullptr)
        CrashCallback();
    return fd >= 0 ? 1 : 0;
}

bool InstallCrashHandler(const std::string& program)
{
    PrepareRestart(program);
    // Preparation comes first so the handler never sees g_Prepared half filled; the callback is
    // set only after installation succeeds.
    if (!Platform::InstallCrashSignalHandler(SignalFilter))
        return false;
    CrashCallback = RestartForCrashReport;
    return true;
}

void RestartForCrashReport()
{
    char today[7];
    // Uses the UTC offset read at installation and the same ddMMyy form as the stored date, so the
    // two compare as plain strings.
    Platform::FormatDateDDMMYY(time(nullptr), g_Prepared.utcOffset, today);
    // The log writes every line through at once, so it needs no closing before the new process reads it.
    if (std::strcmp(g_Prepared.storedDate, today) != 0 && !g_Prepared.command.Start() && !g_InSignalHandler) {
        // No new process: outside a signal handler the report can still be offered from here.
        SendCrashReport({g_Log.GetFileName(), CrashRecordPath()}, g_ProductTitle);
    }
    // Reached when a report was already sent today, when the restart started, or inside a signal
    // handler; SendCrashReport exits on its own.
    _exit(1);
}

std::string TodayReportDate()
{
    // Seven bytes hold the six ddMMyy digits and the terminator.
    char today[7];
    Platform::FormatDateDDMMYY(time(nullptr), Platform::LocalUtcOffset(), today);
    return today;
}

void StoreCrashReportTime()
{
    const std::string today = TodayReportDate();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, CrashSettingsKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // With its terminating zero, as the value has always been stored.
    RegSetValueExA(key, kReportTimeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   DWORD(today.size() + 1));
    // Flushed before closing so the stored date is written out for the next crash's check.
    RegFlushKey(key);
    RegCloseKey(key);
}

void ReportFatalStartupError()
{
    std::error_code ignored;
    // A missing file is no error here; the error code swallows any failure.
    std::filesystem::remove(CrashRecordPath(), ignored);
    if (CrashCallback != nullptr)
        CrashCallback();
}

size_t StackWordsToRead(uintptr_t stackPointer, uintptr_t stackEnd, size_t maxWords)
{
    // Example: pointer 0x1000 and end 0x1100 give 256 bytes, which is 32 words, under a cap of
    // 400. A zero pointer, or an end at or below the pointer, gives 0.
    if (stackPointer == 0 || stackEnd <= stackPointer)
        return 0;
    const size_t available = (stackEnd - stackPointer) / sizeof(uint64_t);
    return available < maxWords ? available : maxWords;
}

LONG LogCrashContext(const Platform::SCrashInfo& info)
{
    g_Log.SetMaxLines(-1);
    LogPrintf(g_Log, "Exception Address: <%p>\n", info.address);
    LogPrintf(g_Log, "Stack:\n");
    const SFaultRegisters registers = FaultRegisters(info.context);
    if (registers.known)
        LogStackWords(registers.stackPointer);
    LogPrintf(g_Log, "\nRegisters: \n");
    if (registers.known)
        LogRegisters(info.context);
    if (CrashCallback != nullptr)
        CrashCallback();
    // Unlike CrashExceptionFilter, this writes no record file and always returns 1.
    return 1;
}

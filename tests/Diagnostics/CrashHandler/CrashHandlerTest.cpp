// The crash path end to end in a child process (the test helper crashes, never this program), and the
// pieces it is made of: the report date, the stored date and the bounded stack reader.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Diagnostics/CrashHandler.h"
#include "Platform/Crash/CrashSignals.h"
#include "Platform/Registry/Registry.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

extern char** environ;

namespace {

using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

const char* const kSettingsKey = "Software\\Vantorel\\Quillmere 3D Screensaver";

// A report date of today's local calendar with the day moved by `days`.
std::string ReportDate(long days)
{
    char text[7];
    Platform::FormatDateDDMMYY(time(nullptr) + days * 86400, Platform::LocalUtcOffset(), text);
    return text;
}

// Today with another month: same day and year.
std::string SameDayOtherMonth()
{
    std::string today = ReportDate(0);
    const int month = std::stoi(today.substr(2, 2)) % 12 + 1;
    today[2] = char('0' + month / 10);
    today[3] = char('0' + month % 10);
    return today;
}

// The lines of `text`, each without its newline; a last line without one is left out.
std::vector<std::string> WholeLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A record one thread wrote alone: each part once and in its order, every line of a part in the part's
// form, the register block whole, the frames numbered without a gap, and nothing after the memory map
// nor a hole of zeros where another writer cut the file short.
void ExpectOneThreadsRecord(const std::string& record)
{
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.find('\0'), std::string::npos) << "a hole in the record";
    EXPECT_EQ(record.back(), '\n');
    static const std::regex kRegister("[A-Z0-9]+: 0x[0-9a-f]{16}");
    static const std::regex kFrame("  #([0-9]{2}) 0x[0-9a-f]{16}( .*)?");
    static const std::regex kMapping("[0-9a-f]+-[0-9a-f]+ [r-][w-][x-][ps] [0-9a-f]+ [0-9a-f]+:[0-9a-f]+ [0-9]+ *.*");
    const std::vector<std::string> lines = WholeLines(record);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Signal: 11 \\(SIGSEGV\\)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Code: -?[0-9]+"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("Address: 0x[0-9a-f]{16}"))) << lines[2];
    // The parts after the header, the lines each holds, and the lines in no part's form.
    std::vector<std::string> parts;
    int registers = 0;
    int frames = 0;
    int mappings = 0;
    int oddLines = 0;
    std::string firstOddLine;
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string part = parts.empty() ? "" : parts.back();
        std::smatch frame;
        if (line == "Registers:" || line == "Backtrace:" || line == "Memory map:") {
            parts.push_back(line);
        } else if (part == "Registers:" && std::regex_match(line, kRegister)) {
            ++registers;
        } else if (part == "Backtrace:" && std::regex_match(line, frame, kFrame) && std::stoi(frame[1]) == frames) {
            ++frames;
        } else if (part == "Memory map:" && std::regex_match(line, kMapping)) {
            ++mappings;
        } else if (oddLines++ == 0) {
            firstOddLine = "line " + std::to_string(i) + " in " + part + " " + line;
        }
    }
    EXPECT_EQ(oddLines, 0) << firstOddLine;
    EXPECT_EQ(parts, (std::vector<std::string>{"Registers:", "Backtrace:", "Memory map:"}));
#if defined(__x86_64__)
    EXPECT_EQ(registers, 18);
#endif
    EXPECT_GT(frames, 0);
    EXPECT_GT(mappings, 0);
}

// A frame of a record's backtrace: its address and the rest of its line.
struct SRecordFrame {
    uint64_t address = 0;
    std::string rest;
};

std::vector<SRecordFrame> BacktraceFrames(const std::string& record)
{
    static const std::regex kFrame("  #[0-9]{2} 0x([0-9a-f]{16})(.*)");
    std::vector<SRecordFrame> frames;
    const size_t begin = record.find("Backtrace:\n");
    const size_t end = record.find("Memory map:\n");
    if (begin == std::string::npos || end == std::string::npos)
        return frames;
    for (const std::string& line : WholeLines(record.substr(begin, end - begin))) {
        std::smatch frame;
        if (std::regex_match(line, frame, kFrame))
            frames.push_back({std::stoull(frame[1], nullptr, 16), frame[2]});
    }
    return frames;
}

// Whether `address` lies in an executable mapping of the record's memory map.
bool InExecutableMapping(const std::string& record, uint64_t address)
{
    static const std::regex kMapping("([0-9a-f]+)-([0-9a-f]+) [r-][w-]x[ps] .*");
    const size_t map = record.find("Memory map:\n");
    if (map == std::string::npos)
        return false;
    for (const std::string& line : WholeLines(record.substr(map))) {
        std::smatch mapping;
        if (std::regex_match(line, mapping, kMapping) && std::stoull(mapping[1], nullptr, 16) <= address &&
            address < std::stoull(mapping[2], nullptr, 16))
            return true;
    }
    return false;
}

uint64_t RecordedRegister(const std::string& record, const std::string& name)
{
    const size_t at = record.find("\n" + name + ": 0x");
    return at == std::string::npos ? 0 : std::stoull(record.substr(at + name.size() + 5, 16), nullptr, 16);
}

struct SChildResult {
    bool exited = false;
    int exitCode = -1;
};

class CrashHandlerTest : public ::testing::Test {
protected:
    TempFolder m_Folder{"crash-handler"};
    ScopedEnv m_Registry{"QUILLMERE_REGISTRY_DIR", m_Folder.File("registry")};
    std::string m_Cache = m_Folder.File("cache");
    std::string m_Out = m_Folder.File("restarted.txt");

    std::string RecordPath() const { return m_Cache + "/quillmere/minidump.dmp"; }

    void StoreReportDate(const std::string& date)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "LastErrorReportTime", date, true), S_OK);
    }

    // Runs the helper with `mode`, the helper itself as the restart target, and waits for it.
    SChildResult RunChild(const std::string& mode, std::string target = CRASH_CHILD)
    {
        std::vector<std::string> environment = {"QUILLMERE_REGISTRY_DIR=" + m_Folder.File("registry"),
                                                "XDG_CACHE_HOME=" + m_Cache, "CRASH_TEST_OUT=" + m_Out,
                                                // The helper's own handler is under test, not the sanitizer's.
                                                "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0",
                                                "HOME=" + m_Folder.Path(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = CRASH_CHILD;
        std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), target.data(), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return {};
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    // What the restarted program was given, once it has written it (empty after the wait).
    std::string WaitForRestart(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(m_Out))
                return TestSupport::ReadFile(m_Out);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    std::string ExpectedRestart() const { return std::string(CRASH_CHILD) + "\n/SHOWEXCEPTION\n"; }
};

TEST_F(CrashHandlerTest, CrashWithoutAReportTodayRestartsTheProgramWithTheSwitch)
{
    struct SCase {
        const char* what;
        std::string stored;  // empty: no value
    };
    const SCase cases[] = {{"absent", ""}, {"yesterday", ReportDate(-1)}, {"another month", SameDayOtherMonth()}};
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.what);
        std::filesystem::remove(m_Out);
        if (!each.stored.empty())
            StoreReportDate(each.stored);
        const SChildResult result = RunChild("segv");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(WaitForRestart(), ExpectedRestart());
    }
}

TEST_F(CrashHandlerTest, ReportSentTodayEndsTheCrashedProcessWithoutRestart)
{
    StoreReportDate(ReportDate(0));
    const SChildResult result = RunChild("segv");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    // Nothing was forked: the decision comes before any start.
    EXPECT_EQ(WaitForRestart(std::chrono::milliseconds(300)), "");
    EXPECT_TRUE(std::filesystem::exists(RecordPath()));
}

TEST_F(CrashHandlerTest, RecordHoldsSignalRegistersBacktraceAndMapInAPrivateFolder)
{
    // "overflow": a thread of the thread layer, not the one that installed the handler, runs out of stack.
    for (const char* mode : {"segv", "abort", "overflow"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(m_Out);
        std::filesystem::remove(RecordPath());
        EXPECT_EQ(RunChild(mode).exitCode, 1);
        const std::string record = TestSupport::ReadFile(RecordPath());
        EXPECT_NE(record.find(std::string(mode) == "abort" ? "Signal: 6 (SIGABRT)" : "Signal: 11 (SIGSEGV)"),
                  std::string::npos);
        EXPECT_NE(record.find("RIP: 0x"), std::string::npos);
        EXPECT_NE(record.find("Backtrace:\n  #00 0x"), std::string::npos);
        EXPECT_NE(record.find("Memory map:\n"), std::string::npos);
        EXPECT_NE(record.find("diagnostics_crash_child"), std::string::npos);
        struct stat folder {
        }, file{};
        ASSERT_EQ(stat((m_Cache + "/quillmere").c_str(), &folder), 0);
        ASSERT_EQ(stat(RecordPath().c_str(), &file), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(WaitForRestart(), ExpectedRestart());
    }
}

// A thread that the program did not start through its thread layer, as a library starts its threads, has
// an alternate stack as well: its stack overflow leaves a record, whose frames name the functions as the
// source writes them.
TEST_F(CrashHandlerTest, AStackOverflowOnAThreadALibraryStartsLeavesARecord)
{
    EXPECT_EQ(RunChild("overflow-plain").exitCode, 1);
    const std::string record = TestSupport::ReadFile(RecordPath());
    EXPECT_NE(record.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(record.find(" (anonymous namespace)::Recurse(int)+0x"), std::string::npos) << record.substr(0, 3000);
    EXPECT_EQ(record.find("_ZN"), std::string::npos) << "no name is left mangled";
    EXPECT_EQ(WaitForRestart(), ExpectedRestart());
}

// Frames inside a stripped system library carry the exported symbol before them: where that symbol is not
// the start of the frame's function (abort's kill inside the C library), the record says it is only the
// nearest one; where it is (abort itself), the name stands plain.
TEST_F(CrashHandlerTest, ARecordMarksNamesThatAreOnlyTheNearestExportedSymbol)
{
    EXPECT_EQ(RunChild("abort").exitCode, 1);
    const std::string record = TestSupport::ReadFile(RecordPath());
    const std::string backtrace = record.substr(0, record.find("Memory map:"));
    EXPECT_NE(backtrace.find(" nearest exported symbol: "), std::string::npos) << backtrace;
    EXPECT_NE(backtrace.find(" abort+0x"), std::string::npos) << backtrace;
    EXPECT_EQ(WaitForRestart(), ExpectedRestart());
}

// Threads that fault together: the first fault's thread alone goes through the crash path, its record is
// written whole and the restart happens, while the others wait for it instead of writing over the record or
// ending the process halfway. The helper notes every thread that reaches the restart and holds the first
// there until the others have had time to come too, so that a second one through is always seen.
TEST_F(CrashHandlerTest, ThreadsFaultingTogetherLeaveOneWholeRecordAndTheRestart)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::filesystem::remove(m_Out);
        std::filesystem::remove(RecordPath());
        std::filesystem::remove(m_Out + ".handled");
        const SChildResult result = RunChild("threads");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(TestSupport::ReadFile(m_Out + ".handled"), "handled\n") << "threads through the crash path";
        const std::string record = TestSupport::ReadFile(RecordPath());
        ExpectOneThreadsRecord(record);
        const size_t map = record.find("Memory map:\n");
        ASSERT_NE(map, std::string::npos) << record.substr(0, 3000);
        EXPECT_NE(record.find("diagnostics_crash_child", map), std::string::npos);
        EXPECT_NE(record.find("[stack]", map), std::string::npos);
        EXPECT_EQ(WaitForRestart(), ExpectedRestart());
    }
}

// Code written at run time has no unwinding tables and may use the frame-pointer register for its data: the
// backtrace still goes on from it to main, along the frame-pointer chain where it holds, else by scanning
// the stack, and marks the frames so found. A value that is no code (the frame-pointer register's data, a
// null function pointer that was called) is never shown as a frame. An ordinary fault's frames all come
// from the unwinding tables.
TEST_F(CrashHandlerTest, TheBacktraceGoesOnPastCodeWithoutUnwindingTablesToMain)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the generated code is x86-64 machine code";
#endif
    struct SCase {
        const char* mode;
        const char* mark;  // of the frame that called the generated code; null: no frame is marked
        bool faultInFirstFrame;
    };
    const SCase cases[] = {{"segv", nullptr, true},
                           {"generated", " [found by scanning]", true},
                           {"generated-frame", " [found by frame pointer]", true},
                           {"null-call", " [found by scanning]", false}};
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.mode);
        std::filesystem::remove(m_Out);
        std::filesystem::remove(RecordPath());
        EXPECT_EQ(RunChild(each.mode).exitCode, 1);
        const std::string record = TestSupport::ReadFile(RecordPath());
        ExpectOneThreadsRecord(record);
        const std::string backtrace = record.substr(0, record.find("Memory map:"));
        const std::vector<SRecordFrame> frames = BacktraceFrames(record);
        ASSERT_FALSE(frames.empty()) << backtrace;
        for (const SRecordFrame& frame : frames)
            EXPECT_TRUE(InExecutableMapping(record, frame.address)) << std::hex << frame.address << frame.rest;
        EXPECT_EQ(frames[0].address == RecordedRegister(record, "RIP"), each.faultInFirstFrame) << backtrace;
        const auto named = [&frames](const std::string& name) {
            return std::find_if(frames.begin(), frames.end(), [&name](const SRecordFrame& frame) {
                return frame.rest.find(name) != std::string::npos;
            });
        };
        EXPECT_TRUE(named(" main+0x") != frames.end()) << backtrace;
        if (each.mark != nullptr) {
            const auto caller = named("RunGeneratedCode(");
            EXPECT_TRUE(caller != frames.end() && caller->rest.ends_with(each.mark)) << backtrace;
        } else {
            EXPECT_EQ(backtrace.find("[found by"), std::string::npos) << backtrace;
        }
        EXPECT_EQ(WaitForRestart(), ExpectedRestart());
    }
}

TEST_F(CrashHandlerTest, RestartStillHappensWhenNoRecordCanBeWritten)
{
    // The product folder is a link to somewhere else: the record is not written through it.
    const std::string elsewhere = m_Folder.File("elsewhere");
    std::filesystem::create_directories(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    std::filesystem::create_directories(m_Cache);
    std::filesystem::create_directory_symlink(elsewhere, m_Cache + "/quillmere");
    EXPECT_EQ(RunChild("segv").exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/minidump.dmp"));
    EXPECT_EQ(WaitForRestart(), ExpectedRestart());
}

TEST_F(CrashHandlerTest, FatalStartupErrorRestartsWithoutAStaleRecord)
{
    EXPECT_EQ(RunChild("segv").exitCode, 1);
    ASSERT_EQ(WaitForRestart(), ExpectedRestart());
    ASSERT_TRUE(std::filesystem::exists(RecordPath()));
    std::filesystem::remove(m_Out);
    EXPECT_EQ(RunChild("fatal").exitCode, 1);
    EXPECT_EQ(WaitForRestart(), ExpectedRestart());
    EXPECT_FALSE(std::filesystem::exists(RecordPath()));
}

TEST_F(CrashHandlerTest, ReportIsOfferedHereWhenTheProgramCannotStart)
{
    const std::string missing = m_Folder.File("no-such-program");
    // After a fatal start-up error the process may still show the report itself; in the signal handler not.
    EXPECT_EQ(RunChild("fatal", missing).exitCode, 1);
    EXPECT_TRUE(std::filesystem::exists(m_Out + ".dialog"));
    std::filesystem::remove(m_Out + ".dialog");
    EXPECT_EQ(RunChild("segv", missing).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(m_Out + ".dialog"));
    EXPECT_FALSE(std::filesystem::exists(m_Out));
}

TEST_F(CrashHandlerTest, StoredReportTimeIsTodaysDate)
{
    SetCrashProductTitle("Quillmere 3D Screensaver");
    StoreCrashReportTime();
    std::string stored;
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "LastErrorReportTime", &stored, true), S_OK);
    EXPECT_EQ(stored, TodayReportDate());
    EXPECT_EQ(stored, ReportDate(0));
}

// Any thread of a program linking the crash handler starts with an alternate signal stack of its own,
// one started by plain pthread_create too, whether it returns or leaves through pthread_exit.
TEST(ThreadSignalStacks, EveryThreadStartsWithItsOwnAlternateStack)
{
    struct SSeen {
        bool exits = false;
        size_t size = 0;
        bool enabled = false;
    };
    const auto look = [](void* seen) -> void* {
        auto* result = static_cast<SSeen*>(seen);
        stack_t current{};
        sigaltstack(nullptr, &current);
        result->size = current.ss_size;
        result->enabled = (current.ss_flags & SS_DISABLE) == 0;
        if (result->exits)
            pthread_exit(nullptr);
        return nullptr;
    };
    for (const bool exits : {false, true}) {
        SSeen seen;
        seen.exits = exits;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, look, &seen), 0);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);
        EXPECT_TRUE(seen.enabled) << exits;
        EXPECT_GE(seen.size, 256u * 1024) << exits;
    }
}

TEST(ReportDate, CalendarDatesWithTheirOffset)
{
    struct SCase {
        time_t when;
        long offset;
        const char* expected;
    };
    const SCase cases[] = {
        {0, 0, "010170"},
        {951782400, 0, "290200"},                  // 2000-02-29, a leap day of a century year
        {951868799, 0, "290200"},                  // its last second
        {951868799, 1, "010300"},                  // one second east is March
        {946684800, -3600, "311299"},              // 2000-01-01 00:00 UTC is still 1999 an hour west
        {4102444800, 0, "010100"},                 // 2100-01-01
        {1796083200 + 23 * 3600, 3600, "021226"},  // 2026-12-01 23:00 UTC is the 2nd an hour east
    };
    for (const SCase& each : cases) {
        char text[7];
        Platform::FormatDateDDMMYY(each.when, each.offset, text);
        EXPECT_STREQ(text, each.expected) << each.when << " " << each.offset;
    }
}

int g_CallbackRuns = 0;

void CountCallback()
{
    ++g_CallbackRuns;
}

TEST(CrashContext, LogsAddressStackAndRegistersThenCallsTheCallback)
{
    ucontext_t context{};
    ASSERT_EQ(getcontext(&context), 0);
    Platform::SCrashInfo info;
    info.signal = SIGSEGV;
    info.address = reinterpret_cast<const void*>(0x1234);
    info.context = &context;
    CrashCallback = CountCallback;
    const size_t before = g_Log.GetText().size();
    EXPECT_EQ(LogCrashContext(info), 1);
    CrashCallback = nullptr;
    EXPECT_EQ(g_CallbackRuns, 1);
    const std::string logged = g_Log.GetText().substr(before);
    EXPECT_NE(logged.find("Exception Address: <0x1234>"), std::string::npos);
    const size_t stack = logged.find("Stack:\n");
    const size_t registers = logged.find("Registers: \n");
    ASSERT_NE(stack, std::string::npos);
    ASSERT_NE(registers, std::string::npos);
    EXPECT_NE(logged.find("RIP: 0x", registers), std::string::npos);
    // At most 40 lines of 10 words, each "0x" and 16 digits.
    size_t words = 0;
    for (size_t at = logged.find("0x", stack); at != std::string::npos && at < registers;
         at = logged.find("0x", at + 1))
        ++words;
    EXPECT_GT(words, 0u);
    EXPECT_LE(words, 400u);
}

TEST(StackReader, StopsAtTheEndOfTheStack)
{
    struct SCase {
        uintptr_t pointer;
        uintptr_t end;
        size_t expected;
    };
    const SCase cases[] = {
        {0x1000, 0x10000, 400}, {0x1000, 0x1000 + 8 * 10, 10}, {0x1000, 0x1004, 0},
        {0x1000, 0x1000, 0},    {0x2000, 0x1000, 0},           {0, 0x1000, 0},
    };
    for (const SCase& each : cases)
        EXPECT_EQ(StackWordsToRead(each.pointer, each.end, 400), each.expected) << each.pointer << " " << each.end;
}

}  // namespace

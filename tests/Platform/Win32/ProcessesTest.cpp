/*
 * Tests command-line splitting and joining by the Windows quoting rules, and starting processes on
 * Linux through CreateProcessA and ShellExecuteA. The Processes fixture writes shell scripts into
 * a temporary folder and starts them with that folder as working directory. The scripts record
 * their arguments and one environment variable there, and the fixture reads them back.
 * WaitAndClose waits, fetches the exit code and closes both handles. ShellExecute puts a recording
 * xdg-open first on PATH for each test and restores PATH in TearDown. Several tests check that
 * shell syntax reaches the child as plain text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Platform/Win32/CommandLine.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Processes.h"
#include "Support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// This is 30 s in milliseconds, the bound on each wait for a child. A wait reaches it only when
// something hangs.
constexpr DWORD kGenerousWait = 30000;
// The numeric value of the Windows normal show state, passed both in STARTUPINFOA and to
// ShellExecuteA.
constexpr INT kShowNormal = 1;

using Arguments = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Arguments arguments;
};

}  // namespace

TEST(CommandLine, ArgumentsFollowTheWindowsQuotingRules)
{
    // Backslashes act as escapes only before a quote. 2n backslashes and a quote give n
    // backslashes and toggle quoting, while 2n+1 give n backslashes and a literal quote. So a\\\"b
    // yields a\"b, and a\\\b keeps all three. Inside quotes, a doubled quote adds one quote and
    // quoting goes on, which is why a"b"" c d stays one argument.
    const SplitCase cases[] = {
        {R"("abc" d e)", {"abc", "d", "e"}},
        {R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
        {R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
        {R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
        {R"(a"b"" c d)", {R"(ab" c d)"}},
        {"  spaced \t out  ", {"spaced", "out"}},
        {R"("" x "")", {"", "x", ""}},
        {R"(trailing\ "open quote)", {R"(trailing\)", "open quote"}},
        {R"(C:\dir\ a;b $(id) `id`)", {R"(C:\dir\)", "a;b", "$(id)", "`id`"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Platform::SplitArguments(c.line), c.arguments) << c.line;
}

TEST(CommandLine, ProgramNameTakesNoEscapes)
{
    const SplitCase cases[] = {
        {R"("C:\Program Files\Quillmere\viewer.scr" /w)", {R"(C:\Program Files\Quillmere\viewer.scr)", "/w"}},
        {R"("\home\user\dir\" /c)", {R"(\home\user\dir\)", "/c"}},
        {R"(\home\user\viewer.scr /SHOWEXCEPTION)", {R"(\home\user\viewer.scr)", "/SHOWEXCEPTION"}},
        {R"("unterminated name)", {"unterminated name"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(Platform::SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLine, JoinedArgumentsSplitBackUnchanged)
{
    const Arguments arguments = {
        "/path/to program",     "",         "plain",     "two words",         R"(quote"inside)", R"(ends\)",
        R"(ends with space\ )", R"(a\\"b)", "tab\there", R"(\\server\share\)"};
    // The round trip covers values that need quoting: empty strings, blanks, tabs, inner quotes,
    // and backslashes before a quote or at the end.
    EXPECT_EQ(Platform::SplitCommandLine(Platform::JoinCommandLine(arguments)), arguments);
    // Arguments without blanks or quotes stay bare, and only "a b" gets quotes.
    EXPECT_EQ(Platform::JoinCommandLine({"prog", "plain", "a b"}), R"(prog plain "a b")");
}

class Processes : public testing::Test {
protected:
    // A shell script that records QM_VALUE in "value.txt" of its working folder and its arguments, one
    // per line, in "args.txt" (last, so that the script is done with the folder once that file is there),
    // then exits with `exitCode`.
    fs::path RecordingScript(const std::string& name, int exitCode = 0)
    {
        const fs::path path = m_folder / name;
        // Creates any subfolders in the name, such as bin for bin/tool, or the folder with a blank
        // in its name.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n"
                            << "printf '%s' \"$QM_VALUE\" > value.txt\n"
                            << "printf '%s\\n' \"$@\" > args.tmp && mv args.tmp args.txt\n"
                            << "exit " << exitCode << "\n";
        // owner_all replaces the permission bits with read, write and execute for the owner, so
        // the script can be run.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // The Win32 calls take paths in backslash form, so every path handed to them goes through
    // ToWindowsPath.
    static std::string Windows(const fs::path& path) { return Platform::ToWindowsPath(path.string()); }
    // nullopt while args.txt is missing is what callers poll on. Each line becomes one argument,
    // so an empty argument reads back as an empty string.
    std::optional<Arguments> RecordedArguments() const
    {
        std::ifstream file(m_folder / "args.txt");
        if (!file)
            return std::nullopt;
        Arguments lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
    std::string Read(const char* name) const
    {
        std::stringstream text;
        text << std::ifstream(m_folder / name).rdbuf();
        return text.str();
    }
    // The command line is taken by value because CreateProcessA takes a writable buffer, which
    // data() provides. The application name is null, so the first token of the line names the
    // program. The working folder is the fixture folder, where the scripts write their records.
    bool Start(std::string commandLine, PROCESS_INFORMATION& info, void* environment = nullptr)
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = kShowNormal;
        return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, environment,
                              Windows(m_folder).c_str(), &startup, &info);
    }
    // The code starts as STILL_ACTIVE, so a failed GetExitCodeProcess shows that value rather than
    // a plausible exit code. Both handles must be signalled once the child has ended.
    static DWORD WaitAndClose(PROCESS_INFORMATION& info)
    {
        EXPECT_EQ(WaitForSingleObject(info.hThread, kGenerousWait), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(info.hProcess, kGenerousWait), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_TRUE(CloseHandle(info.hThread));
        EXPECT_TRUE(CloseHandle(info.hProcess));
        return code;
    }
    // done is checked once more after the deadline, so a condition met during the last sleep still
    // counts.
    bool Eventually(const std::function<bool()>& done) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousWait);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    }

    TestSupport::TempFolder m_temp{"qm-processes"};
    // m_folder can read m_temp because m_temp is declared first, and members are initialised in
    // declaration order.
    fs::path m_folder = m_temp.Path();
};

TEST_F(Processes, ChildGetsItsArgumentsWithoutAShellAndReportsItsExitCode)
{
    const fs::path script = RecordingScript("record", 3);
    // The literal adds its own terminator after the written \0, giving the two zero bytes that end
    // an environment block.
    char environment[] = "QM_VALUE=from the block\0";
    PROCESS_INFORMATION info{};
    // Split by the Windows rules, the shell syntax stays text. $(touch pwned) becomes two
    // arguments and "> out" becomes two more, so none of the three files may appear in the folder.
    ASSERT_TRUE(
        Start("\"" + Windows(script) + R"(" plain "two words" a;b $(touch pwned) `touch pwned2` "q\"uote" > out)", info,
              environment));
    // The child's process id and main thread id are expected to be equal, as Linux gives the first
    // thread of a process the process id.
    EXPECT_EQ(info.dwProcessId, info.dwThreadId);
    EXPECT_NE(info.hProcess, info.hThread);
    EXPECT_EQ(WaitAndClose(info), 3u);
    EXPECT_EQ(RecordedArguments(), (Arguments{"plain", "two words", "a;b", "$(touch", "pwned)", "`touch", "pwned2`",
                                              R"(q"uote)", ">", "out"}));
    EXPECT_EQ(Read("value.txt"), "from the block");
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
    EXPECT_FALSE(fs::exists(m_folder / "pwned2"));
    EXPECT_FALSE(fs::exists(m_folder / "out"));
}

TEST_F(Processes, UnquotedProgramPathWithBlanksIsFoundAtTheRightBlank)
{
    // The unquoted path has several blanks. Only the split just before /c names an existing file,
    // and the script must receive /c alone.
    const fs::path script = RecordingScript("system dir/Quillmere 3D Screensaver.scr");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(Windows(script) + " /c", info));
    EXPECT_EQ(WaitAndClose(info), 0u);
    EXPECT_EQ(RecordedArguments(), Arguments{"/c"});
}

TEST_F(Processes, ProgramsThatCannotStartFailWithTheReason)
{
    std::ofstream(m_folder / "not-executable") << "data";
    struct Case {
        std::string commandLine;
        DWORD error;
    };
    // A missing path and a name not found along PATH both give ERROR_FILE_NOT_FOUND. An existing
    // file without execute permission gives ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {"\\no\\such\\program /w", ERROR_FILE_NOT_FOUND},
        {"quillmere-no-such-program-on-path", ERROR_FILE_NOT_FOUND},
        {"\"" + Windows(m_folder / "not-executable") + "\"", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        PROCESS_INFORMATION info{};
        EXPECT_FALSE(Start(c.commandLine, info));
        EXPECT_EQ(GetLastError(), c.error);
        // On failure the output structure stays zeroed, so there is no handle to close.
        EXPECT_EQ(info.hProcess, nullptr);
    }
}

TEST_F(Processes, RunningProcessIsStillActiveUntilTerminated)
{
    PROCESS_INFORMATION info{};
    // The name has no folder, so sleep must be found along PATH.
    ASSERT_TRUE(Start("sleep 1000", info));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    // The code given to TerminateProcess, 9 here, becomes the exit code read back through the
    // handle.
    EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
    EXPECT_EQ(WaitAndClose(info), 9u);
}

TEST_F(Processes, TerminatingAnEndedProcessFails)
{
    const fs::path script = RecordingScript("record");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start("\"" + Windows(script) + "\"", info));
    ASSERT_EQ(WaitForSingleObject(info.hProcess, kGenerousWait), WAIT_OBJECT_0);
    // Once the process has ended, TerminateProcess is refused with ERROR_ACCESS_DENIED. The handle
    // still gives the real exit code 0.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitAndClose(info), 0u);
}

TEST_F(Processes, ProgramsAreFoundAlongPathOrByTheirFolder)
{
    const fs::path tool = RecordingScript("bin/tool");
    std::ofstream(m_folder / "bin" / "plain") << "not a program\n";
    // The PATH value has two empty entries, a missing folder and a trailing colon, all of which
    // must be skipped. bin holds one executable script and one plain file.
    const TestSupport::ScopedEnv path("PATH",
                                      "::" + (m_folder / "missing").string() + ":" + (m_folder / "bin").string() + ":");
    EXPECT_EQ(Platform::FindProgram("tool"), tool.string());
    // A backslash-form path is expected to resolve to the same native file.
    EXPECT_EQ(Platform::FindProgram(Windows(tool)), tool.string());
    // plain exists along PATH but is not executable, so it does not count as a program.
    EXPECT_EQ(Platform::FindProgram("plain"), std::nullopt);
    EXPECT_EQ(Platform::FindProgram("absent"), std::nullopt);
    EXPECT_EQ(Platform::FindProgram(""), std::nullopt);
}

TEST_F(Processes, CurrentProcessPseudoHandleIsNeverSignalled)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    // The current-process pseudo handle is never signalled while the caller runs, and its exit
    // code reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
}

class ShellExecute : public Processes {
protected:
    void SetUp() override
    {
        Processes::SetUp();
        // A stand-in for the desktop's opener that records what it was asked to open.
        const fs::path bin = m_folder / "bin";
        fs::create_directories(bin);
        // The script writes to opened.tmp and then renames it, so opened.txt appears only once it
        // is complete, which is what Opened polls for.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (m_folder / "opened.tmp").string()
                                        << "\" && mv \"" << (m_folder / "opened.tmp").string() << "\" \""
                                        << (m_folder / "opened.txt").string() << "\"\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        // Putting bin first makes this xdg-open win over any system one. The saved value is empty
        // when PATH was unset and is written back in TearDown.
        setenv("PATH", (bin.string() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        Processes::TearDown();
    }
    std::optional<std::string> Opened()
    {
        if (!Eventually([&] { return fs::exists(m_folder / "opened.txt"); }))
            return std::nullopt;
        return Read("opened.txt");
    }
    // ShellExecuteA returns a number in an HINSTANCE. A value above 32 means success, and 32 or
    // less is an error code such as SE_ERR_FNF.
    static intptr_t Code(HINSTANCE result) { return reinterpret_cast<intptr_t>(result); }

    std::string m_oldPath;
};

TEST_F(ShellExecute, ExecutableStartsWithItsParameters)
{
    const fs::path script = RecordingScript("record");
    // An executable target starts directly, with its parameters split by the Windows rules, so
    // $(id) arrives as text.
    EXPECT_GT(Code(ShellExecuteA(nullptr, "open", Windows(script).c_str(), R"(/x "a b" $(id))",
                                 Windows(m_folder).c_str(), kShowNormal)),
              32);
    // No handle comes back to wait on, so the test polls until args.txt exists.
    ASSERT_TRUE(Eventually([&] { return RecordedArguments().has_value(); }));
    EXPECT_EQ(RecordedArguments(), (Arguments{"/x", "a b", "$(id)"}));
}

TEST_F(ShellExecute, DocumentsAndAddressesGoToTheDesktopOpenerAsOneArgument)
{
    const fs::path document = m_folder / "page $(touch pwned); x.html";
    std::ofstream(document) << "<html></html>";
    // A document that is not executable goes to xdg-open as one argument in native form, despite
    // the blanks, semicolon and $(...) in its name.
    EXPECT_GT(Code(ShellExecuteA(nullptr, "open", Windows(document).c_str(), nullptr, nullptr, kShowNormal)), 32);
    EXPECT_EQ(Opened(), document.string() + "\n");
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));

    // Removing the record makes the next Opened wait for a new one instead of returning the old
    // one.
    fs::remove(m_folder / "opened.txt");
    // A null verb is expected to act as open, and the address must arrive unchanged, including the
    // &.
    EXPECT_GT(Code(ShellExecuteA(nullptr, nullptr, "https://example.org/?a=1&b=2", nullptr, nullptr, kShowNormal)), 32);
    EXPECT_EQ(Opened(), "https://example.org/?a=1&b=2\n");
}

TEST_F(ShellExecute, FailuresAreCodesUpTo32)
{
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", "\\no\\such\\page.html", nullptr, nullptr, kShowNormal)), SE_ERR_FNF);
    // A folder opened with the verb print has no association, and the expected result is
    // SE_ERR_NOASSOC.
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "print", Windows(m_folder).c_str(), nullptr, nullptr, kShowNormal)),
              SE_ERR_NOASSOC);
    // The command text of a failed start handed over as a file: no such file.
    const std::string commandText = "\"" + Windows(RecordingScript("record")) + "\" /w";
    EXPECT_EQ(Code(ShellExecuteA(nullptr, "open", commandText.c_str(), nullptr, nullptr, kShowNormal)), SE_ERR_FNF);
}

/*
 * Tests the system helpers. SplitCommandLine must follow Windows quoting rules. StartProgram runs
 * a program from an absolute path, or from the first word of the command line, and never through a
 * shell. Started programs run on their own, so the tests poll for the files they create. The
 * machine and locale queries are checked only where the answer is certain.
 */
#include "Utils/SystemHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestFolders.h"

using testing::ElementsAre;

namespace {

struct CommandLineCase {
    const char* commandLine;
    std::vector<std::string> arguments;
};

class SplitCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(SplitCommandLineTest, SplitsAsWindowsProgramsDo)
{
    EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().arguments);
}

// Backslashes stay literal unless they come before a quote. A quote toggles quoting, \" is a
// literal quote, and a backslash doubled before a quote halves. An empty "" pair is an empty
// argument, and shell characters are ordinary text.
INSTANTIATE_TEST_SUITE_P(CommandLines, SplitCommandLineTest,
                         testing::Values(CommandLineCase{"", {}}, CommandLineCase{"  a  b\tc ", {"a", "b", "c"}},
                                         CommandLineCase{R"("C:\Program Files\x.exe" /c)",
                                                         {R"(C:\Program Files\x.exe)", "/c"}},
                                         CommandLineCase{R"(a\\b "" x"y z"w)", {R"(a\\b)", "", "xy zw"}},
                                         CommandLineCase{R"(say \"hi\" "a\\" b)", {"say", R"("hi")", R"(a\)", "b"}},
                                         CommandLineCase{"; rm -rf / $(x)", {";", "rm", "-rf", "/", "$(x)"}}));

// Waits, without a deadline that a slow machine could miss, for a started program's file.
bool Appears(const std::string& path)
{
    // 6000 checks 10 ms apart allow about a minute.
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(StartProgramTest, StartsAbsolutePathsWithArgumentsAndNoShell)
{
    TempFolder folder;
    const std::string touch = "/usr/bin/touch";
    ASSERT_TRUE(std::filesystem::exists(touch));

    // The command line starts with the program's own name, so touch gets the quoted path as its
    // argument.
    EXPECT_TRUE(StartProgram(touch.c_str(), ("touch \"" + folder.File("direct") + "\"").c_str(), false));
    // This command line holds only the quoted argument, with no program name in front.
    EXPECT_TRUE(StartProgram(touch.c_str(), ("\"" + folder.File("shell; x") + "\"").c_str(), true));
    // With an empty program, the program is taken from the first word of the command line.
    EXPECT_TRUE(StartProgram("", (touch + " " + folder.File("fromline")).c_str(), false));
    EXPECT_TRUE(Appears(folder.File("direct")));
    EXPECT_TRUE(Appears(folder.File("shell; x"))) << "the whole argument, never read by a shell";
    EXPECT_TRUE(Appears(folder.File("fromline")));
}

TEST(StartProgramTest, RefusesRelativeAndMissingPrograms)
{
    // A relative program name fails, whether it is given directly or as the first word of the
    // line.
    EXPECT_FALSE(StartProgram("touch", "touch x", false));
    EXPECT_FALSE(StartProgram("", "touch x", false));
    EXPECT_FALSE(StartProgram("", "", false));
    EXPECT_FALSE(StartProgram("/nonexistent/program", "", true));
}

TEST(SystemQueryTest, AnswersForThisMachine)
{
    EXPECT_EQ(IsWow64(), false) << "a 64-bit build is never a WOW64 process";
    // The admin answer is certain only when running as root, so it is checked only then.
    if (geteuid() == 0) {
        EXPECT_TRUE(IsUserAdmin());
    }
#if defined(__x86_64__) || defined(__i386__)
    // The CPU speed is checked only on x86 builds.
    EXPECT_GT(GetCPUSpeed(), 0);
#endif
}

TEST(SystemQueryTest, LocaleQueriesInTheCLocale)
{
    // ScopedEnv sets LC_ALL for this test only.
    const TestSupport::ScopedEnv locale("LC_ALL", "C");
    EXPECT_TRUE(IsLocale24HourTime()) << "the C locale writes %H:%M:%S";
    EXPECT_TRUE(IsGeoIdNot24Or244()) << "no country known";
}

}  // namespace

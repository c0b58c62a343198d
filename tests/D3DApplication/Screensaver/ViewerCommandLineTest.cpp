// The viewer's command line: its switches are understood, anything else is named back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D3DApplication/ViewerCommandLine.h"

namespace {

// Switches match only whole words and only in the case shown: "/W", "x/SHOWNORESy" and
// "--window-id" are named back.
TEST(ViewerCommandLine, WordsNotUnderstoodAreThoseOfNoSwitch)
{
    using Words = std::vector<std::string>;
    // Each pair is the arguments given, then the words expected back, in their order; "-window-id"
    // takes its next word as a decimal or hex value, and when that is missing or not a number,
    // both are named back.
    const std::pair<Words, Words> cases[] = {
        {{}, {}},
        {{"/w", "/a"}, {}},
        {{"/w", "/autostart"}, {}},
        {{"/TESTINGMODE=3,1,1"}, {}},
        {{"/SHOWNORES"}, {}},
        {{"/SHOWEXCEPTION"}, {}},
        {{"-window-id", "0x2a00005"}, {}},
        {{"-window-id", "4711", "/w"}, {}},
        {{"/W"}, {"/W"}},
        {{"/s"}, {"/s"}},
        {{"/TESTINGMODE=3,1"}, {"/TESTINGMODE=3,1"}},
        {{"/TESTINGMODE=3,1,1x"}, {"/TESTINGMODE=3,1,1x"}},
        {{"x/TESTINGMODE=3,1,1"}, {"x/TESTINGMODE=3,1,1"}},
        {{"x/SHOWNORESy"}, {"x/SHOWNORESy"}},
        {{"-window-id"}, {"-window-id"}},
        {{"-window-id", "nonsense", "/w"}, {"-window-id", "nonsense"}},
        {{"--window-id", "0x1"}, {"--window-id", "0x1"}},
    };
    // The arguments are printed on failure, so the failing case can be told apart.
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(FindViewerArgumentsNotUnderstood(arguments), expected) << ::testing::PrintToString(arguments);
}

// Arguments of any length are read without recursion: a megabyte of digits costs no stack.
TEST(ViewerCommandLine, ArgumentsOfAMegabyteAreCheckedWithoutRunningOutOfStack)
{
    using Words = std::vector<std::string>;
    // 1 << 20 gives 1,048,576 nines.
    const std::string digits(size_t{1} << 20, '9');
    const std::string testing = "/TESTINGMODE=" + digits + "," + digits + "," + digits;
    // Only two numbers, so this one is named back.
    const std::string cut = "/TESTINGMODE=" + digits + "," + digits;
    const std::string letters(size_t{1} << 20, 'w');
    // The three-number testing switch is understood; a megabyte window id is named back with its
    // switch.
    EXPECT_EQ(FindViewerArgumentsNotUnderstood({testing, "-window-id", digits}), (Words{"-window-id", digits}));
    EXPECT_EQ(FindViewerArgumentsNotUnderstood({cut, letters, "/w"}), (Words{cut, letters}));
}

}  // namespace

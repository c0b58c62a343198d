// What the framework reads from its command line, and its small pieces of arithmetic.
#include "AppFixture.h"

namespace AppTests {
namespace {

// Each row gives a command line and what ParseTestingMode should return. The switch is matched
// with its case as written, but it may sit inside other text: "x/TESTINGMODE=0,0,0y" is accepted.
// It needs all three numbers, so a missing or empty field turns it off. When the switch is off,
// the three outputs are expected to still read the 0 they started at.
TEST(TestingModeSwitch, FoundAnywhereAndOnlyComplete)
{
    struct {
        const char* commandLine;
        bool on;
        DWORD count, delay, interval;
    } cases[] = {
        {"/TESTINGMODE=3,10,5", true, 3, 10, 5},
        {"/w /TESTINGMODE=3,10,5 /a", true, 3, 10, 5},
        {"x/TESTINGMODE=0,0,0y", true, 0, 0, 0},
        {"/testingmode=3,10,5", false, 0, 0, 0},
        {"/TESTINGMODE=3,10", false, 0, 0, 0},
        {"/TESTINGMODE=3,,5", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DWORD count = 0, delay = 0, interval = 0;
        EXPECT_EQ(ParseTestingMode(c.commandLine, &count, &delay, &interval), c.on) << c.commandLine;
        EXPECT_EQ(count, c.count) << c.commandLine;
        EXPECT_EQ(delay, c.delay) << c.commandLine;
        EXPECT_EQ(interval, c.interval) << c.commandLine;
    }
}

// Numbers too large for a DWORD keep only their low 32 bits. For example, 4294967297 is 2^32 + 1,
// so count reads 1. The twenty-three nines wrap to the delay value the test gives.
TEST(TestingModeSwitch, NumbersBeyond32BitsKeepTheirLowBits)
{
    DWORD count = 0, delay = 0, interval = 0;
    ASSERT_TRUE(ParseTestingMode("/TESTINGMODE=4294967297,99999999999999999999999,7", &count, &delay, &interval));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(delay, 4135583743u);
    EXPECT_EQ(interval, 7u);
}

TEST(TestingModeSwitch, NumbersOfTensOfThousandsOfDigitsAreReadInOnePass)
{
    const std::string zeros(50000, '0');
    DWORD count = 0, delay = 0, interval = 0;
    // Fifty thousand leading zeros must not change the value, so 000…7 reads as 7.
    ASSERT_TRUE(ParseTestingMode("/TESTINGMODE=" + zeros + "7," + zeros + "5,3", &count, &delay, &interval));
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(delay, 5u);
    EXPECT_EQ(interval, 3u);
    // A first switch that is incomplete does not hide a complete one later in the line.
    EXPECT_TRUE(ParseTestingMode("/TESTINGMODE=" + zeros + " /TESTINGMODE=1,2,3", &count, &delay, &interval));
    EXPECT_EQ(count, 1u);
    // Only two numbers are present, so the switch is incomplete and the call returns false.
    EXPECT_FALSE(ParseTestingMode("/TESTINGMODE=" + zeros + "," + zeros, &count, &delay, &interval));
}

// ParseHostWindow reads the number after "-window-id", in hex with 0x or in decimal. It returns 0
// in these cases: the number is missing or not a number, it is over 32 bits (0x1ffffffff), it is
// negative, or the switch is written "--window-id".
TEST(HostWindowSwitch, TheWindowAfterWindowIdInEitherBase)
{
    const struct {
        const char* commandLine;
        unsigned long window;
    } cases[] = {
        {"-window-id 0x2a00005", 0x2a00005},
        {"/TESTINGMODE=1,1,1 -window-id 4711", 4711},
        {"-window-id", 0},
        {"-window-id nonsense", 0},
        {"-window-id 0x1ffffffff", 0},
        {"-window-id -5", 0},
        {"--window-id 0x10", 0},
        {"/w", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHostWindow(c.commandLine), c.window) << c.commandLine;
}

// A refresh rate divisible by 25 gives a limit of 25 frames and any other rate gives 30. Zero
// counts as divisible, because 0 % 25 is 0.
TEST(FrameLimit, TwentyFiveForMultiplesOfTwentyFiveElseThirty)
{
    EXPECT_EQ(FrameLimitForRefreshRate(50), 25.0f);
    EXPECT_EQ(FrameLimitForRefreshRate(75), 25.0f);
    EXPECT_EQ(FrameLimitForRefreshRate(100), 25.0f);
    EXPECT_EQ(FrameLimitForRefreshRate(0), 25.0f);
    EXPECT_EQ(FrameLimitForRefreshRate(60), 30.0f);
    EXPECT_EQ(FrameLimitForRefreshRate(144), 30.0f);
}

// The result is the centred part of the source that has the target's aspect. For 1920x1080 into
// 1280x1024, the width is 1080 * 1280 / 1024 = 1350, so left = (1920 - 1350) / 2 = 285 and right =
// 1635.
TEST(SecondMonitorCopy, CentredPartWithTheTargetsAspect)
{
    const RECT wide = CenteredAspectRect(1920, 1080, 1280, 1024);
    EXPECT_EQ(wide.left, 285);
    EXPECT_EQ(wide.right, 1635);
    EXPECT_EQ(wide.top, 0);
    EXPECT_EQ(wide.bottom, 1080);
    // A source narrower than the target's aspect loses rows instead.
    const RECT tall = CenteredAspectRect(1280, 1024, 1920, 1080);
    EXPECT_EQ(tall.left, 0);
    EXPECT_EQ(tall.right, 1280);
    EXPECT_EQ(tall.top, 152);
    EXPECT_EQ(tall.bottom, 872);
    // Both are 4:3, so the whole source is kept.
    const RECT same = CenteredAspectRect(800, 600, 1600, 1200);
    EXPECT_EQ(same.left, 0);
    EXPECT_EQ(same.right, 800);
    EXPECT_EQ(same.top, 0);
    EXPECT_EQ(same.bottom, 600);
}

TEST_F(AppTest, ConstructionInTestingModeChoosesTheFixedStepClock)
{
    // The timer mode is global, so it is saved here and put back at the end. Without that, the
    // debug mode chosen by this construction would leak into later tests.
    const int mode = GetTimerMode();
    CTestApp& app = MakeApp("run /TESTINGMODE=2,1,1");
    EXPECT_TRUE(app.m_bTestingMode);
    EXPECT_EQ(app.m_dwTestPictureCount, 2u);
    EXPECT_EQ(GetTimerMode(), kDebugTimerMode);
    EXPECT_EQ(app.m_pGlobalTimer, GetGlobalTimer());
    EXPECT_EQ(g_pD3DApp, &app);
    SetTimerMode(mode);
}

}  // namespace
}  // namespace AppTests

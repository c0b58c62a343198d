/*
 * Tests the timers. CGlobalRealTimer advances from a FakeClock source whose readings the tests
 * set, and CLocalTimer and CAdjustableLocalTimer scale the readings of another timer. The last
 * tests cover the process-wide testing mode, where each Update advances the global timer by a
 * fixed step and the Timer* replacements for the system time calls follow it. TestingModeTest
 * returns to real clocks after each test so the mode does not carry over.
 */
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include "Platform/Win32/Time.h"

namespace {

// A source clock whose readings the test sets.
class FakeClock : public CTimer {
public:
    double GetTime() override { return now; }
    double GetFrameTime() override { return frameTime; }
    double GetAverageFrameTime() override { return averageFrameTime; }

    double now = 0;
    double frameTime = 0;
    double averageFrameTime = 0;
};

using TestGlobalTimer = CGlobalRealTimer<FakeClock>;

// Advances the global timer to a source reading.
void UpdateAt(TestGlobalTimer& timer, double reading)
{
    // Sets the reading first, so Update sees the new value.
    timer.GetSource().now = reading;
    timer.Update();
}

TEST(CGlobalRealTimerTest, AdvancesBySourceTimeTimesSpeed)
{
    TestGlobalTimer timer;
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0) << "no frame yet";
    timer.SetSpeed(2);
    // At speed 2 the frames are 2 (0 to 1), 1 (1 to 1.5) and 2 (1.5 to 2.5), summing to 5 over 3
    // frames.
    for (double reading : {1.0, 1.5, 2.5})
        UpdateAt(timer, reading);

    EXPECT_DOUBLE_EQ(timer.GetTime(), 5.0);
    EXPECT_DOUBLE_EQ(timer.GetFrameTime(), 2.0);
    EXPECT_EQ(timer.GetFrameCount(), 3u);
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 5.0 / 3);
    EXPECT_DOUBLE_EQ(timer.GetSpeed(), 2.0);
}

TEST(CGlobalRealTimerTest, PausedSpanDoesNotCount)
{
    TestGlobalTimer timer;
    timer.SetSpeed(2);
    UpdateAt(timer, 10);
    // Reading 10 at speed 2 gives 20.
    ASSERT_DOUBLE_EQ(timer.GetTime(), 20);

    timer.Pause();
    // Pausing zeroes the frame time.
    EXPECT_EQ(timer.GetFrameTime(), 0.0);
    UpdateAt(timer, 12);  // ignored while paused
    EXPECT_DOUBLE_EQ(timer.GetTime(), 20);
    timer.GetSource().now = 13;
    timer.Resume();
    UpdateAt(timer, 14);

    // Resumed at reading 13 and updated at 14, so 20 + 1 × 2 = 22.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 22) << "1 s after the resume, at speed 2";
    // Two frames; the time base grew by the 3 s pause.
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), (22.0 - 3.0) / 2);
}

TEST(CGlobalRealTimerTest, SetTimeRestartsTheAverage)
{
    TestGlobalTimer timer;
    UpdateAt(timer, 4);
    // SetTime jumps the clock and resets the frame and average times.
    timer.SetTime(100);
    EXPECT_EQ(timer.GetAverageFrameTime(), 0.0);
    EXPECT_EQ(timer.GetFrameTime(), 0.0);
    UpdateAt(timer, 5);
    // 100 plus one second at speed 1.
    EXPECT_DOUBLE_EQ(timer.GetTime(), 101);
    EXPECT_DOUBLE_EQ(timer.GetAverageFrameTime(), 1);

    timer.Pause();
    timer.SetTime(7);
    EXPECT_TRUE(timer.IsPaused()) << "a paused timer stays paused";
}

TEST(CLocalTimerTest, RunsAtItsOwnSpeedAndKeepsEarlierSpans)
{
    FakeClock global;
    global.frameTime = 0.1;
    global.averageFrameTime = 0.2;
    // Speed 0.5 from a start of 3, so reading 4 gives 3 + 4 × 0.5 = 5.
    CLocalTimer local(0.5f, 3.0f, &global);

    global.now = 4;
    EXPECT_DOUBLE_EQ(local.GetTime(), 5);
    EXPECT_DOUBLE_EQ(local.GetTime(), 5) << "no source change, no advance";
    global.now = 6;
    local.SetSpeed(2);  // the span 4..6 still counts at 0.5
    global.now = 7;
    // 4 to 6 at 0.5 adds 1, giving 6; then 6 to 7 at 2 adds 2, giving 8.
    EXPECT_DOUBLE_EQ(local.GetTime(), 6 + 2);
    EXPECT_DOUBLE_EQ(local.GetSpeed(), 2);
    // The source's frame times are scaled by the speed: 0.1 × 2 and 0.2 × 2.
    EXPECT_DOUBLE_EQ(local.GetFrameTime(), 0.2);
    EXPECT_DOUBLE_EQ(local.GetAverageFrameTime(), 0.4);

    CLocalTimer copy = local;
    global.now = 8;
    // The copy keeps speed 2, so 7 to 8 adds 2 to 8.
    EXPECT_DOUBLE_EQ(copy.GetTime(), 10) << "a copy continues from the same state";

    local.SetTime(-1);
    global.now = 9;
    // -1 plus one second at speed 2 gives 1.
    EXPECT_DOUBLE_EQ(local.GetTime(), 1);
}

TEST(CAdjustableLocalTimerTest, NewSpeedAppliesSinceTheLastReading)
{
    FakeClock global;
    CAdjustableLocalTimer local(&global);
    global.now = 10;
    EXPECT_DOUBLE_EQ(local.GetTime(), 10);
    local.SetSpeed(3);
    global.now = 11;
    // 10 plus one second at speed 3.
    EXPECT_DOUBLE_EQ(local.GetTime(), 13);

    global.now = 12;
    local.SetSpeed(-1);  // applies to 11..12 as well
    local.AddTime(0.5f);
    // From 11 to 12 at speed -1 gives 12, then 0.5 is added.
    EXPECT_DOUBLE_EQ(local.GetTime(), 12.5);
    EXPECT_EQ(local.GetAverageFrameTime(), 0.0);
}

// Testing mode is process-wide: each test selects it and returns to real clocks afterwards.
class TestingModeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Switches the process to debug mode; GetGlobalTimer then returns the debug clock.
        EnableDebugTimer();
        clock = GetGlobalTimer();
        // In this mode the speed is the step added per Update, as the frame time check below
        // shows.
        clock->SetSpeed(0.04f);
        // Restarts from zero so each test counts from the same base time.
        clock->SetTime(0);
    }
    // Returns to real mode even when the test fails.
    void TearDown() override { SetTimerMode(kRealTimerMode); }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            clock->Update();
    }

    CTimer* clock = nullptr;
};

TEST_F(TestingModeTest, TwentyFiveStepsMakeOneSecondFromTheStartDate)
{
    EXPECT_EQ(GetTimerMode(), kDebugTimerMode);
    // The float 0.04 widened to double, which is not exactly 0.04.
    EXPECT_DOUBLE_EQ(clock->GetFrameTime(), double(0.04f));
    Frames(25);

    SYSTEMTIME now;
    TimerGetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2022);
    EXPECT_EQ(now.wMonth, 8);
    EXPECT_EQ(now.wDay, 1);
    EXPECT_EQ(now.wDayOfWeek, 1);
    EXPECT_EQ(now.wHour, 1);
    EXPECT_EQ(now.wMinute, 35);
    // Twenty-five steps add one second to the debug clock's starting calendar time.
    EXPECT_EQ(now.wSecond, 26);
    EXPECT_EQ(now.wMilliseconds, 0);

    SYSTEMTIME universal;
    TimerGetSystemTime(&universal);
    EXPECT_EQ(universal.wSecond, 26) << "no conversion to universal time";

    LARGE_INTEGER value;
    EXPECT_TRUE(TimerQueryPerformanceFrequency(&value));
    // The counter ticks in milliseconds.
    EXPECT_EQ(value.QuadPart, 1000);
    EXPECT_TRUE(TimerQueryPerformanceCounter(&value));
    EXPECT_EQ(value.QuadPart, 999) << "25 single-precision steps fall just short of a second";
    EXPECT_EQ(TimerTimeGetTime(), 999u);
}

TEST_F(TestingModeTest, FileTimeAndCalendarTimeFollowTheDebugClock)
{
    // 90.5 seconds after the base time.
    clock->SetTime(90.5f);
    FILETIME fileTime;
    TimerGetSystemTimeAsFileTime(&fileTime);
    SYSTEMTIME time;
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &time));
    EXPECT_EQ(time.wMinute, 36);
    // 90 seconds move the minute and second forward, and the half second shows as 500 ms.
    EXPECT_EQ(time.wSecond, 55);
    EXPECT_EQ(time.wMilliseconds, 500);

    tm start = {};
    start.tm_year = 122;
    start.tm_mon = 7;
    start.tm_mday = 1;
    start.tm_hour = 1;
    start.tm_min = 35;
    start.tm_sec = 25;
    // -1 lets mktime decide daylight saving, so the expected value uses local time, as TimerTime
    // does.
    start.tm_isdst = -1;
    time_t stored = 0;
    // TimerTime drops the half second, and it also stores its value through the pointer.
    EXPECT_EQ(TimerTime(&stored), mktime(&start) + 90);
    EXPECT_EQ(stored, mktime(&start) + 90);
}

TEST_F(TestingModeTest, SourceClocksFollowTheDebugClock)
{
    CQueryPerformanceTimer counter;
    CMultimediaTimer multimedia;
    multimedia.SetSpeed(2);
    Frames(50);
    // Fifty float steps sum to 1.999 on the counter, and the multimedia timer doubles that.
    EXPECT_DOUBLE_EQ(counter.GetTime(), 1.999);
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 1.999 * 2);

    counter.SetTime(10);
    multimedia.SetTime(10);
    Frames(25);
    EXPECT_DOUBLE_EQ(counter.GetTime(), 11);
    // Speed 1 adds 1 to 10, and speed 2 adds 2.
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 12);

    CGlobalRealTimer<CQueryPerformanceTimer> global;
    Frames(25);
    global.Update();
    // The new global timer starts at zero, so only the 25 steps after its creation count.
    EXPECT_DOUBLE_EQ(global.GetTime(), 1.0);
}

TEST_F(TestingModeTest, EachModeKeepsItsOwnGlobalTimer)
{
    CTimer* debugClock = GetGlobalTimer();
    SetTimerMode(kRealTimerMode);
    CTimer* realClock = GetGlobalTimer();
    EXPECT_NE(realClock, debugClock);
    EXPECT_EQ(GetGlobalTimer(), realClock);
    SetTimerMode(7);
    EXPECT_EQ(GetGlobalTimer(), realClock) << "an unknown mode keeps the real timer";
    EnableDebugTimer();
    // Returning to debug mode gives back the same debug timer object.
    EXPECT_EQ(GetGlobalTimer(), debugClock);
}

}  // namespace

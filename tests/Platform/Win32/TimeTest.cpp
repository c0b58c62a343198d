/*
 * Checks the Windows-style time calls against hand-computed values. FILETIME values are counts of
 * 100 ns ticks since 1601, and SYSTEMTIME values are calendar records. Ticks and FileTime join and
 * split the two 32-bit halves of a tick count. ScopedTimeZone fixes TZ for one test. FakeClock
 * replaces the clock, so the monotonic readings and Sleep follow its Advance calls until it is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Time.h"
#include "Support/FakeClock.h"

namespace {

// Shifts the high half up 32 bits and ORs in the low half, so {low 1, high 2} gives 0x200000001.
uint64_t Ticks(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTime(uint64_t ticks)
{
    // The DWORD casts keep the low 32 bits of each part, in FILETIME's field order: low half
    // first, then high half.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Sets TZ for the scope of a test and restores it (and the C library's idea of the zone) afterwards.
class ScopedTimeZone {
public:
    // The old value is kept only when TZ exists, so the destructor can tell an unset variable from
    // one that was set; tzset makes the C library read the new zone at once.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Calls tzset again after restoring, so later tests do not keep the test's zone.
        m_old ? setenv("TZ", m_old->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset before the test.
    std::optional<std::string> m_old;
};

// A tick count and the calendar record that must convert into each other in both directions.
struct CalendarCase {
    uint64_t ticks;
    SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, milliseconds
};

// Hand-computed: days since 1601-01-01 times 864,000,000,000 ticks, plus the time of day.
const CalendarCase kCalendarCases[] = {
    {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {94405824000000000ull, {1900, 3, 4, 1, 0, 0, 0, 0}},         // 1900 is no leap year
    {125963012967890000ull, {2000, 2, 2, 29, 12, 34, 56, 789}},  // 2000 is one
    {133037913250000000ull, {2022, 8, 1, 1, 1, 35, 25, 0}},
    {2650467743999990000ull, {9999, 12, 5, 31, 23, 59, 59, 999}},
};

void ExpectSameTime(const SYSTEMTIME& actual, const SYSTEMTIME& expected)
{
    EXPECT_EQ(actual.wYear, expected.wYear);
    EXPECT_EQ(actual.wMonth, expected.wMonth);
    EXPECT_EQ(actual.wDayOfWeek, expected.wDayOfWeek);
    EXPECT_EQ(actual.wDay, expected.wDay);
    EXPECT_EQ(actual.wHour, expected.wHour);
    EXPECT_EQ(actual.wMinute, expected.wMinute);
    EXPECT_EQ(actual.wSecond, expected.wSecond);
    EXPECT_EQ(actual.wMilliseconds, expected.wMilliseconds);
}

}  // namespace

TEST(Time, FileTimesAndCalendarTimesConvertBothWays)
{
    // For example, 116444736000000000 is 134,774 days times 864,000,000,000 ticks, which is
    // 1970-01-01, a Thursday (day of week 4).
    for (const CalendarCase& c : kCalendarCases) {
        SCOPED_TRACE(c.ticks);
        const FILETIME fileTime = FileTime(c.ticks);
        SYSTEMTIME calendar{};
        ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &calendar));
        ExpectSameTime(calendar, c.time);

        SYSTEMTIME input = c.time;
        // A wrong day of week proves that SystemTimeToFileTime computes the result from the date
        // alone.
        input.wDayOfWeek = 6;  // ignored on the way in
        FILETIME back{};
        ASSERT_TRUE(SystemTimeToFileTime(&input, &back));
        EXPECT_EQ(Ticks(back), c.ticks);
    }
}

TEST(Time, LargestFileTimeIsTheLastRepresentableMoment)
{
    // The largest signed 64-bit count still converts; the next value, with the top bit set, must
    // fail.
    const FILETIME largest = FileTime(0x7FFFFFFFFFFFFFFFull);
    SYSTEMTIME calendar{};
    ASSERT_TRUE(FileTimeToSystemTime(&largest, &calendar));
    EXPECT_EQ(calendar.wYear, 30828);
    EXPECT_EQ(calendar.wMonth, 9);
    EXPECT_EQ(calendar.wDay, 14);
    EXPECT_EQ(calendar.wHour, 2);
    EXPECT_EQ(calendar.wMinute, 48);
    EXPECT_EQ(calendar.wSecond, 5);
    EXPECT_EQ(calendar.wMilliseconds, 477);

    const FILETIME tooLarge = FileTime(0x8000000000000000ull);
    // Clearing the error first shows that the failing call sets ERROR_INVALID_PARAMETER itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &calendar));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Time, InvalidCalendarTimesAreRefused)
{
    // Each record breaks one rule: a day past the month's end, month 0 or 13, day 0, a year before
    // 1601, hour 24, minute or second 60, or 1000 ms.
    const SYSTEMTIME invalid[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},  // no leap day in 2023
        {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},       {2024, 0, 0, 1, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0, 0},  {1600, 12, 0, 31, 23, 59, 59, 999}, {2024, 1, 0, 1, 24, 0, 0, 0},
        {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 60, 0},       {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& t : invalid) {
        SCOPED_TRACE(testing::Message() << t.wYear << "-" << t.wMonth << "-" << t.wDay);
        // Starts at {1, 2} so the test can show that a refused record leaves the output untouched.
        FILETIME out{1, 2};
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &out));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(out.dwLowDateTime, 1u);
        EXPECT_EQ(out.dwHighDateTime, 2u);
    }
    // The 2024 leap day is accepted, so the 2023 refusal above comes from the leap-year rule.
    const SYSTEMTIME leapDay{2024, 2, 0, 29, 0, 0, 0, 0};
    FILETIME out{};
    EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &out));
}

TEST(Time, LocalFileTimesFollowTheZoneOffset)
{
    ScopedTimeZone zone("UTC-3");  // POSIX notation: three hours east of UTC
    // 3 × 3600 s × 10,000,000 ticks per second = 108,000,000,000 ticks.
    const uint64_t threeHours = 3ull * 3600 * 10'000'000;
    const FILETIME utc = FileTime(133037913250000000ull);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(Ticks(local), Ticks(utc) + threeHours);
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));

    // Shifting before 1601 is refused rather than wrapped around to the far future.
    const FILETIME earliest = FileTime(0);
    EXPECT_FALSE(LocalFileTimeToFileTime(&earliest, &back));

    // The local calendar time is the universal one three hours on.
    SYSTEMTIME universalNow{}, localNow{};
    GetSystemTime(&universalNow);
    GetLocalTime(&localNow);
    FILETIME universalTicks{}, localTicks{};
    ASSERT_TRUE(SystemTimeToFileTime(&universalNow, &universalTicks));
    ASSERT_TRUE(SystemTimeToFileTime(&localNow, &localTicks));
    // The tick difference is taken unsigned and then made signed, so a local time behind universal
    // time still gives a negative value. The 600 s bound covers the time that passes between the
    // two readings.
    const int64_t difference =
        static_cast<int64_t>(Ticks(localTicks) - Ticks(universalTicks)) - static_cast<int64_t>(threeHours);
    EXPECT_LT(std::llabs(difference), 600ll * 10'000'000);
}

TEST(Time, SystemFileTimeCountsFrom1601)
{
    // time() reads a coarse clock that can lag a second boundary by a tick, so compare with the precise one.
    const auto realSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<int64_t>(now.tv_sec);
    };
    FILETIME now{};
    const int64_t before = realSeconds();
    GetSystemTimeAsFileTime(&now);
    const int64_t after = realSeconds();
    // 11,644,473,600 s is 134,774 days of 86,400 s, the span from 1601 to 1970. The result must
    // lie between the readings taken before and after the call.
    const int64_t seconds = static_cast<int64_t>(Ticks(now) / 10'000'000) - 11644473600ll;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

TEST(Time, CompareFileTimeOrdersBy64BitValue)
{
    struct Case {
        FILETIME a, b;
        LONG expected;
    } cases[] = {
        {{5, 1}, {5, 1}, 0},
        {{0xFFFFFFFF, 1}, {0, 2}, -1},  // the high part decides before the low part
        {{0, 2}, {0xFFFFFFFF, 1}, 1},
        {{1, 0}, {2, 0}, -1},
        {{0, 0x80000000}, {0, 0x7FFFFFFF}, 1},  // unsigned, not signed
    };
    // The result is -1, 0 or 1 from comparing the joined unsigned values; {0xFFFFFFFF, 1} is
    // 0x1FFFFFFFF, below {0, 2} at 0x200000000.
    for (const Case& c : cases)
        EXPECT_EQ(CompareFileTime(&c.a, &c.b), c.expected);
}

TEST(Time, PerformanceCounterIsMonotonicAtTenMegahertz)
{
    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // At 10 MHz one counter unit is one 100 ns tick, so the 20 ms sleep must add at least 20 ×
    // 10,000 units.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    const DWORD firstTick = GetTickCount();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    // Only lower bounds: a loaded machine may sleep much longer.
    EXPECT_GE(second.QuadPart - first.QuadPart, 20 * 10'000);
    // The DWORD cast keeps the subtraction modulo 2^32, so a tick count that wraps during the
    // sleep still gives the elapsed milliseconds. The timeGetTime check relies on it sharing
    // GetTickCount's base.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - firstTick), 20u);
    EXPECT_GE(static_cast<DWORD>(timeGetTime() - firstTick), 20u);
}

TEST(Time, MultimediaTimerPeriodsAreAccepted)
{
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_EQ(caps.wPeriodMin, 1u);
    // A null caps pointer is refused. Each timeBeginPeriod is matched by a timeEndPeriod with the
    // same period.
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), static_cast<MMRESULT>(TIMERR_NOERROR));
}

TEST(Time, AReplacedClockDrivesTheMonotonicReadingsAndSleep)
{
    // The fake clock starts at 5,000 ms and takes fractional milliseconds. Sleep(250) plus
    // Advance(0.5) gives 250.5 ms, which is 2,505,000 counter units. GetTickCount drops the half
    // millisecond and reads 5,250, while SleptMilliseconds counts only the 250 ms requested
    // through Sleep.
    TestSupport::FakeClock clock(5'000);
    EXPECT_EQ(timeGetTime(), 5'000u);
    EXPECT_EQ(GetTickCount64(), 5'000u);
    LARGE_INTEGER before;
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(250);  // returns at once, 250 ms later in the clock's time
    clock.Advance(0.5);
    LARGE_INTEGER after;
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(after.QuadPart - before.QuadPart, 2'505'000);
    EXPECT_EQ(GetTickCount(), 5'250u);
    EXPECT_EQ(clock.SleptMilliseconds(), 250u);
}

TEST(Time, TheSystemClockComesBackWithoutAReplacement)
{
    DWORD fake;
    {
        // The replacement lasts only for this inner scope. Afterwards the real tick count must be
        // past 1000 ms, which the fake's value of 1 would not meet.
        TestSupport::FakeClock clock(1);
        fake = timeGetTime();
    }
    EXPECT_EQ(fake, 1u);
    EXPECT_GT(GetTickCount64(), 1000u);
}

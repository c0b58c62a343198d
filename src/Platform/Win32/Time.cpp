/*
 * Implements the Windows time calls on POSIX clocks. A FILETIME is handled as one 64-bit count of
 * 100-nanosecond ticks since 1601-01-01, and calendar dates are converted to and from it with
 * Gregorian day arithmetic rather than libc. Wall-clock readings come from CLOCK_REALTIME through
 * localtime_r or gmtime_r. The monotonic readings and Sleep go to the clock source installed by
 * SetClockSource when there is one, and otherwise to CLOCK_MONOTONIC and SuspendableSleep. Local
 * file times are shifted by the zone offset in effect at the moment of the call.
 */
#include "Platform/Win32/Time.h"

#include <atomic>
#include <ctime>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Sync.h"

namespace {

// One tick is 100 ns, so 10,000,000 of them make a second.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134'774;
// 134,774 days of 864,000,000,000 ticks each gives 116,444,736,000,000,000, the FILETIME of the
// Unix epoch.
constexpr int64_t kUnixEpochTicks = kDaysTo1970 * kTicksPerDay;
// 1601 starts a 400-year cycle of the Gregorian calendar, which keeps the date arithmetic simple.
constexpr int64_t kDaysPer400Years = 146'097;
// A century without a leap day at its end: 100 * 365 + 24.
constexpr int64_t kDaysPer100Years = 36'524;
// Four years holding one leap day: 4 * 365 + 1.
constexpr int64_t kDaysPer4Years = 1'461;

bool IsLeapYear(int64_t year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes kDays directly.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

uint64_t ToTicks(const FILETIME& time)
{
    // The high half supplies bits 32 to 63 and the low half bits 0 to 31.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks)
{
    // Truncation keeps the low 32 bits for dwLowDateTime, and the shift gives dwHighDateTime,
    // matching the struct's field order.
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

int64_t DaysSince1601(int64_t year, int month, int day)
{
    const int64_t before = year - 1;
    // Leap years up to year - 1 minus leap years up to 1600 counts the leap days from 1601 to year
    // - 1. For year 1605 that is (401 - 16 + 4) - (400 - 16 + 4) = 1, the day in 1604.
    const int64_t leapDays = (before / 4 - before / 100 + before / 400) - (1600 / 4 - 1600 / 100 + 1600 / 400);
    int64_t days = 365 * (year - 1601) + leapDays;
    for (int m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    // Day 1 adds nothing, so 1601-01-01 gives 0 and 1605-01-01 gives 1,461.
    return days + day - 1;
}

// Splits a day count since 1601-01-01 into year, month and day.
void DateFromDays(int64_t days, SYSTEMTIME& out)
{
    int64_t year = 1601 + 400 * (days / kDaysPer400Years);
    days %= kDaysPer400Years;
    // The last day of a 400-year cycle (day 146,096) divides to 4, because the fourth century
    // keeps its leap day. The clamp to 3 leaves that day as the 36,524th day of the third century
    // instead.
    const int64_t centuries = days / kDaysPer100Years < 3 ? days / kDaysPer100Years : 3;
    days -= centuries * kDaysPer100Years;
    year += 100 * centuries + 4 * (days / kDaysPer4Years);
    days %= kDaysPer4Years;
    // In the same way, day 1,460 of a four-year block is 31 December of its leap fourth year, not
    // a fifth year, so the quotient is held at 3.
    const int64_t years = days / 365 < 3 ? days / 365 : 3;
    days -= years * 365;
    year += years;
    int month = 1;
    // The remaining day of the year is reduced month by month. Day 59 of a common year loses 31
    // for January and 28 for February, leaving 0, which is 1 March.
    while (days >= DaysInMonth(year, month))
        days -= DaysInMonth(year, month++);
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(days + 1);
}

timespec ReadClock(clockid_t clock)
{
    timespec now{};
    // now starts zeroed, so a failing call yields a zero time.
    clock_gettime(clock, &now);
    return now;
}

// Null selects the system clock. Loads and stores are sequentially consistent, so a source set on
// one thread is seen by readers on others.
std::atomic<Platform::IClockSource*> g_ClockSource{nullptr};

uint64_t MonotonicNanoseconds()
{
    // An installed source replaces the system clock entirely.
    if (Platform::IClockSource* source = g_ClockSource.load())
        return source->Nanoseconds();
    const timespec now = ReadClock(CLOCK_MONOTONIC);
    // For example, 5 s and 250,000,000 ns read as 5,250,000,000.
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t MonotonicMilliseconds()
{
    return MonotonicNanoseconds() / 1'000'000;
}

void FillFromTm(const tm& calendar, long nanoseconds, LPSYSTEMTIME out)
{
    // tm counts years from 1900 and months from 0.
    out->wYear = static_cast<WORD>(calendar.tm_year + 1900);
    out->wMonth = static_cast<WORD>(calendar.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(calendar.tm_wday);
    out->wDay = static_cast<WORD>(calendar.tm_mday);
    out->wHour = static_cast<WORD>(calendar.tm_hour);
    out->wMinute = static_cast<WORD>(calendar.tm_min);
    out->wSecond = static_cast<WORD>(calendar.tm_sec);
    // tm has no sub-second field, so the milliseconds come from the timespec's nanoseconds,
    // truncated.
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
}

// The local time zone's offset from UTC at this moment, in ticks.
int64_t CurrentZoneOffsetTicks()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is in seconds east of UTC. For UTC+1 it is 3,600, giving 36,000,000,000 ticks.
    return static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, int64_t offsetTicks)
{
    if (!in || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t ticks = static_cast<int64_t>(ToTicks(*in));
    // Fails for input at or beyond 2^63, which turns negative as signed, for a shift that would go
    // below zero, and for one that would pass INT64_MAX.
    if (ticks < 0 || (offsetTicks < 0 && ticks < -offsetTicks) ||
        (offsetTicks > 0 && ticks > INT64_MAX - offsetTicks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = FromTicks(static_cast<uint64_t>(ticks + offsetTicks));
    return TRUE;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME systemTime)
{
    const timespec now = ReadClock(CLOCK_REALTIME);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    FillFromTm(local, now.tv_nsec, systemTime);
}

void GetSystemTime(LPSYSTEMTIME systemTime)
{
    const timespec now = ReadClock(CLOCK_REALTIME);
    tm universal{};
    gmtime_r(&now.tv_sec, &universal);
    FillFromTm(universal, now.tv_nsec, systemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime)
{
    // Example: tv_sec 1 and tv_nsec 500 give 116,444,736,010,000,005 ticks, since the nanoseconds
    // are cut to whole 100-ns ticks.
    const timespec now = ReadClock(CLOCK_REALTIME);
    *fileTime = FromTicks(static_cast<uint64_t>(kUnixEpochTicks + now.tv_sec * kTicksPerSecond + now.tv_nsec / 100));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    // The signed check rejects any file time with bit 63 set.
    if (!fileTime || !systemTime || static_cast<int64_t>(ToTicks(*fileTime)) < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t ticks = static_cast<int64_t>(ToTicks(*fileTime));
    const int64_t days = ticks / kTicksPerDay;
    int64_t rest = ticks % kTicksPerDay;
    DateFromDays(days, *systemTime);
    // 1601-01-01 was a Monday.
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    systemTime->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    systemTime->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    systemTime->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    // Sub-second ticks are truncated to milliseconds. For example, 9,999 ticks gives 0.
    systemTime->wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / kTicksPerMillisecond);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    if (!systemTime || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    // The checks are short-circuited, so DaysInMonth is only reached once the month is known to be
    // 1 to 12.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // 1970-01-01 00:00 gives 134,774 days, which lands exactly on kUnixEpochTicks once scaled.
    const int64_t seconds =
        DaysSince1601(t.wYear, t.wMonth, t.wDay) * 86'400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    *fileTime = FromTicks(static_cast<uint64_t>(seconds * kTicksPerSecond + t.wMilliseconds * kTicksPerMillisecond));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    // The offset is read now and applied to whatever date is passed.
    return ShiftFileTime(fileTime, localFileTime, CurrentZoneOffsetTicks());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    // The same offset, negated, so the two calls undo each other while the offset holds.
    return ShiftFileTime(localFileTime, fileTime, -CurrentZoneOffsetTicks());
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second)
{
    // Both pointers are dereferenced without a check. The unsigned comparison orders the full
    // 64-bit range.
    const uint64_t a = ToTicks(*first);
    const uint64_t b = ToTicks(*second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Nanoseconds divided by 100 give counts at the 10,000,000-per-second frequency reported
    // below.
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}

DWORD timeGetTime()
{
    // Truncating to 32 bits wraps about every 49.7 days.
    return static_cast<DWORD>(MonotonicMilliseconds());
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(MonotonicMilliseconds());
}

ULONGLONG GetTickCount64()
{
    return MonotonicMilliseconds();
}

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size)
{
    if (!caps || size < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    // Fixed limits, returned whatever the clock's real resolution.
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1'000'000;
    return MMSYSERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period)
{
    // Any nonzero period is accepted and has no effect. Begin and end are not paired or counted.
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

// A sleep is a point where a suspended or terminated thread of this layer stops.
void Sleep(DWORD milliseconds)
{
    // The installed source also takes over sleeping, so fake time advances through it.
    if (Platform::IClockSource* source = g_ClockSource.load())
        source->Sleep(milliseconds);
    else
        Platform::SuspendableSleep(milliseconds);
}

namespace Platform {

void SetClockSource(IClockSource* source)
{
    // Later readings and sleeps use the new source from their next load.
    g_ClockSource.store(source);
}

}  // namespace Platform

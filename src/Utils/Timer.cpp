/*
 * Implements the clocks declared with it and the process-wide timer mode. The source clocks read
 * the performance counter or the multimedia timer through the Timer* wrappers, so in testing mode
 * they also count debug-clock milliseconds. Local timers add up a source timer's readings, scaled
 * by their own speed. GetGlobalTimer lazily creates one global clock per mode and prefers the
 * performance counter when its frequency is nonzero. In real mode each Timer* wrapper passes
 * straight to the system; in debug mode it derives its answer from the global timer's seconds
 * added to a fixed start time.
 */
#include "Utils/Timer.h"

#include <cstdint>

#include "Platform/Win32/Time.h"

namespace {

// GetGlobalTimer and every wrapper read this on each call. Each mode keeps its own lazily created
// clock in the pointers below, and neither is deleted.
int g_TimerMode = kRealTimerMode;
CTimer* g_pRealGlobalTimer = nullptr;
CGlobalDebugTimer* g_pDebugGlobalTimer = nullptr;

// The fields are in SYSTEMTIME order: year, month, day of week, day, hour, minute, second,
// milliseconds.
const SYSTEMTIME kTestingStartTime = {2022, 8, 1, 1, 1, 35, 25, 0};

bool InTestingMode()
{
    return g_TimerMode == kDebugTimerMode;
}

// The debug clock's time in whole milliseconds, as the time sources report it in testing mode.
int64_t DebugMilliseconds()
{
    // The cast truncates toward zero, so 1.2345 s of debug time gives 1234 ms.
    return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000.0);
}

uint64_t ToUInt64(const FILETIME& time)
{
    // FILETIME counts 100-nanosecond units split into two 32-bit halves; the high half is shifted
    // up and joined with the low one.
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Source clocks

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER value;
    TimerQueryPerformanceFrequency(&value);
    m_Frequency = value.QuadPart;
    // A zero frequency would mean dividing by zero, so the factor becomes 0 and GetTime then
    // reports only the offset.
    m_InvFrequency = m_Frequency != 0 ? 1.0 / static_cast<double>(m_Frequency) : 0.0;
    TimerQueryPerformanceCounter(&value);
    m_Start = value.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
    LARGE_INTEGER now;
    TimerQueryPerformanceCounter(&now);
    // Ticks since m_Start times the reciprocal frequency, plus the SetTime offset. In testing mode
    // the frequency is 1000 and ticks are milliseconds, so 2500 ticks read as 2.5 s.
    return static_cast<double>(now.QuadPart - m_Start) * m_InvFrequency + m_Offset;
}

void CQueryPerformanceTimer::SetTime(float time)
{
    LARGE_INTEGER now;
    TimerQueryPerformanceCounter(&now);
    // Restarting the tick base at the current count makes the next reading start exactly at
    // `time`.
    m_Start = now.QuadPart;
    m_Offset = time;
}

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps;
    // A wPeriodMin of 0 is not a usable period, so the default of 1 ms is kept.
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR && caps.wPeriodMin != 0)
        m_Period = caps.wPeriodMin;
    m_Start = Now();
}

// The system timer resolution is raised only for the instant of each reading.
DWORD CMultimediaTimer::Now() const
{
    timeBeginPeriod(m_Period);
    const DWORD now = TimerTimeGetTime();
    timeEndPeriod(m_Period);
    return now;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    // The clock is rebased at the current reading, so the new speed applies only from now. Without
    // this, the whole span since m_Start would be rescaled and the time would jump.
    const double time = GetTime();
    m_Speed = speed;
    SetTime(static_cast<float>(time));
}

double CMultimediaTimer::GetTime()
{
    // The unsigned difference cast to signed stays correct across the 32-bit wrap of the
    // millisecond counter, for spans under 2^31 ms.
    const int32_t elapsed = static_cast<int32_t>(Now() - m_Start);
    return elapsed * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float time)
{
    m_Start = Now();
    m_Offset = time;
}

// ---------------------------------------------------------------------------------------------------
// Local timers

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* source)
    : m_Speed(speed), m_Time(startTime), m_LastSourceTime(source->GetTime()), m_pSource(source)
{}

void CLocalTimer::SetSpeed(float speed)
{
    // Called only to advance m_Time; the returned value is not needed.
    GetTime();
    m_Speed = speed;
}

double CLocalTimer::GetTime()
{
    const double reading = m_pSource->GetTime();
    // For example, at speed 2 a source that moved from 10.0 to 10.5 adds 1.0.
    m_Time += (reading - m_LastSourceTime) * m_Speed;
    m_LastSourceTime = reading;
    return m_Time;
}

void CLocalTimer::SetTime(float time)
{
    m_Time = time;
    m_LastSourceTime = m_pSource->GetTime();
}

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* source) : m_LastSourceTime(source->GetTime()), m_pSource(source) {}

double CAdjustableLocalTimer::GetTime()
{
    const double reading = m_pSource->GetTime();
    // SetSpeed does not fold in the elapsed span first, so a speed change made between readings
    // applies to that whole span here.
    m_Time += (reading - m_LastSourceTime) * m_Speed;
    m_LastSourceTime = reading;
    return m_Time;
}

void CAdjustableLocalTimer::SetTime(float time)
{
    m_Time = time;
    m_LastSourceTime = m_pSource->GetTime();
}

// ---------------------------------------------------------------------------------------------------
// The global timer and the timer mode

CTimer* GetGlobalTimer()
{
    // In debug mode the debug clock is returned even if a real clock already exists; that real
    // clock is kept and is returned again once the mode is real.
    if (g_TimerMode == kDebugTimerMode) {
        if (g_pDebugGlobalTimer == nullptr)
            g_pDebugGlobalTimer = new CGlobalDebugTimer;
        return g_pDebugGlobalTimer;
    }
    if (g_TimerMode == kRealTimerMode && g_pRealGlobalTimer == nullptr) {
        LARGE_INTEGER frequency;
        // A failed call or a zero frequency means no usable performance counter, so the multimedia
        // timer is used instead.
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart != 0)
            g_pRealGlobalTimer = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            g_pRealGlobalTimer = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return g_pRealGlobalTimer;
}

void EnableDebugTimer()
{
    g_TimerMode = kDebugTimerMode;
}

void SetTimerMode(int mode)
{
    g_TimerMode = mode;
}

int GetTimerMode()
{
    return g_TimerMode;
}

const SYSTEMTIME& GetTestingStartTime()
{
    return kTestingStartTime;
}

// ---------------------------------------------------------------------------------------------------
// Time-source wrappers

void TimerGetLocalTime(SYSTEMTIME* time)
{
    if (!InTestingMode()) {
        GetLocalTime(time);
        return;
    }
    FILETIME start;
    SystemTimeToFileTime(&kTestingStartTime, &start);
    // The sum is formed in double precision: at file-time magnitudes that rounds to whole 1.6 microsecond
    // steps, so 25 steps of 0.04 s land exactly on the next second.
    const double sum = static_cast<double>(ToUInt64(start)) + GetGlobalTimer()->GetTime() * 10000000.0;
    // The cast drops any fraction of a 100-nanosecond unit.
    const FILETIME now = ToFileTime(static_cast<uint64_t>(sum));
    FileTimeToSystemTime(&now, time);
}

void TimerGetSystemTime(SYSTEMTIME* time)
{
    // In testing mode the system time equals the debug-derived local time, with no time-zone
    // shift.
    if (InTestingMode())
        TimerGetLocalTime(time);
    else
        GetSystemTime(time);
}

void TimerGetSystemTimeAsFileTime(FILETIME* time)
{
    if (!InTestingMode()) {
        GetSystemTimeAsFileTime(time);
        return;
    }
    SYSTEMTIME now;
    // The value passes through SYSTEMTIME, so it keeps only millisecond resolution.
    TimerGetLocalTime(&now);
    SystemTimeToFileTime(&now, time);
}

DWORD TimerTimeGetTime()
{
    if (!InTestingMode())
        return timeGetTime();
    // The cast keeps the low 32 bits, so the count wraps after 2^32 ms as timeGetTime's does.
    return static_cast<DWORD>(static_cast<uint64_t>(DebugMilliseconds()));
}

BOOL TimerQueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!InTestingMode())
        return QueryPerformanceCounter(count);
    // Paired with the frequency of 1000 below, counter divided by frequency gives the debug
    // seconds.
    count->QuadPart = DebugMilliseconds();
    return TRUE;
}

BOOL TimerQueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!InTestingMode())
        return QueryPerformanceFrequency(frequency);
    frequency->QuadPart = 1000;
    return TRUE;
}

time_t TimerTime(time_t* out)
{
    if (!InTestingMode())
        return time(out);
    // mktime reads these fields as local time, and tm_isdst -1 lets it decide daylight saving.
    // Only whole debug seconds are added, so 2.9 s adds 2.
    tm start = {};
    start.tm_year = kTestingStartTime.wYear - 1900;
    start.tm_mon = kTestingStartTime.wMonth - 1;
    start.tm_mday = kTestingStartTime.wDay;
    start.tm_hour = kTestingStartTime.wHour;
    start.tm_min = kTestingStartTime.wMinute;
    start.tm_sec = kTestingStartTime.wSecond;
    start.tm_isdst = -1;
    const time_t result = mktime(&start) + static_cast<time_t>(DebugMilliseconds() / 1000);
    // A null `out` is allowed, as with time().
    if (out != nullptr)
        *out = result;
    return result;
}

// Clocks and calendar times with the Windows calls' meaning. A FILETIME counts 100-nanosecond ticks
// since 1601-01-01 00:00 UTC; the performance counter, timeGetTime and GetTickCount follow the monotonic
// clock, so they never jump when the wall clock is set.
#pragma once

#include <cstdint>

#include "Platform/Win32/WinTypes.h"

typedef UINT MMRESULT;

#define MMSYSERR_NOERROR 0
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS;

// Wall-clock time as a calendar time: local, and universal (UTC).
void GetLocalTime(LPSYSTEMTIME systemTime);
void GetSystemTime(LPSYSTEMTIME systemTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);

// Calendar conversions. They fail (FALSE, last error ERROR_INVALID_PARAMETER) for fields out of range or
// file times at or beyond 2^63.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Local and universal file times differ by the time zone's current offset from UTC (daylight saving time
// included when it is in effect now), whatever the date converted.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

// A monotonic counter of 10,000,000 counts per second.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds of the monotonic clock, wrapping at 2^32; only differences are meaningful.
DWORD timeGetTime();
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The clock above always has millisecond resolution, so asking for a period changes nothing.
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// Suspends the calling thread for at least the given milliseconds; 0 gives up the rest of the time slice
// and 0xFFFFFFFF (INFINITE) never returns.
void Sleep(DWORD milliseconds);

namespace Platform {

// What the monotonic readings above (performance counter, timeGetTime, GetTickCount) and Sleep use. Tests
// put a fake clock in its place, one that moves only when it is told to or slept on, so that code timed by
// these calls runs in fake time.
class IClockSource {
public:
    virtual ~IClockSource() = default;
    virtual uint64_t Nanoseconds() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// Null brings back the system's clock. The source must outlive its use.
void SetClockSource(IClockSource* source);

}  // namespace Platform

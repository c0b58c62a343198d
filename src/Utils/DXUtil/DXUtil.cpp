// The application clock of DXUtil.
#include "Utils/DXUtil/DXUtil.h"

#include <cstdint>

#include "Platform/Win32/Time.h"

namespace DXUtil {

namespace {

// Shared by both clocks. A stop time of 0 means running, and each base is the raw time of
// application time 0 plus all the time spent stopped.
struct TClock {
    bool initialised = false;
    bool usesCounter = false;
    int64_t frequency = 0;
    int64_t counterStop = 0;
    int64_t counterLastElapsed = 0;
    int64_t counterBase = 0;
    double millisecondStop = 0.0;
    double millisecondLastElapsed = 0.0;
    double millisecondBase = 0.0;
};

TClock g_Clock;

float CounterTimer(int command)
{
    TClock& clock = g_Clock;
    LARGE_INTEGER now{};
    // While stopped, every command but start reads the frozen stop time.
    if (clock.counterStop != 0 && command != kTimerStart)
        now.QuadPart = clock.counterStop;
    else
        QueryPerformanceCounter(&now);
    const int64_t t = now.QuadPart;
    switch (command) {
    case kTimerStart:
        // Adds the stopped span to the base; on the first start the stop is 0, so the base becomes
        // now. At 10,000,000 ticks a second, a start at 50,000,000 reads 2.5 s at 75,000,000. A
        // stop at 80,000,000 and a start at 100,000,000 move the base to 70,000,000, so
        // 110,000,000 reads 4.0 s.
        clock.counterBase += t - clock.counterStop;
        clock.counterStop = 0;
        clock.counterLastElapsed = t;
        return 0.0f;
    case kTimerStop:
        clock.counterStop = t;
        clock.counterLastElapsed = t;
        return 0.0f;
    case kTimerGetAppTime:
        return static_cast<float>(static_cast<double>(t - clock.counterBase) / static_cast<double>(clock.frequency));
    default:
        return -1.0f;
    }
}

float MillisecondTimer(int command)
{
    TClock& clock = g_Clock;
    // timeGetTime gives milliseconds, scaled here to seconds like the counter clock.
    const double t =
        clock.millisecondStop != 0.0 && command != kTimerStart ? clock.millisecondStop : timeGetTime() * 0.001;
    switch (command) {
    case kTimerStart:
        clock.millisecondBase += t - clock.millisecondStop;
        clock.millisecondStop = 0.0;
        clock.millisecondLastElapsed = t;
        return 0.0f;
    case kTimerStop:
        clock.millisecondStop = t;
        return 0.0f;
    case kTimerGetAppTime:
        return static_cast<float>(t - clock.millisecondBase);
    default:
        return -1.0f;
    }
}

}  // namespace

float Timer(int command)
{
    if (!g_Clock.initialised) {
        LARGE_INTEGER frequency{};
        // Chosen once for the process. The counter clock divides by this frequency, so a failed
        // query or a zero frequency selects the millisecond clock instead.
        g_Clock.usesCounter = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
        g_Clock.frequency = frequency.QuadPart;
        g_Clock.initialised = true;
    }
    return g_Clock.usesCounter ? CounterTimer(command) : MillisecondTimer(command);
}

}  // namespace DXUtil

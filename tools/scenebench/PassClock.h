// The time of a frame split by pass: the frame's performance events say which pass is drawing, and at
// every change of pass the clock waits for the device to finish (so a pass's time includes its
// rasterising, which a software device does on other threads) and counts the time since the last change
// to the pass that ended. The waits cost time themselves, so a split frame is slower than a plain one:
// the split shows shares, the plain frames the rate.
#pragma once

#include <string>
#include <vector>

namespace SceneBench {

// The passes, in the order of the report.
enum class Pass {
    Rest,
    Depth,
    Reflection,
    ReflectionBlur,
    Specular,
    Refraction,
    WaterSurface,
    Waterfall,
    Sky,
    Main,
    Grass,
    Leaves,
    Rays,
    Overlay,
    Present,
    Count
};
constexpr size_t kPassCount = static_cast<size_t>(Pass::Count);

const char* PassName(Pass pass);

// The pass whose events are open (the innermost known one); Rest when none is.
Pass PassOfOpenEvents(const std::vector<std::wstring>& events);

class CPassClock {
public:
    // Starts attributing time and GL calls to the passes of the calling thread's events.
    void Start();
    // Ends the pass that runs and stops watching the events.
    void Stop();
    // Present is not an event of the frame: the bench brackets it itself.
    void BeginPresent();
    void EndPresent();

    double Milliseconds(Pass pass) const { return m_milliseconds[static_cast<size_t>(pass)]; }
    void Reset();

private:
    friend void ObserveEvents();
    void Switch(Pass next);

    double m_milliseconds[kPassCount] = {};
    Pass m_current = Pass::Rest;
    double m_since = 0;
};

}  // namespace SceneBench

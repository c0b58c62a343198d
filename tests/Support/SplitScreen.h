// Two RandR monitors side by side on the X server's one screen, as "xrandr --setmonitor" lays them out: the
// left one takes the screen's output (so that the output's own monitor goes), the right one has none.
// Removed again when the object goes. Test programs that include this link Xlib and Xrandr, and include it
// after the test framework (Xlib's macros).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace TestSupport {

class SplitScreen {
public:
    // The screen `width` x `height` in two halves; the right one primary when asked.
    SplitScreen(int width, int height, bool rightIsPrimary = false) : m_display(XOpenDisplay(nullptr))
    {
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* resources = XRRGetScreenResources(m_display, root);
        RROutput output = resources->noutput > 0 ? resources->outputs[0] : 0;
        for (int half = 0; half < 2; ++half) {
            XRRMonitorInfo monitor{};
            monitor.name = XInternAtom(m_display, kNames[half], False);
            monitor.primary = (half == 1) == rightIsPrimary;
            monitor.x = half * width / 2;
            monitor.width = width / 2;
            monitor.height = height;
            monitor.mwidth = width / 8;
            monitor.mheight = height / 4;
            monitor.noutput = half == 0 && output != 0 ? 1 : 0;
            monitor.outputs = &output;
            XRRSetMonitor(m_display, root, &monitor);
        }
        XRRFreeScreenResources(resources);
        XSync(m_display, False);
    }
    ~SplitScreen()
    {
        for (const char* name : kNames)
            XRRDeleteMonitor(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, name, False));
        XCloseDisplay(m_display);
    }
    SplitScreen(const SplitScreen&) = delete;
    SplitScreen& operator=(const SplitScreen&) = delete;

private:
    static constexpr const char* kNames[2] = {"TEST-LEFT", "TEST-RIGHT"};
    Display* m_display;
};

}  // namespace TestSupport

/*
 * Builds the list of desktop outputs from SDL's video displays or, on X11, from the RandR 1.5
 * monitors when their rectangles differ from SDL's. SdlDisplays reads each SDL display's bounds
 * and desktop mode, and RandrMonitors reads the server's monitors through one connection that is
 * opened once and guarded by a mutex. ListDisplayOutputs keeps SDL's list when RandR gives nothing
 * or the same rectangles. Otherwise MatchSdlDisplays gives each monitor a refresh rate and
 * possibly an SDL display index, and the monitors are sorted with the primary first, then by left
 * edge, then by top edge.
 */
#include "Platform/Display/DisplayOutputs.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Platform {
namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::vector<SDisplayOutput> SdlDisplays()
{
    std::vector<SDisplayOutput> outputs;
    // A negative count from SDL (an error) runs the loop zero times.
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds;
        SDL_DisplayMode desktop;
        // A display whose bounds or mode cannot be read is skipped, so sdlDisplay holds SDL's own
        // index and not the position in this list.
        if (SDL_GetDisplayBounds(i, &bounds) != 0 || SDL_GetDesktopDisplayMode(i, &desktop) != 0)
            continue;
        const char* name = SDL_GetDisplayName(i);
        // Right and bottom are exclusive: bounds x=1920, y=0, w=2560, h=1440 give {1920, 0, 4480,
        // 1440}. A negative refresh rate is clamped to 0, which means unknown.
        outputs.push_back({name != nullptr ? name : "Display",
                           {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h},
                           DWORD(std::max(desktop.refresh_rate, 0)),
                           i});
    }
    return outputs;
}

// The X server SDL talks to, opened once for the process; null when SDL does not use X11 or the server
// cannot be reached. Call with the lock held.
Display* RandrConnection()
{
    // The lambda runs once, thread-safely, on the first call, and its result is kept for the
    // process; the connection is never closed.
    static Display* display = [] {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || std::strcmp(driver, "x11") != 0)
            return static_cast<Display*>(nullptr);
        Display* opened = XOpenDisplay(nullptr);
        int major = 0, minor = 0;
        // Monitors came with RandR 1.5.
        if (opened != nullptr && (!XRRQueryVersion(opened, &major, &minor) || major * 100 + minor < 105)) {
            XCloseDisplay(opened);
            opened = nullptr;
        }
        return opened;
    }();
    return display;
}

struct SMonitor {
    SDisplayOutput output;
    bool primary;
};

std::vector<SMonitor> RandrMonitors()
{
    static std::mutex lock;
    // Serialises every Xlib call on the single shared connection.
    std::lock_guard<std::mutex> guard(lock);
    Display* display = RandrConnection();
    std::vector<SMonitor> monitors;
    if (display == nullptr)
        return monitors;
    int count = 0;
    // True limits the list to active monitors. count starts at 0, so a failed call adds nothing.
    XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = list[i];
        char* name = XGetAtomName(display, monitor.name);
        // The refresh rate stays 0 and sdlDisplay stays -1 unless MatchSdlDisplays fills them in.
        monitors.push_back({{name != nullptr ? name : "Monitor",
                             {monitor.x, monitor.y, monitor.x + monitor.width, monitor.y + monitor.height},
                             0,
                             -1},
                            monitor.primary != 0});
        if (name != nullptr)
            XFree(name);
    }
    if (list != nullptr)
        XRRFreeMonitors(list);
    return monitors;
}

// Each monitor takes the refresh rate of the SDL display that holds its centre, and that display's modes
// when it is the same rectangle.
void MatchSdlDisplays(std::vector<SMonitor>& monitors, const std::vector<SDisplayOutput>& displays)
{
    for (SMonitor& monitor : monitors) {
        const RECT& rect = monitor.output.rect;
        // Integer centre: a monitor {1920, 0, 3840, 1080} has its centre at (2880, 540).
        const LONG x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
        for (const SDisplayOutput& display : displays) {
            // Right and bottom edges are exclusive, so a centre lying on an edge two displays
            // share goes to the right or lower display.
            if (x < display.rect.left || x >= display.rect.right || y < display.rect.top || y >= display.rect.bottom)
                continue;
            monitor.output.refreshRate = display.refreshRate;
            // A monitor that covers only part of an SDL display, such as half of a tiled panel,
            // takes the rate but keeps -1.
            if (SameRect(rect, display.rect))
                monitor.output.sdlDisplay = display.sdlDisplay;
            // The first display that contains the centre wins.
            break;
        }
    }
}

}  // namespace

bool StartSdlVideo()
{
    // The hint is set before the subsystem starts so that SDL reads it when video starts.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

std::vector<SDisplayOutput> ListDisplayOutputs()
{
    std::vector<SDisplayOutput> displays = SdlDisplays();
    std::vector<SMonitor> monitors = RandrMonitors();
    // Equal counts, plus every monitor rectangle found among SDL's, count as the same set.
    const bool sameSet = monitors.size() == displays.size() &&
                         std::all_of(monitors.begin(), monitors.end(), [&](const SMonitor& monitor) {
                             return std::any_of(displays.begin(), displays.end(), [&](const SDisplayOutput& display) {
                                 return SameRect(monitor.output.rect, display.rect);
                             });
                         });
    // No monitors means SDL does not use X11, the server has no RandR 1.5, or the server cannot be
    // reached.
    if (monitors.empty() || sameSet)
        return displays;
    MatchSdlDisplays(monitors, displays);
    // A stable sort keeps RandR's order for ties. With the primary at x=1920 and others at 0 and
    // 3840, the order is 1920, 0, 3840.
    std::stable_sort(monitors.begin(), monitors.end(), [](const SMonitor& a, const SMonitor& b) {
        if (a.primary != b.primary)
            return a.primary;
        if (a.output.rect.left != b.output.rect.left)
            return a.output.rect.left < b.output.rect.left;
        return a.output.rect.top < b.output.rect.top;
    });
    std::vector<SDisplayOutput> outputs;
    for (const SMonitor& monitor : monitors)
        outputs.push_back(monitor.output);
    return outputs;
}

}  // namespace Platform

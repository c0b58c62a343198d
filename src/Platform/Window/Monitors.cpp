/*
 * Answers display-device, display-mode and monitor queries from the display outputs, or from the
 * headless monitors when there is no video. Every call rebuilds the list through Displays(). List
 * index i is named "\\.\DISPLAYi+1" and has the HMONITOR i+1, and index 0 is reported as the
 * primary. MonitorFromRect chooses the display with the largest overlap, then falls back as its
 * flags say.
 */
#include "Platform/Window/Monitors.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "Platform/Display/DisplayOutputs.h"
#include "Platform/Window/Windows.h"

namespace {

// `rect` is in desktop coordinates. `modes` feeds EnumDisplaySettingsA's indexed queries.
struct SDisplay {
    std::string name;
    RECT rect;
    DWORD refreshRate;
    std::vector<SDL_DisplayMode> modes;
};

std::vector<SDisplay> Displays()
{
    if (!Platform::HasVideo()) {
        std::vector<SDisplay> displays;
        // Headless monitors get no modes, so for them only the current or registry settings can be
        // read.
        for (Platform::SHeadlessMonitor& monitor : Platform::HeadlessMonitors())
            displays.push_back({std::move(monitor.name), monitor.rect, monitor.refreshRate, {}});
        return displays;
    }
    std::vector<SDisplay> displays;
    for (const Platform::SDisplayOutput& output : Platform::ListDisplayOutputs()) {
        SDisplay display{output.name, output.rect, output.refreshRate, {}};
        // A negative sdlDisplay marks an output without an SDL display. The loop then never runs
        // and the output gets only its own size.
        for (int m = 0; output.sdlDisplay >= 0 && m < SDL_GetNumDisplayModes(output.sdlDisplay); ++m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(output.sdlDisplay, m, &mode) == 0)
                display.modes.push_back(mode);
        }
        // A monitor that is part of a display offers only its own size.
        if (display.modes.empty())
            display.modes.push_back({SDL_PIXELFORMAT_RGB888, int(output.rect.right - output.rect.left),
                                     int(output.rect.bottom - output.rect.top), int(output.refreshRate), nullptr});
        displays.push_back(std::move(display));
    }
    return displays;
}

// "\\.\DISPLAY3" gives index 2; -1 for any other name.
int DisplayIndex(LPCSTR device)
{
    unsigned number = 0;
    char rest = 0;
    // `%c` rejects trailing text: "\\.\DISPLAY3x" converts 2 items, not 1. "\\.\DISPLAY3" converts
    // 1 item with number 3 and gives index 2. DISPLAY0 is rejected because names start at 1.
    if (device == nullptr || std::sscanf(device, "\\\\.\\DISPLAY%u%c", &number, &rest) != 1 || number == 0)
        return -1;
    return int(number) - 1;
}

HMONITOR MonitorHandle(size_t index)
{
    // Offset by 1 so that index 0 is not a null handle. GetMonitorInfoA subtracts the 1 again.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1));
}

LONG Overlap(const RECT& a, const RECT& b)
{
    // For {0,0,100,100} and {50,50,200,200}, width and height are both 50, giving 2500. Rects that
    // only touch give 0.
    const LONG width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const LONG height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

LONG Distance(const RECT& a, const RECT& b)
{
    // The gaps on the two axes, added together; 0 when the rects overlap. For {0,0,10,10} and
    // {30,5,40,8}, dx = 30 - 10 = 20 and dy = 0, giving 20.
    const LONG dx = std::max({LONG(0), a.left - b.right, b.left - a.right});
    const LONG dy = std::max({LONG(0), a.top - b.bottom, b.top - a.bottom});
    return dx + dy;
}

}  // namespace

BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA displayDevice, DWORD)
{
    if (displayDevice == nullptr)
        return FALSE;
    const std::vector<SDisplay> displays = Displays();
    // The strings are cleared so that fields this call does not fill read as empty; cb is left as
    // the caller set it.
    std::memset(displayDevice->DeviceName, 0, sizeof displayDevice->DeviceName);
    std::memset(displayDevice->DeviceString, 0, sizeof displayDevice->DeviceString);
    std::memset(displayDevice->DeviceID, 0, sizeof displayDevice->DeviceID);
    std::memset(displayDevice->DeviceKey, 0, sizeof displayDevice->DeviceKey);
    if (device == nullptr) {
        if (index >= displays.size())
            return FALSE;
        std::snprintf(displayDevice->DeviceName, sizeof displayDevice->DeviceName, "\\\\.\\DISPLAY%u", index + 1);
        std::snprintf(displayDevice->DeviceString, sizeof displayDevice->DeviceString, "OpenGL on %s",
                      displays[index].name.c_str());
        displayDevice->StateFlags =
            DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        return TRUE;
    }
    const int display = DisplayIndex(device);
    // Each adapter has exactly one monitor, so only index 0 exists.
    if (display < 0 || size_t(display) >= displays.size() || index != 0)
        return FALSE;
    std::snprintf(displayDevice->DeviceName, sizeof displayDevice->DeviceName, "%s\\Monitor0", device);
    std::snprintf(displayDevice->DeviceString, sizeof displayDevice->DeviceString, "%s",
                  displays[size_t(display)].name.c_str());
    displayDevice->StateFlags = DISPLAY_DEVICE_ACTIVE;
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeIndex, LPDEVMODEA mode)
{
    if (mode == nullptr)
        return FALSE;
    const std::vector<SDisplay> displays = Displays();
    const int index = device != nullptr ? DisplayIndex(device) : 0;
    if (index < 0 || size_t(index) >= displays.size())
        return FALSE;
    const SDisplay& display = displays[size_t(index)];
    std::memset(mode, 0, sizeof *mode);
    std::snprintf(mode->dmDeviceName, sizeof mode->dmDeviceName, "\\\\.\\DISPLAY%d", index + 1);
    mode->dmSize = sizeof *mode;
    mode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = 32;
    // The current and registry settings both report the output's rect and refresh rate, not an
    // entry of `modes`.
    if (modeIndex == ENUM_CURRENT_SETTINGS || modeIndex == ENUM_REGISTRY_SETTINGS) {
        mode->dmPosition = {display.rect.left, display.rect.top};
        mode->dmPelsWidth = DWORD(display.rect.right - display.rect.left);
        mode->dmPelsHeight = DWORD(display.rect.bottom - display.rect.top);
        mode->dmDisplayFrequency = display.refreshRate;
        return TRUE;
    }
    if (modeIndex >= display.modes.size())
        return FALSE;
    const SDL_DisplayMode& listed = display.modes[modeIndex];
    mode->dmPosition = {display.rect.left, display.rect.top};
    mode->dmPelsWidth = DWORD(listed.w);
    mode->dmPelsHeight = DWORD(listed.h);
    // A negative refresh rate from SDL is reported as 0.
    mode->dmDisplayFrequency = DWORD(std::max(listed.refresh_rate, 0));
    return TRUE;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags)
{
    if (rect == nullptr)
        return nullptr;
    const std::vector<SDisplay> displays = Displays();
    // best == size means no overlap was found. The strict `>` keeps the first display on a tie and
    // never counts an overlap of 0.
    size_t best = displays.size();
    LONG bestOverlap = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const LONG overlap = Overlap(*rect, displays[i].rect);
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (best < displays.size())
        return MonitorHandle(best);
    // The flags are compared for equality, so any value other than these two goes on to the
    // nearest-display search.
    if (displays.empty() || flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return MonitorHandle(0);
    best = 0;
    // On equal distances the earlier display is kept.
    for (size_t i = 1; i < displays.size(); ++i)
        if (Distance(*rect, displays[i].rect) < Distance(*rect, displays[best].rect))
            best = i;
    return MonitorHandle(best);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    // A 1x1 rect overlaps a display only when the point lies inside it. A point on a display's
    // right or bottom edge therefore belongs to the next display, or to none.
    const RECT rect{point.x, point.y, point.x + 1, point.y + 1};
    return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    if (info == nullptr || monitor == nullptr)
        return FALSE;
    const std::vector<SDisplay> displays = Displays();
    const size_t index = reinterpret_cast<uintptr_t>(monitor) - 1;
    if (index >= displays.size())
        return FALSE;
    // The work area is reported equal to the whole monitor rect.
    info->rcMonitor = info->rcWork = displays[index].rect;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

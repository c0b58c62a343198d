// The monitors that stand in when no display server is reachable: QUILLMERE_HEADLESS_MONITORS of them (1
// unless set, at most 9) of 1920 x 1080 at 60 Hz side by side, or the layout a test gives. The window layer
// lists them as the desktop's monitors and the OpenGL Direct3D layer as its headless adapters, so both
// report one desktop size.
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Platform {

struct SVirtualMonitor {
    RECT rect;
    DWORD refreshRate;
    const char* name;
};

// Replaces the virtual monitors; an empty list brings back the default ones.
void SetVirtualMonitors(std::vector<SVirtualMonitor> monitors);

struct SHeadlessMonitor {
    std::string name;
    RECT rect;
    DWORD refreshRate;
};
// The virtual monitors in display order.
std::vector<SHeadlessMonitor> HeadlessMonitors();

}  // namespace Platform

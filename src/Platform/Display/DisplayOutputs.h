// The monitors of the desktop, one list for the window layer's monitor table and the OpenGL layer's
// adapters, so that monitor n and adapter n are the same screen area.
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

namespace Platform {

// Starts SDL's video (one more reference to it, as SDL_InitSubSystem counts them); false with SDL's reason in
// SDL_GetError. Every start in the program goes through here, since SDL's own default would keep the
// desktop's screensaver from starting for as long as its video runs: a wallpaper would never let the screen
// blank, and a screensaver host could take the inhibition for a reason to end its hack. The screensaver
// daemon decides when the screen blanks, not the programs.
bool StartSdlVideo();

struct SDisplayOutput {
    std::string name;
    RECT rect;          // on the virtual desktop (the X screen's own coordinates)
    DWORD refreshRate;  // Hz; 0 when the display server does not say
    int sdlDisplay;     // the SDL display whose modes the output offers; -1: only its current size
};

// SDL's video displays in SDL's order. On an X server whose RandR monitors are not the same set of
// rectangles (monitors laid out with "xrandr --setmonitor", or tiled panels that RandR shows as one), its
// monitors instead: the primary first, the others from left to right and top to bottom. Call with SDL's
// video started; empty without.
std::vector<SDisplayOutput> ListDisplayOutputs();

}  // namespace Platform

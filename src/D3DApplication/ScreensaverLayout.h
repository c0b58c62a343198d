// The screensaver's rules of screen layout and frame rate that need no device.
#pragma once

#include <string>

#include "Platform/D3D9/D3D9.h"

// The letter- or pillar-boxed viewport of widescreen emulation inside the full one. The emulated aspect
// becomes 3.0 and the emulation forced when the full viewport is wider than 3:1; `monitorAspect` corrects
// for pixels that are not square.
struct SWidescreenGeometry {
    D3DVIEWPORT9 emulatedViewport;
    float emulatedAspect;
    bool forced;
};
SWidescreenGeometry ComputeWidescreenGeometry(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect);

// The frame limit a "CustomFPSLimit" text asks for: its leading decimal number n (blanks and a sign before
// it allowed) gives n when positive, else the refresh rate. False, and no limit, for a text without one.
bool ParseCustomFrameLimit(const std::string& text, float refreshRate, float* limit);

// The gamma of the "GammaControl" percentage: 0.5 to 1.5, 1.0 at 50.
float GammaFromPercent(int percent);

// The text factor of a back buffer that wide: the four factors apply up to 640, 800, 1024 and 1280
// pixels (inclusive), wider ones get 1.0.
float FontFactorForWidth(DWORD width, float factor640, float factor800, float factor1024, float factor1280);

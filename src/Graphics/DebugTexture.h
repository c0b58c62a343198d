// Shows a texture on the screen while a tuning switch is on, for looking at render targets while tuning.
#pragma once

#include <string>

#include "Platform/D3D9/D3D9.h"

class TuningControl;

// Draws the texture with alpha blending in the rectangle and with the alpha that the tuning values under
// `prefix` give ("Enable", "X", "Y", "Width", "Height", "Alpha"); missing values are created with their
// defaults (off, 200, 10, 300, 300, 255). Nothing is drawn while "Enable" is 0.
void DrawDebugTexture(TuningControl* tuning, IDirect3DTexture9* texture, std::string prefix);

// The normalization cube map: one process-wide cube texture whose texel in every direction holds that
// direction normalised, as colour (x in red, y in green, z in blue, each mapped from -1..1 to 0..255).
// Per-pixel lighting effects sample it to normalise interpolated vectors. It is made on the device state
// manager's device in the managed pool, so it survives device resets.
#pragma once

#include "Platform/D3D9/D3D9.h"

constexpr UINT kNormalizationCubeMapSize = 256;

// Creates and fills the cube map when it does not exist yet; a creation or fill failure is logged and
// marks the cube map failed. False when the cube map is missing or failed afterwards.
bool CreateNormalizationCubeMap();
// Writes the directions into every face; true at once without a cube map, false when a face cannot be
// locked (logged).
bool FillNormalizationCubeMap();
// The cube map, or null before it was created or after its creation failed.
IDirect3DCubeTexture9* GetNormalizationCubeMap();
// True after a failed creation or fill: the cube map is not handed out again.
bool IsNormalizationCubeMapFailed();
// Releases the cube map and clears the failed mark, so that the next use creates it anew.
void ReleaseNormalizationCubeMap();

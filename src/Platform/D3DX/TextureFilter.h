// Resizing images with the D3DX filters, and the colour key.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/TexturePixels.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

// True when `filter` names exactly one of the five filters (its low 16 bits) and only known flags.
bool IsValidFilter(DWORD filter);

// Makes a width x height copy of `source`:
// - NONE copies the overlapping pixels and leaves the rest transparent black;
// - POINT takes the nearest source pixel;
// - LINEAR interpolates the four nearest;
// - TRIANGLE weighs the source pixels with a tent as wide as the scale (at least one pixel), so that every
//   source pixel counts equally;
// - BOX averages the source pixels each destination pixel covers (2 x 2 for a mip level).
// At the same size every filter copies. Taps beyond an edge wrap around, or mirror with
// D3DX_FILTER_MIRROR_U / _V.
void ResampleImage(const SColorImage& source, UINT width, UINT height, DWORD filter, SColorImage* result);
// The same for an image that is no longer needed: one already of the right size is handed on as it is.
void ResampleInto(SColorImage&& source, UINT width, UINT height, DWORD filter, SColorImage* result);

// Turns every pixel whose colour, as an A8R8G8B8 value, equals `colorKey` into transparent black.
void ApplyColorKey(SColorImage* image, D3DCOLOR colorKey);

}  // namespace Platform

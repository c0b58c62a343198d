// Pixel work of the recording device: copying rectangles between surface memories (converting between the
// common colour formats and point-sampling a stretch), filling with a colour, and clearing depth buffers.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Win32/WinTypes.h"
#include "Support/Recording/RecordingObjects.h"

namespace Platform {

// True when the rectangle lies inside a width x height surface and is not empty.
bool IsRectInside(const RECT& rect, UINT width, UINT height);
// True when the rectangle's corners lie on the format's block grid (or on the surface's edge).
bool IsRectOnBlocks(const RECT& rect, D3DFORMAT format, UINT width, UINT height);

// Copies source rectangle to destination rectangle. Same format and size: the bytes; same format, other
// size: point-sampled pixels (not for block formats); other formats: converted through colour when both
// are colour formats the device knows. D3DERR_INVALIDCALL for anything else.
HRESULT CopyRect(const SSurfaceMemory& source, const RECT& sourceRect, SSurfaceMemory& dest, const RECT& destRect);

// Fills the rectangle with the colour written in the surface's format; D3DERR_INVALIDCALL for formats that
// cannot hold a colour.
HRESULT FillRect(SSurfaceMemory& surface, const RECT& rect, D3DCOLOR color);

// Writes depth z (0 to 1) and/or the stencil value into the rectangle of a depth-stencil surface.
void ClearDepthStencil(SSurfaceMemory& surface, const RECT& rect, bool depth, float z, bool stencil, DWORD value);

}  // namespace Platform

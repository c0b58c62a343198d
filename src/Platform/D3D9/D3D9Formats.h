// How surfaces of each Direct3D 9 format are laid out in memory: block size and bytes per block (a block
// is one pixel for plain formats, 4 x 4 pixels for DXT, a pixel pair for the packed YUV formats), and the
// depth, stencil and lockability traits that the devices check.
#pragma once

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

struct SFormatLayout {
    UINT blockWidth = 1;
    UINT blockHeight = 1;
    UINT blockBytes = 0;
};

// False for formats that have no memory layout (D3DFMT_UNKNOWN, palettes of vendor formats, 1-bit A1).
bool GetFormatLayout(D3DFORMAT format, SFormatLayout* layout);

// Tightly packed bytes of one row of blocks and the number of block rows of a width x height image.
UINT FormatRowBytes(D3DFORMAT format, UINT width);
UINT FormatRowCount(D3DFORMAT format, UINT height);

bool IsCompressedFormat(D3DFORMAT format);
bool IsDepthStencilFormat(D3DFORMAT format);
bool HasStencilBits(D3DFORMAT format);
bool IsLockableDepthFormat(D3DFORMAT format);

// The display format that shows a back buffer of the format: the same format without its alpha.
D3DFORMAT DisplayFormatOf(D3DFORMAT backBuffer);

// Bytes of one vertex of a flexible vertex format; 0 for an invalid position type.
UINT FvfVertexSize(DWORD fvf);

// The constant's name, such as "D3DFMT_A8R8G8B8", or null for a value that is no format.
const char* FormatName(D3DFORMAT format);

}  // namespace Platform

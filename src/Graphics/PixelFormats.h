// Single pixels of locked surfaces in the common uncompressed formats, read and written through one
// floating-point colour, and the surface- and texture-wide operations built on them: copying the colour
// of one texture into another of a different format, fills from a colour, from an array of colours or
// from a function, and alpha derived from luminance.
//
// Handled formats: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, A8R3G3B2, X4R4G4B4,
// V8U8 and L6V5U5. The X bits of the X formats are read and written as alpha; U, V and L of the two bump
// formats stand in red, green and blue and are unsigned like colour fields. A channel a format lacks reads
// as 0 and is never written. Every other format (DXT, A8, luminance, floating point ...) is not handled:
// reads leave the colour as it was, writes change nothing, and the surface operations leave it untouched.
//
// Conversion: a field of n bits with maximum m = 2^n - 1 reads as field / m; a write stores the low n bits
// of value * m truncated toward zero, with no rounding and no clamping, and keeps every other bit of the
// pixel. Locks cover whole surfaces or levels with no flags, so the resources must be lockable; no
// operation keeps, adds or drops a reference to what it is given.
#pragma once

#include <functional>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

// Columns of vector colours addressed as [x][y]; x, y and z stand for red, green and blue.
using ColumnArray = std::vector<std::vector<D3DXVECTOR3>>;
// The colour of pixel (x, y) of a mip level.
using PixelFunction = std::function<D3DXVECTOR3(int level, int x, int y)>;

// `row` is the first byte of one row of a locked rectangle; pixel x starts x * (bytes per pixel) later.
// Reading fills all four channels; writing sets red, green and blue and keeps the pixel's alpha.
void ReadPixelColor(const void* row, D3DFORMAT format, UINT x, D3DXCOLOR& color);
void WritePixelColor(void* row, D3DFORMAT format, UINT x, const D3DXCOLOR& color);

// Copies the colour of the common top-left area (the smaller width by the smaller height) and keeps the
// destination's alpha. True only when the whole source was copied: both locks held and equal sizes.
bool CopySurfacePixels(IDirect3DSurface9* destination, IDirect3DSurface9* source);
// The same for every level both textures have. A DXT source is refused before anything is locked. True
// only when the level counts match and every level was copied whole.
bool CopyTexturePixels(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// Write all four channels into every pixel; the result is the lock's (0 for a format not handled, which
// is not locked).
HRESULT FillSurfaceWithColor(IDirect3DSurface9* surface, const D3DXCOLOR& color);
// Element [x][y] of the array goes to pixel (x, y) with alpha the mean of its three channels; pixels the
// array does not reach are left alone. The texture form writes the same array from [0][0] into every
// level and skips levels that do not lock.
HRESULT FillSurfaceFromArray(IDirect3DSurface9* surface, const ColumnArray& columns);
void FillTextureFromArray(IDirect3DTexture9* texture, const ColumnArray& columns);
// Calls the function once per pixel, column by column (x outer, y inner), level by level, and writes its
// colour with alpha the mean of the three channels.
void FillTextureFromFunction(IDirect3DTexture9* texture, const PixelFunction& function);

// Alpha becomes the mean of red, green and blue; formats without alpha stay as they are.
void SetSurfaceAlphaFromLuminance(IDirect3DSurface9* surface);
void SetTextureAlphaFromLuminance(IDirect3DTexture9* texture);

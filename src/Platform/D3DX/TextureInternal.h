// What the texture functions share: fitting parameters to the device, and reaching the pixels of
// surfaces whether or not they can be locked.
#pragma once

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/D3DX/ImageFile.h"
#include "Platform/D3DX/TextureFilter.h"
#include "Platform/D3DX/TexturePixels.h"

namespace Platform {

UINT FullMipChainLength(UINT width, UINT height);

// The work of D3DXCheckTextureRequirements (cube: the sizes are one edge): sizes D3DX_DEFAULT, levels 0
// or D3DX_DEFAULT and format D3DFMT_UNKNOWN are resolved and everything corrected for the device.
HRESULT FitTextureParameters(IDirect3DDevice9* device, bool cube, UINT* width, UINT* height, UINT* levels, DWORD usage,
                             D3DFORMAT* format);

// A rectangle of a surface's pixels, open for reading or writing. A surface that cannot be locked (a
// render target or plain texture of the default pool) is reached through a system-memory surface of its
// size and format: filled with GetRenderTargetData for reading, copied back with UpdateSurface when a
// write is closed.
class CSurfacePixels {
public:
    CSurfacePixels() = default;
    CSurfacePixels(const CSurfacePixels&) = delete;
    CSurfacePixels& operator=(const CSurfacePixels&) = delete;
    ~CSurfacePixels();

    HRESULT Open(IDirect3DSurface9* surface, const RECT& rect, bool write);
    // Ends the access; for a write through a system-memory surface, copies the pixels over.
    HRESULT Close();

    uint8_t* Bits() const { return static_cast<uint8_t*>(m_lock.pBits); }
    size_t Pitch() const { return static_cast<size_t>(m_lock.Pitch); }

private:
    IDirect3DSurface9* m_target = nullptr;
    IDirect3DSurface9* m_staging = nullptr;
    IDirect3DSurface9* m_locked = nullptr;
    RECT m_rect{};
    bool m_write = false;
    D3DLOCKED_RECT m_lock{};
};

// True when the rectangle is not empty, lies within a width x height surface and, for a DXT format,
// keeps to its 4 x 4 blocks.
bool IsValidSurfaceRect(const RECT& rect, UINT width, UINT height, D3DFORMAT format);
RECT WholeRect(UINT width, UINT height);

// The colours of a whole surface.
HRESULT ReadSurfaceColors(IDirect3DSurface9* surface, SColorImage* image);
// Writes colours the size of `rect` into it.
HRESULT WriteSurfaceColors(IDirect3DSurface9* surface, const RECT& rect, const SColorImage& image, bool dither);
// Writes rows the size of `rect` into it, encoding them a band at a time: their colours are never held
// whole.
HRESULT WriteSurfaceRows(IDirect3DSurface9* surface, const RECT& rect, IColorRows& rows, bool dither);
// Whether the pixels of a file surface go into a surface of `format` by their bytes, which is what any
// filter at the same size gives: its own format, and A8R8G8B8 into X8R8G8B8, whose unused byte the
// filters write as ones.
bool TakesFileBytes(D3DFORMAT file, D3DFORMAT format);
// Copies a file surface into a surface of its size whose format TakesFileBytes, without the work of the
// filters.
HRESULT WriteSurfaceBytes(IDirect3DSurface9* surface, D3DFORMAT format, const SImageSurface& source);

// A filter with D3DX_DEFAULT resolved; false when it is not a valid filter.
bool ResolveFilter(DWORD filter, DWORD defaultFilter, DWORD* resolved);

}  // namespace Platform

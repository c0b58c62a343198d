/*
 * Reads and writes the pixels of Direct3D 9 surfaces through a lock. CSurfacePixels locks the
 * surface itself; when that fails on a default-pool surface, it locks a system-memory copy
 * instead, filled from the surface for reading, and when writing Close copies the rectangle back
 * with UpdateSurface. Close unlocks and hands back the result of the copy. The destructor unlocks
 * and releases whatever Close has not. The read and write helpers below each open a rectangle,
 * convert or copy the pixels into the lock, then return what Close gives.
 */
#include <algorithm>
#include <cstring>

#include "Platform/D3DX/TextureFilter.h"
#include "Platform/D3DX/TextureInternal.h"
#include "Platform/Win32/ComRef.h"

namespace Platform {

namespace {

// A rectangle that covers the whole surface is locked with a null rectangle.
bool IsWhole(const RECT& rect, const D3DSURFACE_DESC& desc)
{
    return rect.left == 0 && rect.top == 0 && static_cast<UINT>(rect.right) == desc.Width &&
           static_cast<UINT>(rect.bottom) == desc.Height;
}

// Block-compressed edges must fall on multiples of 4 or on the surface's side: a 6-wide DXT
// surface accepts a right edge of 6 but not 5.
bool IsOnBlockEdge(LONG position, UINT side)
{
    return position % 4 == 0 || static_cast<UINT>(position) == side;
}

}  // namespace

RECT WholeRect(UINT width, UINT height)
{
    return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

bool IsValidSurfaceRect(const RECT& rect, UINT width, UINT height, D3DFORMAT format)
{
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        static_cast<UINT>(rect.right) > width || static_cast<UINT>(rect.bottom) > height)
        return false;
    return !IsBlockCompressed(format) || (IsOnBlockEdge(rect.left, width) && IsOnBlockEdge(rect.top, height) &&
                                          IsOnBlockEdge(rect.right, width) && IsOnBlockEdge(rect.bottom, height));
}

CSurfacePixels::~CSurfacePixels()
{
    if (m_locked)
        m_locked->UnlockRect();
    if (m_staging)
        m_staging->Release();
}

HRESULT CSurfacePixels::Open(IDirect3DSurface9* surface, const RECT& rect, bool write)
{
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    m_target = surface;
    m_rect = rect;
    m_write = write;
    // The staging copy has the surface's full size, so the same rectangle locks the same pixels in
    // either surface.
    const RECT* lockRect = IsWhole(rect, desc) ? nullptr : &rect;
    const DWORD flags = write ? 0 : D3DLOCK_READONLY;
    hr = surface->LockRect(&m_lock, lockRect, flags);
    if (SUCCEEDED(hr)) {
        m_locked = surface;
        return hr;
    }
    // Only a default-pool surface gets a staging copy; any other surface fails with its lock's
    // error.
    if (desc.Pool != D3DPOOL_DEFAULT)
        return hr;

    TComRef<IDirect3DDevice9> device;
    hr = surface->GetDevice(device.Put());
    if (SUCCEEDED(hr))
        hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &m_staging,
                                                 nullptr);
    // A read needs the surface's contents in the copy. A write only needs the rectangle that Close
    // uploads.
    if (SUCCEEDED(hr) && !write)
        hr = device->GetRenderTargetData(surface, m_staging);
    if (SUCCEEDED(hr))
        hr = m_staging->LockRect(&m_lock, lockRect, flags);
    if (SUCCEEDED(hr))
        m_locked = m_staging;
    return hr;
}

HRESULT CSurfacePixels::Close()
{
    if (!m_locked)
        return D3D_OK;
    HRESULT hr = m_locked->UnlockRect();
    // Cleared before the upload, so that the destructor never unlocks a second time.
    m_locked = nullptr;
    if (SUCCEEDED(hr) && m_staging && m_write) {
        TComRef<IDirect3DDevice9> device;
        hr = m_target->GetDevice(device.Put());
        const POINT corner{m_rect.left, m_rect.top};
        if (SUCCEEDED(hr))
            hr = device->UpdateSurface(m_staging, &m_rect, m_target, &corner);
    }
    return hr;
}

HRESULT ReadSurfaceColors(IDirect3DSurface9* surface, SColorImage* image)
{
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    if (!IsConvertibleFormat(desc.Format))
        return D3DERR_INVALIDCALL;
    CSurfacePixels pixels;
    hr = pixels.Open(surface, WholeRect(desc.Width, desc.Height), false);
    if (FAILED(hr))
        return hr;
    DecodeSurface(desc.Format, pixels.Bits(), pixels.Pitch(), desc.Width, desc.Height, image);
    return pixels.Close();
}

HRESULT WriteSurfaceRows(IDirect3DSurface9* surface, const RECT& rect, IColorRows& rows, bool dither)
{
    // Bands of whole 4 x 4 blocks, so that DXT blocks and the 4 x 4 dither pattern come out as for the
    // whole picture at once.
    constexpr UINT kBand = 16;
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    if (!IsConvertibleFormat(desc.Format))
        return D3DERR_INVALIDCALL;
    CSurfacePixels pixels;
    hr = pixels.Open(surface, rect, true);
    if (FAILED(hr))
        return hr;
    SColorImage band;
    // Each band starts at the storage row that SurfaceRowCount gives for the pixel rows already
    // written, so block formats advance by rows of blocks.
    for (UINT first = 0; first < rows.Height(); first += kBand) {
        const UINT count = std::min(kBand, rows.Height() - first);
        band.Allocate(rows.Width(), count);
        for (UINT y = 0; y < count; ++y)
            std::copy_n(rows.Row(first + y), static_cast<size_t>(rows.Width()) * 4, band.At(0, y));
        EncodeSurface(band, desc.Format, pixels.Bits() + SurfaceRowCount(desc.Format, first) * pixels.Pitch(),
                      pixels.Pitch(), dither);
    }
    return pixels.Close();
}

HRESULT WriteSurfaceColors(IDirect3DSurface9* surface, const RECT& rect, const SColorImage& image, bool dither)
{
    CImageRows rows(image);
    return WriteSurfaceRows(surface, rect, rows, dither);
}

bool TakesFileBytes(D3DFORMAT file, D3DFORMAT format)
{
    // File bytes fit unchanged when the formats match, or when A8R8G8B8 bytes go into an X8R8G8B8
    // surface.
    return file == format || (file == D3DFMT_A8R8G8B8 && format == D3DFMT_X8R8G8B8);
}

HRESULT WriteSurfaceBytes(IDirect3DSurface9* surface, D3DFORMAT format, const SImageSurface& source)
{
    CSurfacePixels pixels;
    HRESULT hr = pixels.Open(surface, WholeRect(source.width, source.height), true);
    if (FAILED(hr))
        return hr;
    // When the formats differ, as for A8R8G8B8 bytes in an X8R8G8B8 surface, byte 3 of every
    // 4-byte pixel becomes 0xFF.
    const bool opaque = format != source.format;
    const UINT rows = SurfaceRowCount(source.format, source.height);
    for (UINT row = 0; row < rows; ++row) {
        uint8_t* out = pixels.Bits() + row * pixels.Pitch();
        // Only source.pitch bytes are copied per row, so any extra bytes of a wider surface pitch
        // stay as they were.
        std::memcpy(out, source.bytes.data() + row * source.pitch, source.pitch);
        for (size_t alpha = 3; opaque && alpha < source.pitch; alpha += 4)
            out[alpha] = 0xFF;
    }
    return pixels.Close();
}

bool ResolveFilter(DWORD filter, DWORD defaultFilter, DWORD* resolved)
{
    *resolved = filter == D3DX_DEFAULT ? defaultFilter : filter;
    return IsValidFilter(*resolved);
}

}  // namespace Platform

// Surfaces saved as BMP or JPEG files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <vector>

#include "Platform/D3DX/TextureInternal.h"
#include "Platform/Win32/Files.h"

namespace Platform {

namespace {

// The rectangle of the image as rows of B, G, R, A bytes.
std::vector<uint8_t> ToBgraBytes(const SColorImage& image, const RECT& rect)
{
    // SaveSurface has already checked the rectangle against the surface, so these differences are
    // positive.
    const auto width = static_cast<UINT>(rect.right - rect.left);
    const auto height = static_cast<UINT>(rect.bottom - rect.top);
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    // Clamps to 0..1 and rounds to nearest, so 0.5 gives lround(127.5) = 128, and values outside
    // the range saturate at 0 or 255.
    auto byte = [](float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    uint8_t* out = bytes.data();
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x, out += 4) {
            const float* p = image.At(static_cast<UINT>(rect.left) + x, static_cast<UINT>(rect.top) + y);
            // The colour image keeps R, G, B, A in p[0..3], so red and blue trade places for the
            // B, G, R, A layout.
            out[0] = byte(p[2]);
            out[1] = byte(p[1]);
            out[2] = byte(p[0]);
            out[3] = byte(p[3]);
        }
    return bytes;
}

// Writes the whole file or, failing that, leaves no partial file behind (a device or other special file
// named as the target is left alone).
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* file = OpenFile(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well, because buffered bytes are only flushed there and that flush can
    // still fail.
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    std::error_code error;
    // The error_code overload reports a failed query as false instead of throwing, so in that case
    // nothing is removed.
    if (std::filesystem::is_regular_file(ToNativePath(path), error))
        _unlink(path);
    return false;
}

HRESULT SaveSurface(LPCSTR path, D3DXIMAGE_FILEFORMAT fileFormat, IDirect3DSurface9* surface, const RECT* sourceRect)
{
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    const RECT rect = sourceRect ? *sourceRect : WholeRect(desc.Width, desc.Height);
    // D3DFMT_UNKNOWN asks for no block alignment, because the colours are read whole and cropped
    // afterwards.
    if (!IsValidSurfaceRect(rect, desc.Width, desc.Height, D3DFMT_UNKNOWN))
        return D3DERR_INVALIDCALL;
    SColorImage image;
    hr = ReadSurfaceColors(surface, &image);
    if (FAILED(hr))
        return hr;
    const std::vector<uint8_t> pixels = ToBgraBytes(image, rect);
    const auto width = static_cast<UINT>(rect.right - rect.left);
    const auto height = static_cast<UINT>(rect.bottom - rect.top);
    SFormatTraits traits;
    // An alpha channel in the surface's format decides whether the BMP keeps alpha; the JPEG
    // branch ignores it.
    GetFormatTraits(desc.Format, &traits);
    const std::vector<uint8_t> file = fileFormat == D3DXIFF_JPG
                                          ? EncodeJpeg(pixels.data(), width, height)
                                          : EncodeBmp(pixels.data(), width, height, traits.alpha > 0);
    // An empty encoding and a failed write both come back as D3DERR_INVALIDCALL.
    if (file.empty() || !WriteFile(path, file))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

}  // namespace

}  // namespace Platform

HRESULT D3DXSaveSurfaceToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* /*pSrcPalette*/, const RECT* pSrcRect)
{
    // BMP and DIB both reach EncodeBmp; the palette is never read.
    const bool supported = DestFormat == D3DXIFF_BMP || DestFormat == D3DXIFF_DIB || DestFormat == D3DXIFF_JPG;
    if (!pDestFile || !pSrcSurface || !supported)
        return D3DERR_INVALIDCALL;
    // An allocation failure anywhere below becomes E_OUTOFMEMORY instead of an exception leaving
    // the function.
    try {
        return Platform::SaveSurface(pDestFile, DestFormat, pSrcSurface, pSrcRect);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Pixel formats as the texture functions see them: how each stores its channels, decoding whole surfaces
// into floating-point colour and encoding colour back, DXT blocks included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3D9/D3D9Enums.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform {

// An image as red, green, blue and alpha floats per pixel (nominally 0 to 1), rows from the top: the
// common ground of every conversion, resize and mip level.
struct SColorImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<float> pixels;

    void Allocate(UINT w, UINT h)
    {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h * 4, 0.0f);
    }
    bool Empty() const { return pixels.empty(); }
    float* At(UINT x, UINT y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const float* At(UINT x, UINT y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Depth of each channel of a format in bits (DXT formats as the precision of their decoded pixels), used to
// find the closest format a device supports.
struct SFormatTraits {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    uint8_t luminance = 0;
    bool floating = false;
    bool compressed = false;
    bool threeBytes = false;
};

// True for the formats the texture functions read and write: packed RGB, luminance and alpha formats,
// 16- and 32-bit float formats, and DXT1 to DXT5.
bool IsConvertibleFormat(D3DFORMAT format);
bool GetFormatTraits(D3DFORMAT format, SFormatTraits* traits);
bool IsBlockCompressed(D3DFORMAT format);
// Bits per pixel and the masks of red (luminance for luminance formats), green, blue and alpha of a packed
// format of up to 32 bits; false for other formats.
bool GetChannelMasks(D3DFORMAT format, UINT* bitsPerPixel, DWORD masks[4]);

// Bytes of one row of pixels (of 4 x 4 blocks for DXT) and the number of such rows; 0 for formats that
// are not convertible.
size_t SurfaceRowBytes(D3DFORMAT format, UINT width);
UINT SurfaceRowCount(D3DFORMAT format, UINT height);

// Decodes a width x height surface whose rows (of blocks) lie `pitch` bytes apart. The format must be
// convertible and the memory must hold SurfaceRowCount rows.
void DecodeSurface(D3DFORMAT format, const uint8_t* bits, size_t pitch, UINT width, UINT height, SColorImage* image);
// Encodes the image into such a surface of the image's size. Colour is clamped to the format's range and
// rounded to nearest, or with `dither` spread over a 4 x 4 ordered pattern for fields of under 8 bits.
void EncodeSurface(const SColorImage& image, D3DFORMAT format, uint8_t* bits, size_t pitch, bool dither);

}  // namespace Platform

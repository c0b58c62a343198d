// PNG files through libpng's simplified reader, which checks the file and converts every colour type and
// depth to 8-bit B, G, R, A.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "Platform/D3DX/ImageFile.h"

namespace Platform {

namespace {

D3DFORMAT FileFormat(png_uint_32 format)
{
    if (format & PNG_FORMAT_FLAG_COLORMAP)
        return D3DFMT_P8;
    const bool alpha = (format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (format & PNG_FORMAT_FLAG_COLOR)
        return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_R8G8B8;
    return alpha ? D3DFMT_A8L8 : D3DFMT_L8;
}

// Frees libpng's state however the decoding ends.
struct SPngImage {
    png_image image{};
    SPngImage() { image.version = PNG_IMAGE_VERSION; }
    ~SPngImage() { png_image_free(&image); }
};

uint32_t ReadBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The compressed pixel data the file carries: the bytes of its IDAT chunks.
uint64_t CompressedBytes(const uint8_t* data, size_t size)
{
    uint64_t total = 0;
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint64_t length = ReadBE32(data + at);
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0)
            total += std::min<uint64_t>(length, size - at - 8);
        at += 12 + length;
    }
    return total;
}

// Deflate packs at most 258 bytes into one code of at least two bits, so no stream expands more than
// about 1032 times. An image whose rows (a filter byte and its packed pixels each, as the header gives
// their depth) could not come from the compressed data it carries is refused before its pixels are
// allocated, instead of being decoded until the data runs out.
bool CouldHoldImage(const uint8_t* data, size_t size, png_uint_32 width, png_uint_32 height)
{
    constexpr uint64_t kDeflateMaxRatio = 1032;
    // The header (checked by libpng already) follows the signature: its bit depth, then its colour type.
    const uint8_t depth = data[24];
    const uint8_t colorType = data[25];
    const uint64_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const uint64_t leastRowBytes = 1 + (static_cast<uint64_t>(width) * depth * channels + 7) / 8;
    return leastRowBytes * height <= CompressedBytes(data, size) * kDeflateMaxRatio;
}

// Reads the header and checks the claimed size against the limit and the data, as decoding starts.
bool BeginPng(const uint8_t* data, size_t size, SPngImage& png, const SImageLimit& limit = {})
{
    return png_image_begin_read_from_memory(&png.image, data, size) &&
           IsAcceptableImageSize(png.image.width, png.image.height, limit) &&
           CouldHoldImage(data, size, png.image.width, png.image.height);
}

}  // namespace

HRESULT ReadPngInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info)
{
    SPngImage png;
    if (!BeginPng(data, size, png))
        return D3DXERR_INVALIDDATA;
    *info = D3DXIMAGE_INFO{png.image.width,  png.image.height, 1, 1, FileFormat(png.image.format),
                           D3DRTYPE_TEXTURE, D3DXIFF_PNG};
    return S_OK;
}

HRESULT DecodePng(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    SPngImage png;
    if (!BeginPng(data, size, png, limit))
        return D3DXERR_INVALIDDATA;
    const D3DFORMAT fileFormat = FileFormat(png.image.format);
    const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.image.format = PNG_FORMAT_BGRA;
    SImageSurface& surface = StartSingleImage(image, D3DXIFF_PNG, fileFormat, png.image.width, png.image.height);
    if (fileFormat == D3DFMT_P8 && alpha)
        image->textureFormat = D3DFMT_A8R8G8B8;
    if (!png_image_finish_read(&png.image, nullptr, surface.bytes.data(), static_cast<png_int_32>(surface.pitch),
                               nullptr))
        return D3DXERR_INVALIDDATA;
    return S_OK;
}

}  // namespace Platform

// PNG files through libpng's simplified reader, which checks the file and converts every colour type and
// depth to 8-bit B, G, R, A.
#include <png.h>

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

// Deflate packs at most 258 bytes into one code of at least two bits, so no stream expands more than
// about 1032 times. An image whose rows, at one bit a pixel, could not come from the whole file is refused
// before its pixels are allocated.
bool CouldHoldImage(size_t fileSize, png_uint_32 width, png_uint_32 height)
{
    constexpr uint64_t kDeflateMaxRatio = 1032;
    const uint64_t leastRowBytes = 1 + (static_cast<uint64_t>(width) + 7) / 8;  // filter byte and pixels
    return leastRowBytes * height <= static_cast<uint64_t>(fileSize) * kDeflateMaxRatio;
}

}  // namespace

HRESULT DecodePng(const uint8_t* data, size_t size, SImageFile* image)
{
    SPngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data, size) ||
        !IsAcceptableImageSize(png.image.width, png.image.height) ||
        !CouldHoldImage(size, png.image.width, png.image.height))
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

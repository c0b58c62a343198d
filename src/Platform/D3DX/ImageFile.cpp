/*
 * Sends image bytes to the decoder their first bytes point to, and holds the size check and
 * surface setup that the decoders share. DecodeImageFile tests the DDS, PNG, JPEG and BMP
 * signatures in that order and falls back on LooksLikeTga. ReadImageFileInfo reads PNG and JPEG
 * headers alone, and otherwise decodes the whole file and keeps only its information. A decoder
 * calls IsAcceptableImageSize on its header values before allocating anything, then
 * StartSingleImage to get a zeroed A8R8G8B8 surface to fill.
 */
#include "Platform/D3DX/ImageFile.h"

#include <algorithm>
#include <cstring>

namespace Platform {

bool IsAcceptableImageSize(uint64_t width, uint64_t height, const SImageLimit& limit)
{
    // Zero sides are refused, each side is capped by the smaller of the caller's limit and
    // kMaxImageSide, and the area by 2^26. The product is taken in uint64_t. For example, 8192 x
    // 8192 is exactly 2^26 and passes, while 16384 x 16384 is 2^28 and is refused.
    return width > 0 && height > 0 && width <= std::min(limit.width, kMaxImageSide) &&
           height <= std::min(limit.height, kMaxImageSide) && width * height <= kMaxImagePixels;
}

SImageSurface& StartSingleImage(SImageFile* image, D3DXIMAGE_FILEFORMAT fileFormat, D3DFORMAT fileDataFormat,
                                UINT width, UINT height)
{
    image->info = D3DXIMAGE_INFO{width, height, 1, 1, fileDataFormat, D3DRTYPE_TEXTURE, fileFormat};
    // Only the format reported for a texture changes. 24-bit and palette files become X8R8G8B8,
    // and every other file keeps its own format, such as A8R8G8B8 for a 32-bit BMP with an alpha
    // mask.
    image->textureFormat =
        (fileDataFormat == D3DFMT_R8G8B8 || fileDataFormat == D3DFMT_P8) ? D3DFMT_X8R8G8B8 : fileDataFormat;
    image->faces = 1;
    image->levels = 1;
    // assign drops any surfaces left from an earlier decode into the same SImageFile. The zero
    // fill means pixels that a decoder leaves unwritten read as transparent black.
    image->surfaces.assign(1, SImageSurface{});
    SImageSurface& surface = image->surfaces[0];
    surface.format = D3DFMT_A8R8G8B8;
    surface.width = width;
    surface.height = height;
    surface.pitch = static_cast<size_t>(width) * 4;
    surface.bytes.assign(surface.pitch * height, 0);
    return surface;
}

namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* signature, size_t length)
{
    return size >= length && std::memcmp(data, signature, length) == 0;
}

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kJpegSignature[] = "\xFF\xD8\xFF";

}  // namespace

HRESULT ReadImageFileInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info)
{
    if (StartsWith(data, size, kPngSignature, 8))
        return ReadPngInfo(data, size, info);
    if (StartsWith(data, size, kJpegSignature, 3))
        return ReadJpegInfo(data, size, info);
    // Every other file is decoded in full with the default limit, so a file too large to decode
    // also gets no information.
    SImageFile image;
    const HRESULT hr = DecodeImageFile(data, size, &image);
    if (SUCCEEDED(hr))
        *info = image.info;
    return hr;
}

HRESULT DecodeImageFile(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    auto startsWith = [&](const char* signature, size_t length) { return StartsWith(data, size, signature, length); };
    if (startsWith("DDS ", 4))
        return DecodeDds(data, size, image, limit);
    if (startsWith(kPngSignature, 8))
        return DecodePng(data, size, image, limit);
    if (startsWith(kJpegSignature, 3))
        return DecodeJpeg(data, size, image, limit);
    if (startsWith("BM", 2))
        return DecodeBmp(data, size, image, limit);
    // TGA is tried last because it has no signature, so data that starts with any of the
    // signatures above is never read as TGA.
    if (LooksLikeTga(data, size))
        return DecodeTga(data, size, image, limit);
    return D3DXERR_INVALIDDATA;
}

}  // namespace Platform

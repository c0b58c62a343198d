// Image files in memory: decoding DDS, TGA, BMP, PNG and JPEG files into surfaces, and writing BMP and
// JPEG files. Every decoder checks each size and offset against the bytes it was given, so a malformed
// file is refused (D3DXERR_INVALIDDATA) and never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3DX/D3DXTexture.h"

namespace Platform {

// Largest side and area of an image the decoders accept.
inline constexpr UINT kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

// The largest image a caller takes, such as a device's largest texture: the decoders refuse a larger one by
// its header, before its pixels cost any work. Within the decoders' own bounds above.
struct SImageLimit {
    UINT width = kMaxImageSide;
    UINT height = kMaxImageSide;
};

// One surface of a file: tightly packed rows of pixels (of 4 x 4 blocks for DXT) in `format`.
struct SImageSurface {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    size_t pitch = 0;
    std::vector<uint8_t> bytes;
};

struct SImageFile {
    D3DXIMAGE_INFO info{};
    // The format a texture takes when the caller leaves it to the file: the DDS format, else
    // A8R8G8B8 or X8R8G8B8 for 24-bit and palette images, else the file's own format.
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    UINT faces = 1;
    UINT levels = 1;
    std::vector<SImageSurface> surfaces;  // face by face, each from level 0

    const SImageSurface& Surface(UINT face, UINT level) const { return surfaces[face * levels + level]; }
};

// Decodes any of the supported files, told apart by their first bytes (TGA, which has no signature, by a
// plausible header). DDS keeps its own pixel format; the other files decode to A8R8G8B8.
HRESULT DecodeImageFile(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});

// The information decoding would give, read from the header alone where the pixels cost time to decode
// (PNG and JPEG, whose few bytes may claim a large picture), by decoding otherwise.
HRESULT ReadImageFileInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info);

// The decoders behind it; each may assume nothing about the data.
HRESULT DecodeDds(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});
HRESULT DecodeTga(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});
HRESULT DecodeBmp(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});
HRESULT DecodePng(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});
HRESULT DecodeJpeg(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit = {});
bool LooksLikeTga(const uint8_t* data, size_t size);
HRESULT ReadPngInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info);
HRESULT ReadJpegInfo(const uint8_t* data, size_t size, D3DXIMAGE_INFO* info);

// Writers of width x height images given as rows of A8R8G8B8 pixels (bytes B, G, R, A).
std::vector<uint8_t> EncodeBmp(const uint8_t* pixels, UINT width, UINT height, bool keepAlpha);
// Empty when the encoder fails.
std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, UINT width, UINT height);

// Helpers shared by the decoders.
inline uint32_t ReadLE16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
inline uint32_t ReadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
bool IsAcceptableImageSize(uint64_t width, uint64_t height, const SImageLimit& limit = {});
// A one-level 2D image of `format`, its single surface allocated for width x height pixels.
SImageSurface& StartSingleImage(SImageFile* image, D3DXIMAGE_FILEFORMAT fileFormat, D3DFORMAT fileDataFormat,
                                UINT width, UINT height);

}  // namespace Platform

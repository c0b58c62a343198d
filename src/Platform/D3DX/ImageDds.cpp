// DDS files: the "DDS " signature, a 124-byte header (sizes at bytes 12 and 16, mip count at 28, the
// 32-byte pixel format at 76, the capability words at 108), then every surface's data: the levels of the
// first face from the largest, then the other faces of a cube in the order +X, -X, +Y, -Y, +Z, -Z.
#include <algorithm>
#include <cstring>

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/ImageFile.h"
#include "Platform/D3DX/TexturePixels.h"

namespace Platform {

namespace {

// The 4-byte signature plus the 124-byte header; surface data starts here.
constexpr size_t kHeaderEnd = 128;
constexpr DWORD kFlagMipMapCount = 0x20000;
constexpr DWORD kPixelAlphaPixels = 0x1;
constexpr DWORD kPixelAlpha = 0x2;
constexpr DWORD kPixelFourCC = 0x4;
constexpr DWORD kPixelRgb = 0x40;
constexpr DWORD kPixelLuminance = 0x20000;
constexpr DWORD kCaps2Cube = 0x200;
constexpr DWORD kCaps2AllFaces = 0xFC00;
constexpr DWORD kCaps2Volume = 0x200000;

struct SPixelFormat {
    DWORD flags;
    DWORD fourCC;
    DWORD bitCount;
    DWORD masks[4];  // red, green, blue, alpha
};

// The formats a DDS file may describe by its channel masks.
constexpr D3DFORMAT kMaskFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,    D3DFMT_R8G8B8,      D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,    D3DFMT_X4R4G4B4,    D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2,
    D3DFMT_A8,       D3DFMT_A2R10G10B10, D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
    D3DFMT_G16R16,   D3DFMT_L8,          D3DFMT_A8L8,        D3DFMT_A4L4,     D3DFMT_L16,
};

// The formats a DDS file names by a four-character code or by the format's number.
constexpr D3DFORMAT kCodedFormats[] = {
    D3DFMT_DXT1, D3DFMT_DXT2,    D3DFMT_DXT3,          D3DFMT_DXT4, D3DFMT_DXT5,    D3DFMT_A16B16G16R16,
    D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F,
};

// The first entry of kMaskFormats whose bit count, luminance and alpha-only nature all match wins,
// so order matters. Colour masks are ignored for alpha-only formats. The alpha mask must match the
// file's when the file claims alpha, and must be zero otherwise. For example, a 32-bit RGB file
// without the alpha flag skips A8R8G8B8 and matches X8R8G8B8.
D3DFORMAT FormatFromMasks(const SPixelFormat& pf)
{
    const bool luminance = (pf.flags & kPixelLuminance) != 0;
    const bool alphaOnly = (pf.flags & (kPixelRgb | kPixelLuminance)) == 0;
    const bool hasAlpha = (pf.flags & (kPixelAlphaPixels | kPixelAlpha)) != 0;
    for (D3DFORMAT format : kMaskFormats) {
        UINT bitCount = 0;
        DWORD masks[4];
        SFormatTraits traits;
        GetChannelMasks(format, &bitCount, masks);
        GetFormatTraits(format, &traits);
        const bool isAlphaOnly = masks[0] == 0 && masks[1] == 0 && masks[2] == 0;
        if (bitCount != pf.bitCount || (traits.luminance != 0) != luminance || isAlphaOnly != alphaOnly)
            continue;
        const bool colorMatches =
            alphaOnly || (masks[0] == pf.masks[0] && masks[1] == pf.masks[1] && masks[2] == pf.masks[2]);
        if (colorMatches && masks[3] == (hasAlpha ? pf.masks[3] : 0))
            return format;
    }
    return D3DFMT_UNKNOWN;
}

D3DFORMAT FormatFromPixelFormat(const SPixelFormat& pf)
{
    // The code is compared with the numeric value of each format, which covers both four-character
    // codes and plain format numbers.
    if (pf.flags & kPixelFourCC) {
        for (D3DFORMAT format : kCodedFormats)
            if (static_cast<DWORD>(format) == pf.fourCC)
                return format;
        return D3DFMT_UNKNOWN;
    }
    if (pf.flags & (kPixelRgb | kPixelLuminance | kPixelAlpha))
        return FormatFromMasks(pf);
    return D3DFMT_UNKNOWN;
}

// Counts halvings of the larger side down to 1. For example, 256 x 64 gives 9 levels.
UINT FullMipChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side /= 2)
        ++levels;
    return levels;
}

uint64_t LevelBytes(D3DFORMAT format, UINT width, UINT height)
{
    return static_cast<uint64_t>(SurfaceRowBytes(format, width)) * SurfaceRowCount(format, height);
}

}  // namespace

HRESULT DecodeDds(const uint8_t* data, size_t size, SImageFile* image, const SImageLimit& limit)
{
    // The header size must be 124 at byte 4 and the pixel format size 32 at byte 76.
    if (size < kHeaderEnd || std::memcmp(data, "DDS ", 4) != 0 || ReadLE32(data + 4) != 124 ||
        ReadLE32(data + 76) != 32)
        return D3DXERR_INVALIDDATA;
    const DWORD flags = ReadLE32(data + 8);
    const UINT height = ReadLE32(data + 12);
    const UINT width = ReadLE32(data + 16);
    const DWORD mipCount = ReadLE32(data + 28);
    // Pixel format flags are at byte 80, the code at 84, the bit count at 88 and the four masks
    // from 92.
    const SPixelFormat pf{ReadLE32(data + 80),
                          ReadLE32(data + 84),
                          ReadLE32(data + 88),
                          {ReadLE32(data + 92), ReadLE32(data + 96), ReadLE32(data + 100), ReadLE32(data + 104)}};
    const DWORD caps2 = ReadLE32(data + 112);

    const D3DFORMAT format = FormatFromPixelFormat(pf);
    if (format == D3DFMT_UNKNOWN || (caps2 & kCaps2Volume) || !IsAcceptableImageSize(width, height, limit))
        return D3DXERR_INVALIDDATA;
    const bool cube = (caps2 & kCaps2Cube) != 0;
    // A cube must list all six faces and be square.
    if (cube && ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height))
        return D3DXERR_INVALIDDATA;
    // The mip count is used only when its flag is set and it is nonzero.
    const UINT levels = (flags & kFlagMipMapCount) && mipCount > 0 ? mipCount : 1;
    // This caps the level count at 15 for the largest accepted side, which keeps the shifts below
    // in range.
    if (levels > FullMipChain(width, height))
        return D3DXERR_INVALIDDATA;
    const UINT faces = cube ? 6 : 1;

    // The sum covers one face's levels and is multiplied by the face count. Bytes past the last
    // surface are ignored.
    uint64_t needed = 0;
    for (UINT level = 0; level < levels; ++level)
        needed += LevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
    if (needed * faces > size - kHeaderEnd)
        return D3DXERR_INVALIDDATA;

    image->info =
        D3DXIMAGE_INFO{width, height, 1, levels, format, cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, D3DXIFF_DDS};
    image->textureFormat = format;
    image->faces = faces;
    image->levels = levels;
    image->surfaces.clear();
    image->surfaces.reserve(static_cast<size_t>(faces) * levels);
    // Surfaces are copied in file order, face by face, which matches the face * levels + level
    // indexing of SImageFile::Surface.
    const uint8_t* next = data + kHeaderEnd;
    for (UINT face = 0; face < faces; ++face)
        for (UINT level = 0; level < levels; ++level) {
            SImageSurface surface;
            surface.format = format;
            surface.width = std::max(1u, width >> level);
            surface.height = std::max(1u, height >> level);
            surface.pitch = SurfaceRowBytes(format, surface.width);
            // This equals LevelBytes for the level, so the copy stays within the total checked
            // above.
            const size_t bytes = surface.pitch * SurfaceRowCount(format, surface.height);
            surface.bytes.assign(next, next + bytes);
            next += bytes;
            image->surfaces.push_back(std::move(surface));
        }
    return S_OK;
}

}  // namespace Platform

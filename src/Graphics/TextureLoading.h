// The common texture loader of the texture maps and what it decides with: the texture format that suits
// the display, the top DDS levels to drop for shrunk textures, and the bit layout of the formats whose
// alpha can be derived from brightness.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/TextureData.h"
#include "Platform/D3D9/D3D9.h"

// The D3DX filter images are resized with when they load (D3DX_FILTER_TRIANGLE at start); the setter
// returns the previous one.
DWORD SetTextureLoadFilter(DWORD filter);
DWORD GetTextureLoadFilter();

// Creates a managed texture from an image file at info's size with the given mip levels and format
// (D3DFMT_UNKNOWN keeps the file's) and counts it as loaded texture memory. A failed load is logged; one
// asked for at 2048 or more a side is tried once more at half the size. Null when nothing loaded.
IDirect3DTexture9* LoadTextureFromMemory(const TextureData& data, const TextureInfo& info, UINT mipLevels,
                                         D3DFORMAT format);

// A DXT-compressed DDS file without its first `levels` mip levels (at least one level is always kept):
// the new file is built in `buffer` and returned; any other data, and a file too short for the levels it
// claims, comes back unchanged.
TextureData SkipDdsLevels(const TextureData& data, int levels, std::vector<uint8_t>& buffer);

// The number of top mip levels dropped when a texture of `authoredWidth` loads at `width`: how often the
// width was halved. 0 when the width did not shrink (or is 0).
int32_t CountSkippedLevels(UINT authoredWidth, UINT width);

// The first format of each chooser's list that the device takes for textures, D3DFMT_UNKNOWN when none.
// The lists depend on whether the display runs at 16 bits (R5G6B5).
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* device);

// Whether textures of the format can be made on the default adapter in its current display format. The
// Direct3D object and display mode are taken once and kept; `refresh` (or a device of another Direct3D
// object) takes them again.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);

// Bits per pixel and the mask and shift of each field; 0 bits for a format that is not handled.
struct PixelLayout {
    UINT bits = 0;
    uint32_t alphaMask = 0;
    uint32_t alphaShift = 0;
    uint32_t redMask = 0;
    uint32_t redShift = 0;
    uint32_t greenMask = 0;
    uint32_t greenShift = 0;
    uint32_t blueMask = 0;
    uint32_t blueShift = 0;

    bool operator==(const PixelLayout&) const = default;
};
PixelLayout GetPixelLayout(D3DFORMAT format);

/*
 * Implements the common texture loader. LoadTextureFromMemory may first strip the top mip levels
 * of a DXT file through SkipDdsLevels, then creates a managed texture through the device state
 * manager with the process-wide load filter, and tries large textures once more at half size. The
 * format choosers walk fixed preference lists through IsTextureFormatSupported. That check keeps
 * the Direct3D object and display format in one never-destroyed state shared by every call.
 * GetPixelLayout gives the field masks and shifts of the formats whose alpha can be derived from
 * brightness.
 */
#include "Graphics/TextureLoading.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "Graphics/DeviceStateManager.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

namespace {

// Passed to D3DX on every load; only SetTextureLoadFilter changes it.
DWORD g_LoadFilter = D3DX_FILTER_TRIANGLE;

// Offsets count from the file start, including the 4-byte "DDS " magic, so the 128-byte header
// spans magic plus header; height comes before width.
constexpr size_t kDdsHeaderSize = 128;
constexpr size_t kDdsHeightOffset = 12;
constexpr size_t kDdsWidthOffset = 16;
constexpr size_t kDdsMipCountOffset = 28;
constexpr size_t kDdsFourCCOffset = 84;
// From this size a side on, a texture that fails to load is tried again at half the size.
constexpr UINT kHalfSizeRetryFrom = 2048;

// Little-endian read byte by byte, so it works whatever the host byte order or the pointer's
// alignment.
uint32_t Read32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Write32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bytes of one DXT level: whole 4 x 4 blocks of 8 bytes (DXT1) or 16 bytes (DXT2 to DXT5).
uint64_t DxtLevelBytes(uint64_t width, uint64_t height, bool dxt1)
{
    // Partial blocks round up and a side halved to 0 still counts one block. Example: 5 x 3 DXT1
    // gives 2 x 1 blocks, which is 16 bytes.
    const uint64_t blocks = std::max<uint64_t>(1, (width + 3) / 4) * std::max<uint64_t>(1, (height + 3) / 4);
    return blocks * (dxt1 ? 8 : 16);
}

IDirect3DTexture9* CreateCounted(const TextureData& data, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
                                 HRESULT* result)
{
    // The HRESULT is written even on failure so the caller can log it; on failure the texture is
    // null.
    IDirect3DTexture9* texture = nullptr;
    *result = CDeviceStateManager::CreateTextureFromFileInMemoryEx(data.data, data.length, width, height, mipLevels, 0,
                                                                   format, D3DPOOL_MANAGED, GetTextureLoadFilter(),
                                                                   D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    return SUCCEEDED(*result) ? texture : nullptr;
}

// The kept Direct3D object and the display format that format checks are made against.
struct SFormatCheckState {
    TComRef<IDirect3D9> direct3D;
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;
};

// Never destroyed: releasing the kept Direct3D object while the program exits could run after the
// implementation behind it has shut down.
SFormatCheckState& FormatCheckState()
{
    // Allocated once and deliberately leaked.
    static auto* state = new SFormatCheckState;
    return *state;
}

bool IsSixteenBitDisplay(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode{};
    // A null device or a failed query counts as not 16-bit.
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

D3DFORMAT FirstSupported(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats, bool refreshFirst)
{
    // Only the first format's check may refresh the kept state; the later checks reuse what it
    // just took.
    bool refresh = refreshFirst;
    for (D3DFORMAT format : formats) {
        if (IsTextureFormatSupported(device, format, refresh))
            return format;
        refresh = false;
    }
    return D3DFMT_UNKNOWN;
}

}  // namespace

DWORD SetTextureLoadFilter(DWORD filter)
{
    const DWORD previous = g_LoadFilter;
    g_LoadFilter = filter;
    return previous;
}

DWORD GetTextureLoadFilter()
{
    return g_LoadFilter;
}

int32_t CountSkippedLevels(UINT authoredWidth, UINT width)
{
    if (width == 0 || authoredWidth < width)
        return 0;
    // Example: authored 1024 loaded at 256 gives 1024/256 = 4, bit_width 3, so 2 levels. A ratio
    // that is not a power of two rounds down: 1024/300 = 3 gives 1. Equal widths give 0.
    return static_cast<int32_t>(std::bit_width(authoredWidth / width)) - 1;
}

TextureData SkipDdsLevels(const TextureData& data, int levels, std::vector<uint8_t>& buffer)
{
    const auto* bytes = static_cast<const uint8_t*>(data.data);
    // Only DXT fourCCs are handled, since their level sizes follow from the block formula.
    if (levels <= 0 || !bytes || data.length < kDdsHeaderSize || std::memcmp(bytes, "DDS ", 4) != 0 ||
        std::memcmp(bytes + kDdsFourCCOffset, "DXT", 3) != 0)
        return data;
    // '1' selects 8-byte blocks; DXT2 to DXT5 use 16.
    const bool dxt1 = bytes[kDdsFourCCOffset + 3] == '1';
    uint32_t height = Read32(bytes + kDdsHeightOffset);
    uint32_t width = Read32(bytes + kDdsWidthOffset);
    uint32_t mipCount = Read32(bytes + kDdsMipCountOffset);
    uint64_t dropped = 0;
    // Stopping at mipCount 1 keeps the last level. Example: 256 x 256 DXT5 with 9 levels and
    // levels = 2 drops 65536 + 16384 bytes and leaves 64 x 64 with 7 levels.
    for (int level = 0; level < levels && mipCount > 1; ++level) {
        dropped += DxtLevelBytes(width, height, dxt1);
        width /= 2;
        height /= 2;
        --mipCount;
    }
    // A file that ends inside the levels it would drop is left for the image loader to judge.
    if (dropped >= data.length || data.length - dropped <= kDdsHeaderSize)
        return data;
    const size_t remaining = data.length - static_cast<size_t>(dropped);
    // The header is copied and patched, then the level data after the dropped bytes is appended,
    // so the buffer holds exactly `remaining` bytes.
    buffer.assign(bytes, bytes + kDdsHeaderSize);
    Write32(buffer.data() + kDdsHeightOffset, height);
    Write32(buffer.data() + kDdsWidthOffset, width);
    Write32(buffer.data() + kDdsMipCountOffset, mipCount);
    buffer.insert(buffer.end(), bytes + kDdsHeaderSize + dropped, bytes + data.length);
    // Points into `buffer`, so it is only valid while that vector lives unchanged.
    return {buffer.data(), static_cast<UINT>(remaining)};
}

IDirect3DTexture9* LoadTextureFromMemory(const TextureData& data, const TextureInfo& info, UINT mipLevels,
                                         D3DFORMAT format)
{
    // Must outlive both create calls, because `file` may point into it.
    std::vector<uint8_t> shortened;
    const TextureData file = info.skipLevels != 0 ? SkipDdsLevels(data, info.skipLevels, shortened) : data;
    HRESULT result = 0;
    IDirect3DTexture9* texture = CreateCounted(file, info.width, info.height, mipLevels, format, &result);
    if (SUCCEEDED(result))
        return texture;
    LogPrintf(&g_Log, "Error loading texture %s: %s\n", info.name.c_str(), DXGetErrorStringA(result));
    // Only a request with a side of 2048 or more is retried. A size of 0 (the file's own size)
    // never is.
    if (info.width < kHalfSizeRetryFrom && info.height < kHalfSizeRetryFrom)
        return nullptr;
    texture = CreateCounted(file, info.width / 2, info.height / 2, mipLevels, format, &result);
    LogPrintf(&g_Log, "Trying to load half sized texture: %s\n", texture || SUCCEEDED(result) ? "SUCCEEDED" : "FAILED");
    if (FAILED(result))
        LogPrintf(&g_Log, "Error: %s\n", DXGetErrorStringA(result));
    return texture;
}

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    TComRef<IDirect3D9> direct3D;
    if (!device || FAILED(device->GetDirect3D(direct3D.Put())) || !direct3D)
        return false;
    SFormatCheckState& state = FormatCheckState();
    // A device that belongs to another Direct3D object also re-reads the display format.
    if (refresh || direct3D != state.direct3D) {
        state.direct3D = direct3D;
        D3DDISPLAYMODE mode{};
        state.displayFormat =
            SUCCEEDED(direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)) ? mode.Format : D3DFMT_UNKNOWN;
    }
    // Checked for the HAL device on the default adapter with usage 0.
    return SUCCEEDED(state.direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, state.displayFormat, 0,
                                                       D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device)
{
    // On a 16-bit display the 16-bit alpha formats are preferred; otherwise A8R8G8B8 comes first.
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, false);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, false);
}

D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, false);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, false);
}

D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device)
{
    // This 16-bit list refreshes the kept display mode before its first check, and so does the
    // light-map one.
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, true);
    return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                          false);
}

D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                              true);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, false);
}

PixelLayout GetPixelLayout(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Order: bits, then mask and shift for alpha, red, green, blue. Example R5G6B5: red is (p
        // & 0xF800) >> 11, ranging 0 to 31.
        return {32, 0xFF000000u, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x001F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x001F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0x0F00, 8, 0x00F0, 4, 0x000F, 0};
    case D3DFMT_A8:
        // Only alpha has a field; the colour masks stay 0.
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0x00E0, 5, 0x001C, 2, 0x0003, 0};
    default:
        // 0 bits tells callers the format is not handled.
        return {};
    }
}

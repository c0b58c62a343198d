/*
 * Converts pixels of several D3D formats to and from floating-point colours through a table of
 * channel layouts. Each pixel is handled as one little-endian integer whose red, green, blue and
 * alpha fields scale to 0..1. The public functions look up the layout, lock a surface or every
 * level of a texture, walk its pixels and unlock it; formats outside the table are skipped or
 * refused. Writes load the existing pixel first and replace only the fields they set, so other
 * bits survive.
 */
#include "Graphics/PixelFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Platform/Win32/ComRef.h"
#include "Utils/Log.h"

namespace {

// Where a channel sits in the pixel integer: the field is (pixel >> shift) & (2^bits - 1).
struct SChannel {
    uint8_t shift;
    uint8_t bits;  // 0: the format lacks the channel
};

// A pixel is one little-endian integer of `bytes` bytes holding red, green, blue and alpha fields.
struct SPixelFormat {
    UINT bytes;
    SChannel channels[4];  // red, green, blue, alpha
};

// An A8R8G8B8 pixel 0x80FF0000 reads red 1.0, green and blue 0, and alpha 128 / 255.
constexpr SPixelFormat kArgb8 = {4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}};
// Three bytes blue, green, red; no alpha.
constexpr SPixelFormat kRgb8 = {3, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}};
constexpr SPixelFormat kR5G6B5 = {2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}};
constexpr SPixelFormat kA1R5G5B5 = {2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}};
constexpr SPixelFormat kA4R4G4B4 = {2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}};
// A 16-bit pixel: blue has 2 bits at 0, green 3 at 2, red 3 at 5 and alpha 8 at 8.
constexpr SPixelFormat kA8R3G3B2 = {2, {{5, 3}, {2, 3}, {0, 2}, {8, 8}}};
// U in red, V in green.
constexpr SPixelFormat kV8U8 = {2, {{0, 8}, {8, 8}, {0, 0}, {0, 0}}};
// U in red, V in green, L in blue.
constexpr SPixelFormat kL6V5U5 = {2, {{0, 5}, {5, 5}, {10, 6}, {0, 0}}};

// Null for a format that is not handled.
const SPixelFormat* FindPixelFormat(D3DFORMAT format)
{
    // The X variants share their alpha sibling's layout, so their unused bits are read and written
    // as the alpha channel.
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return &kArgb8;
    case D3DFMT_R8G8B8:
        return &kRgb8;
    case D3DFMT_R5G6B5:
        return &kR5G6B5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return &kA1R5G5B5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return &kA4R4G4B4;
    case D3DFMT_A8R3G3B2:
        return &kA8R3G3B2;
    case D3DFMT_V8U8:
        return &kV8U8;
    case D3DFMT_L6V5U5:
        return &kL6V5U5;
    default:
        return nullptr;
    }
}

// Assembles `bytes` bytes, low byte first: 0x34, 0x12 gives 0x1234. Three bytes serve R8G8B8.
uint32_t LoadPixel(const uint8_t* at, UINT bytes)
{
    uint32_t value = 0;
    for (UINT i = 0; i < bytes; ++i)
        value |= uint32_t(at[i]) << (8 * i);
    return value;
}

void StorePixel(uint8_t* at, UINT bytes, uint32_t value)
{
    for (UINT i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t FieldMax(const SChannel& channel)
{
    return (1u << channel.bits) - 1u;
}

// The field over its maximum: R5G6B5 pixel 0xF800 gives (0xF800 >> 11) & 31 = 31, so red is 1.0. A
// missing channel reads 0.
float ReadChannel(uint32_t pixel, const SChannel& channel)
{
    if (channel.bits == 0)
        return 0.0f;
    const uint32_t max = FieldMax(channel);
    return static_cast<float>((pixel >> channel.shift) & max) / static_cast<float>(max);
}

// value * max truncated toward zero, wrapped into the field; values beyond any sensible range (and NaN)
// store 0 rather than leaving the conversion undefined.
uint32_t WriteChannel(uint32_t pixel, const SChannel& channel, float value)
{
    if (channel.bits == 0)
        return pixel;
    const uint32_t max = FieldMax(channel);
    // With 5 bits, 0.5 gives 15.5, stored as 15; 1.0 gives 31; 1.5 gives 46 & 31 = 14; -0.5 gives
    // -15, whose low five bits are 17.
    const float scaled = value * static_cast<float>(max);
    // 9e18 lies just under the int64 limit of about 9.22e18.
    const int64_t whole = std::fabs(scaled) < 9.0e18f ? static_cast<int64_t>(scaled) : 0;
    const uint32_t field = static_cast<uint32_t>(whole) & max;
    // Clears only this field, so the other channels keep their bits.
    return (pixel & ~(max << channel.shift)) | (field << channel.shift);
}

const uint8_t* PixelAt(const void* row, const SPixelFormat& format, UINT x)
{
    return static_cast<const uint8_t*>(row) + static_cast<size_t>(x) * format.bytes;
}

uint8_t* PixelAt(void* row, const SPixelFormat& format, UINT x)
{
    return static_cast<uint8_t*>(row) + static_cast<size_t>(x) * format.bytes;
}

void WriteChannels(void* row, const SPixelFormat& format, UINT x, const D3DXCOLOR& color, bool withAlpha)
{
    // Loading the old pixel first keeps alpha when withAlpha is false, along with any bits no
    // channel covers.
    uint8_t* at = PixelAt(row, format, x);
    uint32_t pixel = LoadPixel(at, format.bytes);
    const float values[4] = {color.r, color.g, color.b, color.a};
    for (int i = 0; i < (withAlpha ? 4 : 3); ++i)
        pixel = WriteChannel(pixel, format.channels[i], values[i]);
    StorePixel(at, format.bytes, pixel);
}

D3DXCOLOR VectorColor(const D3DXVECTOR3& v)
{
    // Alpha is the plain mean of the three components: (1, 0.5, 0) gives 0.5.
    return D3DXCOLOR(v.x, v.y, v.z, (v.x + v.y + v.z) * 0.33333334f);
}

void* RowOf(const D3DLOCKED_RECT& locked, UINT y)
{
    // Pitch, not width times bytes, steps between rows, since rows can be padded.
    return static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch;
}

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Visits every pixel column by column (x outer, y inner) with the row it lies in.
template <class Visit>
void ForEachPixel(const D3DLOCKED_RECT& locked, UINT width, UINT height, Visit&& visit)
{
    for (UINT x = 0; x < width; ++x)
        for (UINT y = 0; y < height; ++y)
            visit(RowOf(locked, y), x, y);
}

void FillFromArray(const D3DLOCKED_RECT& locked, const SPixelFormat& format, UINT width, UINT height,
                   const ColumnArray& columns)
{
    // Only columns present in the array, and in each column only rows below its length, are
    // written; other pixels keep their contents. Every level reads from index 0, so a 64 x 64
    // level takes columns[0..63][0..63].
    const UINT reached = static_cast<UINT>(std::min<size_t>(width, columns.size()));
    ForEachPixel(locked, reached, height, [&](void* row, UINT x, UINT y) {
        if (y < columns[x].size())
            WriteChannels(row, format, x, VectorColor(columns[x][y]), true);
    });
}

void AlphaFromLuminance(const D3DLOCKED_RECT& locked, const SPixelFormat& format, UINT width, UINT height)
{
    // Formats without an alpha field are left untouched.
    if (format.channels[3].bits == 0)
        return;
    ForEachPixel(locked, width, height, [&](void* row, UINT x, UINT) {
        uint8_t* at = PixelAt(row, format, x);
        const uint32_t pixel = LoadPixel(at, format.bytes);
        // An unweighted mean of red, green and blue becomes alpha.
        const float sum = ReadChannel(pixel, format.channels[0]) + ReadChannel(pixel, format.channels[1]) +
                          ReadChannel(pixel, format.channels[2]);
        StorePixel(at, format.bytes, WriteChannel(pixel, format.channels[3], sum * 0.33333334f));
    });
}

// Calls `fill`(locked rectangle, width, height, level) for every level that locks.
template <class Fill>
void ForEachLockedLevel(IDirect3DTexture9* texture, Fill&& fill)
{
    // A level whose description or lock fails is skipped without notice.
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->GetLevelDesc(level, &desc)) || FAILED(texture->LockRect(level, &locked, nullptr, 0)))
            continue;
        fill(locked, desc.Width, desc.Height, static_cast<int>(level));
        texture->UnlockRect(level);
    }
}

// The handled format of the texture's level 0, or null.
const SPixelFormat* TextureFormat(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // Only level 0 is checked; the levels of a D3D9 texture share one format.
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return nullptr;
    return FindPixelFormat(desc.Format);
}

}  // namespace

void ReadPixelColor(const void* row, D3DFORMAT format, UINT x, D3DXCOLOR& color)
{
    // An unhandled format returns with `color` as it came in.
    const SPixelFormat* layout = FindPixelFormat(format);
    if (!layout)
        return;
    const uint32_t pixel = LoadPixel(PixelAt(row, *layout, x), layout->bytes);
    // Absent channels read 0, so R5G6B5 gives alpha 0.
    color.r = ReadChannel(pixel, layout->channels[0]);
    color.g = ReadChannel(pixel, layout->channels[1]);
    color.b = ReadChannel(pixel, layout->channels[2]);
    color.a = ReadChannel(pixel, layout->channels[3]);
}

void WritePixelColor(void* row, D3DFORMAT format, UINT x, const D3DXCOLOR& color)
{
    // Alpha is never written here; it keeps what the pixel held.
    if (const SPixelFormat* layout = FindPixelFormat(format))
        WriteChannels(row, *layout, x, color, false);
}

// Copies the top-left overlap of the two surfaces through float colours, converting between
// formats. The result is true only when the sizes match, although the overlap is copied either
// way.
bool CopySurfacePixels(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    D3DSURFACE_DESC to{};
    D3DSURFACE_DESC from{};
    if (!destination || !source || FAILED(destination->GetDesc(&to)) || FAILED(source->GetDesc(&from)))
        return false;
    D3DLOCKED_RECT toBits{};
    if (FAILED(destination->LockRect(&toBits, nullptr, 0))) {
        LogPrintf(&g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    D3DLOCKED_RECT fromBits{};
    if (FAILED(source->LockRect(&fromBits, nullptr, 0))) {
        LogPrintf(&g_Log, "FAILED to lock source texture!\n");
        // The destination is already locked and is released before leaving.
        destination->UnlockRect();
        return false;
    }
    const UINT width = std::min(to.Width, from.Width);
    const UINT height = std::min(to.Height, from.Height);
    for (UINT y = 0; y < height; ++y) {
        const void* fromRow = RowOf(fromBits, y);
        void* toRow = RowOf(toBits, y);
        for (UINT x = 0; x < width; ++x) {
            // A source format that is not handled reads as black rather than as whatever was left over.
            D3DXCOLOR color;
            ReadPixelColor(fromRow, from.Format, x, color);
            WritePixelColor(toRow, to.Format, x, color);
        }
    }
    source->UnlockRect();
    destination->UnlockRect();
    return to.Width == from.Width && to.Height == from.Height;
}

bool CopyTexturePixels(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    D3DSURFACE_DESC sourceDesc{};
    if (!destination || !source || FAILED(source->GetLevelDesc(0, &sourceDesc)))
        return false;
    // Block-compressed formats cannot be read pixel by pixel, so they are refused before any level
    // is touched.
    if (IsDxtFormat(sourceDesc.Format)) {
        LogPrintf(&g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // Levels are copied up to the smaller count. Differing counts or any failed level make the
    // result false, yet the remaining levels are still copied.
    bool whole = destinationLevels == sourceLevels;
    for (DWORD level = 0; level < std::min(destinationLevels, sourceLevels); ++level) {
        TComRef<IDirect3DSurface9> to;
        TComRef<IDirect3DSurface9> from;
        if (FAILED(destination->GetSurfaceLevel(level, to.Put())) ||
            FAILED(source->GetSurfaceLevel(level, from.Put())) || !CopySurfacePixels(to.Get(), from.Get()))
            whole = false;
    }
    return whole;
}

HRESULT FillSurfaceWithColor(IDirect3DSurface9* surface, const D3DXCOLOR& color)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    const SPixelFormat* format = FindPixelFormat(desc.Format);
    // An unhandled format returns 0, a success code, with nothing written.
    if (!format)
        return 0;
    D3DLOCKED_RECT locked{};
    const HRESULT result = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(result))
        return result;
    ForEachPixel(locked, desc.Width, desc.Height,
                 [&](void* row, UINT x, UINT) { WriteChannels(row, *format, x, color, true); });
    surface->UnlockRect();
    return result;
}

HRESULT FillSurfaceFromArray(IDirect3DSurface9* surface, const ColumnArray& columns)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    const SPixelFormat* format = FindPixelFormat(desc.Format);
    // As with the colour fill, an unhandled format returns 0 with nothing written.
    if (!format)
        return 0;
    D3DLOCKED_RECT locked{};
    const HRESULT result = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(result))
        return result;
    FillFromArray(locked, *format, desc.Width, desc.Height, columns);
    surface->UnlockRect();
    return result;
}

void FillTextureFromArray(IDirect3DTexture9* texture, const ColumnArray& columns)
{
    const SPixelFormat* format = TextureFormat(texture);
    if (!format)
        return;
    ForEachLockedLevel(texture, [&](const D3DLOCKED_RECT& locked, UINT width, UINT height, int) {
        FillFromArray(locked, *format, width, height, columns);
    });
}

void FillTextureFromFunction(IDirect3DTexture9* texture, const PixelFunction& function)
{
    const SPixelFormat* format = TextureFormat(texture);
    // Nothing happens for an unhandled format or when `function` tests false.
    if (!format || !function)
        return;
    ForEachLockedLevel(texture, [&](const D3DLOCKED_RECT& locked, UINT width, UINT height, int level) {
        ForEachPixel(locked, width, height, [&](void* row, UINT x, UINT y) {
            // The function gets the level and the pixel's place in it and returns the colour;
            // alpha becomes the mean of its three components.
            const D3DXVECTOR3 color = function(level, static_cast<int>(x), static_cast<int>(y));
            WriteChannels(row, *format, x, VectorColor(color), true);
        });
    });
}

void SetSurfaceAlphaFromLuminance(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return;
    const SPixelFormat* format = FindPixelFormat(desc.Format);
    D3DLOCKED_RECT locked{};
    if (!format || FAILED(surface->LockRect(&locked, nullptr, 0)))
        return;
    AlphaFromLuminance(locked, *format, desc.Width, desc.Height);
    surface->UnlockRect();
}

void SetTextureAlphaFromLuminance(IDirect3DTexture9* texture)
{
    // The format check also refuses a null texture, so GetLevelCount is never called on null. Each
    // level is then handled through its surface.
    if (!TextureFormat(texture))
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        TComRef<IDirect3DSurface9> surface;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, surface.Put())))
            SetSurfaceAlphaFromLuminance(surface.Get());
    }
}

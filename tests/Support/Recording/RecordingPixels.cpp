/*
 * Converts, copies, fills and clears rectangles of raw surface memory for the recording device. A
 * table of channel layouts lets ReadColor unpack any listed colour format into float RGBA from 0
 * to 1, and lets WriteColor pack it back. CopyRect uses this to convert between any two listed
 * formats by passing each pixel through SColor. Copies of the same format and size skip the table
 * and move whole blocks row by row, using the block sizes from GetFormatLayout. FillRect writes
 * each pixel with WriteColor, and ClearDepthStencil writes depth and stencil bits directly for the
 * formats it switches on. No function here checks its rectangle against the surface; IsRectInside
 * and IsRectOnBlocks are the checks offered for that.
 */
#include "Support/Recording/RecordingPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/Win32/ResultCodes.h"

namespace Platform {

namespace {

// Channels are floats from 0 to 1, and alpha defaults to 1 so a default colour is opaque.
struct SColor {
    float r = 0, g = 0, b = 0, a = 1;
};

// A channel of `bits` bits at `shift` inside a little-endian pixel word.
struct SChannel {
    // shift counts from bit 0 of the word that LoadWord builds. bits 0 means the format has no
    // such channel: ReadChannel then returns a fallback and WriteChannel writes nothing.
    unsigned shift = 0;
    unsigned bits = 0;
};

// bytes is the pixel size, 1 to 4, and LoadWord and StoreWord use it as the word length. When
// luminance is set only r is read, and g and b copy it.
struct SColorLayout {
    D3DFORMAT format;
    unsigned bytes;
    SChannel r, g, b, a;
    bool luminance;  // r holds the luminance
};

// Only the formats listed here can be converted or filled; FindColorLayout returns null for any
// other. X formats give alpha zero bits, so they read as opaque. A8 has only alpha, so its colour
// reads as black.
constexpr SColorLayout kColorLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}, false},
    {D3DFMT_X8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {0, 0}, false},
    {D3DFMT_A8B8G8R8, 4, {0, 8}, {8, 8}, {16, 8}, {24, 8}, false},
    {D3DFMT_X8B8G8R8, 4, {0, 8}, {8, 8}, {16, 8}, {0, 0}, false},
    {D3DFMT_A2R10G10B10, 4, {20, 10}, {10, 10}, {0, 10}, {30, 2}, false},
    {D3DFMT_A2B10G10R10, 4, {0, 10}, {10, 10}, {20, 10}, {30, 2}, false},
    {D3DFMT_R8G8B8, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}, false},
    {D3DFMT_R5G6B5, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}, false},
    {D3DFMT_X1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {0, 0}, false},
    {D3DFMT_A1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}, false},
    {D3DFMT_A4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}, false},
    {D3DFMT_X4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {0, 0}, false},
    {D3DFMT_A8R3G3B2, 2, {5, 3}, {2, 3}, {0, 2}, {8, 8}, false},
    {D3DFMT_R3G3B2, 1, {5, 3}, {2, 3}, {0, 2}, {0, 0}, false},
    {D3DFMT_A8, 1, {0, 0}, {0, 0}, {0, 0}, {0, 8}, false},
    {D3DFMT_L8, 1, {0, 8}, {0, 0}, {0, 0}, {0, 0}, true},
    {D3DFMT_A8L8, 2, {0, 8}, {0, 0}, {0, 0}, {8, 8}, true},
    {D3DFMT_A4L4, 1, {0, 4}, {0, 0}, {0, 0}, {4, 4}, true},
    {D3DFMT_L16, 2, {0, 16}, {0, 0}, {0, 0}, {0, 0}, true},
};

// A linear search that returns a pointer into the static table, valid for the whole run, or null
// for an unlisted format.
const SColorLayout* FindColorLayout(D3DFORMAT format)
{
    for (const SColorLayout& layout : kColorLayouts)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

// Assembles the pixel little-endian. Bytes 11 22 33 with bytes 3 give 0x00332211, and the upper
// byte stays zero for 3-byte formats.
uint32_t LoadWord(const uint8_t* pixel, unsigned bytes)
{
    uint32_t word = 0;
    for (unsigned i = 0; i < bytes; ++i)
        word |= static_cast<uint32_t>(pixel[i]) << (8 * i);
    return word;
}

// The inverse of LoadWord. Bits above 8*bytes are dropped, so the forced X byte in WriteColor
// never reaches a 3-byte pixel.
void StoreWord(uint8_t* pixel, unsigned bytes, uint32_t word)
{
    for (unsigned i = 0; i < bytes; ++i)
        pixel[i] = static_cast<uint8_t>(word >> (8 * i));
}

// Scales the channel's integer to 0..1 by that channel's own maximum. For R5G6B5 green (shift 5, 6
// bits), a word of 0x07E0 gives 63/63 = 1.0.
float ReadChannel(uint32_t word, SChannel channel, float absent)
{
    if (channel.bits == 0)
        return absent;
    uint32_t max = (1u << channel.bits) - 1;
    return static_cast<float>((word >> channel.shift) & max) / static_cast<float>(max);
}

// Clamps the value, scales and rounds it to nearest, then masks and shifts it into place. 0.5 in a
// 5-bit red at shift 11 gives 0.5*31+0.5 = 16, and 16 << 11 = 0x8000.
uint32_t WriteChannel(SChannel channel, float value)
{
    if (channel.bits == 0)
        return 0;
    uint32_t max = (1u << channel.bits) - 1;
    float clamped = std::clamp(value, 0.0f, 1.0f);
    return (static_cast<uint32_t>(clamped * static_cast<float>(max) + 0.5f) & max) << channel.shift;
}

SColor ReadColor(const SColorLayout& layout, const uint8_t* pixel)
{
    uint32_t word = LoadWord(pixel, layout.bytes);
    SColor color;
    color.r = ReadChannel(word, layout.r, 0.0f);
    // Luminance formats spread their single value over all three colour channels, so L8 value 128
    // reads as 128/255 in r, g and b.
    color.g = layout.luminance ? color.r : ReadChannel(word, layout.g, 0.0f);
    color.b = layout.luminance ? color.r : ReadChannel(word, layout.b, 0.0f);
    color.a = ReadChannel(word, layout.a, 1.0f);
    return color;
}

void WriteColor(const SColorLayout& layout, uint8_t* pixel, const SColor& color)
{
    // Luminance formats store a weighted sum in r. Pure red in L8 becomes 0.299*255+0.5 = 76.7,
    // which truncates to 76. Their g and b have zero bits, so those channels add nothing.
    float red = layout.luminance ? 0.299f * color.r + 0.587f * color.g + 0.114f * color.b : color.r;
    uint32_t word = WriteChannel(layout.r, red) | WriteChannel(layout.g, color.g) | WriteChannel(layout.b, color.b) |
                    WriteChannel(layout.a, color.a);
    // Unused X bits of a format are written as ones, as display hardware does.
    if (layout.a.bits == 0 && layout.bytes == 4 && !layout.luminance)
        word |= 0xFF000000u;
    StoreWord(pixel, layout.bytes, word);
}

LONG Width(const RECT& rect)
{
    return rect.right - rect.left;
}
LONG Height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

// Copies whole blocks of the source format. A partial block at the right or bottom edge is rounded
// up, so a 10-pixel width with 4-wide blocks copies 3 block columns. Start indexes come from
// dividing the corners, so left 8 starts at block column 2. memmove keeps the copy correct when
// both rectangles overlap in one surface.
HRESULT CopyBlocks(const SSurfaceMemory& source, const RECT& sourceRect, SSurfaceMemory& dest, const RECT& destRect)
{
    SFormatLayout layout;
    GetFormatLayout(source.format, &layout);
    UINT columns = (static_cast<UINT>(Width(sourceRect)) + layout.blockWidth - 1) / layout.blockWidth;
    UINT rows = (static_cast<UINT>(Height(sourceRect)) + layout.blockHeight - 1) / layout.blockHeight;
    UINT sourceColumn = static_cast<UINT>(sourceRect.left) / layout.blockWidth;
    UINT sourceRow = static_cast<UINT>(sourceRect.top) / layout.blockHeight;
    UINT destColumn = static_cast<UINT>(destRect.left) / layout.blockWidth;
    UINT destRow = static_cast<UINT>(destRect.top) / layout.blockHeight;
    for (UINT row = 0; row < rows; ++row)
        std::memmove(dest.Row(destRow + row) + destColumn * layout.blockBytes,
                     source.Row(sourceRow + row) + sourceColumn * layout.blockBytes, columns * layout.blockBytes);
    return D3D_OK;
}

}  // namespace

// Rejects negative corners and empty or inverted rectangles. Right and bottom are exclusive, so
// right == width still counts as inside.
bool IsRectInside(const RECT& rect, UINT width, UINT height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           static_cast<UINT>(rect.right) <= width && static_cast<UINT>(rect.bottom) <= height;
}

// An unknown format fails. Each edge must be a multiple of the block size or equal the surface
// edge. With 4-wide blocks on a 10-wide surface, right = 10 passes even though 10 % 4 is 2, while
// right = 9 fails.
bool IsRectOnBlocks(const RECT& rect, D3DFORMAT format, UINT width, UINT height)
{
    SFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return false;
    auto onGrid = [](LONG value, UINT block, UINT edge) {
        return static_cast<UINT>(value) % block == 0 || static_cast<UINT>(value) == edge;
    };
    return onGrid(rect.left, layout.blockWidth, width) && onGrid(rect.right, layout.blockWidth, width) &&
           onGrid(rect.top, layout.blockHeight, height) && onGrid(rect.bottom, layout.blockHeight, height);
}

// Takes one of three paths. Same format and size uses CopyBlocks. Same format at another size
// needs 1x1 blocks and copies raw pixels. Different formats must both be in the colour table and
// go through SColor. Stretching picks source pixels by integer division, with no filtering.
HRESULT CopyRect(const SSurfaceMemory& source, const RECT& sourceRect, SSurfaceMemory& dest, const RECT& destRect)
{
    bool sameSize = Width(sourceRect) == Width(destRect) && Height(sourceRect) == Height(destRect);
    if (source.format == dest.format && sameSize)
        return CopyBlocks(source, sourceRect, dest, destRect);

    const SColorLayout* from = FindColorLayout(source.format);
    const SColorLayout* to = FindColorLayout(dest.format);
    bool sameFormat = source.format == dest.format;
    SFormatLayout layout;
    if (sameFormat && (!GetFormatLayout(source.format, &layout) || layout.blockWidth != 1 || layout.blockHeight != 1))
        return D3DERR_INVALIDCALL;
    if (!sameFormat && (!from || !to))
        return D3DERR_INVALIDCALL;

    // pixelBytes comes from layout, which is filled in only on the same-format path; the
    // conversion path uses the two table sizes instead.
    UINT pixelBytes = sameFormat ? layout.blockBytes : 0;
    for (LONG y = 0; y < Height(destRect); ++y) {
        // Samples the nearest lower source row. A source height of 4 into a destination height of
        // 8 gives rows 0,0,1,1,2,2,3,3; a height of 8 into 4 gives 0,2,4,6.
        LONG sy = sourceRect.top + y * Height(sourceRect) / Height(destRect);
        const uint8_t* sourceRow = source.Row(static_cast<UINT>(sy));
        uint8_t* destRow = dest.Row(static_cast<UINT>(destRect.top + y));
        for (LONG x = 0; x < Width(destRect); ++x) {
            LONG sx = sourceRect.left + x * Width(sourceRect) / Width(destRect);
            uint8_t* toPixel = destRow + static_cast<size_t>(destRect.left + x) * (sameFormat ? pixelBytes : to->bytes);
            if (sameFormat)
                std::memcpy(toPixel, sourceRow + static_cast<size_t>(sx) * pixelBytes, pixelBytes);
            else
                WriteColor(*to, toPixel, ReadColor(*from, sourceRow + static_cast<size_t>(sx) * from->bytes));
        }
    }
    return D3D_OK;
}

// D3DCOLOR holds alpha in the top byte and blue in the low byte. 0x80FF0000 becomes r 1, g 0, b 0,
// a 128/255. Depth and other formats missing from the table fail.
HRESULT FillRect(SSurfaceMemory& surface, const RECT& rect, D3DCOLOR color)
{
    const SColorLayout* layout = FindColorLayout(surface.format);
    if (!layout)
        return D3DERR_INVALIDCALL;
    SColor value{((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                 ((color >> 24) & 0xFF) / 255.0f};
    for (LONG y = rect.top; y < rect.bottom; ++y)
        for (LONG x = rect.left; x < rect.right; ++x)
            WriteColor(*layout, surface.Row(static_cast<UINT>(y)) + static_cast<size_t>(x) * layout->bytes, value);
    return D3D_OK;
}

// Formats outside the switch are left untouched. Depth or stencil is written only when its flag is
// set and the format has that part. z is clamped first, so out-of-range values saturate instead of
// wrapping.
void ClearDepthStencil(SSurfaceMemory& surface, const RECT& rect, bool depth, float z, bool stencil, DWORD value)
{
    float clamped = std::clamp(z, 0.0f, 1.0f);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        for (LONG x = rect.left; x < rect.right; ++x) {
            switch (surface.format) {
            case D3DFMT_D16:
            case D3DFMT_D16_LOCKABLE: {
                uint8_t* pixel = surface.Row(static_cast<UINT>(y)) + static_cast<size_t>(x) * 2;
                if (depth)
                    StoreWord(pixel, 2, static_cast<uint32_t>(std::lround(clamped * 65535.0f)));
                break;
            }
            case D3DFMT_D32:
            case D3DFMT_D32_LOCKABLE: {
                uint8_t* pixel = surface.Row(static_cast<UINT>(y)) + static_cast<size_t>(x) * 4;
                // The product is computed in double because a float cannot hold 4294967295
                // exactly. z 1.0 stores 0xFFFFFFFF.
                if (depth)
                    StoreWord(pixel, 4,
                              static_cast<uint32_t>(std::llround(static_cast<double>(clamped) * 4294967295.0)));
                break;
            }
            // Stores the bytes of the float itself, so the surface holds the clamped z as an IEEE
            // value.
            case D3DFMT_D32F_LOCKABLE: {
                uint8_t* pixel = surface.Row(static_cast<UINT>(y)) + static_cast<size_t>(x) * 4;
                if (depth)
                    std::memcpy(pixel, &clamped, sizeof clamped);
                break;
            }
            case D3DFMT_S8_LOCKABLE:
                // Only the low byte of value is kept, so 0x1FF stores 0xFF.
                if (stencil)
                    surface.Row(static_cast<UINT>(y))[x] = static_cast<uint8_t>(value);
                break;
            case D3DFMT_D24S8:
            case D3DFMT_D24X8:
            case D3DFMT_D24X4S4:
            case D3DFMT_D24FS8: {
                // Depth in the upper 24 bits, stencil in the low byte.
                uint8_t* pixel = surface.Row(static_cast<UINT>(y)) + static_cast<size_t>(x) * 4;
                // Reads the existing word first, so clearing only depth keeps the stencil byte and
                // clearing only stencil keeps the depth.
                uint32_t word = LoadWord(pixel, 4);
                // z 1.0 gives 16777215 << 8 = 0xFFFFFF00, and the low byte is kept.
                if (depth)
                    word = (word & 0xFFu) | (static_cast<uint32_t>(std::lround(clamped * 16777215.0f)) << 8);
                if (stencil)
                    word = (word & ~0xFFu) | (value & 0xFFu);
                StoreWord(pixel, 4, word);
                break;
            }
            default:
                break;
            }
        }
    }
}

}  // namespace Platform

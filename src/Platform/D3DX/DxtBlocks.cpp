/*
 * Decodes and encodes single 4 x 4 DXT blocks between their packed bytes and 16 float RGBA pixels.
 * A colour block is two RGB 565 end colours followed by 32 bits of 2-bit palette indices. DXT2 to
 * DXT5 put an 8-byte alpha block in front of it: 4 bits per pixel for DXT2 and DXT3, or two 8-bit
 * end alphas with 3-bit codes otherwise. Every multi-byte field is read and written byte by byte
 * as little-endian, so host byte order does not matter. The encoder takes the farthest pair of
 * pixels as end points and then gives each pixel its nearest palette entry.
 */
#include "Platform/D3DX/DxtBlocks.h"

#include <algorithm>
#include <cmath>

namespace Platform {

namespace {

// The bytes are promoted to int before shifting, so the high byte keeps all its bits.
uint32_t Load16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
uint32_t Load32(const uint8_t* p)
{
    return Load16(p) | (Load16(p + 2) << 16);
}
// Six bytes hold the 48 bits of DXT5 alpha codes (16 pixels x 3 bits).
uint64_t Load48(const uint8_t* p)
{
    return Load32(p) | (static_cast<uint64_t>(Load16(p + 4)) << 32);
}

void Store16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the low count bytes of value, lowest first.
void StoreBytes(uint8_t* p, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Channels run from 0 to 1, and alpha defaults to opaque.
struct SColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// Each field is divided by its own maximum, so 0 maps to 0.0 and 31 (63 for green) to exactly 1.0;
// e.g. 0xF800 is pure red (1, 0, 0).
SColor Expand565(uint32_t packed)
{
    return {static_cast<float>((packed >> 11) & 31) / 31.0f, static_cast<float>((packed >> 5) & 63) / 63.0f,
            static_cast<float>(packed & 31) / 31.0f, 1.0f};
}

// Each channel is clamped to 0..1 and rounded to nearest, so red 0.5 becomes 16 (15.5 rounds away
// from zero).
uint32_t Pack565(float r, float g, float b)
{
    auto field = [](float value, float top) {
        return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * top));
    };
    return (field(r, 31.0f) << 11) | (field(g, 63.0f) << 5) | field(b, 31.0f);
}

// Weighted mean of red, green and blue; the result is always opaque.
SColor Mix(const SColor& a, const SColor& b, float weightA, float weightB, float total)
{
    return {(a.r * weightA + b.r * weightB) / total, (a.g * weightA + b.g * weightB) / total,
            (a.b * weightA + b.b * weightB) / total, 1.0f};
}

// The four colours of a colour block. Without `fourColors` (DXT1 with c0 <= c1) the third is the mean of
// the ends and the fourth transparent black.
void ColorPalette(uint32_t c0, uint32_t c1, bool fourColors, SColor palette[4])
{
    palette[0] = Expand565(c0);
    palette[1] = Expand565(c1);
    if (fourColors) {
        // Four-colour mode: the middle entries lie one and two thirds of the way from c0 to c1.
        palette[2] = Mix(palette[0], palette[1], 2.0f, 1.0f, 3.0f);
        palette[3] = Mix(palette[0], palette[1], 1.0f, 2.0f, 3.0f);
    } else {
        palette[2] = Mix(palette[0], palette[1], 1.0f, 1.0f, 2.0f);
        palette[3] = SColor{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void DecodeColorBlock(const uint8_t* block, bool dxt1, float pixels[16][4])
{
    const uint32_t c0 = Load16(block);
    const uint32_t c1 = Load16(block + 2);
    const uint32_t indices = Load32(block + 4);
    SColor palette[4];
    // DXT1 chooses its mode from the order of its end colours; the colour block of DXT2 to DXT5 is
    // always read in four-colour mode, whatever the order.
    ColorPalette(c0, c1, !dxt1 || c0 > c1, palette);
    for (int i = 0; i < 16; ++i) {
        // Pixel i uses bits 2i and 2i+1, so pixel 0 sits in the lowest bits of the first index
        // byte.
        const SColor& c = palette[(indices >> (2 * i)) & 3];
        pixels[i][0] = c.r;
        pixels[i][1] = c.g;
        pixels[i][2] = c.b;
        pixels[i][3] = c.a;
    }
}

// The eight alpha values of a DXT5 alpha block, in 0 to 255.
void AlphaPalette(uint32_t a0, uint32_t a1, float palette[8])
{
    palette[0] = static_cast<float>(a0);
    palette[1] = static_cast<float>(a1);
    // With a0 > a1 there are six evenly spaced values between the ends; e.g. a0 = 255 and a1 = 0
    // give palette[2] = 6 * 255 / 7, about 218.6.
    if (a0 > a1) {
        for (int k = 2; k < 8; ++k)
            palette[k] = static_cast<float>((8 - k) * a0 + (k - 1) * a1) / 7.0f;
    } else {
        // Otherwise there are four interpolated values, and codes 6 and 7 are fixed at 0 and 255.
        for (int k = 2; k < 6; ++k)
            palette[k] = static_cast<float>((6 - k) * a0 + (k - 1) * a1) / 5.0f;
        palette[6] = 0.0f;
        palette[7] = 255.0f;
    }
}

void DecodeAlphaBlock(const uint8_t* block, bool explicitAlpha, float pixels[16][4])
{
    if (explicitAlpha) {
        // Explicit alpha uses 4 bits per pixel, and 15 maps to 1.0.
        const uint64_t bits = Load32(block) | (static_cast<uint64_t>(Load32(block + 4)) << 32);
        for (int i = 0; i < 16; ++i)
            pixels[i][3] = static_cast<float>((bits >> (4 * i)) & 15) / 15.0f;
        return;
    }
    float palette[8];
    AlphaPalette(block[0], block[1], palette);
    // Pixel i's 3-bit code is at bits 3i to 3i+2 of the six bytes after the two end alphas.
    const uint64_t codes = Load48(block + 2);
    for (int i = 0; i < 16; ++i)
        pixels[i][3] = palette[(codes >> (3 * i)) & 7] / 255.0f;
}

// Squared RGB distance; alpha is ignored.
float Distance(const SColor& c, const float* pixel)
{
    const float dr = c.r - pixel[0];
    const float dg = c.g - pixel[1];
    const float db = c.b - pixel[2];
    return dr * dr + dg * dg + db * db;
}

// The two pixels furthest apart become the ends of the colour line: a block of two colours keeps both
// exactly, and a gradient keeps its extremes.
void FarthestPair(const float pixels[16][4], const bool skip[16], int* first, int* second)
{
    // Starting below any real distance means the first pair not skipped, even a pixel paired with
    // itself, is taken. When every pixel is skipped, first and second stay as the caller set them.
    float best = -1.0f;
    for (int i = 0; i < 16; ++i)
        for (int j = i; j < 16; ++j) {
            if (skip[i] || skip[j])
                continue;
            const SColor a{pixels[i][0], pixels[i][1], pixels[i][2], 1.0f};
            const float distance = Distance(a, pixels[j]);
            if (distance > best) {
                best = distance;
                *first = i;
                *second = j;
            }
        }
}

void EncodeColorBlock(const float pixels[16][4], bool dxt1, uint8_t* block)
{
    bool transparent[16];
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i) {
        // Only DXT1 marks pixels transparent; for the other formats alpha is held in the separate
        // alpha block.
        transparent[i] = dxt1 && pixels[i][3] < 0.5f;
        anyTransparent |= transparent[i];
    }
    int first = -1;
    int second = -1;
    FarthestPair(pixels, transparent, &first, &second);
    // first stays -1 only when every pixel is transparent, and both ends are then black.
    uint32_t c0 = first < 0 ? 0 : Pack565(pixels[first][0], pixels[first][1], pixels[first][2]);
    uint32_t c1 = first < 0 ? 0 : Pack565(pixels[second][0], pixels[second][1], pixels[second][2]);
    // Four colours need c0 > c1; three colours and transparent black need c0 <= c1.
    const bool threeColors = anyTransparent;
    // Swapping is enough because the palette below is rebuilt from the swapped ends; e.g. ends
    // 0x001F and 0xF800 with no transparent pixel are swapped so 0xF800 comes first.
    if (threeColors ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    SColor palette[4];
    ColorPalette(c0, c1, !threeColors, palette);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        // Transparent pixels keep index 3, the transparent black entry of the three-colour
        // palette.
        uint32_t best = 3;
        if (!transparent[i]) {
            best = 0;
            // In three-colour mode index 3 is reserved for transparency, so opaque pixels choose
            // among the first three entries.
            const int candidates = threeColors ? 3 : 4;
            for (int k = 1; k < candidates; ++k)
                if (Distance(palette[k], pixels[i]) < Distance(palette[best], pixels[i]))
                    best = static_cast<uint32_t>(k);
        }
        indices |= best << (2 * i);
    }
    Store16(block, c0);
    Store16(block + 2, c1);
    StoreBytes(block + 4, indices, 4);
}

// For example 0.5 becomes 128 (127.5 rounds away from zero).
uint32_t AlphaByte(float alpha)
{
    return static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

void EncodeAlphaBlock(const float pixels[16][4], bool explicitAlpha, uint8_t* block)
{
    if (explicitAlpha) {
        uint64_t bits = 0;
        for (int i = 0; i < 16; ++i)
            bits |= static_cast<uint64_t>(std::lround(std::clamp(pixels[i][3], 0.0f, 1.0f) * 15.0f)) << (4 * i);
        StoreBytes(block, bits, 8);
        return;
    }
    // a0 collects the largest alpha and a1 the smallest, so a0 >= a1. AlphaPalette therefore uses
    // the eight-value mode unless every alpha is equal; in that case it gives four copies of that
    // value plus 0 and 255.
    uint32_t a0 = 0;
    uint32_t a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, AlphaByte(pixels[i][3]));
        a1 = std::min(a1, AlphaByte(pixels[i][3]));
    }
    float palette[8];
    AlphaPalette(a0, a1, palette);
    uint64_t codes = 0;
    for (int i = 0; i < 16; ++i) {
        const float alpha = static_cast<float>(AlphaByte(pixels[i][3]));
        uint64_t best = 0;
        // Only a strictly smaller distance wins, so ties go to the lower code.
        for (int k = 1; k < 8; ++k)
            if (std::fabs(palette[k] - alpha) < std::fabs(palette[best] - alpha))
                best = static_cast<uint64_t>(k);
        codes |= best << (3 * i);
    }
    block[0] = static_cast<uint8_t>(a0);
    block[1] = static_cast<uint8_t>(a1);
    StoreBytes(block + 2, codes, 6);
}

}  // namespace

// The colour block is decoded first because it writes alpha into every pixel, and the alpha block
// then overwrites it. Any format other than DXT1, DXT2 and DXT3 has its alpha read as interpolated
// DXT5 alpha.
void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, float pixels[16][4])
{
    if (format == D3DFMT_DXT1) {
        DecodeColorBlock(block, true, pixels);
        return;
    }
    DecodeColorBlock(block + 8, false, pixels);
    DecodeAlphaBlock(block, format == D3DFMT_DXT2 || format == D3DFMT_DXT3, pixels);
}

// DXT1 writes 8 bytes and the other formats 16, alpha first, so block must be that large.
void EncodeDxtBlock(D3DFORMAT format, const float pixels[16][4], uint8_t* block)
{
    if (format == D3DFMT_DXT1) {
        EncodeColorBlock(pixels, true, block);
        return;
    }
    EncodeAlphaBlock(pixels, format == D3DFMT_DXT2 || format == D3DFMT_DXT3, block);
    EncodeColorBlock(pixels, false, block + 8);
}

}  // namespace Platform

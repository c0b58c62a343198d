// Pixel formats: converting images into the format a texture asks for, reading every kind of pixel back,
// DXT blocks and dithering.
#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3DX/TexturePixels.h"
#include "TextureFixture.h"

namespace {

using Platform::SColorImage;

// One pixel with alpha 0x40, red 0xFF, green 0x80, blue 0x00.
const Bytes kOrangePixel = ArgbBytes({0x40FF8000});

using TexturePixels = TextureTest;

// One 1x1 A8R8G8B8 file is converted to each requested format and the first bytes of the level are
// compared little-endian; for example, R5G6B5 packs 31 << 11 | 32 << 5 | 0 = 0xFC00, stored as 00
// FC.
TEST_F(TexturePixels, ConvertsToTheRequestedFormatWithItsDocumentedLayout)
{
    const struct {
        D3DFORMAT format;
        Bytes expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x00, 0x80, 0xFF, 0x40}},  // memory order B, G, R, A
        {D3DFMT_X8R8G8B8, {0x00, 0x80, 0xFF, 0xFF}},  // the unused byte is written as ones
        {D3DFMT_A8B8G8R8, {0xFF, 0x80, 0x00, 0x40}},
        {D3DFMT_R8G8B8, {0x00, 0x80, 0xFF}},
        {D3DFMT_R5G6B5, {0x00, 0xFC}},    // 31, 32 (128/255 x 63 rounded), 0
        {D3DFMT_X1R5G5B5, {0x00, 0xFE}},  // 1, 31, 16, 0
        {D3DFMT_A1R5G5B5, {0x00, 0x7E}},  // alpha 0x40 rounds to 0
        {D3DFMT_A4R4G4B4, {0x80, 0x4F}},  // 4, 15, 8, 0
        {D3DFMT_A8R3G3B2, {0xF0, 0x40}},  // 7, 4, 0 and alpha 0x40
        {D3DFMT_L8, {0x92}},              // 0.2126 + 0.7152 x 128/255 = 0.5716 -> 146
        {D3DFMT_A8L8, {0x92, 0x40}},
        {D3DFMT_A8, {0x40}},
        {D3DFMT_A16B16G16R16F, {0x00, 0x3C, 0x04, 0x38, 0x00, 0x00, 0x04, 0x34}},  // 1.0, 0.50196, 0, 0.25098
    };
    const Bytes file = MakeDds(1, 1, 1, kDdsArgb8, kOrangePixel);
    for (const auto& c : cases) {
        SCOPED_TRACE(Platform::FormatName(c.format));
        const auto texture = Load(file, c.format);
        ASSERT_TRUE(texture);
        EXPECT_EQ(LevelDesc(texture.Get()).Format, c.format);
        EXPECT_EQ(LevelBytes(texture.Get(), 0, static_cast<UINT>(c.expected.size()), 1), c.expected);
    }
}

TEST_F(TexturePixels, ReadsEveryKindOfPixelAsColour)
{
    const struct {
        const char* name;
        SDdsPixelFormat pf;
        Bytes pixel;
        D3DFORMAT fileFormat;
        uint32_t expected;
    } cases[] = {
        {"R5G6B5", kDdsRgb565, {0x1F, 0xF8}, D3DFMT_R5G6B5, 0xFFFF00FF},
        {"A4R4G4B4", {0x41, 0, 16, {0xF00, 0xF0, 0xF, 0xF000}}, {0x0F, 0x8F}, D3DFMT_A4R4G4B4, 0x88FF00FF},
        {"A1R5G5B5", {0x41, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}}, {0x00, 0x7C}, D3DFMT_A1R5G5B5, 0x00FF0000},
        {"X8R8G8B8", {0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}}, {0x10, 0x20, 0x30, 0x00}, D3DFMT_X8R8G8B8, 0xFF302010},
        {"L8", {0x20000, 0, 8, {0xFF, 0, 0, 0}}, {0x80}, D3DFMT_L8, 0xFF808080},
        {"A8", {0x2, 0, 8, {0, 0, 0, 0xFF}}, {0x80}, D3DFMT_A8, 0x80000000},
        {"A8L8", {0x20001, 0, 16, {0xFF, 0, 0, 0xFF00}}, {0x40, 0x80}, D3DFMT_A8L8, 0x80404040},
        // Missing colour channels read as 1, as Direct3D samples them.
        {"G16R16", {0x40, 0, 32, {0xFFFF, 0xFFFF0000u, 0, 0}}, {0xFF, 0xFF, 0x00, 0x00}, D3DFMT_G16R16, 0xFFFF00FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        // Each file is converted to A8R8G8B8 while info receives the file's own format; for
        // A4R4G4B4 the bytes 0F 8F read as 0x8F0F, so alpha 8, red F, green 0 and blue F are each
        // scaled by 17 to give 0x88FF00FF.
        const auto texture = Load(MakeDds(1, 1, 1, c.pf, c.pixel), D3DFMT_A8R8G8B8, D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                  D3DX_FILTER_NONE, D3DX_DEFAULT, &info);
        ASSERT_TRUE(texture);
        EXPECT_EQ(info.Format, c.fileFormat);
        EXPECT_EQ(Argb(texture.Get())[0], c.expected) << std::hex << Argb(texture.Get())[0];
    }
}

// A colour of the DXT1 palette worked out from the documented formula in floating point, as 8-bit ARGB.
uint32_t Mix565(uint32_t c0, uint32_t c1, float w0, float w1)
{
    // Takes the bits-wide field at shift from each end point, scales it to 0..1, averages with
    // weights w0 and w1 and rounds back to 8 bits; Mix565(0xF800, 0x07FF, 2, 1) gives red 2/3 x
    // 255 = 170 with green and blue 1/3 x 255 = 85, so 0xFFAA5555.
    auto channel = [&](int shift, int bits) {
        const float top = static_cast<float>((1 << bits) - 1);
        const float a = static_cast<float>((c0 >> shift) & ((1u << bits) - 1)) / top;
        const float b = static_cast<float>((c1 >> shift) & ((1u << bits) - 1)) / top;
        return static_cast<uint32_t>(std::lround((a * w0 + b * w1) / (w0 + w1) * 255.0f));
    };
    // Red is the 5 bits at 11, green the 6 bits at 5 and blue the 5 bits at 0, while alpha is
    // always opaque.
    return 0xFF000000u | (channel(11, 5) << 16) | (channel(5, 6) << 8) | channel(0, 5);
}

TEST_F(TexturePixels, DecodesDxt1BlocksByTheDocumentedFormula)
{
    const uint32_t red = 0xF800;
    const uint32_t teal = 0x07FF;
    // Pixels 0 to 3 take indices 0, 1, 2, 3; the other twelve index 0.
    const Bytes indices = {0xE4, 0x00, 0x00, 0x00};
    {
        SCOPED_TRACE("four colours: c0 > c1");
        // A DXT1 block holds c0 and c1 as little-endian 16-bit values followed by the four index
        // bytes; here c0 0xF800 is larger than c1 0x07FF, which selects the four-colour palette.
        Bytes block = {static_cast<uint8_t>(red), static_cast<uint8_t>(red >> 8), static_cast<uint8_t>(teal),
                       static_cast<uint8_t>(teal >> 8)};
        Append(block, indices);
        const auto texture = Load(MakeDds(4, 4, 1, kDdsDxt1, block), D3DFMT_A8R8G8B8);
        const std::vector<uint32_t> pixels = Argb(texture.Get());
        EXPECT_EQ(pixels[0], 0xFFFF0000u);
        EXPECT_EQ(pixels[1], 0xFF00FFFFu);
        EXPECT_EQ(pixels[2], Mix565(red, teal, 2, 1));  // (2 c0 + c1) / 3
        EXPECT_EQ(pixels[3], Mix565(red, teal, 1, 2));  // (c0 + 2 c1) / 3
        // Pixel 15, the bottom-right one, has index 0 and so reads c0.
        EXPECT_EQ(pixels[15], 0xFFFF0000u);
    }
    {
        SCOPED_TRACE("three colours and transparent: c0 <= c1");
        // Swapping the end points makes c0 0x07FF smaller than c1, so index 2 is the midpoint and
        // index 3 transparent; the midpoint is 0.5 x 255 = 127.5 per channel, rounded to
        // 0xFF808080.
        Bytes block = {static_cast<uint8_t>(teal), static_cast<uint8_t>(teal >> 8), static_cast<uint8_t>(red),
                       static_cast<uint8_t>(red >> 8)};
        Append(block, indices);
        const auto texture = Load(MakeDds(4, 4, 1, kDdsDxt1, block), D3DFMT_A8R8G8B8);
        const std::vector<uint32_t> pixels = Argb(texture.Get());
        EXPECT_EQ(pixels[2], Mix565(teal, red, 1, 1));  // (c0 + c1) / 2
        EXPECT_EQ(pixels[3], 0x00000000u);              // transparent black
    }
}

TEST_F(TexturePixels, KeepsDxtDataAsItIsWhenTheTextureTakesTheFileFormat)
{
    const Bytes block = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x2C, 0x3D, 0x4E};
    // With the default D3DFMT_UNKNOWN the texture takes the file's DXT1 format, and a 4x4 level is
    // one row holding a single 8-byte block, so LevelBytes reads 8 bytes from 1 row.
    const auto texture = Load(MakeDds(4, 4, 1, kDdsDxt1, block));
    EXPECT_EQ(LevelDesc(texture.Get()).Format, D3DFMT_DXT1);
    EXPECT_EQ(LevelBytes(texture.Get(), 0, 8, 1), block);
}

// Encoding into DXT and decoding again keeps colours the blocks can hold exactly.
TEST(DxtBlocks, RoundTripKeepsTwoColourBlocksAndAlpha)
{
    SColorImage image;
    image.Allocate(6, 5);  // partial blocks on the right and at the bottom
    // A checkerboard of pure red and pure blue with alpha x / 5, i.e. 0, 0.2, 0.4, 0.6, 0.8 and 1
    // across each row; no block holds more than these two colours, which 5:6:5 end points store
    // exactly, so red and blue are compared without tolerance.
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            float* p = image.At(x, y);
            const bool red = (x + y) % 2 == 0;
            p[0] = red ? 1.0f : 0.0f;
            p[2] = red ? 0.0f : 1.0f;
            p[3] = static_cast<float>(x) / 5.0f;
        }
    const struct {
        D3DFORMAT format;
        float alphaTolerance;
    } cases[] = {{D3DFMT_DXT1, -1.0f}, {D3DFMT_DXT3, 1.0f / 30.0f}, {D3DFMT_DXT5, 1.0f / 14.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Platform::FormatName(c.format));
        const size_t pitch = Platform::SurfaceRowBytes(c.format, image.width);
        Bytes blocks(pitch * Platform::SurfaceRowCount(c.format, image.height));
        Platform::EncodeSurface(image, c.format, blocks.data(), pitch, false);
        SColorImage decoded;
        Platform::DecodeSurface(c.format, blocks.data(), pitch, image.width, image.height, &decoded);
        for (UINT y = 0; y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x) {
                const float* want = image.At(x, y);
                const float* got = decoded.At(x, y);
                if (c.format == D3DFMT_DXT1) {
                    // Alpha under one half becomes transparent black, the rest opaque.
                    const bool opaque = want[3] >= 0.5f;
                    // With alpha x / 5, columns 0 to 2 must read 0 and columns 3 to 5 must read 1.
                    EXPECT_EQ(got[3], opaque ? 1.0f : 0.0f) << x << "," << y;
                    if (!opaque)
                        continue;
                } else {
                    EXPECT_NEAR(got[3], want[3], c.alphaTolerance) << x << "," << y;
                }
                EXPECT_EQ(got[0], want[0]) << x << "," << y;
                EXPECT_EQ(got[2], want[2]) << x << "," << y;
            }
    }
}

TEST_F(TexturePixels, DitherSpreadsAColourBetweenTheTwoNearestLevels)
{
    Bytes grey;
    for (int i = 0; i < 16; ++i)
        Append(grey, ArgbBytes({0xFF808080}));  // 128/255 x 15 = 7.53
    const Bytes file = MakeDds(4, 4, 1, kDdsArgb8, grey);
    // Loads the grey file as A4R4G4B4 with the given filter and lists the red nibble of each of
    // the 16 pixels; in each little-endian 16-bit pixel the second byte holds alpha in its high
    // nibble and red in its low nibble.
    auto redNibbles = [&](DWORD filter) {
        const auto texture = Load(file, D3DFMT_A4R4G4B4, D3DX_DEFAULT, D3DX_DEFAULT, 1, filter);
        const Bytes bytes = LevelBytes(texture.Get(), 0, 8, 4);
        std::string nibbles;
        for (size_t i = 1; i < bytes.size(); i += 2)
            nibbles += static_cast<char>('0' + (bytes[i] & 0xF));
        return nibbles;
    };
    // Without dithering, every pixel rounds 7.53 up to 8.
    EXPECT_EQ(redNibbles(D3DX_FILTER_NONE), std::string(16, '8'));
    const std::string dithered = redNibbles(D3DX_FILTER_NONE | D3DX_FILTER_DITHER);
    // With dithering, exactly half the pixels take each of the two nearest levels, 7 and 8.
    EXPECT_EQ(std::count(dithered.begin(), dithered.end(), '7'), 8) << dithered;
    EXPECT_EQ(std::count(dithered.begin(), dithered.end(), '8'), 8) << dithered;
}

}  // namespace

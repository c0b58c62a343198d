// Pixels of the handled formats read and written through one colour, and the copies, fills and alpha
// conversions built on them.
#include <gtest/gtest.h>

#include <tuple>

#include "Graphics/PixelFormats.h"
#include "Graphics/TexMap.h"
#include "TexMapFixture.h"

namespace {

// One pixel of raw bytes in the given format and the colour ReadPixelColor should make of it; the
// label names the generated test.
struct SReadCase {
    const char* label;
    D3DFORMAT format;
    Bytes pixel;
    D3DXCOLOR expected;
};

class PixelReadTest : public ::testing::TestWithParam<SReadCase> {};

TEST_P(PixelReadTest, ReadsEveryChannelByTheFormatsTable)
{
    const SReadCase& c = GetParam();
    // Every channel starts at -1, a value no case expects, so any channel the read leaves unset
    // fails its check.
    D3DXCOLOR color(-1.0f, -1.0f, -1.0f, -1.0f);
    ReadPixelColor(c.pixel.data(), c.format, 0, color);
    EXPECT_FLOAT_EQ(color.r, c.expected.r);
    EXPECT_FLOAT_EQ(color.g, c.expected.g);
    EXPECT_FLOAT_EQ(color.b, c.expected.b);
    EXPECT_FLOAT_EQ(color.a, c.expected.a);
}

// Divisor for eight-bit channels, so 128 / k255 is what a byte of 0x80 reads as.
constexpr float k255 = 255.0f;

// Multi-byte pixels are little-endian, so the first byte is the lowest. For example, A8R3G3B2
// 0x80E3 splits into alpha 0x80, red 111, green 000 and blue 11, giving 1, 0 and 1. L6V5U5 0xFC1F
// puts U 31 into red, V 0 into green and L 63 into blue. X4R4G4B4 0x1234 reads its X nibble 1 as
// alpha 1/15. Formats with no alpha bits read alpha as 0, and V8U8 reads 0x80 as 128/255, not as a
// signed value.
INSTANTIATE_TEST_SUITE_P(
    ElevenFormats, PixelReadTest,
    ::testing::Values(
        SReadCase{"A8R8G8B8", D3DFMT_A8R8G8B8, {0x00, 0x40, 0xFF, 0x80}, {1.0f, 64 / k255, 0.0f, 128 / k255}},
        SReadCase{"X8R8G8B8_XByteIsAlpha", D3DFMT_X8R8G8B8, {0, 0, 0, 0x80}, {0.0f, 0.0f, 0.0f, 128 / k255}},
        SReadCase{"R8G8B8_ThreeBytesNoAlpha",
                  D3DFMT_R8G8B8,
                  {0x10, 0x20, 0x30},
                  {0x30 / k255, 0x20 / k255, 0x10 / k255, 0.0f}},
        SReadCase{"R5G6B5_WhiteHasNoAlpha", D3DFMT_R5G6B5, {0xFF, 0xFF}, {1.0f, 1.0f, 1.0f, 0.0f}},
        SReadCase{"X1R5G5B5_XBitIsAlpha", D3DFMT_X1R5G5B5, {0x00, 0xFC}, {1.0f, 0.0f, 0.0f, 1.0f}},
        SReadCase{"A1R5G5B5", D3DFMT_A1R5G5B5, {0xFF, 0x7F}, {1.0f, 1.0f, 1.0f, 0.0f}},
        SReadCase{"A4R4G4B4", D3DFMT_A4R4G4B4, {0x40, 0xF8}, {8 / 15.0f, 4 / 15.0f, 0.0f, 1.0f}},
        SReadCase{
            "X4R4G4B4_XBitsAreAlpha", D3DFMT_X4R4G4B4, {0x34, 0x12}, {2 / 15.0f, 3 / 15.0f, 4 / 15.0f, 1 / 15.0f}},
        SReadCase{"A8R3G3B2", D3DFMT_A8R3G3B2, {0xE3, 0x80}, {1.0f, 0.0f, 1.0f, 128 / k255}},
        SReadCase{"V8U8_UnsignedUAndV", D3DFMT_V8U8, {0x80, 0x40}, {128 / k255, 64 / k255, 0.0f, 0.0f}},
        SReadCase{"L6V5U5", D3DFMT_L6V5U5, {0x1F, 0xFC}, {1.0f, 0.0f, 1.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.label); });

// For an unhandled format the colour passed in comes back untouched, so the caller sees whatever
// it preset; each channel is given a distinct value so any overwrite shows.
TEST(PixelRead, UnhandledFormatLeavesTheColourAsItWas)
{
    const Bytes pixel = {0xFF, 0xFF, 0xFF, 0xFF};
    for (D3DFORMAT format : {D3DFMT_A8, D3DFMT_R3G3B2, D3DFMT_DXT1, D3DFMT_L8}) {
        D3DXCOLOR color(0.25f, 0.5f, 0.75f, 0.125f);
        ReadPixelColor(pixel.data(), format, 0, color);
        EXPECT_EQ(color, D3DXCOLOR(0.25f, 0.5f, 0.75f, 0.125f)) << format;
    }
}

// One pixel before a write, the colour written, and the exact bytes expected after it.
struct SWriteCase {
    const char* label;
    D3DFORMAT format;
    Bytes before;
    D3DXCOLOR color;
    Bytes after;
};

class PixelWriteTest : public ::testing::TestWithParam<SWriteCase> {};

TEST_P(PixelWriteTest, WritesColourTruncatedAndKeepsOtherBits)
{
    const SWriteCase& c = GetParam();
    Bytes pixel = c.before;  // exactly one pixel, so a write past it shows under the address checker
    WritePixelColor(pixel.data(), c.format, 0, c.color);
    EXPECT_EQ(pixel, c.after);
}

// Writes scale each channel by its field's maximum and truncate, and bits the colour does not
// supply stay as they were. With A8R8G8B8, green 0.5 x 255 = 127.5 becomes 0x7F, while the alpha
// byte 0x40 stays even though alpha 1 is given. A4R4G4B4 keeps nibble 0xA over alpha 0. V8U8 takes
// U from red and V from green, and L6V5U5 takes L from blue. R8G8B8 overwrites all three bytes,
// blue 0.5 becoming 0x7F in the first.
INSTANTIATE_TEST_SUITE_P(
    Conversions, PixelWriteTest,
    ::testing::Values(
        // green 0.5 x 63 = 31.5 truncates to 31: 0xF800 | 31 << 5
        SWriteCase{"R5G6B5_HalfGreenTruncates", D3DFMT_R5G6B5, {0, 0}, {1.0f, 0.5f, 0.0f, 1.0f}, {0xE0, 0xFB}},
        SWriteCase{"NoRoundingAt0999", D3DFMT_R5G6B5, {0, 0}, {0.999f, 0.0f, 0.0f, 0.0f}, {0x00, 30 << 3}},
        // 1.5 x 31 = 46, whose low five bits are 14
        SWriteCase{"NoClampingAbove1", D3DFMT_R5G6B5, {0, 0}, {1.5f, 0.0f, 0.0f, 0.0f}, {0x00, 14 << 3}},
        SWriteCase{"A4R4G4B4_KeepsTopNibble", D3DFMT_A4R4G4B4, {0x00, 0xA0}, {1.0f, 1.0f, 1.0f, 0.0f}, {0xFF, 0xAF}},
        SWriteCase{"A8R8G8B8_KeepsAlphaByte",
                   D3DFMT_A8R8G8B8,
                   {0, 0, 0, 0x40},
                   {1.0f, 0.5f, 0.0f, 1.0f},
                   {0x00, 0x7F, 0xFF, 0x40}},
        SWriteCase{"X1R5G5B5_KeepsXBit", D3DFMT_X1R5G5B5, {0x00, 0x80}, {0.0f, 0.0f, 1.0f, 0.0f}, {0x1F, 0x80}},
        SWriteCase{"A8R3G3B2_KeepsAlphaByte", D3DFMT_A8R3G3B2, {0x00, 0x55}, {1.0f, 1.0f, 1.0f, 0.0f}, {0xFF, 0x55}},
        SWriteCase{"V8U8", D3DFMT_V8U8, {0, 0}, {0.5f, 1.0f, 1.0f, 1.0f}, {0x7F, 0xFF}},
        SWriteCase{"L6V5U5", D3DFMT_L6V5U5, {0, 0}, {1.0f, 0.0f, 1.0f, 1.0f}, {0x1F, 0xFC}},
        SWriteCase{"R8G8B8_ThreeBytes", D3DFMT_R8G8B8, {1, 2, 3}, {1.0f, 0.0f, 0.5f, 1.0f}, {0x7F, 0x00, 0xFF}},
        SWriteCase{"UnhandledFormatUnchanged", D3DFMT_A8, {0x12}, {1.0f, 1.0f, 1.0f, 1.0f}, {0x12}}),
    [](const auto& info) { return std::string(info.param.label); });

// The pixel index is multiplied by three bytes, not rounded up to four: index 2 starts at byte 6,
// and index 1 covers bytes 4 to 6, read as blue 4, green 5 and red 6.
TEST(PixelAddressing, ThreeBytePixelsAreAddressedByThreeBytes)
{
    Bytes row = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    WritePixelColor(row.data(), D3DFMT_R8G8B8, 2, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(row, (Bytes{1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 0xFF}));
    D3DXCOLOR color;
    ReadPixelColor(row.data(), D3DFMT_R8G8B8, 1, color);
    EXPECT_FLOAT_EQ(color.r, 6 / k255);
    EXPECT_FLOAT_EQ(color.b, 4 / k255);
}

// --- Surfaces and textures ---

class PixelTextureTest : public TexMapTest {
protected:
    // Reads the little-endian pixel at (x, y) of one level through a read-only lock, stepping rows
    // by the locked pitch rather than by the width.
    static uint32_t Pixel(IDirect3DTexture9* texture, UINT level, UINT x, UINT y)
    {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
        // Only the two 32-bit formats count as four bytes; every other format is read as two,
        // which covers the 16-bit formats these tests check.
        const UINT bytes = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
        uint32_t value = 0;
        for (UINT i = 0; i < bytes; ++i)
            value |= uint32_t(row[x * bytes + i]) << (8 * i);
        texture->UnlockRect(level);
        return value;
    }
    // Writes the low bytes of value into every pixel of every level, using the same byte-width
    // rule as Pixel, so a 16-bit format takes only the low 16 bits.
    static void Fill(IDirect3DTexture9* texture, uint32_t value)
    {
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            texture->LockRect(level, &locked, nullptr, 0);
            const UINT bytes = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    for (UINT i = 0; i < bytes; ++i)
                        static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x * bytes + i] =
                            static_cast<uint8_t>(value >> (8 * i));
            texture->UnlockRect(level);
        }
    }
};

// The source colour replaces the destination's red, green and blue, while the destination's alpha
// 0x40 stays, giving 0x40102030.
TEST_F(PixelTextureTest, CopyReplacesColourAndKeepsDestinationAlpha)
{
    // The recording device pads each row by 12 bytes; checking pixel (3, 3) then shows whether the
    // copy steps each row by the locked pitch.
    device->SetPitchPadding(12);
    auto source = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
    Fill(source.Get(), 0xFF102030);
    Fill(destination.Get(), 0x40FFFFFF);
    EXPECT_TRUE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_EQ(Pixel(destination.Get(), 0, 3, 3), 0x40102030u);
}

TEST_F(PixelTextureTest, CopyConvertsBetweenFormats)
{
    auto source = MakeTexture(2, 2, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(2, 2, D3DFMT_A4R4G4B4);
    Fill(source.Get(), 0x00FF8000);
    // The alpha nibble 7 set here is what the converted result must keep.
    Fill(destination.Get(), 0x7000);
    EXPECT_TRUE(CopyTexturePixels(destination.Get(), source.Get()));
    // red 15, green 128/255 x 15 = 7.5 -> 7, blue 0, alpha nibble kept
    EXPECT_EQ(Pixel(destination.Get(), 0, 1, 1), 0x7F70u);
}

// An 8x8 source into a 4x4 destination fills the shared 4x4 area, so (3, 3) turns blue, yet the
// call still reports failure.
TEST_F(PixelTextureTest, CopyOfDifferentSizesCopiesTheCommonAreaAndFails)
{
    auto source = MakeTexture(8, 8, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
    Fill(source.Get(), 0xFF0000FF);
    Fill(destination.Get(), 0xFF000000);
    EXPECT_FALSE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_EQ(Pixel(destination.Get(), 0, 3, 3), 0xFF0000FFu);
}

// With four source levels and three destination levels, the three shared levels are copied, level
// 2 included, and the mismatch makes the result false.
TEST_F(PixelTextureTest, CopyOfDifferentLevelCountsCopiesTheCommonLevelsAndFails)
{
    auto source = MakeTexture(8, 8, D3DFMT_A8R8G8B8, 4);
    auto destination = MakeTexture(8, 8, D3DFMT_A8R8G8B8, 3);
    Fill(source.Get(), 0xFF00FF00);
    Fill(destination.Get(), 0xFF000000);
    EXPECT_FALSE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_EQ(Pixel(destination.Get(), 2, 1, 1), 0xFF00FF00u);
}

// A compressed source is rejected with a log line before any surface or texture lock, and the copy
// reports failure.
TEST_F(PixelTextureTest, DxtSourceIsRefusedWithoutLocking)
{
    auto source = MakeTexture(8, 8, D3DFMT_DXT5);
    auto destination = MakeTexture(8, 8, D3DFMT_A8R8G8B8);
    device->ClearCalls();
    EXPECT_FALSE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_NE(NewLog().find("FAILED to read info from DXT texture!\n"), std::string::npos);
    EXPECT_EQ(device->CountCalls("IDirect3DSurface9::LockRect"), 0u);
    EXPECT_EQ(device->CountCalls("IDirect3DTexture9::LockRect"), 0u);
}

// A compressed destination is accepted and the call returns true, yet its first block comes back
// unchanged.
TEST_F(PixelTextureTest, DxtDestinationIsLockedAndLeftUnchanged)
{
    auto source = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
    auto destination = MakeTexture(4, 4, D3DFMT_DXT1);
    Fill(source.Get(), 0xFFFFFFFF);
    D3DLOCKED_RECT locked{};
    destination->LockRect(0, &locked, nullptr, 0);
    // Eight bytes are the single DXT1 block that covers the 4x4 level.
    const Bytes before(static_cast<uint8_t*>(locked.pBits), static_cast<uint8_t*>(locked.pBits) + 8);
    destination->UnlockRect(0);
    EXPECT_TRUE(CopyTexturePixels(destination.Get(), source.Get()));
    destination->LockRect(0, &locked, nullptr, 0);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(locked.pBits), static_cast<uint8_t*>(locked.pBits) + 8), before);
    destination->UnlockRect(0);
}

// The L8 source is not a handled read, so the copied colour stays black; the destination becomes
// black with its alpha 0x80 kept, and the call still succeeds.
TEST_F(PixelTextureTest, UnhandledSourceFormatCopiesBlackAndKeepsAlpha)
{
    auto source = MakeTexture(2, 2, D3DFMT_L8);
    auto destination = MakeTexture(2, 2, D3DFMT_A8R8G8B8);
    Fill(destination.Get(), 0x80FFFFFF);
    EXPECT_TRUE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_EQ(Pixel(destination.Get(), 0, 1, 1), 0x80000000u);
}

TEST_F(PixelTextureTest, FailedLocksAreLoggedAndTheCopyGoesOnWithTheNextLevel)
{
    auto source = MakeTexture(4, 4, D3DFMT_A8R8G8B8, 2);
    auto destination = MakeTexture(4, 4, D3DFMT_A8R8G8B8, 2);
    Fill(source.Get(), 0xFF123456);
    // The first surface lock fails. The destination's level 0 is locked first, so the destination
    // message is logged, and level 1 is still copied afterwards.
    device->FailOnce("IDirect3DSurface9::LockRect", D3DERR_INVALIDCALL);
    EXPECT_FALSE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_NE(NewLog().find("FAILED to lock destination texture!\n"), std::string::npos);
    EXPECT_EQ(Pixel(destination.Get(), 1, 0, 0) & 0xFFFFFF, 0x123456u);

    device->ClearCalls();
    // The extra argument lets one lock through before failing, so this time the source lock fails
    // after the destination was locked.
    device->FailOnce("IDirect3DSurface9::LockRect", D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(CopyTexturePixels(destination.Get(), source.Get()));
    EXPECT_NE(NewLog().find("FAILED to lock source texture!\n"), std::string::npos);
    // The failed lock has no matching unlock; every lock that succeeded, the destination's
    // included, is paired with one.
    EXPECT_EQ(device->CountCalls("IDirect3DSurface9::UnlockRect"),
              device->CountCalls("IDirect3DSurface9::LockRect") - 1)
        << "the destination is unlocked after the source failed";
}

// The alpha bit comes from the mean of the three vector components. Column 0 averages 1 and sets
// the bit; column 1 averages 2.9 / 3 ≈ 0.967, which truncates to 0.
TEST_F(PixelTextureTest, VectorFillWritesMeanAsAlpha)
{
    auto texture = MakeTexture(2, 1, D3DFMT_A1R5G5B5);
    // The outer index is the column x and the inner one is the row y, so this is two columns of
    // one pixel each.
    ColumnArray columns = {{D3DXVECTOR3(1.0f, 1.0f, 1.0f)}, {D3DXVECTOR3(1.0f, 1.0f, 0.9f)}};
    FillTextureFromArray(texture.Get(), columns);
    EXPECT_EQ(Pixel(texture.Get(), 0, 0, 0), 0xFFFFu);
    EXPECT_EQ(Pixel(texture.Get(), 0, 1, 0) & 0x8000, 0u);
}

// The array is smaller than both levels, and each level starts reading at columns[0][0], so the
// 2x2 level 1 gets the same three colours as level 0.
TEST_F(PixelTextureTest, ArrayFillStartsEveryLevelAtTheFirstElementAndStaysInsideTheArray)
{
    auto texture = MakeTexture(4, 4, D3DFMT_X8R8G8B8, 2);
    Fill(texture.Get(), 0x11111111);
    // Two columns of two: pixels beyond them are left alone.
    const ColumnArray columns = {{D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)},
                                 {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0)}};
    FillTextureFromArray(texture.Get(), columns);
    for (UINT level = 0; level < 2; ++level) {
        EXPECT_EQ(Pixel(texture.Get(), level, 0, 0), 0x55FF0000u) << level;  // alpha a third of 255, 85
        EXPECT_EQ(Pixel(texture.Get(), level, 0, 1), 0x5500FF00u) << level;
        EXPECT_EQ(Pixel(texture.Get(), level, 1, 0), 0x550000FFu) << level;
    }
    EXPECT_EQ(Pixel(texture.Get(), 0, 3, 3), 0x11111111u);
}

// The function is called once per pixel, with x in the outer loop and y in the inner one. Only x
// == 3 returns red, so pixel (3, 1) reads 0xF800 in R5G6B5.
TEST_F(PixelTextureTest, FunctionFillVisitsColumnsThenRows)
{
    auto texture = MakeTexture(4, 2, D3DFMT_R5G6B5);
    std::vector<std::tuple<int, int, int>> calls;
    FillTextureFromFunction(texture.Get(), [&](int level, int x, int y) {
        calls.emplace_back(level, x, y);
        return D3DXVECTOR3(x == 3 ? 1.0f : 0.0f, 0.0f, 0.0f);
    });
    // Four by two pixels on the one level make eight calls.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], std::make_tuple(0, 0, 0));
    EXPECT_EQ(calls[1], std::make_tuple(0, 0, 1));
    EXPECT_EQ(calls[2], std::make_tuple(0, 1, 0));
    EXPECT_EQ(calls[7], std::make_tuple(0, 3, 1));
    EXPECT_EQ(Pixel(texture.Get(), 0, 3, 1), 0xF800u);
}

// For an unhandled format both surface fills return D3D_OK, which is 0, without locking. For a
// handled format a failed lock's error is passed back, and the next call, whose lock succeeds,
// writes opaque red.
TEST_F(PixelTextureTest, SurfaceFillOfUnhandledFormatReturnsZeroWithoutLocking)
{
    auto texture = MakeTexture(4, 4, D3DFMT_A8);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    device->ClearCalls();
    EXPECT_EQ(FillSurfaceWithColor(surface, D3DXCOLOR(1, 1, 1, 1)), 0);
    EXPECT_EQ(FillSurfaceFromArray(surface, ColumnArray(4, std::vector<D3DXVECTOR3>(4))), 0);
    EXPECT_EQ(device->CountCalls("IDirect3DSurface9::LockRect"), 0u);

    device->FailOnce("IDirect3DSurface9::LockRect", D3DERR_INVALIDCALL);
    auto handled = MakeTexture(2, 2, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* handledSurface = nullptr;
    ASSERT_EQ(handled->GetSurfaceLevel(0, &handledSurface), D3D_OK);
    EXPECT_EQ(FillSurfaceWithColor(handledSurface, D3DXCOLOR(1, 0, 0, 1)), D3DERR_INVALIDCALL);
    EXPECT_EQ(FillSurfaceWithColor(handledSurface, D3DXCOLOR(1, 0, 0, 1)), D3D_OK);
    EXPECT_EQ(Pixel(handled.Get(), 0, 1, 1), 0xFFFF0000u);
    // GetSurfaceLevel added a reference to each surface; releasing both here lets the fixture's
    // release check pass.
    handledSurface->Release();
    surface->Release();
}

// Alpha becomes the pixel's luminance on every level: white with alpha 0 turns fully opaque at
// levels 0 and 1.
TEST_F(PixelTextureTest, AlphaFromLuminance)
{
    auto argb = MakeTexture(2, 1, D3DFMT_A8R8G8B8, 2);
    Fill(argb.Get(), 0x00FFFFFF);
    SetTextureAlphaFromLuminance(argb.Get());
    EXPECT_EQ(Pixel(argb.Get(), 0, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(argb.Get(), 1, 0, 0), 0xFFFFFFFFu);

    // The single alpha bit is set by white only.
    auto oneBit = MakeTexture(1, 1, D3DFMT_A1R5G5B5);
    // 0x7FFC holds red 31, green 31 and blue 28 of 31, so its alpha bit stays clear.
    Fill(oneBit.Get(), 0x7FFC);
    SetTextureAlphaFromLuminance(oneBit.Get());
    EXPECT_EQ(Pixel(oneBit.Get(), 0, 0, 0), 0x7FFCu);

    auto noAlpha = MakeTexture(1, 1, D3DFMT_R5G6B5);
    // A format without alpha bits is left exactly as it was.
    Fill(noAlpha.Get(), 0xFFFF);
    SetTextureAlphaFromLuminance(noAlpha.Get());
    EXPECT_EQ(Pixel(noAlpha.Get(), 0, 0, 0), 0xFFFFu);
}

// The diffuse colour goes into the alpha texture while that texture's alpha stays: 0x80 over
// 0xFF8040 at level 1.
TEST_F(PixelTextureTest, OlderMergeCopiesDiffuseColourIntoTheAlphaTexture)
{
    auto diffuse = MakeTexture(2, 2, D3DFMT_X8R8G8B8, 2);
    auto alpha = MakeTexture(2, 2, D3DFMT_A8R8G8B8, 2);
    auto alpha16 = MakeTexture(2, 2, D3DFMT_A4R4G4B4, 2);
    Fill(diffuse.Get(), 0x00FF8040);
    Fill(alpha.Get(), 0x80000000);
    Fill(alpha16.Get(), 0xA000);
    MergeDiffuseIntoAlpha("bark", "mask", alpha.Get(), diffuse.Get());
    EXPECT_EQ(Pixel(alpha.Get(), 1, 0, 0), 0x80FF8040u) << "same layout: the colour bits are copied";
    // For A4R4G4B4 each 8-bit field is scaled to 15 and truncated: 0xFF gives 15, 0x80 gives 7.53
    // and then 7, and 0x40 gives 3.76 and then 3, all under alpha nibble 0xA.
    MergeDiffuseIntoAlpha("bark", "mask16", alpha16.Get(), diffuse.Get());
    EXPECT_EQ(Pixel(alpha16.Get(), 0, 1, 1), 0xAF73u) << "other layout: each field converted and truncated";

    // A 1x1 alpha texture against a 2x2 diffuse one is left untouched, and the log names both
    // textures as given.
    auto small = MakeTexture(1, 1, D3DFMT_A8R8G8B8);
    Fill(small.Get(), 0x12345678);
    MergeDiffuseIntoAlpha("bark", "small", small.Get(), diffuse.Get());
    EXPECT_EQ(Pixel(small.Get(), 0, 0, 0), 0x12345678u);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Error: Diffuse and alpha surfaces has not equal size!\n"), std::string::npos);
    EXPECT_NE(log.find("\tAlpha: small\n"), std::string::npos);
    EXPECT_NE(log.find("\tDiffuse: bark\n"), std::string::npos);

    // A compressed diffuse texture makes the merge log an error naming the source location.
    auto compressed = MakeTexture(4, 4, D3DFMT_DXT1);
    auto target = MakeTexture(4, 4, D3DFMT_A8R8G8B8);
    MergeDiffuseIntoAlpha("bark.dds", "mask", target.Get(), compressed.Get());
    EXPECT_NE(NewLog().find("Error in src/Graphics/TexMap.cpp, line 573\n"), std::string::npos);
}

}  // namespace

// The device cursor made from icons.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../GraphicsFixture.h"
#include "Graphics/AdapterInfo.h"
#include "Graphics/Icons.h"
#include "Platform/Win32/ResultCodes.h"

namespace {

void PutU16(std::vector<BYTE>& b, size_t at, uint16_t v)
{
    b[at] = BYTE(v);
    b[at + 1] = BYTE(v >> 8);
}
void PutU32(std::vector<BYTE>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

// A 1-bit icon image of size x size: the image white where (x + y) is even, the AND mask set on the
// left half of every row.
std::vector<BYTE> MonochromeIcon(int size)
{
    size_t stride = size_t(size + 31) / 32 * 4;
    std::vector<BYTE> b(40 + 8 + 2 * stride * size, 0);
    PutU32(b, 0, 40);
    PutU32(b, 4, uint32_t(size));
    PutU32(b, 8, uint32_t(2 * size));
    PutU16(b, 12, 1);
    PutU16(b, 14, 1);
    PutU32(b, 44, 0x00FFFFFF);  // palette: black, white
    for (int r = 0; r < size; ++r) {
        size_t row = size_t(size - 1 - r);  // bottom-up
        for (int x = 0; x < size; ++x) {
            if ((x + r) % 2 == 0)
                b[48 + row * stride + x / 8] |= BYTE(0x80 >> (x % 8));
            if (x < size / 2)
                b[48 + stride * size + row * stride + x / 8] |= BYTE(0x80 >> (x % 8));
        }
    }
    return b;
}

using CursorTest = GraphicsTest;

TEST_F(CursorTest, MonochromeIconBecomesCursorWithTransparentMaskPixels)
{
    std::vector<BYTE> bits = MonochromeIcon(32);
    HICON icon = CreateIconFromResourceEx(bits.data(), DWORD(bits.size()), TRUE, 0x00030000, 0, 0, 0);
    ASSERT_NE(icon, nullptr);
    TIconImage image;
    ASSERT_TRUE(GetIconImage(icon, &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);  // half of the mask bitmap's 64 rows
    std::vector<DWORD> pixels = CursorPixels(image);
    for (int r = 0; r < 32; ++r)
        for (int x = 0; x < 32; ++x) {
            DWORD expected = x < 16 ? 0u : ((x + r) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
            ASSERT_EQ(pixels[size_t(r) * 32 + x], expected) << "row " << r << " column " << x;
        }

    EXPECT_EQ(SetDeviceCursorFromIcon(device, icon), S_OK);
    const Platform::SRecordedCall* create = device->LastCall("CreateOffscreenPlainSurface");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->Arg(0), 32u);
    EXPECT_EQ(create->Arg(1), 32u);
    EXPECT_EQ(create->Arg(2), uint64_t(D3DFMT_A8R8G8B8));
    EXPECT_EQ(create->Arg(3), uint64_t(D3DPOOL_SCRATCH));
    const Platform::SRecordedCall* set = device->LastCall("SetCursorProperties");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Arg(0), 16u);
    EXPECT_EQ(set->Arg(1), 16u);
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST_F(CursorTest, FailuresLeaveTheCursorUnset)
{
    std::vector<BYTE> bits = MonochromeIcon(32);
    // Damaged images are refused.
    EXPECT_EQ(CreateIconFromResourceEx(bits.data(), 60, TRUE, 0x00030000, 0, 0, 0), nullptr);
    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(64);
    EXPECT_EQ(CreateIconFromResourceEx(png.data(), DWORD(png.size()), TRUE, 0x00030000, 0, 0, 0), nullptr);

    HICON icon = CreateIconFromResourceEx(bits.data(), DWORD(bits.size()), TRUE, 0x00030000, 0, 0, 0);
    ASSERT_NE(icon, nullptr);
    device->FailOnce("CreateOffscreenPlainSurface", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(SetDeviceCursorFromIcon(device, icon), D3DERR_OUTOFVIDEOMEMORY);
    device->FailOnce("SetCursorProperties", D3DERR_INVALIDCALL);
    EXPECT_EQ(SetDeviceCursorFromIcon(device, icon), D3DERR_INVALIDCALL);
    EXPECT_TRUE(DestroyIcon(icon));
    // A destroyed icon cannot be read any more.
    device->ClearCalls();
    EXPECT_EQ(SetDeviceCursorFromIcon(device, icon), E_FAIL);
    EXPECT_EQ(device->CountCalls("SetCursorProperties"), 0u);
    EXPECT_FALSE(DestroyIcon(icon));
}

TEST(IconTest, ColourIconsAndCursorHotSpots)
{
    // A 2 x 2 24-bit cursor image with its hot spot (1, 0) ahead of it.
    std::vector<BYTE> b(4 + 40 + 2 * 8 + 2 * 4, 0);
    PutU16(b, 0, 1);
    PutU16(b, 2, 0);
    PutU32(b, 4, 40);
    PutU32(b, 8, 2);
    PutU32(b, 12, 4);
    PutU16(b, 16, 1);
    PutU16(b, 18, 24);
    // Bottom row (stored first): blue, green; top row: red, white.
    const BYTE rows[2][6] = {{0xFF, 0, 0, 0, 0xFF, 0}, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}};
    for (int r = 0; r < 2; ++r)
        std::copy(rows[r], rows[r] + 6, b.begin() + 44 + r * 8);
    b[60] = 0x40;  // AND mask of the bottom row: its right pixel
    HICON cursor = CreateIconFromResourceEx(b.data(), DWORD(b.size()), FALSE, 0x00030000, 0, 0, 0);
    ASSERT_NE(cursor, nullptr);
    TIconImage image;
    ASSERT_TRUE(GetIconImage(cursor, &image));
    EXPECT_EQ(image.hotSpotX, 1u);
    EXPECT_EQ(image.hotSpotY, 0u);
    EXPECT_EQ(CursorPixels(image), (std::vector<DWORD>{0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF, 0}));
    EXPECT_TRUE(DestroyIcon(cursor));
    // The program carries no icon group of that name.
    EXPECT_EQ(LoadIconA(nullptr, "NO-SUCH-ICON"), nullptr);
}

TEST_F(CursorTest, ProgramIconGroupGivesItsImageNearestTheSystemSize)
{
    // The group holds a 16 x 16 colour image and a 32 x 32 monochrome one.
    HICON icon = LoadIconA(nullptr, "mainicon");
    ASSERT_NE(icon, nullptr);
    TIconImage image;
    ASSERT_TRUE(GetIconImage(icon, &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_TRUE(image.monochrome);
    std::vector<DWORD> pixels = CursorPixels(image);
    EXPECT_EQ(pixels[0], 0u);           // masked
    EXPECT_EQ(pixels[8], 0xFFFFFFFFu);  // white top half
    EXPECT_EQ(pixels[31 * 32 + 8], 0xFF000000u);
    EXPECT_EQ(SetDeviceCursorFromIcon(device, icon), S_OK);
    EXPECT_EQ(device->CountCalls("SetCursorProperties"), 1u);
    EXPECT_TRUE(DestroyIcon(icon));
}

}  // namespace

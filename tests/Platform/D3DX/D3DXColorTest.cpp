/*
 * Checks how D3DXCOLOR converts to and from a packed D3DCOLOR, and the D3DXColor channel helpers.
 * Packing clamps each channel to 0 to 1, scales it by 255 and rounds half up, and NaN gives 0.
 * Unpacking divides each byte by 255, and every byte value survives the round trip.
 */
#include <cmath>
#include <limits>

#include "MathExpect.h"

namespace {

// Packs a colour with only red set and keeps bits 16 to 23, where ARGB order puts red.
DWORD RedByte(float red)
{
    return (static_cast<DWORD>(D3DXCOLOR(red, 0, 0, 0)) >> 16) & 0xff;
}

}  // namespace

TEST(D3DXColor, ToD3DColorClampsAndRoundsEachChannel)
{
    // Rounding is channel * 255 + 0.5, then truncated. For example 0.998 gives 254.99, so 254, and
    // 0.003 gives 1.265, so 1, while 0.001 gives 0.755, so 0.
    const struct {
        float channel;
        DWORD expected;
    } cases[] = {
        {1.0f, 255},
        {1.5f, 255},
        {0.999f, 255},  // 254.745 + 0.5 truncates to 255
        {0.998f, 254},
        {0.5f, 128},
        {0.2f, 51},
        {0.003f, 1},
        {0.001f, 0},
        {0.0f, 0},
        {-0.5f, 0},
        {std::numeric_limits<float>::infinity(), 255},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedByte(c.channel), c.expected) << "channel " << c.channel;
}

TEST(D3DXColor, PacksAlphaRedGreenBlueFromTheHighByte)
{
    // 0.2, 0.4, 0.6 and 0.8 scale to 51, 102, 153 and 204, which are 0x33, 0x66, 0x99 and 0xCC,
    // with alpha in the high byte.
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(0.2f, 0.4f, 0.6f, 0.8f)), 0xCC336699u);
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(1, 0.5f, 0, 0.2f)), 0x33FF8000u);

    const D3DXCOLOR fromBytes(D3DCOLOR_ARGB(0x80, 0xFF, 0x40, 0x00));
    EXPECT_EQ(fromBytes.r, 1.0f);
    EXPECT_FLOAT_EQ(fromBytes.g, 64.0f / 255.0f);
    EXPECT_EQ(fromBytes.b, 0.0f);
    EXPECT_FLOAT_EQ(fromBytes.a, 128.0f / 255.0f);
}

TEST(D3DXColor, EveryByteSurvivesTheRoundTrip)
{
    for (DWORD v = 0; v < 256; ++v) {
        // Alpha runs up while red runs down, so the channels hold different bytes at each step.
        const D3DCOLOR original = D3DCOLOR_ARGB(v, 255 - v, v, v / 2);
        EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(original)), original) << "byte " << v;
    }
}

TEST(D3DXColor, ChannelArithmetic)
{
    const D3DXCOLOR dark(0.2f, 0.4f, 0.6f, 1), light(0.6f, 0.8f, 1, 0.5f);
    D3DXCOLOR out;
    EXPECT_EQ(D3DXColorLerp(&out, &dark, &light, 0.5f), &out);
    EXPECT_FLOAT_EQ(out.r, 0.4f);
    EXPECT_FLOAT_EQ(out.a, 0.75f);
    // Modulate multiplies channel by channel: green 0.4 * 0.8 = 0.32. Negative gives 1 minus each
    // colour channel, so red 1 - 0.2 = 0.8, and keeps alpha.
    D3DXColorModulate(&out, &dark, &light);
    EXPECT_FLOAT_EQ(out.g, 0.32f);
    EXPECT_FLOAT_EQ(out.a, 0.5f);
    D3DXColorNegative(&out, &dark);
    EXPECT_FLOAT_EQ(out.r, 0.8f);
    EXPECT_EQ(out.a, 1.0f);
    EXPECT_EQ(*D3DXColorScale(&out, &light, 2), light * 2.0f);
    EXPECT_EQ(*D3DXColorAdd(&out, &dark, &light), dark + light);

    // A D3DXCOLOR is the D3DCOLORVALUE that device structures hold.
    const D3DCOLORVALUE& value = light;
    EXPECT_EQ(value.b, 1.0f);
    EXPECT_EQ(D3DXCOLOR(value), light);
}

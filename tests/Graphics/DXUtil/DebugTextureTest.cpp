// A texture shown on the screen under a tuning switch.
#include <gtest/gtest.h>

#include "DXUtilFixture.h"
#include "Graphics/DebugTexture.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

class DebugTextureTest : public DXUtilTest {
protected:
    void SetUp() override
    {
        DXUtilTest::SetUp();
        // Each test draws the same 4x4 managed texture.
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    }
    void TearDown() override
    {
        // Unbound and released before the base teardown, which fails the test while an object of
        // the device is still alive.
        device->SetTexture(0, nullptr);
        texture->Release();
        DXUtilTest::TearDown();
    }

    IDirect3DTexture9* texture = nullptr;
    TuningControl tuning;
};

TEST_F(DebugTextureTest, NothingIsDrawnUntilTheSwitchIsOn)
{
    // With the switch off, the call only defines Enable as 0 and issues no draw.
    DrawDebugTexture(&tuning, texture, "Water.Preview.Reflection");
    EXPECT_TRUE(tuning.Exists("Water.Preview.Reflection.Enable"));
    EXPECT_EQ(tuning.GetValueRef("Water.Preview.Reflection.Enable"), 0.0f);
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 0u);
}

TEST_F(DebugTextureTest, TheSwitchedOnTextureIsDrawnWithTheTunedRectangleAndAlpha)
{
    tuning.DefineValue(1, "Preview.Enable");
    DrawDebugTexture(&tuning, texture, "Preview");
    const Platform::SRecordedCall* draw = device->LastCall("DrawPrimitiveUP");
    ASSERT_NE(draw, nullptr);
    const auto* vertices = reinterpret_cast<const float*>(draw->Bytes(2).data());
    // Vertices are 28 bytes, 7 floats each; vertex 2 is the corner opposite vertex 0.
    const size_t stride = 28 / sizeof(float);
    // The default X 200, Y 10 and a 300-pixel width and height give corners 199.5,9.5 and
    // 499.5,309.5 after the half-pixel shift.
    EXPECT_EQ(vertices[0], 199.5f);
    EXPECT_EQ(vertices[1], 9.5f);
    EXPECT_EQ(vertices[2 * stride], 499.5f);
    EXPECT_EQ(vertices[2 * stride + 1], 309.5f);
    // Alpha defaults to 255 in the texture factor's top byte.
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_TEXTUREFACTOR) >> 24, 255u);
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    for (const char* leaf : {"Preview.X", "Preview.Y", "Preview.Width", "Preview.Height", "Preview.Alpha"})
        EXPECT_TRUE(tuning.Exists(leaf)) << leaf;

    tuning.GetValueRef("Preview.Width") = 10.7f;
    // The trailing-dot name reads the same leaves: the width 10.7 truncates to 10, so the far x is
    // 199.5 + 10 = 209.5.
    DrawDebugTexture(&tuning, texture, "Preview.");
    draw = device->LastCall("DrawPrimitiveUP");
    vertices = reinterpret_cast<const float*>(draw->Bytes(2).data());
    EXPECT_EQ(vertices[2 * stride], 209.5f) << "values are truncated";
}

TEST_F(DebugTextureTest, TheTunedAlphaIsTruncated)
{
    tuning.DefineValue(1, "P.Enable");
    tuning.DefineValue(64.9f, "P.Alpha");
    DrawDebugTexture(&tuning, texture, "P");
    // 64.9 truncates to 64 in the alpha byte.
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_TEXTUREFACTOR) >> 24, 64u);
}

}  // namespace

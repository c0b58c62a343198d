// Textured rectangles drawn by the headless OpenGL device (skipped where there is none).
#include <gtest/gtest.h>

#include <vector>

#include "DXUtilFixture.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/HeadlessDevice.h"

namespace {

// 256 x 128 keeps each Texel channel inside its own byte: x reaches at most 255 under the red
// shift, and y * 2 at most 254 in green.
constexpr UINT kTextureWidth = 256;
constexpr UINT kTextureHeight = 128;
constexpr D3DCOLOR kClearColor = 0xFF203040;

// Gives each position its own opaque color, so an offset or flipped copy shows up. For example,
// Texel(3, 5) is 0xFF000000 | 0x030000 | 0x0A00 | (3 ^ 5 = 6) = 0xFF030A06.
uint32_t Texel(UINT x, UINT y)
{
    return 0xFF000000u | (x << 16) | ((y * 2) << 8) | ((x ^ y) & 0xFF);
}

class DXUtilOpenGL : public testing::Test {
protected:
    void SetUp() override
    {
        // The manager is installed before the device exists and is bound to it only once creation
        // succeeds. When no device can be made the test is skipped, and TearDown still runs.
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        m_direct3D = Platform::GL::CreateOpenGLDirect3D();
        ASSERT_NE(m_direct3D, nullptr);
        D3DPRESENT_PARAMETERS params = TestSupport::HeadlessParameters();
        // With A8R8G8B8, the pixels read back share Texel's channel layout, so they compare
        // without conversion.
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        device = TestSupport::CreateHeadlessDevice(m_direct3D, params);
        if (!device)
            GTEST_SKIP() << "no headless OpenGL device";
        CDeviceStateManager::GetInstance()->SetDevice(device);
    }
    void TearDown() override
    {
        CDeviceStateManager::SetInstance(nullptr);
        TestSupport::ReleaseHeadless(device, m_direct3D);
    }

    IDirect3DTexture9* MakeTexture()
    {
        // Row-major from the top row, the same order in which ReadBackBuffer returns pixels.
        std::vector<uint32_t> texels;
        for (UINT y = 0; y < kTextureHeight; ++y) {
            for (UINT x = 0; x < kTextureWidth; ++x)
                texels.push_back(Texel(x, y));
        }
        return TestSupport::MakeArgbTexture(device, kTextureWidth, kTextureHeight, texels);
    }

    // The back buffer, row by row from the top.
    std::vector<uint32_t> ReadBackBuffer(UINT& width) { return TestSupport::ReadRenderTarget(device, &width); }

    IDirect3DDevice9* device = nullptr;

private:
    IDirect3D9* m_direct3D = nullptr;
};

}  // namespace

TEST_F(DXUtilOpenGL, TexturedRectIsATexelExactCopyAndRestoresEveryState)
{
    IDirect3DTexture9* texture = MakeTexture();
    // Snapshot of the cached states, compared after EndScene to show that DrawTexturedRect put
    // every state back.
    const TCachedStates before = TCachedStates::Take();

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    const RECT rect = {0, 0, static_cast<LONG>(kTextureWidth), static_cast<LONG>(kTextureHeight)};
    // Every texel is opaque, so source-alpha blending over the clear color leaves each covered
    // pixel equal to its texel.
    DXUtil::DrawTexturedRect(device, &rect, texture, 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0xFFFFFFFF);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_TRUE(TCachedStates::Take() == before);

    UINT width = 0;
    const std::vector<uint32_t> pixels = ReadBackBuffer(width);
    int wrong = 0;
    // The <= bounds also check one column and one row past the rectangle, which must still hold
    // the clear color.
    for (UINT y = 0; y <= kTextureHeight; ++y) {
        for (UINT x = 0; x <= kTextureWidth; ++x) {
            const bool inside = x < kTextureWidth && y < kTextureHeight;
            const uint32_t expected = inside ? Texel(x, y) : kClearColor;
            const uint32_t pixel = pixels[size_t(y) * width + x];
            // Only the color bits are compared. Every mismatch is counted, but only the first five
            // are reported.
            if ((pixel & 0xFFFFFF) != (expected & 0xFFFFFF) && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixel << ", not " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);

    device->SetTexture(0, nullptr);
    texture->Release();
}

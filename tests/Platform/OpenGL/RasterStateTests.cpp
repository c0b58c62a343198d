// Raster states changed one at a time between draws: each change reaches the next draw while the states
// around it stay as they were.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

class RasterStates : public DeviceTest {
protected:
    uint32_t DrawGreenOverRed()
    {
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
        DrawRhwQuad(0, 0, kSize, kSize, 0xFF00FF00);
        return Pixel(ReadTarget(), kSize / 2, kSize / 2);
    }
};

TEST_F(RasterStates, OneStateChangedAfterADrawTakesEffect)
{
    struct Case {
        const char* name;
        D3DRENDERSTATETYPE state;
        DWORD value;
        int r, g, b;
    } cases[] = {
        {"colour write mask, red only", D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED, 0, 0, 0},
        {"depth test that never passes", D3DRS_ZFUNC, D3DCMP_NEVER, 255, 0, 0},
        {"culling of clockwise faces", D3DRS_CULLMODE, D3DCULL_CW, 255, 0, 0},
        {"blending that keeps the target", D3DRS_DESTBLEND, D3DBLEND_ONE, 255, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
        EXPECT_THAT(DrawGreenOverRed(), IsColor(0, 255, 0, 1)) << "before the change";
        ASSERT_EQ(device->SetRenderState(c.state, c.value), D3D_OK);
        EXPECT_THAT(DrawGreenOverRed(), IsColor(c.r, c.g, c.b, 1));
    }
}

}  // namespace
}  // namespace Platform::GL::Testing

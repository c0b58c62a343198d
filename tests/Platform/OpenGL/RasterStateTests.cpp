// Raster states changed one at a time between draws: each change reaches the next draw while the states
// around it stay as they were.
#include "DeviceFixture.h"

#include <cctype>
#include <string>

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

// Direct3D's fill rule: a pixel whose centre lies on a top or left edge is drawn, one on a bottom or right
// edge is not. Pixel centres sit at integer screen coordinates; a clip-space edge at -1 or 1 therefore runs
// through the centres of the first row or column, or just past the last.
struct FillCase {
    const char* name;
    bool pretransformed;   // screen pixels, else clip space through identity transforms
    float x0, y0, x1, y1;  // the quad
    D3DVIEWPORT9 viewport;
    int left, top, right, bottom;  // the pixels drawn, inclusive
};

void PrintTo(const FillCase& c, std::ostream* out)
{
    *out << c.name;
}

class FillRule : public DeviceTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRule, DrawsTopAndLeftEdgesButNotBottomAndRight)
{
    const FillCase& c = GetParam();
    D3DVIEWPORT9 viewport = c.viewport;
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const D3DCOLOR white = 0xFFFFFFFF;
    if (c.pretransformed) {
        const RhwVertex quad[4] = {{c.x0, c.y0, 0.5f, 1, white, 0, 0},
                                   {c.x1, c.y0, 0.5f, 1, white, 0, 0},
                                   {c.x0, c.y1, 0.5f, 1, white, 0, 0},
                                   {c.x1, c.y1, 0.5f, 1, white, 0, 0}};
        device->SetFVF(kRhwFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    } else {
        const struct {
            float x, y, z;
            D3DCOLOR diffuse;
        } quad[4] = {
            {c.x0, c.y0, 0.5f, white}, {c.x1, c.y0, 0.5f, white}, {c.x0, c.y1, 0.5f, white}, {c.x1, c.y1, 0.5f, white}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }
    auto pixels = ReadTarget();
    for (int y = 0; y < int(kSize); ++y)
        for (int x = 0; x < int(kSize); ++x) {
            bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
            ASSERT_EQ(Pixel(pixels, UINT(x), UINT(y)) == 0xFFFFFFFF, inside) << "pixel " << x << "," << y;
        }
}

constexpr D3DVIEWPORT9 kWhole{0, 0, 64, 64, 0, 1};  // the whole 64 x 64 target

INSTANTIATE_TEST_SUITE_P(
    HandComputed, FillRule,
    ::testing::Values(
        FillCase{"edges through centres", true, 16, 16, 32, 32, kWhole, 16, 16, 31, 31},
        FillCase{"edges between centres", true, 15.5f, 15.5f, 31.5f, 31.5f, kWhole, 16, 16, 31, 31},
        FillCase{"edges just short of centres", true, 16.25f, 16.25f, 31.75f, 31.75f, kWhole, 17, 17, 31, 31},
        FillCase{"one row through centres", true, 8, 40, 56, 41, kWhole, 8, 40, 55, 40},
        FillCase{"whole viewport in clip space", false, -1, 1, 1, -1, kWhole, 0, 0, 63, 63},
        FillCase{"middle half in clip space", false, -0.5f, 0.5f, 0.5f, -0.5f, kWhole, 16, 16, 47, 47},
        FillCase{"whole of a smaller viewport", false, -1, 1, 1, -1, D3DVIEWPORT9{8, 4, 32, 16, 0, 1}, 8, 4, 39, 19}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

}  // namespace
}  // namespace Platform::GL::Testing

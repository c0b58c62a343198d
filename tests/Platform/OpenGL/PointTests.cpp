// Points: their size from POINTSIZE or the vertex, clamped by POINTSIZE_MIN and POINTSIZE_MAX, scaled by
// the distance from the eye, and point sprites that spread a texture over each point, all against pixels
// worked out by hand. A point of size s at (x, y) covers the square [x - s/2, x + s/2) of pixel centres.
#include "DeviceFixture.h"

#include <string>

namespace Platform::GL::Testing {
namespace {

struct Extent {
    int left = 64, top = 64, right = -1, bottom = -1;  // inclusive; empty when right < left
};

class Points : public DeviceTest {
protected:
    void SetState(D3DRENDERSTATETYPE state, float value) { device->SetRenderState(state, FloatBits(value)); }

    Extent Covered()
    {
        auto pixels = ReadTarget();
        Extent e;
        for (int y = 0; y < int(kSize); ++y)
            for (int x = 0; x < int(kSize); ++x)
                if ((Pixel(pixels, UINT(x), UINT(y)) & 0xFFFFFF) != 0) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                }
        return e;
    }

    void ExpectSquare(const Extent& e, int first, int last, const std::string& what)
    {
        EXPECT_EQ(e.left, first) << what;
        EXPECT_EQ(e.top, first) << what;
        EXPECT_EQ(e.right, last) << what;
        EXPECT_EQ(e.bottom, last) << what;
    }
};

struct SizeCase {
    const char* name;
    float size, minimum, maximum;
    float vertexSize;  // 0: no PSIZE in the vertex
    int first, last;   // the square of pixels drawn
};

TEST_F(Points, SizeComesFromTheStateOrTheVertexWithinTheLimits)
{
    const SizeCase cases[] = {
        {"state size", 8, 1, 64, 0, 28, 35},
        {"limited by the maximum", 8, 1, 4, 0, 30, 33},
        {"raised to the minimum", 1, 6, 64, 0, 29, 34},
        {"vertex size", 2, 1, 64, 10, 27, 36},
        {"beyond the device's largest", 100, 1, 200, 0, 0, 63},
    };
    for (const SizeCase& c : cases) {
        SetUp();
        SetState(D3DRS_POINTSIZE, c.size);
        SetState(D3DRS_POINTSIZE_MIN, c.minimum);
        SetState(D3DRS_POINTSIZE_MAX, c.maximum);
        if (c.vertexSize > 0) {
            const struct {
                float x, y, z, rhw, size;
                D3DCOLOR color;
            } point = {32, 32, 0.5f, 1, c.vertexSize, 0xFFFFFFFF};
            device->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        } else {
            const RhwVertex point = {32, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0};
            device->SetFVF(kRhwFvf);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        }
        ExpectSquare(Covered(), c.first, c.last, c.name);
    }
}

// Scaled: viewport height x size / sqrt(A + B d + C d^2), for a point at eye distance d = 0.5 in the
// middle of the 64-pixel viewport (identity transforms).
TEST_F(Points, ScalingFollowsTheDistanceFromTheEye)
{
    const struct {
        float size, a, b, c;
        int first, last;
    } cases[] = {
        {0.0625f, 0, 0, 1, 28, 35},  // 64 x 0.0625 / 0.5 = 8
        {0.25f, 4, 0, 0, 28, 35},    // 64 x 0.25 / 2 = 8
        {0.25f, 0, 2, 0, 24, 39},    // 64 x 0.25 / 1 = 16
    };
    for (const auto& c : cases) {
        SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        SetState(D3DRS_POINTSIZE, c.size);
        SetState(D3DRS_POINTSCALE_A, c.a);
        SetState(D3DRS_POINTSCALE_B, c.b);
        SetState(D3DRS_POINTSCALE_C, c.c);
        const struct {
            float x, y, z;
            D3DCOLOR color;
        } point = {0, 0, 0.5f, 0xFFFFFFFF};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        ExpectSquare(Covered(), c.first, c.last, "A " + std::to_string(c.a) + " B " + std::to_string(c.b));
    }
}

// Scaling and the size switched after a draw, with nothing else changed, reach the next draw.
TEST_F(Points, ScalingAndSizeChangedBetweenDrawsTakeEffect)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    SetState(D3DRS_POINTSIZE, 8);
    SetState(D3DRS_POINTSCALE_A, 0);
    SetState(D3DRS_POINTSCALE_B, 2);
    SetState(D3DRS_POINTSCALE_C, 0);
    const struct {
        float x, y, z;
        D3DCOLOR color;
    } point = {0, 0, 0.5f, 0xFFFFFFFF};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        return Covered();
    };
    ExpectSquare(draw(), 28, 35, "unscaled, 8 pixels");
    device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    ExpectSquare(draw(), 0, 63, "scaled to 64 x 8 / 1 pixels, up to the largest point");
    SetState(D3DRS_POINTSIZE, 0.25f);
    ExpectSquare(draw(), 24, 39, "scaled to 64 x 0.25 / 1 pixels");
}

// A sprite spreads the texture over the point from (0, 0) at its top left to (1, 1) at its bottom
// right; without sprites every pixel of the point reads the vertex's coordinates.
TEST_F(Points, SpritesSpreadTheTextureOverThePoint)
{
    auto texture = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00});
    device->SetTexture(0, texture.get());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    SetState(D3DRS_POINTSIZE, 8);
    const RhwVertex point = {32, 32, 0.5f, 1, 0xFFFFFFFF, 0.75f, 0.75f};
    device->SetFVF(kRhwFvf);
    for (BOOL sprites : {TRUE, FALSE}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, sprites);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
        auto pixels = ReadTarget();
        const uint32_t corners[4] = {Pixel(pixels, 28, 28), Pixel(pixels, 35, 28), Pixel(pixels, 28, 35),
                                     Pixel(pixels, 35, 35)};
        const uint32_t sprite[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(corners[i], sprites ? sprite[i] : 0xFFFFFF00u) << "corner " << i << (sprites ? " sprite" : "");
    }
    // Other primitives keep their coordinates while sprites are on.
    device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    DrawRhwQuad(0, 0, 64, 64);
    EXPECT_EQ(Pixel(ReadTarget(), 48, 48), 0xFFFFFF00u);
    device->SetTexture(0, nullptr);
}

}  // namespace
}  // namespace Platform::GL::Testing

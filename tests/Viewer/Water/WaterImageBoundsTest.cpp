// The part of the reflection image that the water's surface can read: the water's screen rectangle, the
// lookup the surface shader makes there, the ripples' reach and the texels that hold it.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "viewer/Water/WaterImageBounds.h"

namespace {

D3DXMATRIX ViewProjection(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
{
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.5f, 1, 1000);
    return view * projection;
}

TEST(WaterImageBounds, TheScreenBoxHoldsEveryVisiblePointOfTheWorldBox)
{
    // A flat pond seen from above its middle, from its edge, from outside it and from below its near plane;
    // random points of the box that lie in front of the camera and on the screen must fall inside.
    struct Case {
        D3DXVECTOR3 eye, at;
        bool visible;
    };
    const D3DXVECTOR3 low(-30, -30, 5), high(30, 30, 5.5f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (const Case& c :
         {Case{{0, 0, 40}, {0, 1, 0}, true}, Case{{0, -28, 8}, {0, 40, 0}, true}, Case{{0, -90, 25}, {0, 0, 0}, true},
          Case{{0, -90, 25}, {0, -200, 25}, false}, Case{{-29, -29, 6}, {40, 40, 5}, true}}) {
        const D3DXMATRIX viewProjection = ViewProjection(c.eye, c.at);
        const UvBox screen = ScreenBoxOfWorldBox(low, high, viewProjection);
        EXPECT_EQ(!screen.IsEmpty(), c.visible);
        int seen = 0;
        for (int i = 0; i < 20000; ++i) {
            const D3DXVECTOR3 point(low.x + (high.x - low.x) * unit(random), low.y + (high.y - low.y) * unit(random),
                                    low.z + (high.z - low.z) * unit(random));
            D3DXVECTOR4 clip;
            D3DXVec3Transform(&clip, &point, &viewProjection);
            const float x = clip.x / clip.w, y = clip.y / clip.w;
            if (clip.z < 0 || std::fabs(x) > 1 || std::fabs(y) > 1)
                continue;
            ++seen;
            ASSERT_FALSE(screen.IsEmpty());
            ASSERT_GE(x, screen.x0 - 1e-5f);
            ASSERT_LE(x, screen.x1 + 1e-5f);
            ASSERT_GE(y, screen.y0 - 1e-5f);
            ASSERT_LE(y, screen.y1 + 1e-5f);
        }
        EXPECT_EQ(seen > 0, c.visible);
    }
    // From the pond's edge, looking across it, the pond fills the lower part of the screen only.
    const UvBox across = ScreenBoxOfWorldBox(low, high, ViewProjection({0, -90, 25}, {0, 0, 0}));
    EXPECT_LT(across.y1 - across.y0, 1.5f);
}

TEST(WaterImageBounds, TheLookupBoxIsWhereTheSurfaceLooksAndTheTexelsHoldItWithTheirFilter)
{
    // The surface looks up (p + shift) * scale / 2 + 0.5 with the shift's y negated.
    const UvBox screen{-1, -1, 1, -0.5f};
    const UvBox plain = ReflectionLookupBox(screen, D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(plain.x0, 0);
    EXPECT_FLOAT_EQ(plain.x1, 1);
    EXPECT_FLOAT_EQ(plain.y0, 0);
    EXPECT_FLOAT_EQ(plain.y1, 0.25f);
    const UvBox zoomed = ReflectionLookupBox(screen, D3DXVECTOR4(0.9f, 2, 1, 1), D3DXVECTOR4(0, 0.25f, 0, 0));
    EXPECT_FLOAT_EQ(zoomed.x0, 0.05f);
    EXPECT_FLOAT_EQ(zoomed.x1, 0.95f);
    EXPECT_FLOAT_EQ(zoomed.y0, -0.75f);
    EXPECT_FLOAT_EQ(zoomed.y1, -0.25f);
    EXPECT_TRUE(ReflectionLookupBox(UvBox{}, D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(0, 0, 0, 0)).IsEmpty());

    struct Case {
        UvBox box;
        RECT texels;
    };
    for (const Case& c :
         {Case{{0.25f, 0.5f, 0.5f, 0.75f}, {15, 31, 33, 49}}, Case{{0, 0, 1, 1}, {0, 0, 64, 64}},
          Case{{-0.01f, 0.5f, 0.5f, 0.75f}, {0, 31, 33, 49}}, Case{{0.3f, 0.9f, 0.6f, 0.99f}, {18, 56, 40, 64}},
          Case{{1.2f, 0.2f, 1.5f, 0.3f}, {63, 11, 64, 21}}, Case{{}, {0, 0, 0, 0}}}) {
        const RECT rect = TexelRect(c.box, 64, 64);
        EXPECT_EQ(rect.left, c.texels.left);
        EXPECT_EQ(rect.top, c.texels.top);
        EXPECT_EQ(rect.right, c.texels.right);
        EXPECT_EQ(rect.bottom, c.texels.bottom);
    }
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

TEST(WaterImageBounds, TheRipplesMoveNoLookupFurtherThanTheirReach)
{
    // The surface shader's lookup offset for random view rays and ripple normals no steeper than the slope.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (const auto& [intensity, slope] : {std::pair{0.03f, 1.7f}, {0.5f, 0.8f}, {1.0f, 3.0f}, {-0.2f, 1.0f}}) {
        const float reach = RippleReach(intensity, slope);
        float largest = 0;
        for (int i = 0; i < 20000; ++i) {
            const D3DXVECTOR3 e = Normalized(D3DXVECTOR3(unit(random), unit(random), -std::fabs(unit(random)) - 0.01f));
            const float angle = unit(random) * 3.1415927f, steepness = slope * std::fabs(unit(random));
            const D3DXVECTOR3 n = Normalized(D3DXVECTOR3(std::cos(angle) * steepness, std::sin(angle) * steepness, 1));
            const D3DXVECTOR3 nr = Normalized(D3DXVECTOR3(n.x * intensity, n.y * intensity, n.z));
            const D3DXVECTOR3 r = e - 2 * D3DXVec3Dot(&e, &nr) * nr;
            const float ox = r.x * e.y - r.y * e.x, oy = -e.z - r.z;
            largest = std::max({largest, std::fabs(ox), std::fabs(oy)});
        }
        EXPECT_LE(largest, reach) << intensity << ", " << slope;
        // Near enough to what the ripples do for the bound to be worth having.
        EXPECT_GT(largest, reach * 0.5f) << intensity << ", " << slope;
    }
    EXPECT_EQ(RippleReach(0.03f, std::numeric_limits<float>::infinity()), 2);
    EXPECT_EQ(RippleReach(0, 5), 0);
}

}  // namespace

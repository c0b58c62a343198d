/*
 * Checks the free geometry helpers against cases worked out by hand. It covers triangle overlap
 * with the unit cube and with boxes, sphere and light reach against boxes, and ray hits on boxes.
 * It also covers point and plane sides, yaw and pitch conversions, and angle and direction
 * interpolation. The rest covers the small vector helpers, a view matrix built from axes, and
 * vertex layouts read from format codes. Table rows carry a label that gtest prints on failure, so
 * a broken row names itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Scene/Geometry/GeometryTests.h"
#include "Scene/SceneTestSupport.h"

using namespace SceneTest;

TEST(GeometryTests, TrianglesAgainstTheUnitCube)
{
    // Each row holds a label printed on failure, the triangle's three corners and the expected
    // result.
    const struct {
        const char* what;
        D3DXVECTOR3 t[3];
        int expected;
    } cases[] = {
        {"one vertex inside", {{0.1f, 0.1f, 0.1f}, {3, 0, 0}, {3, 3, 0}}, 0},
        {"wholly beyond x = 0.5", {{0.6f, -1, -1}, {0.7f, 1, 1}, {2, 0, 0}}, 1},
        {"passing through with every vertex outside", {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}, 0},
        {"an edge crossing the cube", {{-2, 0.1f, 0.1f}, {2, 0.1f, 0.1f}, {2, 5, 5}}, 0},
        {"touching a corner", {{0.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 2, 0.5f}}, 0},
        {"beside an edge, outside its bevel", {{0.8f, 0.8f, -2}, {0.8f, 0.8f, 2}, {3, 3, 0}}, 1},
        {"near a corner, outside its bevel", {{0.6f, 0.6f, 0.45f}, {0.45f, 0.6f, 0.6f}, {0.6f, 0.45f, 0.6f}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TriangleCubeIntersection(c.t), c.expected) << c.what;

    // The first corner lies inside the box 10..12, 20..22, 30..32, so the triangle overlaps it;
    // the box 0..2 is far from every corner.
    const D3DXVECTOR3 inBox[3] = {{10.5f, 20.5f, 30.5f}, {15, 20, 30}, {15, 25, 30}};
    EXPECT_TRUE(TriangleIntersectsBox(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(12, 22, 32), inBox));
    EXPECT_FALSE(TriangleIntersectsBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(2, 2, 2), inBox));
    // The form with the maximum first and the corners one by one.
    EXPECT_TRUE(TriangleIntersectsBox(D3DXVECTOR3(12, 22, 32), D3DXVECTOR3(10, 20, 30), inBox[0], inBox[1], inBox[2]));
    EXPECT_FALSE(TriangleIntersectsBox(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(0, 0, 0), inBox[0], inBox[1], inBox[2]));
}

TEST(GeometryTests, SpheresAndLightsAgainstBoxes)
{
    const D3DXVECTOR3 low(-1, -1, -1), high(1, 1, 1);
    // A sphere of radius 0 still counts when its centre is inside. A sphere of radius 1 centred at
    // x = 2 just touches the face x = 1, and touching counts.
    EXPECT_TRUE(SphereIntersectsBox(low, high, 0, D3DXVECTOR3(0.5f, 0, 0)));
    EXPECT_TRUE(SphereIntersectsBox(low, high, 1, D3DXVECTOR3(2, 0, 0)));
    // From (2, 2, 2) the nearest box corner (1, 1, 1) is sqrt(3), about 1.732, away, which is
    // beyond radius 1.7.
    EXPECT_FALSE(SphereIntersectsBox(low, high, 1.7f, D3DXVECTOR3(2, 2, 2)));

    // Scaled by 2, the box spans -2 .. 2 in the world; a light 3 from it with radius 4 becomes 1.5 from the
    // object's box with radius 2.
    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    EXPECT_TRUE(LightReachesBox(low, high, 4, scaled, D3DXVECTOR3(5, 0, 0)));
    // Radius 2.5 becomes 1.25 in object space, short of the 1.5 gap, so the light does not reach
    // the box.
    EXPECT_FALSE(LightReachesBox(low, high, 2.5f, scaled, D3DXVECTOR3(5, 0, 0)));
}

TEST(GeometryTests, RaysAgainstBoxes)
{
    const D3DXVECTOR3 low(-1, -1, -1), high(1, 1, 1);
    // A ray that starts inside the box hits it whatever its direction.
    for (const D3DXVECTOR3& direction : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(-1, 2, 0.5f)})
        EXPECT_TRUE(RayIntersectsBox(low, high, D3DXVECTOR3(0.2f, 0.3f, 0), direction));
    EXPECT_TRUE(RayIntersectsBox(low, high, D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 0, 0)));
    // Pointing away from the box from x = -5 misses, so the ray is treated as a half-line and not
    // as a full line.
    EXPECT_FALSE(RayIntersectsBox(low, high, D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(-1, 0, 0)));
    // The ray is parallel to x at y = 3 and passes above the box.
    EXPECT_FALSE(RayIntersectsBox(low, high, D3DXVECTOR3(-5, 3, 0), D3DXVECTOR3(1, 0, 0)));
    // The ray climbs 2 in y per unit of x, so by x = -1 it is at y = 8, far above the box.
    EXPECT_FALSE(RayIntersectsBox(low, high, D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 2, 0)));
}

TEST(GeometryTests, PointsAgainstPlanes)
{
    // The unit cube as six planes whose inner side is positive.
    const D3DXPLANE cube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    EXPECT_TRUE(IsPointInFrustum(cube, D3DXVECTOR3(0, 0, 0)));
    EXPECT_TRUE(IsPointInFrustum(cube, D3DXVECTOR3(1, -1, 1))) << "a corner lies on three planes";
    // At z = 1.01 the plane (0, 0, -1, 1) gives -1.01 + 1 = -0.01, which is negative, so the point
    // is outside.
    EXPECT_FALSE(IsPointInFrustum(cube, D3DXVECTOR3(0, 0, 1.01f)));

    // PlaneSide gives 1 for a positive distance, 0 on the plane and -1 for a negative one. Here x
    // + 1 is 1 at the origin, 0 at x = -1 and -1 at x = -2.
    EXPECT_EQ(PlaneSide(cube[0], D3DXVECTOR3(0, 0, 0)), 1);
    EXPECT_EQ(PlaneSide(cube[0], D3DXVECTOR3(-1, 5, 5)), 0);
    EXPECT_EQ(PlaneSide(cube[0], D3DXVECTOR3(-2, 0, 0)), -1);
}

TEST(GeometryTests, DirectionsAndAngles)
{
    // Pitch starts at 1, so the check that it becomes 0 shows that it was really written.
    float yaw = 0, pitch = 1;
    DirectionToAngles(D3DXVECTOR3(-1, 0, 0), &yaw, &pitch);
    EXPECT_FLOAT_EQ(yaw, D3DX_PI);
    EXPECT_FLOAT_EQ(pitch, 0.0f);
    // Straight along +z there is no horizontal part, and yaw comes out 0. A null pitch pointer is
    // accepted.
    DirectionToAngles(D3DXVECTOR3(0, 0, 1), &yaw, nullptr);
    EXPECT_EQ(yaw, 0.0f);

    D3DXVECTOR3 direction(1, 2, -0.5f);
    D3DXVec3Normalize(&direction, &direction);
    DirectionToAngles(direction, &yaw, &pitch);
    // Converting back reproduces the unit vector, so the two conversions undo each other for
    // normalised input.
    ExpectNear(AnglesToDirection(yaw, pitch), direction, 1e-5f);

    D3DXVECTOR3 kept(7, 7, 7);
    // A vector of length 1e-8 is too short to normalise, and the output keeps its old value.
    SafeNormalize(&kept, D3DXVECTOR3(0, 0, 1e-8f));
    EXPECT_EQ(kept, D3DXVECTOR3(7, 7, 7));
    // (0, 3, 4) has length 5, which gives (0, 0.6, 0.8).
    SafeNormalize(&kept, D3DXVECTOR3(0, 3, 4));
    ExpectNear(kept, D3DXVECTOR3(0, 0.6f, 0.8f));
}

TEST(GeometryTests, AnglesAndDirectionsBetweenTwo)
{
    const float pi = D3DX_PI;
    const struct {
        float a, b, t, expected;
    } angles[] = {
        {0, 1, 0.5f, 0.5f},
        {0.1f, -0.1f, 1, -0.1f},
        {3, -3, 0.5f, 3 + (2 * pi - 6) / 2},  // across pi, not through 0
        {-3, 3, 1, -3 - (2 * pi - 6)},
        {0, pi, 0.5f, pi / 2},  // exactly half a turn goes the way written
    };
    // LerpAngle takes the shorter way round. From 3 to -3 the gap through pi is 2*pi - 6, about
    // 0.283, so half-way is about 3.1416. A plain average would give 0.
    for (const auto& c : angles)
        EXPECT_NEAR(LerpAngle(c.a, c.b, c.t), c.expected, 1e-5f) << c.a << " to " << c.b;

    // The inputs need not be unit length: at t = 0 the first direction comes back normalised, and
    // at t = 1 west becomes (-1, 0, 0).
    const D3DXVECTOR3 up(1, 0, 1), west(-2, 0, 0), south(0, -3, 0);
    ExpectNear(InterpolateDirection(up, west, 0), Normalised(up), 1e-5f);
    ExpectNear(InterpolateDirection(up, west, 1), D3DXVECTOR3(-1, 0, 0), 1e-5f);
    // Both (1, 0, 1) and (0, 1, 1) are 45 degrees up, so half-way has yaw pi/4 and keeps that
    // pitch. That gives (cos45*cos45, cos45*sin45, sin45) = (0.5, 0.5, 0.7071).
    ExpectNear(InterpolateDirection(up, D3DXVECTOR3(0, 1, 1), 0.5f), D3DXVECTOR3(0.5f, 0.5f, 0.70710678f), 1e-5f);
    // From west (yaw pi) to south (yaw -pi/2) along the shorter arc, through south-west.
    ExpectNear(InterpolateDirection(west, south, 0.5f), D3DXVECTOR3(-0.70710678f, -0.70710678f, 0), 1e-5f);
}

TEST(GeometryTests, SmallVectorHelpers)
{
    // FastNormalize must agree with exact normalisation within 1e-6 for tiny, moderate and large
    // magnitudes.
    for (const D3DXVECTOR3& v :
         {D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(1e-3f, -2e-3f, 5e-4f), D3DXVECTOR3(-700, 20, 9000)}) {
        D3DXVECTOR3 fast = v;
        FastNormalize(fast);
        ExpectNear(fast, Normalised(v), 1e-6f);
    }
    // A zero vector stays zero rather than turning into NaN.
    D3DXVECTOR3 zero(0, 0, 0);
    FastNormalize(zero);
    EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0));

    ExpectNear(DivideVector(D3DXVECTOR3(2, -4, 8), 4), D3DXVECTOR3(0.5f, -1, 2));
    // The threshold is strict: magnitudes just below 1e-5 pass, and 1e-5 itself does not.
    EXPECT_TRUE(IsNearlyZero(0.99e-5f));
    EXPECT_TRUE(IsNearlyZero(-0.99e-5f));
    EXPECT_FALSE(IsNearlyZero(1e-5f));

    // The view of an eye at (1, 2, 3) looking along +y with z up and x to the right maps the eye to the
    // origin and a point ahead of it onto the view's z axis.
    const D3DXVECTOR3 eye(1, 2, 3);
    const D3DXMATRIX view = ViewFromAxes(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), eye);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &eye, &view);
    ExpectNear(out, D3DXVECTOR3(0, 0, 0));
    // The point (2, 7, 5) is offset (1, 5, 2) from the eye. With x right, z up and y forward, that
    // maps to right 1, up 2, forward 5.
    const D3DXVECTOR3 ahead(2, 7, 5);
    D3DXVec3TransformCoord(&out, &ahead, &view);
    ExpectNear(out, D3DXVECTOR3(1, 2, 5));
}

TEST(GeometryTests, VertexLayoutsOfFormatCodes)
{
    // The normal sits at byte 12, right after the three-float position, in every row. In the first
    // row the normal fills bytes 12-23 and the 4-byte colour 24-27, so texture coordinates start
    // at 28. In the last row diffuse and specular fill 12-19, so they start at 20.
    const struct {
        DWORD fvf;
        int normal, diffuse, diffuseOffset, texCount, texOffset;
    } cases[] = {
        {0x152, 1, 1, 24, 1, 28},  // position, normal, diffuse, one texture set
        {0x212, 1, 0, 24, 2, 24},  // position, normal, two texture sets
        {0x042, 0, 0, 12, 0, 12},  // a colour without texture coordinates is not recorded
        {0x1C2, 0, 1, 12, 1, 20},  // diffuse and specular before the texture coordinates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fvf);
        const FvfLayout layout(c.fvf);
        EXPECT_EQ(layout.hasNormal, c.normal);
        EXPECT_EQ(layout.normalOffset, 12);
        EXPECT_EQ(layout.hasDiffuse, c.diffuse);
        EXPECT_EQ(layout.diffuseOffset, c.diffuseOffset);
        EXPECT_EQ(layout.texCoordCount, c.texCount);
        EXPECT_EQ(layout.texCoordOffset, c.texOffset);
    }
}

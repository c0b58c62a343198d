/*
 * Tests the D3DX vector functions: Catmull-Rom and Hermite curves at both ends and the middle,
 * point and direction transforms, normalizing zero vectors, the arithmetic helpers, and the
 * default values and conversions of the value types. CurveCase pairs a curve parameter with its
 * expected point.
 */
#include <vector>

#include "MathExpect.h"

namespace {

struct CurveCase {
    float s;
    D3DXVECTOR3 expected;
};

}  // namespace

// Catmull-Rom weights at s = 0.5: (-1, 9, 9, -1) / 16.
TEST(D3DXVector, CatmullRomRunsFromTheSecondToTheThirdPoint)
{
    // For y at s = 0.5: (-1*0 + 9*0 + 9*1 - 1*3) / 16 = 0.375, and z is -1/16.
    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 1, 0), p3(3, 3, 1);
    const std::vector<CurveCase> cases = {
        {0.0f, p1},
        {0.5f, {1.5f, 0.375f, -0.0625f}},
        {1.0f, p2},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.s);
        D3DXVECTOR3 out;
        EXPECT_EQ(D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, c.s), &out);
        ExpectVectorNear(out, c.expected);
    }
}

// Hermite weights at s = 0.5: 1/2 for each end point, 1/8 for the start tangent and -1/8 for the end tangent.
TEST(D3DXVector, HermiteTakesPositionTangentPositionTangent)
{
    // The argument order is position, tangent, position, tangent; at s = 0.5, y = 2/2 - 4/8 = 0.5
    // and z = -2/8 = -0.25.
    const D3DXVECTOR3 v1(0, 0, 0), t1(4, 0, 0), v2(2, 2, 0), t2(0, 4, 2);
    const std::vector<CurveCase> cases = {
        {0.0f, v1},
        {0.5f, {1.5f, 0.5f, -0.25f}},
        {1.0f, v2},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.s);
        D3DXVECTOR3 out;
        EXPECT_EQ(D3DXVec3Hermite(&out, &v1, &t1, &v2, &t2, c.s), &out);
        ExpectVectorNear(out, c.expected);
    }
}

TEST(D3DXVector, TransformsTreatPointsAndDirectionsApart)
{
    D3DXMATRIX projection, translation;
    // With width 2, height 1, near 1 and far 101, x is scaled by 1 and y by 2, z becomes 1.01*z -
    // 1.01, and w takes z.
    D3DXMatrixPerspectiveLH(&projection, 2, 1, 1, 101);
    D3DXMatrixTranslation(&translation, 5, 6, 7);
    const D3DXVECTOR3 point(1, 1, 2);

    D3DXVECTOR4 homogeneous;
    EXPECT_EQ(D3DXVec3Transform(&homogeneous, &point, &projection), &homogeneous);
    // The point (1, 1, 2) gives z = 2.02 - 1.01 = 1.01 and w = 2, with no divide.
    EXPECT_EQ(homogeneous, D3DXVECTOR4(1, 2, 1.01f, 2));

    D3DXVECTOR3 out;
    EXPECT_EQ(D3DXVec3TransformCoord(&out, &point, &projection), &out);
    // TransformCoord divides by w = 2.
    ExpectVectorNear(out, {0.5f, 1, 0.505f});
    ExpectVectorNear(*D3DXVec3TransformCoord(&out, &point, &translation), {6, 7, 9});
    // TransformNormal ignores the translation row, so the vector is unchanged.
    ExpectVectorNear(*D3DXVec3TransformNormal(&out, &point, &translation), point);

    D3DXMATRIX scaled;
    D3DXMatrixScaling(&scaled, 2, 3, 4);
    const D3DXMATRIX scaledAndMoved = scaled * translation;
    // Scaling still applies to a direction, giving (2, 3, 8), while the translation is dropped.
    ExpectVectorNear(*D3DXVec3TransformNormal(&out, &point, &scaledAndMoved), {2, 3, 8});
}

TEST(D3DXVector, NormalizeKeepsAZeroVectorZero)
{
    // The nines show that the zero result is written, not left over.
    D3DXVECTOR3 out(9, 9, 9);
    const D3DXVECTOR3 zero;
    EXPECT_EQ(*D3DXVec3Normalize(&out, &zero), zero);
    const D3DXVECTOR3 v(3, 0, 4);
    ExpectVectorNear(*D3DXVec3Normalize(&out, &v), {0.6f, 0, 0.8f});

    D3DXVECTOR2 flat(1, 1);
    const D3DXVECTOR2 flatZero;
    EXPECT_EQ(*D3DXVec2Normalize(&flat, &flatZero), flatZero);
    D3DXVECTOR4 wide(1, 1, 1, 1);
    const D3DXVECTOR4 wideZero;
    EXPECT_EQ(*D3DXVec4Normalize(&wide, &wideZero), wideZero);
    const D3DXVECTOR4 w(0, 0, 0, -2);
    // A negative w keeps its sign when normalized.
    EXPECT_EQ(*D3DXVec4Normalize(&wide, &w), D3DXVECTOR4(0, 0, 0, -1));
}

// The cross product follows x * y = z in every handedness.
TEST(D3DXVector, ArithmeticHelpers)
{
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), a(1, -2, 3), b(-4, 5, 0.5f);
    D3DXVECTOR3 out;
    EXPECT_EQ(*D3DXVec3Cross(&out, &x, &y), D3DXVECTOR3(0, 0, 1));
    // The cross product is (-2*0.5 - 3*5, 3*-4 - 1*0.5, 1*5 - (-2)(-4)) = (-16, -12.5, -3).
    EXPECT_EQ(*D3DXVec3Cross(&out, &a, &b), D3DXVECTOR3(-16, -12.5f, -3));
    EXPECT_EQ(D3DXVec3Dot(&a, &b), -12.5f);
    EXPECT_EQ(D3DXVec3LengthSq(&a), 14.0f);
    EXPECT_EQ(*D3DXVec3Minimize(&out, &a, &b), D3DXVECTOR3(-4, -2, 0.5f));
    EXPECT_EQ(*D3DXVec3Maximize(&out, &a, &b), D3DXVECTOR3(1, 5, 3));
    EXPECT_EQ(*D3DXVec3Lerp(&out, &a, &b, 0.5f), D3DXVECTOR3(-1.5f, 1.5f, 1.75f));
    EXPECT_EQ(*D3DXVec3Subtract(&out, &a, &b), a - b);
    EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, -4, 6));
    EXPECT_EQ(a / 2.0f, D3DXVECTOR3(0.5f, -1, 1.5f));

    const D3DXVECTOR4 p(1, 2, 3, 4), q(4, 3, 2, 1);
    D3DXVECTOR4 out4;
    EXPECT_EQ(D3DXVec4Dot(&p, &q), 20.0f);
    // The result is p + 0.25 * (q - p), so the first component is 1 + 0.75.
    EXPECT_EQ(*D3DXVec4Lerp(&out4, &p, &q, 0.25f), D3DXVECTOR4(1.75f, 2.25f, 2.75f, 3.25f));
    EXPECT_EQ(*D3DXVec4Minimize(&out4, &p, &q), D3DXVECTOR4(1, 2, 2, 1));

    const D3DXVECTOR2 u(3, 4), v(-1, 2);
    D3DXVECTOR2 out2;
    EXPECT_EQ(D3DXVec2Length(&u), 5.0f);
    EXPECT_EQ(*D3DXVec2Maximize(&out2, &u, &v), D3DXVECTOR2(3, 4));
    EXPECT_EQ(*D3DXVec2Add(&out2, &u, &v), D3DXVECTOR2(2, 6));
}

TEST(D3DXVector, ValuesStartAtZeroAndConvertFromTheDeviceTypes)
{
    // The default constructors must give zeros in every field.
    EXPECT_EQ(D3DXVECTOR2(), D3DXVECTOR2(0, 0));
    EXPECT_EQ(D3DXVECTOR3(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(D3DXVECTOR4(), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(D3DXQUATERNION(), D3DXQUATERNION(0, 0, 0, 0));
    EXPECT_EQ(D3DXPLANE(), D3DXPLANE(0, 0, 0, 0));
    EXPECT_EQ(D3DXCOLOR(), D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(D3DXMATRIX(), D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    const D3DVECTOR device = {1, 2, 3};
    // Converts implicitly from the device vector type.
    const D3DXVECTOR3 fromDevice = device;
    EXPECT_EQ(fromDevice, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(D3DXVECTOR4(device, 4), D3DXVECTOR4(1, 2, 3, 4));
    const float values[4] = {5, 6, 7, 8};
    EXPECT_EQ(D3DXVECTOR4(values), D3DXVECTOR4(5, 6, 7, 8));
    // The FLOAT* conversion exposes x, y and z in order, so element 2 is z.
    EXPECT_EQ(static_cast<const FLOAT*>(fromDevice)[2], 3.0f);
}

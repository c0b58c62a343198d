/*
 * Tests the D3DX plane functions: building a plane from three points or a point and normal,
 * normalizing it, its three dot products, and transforming it by a matrix. InverseTranspose turns
 * a point transform into the matrix that D3DXPlaneTransform needs.
 */
#include <cmath>

#include "MathExpect.h"

namespace {

// Inverts, then transposes in place; the null determinant pointer asks for no determinant, and m
// must be invertible.
D3DXMATRIX InverseTranspose(const D3DXMATRIX& m)
{
    D3DXMATRIX result;
    D3DXMatrixInverse(&result, nullptr, &m);
    return *D3DXMatrixTranspose(&result, &result);
}

}  // namespace

TEST(D3DXPlane, FromPointsHasAUnitNormalByWinding)
{
    const D3DXVECTOR3 p1(0, 0, 2), p2(2, 0, 2), p3(0, 3, 2);
    D3DXPLANE plane;
    EXPECT_EQ(D3DXPlaneFromPoints(&plane, &p1, &p2, &p3), &plane);
    // All three points lie at z = 2, and the winding p1, p2, p3 gives normal +z, so d = -(n·p) =
    // -2.
    ExpectPlaneNear(plane, {0, 0, 1, -2});
    // Swapping the last two points reverses the winding, which flips both the normal and d.
    ExpectPlaneNear(*D3DXPlaneFromPoints(&plane, &p1, &p3, &p2), {0, 0, -1, 2});
}

TEST(D3DXPlane, FromPointNormalKeepsTheNormalAsGiven)
{
    const D3DXVECTOR3 point(1, 2, 3), normal(0, 0, 2), above(5, 5, 4);
    D3DXPLANE plane;
    // d = -(0*1 + 0*2 + 2*3) = -6, and the normal keeps its length of 2.
    EXPECT_EQ(*D3DXPlaneFromPointNormal(&plane, &point, &normal), D3DXPLANE(0, 0, 2, -6));
    // All four values are divided by the normal's length, 2.
    EXPECT_EQ(*D3DXPlaneNormalize(&plane, &plane), D3DXPLANE(0, 0, 1, -3));
    // DotCoord includes d: 4 - 3 = 1; DotNormal drops it, giving 4, as does Dot with w = 0.
    EXPECT_EQ(D3DXPlaneDotCoord(&plane, &above), 1.0f);
    EXPECT_EQ(D3DXPlaneDotNormal(&plane, &above), 4.0f);
    const D3DXVECTOR4 direction(above, 0);
    EXPECT_EQ(D3DXPlaneDot(&plane, &direction), 4.0f);

    const D3DXPLANE degenerate(0, 0, 0, 5);
    // A zero normal gives an all-zero plane, and d is dropped too.
    EXPECT_EQ(*D3DXPlaneNormalize(&plane, &degenerate), D3DXPLANE());
}

// The matrix given to D3DXPlaneTransform is the inverse transpose of the transform that moves the plane.
TEST(D3DXPlane, TransformTakesTheInverseTranspose)
{
    D3DXPLANE slope(0, 1, 1, 0), out;
    D3DXPlaneNormalize(&slope, &slope);
    D3DXMATRIX scaling, lift;
    D3DXMatrixScaling(&scaling, 1, 2, 3);
    EXPECT_EQ(D3DXPlaneTransform(&out, &slope, &(scaling = InverseTranspose(scaling))), &out);
    // The inverse transpose of scaling (1, 2, 3) scales by (1, 1/2, 1/3), so 0.70710678 becomes
    // 0.35355339 and 0.23570226, and the result is not renormalized.
    ExpectPlaneNear(out, {0, 0.35355339f, 0.23570226f, 0});

    const D3DXPLANE ground(0, 0, 1, 0);
    D3DXMatrixTranslation(&lift, 0, 0, 5);
    // Lifting the plane z = 0 by 5 gives z = 5, so d = -5.
    ExpectPlaneNear(*D3DXPlaneTransform(&out, &ground, &(lift = InverseTranspose(lift))), {0, 0, 1, -5});
}

// a*x + b*y + c*z + d of a moved point against the moved plane equals that of the point against the plane.
TEST(D3DXPlane, TransformedPlaneKeepsEveryPointsSideAndDistanceValue)
{
    const D3DXVECTOR3 p1(1, 0, 0), p2(0, 2, 1), p3(-1, 1, 3);
    D3DXPLANE plane, moved;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);

    D3DXMATRIX turn, move;
    const D3DXVECTOR3 axis(1, 2, -1);
    D3DXMatrixRotationAxis(&turn, &axis, 0.8f);
    const D3DXMATRIX shear(1, 0.5f, 0, 0, 0, 1, 0, 0, 0.25f, 0, 2, 0, 0, 0, 0, 1);
    D3DXMatrixTranslation(&move, 4, -3, 7);
    // Row vectors apply shear first, then the turn, then the move.
    const D3DXMATRIX transform = shear * turn * move;
    const D3DXMATRIX planeMatrix = InverseTranspose(transform);
    D3DXPlaneTransform(&moved, &plane, &planeMatrix);

    const D3DXVECTOR3 points[] = {p1, p2, p3, {0, 0, 0}, {5, -2, 1}, {-3, 4, -6}};
    for (const D3DXVECTOR3& point : points) {
        const D3DXVECTOR3 movedPoint = TransformPoint(point, transform);
        EXPECT_NEAR(D3DXPlaneDotCoord(&moved, &movedPoint), D3DXPlaneDotCoord(&plane, &point), 1e-4f);
    }
}

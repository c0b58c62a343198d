/*
 * Checks D3DX matrix builders and operations against matrices and points worked out by hand:
 * camera and projection matrices, inverse and determinant, products, rotations, the composed
 * transformation, reflection and element access. Most checks go through ExpectMatrixNear or
 * ExpectVectorNear with a tolerance. Where two routes must give the same floats, such as
 * D3DXMatrixMultiply and operator*, EXPECT_EQ asks for exact equality. Several tests also pass a
 * matrix as both input and output, to show a function reads its inputs before it writes.
 */
#include <cmath>
#include <string>
#include <vector>

#include "MathExpect.h"

namespace {

// The name goes to SCOPED_TRACE. The inverse test leaves expected empty and does not read it.
struct MatrixCase {
    std::string name;
    D3DXMATRIX actual;
    D3DXMATRIX expected;
};

// Returns by value, so a built matrix can sit directly in an initializer list.
D3DXMATRIX PerspectiveFov(float fovy, float aspect, float zn, float zf)
{
    D3DXMATRIX m;
    return *D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
}

D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up)
{
    D3DXMATRIX m;
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}

// A general affine transform: shear in the upper 3x3 and a translation.
const D3DXMATRIX kAffine(2, 1, 0, 0, 0, 1, 0, 0, 1, 0, 4, 0, 3, -2, 5, 1);

}  // namespace

// Expected matrices worked out by hand from the documented formulas.
TEST(D3DXMatrix, CameraMatricesMatchTheDocumentedFormulas)
{
    D3DXMATRIX perspective, ortho, offCenter;
    // yScale is cot(fovy / 2) and the x scale is yScale / aspect = yScale * 0.75. depth is zf /
    // (zf - zn), and the fourth row holds -zn * depth.
    const float yScale = 2.41421356f;  // cot(pi / 8)
    const float depth = 1000.0f / 999.0f;
    // Worked values: PerspectiveLH(2, 1, 1, 101) gives 2zn/w = 1, 2zn/h = 2 and 101/100 = 1.01.
    // OffCenter gives 2/(0-600) = -1/300 and translation -1, 1. In the oblique LookAt, z =
    // (3,4,0)/5 and x = normalised up × z = (-0.8, 0.6, 0). y = (0,0,1), and the fourth row is
    // -x·eye, -y·eye, -z·eye = 0.2, -1, -1.4, so an up of length 2 changes nothing.
    const std::vector<MatrixCase> cases = {
        {"PerspectiveFovLH(pi/4, 4/3, 1, 1000)", PerspectiveFov(D3DX_PI / 4, 4.0f / 3.0f, 1, 1000),
         D3DXMATRIX(yScale * 0.75f, 0, 0, 0, 0, yScale, 0, 0, 0, 0, depth, 1, 0, 0, -depth, 0)},
        {"PerspectiveLH(2, 1, 1, 101)", *D3DXMatrixPerspectiveLH(&perspective, 2, 1, 1, 101),
         D3DXMATRIX(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0)},
        {"OrthoLH(200, 100, 1, 1001)", *D3DXMatrixOrthoLH(&ortho, 200, 100, 1, 1001),
         D3DXMATRIX(0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.001f, 0, 0, 0, -0.001f, 1)},
        {"OrthoOffCenterLH(0, 800, 600, 0, 0, 1)", *D3DXMatrixOrthoOffCenterLH(&offCenter, 0, 800, 600, 0, 0, 1),
         D3DXMATRIX(0.0025f, 0, 0, 0, 0, -1.0f / 300.0f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1)},
        {"LookAtLH down +z", LookAt({0, 0, -5}, {0, 0, 0}, {0, 1, 0}),
         D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1)},
        {"LookAtLH along -x with z up", LookAt({10, 0, 0}, {0, 0, 0}, {0, 0, 1}),
         D3DXMATRIX(0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10, 1)},
        {"LookAtLH oblique, up not of unit length", LookAt({1, 1, 1}, {4, 5, 1}, {0, 0, 2}),
         D3DXMATRIX(-0.8f, 0, 0.6f, 0, 0.6f, 0, 0.8f, 0, 0, 1, 0, 0, 0.2f, -1, -1.4f, 1)},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(c.actual, c.expected);
    }
}

// Projected depth runs from 0 at the near plane to 1 at the far plane, and the frustum's edges land on +-1.
TEST(D3DXMatrix, ProjectionsMapTheFrustumOntoTheDeviceCube)
{
    // At depth 10 the half height is 10 tan(pi/8) and the half width is that times 4/3, so the
    // point lies on the top-right edge. Its depth is Q(1 - zn/z) = 0.9Q, with Q = 1000/999.
    const D3DXMATRIX fov = PerspectiveFov(D3DX_PI / 4, 4.0f / 3.0f, 1, 1000);
    const float edge = 10.0f * std::tan(D3DX_PI / 8);
    ExpectVectorNear(TransformPoint({0, 0, 1}, fov), {0, 0, 0});
    ExpectVectorNear(TransformPoint({0, 0, 1000}, fov), {0, 0, 1}, 1e-4f);
    ExpectVectorNear(TransformPoint({edge * 4.0f / 3.0f, edge, 10}, fov), {1, 1, 1000.0f / 999.0f * 0.9f});

    D3DXMATRIX ortho;
    D3DXMatrixOrthoLH(&ortho, 200, 100, 1, 1001);
    // (100, 50, 1) maps to x 100 * 0.01 = 1, y 50 * 0.02 = 1 and z 0.001 - 0.001 = 0.
    ExpectVectorNear(TransformPoint({100, 50, 1}, ortho), {1, 1, 0});
    ExpectVectorNear(TransformPoint({-100, -50, 1001}, ortho), {-1, -1, 1});
}

TEST(D3DXMatrix, InverseOfAGeneralAffineMatrix)
{
    D3DXMATRIX inverse;
    float determinant = 0;
    // The upper 3x3 has rows (2,1,0), (0,1,0) and (1,0,4), so its determinant is 2 * 4 - 1 * 0 =
    // 8. The translation row does not change it.
    ASSERT_EQ(D3DXMatrixInverse(&inverse, &determinant, &kAffine), &inverse);
    EXPECT_NEAR(determinant, 8.0f, kTolerance);
    ExpectMatrixNear(inverse,
                     D3DXMATRIX(0.5f, -0.5f, 0, 0, 0, 1, 0, 0, -0.125f, 0.125f, 0.25f, 0, -0.875f, 2.875f, -1.25f, 1));
    EXPECT_NEAR(D3DXMatrixDeterminant(&kAffine), 8.0f, kTolerance);
}

TEST(D3DXMatrix, MatrixTimesItsInverseIsTheIdentity)
{
    const D3DXMATRIX projection = PerspectiveFov(D3DX_PI / 3, 1.6f, 0.5f, 2000);
    const std::vector<MatrixCase> cases = {
        {"affine", kAffine, {}},
        {"perspective", projection, {}},
        {"view x projection", LookAt({3, -7, 2}, {0, 1, 0.5f}, {0, 0, 1}) * projection, {}},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX inverse;
        ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &c.actual), nullptr);
        // Checks both orders of the product, within 1e-4.
        ExpectMatrixNear(c.actual * inverse, Identity(), 1e-4f);
        ExpectMatrixNear(inverse * c.actual, Identity(), 1e-4f);
    }
}

TEST(D3DXMatrix, InverseOfASingularMatrixFailsAndLeavesTheOutputAlone)
{
    D3DXMATRIX singular;
    // A zero y scale makes the determinant 0.
    D3DXMatrixScaling(&singular, 1, 0, 1);
    D3DXMATRIX out = kAffine;
    float determinant = -1;
    // A singular input returns null and writes 0 to the determinant, but leaves the output matrix
    // as it was.
    EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, 0.0f);
    EXPECT_EQ(out, kAffine);
}

TEST(D3DXMatrix, FunctionsAcceptTheirOutputAsAnInput)
{
    D3DXMATRIX inPlace = kAffine;
    // Inverts in place, with the same matrix as input and output.
    D3DXMatrixInverse(&inPlace, nullptr, &inPlace);
    ExpectMatrixNear(inPlace * kAffine, Identity());

    D3DXMATRIX product = kAffine;
    D3DXMatrixMultiply(&product, &product, &kAffine);
    EXPECT_EQ(product, kAffine * kAffine);

    D3DXMATRIX transposed = kAffine;
    D3DXMatrixTranspose(&transposed, &transposed);
    // kAffine has _31 = 1, _13 = 0 and _41 = 3, so these land mirrored across the diagonal.
    EXPECT_EQ(transposed._13, 1.0f);
    EXPECT_EQ(transposed._31, 0.0f);
    EXPECT_EQ(transposed._14, 3.0f);
}

// Row vectors: in A * B the transform A applies first.
TEST(D3DXMatrix, ProductsApplyTheLeftTransformFirst)
{
    D3DXMATRIX translate, scale;
    D3DXMatrixTranslation(&translate, 1, 0, 0);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    // Translating first gives (1 + 1) * 2 = 4, and scaling first gives 2 + 1 = 3.
    ExpectVectorNear(TransformPoint({1, 0, 0}, translate * scale), {4, 0, 0});
    ExpectVectorNear(TransformPoint({1, 0, 0}, scale * translate), {3, 0, 0});

    D3DXMATRIX viaFunction;
    D3DXMatrixMultiply(&viaFunction, &translate, &scale);
    EXPECT_EQ(viaFunction, translate * scale);
}

TEST(D3DXMatrix, RotationsTurnClockwiseLookingDownTheAxis)
{
    const float quarter = D3DX_PI / 2;
    const float half = std::sqrt(0.5f);
    // zAxis has length 2, so RotationAxis must normalise its axis. A half turn about x+y swaps x
    // and y, and a third of a turn about the cube diagonal moves x onto y.
    const D3DXVECTOR3 zAxis(0, 0, 2), diagonal(1, 1, 0), cubeDiagonal(1, 1, 1);
    const D3DXQUATERNION zQuarter(0, 0, half, half);
    D3DXMATRIX m[10];
    // cases holds references into m, so m is declared first. For YawPitchRoll, roll about z
    // applies first, then pitch about x, then yaw about y: (0,1,0) pitches to (0,0,1) and then
    // yaws to (1,0,0).
    const struct {
        const char* name;
        const D3DXMATRIX& matrix;
        D3DXVECTOR3 from, to;
    } cases[] = {
        {"RotationZ 90", *D3DXMatrixRotationZ(&m[0], quarter), {1, 0, 0}, {0, 1, 0}},
        {"RotationX 90", *D3DXMatrixRotationX(&m[1], quarter), {0, 1, 0}, {0, 0, 1}},
        {"RotationY 90", *D3DXMatrixRotationY(&m[2], quarter), {0, 0, 1}, {1, 0, 0}},
        {"RotationAxis z 90", *D3DXMatrixRotationAxis(&m[3], &zAxis, quarter), {1, 0, 0}, {0, 1, 0}},
        {"RotationAxis x+y 180", *D3DXMatrixRotationAxis(&m[4], &diagonal, D3DX_PI), {1, 0, 0}, {0, 1, 0}},
        {"RotationAxis x+y+z 120",
         *D3DXMatrixRotationAxis(&m[5], &cubeDiagonal, 2 * D3DX_PI / 3),
         {1, 0, 0},
         {0, 1, 0}},
        {"RotationQuaternion z 90", *D3DXMatrixRotationQuaternion(&m[6], &zQuarter), {1, 0, 0}, {0, 1, 0}},
        {"YawPitchRoll: roll turns about z",
         *D3DXMatrixRotationYawPitchRoll(&m[7], 0, 0, quarter),
         {1, 0, 0},
         {0, 1, 0}},
        {"YawPitchRoll: pitch before yaw",
         *D3DXMatrixRotationYawPitchRoll(&m[8], quarter, quarter, 0),
         {0, 1, 0},
         {1, 0, 0}},
        {"YawPitchRoll: roll before pitch",
         *D3DXMatrixRotationYawPitchRoll(&m[9], 0, quarter, quarter),
         {1, 0, 0},
         {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVectorNear(TransformPoint(c.from, c.matrix), c.to);
    }
}

TEST(D3DXMatrix, TransformationComposesScalingRotationAndTranslation)
{
    const float half = std::sqrt(0.5f);
    const D3DXQUATERNION zQuarter(0, 0, half, half);
    const D3DXVECTOR3 scaling(2, 3, 1), rotationCenter(1, 0, 0), translation(10, 20, 30);
    const D3DXVECTOR3 stretchX(2, 1, 1), scalingCenter(1, 0, 0);
    D3DXMATRIX m[4];
    // First case, the origin: it is shifted by -1 about the rotation centre and turned to
    // (0,-1,0), then shifted back to (1,-1,0) and moved by (10,20,30), giving the fourth row
    // (11,19,30). The scaling rotation turns the stretch axes, so the x stretch acts along y.
    const std::vector<MatrixCase> cases = {
        {"scale, turn about a centre, move",
         *D3DXMatrixTransformation(&m[0], nullptr, nullptr, &scaling, &rotationCenter, &zQuarter, &translation),
         D3DXMATRIX(0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 1, 0, 11, 19, 30, 1)},
        {"nothing given", *D3DXMatrixTransformation(&m[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
         Identity()},
        {"scale about a centre",
         *D3DXMatrixTransformation(&m[2], &scalingCenter, nullptr, &stretchX, nullptr, nullptr, nullptr),
         D3DXMATRIX(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1)},
        {"scale along turned axes",
         *D3DXMatrixTransformation(&m[3], nullptr, &zQuarter, &stretchX, nullptr, nullptr, nullptr),
         D3DXMATRIX(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(c.actual, c.expected);
    }
    // (1,1,0) scales to (2,3,0) and turns about (1,0,0) into (-2,1,0). Moving it by (10,20,30)
    // gives (8,21,30).
    ExpectVectorNear(TransformPoint({1, 1, 0}, m[0]), {8, 21, 30});
}

TEST(D3DXMatrix, ReflectMirrorsInTheNormalisedPlane)
{
    // (0,0,2,-10) normalises to (0,0,1,-5), which is the plane z = 5, so z maps to 10 - z and 7
    // becomes 3.
    const D3DXPLANE heightFive(0, 0, 2, -10), diagonal(1, 1, 0, 0);
    D3DXMATRIX m[2];
    const std::vector<MatrixCase> cases = {
        {"z = 5", *D3DXMatrixReflect(&m[0], &heightFive), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 10, 1)},
        {"x + y = 0", *D3DXMatrixReflect(&m[1], &diagonal),
         D3DXMATRIX(0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectMatrixNear(c.actual, c.expected);
    }
    ExpectVectorNear(TransformPoint({1, 2, 7}, m[0]), {1, 2, 3});
}

TEST(D3DXMatrix, IdentityAndElementAccess)
{
    D3DXMATRIX identity;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&identity));  // default-constructed matrices are zero
    EXPECT_TRUE(D3DXMatrixIsIdentity(D3DXMatrixIdentity(&identity)));
    // A difference of 1e-7 already fails, so the identity test allows no tolerance.
    identity._43 = 1e-7f;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&identity));

    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<float>(i + 1);
    // Values 1 to 16 fill row by row: (0,3) is 4, (3,0) is 13, and index 4 of the flat array is
    // _21.
    const D3DXMATRIX m(values);
    EXPECT_EQ(m(0, 3), 4.0f);
    EXPECT_EQ(m(3, 0), 13.0f);
    EXPECT_EQ(m._41, 13.0f);
    EXPECT_EQ(static_cast<const FLOAT*>(m)[4], m._21);
    // m(2,1) is 10, so the sum gives 20. m(1,1) is 6, so 6 - 12 = -6. m(0,0) is 1, so halving it
    // gives 0.5.
    EXPECT_EQ((m + m)(2, 1), 20.0f);
    EXPECT_EQ((m - m * 2.0f)(1, 1), -6.0f);
    EXPECT_EQ((m / 2.0f)(0, 0), 0.5f);
}

/*
 * Tests the D3DX quaternion functions against the matrix functions: multiplication order,
 * axis-angle and yaw-pitch-roll rotations, recovery from a matrix, slerp, and the inverse,
 * conjugate and normalize edge cases. MatrixOf and AxisAngle wrap the out-parameter calls so
 * results can be compared as values.
 */
#include <cmath>

#include "MathExpect.h"

namespace {

// √0.5 is both sin(π/4) and cos(π/4), so the two constants are quarter turns about z and about x.
const float kHalf = std::sqrt(0.5f);
const D3DXQUATERNION kZQuarter(0, 0, kHalf, kHalf);
const D3DXQUATERNION kXQuarter(kHalf, 0, 0, kHalf);

// Compares each component within kTolerance and labels the one that fails.
void ExpectQuaternionNear(const D3DXQUATERNION& actual, const D3DXQUATERNION& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << "z";
    EXPECT_NEAR(actual.w, expected.w, kTolerance) << "w";
}

D3DXMATRIX MatrixOf(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    return *D3DXMatrixRotationQuaternion(&m, &q);
}

D3DXQUATERNION AxisAngle(D3DXVECTOR3 axis, float angle)
{
    D3DXQUATERNION q;
    return *D3DXQuaternionRotationAxis(&q, &axis, angle);
}

}  // namespace

// Multiply(q1, q2) is the rotation q1 followed by q2, the quaternion product q2 * q1.
TEST(D3DXQuaternion, MultiplyConcatenatesInTheOrderOfMatrixMultiply)
{
    D3DXQUATERNION product;
    EXPECT_EQ(D3DXQuaternionMultiply(&product, &kZQuarter, &kXQuarter), &product);
    // Turning (1, 0, 0) a quarter about z gives (0, 1, 0), and a quarter about x then takes that
    // to (0, 0, 1).
    ExpectQuaternionNear(product, {0.5f, -0.5f, 0.5f, 0.5f});
    ExpectVectorNear(TransformPoint({1, 0, 0}, MatrixOf(product)), {0, 0, 1});
    // The * operator uses the same order as Multiply, not the quaternion product's textbook order.
    EXPECT_EQ(kZQuarter * kXQuarter, product);

    const D3DXQUATERNION a = AxisAngle({1, 2, 3}, 0.7f), b = AxisAngle({-1, 0, 2}, 1.9f);
    D3DXQuaternionMultiply(&product, &a, &b);
    // Unnormalized axes and unrelated angles check that the order rule holds beyond quarter turns.
    ExpectMatrixNear(MatrixOf(product), MatrixOf(a) * MatrixOf(b));
}

TEST(D3DXQuaternion, RotationsAgreeWithTheMatrixFunctions)
{
    const D3DXVECTOR3 axis(1, -2, 0.5f);
    D3DXMATRIX expected;
    D3DXMatrixRotationAxis(&expected, &axis, 2.2f);
    ExpectMatrixNear(MatrixOf(AxisAngle(axis, 2.2f)), expected);

    // Each angle alone first, then mixed angles, the last with yaw and pitch beyond ±π/2.
    const float angles[][3] = {{0.3f, 0, 0}, {0, -1.1f, 0}, {0, 0, 2.5f}, {0.4f, 1.2f, -0.8f}, {3.0f, -2.0f, 1.0f}};
    for (const auto& yawPitchRoll : angles) {
        SCOPED_TRACE(testing::Message() << yawPitchRoll[0] << ", " << yawPitchRoll[1] << ", " << yawPitchRoll[2]);
        D3DXQUATERNION q;
        D3DXQuaternionRotationYawPitchRoll(&q, yawPitchRoll[0], yawPitchRoll[1], yawPitchRoll[2]);
        D3DXMatrixRotationYawPitchRoll(&expected, yawPitchRoll[0], yawPitchRoll[1], yawPitchRoll[2]);
        ExpectMatrixNear(MatrixOf(q), expected);
    }
}

// q and -q are the same rotation, so the round trip is compared as matrices; half-turns exercise the branch
// where w is zero.
TEST(D3DXQuaternion, RotationMatrixRecoversTheRotation)
{
    D3DXMATRIX rotation;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, D3DXMatrixRotationZ(&rotation, D3DX_PI / 2));
    // The sign of the recovered q is free, so it is flipped to w ≥ 0 before the comparison.
    ExpectQuaternionNear(q.w < 0 ? -q : q, kZQuarter);

    // The first two cases are half turns, where w = cos(π/2) = 0.
    const D3DXQUATERNION cases[] = {AxisAngle({1, 0, 0}, D3DX_PI), AxisAngle({0, 1, 1}, D3DX_PI),
                                    AxisAngle({3, -1, 2}, 1.3f), AxisAngle({0, 0, 1}, -2.9f)};
    for (const D3DXQUATERNION& c : cases) {
        // The assignment inside the call keeps the matrix for the comparison that follows.
        D3DXQuaternionRotationMatrix(&q, &(rotation = MatrixOf(c)));
        ExpectMatrixNear(MatrixOf(q), rotation);
    }
}

TEST(D3DXQuaternion, SlerpFollowsTheShorterArc)
{
    const D3DXQUATERNION identity(0, 0, 0, 1);
    // Halfway through a quarter turn is π/4 about z, and a quaternion uses the half angle, π/8.
    const D3DXQUATERNION zEighth(0, 0, std::sin(D3DX_PI / 8), std::cos(D3DX_PI / 8));
    D3DXQUATERNION out;
    ExpectQuaternionNear(*D3DXQuaternionSlerp(&out, &identity, &kZQuarter, 0), identity);
    ExpectQuaternionNear(*D3DXQuaternionSlerp(&out, &identity, &kZQuarter, 0.5f), zEighth);
    ExpectQuaternionNear(*D3DXQuaternionSlerp(&out, &identity, &kZQuarter, 1), kZQuarter);
    const D3DXQUATERNION negated = -kZQuarter;
    // The negated end has a negative dot with the identity; reaching zEighth shows the sign is
    // flipped to take the shorter arc.
    ExpectQuaternionNear(*D3DXQuaternionSlerp(&out, &identity, &negated, 0.5f), zEighth);
}

TEST(D3DXQuaternion, InverseConjugateAndNormalize)
{
    const D3DXQUATERNION q(1, 2, 3, 4);
    D3DXQUATERNION out;
    EXPECT_EQ(*D3DXQuaternionConjugate(&out, &q), D3DXQUATERNION(-1, -2, -3, 4));
    // The inverse is the conjugate over the squared length 1 + 4 + 9 + 16 = 30.
    ExpectQuaternionNear(*D3DXQuaternionInverse(&out, &q), D3DXQUATERNION(-1, -2, -3, 4) / 30.0f);
    D3DXQuaternionMultiply(&out, &q, &out);
    ExpectQuaternionNear(out, {0, 0, 0, 1});

    const D3DXQUATERNION zero, doubled(0, 0, 0, 2);
    // Normalizing or inverting a zero quaternion gives zero rather than dividing by zero.
    EXPECT_EQ(*D3DXQuaternionNormalize(&out, &zero), zero);
    EXPECT_EQ(*D3DXQuaternionInverse(&out, &zero), zero);
    // (0, 0, 0, 2) divided by its length 2 is the identity.
    EXPECT_TRUE(D3DXQuaternionIsIdentity(D3DXQuaternionNormalize(&out, &doubled)));
    EXPECT_FALSE(D3DXQuaternionIsIdentity(&q));
    EXPECT_EQ(D3DXQuaternionLengthSq(&q), 30.0f);
}

/*
 * Checks the noise animator and the rotate, translate and scale modifiers built on it. The
 * animator's value comes from noise scaled by an amplitude or from a range, multiplied by a weight
 * that FadeWeightTo changes over a given time. Tests move the shared global timer forward by hand,
 * so results follow the clock as set here. The modifiers apply the animator's value to an object's
 * world matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Scene/Model/Object.h"
#include "Scripting/NoiseModifiers.h"
#include "Utils/Timer.h"

namespace {

// Shifts the global timer's time by the given seconds. The clock carries over between tests in the
// same program, so tests only rely on time moved relative to now.
void AdvanceClock(float seconds)
{
    CTimer* timer = GetGlobalTimer();
    timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Compares all sixteen elements by reading the matrix as a contiguous array from _11, and reports
// the index of any that differ.
void ExpectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&actual._11)[i], (&expected._11)[i], 1e-5f) << i;
}

// A constant value: the range mode with both ends equal.
void SetConstant(NoiseAnimator& animator, const D3DXVECTOR3& value)
{
    animator.SetRange(value, value);
}

}  // namespace

// With amplitude 1 on x only, x gets noise while y and z, whose amplitude is 0, read exactly 0. In
// the range mode with a weight of 2 set at once, x and y, whose ends are both 0, read 0.5 × 2 = 1.
// z lies between 2 × 3 = 6 and 2 × 4 = 8.
TEST(NoiseAnimator, ComponentsThatAreOffGiveZeroOrHalfTheWeight)
{
    NoiseAnimator bipolar;
    bipolar.SetFrequency(0.37f);
    bipolar.SetBasePosition({1.3f, 2.1f, 0.7f});
    bipolar.SetAmplitude(D3DXVECTOR3(1, 0, 0));
    AdvanceClock(0.3f);
    const D3DXVECTOR3 value = bipolar.GetValue();
    EXPECT_NE(value.x, 0);
    EXPECT_EQ(value.y, 0);
    EXPECT_EQ(value.z, 0);

    NoiseAnimator ranged;
    ranged.SetRange({0, 0, 4}, {0, 0, 3});
    ranged.FadeWeightTo(2, 0);
    const D3DXVECTOR3 half = ranged.GetValue();
    EXPECT_EQ(half.x, 1.0f);
    EXPECT_EQ(half.y, 1.0f);
    EXPECT_GE(half.z, 6.0f);
    EXPECT_LE(half.z, 8.0f);
}

// A range of 0 to 0 switches nothing on: components that are on then read 0, those that are off 0.5.
TEST(NoiseAnimator, AmplitudeSwitchesComponentsOnButNeverOff)
{
    struct Case {
        std::vector<float> amplitudes;
        float reads;
    };
    // A single amplitude of 1e-6 or less leaves components off, while 2e-6 or a negative value
    // turns them on. Setting 2e-6 and then 0 still reads 0, so a later zero does not switch them
    // off again.
    const Case cases[] = {{{0}, 0.5f}, {{1e-6f}, 0.5f}, {{2e-6f}, 0}, {{-0.5f}, 0}, {{2e-6f, 0}, 0}};
    for (const Case& c : cases) {
        NoiseAnimator animator;
        for (float amplitude : c.amplitudes)
            animator.SetAmplitude(amplitude);
        animator.SetRange({0, 0, 0}, {0, 0, 0});
        EXPECT_EQ(animator.GetValue(), D3DXVECTOR3(c.reads, c.reads, c.reads)) << c.amplitudes.front();
    }
}

// A fade time of 0 sets the weight at once. Fading from 5 to 1 over 2 seconds passes 3 after 1
// second, so the fade is linear, and the weight stays at 1 once the time is over.
TEST(NoiseAnimator, WeightFadesOverItsTime)
{
    NoiseAnimator animator;
    SetConstant(animator, {1, 1, 1});
    animator.FadeWeightTo(5, 0);
    EXPECT_EQ(animator.GetValue(), D3DXVECTOR3(5, 5, 5));
    animator.FadeWeightTo(1, 2);
    AdvanceClock(1);
    ExpectNear(animator.GetValue(), {3, 3, 3});
    AdvanceClock(1);
    ExpectNear(animator.GetValue(), {1, 1, 1});
    AdvanceClock(1);
    EXPECT_EQ(animator.GetValue(), D3DXVECTOR3(1, 1, 1));
}

// Constant angles of 0.1, 0.2 and 0.3 about x, y and z turn the object as Ry · Rx · Rz applied
// before its world matrix, so the turn is in the object's own space. Applying the modifier also
// clears the static flag.
TEST(NoiseModifiers, RotationTurnsAboutYThenXThenZInTheObjectsSpace)
{
    Object object("Branch");
    object.SetStatic(true);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 4, 5, 6);
    object.SetWorldMatrix(world);
    NoiseRotateModifier rotate;
    SetConstant(rotate.GetAnimator(), {0.1f, 0.2f, 0.3f});
    rotate.Apply(&object, nullptr);
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, 0.1f);
    D3DXMatrixRotationY(&ry, 0.2f);
    D3DXMatrixRotationZ(&rz, 0.3f);
    ExpectNear(object.GetWorldMatrix(), ry * rx * rz * world);
    EXPECT_FALSE(object.IsStatic());
}

// A weight of 1e-7 scales the unit angles to 1e-7, and the world matrix stays exactly as it was.
TEST(NoiseModifiers, TinyAnglesAreNoRotation)
{
    Object object("Branch");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 4, 5, 6);
    object.SetWorldMatrix(world);
    NoiseRotateModifier rotate;
    SetConstant(rotate.GetAnimator(), {1, 1, 1});
    rotate.GetAnimator().FadeWeightTo(1e-7f, 0);
    rotate.Apply(&object, nullptr);
    EXPECT_EQ(object.GetWorldMatrix(), world);
}

// Under a quarter turn about z, a translation of (1, 0.5, 0.25) still lands at those world
// coordinates, so it is not turned with the object. Scaling x by 2 comes before the turn: the
// object's unit x maps to (0, 2, 0), plus the offset 3 along x, giving (3, 2, 0).
TEST(NoiseModifiers, TranslationMovesInWorldSpaceAndScalingInTheObjectsSpace)
{
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707964f);
    Object moved("Moved");
    moved.SetWorldMatrix(turn);
    NoiseTranslateModifier translate;
    SetConstant(translate.GetAnimator(), {1, 0.5f, 0.25f});
    translate.Apply(&moved, nullptr);
    ExpectNear(moved.GetWorldPosition(), {1, 0.5f, 0.25f});

    Object scaled("Scaled");
    D3DXMATRIX world = turn;
    world._41 = 3;
    scaled.SetWorldMatrix(world);
    NoiseScaleModifier scale;
    SetConstant(scale.GetAnimator(), {2, 1, 1});
    scale.Apply(&scaled, nullptr);
    D3DXVECTOR3 tip;
    const D3DXVECTOR3 unitX(1, 0, 0);
    D3DXVec3TransformCoord(&tip, &unitX, &scaled.GetWorldMatrix());
    ExpectNear(tip, {3, 2, 0});
}

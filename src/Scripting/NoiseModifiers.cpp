/*
 * Turns elapsed time into a three-component noise value and applies it to an object's world
 * matrix. NoiseAnimator keeps one clock per component. It samples Perlin noise with that clock
 * plus a phase on one input, and the base position times the frequency on the other two. It then
 * shapes the result by amplitude or range and multiplies it by a weight that may be fading. Each
 * modifier calls GetValue once per Apply and turns the vector into a rotation, translation or
 * scaling. Only the rotate modifier sets the base position, from the object's world position,
 * before that call.
 */
#include "Scripting/NoiseModifiers.h"

#include <cfloat>
#include <cmath>

#include "Scene/Geometry/PerlinNoise.h"
#include "Scene/Model/Object.h"
#include "Scripting/ObjectModifiers.h"

namespace {

// Below this a component, an angle or a fade time counts as none.
constexpr float kNoAmplitude = 1e-6f;
constexpr float kNoAngle = FLT_EPSILON;
// The working phase before the first evaluation.
constexpr float kPhaseNotTaken = FLT_MIN;

// Indexes x, y and z as consecutive floats; i must be 0, 1 or 2.
float& Component(D3DXVECTOR3& vector, int i)
{
    return (&vector.x)[i];
}

}  // namespace

// The phase starts at kPhaseNotTaken so that the first GetValue copies m_initialPhase into it.
NoiseAnimator::NoiseAnimator()
    : m_clocks{{1, 0, GetGlobalTimer()}, {1, 0, GetGlobalTimer()}, {1, 0, GetGlobalTimer()}},
      m_phase(kPhaseNotTaken, kPhaseNotTaken, kPhaseNotTaken), m_fadeClock(1, 0, GetGlobalTimer())
{}

void NoiseAnimator::SetSpeed(float x, float y, float z)
{
    m_clocks[0].SetSpeed(x);
    m_clocks[1].SetSpeed(y);
    m_clocks[2].SetSpeed(z);
}

D3DXVECTOR3 NoiseAnimator::GetSpeed()
{
    // The clocks report their speed as double; it is narrowed to float here.
    return {static_cast<float>(m_clocks[0].GetSpeed()), static_cast<float>(m_clocks[1].GetSpeed()),
            static_cast<float>(m_clocks[2].GetSpeed())};
}

void NoiseAnimator::SetAmplitude(float amplitude)
{
    SetAmplitude(D3DXVECTOR3(amplitude, amplitude, amplitude));
}

void NoiseAnimator::SetAmplitude(const D3DXVECTOR3& amplitude)
{
    // Amplitude mode and range mode exclude each other, because each setter clears the other's
    // flag.
    m_bipolar = true;
    m_rangeMode = false;
    m_amplitude = amplitude;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(Component(m_amplitude, i)) > kNoAmplitude)
            m_componentOn[i] = true;
    }
}

void NoiseAnimator::SetRange(const D3DXVECTOR3& atOne, const D3DXVECTOR3& atZero)
{
    m_bipolar = false;
    m_rangeMode = true;
    m_amplitude = atOne;
    m_low = atZero;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(Component(m_amplitude, i)) > kNoAmplitude || std::fabs(Component(m_low, i)) > kNoAmplitude)
            m_componentOn[i] = true;
    }
}

void NoiseAnimator::FadeWeightTo(float target, float seconds)
{
    // A fade shorter than FLT_EPSILON seconds sets the weight at once and cancels any fade in
    // progress.
    if (seconds < FLT_EPSILON) {
        m_weight = target;
        m_fading = false;
        return;
    }
    // Starts from the weight as last computed, so a fade begun during another continues from where
    // that one had got to.
    m_fadeStart = m_weight;
    m_fadeEnd = target;
    m_fading = true;
    // The fade clock runs at 1/seconds, so its time reaches 1 when the fade ends. For example,
    // fading from 1 to 0 over 2 s, after 1 s the clock reads 0.5 and the weight is 0.5.
    m_fadeClock.SetTime(0);
    m_fadeClock.SetSpeed(1 / seconds);
}

void NoiseAnimator::UpdateWeight()
{
    if (!m_fading)
        return;
    const double t = m_fadeClock.GetTime();
    // Interpolates linearly in double; once the clock reaches 1 the weight snaps to the target and
    // fading stops.
    if (t < 1) {
        m_weight = static_cast<float>(m_fadeStart + t * (double(m_fadeEnd) - m_fadeStart));
        return;
    }
    m_fading = false;
    m_weight = m_fadeEnd;
}

D3DXVECTOR3 NoiseAnimator::GetValue()
{
    // The phase is taken once, at the first call; later SetPhase calls change only m_initialPhase.
    if (m_phase.x == kPhaseNotTaken)
        m_phase = m_initialPhase;
    const float tx = static_cast<float>(m_clocks[0].GetTime());
    const float ty = static_cast<float>(m_clocks[1].GetTime());
    const float tz = static_cast<float>(m_clocks[2].GetTime());
    const float x = m_basePosition.x * m_frequency.x;
    const float y = m_basePosition.y * m_frequency.y;
    const float z = m_basePosition.z * m_frequency.z;
    D3DXVECTOR3 value(0, 0, 0);
    // Each component moves along its own clock: x feeds time to the third noise input, y to the
    // second and z to the first, with scaled position on the rest. Components not switched on stay
    // 0.
    if (m_componentOn[0])
        value.x = PerlinNoise(y, z, tx + m_phase.x);
    if (m_componentOn[1])
        value.y = PerlinNoise(x, ty + m_phase.y, z);
    if (m_componentOn[2])
        value.z = PerlinNoise(tz + m_phase.z, x, y);
    // Unipolar modes map v to (v + 1) / 2, so -1 becomes 0 and 1 becomes 1.
    if (!m_bipolar)
        value = (value + D3DXVECTOR3(1, 1, 1)) * 0.5f;
    for (int i = 0; i < 3; ++i) {
        if (!m_componentOn[i])
            continue;
        float& v = Component(value, i);
        // Range mode gives low + (high - low) * v, so atZero 2, atOne 6 and v 0.25 give 3.
        // Otherwise the value is v times the amplitude.
        v = m_rangeMode ? (Component(m_amplitude, i) - Component(m_low, i)) * v + Component(m_low, i)
                        : v * Component(m_amplitude, i);
    }
    // The weight is refreshed after shaping and scales all three components alike.
    UpdateWeight();
    return value * m_weight;
}

void NoiseRotateModifier::Apply(Object* object, const SceneView*)
{
    m_animator.SetBasePosition(object->GetWorldPosition());
    const D3DXVECTOR3 angles = m_animator.GetValue();
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixIdentity(&rx);
    D3DXMatrixIdentity(&ry);
    D3DXMatrixIdentity(&rz);
    // Angles within FLT_EPSILON of 0 keep an identity matrix instead of a rotation.
    if (std::fabs(angles.x) > kNoAngle)
        D3DXMatrixRotationX(&rx, angles.x);
    if (std::fabs(angles.y) > kNoAngle)
        D3DXMatrixRotationY(&ry, angles.y);
    if (std::fabs(angles.z) > kNoAngle)
        D3DXMatrixRotationZ(&rz, angles.z);
    SetObjectWorldMatrix(object, ry * rx * rz * object->GetWorldMatrix());
}

void NoiseTranslateModifier::Apply(Object* object, const SceneView*)
{
    const D3DXVECTOR3 offset = m_animator.GetValue();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, offset.x, offset.y, offset.z);
    // The translation multiplies on the right, so it moves the object along world axes whatever
    // its orientation.
    SetObjectWorldMatrix(object, object->GetWorldMatrix() * translation);
}

void NoiseScaleModifier::Apply(Object* object, const SceneView*)
{
    const D3DXVECTOR3 scale = m_animator.GetValue();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    // Scaling on the left acts in the object's own space, before its rotation and position.
    SetObjectWorldMatrix(object, scaling * object->GetWorldMatrix());
}

// Modifiers that move a whole object by Perlin noise: NoiseRotateModifier turns it in its own space,
// NoiseTranslateModifier moves it in world space and NoiseScaleModifier scales it in its own space, each
// by the three-component value of its NoiseAnimator. Nothing in the programs attaches them yet. Main
// thread only.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Model/ObjectModifier.h"
#include "Utils/Timer.h"

// Three noise channels on three clocks, scaled by an amplitude (or mapped onto a range) and by an overall
// weight that can fade to a new value.
class NoiseAnimator {
public:
    NoiseAnimator();

    // The position whose coordinates, times the frequency, feed the noise.
    void SetBasePosition(const D3DXVECTOR3& position) { m_basePosition = position; }
    void SetSpeed(float speed) { SetSpeed(speed, speed, speed); }
    void SetSpeed(float x, float y, float z);
    void SetSpeed(const D3DXVECTOR3& speed) { SetSpeed(speed.x, speed.y, speed.z); }
    D3DXVECTOR3 GetSpeed();
    void SetFrequency(float frequency) { m_frequency = {frequency, frequency, frequency}; }
    void SetFrequency(const D3DXVECTOR3& frequency) { m_frequency = frequency; }
    const D3DXVECTOR3& GetFrequency() const { return m_frequency; }
    // Takes effect at the first evaluation only.
    void SetPhase(float phase) { m_initialPhase = {phase, phase, phase}; }
    void SetPhase(float x, float y, float z) { m_initialPhase = {x, y, z}; }
    void SetPhase(const D3DXVECTOR3& phase) { m_initialPhase = phase; }
    // Bipolar noise times the amplitude; switches on each component whose amplitude is not about 0 and
    // switches none off.
    void SetAmplitude(float amplitude);
    void SetAmplitude(float x, float y, float z) { SetAmplitude(D3DXVECTOR3(x, y, z)); }
    void SetAmplitude(const D3DXVECTOR3& amplitude);
    const D3DXVECTOR3& GetAmplitude() const { return m_amplitude; }
    // Noise mapped to [0, 1] and then from `atZero` (noise 0) to `atOne` (noise 1).
    void SetRange(const D3DXVECTOR3& atOne, const D3DXVECTOR3& atZero);
    // Moves the weight to `target` over `seconds` (at once when that is about 0).
    void FadeWeightTo(float target, float seconds);
    float GetWeight() const { return m_weight; }

    D3DXVECTOR3 GetValue();

private:
    void UpdateWeight();

    CLocalTimer m_clocks[3];
    D3DXVECTOR3 m_phase;
    D3DXVECTOR3 m_basePosition{0, 0, 0};
    D3DXVECTOR3 m_frequency{0, 0, 0};
    D3DXVECTOR3 m_initialPhase{0, 0, 0};
    D3DXVECTOR3 m_amplitude{0, 0, 0};
    D3DXVECTOR3 m_low{0, 0, 0};
    bool m_bipolar = true;
    bool m_rangeMode = false;
    bool m_componentOn[3] = {false, false, false};
    float m_weight = 1;
    bool m_fading = false;
    CLocalTimer m_fadeClock;
    float m_fadeStart = 0;
    float m_fadeEnd = 0;
};

class NoiseRotateModifier : public ObjectModifier {
public:
    NoiseAnimator& GetAnimator() { return m_animator; }
    // Turns about Y, then X, then Z in the object's own space; objects at different places turn differently.
    void Apply(Object* object, const SceneView* view) override;

private:
    NoiseAnimator m_animator;
};

class NoiseTranslateModifier : public ObjectModifier {
public:
    NoiseAnimator& GetAnimator() { return m_animator; }
    void Apply(Object* object, const SceneView* view) override;

private:
    NoiseAnimator m_animator;
};

class NoiseScaleModifier : public ObjectModifier {
public:
    NoiseAnimator& GetAnimator() { return m_animator; }
    void Apply(Object* object, const SceneView* view) override;

private:
    NoiseAnimator m_animator;
};

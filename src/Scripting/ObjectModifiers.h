// Object modifiers that move the vertices of a geometry object every frame: MaxNoiseModifier displaces
// them by drifting three-dimensional Perlin noise, VertexJitter moves each one back and forth between
// random targets. Both write the CPU copy of each mesh's vertex buffer, which is uploaded before the next
// draw. Nothing in the programs attaches them yet. Main thread only.
#pragma once

#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Model/ObjectModifier.h"
#include "Utils/Timer.h"

class Camera;
class GeomObject;
class Object;

// The camera of the frame being drawn, as the modifiers see it; null outside a scene frame.
Camera* GetModifierCamera(const SceneView* view);

// Replaces the object's world matrix; a static object becomes dynamic.
void SetObjectWorldMatrix(Object* object, const D3DXMATRIX& matrix);

// -1 below 0, else 1 (0 gives 1).
float Sign(float value);

struct NoiseDisplaceParams {
    float speed;
    float frequency;
    float amplitudeX;
    float amplitudeY;
    float amplitudeZ;
};

// The point moved on each axis by noise over the other two coordinates and the scaled time.
D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& point, const NoiseDisplaceParams& params, float time);

class MaxNoiseModifier : public ObjectModifier {
public:
    MaxNoiseModifier();

    void SetParameters(float scale, float speed, float phase, const D3DXVECTOR3& strength, bool useWeights);
    void SetScale(float scale) { m_scale = scale; }
    void SetSpeed(float speed) { m_speed = speed; }
    void SetStrength(float x, float y, float z) { m_strength = {x, y, z}; }
    void SetPhase(float phase);
    void SetUseWeights(bool useWeights);
    void SetDrift(const D3DXVECTOR3& direction, float speed);
    // Beyond `farDistance` from the camera the vertices stay where they are; the noise fades in from there
    // to full strength at `nearDistance`.
    void SetDistanceFade(bool enabled, float nearDistance, float farDistance);

    // Captures each mesh's undisplaced positions (once) and their weights; run by Apply when needed.
    void Setup(GeomObject* object);
    // Moves the vertices once per frame; objects without geometry are left alone.
    void Apply(Object* object, const SceneView* view) override;

private:
    struct VertexRecord {
        D3DXVECTOR3 base;
        float distance;
        float weight;
    };

    bool ComputeFade(const Object* object, const SceneView* view, float& fade) const;
    void Displace(GeomObject* object, float fade);

    float m_scale = 1;
    float m_speed = 1;
    float m_phase = 0;
    D3DXVECTOR3 m_strength{0, 0, 0};
    std::vector<std::vector<VertexRecord>> m_records;
    std::vector<std::vector<D3DXVECTOR3>> m_basePositions;
    bool m_setUp = false;
    bool m_useWeights = false;
    float m_time = 0;
    CLocalTimer m_timer;
    bool m_fadeByDistance = false;
    float m_near = 0;
    float m_far = 100;
    float m_lastTime = 0;
    D3DXVECTOR3 m_driftOffset{0, 0, 0};
    D3DXVECTOR3 m_driftDirection{0, 0, 0};
    float m_driftSpeed = 0;
};

struct VertexJitterParams {
    // Axes whose amplitude is 0 or less stay still; speeds are in units per millisecond.
    VertexJitterParams(float amplitudeX, float amplitudeY, float amplitudeZ, float minSpeed, float maxSpeed);

    bool axisOn[3];
    float minAmplitude[3];
    float maxAmplitude[3];
    float minSpeed[3];
    float maxSpeed[3];
};

struct VertexJitterState {
    float target[3] = {0, 0, 0};
    int lastTime[3] = {0, 0, 0};
    float speed[3] = {1, 1, 1};
};

class VertexJitter : public ObjectModifier {
public:
    explicit VertexJitter(const VertexJitterParams& params) : m_params(params) {}

    void Apply(Object* object, const SceneView* view) override;

private:
    struct VertexRecord {
        D3DXVECTOR3 base;
        float weight;
        float distance;
    };

    void Setup(GeomObject* object);
    void MoveAxis(float* position, const VertexRecord& record, VertexJitterState& state, int axis, int ms) const;

    VertexJitterParams m_params;
    std::vector<std::vector<VertexRecord>> m_records;
    std::vector<std::vector<VertexJitterState>> m_states;
    bool m_setUp = false;
};

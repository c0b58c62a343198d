/*
 * Animates the vertices of geometry objects on the CPU. Both modifiers set themselves up on their
 * first Apply: they read each mesh's positions into per-mesh records of a base position and a
 * distance-derived weight, and later rewrite the vertex buffer from those records.
 * MaxNoiseModifier recomputes every vertex from its base each frame, so displacement never
 * accumulates. Its time advances only when its clock has moved, and a distance fade can scale a
 * frame or skip it. VertexJitter instead steps each vertex axis towards random targets, keeping
 * per-vertex state between frames. The world-matrix helper is also used by the noise modifiers.
 */
#include "Scripting/ObjectModifiers.h"

#include <cfloat>
#include <cmath>

#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Geometry/PerlinNoise.h"
#include "Utils/FastMath.h"
#include "Utils/Random.h"

namespace {

// The CPU copy of the mesh's vertices, opened for writing (marked for upload); null without a buffer.
uint8_t* WritableVertices(Mesh* mesh)
{
    const Mesh::VertexBufferRef& buffer = mesh->GetVertexBuffer();
    return buffer ? static_cast<uint8_t*>(buffer->GetData(true)) : nullptr;
}

std::vector<D3DXVECTOR3> ReadPositions(Mesh* mesh)
{
    std::vector<D3DXVECTOR3> positions;
    const Mesh::VertexBufferRef& buffer = mesh->GetVertexBuffer();
    if (!buffer)
        return positions;
    // Each position is the first three floats of a vertex, read at the mesh's stride from a buffer
    // opened for reading only.
    const auto* vertices = static_cast<const uint8_t*>(buffer->GetData(false));
    for (uint32_t i = 0; i < mesh->GetVertexCount(); ++i)
        positions.push_back(*reinterpret_cast<const D3DXVECTOR3*>(vertices + size_t(i) * mesh->GetStride()));
    return positions;
}

// distance / largest, squared or not; 0 for every vertex when all lie at the reference point.
float Weight(float distance, float largest, bool squared)
{
    if (largest <= 0)
        return 0;
    const float ratio = distance / largest;
    return squared ? ratio * ratio : ratio;
}

}  // namespace

Camera* GetModifierCamera(const SceneView* view)
{
    return view ? view->camera : nullptr;
}

void SetObjectWorldMatrix(Object* object, const D3DXMATRIX& matrix)
{
    object->SetWorldMatrix(matrix);
    if (object->IsStatic())
        object->MakeDynamic();
}

float Sign(float value)
{
    return value < 0 ? -1.0f : 1.0f;
}

D3DXVECTOR3 NoiseDisplacePoint(const D3DXVECTOR3& point, const NoiseDisplaceParams& params, float time)
{
    const float t = time * params.speed;
    const float f = params.frequency;
    // All three axes share one time value; each axis's noise ignores its own coordinate and takes
    // the other two.
    return {point.x + params.amplitudeX * PerlinNoise(f * point.y, f * point.z, t),
            point.y + params.amplitudeY * PerlinNoise(f * point.x, f * point.z, t),
            point.z + params.amplitudeZ * PerlinNoise(f * point.x, f * point.y, t)};
}

// --- MaxNoiseModifier ---

MaxNoiseModifier::MaxNoiseModifier() : m_timer(1, 0, GetGlobalTimer()) {}

void MaxNoiseModifier::SetParameters(float scale, float speed, float phase, const D3DXVECTOR3& strength,
                                     bool useWeights)
{
    // Here only a change of phase or weight mode marks the records for a new Setup; scale, speed
    // and strength are read afresh in each Displace.
    if (phase != m_phase || useWeights != m_useWeights)
        m_setUp = false;
    m_scale = scale;
    m_speed = speed;
    m_phase = phase;
    m_strength = strength;
    m_useWeights = useWeights;
}

void MaxNoiseModifier::SetPhase(float phase)
{
    m_phase = phase;
    m_setUp = false;
}

void MaxNoiseModifier::SetUseWeights(bool useWeights)
{
    m_useWeights = useWeights;
    m_setUp = false;
}

void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& direction, float speed)
{
    m_driftDirection = direction;
    m_driftSpeed = speed;
}

void MaxNoiseModifier::SetDistanceFade(bool enabled, float nearDistance, float farDistance)
{
    m_fadeByDistance = enabled;
    m_near = nearDistance;
    m_far = farDistance;
}

void MaxNoiseModifier::Setup(GeomObject* object)
{
    m_setUp = true;
    const size_t meshCount = object->GetMeshes().size();
    // Records are rebuilt from scratch, while m_basePositions keeps the meshes already read, and
    // resize drops or adds whole meshes.
    m_records.assign(meshCount, {});
    m_basePositions.resize(meshCount);
    for (size_t k = 0; k < meshCount; ++k) {
        Mesh* mesh = object->GetMesh(static_cast<int>(k));
        // The positions before any displacement, read once: later set-ups must not start from moved ones.
        if (m_basePositions[k].empty()) {
            // The buffer gets the dynamic usage flag at first capture, since Displace rewrites it
            // every frame.
            mesh->SetVertexBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
            m_basePositions[k] = ReadPositions(mesh);
        }
        // With weights off every distance is 0 and every weight stays 1.
        float largest = -FLT_MAX;
        for (const D3DXVECTOR3& base : m_basePositions[k]) {
            const float distance = m_useWeights ? D3DXVec3Length(&base) : 0.0f;
            largest = std::max(largest, distance);
            m_records[k].push_back({base, distance, 1.0f});
        }
        if (m_useWeights) {
            for (VertexRecord& record : m_records[k])
                record.weight = Weight(record.distance, largest, true);
        }
    }
}

void MaxNoiseModifier::Apply(Object* object, const SceneView* view)
{
    if (object->GetType() != Object::kGeomObject)
        return;
    auto* geom = static_cast<GeomObject*>(object);
    if (!m_setUp)
        Setup(geom);
    // No time passed: a second application in the frame, or a paused clock.
    const double now = m_timer.GetTime();
    // Time must have moved by at least FLT_EPSILON since the last applied frame.
    if (std::fabs(m_lastTime - now) < FLT_EPSILON)
        return;
    // The noise time advances by frame time times the current speed, so a speed change alters the
    // rate from now on without a jump.
    m_time += static_cast<float>(m_timer.GetFrameTime()) * m_speed;
    m_lastTime = static_cast<float>(now);
    float fade = 1;
    if (!ComputeFade(object, view, fade))
        return;
    // The drift offset grows by speed times direction for each frame displaced, not per second,
    // and does not grow on frames beyond the far distance.
    m_driftOffset += m_driftSpeed * m_driftDirection;
    Displace(geom, fade);
}

// False when the object lies beyond the far distance (or no camera is known): its vertices stay put.
bool MaxNoiseModifier::ComputeFade(const Object* object, const SceneView* view, float& fade) const
{
    fade = 1;
    if (!m_fadeByDistance)
        return true;
    const Camera* camera = GetModifierCamera(view);
    if (!camera)
        return false;
    const D3DXMATRIX& world = camera->GetWorldMatrix();
    // The camera's position is the translation row of its world matrix.
    const D3DXVECTOR3 eye(world._41, world._42, world._43);
    const D3DXVECTOR3 offset = object->GetWorldPosition() - eye;
    const float distance = D3DXVec3Length(&offset);
    if (distance <= m_near)
        return true;
    if (distance >= m_far)
        return false;
    // Linear from 1 at m_near to 0 at m_far: near 10, far 30 and distance 25 give 0.25.
    fade = (m_far - distance) / (m_far - m_near);
    return true;
}

void MaxNoiseModifier::Displace(GeomObject* object, float fade)
{
    // The phase shifts only the time input.
    const float t = m_time + m_phase;
    for (size_t k = 0; k < m_records.size() && k < object->GetMeshes().size(); ++k) {
        Mesh* mesh = object->GetMesh(static_cast<int>(k));
        uint8_t* vertices = WritableVertices(mesh);
        if (!vertices)
            continue;
        // The smaller of the mesh's current vertex count and the recorded count bounds the loop,
        // so neither the buffer nor the records are indexed past their end.
        const size_t count = std::min<size_t>(mesh->GetVertexCount(), m_records[k].size());
        for (size_t v = 0; v < count; ++v) {
            const VertexRecord& record = m_records[k][v];
            // Noise is sampled at the scaled, drifted base position. Each coordinate is written as
            // base plus offset, so one frame's displacement never feeds the next.
            const D3DXVECTOR3 at = m_scale * record.base + m_driftOffset;
            const float w = (m_useWeights ? record.weight : 1.0f) * fade;
            auto* position = reinterpret_cast<D3DXVECTOR3*>(vertices + v * mesh->GetStride());
            position->x = record.base.x + m_strength.x * PerlinNoise(at.y, at.z, t) * w;
            position->y = record.base.y + m_strength.y * PerlinNoise(at.x, at.z, t) * w;
            position->z = record.base.z + m_strength.z * PerlinNoise(at.x, at.y, t) * w;
        }
    }
}

// --- VertexJitter ---

VertexJitterParams::VertexJitterParams(float amplitudeX, float amplitudeY, float amplitudeZ, float minimumSpeed,
                                       float maximumSpeed)
{
    // Every axis jitters between amplitude 0 and its own maximum, with the same speed range on all
    // axes.
    const float amplitudes[3] = {amplitudeX, amplitudeY, amplitudeZ};
    for (int axis = 0; axis < 3; ++axis) {
        axisOn[axis] = amplitudes[axis] > 0;
        minAmplitude[axis] = 0;
        maxAmplitude[axis] = amplitudes[axis];
        minSpeed[axis] = minimumSpeed;
        maxSpeed[axis] = maximumSpeed;
    }
}

void VertexJitter::Setup(GeomObject* object)
{
    m_setUp = true;
    // Distances are measured from the object's local position, in the mesh's vertex coordinates.
    const D3DXVECTOR3 origin = object->GetLocalPosition();
    for (Mesh* mesh : object->GetMeshes()) {
        std::vector<VertexRecord> records;
        float largest = 0;
        for (const D3DXVECTOR3& base : ReadPositions(mesh)) {
            const D3DXVECTOR3 offset = base - origin;
            const float distance = FastSqrt(D3DXVec3LengthSq(&offset));
            largest = std::max(largest, distance);
            // The record fields are base, weight and distance. The weight starts at 0 and is set
            // below, once the largest distance is known.
            records.push_back({base, 0, distance});
        }
        for (VertexRecord& record : records)
            record.weight = Weight(record.distance, largest, false);
        // One state per vertex, with target 0, lastTime 0 and speed 1.
        m_states.emplace_back(records.size());
        m_records.push_back(std::move(records));
    }
}

void VertexJitter::Apply(Object* object, const SceneView*)
{
    if (object->GetType() != Object::kGeomObject)
        return;
    auto* geom = static_cast<GeomObject*>(object);
    if (!m_setUp)
        Setup(geom);
    // One clock for every jitter, so that all of them move in step with the program's time.
    static CLocalTimer clock(1, 0, GetGlobalTimer());
    // Whole milliseconds of the shared clock; MoveAxis measures the time elapsed between calls
    // from this value.
    const int ms = static_cast<int>(clock.GetTime() * 1000);
    for (size_t k = 0; k < m_records.size() && k < geom->GetMeshes().size(); ++k) {
        Mesh* mesh = geom->GetMesh(static_cast<int>(k));
        uint8_t* vertices = WritableVertices(mesh);
        if (!vertices)
            continue;
        const size_t count = std::min<size_t>(mesh->GetVertexCount(), m_records[k].size());
        for (size_t v = 0; v < count; ++v) {
            auto* position = reinterpret_cast<float*>(vertices + v * mesh->GetStride());
            for (int axis = 0; axis < 3; ++axis) {
                if (m_params.axisOn[axis])
                    MoveAxis(position, m_records[k][v], m_states[k][v], axis, ms);
            }
        }
    }
}

// Moves towards the target; once past it, sits on it and picks the next target on the other side.
void VertexJitter::MoveAxis(float* position, const VertexRecord& record, VertexJitterState& state, int axis,
                            int ms) const
{
    float& target = state.target[axis];
    // The step is elapsed milliseconds times speed, in the direction of the target's sign; a
    // target of 0 counts as positive.
    position[axis] += static_cast<float>(ms - state.lastTime[axis]) * Sign(target) * state.speed[axis];
    state.lastTime[axis] = ms;
    const float base = (&record.base.x)[axis];
    // The vertex is still short of base + target while the remaining distance has the target's
    // sign. For example, base 0, target 0.5 and position 0.4 leave 0.1, so it keeps moving.
    if (Sign(base + target - position[axis]) == Sign(target))
        return;
    position[axis] = base + target;
    // The next target lies on the other side of the base: after reaching 0.5 the new target is
    // negative.
    const float direction = target < 0 ? 1.0f : -1.0f;
    const float amplitude =
        RandomRange(0, 1) * (m_params.maxAmplitude[axis] - m_params.minAmplitude[axis]) + m_params.minAmplitude[axis];
    const float speed =
        RandomRange(0, 1) * (m_params.maxSpeed[axis] - m_params.minSpeed[axis]) + m_params.minSpeed[axis];
    // Amplitude and speed are both scaled by the weight, so the time to reach a target does not
    // depend on it.
    target = amplitude * direction * record.weight;
    state.speed[axis] = speed * record.weight;
}

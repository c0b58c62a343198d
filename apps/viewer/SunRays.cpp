/*
 * Runs a pool of sun-ray billboards. Each CSunRay turns the time on its own local timer into a
 * fade. It multiplies that fade by its max opacity and by a factor from the camera's distance to
 * the ray's axis, and writes the result as a byte opacity into its first mesh's diffuse-alpha map.
 * CSunRays::Update starts inactive rays, picked at random, at random moments. It keeps
 * m_activeCount in step by watching each ray's active flag change during that ray's update.
 * SunRaySetup sets blending and per-object materials before the rays are collected, and binds
 * tuning keys to the pool's setters.
 */
#include "viewer/SunRays.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Effects/Material.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/RenderQueue.h"
#include "Scene/Model/Scene.h"
#include "Utils/Random.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Utils/TuningControl/TuningText.h"
#include "viewer/SceneSetup.h"

namespace {

CTimer* ClockOrGlobal(CTimer* clock)
{
    return clock ? clock : GetGlobalTimer();
}

// Null when the object has no meshes; callers also test the front mesh's material for null before
// using it.
Material* FirstMaterial(const GeomObject& object)
{
    return object.GetMeshes().empty() ? nullptr : object.GetMeshes().front()->GetMaterial();
}

}  // namespace

// --- One ray ---

CSunRay::CSunRay(GeomObject* object, CTimer* clock) : m_timer(1.0f, 0.0f, ClockOrGlobal(clock)), m_object(object) {}

// Resetting the timer to 0 restarts CycleFade at the start of the fade-in; CycleFade clears the
// active flag again once the timer passes life.
void CSunRay::Activate(float fadeIn, float fadeOut, float life)
{
    m_fadeInTime = fadeIn;
    m_fadeOutTime = fadeOut;
    m_lifeTime = life;
    m_active = true;
    m_timer.SetTime(0);
}

void CSunRay::SetHideCameraDistance(float a, float b)
{
    m_hideDistanceMin = std::min(a, b);
    m_hideDistanceMax = std::max(a, b);
}

float CSunRay::CycleFade(float t)
{
    // Trace with fadeIn 4, fadeOut 5, life 16: t 2 gives 0.5, t 8 gives 1, t 13 (past 16 - 5)
    // gives (16 - 13) / 5 = 0.6, and t 16 or later clears m_active.
    float fade = 1.0f;
    if (m_fadeInTime > t)
        fade = t / m_fadeInTime;
    // This test runs after the fade-in one, so when the two phases overlap in a short life the
    // fade-out value wins.
    if (t > m_lifeTime - m_fadeOutTime) {
        if (m_lifeTime > t)
            fade = (m_lifeTime - t) / m_fadeOutTime;
        else
            m_active = false;
    }
    return fade;
}

void CSunRay::Update(const Object* camera)
{
    // The fade must come first: CycleFade is what clears m_active, so the check below hides the
    // ray in the very frame its cycle ends.
    m_fade = CycleFade(static_cast<float>(m_timer.GetTime()));
    if (!m_active) {
        Show(false);
        return;
    }
    const float strength = m_fade * 255.0f * m_maxOpacity;
    const float visible = camera ? DistanceFactor(AxisDistance(*camera)) : 1.0f;
    Show(true);
    if (Material* material = FirstMaterial(*m_object)) {
        // A bright ray stays at full brightness: wrapping into a byte would make it flicker dark.
        const float opacity = std::clamp(std::trunc(visible * strength), 0.0f, 255.0f);
        // Trace: fade 0.5 and max opacity 1 give strength 127.5; a visible factor of 0.4 then
        // gives trunc(51.0) = 51.
        material->GetDiffuseAlphaMap()->SetOpacity(static_cast<uint8_t>(opacity));
    }
}

// With min 1000 and max 4000, distance 500 gives 0, 2500 gives 0.5 and 5000 gives 1.
float CSunRay::DistanceFactor(float distance) const
{
    const float width = m_hideDistanceMax - m_hideDistanceMin;
    // The negated test also takes a NaN width, and it keeps the division below from dividing by
    // zero.
    if (!(width > 0.0f))
        return distance > m_hideDistanceMin ? 1.0f : 0.0f;
    return std::clamp((distance - m_hideDistanceMin) / width, 0.0f, 1.0f);
}

// The distance of the camera from the line through the billboard along its local z axis.
float CSunRay::AxisDistance(const Object& camera) const
{
    const D3DXMATRIX& world = m_object->GetWorldMatrix();
    D3DXVECTOR3 axis(world._31, world._32, world._33);
    D3DXVec3Normalize(&axis, &axis);
    const D3DXVECTOR3 offset = camera.GetWorldPosition() - m_object->GetWorldPosition();
    const float distance = D3DXVec3Length(&offset);
    // A camera at the billboard's own position is on the axis.
    if (!(distance > 0.0f))
        return 0.0f;
    // The clamp keeps rounding from pushing the cosine past ±1, which would make the square root
    // below NaN.
    const float cosine = std::clamp(D3DXVec3Dot(&offset, &axis) / distance, -1.0f, 1.0f);
    // Sine times distance is the distance off the axis: an offset of length 10 with cosine 0.6
    // gives 0.8 × 10 = 8.
    return std::fabs(std::sqrt(1.0f - cosine * cosine) * distance);
}

void CSunRay::Show(bool visible)
{
    m_object->SetVisible(visible, true);
}

// --- The pool ---

CSunRays::CSunRays(CTimer* clock) : m_clock(ClockOrGlobal(clock)), m_spawnTimer(1.0f, 0.0f, m_clock) {}

// A new ray takes the pool's clock but not a max opacity or hide distance set earlier, since those
// setters reach only the rays already in m_rays.
void CSunRays::AddRay(GeomObject* object)
{
    m_rays.emplace_back(object, m_clock);
}

void CSunRays::CollectRays(Scene* scene, const char* pattern)
{
    SceneSetup::ForEachGeomObject(*scene, pattern, [this](GeomObject* object) {
        object->GetOverrides().zWriteEnable = FALSE;
        object->SetVisible(false, true);
        AddRay(object);
    });
}

void CSunRays::SetLifeTime(float min, float max)
{
    m_lifeTimeMin = min;
    m_lifeTimeMax = max;
}

void CSunRays::SetShowTime(float min, float max)
{
    m_showTimeMin = min;
    m_showTimeMax = max;
}

void CSunRays::SetHideTime(float min, float max)
{
    m_hideTimeMin = min;
    m_hideTimeMax = max;
}

void CSunRays::SetNumSimultaneousRays(float min, float max)
{
    m_minActive = TuningText::TruncateToInt(min);
    m_maxActive = TuningText::TruncateToInt(max);
}

void CSunRays::SetMaxOpacity(float opacity)
{
    for (CSunRay& ray : m_rays)
        ray.SetMaxOpacity(opacity);
}

void CSunRays::SetHideCameraDistance(float a, float b)
{
    for (CSunRay& ray : m_rays)
        ray.SetHideCameraDistance(a, b);
}

void CSunRays::ActivateRandomRay()
{
    // pick indexes the inactive rays only: with 6 rays and 2 active, Rand() % 4 is taken, and a
    // pick of 2 starts the third inactive ray. Update calls this only while fewer rays are active
    // than exist, so the divisor is at least 1.
    int pick = Rand() % (RayCount() - m_activeCount);
    for (CSunRay& ray : m_rays) {
        if (ray.IsActive() || pick-- > 0)
            continue;
        const float life = RandomRange(m_lifeTimeMin, m_lifeTimeMax);
        const float fadeOut = RandomRange(m_hideTimeMin, m_hideTimeMax);
        const float fadeIn = RandomRange(m_showTimeMin, m_showTimeMax);
        ray.Activate(fadeIn, fadeOut, life);
        ++m_activeCount;
        return;
    }
}

void CSunRays::Update(const Object* camera)
{
    // Refills only when no ray is active, up to m_minActive rays and never more than exist: with a
    // minimum of 5 and 3 rays, 3 start.
    if (!m_rays.empty() && m_activeCount == 0) {
        for (int refill = 0; refill < m_minActive && m_activeCount < RayCount(); ++refill)
            ActivateRandomRay();
    }
    // m_nextSpawnTime starts at 0, so the first Update is a spawn moment; each spawn moment
    // restarts the spawn timer and draws the next gap.
    if (m_spawnTimer.GetTime() >= m_nextSpawnTime) {
        m_spawnTimer.SetTime(0);
        m_nextSpawnTime = RandomRange(1.0f, 3.0f);
        // At the maximum a spawn moment passes without starting a ray, but the timer is still
        // restarted.
        if (m_activeCount < m_maxActive && m_activeCount < RayCount())
            ActivateRandomRay();
    }
    for (CSunRay& ray : m_rays) {
        const bool wasActive = ray.IsActive();
        ray.Update(camera);
        if (wasActive && !ray.IsActive())
            --m_activeCount;
    }
}

// --- Set-up ---

namespace SunRaySetup {

namespace {

// Each billboard gets a copy of its material, so that its opacity is its own; the scene keeps the copy.
void GiveOwnMaterial(Scene& scene, GeomObject& object)
{
    Material* source = FirstMaterial(object);
    if (!source)
        return;
    const std::string name = source->GetName() + "_" + object.GetName();
    auto* copy = new Material(*source, name);
    scene.AddMaterial(name, copy);
    object.GetMeshes().front()->SetMaterial(copy);
}

}  // namespace

void SetUpBillboards(Scene& scene, RenderQueue& queue, CSunRays& rays)
{
    SceneSetup::ForEachGeomObject(scene, SceneSetup::kSunRays, [&](GeomObject* object) {
        object->SetAlphaBlendEnable(true);
        object->SetAlphaTestOff();
        object->SetSourceBlendSrcAlpha();
        object->SetDestBlendOne();
        GiveOwnMaterial(scene, *object);
        queue.Add(object);
        // Removing it from the scene's queue keeps it from being drawn twice, once there and once
        // from `queue`.
        scene.GetRenderQueue().Remove(object);
    });
    rays.CollectRays(&scene, "bb_Ray\\d+");
}

void BindTuning(CSunRays& rays, TuningControl& tuning)
{
    struct Range {
        const char* key;
        float min, max;
        void (CSunRays::*set)(float, float);
    };
    const Range ranges[] = {{"SunRays.LifeTime", 14, 20, &CSunRays::SetLifeTime},
                            {"SunRays.ShowTime", 4, 7, &CSunRays::SetShowTime},
                            {"SunRays.HideTime", 4, 7, &CSunRays::SetHideTime},
                            {"SunRays.NumSimulateousRays", 5, 9, &CSunRays::SetNumSimultaneousRays},
                            {"SunRays.HideCameraDistance", 1000, 4000, &CSunRays::SetHideCameraDistance}};
    for (const Range& range : ranges) {
        const std::string min = std::string(range.key) + ".Min", max = std::string(range.key) + ".Max";
        // Each range yields two keys, e.g. "SunRays.LifeTime.Min" with 14 and
        // "SunRays.LifeTime.Max" with 20.
        tuning.DefineValue(range.min, min);
        tuning.DefineValue(range.max, max);
    }
    tuning.DefineValue(1, "SunRays.MaxOpacity");
    for (const Range& range : ranges) {
        const std::string key = range.key;
        // Each binding captures its own setter by value and the pool by reference, so the pool
        // must outlive these bindings.
        tuning.Register2(key + ".Min", key + ".Max", [&rays, set = range.set](float a, float b) { (rays.*set)(a, b); });
    }
    tuning.Register("SunRays.MaxOpacity", [&rays](float opacity) { rays.SetMaxOpacity(opacity); });
}

}  // namespace SunRaySetup

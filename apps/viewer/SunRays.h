// Shafts of sunlight through the foliage. Each shaft is a billboard of the scene ("bb_Ray" and digits)
// drawn additively, without depth writes, from a render queue of its own after the rest of the scene.
// CSunRays keeps one CSunRay per billboard and now and then lets a hidden one appear: it fades in, holds,
// fades out and hides again, each phase of random length. While a ray shows, its brightness also falls
// off as the camera comes near the ray's axis, so that a camera flying through a shaft never sees it
// edge-on.
#pragma once

#include <vector>

#include "Utils/Timer.h"

class GeomObject;
class Object;
class RenderQueue;
class Scene;
class TuningControl;

class CSunRay {
public:
    // The ray's clock runs on `clock` (the global timer when null).
    explicit CSunRay(GeomObject* object, CTimer* clock = nullptr);

    // Restarts the cycle at 0 with these lengths, in seconds.
    void Activate(float fadeIn, float fadeOut, float life);
    // Moves the cycle on and shows or hides the billboard; the camera's distance from the ray's axis
    // scales its brightness.
    void Update(const Object* camera);
    void SetMaxOpacity(float opacity) { m_maxOpacity = opacity; }
    // The smaller value becomes the minimum.
    void SetHideCameraDistance(float a, float b);

    bool IsActive() const { return m_active; }
    GeomObject* GetObject() const { return m_object; }
    float GetFade() const { return m_fade; }
    float GetMaxOpacity() const { return m_maxOpacity; }
    float GetHideDistanceMin() const { return m_hideDistanceMin; }
    float GetHideDistanceMax() const { return m_hideDistanceMax; }
    float GetLifeTime() const { return m_lifeTime; }
    float GetFadeInTime() const { return m_fadeInTime; }
    float GetFadeOutTime() const { return m_fadeOutTime; }

    // How much of the ray shows with the camera `distance` from its axis: 0 at and within the minimum,
    // 1 at and beyond the maximum, linear between. A range of zero width switches at its one distance.
    float DistanceFactor(float distance) const;

private:
    // The fade of the cycle at time t; clears the active flag once the cycle is over.
    float CycleFade(float t);
    void Show(bool visible);
    float AxisDistance(const Object& camera) const;

    CLocalTimer m_timer;
    GeomObject* m_object;
    bool m_active = false;
    float m_fadeInTime = 0;
    float m_fadeOutTime = 0;
    float m_lifeTime = 0;
    float m_maxOpacity = 1.0f;
    float m_hideDistanceMin = 0.0f;
    float m_hideDistanceMax = 0.001f;
    float m_fade = 1.0f;
};

class CSunRays {
public:
    // The spawn clock and the rays' clocks run on `clock` (the global timer when null).
    explicit CSunRays(CTimer* clock = nullptr);

    void AddRay(GeomObject* object);
    // Appends a ray for every geometry object whose whole name matches, in name order.
    void CollectRays(Scene* scene, const char* pattern);

    void SetLifeTime(float min, float max);
    void SetShowTime(float min, float max);
    void SetHideTime(float min, float max);
    // Both truncated toward zero.
    void SetNumSimultaneousRays(float min, float max);
    // For every ray.
    void SetMaxOpacity(float opacity);
    void SetHideCameraDistance(float a, float b);

    // Once per frame: refills the pool when no ray shows, starts one ray at each spawn moment (1 to 3
    // seconds apart) and moves every ray on.
    void Update(const Object* camera);

    std::vector<CSunRay>& GetRays() { return m_rays; }
    int GetActiveCount() const { return m_activeCount; }
    int GetMinActive() const { return m_minActive; }
    int GetMaxActive() const { return m_maxActive; }
    float GetNextSpawnTime() const { return m_nextSpawnTime; }

private:
    // Starts one inactive ray drawn at random with random cycle lengths.
    void ActivateRandomRay();
    int RayCount() const { return static_cast<int>(m_rays.size()); }

    CTimer* m_clock;
    std::vector<CSunRay> m_rays;
    CLocalTimer m_spawnTimer;
    float m_lifeTimeMin = 0, m_lifeTimeMax = 0;
    float m_showTimeMin = 0, m_showTimeMax = 0;
    float m_hideTimeMin = 0, m_hideTimeMax = 0;
    int m_minActive = 0, m_maxActive = 0;
    int m_activeCount = 0;
    float m_nextSpawnTime = 0;
};

namespace SunRaySetup {

// The billboards draw additively without depth writes from `queue` instead of the scene's queue, each
// with a material of its own so that each ray sets its own opacity; the numbered ones start hidden and
// join the pool.
void SetUpBillboards(Scene& scene, RenderQueue& queue, CSunRays& rays);
// Defines the sun-ray tuning values with their defaults where the tuning text has none, and binds them.
void BindTuning(CSunRays& rays, TuningControl& tuning);

}  // namespace SunRaySetup

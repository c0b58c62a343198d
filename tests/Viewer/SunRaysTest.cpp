/*
 * Checks the sun-ray pool against a clock the tests move by hand. SunRaySetup::SetUpBillboards
 * takes the ray billboards of a loaded pack, gives each its own material and additive blend
 * states, moves them into an overlay queue and puts the numbered ones into the pool; BindTuning
 * then fills the pool's limits from a tuning tree and pushes later changes to every ray.
 * CSunRays::Update refills and spawns rays and retires expired ones, while CSunRay::Update sets a
 * ray's fade and opacity from its times and from the camera's distance to its axis. Setup has to
 * run before tuning or updates, since it fills the pool.
 */
#include "viewer/SunRays.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cmath>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "Effects/Material.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Random.h"
#include "Utils/TuningControl/TuningControl.h"
#include "ViewerFixture.h"

namespace {

using ViewerTest::AddTriangleObject;
using ViewerTest::ManualClock;

// A point of view at a world position.
struct Eye {
    // The world matrix holds only a translation, so the eye's position is (x, y, z).
    explicit Eye(float x, float y, float z) : object("Eye")
    {
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, x, y, z);
        object.SetWorldMatrix(matrix);
    }
    Object object;
};

// The opacity written into the first mesh's diffuse-alpha map, from 0 to 255.
uint8_t OpacityOf(const CSunRay& ray)
{
    return ray.GetObject()->GetMeshes().front()->GetMaterial()->GetDiffuseAlphaMap()->GetOpacity();
}

class SunRaysTest : public ViewerTest::ViewerFixture {
protected:
    // A scene of `count` numbered rays (each along the z axis through the origin), one ray billboard without
    // a number, and a rock.
    Scene& LoadRays(int count)
    {
        ScenePack::Scene pack;
        for (int index = 1; index <= count; ++index)
            AddTriangleObject(pack, "bb_Ray0" + std::to_string(index), "Ray");
        // Gets the ray material and blend states but, having no number, no place in the pool.
        AddTriangleObject(pack, "bb_RayGlow", "Ray");
        // The only object left in the scene's own queue once setup has run.
        AddTriangleObject(pack, "Rock", "Stone");
        return LoadPack(pack);
    }
    CSunRays& Build(Scene& scene)
    {
        // Fills the fixture's pool and overlay queue from the scene.
        SunRaySetup::SetUpBillboards(scene, overlay, rays);
        return rays;
    }
    void SetTimes(float life, float show, float hide)
    {
        // Each pair is a minimum and a maximum. Equal ends fix the times, so the tests can tell
        // when a ray fades or ends.
        rays.SetLifeTime(life, life);
        rays.SetShowTime(show, show);
        rays.SetHideTime(hide, hide);
    }

    ManualClock clock;
    RenderQueue overlay;
    CSunRays rays{&clock};
    // 5000 units off the z axis along which every ray lies.
    Eye distant{5000, 0, 0};
};

TEST_F(SunRaysTest, BillboardsDrawAdditivelyFromTheirOwnQueueWithMaterialsOfTheirOwn)
{
    Scene& scene = LoadRays(2);
    Build(scene);
    ASSERT_EQ(rays.GetRays().size(), 2u);
    for (const char* name : {"bb_Ray01", "bb_Ray02", "bb_RayGlow"}) {
        GeomObject* object = scene.FindGeomObject(name);
        const RenderStateOverrides& states = object->GetOverrides();
        EXPECT_TRUE(states.alphaBlendOverride && states.alphaBlend) << name;
        EXPECT_TRUE(states.alphaTestOverride && states.alphaTest == FALSE) << name;
        EXPECT_EQ(states.srcBlend, DWORD(D3DBLEND_SRCALPHA)) << name;
        EXPECT_EQ(states.destBlend, DWORD(D3DBLEND_ONE)) << name;
        EXPECT_EQ(object->GetMeshes().front()->GetMaterial()->GetName(), std::string("Ray_") + name);
        EXPECT_EQ(scene.FindMaterial(std::string("Ray_") + name), object->GetMeshes().front()->GetMaterial());
    }
    // Three billboards in the overlay: two numbered ones and bb_RayGlow.
    EXPECT_EQ(overlay.GetCount(), 3);
    EXPECT_EQ(scene.GetRenderQueue().GetCount(), 1);
    // Only the numbered rays join the pool: hidden, without depth writes.
    for (const CSunRay& ray : rays.GetRays()) {
        EXPECT_FALSE(ray.GetObject()->IsVisible());
        EXPECT_EQ(ray.GetObject()->GetOverrides().zWriteEnable, FALSE);
    }
    EXPECT_TRUE(scene.FindGeomObject("bb_RayGlow")->IsVisible());
}

TEST_F(SunRaysTest, TuningFillsThePoolWithDefaultsWholeCountsAndOrderedDistances)
{
    Scene& scene = LoadRays(2);
    Build(scene);
    TuningControl tuning;
    // 55.9 is truncated to 55. The maximum keeps its default of 9, and the pool leaves the minimum
    // above it.
    tuning.GetValueRef("SunRays.NumSimulateousRays.Min") = 55.9f;
    SunRaySetup::BindTuning(rays, tuning);
    EXPECT_EQ(rays.GetMinActive(), 55);
    EXPECT_EQ(rays.GetMaxActive(), 9);
    // Defaults are written back into the tuning tree when it is bound.
    EXPECT_FLOAT_EQ(tuning.GetValueRef("SunRays.LifeTime.Max"), 20);
    EXPECT_FLOAT_EQ(tuning.GetValueRef("SunRays.HideCameraDistance.Min"), 1000);

    // Ends given in the wrong order reach every ray ordered: 500 to 5000.
    tuning.GetValueRef("SunRays.HideCameraDistance.Min") = 5000;
    tuning.GetValueRef("SunRays.HideCameraDistance.Max") = 500;
    tuning.GetValueRef("SunRays.MaxOpacity") = 0.5f;
    tuning.NotifyAll();
    for (const CSunRay& ray : rays.GetRays()) {
        EXPECT_FLOAT_EQ(ray.GetHideDistanceMin(), 500);
        EXPECT_FLOAT_EQ(ray.GetHideDistanceMax(), 5000);
        EXPECT_FLOAT_EQ(ray.GetMaxOpacity(), 0.5f);
    }
}

// Tuned counts are truncated into the integers: beyond them they saturate, and not a number is none.
TEST_F(SunRaysTest, RayCountsBeyondTheIntegersSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float min, max;
        int minActive, maxActive;
    } cases[] = {{3e9f, -3e9f, INT_MAX, INT_MIN}, {nan, 1e20f, 0, INT_MAX}, {-0.9f, 9.9f, 0, 9}};
    for (const auto& c : cases) {
        rays.SetNumSimultaneousRays(c.min, c.max);
        EXPECT_EQ(rays.GetMinActive(), c.minActive) << c.min;
        EXPECT_EQ(rays.GetMaxActive(), c.maxActive) << c.max;
    }
}

TEST_F(SunRaysTest, TheFirstFrameRefillsUpToTheMinimumAndSpawnsOneMore)
{
    struct Case {
        float minActive, maxActive;
        int shown;
    };
    // Three rays: the refill stops when all show; the spawn stops at the maximum.
    const Case cases[] = {{55, 85, 3}, {1, 9, 2}, {0, 9, 1}, {2, 2, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        // A fresh pool and queue for each case, so each starts with no ray shown and a fresh spawn
        // clock.
        CSunRays pool(&clock);
        RenderQueue queue;
        SunRaySetup::SetUpBillboards(LoadRays(3), queue, pool);
        pool.SetLifeTime(10, 10);
        pool.SetNumSimultaneousRays(c.minActive, c.maxActive);
        pool.Update(&distant.object);
        EXPECT_EQ(pool.GetActiveCount(), c.shown) << c.minActive << " " << c.maxActive;
        int visible = 0;
        for (const CSunRay& ray : pool.GetRays())
            visible += ray.GetObject()->IsVisible() ? 1 : 0;
        EXPECT_EQ(visible, c.shown);
    }
}

TEST_F(SunRaysTest, TheRefillWaitsUntilNoRayIsShown)
{
    Build(LoadRays(5));
    SetTimes(5, 1, 1);
    // No timed spawns: only the refill shows rays.
    rays.SetNumSimultaneousRays(1, 0);
    // At time 0 the refill shows one ray, with a life of 5 s.
    rays.Update(&distant.object);
    EXPECT_EQ(rays.GetActiveCount(), 1);
    // A higher minimum is not made up while a ray is still shown...
    rays.SetNumSimultaneousRays(3, 0);
    clock.Advance(1);
    rays.Update(&distant.object);
    EXPECT_EQ(rays.GetActiveCount(), 1);
    // ...only once the last one has gone.
    clock.Advance(4.5);
    rays.Update(&distant.object);
    EXPECT_EQ(rays.GetActiveCount(), 0);
    rays.Update(&distant.object);
    EXPECT_EQ(rays.GetActiveCount(), 3);
}

TEST_F(SunRaysTest, TimedSpawnsComeOneToThreeSecondsApartAndExpiredRaysLeaveThePool)
{
    Build(LoadRays(3));
    // A fixed seed, so the random spawn delays are the same on every run.
    SeedRand(7);
    SetTimes(20, 1, 1);
    rays.SetNumSimultaneousRays(0, 9);
    std::vector<double> spawns;
    // 101 steps of 0.1 s cover 0 to 10 s. Spawns are seen only at step times, so a gap can exceed
    // 3 s by up to one step.
    for (int step = 0; step <= 100; ++step) {
        const int before = rays.GetActiveCount();
        rays.Update(&distant.object);
        if (rays.GetActiveCount() > before)
            spawns.push_back(clock.GetTime());
        clock.Advance(0.1);
    }
    ASSERT_EQ(spawns.size(), 3u);
    for (size_t index = 1; index < spawns.size(); ++index) {
        EXPECT_GE(spawns[index] - spawns[index - 1], 1.0 - 1e-6);
        EXPECT_LE(spawns[index] - spawns[index - 1], 3.0 + 0.1 + 1e-6);
    }
    // The first ray's life runs out at 20 s; the pool counts it out and hides it.
    while (rays.GetActiveCount() == 3 && clock.GetTime() < 30) {
        clock.Advance(0.1);
        rays.Update(&distant.object);
    }
    // The first ray spawned at time 0 with a 20 s life, and it is retired within one 0.1 s step
    // after that.
    EXPECT_NEAR(clock.GetTime(), 20, 0.15);
    EXPECT_EQ(rays.GetActiveCount(), 2);
    int hidden = 0;
    for (const CSunRay& ray : rays.GetRays())
        hidden += ray.GetObject()->IsVisible() ? 0 : 1;
    EXPECT_EQ(hidden, 1);
}

TEST_F(SunRaysTest, ARayFadesInHoldsAndFadesOutThenHides)
{
    Build(LoadRays(1));
    CSunRay& ray = rays.GetRays().front();
    // Fades in over 2 s, fades out over the last 3 s and lives 10 s. Opacity is fade times 255
    // truncated: 0.5 gives 127, and 0.1 / 3 gives 8.
    ray.Activate(2, 3, 10);
    struct Sample {
        double time;
        float fade;
        uint8_t opacity;
    };
    const Sample samples[] = {{0, 0, 0}, {1, 0.5f, 127}, {5, 1, 255}, {8.5, 0.5f, 127}, {9.9, 0.1f / 3, 8}};
    for (const Sample& sample : samples) {
        clock.Advance(sample.time - clock.GetTime());
        ray.Update(&distant.object);
        EXPECT_TRUE(ray.IsActive()) << sample.time;
        EXPECT_TRUE(ray.GetObject()->IsVisible()) << sample.time;
        EXPECT_NEAR(ray.GetFade(), sample.fade, 1e-4) << sample.time;
        EXPECT_EQ(OpacityOf(ray), sample.opacity) << sample.time;
    }
    // At 10 s the life has run out: the ray is no longer active and is hidden.
    clock.Advance(0.1);
    ray.Update(&distant.object);
    EXPECT_FALSE(ray.IsActive());
    EXPECT_FALSE(ray.GetObject()->IsVisible());
}

TEST_F(SunRaysTest, TheCameraNearTheAxisDimsTheRayAndABrightRayStaysAtFull)
{
    Build(LoadRays(1));
    CSunRay& ray = rays.GetRays().front();
    // Zero fade times, so only the camera's distance changes the opacity. The ends 1000 and 500
    // are reordered to 500 to 1000.
    ray.Activate(0, 0, 100);
    ray.SetHideCameraDistance(1000, 500);
    struct Case {
        float x, y, z, maxOpacity;
        uint8_t opacity;
    };
    // Only the distance from the z axis counts. 750 lies half way from 500 to 1000, giving 127. A
    // factor of 3 clamps at 255 instead of wrapping.
    const Case cases[] = {{0, 0, 0, 1, 0},        // at the billboard itself
                          {0, 0, 800, 1, 0},      // on the axis
                          {0, 0, -800, 1, 0},     // on the axis behind
                          {400, 0, 300, 1, 0},    // within the minimum
                          {0, 750, 300, 1, 127},  // half way
                          {2000, 0, 9, 1, 255},   // beyond the maximum
                          {2000, 0, 9, 3, 255}};  // three times as bright: no wrap to a dim ray
    for (const Case& c : cases) {
        Eye eye(c.x, c.y, c.z);
        ray.SetMaxOpacity(c.maxOpacity);
        ray.Update(&eye.object);
        EXPECT_EQ(OpacityOf(ray), c.opacity) << c.x << " " << c.y << " " << c.z << " x" << c.maxOpacity;
    }
}

TEST_F(SunRaysTest, DistanceRangesOfZeroWidthAreAStepAndSwappedEndsGiveTheSameRange)
{
    Build(LoadRays(1));
    CSunRay& ray = rays.GetRays().front();
    ray.SetHideCameraDistance(100, 100);
    // A zero-width range is a step: the factor is 0 at the distance or below it, and 1 above it.
    EXPECT_EQ(ray.DistanceFactor(0), 0.0f);
    EXPECT_EQ(ray.DistanceFactor(100), 0.0f);
    EXPECT_EQ(ray.DistanceFactor(100.5f), 1.0f);
    ray.SetHideCameraDistance(0, 0);
    EXPECT_EQ(ray.DistanceFactor(0), 0.0f);
    EXPECT_EQ(ray.DistanceFactor(1), 1.0f);

    // Reordered on the way in, so the two orders store the same ends.
    ray.SetHideCameraDistance(4000, 1000);
    const float swapped[] = {ray.GetHideDistanceMin(), ray.GetHideDistanceMax()};
    ray.SetHideCameraDistance(1000, 4000);
    EXPECT_EQ(swapped[0], ray.GetHideDistanceMin());
    EXPECT_EQ(swapped[1], ray.GetHideDistanceMax());
}

TEST_F(SunRaysTest, AnEmptyPoolOnlyRunsItsSpawnClock)
{
    // A scene with no numbered rays gives an empty pool.
    Build(LoadRays(0));
    rays.SetNumSimultaneousRays(5, 9);
    rays.Update(&distant.object);
    EXPECT_EQ(rays.GetActiveCount(), 0);
    // Even with no ray to show, the pool draws its next spawn time, from 1 to 3 s.
    EXPECT_GE(rays.GetNextSpawnTime(), 1.0f);
    EXPECT_LE(rays.GetNextSpawnTime(), 3.0f);
}

}  // namespace

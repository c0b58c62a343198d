/*
 * Tests SurfaceWave, a faded sine running along a direction, and SurfaceWaveAnimator, which keeps
 * up to kMaxWaves waves and writes their height and normals into a geometry object's mesh. Time
 * comes from the global timer, which AdvanceClock moves forward while setting a matching frame
 * time. Each Update on a geometry object adds a wave when there is room, drops at most one expired
 * wave and rewrites the vertices; an object of another type only gets its type back, and the
 * animator stays empty.
 */
#include "viewer/SurfaceWaveAnimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Scene/MeshFixture.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

namespace {

constexpr int kGridCells = 4;
// 4 cells a side give 5 x 5 = 25 vertices.
constexpr int kGridSide = kGridCells + 1;

void AdvanceClock(float seconds)
{
    CTimer* timer = GetGlobalTimer();
    // Waves take their age from this timer, so the time and the frame time move together.
    timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
    timer->SetFrameTime(seconds);
}

const float* VertexFloats(Mesh* mesh, int index)
{
    const auto* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
    // Byte offset index times stride; the grid's stride is 40, as SetUp's loop relies on.
    return reinterpret_cast<const float*>(data + size_t(index) * mesh->GetStride());
}

// A geometry object over a flat 4 x 4 cell grid whose normals all point along +x, so that a normal the
// animator computes differs from one it left alone.
class SurfaceWaveTest : public SceneTest::MeshFixture {
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // A fixed seed, so the waves the animator picks are the same on every run.
        SeedRand(7);
        ScenePack::Mesh record = SceneTest::GridRecord(kGridCells);
        std::string vertices = record.vertices();
        // 40 bytes per vertex. The normal starts at byte 12, after the three position floats.
        for (size_t offset = 0; offset < vertices.size(); offset += 40) {
            const float sideways[3] = {1, 0, 0};
            std::memcpy(&vertices[offset + 12], sideways, sizeof(sideways));
        }
        record.set_vertices(vertices);
        surface = std::make_unique<GeomObject>("Water");
        surface->AddMesh(new Mesh(ToMeshDescription(record), scene.get(), surface.get(), 0, false));
    }
    void TearDown() override
    {
        surface.reset();
        MeshFixture::TearDown();
    }

    Mesh* SurfaceMesh() { return surface->GetMesh(0); }

    std::unique_ptr<GeomObject> surface;
    SurfaceWaveAnimator animator;
};

}  // namespace

TEST(SurfaceWave, FadesInOverTheFirstQuarterAndOutOverTheLast)
{
    // Lives 8 s, so the fade rises over the first 2 s and falls over the last 2: at age 1 and at
    // age 7 it is 0.5.
    SurfaceWave wave(8, 4, 3, {1, 0, 0}, 1);
    const struct {
        float age;
        float fade;
    } cases[] = {{1, 0.5f}, {4, 1}, {7, 0.5f}};
    float age = 0;
    for (const auto& c : cases) {
        AdvanceClock(c.age - age);
        age = c.age;
        wave.UpdateFade();
        EXPECT_NEAR(wave.GetFade(), c.fade, 1e-4f) << "at age " << c.age;
    }
    EXPECT_FALSE(wave.IsExpired());
    // Age 8.5 is past the 8 s life.
    AdvanceClock(1.5f);
    EXPECT_TRUE(wave.IsExpired());
}

TEST(SurfaceWave, HeightIsTheFadedSineAlongItsDirection)
{
    SurfaceWave wave(8, 2, 4, {0, 1, 0}, 0.5f);
    AdvanceClock(1);
    wave.UpdateFade();  // a quarter of the way in: fade 0.5
    // Projecting (7, 2) on (0, 1, 0) gives 2. The phase is 2/4 + 1 * 2 = 2.5, and sin 2.5 ≈ 0.598,
    // scaled by amplitude 0.5 and fade 0.5, gives about 0.150.
    EXPECT_NEAR(wave.Height(7, 2), std::sin(2.0 / 4 + 1 * 2) * 0.5 * 0.5, 1e-4);
}

TEST_F(SurfaceWaveTest, ObjectsOfOtherTypesAreLeftAlone)
{
    Object plain("Dummy");
    EXPECT_EQ(animator.Update(&plain), Object::kPlainObject);
    EXPECT_TRUE(animator.GetWaves().empty());
    EXPECT_TRUE(animator.GetVertices().empty());
}

TEST_F(SurfaceWaveTest, AddsOneWavePerUpdateUpToFourWithoutHeight)
{
    for (size_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(animator.Update(surface.get()), Object::kGeomObject);
        // One more wave per update until kMaxWaves, four, after which the count stays there.
        EXPECT_EQ(animator.GetWaves().size(), std::min<size_t>(n, SurfaceWaveAnimator::kMaxWaves));
    }
    ASSERT_EQ(animator.GetVertices().size(), size_t(kGridSide * kGridSide));
    // Nothing gave the waves an amplitude: the surface stays flat and faces up.
    for (const auto& wave : animator.GetWaves())
        EXPECT_EQ(wave->GetAmplitude(), 0.0f);
    // A flat surface: height 0, and the normal is rewritten from +x to +z, which shows the
    // animator writes normals.
    EXPECT_EQ(VertexFloats(SurfaceMesh(), 0)[2], 0.0f);
    EXPECT_EQ(animator.GetVertices()[0].normal, D3DXVECTOR3(0, 0, 1));
}

TEST_F(SurfaceWaveTest, RemovesOnlyTheFirstExpiredWavePerUpdate)
{
    for (size_t n = 0; n < SurfaceWaveAnimator::kMaxWaves; ++n)
        animator.Update(surface.get());
    const SurfaceWave* second = animator.GetWaves()[1].get();
    // All four waves have expired, and at four waves none is added, so the update removes only the
    // first expired wave and the second moves to the front.
    AdvanceClock(11);  // past every lifetime (at most 10 s)
    animator.Update(surface.get());
    ASSERT_EQ(animator.GetWaves().size(), 3u);
    EXPECT_EQ(animator.GetWaves()[0].get(), second);
    // The next update adds a fresh wave and again removes one expired wave.
    animator.Update(surface.get());
    ASSERT_EQ(animator.GetWaves().size(), 3u);
    EXPECT_FALSE(animator.GetWaves().back()->IsExpired());
}

TEST_F(SurfaceWaveTest, WritesWaveHeightsAndNormalsWhileTheFarEdgesKeepTheirs)
{
    // Gives the waves a height, unlike the test above, where they stayed at zero.
    animator.SetWaveAmplitude(0.25f);
    for (size_t n = 0; n < SurfaceWaveAnimator::kMaxWaves; ++n) {
        // 0.7 s between the updates staggers the waves' ages.
        AdvanceClock(0.7f);
        animator.Update(surface.get());
    }
    Mesh* mesh = SurfaceMesh();
    const auto& records = animator.GetVertices();
    bool moved = false;
    for (int row = 0; row < kGridSide; ++row) {
        for (int column = 0; column < kGridSide; ++column) {
            const int i = row * kGridSide + column;
            const float* vertex = VertexFloats(mesh, i);
            EXPECT_NEAR(vertex[2], animator.HeightAt(float(column), float(row)), 1e-5f);
            moved = moved || std::fabs(vertex[2]) > 1e-3f;
            const D3DXVECTOR3 normal(vertex[3], vertex[4], vertex[5]);
            // The last row and column have no neighbour along +x or +y, so they keep the +x normal
            // from SetUp.
            if (row == kGridCells || column == kGridCells) {
                EXPECT_EQ(normal, D3DXVECTOR3(1, 0, 0)) << "edge vertex " << i;
                continue;
            }
            // The normal stands on the edges to the next vertex along +x and along +y.
            const float toX = records[i + 1].height - records[i].height;
            const float toY = records[i + kGridSide].height - records[i].height;
            // For toX 0.1 and toY 0, (-0.1, 0, 1) normalizes to about (-0.0995, 0, 0.995).
            D3DXVECTOR3 expected(-toX, -toY, 1);
            D3DXVec3Normalize(&expected, &expected);
            EXPECT_NEAR(normal.x, expected.x, 1e-5f) << "vertex " << i;
            EXPECT_NEAR(normal.y, expected.y, 1e-5f) << "vertex " << i;
            EXPECT_NEAR(normal.z, expected.z, 1e-5f) << "vertex " << i;
        }
    }
    EXPECT_TRUE(moved);
}

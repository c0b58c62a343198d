/*
 * Tests the vertex modifiers that rewrite a geometry object's own mesh in place: the noise
 * modifier with its weights, its once-per-frame update and its camera distance fade, and the
 * jitter modifier, plus two helpers. The ModifiedObject fixture builds an object with one mesh
 * over given positions and reads the positions back from its vertex buffer. Tick moves both the
 * global time and the frame time before each Apply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/MeshFixture.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scripting/ObjectModifiers.h"
#include "Utils/Timer.h"

namespace {

// Moves the program's clock on by one frame of `seconds`.
void Tick(float seconds)
{
    CTimer* timer = GetGlobalTimer();
    timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
    timer->SetFrameTime(seconds);
}

// A geometry object with one mesh of its own over the given vertex positions (a triangle list).
class ModifiedObject : public SceneTest::MeshFixture {
protected:
    // Each call replaces the previous object. The indices 0 to n - 1 take the positions as a
    // triangle list in order, and the new Mesh is handed to the object through AddMesh.
    GeomObject* MakeObject(const std::vector<D3DXVECTOR3>& positions)
    {
        std::vector<float> floats;
        for (const D3DXVECTOR3& p : positions)
            SceneTest::AddVertex212(floats, p.x, p.y, p.z);
        std::vector<uint16_t> indices;
        for (uint16_t i = 0; i < positions.size(); ++i)
            indices.push_back(i);
        object = std::make_unique<GeomObject>("Bush");
        object->AddMesh(new Mesh(ToMeshDescription(SceneTest::MeshRecord(SceneTest::kFvf212, floats, indices)),
                                 scene.get(), object.get(), 0, false));
        return object.get();
    }

    // Reads the first mesh's vertex buffer, taking each position as the three floats at the start
    // of every stride-sized vertex.
    std::vector<D3DXVECTOR3> Positions() const
    {
        Mesh* mesh = object->GetMesh(0);
        const auto* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
        std::vector<D3DXVECTOR3> positions;
        for (uint32_t i = 0; i < mesh->GetVertexCount(); ++i)
            positions.push_back(*reinterpret_cast<const D3DXVECTOR3*>(data + i * mesh->GetStride()));
        return positions;
    }

    // The object is deleted before the fixture tears down the scene its mesh was made with.
    void TearDown() override
    {
        object.reset();
        MeshFixture::TearDown();
    }

    std::unique_ptr<GeomObject> object;
};

const std::vector<D3DXVECTOR3> kLine = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};

}  // namespace

// With vertices at 0, 1 and 2 along x, the one at the origin stays put. The one at 1 moves a
// quarter as far in x as the one at 2, as the square of 1/2 would give. Applying the modifier also
// switches the mesh to a dynamic vertex buffer.
TEST_F(ModifiedObject, NoiseWeightsGrowFromTheOriginToTheFarthestVertex)
{
    MakeObject(kLine);
    MaxNoiseModifier noise;
    noise.SetParameters(1, 1, 0, {1, 1, 1}, true);
    Tick(0.5f);
    noise.Apply(object.get(), nullptr);
    // All three vertices sample the x noise at the same point, so their x moves differ by the weights only.
    const std::vector<D3DXVECTOR3> moved = Positions();
    const float full = moved[2].x - 2;
    ASSERT_GT(std::fabs(full), 1e-3f);
    EXPECT_EQ(moved[0], kLine[0]);
    EXPECT_NEAR(moved[1].x - 1, full * 0.25f, 1e-6f);
    EXPECT_EQ(object->GetMesh(0)->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, DWORD(D3DUSAGE_DYNAMIC));
}

// Nothing moves when weights are on and every vertex is at the origin. Nothing moves either when
// no strength is set, even with the vertices spread out.
TEST_F(ModifiedObject, NoiseLeavesVerticesWhereNothingShouldMoveThem)
{
    struct Case {
        const char* name;
        std::vector<D3DXVECTOR3> positions;
        bool setStrength;
    };
    const Case cases[] = {
        {"every vertex at the origin, weighted", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true},
        {"no strength set", kLine, false},
    };
    for (const Case& c : cases) {
        MakeObject(c.positions);
        MaxNoiseModifier noise;
        noise.SetUseWeights(true);
        if (c.setStrength)
            noise.SetStrength(1, 1, 1);
        Tick(0.5f);
        noise.Apply(object.get(), nullptr);
        EXPECT_EQ(Positions(), c.positions) << c.name;
    }
}

// A second Apply in the same frame leaves the vertices as the first one left them. Once the clock
// moves on by 0.25 s, they change.
TEST_F(ModifiedObject, NoiseMovesOncePerFrame)
{
    MakeObject(kLine);
    MaxNoiseModifier noise;
    noise.SetStrength(1, 1, 1);
    Tick(0.5f);
    noise.Apply(object.get(), nullptr);
    const std::vector<D3DXVECTOR3> first = Positions();
    noise.Apply(object.get(), nullptr);
    EXPECT_EQ(Positions(), first);
    Tick(0.25f);
    noise.Apply(object.get(), nullptr);
    EXPECT_NE(Positions(), first);
}

// Each distance runs twice: without the fade, to get the full displacement, then with a fade from
// 10 to 20. Up to 10 the full move is expected, at 15 half of it, and from 20 on no move at all.
TEST_F(ModifiedObject, NoiseFadesWithTheDistanceToTheCamera)
{
    struct Case {
        float distance;
        float fade;  // of the undimmed displacement; negative: vertices left as they were
    };
    const Case cases[] = {{5, 1}, {10, 1}, {15, 0.5f}, {20, -1}, {30, -1}};
    Camera camera("Eye");
    SceneView view;
    view.camera = &camera;
    for (const Case& c : cases) {
        std::vector<D3DXVECTOR3> full;
        for (bool fade : {false, true}) {
            MakeObject(kLine);
            MaxNoiseModifier noise;
            noise.SetStrength(1, 1, 1);
            noise.SetDistanceFade(fade, 10, 20);
            D3DXMATRIX eye;
            D3DXMatrixTranslation(&eye, 0, c.distance, 0);
            camera.SetWorldMatrix(eye);
            Tick(0.5f);
            noise.Apply(object.get(), &view);
            if (!fade) {
                full = Positions();
                continue;
            }
            const std::vector<D3DXVECTOR3> moved = Positions();
            for (size_t v = 0; v < kLine.size(); ++v) {
                // A negative fade expects the starting positions; otherwise the start plus the
                // full move scaled by the fade, so at 15 each vertex gets half its offset.
                const D3DXVECTOR3 expected = c.fade < 0 ? kLine[v] : kLine[v] + (full[v] - kLine[v]) * c.fade;
                EXPECT_NEAR(moved[v].x, expected.x, 1e-5f) << c.distance;
                EXPECT_NEAR(moved[v].y, expected.y, 1e-5f) << c.distance;
                EXPECT_NEAR(moved[v].z, expected.z, 1e-5f) << c.distance;
            }
        }
    }
}

// Over 200 frames of 0.04 s, x and y must stay exactly as they were, z may move by at most 0.5,
// and z must move at least once.
TEST_F(ModifiedObject, JitterMovesOnlyAxesWithAnAmplitudeAndStaysWithinIt)
{
    const std::vector<D3DXVECTOR3> start = {{1, 1, 1}, {2, 0, 0}, {0, 2, 0}};
    MakeObject(start);
    VertexJitter jitter(VertexJitterParams(0, -1, 0.5f, 0.001f, 0.002f));
    bool zMoved = false;
    for (int frame = 0; frame < 200; ++frame) {
        Tick(0.04f);
        jitter.Apply(object.get(), nullptr);
        const std::vector<D3DXVECTOR3> now = Positions();
        for (size_t v = 0; v < start.size(); ++v) {
            EXPECT_EQ(now[v].x, start[v].x);
            EXPECT_EQ(now[v].y, start[v].y);
            EXPECT_LE(std::fabs(now[v].z - start[v].z), 0.5f + 1e-5f);
            zMoved = zMoved || now[v].z != start[v].z;
        }
    }
    EXPECT_TRUE(zMoved);
}

// The helper stores the matrix and clears the static flag. Sign gives 1 for zero and -1 for a
// negative value.
TEST(ObjectModifierHelpers, SetObjectWorldMatrixMakesAStaticObjectDynamic)
{
    Object object("Rock");
    object.SetStatic(true);
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 1, 2, 3);
    SetObjectWorldMatrix(&object, moved);
    EXPECT_EQ(object.GetWorldMatrix(), moved);
    EXPECT_FALSE(object.IsStatic());
    EXPECT_EQ(Sign(0), 1);
    EXPECT_EQ(Sign(-0.5f), -1);
}

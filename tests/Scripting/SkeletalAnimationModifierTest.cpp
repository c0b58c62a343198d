/*
 * Checks the SSE skeletal animation modifier against a scene of four bone objects. Each test
 * builds a skinned mesh from a pack record, lets the modifier Setup and Apply after the bones move
 * and the global timer advances, and then reads back the positions and normals written into the
 * mesh's vertex buffer. SetUp adds bones Bone0 to Bone3 for every test, and kFourBones binds them
 * to palette entries 0 to 3. Further tests cover the vertex format a two-set mesh is rebuilt with,
 * logged refusals of bad bone tables, the static enable switch, and the free SkinVertices routine
 * measured against a float-by-float reference.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Scene/GeomFixture.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scripting/SkeletalAnimationModifier.h"
#include "Support/LogWatch.h"
#include "Utils/Timer.h"

using SceneTest::SkinnedRecord;
using SceneTest::SkinnedVertex;
using SceneTest::Translation;
using TestSupport::LogWatch;

namespace {

// Moves the global timer on by 0.04, so each Apply that follows runs at a later time than the one
// before it.
void Tick()
{
    CTimer* timer = GetGlobalTimer();
    timer->SetTime(static_cast<float>(timer->GetTime()) + 0.04f);
}

// Bone names with their palette indices, matching the four mesh-less bone objects SetUp adds.
const std::vector<std::pair<std::string, int>> kFourBones = {{"Bone0", 0}, {"Bone1", 1}, {"Bone2", 2}, {"Bone3", 3}};

class Skinning : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        GeomFixture::SetUp();
        AddEffect("Plain", 1);
        AddMaterial("Stone");
        for (int i = 0; i < 4; ++i)
            bones.push_back(AddToScene(SceneTest::GeomRecord("Bone" + std::to_string(i), {})));
    }

    // Hands the record's object to the scene and fails the test if the scene refuses it. It then
    // recomputes transforms from the root, so the object's world matrix reflects the position its
    // record gives.
    GeomObject* AddToScene(const ScenePack::GeomObject& record)
    {
        auto* object = CreatePackGeomObject(record, scene.get()).release();
        EXPECT_TRUE(scene->AddObject(object));
        scene->GetRoot()->UpdateTransforms();
        return object;
    }

    // Each vertex's position and normal as the skinning wrote them.
    std::vector<std::array<float, 6>> Written(GeomObject* object) const
    {
        Mesh* mesh = object->GetMesh(0);
        // Reads the buffer through GetData(false) and copies the first six floats of each vertex,
        // stepping by the mesh's stride, so anything after the normal is skipped.
        const auto* data = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
        std::vector<std::array<float, 6>> result(mesh->GetVertexCount());
        for (size_t i = 0; i < result.size(); ++i)
            std::memcpy(result[i].data(), data + i * mesh->GetStride(), sizeof(result[i]));
        return result;
    }

    std::vector<GeomObject*> bones;
};

}  // namespace

TEST_F(Skinning, BlendsTheWeightedBonesAndRenormalisesByTheBlendedMatrix)
{
    // Only three weights are given, and the fourth is what remains of 1: in the third case x =
    // 0.2·1 + 0.4·8 = 3.4. A bone of 255 takes no part, so in the last case the weights sum to
    // 0.6. The blended translation (0.2, 0.4, 0.8) is then divided by the blended w of 0.6, while
    // the normal, which is not divided, shrinks to 0.6.
    struct Case {
        std::array<float, 3> weights;
        std::array<uint8_t, 4> bones;
        D3DXVECTOR3 moved;  // the vertex at the origin after the bones moved
        float normalScale;
    };
    // The bones move by (1, 0, 0), (0, 2, 0), (0, 0, 4) and (8, 0, 0).
    const Case cases[] = {
        {{1, 0, 0}, {0, 255, 255, 255}, {1, 0, 0}, 1},
        {{0.5f, 0.5f, 0}, {0, 1, 255, 255}, {0.5f, 1, 0}, 1},
        {{0.2f, 0.2f, 0.2f}, {0, 1, 2, 3}, {0.2f + 0.4f * 8, 0.4f, 0.8f}, 1},
        {{0.2f, 0.2f, 0.2f}, {0, 1, 2, 255}, {1.0f / 3, 2.0f / 3, 4.0f / 3}, 0.6f},
    };
    for (const Case& c : cases) {
        // The bones go back to the origin before each Setup, so the expected offsets are just the
        // weighted moves.
        for (GeomObject* bone : bones)
            bone->SetWorldMatrix(Translation(0, 0, 0));
        // The case's index gives each body its own name, Body0 to Body3, placed at (5, 0, 0).
        GeomObject* body = AddToScene(SceneTest::GeomRecord(
            "Body" + std::to_string(&c - cases),
            {SkinnedRecord(
                {{{0, 0, 0}, c.weights, c.bones}, {{1, 0, 0}, c.weights, c.bones}, {{0, 1, 0}, c.weights, c.bones}},
                kFourBones)},
            {5, 0, 0}));
        SkeletalAnimationModifierSSE skin(scene.get());
        skin.Setup(body);
        const D3DXVECTOR3 moves[4] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 4}, {8, 0, 0}};
        for (int i = 0; i < 4; ++i)
            bones[i]->SetWorldMatrix(Translation(moves[i].x, moves[i].y, moves[i].z));
        Tick();
        skin.Apply(body, nullptr);
        const std::array<float, 6> vertex = Written(body)[0];
        // Bound in world space: the object stood at (5, 0, 0) and now has the identity.
        EXPECT_NEAR(vertex[0], 5 + c.moved.x, 1e-5f) << &c - cases;
        EXPECT_NEAR(vertex[1], c.moved.y, 1e-5f) << &c - cases;
        EXPECT_NEAR(vertex[2], c.moved.z, 1e-5f) << &c - cases;
        EXPECT_NEAR(vertex[5], c.normalScale, 1e-5f) << &c - cases;
        EXPECT_TRUE(D3DXMatrixIsIdentity(&body->GetWorldMatrix()));
    }
}

TEST_F(Skinning, AMeshWithTwoTextureSetsGetsAThreeSetBuffer)
{
    const std::vector<SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
    // Cape carries two texture sets and Boot one, and only Cape's mesh is expected to get a new
    // buffer.
    GeomObject* two = AddToScene(SceneTest::GeomRecord("Cape", {SkinnedRecord(vertices, kFourBones, 2)}));
    GeomObject* one = AddToScene(SceneTest::GeomRecord("Boot", {SkinnedRecord(vertices, kFourBones, 1)}));
    const Mesh::VertexBufferRef oneBuffer = one->GetMesh(0)->GetVertexBuffer();
    SkeletalAnimationModifierSSE skinTwo(scene.get());
    SkeletalAnimationModifierSSE skinOne(scene.get());
    skinTwo.Setup(two);
    skinOne.Setup(one);

    Mesh* mesh = two->GetMesh(0);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "Capemesh00_skeletal");
    EXPECT_EQ(mesh->GetFVF(), DWORD(0x312));
    // 48 bytes: position and normal take 24, and three pairs of texture floats take the other 24.
    EXPECT_EQ(mesh->GetStride(), 48u);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 3 * 48u);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const auto* floats = static_cast<const float*>(mesh->GetVertexBuffer()->GetData(false));
    // Floats 12 to 23 are the second vertex: position (1, 0, 0), normal (0, 0, 1), then three
    // coordinate pairs of which the third is zero.
    EXPECT_EQ(std::vector<float>(floats + 12, floats + 24), (std::vector<float>{1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0}));
    // A one-set mesh keeps the very buffer it had before Setup.
    EXPECT_EQ(one->GetMesh(0)->GetVertexBuffer(), oneBuffer);
}

TEST_F(Skinning, BadBonesAndMeshesAreLoggedAndSkipped)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> boneList;
        const char* message;
    };
    const std::vector<SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
    const Case cases[] = {
        {"duplicate index", {{"Bone0", 0}, {"Bone1", 0}}, "Error: bone Bone1 with index 0 is already present!"},
        {"index beyond the table", {{"Bone0", 255}}, "Error: bone Bone0 has the index 255, beyond the bone table!"},
        {"missing bone", {{"Nobody", 1}}, "Error: can't find bone object Nobody"},
        {"no bones", {}, "Error: mesh 0 of object no bones doesn't contain bones!"},
    };
    for (const Case& c : cases) {
        GeomObject* body = AddToScene(SceneTest::GeomRecord(c.name, {SkinnedRecord(vertices, c.boneList)}));
        // A world matrix other than the identity, so the later check shows Apply still resets it
        // even though the bones were refused.
        body->SetWorldMatrix(Translation(1, 2, 3));
        const LogWatch log;
        SkeletalAnimationModifierSSE skin(scene.get());
        Tick();
        // Apply is called without Setup, and the fault in the bone table is still logged.
        skin.Apply(body, nullptr);
        EXPECT_NE(log.PlainText().find(c.message), std::string::npos) << log.PlainText();
        EXPECT_TRUE(D3DXMatrixIsIdentity(&body->GetWorldMatrix())) << c.name;
        // At most one bone may be bound, since the duplicate case refuses only the second entry.
        EXPECT_LE(skin.GetBoneCount(), 1) << c.name;
    }
    // Entries no bone was bound to stay zero.
    SkeletalAnimationModifierSSE fresh(scene.get());
    EXPECT_EQ(fresh.GetPaletteEntry(kMaxSkinBones - 1), D3DXMATRIX());
}

TEST_F(Skinning, TheGlobalSwitchKeepsVerticesAndWorldMatrices)
{
    const std::vector<SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                 {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}}};
    GeomObject* body = AddToScene(SceneTest::GeomRecord("Body", {SkinnedRecord(vertices, kFourBones)}, {5, 0, 0}));
    const std::vector<std::array<float, 6>> before = Written(body);
    SkeletalAnimationModifierSSE skin(scene.get());
    // The switch is static and so shared by every modifier. It is turned back on before the
    // checks, so a failed expectation cannot leave later tests with skinning off.
    SkeletalAnimationModifierSSE::SetEnabled(false);
    bones[0]->SetWorldMatrix(Translation(1, 0, 0));
    Tick();
    skin.Apply(body, nullptr);
    SkeletalAnimationModifierSSE::SetEnabled(true);
    // Both the vertices and the (5, 0, 0) placement are as they were, even though bone 0 moved.
    EXPECT_EQ(Written(body), before);
    EXPECT_EQ(body->GetWorldMatrix(), Translation(5, 0, 0));
}

namespace {

// The blending written plainly, one float at a time.
void ReferenceSkin(const SkinVertex& record, const D3DXMATRIX* palette, float out[6])
{
    D3DXMATRIX m = D3DXMATRIX();
    // Weighted sum of the palette matrices of the bones in use. kNoBone slots add nothing, so the
    // weights need not sum to 1.
    for (int j = 0; j < 4; ++j) {
        if (record.bones[j] != kNoBone)
            m += palette[record.bones[j]] * record.weights[j];
    }
    // Row-vector convention: the position, with an implied w of 1, is multiplied on the left and
    // divided by the blended m33. The normal uses only the upper 3×3 and is not divided, so
    // weights summing to 0.75 scale the position back up by 1/0.75 but leave the normal at 0.75.
    for (int c = 0; c < 3; ++c) {
        out[c] = (record.position[0] * m.m[0][c] + record.position[1] * m.m[1][c] + record.position[2] * m.m[2][c] +
                  m.m[3][c]) /
                 m.m[3][3];
        out[3 + c] = record.normal[0] * m.m[0][c] + record.normal[1] * m.m[1][c] + record.normal[2] * m.m[2][c];
    }
}

}  // namespace

TEST(SkinVertices, MatchesAPlainReference)
{
    // A fixed seed keeps the random palette and records the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2, 2);
    std::vector<D3DXMATRIX> palette(kMaxSkinBones);
    for (D3DXMATRIX& m : palette) {
        D3DXMatrixRotationYawPitchRoll(&m, value(random), value(random), value(random));
        // Each palette entry is a random rotation with a random translation in its last row.
        m._41 = value(random), m._42 = value(random), m._43 = value(random);
    }
    std::vector<SkinVertex> records(1000);
    for (SkinVertex& r : records) {
        r = {};
        r.position[0] = value(random), r.position[1] = value(random), r.position[2] = value(random);
        r.position[3] = 1;
        r.normal[0] = value(random), r.normal[1] = value(random), r.normal[2] = value(random);
        const float w = std::abs(value(random)) / 4;
        // With w in [0, 0.5] the four weights sum to 1; for example, w = 0.3 gives 0.3, 0.25, 0.2
        // and 0.25.
        const float weights[4] = {w, 0.25f, 0.5f - w, 0.25f};
        for (int j = 0; j < 4; ++j) {
            r.weights[j] = weights[j];
            // The fourth bone is kNoBone about half the time, which leaves a weight sum of 0.75
            // and so exercises the division by the blended w.
            r.bones[j] = j == 3 && value(random) < 0 ? kNoBone : uint8_t(random() % kMaxSkinBones);
        }
    }
    // Eight floats, or 32 bytes, per vertex; the two trailing floats of each slot are never
    // compared.
    std::vector<float> written(records.size() * 8);
    SkinVertices(uint32_t(records.size()), records.data(), false, reinterpret_cast<uint8_t*>(written.data()), 32,
                 palette.data());
    for (size_t i = 0; i < records.size(); ++i) {
        float expected[6];
        ReferenceSkin(records[i], palette.data(), expected);
        for (int c = 0; c < 6; ++c)
            ASSERT_NEAR(written[i * 8 + c], expected[c], 1e-5f) << "vertex " << i << " component " << c;
    }
}

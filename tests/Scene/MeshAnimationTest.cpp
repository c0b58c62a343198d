// Mesh frames and their animation: the CPU copies of each frame's positions and normals, the blend of two
// frames into a mesh's vertex buffer, the key search of the clip, and the clips that geometry objects play.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SoftwareMesh.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

using SceneTest::AddVertex212;
using SceneTest::ExpectNear;
using SceneTest::GeomRecord;
using SceneTest::kFvf212;
using SceneTest::kSkinnedFvf;
using SceneTest::MeshRecord;

// A triangle moved `dx` along x, with normals tipped towards +x by `tip`.
ScenePack::Mesh FrameTriangle(float dx, float tip)
{
    std::vector<float> floats;
    AddVertex212(floats, dx, 0, 0, tip, 0, 1);
    AddVertex212(floats, dx + 1, 0, 0, tip, 0, 1);
    AddVertex212(floats, dx, 1, 0, tip, 0, 1);
    return MeshRecord(kFvf212, floats, {0, 1, 2});
}

// An object whose frame i, at times[i] ms, holds the triangle moved 10 x i along x.
ScenePack::GeomObject MorphRecord(const std::string& name, const std::vector<int>& times)
{
    ScenePack::GeomObject record = GeomRecord(name, {});
    for (size_t i = 0; i < times.size(); ++i) {
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(times[i]);
        *frame->add_mesh() = FrameTriangle(10.0f * float(i), float(i));
    }
    return record;
}

D3DXVECTOR3 VectorAt(const Mesh* mesh, uint32_t vertex, uint32_t offset)
{
    D3DXVECTOR3 value;
    const auto* bytes = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
    std::memcpy(&value, bytes + size_t(vertex) * mesh->GetStride() + offset, sizeof(value));
    return value;
}

class MeshAnimationTest : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        GeomFixture::SetUp();
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0);
        AddMaterial("Stone");
    }

    // Moves the clock to `seconds` and runs one step of the tree below the root.
    void StepAt(GeomObject* object, float seconds)
    {
        GetGlobalTimer()->SetTime(seconds);
        if (!object->GetParent())
            m_root.AddChild(object);
        m_root.UpdateTransforms();
    }

    // The clip position and key of a track over `keys` at `time`.
    static void FrameAt(const std::vector<float>& keys, float time, int* key, float* fraction)
    {
        MeshAnimationTrack track;
        for (float k : keys)
            track.AddKeyTime(k);
        GetGlobalTimer()->SetTime(0);
        track.Start(0, 100, time, 1, -1, false);
        float reported = -1;
        track.GetFrame(key, fraction, &reported);
        EXPECT_FLOAT_EQ(reported, time);
    }

    Object m_root{"SceneRoot"};
};

TEST_F(MeshAnimationTest, SoftwareMeshesCopyPositionsAndNormalsOfTheVerticesTheRecordHolds)
{
    const SoftwareMesh plain(ToMeshDescription(FrameTriangle(2, 0.5f)));
    ASSERT_EQ(plain.GetVertexCount(), 3u);
    ExpectNear(plain.GetVertices()[1].position, D3DXVECTOR3(3, 0, 0), 0);
    ExpectNear(plain.GetVertices()[2].normal, D3DXVECTOR3(0.5f, 0, 1), 0);

    // Skinned vertices: the normal follows the blend data, as in the mesh that splits it off.
    std::vector<float> skinned = {1, 2, 3, 1, 0, 0, 0, 0, 0, 1, 0.5f, 0.5f};
    const SoftwareMesh split(ToMeshDescription(MeshRecord(kSkinnedFvf, skinned, {})));
    ASSERT_EQ(split.GetVertexCount(), 1u);
    ExpectNear(split.GetVertices()[0].position, D3DXVECTOR3(1, 2, 3), 0);
    ExpectNear(split.GetVertices()[0].normal, D3DXVECTOR3(0, 0, 1), 0);

    // Bytes for two and a half vertices give two; a position-only vertex has no normal.
    ScenePack::Mesh cut = FrameTriangle(0, 0);
    cut.set_vertices(cut.vertices().substr(0, 100));
    EXPECT_EQ(SoftwareMesh(ToMeshDescription(cut)).GetVertexCount(), 2u);
    const SoftwareMesh bare(ToMeshDescription(MeshRecord(D3DFVF_XYZ, {1, 2, 3, 4, 5, 6}, {})));
    ASSERT_EQ(bare.GetVertexCount(), 2u);
    ExpectNear(bare.GetVertices()[1].position, D3DXVECTOR3(4, 5, 6), 0);
    ExpectNear(bare.GetVertices()[1].normal, D3DXVECTOR3(0, 0, 0), 0);
}

TEST_F(MeshAnimationTest, BlendingFramesWritesPositionsAndNormalsAndLeavesTheRestOfEachVertex)
{
    Mesh* mesh = Build(FrameTriangle(0, 0));
    const SoftwareMesh from(ToMeshDescription(FrameTriangle(0, 0))), to(ToMeshDescription(FrameTriangle(10, 1)));
    std::vector<uint8_t> before(mesh->GetVertexBuffer()->GetSize());
    std::memcpy(before.data(), mesh->GetVertexBuffer()->GetData(false), before.size());

    mesh->BlendFrames(from, to, 0);
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), before.data(), before.size()), 0);
    mesh->BlendFrames(from, to, 1);
    for (uint32_t v = 0; v < 3; ++v) {
        ExpectNear(VectorAt(mesh, v, 0), to.GetVertices()[v].position, 0);
        ExpectNear(VectorAt(mesh, v, 12), to.GetVertices()[v].normal, 0);
        EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false)) + v * 40 + 24,
                              before.data() + v * 40 + 24, 16),
                  0)
            << "texture sets untouched";
    }
    mesh->BlendFrames(from, to, 0.25f);
    ExpectNear(VectorAt(mesh, 1, 0), D3DXVECTOR3(3.5f, 0, 0));
    ExpectNear(VectorAt(mesh, 1, 12), D3DXVECTOR3(0.25f, 0, 1));  // not renormalised
    EXPECT_EQ(*mesh->GetVertexData(), std::vector<uint8_t>(before.begin(), before.end()))
        << "only the buffer's copy changes";

    // A frame with fewer vertices than the mesh leaves the vertices it lacks alone.
    ScenePack::Mesh shortRecord = FrameTriangle(20, 0);
    shortRecord.set_vertices(shortRecord.vertices().substr(0, 80));
    mesh->BlendFrames(from, SoftwareMesh(ToMeshDescription(shortRecord)), 1);
    ExpectNear(VectorAt(mesh, 1, 0), D3DXVECTOR3(21, 0, 0));
    ExpectNear(VectorAt(mesh, 2, 0), D3DXVECTOR3(2.5f, 1, 0));

    // A mesh refused at load has no buffer to write.
    ScenePack::Mesh broken = FrameTriangle(0, 0);
    broken.set_numvertices(7);
    Build(broken, 1)->BlendFrames(from, to, 1);
}

TEST_F(MeshAnimationTest, TheKeySearchStartsFromALinearGuess)
{
    const std::vector<float> even = {0, 0.1f, 0.2f};
    const struct {
        std::vector<float> keys;
        float time;
        int key;
        float fraction;
    } cases[] = {
        {even, 0.15f, 1, 0.5f},                 // between keys 1 and 2
        {even, 0.05f, 0, 0.5f},                 // between keys 0 and 1
        {even, 0.2f, 1, 1},                     // the guess lands on the last key
        {even, 0.25f, 1, 1},                    // just past it, the guess still does
        {even, 0.35f, 0, 0},                    // the guess lies past the last key
        {{0, 0.1f, 0.9f, 1}, 0.5f, 1, 0.5f},    // an uneven spacing walks up from the guess
        {{0, 0.8f, 0.9f, 1}, 0.5f, 0, 0.625f},  // and down
        {{0, 0.5f, 0.5f, 1}, 0.5f, 1, 0},       // two keys at one time show the earlier
    };
    for (const auto& c : cases) {
        int key = -1;
        float fraction = -1;
        FrameAt(c.keys, c.time, &key, &fraction);
        EXPECT_EQ(key, c.key) << c.time;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.time;
    }

    // Keys that span no time give the first key rather than dividing by nothing.
    int key = -1;
    float fraction = -1;
    FrameAt({0.3f, 0.3f}, 0.5f, &key, &fraction);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(fraction, 0);

    MeshAnimationTrack idle;
    key = 5;
    fraction = -1;
    idle.GetFrame(&key, &fraction, nullptr);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(fraction, -1) << "nothing else is written while no clip plays";
}

TEST_F(MeshAnimationTest, ObjectsKeepOneSoftwareMeshPerMeshAndFrameSharedWithTheirCopies)
{
    ScenePack::GeomObject record = MorphRecord("Flag", {0, 100, 250});
    *record.mutable_meshframe(1)->add_mesh() = FrameTriangle(0, 0);
    GeomObject* flag = Make(record);
    ASSERT_EQ(flag->GetMeshFrameCount(), 3);
    SoftwareMesh* middle = flag->GetMeshFrame(1)->softwareMeshes[0];
    EXPECT_EQ(flag->GetMeshFrame(1)->softwareMeshes.size(), 2u);
    ExpectNear(middle->GetVertices()[0].position, D3DXVECTOR3(10, 0, 0), 0);
    EXPECT_EQ(middle->GetRefCount(), 1);
    EXPECT_EQ(flag->GetMeshFrame(3), nullptr);
    EXPECT_EQ(flag->GetMeshFrame(-1), nullptr);
    EXPECT_EQ(flag->GetFirstMeshFrameTime(), 0);
    EXPECT_EQ(flag->GetLastMeshFrameTime(), 250);

    auto* copy = new GeomObject(*flag, "Flag2", false);
    EXPECT_EQ(copy->GetMeshFrame(1)->softwareMeshes[0], middle);
    EXPECT_EQ(middle->GetRefCount(), 2);
    copy->AddMeshFrame(400, {middle});
    EXPECT_EQ(middle->GetRefCount(), 3);
    EXPECT_EQ(copy->GetLastMeshFrameTime(), 400);
    EXPECT_EQ(copy->GetMeshTrack().GetKeyCount(), 3u) << "adding a frame leaves the key times";
    delete copy;
    EXPECT_EQ(middle->GetRefCount(), 1);

    const GeomObject* still = Make(GeomRecord("Still", {FrameTriangle(0, 0)}));
    EXPECT_EQ(still->GetMeshFrameCount(), 0);
    EXPECT_EQ(still->GetFirstMeshFrameTime(), 0);
}

TEST_F(MeshAnimationTest, StartingNeedsTwoFramesAndAClipOfSomeLengthAndMakesTheBuffersDynamic)
{
    GeomObject* still = Make(GeomRecord("Still", {FrameTriangle(0, 0)}));
    still->SetStatic(true);
    const DWORD usage = still->GetMesh(0)->GetVertexBufferUsage();
    still->StartMeshAnimation(0, 1000, 0, 1, -1, false);
    EXPECT_FALSE(still->IsMeshAnimationPlaying());
    EXPECT_TRUE(still->IsStatic());
    EXPECT_EQ(still->GetMesh(0)->GetVertexBufferUsage(), usage);

    GeomObject* flag = Make(MorphRecord("Flag", {0, 100, 200}));
    flag->SetStatic(true);
    flag->StartMeshAnimation(500, 500, 0, 1, -1, false);
    flag->StartMeshAnimation(600, 500, 0, 1, -1, false);
    EXPECT_FALSE(flag->IsMeshAnimationPlaying());
    EXPECT_TRUE(flag->IsStatic());

    flag->StartMeshAnimation(0, 200, 50, 1, -1, false);
    EXPECT_TRUE(flag->IsMeshAnimationPlaying());
    EXPECT_FALSE(flag->IsStatic());
    EXPECT_EQ(flag->GetMesh(0)->GetVertexBufferUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const Mesh::VertexBufferRef dynamic = flag->GetMesh(0)->GetVertexBuffer();
    flag->StartMeshAnimation(0, 200, 0, 1, -1, false);
    EXPECT_EQ(flag->GetMesh(0)->GetVertexBuffer(), dynamic) << "made dynamic once";
    EXPECT_NEAR(flag->GetMeshAnimationProgress(), 0, 1e-6f);
    GetGlobalTimer()->SetTime(0.05f);
    EXPECT_NEAR(flag->GetMeshAnimationProgress(), 0.25f, 1e-5f);

    GeomObject* slow = Make(MorphRecord("Slow", {0, 1500, 3000}));
    EXPECT_EQ(slow->GetCurrentMeshKeyTime(), 0) << "key 0 while no clip plays";
    slow->StartMeshAnimation(0, 3000, 2000, 1, -1, false);
    EXPECT_EQ(slow->GetCurrentMeshKeyTime(), 1) << "key 1 at 1.5 s, in whole seconds";
}

TEST_F(MeshAnimationTest, StepsBlendTheFramesAroundTheClipTimeAndOnePassEndsAtTheStart)
{
    GeomObject* flag = Make(MorphRecord("Flag", {0, 100, 200}));
    Mesh* mesh = flag->GetMesh(0);
    flag->StartMeshAnimation(0, 200, 0, 1, 1, true);
    StepAt(flag, 0.15f);
    ExpectNear(VectorAt(mesh, 0, 0), D3DXVECTOR3(15, 0, 0));
    ExpectNear(VectorAt(mesh, 0, 12), D3DXVECTOR3(1.5f, 0, 1));
    EXPECT_TRUE(flag->IsMeshAnimationPlaying());

    StepAt(flag, 0.25f);
    EXPECT_FALSE(flag->IsMeshAnimationPlaying());
    ExpectNear(VectorAt(mesh, 0, 0), D3DXVECTOR3(0, 0, 0));  // rewound to the clip's start
    EXPECT_EQ(flag->GetMeshAnimationProgress(), 0);

    // Held at the end instead, and no steps while static.
    GetGlobalTimer()->SetTime(0);
    flag->StartMeshAnimation(0, 200, 0, 1, 1, false);
    StepAt(flag, 0.3f);
    ExpectNear(VectorAt(mesh, 0, 0), D3DXVECTOR3(20, 0, 0));
    flag->StartMeshAnimation(0, 200, 0, 1, -1, false);
    flag->SetStatic(true);
    StepAt(flag, 0.05f);
    ExpectNear(VectorAt(mesh, 0, 0), D3DXVECTOR3(20, 0, 0));
}

TEST_F(MeshAnimationTest, ACallbackAtTheClipStartFiresWhenReachedAndAfterEachWrap)
{
    GeomObject* flag = Make(MorphRecord("Flag", {0, 100, 200}));
    std::vector<float> calls;
    flag->AddMeshAnimationCallback(
        0.0f,
        [&](int32_t user, Object* object, float time) {
            EXPECT_EQ(user, 7);
            EXPECT_EQ(object, flag);
            calls.push_back(time);
        },
        7);
    flag->AddMeshAnimationCallback(
        0.5f, [&](int32_t, Object*, float) { ADD_FAILURE() << "outside the clip"; }, 0);
    flag->StartMeshAnimation(0, 200, 0, 1, -1, false);
    for (float t : {0.0f, 0.05f, 0.15f, 0.21f, 0.3f, 0.45f})
        StepAt(flag, t);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FLOAT_EQ(calls[0], 0);
    EXPECT_NEAR(calls[1], 0.01f, 1e-5f);
    EXPECT_NEAR(calls[2], 0.05f, 1e-5f);
}

}  // namespace

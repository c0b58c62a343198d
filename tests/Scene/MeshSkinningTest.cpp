// Skinned meshes: the skin stream made from the blend records, the bone palette bound to scene objects in
// their bind pose, the bone matrices handed to the effect, bone renames and the bone boxes of the overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Effects/EffectVariable.h"
#include "Effects/Technique.h"
#include "GeomFixture.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

using Platform::SRecordedCall;
using SceneTest::ExpectNear;
using SceneTest::GeomRecord;
using SceneTest::SkinnedRecord;
using SceneTest::SkinnedVertex;
using SceneTest::Translation;
using TestSupport::LogWatch;

// Three vertices, each weighted wholly on one palette entry: the first two on entry 0 and the
// third on entry 1. The value 255 fills the unused index slots, and `bones` pairs each bone name
// with the palette index it feeds.
ScenePack::Mesh SkinnedTriangle(const std::vector<std::pair<std::string, int>>& bones)
{
    return SkinnedRecord({{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                          {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                          {{0, 1, 0}, {1, 0, 0}, {1, 255, 255, 255}}},
                         bones);
}

// D3DX matrices act on row vectors, so the translation sits in the fourth row.
D3DXVECTOR3 TranslationOf(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

// The three rows a palette entry sends: the first three columns of its matrix.
std::array<D3DXVECTOR4, 3> Rows(const D3DXMATRIX& m)
{
    // Each vector gathers one column, so the three together hold the transpose of the matrix's
    // upper 4x3 block.
    return {D3DXVECTOR4(m._11, m._21, m._31, m._41), D3DXVECTOR4(m._12, m._22, m._32, m._42),
            D3DXVECTOR4(m._13, m._23, m._33, m._43)};
}

// Palette entry n occupies rows 3n to 3n+2 of the flat row list, and every component is compared
// within 1e-5.
void ExpectRows(const std::vector<D3DXVECTOR4>& rows, size_t entry, const D3DXMATRIX& expected)
{
    // Entry 1, for example, needs at least six rows. The assert ends the check before any read
    // past the end.
    ASSERT_GE(rows.size(), 3 * entry + 3);
    const std::array<D3DXVECTOR4, 3> want = Rows(expected);
    for (size_t r = 0; r < 3; ++r) {
        const D3DXVECTOR4& row = rows[3 * entry + r];
        EXPECT_NEAR(row.x, want[r].x, 1e-5f) << "entry " << entry << " row " << r;
        EXPECT_NEAR(row.y, want[r].y, 1e-5f) << "entry " << entry << " row " << r;
        EXPECT_NEAR(row.z, want[r].z, 1e-5f) << "entry " << entry << " row " << r;
        EXPECT_NEAR(row.w, want[r].w, 1e-5f) << "entry " << entry << " row " << r;
    }
}

// Each test starts from a scene holding the Plain effect and the Stone material, which later tests
// look up again by name.
class MeshSkinningTest : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        GeomFixture::SetUp();
        AddEffect("Plain", 1);
        AddMaterial("Stone");
    }

    // An object of the record that the scene owns, under `parent` (the scene's root without one).
    GeomObject* AddToScene(const ScenePack::GeomObject& record, Object* parent = nullptr)
    {
        // The unique pointer is released because the scene holds the object from here on. The
        // child link is made before AddObject, so the object joins the scene already under its
        // parent.
        auto* object = CreatePackGeomObject(record, scene.get()).release();
        if (parent)
            parent->AddChild(object);
        EXPECT_TRUE(scene->AddObject(object));
        return object;
    }

    // World matrices from the local ones (the first frames until a test moves something).
    void UpdateWorld() { scene->GetRoot()->UpdateTransforms(); }

    // The mesh's bone variable, made able to hold `rows` rows as an effect's array constant would.
    EffectVariablePtr BoneVariable(Mesh* mesh, DWORD rows)
    {
        Technique* technique = mesh->GetMaterial()->GetTechnique();
        EXPECT_NE(technique, nullptr);
        EffectVariablePtr variable = technique->GetVariable("BoneMatrices");
        // Three rows per palette entry, so 6 rows hold two entries and 3 rows hold one.
        variable->SetArrayCapacity(rows);
        return variable;
    }
};

TEST_F(MeshSkinningTest, TheSkinStreamZeroesEmptyEntriesAndSwitchingOnStopsTheViewTest)
{
    // Vertex 0 uses only bone 3, vertex 1 uses bones 0 and 1, and vertex 2 uses all four. The
    // weights given for empty slots are nonzero on purpose.
    const ScenePack::Mesh record = SkinnedRecord({{{0, 0, 0}, {1, 0.5f, 0.5f}, {3, 255, 255, 255}},
                                                  {{1, 0, 0}, {0.5f, 0.25f, 0.25f}, {0, 1, 255, 255}},
                                                  {{0, 1, 0}, {0.25f, 0.25f, 0.25f}, {2, 3, 1, 0}}},
                                                 {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}});
    Mesh* mesh = AddToScene(GeomRecord("Body", {record}))->GetMesh(0);
    EXPECT_EQ(mesh->GetSkinBuffer(), nullptr) << "made on first need";
    // Culling starts on, and turning skinning on switches it off further down.
    ASSERT_TRUE(mesh->IsCullingEnabled());

    mesh->SetSkinningEnabled(true);
    const Mesh::VertexBufferRef buffer = mesh->GetSkinBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetName(), "BoneInfo");
    EXPECT_EQ(buffer->GetFormat(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(buffer->GetUsage(), 0u);
    // Three records of 16 bytes each: three float weights plus four byte indices, matching the XYZ
    // and DIFFUSE layout of 12 + 4 bytes.
    ASSERT_EQ(buffer->GetSize(), 48u);
    const auto* records = static_cast<const BlendRecord*>(buffer->GetData(false));
    const struct {
        std::array<float, 3> weights;
        std::array<uint8_t, 4> bones;
    } expected[3] = {
        {{1, 0, 0}, {3, 0, 0, 0}}, {{0.5f, 0.25f, 0}, {0, 1, 0, 0}}, {{0.25f, 0.25f, 0.25f}, {2, 3, 1, 0}}};
    for (int v = 0; v < 3; ++v) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(records[v].weights[i], expected[v].weights[size_t(i)]) << v << " weight " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(records[v].boneIndices[i], expected[v].bones[size_t(i)]) << v << " index " << i;
    }
    EXPECT_EQ(mesh->GetBlendData()[0].boneIndices[1], 255u) << "the blend records keep their empty entries";
    EXPECT_TRUE(mesh->IsSkinningEnabled());
    EXPECT_FALSE(mesh->IsCullingEnabled());
    // Enabling skinning builds the stream but leaves bone lookup for later.
    EXPECT_FALSE(mesh->AreBonesResolved());

    mesh->SetSkinningEnabled(true);
    EXPECT_EQ(mesh->GetSkinBuffer(), buffer) << "an existing stream is kept";
    mesh->SetSkinningEnabled(false);
    EXPECT_FALSE(mesh->IsSkinningEnabled());
    EXPECT_EQ(mesh->GetSkinBuffer(), buffer);
    // Turning skinning off keeps the stream and does not turn culling back on.
    EXPECT_FALSE(mesh->IsCullingEnabled());

    mesh->SplitBlendData();
    // A stride of 32 shows the vertex layout without blend fields, while the three blend records
    // stay.
    EXPECT_EQ(mesh->GetStride(), 32u) << "a split mesh has no blend data left to split";
    EXPECT_EQ(mesh->GetBlendData().size(), 3u);

    Mesh* plain = AddToScene(GeomRecord("Plain", {SceneTest::TriangleRecord()}))->GetMesh(0);
    plain->SetSkinningEnabled(true);
    EXPECT_EQ(plain->GetSkinBuffer(), nullptr) << "no blend records, no stream";
    // Culling is switched off even when no stream can be made.
    EXPECT_FALSE(plain->IsCullingEnabled());
}

TEST_F(MeshSkinningTest, BonesBindInTheFirstFramesPoseAndTheirPaletteEntriesFollowThePackIndices)
{
    GeomObject* pelvis = AddToScene(GeomRecord("Pelvis", {}, {0, 2, 0}));
    AddToScene(GeomRecord("Hip", {}, {1, 0, 0}), pelvis);
    GeomObject* rig = AddToScene(GeomRecord("Rig", {}, {5, 0, 0}));
    // The records list Hip before Pelvis but give them palette indices 1 and 0. The body's world
    // pose is (5, 0, 0) + (0, 0, 3) = (5, 0, 3), and the hip's is (0, 2, 0) + (1, 0, 0) = (1, 2,
    // 0).
    GeomObject* body = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Hip", 1}, {"Pelvis", 0}})}, {0, 0, 3}), rig);
    Object* hip = scene->FindObject("Hip", Object::kPlainObject);
    Mesh* mesh = body->GetMesh(0);
    // Bind poses: the body at (5, 0, 3), the hip at (1, 2, 0), the pelvis at (0, 2, 0).
    mesh->ResolveBones();
    ASSERT_TRUE(mesh->AreBonesResolved());
    ASSERT_EQ(mesh->GetBoneObjects().size(), 2u);
    EXPECT_EQ(mesh->GetBoneObjects()[1], hip) << "entry 1 comes from the first bone record";
    EXPECT_EQ(mesh->GetBoneObjects()[0], pelvis);
    // The bind offset is the owner's pose less the bone's: (5, 0, 3) - (1, 2, 0) = (4, -2, 3) for
    // the hip.
    ExpectNear(TranslationOf(mesh->GetBindOffsets()[1]), D3DXVECTOR3(4, -2, 3));
    ExpectNear(TranslationOf(mesh->GetBindOffsets()[0]), D3DXVECTOR3(5, -2, 3));

    // Bones standing in their bind pose send the owner's bind pose.
    UpdateWorld();
    EffectVariablePtr variable = BoneVariable(mesh, 6);
    mesh->SetSkinningEnabled(true);
    m_device->ClearCalls();
    // The second argument is the stream that receives the skin buffer. The result is the next free
    // stream, here 2 + 1.
    EXPECT_EQ(mesh->SetBoneMatrices(m_device, 2), 3u);
    ExpectRows(mesh->GetBoneRows(), 0, Translation(5, 0, 3));
    // Offset times the bone's world pose: (4, -2, 3) + (1, 2, 0) gives back (5, 0, 3).
    ExpectRows(mesh->GetBoneRows(), 1, Translation(5, 0, 3));
    // The variable points straight at the mesh's row storage, and 6 vectors are two entries of
    // three rows.
    EXPECT_EQ(variable->GetVectorArray(), reinterpret_cast<const float*>(mesh->GetBoneRows().data()));
    EXPECT_EQ(variable->GetVectorCount(), 6u);
    const auto streams = m_device->CallsTo("SetStreamSource");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].Arg(0), 2u);
    EXPECT_EQ(streams[0].Pointer(1), mesh->GetSkinBuffer()->GetBuffer());
    EXPECT_EQ(streams[0].Arg(2), mesh->GetSkinBuffer()->GetOffset());
    // The stride matches the 16-byte blend record.
    EXPECT_EQ(streams[0].Arg(3), 16u);

    // A moved and turned bone carries its vertices along; resolving again keeps the bind offsets.
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.5f);
    // Only the hip moves, now turned and placed at (1, 0, 1) under the pelvis.
    hip->SetLocalMatrix(turn * Translation(1, 0, 1));
    UpdateWorld();
    mesh->RenameBone("Nobody", "Somebody");
    EXPECT_FALSE(mesh->AreBonesResolved()) << "a rename forces a new resolve even without a match";
    // Sending matrices resolves again on its own when a rename has cleared the resolved state.
    mesh->SetBoneMatrices(m_device, 2);
    ASSERT_TRUE(mesh->AreBonesResolved());
    ExpectNear(TranslationOf(mesh->GetBindOffsets()[1]), D3DXVECTOR3(4, -2, 3));
    // The offset kept from the bind pose is carried by the hip's new world matrix.
    ExpectRows(mesh->GetBoneRows(), 1, Translation(4, -2, 3) * hip->GetWorldMatrix());
    // The pelvis did not move, so entry 0 still yields the owner's bind pose.
    ExpectRows(mesh->GetBoneRows(), 0, Translation(5, 0, 3));
}

TEST_F(MeshSkinningTest, ATurnedBindPoseOffsetsTheOwnerThroughTheBonesInverse)
{
    D3DXMATRIX quarterTurn;
    D3DXMatrixRotationZ(&quarterTurn, D3DX_PI / 2);
    ScenePack::GeomObject bone = GeomRecord("Turned", {});
    // Turned first and moved second, so the bone's world translation is (1, 0, 0) and its inverse
    // turns back by a quarter.
    ScenePackWriter::SetObject(bone.mutable_object(), "Turned", quarterTurn * Translation(1, 0, 0));
    AddToScene(bone);
    Mesh* mesh = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Turned", 0}})}, {5, 0, 3}))->GetMesh(0);
    mesh->ResolveBones();
    // The owner's pose times the bone's inverse: (4, 0, 3) turned back a quarter.
    ExpectNear(TranslationOf(mesh->GetBindOffsets()[0]), D3DXVECTOR3(0, -4, 3));
}

TEST_F(MeshSkinningTest, UnknownBonesAndPaletteIndicesPastTheBonesFollowTheOwner)
{
    AddToScene(GeomRecord("Hip", {}, {1, 0, 0}));
    // Ghost names no object in the scene, and Hip's palette index 7 lies past the two entries, so
    // neither entry gets an object.
    GeomObject* body = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Ghost", 0}, {"Hip", 7}})}, {0, 0, 3}));
    Mesh* mesh = body->GetMesh(0);
    // The owner moves after it is added, and both null entries must follow this new pose.
    body->SetLocalMatrix(Translation(0, 4, 3));
    UpdateWorld();

    LogWatch log;
    mesh->ResolveBones();
    EXPECT_NE(log.Text().find("bone Hip has palette index 7, beyond its 2 bones"), std::string::npos) << log.Text();
    EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{nullptr, nullptr}));

    BoneVariable(mesh, 6);
    mesh->SetSkinningEnabled(true);
    EXPECT_EQ(mesh->SetBoneMatrices(m_device, 1), 2u);
    // A palette entry with no bone still takes its three rows.
    ASSERT_EQ(mesh->GetBoneRows().size(), 6u);
    ExpectRows(mesh->GetBoneRows(), 0, Translation(0, 4, 3));
    ExpectRows(mesh->GetBoneRows(), 1, Translation(0, 4, 3));

    CDebugInfo::GetInstance()->Clear();
    mesh->DrawBones();
    EXPECT_TRUE(CDebugInfo::GetInstance()->GetWorldLines().GetVertices().empty()) << "no bone object, no box";
}

TEST_F(MeshSkinningTest, WithoutATechniqueNoBonesAreSentAndTheDrawLeavesTheSkinStreamEmpty)
{
    AddToScene(GeomRecord("Hip", {}, {1, 0, 0}));
    Mesh* mesh = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Hip", 0}})}))->GetMesh(0);
    mesh->SetSkinningEnabled(true);
    mesh->SetMaterial(nullptr);
    m_device->ClearCalls();
    // With no material there is no technique, so nothing is bound and the stream number comes back
    // unchanged.
    EXPECT_EQ(mesh->SetBoneMatrices(m_device, 1), 1u);
    EXPECT_EQ(m_device->CountCalls("SetStreamSource"), 0u);

    // Finds the last binding of stream 1 before the first indexed draw. Pointer value 1 marks
    // "never bound", so a null result means the draw bound stream 1 to nothing.
    const auto skinStreamAtDraw = [&] {
        const void* stream1 = reinterpret_cast<const void*>(1);
        DWORD stride = 0;
        for (const SRecordedCall& call : m_device->Calls()) {
            if (call.method == "SetStreamSource" && call.Arg(0) == 1) {
                stream1 = call.Pointer(1);
                stride = DWORD(call.Arg(3));
            }
            if (call.method == "DrawIndexedPrimitive")
                break;
        }
        return std::make_pair(stream1, stride);
    };
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    EXPECT_EQ(skinStreamAtDraw().first, nullptr);

    mesh->SetMaterial(scene->FindMaterial("Stone"));
    // With the technique back and room for one entry, the draw binds the skin stream.
    BoneVariable(mesh, 3);
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    EXPECT_EQ(skinStreamAtDraw(), std::make_pair(static_cast<const void*>(mesh->GetSkinBuffer()->GetBuffer()), 16u))
        << "without tangents the skin stream takes stream 1";
}

TEST_F(MeshSkinningTest, AMeshThatGoesUnhooksTheVariableFromItsRows)
{
    AddToScene(GeomRecord("Hip", {}, {1, 0, 0}));
    GeomObject* body = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Hip", 0}})}));
    Mesh* mesh = body->GetMesh(0);
    EffectVariablePtr variable = BoneVariable(mesh, 3);
    mesh->SetSkinningEnabled(true);
    // One bone gives one entry, so three vectors.
    mesh->SetBoneMatrices(m_device, 1);
    ASSERT_EQ(variable->GetVectorCount(), 3u);

    body->RemoveMesh(mesh);
    EXPECT_EQ(variable->GetVectorCount(), 0u) << "the pass must not read the rows of a deleted mesh";
    EXPECT_EQ(variable->GetVectorArray(), nullptr);
}

TEST_F(MeshSkinningTest, SuffixesAndRenamesChangeWhichObjectsTheBonesFind)
{
    AddToScene(GeomRecord("Hip", {}, {1, 0, 0}));
    GeomObject* hip2 = AddToScene(GeomRecord("Hip_2", {}, {2, 0, 0}));
    GeomObject* pelvis2 = AddToScene(GeomRecord("Pelvis_2", {}, {0, 2, 0}));
    Mesh* mesh = AddToScene(GeomRecord("Body", {SkinnedTriangle({{"Hip", 1}, {"Pelvis", 0}})}))->GetMesh(0);
    ASSERT_EQ(mesh->GetBoneCount(), 2u);
    // GetBone takes the record position, while GetBoneIndex returns the palette index: Pelvis is
    // record 1 but palette entry 0.
    EXPECT_EQ(mesh->GetBone(1).name, "Pelvis");
    EXPECT_EQ(mesh->GetBoneIndex("Pelvis"), 0);
    // An unknown name gives -1.
    EXPECT_EQ(mesh->GetBoneIndex("Nobody"), -1);

    mesh->ResolveBones();
    // The suffix goes onto every bone name and clears the resolved state.
    mesh->AppendBoneNameSuffix("_2");
    EXPECT_FALSE(mesh->AreBonesResolved());
    EXPECT_EQ(mesh->GetBone(0).name, "Hip_2");
    EXPECT_EQ(mesh->GetBone(1).name, "Pelvis_2");
    mesh->ResolveBones();
    // Palette order: entry 0 is Pelvis_2 and entry 1 is Hip_2. The plain Hip object is no longer
    // found.
    EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{pelvis2, hip2}));

    mesh->RenameBone("Hip_2", "Hip");
    EXPECT_EQ(mesh->GetBone(0).name, "Hip");
    // A rename changes the name only, so Hip keeps palette index 1.
    EXPECT_EQ(mesh->GetBoneIndex("Hip"), 1);
}

TEST_F(MeshSkinningTest, BoneBoxesReachFromTheBoneToItsChildren)
{
    GeomObject* arm = AddToScene(GeomRecord("Arm", {}, {2, 0, 0}));
    // The hand sits at world (3, 0, 0), one unit past the arm at (2, 0, 0).
    AddToScene(GeomRecord("Hand", {}, {1, 0, 0}), arm);
    // The mesh's box is 1 x 2 x 2: the boxes reach 0.05 round their bones.
    std::vector<SkinnedVertex> vertices = {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                           {{1, 2, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                           {{0, 0, 2}, {1, 0, 0}, {0, 255, 255, 255}}};
    Mesh* mesh = AddToScene(GeomRecord("Body", {SkinnedRecord(vertices, {{"Arm", 0}})}))->GetMesh(0);
    UpdateWorld();
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->Clear();
    mesh->DrawBones();

    const auto& lines = overlay->GetWorldLines().GetVertices();
    // Twelve edges at two endpoints each make 24 vertices, and every edge is drawn white.
    ASSERT_EQ(lines.size(), 24u) << "one box of twelve edges";
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& vertex : lines) {
        const D3DXVECTOR3 p(vertex.x, vertex.y, vertex.z);
        D3DXVec3Minimize(&low, &low, &p);
        D3DXVec3Maximize(&high, &high, &p);
        EXPECT_EQ(vertex.color, D3DCOLOR(0xFFFFFFFF));
    }
    ExpectNear(low, D3DXVECTOR3(1.95f, -0.05f, -0.05f));
    // The box is padded by 0.05 behind the arm and to the sides, but ends exactly at the hand's x
    // of 3.
    ExpectNear(high, D3DXVECTOR3(3, 0.05f, 0.05f));
}

}  // namespace

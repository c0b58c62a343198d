// Meshes drawing themselves pass by pass, their frustum and occluder tests, smoothed normals and their
// debugging aids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MeshFixture.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Model/Camera.h"
#include "SceneTestSupport.h"
#include "Support/TempFolder.h"

namespace {

using Platform::SRecordedCall;
using SceneTest::AddVertex212;
using SceneTest::ExpectNear;
using SceneTest::kFvf212;
using SceneTest::MeshFixture;
using SceneTest::MeshRecord;
using SceneTest::TriangleRecord;
using TestSupport::LogWatch;

// Reads the normal of vertex `index`, the three floats after its 12-byte position; with a stride
// of 40, vertex 3's normal starts at byte 132. memcpy avoids reading floats through an unaligned
// byte pointer.
D3DXVECTOR3 NormalAt(const uint8_t* vertices, uint32_t stride, uint32_t index)
{
    D3DXVECTOR3 normal;
    std::memcpy(&normal, vertices + size_t(index) * stride + 12, sizeof(normal));
    return normal;
}

// Adds one helper to the mesh fixture: the cull mode in force at each draw, taken from the
// recording device's call log.
class MeshDrawingTest : public MeshFixture {
protected:
    // The value of the last CULLMODE set before each draw, read from the calls in order.
    std::vector<DWORD> CullModesAtDraws() const
    {
        std::vector<DWORD> modes;
        // Starts at 0, which is no D3DCULL value, so a draw made before any cull mode is set shows
        // up as 0.
        DWORD current = 0;
        // Calls are read in the order they were made, so when a pass sets a mode and the mesh then
        // sets its own, the draw gets the later one.
        for (const SRecordedCall& call : m_device->Calls()) {
            if (call.method == "SetRenderState" && call.Arg(0) == D3DRS_CULLMODE)
                current = DWORD(call.Arg(1));
            if (call.method == "DrawIndexedPrimitive")
                modes.push_back(current);
        }
        return modes;
    }
};

TEST_F(MeshDrawingTest, WithoutAMaterialOnePassDrawsTheTrianglesWithTheFormatAndNoVertexShader)
{
    Mesh* mesh = Build(TriangleRecord(), 0);
    mesh->SetMaterial(nullptr);
    // The drawn triangle count is static and shared by every mesh, so it is zeroed here and the
    // second mesh below adds to it.
    Mesh::ResetDrawnTriangleCount();
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());

    const auto draws = m_device->CallsTo("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // Direct3D 9 argument order: primitive type, base vertex, lowest index, vertex count 3, the
    // index buffer's start index, and primitive count 1 for three indices.
    EXPECT_EQ(draws[0].Arg(0), uint64_t(D3DPT_TRIANGLELIST));
    EXPECT_EQ(draws[0].Arg(1), 0u);
    EXPECT_EQ(draws[0].Arg(2), 0u);
    EXPECT_EQ(draws[0].Arg(3), 3u);
    EXPECT_EQ(draws[0].Arg(4), uint64_t(mesh->GetIndexBuffer()->GetStartIndex()));
    EXPECT_EQ(draws[0].Arg(5), 1u);

    const auto fvf = m_device->CallsTo("SetFVF");
    ASSERT_EQ(fvf.size(), 1u);
    EXPECT_EQ(fvf[0].Arg(0), kFvf212);
    const auto shaders = m_device->CallsTo("SetVertexShader");
    ASSERT_GE(shaders.size(), 1u);
    // A null vertex shader leaves the fixed-function pipeline, which reads the format set above.
    EXPECT_EQ(shaders[0].Pointer(0), nullptr);

    bool streamOneEmpty = false;
    bool streamZeroIsTheMesh = false;
    // Stream 1 must be cleared, and stream 0 must hold the mesh's buffer at its offset with stride
    // 40, the size of a 0x212 vertex (3 + 3 + 2 + 2 floats).
    for (const SRecordedCall& call : m_device->CallsTo("SetStreamSource")) {
        if (call.Arg(0) == 1 && call.Pointer(1) == nullptr)
            streamOneEmpty = true;
        if (call.Arg(0) == 0 && call.Pointer(1) == mesh->GetVertexBuffer()->GetBuffer() &&
            call.Arg(2) == mesh->GetVertexBuffer()->GetOffset() && call.Arg(3) == 40)
            streamZeroIsTheMesh = true;
    }
    EXPECT_TRUE(streamOneEmpty);
    EXPECT_TRUE(streamZeroIsTheMesh);
    EXPECT_EQ(Mesh::GetDrawnTriangleCount(), 1u);

    // The same without using the material it has.
    Mesh* unused = Build(TriangleRecord(), 1);
    // The material stays attached but is switched off, which must take the same single-pass path.
    unused->SetUseMaterial(false);
    m_device->ClearCalls();
    unused->Render(m_device, SceneView());
    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    // The count was not reset after the first mesh, so the two renders bring it to 2.
    EXPECT_EQ(Mesh::GetDrawnTriangleCount(), 2u);
    // Every state push made while rendering has been popped again.
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
}

TEST_F(MeshDrawingTest, EveryPassOfTheTechniqueDrawsAndTheMeshCullModeReplacesThePasses)
{
    // Each of the three passes sets CullMode None in its body.
    AddEffect("Plain", 3, "<RenderState State='CullMode' Value='None'/>");
    AddMaterial("Stone");
    Mesh* mesh = Build(TriangleRecord());
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 3u);
    EXPECT_EQ(CullModesAtDraws(), (std::vector<DWORD>{D3DCULL_NONE, D3DCULL_NONE, D3DCULL_NONE}));

    // Once set, the mesh's own mode is applied after each pass's states, so every draw sees CW
    // even though every pass still asks for None.
    mesh->SetCullMode(D3DCULL_CW);
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    EXPECT_EQ(CullModesAtDraws(), (std::vector<DWORD>{D3DCULL_CW, D3DCULL_CW, D3DCULL_CW}));
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
}

TEST_F(MeshDrawingTest, AMaterialWithoutEffectDrawsNothing)
{
    AddMaterial("Stone");  // no effect file at all
    Mesh* mesh = Build(TriangleRecord());
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    // Unlike a missing material, which draws once with fixed function, a material that has no
    // effect gives no draw at all.
    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 0u);
}

TEST_F(MeshDrawingTest, ATechniqueAskingForTangentsDrawsWithTheTangentStreamOnStreamOne)
{
    // The effect's vertex declaration lists a Tangent register beside the position, which is what
    // makes the material ask for tangents.
    storage.files["BUMP.XML"] = "<Effect><Name>BasicBump</Name><Condition/><Technique><Name>Bump</Name><Pass>"
                                "<VertexShader><Declaration><Stream>"
                                "<Register Number='0' Type='Float3' Semantics='Position'/>"
                                "<Register Number='1' Type='Float3' Semantics='Tangent'/></Stream></Declaration>"
                                "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>"
                                "</VertexShader></Pass></Technique></Effect>";
    AddMaterial("Stone");
    Mesh* mesh = Build(TriangleRecord());
    ASSERT_TRUE(mesh->GetMaterial()->NeedsTangents());
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());
    ASSERT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    ASSERT_NE(mesh->GetCurrentTangentBuffer(), nullptr);
    size_t streamOneSets = 0;
    for (const SRecordedCall& call : m_device->CallsTo("SetStreamSource")) {
        // Each time stream 1 is set, it must carry the tangent buffer with a stride of 32 bytes,
        // while stream 0 keeps its 40-byte vertices.
        if (call.Arg(0) == 1) {
            ++streamOneSets;
            EXPECT_EQ(call.Pointer(1), mesh->GetCurrentTangentBuffer()->GetBuffer());
            EXPECT_EQ(call.Arg(3), 32u);
        }
    }
    EXPECT_GE(streamOneSets, 1u);
}

// Two triangles folded along the y axis: the vertices on the fold carry each triangle's own normal until
// smoothing averages them.
ScenePack::Mesh FoldRecord()
{
    // Vertices 0 to 2 lie in z = 0 with normal +z, and vertices 3 to 5 lie in x = 0 with normal
    // +x; vertices 0 and 3 share (0, 0, 0), and 1 and 4 share (0, 1, 0).
    std::vector<float> floats;
    AddVertex212(floats, 0, 0, 0, 0, 0, 1);
    AddVertex212(floats, 0, 1, 0, 0, 0, 1);
    AddVertex212(floats, 1, 0, 0, 0, 0, 1);
    AddVertex212(floats, 0, 0, 0, 1, 0, 0);
    AddVertex212(floats, 0, 1, 0, 1, 0, 0);
    AddVertex212(floats, 0, 0, 1, 1, 0, 0);
    // The second face is listed 3, 5, 4 so that its face normal points along +x, matching its
    // stored normals.
    return MeshRecord(kFvf212, floats, {0, 1, 2, 3, 5, 4});
}

TEST_F(MeshDrawingTest, OnlyATechniqueNamedExactlyOmniPassDrawsWithTheSmoothedNormals)
{
    // The owner is named "Rock"; the assertion on GetSmoothNormals below checks that this pattern
    // covers it.
    scene->AddNamePattern("Ro.k");
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 100;
    CDeviceStateManager::GetInstance()->SetLight(0, &light);
    CDeviceStateManager::GetInstance()->LightEnable(0, TRUE);
    // The normalised average of +z and +x is (1, 0, 1) / √2, so s ≈ 0.7071.
    const float s = 1.0f / std::sqrt(2.0f);
    // "OmniPass2" comes first and only starts with "OmniPass", so it shows that a prefix match is
    // not enough.
    for (const char* technique : {"OmniPass2", "OmniPass"}) {
        SCOPED_TRACE(technique);
        AddEffect(technique, 1);
        Material* material = AddMaterial(std::string("Fold") + technique);
        Mesh* mesh = Build(FoldRecord());
        ASSERT_TRUE(mesh->GetSmoothNormals());
        const auto* buffer = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false));
        // Built for an object of the pattern list, the buffer starts with the smoothed normals.
        ExpectNear(NormalAt(buffer, 40, 0), {s, 0, s});
        // The record names "Stone", which this test never adds, so the material is set by hand.
        mesh->SetMaterial(material);
        m_device->ClearCalls();
        mesh->Render(m_device, SceneView());
        EXPECT_GE(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
        // After the draw, vertex 0 in the buffer holds the smoothed normal only for the exact
        // name; with "OmniPass2" it holds the face's own (0, 0, 1).
        if (std::string(technique) == "OmniPass")
            ExpectNear(NormalAt(buffer, 40, 0), {s, 0, s});
        else
            ExpectNear(NormalAt(buffer, 40, 0), {0, 0, 1});
        // The effect manager is dropped between iterations, as SetUp and TearDown do around each
        // test, so the second technique starts without the first one's effects.
        EffectManager::ReleaseInstance();
    }
}

TEST_F(MeshDrawingTest, SmoothedNormalsAverageTheFacesAtPositionsEqualAfterQuantisation)
{
    Mesh* mesh = Build(FoldRecord());
    mesh->BuildSmoothedNormals();
    const uint8_t* smoothed = mesh->GetSmoothedVertexData().data();
    // The fold's two faces, (p2 - p0) x (p1 - p0), point along +z and +x.
    const float s = 1.0f / std::sqrt(2.0f);
    // Vertices 0 and 3 share a position and both get the average of the two faces. Vertex 2
    // belongs only to the first face and keeps +z; vertex 5 belongs only to the second and keeps
    // +x.
    ExpectNear(NormalAt(smoothed, 40, 0), {s, 0, s});
    ExpectNear(NormalAt(smoothed, 40, 3), {s, 0, s});
    ExpectNear(NormalAt(smoothed, 40, 2), {0, 0, 1});
    ExpectNear(NormalAt(smoothed, 40, 5), {1, 0, 0});
    // The vertex data itself keeps its normals.
    ExpectNear(NormalAt(mesh->GetVertexData()->data(), 40, 0), {0, 0, 1});

    // a and b are the x of the shared edge in each triangle; shared says whether vertices 0 and 3
    // must count as one position.
    struct Case {
        float a, b;
        bool shared;
    };
    // Distance alone does not decide: 0.00012 and 0.00018 are 0.00006 apart and merge, 0.00008 and
    // 0.00012 are only 0.00004 apart and stay separate, and -0.00008 and 0.00008 merge across
    // zero.
    for (const Case& c :
         {Case{0.00012f, 0.00018f, true}, Case{0.00008f, 0.00012f, false}, Case{-0.00008f, 0.00008f, true}}) {
        SCOPED_TRACE(c.a);
        std::vector<float> floats;
        // The first triangle lies in z = 0 with face normal +z and the second in x = b with face
        // normal +x; vertex 0 (a, 0, 0) and vertex 3 (b, 0, 0) are the pair that may merge.
        AddVertex212(floats, c.a, 0, 0);
        AddVertex212(floats, c.a, 1, 0);
        AddVertex212(floats, 1, 0, 0);
        AddVertex212(floats, c.b, 0, 0);
        AddVertex212(floats, c.b, 1, 0);
        AddVertex212(floats, c.b, 0, 1);
        Mesh* pair = Build(MeshRecord(kFvf212, floats, {0, 1, 2, 3, 5, 4}));
        pair->BuildSmoothedNormals();
        const D3DXVECTOR3 first = NormalAt(pair->GetSmoothedVertexData().data(), 40, 0);
        if (c.shared)
            ExpectNear(first, {s, 0, s}, 1e-3f);
        else
            ExpectNear(first, {0, 0, 1}, 1e-3f);
    }
}

TEST_F(MeshDrawingTest, ABoxIsInsideThePlanesWhenEveryPlaneHasACornerStrictlyOnItsPositiveSide)
{
    Mesh* mesh = Build(TriangleRecord());  // box (0, 0, 0) to (1, 1, 0)
    // Its a, b and c are zero and d is 1, so every point scores 1 > 0 and this plane never rejects
    // a box.
    const D3DXPLANE open(0, 0, 0, 1);
    struct Case {
        D3DXPLANE plane;
        bool inside;
    };
    const Case cases[] = {
        {D3DXPLANE(1, 0, 0, 0.5f), true},   // x > -0.5: all corners
        {D3DXPLANE(-1, 0, 0, 0.5f), true},  // x < 0.5: the corners at x = 0
        {D3DXPLANE(-1, 0, 0, -2), false},   // x < -2: none
        {D3DXPLANE(1, 0, 0, -1), false},    // x > 1: the corners at x = 1 lie on the plane
        {D3DXPLANE(0, 0, 1, 0), false},     // z > 0: the flat box lies on it
    };
    for (const Case& c : cases) {
        const D3DXPLANE planes[6] = {open, open, c.plane, open, open, open};
        // For (1, 0, 0, -1), the best corners, at x = 1, score 1 - 1 = 0, which is not above zero,
        // so a box that only touches a plane is not inside.
        EXPECT_EQ(mesh->IsBoxInPlanes(planes), c.inside) << c.plane.a << " " << c.plane.d;
    }
    // The owner's world matrix moves the box.
    owner->SetLocalMatrix(SceneTest::Translation(-3, 0, 0));
    owner->UpdateWorldTransform(SceneTest::Identity());
    // Moved by -3, the box spans x from -3 to -2, and its corner at x = -3 scores 3 - 2 = 1 > 0 on
    // the plane that rejected it at the origin.
    const D3DXPLANE movedPlanes[6] = {open, open, D3DXPLANE(-1, 0, 0, -2), open, open, open};
    EXPECT_TRUE(mesh->IsBoxInPlanes(movedPlanes));
}

TEST_F(MeshDrawingTest, TheFrustumTestRunsAgainOnlyWhenThePlanesOrTheWorldTransformChange)
{
    Camera camera("Eye");
    camera.Apply(m_device);
    const D3DXPLANE* frustum = camera.GetFrustumPlanes();
    Mesh* mesh = Build(TriangleRecord());
    owner->SetLocalMatrix(SceneTest::Translation(0, 0, -100));
    owner->UpdateWorldTransform(SceneTest::Identity());
    // With this camera, a mesh at z = -100 is in view and one at z = +100 is not; these calls run
    // without the cache.
    ASSERT_TRUE(mesh->IsVisible(frustum));
    owner->SetLocalMatrix(SceneTest::Translation(0, 0, 100));
    owner->UpdateWorldTransform(SceneTest::Identity());
    ASSERT_FALSE(mesh->IsVisible(frustum));

    owner->SetLocalMatrix(SceneTest::Translation(0, 0, -100));
    owner->UpdateWorldTransform(SceneTest::Identity());
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The cached form compares against the world transform held by the state cache, so that
    // transform is set to match the owner here.
    states->SetTransform(D3DTS_WORLD, &owner->GetWorldMatrix());
    EXPECT_TRUE(mesh->IsVisible(frustum, true));
    // Moved behind the camera, but neither planes nor the state cache's world transform changed.
    owner->SetLocalMatrix(SceneTest::Translation(0, 0, 100));
    owner->UpdateWorldTransform(SceneTest::Identity());
    // The stale result comes back, because neither the plane pointer's planes nor the state
    // cache's transform changed.
    EXPECT_TRUE(mesh->IsVisible(frustum, true));
    EXPECT_TRUE(mesh->WasVisible());
    // Updating the state cache's world transform is what makes the next call test the box again.
    states->SetTransform(D3DTS_WORLD, &owner->GetWorldMatrix());
    EXPECT_FALSE(mesh->IsVisible(frustum, true));
    EXPECT_FALSE(mesh->WasVisible());
}

// A volume of all points with x >= 5: one plane that is positive below x = 5 and four that never are.
OccluderQuad OccluderBeyondFive()
{
    OccluderQuad quad;
    quad.planes[0] = D3DXPLANE(-1, 0, 0, 5);
    return quad;
}

TEST_F(MeshDrawingTest, ABoxWhollyInsideAnActiveOccluderVolumeIsOccluded)
{
    COccluderManager occluders;
    Mesh* mesh = Build(TriangleRecord());  // box (0, 0, 0) to (1, 1, 0)
    // far puts the box at x from 6 to 7, wholly beyond 5; across puts it at 4.5 to 5.5, straddling
    // x = 5.
    const D3DXMATRIX far = SceneTest::Translation(6, 0, 0);
    const D3DXMATRIX across = SceneTest::Translation(4.5f, 0, 0);
    // The transform is set on the device itself; the across case shows that UpdateOcclusion places
    // the box by it.
    m_device->SetTransform(D3DTS_WORLD, &far);
    EXPECT_FALSE(mesh->UpdateOcclusion());  // no manager yet

    mesh->SetOccluderManager(&occluders);
    EXPECT_FALSE(mesh->UpdateOcclusion());                                // no active occluder
    occluders.GetActiveOccluders().push_back(OccluderQuad());             // a volume of zero planes hides everything
    // Every corner scores x > 0 on this plane, so the box is on its positive side and outside the
    // first volume.
    occluders.GetActiveOccluders()[0].planes[0] = D3DXPLANE(1, 0, 0, 0);  // ... but x > 0 frees the box
    occluders.GetActiveOccluders().push_back(OccluderBeyondFive());
    // The second volume holds the box: its corners at x = 6 to 7 score -x + 5 ≤ -1, never
    // positive. One such volume is enough.
    EXPECT_TRUE(mesh->UpdateOcclusion());
    EXPECT_TRUE(mesh->IsOccluded());

    m_device->SetTransform(D3DTS_WORLD, &across);
    // The corner at x = 4.5 scores -4.5 + 5 = 0.5 > 0, so the box is not wholly inside and stays
    // unoccluded.
    EXPECT_FALSE(mesh->UpdateOcclusion());

    m_device->SetTransform(D3DTS_WORLD, &far);
    owner->SetOcclusionQueries(false);
    // Back at the far position, the owner's switch alone turns the test off.
    EXPECT_FALSE(mesh->UpdateOcclusion());
}

TEST_F(MeshDrawingTest, TheDebugDumpNamesAFolderPerPassAndDescribesTheEffect)
{
    AddEffect("Plain", 2);
    AddMaterial("Stone");
    Mesh* mesh = Build(TriangleRecord(), 1);
    mesh->SetDebugDump(true);
    std::vector<std::string> folders;
    TestSupport::TempFolder temp("meshdump");
    // The dumper receives each folder name instead of writing device state; TearDown clears it.
    Mesh::SetDeviceStateDumper([&](const std::string& folder) { folders.push_back(folder); });

    const std::filesystem::path working = std::filesystem::current_path();
    // The dump is written relative to the working directory, so the directory points at the temp
    // folder during the render and is restored before the checks, which use full paths.
    std::filesystem::current_path(temp.Path());
    LogWatch log;
    mesh->Render(m_device, SceneView());
    std::filesystem::current_path(working);

    // Each name is the owner's name, then the mesh index and the pass index in two digits each,
    // joined by underscores.
    EXPECT_EQ(folders, (std::vector<std::string>{"Rock_Mesh01_Pass00", "Rock_Mesh01_Pass01"}));
    EXPECT_NE(log.PlainText().find("Out render information 1 mesh of Rock object\n"), std::string::npos);
    std::ifstream info(temp.File("Rock_Mesh01_Pass01/MeshInfo.txt"), std::ios::binary);
    std::stringstream text;
    text << info.rdbuf();
    // The effect is named by the file's Name element, "BasicPlain", and the technique by its own
    // name, "Plain".
    EXPECT_EQ(text.str(), "Effect: BasicPlain; Technique: Plain [2]\n");
}

TEST_F(MeshDrawingTest, DebugNormalsDrawTheWireframeAndQueueARedLinePerVertex)
{
    Mesh* mesh = Build(TriangleRecord());
    owner->SetLocalMatrix(SceneTest::Translation(0, 0, 5));
    owner->UpdateWorldTransform(SceneTest::Identity());
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->Clear();
    m_device->ClearCalls();
    mesh->DrawDebugNormals();

    ASSERT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    bool wireframe = false;
    for (const SRecordedCall& call : m_device->Calls()) {
        if (call.method == "SetRenderState" && call.Arg(0) == D3DRS_FILLMODE)
            wireframe = call.Arg(1) == D3DFILL_WIREFRAME;
        if (call.method == "DrawIndexedPrimitive") {
            EXPECT_TRUE(wireframe);
        }
    }
    // One line per vertex, from the world position along the normal, 0.01 long, in red.
    const auto& lines = overlay->GetWorldLines().GetVertices();
    ASSERT_EQ(lines.size(), 6u);
    // Entries 2 and 3 belong to the second vertex, (1, 0, 0): the line starts at z = 0 + 5 and
    // ends 0.01 further along the +z normal.
    EXPECT_EQ(lines[2].x, 1.0f);
    EXPECT_EQ(lines[2].z, 5.0f);
    EXPECT_EQ(lines[3].x, 1.0f);
    EXPECT_NEAR(lines[3].z, 5.01f, 1e-5f);
    EXPECT_EQ(lines[3].color, D3DCOLOR(0xFFFF0000));
    // Afterwards every pushed state is popped and the fill mode is back to solid.
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetRenderState(D3DRS_FILLMODE), DWORD(D3DFILL_SOLID));
}

}  // namespace

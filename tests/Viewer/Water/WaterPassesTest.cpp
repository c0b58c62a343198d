// The shallow water's frame and its set-up in the scene, on the recording device: the reflection pass's clones
// and clip plane, the texture-space numbers, the refraction's cull mode and hidden objects, and the lists.
#include "Effects/Material.h"
#include "PondFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/ImageFiles.h"
#include "Support/LogWatch.h"
#include "viewer/Water/ShallowWater.h"
#include "viewer/Water/WaterSetup.h"

namespace WaterTest {
namespace {

using TestSupport::LogWatch;

DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    // Zeroed first, so a GetRenderState that fails reads as 0, which the tests treat as "off".
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}

// A reflection object that looks at the device and a mesh while the reflection queue draws.
class Probe : public RenderQueueObject, public RenderQueueObjectPart {
public:
    // Serves as both the queued object and its only part, and records the state during Render, so
    // the test sees what the reflection pass had in effect while drawing.
    Probe(IDirect3DDevice9* device, Mesh* mesh) : m_device(device), m_mesh(mesh) {}
    int GetPartCount() const override { return 1; }
    // Any index returns the probe itself; GetPartCount reports a single part.
    RenderQueueObjectPart* GetPart(int) override { return this; }
    void UpdateSortKey(const SceneView&) override {}
    void Render(const SceneView&) override
    {
        // Read while the queue draws, so it shows the clone swapped in for the pass rather than
        // the mesh's own material.
        material = m_mesh->GetMaterial();
        clipPlanes = RenderState(m_device, D3DRS_CLIPPLANEENABLE);
    }

    Material* material = nullptr;
    DWORD clipPlanes = 0;

private:
    IDirect3DDevice9* m_device;
    Mesh* m_mesh;
};

class WaterPasses : public PondFixture {
protected:
    // The water and its set-up result are dropped first, and PondFixture::TearDown runs last,
    // while what the fixture owns is still alive.
    void TearDown() override
    {
        water.reset();
        result = {};
        PondFixture::TearDown();
    }
    void SetUpScene(Scene& scene)
    {
        water = std::make_unique<ShallowWater>();
        // Shrinks the reflection and refraction targets to 64 x 64. These must be set before
        // SetUpWater reads the tuning.
        tuning.GetValueRef("Water.ReflectionTexture.Hi.Width") = 64;
        tuning.GetValueRef("Water.ReflectionTexture.Hi.Height") = 64;
        tuning.GetValueRef("Water.RefractionTexture.Hi.Width") = 64;
        tuning.GetValueRef("Water.RefractionTexture.Hi.Height") = 64;
        WaterSetupInputs inputs;
        inputs.mainScene = &scene;
        inputs.tuning = &tuning;
        // An ASSERT inside this void helper only leaves the helper, so the calling test goes on
        // after a failed set-up.
        ASSERT_TRUE(SetUpWater(*water, inputs, result));
    }

    std::unique_ptr<ShallowWater> water;
    WaterSetupResult result;
};

TEST_F(WaterPasses, TheReflectionSwapsInItsClonesAndClipsOnlyInsideThePass)
{
    // One name pattern per CRLF-separated line. Matching is on whole names, so Bridge.* takes
    // Bridge01 but not OldBridge01.
    storage.files["AbovewaterObjects.txt"] = "Bridge.*\r\nTree";
    Scene& scene = PondScene(
        {{"Bridge01", Translation(0, 0, 8)}, {"OldBridge01", Translation(3, 0, 8)}, {"Tree", Translation(-3, 0, 8)}});
    GeomObject* bridge = scene.FindGeomObject("Bridge01");
    Material* own = bridge->GetMesh(0)->GetMaterial();
    // Only the bridge's own material gets the environment map, and exactly one reflection material
    // set is expected.
    own->SetMapUsed(kMapEnvironment, true);
    SetUpScene(scene);
    ASSERT_EQ(water->GetReflectionMaterialSets().size(), 1u);

    Probe probe(device, bridge->GetMesh(0));
    water->AddReflectionObject(&probe);
    DWORD clipAfterQueue = 0;
    // Records the clip-plane state when the callback runs; the test expects clipping still on at
    // that point.
    water->AddReflectionCallback([&] { clipAfterQueue = RenderState(device, D3DRS_CLIPPLANEENABLE); }, true);
    camera->Apply(device);
    // The cull mode, projection and view are captured before the pass to check that RenderTextures
    // puts them back.
    const DWORD cullBefore = RenderState(device, D3DRS_CULLMODE);
    const D3DXMATRIX projection = camera->GetProjectionMatrix(), view = camera->GetViewMatrix();
    water->RenderTextures(*camera);
    ASSERT_NE(probe.material, nullptr);
    // The clone's name is the material's name with "_clone" appended.
    EXPECT_EQ(probe.material->GetName(), own->GetName() + "_clone");
    EXPECT_EQ(probe.clipPlanes, 1u);
    EXPECT_EQ(clipAfterQueue, 1u);
    EXPECT_EQ(bridge->GetMesh(0)->GetMaterial(), own) << "its own material back after the pass";
    // Clipping is on only inside the pass and off again afterwards.
    EXPECT_EQ(RenderState(device, D3DRS_CLIPPLANEENABLE), 0u);
    EXPECT_EQ(RenderState(device, D3DRS_CULLMODE), cullBefore);
    EXPECT_TRUE(camera->GetProjectionMatrix() == projection && camera->GetViewMatrix() == view)
        << "the camera's projection and unmirrored view are back";
    // The set-up took Water01 out of the scene.
    EXPECT_FALSE(scene.FindGeomObject("Water01")) << "the water draws the pond now";
    water->RemoveReflectionObject(&probe);
}

TEST_F(WaterPasses, TheTextureSpaceNumbersZoomOntoTheWatersRectangle)
{
    // The rectangle 160..480 x 120..360 of a 640 x 480 viewport, with the 4 % margin.
    const TextureSpaceMapping mapping = ComputeTextureSpaceMapping(160, 120, 480, 360, 640, 480);
    // 160/640 = 0.25 and 480/640 = 0.75, widened by 0.04 to 0.21..0.79. That gives a scale of
    // 1/0.58, about 1.72, and a shift of 1 - 0.21 - 0.79 = 0. The y range 120/480..360/480 gives
    // the same numbers.
    const float x0 = 0.25f - 0.04f, x1 = 0.75f + 0.04f;
    EXPECT_FLOAT_EQ(mapping.scale.x, 1 / (x1 - x0));
    EXPECT_FLOAT_EQ(mapping.scale.y, 1 / (x1 - x0));
    EXPECT_NEAR(mapping.shift.x, 1 - x0 - x1, 1e-6);
    const TextureSpaceMapping corner = ComputeTextureSpaceMapping(0, 0, 320, 240, 640, 480);
    // The corner quarter covers 0..0.5, widened to -0.04..0.54, so the shift is 1 + 0.04 - 0.54 =
    // 0.5 on both axes.
    EXPECT_NEAR(corner.shift.x, 1 - (-0.04f) - 0.54f, 1e-6);
    EXPECT_NEAR(corner.shift.y, 1 - (-0.04f) - 0.54f, 1e-6);

    Scene& scene = PondScene();
    // Turned on before SetUpScene, so the set-up sees the optimisation enabled.
    tuning.GetValueRef("Water.UseTextureSpaceOptimization") = 1;
    SetUpScene(scene);
    camera->Apply(device);
    water->RenderTextures(*camera);
    const D3DXVECTOR4 scale = water->GetSurface().GetProjectionScale();
    const D3DXVECTOR4 shift = water->GetSurface().GetProjectionShift();
    EXPECT_GT(scale.x, 0);
    // The effect gets half the scale, with z and w at 1, and the shift with y negated. This
    // matches the lookup (p + shift) * scale / 2 + 0.5.
    ExpectVector(water->GetSurface().GetVectorValue(WaterParam::ProjectionScale),
                 D3DXVECTOR4(scale.x / 2, scale.y / 2, 1, 1));
    ExpectVector(water->GetSurface().GetVectorValue(WaterParam::ProjectionShift), D3DXVECTOR4(shift.x, -shift.y, 0, 0));
    tuning.GetValueRef("Water.UseTextureSpaceOptimization") = 0;
    // ChangeValue is what the water reacts to: after it, the projection scale is back to ones.
    tuning.ChangeValue("Water.UseTextureSpaceOptimization", 0);
    ExpectVector(water->GetSurface().GetProjectionScale(), D3DXVECTOR4(1, 1, 1, 1));
}

TEST_F(WaterPasses, TheRefractionDrawsVisibleObjectsWithoutCulling)
{
    storage.files["UnderwaterObjects.txt"] = "Stone.*";
    Scene& scene = PondScene({{"Stone01", Translation(0, 0, 2)}, {"Stone02", Translation(2, 0, 2)}});
    GeomObject* hidden = scene.FindGeomObject("Stone02");
    // Stone02 is hidden but still matches the list, so it gets a material set (two are expected)
    // and is not drawn.
    hidden->SetVisible(false, true);
    // Stone01 culls clockwise on its own. The pass must draw it with culling off and leave the
    // mesh's own mode at CW.
    scene.FindGeomObject("Stone01")->GetMesh(0)->SetCullMode(D3DCULL_CW);
    SetUpScene(scene);
    EXPECT_EQ(water->GetUnderwaterMaterialSets().size(), 2u);
    camera->Apply(device);
    device->ClearCalls();
    water->RenderTextures(*camera);
    // Only the visible stone is drawn, with culling off.
    size_t draws = 0;
    DWORD cull = 0;
    // Tracks the last cull mode set before each draw. cull starts at 0, so a draw before any
    // cull-mode call fails the check.
    for (const auto& call : device->Calls()) {
        if (call.method == "SetRenderState" && call.Arg(0) == D3DRS_CULLMODE)
            cull = static_cast<DWORD>(call.Arg(1));
        if (call.method == "DrawIndexedPrimitive") {
            ++draws;
            EXPECT_EQ(cull, DWORD(D3DCULL_NONE));
        }
    }
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(scene.FindGeomObject("Stone01")->GetMesh(0)->GetCullMode(), DWORD(D3DCULL_CW));
}

TEST_F(WaterPasses, TheRefractionBlendsOnlyTransparentMeshes)
{
    // The images' frame switches alpha blending on; an opaque stone is drawn without it all the same, so that
    // a lit colour with alpha 0 still shows, and a transparent one keeps it.
    storage.files["UnderwaterObjects.txt"] = "Stone.*";
    // The pack is built by hand so Stone02's material can be given an alpha texture; the ASSERT
    // after LoadPack checks that this made it transparent.
    ScenePack::Scene pack;
    AddSquareObject(pack, "Water01", Translation(0, 0, kWaterHeight), 40);
    AddSquareObject(pack, "Stone01", Translation(0, 0, 2), 4);
    AddSquareObject(pack, "Stone02", Translation(2, 0, 2), 4);
    storage.files["ALPHA.XML"] = "<Effect><Name>BasicAlpha</Name><Condition><Texture>Alpha</Texture></Condition>"
                                 "<Technique><Name>Plain</Name><Pass></Pass></Technique></Effect>";
    const TestSupport::Bytes mask = TestSupport::MakeTga(1, 1, 0x80FFFFFF);
    ScenePackWriter::AddImage(&pack, "mask.tga", std::string(mask.begin(), mask.end()));
    ScenePackWriter::AddTextureMap(pack.mutable_material(2), "Alpha", {"mask.tga"}, 1, 1);
    Scene& scene = LoadPack(pack);
    ASSERT_TRUE(scene.FindGeomObject("Stone02")->GetMesh(0)->IsTransparent());
    SetUpScene(scene);
    camera->Apply(device);
    device->ClearCalls();
    // The state in effect before the pass seeds the tracking, so a draw before any blend call gets
    // that value.
    DWORD blend = RenderState(device, D3DRS_ALPHABLENDENABLE);
    water->RenderTextures(*camera);
    std::vector<DWORD> blendAtDraws;
    for (const auto& call : device->Calls()) {
        if (call.method == "SetRenderState" && call.Arg(0) == D3DRS_ALPHABLENDENABLE)
            blend = static_cast<DWORD>(call.Arg(1));
        if (call.method == "DrawIndexedPrimitive")
            blendAtDraws.push_back(blend);
    }
    // Stone01, opaque, is drawn without blending and Stone02, transparent, with it.
    EXPECT_EQ(blendAtDraws, (std::vector<DWORD>{FALSE, TRUE}));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), DWORD(TRUE)) << "the frame's blending is back";
}

TEST_F(WaterPasses, TheListsMatchWholeNamesAndAMissingListIsOneLine)
{
    // Whole-name matching: Bridge01 takes only Bridge01, and Bridge.* does not take Old_Bridge01.
    storage.files["UnderwaterObjects.txt"] = "Landscape_bottom01\r\nRiver_bank.*\r\nBridge01";
    storage.files["AbovewaterObjects.txt"] = "River_bank.*\r\nBridge.*";
    Scene& scene = PondScene({{"Landscape_bottom01", Translation(0, 0, 0)},
                              {"River_bank01", Translation(1, 0, 4)},
                              {"Bridge01", Translation(0, 0, 8)},
                              {"Bridge02", Translation(0, 3, 8)},
                              {"Old_Bridge01", Translation(0, 6, 8)}});
    LogWatch log;
    SetUpScene(scene);
    std::vector<std::string> under, above;
    for (const WaterMaterialSet& set : water->GetUnderwaterMaterialSets())
        under.push_back(set.object->GetName());
    for (GeomObject* object : water->GetSurface().GetReflectionDepthObjects())
        above.push_back(object->GetName());
    EXPECT_EQ(under, (std::vector<std::string>{"Landscape_bottom01", "River_bank01", "Bridge01"}));
    EXPECT_EQ(above, (std::vector<std::string>{"River_bank01", "Bridge01", "Bridge02"}));
    // SpecularOccluders.txt is absent from storage, and its failure to open must be logged exactly
    // once.
    size_t missing = 0;
    for (const std::string& message : log.Messages())
        missing += message.find("Failed to open strings file name \"SpecularOccluders.txt\"") != std::string::npos;
    EXPECT_EQ(missing, 1u) << log.Text();
}

TEST_F(WaterPasses, AListLineThatIsNoPatternIsLoggedAndTheOthersStillMatch)
{
    // The first and third lines are not valid patterns and are logged. Stone.* still matches, so
    // Stone01 is still found.
    storage.files["UnderwaterObjects.txt"] = "Stone0[12\r\nStone.*\r\n" + std::string(50000, '(');
    // Bridge0(1 is not a valid pattern. The long object name is also checked against the
    // nested-star line; set-up must finish and Bridge.* must still match.
    storage.files["AbovewaterObjects.txt"] = "Bridge0(1\r\n(.*.*.*.*)*z\r\nBridge.*";
    // A lone star is not a valid pattern.
    storage.files["SpecularOccluders.txt"] = "*";
    Scene& scene =
        PondScene({{"Stone01", Translation(0, 0, 2)},
                   {"Bridge01_with_a_name_long_enough_to_trap_a_backtracking_search", Translation(0, 0, 8)}});
    LogWatch log;
    SetUpScene(scene);
    ASSERT_EQ(water->GetUnderwaterMaterialSets().size(), 1u);
    EXPECT_EQ(water->GetUnderwaterMaterialSets()[0].object->GetName(), "Stone01");
    EXPECT_EQ(water->GetSurface().GetReflectionDepthObjects().size(), 1u);
    std::vector<std::string> lists;
    for (const std::string& message : log.Messages())
        if (message.rfind("Error in \"", 0) == 0 && message.find("is no valid name pattern") != std::string::npos)
            lists.push_back(message.substr(10, message.find('"', 10) - 10));
    EXPECT_EQ(lists, (std::vector<std::string>{"UnderwaterObjects.txt", "UnderwaterObjects.txt",
                                               "AbovewaterObjects.txt", "SpecularOccluders.txt"}))
        << log.Text();
}

TEST_F(WaterPasses, WithoutWater01NothingIsSetUp)
{
    ScenePack::Scene pack;
    AddSquareObject(pack, "Pond", Translation(0, 0, 0));
    Scene& scene = LoadPack(pack);
    water = std::make_unique<ShallowWater>();
    WaterSetupInputs inputs;
    inputs.mainScene = &scene;
    inputs.tuning = &tuning;
    LogWatch log;
    EXPECT_FALSE(SetUpWater(*water, inputs, result));
    // The missing water is reported in a single log line and nothing else.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"FAILED to find water object: Water01"});
    // Both calls still work on a water that was never set up, and Render returns 0.
    water->RenderTextures(*camera);
    EXPECT_EQ(water->Render(), 0);
}

TEST_F(WaterPasses, TargetsThatFailKeepWater01InTheSceneAsSimpleDiffuseWater)
{
    Scene& scene = PondScene();
    GeomObject* waterObject = scene.FindGeomObject("Water01");
    IDirect3DTexture9* diffuse = nullptr;
    // A diffuse texture is put on Water01's material so the simple-water fallback has something to
    // draw.
    device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &diffuse, nullptr);
    waterObject->GetMesh(0)->GetMaterial()->GetDiffuseMap()->AddTexture(diffuse);
    // Every depth-stencil creation fails, so the water falls back to quality mode 0, leaves
    // Water01 in the scene and reports no removed water.
    device->FailAlways("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    SetUpScene(scene);
    // Later calls are allowed to succeed again.
    device->StopFailing("CreateDepthStencilSurface");
    EXPECT_EQ(water->GetQualityMode(), 0);
    EXPECT_EQ(scene.FindGeomObject("Water01"), waterObject) << "the pond is still drawn, as simple diffuse water";
    EXPECT_TRUE(waterObject->IsVisible());
    EXPECT_EQ(result.removedWater, nullptr);
    water->RenderTextures(*camera);
    EXPECT_TRUE(waterObject->IsVisible()) << "the simple water is not hidden by the frame";
    // The texture is taken off the material, the water dropped and the device unbound before
    // releasing the test's own reference.
    waterObject->GetMesh(0)->GetMaterial()->GetDiffuseMap()->ClearTextures();
    water.reset();
    TestSupport::UnbindAll(device);
    diffuse->Release();
}

}  // namespace
}  // namespace WaterTest

// The scene's frame and its tuning bindings: the order in which the pass reaches the device, a scene
// without a camera, the published camera and its end, each light's tuning paths and what they change,
// and the materials' effect parameters bound, rebound after an effect update and shared by bump groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/ObjectModifier.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SceneView.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

using Platform::SRecordedCall;
using SceneTest::GeomRecord;
using SceneTest::SquareRecord;
using SceneTest::Translation;

// An effect whose one pass reads the float4 "Colour", its x and z tuned as "Red" and "Blue".
constexpr const char* kTunedPass =
    "<VertexShaderConstant Register='0' Type='Float4' Value='Variable:Colour' ParamX='Red' ParamZ='Blue'/>";

class SceneRenderTest : public SceneTest::GeomFixture {
protected:
    // A point light registered with the scene (which enables it and gives it a slot).
    Light* AddLight(const std::string& name, const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
    {
        // The light record lives in a throwaway pack. CreatePackLight's unique_ptr is released so
        // the light outlives this helper, and only a raw pointer is returned.
        ScenePack::Scene pack;
        auto* light =
            CreatePackLight(*ScenePackWriter::AddLight(&pack, name, Translation(position.x, position.y, position.z)))
                .release();
        EXPECT_TRUE(scene->AddObject(light));
        return light;
    }
    // A camera at the origin looking down -z, registered with the scene and made current.
    Camera* AddCurrentCamera()
    {
        auto* camera = new Camera("Eye");
        EXPECT_TRUE(scene->AddObject(camera));
        scene->SetCurrentCamera(camera);
        return camera;
    }
    // A square 50 units down -z, drawn with the material "Stone".
    GeomObject* AddSquare()
    {
        auto* square =
            CreatePackGeomObject(GeomRecord("Square", {SquareRecord(0)}, {0, 0, -50}), scene.get()).release();
        EXPECT_TRUE(scene->AddObject(square));
        return square;
    }

    // The index of the first call to `method` in the log, or the log's size.
    size_t FirstCall(const std::string& method, uint64_t firstArg) const
    {
        // Matches both the method name and its first argument, for example SetTransform with
        // D3DTS_VIEW. Returning the log's size when nothing matches makes EXPECT_LT against a draw
        // index fail, and lets tests compare against the size to show a call is absent.
        const auto& calls = m_device->Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].method == method && calls[i].Arg(0) == firstArg)
                return i;
        }
        return calls.size();
    }
    size_t FirstDraw() const
    {
        // Returns the log's size when no draw was recorded.
        const auto& calls = m_device->Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].method == "DrawIndexedPrimitive")
                return i;
        }
        return calls.size();
    }

    // A value edited as the panel edits it: the leaf first, then whoever listens to the path.
    void Change(const std::string& path, float value)
    {
        tuning.GetValueRef(path) = value;
        tuning.ChangeValue(path, value);
    }

    // Reads through the material's current technique, so after an effect update it reads the newly
    // built one.
    D3DXVECTOR4 Colour(Material* material) { return *material->GetTechnique()->GetVariable("Colour")->GetVector(); }

    TuningControl tuning;
};

TEST_F(SceneRenderTest, TheCameraGoesToTheDeviceAndTheLightsToTheirSlotsBeforeTheDraw)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    AddLight("Omni001", {0, 0, -40});
    AddLight("Omni002", {5, 0, -40});
    Camera* camera = AddCurrentCamera();
    AddSquare();
    // Clearing after setup leaves only the calls made by Render in the log.
    m_device->ClearCalls();

    scene->Render();

    // Each check below is an ordering against the first draw: both transforms and both lights must
    // reach the device before it.
    const size_t draw = FirstDraw();
    ASSERT_LT(draw, m_device->Calls().size());
    const size_t view = FirstCall("SetTransform", D3DTS_VIEW);
    const size_t projection = FirstCall("SetTransform", D3DTS_PROJECTION);
    EXPECT_LT(view, draw);
    EXPECT_LT(projection, draw);
    EXPECT_EQ(m_device->Calls()[view].Record<D3DXMATRIX>(1), camera->GetViewMatrix());
    EXPECT_EQ(m_device->Calls()[projection].Record<D3DXMATRIX>(1), camera->GetProjectionMatrix());
    // The two lights take slots 0 and 1, and no other light is enabled.
    for (DWORD slot = 0; slot < 2; ++slot) {
        EXPECT_LT(FirstCall("SetLight", slot), draw) << "slot " << slot;
        EXPECT_TRUE(CDeviceStateManager::GetInstance()->IsLightEnabled(slot)) << "slot " << slot;
    }
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetEnabledLightCount(), 2u);
}

TEST_F(SceneRenderTest, TheFramesViewIsTheAppliedCameraWithTheScenesLights)
{
    AddLight("Omni001");
    Camera* camera = AddCurrentCamera();
    camera->SetLocalMatrix(Translation(3, 4, 5));
    scene->Render();

    const SceneView& view = scene->GetView();
    EXPECT_EQ(view.camera, camera);
    EXPECT_EQ(view.viewCamera, camera);
    EXPECT_EQ(view.view, camera->GetViewMatrix());
    EXPECT_EQ(view.projection, camera->GetProjectionMatrix());
    // The eye position is the camera's translation (3, 4, 5) with a w of 0.
    EXPECT_EQ(view.eyePosition, D3DXVECTOR4(3, 4, 5, 0));
    for (int i = 0; i < SceneView::kFrustumPlanes; ++i)
        EXPECT_EQ(view.frustum[i], camera->GetFrustumPlanes()[i]) << i;
    EXPECT_EQ(view.lightManager, scene->GetLightManager());
    ASSERT_NE(view.lights, nullptr);
    EXPECT_EQ(view.lights->GetActiveLightCount(), 1);
}

// Records the view each update hands it.
class ViewRecordingModifier : public ObjectModifier {
public:
    // Records nullptr when an update passes no view.
    void Apply(Object*, const SceneView* view) override { cameras.push_back(view ? view->camera : nullptr); }
    std::vector<Camera*> cameras;
};

TEST_F(SceneRenderTest, ModifiersAndBillboardsFollowTheFramesCamera)
{
    Camera* camera = AddCurrentCamera();
    // The camera sits 10 units straight above the bush at the origin.
    camera->SetLocalMatrix(Translation(0, 10, 0));
    ScenePack::ObjectProperties record;
    ScenePackWriter::SetObject(&record, "Bush", SceneTest::Identity());
    auto* bush = new Object(ToObjectDescription(record));
    bush->SetBillboard(true);
    ASSERT_TRUE(bush->IsUpright());
    ASSERT_TRUE(scene->AddObject(bush));
    ViewRecordingModifier modifier;
    // The modifier is a local, so it is removed before the test returns while the bush stays in
    // the scene.
    bush->AddModifier(&modifier);

    scene->Render();
    ASSERT_EQ(modifier.cameras, std::vector<Camera*>{camera});
    // The upright billboard turned its local +Y towards the camera on +Y: its axes stay the identity's.
    const D3DXMATRIX& world = bush->GetWorldMatrix();
    EXPECT_NEAR(world._22, 1, 1e-5);

    // With the camera moved to +X, the upright billboard turns so that its local +Y, the matrix's
    // second row, points along +X, which makes _21 equal 1.
    camera->SetLocalMatrix(Translation(10, 0, 0));
    scene->Render();
    EXPECT_NEAR(bush->GetWorldMatrix()._21, 1, 1e-5) << "local +Y now points along +X";
    bush->RemoveModifier(&modifier);
}

TEST_F(SceneRenderTest, ASceneWithoutCameraStillUpdatesLightsAndDraws)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    AddLight("Omni001");
    GeomObject* square = AddSquare();
    m_device->ClearCalls();

    // With no current camera, Render still updates transforms from the root, enables the light and
    // draws the square once. It sets no view transform and leaves the view without a camera.
    scene->Render();

    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(FirstCall("SetTransform", D3DTS_VIEW), m_device->Calls().size()) << "no camera applied";
    EXPECT_TRUE(CDeviceStateManager::GetInstance()->IsLightEnabled(0));
    EXPECT_EQ(square->GetWorldMatrix()._43, -50.0f) << "transforms updated from the root";
    EXPECT_EQ(scene->GetView().camera, nullptr);
    EXPECT_EQ(scene->GetView().eyePosition, D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(scene->GetView().lightManager, scene->GetLightManager());
}

TEST_F(SceneRenderTest, AFrameWithoutCameraKeepsTheLastView)
{
    Camera* camera = AddCurrentCamera();
    camera->SetLocalMatrix(Translation(1, 2, 3));
    // After one frame with the camera at (1, 2, 3), a frame without a current camera keeps that
    // camera and eye position in the view.
    scene->Render();
    scene->SetCurrentCamera(nullptr);
    scene->Render();
    EXPECT_EQ(scene->GetView().camera, camera);
    EXPECT_EQ(scene->GetView().eyePosition, D3DXVECTOR4(1, 2, 3, 0));
}

TEST_F(SceneRenderTest, WithoutTheQueueTheFrameIsReadiedAndNothingDrawn)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    AddLight("Omni001");
    Camera* camera = AddCurrentCamera();
    camera->SetLocalMatrix(Translation(1, 2, 3));
    GeomObject* square = AddSquare();
    m_device->ClearCalls();

    // RenderWithoutQueue applies the camera, lights and transforms like Render but issues no draw
    // call.
    scene->RenderWithoutQueue();

    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 0u);
    const size_t view = FirstCall("SetTransform", D3DTS_VIEW);
    ASSERT_LT(view, m_device->Calls().size());
    EXPECT_EQ(m_device->Calls()[view].Record<D3DXMATRIX>(1), camera->GetViewMatrix());
    EXPECT_TRUE(CDeviceStateManager::GetInstance()->IsLightEnabled(0));
    EXPECT_EQ(square->GetWorldMatrix()._43, -50.0f);
    EXPECT_EQ(scene->GetView().camera, camera);
    EXPECT_EQ(scene->GetView().eyePosition, D3DXVECTOR4(1, 2, 3, 0));

    // Unlike the full frame, a frame without a camera leaves the view without one.
    scene->SetCurrentCamera(nullptr);
    m_device->ClearCalls();
    scene->RenderWithoutQueue();
    EXPECT_EQ(FirstCall("SetTransform", D3DTS_VIEW), m_device->Calls().size()) << "no camera applied";
    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(scene->GetView().camera, nullptr);
    EXPECT_EQ(scene->GetView().lightManager, scene->GetLightManager());
}

TEST_F(SceneRenderTest, WhatAnOccluderHidesFromTheCurrentCameraIsNotDrawn)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    AddCurrentCamera();
    // The object named WallOccluder stands at z -30, between the camera at the origin and the
    // square at z -50. Beside sits 20 units to the side at the square's depth.
    scene->SetOccludersEnabled(true);
    ASSERT_TRUE(scene->AddObject(
        CreatePackGeomObject(GeomRecord("WallOccluder", {SquareRecord(0)}, {0, 0, -30}), scene.get()).release()));
    AddSquare();
    ASSERT_TRUE(scene->AddObject(
        CreatePackGeomObject(GeomRecord("Beside", {SquareRecord(0)}, {20, 0, -50}), scene.get()).release()));
    m_device->ClearCalls();

    scene->Render();

    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u) << "only the square beside the occluder";

    scene->SetOccludersEnabled(false);
    m_device->ClearCalls();
    scene->Render();
    EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 2u) << "switched off, nothing is occluded";
}

TEST_F(SceneRenderTest, ACameraTakenOutOfTheSceneLeavesTheView)
{
    Camera* camera = AddCurrentCamera();
    scene->Render();
    // RemoveObject clears both view camera pointers at once, before any further frame; the test
    // then deletes the removed camera itself.
    scene->RemoveObject(camera);
    EXPECT_EQ(scene->GetView().camera, nullptr);
    EXPECT_EQ(scene->GetView().viewCamera, nullptr);
    scene->Render();
    EXPECT_EQ(scene->GetView().camera, nullptr);
    delete camera;
}

TEST_F(SceneRenderTest, EachLightIsTunedUnderItsSanitizedName)
{
    Light* omni = AddLight("Omni001");
    // The space and dot in the name become underscores in tuning paths, so "Lamp 2.b" is tuned as
    // Lamp_2_b.
    Light* lamp = AddLight("Lamp 2.b");
    omni->SetShaderRange(300);
    // The built-in tuning text for the one lamp; the other light has no entries.
    tuning.GetValueRef("Scene.Omni001.Color.r") = 0.3f;
    tuning.GetValueRef("Scene.Omni001.Color.g") = 0.3f;
    tuning.GetValueRef("Scene.Omni001.Color.b") = 0.3f;
    tuning.GetValueRef("Scene.Omni001.AttenuationConst") = 0.0099999998f;
    tuning.GetValueRef("Scene.Omni001.AttenuationLinear") = 0.00005f;
    tuning.GetValueRef("Scene.Omni001.AttenuationQuadratic") = 0.0000125f;
    tuning.GetValueRef("Scene.Omni001.Range") = 800;
    tuning.GetValueRef("Scene.Omni001.Enable") = 1;
    tuning.GetValueRef("Scene.Omni001.ShaderAttenuationSmooth") = 2;

    // Registration applies the preset entries to Omni001. The Range entry of 800 replaces the
    // shader range of 300 set above, while the device light's Range stays the pack's value, which
    // here is also 800.
    scene->RegisterTuning(&tuning, "Scene.");

    const D3DLIGHT9& o = omni->GetLight();
    EXPECT_EQ(o.Attenuation0, 0.0099999998f);
    EXPECT_EQ(o.Attenuation1, 0.00005f);
    EXPECT_EQ(o.Attenuation2, 0.0000125f);
    EXPECT_EQ(omni->GetShaderRange(), 800);
    EXPECT_EQ(o.Range, 800) << "the pack's range";
    EXPECT_EQ(omni->GetShaderAttenuationSmooth(), 2);
    EXPECT_EQ(o.Diffuse.r, 0.3f);
    EXPECT_EQ(o.Specular.b, 0.3f);
    EXPECT_TRUE(omni->IsEnabled());

    // Missing entries are made from the light as it stands.
    const D3DLIGHT9& l = lamp->GetLight();
    struct Case {
        const char* path;
        float value;
    } defaults[] = {{"Scene.Lamp_2_b.AttenuationConst", 1},
                    {"Scene.Lamp_2_b.AttenuationLinear", 0},
                    {"Scene.Lamp_2_b.AttenuationQuadratic", 0},
                    {"Scene.Lamp_2_b.Range", 800},
                    {"Scene.Lamp_2_b.ShaderAttenuationSmooth", 0},
                    {"Scene.Lamp_2_b.Enable", 1},
                    {"Scene.Lamp_2_b.Color.r", 1},
                    {"Scene.Lamp_2_b.Color.g", 1},
                    {"Scene.Lamp_2_b.Color.b", 1}};
    for (const Case& entry : defaults) {
        ASSERT_TRUE(tuning.Exists(entry.path)) << entry.path;
        // Defaults read from the lamp: constant attenuation 1, the other two terms 0, range 800,
        // smoothing 0, enabled, and a white colour.
        EXPECT_EQ(tuning.GetValueRef(entry.path), entry.value) << entry.path;
    }
    EXPECT_EQ(l.Attenuation0, 1);
    EXPECT_TRUE(lamp->IsEnabled());
    // Only the sanitized path exists; the raw name makes no entry.
    EXPECT_FALSE(tuning.Exists("Scene.Lamp 2.b.Range"));

    // Changes made later reach the light.
    Change("Scene.Lamp_2_b.AttenuationLinear", 0.5f);
    EXPECT_EQ(l.Attenuation0, 1);
    EXPECT_EQ(l.Attenuation1, 0.5f);
    // Range drives only the shader range, which becomes 120 here, while the device light stays at
    // 800.
    Change("Scene.Lamp_2_b.Range", 120);
    EXPECT_EQ(lamp->GetShaderRange(), 120);
    EXPECT_EQ(l.Range, 800) << "the device light keeps the pack's range";
    Change("Scene.Lamp_2_b.ShaderAttenuationSmooth", 7);
    EXPECT_EQ(lamp->GetShaderAttenuationSmooth(), 7);
}

TEST_F(SceneRenderTest, ChangingTheColourSetsDiffuseAndSpecularWithOpaqueAlpha)
{
    Light* light = AddLight("Omni001");
    light->SetDiffuse(D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0.4f});
    light->SetSpecular(D3DCOLORVALUE{0.9f, 0.9f, 0.9f, 0.5f});
    scene->RegisterTuning(&tuning, "Scene.");
    EXPECT_EQ(tuning.GetValueRef("Scene.Omni001.Color.g"), 0.2f) << "the default is the diffuse colour";

    // A change to one channel writes the whole tuned colour to both diffuse and specular. Specular
    // (0.9, 0.9, 0.9, 0.5) becomes (0.7, 0.2, 0.3, 1), taking green and blue from the defaults
    // read from the diffuse colour and an alpha of 1.
    Change("Scene.Omni001.Color.r", 0.7f);

    const D3DLIGHT9& d3d = light->GetLight();
    EXPECT_EQ(d3d.Diffuse.r, 0.7f);
    EXPECT_EQ(d3d.Specular.r, 0.7f);
    EXPECT_EQ(d3d.Diffuse.g, 0.2f);
    EXPECT_EQ(d3d.Specular.g, 0.2f);
    EXPECT_EQ(d3d.Specular.b, 0.3f);
    EXPECT_EQ(d3d.Diffuse.a, 1.0f);
    EXPECT_EQ(d3d.Specular.a, 1.0f);
}

TEST_F(SceneRenderTest, ALightIsEnabledOnlyAboveOneHalf)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    Light* light = AddLight("Omni001");
    AddSquare();
    const struct {
        float value;
        bool enabled;
    } cases[] = {{0.5f, false}, {0.51f, true}, {0.0f, false}, {1.0f, true}};
    // Each case gets a fresh TuningControl holding only the Enable preset, so each registration
    // reads it anew. Values above 0.5 enable the light, and 0.5 itself does not.
    for (const auto& entry : cases) {
        TuningControl fresh;
        fresh.GetValueRef("Scene.Omni001.Enable") = entry.value;
        scene->RegisterTuning(&fresh, "Scene.");
        EXPECT_EQ(light->IsEnabled(), entry.enabled) << entry.value;
        // After a frame, a disabled light has no slot (-1) and device light 0 is off, while an
        // enabled light takes slot 0.
        scene->Render();
        EXPECT_EQ(CDeviceStateManager::GetInstance()->IsLightEnabled(0), entry.enabled) << entry.value;
        EXPECT_EQ(light->GetSlot(), entry.enabled ? 0 : -1) << entry.value;
    }
    // Once the light is registered, changes to Enable follow the same 0.5 threshold without
    // needing a frame.
    scene->RegisterTuning(&tuning, "Scene.");
    Change("Scene.Omni001.Enable", 0.5f);
    EXPECT_FALSE(light->IsEnabled());
    Change("Scene.Omni001.Enable", 0.51f);
    EXPECT_TRUE(light->IsEnabled());
}

TEST_F(SceneRenderTest, MaterialParametersAreBoundAndReboundAfterAnEffectUpdate)
{
    AddEffect("Tuned", 1, kTunedPass);
    Material* material = AddMaterial("Red Stone");
    // The material "Red Stone" is tuned as Red_Stone. The preset Red reaches x at registration,
    // and the missing Blue entry is created.
    tuning.GetValueRef("Scene.Materials.Red_Stone.Red") = 0.25f;

    scene->RegisterTuning(&tuning, "Scene.");
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0.25f, 0, 0, 0));
    EXPECT_TRUE(tuning.Exists("Scene.Materials.Red_Stone.Blue"));
    Change("Scene.Materials.Red_Stone.Blue", 0.75f);
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0.25f, 0, 0.75f, 0));

    // The effect is compiled again: the material builds a fresh technique, which takes the tuned values.
    auto updated = std::make_shared<Effect>();
    // Notifying an effect under the material's effect name makes the material build a fresh
    // technique. The material is no longer dirty afterwards, the tuned x and z are applied to the
    // new technique, and later changes reach it.
    updated->SetName(material->GetEffectPart().GetEffect().GetName());
    EffectManager::GetMainInstance()->Notify(updated);
    EXPECT_FALSE(material->IsDirty());
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0.25f, 0, 0.75f, 0));
    Change("Scene.Materials.Red_Stone.Red", 0.5f);
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0.5f, 0, 0.75f, 0));
}

TEST_F(SceneRenderTest, AnEffectUpdateBeforeRegistrationChangesNothing)
{
    AddEffect("Tuned", 1, kTunedPass);
    Material* material = AddMaterial("Stone");
    auto updated = std::make_shared<Effect>();
    updated->SetName(material->GetEffectPart().GetEffect().GetName());
    // Without a prior RegisterTuning, the update creates no tuning entries and the colour stays
    // zero.
    EffectManager::GetMainInstance()->Notify(updated);
    EXPECT_FALSE(tuning.Exists("Scene.Materials.Stone.Red"));
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0, 0, 0, 0));
}

TEST_F(SceneRenderTest, AnEffectUpdateRebindsUnderThePrefixGivenAtRegistration)
{
    AddEffect("Tuned", 1, kTunedPass);
    Material* material = AddMaterial("Stone");
    tuning.GetValueRef("Sky.Materials.Stone.Red") = 0.25f;
    // Registered under "Sky.", so the rebinding after the update looks up Sky.Materials.Stone and
    // creates nothing under "Scene.".
    scene->RegisterTuning(&tuning, "Sky.");

    auto updated = std::make_shared<Effect>();
    updated->SetName(material->GetEffectPart().GetEffect().GetName());
    EffectManager::GetMainInstance()->Notify(updated);

    EXPECT_FALSE(tuning.Exists("Scene.Materials.Stone.Red"));
    EXPECT_EQ(Colour(material), D3DXVECTOR4(0.25f, 0, 0, 0));
}

TEST_F(SceneRenderTest, BumpMaterialsOfOneGroupShareTheirValues)
{
    AddEffect("Tuned", 1, kTunedPass);
    Material* first = AddMaterial("bump_Rock_01");
    Material* second = AddMaterial("Bump_Rock_big.02");
    Material* ungrouped = AddMaterial("bump_Rock");
    Material* other = AddMaterial("bumpy_Rock_03");
    Material* otherGroup = AddMaterial("bump_Moss_01");
    // Some materials share BumpMaterials.<group> paths, which carry no scene prefix. These are
    // names that start with bump_ or Bump_ and have a group name followed by an underscore:
    // bump_Rock_01 and Bump_Rock_big.02 form group Rock, and bump_Moss_01 forms group Moss.
    // bump_Rock (no second underscore) and bumpy_Rock_03 keep their own Scene.Materials paths.
    tuning.GetValueRef("BumpMaterials.Rock.Red") = 0.5f;

    scene->RegisterTuning(&tuning, "Scene.");

    EXPECT_EQ(Colour(first).x, 0.5f);
    EXPECT_EQ(Colour(second).x, 0.5f);
    Change("BumpMaterials.Rock.Blue", 0.125f);
    EXPECT_EQ(Colour(first), D3DXVECTOR4(0.5f, 0, 0.125f, 0));
    EXPECT_EQ(Colour(second), D3DXVECTOR4(0.5f, 0, 0.125f, 0));
    EXPECT_EQ(Colour(otherGroup).z, 0.0f);
    EXPECT_EQ(Colour(ungrouped).z, 0.0f);
    EXPECT_EQ(Colour(other).z, 0.0f);

    Change("Scene.Materials.bump_Rock_01.Blue", 1.0f);
    EXPECT_EQ(Colour(first).z, 0.125f) << "the old path answers no more";
    // The two ungrouped materials still answer their own per-material paths.
    Change("Scene.Materials.bump_Rock.Blue", 1.0f);
    EXPECT_EQ(Colour(ungrouped).z, 1.0f);
    Change("Scene.Materials.bumpy_Rock_03.Blue", 1.0f);
    EXPECT_EQ(Colour(other).z, 1.0f);
    Change("BumpMaterials.Moss.Blue", 0.25f);
    EXPECT_EQ(Colour(otherGroup).z, 0.25f);
}

}  // namespace

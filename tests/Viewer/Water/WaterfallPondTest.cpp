// The pond's frame on the recording device: the projection of the depth passes, the clip plane, the depth
// pass's draws, the light, device loss and the object lists.
#include "Effects/EffectVariable.h"
#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "PondFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/LogWatch.h"
#include "Support/CachedStates.h"
#include "Support/RecordedStates.h"

namespace WaterTest {
namespace {

using TestSupport::LogWatch;

// Transposed forms of the expected matrix products are what the uploads below are searched for, so
// each expected product passes through here before FindSent.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// Every run of floats sent to shader constants by `method` ("SetVertexShaderConstantF" or the pixel one), in
// call order.
std::vector<std::vector<float>> SentConstants(const Platform::CRecordingDevice& device, const std::string& method)
{
    // Only calls of the named method are kept; each call's second argument holds the raw float
    // data, and any trailing bytes short of a whole float are dropped by the division.
    std::vector<std::vector<float>> sent;
    for (const auto& call : device.Calls()) {
        if (call.method != method)
            continue;
        const std::string& bytes = call.Bytes(1);
        std::vector<float> floats(bytes.size() / sizeof(float));
        // Copying the bytes rather than casting the pointer keeps the read independent of the
        // string buffer's alignment.
        std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
        sent.push_back(std::move(floats));
    }
    return sent;
}

// The position in call order of the first constant upload that holds `values`; -1 when none does.
int FindSent(const std::vector<std::vector<float>>& sent, const float* values, size_t count)
{
    // The result is the index of the upload in call order, not the register, so two searches can
    // be compared to tell which pass uploaded first.
    for (size_t i = 0; i < sent.size(); ++i) {
        // Offsets step by 4 floats, one constant register, so a match must start on a register
        // boundary: a 32-float upload is tried for 16 values at offsets 0, 4, 8, 12 and 16.
        for (size_t offset = 0; offset + count <= sent[i].size(); offset += 4) {
            if (Near(sent[i].data() + offset, values, count))
                return static_cast<int>(i);
        }
    }
    return -1;
}

D3DXVECTOR4 EffectVector(ID3DXEffect* effect, D3DXHANDLE handle)
{
    // Starting from -1 in every component means a failed GetVector leaves a value that none of the
    // tests' expected vectors holds.
    D3DXVECTOR4 value(-1, -1, -1, -1);
    effect->GetVector(handle, &value);
    return value;
}

class WaterfallPond : public PondFixture {};

TEST_F(WaterfallPond, ProjectionScaleAndShiftReachTheEffectAndTheDepthPasses)
{
    Scene& scene = PondScene({{"Under", Translation(0, 0, 2)}, {"Above", Translation(0, 0, 8)}});
    SetUpPond(scene, false, true);
    pond->AddDepthObject(scene.FindGeomObject("Under"));
    pond->AddReflectionDepthObject(scene.FindGeomObject("Above"));
    ASSERT_EQ(pond->Rebuild(), D3D_OK) << pond->GetCompileErrors();

    // The getters return the values as set, while the effect receives x and y of the scale halved
    // and the y shift negated: 0.9 becomes 0.45 and 3 becomes -3.
    pond->SetProjectionScale(0.9f, 0.9f, 1, 1);
    pond->SetProjectionShift(2, 3);
    ExpectVector(pond->GetProjectionScale(), D3DXVECTOR4(0.9f, 0.9f, 1, 1));
    ExpectVector(pond->GetProjectionShift(), D3DXVECTOR4(2, 3, 0, 0));
    ExpectVector(EffectVector(pond->GetEffect(), pond->GetHandle(WaterParam::ProjectionScale)),
                 D3DXVECTOR4(0.45f, 0.45f, 1, 1));
    ExpectVector(EffectVector(pond->GetEffect(), pond->GetHandle(WaterParam::ProjectionShift)),
                 D3DXVECTOR4(2, -3, 0, 0));

    // Clearing the record first means only this frame's constant uploads are searched.
    device->ClearCalls();
    pond->Render();
    D3DXMATRIX scale, shift;
    D3DXMatrixScaling(&scale, 0.9f, 0.9f, 1);
    D3DXMatrixTranslation(&shift, 2, -3, 0);
    const D3DXMATRIX view = camera->GetViewMatrix(), projection = camera->GetProjectionMatrix();
    // The mirrored view matrix is taken by switching the camera to reflected and applying it, then
    // switching back so the surface's view below is the plain one again.
    camera->SetReflected(true);
    camera->Apply(device);
    const D3DXMATRIX mirrored = camera->GetViewMatrix();
    camera->SetReflected(false);
    camera->Apply(device);

    const auto sent = SentConstants(*device, "SetVertexShaderConstantF");
    // The reflection pass uses the scale without the shift; the under-water pass uses both, with
    // the translation (2, -3, 0) applied before the scale.
    const D3DXMATRIX reflection = Transposed(mirrored * projection * scale);
    const D3DXMATRIX underWater = Transposed(view * projection * shift * scale);
    const int reflectionAt = FindSent(sent, reflection, 16);
    const int underWaterAt = FindSent(sent, underWater, 16);
    // Both must be found, and the under-water pass's upload must come later in call order than the
    // reflection pass's.
    EXPECT_GE(reflectionAt, 0) << "the reflection-depth pass draws through V x P x S of the mirrored view";
    EXPECT_GT(underWaterAt, reflectionAt) << "the under-water pass follows with V x P x T x S";
    // The surface itself is drawn without scale or shift.
    const D3DXMATRIX surface = view * projection;
    EXPECT_TRUE(Near(pond->GetViewProjection(), surface, 16));
}

TEST_F(WaterfallPond, TheClipPlanesLieTheShiftAboveAndBelowTheWater)
{
    Scene& scene = PondScene({{"Above", Translation(0, 0, 8)}});
    SetUpPond(scene, false, true);
    pond->AddReflectionDepthObject(scene.FindGeomObject("Above"));
    // With no shift the plane is (0, 0, -1, h), h being the water height; the shift only moves its
    // distance term.
    const D3DXPLANE flat = pond->GetClipPlane();
    EXPECT_TRUE(Near(flat, D3DXPLANE(0, 0, -1, kWaterHeight), 4)) << "without a shift the plane is the water's";

    // GetValueRef stores the value and ChangeValue notifies listeners; the clip plane must follow
    // the notification at once, without a render.
    tuning.GetValueRef("Water.ClipPlaneShift") = 3;
    tuning.ChangeValue("Water.ClipPlaneShift", 3);
    EXPECT_TRUE(Near(pond->GetClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 3), 4)) << "recomputed at once";

    ASSERT_EQ(pond->Rebuild(), D3D_OK);
    device->ClearCalls();
    pond->Render();
    // The pixel constant (0, 0, 1, -(h - 3)) keeps points where z - (h - 3) >= 0: with h = 5 that
    // is z >= 2, the water lowered by the shift.
    const float above[4] = {0, 0, 1, -(kWaterHeight - 3)};
    EXPECT_GE(FindSent(SentConstants(*device, "SetPixelShaderConstantF"), above, 4), 0)
        << "the reflection-depth pass keeps what lies above the water lowered by the shift";
    // Rendering does not change the plane the pond reports; the lowered plane exists only in the
    // uploaded constant.
    EXPECT_TRUE(Near(pond->GetClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 3), 4));
}

// A managed 1 x 1 texture of the recording device.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device)
{
    // A failed creation leaves nullptr.
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    return texture;
}

TEST_F(WaterfallPond, EachMeshIsDrawnWithItsAlphaTextureAndKeepsItsFlags)
{
    Scene& scene = PondScene({{"Stone", Translation(0, 0, 2)}}, 3);
    SetUpPond(scene);
    GeomObject* stone = scene.FindGeomObject("Stone");
    pond->AddDepthObject(stone);
    // Mesh 0 has all three maps, mesh 1 an alpha and a diffuse map, mesh 2 only a diffuse map.
    IDirect3DTexture9* diffuseAlpha = MakeTexture(device);
    IDirect3DTexture9* alpha = MakeTexture(device);
    IDirect3DTexture9* diffuse = MakeTexture(device);
    stone->GetMesh(0)->GetMaterial()->GetDiffuseAlphaMap()->AddTexture(diffuseAlpha);
    stone->GetMesh(0)->GetMaterial()->GetAlphaMap()->AddTexture(alpha);
    stone->GetMesh(0)->GetMaterial()->GetDiffuseMap()->AddTexture(diffuse);
    stone->GetMesh(1)->GetMaterial()->GetAlphaMap()->AddTexture(alpha);
    stone->GetMesh(1)->GetMaterial()->GetDiffuseMap()->AddTexture(diffuse);
    stone->GetMesh(2)->GetMaterial()->GetDiffuseMap()->AddTexture(diffuse);
    // Mesh 1 has its material use switched off beforehand so the test can check the depth pass
    // leaves that flag as it found it.
    stone->GetMesh(1)->SetUseMaterial(false);

    ASSERT_EQ(pond->Rebuild(), D3D_OK);
    device->ClearCalls();
    pond->SetCamera(camera.get());
    pond->Render();

    // Up to the surface's own draw: the depth pass's draws and the stage-0 texture each drew with.
    std::vector<const void*> drawnWith;
    const void* stage0 = nullptr;
    // The scan stops at the SetFVF that begins the surface's draw; until then each indexed draw
    // records the texture last bound to stage 0.
    for (const auto& call : device->Calls()) {
        if (call.method == "SetFVF" && call.Arg(0) == kSurfaceFvf)
            break;
        if (call.method == "SetTexture" && call.Arg(0) == 0)
            stage0 = call.Pointer(1);
        if (call.method == "DrawIndexedPrimitive")
            drawnWith.push_back(stage0);
    }
    // The expected order shows the choice per mesh: the diffuse-alpha map over the alpha map, the
    // alpha map over the diffuse map, the diffuse map when it is the only one.
    EXPECT_EQ(drawnWith, (std::vector<const void*>{diffuseAlpha, alpha, diffuse}));
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 4u) << "three meshes and the surface";
    EXPECT_TRUE(stone->GetMesh(0)->GetUseMaterial());
    EXPECT_FALSE(stone->GetMesh(1)->GetUseMaterial()) << "a flag the mesh had off stays off";
    for (int mesh = 0; mesh < 3; ++mesh)
        EXPECT_FALSE(stone->GetMesh(mesh)->GetUseOwnVertexShader());
    // The maps are emptied before the textures are released so that the scene's materials hold no
    // pointers to them.
    for (int mesh = 0; mesh < 3; ++mesh) {
        Material* material = stone->GetMesh(mesh)->GetMaterial();
        for (Map* map : {static_cast<Map*>(material->GetDiffuseAlphaMap()), static_cast<Map*>(material->GetAlphaMap()),
                         static_cast<Map*>(material->GetDiffuseMap())})
            map->ClearTextures();
    }
    // Unbinding first leaves no device binding to textures about to be released.
    TestSupport::UnbindAll(device);
    for (IDirect3DTexture9* texture : {diffuseAlpha, alpha, diffuse})
        texture->Release();
}

TEST_F(WaterfallPond, RemovingADepthObjectTakesItsFirstEntryOnly)
{
    Scene& scene = PondScene({{"A", Translation(0, 0, 2)}, {"B", Translation(0, 0, 1)}});
    GeomObject* a = scene.FindGeomObject("A");
    GeomObject* b = scene.FindGeomObject("B");
    for (GeomObject* object : {a, b, a})
        pond->AddDepthObject(object);
    // Removing an object that is not in the list leaves the list as it was.
    pond->RemoveDepthObject(scene.FindGeomObject("Water01"));
    EXPECT_EQ(pond->GetDepthObjects(), (std::vector<GeomObject*>{a, b, a}));
    // Only the first of the duplicate entries goes: {a, b, a} becomes {b, a}.
    pond->RemoveDepthObject(a);
    EXPECT_EQ(pond->GetDepthObjects(), (std::vector<GeomObject*>{b, a}));
}

size_t Count(const LogWatch& log, const std::string& text)
{
    size_t count = 0;
    // Each message counts at most once, however often the text occurs in it.
    for (const std::string& message : log.Messages())
        count += message.find(text) != std::string::npos;
    return count;
}

TEST_F(WaterfallPond, WithoutAnActiveLightTheHighlightIsDroppedOnce)
{
    Scene& scene = PondScene();
    SetUpPond(scene, true);
    LogWatch log;
    pond->Render();
    // The warning is logged once, and the first frame already marks a rebuild pending so the
    // effect can be rebuilt without the highlight.
    EXPECT_EQ(Count(log, "hasn't light sources."), 1u);
    EXPECT_FALSE(pond->IsSpecularLightOn());
    EXPECT_TRUE(pond->IsRebuildPending());

    pond->Render();
    pond->Render();
    // Two more frames add no warning, and the rebuilt effect has neither the specular define nor
    // the pass p1.
    EXPECT_EQ(Count(log, "hasn't light sources."), 1u);
    const std::vector<std::string> defines = pond->GetDefines();
    EXPECT_EQ(std::count(defines.begin(), defines.end(), "USE_SPECULAR_LIGHTSOURCE"), 0);
    ASSERT_NE(pond->GetEffect(), nullptr);
    EXPECT_EQ(pond->GetEffect()->GetPassByName(pond->GetEffect()->GetTechniqueByName("main"), "p1"), nullptr);
}

TEST_F(WaterfallPond, AnActiveLightFeedsTheHighlight)
{
    Scene& scene = PondScene();
    Light light{ObjectDescription{}, D3DLIGHT9{}, 0, {}};
    light.GetLight().Type = D3DLIGHT_POINT;
    light.Enable();
    light.SetSpecular(0.5f, 0.25f, 1);
    lights.AddLight(&light, true);
    lights.SetupLights();
    // The position is changed after SetupLights but before the frame, and the effect receives the
    // new one with w = 1, so the pond reads the light as it stands at render time.
    light.GetLight().Position = D3DVECTOR{10, 20, 30};
    SetUpPond(scene, true);
    LogWatch log;
    pond->Render();
    EXPECT_TRUE(pond->IsSpecularLightOn()) << log.Text();
    ID3DXEffect* effect = pond->GetEffect();
    ASSERT_NE(effect, nullptr);
    ExpectVector(EffectVector(effect, pond->GetHandle(WaterParam::LightPosition)), D3DXVECTOR4(10, 20, 30, 1));
    ExpectVector(EffectVector(effect, pond->GetHandle(WaterParam::LightColor)), D3DXVECTOR4(0.5f, 0.25f, 1, 1));
    // The light lives on the stack, so the fixture's light system is emptied before it goes out of
    // scope.
    lights.GetLights().clear();
    lights.SetupLights();
}

TEST_F(WaterfallPond, ALightErrorWithoutLightListOrHandlesSwitchesTheHighlightOff)
{
    Scene& scene = PondScene();
    storage.files["Unlit.fx"] =
        "float4x4 M : MatrixWorldViewProjection;\n"
        "float4 V(float3 p : POSITION) : POSITION { return mul(float4(p, 1), M); }\n"
        "float4 P() : COLOR { return 1; }\n"
        "technique main { pass p0 { VertexShader = compile vs_1_1 V(); PixelShader = compile ps_2_0 P(); } }\n";
    // The water effect without a light list logs one error and one hint; the unlit effect, which
    // has no light handles, logs nothing, yet both end with the highlight off and a rebuild
    // pending.
    struct Case {
        const char* file;
        bool lightList;
        size_t messages;
    } cases[] = {{"QuillishWater.fx", false, 1}, {"Unlit.fx", true, 0}};
    for (const Case& c : cases) {
        // A fresh pond for each case keeps the first case's state out of the second.
        pond = std::make_unique<CWaterfallPond>();
        SetUpPond(scene, true);
        pond->SetLightSystem(c.lightList ? &lights : nullptr);
        pond->SetEffectFileName(c.file);
        LogWatch log;
        pond->Render();
        EXPECT_FALSE(pond->IsSpecularLightOn()) << c.file;
        EXPECT_TRUE(pond->IsRebuildPending()) << c.file;
        EXPECT_EQ(Count(log, "Error: WaterfallPond"), c.messages) << c.file << log.Text();
        EXPECT_EQ(Count(log, "need to set light system."), c.messages) << c.file;
    }
}

TEST_F(WaterfallPond, AfterDeviceLossTheNextFrameRebuildsEverything)
{
    Scene& scene = PondScene({{"Stone", Translation(0, 0, 2)}});
    SetUpPond(scene);
    pond->AddDepthObject(scene.FindGeomObject("Stone"));
    pond->Render();
    ASSERT_NE(pond->GetEffect(), nullptr);
    // The depth pass resolves four bindings on the first frame; the same four, all resolved, must
    // come back after the loss.
    EXPECT_EQ(pond->GetDepthBindings().size(), 4u);

    // Losing the device releases the effect and schedules a rebuild; the next frame performs it
    // without logging anything.
    pond->OnLostDevice();
    EXPECT_EQ(pond->GetEffect(), nullptr);
    EXPECT_TRUE(pond->IsRebuildPending());
    LogWatch log;
    pond->Render();
    EXPECT_NE(pond->GetEffect(), nullptr);
    EXPECT_FALSE(pond->IsRebuildPending());
    EXPECT_EQ(pond->GetDepthBindings().size(), 4u);
    for (const EffectVariableBinding& binding : pond->GetDepthBindings())
        EXPECT_TRUE(binding.resolved && binding.variable) << binding.name;
    EXPECT_EQ(log.Text(), "");
}

// The froth exists only with both a texture and a projector: then the rebuild makes its material and binds
// its tuning values, and its draw adds it over the surface inside a push level of its own.
TEST_F(WaterfallPond, TheFrothNeedsATextureAndAProjector)
{
    Scene& scene = PondScene();
    SetUpPond(scene);
    pond->Render();
    EXPECT_EQ(pond->GetFrothMaterial(), nullptr);
    EXPECT_FALSE(tuning.Exists("Water.Froth.Width"));
    device->ClearCalls();
    // Without froth, RenderFroth makes no device call at all.
    pond->RenderFroth();
    EXPECT_EQ(device->Calls().size(), 0u);

    IDirect3DTexture9* froth = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &froth, nullptr), S_OK);
    Camera projector("FrothProjector");
    projector.SetLocalMatrix(Translation(1, 2, 30));
    projector.UpdateWorldTransform(ViewerTest::Identity());
    pond->SetFrothTexture(froth);
    pond->SetFrothProjector(&projector);
    // The projector's position is read from its world transform.
    EXPECT_EQ(pond->GetFrothProjectorPosition(), D3DXVECTOR3(1, 2, 30));
    // The device loss forces a rebuild, the point at which the froth material and its tuning
    // values are made.
    pond->OnLostDevice();
    pond->Render();
    Material* material = pond->GetFrothMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "FrothProjectionMaterial");
    EXPECT_EQ(material->GetD3DMaterial().Diffuse.g, 1.0f);
    EXPECT_EQ(material->GetD3DMaterial().Specular.g, 0.0f);
    EXPECT_EQ(material->GetProjectionMap()->GetTexture(), froth);
    ASSERT_TRUE(tuning.Exists("Water.Froth.Width"));
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Water.Froth.Camera.ShiftY"), 0);
    // Width keeps its value, 512, while Height follows the changed tuning value.
    tuning.GetValueRef("Water.Froth.Height") = 256;
    tuning.ChangeValue("Water.Froth.Height", 256);
    EXPECT_FLOAT_EQ(pond->GetFrothWidth(), 512);
    EXPECT_FLOAT_EQ(pond->GetFrothHeight(), 256);

    // The cached device states are equal before and after the froth's draw, which shows its push
    // level restores everything it set.
    const std::vector<DWORD> before = TestSupport::CachedStateValues();
    device->ClearCalls();
    pond->RenderFroth();
    EXPECT_EQ(ProjectionMap::GetProjector(), &projector);
    ASSERT_GT(material->GetPassCount(), 0);
    // The froth is drawn once per pass of its material.
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), size_t(material->GetPassCount()));
    EXPECT_EQ(TestSupport::CachedStateValues(), before);
    // The projector is a global; it is cleared so later tests do not see this stack object, and
    // the pond goes before the texture it uses.
    ProjectionMap::SetProjector(nullptr);
    pond.reset();
    froth->Release();
}

// The two setters a simple-diffuse technique would bind: the scrolled, tiled texture transform and the
// alpha as a colour's top byte; a variable of another type keeps its value.
TEST_F(WaterfallPond, TheSimpleDiffuseSettersWriteTheTransformAndTheAlpha)
{
    pond->SetDiffuseTiling(2, 3);
    pond->SetDiffuseSpeed(0.5f, 0.25f);
    pond->GetTimer().SetTime(4);
    EffectVariable transform("DiffuseTransform", "Test");
    pond->SetDiffuseTextureTransform(transform);
    // Tiling (2, 3) fills the diagonal; the offset speed times time, (0.5, 0.25) x 4 = (2, 1),
    // appears in both the third and the fourth row.
    EXPECT_EQ(*transform.GetMatrix(), D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 2, 1, 0, 0, 2, 1, 0, 1));

    // 0.7 x 255 = 178.5 gives 0xB3 (179), so the alpha is rounded; values above 1 clamp to 0xFF
    // and values at or below 0 give 0.
    const std::pair<float, DWORD> alphas[] = {{0.7f, 0xB3000000}, {1.2f, 0xFF000000}, {1, 0xFF000000}, {0, 0}, {-1, 0}};
    for (const auto& [alpha, expected] : alphas) {
        pond->SetDiffuseAlphaValue(alpha);
        EffectVariable variable("DiffuseAlpha", "Test");
        pond->SetDiffuseAlpha(variable);
        EXPECT_EQ(variable.GetDWORD(), expected) << alpha;
    }
    // Given a vector variable, both setters leave its value and its type as they were.
    EffectVariable vector("Other", "Test");
    vector.SetVector(D3DXVECTOR4(1, 2, 3, 4));
    pond->SetDiffuseAlpha(vector);
    pond->SetDiffuseTextureTransform(vector);
    EXPECT_EQ(*vector.GetVector(), D3DXVECTOR4(1, 2, 3, 4));
    EXPECT_EQ(vector.GetType(), TVVector);
}

TEST_F(WaterfallPond, OnlyBumpLayersWithAHandleScroll)
{
    // This effect declares only the handle of the second bump layer, index 1.
    storage.files["OneLayer.fx"] =
        "float4x4 M : MatrixWorldViewProjection;\nfloat4 D : BumpTexCoordDispl2;\n"
        "float4 V(float3 p : POSITION) : POSITION { return mul(float4(p, 1), M) + D; }\n"
        "float4 P() : COLOR { return 1; }\n"
        "technique main { pass p0 { VertexShader = compile vs_1_1 V(); PixelShader = compile ps_2_0 P(); } }\n";
    Scene& scene = PondScene();
    SetUpPond(scene);
    pond->SetEffectFileName("OneLayer.fx");
    const std::pair<const char*, float> speeds[] = {{"Displ_X", 1},   {"Displ_Y", 1},  {"Displ_2X", 0.5f},
                                                    {"Displ_2Y", -2}, {"Displ_3X", 1}, {"Displ_3Y", 1}};
    for (const auto& [name, speed] : speeds)
        tuning.GetValueRef(std::string("Water.Bump.TexCoord.") + name) = speed;
    // Each frame adds speed times frame time: two frames at 0.25 move layer 1 by (0.5, -2) x 0.5 =
    // (0.25, -1), while the layers without a handle stay at 0.
    GetGlobalTimer()->SetFrameTime(0.25f);
    pond->Render();
    pond->Render();
    // The global frame time goes back to 0 so later tests do not scroll.
    GetGlobalTimer()->SetFrameTime(0);
    for (int layer : {0, 2})
        EXPECT_TRUE(pond->GetBumpDisplacement(layer).x == 0 && pond->GetBumpDisplacement(layer).y == 0) << layer;
    EXPECT_FLOAT_EQ(pond->GetBumpDisplacement(1).x, 0.25f);
    EXPECT_FLOAT_EQ(pond->GetBumpDisplacement(1).y, -1);
    ExpectVector(EffectVector(pond->GetEffect(), pond->GetHandle(WaterParam::BumpTexCoordDispl2)),
                 D3DXVECTOR4(0.25f, -1, 0, 0));
}

TEST_F(WaterfallPond, WithoutTheWaterDepthEffectTheDepthTextureGoesOff)
{
    // Without the depth effect's file, the frame logs one error and turns the depth texture off
    // with no bindings, yet the surface's effect is still built.
    storage.files.erase("WATERDEPTH.XML");
    Scene& scene = PondScene();
    SetUpPond(scene);
    LogWatch log;
    pond->Render();
    EXPECT_EQ(Count(log, "ERROR: Can't find WaterDepth effect"), 1u);
    EXPECT_FALSE(pond->IsDepthTextureOn());
    EXPECT_TRUE(pond->GetDepthBindings().empty());
    EXPECT_NE(pond->GetEffect(), nullptr) << "the surface is still drawn";
}

TEST_F(WaterfallPond, SwitchingRefractionOffDropsTheDepthTextureAndItsDefine)
{
    Scene& scene = PondScene();
    SetUpPond(scene);
    // Switching refraction off turns the depth texture off at once, before any frame; the frame
    // then builds the effect with no refraction handle and no defines.
    pond->SetRefraction(false);
    EXPECT_FALSE(pond->IsDepthTextureOn());
    pond->Render();
    EXPECT_EQ(pond->GetHandle(WaterParam::TextureRefraction), nullptr);
    EXPECT_TRUE(pond->GetDefines().empty());
}

}  // namespace
}  // namespace WaterTest

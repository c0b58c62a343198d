// The shallow water's set-up on the recording device: the surface copy, the tuning paths by quality, the
// blurs, the clone materials, the planes and the fall-back to the simple diffuse water.
#include "Effects/Material.h"
#include "PondFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/LogWatch.h"
#include "viewer/Water/ShallowWater.h"

namespace WaterTest {
namespace {

using TestSupport::LogWatch;

// Owns the ShallowWater under test and every texture that Texture() makes for it.
class ShallowWaterTest : public PondFixture {
protected:
    // The water is released first, so it has let go of the test's textures before each one is
    // released once here. Everything is gone before the pond fixture's teardown checks that the
    // device was released.
    void TearDown() override
    {
        water.reset();
        for (IDirect3DTexture9* texture : textures)
            texture->Release();
        PondFixture::TearDown();
    }
    // A square managed A8R8G8B8 texture with one level, kept so that TearDown releases it.
    IDirect3DTexture9* Texture(UINT size = 4)
    {
        IDirect3DTexture9* texture = nullptr;
        device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        textures.push_back(texture);
        return texture;
    }
    // The water of Scene set-up: the effect file, the water object and the shipped sizes kept small.
    void Prepare(Scene& scene, int quality = 2)
    {
        // Each call makes a new ShallowWater that replaces the previous one, so the loops below
        // can prepare once per case. The same water object serves as both the effect water and the
        // simple water.
        water = std::make_unique<ShallowWater>();
        water->SetEffectFileName("QuillishWater.fx");
        water->SetQualityMode(quality);
        water->SetEffectWaterObject(scene.FindGeomObject("Water01"));
        water->SetSimpleWaterObject(scene.FindGeomObject("Water01"));
    }
    // Ends the material's use of the test's textures before they go.
    static void ClearDiffuse(GeomObject* object)
    {
        // Clears only mesh 0's diffuse and diffuse-alpha maps, which is where the tests put their
        // textures.
        Material* material = object->GetMesh(0)->GetMaterial();
        material->GetDiffuseMap()->ClearTextures();
        material->GetDiffuseAlphaMap()->ClearTextures();
    }

    std::unique_ptr<ShallowWater> water;
    std::vector<IDirect3DTexture9*> textures;
};

TEST_F(ShallowWaterTest, TheSurfaceCopyIsBakedIntoTheWorldAtItsBuild)
{
    Scene& scene = PondScene();
    GeomObject* source = scene.FindGeomObject("Water01");
    // For kSurfaceFvf a vertex is 3 + 3 + 2 floats = 32 bytes, so the 4 corners need 128 bytes.
    // The 64 padding bytes must be left out.
    const Mesh& mesh = *source->GetMesh(0);
    // A source with more bytes than its vertices need: only stride x count bytes are taken.
    source->GetMesh(0)->GetVertexData()->resize(mesh.GetVertexData()->size() + 64, 0xAB);
    WaterSurfaceObject surface;
    ASSERT_EQ(surface.Build(*source), S_OK);
    EXPECT_EQ(surface.GetVertexBuffer()->GetSize(), mesh.GetStride() * mesh.GetVertexCount());
    EXPECT_EQ(surface.GetFVF(), kSurfaceFvf);
    EXPECT_EQ(surface.GetPosition(), D3DXVECTOR3(0, 0, kWaterHeight));
    // The 40-wide water square has h = 20, so the first corner is (-20, -20, 0). The translation
    // (0, 0, 5) leaves x at -20 and moves z to 5. Float 6 is that corner's texture u, which is 0.
    const auto* baked = static_cast<const float*>(surface.GetVertexBuffer()->GetData(false));
    EXPECT_FLOAT_EQ(baked[0], -20);
    EXPECT_FLOAT_EQ(baked[2], kWaterHeight) << "positions carry the world matrix";
    EXPECT_FLOAT_EQ(baked[6], 0) << "the rest of the vertex as it was";

    // The copy was made at Build, so moving the source afterwards changes neither the reported
    // position nor the baked bytes.
    source->SetLocalMatrix(Translation(100, 0, 0));
    source->UpdateWorldTransform(ViewerTest::Identity());
    EXPECT_EQ(surface.GetPosition(), D3DXVECTOR3(0, 0, kWaterHeight)) << "moving the source later changes nothing";
    EXPECT_FLOAT_EQ(baked[0], -20);

    // One draw locks the vertex buffer once and issues one indexed draw.
    device->ClearCalls();
    surface.Draw();
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(device->CountCalls("IDirect3DVertexBuffer9::Lock"), 1u);
    // After a reset the pooled blocks come back from the memory copies on the next draw.
    for (CDeviceObject* object : CDeviceStateManager::GetInstance()->GetDeviceObjects())
        object->OnLostDevice();
    // After every device object has lost its device, the next draw makes the vertex and index
    // buffers again, one each, from the copies kept in memory.
    device->ClearCalls();
    surface.Draw();
    EXPECT_EQ(device->CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_EQ(device->CountCalls("CreateIndexBuffer"), 1u);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 1u);
    // Unbinds the surface's buffers from the recording device before the fixture checks for
    // releases.
    TestSupport::UnbindAll(device);
}

TEST_F(ShallowWaterTest, WithoutADeviceTheBuildFails)
{
    Scene& scene = PondScene();
    // With no device, Build returns E_FAIL; the Draw that follows must cope with a surface that
    // has no buffers. The device is put back before the checks and the teardown.
    CDeviceStateManager::GetInstance()->SetDevice(nullptr);
    WaterSurfaceObject surface;
    EXPECT_EQ(surface.Build(*scene.FindGeomObject("Water01")), E_FAIL);
    surface.Draw();
    CDeviceStateManager::GetInstance()->SetDevice(device);
    EXPECT_EQ(surface.GetVertexBuffer(), nullptr);
}

TEST_F(ShallowWaterTest, SizesAreReadUnderTheQualityWordWithTheirDefaults)
{
    Scene& scene = PondScene();
    // These are set before Init, which reads them. The reflection width is set only under "Hi" and
    // the refraction width only under "Low", so the other quality gets the default 512 for each.
    tuning.GetValueRef("Water.ReflectionTexture.Hi.Width") = 256;
    tuning.GetValueRef("Water.RefractionTexture.Low.Width") = 128;
    // Quality 2 reads its sizes under "Hi", quality 1 under "Low"; each quality also registers the
    // attenuation paths of its own quality.
    for (const auto& [quality, word] : {std::pair{2, "Hi"}, {1, "Low"}}) {
        Prepare(scene, quality);
        water->Init(tuning, "Water");
        EXPECT_EQ(water->GetQualityMode(), quality);
        for (const char* kind : {"Reflection", "Refraction", "Depth", "Specular"})
            EXPECT_TRUE(tuning.Exists(std::string("Water.") + kind + "Texture." + word + ".Height")) << kind;
        EXPECT_EQ(water->GetReflectionWidth(), quality == 2 ? 256u : 512u);
        EXPECT_EQ(water->GetRefractionWidth(), quality == 2 ? 512u : 128u);
        EXPECT_EQ(water->GetDepthWidth(), 512u);
        EXPECT_EQ(water->GetSurface().IsRefractionOn(), true);
        EXPECT_TRUE(tuning.Exists(quality == 2 ? "Water.Bump.Attenuation_HiQuality.Max"
                                               : "Water.Bump.Attenuation_LowQuality.Max"));
    }
}

TEST_F(ShallowWaterTest, TheImagesAndTheBlurHaveNoSideLongerThanTheBackBuffers)
{
    Scene& scene = PondScene();
    // Every side and the blur size are set to 1024, larger than the recording device's 640 x 480
    // back buffer, so each is cut down to it.
    for (const char* path :
         {"Water.ReflectionTexture.Hi.Width", "Water.ReflectionTexture.Hi.Height", "Water.RefractionTexture.Hi.Width",
          "Water.RefractionTexture.Hi.Height", "Water.ReflectionTexture.Smooth.Size"})
        tuning.GetValueRef(path) = 1024;
    tuning.GetValueRef("Water.ReflectionTexture.Smooth.TotalBlur") = 10;
    Prepare(scene);
    water->Init(tuning, "Water");
    ASSERT_NE(water->GetReflectionBlur(), nullptr);
    const auto size = [](IDirect3DTexture9* texture) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        return std::pair{desc.Width, desc.Height};
    };
    // The recording device's back buffer is 640 x 480.
    EXPECT_EQ(size(water->GetReflectionTarget().GetTexture()), std::pair(640u, 480u));
    EXPECT_EQ(size(water->GetRefractionTarget().GetTexture()), std::pair(640u, 480u));
    EXPECT_EQ(size(water->GetReflectionTexture()), std::pair(640u, 480u)) << "the blurred reflection";
    // The depth side keeps its default of 512, which fits within 640.
    EXPECT_EQ(water->GetDepthWidth(), 512u) << "what is smaller stays";
}

// Target sides are truncated and held to 1 .. 16384: a negative or huge tuned side is no undefined cast.
TEST_F(ShallowWaterTest, TargetSidesAreHeldToWhatADeviceCanMake)
{
    Scene& scene = PondScene();
    // -5 is raised to the lower bound of 1. 3e10 is first held to 16384 and then to the back
    // buffer width of 640. 64.9 is truncated to 64.
    tuning.GetValueRef("Water.ReflectionTexture.Hi.Width") = -5;
    tuning.GetValueRef("Water.RefractionTexture.Hi.Width") = 3e10f;
    tuning.GetValueRef("Water.DepthTexture.Hi.Width") = 64.9f;
    Prepare(scene, 2);
    water->Init(tuning, "Water");
    EXPECT_EQ(water->GetReflectionWidth(), 1u);
    EXPECT_EQ(water->GetRefractionWidth(), 640u);  // then to the back buffer
    EXPECT_EQ(water->GetDepthWidth(), 64u);
}

TEST_F(ShallowWaterTest, TheReflectionIsBlurredOnlyForAPositiveAmount)
{
    Scene& scene = PondScene();
    struct Case {
        // With advanced off, TotalBlur decides the blur and IterNum is ignored; with advanced on,
        // IterNum decides and TotalBlur is ignored. A positive value in the deciding setting makes
        // the blur.
        float advanced, totalBlur, iterations;
        bool blurred;
    } cases[] = {{0, 0, 5, false}, {0, 10, 0, true}, {1, 10, 0, false}, {1, 0, 2, true}};
    for (const Case& c : cases) {
        // A new TuningControl for each case, so no value is carried from one case into the next.
        TuningControl local;
        local.GetValueRef("Water.ReflectionTexture.Smooth.UseAdvancedSettings") = c.advanced;
        local.GetValueRef("Water.ReflectionTexture.Smooth.TotalBlur") = c.totalBlur;
        local.GetValueRef("Water.ReflectionTexture.Smooth.IterNum") = c.iterations;
        local.GetValueRef("Water.ReflectionTexture.Smooth.Size") = 64;
        Prepare(scene);
        water->Init(local, "Water");
        EXPECT_EQ(water->GetReflectionBlur() != nullptr, c.blurred) << c.advanced << " " << c.totalBlur;
        // With no blur, the reflection texture is the render target's own texture.
        if (!c.blurred)
            EXPECT_EQ(water->GetReflectionTexture(), water->GetReflectionTarget().GetTexture());
        water.reset();
    }
}

// Objects added by an expression over whole names: every geometry object it matches, none it does not.
TEST_F(ShallowWaterTest, ObjectsAreAddedByTheirNamesPattern)
{
    // The patterns are matched against whole names. "Stone0[12]" takes Stone01 and Stone02 but not
    // Stone022, and "Tr.*" takes Tree.
    Scene& scene = PondScene({{"Stone01", Translation(0, 0, 2)},
                              {"Stone02", Translation(3, 0, 2)},
                              {"Stone022", Translation(6, 0, 2)},
                              {"Tree", Translation(0, 0, 9)}});
    Prepare(scene);
    water->SetReflectionDepth(true);
    water->AddUnderwaterObjects(scene, "Stone0[12]");
    water->AddAbovewaterObjects(scene, "Tr.*");
    // "Stone0(" is not a valid expression; the call returns and adds no object, so Tree stays the
    // only reflection depth object.
    water->AddAbovewaterObjects(scene, "Stone0(");
    std::vector<std::string> underwater;
    for (const WaterMaterialSet& set : water->GetUnderwaterMaterialSets())
        underwater.push_back(set.object->GetName());
    EXPECT_EQ(underwater, (std::vector<std::string>{"Stone01", "Stone02"}));
    // Each underwater object is also a depth object of the surface: 2 here.
    EXPECT_EQ(water->GetSurface().GetDepthObjects().size(), 2u);
    ASSERT_EQ(water->GetSurface().GetReflectionDepthObjects().size(), 1u);
    EXPECT_EQ(water->GetSurface().GetReflectionDepthObjects()[0]->GetName(), "Tree");
}

TEST_F(ShallowWaterTest, BlursGoOnRequestAndABumpLayerTakesItsDisplacement)
{
    Scene& scene = PondScene();
    TuningControl local;
    local.GetValueRef("Water.ReflectionTexture.Smooth.TotalBlur") = 10;
    local.GetValueRef("Water.ReflectionTexture.Smooth.Size") = 64;
    Prepare(scene);
    water->Init(local, "Water");
    ASSERT_NE(water->GetReflectionBlur(), nullptr);
    // Releasing the blurs also drops the specular blur and the texture mixer.
    water->ReleaseBlurs();
    EXPECT_EQ(water->GetReflectionBlur(), nullptr);
    EXPECT_EQ(water->GetSpecularBlur(), nullptr);
    EXPECT_EQ(water->GetTextureMixer(), nullptr);

    // After a displacement for layer 1 and a call for layer 3, layers 0 and 2 are still at zero.
    water->SetBumpTexCoordDispl(1, 0.25f, -0.5f);
    water->SetBumpTexCoordDispl(3, 9, 9);
    EXPECT_EQ(water->GetSurface().GetBumpDisplacement(1), D3DXVECTOR2(0.25f, -0.5f));
    EXPECT_EQ(water->GetSurface().GetBumpDisplacement(0), D3DXVECTOR2(0, 0));
    EXPECT_EQ(water->GetSurface().GetBumpDisplacement(2), D3DXVECTOR2(0, 0));
}

// The images on the screen while their preview switches are on, under the quality's own paths.
TEST_F(ShallowWaterTest, DebugTexturesShowWhileTheirPreviewSwitchesAreOn)
{
    // At quality 2 the refraction preview draws one quad, while the LowQuality switch is not read.
    // Quality 1 reads the LowQuality paths. The specular preview draws nothing, since no specular
    // target is made without a specular occluder.
    Scene& scene = PondScene();
    const struct {
        int quality;
        const char* path;
        size_t draws;
    } cases[] = {{2, "Water.Textures.Refraction.Preview.Enable", 1},
                 {2, "Water.Textures.LowQuality.Refraction.Preview.Enable", 0},
                 {1, "Water.Textures.LowQuality.Reflection.Preview.Enable", 1},
                 {2, "Water.Textures.Specular.Preview.Enable", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TuningControl local;
        local.GetValueRef("Water.ReflectionTexture.Size") = 64;
        local.GetValueRef("Water.RefractionTexture.Size") = 64;
        Prepare(scene, c.quality);
        water->Init(local, "Water");
        local.GetValueRef(c.path) = 1;
        device->ClearCalls();
        water->DrawDebugTextures(local);
        EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), c.draws);
        // The reflection depth switch is registered under the quality's own prefix.
        EXPECT_TRUE(local.Exists("Water.Textures." + std::string(c.quality == 1 ? "LowQuality." : "") +
                                 "ReflectionDepth.Preview.Enable"));
        water.reset();
    }
    TestSupport::UnbindAll(device);
}

TEST_F(ShallowWaterTest, OnlyMeshesWithCostlyMapsGetPlainClones)
{
    // Every extra object gets 3 meshes, each with its own material "<name>Material<i>".
    Scene& scene = PondScene({{"Stone", Translation(0, 0, 2)}, {"Tree", Translation(0, 0, 9)}}, 3);
    GeomObject* stone = scene.FindGeomObject("Stone");
    stone->GetMesh(1)->GetMaterial()->SetMapUsed(kMapBump, true);
    stone->GetMesh(2)->GetMaterial()->SetMapUsed(kMapDiffuse, true);
    Prepare(scene);

    // Mesh 0 has no map, mesh 1 a bump map and mesh 2 a diffuse map. Only mesh 1 gets a clone:
    // named "_clone" after its material, with the bump map off and the "Basic.*" effect pattern.
    // ownMaterials keeps the original at the same index.
    const WaterMaterialSet set = water->BuildMaterialSet(stone);
    ASSERT_EQ(set.clones.size(), 3u);
    EXPECT_EQ(set.clones[0], nullptr);
    EXPECT_EQ(set.clones[2], nullptr) << "a diffuse map is not costly";
    ASSERT_NE(set.clones[1], nullptr);
    EXPECT_EQ(set.ownMaterials[1], stone->GetMesh(1)->GetMaterial());
    EXPECT_EQ(set.clones[1]->GetName(), "StoneMaterial1_clone");
    EXPECT_FALSE(set.clones[1]->IsMapUsed(kMapBump));
    EXPECT_EQ(set.clones[1]->GetEffectPart().GetEffectPattern(), "Basic.*");
    EXPECT_EQ(stone->GetMesh(1)->GetMaterial()->GetName(), "StoneMaterial1") << "the mesh keeps its own";

    // Tree's meshes have no costly maps, so its set is empty, and adding Tree leaves only the
    // stone's set in the reflection list.
    const WaterMaterialSet plain = water->BuildMaterialSet(scene.FindGeomObject("Tree"));
    EXPECT_TRUE(plain.clones.empty() && plain.ownMaterials.empty());
    water->AddAbovewaterObject(scene.FindGeomObject("Tree"));
    water->AddAbovewaterObject(stone);
    ASSERT_EQ(water->GetReflectionMaterialSets().size(), 1u) << "a set without clones is not kept";
    EXPECT_EQ(water->GetReflectionMaterialSets()[0].object, stone);
}

TEST_F(ShallowWaterTest, ThePlanesFollowTheClipPlaneShift)
{
    // Set before Init, so the first planes already use a shift of 3.
    tuning.GetValueRef("Water.ClipPlaneShift") = 3;
    Scene& scene = PondScene();
    Prepare(scene);
    water->Init(tuning, "Water");
    const auto expect = [](const D3DXPLANE& actual, const D3DXPLANE& expected) {
        EXPECT_TRUE(Near(actual, expected, 4)) << actual.a << " " << actual.b << " " << actual.c << " " << actual.d;
    };
    // The water plane at z = 5 is (0, 0, 1, -5). The reflection plane is zero at z = 5 - 3 = 2 and
    // keeps what lies above it. The refraction plane, with its normal down and d = 8, keeps what
    // lies below z = 8.
    expect(water->GetWaterPlane(), D3DXPLANE(0, 0, 1, -kWaterHeight));
    expect(water->GetReflectionClipPlane(), D3DXPLANE(0, 0, 1, -(kWaterHeight - 3)));
    expect(water->GetRefractionClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 3));
    // Only the clip planes follow the new shift of 1: refraction d becomes 6, on both the shallow
    // water and its surface, while the water plane stays at z = 5.
    tuning.GetValueRef("Water.ClipPlaneShift") = 1;
    tuning.ChangeValue("Water.ClipPlaneShift", 1);
    expect(water->GetWaterPlane(), D3DXPLANE(0, 0, 1, -kWaterHeight));
    expect(water->GetRefractionClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 1));
    expect(water->GetSurface().GetClipPlane(), D3DXPLANE(0, 0, -1, kWaterHeight + 1));
}

TEST_F(ShallowWaterTest, TheSurfaceGetsItsTexturesAndOptions)
{
    Scene& scene = PondScene();
    GeomObject* waterObject = scene.FindGeomObject("Water01");
    IDirect3DTexture9* diffuse = Texture();
    // The texture goes on the diffuse-alpha map only, leaving the diffuse map empty.
    waterObject->GetMesh(0)->GetMaterial()->GetDiffuseAlphaMap()->AddTexture(diffuse);
    Prepare(scene);
    water->SetBumpTexture(Texture(), 0);
    water->Init(tuning, "Water");
    CWaterfallPond& surface = water->GetSurface();
    EXPECT_EQ(surface.GetDefines(),
              (std::vector<std::string>{"USE_SPECULAR_PLANAR_TEXTURE", "USE_REFRACTION_TEXTURE"}));
    EXPECT_TRUE(surface.IsDepthTextureOn());
    EXPECT_FALSE(surface.IsSimpleDiffuse());
    EXPECT_FALSE(water->GetSpecularTarget().IsValid()) << "no specular occluder, no specular target";
    EXPECT_FALSE(water->GetUseTextureSpaceOptimization()) << "the default 0 of its path";
    EXPECT_TRUE(tuning.Exists("Water.Reflection.FresnelPow")) << "the surface registered its own paths";
    surface.SetCamera(camera.get());
    // Render compiles the effect; the compile errors are shown if it fails.
    surface.Render();
    ASSERT_NE(surface.GetEffect(), nullptr) << surface.GetCompileErrors();
    IDirect3DBaseTexture9* sent = nullptr;
    surface.GetEffect()->GetTexture(surface.GetHandle(WaterParam::TextureDiffuse), &sent);
    EXPECT_EQ(sent, diffuse) << "the diffuse-alpha map's texture when the diffuse map has none";
    // GetTexture adds a reference to the texture it returns, so that reference is released here.
    if (sent)
        sent->Release();
    surface.GetEffect()->GetTexture(surface.GetHandle(WaterParam::TextureSpecular), &sent);
    EXPECT_EQ(sent, nullptr);
    // The material lets go of the test's texture before TearDown releases it.
    ClearDiffuse(waterObject);
    TestSupport::UnbindAll(device);
}

TEST_F(ShallowWaterTest, TargetsThatCannotBeMadeGiveTheSimpleDiffuseWater)
{
    Scene& scene = PondScene({{"Shallows", Translation(0, 0, kWaterHeight)}});
    GeomObject* effectWater = scene.FindGeomObject("Water01");
    GeomObject* simpleWater = scene.FindGeomObject("Shallows");
    // An 8 x 8 texture on the simple water's diffuse map; after the fall-back, the map holds an
    // 8-wide render target in its place.
    simpleWater->GetMesh(0)->GetMaterial()->GetDiffuseMap()->AddTexture(Texture(8));
    water = std::make_unique<ShallowWater>();
    water->SetEffectWaterObject(effectWater);
    water->SetSimpleWaterObject(simpleWater);
    // Both attempts of the high quality fail at their first render target's depth buffer.
    device->FailAlways("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY);
    // With the depth buffer failing every time, both high-quality attempts fail, and Init drops to
    // quality 0. At quality 0 it hides the effect water, shows the simple water, makes the texture
    // mixer and compiles no effect.
    device->ClearCalls();
    water->Init(tuning, "Water");
    device->StopFailing("CreateDepthStencilSurface");
    EXPECT_GE(device->CountCalls("CreateDepthStencilSurface"), 2u) << "high quality tries twice";
    EXPECT_EQ(water->GetQualityMode(), 0);
    ASSERT_NE(water->GetTextureMixer(), nullptr);
    EXPECT_FALSE(effectWater->IsVisible());
    EXPECT_TRUE(simpleWater->IsVisible());
    Map* map = simpleWater->GetMesh(0)->GetMaterial()->GetDiffuseMap();
    ASSERT_EQ(map->GetTextureCount(), 1u);
    D3DSURFACE_DESC desc{};
    map->GetTextures()[0]->GetLevelDesc(0, &desc);
    EXPECT_EQ(std::vector<UINT>({desc.Width, desc.Usage, UINT(desc.Format)}),
              std::vector<UINT>({8, D3DUSAGE_RENDERTARGET, UINT(D3DFMT_X8R8G8B8)}));
    EXPECT_TRUE(tuning.Exists("Water.TextureMixer.MoveSpeed2.Y"));
    EXPECT_EQ(water->GetSurface().GetEffect(), nullptr);
    ClearDiffuse(simpleWater);
}

TEST_F(ShallowWaterTest, TargetsThatFailOnceAreMadeAtTheSecondAttemptInHighQualityOnly)
{
    Scene& scene = PondScene();
    for (const auto& [quality, after] : {std::pair{2, 2}, {1, 0}}) {
        Prepare(scene, quality);
        // The first target's texture: its depth buffer has a second format to fall back on.
        device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
        water->Init(tuning, "Water");
        EXPECT_EQ(water->GetQualityMode(), after) << "quality " << quality;
        EXPECT_EQ(water->GetReflectionTarget().IsValid(), after != 0) << "quality " << quality;
        water.reset();
    }
}

TEST_F(ShallowWaterTest, WithoutAWaterObjectTheDiffuseTextureIsMissingWithOneLine)
{
    Scene& scene = PondScene();
    (void)scene;
    // No water object is set; the scene is only loaded. At quality 0 Init logs exactly one line
    // and makes no texture mixer.
    water = std::make_unique<ShallowWater>();
    LogWatch log;
    water->SetQualityMode(0);
    water->Init(tuning, "Water");
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"Failed to setup diffuse texture to water: Can't find water object!"});
    EXPECT_EQ(water->GetTextureMixer(), nullptr);
}

}  // namespace
}  // namespace WaterTest

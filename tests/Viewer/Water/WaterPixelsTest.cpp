// The pond drawn on a headless OpenGL device: the depth texture it clears, and the surface's colour against
// the water's shading formula.
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "Effects/EffectManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "PondFixture.h"
#include "Scene/Model/Mesh.h"
#include "Support/HeadlessDrawing.h"
#include "Support/RecordingDeviceFixture.h"
#include "viewer/Water/ShallowWater.h"
#include "viewer/Water/WaterSetup.h"

namespace WaterTest {
namespace {

constexpr UINT kSize = 64;
constexpr float kWaterHeight = 5;

float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const float mantissa = static_cast<float>(half & 0x3FF);
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(mantissa, -24);
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

// Level 0 of an R16F render-target texture, as floats.
std::vector<float> ReadHalfTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture)
{
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
    std::vector<float> values;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row =
                reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                values.push_back(HalfToFloat(row[x]));
        }
        copy->UnlockRect();
    }
    copy->Release();
    surface->Release();
    return values;
}

struct Color {
    float r, g, b;
};

Color FromArgb(uint32_t argb)
{
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f};
}

Color Lerp(const Color& a, const Color& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Color operator*(const Color& a, const Color& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}

float Saturate(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 result;
    D3DXVec3Normalize(&result, &v);
    return result;
}

D3DXVECTOR3 Reflect(const D3DXVECTOR3& i, const D3DXVECTOR3& n)
{
    return i - 2 * D3DXVec3Dot(&i, &n) * n;
}

class WaterPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallHeadlessDevice(direct3D, kSize, kSize);
        if (!device)
            GTEST_SKIP() << "no headless OpenGL";
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->AddStorage(&storage, true);
        storage.files["PLAIN.XML"] = "<Effect><Name>BasicPlain</Name><Condition/><Technique><Name>Plain</Name>"
                                     "<Pass></Pass></Technique></Effect>";
        storage.files["WATERDEPTH.XML"] = TestSupport::ReadFile(QUILLMERE_WATER_DEPTH);
        storage.files["QuillishWater.fx"] = TestSupport::ReadFile(QUILLMERE_WATER_EFFECT);
        ScenePack::Scene pack;
        AddSquareObject(pack, "Water01", Translation(0, 0, kWaterHeight), 60);
        storage.files["pond.sss"] = ScenePackWriter::Serialize(pack);
        scene = std::make_unique<Scene>(device);
        scene->LoadSceneFile("pond.sss", nullptr);

        camera = std::make_unique<Camera>("Camera");
        camera->SetNearPlane(1);
        camera->SetFarPlane(1000);
        camera->SetLocalMatrix(Translation(0, -2, kWaterHeight + kEyeHeight));
        camera->UpdateWorldTransform(ViewerTest::Identity());
        pond = std::make_unique<CWaterfallPond>();
    }
    void TearDown() override
    {
        pond.reset();
        camera.reset();
        scene.reset();
        for (IDirect3DBaseTexture9* texture : textures)
            texture->Release();
        TestSupport::UnbindAll(device);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&storage);
        ReleaseNormalizationCubeMap();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, direct3D);
    }

    IDirect3DTexture9* Solid(uint32_t argb)
    {
        IDirect3DTexture9* texture = TestSupport::MakeArgbTexture(device, 1, 1, {argb});
        textures.push_back(texture);
        return texture;
    }
    IDirect3DCubeTexture9* SolidCube(uint32_t argb)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked{};
            cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0);
            *static_cast<uint32_t*>(locked.pBits) = argb;
            cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        textures.push_back(cube);
        return cube;
    }
    void Tune(const std::string& path, float value) { tuning.GetValueRef(path) = value; }

    // The world point the view ray through the centre of pixel (x, y) meets on the water.
    D3DXVECTOR3 WaterPointAt(int x, int y) const
    {
        D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix(), inverse;
        D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
        const float ndcX = (x + 0.5f) / kSize * 2 - 1, ndcY = 1 - (y + 0.5f) / kSize * 2;
        D3DXVECTOR3 nearPoint, farPoint;
        const D3DXVECTOR3 nearNdc(ndcX, ndcY, 0), farNdc(ndcX, ndcY, 1);
        D3DXVec3TransformCoord(&nearPoint, &nearNdc, &inverse);
        D3DXVec3TransformCoord(&farPoint, &farNdc, &inverse);
        const float t = (kWaterHeight - nearPoint.z) / (farPoint.z - nearPoint.z);
        return nearPoint + (farPoint - nearPoint) * t;
    }

    // The water square with the squares "Above" and "Below" 3 above and 3 below it, both drawn from either
    // side, after `edit` changed the pack; the camera 20 above the water, looking down.
    std::unique_ptr<Scene> SidesScene(float aboveSize, float belowSize,
                                      const std::function<void(ScenePack::Scene&)>& edit = {})
    {
        ScenePack::Scene pack;
        AddSquareObject(pack, "Water01", Translation(0, 0, kWaterHeight), 60);
        AddSquareObject(pack, "Above", Translation(0, 0, kWaterHeight + 3), aboveSize);
        AddSquareObject(pack, "Below", Translation(0, 0, kWaterHeight - 3), belowSize);
        if (edit)
            edit(pack);
        storage.files["sides.sss"] = ScenePackWriter::Serialize(pack);
        auto sides = std::make_unique<Scene>(device);
        sides->LoadSceneFile("sides.sss", nullptr);
        for (const char* name : {"Above", "Below"})
            sides->FindGeomObject(name)->GetMesh(0)->SetCullMode(D3DCULL_NONE);
        camera->SetLocalMatrix(Translation(0, 0, kWaterHeight + 20));
        camera->UpdateWorldTransform(ViewerTest::Identity());
        return sides;
    }
    // The reflective water over that scene, with images of the view's size and the given clip plane shift;
    // false when it fell back to the simple water.
    bool InitWater(ShallowWater& water, Scene& sides, float shift)
    {
        for (const char* size : {"Width", "Height"}) {
            tuning.GetValueRef(std::string("Water.ReflectionTexture.Hi.") + size) = kSize;
            tuning.GetValueRef(std::string("Water.RefractionTexture.Hi.") + size) = kSize;
            tuning.GetValueRef(std::string("Water.DepthTexture.Hi.") + size) = kSize;
        }
        water.SetEffectFileName("QuillishWater.fx");
        water.SetEffectWaterObject(sides.FindGeomObject("Water01"));
        water.SetSimpleWaterObject(sides.FindGeomObject("Water01"));
        water.Init(tuning, "Water");
        water.SetClipPlaneShift(shift);
        return water.GetQualityMode() == 2;
    }
    // The images of the water under the camera, with the squares lit by a white ambient light alone.
    void RenderImages(ShallowWater& water)
    {
        CDeviceStateManager::GetInstance()->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        camera->Apply(device);
        water.RenderTextures(*camera);
    }

    static constexpr float kEyeHeight = 10;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    TestSupport::EffectStorage storage;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<CWaterfallPond> pond;
    TuningControl tuning;
    std::vector<IDirect3DBaseTexture9*> textures;
};

TEST_F(WaterPixels, AnEmptyDepthPassLeavesOneEverywhere)
{
    pond->SetEffectFileName("QuillishWater.fx");
    pond->SetWaterObject(*scene->FindGeomObject("Water01"));
    pond->SetDepthTextureSize(32, 32);
    ASSERT_EQ(pond->InitDepthTexture(), D3D_OK);
    pond->SetCamera(camera.get());
    pond->Render();
    IDirect3DTexture9* depth = pond->GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    D3DSURFACE_DESC desc{};
    depth->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_R16F);
    const std::vector<float> values = ReadHalfTexture(device, depth);
    ASSERT_EQ(values.size(), 32u * 32u);
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0f), 32 * 32);
}

TEST_F(WaterPixels, TheSurfaceShowsTheShadingFormula)
{
    const uint32_t bumpTexel = 0xFFC060F0, reflectionTexel = 0xFF40C020, environmentTexel = 0xFFC02040,
                   refractionTexel = 0xFF2080C0, specularTexelSet = 0xFF101820;
    Tune("Water.Bump.TexCoord.Tile", 1);
    Tune("Water.Reflection.Intensity", 0.5f);
    Tune("Water.Reflection.FresnelPow", 2);
    Tune("Water.Reflection.PlanarVsCubemapFactor", 0.5f);
    for (const char* channel : {"R", "G", "B"})
        Tune(std::string("Water.Reflection.Color.") + channel, 0.9f);
    Tune("Water.Refraction.Attenuation", 1.5f);
    Tune("Water.Refraction.FogColor.R", 0);
    Tune("Water.Refraction.FogColor.G", 0.2f);
    Tune("Water.Refraction.FogColor.B", 0.6f);
    Tune("Water.Refraction.ShadeColor.R", 1);
    Tune("Water.Refraction.ShadeColor.G", 0.8f);
    Tune("Water.Refraction.ShadeColor.B", 1);
    Tune("Fog.WaterDensity", 0.02f);
    Tune("Fog.Color.r", 1);
    Tune("Fog.Color.g", 0.5f);
    Tune("Fog.Color.b", 0);
    Tune("Water.ClipPlaneShift", 3);

    pond->SetEnvironmentTexture(SolidCube(environmentTexel));
    pond->SetBumpTexture(Solid(bumpTexel), 0);
    pond->SetEffectFileName("QuillishWater.fx");
    pond->SetWaterObject(*scene->FindGeomObject("Water01"));
    pond->SetDepthTextureSize(kSize, kSize);
    pond->InitDepthTexture();
    pond->SetSpecularTexture(Solid(specularTexelSet));
    pond->SetDiffuseTexture(Solid(0xFFFFFFFF));
    pond->SetRefractionTexture(Solid(refractionTexel));
    pond->SetReflectionTexture(Solid(reflectionTexel));
    pond->SetOptions(true, false);
    pond->SetRefraction(true);
    pond->RegisterTuning("Water", &tuning);
    pond->SetCamera(camera.get());
    // A specular texture that stays null samples as opaque black, as Direct3D 9's does: it adds nothing.
    for (const uint32_t specularTexel : {specularTexelSet, 0xFF000000u}) {
        if (specularTexel != specularTexelSet)
            pond->SetSpecularTexture(nullptr);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        pond->Render();
        ASSERT_NE(pond->GetEffect(), nullptr) << pond->GetCompileErrors();
        const std::vector<uint32_t> drawn = TestSupport::ReadRenderTarget(device);

        // Steps 1 to 14 with uniform textures: where they are sampled does not matter, the view ray does.
        const Color bump = FromArgb(bumpTexel);
        const D3DXVECTOR3 n = Normalized(D3DXVECTOR3(bump.r, bump.g, bump.b) * 3 * 2 - D3DXVECTOR3(3, 3, 3));
        const D3DXVECTOR3 nr = Normalized(D3DXVECTOR3(n.x * 0.5f, n.y * 0.5f, n.z));
        const D3DXVECTOR3 eye = camera->GetWorldPosition();
        for (const auto& [x, y] : {std::pair{32, 32}, {4, 4}, {60, 6}, {8, 59}, {50, 40}}) {
            const D3DXVECTOR3 toPoint = WaterPointAt(x, y) - eye;
            const float d2 = D3DXVec3Dot(&toPoint, &toPoint);
            const D3DXVECTOR3 e = toPoint / std::sqrt(d2);
            const D3DXVECTOR3 r = Reflect(e, nr);
            const Color reflection = Lerp(FromArgb(reflectionTexel), FromArgb(environmentTexel), Saturate(r.z * 0.5f)) *
                                     Color{0.9f, 0.9f, 0.9f};
            const float k = Saturate(std::exp(-1.5f * 1.0f));  // the depth texture holds 1 where nothing lies below
            const Color refraction = Lerp(Color{0, 0.2f, 0.6f}, FromArgb(refractionTexel), k) * Color{1, 0.8f, 1};
            const float fresnel = std::pow(Saturate(D3DXVec3Dot(&r, &e)), 2.0f) * 0.85741376962f + 0.14258623038f;
            const Color water = Lerp(refraction, reflection, fresnel);
            const float fog = 1 / std::exp(d2 * 0.02f * 0.02f);
            const Color specular = FromArgb(specularTexel);
            Color expected = Lerp(Color{1, 0.5f, 0}, water, fog);
            expected = {expected.r + specular.r, expected.g + specular.g, expected.b + specular.b};

            const Color actual = FromArgb(drawn[size_t(y) * kSize + size_t(x)]);
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y) +
                         (specularTexel == specularTexelSet ? "" : ", no specular texture"));
            EXPECT_NEAR(actual.r, Saturate(expected.r), 2.5 / 255);
            EXPECT_NEAR(actual.g, Saturate(expected.g), 2.5 / 255);
            EXPECT_NEAR(actual.b, Saturate(expected.b), 2.5 / 255);
        }
    }
}

// Texels whose red (shift 16) or blue (shift 0) channel is bright.
size_t TexelsBrightIn(const std::vector<uint32_t>& texels, int shift)
{
    return static_cast<size_t>(std::count_if(texels.begin(), texels.end(),
                                             [shift](uint32_t texel) { return ((texel >> shift) & 0xFF) > 128; }));
}

TEST_F(WaterPixels, TheReflectionShowsWhatStandsAboveTheWaterOnly)
{
    // A small square above the water and a large one below it, both given to the reflection: its clip plane
    // keeps only what stands above the water.
    const std::unique_ptr<Scene> sides = SidesScene(4, 12);
    for (const auto& [shift, low, high] : {std::tuple{0.5f, 10u, 60u}, {100.0f, 150u, 600u}}) {
        ShallowWater water;
        ASSERT_TRUE(InitWater(water, *sides, shift));
        for (const char* name : {"Above", "Below"})
            water.AddAbovewaterObject(sides->FindGeomObject(name));
        RenderImages(water);
        // The small square covers about 5 x 6 texels of the mirrored view, the large one about 13 x 17.
        const size_t reflected =
            TexelsBrightIn(TestSupport::ReadTexture(device, water.GetReflectionTarget().GetTexture()), 16);
        EXPECT_GT(reflected, low) << "clip plane shift " << shift;
        EXPECT_LT(reflected, high) << "clip plane shift " << shift;
        TestSupport::UnbindAll(device);
    }
}

TEST_F(WaterPixels, TheRefractionShowsWhatLiesBelowTheWaterAndTheReflectionWhatStandsAbove)
{
    // A red square above the water and a blue one below it, both in both lists as the banks are. Their
    // materials are lit with alpha 0: opaque all the same. The clip planes, not the lists, part them.
    constexpr int kRed = 16, kBlue = 0;
    const std::unique_ptr<Scene> sides = SidesScene(12, 12, [](ScenePack::Scene& pack) {
        for (ScenePack::Material& material : *pack.mutable_material()) {
            const bool above = material.name() == "AboveMaterial0", below = material.name() == "BelowMaterial0";
            ScenePackWriter::SetColor(material.mutable_ambient(), above ? 1 : 0, 0, below ? 1 : 0, 0);
        }
    });
    // With a clip plane shift of 0.5 each image keeps its own side; at 100 both planes pass both squares, and
    // each image shows the square nearer its camera, covering the other.
    for (const auto& [shift, refracted, reflected] : {std::tuple{0.5f, kBlue, kRed}, {100.0f, kRed, kBlue}}) {
        ShallowWater water;
        ASSERT_TRUE(InitWater(water, *sides, shift));
        for (const char* name : {"Above", "Below"}) {
            water.AddUnderwaterObject(sides->FindGeomObject(name));
            water.AddAbovewaterObject(sides->FindGeomObject(name));
        }
        RenderImages(water);
        const std::vector<uint32_t> refraction =
            TestSupport::ReadTexture(device, water.GetRefractionTarget().GetTexture());
        const std::vector<uint32_t> reflection =
            TestSupport::ReadTexture(device, water.GetReflectionTarget().GetTexture());
        SCOPED_TRACE("clip plane shift " + std::to_string(shift));
        // Either square covers about 15 x 15 texels of either view.
        EXPECT_GT(TexelsBrightIn(refraction, refracted), 150u);
        EXPECT_EQ(TexelsBrightIn(refraction, reflected), 0u);
        EXPECT_GT(TexelsBrightIn(reflection, reflected), 150u);
        EXPECT_EQ(TexelsBrightIn(reflection, refracted), 0u);
        TestSupport::UnbindAll(device);
    }
}

// Texels within `tolerance` of `argb` in each of red, green and blue.
size_t TexelsNear(const std::vector<uint32_t>& texels, uint32_t argb, int tolerance)
{
    return static_cast<size_t>(std::count_if(texels.begin(), texels.end(), [&](uint32_t texel) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((texel >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }));
}

TEST_F(WaterPixels, TheReflectionShowsTheSkyBoxOverTheTunedBackgroundSmoothedByTheTunedLevel)
{
    // The scene's set-up with a sky box scene: a red square high over the water, the rest of the mirrored
    // view in the tuned background colour, the edge between them softened by the tuned blur level.
    const std::unique_ptr<Scene> pond = SidesScene(4, 4);
    ScenePack::Scene skyPack;
    AddSquareObject(skyPack, "Skybox01", Translation(0, 0, kWaterHeight + 40), 60);
    // Opaque where the sky draws blended.
    ScenePackWriter::SetColor(skyPack.mutable_material(0)->mutable_ambient(), 1, 0, 0, 1);
    ScenePackWriter::SetColor(skyPack.mutable_material(0)->mutable_diffuse(), 0, 0, 0, 1);
    storage.files["sky.sss"] = ScenePackWriter::Serialize(skyPack);
    Scene sky(device);
    sky.LoadSceneFile("sky.sss", nullptr);
    sky.FindGeomObject("Skybox01")->GetMesh(0)->SetCullMode(D3DCULL_NONE);
    for (const char* size : {"Width", "Height"}) {
        Tune(std::string("Water.ReflectionTexture.Hi.") + size, kSize);
        Tune(std::string("Water.RefractionTexture.Hi.") + size, kSize);
        Tune(std::string("Water.DepthTexture.Hi.") + size, kSize);
    }
    Tune("Water.ReflectionTexture.BackgroundColor.r", 0);
    Tune("Water.ReflectionTexture.BackgroundColor.g", 0.5f);
    Tune("Water.ReflectionTexture.BackgroundColor.b", 1);
    // A spread of about two texels of these small images.
    Tune("Water.ReflectionTexture.Smooth.TotalBlur", 300);
    Tune("Water.ReflectionTexture.Smooth.Size", kSize);
    ShallowWater water;
    WaterSetupResult result;
    WaterSetupInputs inputs;
    inputs.mainScene = pond.get();
    inputs.skyboxScene = &sky;
    inputs.tuning = &tuning;
    ASSERT_TRUE(SetUpWater(water, inputs, result));
    ASSERT_EQ(water.GetQualityMode(), 2);
    RenderImages(water);

    constexpr uint32_t kSky = 0xFFFF0000, kBackground = 0xFF0080FF;
    CRenderToTexture& target = water.GetReflectionTarget();
    const std::vector<uint32_t> mirrored = TestSupport::ReadTexture(device, target.GetTexture());
    const size_t skyTexels = TexelsNear(mirrored, kSky, 2), backgroundTexels = TexelsNear(mirrored, kBackground, 2);
    EXPECT_GT(skyTexels, size_t(kSize * kSize / 8));
    EXPECT_GT(backgroundTexels, size_t(kSize * kSize / 8));
    EXPECT_EQ(skyTexels + backgroundTexels, size_t(kSize * kSize)) << "a sharp edge before the blur";
    // Texels of neither colour lie along the blurred edge: many at the tuned level, none at a low one. The
    // blur is run as the water's frame runs it, without drawing the surface.
    CRandomBlur* blur = water.GetReflectionBlur();
    ASSERT_NE(blur, nullptr);
    const auto blurredEdge = [&] {
        blur->SetSource(target.GetTexture());
        blur->SetSourceChanged();
        const std::vector<uint32_t> blurred = TestSupport::ReadTexture(device, blur->Render());
        return blurred.size() - TexelsNear(blurred, kSky, 8) - TexelsNear(blurred, kBackground, 8);
    };
    const size_t wide = blurredEdge();
    tuning.GetValueRef("Water.ReflectionTexture.Smooth.TotalBlur") = 2;
    tuning.ChangeValue("Water.ReflectionTexture.Smooth.TotalBlur", 2);
    const size_t narrow = blurredEdge();
    EXPECT_GT(wide, size_t(kSize));
    EXPECT_EQ(narrow, 0u);
    result = {};
    TestSupport::UnbindAll(device);
}

TEST_F(WaterPixels, ANormalMapsSlopeIsItsSteepestNormalsAndUnboundedWhereNotKnown)
{
    // (0.5, 0, 0.5) and (0, -0.25, 0.75) encoded as 2 c - 1 in red, green and blue.
    const auto encode = [](float x, float y, float z) {
        const auto byte = [](float v) { return uint32_t(std::lround((v + 1) / 2 * 255)); };
        return 0xFF000000u | byte(x) << 16 | byte(y) << 8 | byte(z);
    };
    IDirect3DTexture9* map =
        TestSupport::MakeArgbTexture(device, 2, 1, {encode(0.5f, 0, 0.5f), encode(0, -0.25f, 0.75f)});
    const float slope = NormalMapSlope(map);
    EXPECT_GE(slope, 1.0f);
    EXPECT_LT(slope, 1.05f);
    IDirect3DTexture9* flat = TestSupport::MakeArgbTexture(device, 2, 1, {encode(0, 0, 1), encode(1, 0, 0)});
    EXPECT_EQ(NormalMapSlope(flat), std::numeric_limits<float>::infinity());
    IDirect3DTexture9* packed = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &packed, nullptr), D3D_OK);
    EXPECT_EQ(NormalMapSlope(packed), std::numeric_limits<float>::infinity());
    EXPECT_EQ(NormalMapSlope(nullptr), std::numeric_limits<float>::infinity());
    for (IDirect3DTexture9* texture : {map, flat, packed})
        texture->Release();
}

// Clears the texture outside `keep` to magenta.
void SpoilOutside(IDirect3DDevice9* device, IDirect3DTexture9* texture, const RECT& keep)
{
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* saved = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    device->GetRenderTarget(0, &saved);
    device->SetRenderTarget(0, surface);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    const auto w = LONG(desc.Width), h = LONG(desc.Height);
    const D3DRECT bands[] = {{0, 0, w, keep.top},
                             {0, keep.bottom, w, h},
                             {0, keep.top, keep.left, keep.bottom},
                             {keep.right, keep.top, w, keep.bottom}};
    device->Clear(4, bands, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    device->SetRenderTarget(0, saved);
    saved->Release();
    surface->Release();
}

TEST_F(WaterPixels, TheSurfaceReadsNothingOfTheReflectionBeyondThePartDrawn)
{
    // A pond with steep ripples, seen across from beyond its edge, fills the bottom of the view; only the rows
    // of the reflection that it can reach through the ripples are drawn. Whatever the rest of the image holds,
    // the picture is the same, also after the image was made anew.
    const std::unique_ptr<Scene> sides = SidesScene(20, 4);
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, 1.5f);
    camera->SetLocalMatrix(tilt * Translation(0, -70, kWaterHeight + 25));
    camera->UpdateWorldTransform(ViewerTest::Identity());
    Tune("Water.Reflection.Intensity", 0.06f);
    Tune("Water.Reflection.FresnelPow", 1);
    Tune("Water.Reflection.PlanarVsCubemapFactor", 0);
    for (const char* channel : {"R", "G", "B"})
        Tune(std::string("Water.Reflection.Color.") + channel, 1);
    // Unblurred: how far the blur gathers from has tests of its own.
    Tune("Water.ReflectionTexture.Smooth.TotalBlur", 0);
    const auto encode = [](float x, float y) {
        const D3DXVECTOR3 n = Normalized(D3DXVECTOR3(x, y, 1));
        const auto byte = [](float v) { return uint32_t(std::lround((v + 1) / 2 * 255)); };
        return 0xFF000000u | byte(n.x) << 16 | byte(n.y) << 8 | byte(n.z);
    };
    ShallowWater water;
    IDirect3DTexture9* ripples = TestSupport::MakeArgbTexture(device, 2, 1, {encode(0, 1.5f), encode(0, -1.5f)});
    textures.push_back(ripples);
    water.SetBumpTexture(ripples);
    water.SetEnvironmentTexture(SolidCube(0xFF2040C0));
    ASSERT_TRUE(InitWater(water, *sides, 0.5f));
    ASSERT_EQ(water.GetReflectionBlur(), nullptr);
    water.AddAbovewaterObject(sides->FindGeomObject("Above"));

    constexpr uint32_t kBackground = 0xFF123456;
    const auto picture = [&](bool spoiled) {
        RenderImages(water);
        if (spoiled)
            SpoilOutside(device, water.GetReflectionTarget().GetTexture(),
                         TexelRect(water.GetReflectionRead(), kSize, kSize));
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        water.Render();
        return TestSupport::ReadRenderTarget(device);
    };
    const std::vector<uint32_t> plain = picture(false);
    // As after a device reset: the reflection's texture is made anew.
    water.GetReflectionTarget().OnLostDevice();
    const std::vector<uint32_t> spoiled = picture(true);
    const RECT read = TexelRect(water.GetReflectionRead(), kSize, kSize);
    EXPECT_LT(read.bottom - read.top, LONG(kSize * 3 / 4)) << "most of the image is read";
    const auto drawn = std::count_if(plain.begin(), plain.end(), [](uint32_t pixel) { return pixel != kBackground; });
    EXPECT_GT(drawn, long(kSize * kSize / 32)) << "no pond";
    EXPECT_LT(drawn, long(kSize * kSize / 2)) << "no sky above the pond";
    EXPECT_EQ(plain, spoiled);
}

TEST_F(WaterPixels, AfterAResetTheBlurredReflectionComesFromTheImageMadeAnew)
{
    const std::unique_ptr<Scene> sides = SidesScene(20, 4);
    Tune("Water.ReflectionTexture.Smooth.TotalBlur", 30);
    Tune("Water.ReflectionTexture.Smooth.Size", kSize);
    ShallowWater water;
    ASSERT_TRUE(InitWater(water, *sides, 0.5f));
    ASSERT_NE(water.GetReflectionBlur(), nullptr);
    water.AddAbovewaterObject(sides->FindGeomObject("Above"));
    const auto frame = [&] {
        RenderImages(water);
        water.Render();
        return TestSupport::ReadTexture(device, water.GetReflectionTexture());
    };
    const std::vector<uint32_t> before = frame();
    // A device reset releases the image; the next frame makes it anew.
    water.GetReflectionTarget().OnLostDevice();
    EXPECT_EQ(frame(), before);
}

}  // namespace
}  // namespace WaterTest

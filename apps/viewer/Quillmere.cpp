/*
 * Builds the scene and drives each frame for the screensaver application: a main scene and a
 * skybox scene, cameras, sounds, skybox, grass, an environment cube, water, sun rays, a waterfall
 * and leaves. Grass and water reach the frame through small wrapper classes given to SetGrassPass
 * and SetWaterPass, and DeleteScene clears each pass before the object it refers to. UpdateFrame
 * fades visibility, sound and music in over the opening seconds. RenderScene then draws the
 * off-screen targets, the skybox, water, scene, grass, leaves and overlay in a fixed order. Many
 * values come from the tuning tree, and some of them are read only on the first frame.
 */
#include "viewer/Quillmere.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "Effects/Effect.h"
#include "Effects/Material.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DebugTexture.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/SceneView.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningText.h"
#include "Sound/MusicPlayer.h"

namespace {

using Platform::D3D9::ScopedPerfEvent;

// The sounds and music rise over the first seconds of the run.
constexpr float kOpeningFadeSeconds = 3.0f;

// The frame's view of the grass controller.
class CGrassPass final : public IGrassPass {
public:
    explicit CGrassPass(GrassController& grass) : m_grass(grass) {}
    void SetFogSettings(const DXUtil::FogSettings& fog) override
    {
        // Copies the shared fog fields into the grass's own parameter type, casting the mode to a
        // 32-bit integer.
        GrassFogParams params;
        params.color = fog.color;
        params.mode = static_cast<int32_t>(fog.mode);
        params.density = fog.density;
        params.linearStart = fog.start;
        params.linearEnd = fog.end;
        m_grass.SetFog(params);
    }
    void Render() override { m_grass.Render(); }
    void RecreateLayers(int graphicsQuality) override { m_grass.RecreateLayers(graphicsQuality); }

private:
    GrassController& m_grass;
};

// The frame's view of the pond's water.
class CWaterPass final : public IWaterPass {
public:
    explicit CWaterPass(ShallowWater& water) : m_water(water) {}
    void RenderTextures(Camera* camera) override
    {
        // When there is no current camera, the water's textures are not rendered that frame.
        if (camera != nullptr)
            m_water.RenderTextures(*camera);
    }
    void SetFogColor(float r, float g, float b) override { m_water.SetFogColor(r, g, b); }
    void Render() override { m_water.Render(); }

private:
    ShallowWater& m_water;
};

}  // namespace

// The waterfall is created up front, and InitWaterfall makes a new one if DeleteScene has reset
// it.
CQuillmere::CQuillmere(const std::string& commandLine)
    : CScreensaverApp(commandLine), m_pWaterfall(std::make_unique<CWaterfall>())
{
    m_strProductName = kProductName;
    m_strProductTitle = m_strProductName + " 3D Screensaver";
    m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
    m_strProductKey = "quillmere";
    m_strVersion = "1.0";
}

CQuillmere::~CQuillmere() = default;

void CQuillmere::DeleteScene()
{
    // The sky turn wraps an object of the skybox scene, so it goes before that scene is released
    // at the end.
    m_pSkyTurn.reset();
    // Cleared so that RenderSkybox looks the object up again in the next skybox scene.
    m_pSkybox = nullptr;
    m_pWaterfall.reset();
    DeleteGrass();
    // The water and what its set-up took out of the scene go while the scenes are still there.
    SetWaterPass(nullptr);
    m_pWaterPass.reset();
    m_pShallowWater.reset();
    // The water set-up record returns to its defaults along with the water it described.
    m_WaterSetup = {};
    // The leaves' geometry uses the scene's materials, so it goes while the scene is still there.
    m_pLeavesManager.reset();
    m_pEnvironmentTexture = nullptr;
    m_pBumpTexture = nullptr;
    m_pSkyboxScene.reset();
}

void CQuillmere::OnEffectUpdate(std::weak_ptr<Effect> effect)
{
    const std::shared_ptr<Effect> compiled = effect.lock();
    // The rfind at position 0 is a prefix test. The flag is cleared once m_Tuning.NotifyAll() has
    // run in RenderWaterfallTargets, so any number of recompiled waterfall effects cause at most
    // one notify per frame.
    if (compiled && compiled->GetName().rfind("Waterfall", 0) == 0)
        m_bTuningRefreshPending = true;
}

void CQuillmere::InitDefaultSettings()
{
    CScreensaverApp::InitDefaultSettings();
    // The defaults depend on the first adapter's vendor, the pixel shader version and the video
    // memory in MiB; for example, 268435456 bytes gives 256. The base class defaults are set first
    // and these overwrite them.
    const SceneSetup::TDisplayDefaults defaults = SceneSetup::DisplayDefaultsFor(
        m_Adapters[0].identifier.VendorId, m_d3dCaps.PixelShaderVersion, GetVideoMemory() / (1024 * 1024));
    const std::pair<const char*, int> values[] = {{"GraphicsQuality", defaults.graphicsQuality},
                                                  {"UseDesktopRes", defaults.useDesktopResolution ? 1 : 0},
                                                  {"ModeWidth", defaults.width},
                                                  {"ModeHeight", defaults.height},
                                                  {"ModeFormat", defaults.format},
                                                  {"MusicVolumePercentage", 60},
                                                  {"SoundsVolumePercentage", 100}};
    for (const auto& [name, value] : values)
        m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value);
}

HRESULT CQuillmere::UpdateFrame()
{
    // During the first 3 seconds, visibility follows a quarter sine wave and the sounds rise
    // linearly. At t = 1.5, x = 0.5, so visibility is sin(π/4) ≈ 0.71 and the sounds volume is 50.
    const float t = static_cast<float>(m_LocalTimer.GetTime());
    if (t < kOpeningFadeSeconds) {
        const float x = t / kOpeningFadeSeconds;
        m_fSceneVisibility = std::sin(x * std::numbers::pi_v<float> / 2);
        if (m_bSoundsOn)
            SetSoundsVolume(static_cast<int>(x * 100), false);
        if (m_bMusicOn)
            FadeInMusic();
    } else if (m_Tuning.GetValueRef("ControlledCamera.Enable") <= 0) {
        SetSoundsVolume(static_cast<int>(m_CameraSelector.GetFadeFactor() * 100), false);
    }
    // This is called on every frame.
    StartAmbientSounds();
    if (m_pMusicPlayer)
        m_pMusicPlayer->Update();
    return S_OK;
}

// The music follows the opening fade; the player starts silent once, on the first of these frames after
// the first picture. The fade's clock stands until that picture is drawn, which can take seconds, and a
// track started before it would play on unheard.
void CQuillmere::FadeInMusic()
{
    // The music's share tracks the scene's visibility, and MusicVolumeAt turns it into a
    // percentage.
    m_fMusicShare = m_fSceneVisibility;
    SetMusicVolume(MusicVolumeAt(m_fMusicShare));
    // The volume is updated on every opening frame, but the track is started only once, after the
    // first frame has been rendered.
    if (!m_bFirstMusic || !m_bFirstFrameRendered)
        return;
    // Starting at 0 keeps the track silent until the following fade frames raise its volume.
    SetMusicVolume(0);
    // A single repeating track is played when UsePlaylist is 0.
    StartMusic(GetIntSetting("UsePlaylist") == 0);
    m_bFirstMusic = false;
}

void CQuillmere::SetMusicVolume(int percent)
{
    // Without a music player, volume and playback requests do nothing.
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetMusicVolume(percent);
}

void CQuillmere::StartMusic(bool repeatTrack)
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Play(repeatTrack, false);
}

void CQuillmere::LoadScene()
{
    // This must come first: it sets the water mode and the quality switches that InitWater, the
    // sun rays and the leaves read below.
    InitQualityFlags();
    m_pMainScene = new Scene(m_pd3dDevice);
    m_pSkyboxScene = std::make_unique<Scene>(m_pd3dDevice);
    LogPrintf(g_Log, "Loading scene...\n");
    // Sound packs are included only when DisableSound is 0. The count of packs is added to the
    // loading total.
    m_nLoadingTotal += SceneSetup::ParseScenePacks(*m_pMainScene, *m_pSkyboxScene, GetIntSetting("DisableSound") == 0);
    // The scene's materials are read without bump maps.
    DisableBumpMaps();
    m_pMainScene->LoadSceneFile(SceneSetup::kMainPack, static_cast<Scene::CLoadingProgressHandler*>(this));
    m_pMainScene->GetRoot()->UpdateTransforms();
    LogPrintf(g_Log, "Init cameras\n");
    InitCameras();
    LogPrintf(g_Log, "Init sounds\n");
    InitSounds();
    LogPrintf(g_Log, "Init skybox\n");
    InitSkybox();
    LogPrintf(g_Log, "Init grass\n");
    InitGrass();
    // The environment cube is loaded before InitWater and InitWaterfall, which both take it.
    // InitWater also makes the bump texture that InitWaterfall uses.
    m_pEnvironmentTexture = TComRef<IDirect3DCubeTexture9>::Adopt(DXUtil::LoadEnvironmentCube());
    LogPrintf(g_Log, "Init water\n");
    InitWater();
    LogPrintf(g_Log, "Init sun rays\n");
    // At a quality without sun rays, the scene's ray objects are hidden instead.
    if (m_quality.sunRays)
        InitSunRays();
    else
        SceneSetup::HideSunRays(*m_pMainScene);
    m_Tuning.Register3("BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B",
                       [this](float r, float g, float b) { m_ClearColor = SceneTuning::OpaqueColor(r, g, b); });
    m_pMainScene->RegisterTuning(&m_Tuning, "Scene.");
    InitWaterfall();
    SceneSetup::DisableFoliageBlending(*m_pMainScene);
    m_pSkyTurn =
        std::make_unique<SceneSetup::CSkyTurn>(m_pSkyboxScene->FindObject(SceneSetup::kSkyBox, Object::kPlainObject));
    // The tree keeps the binding after the scene went.
    m_Tuning.Register("Skybox.RotationAngle", [this](float angle) {
        // The binding outlives the scene, so the sky turn may already be gone when it is called.
        if (m_pSkyTurn)
            m_pSkyTurn->Turn(angle);
    });
    // Leaves are built only when the quality switches allow them.
    if (m_quality.leaves) {
        LogPrintf(g_Log, "Init leaves\n");
        InitLeaves();
    }
}

void CQuillmere::InitQualityFlags()
{
    m_quality = SceneSetup::QualitySwitchesFor(GetIntSetting("GraphicsQuality"));
    m_bFullSizeTextures = m_quality.fullSizeTextures ? 1 : 0;
    // Water mode 2 is nonzero, so InitWater loads a bump texture and RenderWater does not skip the
    // water.
    m_nWaterMode = 2;
}

void CQuillmere::InitCameras()
{
    AddSceneCameras(*m_pMainScene, m_CameraSelector, m_fPictureAspect,
                    m_Tuning.GetValueRef("ControlledCamera.NearPlane"),
                    m_Tuning.GetValueRef("ControlledCamera.FarPlane"));
    ApplyInitialCameraGroup();
}

void CQuillmere::ApplyInitialCameraGroup()
{
    const int group = TuningText::TruncateToInt(m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup"));
    // Only values from 1 to the group count reach the selector; zero, negative or larger values
    // leave the group unchanged. This also runs whenever a CameraSelector value changes.
    if (group > 0 && static_cast<size_t>(group) <= m_CameraSelector.GetGroupCount())
        m_CameraSelector.SetGroupIndex(group - 2);
}

void CQuillmere::InitSkybox()
{
    SceneSetup::LoadSkybox(*m_pSkyboxScene, m_quality.highResolutionSky,
                           static_cast<Scene::CLoadingProgressHandler*>(this),
                           static_cast<Map::CTextureSizeModifier*>(this));
}

void CQuillmere::InitGrass()
{
    // The controller reads its tuning under "Grass" and its ambient colour under "Ambient.Grass".
    m_pGrassController = std::make_unique<GrassController>(m_pMainScene, &m_d3dCaps, &m_Tuning, "Grass",
                                                           GetIntSetting("GraphicsQuality"), "Ambient.Grass");
    m_pGrassPass = std::make_unique<CGrassPass>(*m_pGrassController);
    SetGrassPass(m_pGrassPass.get());
}

// The frame's pass holds the controller, so it goes first.
void CQuillmere::DeleteGrass()
{
    SetGrassPass(nullptr);
    m_pGrassPass.reset();
    m_pGrassController.reset();
}

// The pond's water; without "Water01" there is none, and the frame draws no water.
void CQuillmere::InitWater()
{
    // With water mode 0 there is no bump texture, and InitWaterfall receives a null one.
    if (m_nWaterMode != 0)
        m_pBumpTexture = TComRef<IDirect3DTexture9>::Adopt(DXUtil::LoadBumpTexture());
    m_pShallowWater = std::make_unique<ShallowWater>();
    const WaterSetupInputs inputs{
        m_pMainScene, m_pSkyboxScene.get(), m_nWaterMode, m_pEnvironmentTexture.Get(), m_pBumpTexture.Get(), &m_Tuning};
    // When the set-up fails, the water object is dropped and no water pass is set.
    if (!SetUpWater(*m_pShallowWater, inputs, m_WaterSetup)) {
        m_pShallowWater.reset();
        return;
    }
    m_pWaterPass = std::make_unique<CWaterPass>(*m_pShallowWater);
    SetWaterPass(m_pWaterPass.get());
}

// The rays' tuning callbacks hold the pool, so it stays with the application object.
void CQuillmere::InitSunRays()
{
    m_pSunRays = std::make_unique<CSunRays>();
    SunRaySetup::SetUpBillboards(*m_pMainScene, m_OverlayQueue, *m_pSunRays);
    SunRaySetup::BindTuning(*m_pSunRays, m_Tuning);
}

void CQuillmere::InitWaterfall()
{
    if (!m_pWaterfall)
        m_pWaterfall = std::make_unique<CWaterfall>();
    // The same scene, device, textures and tuning tree are given on every load.
    m_pWaterfall->Init(*m_pMainScene, m_pd3dDevice, m_pEnvironmentTexture.Get(), m_pBumpTexture.Get(), m_Tuning);
}

void CQuillmere::InitLeaves()
{
    // The manager exists before the groups are read, so AddGroupLeaves has somewhere to add
    // leaves.
    m_pLeavesManager = std::make_unique<LeavesManager>(m_pMainScene);
    m_LeafGroups = LeavesSetup::ReadGroups(*m_pMainScene, LeavesSetup::kLeavesList);
    LeavesSetup::AddGroupLeaves(*m_pLeavesManager, m_LeafGroups, m_Tuning);
    // The fog is bound after the leaves are added, so a shader choice triggered by the fog values
    // can reach the leaves that exist.
    LeavesSetup::BindFogTuning(*m_pLeavesManager, m_Tuning);
}

// The leaves draw blended over the scene, farthest first, with their states undone afterwards.
void CQuillmere::RenderLeaves()
{
    if (!m_pLeavesManager)
        return;
    ScopedPerfEvent event(L"Render_leaves");
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Every state set between this push and the pop is undone after the leaves draw, so the
    // overlay pass sees the earlier states.
    states->PushStates();
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pLeavesManager->Render();
    states->PopStates();
}

void CQuillmere::RenderGrass()
{
    if (!m_pGrass)
        return;
    // The grass fog is read from the tuning tree only on the first call. Later changes to those
    // values do not reach the grass.
    if (!m_bGrassFogRead)
        m_GrassFog = SceneTuning::ReadGrassFog(m_Tuning);
    m_bGrassFogRead = true;
    ScopedPerfEvent event(L"Render_grass");
    m_pGrass->SetFogSettings(m_GrassFog);
    m_pGrass->Render();
}

// The water surface draws unfogged, with the scene's fog colour handed to its own effect.
void CQuillmere::RenderWater()
{
    if (m_nWaterMode == 0 || !m_pWater)
        return;
    // The lights are set up on the device before the water draws.
    if (CLightManager* lights = m_pMainScene->GetLightManager())
        lights->SetupLights(m_pd3dDevice);
    CDeviceStateManager::GetInstance()->SetRenderState(D3DRS_FOGENABLE, FALSE);
    const D3DXCOLOR& fog = m_FrameValues.fogColor;
    m_pWater->SetFogColor(fog.r, fog.g, fog.b);
    m_pWater->Render();
}

void CQuillmere::RenderScene()
{
    if (!m_pMainScene)
        return;
    CDebugInfo::GetInstance()->Clear();
    const bool firstFrame = !m_bFrameValuesRead;
    // The frame values are read from the tuning tree once, on the first frame.
    if (firstFrame)
        m_FrameValues = SceneTuning::ReadFrameValues(m_Tuning);
    m_bFrameValuesRead = true;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    for (DWORD sampler : {0u, 1u})
        states->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(m_FrameValues.mipMapBias));
    states->SetRenderState(D3DRS_AMBIENT, m_FrameValues.ambient);

    Camera* camera = UpdateCamera();

    // The global fog is seeded only on the first frame, but ApplyFog runs on every frame.
    if (firstFrame)
        DXUtil::g_Fog = m_FrameValues.fog;
    ApplyFog();
    // The water's textures and the waterfall's targets are rendered after the camera is applied
    // and before the main scene draws.
    if (m_pWater)
        m_pWater->RenderTextures(camera);
    RenderWaterfallTargets();
    if (m_pSunRays)
        m_pSunRays->Update(camera);
    RenderSkybox();
    m_pMainScene->GetRoot()->UpdateTransforms();
    RenderWater();
    {
        ScopedPerfEvent event(L"Render_scene");
        m_pMainScene->Render();
    }
    // Grass and then leaves draw after the opaque scene, and the overlay queue with the sun rays
    // draws last.
    RenderGrass();
    RenderLeaves();
    ScopedPerfEvent event(L"Render_sun_rays");
    m_OverlayQueue.Render(m_pMainScene->GetView());
}

Camera* CQuillmere::UpdateCamera()
{
    // The black time is taken from the tuning tree on every frame.
    m_CameraSelector.SetBlackTime(m_Tuning.GetValueRef("CameraSelector.BlackTime"));
    if (Camera* next = m_CameraSelector.SwitchCamera())
        m_pMainScene->SetCurrentCamera(next);
    // After the opening fade, visibility follows the camera switch's fade.
    m_fSceneVisibility = m_CameraSelector.GetFadeFactor();
    Camera* camera = m_pMainScene->GetCurrentCamera();
    // There may be no current camera. The caller then receives null and skips the camera-dependent
    // steps.
    if (camera)
        camera->Apply(m_pd3dDevice);
    return camera;
}

void CQuillmere::ApplyFog()
{
    DXUtil::ApplyFog();
}

void CQuillmere::DrawTunedTexture(IDirect3DTexture9* texture, const std::string& prefix)
{
    DrawDebugTexture(&m_Tuning, texture, prefix);
}

void CQuillmere::RecreateGrass()
{
    // The layers are rebuilt at the current quality setting when a Grass.Generation value changes.
    if (m_pGrass)
        m_pGrass->RecreateLayers(GetIntSetting("GraphicsQuality"));
}

void CQuillmere::OnValueChanged(const std::string& path, float)
{
    using SceneTuning::HasPrefix;
    // Paths are dispatched by their first matching prefix. Debug labels are on when
    // Debug.DrawLabels is above 0.
    if (HasPrefix(path, "Debug")) {
        if (m_pMainScene)
            SceneTuning::SetDebugLabels(*m_pMainScene, m_Tuning.GetValueRef("Debug.DrawLabels") > 0);
    } else if (HasPrefix(path, "CameraSelector")) {
        ApplyInitialCameraGroup();
    } else if (HasPrefix(path, "Grass")) {
        if (HasPrefix(path, "Grass.Generation"))
            RecreateGrass();
    } else if (HasPrefix(path, "Sounds")) {
        ApplySoundTuning();
    }
}

void CQuillmere::RenderWaterfallTargets()
{
    ScopedPerfEvent event(L"Render_waterfall_targets");
    if (m_pWaterfall)
        m_pWaterfall->RenderTargets(SceneView(m_pMainScene->GetCurrentCamera(), m_pMainScene->GetLightManager()));
    if (m_bTuningRefreshPending) {
        m_Tuning.NotifyAll();
        m_bTuningRefreshPending = false;
    }
}

void CQuillmere::RenderSkybox()
{
    if (!m_pSkyboxScene)
        return;
    // The skybox object is looked up once and cached until DeleteScene clears it. Without a
    // current camera, no skybox is drawn.
    if (!m_pSkybox)
        m_pSkybox = m_pSkyboxScene->FindGeomObject(SceneSetup::kSkyBox);
    ScopedPerfEvent event(L"Render_skybox");
    if (Camera* camera = m_pMainScene->GetCurrentCamera())
        SceneSetup::DrawSkybox(*m_pSkyboxScene, m_pSkybox, *camera);
}

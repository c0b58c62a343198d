#include "viewer/Quillmere.h"

#include <bit>

#include "Effects/Effect.h"
#include "Effects/Material.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneView.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"

namespace {

// The objects only the grass draws: the surface it grows on and the samples it copies.
constexpr const char* kGrassObjects = "Grass_Surface.*|Grass_Sample.*";

}  // namespace

CQuillmere::CQuillmere(const std::string& commandLine)
    : CScreensaverApp(commandLine), m_pWaterfall(std::make_unique<CWaterfall>())
{
    m_strProductName = "Quillmere";
    m_strProductTitle = m_strProductName + " 3D Screensaver";
    m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
    m_strProductKey = "quillmere";
    m_strVersion = "1.0";
}

CQuillmere::~CQuillmere() = default;

void CQuillmere::DeleteScene()
{
    m_pSkyTurn.reset();
    m_pSkybox = nullptr;
    m_pWaterfall.reset();
    // The water and what its set-up took out of the scene go while the scenes are still there.
    m_pWater.reset();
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
    if (compiled && compiled->GetName().rfind("Waterfall", 0) == 0)
        m_bTuningRefreshPending = true;
}

void CQuillmere::InitDefaultSettings()
{
    CScreensaverApp::InitDefaultSettings();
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
    StartAmbientSounds();
    return S_OK;
}

void CQuillmere::LoadScene()
{
    InitQualityFlags();
    m_pMainScene = new Scene(m_pd3dDevice);
    m_pSkyboxScene = std::make_unique<Scene>(m_pd3dDevice);
    LogPrintf(g_Log, "Loading scene...\n");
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
    m_pEnvironmentTexture = TComRef<IDirect3DCubeTexture9>::Adopt(DXUtil::LoadEnvironmentCube());
    LogPrintf(g_Log, "Init water\n");
    InitWater();
    LogPrintf(g_Log, "Init sun rays\n");
    if (m_quality.sunRays)
        InitSunRays();
    else
        SceneSetup::HideSunRays(*m_pMainScene);
    m_Tuning.Register3(
        "BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B", [this](float r, float g, float b) {
            m_ClearColor = D3DCOLOR_ARGB(255, SceneSetup::BackgroundChannel(r), SceneSetup::BackgroundChannel(g),
                                         SceneSetup::BackgroundChannel(b));
        });
    m_pMainScene->RegisterTuning(&m_Tuning, "Scene.");
    InitWaterfall();
    SceneSetup::DisableFoliageBlending(*m_pMainScene);
    m_pSkyTurn =
        std::make_unique<SceneSetup::CSkyTurn>(m_pSkyboxScene->FindObject(SceneSetup::kSkyBox, Object::kPlainObject));
    m_Tuning.Register("Skybox.RotationAngle", [this](float angle) { m_pSkyTurn->Turn(angle); });
    if (m_quality.leaves) {
        LogPrintf(g_Log, "Init leaves\n");
        InitLeaves();
    }
}

void CQuillmere::InitQualityFlags()
{
    m_quality = SceneSetup::QualitySwitchesFor(GetIntSetting("GraphicsQuality"));
    m_bFullSizeTextures = m_quality.fullSizeTextures ? 1 : 0;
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
    const int group = static_cast<int>(m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup"));
    if (group > 0 && static_cast<size_t>(group) <= m_CameraSelector.GetGroupCount())
        m_CameraSelector.SetGroupIndex(group - 2);
}

void CQuillmere::InitSkybox()
{
    SceneSetup::LoadSkybox(*m_pSkyboxScene, m_quality.highResolutionSky,
                           static_cast<Scene::CLoadingProgressHandler*>(this),
                           static_cast<Map::CTextureSizeModifier*>(this));
}

// Until the grass is built the scene draws without it: the objects only the grass draws stay hidden.
void CQuillmere::InitGrass()
{
    LogPrintf(g_Log, "Grass is not available; the scene draws without it\n");
    SceneSetup::ForEachGeomObject(*m_pMainScene, kGrassObjects,
                                  [](GeomObject* object) { object->SetVisible(false, true); });
}

// The pond's water; without "Water01" there is none, and the frame draws no water.
void CQuillmere::InitWater()
{
    if (m_nWaterMode != 0)
        m_pBumpTexture = TComRef<IDirect3DTexture9>::Adopt(DXUtil::LoadBumpTexture());
    m_pWater = std::make_unique<ShallowWater>();
    const WaterSetupInputs inputs{
        m_pMainScene, m_pSkyboxScene.get(), m_nWaterMode, m_pEnvironmentTexture.Get(), m_pBumpTexture.Get(), &m_Tuning};
    if (!SetUpWater(*m_pWater, inputs, m_WaterSetup))
        m_pWater.reset();
}

// Until the sun rays are built their billboards stay out of the picture.
void CQuillmere::InitSunRays()
{
    LogPrintf(g_Log, "Sun rays are not available; the scene draws without them\n");
    SceneSetup::HideSunRays(*m_pMainScene);
}

void CQuillmere::InitWaterfall()
{
    if (!m_pWaterfall)
        m_pWaterfall = std::make_unique<CWaterfall>();
    m_pWaterfall->Init(*m_pMainScene, m_pd3dDevice, m_pEnvironmentTexture.Get(), m_pBumpTexture.Get(), m_Tuning);
}

void CQuillmere::InitLeaves()
{
    m_pLeavesManager = std::make_unique<LeavesManager>(m_pMainScene);
    std::vector<std::string> lines;
    ReadStringsFile("Leaves.txt", &lines);
    m_LeafGroups = LeavesSetup::MatchGroups(*m_pMainScene, LeavesSetup::ParseGroups(lines));
    LeavesSetup::AddGroupLeaves(*m_pLeavesManager, m_LeafGroups, m_Tuning);
    LeavesSetup::BindFogTuning(*m_pLeavesManager, m_Tuning);
}

// The leaves draw blended over the scene, farthest first, with their states undone afterwards.
void CQuillmere::RenderLeaves()
{
    if (!m_pLeavesManager)
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pLeavesManager->Render();
    states->PopStates();
}

void CQuillmere::ReadFrameValues()
{
    m_bFrameValuesRead = true;
    m_fMipMapBias = m_Tuning.GetValueRef("MipMapLODBias");
    m_AmbientColor = D3DXCOLOR(m_Tuning.GetValueRef("Ambient.r"), m_Tuning.GetValueRef("Ambient.g"),
                               m_Tuning.GetValueRef("Ambient.b"), 1);
}

void CQuillmere::RenderScene()
{
    if (!m_pMainScene)
        return;
    if (!m_bFrameValuesRead)
        ReadFrameValues();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    for (DWORD sampler : {0u, 1u})
        states->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(m_fMipMapBias));
    states->SetRenderState(D3DRS_AMBIENT, m_AmbientColor);

    m_CameraSelector.SetBlackTime(m_Tuning.GetValueRef("CameraSelector.BlackTime"));
    if (Camera* camera = m_CameraSelector.SwitchCamera())
        m_pMainScene->SetCurrentCamera(camera);
    m_fSceneVisibility = m_CameraSelector.GetFadeFactor();
    if (Camera* current = m_pMainScene->GetCurrentCamera())
        current->Apply(m_pd3dDevice);

    RenderWaterfallTargets();
    RenderSkybox();
    m_pMainScene->GetRoot()->UpdateTransforms();
    m_pMainScene->Render();
    RenderLeaves();
    m_OverlayQueue.Render(m_pMainScene->GetView());
}

void CQuillmere::RenderWaterfallTargets()
{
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
    if (!m_pSkybox)
        m_pSkybox = m_pSkyboxScene->FindGeomObject(SceneSetup::kSkyBox);
    if (Camera* camera = m_pMainScene->GetCurrentCamera())
        SceneSetup::DrawSkybox(*m_pSkyboxScene, m_pSkybox, *camera);
}

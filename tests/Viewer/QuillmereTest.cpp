/*
 * Drives the viewer application against a recording device and stored scene packs to check what
 * loading and each frame do: quality switches, tuning-tree bindings, camera groups, fades, fog and
 * the order of render passes. Before each test the fixture rebuilds a main pack with six named
 * objects and three cameras, plus both sky packs; Load then creates a RecordingViewer with quality
 * and sound settings and calls LoadScene. RecordingViewer keeps its volume and music calls as
 * lists. FakeWater and FakeGrass mark in a shared PassTrace how many device calls had been made
 * when they ran, and the tests compare those marks with indices of recorded calls. Tests that load
 * more than once call TearDown and SetUp in between.
 */
#include "viewer/Quillmere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/Material.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Sound/SoundDevice.h"
#include "Support/FakeClock.h"
#include "Support/Files.h"
#include "Support/LogWatch.h"
#include "Support/TempFolder.h"
#include "Utils/TextTable.h"
#include "ViewerClosing.h"
#include "CameraTestSupport.h"
#include "Scene/Model/Camera.h"
#include "ViewerFixture.h"
#include "viewer/LeavesSetup.h"

// The program's table of texts, which the shell translates through, handed over as the program does.
const bool g_LanguageTableHandedOver = (SetLanguageTable(std::make_unique<CLanguageTable>("", 111)), true);

namespace {

using TestSupport::LogWatch;
using ViewerTest::AddTriangleObject;

// Copies the watched messages and looks for one equal to `message` exactly; a line that merely
// contains it does not count.
bool Logged(const LogWatch& log, const std::string& message)
{
    const std::vector<std::string> messages = log.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// The application with its volume changes recorded instead of reaching the players.
class RecordingViewer : public CQuillmere {
public:
    using CQuillmere::CQuillmere;

    // Each percentage is kept in order instead of reaching the players. Every call must be for all
    // sounds, not only the positional ones.
    void SetSoundsVolume(int percent, bool onlyPositional) override
    {
        soundVolumes.push_back(percent);
        EXPECT_FALSE(onlyPositional);
    }
    void SetMusicVolume(int percent) override { musicVolumes.push_back(percent); }
    // musicStarts keeps the repeatTrack flag of each start, in order.
    void StartMusic(bool repeatTrack) override { musicStarts.push_back(repeatTrack); }

    std::vector<int> soundVolumes;
    std::vector<int> musicVolumes;
    std::vector<bool> musicStarts;
};

// Where the grass and water passes ran among the device's calls.
struct PassTrace {
    explicit PassTrace(Platform::CRecordingDevice* recording) : device(recording) {}

    Platform::CRecordingDevice* device;
    std::vector<std::pair<std::string, size_t>> marks;

    // Mark stores the number of device calls made so far, so a mark equals the index the next
    // recorded call will get.
    void Mark(const std::string& pass) { marks.emplace_back(pass, device->Calls().size()); }
    // Returns the first mark under that name. A pass that never ran fails the test and yields 0.
    size_t At(const std::string& pass) const
    {
        for (const auto& [name, at] : marks)
            if (name == pass)
                return at;
        ADD_FAILURE() << pass << " did not run";
        return 0;
    }
};

// Reads the render state from the state manager's cache, not from the device.
DWORD CachedState(D3DRENDERSTATETYPE state)
{
    return CDeviceStateManager::GetInstance()->GetRenderState(state);
}

class FakeWater final : public IWaterPass {
public:
    explicit FakeWater(PassTrace& trace) : m_trace(trace) {}
    void RenderTextures(Camera* camera) override
    {
        seenCamera = camera;
        m_trace.Mark("water textures");
    }
    void SetFogColor(float r, float g, float b) override { fogColor = D3DXCOLOR(r, g, b, 1); }
    void Render() override
    {
        // Records whether fog was on in the cache at the moment the surface is drawn.
        fogEnabledAtRender = CachedState(D3DRS_FOGENABLE);
        m_trace.Mark("water");
    }

    Camera* seenCamera = nullptr;
    D3DXCOLOR fogColor;
    // Starts at TRUE, so a FALSE result shows that Render ran with fog off.
    DWORD fogEnabledAtRender = TRUE;

private:
    PassTrace& m_trace;
};

class FakeGrass final : public IGrassPass {
public:
    explicit FakeGrass(PassTrace& trace) : m_trace(trace) {}
    void SetFogSettings(const DXUtil::FogSettings& settings) override { fog = settings; }
    void Render() override { m_trace.Mark("grass"); }
    // recreations keeps the quality passed to each rebuild, in order.
    void RecreateLayers(int graphicsQuality) override { recreations.push_back(graphicsQuality); }

    DXUtil::FogSettings fog;
    std::vector<int> recreations;

private:
    PassTrace& m_trace;
};

class QuillmereTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // mainPack is a member, so it is emptied before each SetUp fills it, including the SetUp
        // calls that tests make between loads.
        mainPack.Clear();
        for (const char* name : {"bb_Ray01", "bb_Ray02", "Bush01", "Rock", "Waterfall01", "WaterfallFoam01"})
            AddTriangleObject(mainPack, name, std::string(name) + "Material");
        // The fade test below treats each of these camera shots as lasting 5 s.
        for (const char* camera : {"Camera01_5", "Camera02_5", "Camera03_5"}) {
            *mainPack.add_camera() = ViewerTest::CameraRecord(camera, 0, 5000);
        }
        Store(SceneSetup::kMainPack, mainPack);
        for (const char* name : {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack}) {
            ScenePack::Scene sky;
            AddTriangleObject(sky, SceneSetup::kSkyBox, name);
            Store(name, sky);
        }
    }
    void TearDown() override
    {
        // The viewer is closed and the debug overlay's instance destroyed before the sound device
        // is released, so no test leaves them behind for the next.
        CloseLoadedViewer(app);
        CDebugInfo::DestroyInstance();
        ReleaseDirectSound();
        ViewerFixture::TearDown();
    }

    // Settings are written before LoadScene because loading reads the graphics quality and whether
    // sound is disabled.
    CQuillmere& Load(int graphicsQuality, int disableSound = 0)
    {
        app = std::make_unique<RecordingViewer>("");
        app->m_pd3dDevice = device;
        app->m_Settings.GetValue("GraphicsQuality") = CSettingsTree::TValue::FromInt(graphicsQuality);
        app->m_Settings.GetValue("DisableSound") = CSettingsTree::TValue::FromInt(disableSound);
        app->LoadScene();
        return *app;
    }

    // Valid only after Load, which always creates a RecordingViewer.
    RecordingViewer& Viewer() { return static_cast<RecordingViewer&>(*app); }
    // One frame's update at `seconds` of the application clock.
    void UpdateAt(float seconds)
    {
        // The local timer is set to an absolute time, not advanced, so UpdateAt(1.5f) means 1.5 s
        // since the start.
        app->m_LocalTimer.SetTime(seconds);
        app->UpdateFrame();
    }

    // Moves every object of the main pack in front of the cameras, which look down -z from near the
    // origin, and to one side, so that the billboards have a direction to turn to.
    void PlaceObjectsInView()
    {
        D3DXMATRIX ahead;
        // D3DX matrices use row vectors, so this translation moves each object to (20, 0, -100).
        D3DXMatrixTranslation(&ahead, 20, 0, -100);
        for (ScenePack::GeomObject& object : *mainPack.mutable_geomobject())
            ScenePackWriter::SetMatrix(object.mutable_object()->mutable_matrixframe(0)->mutable_matrix(), ahead);
        // The pack is stored again so the next Load reads the moved objects; this must therefore
        // be called before Load.
        Store(SceneSetup::kMainPack, mainPack);
    }

    ScenePack::Scene mainPack;
    TestSupport::TempFolder registry{"viewer-registry"};
    TestSupport::ScopedEnv registryDir{"QUILLMERE_REGISTRY_DIR", registry.Path().c_str()};
    std::unique_ptr<CQuillmere> app;
};

// An application that never loaded a scene must delete it and be destroyed without a single log
// line.
TEST_F(QuillmereTest, AnApplicationThatNeverLoadedGoesQuietly)
{
    LogWatch log;
    {
        CQuillmere viewer("");
        viewer.DeleteScene();
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(QuillmereTest, TheGraphicsQualityChoosesLeavesSunRaysSkyAndTextureSize)
{
    struct Case {
        int quality;
        bool leaves, sunRays, fullSizeTextures;
        const char* skyPack;
    };
    // Quality 1 drops leaves, sun rays and full-size textures. Quality 2 turns them on with the
    // smaller sky pack, and quality 3 switches to the larger sky pack.
    const Case cases[] = {{1, false, false, false, "Skybox1024.sss"},
                          {2, true, true, true, "Skybox1024.sss"},
                          {3, true, true, true, "Skybox2048.sss"}};
    for (const Case& c : cases) {
        LogWatch log;
        CQuillmere& viewer = Load(c.quality);
        EXPECT_EQ(viewer.GetQualitySwitches().leaves, c.leaves) << c.quality;
        EXPECT_EQ(Logged(log, "Init leaves"), c.leaves) << c.quality;
        EXPECT_EQ(viewer.GetQualitySwitches().sunRays, c.sunRays) << c.quality;
        EXPECT_EQ(viewer.m_bFullSizeTextures, c.fullSizeTextures ? 1 : 0) << c.quality;
        EXPECT_TRUE(Logged(log, std::string("Loading ") + c.skyPack)) << c.quality;
        GeomObject* box = viewer.GetSkyboxScene()->FindGeomObject("Skybox01");
        ASSERT_NE(box, nullptr);
        // The sky box's material carries the name of the pack it came from.
        EXPECT_EQ(box->GetMeshes().front()->GetMaterial()->GetName(), c.skyPack);
        // Tearing down and setting up again gives each case a fresh application, fresh scene packs
        // and a fresh registry folder.
        TearDown();
        SetUp();
    }
}

TEST_F(QuillmereTest, SunRaysAreHiddenAndOutOfTheQueueAtTheLowestQuality)
{
    Scene& scene = *Load(1).m_pMainScene;
    for (const char* ray : {"bb_Ray01", "bb_Ray02"})
        EXPECT_FALSE(scene.FindGeomObject(ray)->IsVisible()) << ray;
    const RenderQueue& queue = scene.GetRenderQueue();
    std::vector<std::string> queued;
    // The render queue holds parts, and each part's owner gives the object's name. The names are
    // sorted so the queue's order does not matter.
    for (int index = 0; index < queue.GetCount(); ++index)
        queued.push_back(static_cast<GeomObjectPart*>(queue.GetPartAt(index))->GetOwner()->GetName());
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"Bush01", "Rock", "Waterfall01", "WaterfallFoam01"}));
}

TEST_F(QuillmereTest, WithoutSoundTheLoadingTotalIsSmaller)
{
    const int withSound = Load(2, 0).m_nLoadingTotal;
    TearDown();
    SetUp();
    // Both loads use quality 2 and differ only in DisableSound, so the difference is what loading
    // the sounds adds to the total.
    EXPECT_EQ(withSound - Load(2, 1).m_nLoadingTotal, 166);
}

TEST_F(QuillmereTest, TheSceneGetsTheBackgroundColourAndTheSharedTextures)
{
    CQuillmere& viewer = Load(2);
    viewer.m_Tuning.GetValueRef("BackgroundColor.R") = 0.4f;
    viewer.m_Tuning.NotifyAll();
    // The clear colour is ARGB, with red in bits 16–23: 0.4 × 255 = 102. Alpha is fully opaque.
    EXPECT_EQ((viewer.m_ClearColor >> 16) & 0xFF, 102u);
    EXPECT_EQ(viewer.m_ClearColor >> 24, 255u);
    ASSERT_NE(viewer.GetWaterfall(), nullptr);
    EXPECT_NE(viewer.GetWaterfall()->GetMaterial(), nullptr);
    EXPECT_TRUE(viewer.m_pMainScene->FindGeomObject("Bush01")->GetOverrides().alphaBlendOverride);
}

TEST_F(QuillmereTest, TuningValuesNotifiedAfterTheSceneWentReachNothingOfIt)
{
    // A leaves list with one bush entry gives the leaves manager something bound to the tuning
    // tree.
    storage.files["Leaves.txt"] = "[Bush]\r\nBush01";
    CQuillmere& viewer = Load(2);
    ASSERT_NE(viewer.GetLeavesManager(), nullptr);
    ASSERT_EQ(viewer.GetLeavesManager()->GetLeavesCount(), 1);
    viewer.DeleteScene();
    // The tree lives on with the application; its bindings to the sky turn and the leaves must not reach
    // them once they went with the scene.
    LogWatch log;
    // NotifyAll and ChangeValue on bound paths reach their handlers; an empty log shows none of
    // them touched the deleted sky or leaves.
    viewer.m_Tuning.NotifyAll();
    for (const char* path : {"Skybox.RotationAngle", "Fog.Mode", "Fog.Density", "Leaves.Bush.WaveFrequency"})
        viewer.m_Tuning.ChangeValue(path, 1);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(QuillmereTest, DeletingTheGrassLeavesTheFrameAndTheTuningWithoutIt)
{
    CQuillmere& viewer = Load(2);
    ASSERT_NE(viewer.GetGrassController(), nullptr);
    ASSERT_NE(viewer.GetGrassPass(), nullptr);
    viewer.DeleteGrass();
    EXPECT_EQ(viewer.GetGrassController(), nullptr);
    EXPECT_EQ(viewer.GetGrassPass(), nullptr);
    {
        LogWatch log;
        // Both a tree change and a direct handler call on grass paths must pass without log lines
        // once the grass is gone.
        viewer.m_Tuning.ChangeValue("Grass.MaxDrawDistance", 5);
        viewer.OnValueChanged("Grass.Generation.Wave", 0);
        EXPECT_EQ(log.Text(), "");
    }
    viewer.RenderScene();
    // A push level back at 0 shows the frame popped every state it pushed.
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
}

TEST_F(QuillmereTest, CamerasTakeThePictureShapeAndTheChosenFirstGroup)
{
    CQuillmere& viewer = Load(2);
    const Camera* camera = viewer.m_pMainScene->FindCamera("Camera02_5");
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetAspect(), viewer.m_fPictureAspect);
    EXPECT_EQ(viewer.GetCameraSelector().GetGroupCount(), 3u);

    struct Case {
        float group;
        int index;
    };
    // The tuned group, counted from 1, comes next; anything outside the groups keeps the drawn start.
    const int drawn = viewer.GetCameraSelector().GetGroupIndex();
    // A group g in range sets the index to g − 2, so the next advance lands on group g: 2 gives 0,
    // 1 gives −1 and 3 gives 1. The values 0, 4 and −1 are outside the three groups and leave the
    // index where the previous case put it, at 1.
    const Case cases[] = {{2, 0}, {1, -1}, {3, 1}, {0, 1}, {4, 1}, {-1, 1}};
    for (const Case& c : cases) {
        viewer.m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup") = c.group;
        viewer.ApplyInitialCameraGroup();
        EXPECT_EQ(viewer.GetCameraSelector().GetGroupIndex(), c.index) << c.group;
    }
    // Restoring the drawn index and asking for group 2 makes the next frame's shot come from the
    // second group, whose camera is Camera02_5.
    viewer.GetCameraSelector().SetGroupIndex(drawn);
    viewer.m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup") = 2;
    viewer.ApplyInitialCameraGroup();
    viewer.RenderScene();
    EXPECT_EQ(viewer.m_pMainScene->GetCurrentCamera(), camera);
}

TEST_F(QuillmereTest, OnlyARecompiledWaterfallEffectRefreshesTheTuningOnce)
{
    CQuillmere& viewer = Load(2);
    int refreshes = 0;
    // The registered handler counts how often the tree notifies it.
    viewer.m_Tuning.Register("Test.Refreshes", [&refreshes](float) { ++refreshes; });
    const auto refreshesAfterFrame = [&](const char* effectName) {
        auto effect = std::make_shared<Effect>();
        effect->SetName(effectName);
        viewer.OnEffectUpdate(effect);
        // The count is reset after OnEffectUpdate, so it counts only what the two frames do.
        refreshes = 0;
        viewer.RenderScene();
        viewer.RenderScene();
        return refreshes;
    };
    // Two frames after a WaterfallFoam update give exactly one refresh, so the refresh is not
    // repeated on every frame. An update named Water gives none.
    EXPECT_EQ(refreshesAfterFrame("WaterfallFoam"), 1);
    EXPECT_EQ(refreshesAfterFrame("Water"), 0);
}

}  // namespace

namespace {

TEST_F(QuillmereTest, SoundsAndMusicRiseOverTheFirstSecondsAndTheMusicStartsOnce)
{
    Load(2);
    RecordingViewer& viewer = Viewer();
    viewer.m_Settings.GetValue("MusicVolumePercentage") = CSettingsTree::TValue::FromInt(60);
    viewer.m_bSoundsOn = viewer.m_bMusicOn = true;
    // The frame before the first picture (its clock stands while that is drawn) leaves the player alone.
    UpdateAt(0.0f);
    EXPECT_TRUE(viewer.musicStarts.empty());
    // The lists are cleared here so they hold only what the following frames do.
    viewer.m_bFirstFrameRendered = true;
    viewer.musicVolumes.clear();
    viewer.soundVolumes.clear();
    UpdateAt(0.3f);
    // The next frame sets the fade's volume, then starts the player silent.
    EXPECT_EQ(viewer.musicVolumes, (std::vector<int>{9, 0}));
    EXPECT_EQ(viewer.musicStarts, (std::vector<bool>{true}));
    EXPECT_EQ(viewer.soundVolumes, (std::vector<int>{10}));

    UpdateAt(1.5f);
    EXPECT_FLOAT_EQ(viewer.m_fSceneVisibility, std::sin(std::numbers::pi_v<float> / 4));
    EXPECT_EQ(viewer.musicVolumes.back(), 42);
    EXPECT_EQ(viewer.soundVolumes.back(), 50);
    // Turning the playlist on while still inside the opening seconds must not start the music a
    // second time.
    viewer.m_Settings.GetValue("UsePlaylist") = CSettingsTree::TValue::FromInt(1);
    UpdateAt(2.9f);
    EXPECT_EQ(viewer.musicStarts.size(), 1u);

    // Afterwards the music keeps its volume and the sounds follow the camera's fade.
    const size_t musicChanges = viewer.musicVolumes.size();
    UpdateAt(3.0f);
    UpdateAt(40.0f);
    EXPECT_EQ(viewer.musicVolumes.size(), musicChanges);
    // After the opening, the sound volume is the camera selector's fade factor cut to a whole
    // percent, so 0.427 gives 42.
    const int fade = static_cast<int>(viewer.GetCameraSelector().GetFadeFactor() * 100);
    EXPECT_EQ(viewer.soundVolumes.back(), fade);
    const size_t soundChanges = viewer.soundVolumes.size();
    // With the controlled camera enabled, the next frame sets no sound volume at all.
    viewer.m_Tuning.GetValueRef("ControlledCamera.Enable") = 1;
    UpdateAt(41.0f);
    EXPECT_EQ(viewer.soundVolumes.size(), soundChanges);
}

TEST_F(QuillmereTest, WithSoundsAndMusicOffOnlyTheSceneFadesIn)
{
    Load(2);
    RecordingViewer& viewer = Viewer();
    // With both flags off there is no volume or start call, yet the scene's visibility still
    // follows the same curve, reaching sin(π/4) at 1.5 s.
    viewer.m_bSoundsOn = viewer.m_bMusicOn = false;
    viewer.m_bFirstFrameRendered = true;
    UpdateAt(0.0f);
    UpdateAt(1.5f);
    EXPECT_TRUE(viewer.soundVolumes.empty());
    EXPECT_TRUE(viewer.musicVolumes.empty());
    EXPECT_TRUE(viewer.musicStarts.empty());
    EXPECT_FLOAT_EQ(viewer.m_fSceneVisibility, std::sin(std::numbers::pi_v<float> / 4));
    // Music switched on later, still in the opening seconds, starts it then.
    viewer.m_bMusicOn = true;
    viewer.m_Settings.GetValue("UsePlaylist") = CSettingsTree::TValue::FromInt(1);
    UpdateAt(2.0f);
    // Started at 2.0 s with UsePlaylist at 1, the start asks for no track repeat, unlike the true
    // seen earlier when no playlist was set.
    EXPECT_EQ(viewer.musicStarts, (std::vector<bool>{false}));
}

TEST_F(QuillmereTest, AFramesPassesRunInOrderWithTheSkyAtTheFarPlaneAndTheStatesUndone)
{
    // Called before Load so the loaded scene has its objects ahead of the cameras.
    PlaceObjectsInView();
    CQuillmere& viewer = Load(2);
    PassTrace trace{device};
    FakeWater water(trace);
    FakeGrass grass(trace);
    // The fake passes replace the viewer's water and grass passes and mark when each one runs.
    viewer.SetWaterPass(&water);
    viewer.SetGrassPass(&grass);
    ViewerTest::SetCameraPlanes(*viewer.m_pMainScene, 1, 100000);
    // Fog, ambient, LOD bias and sun-ray show times are written into the tree and pushed out with
    // one NotifyAll.
    const std::pair<const char*, float> tuned[] = {
        {"Fog.Mode", D3DFOG_LINEAR}, {"Fog.Color.g", 0.5f},      {"Fog.LinearEnd", 9000},
        {"Fog.GrassDensity", 0.25f}, {"Ambient.r", 1},           {"MipMapLODBias", -0.5f},
        {"SunRays.ShowTime.Min", 0}, {"SunRays.ShowTime.Max", 0}};
    for (const auto& [path, value] : tuned)
        viewer.m_Tuning.GetValueRef(path) = value;
    viewer.m_Tuning.NotifyAll();
    // Last frame's debug drawing goes before this frame draws anything.
    CDebugInfo::GetInstance()->AddLine({0, 0, 0}, {1, 1, 1}, D3DXCOLOR(1, 0, 0, 1));
    // The push level is read before the frame, so the frame must leave it where it found it.
    const int pushLevel = CDeviceStateManager::GetInstance()->GetPushLevel();
    device->ClearCalls();
    viewer.RenderScene();
    EXPECT_TRUE(CDebugInfo::GetInstance()->GetWorldLines().GetVertices().empty());
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), pushLevel);

    Camera* camera = viewer.m_pMainScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(water.seenCamera, camera);
    // The sky's projection: depth pinned to the far plane, then the camera's own again.
    const std::vector<Platform::SRecordedCall>& calls = device->Calls();
    size_t sky = 0, restored = 0;
    // sky ends up at the last projection with _33 == 0 and _43 just under 1. restored is the first
    // other projection after the first such one, and 0 also serves as "not found" for both.
    for (size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].method != "SetTransform" || calls[index].Arg(0) != D3DTS_PROJECTION)
            continue;
        const D3DMATRIX projection = calls[index].Record<D3DMATRIX>(1);
        if (projection._33 == 0.0f && projection._43 == 0.99999899f)
            sky = index;
        else if (sky != 0 && restored == 0)
            restored = index;
    }
    ASSERT_NE(sky, 0u);
    ASSERT_NE(restored, 0u);
    EXPECT_EQ(device->Calls()[restored].Record<D3DMATRIX>(1)._33, camera->GetProjectionMatrix()._33);
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetTransform(D3DTS_PROJECTION)->_33,
              camera->GetProjectionMatrix()._33);
    // Fog: on for the frame, off for the sky box, off again for the water surface.
    bool fogOffForSky = false;
    // Only the last fog-enable call before the sky decides the result, so fog may be switched on
    // earlier in the frame as long as it is off when the sky is drawn.
    for (size_t index = 0; index < sky; ++index)
        if (calls[index].method == "SetRenderState" && calls[index].Arg(0) == D3DRS_FOGENABLE)
            fogOffForSky = calls[index].Arg(1) == FALSE;
    EXPECT_TRUE(fogOffForSky);
    EXPECT_EQ(water.fogEnabledAtRender, DWORD(FALSE));
    EXPECT_FLOAT_EQ(water.fogColor.g, 0.5f);
    EXPECT_EQ(DXUtil::g_Fog.mode, D3DFOG_LINEAR);
    EXPECT_FLOAT_EQ(DXUtil::g_Fog.end, 9000);
    EXPECT_FLOAT_EQ(grass.fog.density, 0.25f);
    // Fog green 0.5 shows as 0x80 in the grass's fog colour, and Ambient.r 1 shows as full red in
    // the ambient state, each with alpha 0xFF.
    EXPECT_EQ(grass.fog.color, D3DCOLOR(0xFF008000));
    EXPECT_EQ(CachedState(D3DRS_AMBIENT), D3DCOLOR(0xFFFF0000));
    // The sampler state holds the float's bit pattern, so it is compared with FloatBits(-0.5f).
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetSamplerState(1, D3DSAMP_MIPMAPLODBIAS),
              Platform::FloatBits(-0.5f));

    // The order: water images, sky, water surface, scene, grass, then the sun rays last of all.
    EXPECT_LT(trace.At("water textures"), sky);
    EXPECT_LT(sky, trace.At("water"));
    // Counts calls in [from, to) whose method name begins with "Draw"; rfind at position 0 acts as
    // a prefix test.
    const auto drawsBetween = [&](size_t from, size_t to) {
        size_t draws = 0;
        for (size_t index = from; index < to && index < calls.size(); ++index)
            draws += calls[index].method.rfind("Draw", 0) == 0 ? 1 : 0;
        return draws;
    };
    EXPECT_GT(drawsBetween(trace.At("water"), trace.At("grass")), 0u);
    // Exactly two draws follow the grass: the sun rays, drawn last.
    EXPECT_EQ(drawsBetween(trace.At("grass"), calls.size()), 2u);

    // Values read on the first frame stay: a later change does not reach the frame.
    viewer.m_Tuning.GetValueRef("Ambient.r") = 0;
    viewer.m_Tuning.GetValueRef("Fog.GrassDensity") = 0.5f;
    viewer.RenderScene();
    EXPECT_EQ(CachedState(D3DRS_AMBIENT), D3DCOLOR(0xFFFF0000));
    EXPECT_FLOAT_EQ(grass.fog.density, 0.25f);
}

TEST_F(QuillmereTest, EachFrameCoversTheSceneAsTheShotFadesThroughBlack)
{
    // The fake clock replaces real time, and the global timer sees an advance only after Update.
    TestSupport::FakeClock clock;
    CTimer* global = GetGlobalTimer();
    global->Update();
    CQuillmere& viewer = Load(2);
    viewer.m_Tuning.GetValueRef("CameraSelector.BlackTime") = 2;
    // The shots last 5 s: in from black over the first 2, out to black over the last 2, eased.
    const std::pair<double, float> frames[] = {{0, 0}, {1, 0.5f}, {2.5, 1}, {4, 0.5f}, {4.5, 0.1464466f}};
    double at = 0;
    for (const auto& [time, visibility] : frames) {
        // The clock advances in milliseconds by the gap to the next listed time, so it reaches
        // each time in turn.
        clock.Advance((time - at) * 1000);
        at = time;
        global->Update();
        // Visibility is set to 0.7 before each frame so that a stale value cannot pass; every
        // frame must compute it afresh.
        viewer.m_fSceneVisibility = 0.7f;
        viewer.RenderScene();
        EXPECT_NEAR(viewer.m_fSceneVisibility, visibility, 1e-3) << time << " s into the shot";
    }
}

// The token stream the device holds for a vertex shader, and the one a shader text assembles to.
std::string ShaderTokens(IDirect3DVertexShader9* shader)
{
    // GetFunction with a null buffer only reports the size; the second call fills a string of that
    // size. No shader, or a failed query, gives an empty string.
    UINT size = 0;
    if (!shader || FAILED(shader->GetFunction(nullptr, &size)))
        return "";
    std::string tokens(size, '\0');
    shader->GetFunction(tokens.data(), &size);
    return tokens;
}

// Assembles the text with D3DX, with no defines, include handler or flags, and returns the
// bytecode; a failed assembly gives an empty string. The buffer is released once it has been
// copied.
std::string AssembledTokens(const std::string& text)
{
    ID3DXBuffer* code = nullptr;
    if (FAILED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr)))
        return "";
    std::string tokens(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    code->Release();
    return tokens;
}

// A tree's leaves in a frame: drawn through the shader of the tuned fog mode, swaying with the clock.
TEST_F(QuillmereTest, AFrameDrawsTheLeavesThroughTheTunedFogShaderWithTheTimeMoving)
{
    // A leaves object is added and listed under [Tree], so LoadScene builds one tree.
    AddTriangleObject(mainPack, "Tree01Leaves", "LeavesMaterial");
    PlaceObjectsInView();
    storage.files[LeavesSetup::kLeavesList] = "[Tree]\nTree01Leaves\n";
    std::string exp2Shader;
    // All nine leaves shaders are copied into storage, and the exponential-squared one is kept to
    // compare with the shader actually drawn.
    for (const char* kind : {"Leaves", "LeavesNoLighting", "LeavesProjShadows"})
        for (const char* fog : {"FogExp.vsh", "FogExp2.vsh", "FogLinear.vsh"}) {
            const std::string name = std::string(kind) + fog;
            storage.files[name] = TestSupport::ReadFile(std::string(QUILLMERE_LEAVES_SHADER_DIR) + "/" + name);
            if (name == "LeavesFogExp2.vsh")
                exp2Shader = storage.files[name];
        }
    TestSupport::FakeClock clock;
    CTimer* global = GetGlobalTimer();
    global->Update();
    CQuillmere& viewer = Load(2);
    ViewerTest::SetCameraPlanes(*viewer.m_pMainScene, 1, 100000);
    // The fog mode is set to EXP2 and pushed out, so the leaves must pick the FogExp2 shader.
    viewer.m_Tuning.GetValueRef("Fog.Mode") = D3DFOG_EXP2;
    viewer.m_Tuning.NotifyAll();

    std::vector<float> waveTimes;
    // The clock advances by 1 s and then by 3.5 s, so the two frames run at 1 s and 4.5 s and
    // their time constants should differ by 3.5.
    for (double seconds : {1.0, 3.5}) {
        clock.Advance(seconds * 1000);
        global->Update();
        device->ClearCalls();
        viewer.RenderScene();
        const std::vector<Platform::SRecordedCall>& calls = device->Calls();
        size_t timeSet = calls.size();
        // The frame's last write to the leaves time register is taken, and the shader search
        // starts from there.
        for (size_t index = 0; index < calls.size(); ++index)
            if (calls[index].method == "SetVertexShaderConstantF" && calls[index].Arg(0) == LeavesRegisters::kTime)
                timeSet = index;
        ASSERT_LT(timeSet, calls.size()) << "no leaves drawn at " << seconds << " s";
        waveTimes.push_back(calls[timeSet].Record<float>(1));
        const void* shader = nullptr;
        bool drawn = false;
        // Looks for the first vertex shader set after the time, and then for a Draw call once that
        // shader is set.
        for (size_t index = timeSet; index < calls.size(); ++index) {
            if (calls[index].method == "SetVertexShader" && !shader)
                shader = calls[index].Pointer(0);
            drawn = drawn || (shader && calls[index].method.rfind("Draw", 0) == 0);
        }
        EXPECT_TRUE(drawn);
        ASSERT_NE(shader, nullptr);
        // Compares bytecode: the device's shader must match what the EXP2 text assembles to.
        EXPECT_EQ(ShaderTokens(static_cast<IDirect3DVertexShader9*>(const_cast<void*>(shader))),
                  AssembledTokens(exp2Shader));
    }
    EXPECT_NEAR(waveTimes[1] - waveTimes[0], 3.5f, 1e-3);
}

// Every draw of a frame sees the eye where the camera stands, the waterfall's walls drawn into its images too.
TEST_F(QuillmereTest, EveryDrawOfAFrameSeesTheEyeWhereTheCameraStands)
{
    AddTriangleObject(mainPack, "Stonewall01", "WallMaterial");
    PlaceObjectsInView();
    constexpr int kEyeRegister = 90;
    // Builds an effect with one pass whose vertex shader only passes the position through, and
    // whose constant at kEyeRegister is bound to the EyePosition variable.
    const auto eyeEffect = [](const std::string& name) {
        return "<Effect><Name>" + name +
               "</Name><Condition/><Technique><Name>T</Name><Pass><VertexShader>"
               "<Declaration><Stream><Register Number='0' Type='Float3' Semantics='Position'/></Stream></Declaration>"
               "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code></VertexShader>"
               "<VertexShaderConstant Type='Float4' Register='" +
               std::to_string(kEyeRegister) + "' Value='Variable:EyePosition'/></Pass></Technique></Effect>";
    };
    // These two files replace the plain and waterfall-depth effects, so every draw through them
    // writes the eye register.
    storage.files["PLAIN.XML"] = eyeEffect("BasicPlain");
    storage.files["WATERFALLDEPTH.XML"] = eyeEffect("WaterfallDepth");
    TestSupport::FakeClock clock;
    CTimer* global = GetGlobalTimer();
    global->Update();
    CQuillmere& viewer = Load(2);
    ViewerTest::SetCameraPlanes(*viewer.m_pMainScene, 1, 100000);
    viewer.RenderScene();
    // 2.5 s later the camera has moved. The third frame, at the same time, then sees a camera that
    // has stood still since the last frame.
    clock.Advance(2500);
    global->Update();
    viewer.RenderScene();
    // The images ahead of the scene see the camera as it stood last frame: it stands still here.
    device->ClearCalls();
    viewer.RenderScene();

    const Camera* camera = viewer.m_pMainScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    const D3DXVECTOR3 eye = camera->GetWorldPosition();
    ASSERT_GT(D3DXVec3Length(&eye), 1.0f) << "the camera has moved away from the origin";
    size_t draws = 0, beforeTheSky = 0;
    bool skyDrawn = false;
    for (const Platform::SRecordedCall& call : device->Calls()) {
        // A projection with _33 == 0 marks the sky; eye writes before it belong to the images
        // drawn ahead of the scene.
        if (call.method == "SetTransform" && call.Arg(0) == D3DTS_PROJECTION && call.Record<D3DMATRIX>(1)._33 == 0.0f)
            skyDrawn = true;
        if (call.method != "SetVertexShaderConstantF" || call.Arg(0) != kEyeRegister)
            continue;
        const D3DXVECTOR4 seen = call.Record<D3DXVECTOR4>(1);
        EXPECT_NEAR(seen.x, eye.x, 1e-3) << "draw " << draws;
        EXPECT_NEAR(seen.y, eye.y, 1e-3) << "draw " << draws;
        EXPECT_NEAR(seen.z, eye.z, 1e-3) << "draw " << draws;
        ++draws;
        beforeTheSky += skyDrawn ? 0 : 1;
    }
    // There must be at least two eye writes before the sky, and more after it.
    EXPECT_GE(beforeTheSky, 2u) << "the walls in the waterfall's colour and depth images";
    EXPECT_GT(draws, beforeTheSky);
}

TEST_F(QuillmereTest, WithoutSunRaysAndLeavesTheOverlayQueueStillDrawsEmpty)
{
    // Quality 1 has no sun rays and no leaves, so the overlay queue is empty; a frame must still
    // leave the push level at 0.
    CQuillmere& viewer = Load(1);
    EXPECT_EQ(viewer.GetSunRays(), nullptr);
    EXPECT_EQ(viewer.GetOverlayQueue().GetCount(), 0);
    viewer.RenderScene();
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
}

TEST_F(QuillmereTest, TheChangeHandlerReactsByPrefix)
{
    CQuillmere& viewer = Load(2);
    PassTrace trace{device};
    FakeGrass grass(trace);
    viewer.SetGrassPass(&grass);
    // Quality 3 is set after loading, so a grass rebuild must read it at the moment it runs.
    viewer.m_Settings.GetValue("GraphicsQuality") = CSettingsTree::TValue::FromInt(3);
    GeomObject* rock = viewer.m_pMainScene->FindGeomObject("Rock");

    viewer.m_Tuning.GetValueRef("Debug.DrawLabels") = 1;
    // "DebuggerSettings" and "Debug.DrawLabels" both reach the debug handler, which sets the
    // rock's flags from Debug.DrawLabels. "Debu" is only part of that prefix and leaves the flags
    // at 0 even with labels switched back on.
    viewer.OnValueChanged("DebuggerSettings", 0);
    EXPECT_EQ(rock->GetDebugFlags(), 1 | 8);
    viewer.m_Tuning.GetValueRef("Debug.DrawLabels") = 0;
    viewer.OnValueChanged("Debug.DrawLabels", 0);
    EXPECT_EQ(rock->GetDebugFlags(), 0);
    viewer.m_Tuning.GetValueRef("Debug.DrawLabels") = 1;
    viewer.OnValueChanged("Debu", 0);
    EXPECT_EQ(rock->GetDebugFlags(), 0);

    viewer.m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup") = 2;
    viewer.OnValueChanged("CameraSelector.InitialCameraGroup", 2);
    // Group 2 through the handler sets index 0, just as ApplyInitialCameraGroup does.
    EXPECT_EQ(viewer.GetCameraSelector().GetGroupIndex(), 0);

    // Of these four paths only one rebuilds the grass, using the quality 3 then in the settings.
    // The cut-off prefixes "Grass.Generatio" and "Gras" do nothing.
    for (const char* path : {"Grass.Density", "Grass.Generatio", "Gras", "Grass.Generation.Wave"})
        viewer.OnValueChanged(path, 0);
    EXPECT_EQ(grass.recreations, (std::vector<int>{3}));
    viewer.m_Settings.GetValue("GraphicsQuality") = CSettingsTree::TValue::FromInt(1);
    // RecreateGrass reads the quality again, which is now 1.
    viewer.RecreateGrass();
    EXPECT_EQ(grass.recreations, (std::vector<int>{3, 1}));
}

// The frame's steps as operations of their own: the shot, the fog, and a texture placed by tuning values.
TEST_F(QuillmereTest, TheShotTheFogAndATunedTextureEachWorkAlone)
{
    CQuillmere& viewer = Load(2);
    viewer.m_Tuning.GetValueRef("CameraSelector.BlackTime") = 2;
    viewer.m_fSceneVisibility = 0.7f;
    // UpdateCamera alone picks a shot, makes it current and counts one change. The shot starts
    // black, so the visibility of 0.7 drops to 0.
    Camera* camera = viewer.UpdateCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, viewer.m_pMainScene->GetCurrentCamera());
    EXPECT_EQ(viewer.GetCameraSelector().GetChangeCount(), 1);
    EXPECT_FLOAT_EQ(viewer.m_fSceneVisibility, 0.0f);  // the shot starts in black

    // ApplyFog writes the global fog settings into the cached states. The global is reset
    // afterwards so later tests do not inherit it.
    DXUtil::g_Fog = DXUtil::FogSettings{0xFF102030, D3DFOG_EXP2, FALSE, 0.5f, 0, 0};
    viewer.ApplyFog();
    EXPECT_EQ(CachedState(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(CachedState(D3DRS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(CachedState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_EXP2));
    DXUtil::g_Fog = DXUtil::FogSettings{};

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    // The texture is drawn with one DrawPrimitiveUP only when Preview.Enable is above 0; with 0
    // nothing is drawn.
    for (float enable : {0.0f, 1.0f}) {
        viewer.m_Tuning.GetValueRef("Preview.Enable") = enable;
        viewer.m_Tuning.GetValueRef("Preview.X") = 10;
        viewer.m_Tuning.GetValueRef("Preview.Width") = 30;
        device->ClearCalls();
        viewer.DrawTunedTexture(texture, "Preview.");
        EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), enable > 0 ? 1u : 0u) << enable;
    }
    texture->Release();
}

TEST_F(QuillmereTest, TunedBackgroundAndSkyTurnsFollowTheirValues)
{
    CQuillmere& viewer = Load(2);
    struct Case {
        float r, g, b;
        D3DCOLOR colour;
    };
    // Each tree value is clamped to 0..1, multiplied by 255 and cut to an integer. So 0.3999999
    // gives 101.99997, i.e. 101 = 0x65; 0.4899999 gives 124 = 0x7C; 0.5999999 gives 152 = 0x98.
    // Values of 1.5 and 2.0 clamp to 0xFF, −0.2 clamps to 0, and 0.5 gives 127.5, i.e. 0x7F.
    const Case cases[] = {{0.3999999f, 0.4899999f, 0.5999999f, 0xFF657C98},
                          {1.5f, -0.2f, 1.0f, 0xFFFF00FF},
                          {2.0f, 0.0f, 0.5f, 0xFFFF007F}};
    for (const Case& c : cases) {
        viewer.m_Tuning.GetValueRef("BackgroundColor.R") = c.r;
        viewer.m_Tuning.GetValueRef("BackgroundColor.G") = c.g;
        viewer.m_Tuning.GetValueRef("BackgroundColor.B") = c.b;
        viewer.m_Tuning.NotifyAll();
        EXPECT_EQ(viewer.m_ClearColor, c.colour) << c.r << " " << c.g << " " << c.b;
    }

    Object* box = viewer.GetSkyboxScene()->FindObject("Skybox01", Object::kPlainObject);
    ASSERT_NE(box, nullptr);
    // The pose loaded from the pack, kept to compare with after turning back to 0.
    const D3DXMATRIX loaded = box->GetLocalMatrix();
    float& angle = viewer.m_Tuning.GetValueRef("Skybox.RotationAngle");
    // Writes the angle, notifies the tree and returns the box's new local matrix.
    const auto turnTo = [&](float radians) {
        angle = radians;
        viewer.m_Tuning.NotifyAll();
        return box->GetLocalMatrix();
    };
    const D3DXMATRIX once = turnTo(0.5f);
    turnTo(1.0f);
    // Turning back to the same angle gives the same pose: the turns do not add up.
    const D3DXMATRIX again = turnTo(0.5f);
    EXPECT_FLOAT_EQ(again._11, once._11);
    EXPECT_FLOAT_EQ(again._12, once._12);
    // _11 and _12 hold the cosine and sine of the turn, so atan2 gives back 0.5 rad.
    EXPECT_FLOAT_EQ(std::atan2(once._12, once._11), 0.5f);
    // Once turned, the box is no longer static.
    EXPECT_FALSE(box->IsStatic());
    // Angle 0 gives back the loaded matrix, entry for entry.
    const D3DXMATRIX restored = turnTo(0);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(restored.m[row][column], loaded.m[row][column]);
}

}  // namespace

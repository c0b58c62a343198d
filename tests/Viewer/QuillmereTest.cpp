#include "viewer/Quillmere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Effect.h"
#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Sound/SoundDevice.h"
#include "Support/LogWatch.h"
#include "Support/TempFolder.h"
#include "Utils/TextTable.h"
#include "CameraTestSupport.h"
#include "Scene/Camera.h"
#include "ViewerFixture.h"

// The program's table of texts, which the shell translates through, handed over as the program does.
const bool g_LanguageTableHandedOver = (SetLanguageTable(std::make_unique<CLanguageTable>("", 111)), true);

namespace {

using TestSupport::LogWatch;
using ViewerTest::AddTriangleObject;

bool Logged(const LogWatch& log, const std::string& message)
{
    const std::vector<std::string> messages = log.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

class QuillmereTest : public ViewerTest::ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        ScenePack::Scene main;
        for (const char* name : {"bb_Ray01", "bb_Ray02", "Bush01", "Rock", "Waterfall01", "WaterfallFoam01"})
            AddTriangleObject(main, name, std::string(name) + "Material");
        for (const char* camera : {"Camera01_5", "Camera02_5", "Camera03_5"}) {
            *main.add_camera() = ViewerTest::CameraRecord(camera, 0, 5000);
        }
        Store(SceneSetup::kMainPack, main);
        for (const char* name : {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack}) {
            ScenePack::Scene sky;
            AddTriangleObject(sky, SceneSetup::kSkyBox, name);
            Store(name, sky);
        }
    }
    void TearDown() override
    {
        if (app) {
            app->DeleteScene();
            delete app->m_pMainScene;
            app->m_pMainScene = nullptr;
            // Loading the scene set the sounds and music up as well.
            app->DeleteSounds();
        }
        app.reset();
        ReleaseDirectSound();
        ViewerFixture::TearDown();
    }

    CQuillmere& Load(int graphicsQuality, int disableSound = 0)
    {
        app = std::make_unique<CQuillmere>("");
        app->m_pd3dDevice = device;
        app->m_Settings.GetValue("GraphicsQuality") = CSettingsTree::TValue::FromInt(graphicsQuality);
        app->m_Settings.GetValue("DisableSound") = CSettingsTree::TValue::FromInt(disableSound);
        app->LoadScene();
        return *app;
    }

    TestSupport::TempFolder registry{"viewer-registry"};
    TestSupport::ScopedEnv registryDir{"QUILLMERE_REGISTRY_DIR", registry.Path().c_str()};
    std::unique_ptr<CQuillmere> app;
};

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
        EXPECT_EQ(box->GetMeshes().front()->GetMaterial()->GetName(), c.skyPack);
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
    EXPECT_EQ(withSound - Load(2, 1).m_nLoadingTotal, 166);
}

TEST_F(QuillmereTest, TheSceneGetsTheBackgroundColourAndTheSharedTextures)
{
    CQuillmere& viewer = Load(2);
    viewer.m_Tuning.GetValueRef("BackgroundColor.R") = 0.4f;
    viewer.m_Tuning.NotifyAll();
    EXPECT_EQ((viewer.m_ClearColor >> 16) & 0xFF, 102u);
    EXPECT_EQ(viewer.m_ClearColor >> 24, 255u);
    ASSERT_NE(viewer.GetWaterfall(), nullptr);
    EXPECT_NE(viewer.GetWaterfall()->GetMaterial(), nullptr);
    EXPECT_TRUE(viewer.m_pMainScene->FindGeomObject("Bush01")->GetOverrides().alphaBlendOverride);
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
    const Case cases[] = {{2, 0}, {1, -1}, {3, 1}, {0, 1}, {4, 1}, {-1, 1}};
    for (const Case& c : cases) {
        viewer.m_Tuning.GetValueRef("CameraSelector.InitialCameraGroup") = c.group;
        viewer.ApplyInitialCameraGroup();
        EXPECT_EQ(viewer.GetCameraSelector().GetGroupIndex(), c.index) << c.group;
    }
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
    viewer.m_Tuning.Register("Test.Refreshes", [&refreshes](float) { ++refreshes; });
    const auto refreshesAfterFrame = [&](const char* effectName) {
        auto effect = std::make_shared<Effect>();
        effect->SetName(effectName);
        viewer.OnEffectUpdate(effect);
        refreshes = 0;
        viewer.RenderScene();
        viewer.RenderScene();
        return refreshes;
    };
    EXPECT_EQ(refreshesAfterFrame("WaterfallFoam"), 1);
    EXPECT_EQ(refreshesAfterFrame("Water"), 0);
}

}  // namespace

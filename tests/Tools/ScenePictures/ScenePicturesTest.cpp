// The made scene content loaded as the viewer loads it and drawn through each of its cameras on the headless
// OpenGL device: the loader says nothing, and every picture shows a bright sky above a pond among trees.
// What each camera sees is measured by drawing it again without the water or without the trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Effects/EffectManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "SceneContent.h"
#include "ScenePictures.h"
#include "Support/HeadlessDrawing.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace {

using ScenePictures::SPicture;

constexpr UINT kWidth = 200;
constexpr UINT kHeight = 150;

struct SColour {
    double r = 0, g = 0, b = 0;
    double Brightness() const { return (r + g + b) / 3; }
};

// The mean colour of the rows from `top` to `bottom`, as fractions of the height.
SColour Mean(const SPicture& picture, double top, double bottom)
{
    SColour sum;
    const auto first = static_cast<unsigned>(top * picture.height),
               last = static_cast<unsigned>(bottom * picture.height);
    for (unsigned y = first; y < last; ++y)
        for (unsigned x = 0; x < picture.width; ++x) {
            const uint32_t texel = picture.argb[size_t(y) * picture.width + x];
            sum.r += (texel >> 16) & 0xFF;
            sum.g += (texel >> 8) & 0xFF;
            sum.b += texel & 0xFF;
        }
    const double count = double(last - first) * picture.width;
    return {sum.r / count, sum.g / count, sum.b / count};
}

// The share of texels that differ clearly between two pictures of the same size.
double DifferingShare(const SPicture& a, const SPicture& b)
{
    size_t differing = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        for (int shift : {16, 8, 0})
            if (std::abs(int((a.argb[i] >> shift) & 0xFF) - int((b.argb[i] >> shift) & 0xFF)) > 12) {
                ++differing;
                break;
            }
    return double(differing) / double(a.argb.size());
}

// Whether the object takes part in what the camera shows.
void SetVisible(Scene& scene, const std::string& pattern, bool visible)
{
    scene.ForEachObject(pattern, [visible](Object* object) {
        if (object->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(object)->SetVisible(visible, true);
    });
}

const char* const kTrees = "Forest.*|Tree_trunk.*|Arbutus.*|Pine.*|Acer.*|Bamboo.*|Bixa.*|Cupressus.*|Buxus.*";

class ScenePicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = TestSupport::InstallHeadlessDevice(m_direct3D, kWidth, kHeight);
        if (!m_device)
            GTEST_SKIP() << "no headless OpenGL device";
        EffectManager::ReleaseInstance();
        m_folder.SetRoot(SCENE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(&m_folder, false);
        m_view = std::make_unique<ScenePictures::CSceneView>(m_device);
    }
    void TearDown() override
    {
        m_view.reset();
        TestSupport::UnbindAll(m_device);
        EffectManager::ReleaseInstance();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_folder);
        ReleaseNormalizationCubeMap();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(m_device, m_direct3D);
    }

    // The camera's picture drawn again with the matching objects left out.
    SPicture Without(Camera* camera, const std::string& pattern)
    {
        SetVisible(m_view->GetMainScene(), pattern, false);
        SPicture picture = m_view->Draw(camera);
        SetVisible(m_view->GetMainScene(), pattern, true);
        return picture;
    }

    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    Storage::CDiskStorage m_folder;
    std::unique_ptr<ScenePictures::CSceneView> m_view;
};

}  // namespace

TEST_F(ScenePicturesTest, EveryCameraSeesABrightSkyAboveAPondAmongTrees)
{
    const TestSupport::LogWatch log;
    m_view->Load();
    // Nothing but the sky's loading line, as the viewer writes it.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Loading Skybox2048.sss"});

    const std::vector<Camera*> cameras = m_view->GetCameras();
    ASSERT_EQ(cameras.size(), 9u);
    for (Camera* camera : cameras) {
        SCOPED_TRACE(camera->GetName());
        const SPicture picture = m_view->Draw(camera);
        ASSERT_EQ(picture.argb.size(), size_t(kWidth) * kHeight);
        EXPECT_GT(Mean(picture, 0, 1).Brightness(), 60) << "too dark";

        // A sky: bluish and brighter than the ground at the bottom of the picture.
        const SColour top = Mean(picture, 0, 0.1), bottom = Mean(picture, 0.9, 1);
        EXPECT_GT(top.b, top.r) << "the top is not sky-coloured";
        EXPECT_GT(top.Brightness(), bottom.Brightness() + 20) << "the top is not brighter than the bottom";

        EXPECT_GT(DifferingShare(picture, Without(camera, "Water01")), 0.03) << "no water in view";
        EXPECT_GT(DifferingShare(picture, Without(camera, kTrees)), 0.03) << "no trees in view";
    }
}

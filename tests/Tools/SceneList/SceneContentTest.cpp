// The made scene content read as the viewer reads it: every pack parses and every texture of every
// material loads without a message, the check finds nothing wrong, and the check does find faults that
// would spoil the scene.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/TexMap.h"
#include "SceneContent.h"
#include "Scene/PackImages.h"
#include "Scene/Scene.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace {

using SceneContent::SContent;

class SceneContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static Storage::CDiskStorage folder;
        folder.SetRoot(SCENE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(&folder, false);
        s_content = new SContent(SceneContent::Read());
        Storage::CMainStorage::GetInstance()->RemoveStorage(&folder);
    }
    static void TearDownTestSuite() { delete s_content; }

    // A copy to spoil.
    static SContent Copy()
    {
        SContent copy;
        for (const auto& [name, pack] : s_content->packs)
            copy.packs[name] = pack ? std::make_unique<ScenePack::Scene>(*pack) : nullptr;
        copy.files = s_content->files;
        return copy;
    }

    static SContent* s_content;
};

SContent* SceneContentTest::s_content = nullptr;

TEST_F(SceneContentTest, PacksParseWithoutMessagesAndTheCheckFindsNothing)
{
    for (const auto& [name, pack] : s_content->packs) {
        ASSERT_NE(pack, nullptr) << name;
        EXPECT_EQ(s_content->parseMessages.at(name), "") << name;
    }
    EXPECT_EQ(s_content->files.size(), 6u);
    EXPECT_EQ(SceneContent::Check(*s_content), std::vector<std::string>());
}

// The map object that loads a texture map of this pack type.
std::unique_ptr<Map> MapFor(const std::string& typeName)
{
    if (typeName == "DiffuseAlpha")
        return std::make_unique<DiffuseAlphaMap>();
    if (typeName == "Alpha")
        return std::make_unique<AlphaMap>();
    if (typeName == "Light")
        return std::make_unique<LightMap>();
    return std::make_unique<DiffuseMap>();
}

TEST_F(SceneContentTest, EveryMaterialMapLoadsItsTexture)
{
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    {
        Scene scene(device);
        const TestSupport::LogWatch log;
        for (const auto& [name, pack] : s_content->packs) {
            PackImageMap images;
            for (const ScenePack::TextureImage& image : pack->textureimage())
                AddPackImage(images, image);
            for (const ScenePack::Material& material : pack->material())
                for (const ScenePack::TextureMap& record : material.texturemap()) {
                    std::unique_ptr<Map> map = MapFor(record.typename_());
                    map->Init(ToTextureMapSource(record), images, &scene, "");
                    EXPECT_EQ(map->GetTextureCount(), 1u)
                        << name << ", " << material.name() << ", " << record.typename_();
                }
        }
        EXPECT_EQ(log.Text(), "");
    }
    TestSupport::DestroyManagers();
    TestSupport::ExpectReleased(device);
}

struct SFault {
    const char* what;
    std::function<void(SContent&)> spoil;
    const char* reported;  // a part of the problem the check must report
};

ScenePack::Scene& Main(SContent& content)
{
    return *content.packs.at(SceneContent::kMainPack);
}

ScenePack::GeomObject* Geom(SContent& content, const std::string& name)
{
    for (ScenePack::GeomObject& object : *Main(content).mutable_geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

TEST_F(SceneContentTest, TheCheckFindsWhatWouldSpoilTheScene)
{
    const SFault faults[] = {
        {"the pond's water renamed", [](SContent& c) { Geom(c, "Water01")->mutable_object()->set_name("Water02"); },
         "\"Water01\""},
        {"a triangle wound backwards",
         [](SContent& c) {
             std::string& indices = *Geom(c, "Landscape01")->mutable_meshframe(0)->mutable_mesh(0)->mutable_indices();
             std::swap(indices[0], indices[2]);
             std::swap(indices[1], indices[3]);
         },
         "Landscape01: 1 of"},
        {"a light map on the waterfall",
         [](SContent& c) {
             for (ScenePack::Material& m : *Main(c).mutable_material())
                 if (m.name() == "Waterfall")
                     *m.add_texturemap() = Main(c).material(0).texturemap(1);
         },
         "Waterfall01: its material's maps"},
        {"a map naming an image the pack lacks",
         [](SContent& c) { Main(c).mutable_material(0)->mutable_texturemap(0)->set_texture(0, "nothing.jpg"); },
         "no image \"nothing.jpg\""},
        {"a camera outside the groups",
         [](SContent& c) { Main(c).mutable_camera(0)->mutable_object()->set_name("CameraFree"); }, "CameraFree"},
        {"an unused group between two",
         [](SContent& c) {
             for (ScenePack::Camera& camera : *Main(c).mutable_camera())
                 if (camera.object().name().rfind("Camera02", 0) == 0)
                     camera.mutable_object()->set_name("Camera06" + camera.object().name().substr(8));
         },
         "without a gap"},
        {"a name list line that matches nothing", [](SContent& c) { c.files["UnderwaterObjects.txt"] += "Boat01\r\n"; },
         "\"Boat01\" matches no"},
        {"the metre markers moved",
         [](SContent& c) {
             Geom(c, "Dummy_meter02")->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(12, 0);
         },
         "metre markers"},
        {"the cube map missing", [](SContent& c) { c.files.erase("Environment.dds"); }, "Environment.dds"},
    };
    for (const SFault& fault : faults) {
        SContent content = Copy();
        fault.spoil(content);
        const std::vector<std::string> problems = SceneContent::Check(content);
        bool reported = false;
        for (const std::string& problem : problems)
            reported |= problem.find(fault.reported) != std::string::npos;
        EXPECT_TRUE(reported) << fault.what << ": " << ::testing::PrintToString(problems);
    }
}

}  // namespace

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
#include "Scene/Pack/PackImages.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/Light.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Utils/TuningControl/TuningControl.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Storage.h"

namespace {

using SceneContent::SContent;

class SceneContentTest : public ::testing::Test {
protected:
    // Reads the content once for the whole suite. The folder is mounted in the main storage only
    // while SceneContent::Read runs, so the tests that need files later mount it again with
    // MountedContent.
    static void SetUpTestSuite()
    {
        static Storage::CDiskStorage folder;
        folder.SetRoot(SCENE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(&folder, false);
        // Every test shares this one result. Tests that spoil content work on Copy(), so what one
        // test changes never reaches the next.
        s_content = new SContent(SceneContent::Read());
        Storage::CMainStorage::GetInstance()->RemoveStorage(&folder);
    }
    static void TearDownTestSuite() { delete s_content; }

    // A copy to spoil.
    static SContent Copy()
    {
        // Each pack is held through a unique_ptr, so each non-null pack is copied into a new
        // Scene; a null pack stays null. Only packs, files, surfaceLoads and surfaceMessages are
        // filled in here, and those are the fields Check is given.
        SContent copy;
        for (const auto& [name, pack] : s_content->packs)
            copy.packs[name] = pack ? std::make_unique<ScenePack::Scene>(*pack) : nullptr;
        copy.files = s_content->files;
        copy.surfaceLoads = s_content->surfaceLoads;
        copy.surfaceMessages = s_content->surfaceMessages;
        return copy;
    }

    static SContent* s_content;
};

SContent* SceneContentTest::s_content = nullptr;

TEST_F(SceneContentTest, PacksParseWithoutMessagesAndTheCheckFindsNothing)
{
    // ASSERT_NE ends the test at the first pack that did not parse. at() throws when a pack has no
    // entry in parseMessages.
    for (const auto& [name, pack] : s_content->packs) {
        ASSERT_NE(pack, nullptr) << name;
        EXPECT_EQ(s_content->parseMessages.at(name), "") << name;
    }
    EXPECT_EQ(s_content->files.size(), 8u);
    EXPECT_EQ(SceneContent::Check(*s_content), std::vector<std::string>());
}

// The map object that loads a texture map of this pack type.
std::unique_ptr<Map> MapFor(const std::string& typeName)
{
    // Any type name other than the three checked here falls back to DiffuseMap. For example,
    // "Diffuse" or an unknown name both give a DiffuseMap.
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
    // All scene objects in this test are made on the recording device, so ExpectReleased at the
    // end can count what was left alive.
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    {
        Scene scene(device);
        const TestSupport::LogWatch log;
        for (const auto& [name, pack] : s_content->packs) {
            // Built again for each pack, so a map finds its texture only among the images of its
            // own pack.
            PackImageMap images;
            for (const ScenePack::TextureImage& image : pack->textureimage())
                AddPackImage(images, image);
            for (const ScenePack::Material& material : pack->material())
                for (const ScenePack::TextureMap& record : material.texturemap()) {
                    std::unique_ptr<Map> map = MapFor(record.typename_());
                    map->Init(ToTextureMapSource(record), images, &scene, "");
                    // Each map of the made content is expected to load exactly one texture. The
                    // log is checked once, after all packs, for any message at all.
                    EXPECT_EQ(map->GetTextureCount(), 1u)
                        << name << ", " << material.name() << ", " << record.typename_();
                }
        }
        EXPECT_EQ(log.Text(), "");
    }
    TestSupport::DestroyManagers();
    TestSupport::ExpectReleased(device);
}

// The content's folder mounted in the main storage for as long as it lives.
class MountedContent {
public:
    // Owns the disk storage whose address the main storage keeps. The destructor removes it before
    // the member goes, so the main storage never holds a dangling pointer.
    MountedContent()
    {
        m_folder.SetRoot(SCENE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(&m_folder, false);
    }
    ~MountedContent() { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_folder); }

private:
    Storage::CDiskStorage m_folder;
};

TEST_F(SceneContentTest, EveryPackLoadsIntoASceneWithoutMessages)
{
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    {
        const MountedContent mounted;
        // Each pack gets a new scene and its own log watch, so a message or an empty scene is tied
        // to the pack that caused it.
        for (const char* name : {SceneContent::kMainPack, "Skybox1024.sss", "Skybox2048.sss"}) {
            Scene scene(device);
            const TestSupport::LogWatch log;
            scene.LoadSceneFile(name, nullptr);
            EXPECT_EQ(log.Text(), "") << name;
            EXPECT_FALSE(scene.GetObjects().empty()) << name;
        }
    }
    TestSupport::DestroyManagers();
    TestSupport::ExpectReleased(device);
}

// The tuning text's values for the scene's one lamp reach it once the scene is bound to the tuning tree.
TEST_F(SceneContentTest, TheTuningTextTunesTheLampOfTheMainPack)
{
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    {
        const MountedContent mounted;
        Scene scene(device);
        scene.LoadSceneFile(SceneContent::kMainPack, nullptr);
        TuningControl tuning;
        ASSERT_TRUE(tuning.LoadFromResource());
        // Registered after LoadSceneFile, so the lamp already exists when the tuning values are
        // applied to the scene.
        scene.RegisterTuning(&tuning, "Scene.");
        ASSERT_EQ(scene.GetLights().size(), 1u);
        const Light* lamp = scene.GetLights()[0];
        EXPECT_EQ(lamp->GetName(), "Omni001");
        EXPECT_EQ(lamp->GetShaderRange(), 800.0f);
        // Floats are compared exactly, so each value must come out as the same float. For example,
        // 0.0099999998f is the float nearest 0.01.
        EXPECT_EQ(lamp->GetLight().Attenuation0, 0.0099999998f);
        EXPECT_EQ(lamp->GetLight().Attenuation1, 0.00005f);
        EXPECT_EQ(lamp->GetLight().Attenuation2, 0.0000125f);
    }
    TestSupport::DestroyManagers();
    TestSupport::ExpectReleased(device);
}

// The grass asks for the surface of its surface object on its grid; the file answers exactly that object
// and grid, so that the grass reads it instead of casting the rays again.
TEST_F(SceneContentTest, TheGrassSurfaceFileLoadsForItsObjectAndGridOnly)
{
    // Both results were recorded by Read during suite set-up. This test does not load them again.
    EXPECT_TRUE(s_content->surfaceLoads);
    EXPECT_EQ(s_content->surfaceMessages, "");

    const MountedContent mounted;
    // Copied by value, so that the bit flip further down can change this record without touching
    // the shared content. If no object has the grass surface's name, the record stays default.
    ScenePack::GeomObject record;
    for (const ScenePack::GeomObject& object : s_content->packs.at(SceneContent::kMainPack)->geomobject())
        if (object.object().name() == SceneContent::kGrassSurface)
            record = object;
    // No device is given, because only the object's geometry and transforms are needed here.
    Scene scene(nullptr);
    // Released from the unique_ptr because AddObject hands the raw object to the scene.
    auto* object = CreatePackGeomObject(record, &scene).release();
    ASSERT_TRUE(scene.AddObject(object));
    // World transforms are updated before the world bounding box is read below.
    scene.GetRoot()->UpdateTransforms();
    WalkableSurface surface;
    ASSERT_TRUE(surface.Load(SceneContent::kGrassSurfaceFile, object, 60, 60));
    // The grid covers the object, and every grid point above it found its ground.
    D3DXVECTOR3 low, high;
    object->GetWorldBoundingBoxMin(&low, false);
    object->GetWorldBoundingBoxMax(&high, false);
    EXPECT_FLOAT_EQ(surface.GetOriginX(), low.x);
    EXPECT_FLOAT_EQ(surface.GetMaxY(), high.y);
    // A grid of 60 by 60 cells has 61 points along each side, so 61 × 61 = 3721 nodes.
    EXPECT_EQ(surface.GetNet().GetNodes().size(), 61u * 61u);
    D3DXVECTOR3 ground;
    EXPECT_TRUE(surface.GetSurfacePoint((low.x + high.x) / 2, (low.y + high.y) / 2, &ground));
    EXPECT_GE(ground.z, low.z);
    EXPECT_LE(ground.z, high.z);

    const TestSupport::LogWatch log;
    WalkableSurface otherGrid;
    // The same object with a 30 by 30 grid must be refused, because the file answers only the grid
    // it was made for.
    EXPECT_FALSE(otherGrid.Load(SceneContent::kGrassSurfaceFile, object, 30, 30));
    // A surface object changed after the file was made.
    std::string& vertices = *record.mutable_meshframe(0)->mutable_mesh(0)->mutable_vertices();
    // Flips one bit of one vertex byte, so this object's geometry no longer matches the geometry
    // the file was made from.
    vertices[8] = static_cast<char>(vertices[8] ^ 0x40);
    auto* changed = CreatePackGeomObject(record, &scene).release();
    // Renamed so that it does not clash with the original object, which is already in the same
    // scene.
    changed->SetName("Changed");
    ASSERT_TRUE(scene.AddObject(changed));
    WalkableSurface otherObject;
    EXPECT_FALSE(otherObject.Load(SceneContent::kGrassSurfaceFile, changed, 60, 60));
    // One message for each refused load: the other grid and the changed object.
    EXPECT_EQ(log.Messages().size(), 2u) << log.Text();
}

// One way to spoil the content. `what` names the case in the failure text.
struct SFault {
    const char* what;
    std::function<void(SContent&)> spoil;
    const char* reported;  // a part of the problem the check must report
};

ScenePack::Scene& Main(SContent& content)
{
    // at() throws when the main pack is absent.
    return *content.packs.at(SceneContent::kMainPack);
}

ScenePack::GeomObject* Geom(SContent& content, const std::string& name)
{
    for (ScenePack::GeomObject& object : *Main(content).mutable_geomobject())
        if (object.object().name() == name)
            return &object;
    // Returned when the main pack has no geometry object of that name.
    return nullptr;
}

TEST_F(SceneContentTest, TheCheckFindsWhatWouldSpoilTheScene)
{
    // Each entry spoils one thing and gives a piece of text that Check's report must contain.
    const SFault faults[] = {
        {"the pond's water renamed", [](SContent& c) { Geom(c, "Water01")->mutable_object()->set_name("Water02"); },
         "\"Water01\""},
        {"a triangle wound backwards",
         [](SContent& c) {
             std::string& indices = *Geom(c, "Landscape01")->mutable_meshframe(0)->mutable_mesh(0)->mutable_indices();
             // Exchanges the first two 2-byte index values, which reverses the winding of the
             // first triangle.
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
        {"the shore left off the under-water list",
         [](SContent& c) {
             std::string& list = c.files["UnderwaterObjects.txt"];
             // 19 is the length of "Landscape_shore01\r\n". erase throws if find returns npos.
             list.erase(list.find("Landscape_shore01\r\n"), 19);
         },
         "Landscape_shore01: lies under the open water"},
        {"a hole in the pond's bed",
         [](SContent& c) {
             ScenePack::Mesh* floor = Geom(c, "Landscape_bottom01")->mutable_meshframe(0)->mutable_mesh(0);
             // The count is set to zero together with the index data, so the mesh stays consistent
             // and simply has no triangles.
             floor->clear_indices();
             floor->set_numindices(0);
         },
         "Water01: nothing lies under the open water"},
        {"a sun ray a stick on the ground",
         [](SContent& c) {
             // Its axis turned down to 6 degrees above the ground.
             Geom(c, "bb_Ray01")->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(10, 0.1f);
         },
         "bb_Ray01: a sun ray reaching"},
        {"a sun ray's picture a glowing green tube",
         [](SContent& c) {
             for (ScenePack::TextureImage& image : *Main(c).mutable_textureimage())
                 if (image.name() == "sun_ray.png")
                     image.set_data(Main(c).textureimage(0).data());
         },
         "bb_Ray01: a sun ray's picture"},
        {"a name list line that matches nothing", [](SContent& c) { c.files["UnderwaterObjects.txt"] += "Boat01\r\n"; },
         "\"Boat01\" matches no"},
        {"the metre markers moved",
         [](SContent& c) {
             Geom(c, "Dummy_meter02")->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(12, 0);
         },
         "metre markers"},
        {"the cube map missing", [](SContent& c) { c.files.erase("Environment.dds"); }, "Environment.dds"},
        {"the lamp far out towards the sun",
         [](SContent& c) {
             Main(c).mutable_light(0)->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->set_values(12,
                                                                                                              60000);
         },
         "Omni001"},
        {"foam without normals",
         [](SContent& c) {
             Geom(c, "WaterfallFoam02")->mutable_meshframe(0)->mutable_mesh(0)->set_vertexformat(0x202);
         },
         "WaterfallFoam02: not of the vertex layout"},
    };
    // Each fault is applied to a fresh copy, so faults never add up. Other problems may be
    // reported as well; only the expected text is required. EXPECT_TRUE lets every fault run even
    // after one fails.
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

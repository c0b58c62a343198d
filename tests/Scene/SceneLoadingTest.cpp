// Loading whole packs into a scene over a recording device: progress, parent links, refused names, the
// current camera, the texture folder beside a pack, the environment's ambient colour and excluded lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "GeomFixture.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Scene.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Scene/Pack/ScenePackCache.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "SceneTestSupport.h"
#include "Support/ImageFiles.h"
#include "Support/TempFolder.h"

using namespace SceneTest;
namespace Writer = ScenePackWriter;

namespace {

// Every call the loader makes, and something to run during the load.
class RecordingProgress : public Scene::CLoadingProgressHandler {
public:
    // Records each call, then runs the optional hook while the load is still in progress.
    int OnLoadingProgress(int current, int total) override
    {
        calls.emplace_back(current, total);
        if (during)
            during();
        return 0;
    }

    std::vector<std::pair<int, int>> calls;
    std::function<void()> during;
};

// Builds the expected calls (0,total) up to (count-1,total); Counted(11, 2) gives eleven pairs,
// each with a total of 2.
std::vector<std::pair<int, int>> Counted(int count, int total)
{
    std::vector<std::pair<int, int>> calls;
    for (int current = 0; current < count; ++current)
        calls.emplace_back(current, total);
    return calls;
}

// Needs an exact message match, while CountLogged below counts messages that contain the text.
bool Logged(const LogWatch& log, const std::string& message)
{
    const std::vector<std::string> messages = log.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

int CountLogged(const LogWatch& log, const std::string& part)
{
    const std::vector<std::string> messages = log.Messages();
    return int(std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& message) { return message.find(part) != std::string::npos; }));
}

// Makes the folder the working directory until the end of the scope.
class ScopedWorkingFolder {
public:
    // The previous working folder is saved before the switch, and the destructor switches back
    // when the scope ends, including after a failed ASSERT. Copying is deleted so that the folder
    // is restored only once.
    explicit ScopedWorkingFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(m_previous); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

// Opens and closes the file and reports whether the main storage found it; CloseFile is called
// even when nothing was opened.
bool MainStorageHas(const char* name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    storage->CloseFile(file);
    return file != nullptr;
}

// A 45-degree left-handed perspective with a 4:3 aspect and planes at 1 and 1000, used for every
// camera in these packs.
D3DXMATRIX Perspective()
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1, 1000);
    return projection;
}

class SceneLoadingTest : public GeomFixture {
protected:
    void SetUp() override
    {
        // The fixture's own setup must run before the effect is registered.
        GeomFixture::SetUp();
        AddEffect("Plain", 1);
    }

    // Puts the pack into the storage the scene reads packs from.
    void Store(const std::string& name, const ScenePack::Scene& pack) { storage.files[name] = Writer::Serialize(pack); }
    // The progress handler is optional and defaults to none.
    void Load(const std::string& name, Scene::CLoadingProgressHandler* handler = nullptr)
    {
        scene->LoadSceneFile(name, handler);
    }
    void StoreAndLoad(const std::string& name, const ScenePack::Scene& pack)
    {
        Store(name, pack);
        Load(name);
    }

    Object* Find(const std::string& name) const { return scene->FindObject(name, Object::kPlainObject); }
    // Counts only direct children, which exposes an object hung twice or one left hanging after it
    // was refused.
    int CountChildrenNamed(const Object* parent, const std::string& name) const
    {
        int count = 0;
        for (int index = 0; index < parent->GetChildCount(); ++index)
            count += parent->GetChild(index)->GetName() == name ? 1 : 0;
        return count;
    }
};

// Three images, two materials, one light, four geometry objects and one camera: eleven items.
ScenePack::Scene Meadow()
{
    // Counts: 3 images, 2 materials, 1 light, 4 geometry objects and 1 camera give 11 items, 6 of
    // which (light, geometry and camera) become scene objects.
    ScenePack::Scene pack;
    for (const char* image : {"a.bmp", "b.bmp", "c.bmp"})
        Writer::AddImage(&pack, image, "not an image");
    Writer::AddMaterial(&pack, "Stone");
    Writer::AddMaterial(&pack, "Bark");
    Writer::AddLight(&pack, "Sun", Identity());
    for (const char* name : {"Rock", "Tree", "Bush", "Pond"})
        Writer::AddGeomObject(&pack, name, Identity());
    Writer::AddCamera(&pack, "Eye", Identity(), Perspective());
    return pack;
}

// Geometry objects at identity with no parent names, so each one hangs under the root.
ScenePack::Scene Nodes(std::initializer_list<const char*> names)
{
    ScenePack::Scene pack;
    for (const char* name : names)
        Writer::AddGeomObject(&pack, name, Identity());
    return pack;
}

}  // namespace

// Both packs are parsed ahead. The Meadow load reports its eleven items against a total of 2, the
// count of Sky, which was parsed last. Each name callback, whether exact or a pattern, fires once
// before and once after its item. Loading removes Meadow from the parsed packs while Sky stays
// cached.
TEST_F(SceneLoadingTest, EveryItemReportsProgressAgainstTheCountOfThePackParsedLast)
{
    Store("Meadow.SSS", Meadow());
    Store("Sky.SSS", Nodes({"Dome", "Clouds"}));
    Store("Field.SSS", Nodes({"Wheat", "Fence", "Gate"}));
    EXPECT_EQ(scene->ParseSceneFile("Meadow.SSS"), 11);
    EXPECT_EQ(scene->ParseSceneFile("Sky.SSS"), 2);
    // A pack parsed ahead is loaded from the cache: the file is not read again.
    storage.files.erase("Meadow.SSS");

    std::vector<bool> rockCallbacks;
    std::vector<bool> stoneCallbacks;
    scene->SetLoadCallback("Rock", [&](bool before) { rockCallbacks.push_back(before); });
    scene->SetLoadCallback("St.*", [&](bool before) { stoneCallbacks.push_back(before); });
    RecordingProgress progress;
    Load("Meadow.SSS", &progress);
    EXPECT_EQ(progress.calls, Counted(11, 2));
    EXPECT_EQ(rockCallbacks, (std::vector<bool>{true, false}));
    EXPECT_EQ(stoneCallbacks, (std::vector<bool>{true, false}));
    EXPECT_EQ(scene->GetObjects().size(), 6u);
    EXPECT_EQ(scene->GetParsedPacks().Find("Meadow.SSS"), nullptr);
    EXPECT_NE(scene->GetParsedPacks().Find("Sky.SSS"), nullptr);

    // A pack never parsed is parsed by the load, and its own count is the total.
    progress.calls.clear();
    // Field was never parsed, so the load parses it and reports its own 3 items against 3; the
    // pending count remains 3 afterwards.
    Load("Field.SSS", &progress);
    EXPECT_EQ(progress.calls, Counted(3, 3));
    EXPECT_EQ(scene->GetPendingItemCount(), 3);

    // The file name follows the latest load, while the first file name stays with the first pack
    // loaded.
    Load("Sky.SSS");
    EXPECT_NE(Find("Dome"), nullptr);
    EXPECT_EQ(scene->GetFileName(), "Sky.SSS");
    EXPECT_EQ(scene->GetFirstFileName(), "Meadow.SSS");
}

TEST_F(SceneLoadingTest, ALaterMaterialOfTheSameNameInOnePackReplacesTheEarlier)
{
    ScenePack::Scene pack;
    Writer::SetColor(Writer::AddMaterial(&pack, "Stone")->mutable_diffuse(), 0.25f, 0, 0, 0);
    Writer::SetColor(Writer::AddMaterial(&pack, "Stone")->mutable_diffuse(), 0.75f, 0, 0, 0);
    *pack.add_geomobject() = GeomRecord("Rock", {SquareRecord(0)});
    StoreAndLoad("Quarry.SSS", pack);

    ASSERT_EQ(scene->GetMaterials().size(), 1u);
    Material* stone = scene->FindMaterial("Stone");
    EXPECT_EQ(stone->GetD3DMaterial().Diffuse.r, 0.75f);
    EXPECT_EQ(scene->FindGeomObject("Rock")->GetMesh(0)->GetMaterial(), stone);
}

// The earlier pack's meshes still draw with the material the later pack replaced; the scene frees it
// with itself (a leak under the sanitizers otherwise).
TEST_F(SceneLoadingTest, AMaterialReplacedByALaterPackStaysWithTheMeshesThatUseIt)
{
    // Across packs the name moves to the newer material, while the older one stays with Rock's
    // mesh and keeps its 0.25.
    ScenePack::Scene first;
    Writer::SetColor(Writer::AddMaterial(&first, "Stone")->mutable_diffuse(), 0.25f, 0, 0, 0);
    *first.add_geomobject() = GeomRecord("Rock", {SquareRecord(0)});
    StoreAndLoad("Quarry.SSS", first);
    ScenePack::Scene second;
    Writer::SetColor(Writer::AddMaterial(&second, "Stone")->mutable_diffuse(), 0.75f, 0, 0, 0);
    *second.add_geomobject() = GeomRecord("Pebble", {SquareRecord(0)});
    StoreAndLoad("Beach.SSS", second);

    EXPECT_EQ(scene->FindMaterial("Stone")->GetD3DMaterial().Diffuse.r, 0.75f);
    EXPECT_EQ(scene->FindGeomObject("Pebble")->GetMesh(0)->GetMaterial(), scene->FindMaterial("Stone"));
    EXPECT_EQ(scene->FindGeomObject("Rock")->GetMesh(0)->GetMaterial()->GetD3DMaterial().Diffuse.r, 0.25f);
}

// Parents named before or after their children, or in an earlier pack, are found, while an unknown
// parent falls back to the root. The root then holds Ground, Pole and Orphan. Translations
// compose, so Leaf ends at 10+1, 2, 3, which is (11,2,3), and Eye at (0,5,0) plus (0,0,1).
TEST_F(SceneLoadingTest, ObjectsHangUnderTheirParentsWhateverTheOrderOfThePack)
{
    StoreAndLoad("Base.SSS", Nodes({"Ground"}));
    Find("Ground")->SetLocalMatrix(Translation(10, 0, 0));

    ScenePack::Scene pack;
    Writer::AddLight(&pack, "Lamp", Identity())->mutable_object()->set_parentname("Pole");
    Writer::AddGeomObject(&pack, "Leaf", Translation(0, 0, 3), "Branch");
    Writer::AddGeomObject(&pack, "Branch", Translation(0, 2, 0), "Tree");
    Writer::AddGeomObject(&pack, "Tree", Translation(1, 0, 0), "Ground");
    Writer::AddGeomObject(&pack, "Pole", Translation(0, 5, 0));
    Writer::AddGeomObject(&pack, "Orphan", Identity(), "Nowhere");
    Writer::AddCamera(&pack, "Eye", Translation(0, 0, 1), Perspective())->mutable_object()->set_parentname("Pole");
    StoreAndLoad("Meadow.SSS", pack);

    const std::pair<const char*, const char*> links[] = {
        {"Leaf", "Branch"}, {"Branch", "Tree"}, {"Tree", "Ground"}, {"Lamp", "Pole"}, {"Eye", "Pole"}};
    for (const auto& [child, parent] : links) {
        ASSERT_NE(Find(child), nullptr) << child;
        EXPECT_EQ(Find(child)->GetParent(), Find(parent)) << child;
        EXPECT_EQ(Find(child)->GetParentName(), parent) << child;
        EXPECT_TRUE(Find(parent)->HasChild(Find(child))) << child;
    }
    GeomObject* root = scene->GetRoot();
    for (const char* topLevel : {"Ground", "Pole", "Orphan"}) {
        EXPECT_EQ(Find(topLevel)->GetParent(), root) << topLevel;
        EXPECT_EQ(Find(topLevel)->GetParentName(), "SceneRoot") << topLevel;
        EXPECT_EQ(CountChildrenNamed(root, topLevel), 1) << topLevel;
    }
    EXPECT_EQ(root->GetChildCount(), 3);
    // The world matrices are current when loading returns.
    ExpectNear(Find("Leaf")->GetWorldPosition(), D3DXVECTOR3(11, 2, 3));
    ExpectNear(Find("Eye")->GetWorldPosition(), D3DXVECTOR3(0, 5, 1));
}

// A parent that is the object itself, or one of its own descendants, is refused and logged, and
// the object hangs under the root.
TEST_F(SceneLoadingTest, AParentThatWouldCloseALoopIsRefusedAndTheObjectHangsUnderTheRoot)
{
    ScenePack::Scene pack;
    Writer::AddGeomObject(&pack, "Loop", Identity(), "Loop");
    Writer::AddGeomObject(&pack, "Ying", Identity(), "Yang");
    Writer::AddGeomObject(&pack, "Yang", Identity(), "Ying");
    LogWatch log;
    StoreAndLoad("Knot.SSS", pack);

    // "Yang" links first (name order) and hangs under "Ying"; "Ying" would then hang under its own child.
    EXPECT_EQ(Find("Yang")->GetParent(), Find("Ying"));
    EXPECT_EQ(Find("Ying")->GetParent(), scene->GetRoot());
    EXPECT_EQ(Find("Ying")->GetParentName(), "SceneRoot");
    EXPECT_EQ(Find("Loop")->GetParent(), scene->GetRoot());
    EXPECT_TRUE(Logged(log, "Object \"Loop\" cannot hang under \"Loop\", which hangs under it: hung under the scene "
                            "root"));
    EXPECT_TRUE(Logged(log, "Object \"Ying\" cannot hang under \"Yang\", which hangs under it: hung under the scene "
                            "root"));
}

// Within Base the second Rock is refused and the first keeps (1,0,0). In Meadow four items are
// refused: the second Lamp, the Rock geometry object, the second Tree and the Rock camera. Rock is
// logged twice, so three distinct names appear in four messages.
TEST_F(SceneLoadingTest, ATakenNameIsRefusedAndTheRefusedObjectIsFreedWithoutALink)
{
    ScenePack::Scene base;
    Writer::AddGeomObject(&base, "Rock", Translation(1, 0, 0));
    Writer::AddGeomObject(&base, "Rock", Identity());
    LogWatch baseLog;
    StoreAndLoad("Base.SSS", base);
    EXPECT_EQ(CountLogged(baseLog, "ERROR: object \"Rock\" already exists in the scene!"), 1);
    ExpectNear(Find("Rock")->GetWorldPosition(), D3DXVECTOR3(1, 0, 0));

    ScenePack::Scene pack;
    Writer::AddLight(&pack, "Lamp", Identity());
    Writer::AddLight(&pack, "Lamp", Identity())->add_excludedobject("Moss");
    Writer::AddGeomObject(&pack, "Rock", Translation(2, 0, 0));
    Writer::AddGeomObject(&pack, "Tree", Translation(3, 0, 0));
    Writer::AddGeomObject(&pack, "Tree", Translation(4, 0, 0));
    Writer::AddGeomObject(&pack, "Moss", Identity(), "Tree");
    Writer::AddCamera(&pack, "Rock", Identity(), Perspective());
    Writer::AddCamera(&pack, "Eye", Identity(), Perspective());
    LogWatch log;
    StoreAndLoad("Meadow.SSS", pack);

    EXPECT_EQ(CountLogged(log, "already exists in the scene!"), 4);
    for (const char* name : {"Lamp", "Rock", "Tree"})
        EXPECT_TRUE(Logged(log, std::string("ERROR: object \"") + name + "\" already exists in the scene!")) << name;
    // The first of equal names is registered, and only it hangs anywhere.
    ExpectNear(Find("Rock")->GetWorldPosition(), D3DXVECTOR3(1, 0, 0));
    ExpectNear(Find("Tree")->GetWorldPosition(), D3DXVECTOR3(3, 0, 0));
    for (const char* name : {"Rock", "Tree"})
        EXPECT_EQ(CountChildrenNamed(scene->GetRoot(), name), 1) << name;
    // Moss links to the registered Tree at (3,0,0), the only Tree that has a child.
    EXPECT_EQ(Find("Moss")->GetParent(), Find("Tree"));
    EXPECT_EQ(Find("Tree")->GetChildCount(), 1);
    // A refused light lights nothing and excludes nothing; a refused camera does not become current.
    EXPECT_EQ(scene->GetLights().size(), 1u);
    // Only the refused Lamp excluded Moss, so Moss has no excluded lights; the refused Rock
    // camera, though first, does not become current.
    EXPECT_FALSE(scene->FindGeomObject("Moss")->HasExcludedLights());
    EXPECT_EQ(scene->GetCurrentCamera(), scene->FindCamera("Eye"));
}

// A pack without cameras leaves no current camera. The first camera of the first pack that has
// cameras becomes current, and later packs do not change it.
TEST_F(SceneLoadingTest, TheFirstCameraOfTheFirstPackWithCamerasStaysCurrent)
{
    StoreAndLoad("Ground.SSS", Nodes({"Grass"}));
    EXPECT_EQ(scene->GetCurrentCamera(), nullptr);

    ScenePack::Scene cameras;
    Writer::AddCamera(&cameras, "Zenith", Identity(), Perspective());
    Writer::AddCamera(&cameras, "Above", Identity(), Perspective());
    StoreAndLoad("Cameras.SSS", cameras);
    ASSERT_NE(scene->FindCamera("Zenith"), nullptr);
    EXPECT_EQ(scene->GetCurrentCamera(), scene->FindCamera("Zenith"));

    ScenePack::Scene more;
    Writer::AddCamera(&more, "Later", Identity(), Perspective());
    StoreAndLoad("More.SSS", more);
    EXPECT_EQ(scene->GetCurrentCamera(), scene->FindCamera("Zenith"));
}

TEST_F(SceneLoadingTest, TheTextureFolderBesideAPackIsSearchedOnlyWhileThatPackLoads)
{
    TestSupport::TempFolder folder("scene-loading");
    const std::vector<uint8_t> bmp = TestSupport::MakeBmp(4, 4, 0x40A040);
    for (const char* file : {"Meadow.textures/moss.bmp", "Meadow.textures/grass.bmp", "Nowhere.textures/reed.bmp"})
        folder.Write(file, std::string(bmp.begin(), bmp.end()));
    const ScopedWorkingFolder working(folder.Path());

    // Builds a pack with a single material that has one 4x4 diffuse map of the given file.
    auto textured = [](const char* material, const char* texture) {
        ScenePack::Scene pack;
        Writer::AddTextureMap(Writer::AddMaterial(&pack, material), "Diffuse", {texture}, 4, 4);
        return pack;
    };
    Store("Meadow.SSS", textured("Moss", "moss.bmp"));
    RecordingProgress progress;
    bool foundDuringLoad = false;
    progress.during = [&] { foundDuringLoad = MainStorageHas("grass.bmp"); };
    LogWatch log;
    Load("Meadow.SSS", &progress);
    EXPECT_TRUE(foundDuringLoad);
    EXPECT_EQ(CountLogged(log, "FAILED"), 0);
    EXPECT_EQ(scene->GetTextureCache().size(), 1u);
    EXPECT_FALSE(MainStorageHas("grass.bmp"));

    // Another pack's load does not see the folder.
    StoreAndLoad("Field.SSS", textured("Grass", "grass.bmp"));
    // Field's own folder does not exist, and Meadow's is no longer searched, so the texture fails.
    EXPECT_TRUE(Logged(log, "FAILED to find and load texture: grass.bmp"));

    // A pack that cannot be opened takes its folder down again.
    Load("Nowhere.SSS");
    // The failed open still removes the Nowhere folder from the search, so reed.bmp cannot be
    // found.
    EXPECT_TRUE(Logged(log, "FAILED to load scene file: Nowhere.SSS"));
    EXPECT_FALSE(MainStorageHas("reed.bmp"));
}

TEST_F(SceneLoadingTest, TheEnvironmentGivesItsAmbientColourToTheSceneAndToObjectsItDoesNotExclude)
{
    // Every object the environment does not exclude takes the scene's ambient colour; Shaded is
    // excluded and gets none.
    ScenePack::Scene pack = Nodes({"Sunlit", "Shaded"});
    Writer::SetEnvironment(&pack, 0.5f, 2.0f, -1.0f, 0);
    pack.mutable_environment()->add_ambientexcludedobject("Shaded");
    StoreAndLoad("Meadow.SSS", pack);

    EXPECT_EQ(scene->GetAmbientColor(), D3DCOLOR(0xFF80FF00));
    EXPECT_TRUE(scene->FindGeomObject("Sunlit")->HasAmbientColor());
    EXPECT_EQ(scene->FindGeomObject("Sunlit")->GetAmbientColor(), D3DCOLOR(0xFF80FF00));
    EXPECT_FALSE(scene->FindGeomObject("Shaded")->HasAmbientColor());

    // Without an environment, or with one that carries no colour, the scene keeps its colour and the objects
    // get none.
    StoreAndLoad("Plain.SSS", Nodes({"Plain"}));
    ScenePack::Scene colourless = Nodes({"Colourless"});
    colourless.mutable_environment()->add_ambientexcludedobject("Elsewhere");
    StoreAndLoad("Colourless.SSS", colourless);
    EXPECT_EQ(scene->GetAmbientColor(), D3DCOLOR(0xFF80FF00));
    EXPECT_FALSE(scene->FindGeomObject("Plain")->HasAmbientColor());
    EXPECT_FALSE(scene->FindGeomObject("Colourless")->HasAmbientColor());
}

// Exclusions apply only to objects of the light's own pack. Pebble arrives in a later pack, so
// neither lamp excludes it, and Rock lists the lamps in pack order.
TEST_F(SceneLoadingTest, ALightLeavesOutTheObjectsOfItsPackThatItExcludes)
{
    ScenePack::Scene pack = Nodes({"Rock", "Tree", "Bush"});
    Writer::AddLight(&pack, "Lamp1", Identity())->add_excludedobject("Rock");
    ScenePack::Light* lamp2 = Writer::AddLight(&pack, "Lamp2", Identity());
    for (const char* name : {"Rock", "Tree", "Pebble"})
        lamp2->add_excludedobject(name);
    StoreAndLoad("Meadow.SSS", pack);
    StoreAndLoad("Beach.SSS", Nodes({"Pebble"}));

    Light* first = scene->FindLight("Lamp1");
    Light* second = scene->FindLight("Lamp2");
    EXPECT_EQ(scene->FindGeomObject("Rock")->GetExcludedLights(), (std::vector<Light*>{first, second}));
    EXPECT_EQ(scene->FindGeomObject("Tree")->GetExcludedLights(), (std::vector<Light*>{second}));
    EXPECT_TRUE(scene->FindGeomObject("Tree")->HasExcludedLights());
    for (const char* name : {"Bush", "Pebble"}) {
        EXPECT_FALSE(scene->FindGeomObject(name)->HasExcludedLights()) << name;
        EXPECT_TRUE(scene->FindGeomObject(name)->GetExcludedLights().empty()) << name;
    }
}

// A failed open adds no objects and no parsed pack; once the file is stored, the same name loads
// all six objects.
TEST_F(SceneLoadingTest, APackThatCannotBeOpenedLeavesNothingBehindAndLoadsOnceItIsThere)
{
    LogWatch log;
    Load("Meadow.SSS");
    EXPECT_TRUE(Logged(log, "FAILED to load scene file: Meadow.SSS"));
    EXPECT_TRUE(scene->GetObjects().empty());
    EXPECT_EQ(scene->GetParsedPacks().GetCount(), 0u);

    Store("Meadow.SSS", Meadow());
    Load("Meadow.SSS");
    EXPECT_EQ(scene->GetObjects().size(), 6u);
}

// Each name is stored, so the refusal comes from the name check and not from a missing file.
// Separators, a drive prefix, ".." and the empty name are all refused, and the file name stays
// empty.
TEST_F(SceneLoadingTest, APackNameThatIsAPathIsRefused)
{
    for (const char* name :
         {"../Meadow.SSS", "packs/Meadow.SSS", "packs\\Meadow.SSS", "/tmp/Meadow.SSS", "C:Meadow.SSS", "..", ""}) {
        Store(name, Nodes({"Rock"}));
        LogWatch log;
        Load(name);
        EXPECT_TRUE(Logged(log, std::string("Refused scene file name (not a plain file name): ") + name)) << name;
        EXPECT_TRUE(scene->GetObjects().empty()) << name;
        EXPECT_EQ(scene->GetFileName(), "") << name;
    }
}

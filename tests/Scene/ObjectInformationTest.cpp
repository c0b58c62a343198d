// The object-information registry: entries coming and going, picking through objects under one spot, the
// selection and the read-out's texts.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/ObjectInformation.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

// An entry whose ray test answers a fixed distance, or misses.
class FakeEntry : public CObjectInformation {
public:
    // With no distance the entry never reports a hit. Creating the first entry also creates the
    // manager, as the first test shows.
    explicit FakeEntry(std::string name, std::optional<float> distance = std::nullopt)
        : m_name(std::move(name)), m_distance(distance)
    {}
    // The base copy carries the source's pickable flag and registers the copy as its own entry.
    // m_distance is not copied, so the copy never reports a hit.
    FakeEntry(const FakeEntry& source, std::string name) : CObjectInformation(source), m_name(std::move(name)) {}

    const std::string& GetName() const override { return m_name; }
    unsigned GetVertexCount() const override { return 0; }
    unsigned GetTriangleCount() const override { return 0; }
    D3DXVECTOR3 GetPosition() const override { return D3DXVECTOR3(0, 0, 0); }
    // Misses when there is no distance, or when the entry is tied to one pixel and (x, y) is
    // elsewhere. Otherwise it writes the distance as stored, even a negative one; the manager, not
    // this method, must ignore hits behind the ray.
    bool IntersectRay(int x, int y, float* distance) override
    {
        if (!m_distance || (m_spot && (x != m_spot->first || y != m_spot->second)))
            return false;
        *distance = *m_distance;
        return true;
    }
    bool IsVisible() const override { return true; }

    // Hit only at that pixel.
    void OnlyAt(int x, int y) { m_spot = std::make_pair(x, y); }

private:
    std::string m_name;
    std::optional<float> m_distance;
    // Empty means the entry answers at every pixel.
    std::optional<std::pair<int, int>> m_spot;
};

class ObjectInformationTest : public testing::Test {
protected:
    // The manager is a process-wide instance. Clearing it before and after each test lets the
    // first test expect no manager at its start.
    void SetUp() override { CObjectInformationManager::SetInstance(nullptr); }
    void TearDown() override { CObjectInformationManager::SetInstance(nullptr); }

    // Reads the registry through GetInstance, so the names come in the manager's own order.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (CObjectInformation* entry : CObjectInformationManager::GetInstance()->GetEntries())
            names.push_back(entry->GetName());
        return names;
    }
};

// Entries are listed in creation order, and a copy registers as a new entry at the end. Destroying
// one entry removes only that name and keeps the order of the rest.
TEST_F(ObjectInformationTest, TheFirstEntryCreatesTheManagerAndEachDestroyedEntryLeavesExactlyItsPlace)
{
    EXPECT_EQ(CObjectInformationManager::PeekInstance(), nullptr);
    auto a = std::make_unique<FakeEntry>("a");
    ASSERT_NE(CObjectInformationManager::PeekInstance(), nullptr);
    auto b = std::make_unique<FakeEntry>("b");
    auto c = std::make_unique<FakeEntry>("c");
    auto copy = std::make_unique<FakeEntry>(*b, "copy of b");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "copy of b"}));

    b.reset();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "copy of b"}));
    a.reset();
    copy.reset();
    EXPECT_EQ(Names(), (std::vector<std::string>{"c"}));
}

// A fresh entry is pickable. A copy takes the source's flag rather than the default.
TEST_F(ObjectInformationTest, ACopyKeepsTheSourcesPickableFlag)
{
    FakeEntry hidden("hidden");
    hidden.SetPickable(false);
    FakeEntry copy(hidden, "copy");
    EXPECT_FALSE(copy.IsPickable());
    EXPECT_TRUE(FakeEntry("fresh").IsPickable());
}

// Destroying an entry after the manager is cleared must not bring a manager back to life just to
// unregister from it.
TEST_F(ObjectInformationTest, AnEntryThatOutlivesItsManagerLeavesWithoutMakingANewOne)
{
    auto entry = std::make_unique<FakeEntry>("late");
    CObjectInformationManager::SetInstance(nullptr);
    entry.reset();
    EXPECT_EQ(CObjectInformationManager::PeekInstance(), nullptr);
}

// Every text starts with "S: " and puts a space after each element, so a zero format gives just
// "S: ".
TEST_F(ObjectInformationTest, VertexFormatTexts)
{
    const struct {
        DWORD fvf;
        const char* text;
    } cases[] = {
        {0x112, "S: POSITION NORMAL TEXCOORD0(2) "},
        {0x212, "S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(2) "},
        {0x1C4, "S: POSITION_RHW COLOR0 COLOR1 TEXCOORD0(2) "},
        {0x4002 | 0x010, "S: POSITION_W NORMAL "},
        {0x00C, "S: POSITION_B4 "},
        // Sizes: set 0 three floats, set 1 four, set 2 one.
        {0x302 | (1u << 16) | (2u << 18) | (3u << 20), "S: POSITION TEXCOORD0(3) TEXCOORD1(4) TEXCOORD2(1) "},
        {0x000, "S: "},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(CObjectInformationManager::FormatFvf(entry.fvf), entry.text) << std::hex << entry.fvf;
}

TEST_F(ObjectInformationTest, ColoursHaveTwoDecimals)
{
    // Components print in r, g, b, a order and are rounded to two places, so 0.126 becomes "0.13".
    EXPECT_EQ(CObjectInformationManager::FormatColor(D3DCOLORVALUE{1.0f, 0.5f, 0.126f, 0.0f}), "1.00 0.50 0.13 0.00");
}

// Only three of the six entries count. "missed" has no distance, "behind" is at -3 and
// "unpickable" is flagged off. The entries are created out of distance order, so the walk 5, 9, 12
// and then round to 5, 9 shows the order comes from distance, not from registration.
TEST_F(ObjectInformationTest, RepeatedClicksAtOneSpotWalkFromTheNearestObjectToTheFarthestAndRoundAgain)
{
    FakeEntry middle("middle", 9.0f);
    FakeEntry missed("missed");
    FakeEntry nearest("nearest", 5.0f);
    FakeEntry farthest("farthest", 12.0f);
    FakeEntry behind("behind", -3.0f);
    FakeEntry unpickable("unpickable", 1.0f);
    unpickable.SetPickable(false);
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();

    std::vector<std::string> picked;
    for (int click = 0; click < 5; ++click) {
        manager->OnPick(CObjectInformationManager::kPickSelect, 40, 30);
        picked.push_back(manager->GetSelectedEntry() ? manager->GetSelectedEntry()->GetName() : "none");
    }
    EXPECT_EQ(picked, (std::vector<std::string>{"nearest", "middle", "farthest", "nearest", "middle"}));
}

// With one hit, a click on the already selected object clears the selection. The next click
// selects it again: true, false, true.
TEST_F(ObjectInformationTest, ASingleObjectUnderTheSpotIsSelectedDeselectedAndSelectedAgain)
{
    FakeEntry only("only", 4.0f);
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    std::vector<bool> selected;
    for (int click = 0; click < 3; ++click) {
        manager->OnPick(CObjectInformationManager::kPickSelect, 10, 10);
        selected.push_back(manager->GetSelectedEntry() == &only);
    }
    EXPECT_EQ(selected, (std::vector<bool>{true, false, true}));
}

// Two clicks at (1, 1) reach farA. Moving to (5, 5) drops that walk and starts at nearB, the
// nearest there at 1.0 rather than farB at 7.0.
TEST_F(ObjectInformationTest, AClickAtANewSpotStartsAgainFromTheNearestObjectThere)
{
    FakeEntry nearA("nearA", 2.0f);
    FakeEntry farA("farA", 6.0f);
    FakeEntry nearB("nearB", 1.0f);
    FakeEntry farB("farB", 7.0f);
    nearA.OnlyAt(1, 1);
    farA.OnlyAt(1, 1);
    nearB.OnlyAt(5, 5);
    farB.OnlyAt(5, 5);
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();

    manager->OnPick(CObjectInformationManager::kPickSelect, 1, 1);
    manager->OnPick(CObjectInformationManager::kPickSelect, 1, 1);
    EXPECT_EQ(manager->GetSelectedEntry(), &farA);
    manager->OnPick(CObjectInformationManager::kPickSelect, 5, 5);
    EXPECT_EQ(manager->GetSelectedEntry(), &nearB);
    // A click where nothing is hit changes nothing.
    manager->OnPick(CObjectInformationManager::kPickSelect, 99, 99);
    EXPECT_EQ(manager->GetSelectedEntry(), &nearB);
    // Another kind of pick does nothing.
    manager->OnPick(7, 5, 5);
    EXPECT_EQ(manager->GetSelectedEntry(), &nearB);
}

// Clicks one and two at (0, 0) reach "middle", the second nearest.
TEST_F(ObjectInformationTest, AnObjectThatLeavesDuringTheWalkIsDeselectedAndTheWalkGoesOn)
{
    auto nearest = std::make_unique<FakeEntry>("nearest", 1.0f);
    auto middle = std::make_unique<FakeEntry>("middle", 2.0f);
    FakeEntry farthest("farthest", 3.0f);
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    manager->OnPick(CObjectInformationManager::kPickSelect, 0, 0);
    manager->OnPick(CObjectInformationManager::kPickSelect, 0, 0);
    ASSERT_EQ(manager->GetSelectedEntry(), middle.get());

    // An entry before the walk's position leaves: the walk still continues after "middle".
    nearest.reset();
    // The walk resumes after "middle" rather than counting places, so removing "nearest" does not
    // make it skip "farthest".
    manager->OnPick(CObjectInformationManager::kPickSelect, 0, 0);
    EXPECT_EQ(manager->GetSelectedEntry(), &farthest);
    // Only "middle" and "farthest" remain, so wrapping round lands on "middle" as the nearest.
    manager->OnPick(CObjectInformationManager::kPickSelect, 0, 0);
    ASSERT_EQ(manager->GetSelectedEntry(), middle.get());

    middle.reset();
    // Destroying the selected entry clears both the entry and the object selection at once.
    EXPECT_EQ(manager->GetSelectedEntry(), nullptr);
    EXPECT_EQ(manager->GetSelected(), nullptr);
}

// --- With geometry objects on the recording device ---

class ObjectSelectionTest : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        SceneTest::GeomFixture::SetUp();
        // The manager is cleared after the base setup, so each test starts with no registry.
        CObjectInformationManager::SetInstance(nullptr);
    }
};

TEST_F(ObjectSelectionTest, ClicksWalkThroughOverlappingGeometryObjectsNearestFirst)
{
    SetViewport(0, 0, 100, 100);
    // The squares are created out of depth order, and all cover the viewport centre (50, 50). The
    // order of clicks therefore comes from the ray distances.
    GeomObject* middle = Make(SceneTest::GeomRecord("Middle", {SceneTest::SquareRecord(-19)}));
    GeomObject* nearest = Make(SceneTest::GeomRecord("Nearest", {SceneTest::SquareRecord(-15)}));
    GeomObject* farthest = Make(SceneTest::GeomRecord("Farthest", {SceneTest::SquareRecord(-22)}));
    ApplyCamera();
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();

    std::vector<GeomObject*> picked;
    for (int click = 0; click < 4; ++click) {
        manager->OnPick(CObjectInformationManager::kPickSelect, 50, 50);
        picked.push_back(manager->GetSelected());
    }
    EXPECT_EQ(picked, (std::vector<GeomObject*>{nearest, middle, farthest, nearest}));
    // Only the current selection carries kSelectionDebugFlags. Objects selected earlier in the
    // walk are back to 0.
    EXPECT_EQ(nearest->GetDebugFlags(), CObjectInformationManager::kSelectionDebugFlags);
    EXPECT_EQ(middle->GetDebugFlags(), 0);
    EXPECT_EQ(farthest->GetDebugFlags(), 0);
}

TEST_F(ObjectSelectionTest, TheSelectionShowsTheDebugFlagsAndADestroyedSelectionIsForgotten)
{
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    GeomObject rock("Rock");
    auto tree = std::make_unique<GeomObject>("Tree");
    rock.SetDebugFlags(0x40);

    // rock keeps its own 0x40 while selected, giving 0x7F. Deselecting removes only the selection
    // bits, so it returns to 0x40, while tree, starting at 0, shows 0x3F.
    manager->SetSelected(&rock);
    EXPECT_EQ(rock.GetDebugFlags(), 0x7F);
    manager->SetSelected(tree.get());
    EXPECT_EQ(rock.GetDebugFlags(), 0x40);
    EXPECT_EQ(tree->GetDebugFlags(), 0x3F);
    EXPECT_EQ(manager->GetSelected(), tree.get());

    tree.reset();
    EXPECT_EQ(manager->GetSelected(), nullptr);
    EXPECT_EQ(manager->GetSelectedEntry(), nullptr);
    // Nothing selected: the read-out prints nothing and selecting anew touches no freed object.
    manager->Describe();
    EXPECT_FALSE(CDebugInfo::GetInstance()->HasTextLines());
    manager->SetSelected(&rock);
    EXPECT_EQ(manager->GetSelected(), &rock);
}

TEST_F(ObjectSelectionTest, ToggleVisibleHidesTheSelectionWithItsGeometrySubtree)
{
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    GeomObject rock("Rock");
    GeomObject moss("Moss");
    rock.AddChild(&moss);
    manager->OnPick(CObjectInformationManager::kPickToggleVisible, 0, 0);  // nothing selected: no change
    EXPECT_TRUE(rock.IsVisible());

    manager->SetSelected(&rock);
    manager->OnPick(CObjectInformationManager::kPickToggleVisible, 0, 0);
    EXPECT_FALSE(rock.IsVisible());
    EXPECT_FALSE(moss.IsVisible());
    manager->OnPick(CObjectInformationManager::kPickToggleVisible, 0, 0);
    EXPECT_TRUE(rock.IsVisible());
    EXPECT_TRUE(moss.IsVisible());
    // moss is declared after rock and is destroyed first, so it is detached here while both still
    // exist.
    rock.RemoveChild(&moss);
}

TEST_F(ObjectSelectionTest, AHandedOverCameraThatGoesIsForgotten)
{
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    auto camera = std::make_unique<Camera>("Camera");
    // SetCamera(nullptr) keeps a camera already handed over. Only the camera's destruction clears
    // it.
    manager->SetCamera(camera.get());
    manager->SetCamera(nullptr);
    EXPECT_EQ(manager->GetCamera(), camera.get());
    camera.reset();
    EXPECT_EQ(manager->GetCamera(), nullptr);
}

TEST_F(ObjectSelectionTest, TheReadOutDescribesTheSelectionAndEachMesh)
{
    // Giving Stone Diffuse and Alpha entries makes mesh 0's maps field read DA.
    Material* stone = AddMaterial("Stone", {{"Diffuse", 0}, {"Alpha", 0}});
    CObjectInformationManager* manager = CObjectInformationManager::GetInstance();
    GeomObject root("Root");
    GeomObject rock("Rock");
    root.AddChild(&rock);
    auto* mesh = new Mesh(ToMeshDescription(SceneTest::TriangleRecord("Stone")), scene.get(), &rock, 0, false);
    rock.AddMesh(mesh);
    auto* bare = new Mesh(ToMeshDescription(SceneTest::TriangleRecord("Missing")), scene.get(), &rock, 1, false);
    // Without a material, mesh 1's block keeps only the header up to the vertex count, the format
    // and "]".
    bare->SetMaterial(nullptr);
    rock.AddMesh(bare);
    ASSERT_EQ(mesh->GetMaterial(), stone);
    D3DMATERIAL9 colours{};
    colours.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    colours.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    colours.Specular = {1.0f, 0.0f, 0.0f, 0.5f};
    stone->SetD3DMaterial(colours);
    Camera camera("Camera");
    manager->SetCamera(&camera);
    manager->SetSelected(&rock);

    // Prints six lines about the selected object, then one block per mesh in index order.
    manager->Describe();

    const std::list<std::string>& lines = CDebugInfo::GetInstance()->GetTextLines();
    const std::vector<std::string> text(lines.begin(), lines.end());
    // This guards the indexing below, so a short read-out fails here instead of reading past the
    // end.
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text[0], "Object: Rock");
    EXPECT_EQ(text[1], "Position: 0.000000, 0.000000, 0.000000");
    EXPECT_EQ(text[2], "Animation time: 0.000000");
    EXPECT_EQ(text[3], "Distance from camera: 0.000000");
    EXPECT_EQ(text[4], "Parent: Root");
    EXPECT_EQ(text[5], "Visible: true");
    std::vector<std::string> rest(text.begin() + 6, text.end());
    // Mesh 0 gives five lines (header, effect, format, props, "]") and mesh 1 gives three, eight
    // in all.
    ASSERT_EQ(rest.size(), 8u);
    EXPECT_EQ(rest[0], "Mesh 0: [faces: 1   vertices: 3   material: Stone   maps: DA");
    EXPECT_TRUE(rest[1].starts_with("   effect: ")) << rest[1];
    EXPECT_EQ(rest[2], "   format: S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(2) ");
    // The colours appear in D, A, S order, each with two decimals, as FormatColor writes them, so
    // 0.1 prints as 0.10.
    EXPECT_EQ(rest[3], "   material props: (D 0.25 0.50 0.75 1.00, A 0.10 0.20 0.30 0.40, S 1.00 0.00 0.00 0.50)");
    EXPECT_EQ(rest[4], "]");
    EXPECT_EQ(rest[5], "Mesh 1: [faces: 1   vertices: 3");
    EXPECT_EQ(rest[6], "   format: S: POSITION NORMAL TEXCOORD0(2) TEXCOORD1(2) ");
    EXPECT_EQ(rest[7], "]");
    // rock is destroyed before root, so it is detached from root first.
    root.RemoveChild(&rock);
}

}  // namespace

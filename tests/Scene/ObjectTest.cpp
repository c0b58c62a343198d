/*
 * Exercises the scene-graph Object. World matrices are built down the tree as local times the
 * parent's world, while the root keeps identity. Billboards turn towards an IBillboardCamera,
 * objects find and detach children and visit descendants, modifiers queue up, copies share key
 * data, and static objects and the debug overlay are covered too. PackObject builds objects
 * through a pack record, which is the only path on which a name alone makes a billboard.
 * TurnTowards hangs an object under m_Root and runs its animation step before the world step with
 * a FakeCamera.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Model/Object.h"
#include "Scene/Model/ObjectModifier.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"
#include "Support/RecordingDeviceFixture.h"

using namespace SceneTest;

namespace {

// In D3DX's row-vector layout, rows 0 to 2 hold the transformed axes with their scale, and row 3
// holds the translation.
D3DXVECTOR3 Row(const D3DXMATRIX& matrix, int row)
{
    return D3DXVECTOR3(matrix.m[row][0], matrix.m[row][1], matrix.m[row][2]);
}

float Length(const D3DXVECTOR3& vector)
{
    return D3DXVec3Length(&vector);
}

D3DXVECTOR3 Unit(const D3DXVECTOR3& vector)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &vector);
    return out;
}

// Going through ScenePackWriter and ToObjectDescription lets names such as "bb3" mark an object as
// a billboard, which an Object built by name does not do.
std::unique_ptr<Object> PackObject(const std::string& name, const D3DXMATRIX& matrix = Identity())
{
    ScenePack::ObjectProperties record;
    ScenePackWriter::SetObject(&record, name, matrix);
    return std::make_unique<Object>(ToObjectDescription(record));
}

// A camera for the billboards: a world matrix and a view whose up axis is given.
class FakeCamera : public IBillboardCamera {
public:
    // The world matrix only places the camera at `position`. The view is identity apart from its
    // second column, which holds `up`, and GetUpVector returns the same vector.
    FakeCamera(const D3DXVECTOR3& position, const D3DXVECTOR3& up) : m_Up(up)
    {
        D3DXMatrixTranslation(&m_World, position.x, position.y, position.z);
        D3DXMatrixIdentity(&m_View);
        m_View._12 = up.x;
        m_View._22 = up.y;
        m_View._32 = up.z;
    }
    const D3DXMATRIX& GetBillboardWorldMatrix() const override { return m_World; }
    const D3DXMATRIX& GetBillboardViewMatrix() const override { return m_View; }
    D3DXVECTOR3 GetUpVector() override { return m_Up; }

private:
    D3DXMATRIX m_World;
    D3DXMATRIX m_View;
    D3DXVECTOR3 m_Up;
};

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override { EnableDebugTimer(); }

    // Turns `object` under the root towards a camera at `cameraPosition`.
    void TurnTowards(Object* object, const D3DXVECTOR3& cameraPosition, const D3DXVECTOR3& up = D3DXVECTOR3(0, 0, 1))
    {
        FakeCamera camera(cameraPosition, up);
        m_Root.AddChild(object);
        object->UpdateAnimation();
        object->UpdateWorldTransform(m_Root.GetWorldMatrix(), &camera);
    }

    Object m_Root{"SceneRoot"};
};

class CountingModifier : public ObjectModifier {
public:
    // `toQueue`, if given, is queued onto the object during the first Apply. std::exchange clears
    // it, so it is queued only once.
    explicit CountingModifier(std::string name, ObjectModifier* toQueue = nullptr)
        : m_Name(std::move(name)), m_pToQueue(toQueue)
    {}
    void Apply(Object* object, const SceneView*) override
    {
        ++applied;
        if (m_pToQueue)
            object->QueueModifier(std::exchange(m_pToQueue, nullptr));
    }
    std::string GetName() const override { return m_Name; }

    int applied = 0;

private:
    std::string m_Name;
    ObjectModifier* m_pToQueue;
};

}  // namespace

TEST_F(ObjectTest, WorldMatricesFollowTheTreeWhileTheRootKeepsItsOwn)
{
    // The root's local translation does not move the root itself; its world position stays at the
    // origin.
    m_Root.SetLocalMatrix(Translation(100, 0, 0));
    std::unique_ptr<Object> trunk = PackObject("Trunk", Translation(1, 2, 3));
    std::unique_ptr<Object> branch = PackObject("Branch", Translation(0, 0, 5));
    m_Root.AddChild(trunk.get());
    trunk->AddChild(branch.get());
    // Repeated updates give the same matrices as one update would.
    for (int i = 0; i < 3; ++i)
        m_Root.UpdateTransforms();

    EXPECT_EQ(Row(m_Root.GetLocalMatrix(), 3), D3DXVECTOR3(100, 0, 0));
    EXPECT_EQ(m_Root.GetWorldPosition(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(trunk->GetWorldPosition(), D3DXVECTOR3(1, 2, 3));
    // The branch lands at (1, 2, 8), its (0, 0, 5) added to the trunk's (1, 2, 3).
    EXPECT_EQ(branch->GetWorldPosition(), D3DXVECTOR3(1, 2, 8));
    EXPECT_EQ(branch->GetParentName(), "Trunk");

    // A turned parent carries its child's offset round with it: world = local x the parent's world.
    D3DXMATRIX quarterTurn;
    D3DXMatrixRotationZ(&quarterTurn, D3DX_PI / 2);
    std::unique_ptr<Object> turned = PackObject("Turned", quarterTurn * Translation(1, 2, 3));
    std::unique_ptr<Object> offset = PackObject("Offset", Translation(5, 0, 0));
    m_Root.AddChild(turned.get());
    turned->AddChild(offset.get());
    m_Root.UpdateTransforms();
    // The quarter turn about Z maps (5, 0, 0) to (0, 5, 0). Adding the parent's (1, 2, 3) gives
    // (1, 7, 3), and the child's X axis now points along +Y.
    ExpectNear(offset->GetWorldPosition(), D3DXVECTOR3(1, 7, 3));
    ExpectNear(Row(offset->GetWorldMatrix(), 0), D3DXVECTOR3(0, 1, 0));
}

// Only names starting with lower-case "bb3" become view-aligned billboards. "bb", "b", a prefixed
// "Xbb3" and "BB3" do not. Every object built from a pack counts as upright, while one built by
// name does not.
TEST_F(ObjectTest, NamesThatMakeViewAlignedBillboards)
{
    const struct {
        const char* name;
        bool viewAligned;
    } cases[] = {{"bb3", true}, {"bb3_Rays01", true}, {"bb", false}, {"b", false}, {"Xbb3", false}, {"BB3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Object> object = PackObject(c.name);
        EXPECT_EQ(object->IsBillboard(), c.viewAligned);
        EXPECT_EQ(object->IsViewAligned(), c.viewAligned);
        EXPECT_TRUE(object->IsUpright());
    }
    EXPECT_FALSE(Object("bb3").IsBillboard());  // built by name, not from a pack
    EXPECT_FALSE(Object("Plain").IsUpright());
}

TEST_F(ObjectTest, AnUprightBillboardTurnsAboutItsLocalZOnly)
{
    // Scaled by 2 and tilted 0.3 radians about X: the turn happens in local space and keeps both.
    D3DXMATRIX scale, tilt;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixRotationX(&tilt, 0.3f);
    const D3DXMATRIX local = scale * tilt * Translation(5, 5, 0);
    std::unique_ptr<Object> bush = PackObject("bb_Bush", local);
    bush->SetBillboard(true);
    // The camera sits 20 along Y and 7 up from the bush.
    TurnTowards(bush.get(), D3DXVECTOR3(5, 25, 7));

    const D3DXMATRIX& world = bush->GetWorldMatrix();
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(Length(Row(world, row)), 2.0f, 1e-4f);
    ExpectNear(Row(world, 2), Row(local, 2));  // the local Z axis stays where the tilt put it
    EXPECT_EQ(bush->GetWorldPosition(), D3DXVECTOR3(5, 5, 0));
    // Local +Y faces the camera within the object's own XY plane.
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVECTOR3 cameraInLocal;
    const D3DXVECTOR3 camera(5, 25, 7);
    // Moving the camera into the bush's local space through the inverse world matrix shows where
    // local +Y points.
    D3DXVec3TransformCoord(&cameraInLocal, &camera, &inverse);
    EXPECT_NEAR(cameraInLocal.x, 0.0f, 1e-4f);
    EXPECT_GT(cameraInLocal.y, 0.0f);
}

// Built by name, the leaf is neither a billboard nor upright until told. SetBillboard makes it
// one, so it turns freely in all axes.
TEST_F(ObjectTest, AFreeBillboardFacesTheCameraAndKeepsItsScale)
{
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    auto leaf = std::make_unique<Object>("bb2_Leaf");
    leaf->SetLocalMatrix(scale * Translation(1, 1, 1));
    leaf->SetBillboard(true);
    const D3DXVECTOR3 camera(11, 1, 11);
    TurnTowards(leaf.get(), camera);

    const D3DXMATRIX& world = leaf->GetWorldMatrix();
    // The direction to the camera is (10, 0, 10), or (0.707, 0, 0.707) normalised. Kept at scale 2
    // it becomes about (1.414, 0, 1.414).
    ExpectNear(Row(world, 1), 2.0f * Unit(camera - D3DXVECTOR3(1, 1, 1)));
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(Length(Row(world, row)), 2.0f, 1e-4f);
    EXPECT_EQ(leaf->GetWorldPosition(), D3DXVECTOR3(1, 1, 1));
}

TEST_F(ObjectTest, AViewAlignedBillboardLiesOppositeToTheCameraUpAxis)
{
    std::unique_ptr<Object> rays = PackObject("bb3Rays");
    // With the camera up along +X, row 1 becomes minus the up axis, row 0 becomes +Y, and Z is
    // unchanged.
    TurnTowards(rays.get(), D3DXVECTOR3(0, -10, 3), D3DXVECTOR3(1, 0, 0));
    const D3DXMATRIX& world = rays->GetWorldMatrix();
    ExpectNear(Row(world, 0), D3DXVECTOR3(0, 1, 0));
    ExpectNear(Row(world, 1), D3DXVECTOR3(-1, 0, 0));
    ExpectNear(Row(world, 2), D3DXVECTOR3(0, 0, 1));
}

TEST_F(ObjectTest, BillboardsStayStillWithoutACamera)
{
    std::unique_ptr<Object> bush = PackObject("bb3Bush", Translation(1, 0, 0));
    m_Root.AddChild(bush.get());
    // UpdateTransforms passes no camera, so the billboard keeps its local axes.
    m_Root.UpdateTransforms();
    EXPECT_EQ(Row(bush->GetWorldMatrix(), 0), D3DXVECTOR3(1, 0, 0));
}

TEST_F(ObjectTest, ChildrenAreFoundAndDetached)
{
    Object a("A"), b("B"), other("Other");
    m_Root.AddChild(&a);
    m_Root.AddChild(&b);
    // Both -1 and the child count are out of range and give null.
    EXPECT_EQ(m_Root.GetChild(-1), nullptr);
    EXPECT_EQ(m_Root.GetChild(2), nullptr);
    EXPECT_EQ(m_Root.GetChild(1), &b);

    // Adding to another parent takes B out of the root's list.
    other.AddChild(&b);  // moves B
    EXPECT_FALSE(m_Root.HasChild(&b));
    EXPECT_EQ(b.GetParent(), &other);
    EXPECT_EQ(b.GetParentName(), "Other");

    // Without children the update no longer descends.
    a.SetLocalMatrix(Translation(4, 0, 0));
    m_Root.UpdateTransforms();
    m_Root.RemoveChild(&a);
    m_Root.RemoveChild(&other);  // not a child: nothing changes
    EXPECT_EQ(m_Root.GetChildCount(), 0);
    a.SetLocalMatrix(Translation(9, 0, 0));
    m_Root.UpdateTransforms();
    // After removal the root no longer reaches a, so the later (9, 0, 0) never reaches its world
    // matrix.
    EXPECT_EQ(a.GetWorldPosition(), D3DXVECTOR3(4, 0, 0));
    EXPECT_EQ(a.GetParent(), &m_Root);  // the link stays stale
}

TEST_F(ObjectTest, DescendantsAreVisitedLevelByLevelUnderEachChild)
{
    Object a("A"), b("B"), a1("A1"), a2("A2"), b1("B1"), a11("A11");
    m_Root.AddChild(&a);
    m_Root.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    b.AddChild(&b1);
    a1.AddChild(&a11);
    std::string order;
    // The root itself is skipped. Its children come first, and then each child's descendants
    // follow level by level, child by child: A's A1, A2, A11 before B's B1.
    m_Root.ForEachDescendant([&](Object* object) { order += object->GetName() + " "; });
    EXPECT_EQ(order, "A B A1 A2 A11 B1 ");

    LogWatch log;
    a.PrintHierarchyToLog(">");
    const std::string text = log.Text();
    // Each line is the prefix, one tab per depth below the starting object, then the name.
    EXPECT_NE(text.find(">A\n"), std::string::npos);
    EXPECT_NE(text.find(">\tA1\n"), std::string::npos);
    EXPECT_NE(text.find(">\t\tA11\n"), std::string::npos);
}

TEST_F(ObjectTest, ModifiersQueuedDuringAnUpdateRunFromTheNextOne)
{
    Object tree("Tree");
    CountingModifier late("Wind");
    CountingModifier first("Wind", &late);
    CountingModifier other("Skin");
    tree.AddModifier(&first);
    tree.AddModifier(&other);

    // first queues late while it runs. late is counted at once, giving 3 modifiers, but runs only
    // from the next update.
    tree.UpdateTransforms();
    EXPECT_EQ(first.applied, 1);
    EXPECT_EQ(late.applied, 0);
    EXPECT_EQ(tree.GetModifierCount(), 3);
    tree.UpdateTransforms();
    EXPECT_EQ(late.applied, 1);

    // The index counts among modifiers of that name in order. Removing first moves late to index
    // 0, so index 1 is empty.
    EXPECT_EQ(tree.FindModifier("Wind", 0), &first);
    EXPECT_EQ(tree.FindModifier("Wind", 1), &late);
    EXPECT_EQ(tree.FindModifier("Wind", 2), nullptr);
    tree.RemoveModifier(&first);
    EXPECT_EQ(tree.FindModifier("Wind", 1), nullptr);
}

TEST_F(ObjectTest, CopiesHangUnderTheSourceParentAndShareKeyData)
{
    ScenePack::ObjectProperties record;
    ScenePackWriter::SetObject(&record, "Bird", Translation(0, 0, 0));
    ScenePackWriter::AddMatrixFrame(&record, 100, Translation(1, 0, 0));
    ScenePackWriter::AddMatrixFrame(&record, 150, Translation(2, 0, 0));
    Object bird(ToObjectDescription(record));
    m_Root.AddChild(&bird);
    // The copy constructor hangs the copy under the source's parent and registers it as that
    // parent's child.
    Object copy(bird, "Bird2");
    EXPECT_EQ(copy.GetParent(), &m_Root);
    EXPECT_TRUE(m_Root.HasChild(&copy));
    EXPECT_EQ(copy.GetName(), "Bird2");

    // Reversing the copy changes the shared key data, so the bird's second key time and its matrix
    // at time 0 change too. The matrix now starts at the last frame, (2, 0, 0).
    copy.SetReversed(true);
    EXPECT_FLOAT_EQ(bird.GetKeyTimes()[1], 0.05f);
    EXPECT_EQ(Row(bird.GetMatrixAtTime(0), 3), D3DXVECTOR3(2, 0, 0));
    // Once the copy has its own key data, un-reversing it leaves the bird's reversed times in
    // place.
    copy.MakeKeyDataUnique();
    copy.SetReversed(false);
    EXPECT_FLOAT_EQ(copy.GetKeyTimes()[1], 0.1f);
    EXPECT_FLOAT_EQ(bird.GetKeyTimes()[1], 0.05f);

    Object loose("Loose");
    Object looseCopy(loose, "LooseCopy");  // a source without a parent gives a copy without one
    EXPECT_EQ(looseCopy.GetParent(), nullptr);
}

TEST_F(ObjectTest, StaticObjectsKeepTheirMatricesUntilMadeDynamic)
{
    Object rock("Rock"), pebble("Pebble");
    m_Root.AddChild(&rock);
    rock.AddChild(&pebble);
    rock.SetLocalMatrix(Translation(3, 0, 0));
    // Static objects skip the update, so the pebble stays at the origin even though the rock moved
    // by 3.
    rock.SetStatic(true);
    pebble.SetStatic(true);
    m_Root.UpdateTransforms();
    EXPECT_EQ(pebble.GetWorldPosition(), D3DXVECTOR3(0, 0, 0));

    // Making the rock dynamic clears the static flag below it as well, so the next update carries
    // (3, 0, 0) down to the pebble.
    rock.MakeDynamic();
    EXPECT_FALSE(pebble.IsStatic());
    m_Root.UpdateTransforms();
    EXPECT_EQ(pebble.GetWorldPosition(), D3DXVECTOR3(3, 0, 0));
}

TEST_F(ObjectTest, TheDebugOverlayShowsTheAxesAndTheKeyPath)
{
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    {
        Object parent("Parent");
        parent.SetLocalMatrix(Translation(100, 0, 0));
        ScenePack::ObjectProperties record;
        ScenePackWriter::SetObject(&record, "Bird", Translation(0, 0, 0));
        ScenePackWriter::AddMatrixFrame(&record, 100, Translation(1, 0, 0));
        ScenePackWriter::AddMatrixFrame(&record, 200, Translation(1, 2, 0));
        Object bird(ToObjectDescription(record));
        m_Root.AddChild(&parent);
        parent.AddChild(&bird);
        m_Root.UpdateTransforms();
        // Clearing the overlay first means only the bird's drawing is counted.
        CDebugInfo::GetInstance()->Clear();
        bird.SetShowDebugInfo(true);
        bird.UpdateTransforms();

        const CDebugInfo* overlay = CDebugInfo::GetInstance();
        // Each of the three axis arrows is 6 triangles of 3 vertices, 54 in all.
        EXPECT_EQ(overlay->GetWorldTriangles().GetVertices().size(), 3u * 6u * 3u);  // three arrows
        std::vector<D3DXVECTOR3> path;
        for (const TDebugWorldVertex& vertex : overlay->GetWorldLines().GetVertices())
            path.emplace_back(vertex.x, vertex.y, vertex.z);
        // The key positions (0, 0, 0), (1, 0, 0) and (1, 2, 0) appear shifted by the parent's
        // (100, 0, 0).
        const std::vector<D3DXVECTOR3> expected = {{100, 0, 0}, {100, 0, 0}, {100, 0, 0},
                                                   {101, 0, 0}, {101, 0, 0}, {101, 2, 0}};
        EXPECT_EQ(path, expected);
        CDebugInfo::DestroyInstance();
        // The device keeps what the name's drawing bound last.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
    }
    TestSupport::DestroyManagers();
    // Checks that every resource the test created on the recording device has been released.
    TestSupport::ExpectReleased(device);
}

TEST_F(ObjectTest, DistancesToThePositionsAndTheMatrixInTheLog)
{
    Object parent("Parent"), child("Child");
    m_Root.AddChild(&parent);
    parent.AddChild(&child);
    parent.SetLocalPosition(10, 0, 0);
    child.SetLocalPosition(0, 3, 0);
    m_Root.UpdateTransforms();
    const D3DXVECTOR3 point(10, 7, 0);
    // The child's world position is (10, 3, 0), so the point at (10, 7, 0) is 4 away.
    EXPECT_FLOAT_EQ(child.DistanceToWorldPosition(point), 4.0f);
    // Measured from the local position (0, 3, 0), the distance is the square root of 10² + 4²,
    // which is √116.
    EXPECT_FLOAT_EQ(child.DistanceToLocalPosition(point), std::sqrt(116.0f));

    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, 1.5f, -2, 0.25f);
    LogWatch log;
    // Writes one log message per matrix row, six decimals each, with the translation in the last
    // row.
    Object::PrintMatrix(g_Log, matrix);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "1.000000 0.000000 0.000000 0.000000", "0.000000 1.000000 0.000000 0.000000",
                                  "0.000000 0.000000 1.000000 0.000000", "1.500000 -2.000000 0.250000 1.000000"}));
}

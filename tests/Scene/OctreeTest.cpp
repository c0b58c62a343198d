/*
 * Tests COctreeManager, which builds a tree of nodes over the scene's static geometry objects and,
 * on each Cull, marks the objects the view cannot see. Build gives each static object a record in
 * the manager's list and in the nodes its box falls into, and binds the object to the manager.
 * Cull then sets or clears each object's mark. Making an object dynamic or removing it from the
 * scene must take its record out of the list and out of every node.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GeomFixture.h"
#include "Scene/Culling/Octree.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Support/LogWatch.h"

namespace {

using SceneTest::BoxRecord;
using SceneTest::GeomRecord;

const D3DXVECTOR3 kAhead(-10, -10, -50);
const D3DXVECTOR3 kBehind(10, 10, 50);

// Unit boxes in a scene that owns them, and a camera at the origin looking down -z. "Ahead" and "Behind" lie
// in opposite corners of the tree's box, so each falls into a child and a grandchild of the root.
class OctreeTest : public SceneTest::GeomFixture {
protected:
    void SetUp() override
    {
        GeomFixture::SetUp();
        // The manager is given scene.get(), so the fixture's SetUp must have run first.
        octree = std::make_unique<COctreeManager>(scene.get());
    }
    void TearDown() override
    {
        // The manager is destroyed before the fixture's own teardown runs.
        octree.reset();
        GeomFixture::TearDown();
    }

    // A geometry object of the scene with a unit box whose low corner is at `at`.
    GeomObject* AddBox(const std::string& name, const D3DXVECTOR3& at)
    {
        // The object is released from its unique_ptr because the scene takes it through AddObject
        // below. A test that deletes one itself first removes it from the scene.
        auto* object =
            CreatePackGeomObject(GeomRecord(name, {BoxRecord({0, 0, 0}, {1, 1, 1})}, at), scene.get()).release();
        Place(object);
        scene->AddObject(object);
        return object;
    }

    // The object's record in the manager's list, or null.
    const StaticObjectRecord* RecordOf(const GeomObject* object) const
    {
        for (const StaticObjectRecord* record : octree->GetStaticRecords())
            if (record->object == object)
                return record;
        return nullptr;
    }

    // How many nodes of the tree list the record; the record itself is never read.
    int NodesHolding(const StaticObjectRecord* record) const
    {
        int count = 0;
        // Walks the whole tree with an explicit stack, from the root through every child. A record
        // listed twice in one node counts twice.
        std::vector<const OctreeNode*> nodes = {octree->GetRoot()};
        while (!nodes.empty()) {
            const OctreeNode* node = nodes.back();
            nodes.pop_back();
            count += static_cast<int>(std::count(node->records.begin(), node->records.end(), record));
            for (const auto& child : node->children)
                nodes.push_back(child.get());
        }
        return count;
    }

    std::unique_ptr<COctreeManager> octree;
};

}  // namespace

TEST_F(OctreeTest, TheTreeIsFullToItsDepthWhateverTheObjects)
{
    // The expected counts are full trees. An octree of depth 2 has 1 + 8 + 64 = 73 nodes and a
    // quadtree 1 + 4 + 16 = 21. Kind 0, even at depth 3, and depth 0 both give the root alone.
    const struct {
        int kind, depth, nodes;
    } cases[] = {{COctreeManager::kOctree, 2, 73},
                 {COctreeManager::kQuadtree, 2, 21},
                 {0, 3, 1},
                 {COctreeManager::kOctree, 0, 1}};
    for (const auto& c : cases) {
        octree->Rebuild(c.kind, c.depth);
        EXPECT_EQ(octree->GetRoot()->CountNodes(), c.nodes) << c.kind << " " << c.depth;
    }
    // The Rebuilds above had no objects. Build with one box gives the same 73 nodes, so the node
    // count depends only on kind and depth.
    AddBox("Rock01", D3DXVECTOR3(0, 0, -50));
    octree->Build(COctreeManager::kOctree, 2);
    EXPECT_EQ(octree->GetRoot()->CountNodes(), 73);
    EXPECT_EQ(octree->GetStaticRecords().size(), 1u);
}

TEST_F(OctreeTest, ObjectsOutsideTheFrustumAreMarkedAndTheMarksFollowTheCamera)
{
    GeomObject* ahead = AddBox("Ahead", kAhead);
    GeomObject* behind = AddBox("Behind", kBehind);
    octree->Build(COctreeManager::kOctree, 2);
    ASSERT_EQ(octree->GetStaticRecords().size(), 2u);
    EXPECT_TRUE(ahead->IsStatic());
    EXPECT_EQ(ahead->GetOctree(), octree.get());
    // The root's box is the union of the two unit boxes: Ahead's low corner, and Behind's low
    // corner (10, 10, 50) plus one on each axis.
    SceneTest::ExpectNear(octree->GetRoot()->GetMinCorner(), D3DXVECTOR3(-10, -10, -50));
    SceneTest::ExpectNear(octree->GetRoot()->GetMaxCorner(), D3DXVECTOR3(11, 11, 51));
    EXPECT_EQ(octree->GetRoot()->children[6]->children[6]->records.size(), 1u);
    EXPECT_EQ(octree->GetRoot()->children[1]->children[1]->records.size(), 1u);

    ApplyCamera();
    // The default camera at the origin looks down -z, so Ahead at z = -50 is in view and Behind at
    // z = +50 is behind the eye and marked.
    octree->Cull(m_view);
    EXPECT_FALSE(ahead->IsCulledByOctree());
    EXPECT_TRUE(behind->IsCulledByOctree());
    EXPECT_EQ(octree->CountCulled(), 1);

    // From further back the whole tree is in view.
    ApplyCamera(D3DXVECTOR3(0.5f, 0.5f, 100));
    octree->Cull(m_view);
    EXPECT_FALSE(ahead->IsCulledByOctree());
    EXPECT_FALSE(behind->IsCulledByOctree());
    EXPECT_TRUE(octree->GetRoot()->IsFullyInside());

    ApplyCamera();
    octree->Cull(m_view);
    octree->SetEnabled(false);  // switching off clears the marks
    EXPECT_EQ(octree->CountCulled(), 0);
    // A mark set by hand survives the disabled Cull, so while switched off Cull neither sets nor
    // clears marks.
    behind->SetCulledByOctree(true);
    octree->Cull(m_view);  // and the step then does nothing
    EXPECT_TRUE(behind->IsCulledByOctree());
}

TEST_F(OctreeTest, WithoutStaticObjectsTheCullClearsNoMark)
{
    // No Build runs, so the manager has no records, and Cull leaves the hand-set mark instead of
    // clearing it.
    GeomObject* rock = AddBox("Rock01", kBehind);
    rock->SetCulledByOctree(true);
    ApplyCamera();
    octree->Cull(m_view);
    EXPECT_TRUE(rock->IsCulledByOctree());
}

TEST_F(OctreeTest, ExcludedAndBillboardObjectsStayDynamic)
{
    GeomObject* excluded = AddBox("Excluded", kAhead);
    GeomObject* billboard = AddBox("bb_Tree", D3DXVECTOR3(5, 0, -50));
    billboard->SetBillboard(true);
    AddBox("Rock01", D3DXVECTOR3(0, 0, -20));
    octree->AddExcludedStaticObject("Excluded");
    {
        TestSupport::LogWatch log;
        octree->AddExcludedStaticObject("Nowhere");
        EXPECT_NE(log.Text().find("no object with name Nowhere"), std::string::npos) << log.Text();
    }
    // Only Rock01 becomes static: Excluded is on the exclusion list and bb_Tree is flagged as a
    // billboard.
    octree->Build(COctreeManager::kQuadtree, 1);
    ASSERT_EQ(octree->GetStaticRecords().size(), 1u);
    EXPECT_EQ(octree->GetStaticRecords()[0]->object->GetName(), "Rock01");
    EXPECT_FALSE(excluded->IsStatic());
    EXPECT_FALSE(billboard->IsStatic());
}

TEST_F(OctreeTest, RemovingAStaticObjectTakesItsRecordOutOfEveryNodeAndClearsItsMark)
{
    GeomObject* behind = AddBox("Behind", kBehind);
    AddBox("Ahead", kAhead);
    octree->Build(COctreeManager::kOctree, 2);
    ApplyCamera();
    octree->Cull(m_view);
    ASSERT_TRUE(behind->IsCulledByOctree());
    const StaticObjectRecord* record = RecordOf(behind);
    ASSERT_NE(record, nullptr);
    // Behind's record sits in more than one node, so the later check covers a record spread over
    // several nodes.
    ASSERT_GT(NodesHolding(record), 1);

    // MakeDynamic is called on the object, yet it must reach the manager, drop the record
    // everywhere and clear the mark set above.
    behind->MakeDynamic();
    EXPECT_FALSE(behind->IsStatic());
    EXPECT_FALSE(behind->IsCulledByOctree());
    ASSERT_EQ(octree->GetStaticRecords().size(), 1u);
    EXPECT_EQ(RecordOf(behind), nullptr);
    EXPECT_EQ(NodesHolding(record), 0) << "the deleted record is compared, never read";
}

TEST_F(OctreeTest, AnObjectThatLeavesTheSceneLeavesTheTree)
{
    GeomObject* behind = AddBox("Behind", kBehind);
    GeomObject* ahead = AddBox("Ahead", kAhead);
    octree->Build(COctreeManager::kOctree, 2);
    const StaticObjectRecord* record = RecordOf(behind);
    ASSERT_NE(record, nullptr);

    // Removing the object from the scene unbinds it and drops its record before the object itself
    // is deleted.
    scene->RemoveObject(behind);
    EXPECT_EQ(behind->GetOctree(), nullptr);
    EXPECT_EQ(RecordOf(behind), nullptr);
    EXPECT_EQ(NodesHolding(record), 0);
    delete behind;  // the cull below must not write through it
    ApplyCamera();
    octree->Cull(m_view);
    // The remaining object is still culled as usual, with one record left.
    EXPECT_EQ(octree->GetStaticRecords().size(), 1u);
    EXPECT_FALSE(ahead->IsCulledByOctree());
}

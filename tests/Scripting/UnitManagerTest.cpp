/*
 * Drives the unit manager through its Lua binding: adding, naming, ordering, deleting and cloning
 * units, neighbour queries, and building custom paths and node collections. SetUp registers the
 * unit classes in the fixture's Lua state and creates the main manager from a script, so units and
 * paths are made the way scripts make them. The C++ side then checks the same objects through
 * pointers and finder calls. Logged messages are checked through a LogWatch that is created before
 * the calls in question.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

#include "LuaSceneFixture.h"
#include "Scene/Navigation/Path.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

class UnitManagerTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        // The classes must be registered before any script can call UnitManager().
        RegisterUnitClasses(state);
        manager = MakeManager("manager");
    }

    // A manager made by a script as the global `name`, given the fixture's scene.
    UnitManager* MakeManager(const std::string& name)
    {
        Run(name + " = UnitManager()");
        lua_getglobal(state, name.c_str());
        // Check reads the value on top of the stack as a UnitManager; the pop then restores the
        // stack to its earlier height.
        UnitManager* made = LuaBinding<UnitManager>::Check(state, -1);
        lua_pop(state, 1);
        made->SetScene(scene.get());
        return made;
    }

    bool Logged(const LogWatch& log, const std::string& text) const
    {
        return log.PlainText().find(text) != std::string::npos;
    }

    UnitManager* manager = nullptr;
};

}  // namespace

TEST_F(UnitManagerTest, RepeatedUnitNamesWorkOnNumberedCopies)
{
    AddUnitObjects("Horse_Dummy", "Body");
    Run("function Unit:Graze() end");
    // A second add with the same names builds on copies of the objects suffixed _01, and the unit
    // is reachable as a global named after the mesh copy, _Body_01; the first unit is reachable as
    // the global Horse.
    EXPECT_EQ(Run("local a = manager:AddUnit('Horse_Dummy', 'Body', 'Horse', 'Graze')"
                  " local b = manager:AddUnit('Horse_Dummy', 'Body', 'Horse', 'Graze')"
                  " return a == Horse, b == _Body_01, tostring(b):sub(1, 4)"),
              "true,true,Unit");
    ASSERT_NE(manager->FindUnit("_Body_01"), nullptr);
    EXPECT_EQ(manager->FindUnit("_Body_01")->GetDummyObject(),
              scene->FindObject("Horse_Dummy_01", Object::kPlainObject));
    EXPECT_EQ(manager->FindUnit("_Body_01")->GetMeshObject(), scene->FindGeomObject("Body_01"));
    EXPECT_EQ(scene->FindGeomObject("Body_01")->GetParent(), scene->FindObject("Horse_Dummy_01", Object::kPlainObject));
    EXPECT_FLOAT_EQ(manager->FindUnit("Horse")->GetRadius(), 1.0f);

    // The count is the process's: another manager goes on with it, and failed calls count too.
    UnitManager* other = MakeManager("other");
    Run("other:AddUnit('Horse_Dummy', 'Body', 'Horse', 'Graze') other:AddUnit('Nowhere', 'Body', 'Horse', 'Graze')");
    EXPECT_NE(other->FindUnit("_Body_02"), nullptr);
    LogWatch log;
    EXPECT_EQ(Run("return manager:AddUnit('Horse_Dummy', 'Body', 'Horse', 'Graze') == _Body_04"), "true");

    // With three arguments instead of four, the call returns nothing to the script and logs bad
    // parameters.
    EXPECT_EQ(Run("return manager:AddUnit('Horse_Dummy', 'Body', 'Foal')"), "");
    EXPECT_TRUE(Logged(log, "Units Error: bad parameters at function UnitManager::AddUnit\n"));
    Run("manager:AddUnit('Horse_Dummy', 'Body', 'Foal', 'Graze')");
    EXPECT_NE(manager->FindUnit("Foal"), nullptr);  // the refused call did not count
}

TEST_F(UnitManagerTest, UnitsRunInIdOrderAndIdsAreNeverReused)
{
    // Each unit's coroutine appends its tag once per update and then yields, so `order` records
    // the order in which units run.
    Run("order = {} function Unit:Report() while true do order[#order + 1] = self.tag coroutine.yield() end end");
    for (const char* name : {"A", "B", "C", "D"})
        AddUnitObjects(std::string(name) + "_Dummy", std::string(name) + "_Mesh");
    Run("manager:AddUnit('A_Dummy', 'A_Mesh', 'UnitA', 'Report').tag = 'a'"
        " manager:AddUnit('B_Dummy', 'B_Mesh', 'UnitB', 'Report').tag = 'b'");
    // Setting A's id to 5 changes nothing until the next add sorts by id; after that B, C (3) and
    // A (5) run as "bca".
    manager->FindUnit("UnitA")->SetId(5);
    manager->Update(state);
    EXPECT_EQ(Run("return table.concat(order)"), "ab");  // not sorted again until the next add

    Run("order = {} manager:AddUnit('C_Dummy', 'C_Mesh', 'UnitC', 'Report').tag = 'c'");
    manager->Update(state);
    EXPECT_EQ(Run("return table.concat(order)"), "bca");
    EXPECT_EQ(manager->FindUnit("UnitC")->GetId(), 3);

    // Ids keep counting past the deleted B: D gets 4, not B's old number.
    Run("manager:DeleteUnit('UnitB') manager:AddUnit('D_Dummy', 'D_Mesh', 'UnitD', 'Report')");
    EXPECT_EQ(manager->FindUnit("UnitD")->GetId(), 4);
}

TEST_F(UnitManagerTest, DeletedUnitsLeaveNoHandleBehind)
{
    AddUnitObjects("Goat_Dummy", "Goat_Mesh");
    Run("function Unit:Idle() end kept = manager:AddUnit('Goat_Dummy', 'Goat_Mesh', 'Goat', 'Idle') kept.tag = 1");
    LogWatch log;
    // The second delete logs an error. After the delete, the unit's global and the kept handle's
    // fields are gone and GetUnit finds nothing, while the Goat_coroutine global is still a
    // thread.
    EXPECT_EQ(Run("manager:DeleteUnit('Goat') manager:DeleteUnit('Goat')"
                  " return Goat, kept.tag, manager:GetUnit('Goat'), type(Goat_coroutine)"),
              "nil,nil,nil,thread");
    EXPECT_TRUE(Logged(log, "Error while deleting unit. No unit with name. \"Goat\"\n"));
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::GetUnit no unit with name Goat.\n"));
    EXPECT_EQ(manager->GetUnitCount(), 0);
    // The handle is dropped and garbage is collected twice, so it is released inside the test
    // while the manager still exists.
    Run("kept = nil collectgarbage() collectgarbage()");
}

TEST_F(UnitManagerTest, ClonesCopyTheHierarchyAndRefuseBadNames)
{
    AddUnitObjects("Cow_Dummy", "Cow_Mesh");
    Run("function Unit:Idle() end manager:AddUnit('Cow_Dummy', 'Cow_Mesh', 'Cow', 'Idle')");
    manager->FindUnit("Cow")->SetBoundingBoxScale(2);
    LogWatch log;
    // Only the first clone succeeds; the rest fail for an empty postfix, an empty AI function, an
    // unknown unit and the taken name Cow_2, and each logs its own message.
    EXPECT_EQ(
        Run("return manager:Clone('Cow', '_2', 'Idle'), manager:Clone('Cow', '', 'Idle'),"
            " manager:Clone('Cow', '_3', ''), manager:Clone('Calf', '_3', 'Idle'), manager:Clone('Cow', '_2', 'Idle')"),
        "true,false,false,false,false");
    CUnit* clone = manager->FindUnit("Cow_2");
    ASSERT_NE(clone, nullptr);
    // The clone gets its own mesh object, named with the postfix, and keeps the bounding box scale
    // set on the original.
    EXPECT_EQ(clone->GetMeshObject(), scene->FindGeomObject("Cow_Mesh_2"));
    EXPECT_FLOAT_EQ(clone->GetBoundingBoxScale(), 2.0f);
    EXPECT_TRUE(
        Logged(log, "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n"));
    EXPECT_TRUE(
        Logged(log, "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n"));
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::Clone no unit with name Calf.\n"));
    EXPECT_TRUE(Logged(log, "bad clone name postfix (unit with name Cow_2 already exist).\n"));
}

TEST_F(UnitManagerTest, NeighbourQuestionsAreStrictAndFavourLowerIds)
{
    for (const char* name : {"P", "Q", "R"})
        AddUnitObjects(std::string(name) + "_Dummy", std::string(name) + "_Mesh");
    CUnit* p = manager->CreateUnitWithoutScript("P_Dummy", "P_Mesh", "P");
    CUnit* q = manager->CreateUnitWithoutScript("Q_Dummy", "Q_Mesh", "Q");
    CUnit* r = manager->CreateUnitWithoutScript("R_Dummy", "R_Mesh", "R");
    p->SetPositionField({0, 0, 0});
    q->SetPositionField({2, 0, 5});  // radii 1 + 1: touching in x and y is not occupying
    r->SetPositionField({-2, 0, 5});
    // Occupation compares only x and y and is strict: Q's centre is exactly 2 from P with radii 1
    // + 1, so P's own spot is free, while 1.9 is taken even though Q is 5 higher in z.
    EXPECT_FALSE(manager->IsPositionOccupied(p->GetPosition(), p));
    EXPECT_TRUE(manager->IsPositionOccupied({1.9f, 0, 0}, p));
    // Nearest uses full 3-D distance: from P, Q and R are both √29 away, a tie won by Q's lower
    // id; from Q, R at 4 beats P at √29.
    EXPECT_EQ(manager->FindNearestUnit(p), q);  // a tie: the lower id
    EXPECT_EQ(manager->FindNearestUnit(q), r);
}

TEST_F(UnitManagerTest, FilletRectTracks)
{
    // A rounded track around the segment from (0, 0, 0) to (10, 0, 0) at distance 2, starting at
    // the top middle, (5, 2).
    const std::vector<D3DXVECTOR3> points = FilletRectPoints({0, 0, 0}, {10, 0, 0}, 2, FilletRectSteps(5));
    // Five steps give 24 points: 3 along the top to the right, 6 around the right end, 6 along the
    // bottom from 10 down to 0 in steps of 2, 6 around the left end, then 3 along the top from (0,
    // 2) back to the start.
    ASSERT_EQ(points.size(), 24u);
    const D3DXVECTOR3 expected[] = {{5, 2, 0}, {7.5f, 2, 0}, {10, 2, 0}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points[i], expected[i]) << i;
    for (int i = 3; i < 9; ++i)
        EXPECT_GT(points[i].x, 10) << i;
    for (int i = 9; i < 15; ++i)
        EXPECT_EQ(points[i], D3DXVECTOR3(10.0f - 2.0f * float(i - 9), -2, 0)) << i;
    for (int i = 15; i < 21; ++i)
        EXPECT_LT(points[i].x, 0) << i;
    EXPECT_NEAR(points[21].x, 0, 1e-5f);
    EXPECT_NEAR(points[21].y, 2, 1e-5f);
    EXPECT_EQ(points[22], D3DXVECTOR3(2.5f, 2, 0));
    EXPECT_EQ(points[23], points[0]);

    // 3.9 still gives 5 steps while 7.9 gives 7, and seven steps give 32 points, 8 more than five.
    EXPECT_EQ(FilletRectSteps(3.9f), 5);
    EXPECT_EQ(FilletRectSteps(7.9f), 7);
    EXPECT_EQ(FilletRectPoints({0, 0, 0}, {10, 0, 0}, 2, 7).size(), 32u);

    // A FilletRect path built by script has the same 24 points, and a successful build clears the
    // pending points.
    Run("manager:AddCustomPathPoint(0, 0, 0) manager:AddCustomPathPoint(10, 0, 0) manager:AddCustomPathPoint(2, 5, 0)"
        " manager:BuildCustomPath('Track', 'FilletRect')");
    ASSERT_NE(manager->GetCustomPath("Track"), nullptr);
    EXPECT_EQ(manager->GetCustomPath("Track")->GetSplinePath().GetPoints().size(), 24u);
    EXPECT_TRUE(manager->GetPendingPoints().empty());
}

TEST_F(UnitManagerTest, BuildsAndRebuildsKeepWhatTheyShould)
{
    LogWatch log;
    Run("manager:BuildCustomPath('Empty', 'Points')");
    // Building with no points logs and makes no path.
    EXPECT_TRUE(Logged(log, "failed to build new path, no added path points.\n"));
    Run("manager:AddCustomPathPoint(0, 0, 0) manager:AddCustomPathPoint(4, 0, 0) manager:BuildCustomPath('Line', "
        "'Spiral')");
    EXPECT_TRUE(
        Logged(log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n"));
    EXPECT_EQ(manager->GetPendingPoints().size(), 2u);  // kept for the next build

    // A loop set on a name that is not built yet has no effect; set after the build it holds, and
    // the two-point polyline from 0 to 4 has length 4.
    Run("manager:SetPathLoop('Line', true) manager:BuildCustomPath('Line', 'Points')");
    CPath* line = manager->GetCustomPath("Line");
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->GetLoop());  // the loop set before the build is lost
    EXPECT_EQ(line->GetKind(), CPath::kPolyline);
    EXPECT_EQ(Run("manager:SetPathLoop('Line', true) return manager:GetCustomPathLength('Line')"), "4");
    EXPECT_TRUE(line->GetLoop());

    // One point is too few: the rebuild fails and the path that units may follow stays as it was.
    Run("manager:AddCustomPathPoint(9, 9, 9) manager:RebuildCustomPath('Line', 'Points')");
    EXPECT_EQ(manager->GetCustomPath("Line"), line);
    EXPECT_EQ(Run("return manager:GetCustomPathLength('Line')"), "4");

    // A failed rebuild under a new name leaves the name without a path.
    Run("manager:AddCustomPathPoint(9, 9, 9) manager:RebuildCustomPath('Fresh', 'Points')");
    // Its length reads 0, yet the name is registered, so a later build under it is refused as a
    // duplicate.
    EXPECT_EQ(Run("return manager:GetCustomPathLength('Fresh')"), "0");
    EXPECT_TRUE(manager->HasCustomPathName("Fresh"));
    Run("manager:AddCustomPathPoint(0, 0, 0) manager:AddCustomPathPoint(1, 0, 0) manager:BuildCustomPath('Fresh', "
        "'Points')");
    EXPECT_TRUE(Logged(log, "path with name Fresh already exist.\n"));
}

TEST_F(UnitManagerTest, SurfaceRoutesAndNodeCollections)
{
    LogWatch log;
    // Without a walkable surface, the collection call logs and the script carries on; a random
    // node from the missing collection comes back as the zero vector.
    EXPECT_EQ(Run("manager:AddNodesToCollectionByPosition('Grass', 1, 1, 0, 5) return 1"), "1");
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::AddNodesToCollectionByPosition, no walkable surface.\n"));
    EXPECT_EQ(manager->GetRandomCollectionNodePosition("Grass"), D3DXVECTOR3(0, 0, 0));

    GeomObject* ground = AddGeom("Ground", {SceneTest::GridRecord(4)});
    WalkableSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 4, 4));
    manager->SetWalkableSurface(&surface);
    // The point (40, 40) lies off the 4 x 4 surface: the build warns that no node is found but
    // still makes a route, which starts and ends at the origin like the points given.
    Run("manager:AddCustomPathPoint(0, 0, 0) manager:AddCustomPathPoint(4, 0, 0) manager:AddCustomPathPoint(40, 40, 0)"
        " manager:AddCustomPathPoint(4, 4, 0) manager:AddCustomPathPoint(0, 0, 0)"
        " manager:BuildCustomPath('Round', 'PointsSurface')");
    EXPECT_TRUE(
        Logged(log, "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n"));
    CPath* round = manager->GetCustomPath("Round");
    ASSERT_NE(round, nullptr);
    const std::vector<D3DXVECTOR3>& route = round->GetSplinePath().GetPoints();
    ASSERT_GE(route.size(), 4u);
    EXPECT_EQ(route.front(), route.back());

    // Nodes within 1.5 of the origin; each random pick must stay inside that radius.
    Run("manager:AddNodesToCollectionByPosition('Corner', 0, 0, 0, 1.5)");
    for (int i = 0; i < 10; ++i) {
        const D3DXVECTOR3 node = manager->GetRandomCollectionNodePosition("Corner");
        EXPECT_LE(std::hypot(node.x, node.y), 1.5f);
    }
    // A collection by the Ground object's bounding box is created but holds no nodes.
    Run("manager:AddNodesToCollectionByBoundingBox('Box', 'Ground')");
    ASSERT_NE(surface.GetNet().FindNodeCollection("Box"), nullptr);
    EXPECT_TRUE(surface.GetNet().FindNodeCollection("Box")->GetNodes().empty());
    // Both managers are released in Lua first; the manager was handed the address of the local
    // surface, which ends with this test.
    Run("manager = nil other = nil collectgarbage()");
    sandbox.reset();  // before the surface goes
}

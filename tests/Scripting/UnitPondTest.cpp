#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

#include "ContentGround.h"
#include "LuaSceneFixture.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/FakeClock.h"
#include "Support/LogWatch.h"
#include "Utils/Timer.h"

using TestSupport::LogWatch;

namespace {

constexpr double kFrameMilliseconds = 1000.0 / 30;
// The ground of the built-in scene: every triangle that is not the pond's floor, with a hole where the
// water stands, 120 m across; the grid samples it every metre.
constexpr const char* kGround = "Landscape01";
constexpr int kGroundCells = 120;

struct SCrossing {
    const char* name;
    D3DXVECTOR2 from, to;
};

// The pond lies around the origin, its shore some 21 m out; each walk starts 30 m out on one side and ends
// on the other, where the script sends the unit. The names differ from the other tests' walkers, since a
// name given to AddUnit again in the same process makes a copy of the unit's objects.
const SCrossing kCrossings[] = {
    {"Crosser1", {-3000, 0}, {3000, 0}},
    {"Crosser2", {3000, 400}, {-3000, 400}},
    {"Crosser3", {0, -3000}, {0, 3000}},
};

class UnitPondTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        ground = ContentGround::AddPackObject(*scene, QUILLMERE_SCENE_CONTENT_DIR "/quillmere.SSS", kGround);
        ASSERT_NE(ground, nullptr);
        ASSERT_TRUE(ContentGround::BuildSurface(surface, ground, kGroundCells));
        RegisterUnitClasses(state);
        Run("Vector = {} Units = UnitManager()");
        lua_getglobal(state, "Units");
        manager = LuaBinding<UnitManager>::Check(state, -1);
        lua_pop(state, 1);
        ASSERT_NE(manager, nullptr);
        manager->SetScene(scene.get());
        manager->SetWalkableSurface(&surface);
    }
    void TearDown() override
    {
        sandbox.reset();  // the manager and its units go with the state, before the surface
        LuaSceneFixture::TearDown();
    }

    // A unit's dummy on the ground at `at`, with a box 80 cm wide and 1.7 m tall below it.
    void AddCrosserObjects(const std::string& name, const D3DXVECTOR2& at)
    {
        D3DXVECTOR3 foot(at.x, at.y, 0);
        ASSERT_TRUE(surface.GetSurfacePoint(at.x, at.y, &foot)) << name;
        Object* dummy = AddPlain(name + "_Dummy", nullptr, SceneTest::Translation(foot.x, foot.y, foot.z));
        AddGeom(name + "_Mesh", {SceneTest::BoxRecord({-40, -40, 0}, {40, 40, 170})}, dummy);
    }

    // Whether (x, y) lies within a cell of the ground's grid: the path steps run between its nodes and may
    // cut the corner of a cell at the shore, but no node stands over the open water.
    bool NearGround(const D3DXVECTOR3& at) const { return surface.GetNodeAt(at.x, at.y) != nullptr; }

    GeomObject* ground = nullptr;
    WalkableSurface surface;
    UnitManager* manager = nullptr;
};

}  // namespace

TEST_F(UnitPondTest, AScriptWalksThreeUnitsRoundThePond)
{
    TestSupport::FakeClock clock;
    CTimer* timer = GetGlobalTimer();
    timer->SetSpeed(1);
    timer->SetTime(0);
    for (const SCrossing& crossing : kCrossings)
        AddCrosserObjects(crossing.name, crossing.from);
    ASSERT_TRUE(RunLuaScript(state, "Pond.lua"));
    ASSERT_EQ(manager->GetUnitCount(), 3);
    CUnit* units[3];
    for (int i = 0; i < 3; ++i) {
        units[i] = manager->FindUnit(kCrossings[i].name);
        ASSERT_NE(units[i], nullptr) << kCrossings[i].name;
    }

    LogWatch log;
    bool dry[3] = {true, true, true};
    for (int frame = 0; frame < 60 * 30; ++frame) {
        clock.Advance(kFrameMilliseconds);
        timer->Update();
        manager->Update(state);
        for (int i = 0; i < 3; ++i)
            dry[i] = dry[i] && NearGround(units[i]->GetPosition());
    }
    EXPECT_NEAR(timer->GetTime(), 60.0, 0.01);
    EXPECT_EQ(Run("return Arrived"), "3");
    EXPECT_EQ(log.PlainText().find("Error"), std::string::npos) << log.PlainText();
    for (int i = 0; i < 3; ++i) {
        const SCrossing& crossing = kCrossings[i];
        std::string done;
        EXPECT_TRUE(units[i]->GetVariable("done", done)) << crossing.name;
        EXPECT_TRUE(dry[i]) << crossing.name << " walked through the water";
        const D3DXVECTOR3 at = units[i]->GetPosition();
        EXPECT_LT(std::hypot(at.x - crossing.to.x, at.y - crossing.to.y), 100.0f) << crossing.name;
    }
}

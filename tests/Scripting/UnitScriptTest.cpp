/*
 * Tests drive units through the Lua binding of the unit manager. The fixture runs a script that
 * creates the global manager "Units", borrows its C++ pointer from the Lua state, and gives it the
 * scene and a flat walkable grid. Units are added by calling Units:AddUnit from script over a
 * dummy and mesh pair. Time moves only when Tick sets the global timer, and each Tick is paired
 * with manager->Update(state). LogWatch captures the log, so the checks can look for the exact
 * error and notice text that the manager and units write.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <string>

#include "LuaSceneFixture.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/LogWatch.h"
#include "Utils/Timer.h"

using TestSupport::LogWatch;

namespace {

// Seconds per scripted frame. The walk test runs 60 / 0.05 = 1200 frames, which makes a minute of
// script time.
constexpr float kScriptFrame = 0.05f;

// A script-made unit manager "Units" over a flat 20 x 20 walkable grid, with unit objects of radius 1.
class UnitScriptTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        RegisterUnitClasses(state);
        GeomObject* ground = AddGeom("Ground", {SceneTest::GridRecord(20)});
        // A grid of 20 records sampled 20 x 20, so walkable points run from 0 to 20 on x and y;
        // (30, 3) in the argument test falls outside it.
        ASSERT_TRUE(surface.Generate(ground, 20, 20));
        // Unit:Idle yields forever, so a unit added with the default function keeps a live
        // coroutine and is never reported as finished.
        Run("Vector = {} Units = UnitManager() function Unit:Idle() while true do coroutine.yield() end end");
        lua_getglobal(state, "Units");
        // The manager is owned by the Lua state, so this pointer stays valid only until
        // sandbox.reset() in TearDown.
        manager = LuaBinding<UnitManager>::Check(state, -1);
        lua_pop(state, 1);
        manager->SetScene(scene.get());
        manager->SetWalkableSurface(&surface);
    }
    void TearDown() override
    {
        sandbox.reset();  // the manager and its units go with the state, before the surface
        LuaSceneFixture::TearDown();
    }

    CUnit* AddUnit(const std::string& name, float x, float y, const std::string& function = "Idle")
    {
        AddUnitObjects(name + "_Dummy", name + "_Mesh", x, y);
        // The names are pasted between single quotes into Lua source, so a name containing a quote
        // would break the call. FindUnit returns whatever the manager registered under `name`.
        Run("Units:AddUnit('" + name + "_Dummy', '" + name + "_Mesh', '" + name + "', '" + function + "')");
        return manager->FindUnit(name);
    }

    // Sets the time and the frame time together but does not update anything; the caller must run
    // manager->Update afterwards for the step to take effect.
    static void Tick(float seconds = kScriptFrame)
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
        timer->SetFrameTime(seconds);
    }

    bool Logged(const LogWatch& log, const std::string& text) const
    {
        return log.PlainText().find(text) != std::string::npos;
    }

    WalkableSurface surface;
    UnitManager* manager = nullptr;
};

}  // namespace

// Each case runs a snippet and compares Run's result: the values it returns joined by commas, or
// "" when it returns none. When a message is given, the log captured during that snippet alone
// must contain it.
TEST_F(UnitScriptTest, MethodsCheckTheirArguments)
{
    AddUnit("Checker", 5, 5);
    struct Case {
        const char* call;
        const char* result;
        const char* message;
    };
    const Case cases[] = {
        {"return Checker:SetRandomPosition(1, 2, 3)", "false",
         "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n\tUnit name: "
         "\"Checker\"\n"},
        {"Checker:SetAccelerationType('automatic')", "",
         "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
         "Manual).\n"},
        {"Checker:SetRotationSpeed(90) return math.floor(Checker:GetRotationSpeed() * 1000 + 0.5)", "90000", nullptr},
        {"Checker:StopAnimation('walk')", "", "Units Error: bad parameters at function Unit::StopAnimation\n"},
        {"Checker:SetSpeed('fast')", "", "Units Error: bad parameters at function Unit::SetSpeed \n"},
        {"Checker:SetZPosChangeSpeed(-1) return Checker:GetZPosChangeSpeed()", "1",
         "Units Error: Unable to set ZPosChangeSpeed as negative value. \n"},
        {"return Checker:IsValidSurfacePosition(3, 3, 99), Checker:IsValidSurfacePosition(30, 3, 0)", "true,false",
         nullptr},
        {"return Checker:GetRandomSurfacePosition('a')", "",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n"},
        {"return #Checker:GetRandomSurfacePosition(5)", "3", nullptr},
        {"Checker:SetVariable('mood', 'calm') return Checker:GetVariable('mood'), Checker:GetVariable('age')",
         "calm,nil", nullptr},
        {"return Checker:IsInFOV(Checker), Checker:IsInFOV(7)", "false,false",
         "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n"},
        {"return Checker:GetUnitState(), Checker:OnPosition(), Checker:GetName()", "Moving,true,Checker", nullptr},
        {"return Checker:GetGeomObjectName(), Checker:GetRootDummyName()", "Checker_Mesh,Checker_Dummy", nullptr},
    };
    for (const Case& c : cases) {
        LogWatch log;
        EXPECT_EQ(Run(c.call), c.result) << c.call;
        if (c.message) {
            EXPECT_TRUE(Logged(log, c.message)) << c.call << "\n" << log.PlainText();
        }
    }
    CUnit* unit = manager->FindUnit("Checker");
    // The 90 set from script reads back as pi / 2 here, so Lua works in degrees and C++ in
    // radians; the script side shows 90000 after its scaling by 1000.
    EXPECT_NEAR(unit->GetRotationSpeed(), 3.1415927f / 2, 1e-6f);
    Run("Checker:SetAccelerationDist(0) Checker:SetRotAccelerationDist(0)");
    // With both distances set to 0, the speed profile still reports an acceleration of 0.1 while
    // the rotation profile reports 0.
    EXPECT_FLOAT_EQ(unit->GetSpeedProfile().acceleration, 0.1f);
    EXPECT_FLOAT_EQ(unit->GetRotationProfile().acceleration, 0.0f);
    // Only the first five characters are compared, because pcall's error message follows "false".
    EXPECT_EQ(Run("return pcall(Checker.GetDistanceToUnit, Checker, lua_Object())").substr(0, 5), "false");
    AddPlain("Post", nullptr, SceneTest::Translation(5, 9, 0));
    // Post stands at (5, 9) and Checker at (5, 5), so the distance is 9 - 5 = 4. A plain number in
    // place of a unit gives 0.
    EXPECT_EQ(Run("return Proxy:GetScene():GetObject('Post'):GetDistanceToUnit(Checker), Post:GetDistanceToUnit(3)"),
              "4,0");
}

TEST_F(UnitScriptTest, CoroutinesAreNamedAfterTheUnitAndFailuresAreLogged)
{
    Run("function Unit:Count() while true do counted = (counted or 0) + 1 coroutine.yield() end end"
        " function Unit:Once() once = (once or 0) + 1 end"
        " function Unit:Fail() error('stumbled') end");
    AddUnit("U", 3, 3, "Count");
    // Each added coroutine gets a global named after the unit, numbered from the second one:
    // U_coroutine for Count, then U_coroutine2 and U_coroutine3.
    EXPECT_EQ(Run("U:AddCoroutine('Once') U:AddCoroutine('Fail') return type(U_coroutine), type(U_coroutine2), "
                  "type(U_coroutine3)"),
              "thread,thread,thread");
    LogWatch log;
    for (int frame = 0; frame < 3; ++frame) {
        Tick();
        manager->Update(state);
    }
    // Count runs once per update, giving 3 after three frames, while Once ran a single time before
    // it finished.
    EXPECT_EQ(Run("return counted, once"), "3,1");
    // The finished coroutine is reported once and dropped; the failing one is reported and tried again.
    const std::string text = log.PlainText();
    const std::string finished = "Coroutine U_coroutine2 of unit \"U\" has finished.\n";
    // Equal first and last positions mean the finished notice appears exactly once across all
    // three frames.
    EXPECT_EQ(text.find(finished), text.rfind(finished));
    EXPECT_NE(text.find(finished), std::string::npos);
    EXPECT_TRUE(Logged(log, "Error while updating units (coroutine U_coroutine3).\nLUA: "));
    EXPECT_TRUE(Logged(log, "stumbled"));
    // Count and the failing Fail remain, and Once has been removed.
    EXPECT_EQ(manager->FindUnit("U")->GetCoroutineCount(), 2u);
}

TEST_F(UnitScriptTest, BoxCornersGrowAboutTheCentreAndAHandleOfADeletedUnitLogs)
{
    CUnit* unit = AddUnit("Boxy", 5, 5);
    // The mesh box spans -1..1 in x and y and 0..2 in z, so corner 0 is the low corner and corner
    // 6 the high one.
    EXPECT_EQ(unit->GetBoxCorners()[0], D3DXVECTOR3(-1, -1, 0));
    EXPECT_EQ(unit->GetBoxCorners()[6], D3DXVECTOR3(1, 1, 2));
    Run("Boxy:SetBoundingBoxScale(2)");
    // A scale of 2 doubles the half-extents about the centre (0, 0, 1): z goes from 1 - 2 = -1 to
    // 1 + 2 = 3, and x and y go to -2 and 2.
    EXPECT_EQ(unit->GetBoxCorners()[0], D3DXVECTOR3(-2, -2, -1));
    EXPECT_EQ(unit->GetBoxCorners()[6], D3DXVECTOR3(2, 2, 3));

    // `kept` keeps the unit's handle after DeleteUnit has also cleared the global Boxy.
    Run("kept = Boxy Units:DeleteUnit('Boxy')");
    LogWatch log;
    EXPECT_EQ(Run("return kept:GetName(), Boxy"), "nil,nil");
    EXPECT_TRUE(Logged(log, "Error: method GetName called on a Unit that was deleted.\n"));
    // The stale handle is released and collected while the Lua state still exists.
    Run("kept = nil collectgarbage() collectgarbage()");
}

TEST_F(UnitScriptTest, AScriptWalksThreeUnitsThereAndBack)
{
    for (int i = 1; i <= 3; ++i)
        AddUnitObjects("Walker" + std::to_string(i) + "_Dummy", "Walker" + std::to_string(i) + "_Mesh",
                       2.0f + 5.0f * float(i), 2);
    ASSERT_TRUE(RunLuaScript(state, "Units.lua"));
    ASSERT_EQ(manager->GetUnitCount(), 3);
    LogWatch log;
    for (int frame = 0; frame < int(60 / kScriptFrame); ++frame) {
        Tick();
        manager->Update(state);
    }
    EXPECT_EQ(Run("return Arrived"), "3");
    EXPECT_EQ(log.PlainText().find("Error"), std::string::npos) << log.PlainText();
    for (int i = 1; i <= 3; ++i) {
        std::string done;
        CUnit* unit = manager->FindUnit("Walker" + std::to_string(i));
        ASSERT_NE(unit, nullptr) << i;
        EXPECT_TRUE(unit->GetVariable("done", done)) << i;
        // Each walker must be back within 1 cm of its starting x, which shows it went there and
        // back.
        EXPECT_NEAR(unit->GetPosition().x, 2.0f + 5.0f * float(i), 0.01f) << i;
    }
}

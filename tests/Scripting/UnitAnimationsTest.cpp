/*
 * Checks how a unit drives its animation controller: animation sets that play once or loop,
 * playback rates tied to speed, the switch between the collision animation and the animation set,
 * the column each unit's debug read-out gets, and where a world point lands on screen. Each test
 * builds units through MakeUnit, then calls Tick before every Update so the unit sees a new clock
 * time and a frame length.
 */
#include <gtest/gtest.h>

#include <string>

#include "LuaSceneFixture.h"
#include "Scripting/AnimationController.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/LogWatch.h"
#include "Utils/Timer.h"

using TestSupport::LogWatch;

namespace {

// Units without scripts whose dummy objects carry a one-second matrix animation "walk" (frames 0 to 30).
class UnitAnimationsTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        manager.SetScene(scene.get());
    }
    void TearDown() override
    {
        // Each delete must take the unit out of the manager, so index 0 then names the next unit;
        // otherwise this loop would not end.
        while (manager.GetUnitCount() > 0)
            delete manager.GetUnitByIndex(0);
        LuaSceneFixture::TearDown();
    }

    CUnit* MakeUnit(const std::string& name)
    {
        AddUnitObjects(name + "_Dummy", name + "_Mesh");
        CUnit* unit = manager.CreateUnitWithoutScript(name + "_Dummy", name + "_Mesh", name);
        Object* dummy = unit->GetDummyObject();
        dummy->AddMatrixFrame(0, SceneTest::Identity());
        dummy->AddMatrixFrame(1000, SceneTest::Translation(1, 0, 0));
        unit->GetController().AddAnimation("walk", dummy, 0, 30);
        return unit;
    }

    static void Tick(float seconds)
    {
        CTimer* timer = GetGlobalTimer();
        // The clock and the frame length move together, so each Tick looks like one frame of that
        // length.
        timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
        timer->SetFrameTime(seconds);
    }

    UnitManager manager{nullptr};
};

}  // namespace

TEST_F(UnitAnimationsTest, ASetWithoutLoopPlaysOnceAndEmpties)
{
    CUnit* unit = MakeUnit("Queue");
    unit->AddAnimationToSet("walk");
    unit->SetSpeed(7);
    unit->SetUseAnimationSet(true);
    Tick(0.1f);
    unit->Update(nullptr);
    EXPECT_TRUE(unit->GetController().IsAnimationStarted("walk"));
    EXPECT_EQ(unit->GetSpeed(), 0);  // no speeds given for the animation
    // Fifteen more ticks of 0.1 s run 1.5 s past the start, beyond the one-second walk, so the
    // non-looping set has played out.
    for (int frame = 0; frame < 15; ++frame) {
        Tick(0.1f);
        unit->Update(nullptr);
    }
    EXPECT_EQ(unit->GetAnimationSetSize(), 0u);
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "");
}

TEST_F(UnitAnimationsTest, ALoopingSetRestartsWithTheOvershootAndDrivesTheSpeed)
{
    CUnit* unit = MakeUnit("Cycle");
    unit->AddAnimationToSet("walk");
    unit->SetAnimationSetLoop(true);
    unit->AddSetAnimationParameters("walk", 2, 6);
    unit->SetUseAnimationSet(true);
    Tick(0.1f);
    unit->Update(nullptr);
    // A restart shows up as a change of the set animation's start time, so the first start time is
    // kept for comparison.
    const float firstStart = unit->GetSetAnimation().startTime;
    bool restarted = false;
    // In steps of 0.3 s the one-second walk must wrap within 14 frames; until it does, the speed
    // stays inside the 2 to 6 range given for the walk.
    for (int frame = 0; frame < 14 && !restarted; ++frame) {
        Tick(0.3f);
        unit->Update(nullptr);
        restarted = unit->GetSetAnimation().startTime != firstStart;
        if (!restarted) {
            EXPECT_GE(unit->GetSpeed(), 2.0f);
            EXPECT_LE(unit->GetSpeed(), 6.0f);
        }
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(unit->GetAnimationSetSize(), 1u);
    // The time run past the end is carried into the restarted animation as a start offset, and the
    // looping set keeps its single entry.
    EXPECT_GT(unit->GetSetAnimation().startOffset, 0.0f);
}

TEST_F(UnitAnimationsTest, SpeedDependentRatesAndTheCollisionAnimationSwitch)
{
    CUnit* unit = MakeUnit("Runner");
    LogWatch log;
    // A reference speed of 0 is refused and logged; 0.0005 is raised to 0.001.
    unit->AddSpeedDependentAnimation(0, "walk");
    EXPECT_NE(log.PlainText().find("Failed to add speed dependent animation, unit speed must be > 0.\n"),
              std::string::npos);
    unit->AddSpeedDependentAnimation(0.0005f, "walk");
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentReference("walk"), 0.001f);

    unit->AddSpeedDependentAnimation(5, "walk");
    // The rate is the unit's speed over the reference speed times the scale: 10 / 5 = 2, then with
    // scale 2, 10 / (5 × 2) = 1.
    unit->SetSpeed(10);
    unit->Update(nullptr);
    EXPECT_FLOAT_EQ(unit->GetController().FindAnimation("walk")->speed, 2.0f);
    unit->SetScale(2);
    unit->Update(nullptr);
    EXPECT_FLOAT_EQ(unit->GetController().FindAnimation("walk")->speed, 1.0f);

    UnitAnimationRef collision;
    collision.animationName = "walk";
    // Setting a collision animation enables it; turning on the animation set disables it until it
    // is enabled again by hand.
    unit->SetCollisionExternalAnimation(collision);
    EXPECT_TRUE(unit->IsCollisionAnimationEnabled());
    unit->SetUseAnimationSet(true);
    EXPECT_FALSE(unit->IsCollisionAnimationEnabled());
    unit->EnableCollisionAnimation(true);
    EXPECT_TRUE(unit->IsCollisionAnimationEnabled());
}

TEST_F(UnitAnimationsTest, DebugColumnsFollowTheOrderOfFirstUse)
{
    const CUnit* units[] = {MakeUnit("First"), MakeUnit("Second"), MakeUnit("Third")};
    // Each unit asked about for the first time gets the next column, 330 further on; a unit asked
    // about again keeps its column.
    EXPECT_EQ(CUnit::DebugColumn(units[0]), 310);
    EXPECT_EQ(CUnit::DebugColumn(units[1]), 640);
    EXPECT_EQ(CUnit::DebugColumn(units[0]), 310);
    EXPECT_EQ(CUnit::DebugColumn(units[2]), 970);
}

TEST(UnitDebug, ReadOutStandsWithinTheViewport)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DVIEWPORT9 viewport{100, 50, 400, 300, 0, 1};
    D3DXVECTOR2 screen;
    ASSERT_TRUE(DebugScreenPosition(identity, identity, viewport, {0, 0, 0.5f}, screen));
    EXPECT_EQ(screen, D3DXVECTOR2(300, 200));  // the viewport's centre
    // With identity matrices, x = 100 + 400 × (0.5 + 1) / 2 = 400, and y is flipped: 50 + 300 × (1
    // − 0.5) / 2 = 125.
    ASSERT_TRUE(DebugScreenPosition(identity, identity, viewport, {0.5f, 0.5f, 0.5f}, screen));
    EXPECT_EQ(screen, D3DXVECTOR2(400, 125));
    // A point at z = −1, outside the 0 to 1 depth range, and one at x = 1 on the viewport's right
    // edge both give no position.
    EXPECT_FALSE(DebugScreenPosition(identity, identity, viewport, {0, 0, -1}, screen));
    EXPECT_FALSE(DebugScreenPosition(identity, identity, viewport, {1, 0, 0.5f}, screen));
}

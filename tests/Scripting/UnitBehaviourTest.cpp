/*
 * Exercises unit movement on a flat walkable grid: headings and turn steps, following and
 * rebuilding paths, pushing, detouring and mutual avoidance between units, speed profiles, and
 * placement on free spots. The fixture generates a 20 x 20 walkable surface from a grid in SetUp
 * and hands it to the manager before any unit is made. Each unit comes from MakeUnit at a given x
 * and y, and Tick moves the global clock one frame at a time, so movement calls see a fixed frame
 * length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LuaSceneFixture.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/LogWatch.h"
#include "Utils/Random.h"
#include "Utils/Timer.h"

using TestSupport::LogWatch;

namespace {

constexpr float kPi = 3.1415927f;
// Frame length Tick uses by default; the expected walk and turn steps below are worked from it,
// e.g. speed 10 × 0.1 s = 1 unit per call.
constexpr float kFrame = 0.1f;

// Units without scripts on a flat 20 x 20 walkable grid; each unit has radius 1 and speed 10.
class UnitBehaviourTest : public ScriptingTest::LuaSceneFixture {
protected:
    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        manager.SetScene(scene.get());
        GeomObject* ground = AddGeom("Ground", {SceneTest::GridRecord(20)});
        // If generation fails, SetUp stops here, before any unit is placed on a surface that does
        // not exist.
        ASSERT_TRUE(surface.Generate(ground, 20, 20));
        manager.SetWalkableSurface(&surface);
    }
    void TearDown() override
    {
        while (manager.GetUnitCount() > 0)
            delete manager.GetUnitByIndex(0);
        LuaSceneFixture::TearDown();
    }

    CUnit* MakeUnit(const std::string& name, float x, float y)
    {
        AddUnitObjects(name + "_Dummy", name + "_Mesh", x, y);
        return manager.CreateUnitWithoutScript(name + "_Dummy", name + "_Mesh", name);
    }

    static void Tick(float seconds = kFrame)
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()) + seconds);
        timer->SetFrameTime(seconds);
    }

    UnitManager manager{nullptr};
    WalkableSurface surface;
};

}  // namespace

TEST_F(UnitBehaviourTest, ARootObjectBecomesTheDummyAndGivesItsWorldPosition)
{
    Object* parent = AddPlain("Carrier", nullptr, SceneTest::Translation(2, 3, 0));
    Object* root = AddPlain("Root", parent, SceneTest::Translation(4, 5, 6));
    // World matrices must be updated first: the unit takes the root's world position, (2, 3, 0) +
    // (4, 5, 6) = (6, 8, 6).
    scene->GetRoot()->UpdateTransforms();
    CUnit unit;
    unit.SetRootObject(root);
    EXPECT_EQ(unit.GetDummyObject(), root);
    EXPECT_FLOAT_EQ(unit.GetPosition().x, 6);
    EXPECT_FLOAT_EQ(unit.GetPosition().y, 8);
    EXPECT_FLOAT_EQ(unit.GetPosition().z, 6);
}

TEST_F(UnitBehaviourTest, HeadingZeroFacesMinusYAndTurnsTakeTheShorterWay)
{
    const struct {
        D3DXVECTOR3 direction;
        float heading;
    } cases[] = {{{0, -1, 0}, 0}, {{1, 0, 0}, kPi / 2}, {{0, 1, 0}, kPi}, {{-1, 0, 0}, 1.5f * kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(CUnit::HeadingOf(c.direction), c.heading, 1e-5f) << c.heading;

    CUnit* unit = MakeUnit("Turner", 5, 5);
    // Turning at once rewrites the dummy's local matrix so that its −Y axis points at the target,
    // here straight along +X from (5, 5).
    unit->TurnToPositionAtOnce({8, 5, 0});
    const D3DXMATRIX& local = unit->GetDummyObject()->GetLocalMatrix();
    EXPECT_NEAR(-local._21, 1, 1e-5f);  // the object's -Y axis points along +X
    EXPECT_NEAR(-local._22, 0, 1e-5f);

    Tick();
    // Turns are capped at π/2 radians per second, so one 0.1 s frame allows about 0.157 radians.
    const float step = kFrame * kPi / 2;
    // Each case gives the start heading, the target and the expected heading; turns wrap across 0
    // and 2π, and the last target lies within one step, so it is reached exactly.
    const struct {
        float heading;
        float target;
        float after;
    } turns[] = {
        {0.1f, 6.0f, 0.1f - step},        // down across 0
        {6.0f, 0.1f, 6.0f + step},        // up across 2 pi
        {1.0f, 1.0f + kPi, 1.0f - step},  // exactly half a turn: the other way
        {1.0f, 1.0f + 3 * step / 4, 1.0f + 3 * step / 4},
    };
    for (const auto& t : turns) {
        unit->SetHeading(t.heading);
        EXPECT_NEAR(unit->RotateTowards(t.target), t.after, 1e-5f) << t.heading << " to " << t.target;
    }
    unit->SetHeading(CUnit::kUnset);
    EXPECT_FLOAT_EQ(unit->RotateTowards(2.0f), 2.0f);  // the first step jumps
}

TEST_F(UnitBehaviourTest, FollowPathArrivesAndStartsAgainOnTheSameTarget)
{
    CUnit* unit = MakeUnit("Walker", 2, 2);
    const D3DXVECTOR3 target(12, 2, 0);
    unit->FollowPath(target);
    EXPECT_FALSE(unit->IsAtDestination());
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(2, 2, 0));  // the call that builds does not step
    // At speed 10 and 0.1 s a frame, the 10 units take about ten calls; 50 is only an upper bound.
    for (int frame = 0; frame < 50 && !unit->IsAtDestination(); ++frame) {
        Tick();
        unit->FollowPath(target);
    }
    ASSERT_TRUE(unit->IsAtDestination());
    EXPECT_NEAR(unit->GetPosition().x, 12, 1e-4f);
    EXPECT_EQ(unit->GetPathDistance(), 0);

    // Only z differs: no new path, so the walk starts along the old one again.
    Tick();
    unit->FollowPath(D3DXVECTOR3(12, 2, 7));
    // The unit walks the old path from its start again: 2 + 10 × 0.1 = 3 after one frame.
    EXPECT_NEAR(unit->GetPosition().x, 3, 0.05f);
    EXPECT_EQ(unit->GetDestination(), target);
}

TEST_F(UnitBehaviourTest, MoveToItsOwnSpotAndBuildPathWithinTheTolerance)
{
    CUnit* unit = MakeUnit("Stander", 4, 4);
    unit->SetUseAcceleration(true);
    unit->FollowPath({10, 4, 0});
    ASSERT_FALSE(unit->IsAtDestination());
    unit->SetSpeed(3);
    // The target is the unit's own x and y with another z, so it counts as arrived at once; even
    // with acceleration on, the speed is left as it was and z stays 0.
    unit->MoveTo({4, 4, 9});
    EXPECT_TRUE(unit->IsAtDestination());
    EXPECT_EQ(unit->GetSpeed(), 3);  // no speed step
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(4, 4, 0));

    ASSERT_TRUE(unit->BuildPath({10, 8, 0}));
    Tick();
    unit->Move();
    const float travelled = unit->GetPathDistance();
    ASSERT_GT(travelled, 0);
    // A target moved by 1e-7 keeps the built path and the distance walked on it, while a move of
    // 0.001 rebuilds the path and resets the distance.
    EXPECT_TRUE(unit->BuildPath({10 + 1e-7f, 8, 0}));
    EXPECT_EQ(unit->GetPathDistance(), travelled);  // not built again
    EXPECT_TRUE(unit->BuildPath({10.001f, 8, 0}));
    EXPECT_EQ(unit->GetPathDistance(), 0);
}

TEST_F(UnitBehaviourTest, APusherMovesTheLowerUnitWhichWaitsAndRebuilds)
{
    CUnit* lower = MakeUnit("Lower", 6, 2);
    CUnit* pusher = MakeUnit("Pusher", 2, 2);
    pusher->SetPushLowerPriority(true);
    const D3DXVECTOR3 target(14, 2, 0);
    pusher->FollowPath(target);
    // The pusher is stepped until the lower unit is told to wait, which shows it has been pushed.
    for (int frame = 0; frame < 20 && lower->GetWaitUntil() == 0; ++frame) {
        Tick();
        pusher->FollowPath(target);
    }
    ASSERT_GT(lower->GetWaitUntil(), 0);
    EXPECT_NEAR(lower->GetWaitUntil(), lower->GetClock().GetTime() + 0.5, 1e-4);
    // Pushed aside, just clear of the pusher.
    EXPECT_NE(lower->GetPosition().y, 2);
    // Two units of radius 1 must be at least 2 apart, centre to centre.
    EXPECT_GE(
        std::hypot(lower->GetPosition().x - pusher->GetPosition().x, lower->GetPosition().y - pusher->GetPosition().y),
        2.0f);
    // Being pushed leaves the unit moving with no destination, so the first FollowPath after the
    // wait builds a fresh path.
    EXPECT_EQ(lower->GetState(), CUnit::kMoving);
    EXPECT_EQ(lower->GetDestination().x, CUnit::kUnset);

    const D3DXVECTOR3 pushedTo = lower->GetPosition();
    // At 0.2 s, still inside the 0.5 s wait, the call neither moves the unit nor builds a path; at
    // 0.6 s the wait is over.
    Tick(0.2f);
    lower->FollowPath({2, 10, 0});
    EXPECT_EQ(lower->GetPosition(), pushedTo);  // still waiting
    EXPECT_EQ(lower->GetDestination().x, CUnit::kUnset);
    Tick(0.4f);
    lower->FollowPath({2, 10, 0});
    EXPECT_EQ(lower->GetDestination(), D3DXVECTOR3(2, 10, 0));  // a new path
}

TEST_F(UnitBehaviourTest, UnitsThatCannotPushDetourAndHeadOnUnitsGiveWay)
{
    CUnit* blocker = MakeUnit("Blocker", 6, 2);
    CUnit* walker = MakeUnit("Detourer", 2, 2);
    const D3DXVECTOR3 target(14, 2, 0);
    walker->FollowPath(target);
    // A walker that may not push stops walking into the blocker and switches to resolving, and the
    // blocker stays where it was.
    for (int frame = 0; frame < 20 && walker->GetState() == CUnit::kMoving; ++frame) {
        Tick();
        walker->FollowPath(target);
    }
    EXPECT_EQ(walker->GetState(), CUnit::kResolve);
    EXPECT_EQ(walker->GetStateName(), "Resolve");
    EXPECT_GT(walker->GetResolveTime(), 0);
    EXPECT_EQ(blocker->GetPosition(), D3DXVECTOR3(6, 2, 0));

    // A unit that stands still resolves for a bounded time.
    walker->SetSpeed(0);
    walker->BuildResolvePath(*blocker, 1, 0);
    EXPECT_EQ(walker->GetResolveTime(), CUnit::kMaxResolveTime);

    // Two units on the line y = 10 walk towards each other; with avoiding allowed, both switch to
    // avoiding and choose the same side, so they pass.
    CUnit* east = MakeUnit("East", 4, 10);
    CUnit* west = MakeUnit("West", 13, 10);
    east->SetAllowAvoiding(true);
    west->SetAllowAvoiding(true);
    east->FollowPath({18, 10, 0});
    west->FollowPath({1, 10, 0});
    for (int frame = 0; frame < 2; ++frame) {
        Tick();
        east->FollowPath({18, 10, 0});
        west->FollowPath({1, 10, 0});
    }
    EXPECT_EQ(east->GetState(), CUnit::kAvoid);
    EXPECT_EQ(west->GetState(), CUnit::kAvoid);
    EXPECT_EQ(east->GetAvoidSide(), west->GetAvoidSide());
}

TEST_F(UnitBehaviourTest, SpeedProfilesRampContinuouslyAndShortWaysPeakLow)
{
    // Going by the cases, speed rises linearly from 1 to 10 over the first 10 units and falls over
    // the last 10: 5 of 100 gives 1 + 9 × 5 / 10 = 5.5. On a way of only 10 units it peaks at the
    // middle at 5.5, and 4.999 gives 1 + 9 × 0.4999 ≈ 5.4991.
    const SpeedProfile profile{10, 1, 10, 10};
    const struct {
        float travelled;
        float total;
        float speed;
    } cases[] = {{0, 100, 1}, {5, 100, 5.5f}, {50, 100, 10}, {95, 100, 5.5f}, {5, 10, 5.5f}, {4.999f, 10, 5.4991f}};
    for (const auto& c : cases)
        EXPECT_NEAR(profile.Evaluate(c.travelled, c.total), c.speed, 1e-3f) << c.travelled << " of " << c.total;
    // Zero-length ramps must still give a finite speed.
    EXPECT_TRUE(std::isfinite(SpeedProfile{10, 1, 0, 0}.Evaluate(0, 10)));

    // Equal minimum and maximum speeds: the turning speed stays defined.
    CUnit* unit = MakeUnit("Steady", 3, 3);
    unit->GetSpeedProfile() = {5, 5, 10, 10};
    unit->SetUseAcceleration(true);
    unit->SetUseRotationAcceleration(true);
    unit->SetHeading(0);
    Tick();
    EXPECT_TRUE(std::isfinite(unit->RotateTowards(1)));
}

TEST_F(UnitBehaviourTest, PlacementsRefuseTakenSpots)
{
    std::vector<CUnit*> crowd;
    for (int i = 0; i < 10; ++i)
        crowd.push_back(MakeUnit("Crowd" + std::to_string(i), 1.0f + float(i) * 1.5f, 15));
    LogWatch log;
    // Only the first unit gets the spot; each later one is refused, and the refusal is logged with
    // that unit's name.
    EXPECT_TRUE(crowd[0]->SetPosition({10, 5, 0}));
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(crowd[size_t(i)]->SetPosition({10, 5, 0})) << i;
    EXPECT_NE(log.PlainText().find("Error in function Unit:SetPosition. Failed to set new position, position already "
                                   "occupied.\n\tUnit name: \"Crowd1\"\n"),
              std::string::npos);

    // Radius 0 around a taken spot: ten tries at the centre, each drawing one random angle.
    SeedRand(9);
    for (int i = 0; i < 10; ++i)
        Rand();
    const int next = Rand();
    SeedRand(9);
    const D3DXVECTOR3 before = crowd[1]->GetPosition();
    EXPECT_FALSE(crowd[1]->SetRandomPosition({10, 5, 0}, 0));
    // The failed placement used exactly ten draws, so the next one is the recorded eleventh, and
    // the unit has not moved.
    EXPECT_EQ(Rand(), next);
    EXPECT_EQ(crowd[1]->GetPosition(), before);
    // On a free spot, radius 0 puts the unit exactly at the centre.
    EXPECT_TRUE(crowd[1]->SetRandomPosition({16, 5, 0}, 0));
    EXPECT_EQ(crowd[1]->GetPosition(), D3DXVECTOR3(16, 5, 0));
}

/*
 * Tests how camera names are parsed into group, shot time and optional cycle, how TCameraInfo is
 * built from them, and how CCameraSelector rotates through groups on a manual clock, including
 * empty groups, animation freezing and the fade factor. The fixture seeds the random generator so
 * picks repeat, keeps each Camera alive in m_cameras because the infos point at them, and runs the
 * clock by the current shot time before each switch.
 */
#include "viewer/CameraSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CameraTestSupport.h"
#include "Support/LogWatch.h"
#include "Utils/Random.h"

namespace {

using TestSupport::LogWatch;
using ViewerTest::MakeCamera;
using ViewerTest::ManualClock;

// Speed is the animation length divided by the cycle if one is given, otherwise by the shot time.
// For example, 24000 ms over 12 s gives 2.0, 20000 ms over a 40 s cycle gives 0.5, and 5000 ms
// over 10 s gives 0.5. A cycle also sets randomStart.
struct NameCase {
    const char* name;
    int lastMs;
    int group;
    float shotTime;
    float speed;
    bool randomStart;
};

TEST(CameraNames, GiveGroupShotTimeAndSpeed)
{
    const NameCase cases[] = {
        {"Camera02_12", 24000, 2, 12.0f, 2.0f, false},
        {"Camera03_8c40x", 20000, 3, 8.0f, 0.5f, true},
        {"Camera1_10_Pond", 5000, 1, 10.0f, 0.5f, false},
        {"Camera0_5", 5000, 0, 5.0f, 1.0f, false},
    };
    for (const NameCase& c : cases) {
        const auto camera = MakeCamera(c.name, 0, c.lastMs);
        const std::optional<TCameraInfo> info = MakeCameraInfo(*camera);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->camera, camera.get()) << c.name;
        EXPECT_EQ(info->group, c.group) << c.name;
        EXPECT_FLOAT_EQ(info->shotTime, c.shotTime) << c.name;
        EXPECT_FLOAT_EQ(info->speed, c.speed) << c.name;
        EXPECT_EQ(info->randomStart, c.randomStart) << c.name;
        EXPECT_EQ(info->useCount, 0) << c.name;
    }
}

// Names that do not fit the pattern, including a lower-case prefix and a group number too large
// for an int, log "FAILED to match". Names that parse but have a zero shot time or zero cycle log
// "Bad camera".
TEST(CameraNames, NamesThatGiveNoShotAreRefusedWithTheirMessage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CameraFree", "FAILED to match camera name: CameraFree"},
        {"Camera_5", "FAILED to match camera name: Camera_5"},
        {"camera01_5", "FAILED to match camera name: camera01_5"},
        {"Camera99999999999_5", "FAILED to match camera name: Camera99999999999_5"},
        {"Camera01_0", "Bad camera Camera01_0."},
        {"Camera01_5c0", "Bad camera Camera01_5c0."},
    };
    for (const auto& [name, message] : cases) {
        const auto camera = MakeCamera(name, 0, 8000);
        LogWatch log;
        EXPECT_FALSE(MakeCameraInfo(*camera)) << name;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{message});
    }
}

// A name is "Camera", digits, '_', digits, and then optionally 'c' immediately followed by digits
// for the cycle. Anything after that is ignored, so "c40c50" gives 40 and "cx40" gives no cycle.
// Numbers past 2147483647, signs, a missing shot and leading spaces all reject the name.
TEST(CameraNames, AreReadByTheRuleWhateverFollowsTheNumbers)
{
    struct ParseCase {
        std::string name;
        std::optional<TCameraName> expected;
    };
    const ParseCase cases[] = {
        {"Camera02_12", TCameraName{2, 12, std::nullopt}},
        {"Camera3_8c40x", TCameraName{3, 8, 40}},
        {"Camera3_8c", TCameraName{3, 8, std::nullopt}},
        {"Camera3_8cx40", TCameraName{3, 8, std::nullopt}},
        {"Camera3_8c40c50", TCameraName{3, 8, 40}},
        {"Camera3_8_c40", TCameraName{3, 8, std::nullopt}},
        {"Camera2147483647_1", TCameraName{2147483647, 1, std::nullopt}},
        {"Camera2147483648_1", std::nullopt},
        {"Camera1_5c2147483648", std::nullopt},
        {"Camera-1_5", std::nullopt},
        {"Camera1_-5", std::nullopt},
        {"Camera1_", std::nullopt},
        {"Camera1", std::nullopt},
        {"Camera", std::nullopt},
        {"", std::nullopt},
        {" Camera1_5", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const std::optional<TCameraName> parsed = ParseCameraName(c.name);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->group, c.expected->group) << c.name;
        EXPECT_EQ(parsed->shot, c.expected->shot) << c.name;
        EXPECT_EQ(parsed->cycle, c.expected->cycle) << c.name;
    }
}

// A name from a scene pack may be of any length: it is read without recursion, in time with its length.
TEST(CameraNames, NamesOfAMegabyteAreReadWithoutRunningOutOfStack)
{
    // Each string is 2^20 = 1,048,576 characters. The digit runs overflow an int and are refused,
    // and "Camera1_" followed by x's has no shot digits.
    const std::string digits(size_t{1} << 20, '7');
    const std::string tail(size_t{1} << 20, 'x');
    EXPECT_FALSE(ParseCameraName("Camera" + digits + "_5"));
    EXPECT_FALSE(ParseCameraName("Camera1_5c" + digits));
    EXPECT_FALSE(ParseCameraName("Camera1_" + tail));
    const std::optional<TCameraName> parsed = ParseCameraName("Camera1_5c3" + tail);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->cycle, 3);
    const auto camera = MakeCamera("Camera1_5" + tail, 0, 5000);
    EXPECT_TRUE(MakeCameraInfo(*camera));
}

// Group 0 parses into an info, but AddCamera refuses it with a log line and creates no group.
TEST(CameraNames, GroupZeroIsLoggedAndLeftOut)
{
    const auto camera = MakeCamera("Camera0_5", 0, 5000);
    CCameraSelector selector;
    LogWatch log;
    selector.AddCamera(*MakeCameraInfo(*camera));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Bad camera Camera0_5."});
    EXPECT_EQ(selector.GetGroupCount(), 0u);
}

class CameraSelectorTest : public ::testing::Test {
protected:
    // A fixed seed makes the random picks within a group repeat from run to run.
    void SetUp() override { SeedRand(3); }

    Camera* Add(const std::string& name, int lastMs = 10000)
    {
        m_cameras.push_back(MakeCamera(name, 0, lastMs));
        m_selector.AddCamera(*MakeCameraInfo(*m_cameras.back()));
        return m_cameras.back().get();
    }

    // Runs the clock past the current shot and switches.
    Camera* NextShot()
    {
        // Advancing by exactly shotTime reaches the switch point; AShotLastsItsShotTime shows that
        // 4.9 of 5 seconds does not.
        m_clock.Advance(m_selector.GetCurrent().shotTime);
        return m_selector.SwitchCamera();
    }

    ManualClock m_clock;
    CCameraSelector m_selector{&m_clock};
    std::vector<std::unique_ptr<Camera>> m_cameras;
};

// SetGroupIndex(-1) makes the first switch land on group index 0. Groups go in number order and
// wrap, and every switch that shows a new shot, including the first, is counted.
TEST_F(CameraSelectorTest, GroupsTakeTurnsAndWrapAround)
{
    Camera* one = Add("Camera01_5");
    Camera* two = Add("Camera02_6");
    Camera* three = Add("Camera03_7");
    m_selector.SetGroupIndex(-1);
    const std::vector<Camera*> expected = {one, two, three, one, two, three, one};
    std::vector<Camera*> shown = {m_selector.SwitchCamera()};
    while (shown.size() < expected.size())
        shown.push_back(NextShot());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(m_selector.GetChangeCount(), 7);
    EXPECT_FLOAT_EQ(m_selector.GetCurrent().shotTime, 5.0f);
}

// The turn alone: the next group's pick becomes the shot, the clock and the change count stay.
TEST_F(CameraSelectorTest, TheNextShotAloneTakesTheNextGroupsPickAndNoGroupsChangeNothing)
{
    CCameraSelector empty{&m_clock};
    empty.SetGroupIndex(-1);
    EXPECT_FALSE(empty.SelectNextShot());
    EXPECT_EQ(empty.GetGroupIndex(), -1);

    Camera* one = Add("Camera01_5");
    Add("Camera03_7");
    m_selector.SetGroupIndex(-1);
    const struct {
        Camera* camera;
        float shotTime;
        int groupIndex;
    } expected[] = {{one, 5.0f, 0}, {nullptr, 10.0f, 1}, {m_cameras[1].get(), 7.0f, 2}, {one, 5.0f, 0}};
    for (const auto& shot : expected) {
        ASSERT_TRUE(m_selector.SelectNextShot());
        EXPECT_EQ(m_selector.GetCurrent().camera, shot.camera);
        EXPECT_FLOAT_EQ(m_selector.GetCurrent().shotTime, shot.shotTime);
        EXPECT_EQ(m_selector.GetGroupIndex(), shot.groupIndex);
    }
    EXPECT_EQ(m_selector.GetChangeCount(), 0);
}

// Four shots alternate groups 1, 2, 1, 2: Camera02_7 is picked twice, and group 1's two picks are
// split one each between its cameras.
TEST_F(CameraSelectorTest, TheStatisticsListTheChangesAndEveryCamerasPicks)
{
    Add("Camera01_5");
    Add("Camera01_6x");
    Add("Camera02_7");
    m_selector.SetGroupIndex(-1);
    m_selector.SwitchCamera();
    for (int shot = 0; shot < 3; ++shot)
        NextShot();
    LogWatch log;
    m_selector.LogStatistics();
    EXPECT_EQ(log.PlainText(), "============== Camera statistics ==============\n"
                               "Num camera changes 4.\n"
                               "============== Other cameras     ==============\n"
                               "Camera01_5, (1)\n"
                               "Camera01_6x, (1)\n"
                               "Camera02_7, (2)\n"
                               "===============================================\n");
}

// At 4.9 seconds into the 5-second shot, the switch returns the same camera and no change is
// counted.
TEST_F(CameraSelectorTest, AShotLastsItsShotTime)
{
    Camera* one = Add("Camera01_5");
    Add("Camera02_6");
    m_selector.SetGroupIndex(-1);
    EXPECT_EQ(m_selector.SwitchCamera(), one);
    m_clock.Advance(4.9);
    EXPECT_EQ(m_selector.SwitchCamera(), one);
    EXPECT_EQ(m_selector.GetChangeCount(), 1);
    m_clock.Advance(0.1);
    EXPECT_NE(m_selector.SwitchCamera(), one);
}

// With one group of three cameras, 31 shots give each camera at least 10 picks, and no camera is
// picked twice in a row.
TEST_F(CameraSelectorTest, AGroupNeverShowsTheSameCameraTwiceInARow)
{
    Add("Camera01_5a");
    Add("Camera01_5b");
    Add("Camera01_5c");
    Camera* previous = m_selector.SwitchCamera();
    for (int shot = 0; shot < 30; ++shot) {
        Camera* next = NextShot();
        ASSERT_NE(next, previous) << "shot " << shot;
        previous = next;
    }
    for (const TCameraInfo& info : m_selector.GetGroup(0).GetItems())
        EXPECT_GE(info.useCount, 10) << info.camera->GetName();
}

// The empty group 2 yields a null camera for 10 seconds. The previous camera stays started but is
// slowed from 2.0 (10000 ms over 5 s) to 0.0001, which freezes it. Only at the full 10 seconds
// does group 3 take over.
TEST_F(CameraSelectorTest, AnEmptyGroupKeepsThePreviousCameraFrozenForTenSeconds)
{
    Camera* one = Add("Camera01_5");
    Camera* three = Add("Camera03_5");
    m_selector.SetGroupIndex(-1);
    ASSERT_EQ(m_selector.SwitchCamera(), one);
    EXPECT_FLOAT_EQ(one->GetAnimationSpeed(), 2.0f);
    EXPECT_EQ(NextShot(), nullptr);
    EXPECT_EQ(m_selector.GetCurrent().camera, nullptr);
    EXPECT_FLOAT_EQ(m_selector.GetCurrent().shotTime, 10.0f);
    EXPECT_TRUE(one->IsAnimationStarted(true));
    EXPECT_FLOAT_EQ(one->GetAnimationSpeed(), 0.0001f);
    m_clock.Advance(9.5);
    EXPECT_EQ(m_selector.SwitchCamera(), nullptr);
    m_clock.Advance(0.5);
    EXPECT_EQ(m_selector.SwitchCamera(), three);
}

// The 20000 ms animation over a 40 s cycle runs at 0.5 and starts at a random time within its
// length. While another group is shown it is frozen at 0.0001, and on its next turn it resumes at
// 0.5 from the same time.
TEST_F(CameraSelectorTest, ACycledCameraStartsAnywhereAndLaterGoesOnWhereItStood)
{
    Camera* cycled = Add("Camera01_8c40x", 20000);
    Add("Camera02_5");
    m_selector.SetGroupIndex(-1);
    ASSERT_EQ(m_selector.SwitchCamera(), cycled);
    const float start = cycled->GetAnimationTime();
    EXPECT_GE(start, 0.0f);
    EXPECT_LE(start, 20000.0f);
    EXPECT_FLOAT_EQ(cycled->GetAnimationSpeed(), 0.5f);
    NextShot();
    EXPECT_FLOAT_EQ(cycled->GetAnimationSpeed(), 0.0001f);
    ASSERT_EQ(NextShot(), cycled);
    EXPECT_FLOAT_EQ(cycled->GetAnimationSpeed(), 0.5f);
    // Not started again at a new random point: the animation stands where the first shot left it (the
    // scene's clock does not move in this test).
    EXPECT_FLOAT_EQ(cycled->GetAnimationTime(), start);
}

// Both runs share m_clock, but each builds a new selector after reseeding with 11. Since every
// shot lasts 5 seconds, advancing by 5 lets each switch move on.
TEST_F(CameraSelectorTest, TheSameSeedPicksTheSameShots)
{
    for (const char* name : {"Camera01_5a", "Camera01_5b", "Camera01_5c", "Camera02_5a", "Camera02_5b"})
        Add(name);
    const auto shots = [this] {
        SeedRand(11);
        CCameraSelector selector(&m_clock);
        for (const auto& camera : m_cameras)
            selector.AddCamera(*MakeCameraInfo(*camera));
        std::vector<Camera*> shown;
        for (int shot = 0; shot < 12; ++shot) {
            shown.push_back(selector.SwitchCamera());
            m_clock.Advance(5);
        }
        return shown;
    };
    EXPECT_EQ(shots(), shots());
}

// The fade of a 10-second shot as the clock runs through the given times.
std::vector<float> FadeOfTenSecondShot(float blackTime, std::initializer_list<double> times)
{
    ManualClock clock;
    CCameraSelector selector(&clock);
    auto camera = MakeCamera("Camera01_10", 0, 10000);
    selector.AddCamera(*MakeCameraInfo(*camera));
    selector.SwitchCamera();
    selector.SetBlackTime(blackTime);
    std::vector<float> factors;
    for (double time : times) {
        clock.Advance(time - clock.GetTime());
        factors.push_back(selector.GetFadeFactor());
    }
    return factors;
}

TEST(CameraFade, EasesInAndOutOverTheBlackTime)
{
    // A quarter and three quarters into a ramp the eased curve stands at (1 -+ cos(pi / 4)) / 2.
    const float quarter = 0.1464466f, threeQuarters = 0.8535534f;
    // The fade rises over the first 3 seconds, holds at 1 until 7, and falls to 0 at 10, passing
    // 0.5 at each ramp's midpoint.
    const std::vector<float> expected = {0, quarter, 0.5f, threeQuarters, 1, 1, 1, threeQuarters, 0.5f, quarter, 0};
    const std::vector<float> factors = FadeOfTenSecondShot(3, {0, 0.75, 1.5, 2.25, 3, 5, 7, 7.75, 8.5, 9.25, 10});
    ASSERT_EQ(factors.size(), expected.size());
    for (size_t i = 0; i < factors.size(); ++i)
        EXPECT_NEAR(factors[i], expected[i], 1e-5f) << "case " << i;
}

// With zero black time the factor is 1 at the start, middle and end of the shot.
TEST(CameraFade, NoBlackTimeMeansNoFade)
{
    EXPECT_EQ(FadeOfTenSecondShot(0, {0, 5, 10}), std::vector<float>(3, 1.0f));
}

}  // namespace

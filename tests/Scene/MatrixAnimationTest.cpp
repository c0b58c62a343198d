/*
 * Tests matrix keyframe animation on objects. It covers how key times from a pack record are put
 * on an even frame grid, how malformed key data is kept inside its tables, and how clips, loop
 * counts, blends, callbacks and recursive starts play against the global debug timer. Records are
 * written with ScenePackWriter and converted by ToObjectDescription before an Object loads them.
 * SampleAt sets the timer and runs UpdateTransforms from the root to advance the clip, then reads
 * the translation's x.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <vector>

#include "Scene/Model/Object.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "SceneTestSupport.h"

using namespace SceneTest;

namespace {

// The record of an object whose key i lies at times[i] ms and moves it to x = 10 × i.
ScenePack::ObjectProperties KeyRecord(const std::vector<int>& times, int animTimeEnd = -1)
{
    ScenePack::ObjectProperties record;
    ScenePackWriter::SetObject(&record, "Mover", Translation(0, 0, 0));
    // SetObject has already written key 0 at x = 0, and only its time is replaced here. Later keys
    // are appended at x = 10, 20, and so on.
    record.mutable_matrixframe(0)->set_time(times[0]);
    for (size_t i = 1; i < times.size(); ++i)
        ScenePackWriter::AddMatrixFrame(&record, times[i], Translation(10.0f * float(i), 0, 0));
    // A negative end leaves the record without an end field.
    if (animTimeEnd >= 0)
        record.set_animtimeend(animTimeEnd);
    return record;
}

// That object as the loader reads it.
ObjectDescription Keys(const std::vector<int>& times, int animTimeEnd = -1)
{
    return ToObjectDescription(KeyRecord(times, animTimeEnd));
}

class MatrixAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableDebugTimer();
        GetGlobalTimer()->SetTime(0);
    }

    // Moves the clock to `seconds` and updates the tree; gives the object's x.
    float SampleAt(Object& object, double seconds)
    {
        GetGlobalTimer()->SetTime(static_cast<float>(seconds));
        // The object is attached on first use only. Tests that destroy objects early must detach
        // them from the root first.
        if (!object.GetParent())
            m_Root.AddChild(&object);
        m_Root.UpdateTransforms();
        // _41 is the x translation in a row-major D3DX matrix.
        return object.GetLocalMatrix()._41;
    }

    Object m_Root{"SceneRoot"};
};

}  // namespace

TEST_F(MatrixAnimationTest, KeysAreResampledOntoAnEvenFrameGrid)
{
    std::vector<int> thirtieths;
    for (int k = 0; k <= 100; ++k)
        thirtieths.push_back(k * 1000 / 30);
    // k × 1000 / 30 is truncated, so key 4 lands at 133 ms and key 100 at 3333 ms.
    ASSERT_EQ(thirtieths[4], 133);
    ASSERT_EQ(thirtieths.back(), 3333);

    Object packRate(Keys(thirtieths));
    // A 100/3 ms frame puts each truncated key in its own slot, so the frame table is the
    // identity.
    EXPECT_FLOAT_EQ(packRate.GetFrameDuration(), 100.0f / 3.0f);
    std::vector<int32_t> identity(101);
    for (int i = 0; i < 101; ++i)
        identity[size_t(i)] = i;
    EXPECT_EQ(packRate.GetFrameTable(), identity);
    for (int i : {1, 4, 50, 100})
        EXPECT_FLOAT_EQ(packRate.GetKeyTimes()[size_t(i)], std::round(i * (100.0f / 3.0f)) * 0.001f) << i;

    Object wide(Keys({0, 34, 68}));
    EXPECT_FLOAT_EQ(wide.GetFrameDuration(), 34.0f);
    EXPECT_EQ(wide.GetFrameTable(), (std::vector<int32_t>{0, 1, 2}));

    Object uneven(Keys({0, 100, 150}));
    EXPECT_FLOAT_EQ(uneven.GetFrameDuration(), 50.0f);
    // Keys 0, 100 and 150 ms give a 50 ms grid with slots at 0, 50, 100 and 150. The slot at 50 ms
    // still shows key 0.
    EXPECT_EQ(uneven.GetFrameTable(), (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(uneven.GetKeyTimes(), (std::vector<float>{0.0f, 0.1f, 0.15f}));
}

TEST_F(MatrixAnimationTest, KeyDataOutsideTheWrittenLimitsStaysInsideItsTables)
{
    // No keys: the identity.
    ScenePack::ObjectProperties none;
    none.set_name("Empty");
    Object empty(ToObjectDescription(none));
    EXPECT_EQ(empty.GetLocalMatrix(), Identity());
    EXPECT_EQ(empty.GetMatrixFrameCount(), 0);
    EXPECT_EQ(empty.GetFirstMatrixFrame().matrix, Identity());

    // Matrices of 12 and 20 values: padded from the identity, or cut.
    ScenePack::ObjectProperties shortMatrix = KeyRecord({0});
    shortMatrix.mutable_matrixframe(0)->mutable_matrix()->mutable_values()->Truncate(12);
    // Twelve values are padded from the identity. Setting the first value to 3 then scales x by 3.
    shortMatrix.mutable_matrixframe(0)->mutable_matrix()->set_values(0, 3);
    EXPECT_EQ(Object(ToObjectDescription(shortMatrix)).GetLocalMatrix(),
              D3DXMATRIX(3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    ScenePack::ObjectProperties longMatrix = KeyRecord({0});
    for (int i = 0; i < 4; ++i)
        longMatrix.mutable_matrixframe(0)->mutable_matrix()->add_values(7);
    // Extra values past sixteen are dropped, leaving the first sixteen, which are identity.
    EXPECT_EQ(Object(ToObjectDescription(longMatrix)).GetLocalMatrix(), Identity());

    // Key times that fall back, and an end long after the last key.
    Object backwards(Keys({0, 100, 100, 50}, 400));
    EXPECT_EQ(backwards.GetFrameTable().back(), 3);
    // Keys on the pack's grid keep it, so an end after the last key points past the frame table.
    Object late(Keys({0, 33, 66}, 200));
    late.StartAnimation(0, 200, 0, 1, -1, false, false);
    // At 0.15 s the grid has run past its three keys, and the pose holds the last key at x = 20.
    EXPECT_FLOAT_EQ(SampleAt(late, 0.15), 20.0f);
    EXPECT_EQ(late.GetMatrixAtTime(0.15f), Translation(20, 0, 0));
    backwards.StartAnimation(0, 400, 0, 1, -1, false, false);
    // These samples assert nothing. They only run the lookup at times inside and beyond the keys
    // that fall back.
    for (double t : {0.01, 0.1, 0.2, 0.35})
        SampleAt(backwards, t);
}

TEST_F(MatrixAnimationTest, KeysFarApartMakeATableThatGrowsWithTheKeysNotTheirTimes)
{
    // Steps of 1 ms and of 2^31 - 2 ms: a grid of the smallest step would take 2^31 slots.
    const int last = 2147483647;
    Object far(Keys({0, 1, last}, last));
    const std::vector<int32_t>& table = far.GetFrameTable();
    // The table stays small and sorted even with a 2^31 - 2 ms step.
    EXPECT_LE(table.size(), 3u * 260);
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), 2);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_LT(far.GetKeyTimes()[1], far.GetKeyTimes()[2]);

    far.StartAnimation(0, last, 0, 1, -1, false, false);
    // Sampling halfway through the time span must fall between key 1 (x = 10) and key 2 (x = 20).
    const float halfway = SampleAt(far, last / 2000.0);
    EXPECT_GT(halfway, 10.0f);
    EXPECT_LT(halfway, 20.0f);
}

TEST_F(MatrixAnimationTest, ASingleKeyNeverPlaysButStartingMakesItDynamic)
{
    Object still(Keys({0}));
    EXPECT_FLOAT_EQ(still.GetFrameDuration(), 0.0f);
    EXPECT_FALSE(still.HasMatrixAnimation());
    still.SetStatic(true);
    still.StartAnimation(0, 1000, 0, 1, -1, false, false);
    // A single key never starts a clip, yet the call still clears the static flag.
    EXPECT_FALSE(still.IsAnimationStarted(false));
    EXPECT_FALSE(still.IsStatic());
}

TEST_F(MatrixAnimationTest, ClipsInterpolateBetweenKeys)
{
    Object mover(Keys({0, 1000, 2000, 3000}));
    mover.StartAnimation(0, 3000, 0, 1, -1, false, false);
    // Keys at 0, 1, 2 and 3 s lie at x = 0, 10, 20 and 30, so 0.25 s gives 2.5 and 1.5 s gives 15.
    EXPECT_NEAR(SampleAt(mover, 0.25), 2.5f, 1e-4f);
    EXPECT_NEAR(SampleAt(mover, 1.5), 15.0f, 1e-4f);
    // The 3 s clip wraps, so 3.5 s plays like 0.5 s.
    EXPECT_NEAR(SampleAt(mover, 3.5), 5.0f, 1e-4f);  // looping for ever
    EXPECT_NEAR(mover.GetMatrixAtTime(2.25f)._41, 22.5f, 1e-4f);
    // At 3 s the result is key 0's pose (x = 0), not key 3's x = 30.
    EXPECT_EQ(mover.GetMatrixAtTime(3.0f), Identity());

    // A clip from 2 s round the end to 0.5 s is 1.5 s long and starts at 2 s.
    GetGlobalTimer()->SetTime(0);
    mover.StartAnimation(2000, 500, 0, 1, -1, false, false);
    EXPECT_FLOAT_EQ(mover.GetAnimationTime(), 2000.0f);
    GetGlobalTimer()->SetTime(0.75f);
    // The clip lasts 3000 − 2000 + 500 = 1500 ms, so 0.75 s is halfway.
    EXPECT_NEAR(mover.GetAnimationProgress(), 0.5f, 1e-5f);
}

TEST_F(MatrixAnimationTest, LoopCountsEndOnTheEndOrStartPose)
{
    const struct {
        int32_t loops;
        bool rewind;
        double stopAt;
        float pose;
    } cases[] = {
        {2, false, 2.1, 20.0f},
        {2, true, 2.1, 10.0f},
        {1, false, 1.05, 20.0f},
        {0, false, 0.01, 20.0f},  // a loop count of 0 stops on the first sampling
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loops << " loops, rewind " << c.rewind);
        Object mover(Keys({0, 1000, 2000, 3000}));
        GetGlobalTimer()->SetTime(0);
        // The clip runs from key 1 to key 2 (x = 10 to 20) and is 1 s long. Without rewind it ends
        // on 20; with rewind it ends on 10.
        mover.StartAnimation(1000, 2000, 0, 1, c.loops, false, c.rewind);
        if (c.stopAt > 1.0) {
            // One second before the stop, the clip must still be running.
            SampleAt(mover, c.stopAt - 1.0);
            EXPECT_TRUE(mover.IsAnimationStarted(false));
        }
        EXPECT_NEAR(SampleAt(mover, c.stopAt), c.pose, 1e-4f);
        EXPECT_FALSE(mover.IsAnimationStarted(false));
        // After it stops, later samples keep the final pose.
        EXPECT_NEAR(SampleAt(mover, c.stopAt + 0.3), c.pose, 1e-4f);
        // The mover is destroyed at the end of the iteration, so the root must drop it first.
        m_Root.RemoveChild(&mover);
    }
}

TEST_F(MatrixAnimationTest, ABlendMovesFromTheCurrentPoseThenTheClipBegins)
{
    Object mover(Keys({0, 1000, 2000, 3000}));
    mover.SetLocalMatrix(Translation(-10, 0, 0));
    mover.StartAnimationBlended(1000, 3000, 0, 1, 1.0f, -1, false, false);
    // Halfway through the blend: halfway from -10 to the key after the clip's start (x = 20).
    EXPECT_NEAR(SampleAt(mover, 0.5), 5.0f, 1e-4f);
    // 0.25 s after the blend the clip stands 0.25 s past its start.
    EXPECT_NEAR(SampleAt(mover, 1.25), 12.5f, 1e-4f);

    Object quick(Keys({0, 1000, 2000, 3000}));
    quick.SetLocalMatrix(Translation(-10, 0, 0));
    GetGlobalTimer()->SetTime(0);
    quick.StartAnimationBlended(0, 3000, 0, 1, 0.004f, -1, false, false);
    // A 4 ms blend is over long before 0.5 s, and the clip alone gives 0.5 × 10 = 5.
    EXPECT_NEAR(SampleAt(quick, 0.5), 5.0f, 1e-4f);  // no blend: the clip itself at 0.5 s
}

TEST_F(MatrixAnimationTest, CallbacksFireAsTheClipPassesThemAndAcrossAWrap)
{
    Object mover(Keys({0, 1000, 2000}));
    std::vector<float> fired;
    // The callback at 2.5 s lies outside the 2 s clip and is never expected to fire. The user
    // value 7 is passed back to each callback.
    for (float time : {1.95f, 0.05f, 1.0f, 2.5f})
        mover.AddAnimationCallback(
            time,
            [&fired, time](int32_t user, Object* object, float) {
                EXPECT_EQ(user, 7);
                EXPECT_EQ(object->GetName(), "Mover");
                fired.push_back(time);
            },
            7);
    mover.StartAnimation(0, 2000, 0, 1, -1, false, false);

    SampleAt(mover, 1.9);
    // Callbacks fire in clip-time order, whatever order they were added in.
    EXPECT_EQ(fired, (std::vector<float>{0.05f, 1.0f}));
    fired.clear();
    SampleAt(mover, 2.1);  // from 1.9 round to 0.1
    EXPECT_EQ(fired, (std::vector<float>{1.95f, 0.05f}));

    mover.ClearAnimationCallbacks();
    mover.AddAnimationCallback(0.5f, nullptr, 0);
    // A null callback throws std::bad_function_call, which propagates out of UpdateTransforms.
    EXPECT_THROW(SampleAt(mover, 2.5), std::bad_function_call);
}

TEST_F(MatrixAnimationTest, RecursiveStartsReachChildrenThatFollowTheirParent)
{
    Object parent(Keys({0, 1000})), follower(Keys({0, 1000})), loner(Keys({0, 1000})), below(Keys({0, 1000}));
    parent.AddChild(&follower);
    parent.AddChild(&loner);
    loner.AddChild(&below);
    loner.SetStartAnimationFromParent(false, false);
    // The recursive start reaches follower. Loner opted out, so neither it nor its child below
    // starts.
    parent.StartAnimation(0, 1000, 0, 1, -1, true, false);
    EXPECT_TRUE(follower.IsAnimationStarted(false));
    EXPECT_FALSE(loner.IsAnimationStarted(true));
    EXPECT_FALSE(below.IsAnimationStarted(false));

    Object idle("Idle");
    idle.AddChild(&parent);
    EXPECT_FALSE(idle.IsAnimationStarted(false));
    // With true, the query also counts started descendants. Idle has no clip, but its child parent
    // does.
    EXPECT_TRUE(idle.IsAnimationStarted(true));

    idle.SetAnimationSpeed(2);
    // The speed set on idle reaches below, three levels down, through loner, which never started.
    EXPECT_FLOAT_EQ(below.GetAnimationSpeed(), 2.0f);
}

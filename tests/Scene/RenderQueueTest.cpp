// The render queue: adding and removing an object's parts, and the per-frame refresh, sort and draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Scene/RenderQueue.h"

namespace {

// What the parts did, in order: "u:<name>" for a key refresh, "r:<name>" for a draw.
using EventLog = std::vector<std::string>;

class TestPart : public RenderQueueObjectPart {
public:
    TestPart(std::string name, int32_t priority, float key, EventLog* log)
        : m_name(std::move(name)), m_nextPriority(priority), m_nextKey(key), m_log(log)
    {}

    void Render() override { m_log->push_back("r:" + m_name); }
    void UpdateSortKey() override
    {
        m_log->push_back("u:" + m_name);
        m_priority = m_nextPriority;
        m_sortKey = m_nextKey;
    }
    void SetKey(float key) { m_nextKey = key; }

private:
    std::string m_name;
    int32_t m_nextPriority;
    float m_nextKey;
    EventLog* m_log;
};

// An object whose parts are made on request, as geometry objects make theirs.
class TestObject : public RenderQueueObject {
public:
    void AddPart(std::string name, int32_t priority, float key, EventLog* log)
    {
        m_parts.push_back(std::make_unique<TestPart>(std::move(name), priority, key, log));
    }
    int GetPartCount() const override { return static_cast<int>(m_parts.size()); }
    RenderQueueObjectPart* GetPart(int index) override { return m_parts[static_cast<size_t>(index)].get(); }
    TestPart* Part(int index) { return m_parts[static_cast<size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<TestPart>> m_parts;
};

// The draws of the log, in order.
std::vector<std::string> Draws(const EventLog& log)
{
    std::vector<std::string> draws;
    for (const std::string& event : log) {
        if (event.starts_with("r:"))
            draws.push_back(event.substr(2));
    }
    return draws;
}

constexpr int32_t kFar = RenderQueue::kFarObjectPriority;
constexpr int32_t kOpaque = RenderQueue::kOpaquePriority;
constexpr int32_t kTransparent = RenderQueue::kTransparentPriority;

TEST(RenderQueueTest, AnEmptyQueueRendersNothing)
{
    RenderQueue queue;
    queue.Render();
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST(RenderQueueTest, PartsDrawByPriorityClassThenKeyAfterEveryPartRefreshedItsKey)
{
    EventLog log;
    TestObject scene;
    // Inserted out of order: transparent parts store their distance negated, opaque parts are grouped by
    // their buffer's number, far objects by their order.
    scene.AddPart("transparent near", kTransparent, -3.0f, &log);
    scene.AddPart("opaque buffer 1 near", kOpaque + 1, 1.0f, &log);
    scene.AddPart("far 1", kFar + 1, 0.0f, &log);
    scene.AddPart("opaque buffer 0 far", kOpaque, 50.0f, &log);
    scene.AddPart("transparent far", kTransparent, -40.0f, &log);
    scene.AddPart("opaque buffer 0 near", kOpaque, 2.0f, &log);
    scene.AddPart("far 0", kFar, 0.0f, &log);
    RenderQueue queue;
    queue.Add(&scene);

    queue.Render();

    const std::vector<std::string> expected = {
        "far 0",           "far 1",           "opaque buffer 0 near", "opaque buffer 0 far", "opaque buffer 1 near",
        "transparent far", "transparent near"};
    EXPECT_EQ(Draws(log), expected);
    ASSERT_EQ(log.size(), 14u);
    for (size_t event = 0; event < 7; ++event)
        EXPECT_TRUE(log[event].starts_with("u:")) << log[event];
    // The sorted order stays for the next frame.
    EXPECT_EQ(queue.GetPartAt(0), scene.Part(6));
    EXPECT_EQ(queue.GetPartAt(6), scene.Part(0));
}

TEST(RenderQueueTest, KeysAreRefreshedEveryFrameAndANaNKeySortsAsZero)
{
    EventLog log;
    TestObject scene;
    scene.AddPart("a", kOpaque, 1.0f, &log);
    scene.AddPart("b", kOpaque, 2.0f, &log);
    scene.AddPart("nan", kOpaque, std::numeric_limits<float>::quiet_NaN(), &log);
    scene.AddPart("c", kOpaque, -1.0f, &log);
    RenderQueue queue;
    queue.Add(&scene);

    queue.Render();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"c", "nan", "a", "b"}));

    // The camera moved: "a" is now the farthest.
    log.clear();
    scene.Part(0)->SetKey(9.0f);
    queue.Render();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"c", "nan", "b", "a"}));
}

TEST(RenderQueueTest, ManyNaNKeysAmongOthersSortWithoutFault)
{
    EventLog log;
    TestObject scene;
    for (int part = 0; part < 200; ++part) {
        const float key = part % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(part % 17) - 8.0f;
        scene.AddPart(std::to_string(part), kOpaque, key, &log);
    }
    RenderQueue queue;
    queue.Add(&scene);
    queue.Render();

    float previous = -std::numeric_limits<float>::infinity();
    for (int index = 0; index < queue.GetCount(); ++index) {
        const float key = queue.GetPartAt(index)->GetSortKey();
        const float ordered = std::isnan(key) ? 0.0f : key;
        EXPECT_LE(previous, ordered) << "at " << index;
        previous = ordered;
    }
}

TEST(RenderQueueTest, AddingTwiceDrawsTwiceAndOneRemoveTakesOutOneCopyOfEachPart)
{
    EventLog log;
    TestObject object;
    object.AddPart("first", kOpaque, 1.0f, &log);
    object.AddPart("second", kOpaque, 2.0f, &log);
    TestObject other;
    other.AddPart("other", kOpaque, 3.0f, &log);
    RenderQueue queue;
    queue.Add(&object);
    queue.Add(&other);
    queue.Add(&object);

    queue.Render();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"first", "first", "second", "second", "other"}));

    queue.Remove(&object);
    log.clear();
    queue.Render();
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"first", "second", "other"}));

    queue.Remove(&object);
    queue.Remove(&object);
    ASSERT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(queue.GetPartAt(0), other.Part(0));
}

TEST(RenderQueueTest, RemovingAnObjectThatWasNeverAddedLeavesTheQueueAsItWas)
{
    EventLog log;
    TestObject added;
    added.AddPart("a", kOpaque, 1.0f, &log);
    added.AddPart("b", kOpaque, 2.0f, &log);
    TestObject never;
    never.AddPart("n", kOpaque, 0.0f, &log);
    RenderQueue queue;
    queue.Add(&added);

    queue.Remove(&never);

    ASSERT_EQ(queue.GetCount(), 2);
    EXPECT_EQ(queue.GetPartAt(0), added.Part(0));
    EXPECT_EQ(queue.GetPartAt(1), added.Part(1));
}

}  // namespace

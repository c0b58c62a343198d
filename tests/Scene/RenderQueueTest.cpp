// The render queue: adding and removing an object's parts, and the per-frame refresh, sort and draw; far
// objects drawn through it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/FarObject.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/RenderQueue.h"

namespace {

// What the parts did, in order: "u:<name>" for a key refresh, "r:<name>" for a draw.
using EventLog = std::vector<std::string>;

// Holds the priority and key it will report but publishes them into the base's fields only when
// the queue calls UpdateSortKey, so a part that was never refreshed shows stale values and a test
// can tell whether the queue refreshed keys before sorting.
class TestPart : public RenderQueueObjectPart {
public:
    // The priority and key given here are only staged; GetPriority and GetSortKey do not report
    // them until the first refresh.
    TestPart(std::string name, int32_t priority, float key, EventLog* log)
        : m_name(std::move(name)), m_nextPriority(priority), m_nextKey(key), m_log(log)
    {}

    void Render(const SceneView&) override { m_log->push_back("r:" + m_name); }
    // Logs the refresh before publishing, so the log shows every refresh ahead of the draws that
    // depend on it.
    void UpdateSortKey(const SceneView&) override
    {
        m_log->push_back("u:" + m_name);
        m_priority = m_nextPriority;
        m_sortKey = m_nextKey;
    }
    // Stages the key only; it takes effect at the next frame's refresh, as a moved camera would.
    void SetKey(float key) { m_nextKey = key; }

private:
    std::string m_name;
    int32_t m_nextPriority;
    float m_nextKey;
    // Not owned; the log must outlive every part that writes to it.
    EventLog* m_log;
};

// An object whose parts are made on request, as geometry objects make theirs.
class TestObject : public RenderQueueObject {
public:
    void AddPart(std::string name, int32_t priority, float key, EventLog* log)
    {
        m_parts.push_back(std::make_unique<TestPart>(std::move(name), priority, key, log));
    }
    // The queue asks for the parts through these two methods when the object is added or removed.
    int GetPartCount() const override { return static_cast<int>(m_parts.size()); }
    // The index is not range-checked; callers keep it within GetPartCount.
    RenderQueueObjectPart* GetPart(int index) override { return m_parts[static_cast<size_t>(index)].get(); }
    // Typed access so a test can restage keys and compare the queue's part pointers against the
    // object's own.
    TestPart* Part(int index) { return m_parts[static_cast<size_t>(index)].get(); }

private:
    std::vector<std::unique_ptr<TestPart>> m_parts;
};

// The draws of the log, in order.
std::vector<std::string> Draws(const EventLog& log)
{
    std::vector<std::string> draws;
    for (const std::string& event : log) {
        // Keeps only draw events and strips their two-character "r:" prefix, leaving the part
        // name.
        if (event.starts_with("r:"))
            draws.push_back(event.substr(2));
    }
    return draws;
}

// Short names for the three priority classes; a far object's order or an opaque buffer's number is
// added to its class value.
constexpr int32_t kFar = RenderQueue::kFarObjectPriority;
constexpr int32_t kOpaque = RenderQueue::kOpaquePriority;
constexpr int32_t kTransparent = RenderQueue::kTransparentPriority;

// Rendering an empty queue must do nothing and leave the count at zero.
TEST(RenderQueueTest, AnEmptyQueueRendersNothing)
{
    RenderQueue queue;
    queue.Render(SceneView());
    EXPECT_EQ(queue.GetCount(), 0);
}

// Expected order is class first (far, then opaque, then transparent), then priority within the
// class, then ascending key. The transparent keys -40 and -3 therefore draw the farther part
// first.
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

    queue.Render(SceneView());

    const std::vector<std::string> expected = {
        "far 0",           "far 1",           "opaque buffer 0 near", "opaque buffer 0 far", "opaque buffer 1 near",
        "transparent far", "transparent near"};
    EXPECT_EQ(Draws(log), expected);
    // Seven refreshes plus seven draws make 14 events; the first seven being refreshes shows that
    // every key was refreshed before any part was drawn.
    ASSERT_EQ(log.size(), 14u);
    for (size_t event = 0; event < 7; ++event)
        EXPECT_TRUE(log[event].starts_with("u:")) << log[event];
    // The sorted order stays for the next frame.
    EXPECT_EQ(queue.GetPartAt(0), scene.Part(6));
    // "transparent near" was inserted first but ends last, at index 6, so the queue reorders its
    // own storage rather than sorting a copy.
    EXPECT_EQ(queue.GetPartAt(6), scene.Part(0));
}

// With NaN ordered as zero, the keys -1, NaN, 1, 2 draw as c, nan, a, b. After "a" is restaged to
// 9, the same queue must re-sort to c, nan, b, a.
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

    queue.Render(SceneView());
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"c", "nan", "a", "b"}));

    // The camera moved: "a" is now the farthest.
    log.clear();
    // The new key reaches the queue only through the refresh that the next Render performs.
    scene.Part(0)->SetKey(9.0f);
    queue.Render(SceneView());
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"c", "nan", "b", "a"}));
}

// Each third part (67 of 200) gets NaN and the rest get keys from -8 to 8, so many NaNs sit among
// repeated finite keys. A comparator that compared NaN directly would not give a strict weak
// ordering.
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
    queue.Render(SceneView());

    // Starting from negative infinity lets the first key pass; each following key, with NaN read
    // as zero, must not be smaller than the one before.
    float previous = -std::numeric_limits<float>::infinity();
    for (int index = 0; index < queue.GetCount(); ++index) {
        const float key = queue.GetPartAt(index)->GetSortKey();
        const float ordered = std::isnan(key) ? 0.0f : key;
        EXPECT_LE(previous, ordered) << "at " << index;
        previous = ordered;
    }
}

// Adding an object twice puts each of its parts in twice, with equal priority and keys 1, 1, 2, 2,
// 3. Each Remove takes out only one copy of each part, and a third Remove finds nothing left to
// take.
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

    queue.Render(SceneView());
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"first", "first", "second", "second", "other"}));

    queue.Remove(&object);
    log.clear();
    queue.Render(SceneView());
    EXPECT_EQ(Draws(log), (std::vector<std::string>{"first", "second", "other"}));

    queue.Remove(&object);
    queue.Remove(&object);
    ASSERT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(queue.GetPartAt(0), other.Part(0));
}

// Removing an object that was never added must neither drop nor reorder the parts already in the
// queue.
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

// --- Far objects, drawn through geometry objects on the recording device ---

class FarObjectTest : public SceneTest::GeomFixture {
protected:
    // An object with one triangle that draws without a frustum test.
    GeomObject* MakeSky(const std::string& name)
    {
        // One triangle with no material and no frustum culling, so exactly one indexed draw is
        // expected whatever the camera.
        GeomObject* sky = Make(SceneTest::GeomRecord(name, {SceneTest::TriangleRecord()}));
        // Without a material the mesh draws in one pass of its own format.
        sky->GetMesh(0)->SetMaterial(nullptr);
        sky->GetMesh(0)->SetCullingEnabled(false);
        return sky;
    }

    // The value of the state as last set on the device before the first draw.
    DWORD StateAtFirstDraw(D3DRENDERSTATETYPE state, DWORD before) const
    {
        // Walks the recorded calls in order and stops at the first indexed draw. It returns
        // `before` when the state was not set in that span; because the calls are cleared just
        // before Render, that value stands for the baseline.
        DWORD value = before;
        for (const Platform::SRecordedCall& call : m_device->Calls()) {
            if (call.method == "DrawIndexedPrimitive")
                break;
            if (call.method == "SetRenderState" && call.Arg(0) == state)
                value = DWORD(call.Arg(1));
        }
        return value;
    }
    D3DXMATRIX ProjectionAtFirstDraw() const
    {
        // Stays identity when no projection was set before the draw.
        D3DXMATRIX projection;
        D3DXMatrixIdentity(&projection);
        for (const Platform::SRecordedCall& call : m_device->Calls()) {
            if (call.method == "DrawIndexedPrimitive")
                break;
            if (call.method == "SetTransform" && call.Arg(0) == D3DTS_PROJECTION)
                projection = D3DXMATRIX(call.Record<D3DMATRIX>(1));
        }
        return projection;
    }
    DWORD DeviceState(D3DRENDERSTATETYPE state) const
    {
        // Reads the device's current value after Render, which shows whether the state was
        // restored.
        DWORD value = 0;
        m_device->GetRenderState(state, &value);
        return value;
    }
};

TEST_F(FarObjectTest, DrawsBlendedWithoutDepthTestOrFarClippingAndRestoresEveryStateAfterwards)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The baseline is set through the state manager before ClearCalls, so these calls are not
    // among the recorded ones.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, TRUE);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    states->SetTransform(D3DTS_PROJECTION, &projection);
    GeomObject* sky = MakeSky("Sky");
    FarObject far(sky);
    RenderQueue queue;
    queue.Add(&far);
    m_device->ClearCalls();

    queue.Render(SceneView());

    ASSERT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(StateAtFirstDraw(D3DRS_ALPHABLENDENABLE, FALSE), DWORD(TRUE));
    EXPECT_EQ(StateAtFirstDraw(D3DRS_ZENABLE, TRUE), 0u);
    EXPECT_EQ(StateAtFirstDraw(D3DRS_CLIPPLANEENABLE, 1), 0u);
    const D3DXMATRIX drawn = ProjectionAtFirstDraw();
    // The depth column is replaced while _11 and _34 are unchanged, so only depth mapping differs
    // from the scene's projection.
    EXPECT_EQ(drawn._33, 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(drawn._43), 0x3F7FFFEFu);
    EXPECT_EQ(drawn._11, projection._11);
    EXPECT_EQ(drawn._34, projection._34);
    // A point far beyond the far plane keeps a depth inside the clip range in front of the eye.
    D3DXVECTOR4 clip;
    const D3DXVECTOR4 distant(0, 0, 1e6f, 1);
    // Because _33 is zero and x and y are zero, clip.z reduces to _43 and clip.w to the point's
    // distance of 1e6 (the projection's _34 is 1). The depth ratio therefore stays within the clip
    // range however far away the point lies.
    D3DXVec4Transform(&clip, &distant, &drawn);
    EXPECT_GT(clip.w, 0.0f);
    EXPECT_LE(clip.z, clip.w);

    // Each changed state is restored in both the device and the manager; a push level of zero
    // shows that every push was matched by a pop.
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(DeviceState(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(DeviceState(D3DRS_CLIPPLANEENABLE), 1u);
    EXPECT_EQ(states->GetRenderState(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(*states->GetTransform(D3DTS_PROJECTION), projection);
    D3DXMATRIX onDevice;
    m_device->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(onDevice, projection);
    EXPECT_EQ(states->GetPushLevel(), 0);
}

TEST_F(FarObjectTest, KeepsUserClipPlanesWhenAskedTo)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    GeomObject* sky = MakeSky("Sky");
    // The second argument asks the far object to leave user clip planes enabled. It is drawn
    // directly rather than through a queue.
    FarObject far(sky, false);
    m_device->ClearCalls();

    far.Render(SceneView());

    ASSERT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(StateAtFirstDraw(D3DRS_CLIPPLANEENABLE, 1), 1u);
}

// Priority is the far-object base plus the order (99000 and 99001 here), so the default order 0
// draws before order 1 and both draw before the geometry part. A far object is its own single
// part, for any index, and has a key of zero.
TEST_F(FarObjectTest, FarObjectsDrawBeforeGeometryByTheirOrder)
{
    ApplyCamera();
    FarObject later(MakeSky("First"));
    later.SetOrder(1);
    FarObject earlier(MakeSky("Second"));
    GeomObject* rock = MakeSky("Rock");
    RenderQueue queue;
    queue.Add(&later);
    queue.Add(rock);
    queue.Add(&earlier);

    queue.Render(SceneView());

    ASSERT_EQ(queue.GetCount(), 3);
    EXPECT_EQ(queue.GetPartAt(0), &earlier);
    EXPECT_EQ(queue.GetPartAt(1), &later);
    EXPECT_EQ(queue.GetPartAt(2), rock->GetPart(0));
    EXPECT_EQ(earlier.GetPriority(), 99000);
    EXPECT_EQ(later.GetPriority(), 99001);
    EXPECT_EQ(later.GetSortKey(), 0.0f);
    EXPECT_EQ(later.GetPart(5), &later);
}

// Visibility is tested by cube corners, so a cube that encloses the whole frustum counts as
// invisible, as does one behind the camera at +10.
TEST_F(FarObjectTest, ACubeIsVisibleWhenOneOfItsCornersLiesInTheFrustum)
{
    // The camera sits at the origin looking along -z.
    Camera camera("Camera");
    camera.UpdateViewMatrix();
    const struct {
        D3DXVECTOR3 centre;
        float halfSize;
        bool visible;
    } cases[] = {
        {D3DXVECTOR3(0, 0, -10), 1, true},
        {D3DXVECTOR3(0, 0, 10), 1, false},
        // It holds the whole frustum, so none of its corners is inside.
        {D3DXVECTOR3(0, 0, 0), 1e7f, false},
    };
    for (const auto& cube : cases)
        EXPECT_EQ(IsCubeVisible(&camera, cube.centre, cube.halfSize), cube.visible) << cube.centre.z;
}

}  // namespace

// Geometry objects drawing their meshes: the render-state overrides around a draw, the lights switched off
// for an object, the frustum, occluder and octree tests, the debug shapes, and the render-queue parts with
// their priorities and sort keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GeomFixture.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/RenderQueue.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

using Platform::SRecordedCall;
using SceneTest::BoxRecord;
using SceneTest::GeomRecord;
using SceneTest::SquareRecord;
using SceneTest::TriangleRecord;

// Fixture that adds a technique setup and point lights held in one light manager the view points
// to. It also reads the device call log to show how a light slot is switched around draws.
class GeometryDrawingTest : public SceneTest::GeomFixture {
protected:
    // Every material named "Other.*" draws with the technique "Plain"; every other one with `technique`.
    // Called once, before any material is made.
    void UseTechnique(const std::string& technique)
    {
        AddEffect(technique, 1);
        // The second effect is stored as a file so that it can be found by name. It supplies a
        // Plain technique with one empty pass.
        storage.files["OTHER.XML"] = "<Effect><Name>OtherPlain</Name><Condition/><Technique><Name>Plain</Name>"
                                     "<Pass></Pass></Technique></Effect>";
        AddMaterial("Stone");
    }
    // Enabled point lights of that shader range at the positions, given device slots in order.
    void AddLights(const std::vector<D3DXVECTOR3>& positions, float range)
    {
        for (const D3DXVECTOR3& position : positions) {
            ScenePack::Scene pack;
            // Names follow the count of lights already held, so repeated calls give Lamp0, Lamp1
            // and so on without clashes.
            const std::string name = "Lamp" + std::to_string(m_lights.GetLights().size());
            auto* light =
                Keep(CreatePackLight(*ScenePackWriter::AddLight(
                                         &pack, name, SceneTest::Translation(position.x, position.y, position.z)))
                         .release());
            light->Enable();
            light->SetShaderRange(range);
            Place(light);
            m_lights.AddLight(light, true);
        }
        // SetupLights runs once after every light is added; both view fields then point at this
        // one manager.
        m_lights.SetupLights();
        m_view.lightManager = &m_lights;
        m_view.lights = &m_lights;
    }
    // Lights come back in the order they were added, so the index matches the device slot.
    Light* LightAt(size_t index) { return m_lights.GetLights()[index]; }

    // The LightEnable calls of the slot, as their enable values, around the object's draws (kDraw).
    std::vector<uint64_t> LightSwitchesAround(DWORD slot) const
    {
        // For slot 1 with one exclusion the result is {FALSE, kDraw, TRUE}: switched off, the
        // object drawn, switched back on.
        std::vector<uint64_t> switches;
        for (const SRecordedCall& call : m_device->Calls()) {
            if (call.method == "LightEnable" && call.Arg(0) == slot)
                switches.push_back(call.Arg(1));
            // The draws of one object (one per light for OmniPass) count as one.
            if (call.method == "DrawIndexedPrimitive" && (switches.empty() || switches.back() != kDraw))
                switches.push_back(kDraw);
        }
        return switches;
    }
    // 99 cannot be TRUE or FALSE, so a draw marker is never mistaken for a switch.
    static constexpr uint64_t kDraw = 99;

    size_t Draws() const { return m_device->CountCalls("DrawIndexedPrimitive"); }

    // A fixture member, so the view's pointers to it stay valid for the whole test.
    CLightManager m_lights;
};

TEST_F(GeometryDrawingTest, TheOverridesAreSetAroundTheDrawAndUndoneAfterIt)
{
    UseTechnique("Plain");
    ApplyCamera();
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord()}, {0, 0, -50}));
    // Each override is set on the object, not on the device; RenderMesh applies them around the
    // draw.
    rock->GetOverrides().zWriteEnable = 0;
    rock->SetAmbientColor(0xFF102030);
    rock->SetSourceBlendSrcAlpha();
    rock->SetDestBlendOne();
    rock->SetFogColor(0xFF405060);
    rock->SetAlphaTestOff();
    rock->SetFogEnable(false);
    rock->SetDepthBias(0.25f);
    rock->SetAlphaBlendEnable(true);
    rock->SetFogDensity(0.5f);
    // FOGEND is set before FOGSTART, yet FOGSTART comes first in the expected order, because these
    // states are applied by state number.
    rock->SetRenderState(D3DRS_FOGEND, 1234);
    rock->SetRenderState(D3DRS_FOGSTART, 12);

    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Alpha test and fog are switched on at the device first, so switching them off for the draw
    // is a real change that must be undone.
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_FOGENABLE, TRUE);
    const std::vector<D3DRENDERSTATETYPE> watched = {D3DRS_ZWRITEENABLE, D3DRS_AMBIENT,   D3DRS_SRCBLEND,
                                                     D3DRS_DESTBLEND,    D3DRS_FOGCOLOR,  D3DRS_ALPHATESTENABLE,
                                                     D3DRS_FOGENABLE,    D3DRS_DEPTHBIAS, D3DRS_ALPHABLENDENABLE,
                                                     D3DRS_FOGDENSITY,   D3DRS_FOGSTART,  D3DRS_FOGEND};
    std::vector<DWORD> before;
    for (D3DRENDERSTATETYPE state : watched)
        before.push_back(states->GetRenderState(state));
    // Clearing the log leaves only the calls made by RenderMesh.
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    ASSERT_EQ(Draws(), 1u);

    // Float states travel as their bit patterns in the DWORD argument, hence FloatBits.
    const float bias = 0.25f, density = 0.5f;
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {D3DRS_ZWRITEENABLE, 0},
        {D3DRS_AMBIENT, 0xFF102030},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_ONE},
        {D3DRS_FOGCOLOR, 0xFF405060},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_DEPTHBIAS, Platform::FloatBits(bias)},
        {D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_FOGDENSITY, Platform::FloatBits(density)},
        {D3DRS_FOGSTART, 12},
        {D3DRS_FOGEND, 1234},
    };
    std::vector<std::pair<uint64_t, uint64_t>> setBeforeDraw;
    // Collects the SetRenderState calls up to the first draw; later calls restore the earlier
    // values.
    for (const SRecordedCall& call : m_device->Calls()) {
        if (call.method == "DrawIndexedPrimitive")
            break;
        if (call.method == "SetRenderState")
            setBeforeDraw.emplace_back(call.Arg(0), call.Arg(1));
    }
    ASSERT_GE(setBeforeDraw.size(), expected.size());
    // Only the first twelve, one per override, are compared; any later settings before the draw
    // are ignored.
    setBeforeDraw.resize(expected.size());
    EXPECT_EQ(setBeforeDraw, expected) << "in this order, the extra states by state number";

    for (size_t i = 0; i < watched.size(); ++i)
        EXPECT_EQ(states->GetRenderState(watched[i]), before[i]) << "state " << watched[i] << " restored";
    // RenderMesh records the object it draws and leaves that record in place after returning.
    EXPECT_EQ(GeomObject::GetCurrentRenderObject(), rock);
}

TEST_F(GeometryDrawingTest, AnInvisibleOrCulledObjectDrawsOnlyItsDebugShapes)
{
    UseTechnique("Plain");
    ApplyCamera();
    GeomObject* rock = Make(GeomRecord("Rock", {BoxRecord({0, 0, 0}, {1, 1, 1})}, {0, 0, -50}));
    CDebugInfo* overlay = CDebugInfo::GetInstance();

    rock->SetVisible(false, false);
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(overlay->GetWorldLines().GetVertices().size(), 0u) << "no debug flags, no shapes";

    rock->SetDebugFlags(GeomObject::kDebugBox);
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(overlay->GetWorldLines().GetVertices().size(), 24u) << "the twelve edges of the box";
    // Clearing the overlay here means the later count of 6 covers only the axes.
    overlay->Clear();

    rock->SetVisible(true, false);
    rock->ClearDebugFlags(GeomObject::kDebugBox);
    // The octree's mark hides a cullable object. After SetCullable(false) the mark is ignored and
    // the mesh draws.
    rock->SetCulledByOctree(true);
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 0u);
    rock->SetCullable(false);
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 1u) << "the octree's mark counts only for cullable objects";

    rock->SetDebugFlags(GeomObject::kDebugAxes);
    rock->RenderMesh(m_device, 0, m_view);
    // Only the axes flag is set now: three lines of two vertices each.
    EXPECT_EQ(overlay->GetWorldLines().GetVertices().size(), 6u) << "three axes";
}

TEST_F(GeometryDrawingTest, AMeshOutOfViewOrBehindAnOccluderIsNotDrawnUnlessItsCullingIsOff)
{
    UseTechnique("Plain");
    ApplyCamera();
    // Placed at z = +50, on the opposite side from the z = -50 used for drawn objects, so the
    // frustum test rejects it.
    GeomObject* behind = Make(GeomRecord("Behind", {TriangleRecord()}, {0, 0, 50}));
    behind->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 0u);
    behind->GetMesh(0)->SetCullingEnabled(false);
    behind->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 1u);

    COccluderManager occluders;
    OccluderQuad everything;  // a volume that holds every point
    // Every plane gives 0·p - 1 = -1 for any point, the same sign everywhere, so every point
    // counts as inside the occluder.
    for (D3DXPLANE& plane : everything.planes)
        plane = D3DXPLANE(0, 0, 0, -1);
    occluders.GetActiveOccluders().push_back(everything);
    GeomObject* hidden = Make(GeomRecord("Hidden", {TriangleRecord()}, {0, 0, -50}));
    hidden->GetMesh(0)->SetOccluderManager(&occluders);
    // The log was not cleared, so a count of 1 means the hidden mesh added no draw.
    hidden->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 1u);
    // With occlusion queries off for the object, the mesh draws despite the occluder and the count
    // reaches 2.
    hidden->SetOcclusionQueries(false);
    hidden->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(Draws(), 2u);
}

TEST_F(GeometryDrawingTest, AnExcludedLightIsOffForTheObjectsDrawAndOnForTheNext)
{
    UseTechnique("Plain");
    ApplyCamera();
    // A range of 1000 lets both lights reach the object, so only the exclusion decides.
    AddLights({{0, 0, -40}, {0, 0, -60}}, 1000);
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord()}, {0, 0, -50}));
    GeomObject* pebble = Make(GeomRecord("Pebble", {TriangleRecord()}, {1, 0, -50}));
    // LightAt(1) is in device slot 1: the light at z = -60.
    rock->AddExcludedLight(LightAt(1));
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    m_device->ClearCalls();

    rock->RenderMesh(m_device, 0, m_view);
    // Slot 1 goes off before the draw and back on after it, while slot 0 is never touched.
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{FALSE, kDraw, TRUE}));
    EXPECT_EQ(LightSwitchesAround(0), (std::vector<uint64_t>{kDraw}));
    // The state manager ends with both lights enabled, so the exclusion leaves no trace for the
    // next object.
    EXPECT_TRUE(states->IsLightEnabled(1));
    EXPECT_EQ(states->GetEnabledLightCount(), 2u);

    m_device->ClearCalls();
    pebble->RenderMesh(m_device, 0, m_view);
    // Pebble has no exclusions, so slot 1 stays on throughout.
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{kDraw}));

    // A disabled excluded light is left alone.
    LightAt(1)->Disable();
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{kDraw}));
}

TEST_F(GeometryDrawingTest, ALightOutOfRangeIsOffOnlyWhenEveryMeshDrawsOncePerLight)
{
    UseTechnique("OmniPass");
    ApplyCamera();
    // The near light reaches the box around (0, 0, -50); the far one, 100 away with range 20, does not.
    AddLights({{0, 0, -45}, {100, 0, -50}}, 20);
    // Both meshes use the OmniPass material, so every mesh draws once per light.
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord(), TriangleRecord()}, {0, 0, -50}));
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    // The far light is switched off around the object's draws, just like an exclusion.
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{FALSE, kDraw, TRUE}));
    EXPECT_EQ(LightSwitchesAround(0), (std::vector<uint64_t>{kDraw}));

    // With range culling off, the far light stays on even though it cannot reach the object.
    rock->SetLightRangeCulling(false);
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{kDraw}));
    // Turned back on for the checks that follow.
    rock->SetLightRangeCulling(true);

    // A mesh without a material does not stop the test; one whose technique is not OmniPass does.
    rock->GetMesh(1)->SetMaterial(nullptr);
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    // Mesh 1 has no material and is passed over; mesh 0 is still OmniPass, so the far light goes
    // off again.
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{FALSE, kDraw, TRUE}));

    Material* other = AddMaterial("Other");
    // The pattern picks the Plain technique, which does not draw per light.
    other->SetEffectPattern("Other.*");
    rock->GetMesh(1)->SetMaterial(other);
    ASSERT_NE(other->GetTechnique(), nullptr);
    m_device->ClearCalls();
    rock->RenderMesh(m_device, 0, m_view);
    // One mesh that does not draw per light stops range culling for the whole object, so slot 1
    // stays on.
    EXPECT_EQ(LightSwitchesAround(1), (std::vector<uint64_t>{kDraw}));
}

TEST_F(GeometryDrawingTest, IsInViewSetsTheWorldTransformAndAsksEveryMesh)
{
    UseTechnique("Plain");
    ApplyCamera();
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord(), TriangleRecord()}, {0, 0, -50}));
    EXPECT_TRUE(rock->IsInView(m_view));
    const D3DXMATRIX* world = CDeviceStateManager::GetInstance()->GetTransform(D3DTS_WORLD);
    // _43 is the z translation of a D3DX matrix, here the object's -50.
    EXPECT_FLOAT_EQ(world->_43, -50);
    // The second mesh is marked too, so the check did not stop at the first visible mesh.
    EXPECT_TRUE(rock->GetMesh(1)->WasVisible());

    GeomObject* behind = Make(GeomRecord("Behind", {TriangleRecord(), TriangleRecord()}, {0, 0, 50}));
    EXPECT_FALSE(behind->IsInView(m_view));
    // An object behind the camera leaves each of its meshes marked not visible.
    EXPECT_FALSE(behind->GetMesh(0)->WasVisible());
    EXPECT_FALSE(behind->GetMesh(1)->WasVisible());
}

TEST_F(GeometryDrawingTest, APartAskedForOutOfTurnComesWithTheOnesBeforeIt)
{
    UseTechnique("Plain");
    // DiffuseAlpha 0 makes Glass transparent, so its part is given the transparent class.
    AddMaterial("Glass", {{"DiffuseAlpha", 0}});
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord("Stone"), TriangleRecord("Glass")}));
    auto* transparent = static_cast<GeomObjectPart*>(rock->GetPart(1));
    EXPECT_EQ(transparent->GetMeshIndex(), 1u);
    EXPECT_TRUE(transparent->IsTransparent());
    // Part 0 was made together with part 1, from the opaque Stone mesh.
    auto* opaque = static_cast<GeomObjectPart*>(rock->GetPart(0));
    EXPECT_EQ(opaque->GetMeshIndex(), 0u);
    EXPECT_FALSE(opaque->IsTransparent());
    EXPECT_EQ(rock->GetPart(1), transparent) << "asked again, the same part";
}

TEST_F(GeometryDrawingTest, PartsAreMadeOnRequestWithTheClassOfTheirMesh)
{
    UseTechnique("Plain");
    AddMaterial("Glass", {{"DiffuseAlpha", 0}});
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord("Stone"), TriangleRecord("Glass")}));
    // The count is one part per mesh even before any part has been requested.
    ASSERT_EQ(rock->GetPartCount(), 2);
    auto* opaque = static_cast<GeomObjectPart*>(rock->GetPart(0));
    auto* transparent = static_cast<GeomObjectPart*>(rock->GetPart(1));
    EXPECT_EQ(rock->GetPart(0), opaque) << "asked again, the same part";
    EXPECT_EQ(opaque->GetPriority(), RenderQueue::kOpaquePriority);
    EXPECT_FALSE(opaque->IsTransparent());
    EXPECT_EQ(transparent->GetPriority(), RenderQueue::kTransparentPriority);
    EXPECT_TRUE(transparent->IsTransparent());
    EXPECT_EQ(transparent->GetOwner(), rock);
    EXPECT_EQ(transparent->GetMeshIndex(), 1u);

    // Each part sets the blend and alpha-test states of its class before its owner draws.
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // A transparent part sets source-alpha and inverse-source-alpha blending, with alpha test on.
    transparent->Render(m_view);
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(states->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(states->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    // The opaque part switches blending and alpha test off but leaves the blend factors as they
    // were.
    opaque->Render(m_view);
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_EQ(states->GetRenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA)) << "left as it was";
}

TEST_F(GeometryDrawingTest, SortKeysAreTheDistancePlusTheMeshIndexNegatedForTransparentParts)
{
    UseTechnique("Plain");
    AddMaterial("Glass", {{"DiffuseAlpha", 0}});
    // The camera is at z = 10 and the object at z = -20, a distance of 30.
    ApplyCamera({0, 0, 10});
    GeomObject* rock = Make(GeomRecord("Rock", {TriangleRecord("Stone"), TriangleRecord("Glass")}, {0, 0, -20}));
    RenderQueueObjectPart* opaque = rock->GetPart(0);
    RenderQueueObjectPart* transparent = rock->GetPart(1);
    opaque->UpdateSortKey(m_view);
    transparent->UpdateSortKey(m_view);
    // The key is the distance plus 0.0001 times the mesh index, negated for transparent parts.
    // Opaque mesh 0 gives 30, and transparent mesh 1 gives -(30 + 0.0001).
    EXPECT_FLOAT_EQ(opaque->GetSortKey(), 30);
    EXPECT_FLOAT_EQ(transparent->GetSortKey(), -30.0001f);
    EXPECT_EQ(transparent->GetPriority(), RenderQueue::kTransparentPriority);

    // A camera at the object's position leaves only the mesh index.
    GeomObject* atEye = Make(GeomRecord("AtEye", {TriangleRecord("Stone"), TriangleRecord("Glass")}, {0, 0, 10}));
    atEye->GetPart(0)->UpdateSortKey(m_view);
    atEye->GetPart(1)->UpdateSortKey(m_view);
    EXPECT_FLOAT_EQ(atEye->GetPart(0)->GetSortKey(), 0);
    EXPECT_FLOAT_EQ(atEye->GetPart(1)->GetSortKey(), -0.0001f);

    // A distance that is not a number counts as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GeomObject* lost = Make(GeomRecord("Lost", {TriangleRecord("Stone")}, {nan, 0, 0}));
    lost->GetPart(0)->UpdateSortKey(m_view);
    EXPECT_FLOAT_EQ(lost->GetPart(0)->GetSortKey(), 0);
}

TEST_F(GeometryDrawingTest, OpaquePartsOfOneVertexBufferShareTheirPriorityAndDrawNearFirst)
{
    UseTechnique("Plain");
    ApplyCamera();
    GeomObject* nearRock = Make(GeomRecord("Near", {TriangleRecord(), TriangleRecord()}, {0, 0, -20}));
    GeomObject* farRock = Make(GeomRecord("Far", {TriangleRecord()}, {0, 0, -40}));
    ASSERT_EQ(nearRock->GetMesh(0)->GetVertexBuffer()->GetBuffer(), farRock->GetMesh(0)->GetVertexBuffer()->GetBuffer())
        << "small meshes share one pooled Direct3D buffer";

    // The far rock is added first, so the queue has to reorder the parts.
    RenderQueue queue;
    queue.Add(farRock);
    queue.Add(nearRock);
    queue.Render(m_view);
    // Opaque parts on one vertex buffer get a priority inside the opaque band and share it, so
    // they sort together by key.
    const int32_t priority = farRock->GetPart(0)->GetPriority();
    EXPECT_GE(priority, RenderQueue::kOpaquePriority);
    EXPECT_LT(priority, RenderQueue::kTransparentPriority);
    EXPECT_EQ(nearRock->GetPart(0)->GetPriority(), priority);
    EXPECT_EQ(nearRock->GetPart(1)->GetPriority(), priority);
    ASSERT_EQ(queue.GetCount(), 3);
    EXPECT_EQ(queue.GetPartAt(0), nearRock->GetPart(0));
    EXPECT_EQ(queue.GetPartAt(1), nearRock->GetPart(1)) << "equal distances: the smaller mesh index first";
    EXPECT_EQ(queue.GetPartAt(2), farRock->GetPart(0));
    // Three parts make three draws.
    EXPECT_EQ(Draws(), 3u);

    // The number is kept once computed, even when the camera moves.
    ApplyCamera({0, 0, -100});
    queue.Render(m_view);
    EXPECT_EQ(nearRock->GetPart(0)->GetPriority(), priority);
    // From z = -100 the far rock at -40 is 60 away and the near one 80, so the far rock now comes
    // first, while the priorities stay as first computed.
    EXPECT_EQ(queue.GetPartAt(0), farRock->GetPart(0));
}

}  // namespace

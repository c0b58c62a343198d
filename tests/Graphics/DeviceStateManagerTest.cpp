/*
 * Tests CDeviceStateManager against a recording device from the GraphicsTest fixture, which lists
 * each device call and can fail one on demand. The manager caches render, texture-stage and
 * sampler states and forwards a value only when it differs from the cached one. PushStates and
 * PopStates keep, per level, the value each state had before its first change and write those
 * values back. Transforms, user clip plane 0 and lights go through the same manager, and static
 * creation and loading wrappers add up texture, surface and buffer memory. ResetDevice tells
 * registered device objects that the device is lost, resets it and restarts the caches.
 */
#include "Graphics/DeviceStateManager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Graphics/DeviceObject.h"
#include "GraphicsFixture.h"
#include "Support/ImageFiles.h"
#include "Support/TempFolder.h"
#include "Utils/Random.h"

namespace {

// Reads straight from the device, bypassing the cache, so tests can compare the two. A failed read
// is a non-fatal failure and yields 0.
DWORD DeviceRenderState(IDirect3DDevice9* device, DWORD state)
{
    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value), D3D_OK);
    return value;
}

// Unlike DeviceRenderState, the result is not checked; value stays 0 unless the device writes it.
DWORD DeviceStageState(IDirect3DDevice9* device, DWORD stage, DWORD type)
{
    DWORD value = 0;
    device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
    return value;
}

DWORD DeviceSamplerState(IDirect3DDevice9* device, DWORD sampler, DWORD type)
{
    DWORD value = 0;
    device->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), &value);
    return value;
}

}  // namespace

using DeviceStateCacheTest = GraphicsTest;

TEST_F(DeviceStateCacheTest, OnlyChangedValuesReachTheDevice)
{
    // These three values equal the cache's starting values, so none of them may reach the device.
    Manager()->SetRenderState(D3DRS_ZENABLE, 1);
    Manager()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Manager()->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_TRUE(device->Calls().empty()) << "every value equals the starting value";

    // Each state is set twice with the same value. Only the first call differs from the cache, so
    // exactly one call per kind is expected, in this order.
    Manager()->SetRenderState(D3DRS_ZENABLE, 0);
    Manager()->SetRenderState(D3DRS_ZENABLE, 0);
    Manager()->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    Manager()->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    Manager()->SetSamplerState(7, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Manager()->SetSamplerState(7, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);

    ASSERT_EQ(device->Calls().size(), 3u);
    EXPECT_EQ(device->Calls()[0].method, "SetRenderState");
    EXPECT_EQ(device->Calls()[1].method, "SetTextureStageState");
    EXPECT_EQ(device->Calls()[2].method, "SetSamplerState");
    EXPECT_EQ(DeviceRenderState(device, D3DRS_ZENABLE), 0u);
    EXPECT_EQ(DeviceStageState(device, 2, D3DTSS_ALPHAARG1), D3DTA_DIFFUSE);
    EXPECT_EQ(DeviceSamplerState(device, 7, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(Manager()->GetTextureStageState(2, D3DTSS_ALPHAARG1), D3DTA_DIFFUSE);
    EXPECT_EQ(Manager()->GetSamplerState(7, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
}

TEST_F(DeviceStateCacheTest, IndicesOutsideTheCacheAreRefused)
{
    // The accepted limits shown by this test are stages and samplers 0 to 7, stage types up to
    // D3DTSS_CONSTANT and sampler types up to D3DSAMP_DMAPOFFSET. Every index here is one past
    // those limits, and render state 210 is also refused.
    Manager()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 5);
    Manager()->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager()->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 5);
    Manager()->SetSamplerState(8, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Manager()->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 5);
    Manager()->PushStates();
    // A refused set inside a push must leave no record for PopStates to replay.
    Manager()->SetTextureStageState(0xFFFFFFFF, D3DTSS_COLOROP, D3DTOP_ADD);
    Manager()->PopStates();

    EXPECT_TRUE(device->Calls().empty());
    // Getters also answer 0 for refused indices rather than reading outside the cache.
    EXPECT_EQ(Manager()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(210)), 0u);
    EXPECT_EQ(Manager()->GetTextureStageState(8, D3DTSS_COLOROP), 0u);
    EXPECT_EQ(Manager()->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14)), 0u);
    // The states just inside the ranges are untouched.
    EXPECT_EQ(Manager()->GetTextureStageState(7, D3DTSS_CONSTANT), 0u);
    EXPECT_EQ(Manager()->GetSamplerState(7, D3DSAMP_DMAPOFFSET), 0u);
}

TEST_F(DeviceStateCacheTest, NestedLevelsRestoreWhatEachLevelChanged)
{
    CDeviceStateManager* manager = Manager();
    // Trace: the outer level records ALPHABLENDENABLE 0 and SRCBLEND ONE. The inner level records
    // SRCBLEND SRCALPHA, stage 1 COLOROP DISABLE and sampler 2 MIPFILTER NONE. The inner pop
    // writes back those three records, and the outer pop writes back its two.
    manager->PushStates();
    manager->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);  // outer level only
    manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    manager->PushStates();
    manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    manager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);  // one record, the value before the first
    manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    manager->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // Calls are cleared so that only the calls made by PopStates are counted.
    device->ClearCalls();

    manager->PopStates();
    EXPECT_EQ(manager->GetPushLevel(), 1);
    EXPECT_EQ(manager->GetRenderState(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(manager->GetRenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(manager->GetTextureStageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(manager->GetSamplerState(2, D3DSAMP_MIPFILTER), D3DTEXF_NONE);
    EXPECT_EQ(device->Calls().size(), 3u) << "one call per restored state";
    EXPECT_EQ(DeviceRenderState(device, D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(DeviceStageState(device, 1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(DeviceSamplerState(device, 2, D3DSAMP_MIPFILTER), D3DTEXF_NONE);

    manager->PopStates();
    EXPECT_EQ(manager->GetPushLevel(), 0);
    EXPECT_EQ(manager->GetRenderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(manager->GetRenderState(D3DRS_SRCBLEND), D3DBLEND_ONE);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_SRCBLEND), D3DBLEND_ONE);
}

TEST_F(DeviceStateCacheTest, PopSkipsStatesAlreadyBackAtTheirValue)
{
    Manager()->PushStates();
    // FOGENABLE goes 0, 1, 0. The record still holds 0, but PopStates compares it with the current
    // value and sends nothing.
    Manager()->SetRenderState(D3DRS_FOGENABLE, 1);
    Manager()->SetRenderState(D3DRS_FOGENABLE, 0);
    device->ClearCalls();
    Manager()->PopStates();
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(DeviceStateCacheTest, BaseLevelChangesAreNeverUndone)
{
    // A set at level 0 has no record, so the push and pop pair leaves it alone. The unmatched
    // second pop is logged and keeps the level at 0.
    Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Manager()->PushStates();
    Manager()->PopStates();
    Manager()->PopStates();  // without a push: nothing happens
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(Manager()->GetPushLevel(), 0);
    EXPECT_NE(NewLog().find("PopStates without a matching PushStates\n"), std::string::npos);
}

TEST_F(DeviceStateCacheTest, AnEleventhPushIsRefusedAndItsPopMatchesIt)
{
    CDeviceStateManager* manager = Manager();
    // With kMaxPushLevels pushes accepted, LIGHTING is recorded at the top level. The refused push
    // adds no level, so SPECULARENABLE is also recorded there.
    for (int i = 0; i < CDeviceStateManager::kMaxPushLevels; ++i)
        manager->PushStates();
    manager->SetRenderState(D3DRS_LIGHTING, 0);
    manager->PushStates();  // refused
    EXPECT_EQ(manager->GetPushLevel(), CDeviceStateManager::kMaxPushLevels);
    EXPECT_NE(NewLog().find("PushStates refused"), std::string::npos);
    manager->SetRenderState(D3DRS_SPECULARENABLE, 1);

    // This pop only cancels the refused push. The next pop restores both top-level records, and
    // the remaining kMaxPushLevels - 1 pops return the level to 0.
    manager->PopStates();  // matches the refused push
    EXPECT_EQ(manager->GetRenderState(D3DRS_SPECULARENABLE), 1u);
    manager->PopStates();
    EXPECT_EQ(manager->GetRenderState(D3DRS_SPECULARENABLE), 0u);
    EXPECT_EQ(manager->GetRenderState(D3DRS_LIGHTING), 1u);
    for (int i = 1; i < CDeviceStateManager::kMaxPushLevels; ++i)
        manager->PopStates();
    EXPECT_EQ(manager->GetPushLevel(), 0);
}

TEST_F(DeviceStateCacheTest, SetDeviceBringsDeviceAndCacheToTheSameValues)
{
    // A fresh device holds Direct3D's own defaults, some of which differ from the starting values.
    for (DWORD state = 0; state < CDeviceStateManager::kRenderStates; ++state)
        EXPECT_EQ(Manager()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)), DeviceRenderState(device, state))
            << "render state " << state;
    // Types start at 1 because stage and sampler state enumerations have no type 0.
    for (DWORD stage = 0; stage < CDeviceStateManager::kStages; ++stage)
        for (DWORD type = 1; type < CDeviceStateManager::kStageStateTypes; ++type)
            EXPECT_EQ(Manager()->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type)),
                      DeviceStageState(device, stage, type))
                << "stage " << stage << " type " << type;
    for (DWORD sampler = 0; sampler < CDeviceStateManager::kSamplers; ++sampler)
        for (DWORD type = 1; type < CDeviceStateManager::kSamplerStateTypes; ++type)
            EXPECT_EQ(Manager()->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)),
                      DeviceSamplerState(device, sampler, type))
                << "sampler " << sampler << " type " << type;
    // These spot checks pin the cached values of three particular states.
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGSTART), std::bit_cast<DWORD>(1.0f));
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_POINTSIZE_MAX), 0u);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
}

TEST_F(DeviceStateCacheTest, AfterAResetNoCallIsSkippedWrongly)
{
    // After the reset, two of these three sets must reach the device again. The two states set to
    // 1 differ from the reset values, so their calls are sent; FOGSTART back at 1.0 is the one
    // that can be skipped.
    Manager()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);   // from the starting values
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);  // outside them
    Manager()->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.0f));
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&params));
    device->ClearCalls();

    Manager()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Manager()->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    Manager()->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(1.0f));
    EXPECT_EQ(device->CountCalls("SetRenderState"), 2u);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_SCISSORTESTENABLE), 1u);
    EXPECT_EQ(DeviceRenderState(device, D3DRS_FOGSTART), std::bit_cast<DWORD>(1.0f));
}

TEST_F(DeviceStateCacheTest, TheSelfTestFindsCacheAndDeviceAgree)
{
    // The fixed seed makes the self-test's random choices repeat from run to run. Passing means no
    // "Error:" line in the log and at least some reads of device state.
    SeedRand(7);
    CDeviceStateManager::CheckStateCache(40, 200);
    EXPECT_EQ(NewLog().find("Error:"), std::string::npos) << NewLog();
    EXPECT_GT(device->CountCalls("GetRenderState"), 0u);
    EXPECT_GT(device->CountCalls("GetTextureStageState"), 0u);
}

TEST(DeviceStateNames, NameTablesAnswerByNumber)
{
    // Names are looked up by state number, and states without a name answer with an empty string.
    EXPECT_EQ(CDeviceStateManager::GetRenderStateName(D3DRS_FOGSTART), "FogStart");
    EXPECT_EQ(CDeviceStateManager::GetRenderStateName(D3DRS_WRAP7), "Wrap7");
    EXPECT_EQ(CDeviceStateManager::GetRenderStateName(D3DRS_SCISSORTESTENABLE), "");
    EXPECT_EQ(CDeviceStateManager::GetTextureStageStateName(D3DTSS_RESULTARG), "ResultArg");
    EXPECT_EQ(CDeviceStateManager::GetTextureStageStateName(D3DTSS_BUMPENVLOFFSET), "BumpEnvLOffset");
    EXPECT_EQ(CDeviceStateManager::GetTextureStageStateName(D3DTSS_CONSTANT), "");
    // RandomInt includes both ends of its range, so only 3, 4 and 5 may come out.
    for (int i = 0; i < 50; ++i) {
        const int value = CDeviceStateManager::RandomInt(3, 5);
        EXPECT_TRUE(value >= 3 && value <= 5) << value;
    }
}

// --- Transforms ---

namespace {

// Fills elements row by row with start, start + 1, up to start + 15, so matrices with different
// starts never match and a mixed-up slot shows.
D3DXMATRIX Numbered(float start)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = start + static_cast<float>(i);
    return m;
}

// Left-handed perspective with a field of view of 1 radian and a 4:3 aspect; only the near and far
// distances vary.
D3DXMATRIX Projection(float zn, float zf)
{
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, 1.0f, 4.0f / 3.0f, zn, zf);
    return m;
}

}  // namespace

using TransformCacheTest = GraphicsTest;

TEST_F(TransformCacheTest, ListedTypesHaveSlotsAndOthersShareTheSpare)
{
    const D3DTRANSFORMSTATETYPE listed[] = {D3DTS_VIEW,   D3DTS_PROJECTION, D3DTS_WORLD,    D3DTS_WORLD1,
                                            D3DTS_WORLD2, D3DTS_WORLD3,     D3DTS_TEXTURE0, D3DTS_TEXTURE7};
    float start = 0.0f;
    // The listed types get Numbered(100) through Numbered(800) in order, so D3DTS_WORLD3, the
    // sixth, holds Numbered(600).
    for (D3DTRANSFORMSTATETYPE type : listed) {
        const D3DXMATRIX m = Numbered(start += 100.0f);
        Manager()->SetTransform(type, &m);
    }
    start = 0.0f;
    for (D3DTRANSFORMSTATETYPE type : listed)
        EXPECT_EQ(*Manager()->GetTransform(type), Numbered(start += 100.0f)) << "type " << type;

    const D3DXMATRIX spare = Numbered(5000.0f);
    // D3DTS_WORLDMATRIX(4) is type 260. Unlisted types such as 260, 24 and 1 return the same spare
    // slot, so reading type 1 yields the matrix just stored.
    Manager()->SetTransform(D3DTS_WORLDMATRIX(4), &spare);
    EXPECT_EQ(Manager()->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(24)),
              Manager()->GetTransform(D3DTS_WORLDMATRIX(4)));
    EXPECT_EQ(*Manager()->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(1)), spare);
    EXPECT_EQ(*Manager()->GetTransform(D3DTS_WORLD3), Numbered(600.0f));
}

TEST_F(TransformCacheTest, EveryCallReachesTheDevice)
{
    const D3DXMATRIX world = Numbered(1.0f);
    // Transforms are not compared with the cache: both identical calls are sent.
    Manager()->SetTransform(D3DTS_WORLD, &world);
    Manager()->SetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(device->CountCalls("SetTransform"), 2u);
    D3DMATRIX onDevice{};
    device->GetTransform(D3DTS_WORLD, &onDevice);
    EXPECT_EQ(D3DXMATRIX(onDevice), world);
}

TEST_F(TransformCacheTest, NearPlaneFactorMovesOnlyTheDevicesNearPlane)
{
    const D3DXMATRIX given = Projection(1.0f, 100.0f);
    Manager()->SetTransform(D3DTS_PROJECTION, &given);
    // Record<D3DMATRIX>(1) reads the second argument of the recorded call, the matrix that was
    // sent.
    EXPECT_EQ(D3DXMATRIX(device->LastCall("SetTransform")->Record<D3DMATRIX>(1)), given)
        << "without a factor the given matrix is sent as it is";

    // With factor 0.5, the projection for near 1 and far 100 is sent as the one for near 1.5 and
    // the same far plane.
    Manager()->SetNearPlaneFactor(0.5f);  // sends the rebuilt projection at once
    ASSERT_EQ(device->CountCalls("SetTransform"), 2u);
    const D3DXMATRIX sent(device->LastCall("SetTransform")->Record<D3DMATRIX>(1));
    const D3DXMATRIX expected = Projection(1.5f, 100.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(sent.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-4f) << "element " << i;
    EXPECT_EQ(*Manager()->GetTransform(D3DTS_PROJECTION), given) << "the cache keeps the caller's matrix";

    Manager()->SetNearPlaneFactor(0.5f);
    EXPECT_EQ(device->CountCalls("SetTransform"), 2u) << "an unchanged factor sends nothing";
}

// --- User clip plane 0 ---

using ClipPlaneTest = GraphicsTest;

TEST_F(ClipPlaneTest, NothingToReadBeforeAPlaneWasEnabled)
{
    // With D3DRS_CLIPPLANEENABLE still clear, the manager does not ask the device for the plane at
    // all.
    EXPECT_FALSE(Manager()->UpdateClipPlane());
    EXPECT_EQ(device->CountCalls("GetClipPlane"), 0u);
}

TEST_F(ClipPlaneTest, ReadsTheWorldPlaneBackAndRecomputesOnlyAfterChanges)
{
    D3DXMATRIX view, projection = Projection(1.0f, 50.0f);
    D3DXMatrixTranslation(&view, 0.0f, -2.0f, 5.0f);
    Manager()->SetTransform(D3DTS_VIEW, &view);
    Manager()->SetTransform(D3DTS_PROJECTION, &projection);
    Manager()->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    const float world[4] = {0.0f, 1.0f, 0.0f, -1.0f};  // y = 1
    // The plane goes straight to the device, bypassing the manager, so UpdateClipPlane must read
    // it back.
    device->SetClipPlane(0, world);

    EXPECT_TRUE(Manager()->UpdateClipPlane());
    EXPECT_EQ(Manager()->GetWorldClipPlane(), D3DXPLANE(world));
    // A second update without a change in between does no work and returns false.
    EXPECT_FALSE(Manager()->UpdateClipPlane());

    // A point on the world plane lies on the clip-space plane once transformed.
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    const D3DXVECTOR3 point(3.0f, 1.0f, 7.0f);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    // The clip-space plane is the world plane carried through view times projection, so a point
    // with y = 1 dots to about 0 with it.
    EXPECT_NEAR(D3DXPlaneDot(&Manager()->GetClipSpaceClipPlane(), &clip), 0.0f, 1e-4f);

    // Setting the view again, even to the same matrix, counts as a change.
    Manager()->SetTransform(D3DTS_VIEW, &view);
    EXPECT_TRUE(Manager()->UpdateClipPlane());
}

TEST_F(ClipPlaneTest, PassesGetThePlaneOfTheirKind)
{
    D3DXMATRIX view, projection = Projection(1.0f, 50.0f);
    D3DXMatrixTranslation(&view, 1.0f, 0.0f, 3.0f);
    Manager()->SetTransform(D3DTS_VIEW, &view);
    Manager()->SetTransform(D3DTS_PROJECTION, &projection);
    Manager()->UseClipSpaceClipPlane();
    // While the plane is not enabled, the call sends nothing.
    EXPECT_EQ(device->CountCalls("SetClipPlane"), 0u) << "the plane is not enabled";

    Manager()->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    const float world[4] = {1.0f, 0.0f, 0.0f, 2.0f};
    device->SetClipPlane(0, world);
    // Clearing the calls drops the direct SetClipPlane, so the counts below cover only the
    // manager's calls.
    device->ClearCalls();

    Manager()->UseClipSpaceClipPlane();
    ASSERT_EQ(device->CountCalls("SetClipPlane"), 1u);
    EXPECT_EQ(device->LastCall("SetClipPlane")->Record<D3DXPLANE>(1), Manager()->GetClipSpaceClipPlane());
    EXPECT_FALSE(Manager()->IsWorldClipPlaneOnDevice());
    // The manager tracks which plane the device holds and skips a repeat.
    Manager()->UseClipSpaceClipPlane();
    EXPECT_EQ(device->CountCalls("SetClipPlane"), 1u) << "the device holds it already";

    Manager()->UseWorldClipPlane();
    ASSERT_EQ(device->CountCalls("SetClipPlane"), 2u);
    EXPECT_EQ(device->LastCall("SetClipPlane")->Record<D3DXPLANE>(1), D3DXPLANE(world));
    EXPECT_TRUE(Manager()->IsWorldClipPlaneOnDevice());
}

// --- Lights ---

using LightCacheTest = GraphicsTest;

TEST_F(LightCacheTest, EnablingCountsSlotsOnceAndCallsOnlyOnChange)
{
    // Only state changes reach the device: the repeat and the value 7 match the enabled slot, so
    // slots 2 and 5 give two calls and a count of 2.
    EXPECT_EQ(Manager()->LightEnable(2, TRUE), D3D_OK);
    EXPECT_EQ(Manager()->LightEnable(2, TRUE), D3D_OK);
    EXPECT_EQ(Manager()->LightEnable(2, 7), D3D_OK) << "any non-zero value enables";
    EXPECT_EQ(Manager()->LightEnable(5, TRUE), D3D_OK);
    EXPECT_EQ(device->CountCalls("LightEnable"), 2u);
    EXPECT_EQ(Manager()->GetEnabledLightCount(), 2u);
    EXPECT_TRUE(Manager()->IsLightEnabled(2));

    EXPECT_EQ(Manager()->LightEnable(2, FALSE), D3D_OK);
    EXPECT_EQ(Manager()->GetEnabledLightCount(), 1u);
    EXPECT_FALSE(Manager()->IsLightEnabled(2));

    // A failed enable leaves the slot disabled and the count unchanged, and the error code is
    // passed back to the caller.
    device->FailOnce("LightEnable", D3DERR_INVALIDCALL);
    EXPECT_EQ(Manager()->LightEnable(0, TRUE), D3DERR_INVALIDCALL);
    EXPECT_FALSE(Manager()->IsLightEnabled(0));
    EXPECT_EQ(Manager()->GetEnabledLightCount(), 1u);

    // kLights is one past the last slot and is refused without reaching the cache.
    EXPECT_EQ(Manager()->LightEnable(CDeviceStateManager::kLights, TRUE), D3DERR_INVALIDCALL);
    EXPECT_FALSE(Manager()->IsLightEnabled(CDeviceStateManager::kLights));
}

TEST_F(LightCacheTest, SlotsKeepWhatTheDeviceAccepted)
{
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Direction = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(Manager()->SetLight(3, &light), D3D_OK);

    D3DLIGHT9 out{};
    // GetLight copies the cached light even when the slot is disabled, but returns E_FAIL in that
    // case.
    EXPECT_EQ(Manager()->GetLight(3, &out), E_FAIL) << "the slot is not enabled";
    EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL) << "but the light is copied";
    Manager()->LightEnable(3, TRUE);
    EXPECT_EQ(Manager()->GetLight(3, &out), D3D_OK);
    EXPECT_EQ(out.Diffuse.g, 0.5f);

    D3DLIGHT9 other = light;
    other.Type = D3DLIGHT_SPOT;
    // The slot changes only when the device accepts the light, so after this failure it still
    // holds the directional light.
    device->FailOnce("SetLight", D3DERR_INVALIDCALL);
    EXPECT_EQ(Manager()->SetLight(3, &other), D3DERR_INVALIDCALL);
    Manager()->GetLight(3, &out);
    EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL);

    // An out-of-range slot is refused, and slot 0, never set, keeps the cache's starting light.
    EXPECT_EQ(Manager()->SetLight(CDeviceStateManager::kLights, &light), D3DERR_INVALIDCALL);
    Manager()->GetLight(0, &out);
    EXPECT_EQ(out.Type, D3DLIGHT_POINT) << "an untouched slot holds a point light";
}

// --- Memory counters ---

using MemoryCounterTest = GraphicsTest;

// One texture to create and the byte count GetTextureMemorySize should report for it.
struct TextureSizeCase {
    UINT width;
    UINT height;
    UINT levels;
    D3DFORMAT format;
    DWORD bytes;
};

TEST_F(MemoryCounterTest, TextureSizesFollowTheFormatRule)
{
    // Trace of the expected sizes: DXT1 uses 8 bytes per 4 x 4 block, and an 8 x 8 DXT5 texture is
    // four 16-byte blocks. R5G6B5 gives 32 * 16 * 2 = 1024, and X1R5G5B5 counts 0 because its
    // bytes per pixel are 0. With 0 levels the full chain is created, giving 4 * (64 + 16 + 4 + 1)
    // bytes.
    const TextureSizeCase cases[] = {
        {4, 4, 1, D3DFMT_DXT1, 8},        {256, 256, 1, D3DFMT_X8R8G8B8, 262144},
        {64, 64, 1, D3DFMT_X1R5G5B5, 0},  {8, 8, 1, D3DFMT_DXT5, 64},
        {32, 16, 1, D3DFMT_R5G6B5, 1024}, {8, 8, 0, D3DFMT_A8R8G8B8, 4 * (64 + 16 + 4 + 1)},  // every level
    };
    for (const TextureSizeCase& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        EXPECT_EQ(CDeviceStateManager::GetTextureMemorySize(texture), c.bytes) << c.width << "x" << c.height;
        texture->Release();
    }
    EXPECT_EQ(CDeviceStateManager::GetTextureMemorySize(nullptr), 0u);

    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              D3D_OK);
    // 16 * 16 pixels * 4 bytes of D24S8 = 1024; multisampling plays no part here.
    EXPECT_EQ(CDeviceStateManager::GetSurfaceMemorySize(depth), 1024u);
    depth->Release();
    EXPECT_EQ(CDeviceStateManager::GetSurfaceMemorySize(nullptr), 0u);
}

TEST_F(MemoryCounterTest, CreationWrappersCountOnlyWhatWasCreated)
{
    IDirect3DTexture9* texture = nullptr;
    // The wrapper creates one level even though 5 are asked for, so 64 * 32 * 4 = 8192 bytes are
    // counted.
    ASSERT_EQ(CDeviceStateManager::CreateRenderTargetTexture(64, 32, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    IDirect3DSurface9* depth = nullptr;
    // The depth surface counts into created texture memory as 32 * 32 * 4 = 4096 bytes, with the
    // sample count ignored.
    ASSERT_EQ(CDeviceStateManager::CreateDepthStencilSurface(32, 32, D3DFMT_D24X8, D3DMULTISAMPLE_4_SAMPLES, 2, FALSE,
                                                             &depth, nullptr),
              D3D_OK);
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(CDeviceStateManager::CreateVertexBuffer(1000, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices), D3D_OK);
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(CDeviceStateManager::CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), D3D_OK);

    // The failed creation returns the device's error and adds nothing to the counters.
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* failed = nullptr;
    EXPECT_EQ(CDeviceStateManager::CreateRenderTargetTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &failed),
              D3DERR_OUTOFVIDEOMEMORY);

    CDeviceStateManager* manager = Manager();
    EXPECT_EQ(manager->GetCreatedTextureMemory(), 64u * 32 * 4 + 32 * 32 * 4);
    EXPECT_EQ(manager->GetVertexBufferMemory(), 1000u);
    EXPECT_EQ(manager->GetIndexBufferMemory(), 600u);
    EXPECT_EQ(manager->GetLoadedTextureMemory(), 0u);
    // 8192 + 4096 + 1000 + 600 = 13888 bytes in total.
    EXPECT_EQ(manager->GetTotalVideoMemory(), 64u * 32 * 4 + 32 * 32 * 4 + 1000 + 600);

    // Buffer memory is released only through these explicit calls, not through Release on the
    // buffers.
    CDeviceStateManager::ReleaseVertexBufferMemory(1000);
    CDeviceStateManager::ReleaseIndexBufferMemory(600);
    EXPECT_EQ(manager->GetVertexBufferMemory(), 0u);
    EXPECT_EQ(manager->GetTotalVideoMemory(), 64u * 32 * 4 + 32 * 32 * 4);
    texture->Release();
    depth->Release();
    vertices->Release();
    indices->Release();
    EXPECT_EQ(manager->GetCreatedTextureMemory(), 64u * 32 * 4 + 32 * 32 * 4) << "texture counters never shrink";
}

namespace {

// A 2 x 2 TGA image of 32-bit pixels, stored top row first.
std::string SmallTga()
{
    TestSupport::Bytes texels;
    for (int pixel = 0; pixel < 4; ++pixel)
        TestSupport::Append(texels, {0x10, 0x20, 0x30, 0xFF});
    // 8 alpha bits, top-left origin.
    const TestSupport::Bytes tga = TestSupport::MakeTga(2, 2, 2, 32, 0x28, texels);
    return std::string(tga.begin(), tga.end());
}

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return desc;
}

}  // namespace

TEST_F(MemoryCounterTest, LoadersCountLoadedMemoryAndFixTheirParameters)
{
    const std::string tga = SmallTga();
    IDirect3DTexture9* chain = nullptr;
    // With no other parameters, the 2 x 2 image loads as a two-level chain: 2 x 2, then 1 x 1.
    ASSERT_EQ(CDeviceStateManager::CreateTextureFromFileInMemory(tga.data(), UINT(tga.size()), &chain), D3D_OK);
    EXPECT_EQ(chain->GetLevelCount(), 2u);

    IDirect3DTexture9* fromMemory = nullptr;
    ASSERT_EQ(CDeviceStateManager::CreateTextureFromFileInMemoryEx(
                  tga.data(), UINT(tga.size()), 4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                  D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, nullptr, nullptr, &fromMemory),
              D3D_OK);
    // The Ex loader keeps the requested size but forces the managed pool and drops the dynamic
    // usage.
    EXPECT_EQ(LevelDesc(fromMemory).Width, 4u) << "the given size is passed on";
    EXPECT_EQ(LevelDesc(fromMemory).Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(LevelDesc(fromMemory).Usage, 0u);

    const TestSupport::TempFolder folder("quillmere-graphics");
    const std::string path = folder.Write("small.tga", tga);
    IDirect3DTexture9* fromFile = nullptr;
    D3DXIMAGE_INFO info{};
    // The 64 x 64 size, 5 levels, R5G6B5 format, render-target usage and default pool are all
    // replaced by the image's own values, one level and the managed pool.
    EXPECT_EQ(CDeviceStateManager::CreateTextureFromFileEx(path.c_str(), 64, 64, 5, D3DUSAGE_RENDERTARGET,
                                                           D3DFMT_R5G6B5, D3DPOOL_DEFAULT, D3DX_FILTER_POINT,
                                                           D3DX_FILTER_POINT, 0xFF000000, &info, nullptr, &fromFile),
              D3D_OK);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(fromFile->GetLevelCount(), 1u);
    EXPECT_EQ(LevelDesc(fromFile).Width, 2u) << "the image's own size";
    EXPECT_EQ(LevelDesc(fromFile).Format, D3DFMT_A8R8G8B8) << "the image's own format";
    EXPECT_EQ(LevelDesc(fromFile).Pool, D3DPOOL_MANAGED);

    IDirect3DTexture9* missing = nullptr;
    // A missing file only has to fail; no texture is counted for it.
    EXPECT_TRUE(FAILED(CDeviceStateManager::CreateTextureFromFile("/nonexistent/quillmere.tga", &missing)));

    const DWORD loaded = CDeviceStateManager::GetTextureMemorySize(chain) +
                         CDeviceStateManager::GetTextureMemorySize(fromMemory) +
                         CDeviceStateManager::GetTextureMemorySize(fromFile);
    EXPECT_EQ(Manager()->GetLoadedTextureMemory(), loaded);
    EXPECT_EQ(Manager()->GetTotalVideoMemory(), loaded);
    // Loaders add to loaded memory only, so created memory stays 0.
    EXPECT_EQ(Manager()->GetCreatedTextureMemory(), 0u);
    chain->Release();
    fromMemory->Release();
    fromFile->Release();
}

TEST_F(MemoryCounterTest, CreatedTexturesAndCubesCountCreatedMemory)
{
    IDirect3DTexture9* target = nullptr;
    // CreateTexture creates a single-level render target in the default pool, whatever levels,
    // usage and pool are given.
    ASSERT_EQ(CDeviceStateManager::CreateTexture(32, 32, 6, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &target), D3D_OK);
    EXPECT_EQ(target->GetLevelCount(), 1u);
    EXPECT_EQ(LevelDesc(target).Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(LevelDesc(target).Pool, D3DPOOL_DEFAULT);
    IDirect3DCubeTexture9* cube = nullptr;
    // The cube also keeps one level, and its six faces count 6 * 16 * 16 * 4 = 6144 bytes, for a
    // total of 4096 + 6144.
    ASSERT_EQ(
        CDeviceStateManager::CreateCubeTexture(16, 4, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube),
        D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    EXPECT_EQ(Manager()->GetCreatedTextureMemory(), 32u * 32 * 4 + 6 * 16 * 16 * 4);
    target->Release();
    cube->Release();
}

TEST(FormatBytesPerPixel, CountsOnlyTheCommonFormats)
{
    // Formats without a known size answer 0, which is why some texture sizes above count nothing.
    EXPECT_EQ(CDeviceStateManager::GetFormatBytesPerPixel(D3DFMT_A8R8G8B8), 4u);
    EXPECT_EQ(CDeviceStateManager::GetFormatBytesPerPixel(D3DFMT_D24X8), 4u);
    EXPECT_EQ(CDeviceStateManager::GetFormatBytesPerPixel(D3DFMT_A4R4G4B4), 2u);
    EXPECT_EQ(CDeviceStateManager::GetFormatBytesPerPixel(D3DFMT_X1R5G5B5), 0u);
    EXPECT_EQ(CDeviceStateManager::GetFormatBytesPerPixel(D3DFMT_A16B16G16R16F), 0u);
}

// --- Device objects and the reset ---

namespace {

// Notes the order of its lost-device calls and how many device calls came before each.
class CRecordedObject : public CDeviceObject {
public:
    // The order vector and the device are borrowed and must outlive the object.
    CRecordedObject(int id, std::vector<int>* order, Platform::CRecordingDevice* device)
        : m_id(id), m_order(order), m_device(device)
    {}
    void OnLostDevice() override
    {
        m_order->push_back(m_id);
        // This equals the index the next device call will take, so Calls()[callsBefore] is the
        // first call after this OnLostDevice.
        callsBefore = m_device->Calls().size();
    }
    size_t callsBefore = 0;

private:
    int m_id;
    std::vector<int>* m_order;
    Platform::CRecordingDevice* m_device;
};

}  // namespace

using DeviceResetTest = GraphicsTest;

TEST_F(DeviceResetTest, LostDeviceCallsRunInConstructionOrderBeforeTheReset)
{
    std::vector<int> order;
    CRecordedObject first(1, &order, device);
    auto gone = std::make_unique<CRecordedObject>(2, &order, device);
    CRecordedObject third(3, &order, device);
    // A destroyed object must no longer receive lost-device calls, so only 1 and 3 appear.
    gone.reset();

    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    ASSERT_TRUE(Manager()->ResetDevice(&params));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    ASSERT_EQ(device->CountCalls("Reset"), 1u);
    // The Reset call directly follows the last object's OnLostDevice, with no device call in
    // between.
    EXPECT_EQ(device->Calls()[third.callsBefore].method, "Reset") << "the reset comes right after the last object";

    // NotifyLostDevice alone calls the same objects again, in the same order, without a reset.
    Manager()->NotifyLostDevice();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 1, 3}));
}

TEST_F(DeviceResetTest, AFailedResetIsLoggedByNameAndKeepsTheCaches)
{
    Manager()->PushStates();
    Manager()->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // The failure is logged by the error's name, and the cache and the push level stay as they
    // were.
    device->FailOnce("Reset", D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();

    EXPECT_FALSE(Manager()->ResetDevice(&params));
    EXPECT_NE(NewLog().find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos) << NewLog();
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(Manager()->GetPushLevel(), 1);

    ASSERT_TRUE(Manager()->ResetDevice(&params));
    // The successful reset restarts the cached values, so ZWRITEENABLE is 1 again while the push
    // level stays at 1. The final pop keeps the push balanced.
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_ZWRITEENABLE), 1u) << "a successful reset starts the caches again";
    EXPECT_EQ(Manager()->GetPushLevel(), 1) << "push levels carry over";
    Manager()->PopStates();
}

/*
 * Checks that the recording Direct3D 9 device from the fixture starts its render, texture-stage
 * and sampler states at the Direct3D defaults, reads back what is set, refuses out-of-range
 * indices, and keeps state blocks apart from live state. Every check reads values back through the
 * device's getters after calls on `device`, so it tests stored state, not drawing. Float-valued
 * render states are expected as FloatBits of the float, because GetRenderState hands back a DWORD.
 * One test builds a second device from changed present parameters and expects its Release to
 * return 0.
 */
#include <gtest/gtest.h>

#include "RecordingFixture.h"

namespace {

using Platform::FloatBits;

}  // namespace

TEST_F(RecordingDeviceTest, RenderStatesStartAtTheirDocumentedDefaults)
{
    // One row per render state, holding the DWORD the getter must write. Float states are compared
    // as FloatBits, so FOGEND is expected as FloatBits(1.0f), not as the integer 1.
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD expected;
    } cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},  // the device has an automatic depth buffer
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGSTART, FloatBits(0.0f)},
        {D3DRS_FOGEND, FloatBits(1.0f)},
        {D3DRS_FOGDENSITY, FloatBits(1.0f)},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILMASK, 0xFFFFFFFF},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_WRAP0, 0},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_POINTSIZE, FloatBits(1.0f)},
        {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
        {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_COLORWRITEENABLE, 0x0000000F},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    };
    for (const Case& c : cases) {
        // The fill value differs from every expected default, so a getter that returns D3D_OK
        // without writing fails the comparison.
        DWORD value = 0xDEADBEEF;
        // ASSERT ends the test at the first refused getter and prints the state's number.
        ASSERT_EQ(device->GetRenderState(c.state, &value), D3D_OK) << c.state;
        EXPECT_EQ(value, c.expected) << "render state " << c.state;
    }
}

TEST_F(RecordingDeviceTest, StageAndSamplerStatesStartAtTheirDocumentedDefaults)
{
    // Stages 0 to 7 are all checked here. Stage 8 is refused in the out-of-range test.
    for (DWORD stage = 0; stage < 8; ++stage) {
        // Only COLOROP and ALPHAOP differ between stage 0 and the other stages. TEXCOORDINDEX
        // defaults to the stage's own number, so stage 3 expects 3.
        struct Case {
            D3DTEXTURESTAGESTATETYPE type;
            DWORD expected;
        } cases[] = {
            {D3DTSS_COLOROP, stage == 0 ? DWORD(D3DTOP_MODULATE) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_ALPHAOP, stage == 0 ? DWORD(D3DTOP_SELECTARG1) : DWORD(D3DTOP_DISABLE)},
            {D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {D3DTSS_COLORARG2, D3DTA_CURRENT},
            {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
            {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
            {D3DTSS_TEXCOORDINDEX, stage},
            {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
            {D3DTSS_RESULTARG, D3DTA_CURRENT},
        };
        for (const Case& c : cases) {
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(device->GetTextureStageState(stage, c.type, &value), D3D_OK);
            EXPECT_EQ(value, c.expected) << "stage " << stage << " type " << c.type;
        }
    }
    // Every sampler checked below must hold the same defaults: wrap addressing, point filtering
    // with no mip filter, and anisotropy 1.
    struct Case {
        D3DSAMPLERSTATETYPE type;
        DWORD expected;
    } cases[] = {
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
        {D3DSAMP_BORDERCOLOR, 0},
        {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {D3DSAMP_MINFILTER, D3DTEXF_POINT},
        {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_MAXANISOTROPY, 1},
        {D3DSAMP_MAXMIPLEVEL, 0},
        {D3DSAMP_MIPMAPLODBIAS, 0},
    };
    // 0, 7 and 15 are the first, a middle and the last pixel sampler. D3DVERTEXTEXTURESAMPLER0 is
    // the first vertex sampler, whose number lies past 15, while the out-of-range test refuses
    // sampler 16.
    for (DWORD sampler : {0u, 7u, 15u, DWORD(D3DVERTEXTEXTURESAMPLER0)}) {
        for (const Case& c : cases) {
            DWORD value = 0xDEADBEEF;
            ASSERT_EQ(device->GetSamplerState(sampler, c.type, &value), D3D_OK);
            EXPECT_EQ(value, c.expected) << "sampler " << sampler << " type " << c.type;
        }
    }
}

TEST_F(RecordingDeviceTest, DepthEnableFollowsTheAutomaticDepthBuffer)
{
    // Starts from DefaultPresentParameters, so only the depth-stencil flag differs from those
    // defaults.
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    params.EnableAutoDepthStencil = FALSE;
    Platform::CRecordingDevice* plain = Platform::CRecordingDevice::Create(&params);
    ASSERT_NE(plain, nullptr);
    DWORD value = 0xDEADBEEF;
    // With no automatic depth buffer, the ZENABLE default follows it and becomes D3DZB_FALSE.
    EXPECT_EQ(plain->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DZB_FALSE));
    IDirect3DSurface9* depth = nullptr;
    // No depth surface exists. The call returns D3DERR_NOTFOUND and the output pointer stays null.
    EXPECT_EQ(plain->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    // Expecting 0 shows this test held the device's only reference.
    EXPECT_EQ(plain->Release(), 0u);
}

TEST_F(RecordingDeviceTest, StatesReadBackWhatWasSet)
{
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_FOGCOLOR, 0x00336699), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(5, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    device->GetRenderState(D3DRS_FOGCOLOR, &value);
    EXPECT_EQ(value, 0x00336699u);
    device->GetTextureStageState(3, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_ADD));
    device->GetTextureStageState(2, D3DTSS_COLOROP, &value);
    // Setting COLOROP on stage 3 left stage 2 at its non-zero-stage default.
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE)) << "other stages keep their values";
    device->GetSamplerState(5, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));

    D3DMATRIX world{};
    // Fills the matrix row by row with 1 to 16; for example i = 5 writes m[1][1] = 6.
    for (int i = 0; i < 16; ++i)
        world.m[i / 4][i % 4] = static_cast<float>(i + 1);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &world), D3D_OK);
    D3DMATRIX read{};
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &read), D3D_OK);
    // memcmp asks for the exact bytes back, with no tolerance.
    EXPECT_EQ(std::memcmp(&read, &world, sizeof world), 0);
    ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &read), D3D_OK);
    // The view transform was never set, so it reads as identity: _11 is 1 and _12 is 0.
    EXPECT_EQ(read._11, 1.0f) << "untouched transforms are identity";
    EXPECT_EQ(read._12, 0.0f);

    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Power = 12.0f;
    ASSERT_EQ(device->SetMaterial(&material), D3D_OK);
    D3DMATERIAL9 readMaterial{};
    device->GetMaterial(&readMaterial);
    EXPECT_EQ(std::memcmp(&readMaterial, &material, sizeof material), 0);

    // Origin (10, 20), size 300 x 200 and depth range 0.25 to 0.75, compared byte for byte after
    // the round trip.
    D3DVIEWPORT9 viewport{10, 20, 300, 200, 0.25f, 0.75f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    D3DVIEWPORT9 readViewport{};
    device->GetViewport(&readViewport);
    EXPECT_EQ(std::memcmp(&readViewport, &viewport, sizeof viewport), 0);
}

TEST_F(RecordingDeviceTest, LightsKeepTheirPropertiesAndEnableFlag)
{
    D3DLIGHT9 light{};
    // Index 2 has had neither SetLight nor LightEnable yet.
    EXPECT_EQ(device->GetLight(2, &light), D3DERR_INVALIDCALL) << "a light never set does not exist";

    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Range = 40.0f;
    ASSERT_EQ(device->SetLight(2, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(2, TRUE), D3D_OK);
    // Sets the light again after enabling it, to show that SetLight does not clear the enable
    // flag.
    ASSERT_EQ(device->SetLight(2, &light), D3D_OK);
    BOOL enabled = FALSE;
    ASSERT_EQ(device->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled) << "setting a light again keeps it enabled";
    D3DLIGHT9 read{};
    ASSERT_EQ(device->GetLight(2, &read), D3D_OK);
    EXPECT_EQ(std::memcmp(&read, &light, sizeof light), 0);

    // Enabling an index that was never set makes Direct3D's default light there.
    ASSERT_EQ(device->LightEnable(6, TRUE), D3D_OK);
    // Index 6 was only enabled, never set. The light there is directional, with diffuse red 1 and
    // a direction whose z is 1.
    ASSERT_EQ(device->GetLight(6, &read), D3D_OK);
    EXPECT_EQ(read.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(read.Diffuse.r, 1.0f);
    EXPECT_EQ(read.Direction.z, 1.0f);

    D3DLIGHT9 invalid{};
    // A zero-filled D3DLIGHT9 has Type 0, which no D3DLIGHTTYPE value uses.
    EXPECT_EQ(device->SetLight(3, &invalid), D3DERR_INVALIDCALL) << "type 0 is no light type";
}

TEST_F(RecordingDeviceTest, OutOfRangeStatesAreRefusedAndLeaveTheStateAlone)
{
    // Each result is computed while the array is built, so all eight calls run, in order, before
    // any check.
    struct Case {
        const char* what;
        HRESULT result;
    } cases[] = {
        {"render state 210", device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1)},
        {"stage 8", device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD)},
        {"stage state 33", device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1)},
        {"sampler 16", device->SetSamplerState(16, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)},
        {"sampler state 14", device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1)},
        {"transform 4", device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), nullptr)},
        {"clip plane 6", device->SetClipPlane(6, std::array<float, 4>{}.data())},
        {"viewport wider than the target",
         [&] {
             // With X 0, width 641 reaches past the right edge of the current target, which is the
             // case the label names.
             D3DVIEWPORT9 viewport{0, 0, 641, 480, 0.0f, 1.0f};
             return device->SetViewport(&viewport);
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.what;
    DWORD value = 0;
    // Sampler 15, next to the refused 16, still holds its POINT default, so the refused call wrote
    // nothing there.
    device->GetSamplerState(15, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
    // The two refused SetSamplerState calls in the array, for sampler 16 and for state 14, make
    // the count 2. Each test gets its own fixture, so calls from earlier tests are not counted.
    EXPECT_EQ(device->CountCalls("SetSamplerState"), 2u) << "refused calls are logged too";
}

TEST_F(RecordingDeviceTest, SetRenderTargetResetsTheViewportToTheTargetSize)
{
    IDirect3DSurface9* target = nullptr;
    // A 128 x 64 target, so the reset viewport below can be told apart from the small one set
    // first.
    ASSERT_EQ(device->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    D3DVIEWPORT9 small{1, 1, 10, 10, 0.0f, 1.0f};
    device->SetViewport(&small);
    // Switching target 0 replaces the 10 x 10 viewport with one that covers the whole new target
    // from (0, 0).
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.X, 0u);
    EXPECT_EQ(viewport.Width, 128u);
    EXPECT_EQ(viewport.Height, 64u);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL) << "target 0 can't be removed";

    IDirect3DSurface9* back = nullptr;
    // Puts the back buffer back as target 0, then drops the references this test took from
    // GetBackBuffer and CreateRenderTarget.
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    target->Release();
}

TEST_F(RecordingDeviceTest, StateBlocksCaptureAndApply)
{
    // A recorded block applies only what was set while recording; recording leaves the device alone.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // These calls go into the block while it is recording.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    // Still the CCW default: what was set during recording did not reach the live device.
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));

    // LIGHTING changes after recording, so it lies outside the recorded block.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(recorded->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_ADD));
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(FALSE)) << "states the block did not record stay";

    // A created block takes everything at once and gives it back.
    IDirect3DStateBlock9* all = nullptr;
    // Captures the whole live state now: LIGHTING FALSE, and CULLMODE NONE from the Apply above.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // Applying the block undoes both changes made after its creation, bringing back FALSE and
    // NONE.
    ASSERT_EQ(all->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    // Both blocks must drop to 0, so the device kept no reference to either.
    EXPECT_EQ(recorded->Release(), 0u);
    EXPECT_EQ(all->Release(), 0u);
}

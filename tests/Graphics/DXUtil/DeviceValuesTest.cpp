// The gamma ramp, the fog states and the projection of points to the screen.
#include <cmath>

#include "DXUtilFixture.h"

namespace {

D3DGAMMARAMP ReadRamp(IDirect3DDevice9* device)
{
    D3DGAMMARAMP ramp{};
    device->GetGammaRamp(0, &ramp);
    return ramp;
}

}  // namespace

// The ramp is taken from the device once per process, so one test walks through every call.
TEST_F(DXUtilTest, GammaRampMapsTheRampFoundAtTheFirstCall)
{
    // Red and blue hold the identity, green a calibrated curve whose low bytes are not copies of the high
    // ones.
    D3DGAMMARAMP found{};
    for (int i = 0; i < 256; ++i) {
        found.red[i] = found.blue[i] = static_cast<WORD>(i * 257);
        found.green[i] = static_cast<WORD>(std::min(65535, i * 230 + 77));
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &found);
    device->ClearCalls();

    DXUtil::SetGammaRamp(device, DXUtil::GammaScale, 1.0);
    const Platform::SRecordedCall* set = device->LastCall("SetGammaRamp");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Arg(0), 0u);
    EXPECT_EQ(set->Arg(1), static_cast<uint64_t>(D3DSGR_NO_CALIBRATION));
    D3DGAMMARAMP ramp = ReadRamp(device);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.red[1], 256) << "entries 0 and 1 keep the saved values";
    for (int i = 2; i < 256; ++i) {
        ASSERT_EQ(ramp.red[i], i * 256) << i;
        ASSERT_EQ(ramp.blue[i], i * 256) << i;
        // The calibrated curve keeps its high bytes instead of having its low bytes moved up.
        ASSERT_EQ(ramp.green[i], found.green[i] & 0xFF00) << i;
    }

    // Later calls start from the saved ramp, so mappings do not accumulate.
    DXUtil::SetGammaRamp(device, DXUtil::GammaPower, 2.0);
    DXUtil::SetGammaRamp(device, DXUtil::GammaScale, 0.5);
    ramp = ReadRamp(device);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(ramp.red[i], i * 128) << i;
    DXUtil::SetGammaRamp(device, DXUtil::GammaPower, 2.0);
    ramp = ReadRamp(device);
    EXPECT_EQ(ramp.red[64], static_cast<WORD>(65535.0 * std::sqrt(64 * 256 / 65535.0)));
    EXPECT_EQ(ramp.red[1], 256);

    // A scale above 1 saturates instead of wrapping round.
    DXUtil::SetGammaRamp(device, DXUtil::GammaScale, 2.0);
    ramp = ReadRamp(device);
    EXPECT_EQ(ramp.red[100], 51200);
    EXPECT_EQ(ramp.red[200], 65535);
    EXPECT_EQ(ramp.red[255], 65535);
}

TEST(GammaMappings, ComputeTheirCurves)
{
    EXPECT_EQ(DXUtil::GammaScale(1000, 0.5), 500);
    EXPECT_EQ(DXUtil::GammaScale(1001, 0.5), 500) << "truncated";
    EXPECT_EQ(DXUtil::GammaPower(65535, 2.2), 65535);
    EXPECT_EQ(DXUtil::GammaPower(0, 2.2), 0);
    EXPECT_EQ(DXUtil::GammaPower(16384, 2.0), static_cast<WORD>(65535.0 * std::sqrt(16384 / 65535.0)));
}

struct TFogCase {
    D3DFOGMODE mode;
    BOOL range;
};

class FogStates : public DXUtilTest, public testing::WithParamInterface<TFogCase> {};

TEST_P(FogStates, FollowTheFogRecord)
{
    const TFogCase& test = GetParam();
    const DWORD unset = FloatBits(-7.0f);
    for (D3DRENDERSTATETYPE state : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
        Manager()->SetRenderState(state, unset);
    Manager()->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
    DXUtil::g_Fog = {0xFF405060, test.mode, test.range, 0.125f, 10.0f, 500.0f};

    DXUtil::ApplyFog();

    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGENABLE), test.mode != D3DFOG_NONE ? 1u : 0u);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGCOLOR), 0xFF405060u);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(test.mode));
    const bool linear = test.mode == D3DFOG_LINEAR;
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGSTART), linear ? FloatBits(10.0f) : unset);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGEND), linear ? FloatBits(500.0f) : unset);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGDENSITY), linear ? unset : FloatBits(0.125f));
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_RANGEFOGENABLE), test.range ? 1u : 0u);

    // The range flag is switched on by the record but never off.
    DXUtil::g_Fog.rangeFog = FALSE;
    DXUtil::ApplyFog();
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_RANGEFOGENABLE), test.range ? 1u : 0u);
    DXUtil::g_Fog = {};
}

INSTANTIATE_TEST_SUITE_P(Modes, FogStates,
                         testing::Values(TFogCase{D3DFOG_NONE, FALSE}, TFogCase{D3DFOG_EXP, TRUE},
                                         TFogCase{D3DFOG_EXP2, FALSE}, TFogCase{D3DFOG_LINEAR, TRUE}));

TEST_F(DXUtilTest, TableFogIsAlwaysEnabledAndIgnoresTheRangeFlag)
{
    const DXUtil::FogSettings fog = {0xFF0000FF, D3DFOG_NONE, TRUE, 0.5f, 1.0f, 2.0f};
    fog.ApplyTableFog();
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGENABLE), 1u);
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_NONE));
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_FOGDENSITY), FloatBits(0.5f));
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_RANGEFOGENABLE), 0u);
}

TEST_F(DXUtilTest, ProjectionPutsTheViewCentreInTheMiddleOfTheViewport)
{
    // The viewport's own corner is not added to the result.
    const D3DVIEWPORT9 viewport = {100, 50, 400, 300, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    const D3DXVECTOR3 eye(1.0f, 2.0f, -10.0f);
    const D3DXVECTOR3 target(1.0f, 2.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    const float fov = D3DX_PI / 2.0f;
    D3DXMatrixPerspectiveFovLH(&projection, fov, 4.0f / 3.0f, 1.0f, 100.0f);
    Manager()->SetTransform(D3DTS_VIEW, &view);
    Manager()->SetTransform(D3DTS_PROJECTION, &projection);

    const D3DXVECTOR3 centre = DXUtil::ProjectToScreen(target);
    EXPECT_FLOAT_EQ(centre.x, 200.0f);
    EXPECT_FLOAT_EQ(centre.y, 150.0f);
    // z as transformed, before the division by w (which is 10 here).
    const float depth = 100.0f / 99.0f * (10.0f - 1.0f);
    EXPECT_NEAR(centre.z, depth, 1e-4f);

    // The right edge of the view at that distance is the right edge of the viewport, and up is up.
    const D3DXVECTOR3 rightEdge = DXUtil::ProjectToScreen(D3DXVECTOR3(1.0f + 10.0f * 4.0f / 3.0f, 2.0f, 0.0f));
    EXPECT_NEAR(rightEdge.x, 400.0f, 1e-3f);
    const D3DXVECTOR3 topEdge = DXUtil::ProjectToScreen(D3DXVECTOR3(1.0f, 12.0f, 0.0f));
    EXPECT_NEAR(topEdge.y, 0.0f, 1e-3f);
}

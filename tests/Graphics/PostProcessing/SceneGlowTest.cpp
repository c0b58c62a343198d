/*
 * Tests the scene glow and its bright-pass selector against a device that records every call,
 * rebuilding each textured quad from the recorded calls to check the order, offsets and alphas of
 * the glow. CSceneGlow works in two calls: BeginCapture points rendering at its capture texture,
 * and EndCapture restores the previous target and issues a fixed run of quads. That run is one
 * full-alpha copy, the selection when the bright pass is on, fading offset copies across and then
 * down, and two closing draws, the last at the glow alpha. Failure tests check that a broken glow
 * or selector answers E_FAIL from then on, and a pixel fixture checks the selector's threshold on
 * real texels.
 */
#include <cstring>

#include "Graphics/BlurRender.h"
#include "PostProcessingFixture.h"

namespace {

using GlowTest = RecordingTest;

// One textured rectangle as drawn: its top-left corner and the alpha in the texture factor at that time.
struct TDraw {
    float left, top;
    DWORD alpha;
    bool operator==(const TDraw&) const = default;
};

// Replays the recorded calls in order, tracking the latest D3DRS_TEXTUREFACTOR so each
// DrawPrimitiveUP is paired with the factor in force when it ran; before any such call the factor
// counts as opaque, giving alpha 255.
std::vector<TDraw> Draws(const Platform::CRecordingDevice& device)
{
    std::vector<TDraw> draws;
    DWORD factor = 0xFFFFFFFF;
    for (const auto& call : device.Calls()) {
        if (call.method == "SetRenderState" && call.Arg(0) == D3DRS_TEXTUREFACTOR)
            factor = static_cast<DWORD>(call.Arg(1));
        if (call.method != "DrawPrimitiveUP")
            continue;
        float corner[2] = {};
        // The third argument holds the vertex bytes, and its first two floats give the corner;
        // they sit half a pixel up and left of the logical offset, so 0.5 is added back.
        std::memcpy(corner, call.Bytes(2).data(), sizeof corner);
        // Shifting by 24 keeps only the alpha byte of the factor.
        draws.push_back({corner[0] + 0.5f, corner[1] + 0.5f, factor >> 24});
    }
    return draws;
}

TEST_F(GlowTest, DefaultsSmearFiveFadingCopiesEachSide)
{
    CSceneGlow glow(device, false, false, 256);
    ASSERT_TRUE(glow.IsValid());
    EXPECT_EQ(glow.GetFirstAlpha(), 5);
    EXPECT_EQ(glow.GetCentreAlpha(), 50);
    EXPECT_EQ(glow.GetSteps(), 5);
    EXPECT_EQ(glow.GetStepSize(), 2);
    EXPECT_EQ(glow.GetGlowAlpha(), 100);

    IDirect3DSurface9* screen = CurrentTarget();
    ASSERT_EQ(glow.BeginCapture(), S_OK);
    IDirect3DSurface9* capture = nullptr;
    glow.GetCaptureTexture()->GetSurfaceLevel(0, &capture);
    EXPECT_EQ(CurrentTarget(), capture);
    capture->Release();
    // Calls made while creating and capturing are dropped, so only EndCapture's draws are
    // compared.
    device->ClearCalls();
    ASSERT_EQ(glow.EndCapture(1.0f, 1.0f, 1.0f, 1.0f), S_OK);
    EXPECT_EQ(CurrentTarget(), screen);

    std::vector<TDraw> across;
    std::vector<TDraw> down;
    for (DWORD alpha : {5u, 14u, 23u, 32u, 41u}) {
        // Fade and offset move together. Alpha climbs from the first alpha by (50 - 5) / 5 = 9 per
        // step, while the offset falls from steps × step size = 10 by 2 per step. So alpha 23 is
        // step 2 and sits 10 - 4 = 6 pixels out.
        const float move = static_cast<float>(10 - 2 * ((alpha - 5) / 9));
        across.push_back({move, 0, alpha});
        across.push_back({-move, 0, alpha});
        down.push_back({0, move, alpha});
        down.push_back({0, -move, alpha});
    }
    // Each direction ends with one unshifted copy at the centre alpha.
    across.push_back({0, 0, 50});
    down.push_back({0, 0, 50});
    // The first quad is an unshifted copy drawn before any texture factor is set, so it reads as
    // alpha 255.
    std::vector<TDraw> expected = {{0, 0, 255}};
    expected.insert(expected.end(), across.begin(), across.end());
    expected.insert(expected.end(), down.begin(), down.end());
    // Two closing quads follow the smear: one at full alpha, then one at the glow alpha of 100.
    expected.push_back({0, 0, 255});
    expected.push_back({0, 0, 100});
    const std::vector<TDraw> draws = Draws(*device);
    ASSERT_EQ(draws.size(), expected.size());
    for (size_t i = 0; i < draws.size(); ++i)
        EXPECT_EQ(draws[i], expected[i]) << "draw " << i << " at (" << draws[i].left << ", " << draws[i].top
                                         << ") alpha " << draws[i].alpha;
}

TEST_F(GlowTest, SetParamsKeepsAtLeastOneStep)
{
    CSceneGlow glow(device, true, false, 64);
    // Both a zero and a negative step count are raised to one.
    for (int steps : {0, -4}) {
        glow.SetParams(10, 60, steps, 3, 80);
        EXPECT_EQ(glow.GetSteps(), 1);
    }
    glow.SetParams(10, 60, 2, 3, 80);
    EXPECT_EQ(glow.GetFirstAlpha(), 10);
    EXPECT_EQ(glow.GetCentreAlpha(), 60);
    EXPECT_EQ(glow.GetSteps(), 2);
    EXPECT_EQ(glow.GetStepSize(), 3);
    EXPECT_EQ(glow.GetGlowAlpha(), 80);

    ASSERT_EQ(glow.BeginCapture(), S_OK);
    device->ClearCalls();
    ASSERT_EQ(glow.EndCapture(0.5f, 0.5f, 0.5f, 1.0f), S_OK);
    const std::vector<TDraw> draws = Draws(*device);
    // Two steps give 2 × 2 + 1 = 5 quads per direction, between one opening and two closing quads.
    ASSERT_EQ(draws.size(), 1u + 5u + 5u + 2u);
    // Step 0 has alpha 10 and offset 2 × 3 = 6; step 1 has alpha 10 + (60 - 10) / 2 = 35 and
    // offset 3. Index 5 is the centre copy that ends the across pass, and index 12 is the last
    // quad at glow alpha 80.
    EXPECT_EQ(draws[1], (TDraw{6, 0, 10}));
    EXPECT_EQ(draws[3], (TDraw{3, 0, 35}));
    EXPECT_EQ(draws[5], (TDraw{0, 0, 60}));
    EXPECT_EQ(draws[12], (TDraw{0, 0, 80}));
}

TEST_F(GlowTest, CaptureSizeZeroFollowsTheRenderTarget)
{
    CSceneGlow sized(device, false, false, 128);
    // A capture size of 0 makes the capture texture take the 640 x 480 back buffer size instead of
    // a square.
    CSceneGlow whole(device, false, false, 0);
    D3DSURFACE_DESC desc{};
    sized.GetCaptureTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 128u);
    whole.GetCaptureTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 480u);
    whole.GetGlowTexture()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
}

TEST_F(GlowTest, SelectorExistsOnlyWithTheBrightPass)
{
    CSceneGlow plain(device, false, false, 64);
    EXPECT_EQ(plain.GetSelector(), nullptr);
    // SetThreshold is still callable on a glow that has no selector.
    plain.SetThreshold(D3DXCOLOR(0, 0, 0, 1), D3DXCOLOR(0.9f, 0.9f, 0.9f, 1));

    CSceneGlow bright(device, false, true, 64);
    ASSERT_NE(bright.GetSelector(), nullptr);
    // The selector starts with an opaque black offset, and SetThreshold's first colour becomes its
    // new offset.
    EXPECT_EQ(bright.GetSelector()->GetOffsetColor(), D3DXCOLOR(0, 0, 0, 1));
    bright.SetThreshold(D3DXCOLOR(0.25f, 0, 0, 1), D3DXCOLOR(0.9f, 0.9f, 0.9f, 1));
    EXPECT_EQ(bright.GetSelector()->GetOffsetColor(), D3DXCOLOR(0.25f, 0, 0, 1));

    // The bright pass draws the selection between the shrink and the smear.
    ASSERT_EQ(bright.BeginCapture(), S_OK);
    device->ClearCalls();
    ASSERT_EQ(bright.EndCapture(1, 1, 1, 1), S_OK);
    // The breakdown is one opening quad, one selection quad, 11 across (5 steps × 2 + 1), 11 down
    // and 2 closing quads.
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 1u + 1u + 11u + 11u + 2u);
}

TEST_F(GlowTest, ThresholdTexelIsTheThresholdLessOneHalf)
{
    IDirect3DTexture9* source = MakeTexture(16, 16);
    IDirect3DTexture9* target = MakeTexture(16, 16);
    CBrillianceSelector selector(device, source, target);
    ASSERT_TRUE(selector.IsValid());
    // Each channel of the threshold texture stores the threshold minus one half, scaled to a byte
    // and clamped at zero. So 0.3 gives 0, 0.6 gives 0.1 × 255 = 25.5 stored as 25, and 1.0 gives
    // 127.5 stored as 127.
    selector.SetColors(D3DXCOLOR(0, 0, 0, 1), 0.3f, 0.6f, 1.0f);
    D3DLOCKED_RECT locked{};
    IDirect3DTexture9* threshold = selector.GetThresholdTexture()->GetTexture();
    ASSERT_EQ(threshold->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t texel = *static_cast<const uint32_t*>(locked.pBits);
    threshold->UnlockRect(0);
    EXPECT_EQ((texel >> 16) & 0xFF, 0u);
    EXPECT_EQ((texel >> 8) & 0xFF, 25u);
    EXPECT_EQ(texel & 0xFF, 127u);
}

TEST_F(GlowTest, SelectorThatCannotBindItsTargetReportsAndStops)
{
    CBrillianceSelector selector(device, MakeTexture(16, 16), MakeTexture(16, 16));
    IDirect3DSurface9* screen = CurrentTarget();
    EXPECT_EQ(selector.Render(), S_OK);
    // A successful Render puts the previous render target back.
    EXPECT_EQ(CurrentTarget(), screen);
    // Only the next SetRenderTarget fails, yet the selector stays invalid afterwards, so the third
    // Render answers E_FAIL without trying.
    device->FailOnce("SetRenderTarget", D3DERR_INVALIDCALL);
    EXPECT_EQ(selector.Render(), D3DERR_INVALIDCALL);
    EXPECT_FALSE(selector.IsValid());
    EXPECT_NE(NewLog().find("Failed to set render target in CBrillianceSelector::Render: D3DERR_INVALIDCALL\n"),
              std::string::npos);
    EXPECT_EQ(selector.Render(), E_FAIL);
}

TEST_F(GlowTest, FailedTextureMakesTheGlowInvalid)
{
    device->FailOnce("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    CSceneGlow glow(device, false, false, 64);
    EXPECT_FALSE(glow.IsValid());
    EXPECT_NE(NewLog().find("Error in src/Graphics/BlurRender, line 118\n"), std::string::npos);
    // Once invalid, the glow refuses to capture and ignores SetParams, keeping its default five
    // steps.
    EXPECT_EQ(glow.BeginCapture(), E_FAIL);
    EXPECT_EQ(glow.EndCapture(1, 1, 1, 1), E_FAIL);
    glow.SetParams(1, 2, 3, 4, 5);
    EXPECT_EQ(glow.GetSteps(), 5);
}

TEST_F(GlowTest, SupportIsAskedOnce)
{
    const bool supported = CSceneGlow::IsSupported();
    device->ClearCalls();
    // The answer is kept, so the second query validates nothing on the device.
    EXPECT_EQ(CSceneGlow::IsSupported(), supported);
    EXPECT_EQ(device->CountCalls("ValidateDevice"), 0u);
}

}  // namespace

namespace {

using SelectorPixelTest = OpenGLTest;

TEST_F(SelectorPixelTest, KeepsBrightTexelsAndBlackensDarkOnes)
{
    // The quad has no half-pixel offset: its top edge runs through the centres of row 0, which the fill
    // rule draws like every other row.
    const std::vector<uint32_t> texels = {0xFFE6E6E6u, 0xFF1E1E1Eu, 0xFFF0C8A0u, 0xFF402010u,
                                          0xFFE6E6E6u, 0xFF1E1E1Eu, 0xFFF0C8A0u, 0xFF402010u};
    IDirect3DTexture9* target = MakeTarget(4, 2);
    CBrillianceSelector selector(device, MakeTexture(4, 2, texels), target);
    // A black offset with a 0.5 threshold on every channel lets the even texels keep their colours
    // and turns the odd ones black, within one step of rounding.
    selector.SetColors(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(selector.Render(), S_OK);
    const std::vector<uint32_t> selected = ReadTexture(target);
    for (size_t i = 0; i < texels.size(); ++i) {
        const bool bright = i % 2 == 0;
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Channel(selected[i], shift), bright ? Channel(texels[i], shift) : 0, 1)
                << "texel " << i << " channel " << shift;
    }
}

}  // namespace

/*
 * Tests the random blur, which draws its source through a number of passes into two work textures
 * in turn, each pass adding up randomly offset samples. Render returns the last texture written,
 * the source when there is nothing to do, or null on failure. Blur levels or explicit parameters
 * set passes, samples and spread, and each constructor puts back a static level range shared by
 * all blurs. The recording-device tests check the calls made, sample batching per texture unit,
 * failure logging and kept results. The OpenGL tests read texels back, and the last one must run
 * after the others because offsets come from the program's shared random generator.
 */
#include <cmath>
#include <numeric>
#include <tuple>

#include "Graphics/BlurRender.h"
#include "PostProcessingFixture.h"
#include "Support/RecordedStates.h"

namespace {

using BlurTest = RecordingTest;

struct TLevelCase {
    int level;
    int passes;
    int samples;
    float spread;
};

class BlurLevelTest : public BlurTest, public ::testing::WithParamInterface<TLevelCase> {};

TEST_P(BlurLevelTest, LevelGivesPassesSamplesAndSpread)
{
    const TLevelCase& c = GetParam();
    CRandomBlur blur(device, MakeTexture(32, 32), 0, 0, 0, 0);
    blur.SetBlurLevel(c.level);
    EXPECT_EQ(blur.GetPasses(), c.passes);
    EXPECT_EQ(blur.GetSamples(), c.samples);
    EXPECT_FLOAT_EQ(blur.GetSpread(), c.spread);
}

// The cases fit one rule: passes follow the level up to 5, and samples are one fewer. From level 5
// each further level adds 0.0001 to the spread, so 8 gives 0.000301. Levels of 0 and below switch
// everything off.
INSTANTIATE_TEST_SUITE_P(Defaults, BlurLevelTest,
                         ::testing::Values(TLevelCase{-3, 0, 0, 0.0f}, TLevelCase{0, 0, 0, 0.0f},
                                           TLevelCase{1, 1, 0, 0.000001f}, TLevelCase{2, 2, 1, 0.000001f},
                                           TLevelCase{4, 4, 3, 0.000001f}, TLevelCase{5, 5, 4, 0.000001f},
                                           TLevelCase{8, 5, 4, 0.000301f}));

TEST_F(BlurTest, ConstructionResetsTheSharedLevelRange)
{
    IDirect3DTexture9* source = MakeTexture(32, 32);
    CRandomBlur::SetBlurLevelRange(10, 8, 0.01f, 10);
    CRandomBlur first(device, source, 0, 0, 0, 0);
    first.SetBlurLevel(6);
    // The range is set before construction, yet level 6 gives 5 passes and spread 0.000101, as the
    // default rule above gives.
    EXPECT_EQ(first.GetPasses(), 5);
    EXPECT_NEAR(first.GetSpread(), 0.000101f, 1e-9);
}

struct TOffCase {
    int passes;
    int samples;
    float spread;
    bool blurs;
};

class BlurSwitchTest : public BlurTest, public ::testing::WithParamInterface<TOffCase> {};

TEST_P(BlurSwitchTest, NothingToDoReturnsTheSourceWithTheScreenBack)
{
    const TOffCase& c = GetParam();
    IDirect3DTexture9* source = MakeTexture(32, 32);
    CRandomBlur blur(device, source, 0, 0, 0, 0);
    blur.SetParams(c.passes, c.samples, c.spread);
    IDirect3DSurface9* screen = CurrentTarget();
    device->ClearCalls();
    IDirect3DTexture9* result = blur.Render();
    // Render leaves the screen surface as render target whether it draws or not.
    EXPECT_EQ(CurrentTarget(), screen);
    EXPECT_TRUE(blur.IsValid());
    if (c.blurs) {
        // The last of n passes writes work texture (n - 1) % 2: that is 1 for 2 passes and 0 for
        // 5.
        EXPECT_EQ(result, blur.GetWorkTexture((c.passes - 1) % 2)->GetTexture());
        EXPECT_GT(device->CountCalls("DrawPrimitiveUP"), 0u);
    } else {
        EXPECT_EQ(result, source);
        EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 0u);
    }
}

// No passes, no samples, negative passes, or a spread of magnitude 0.00000005 of either sign leave
// nothing to do; 0.0000001 blurs.
INSTANTIATE_TEST_SUITE_P(Params, BlurSwitchTest,
                         ::testing::Values(TOffCase{0, 4, 0.01f, false}, TOffCase{3, 0, 0.01f, false},
                                           TOffCase{-2, 4, 0.01f, false}, TOffCase{2, 4, 0.00000005f, false},
                                           TOffCase{2, 4, -0.00000005f, false}, TOffCase{2, 4, 0.0000001f, true},
                                           TOffCase{2, 3, 0.01f, true}, TOffCase{5, 4, 0.01f, true}));

TEST_F(BlurTest, PassesAlternateBetweenTheWorkTextures)
{
    IDirect3DTexture9* source = MakeTexture(32, 32);
    CRandomBlur blur(device, source, 0, 0, 0, 0);
    blur.SetParams(3, 2, 0.01f);
    IDirect3DTexture9* result = blur.Render();
    ASSERT_EQ(result, blur.GetWorkTexture(0)->GetTexture());
    std::vector<const void*> sources;
    for (const auto& call : device->CallsTo("SetTexture"))
        if (call.Arg(0) == 0 && call.Pointer(1))
            sources.push_back(call.Pointer(1));
    const std::vector<const void*> expected = {source, blur.GetWorkTexture(0)->GetTexture(),
                                               blur.GetWorkTexture(1)->GetTexture()};
    EXPECT_EQ(sources, expected);
}

struct TBatchCase {
    DWORD units;
    int samples;
    std::vector<UINT> strides;
};

class BlurBatchTest : public BlurTest, public ::testing::WithParamInterface<TBatchCase> {};

TEST_P(BlurBatchTest, SamplesAreDrawnInQuadsOfAsManyAsTheDeviceCombines)
{
    const TBatchCase& c = GetParam();
    // The caps limit how many samples one quad combines. For DrawPrimitiveUP, Arg(1) is the
    // primitive count, two triangles a quad, and Arg(3) the vertex stride.
    device->MutableCaps().MaxSimultaneousTextures = c.units;
    CRandomBlur blur(device, MakeTexture(32, 32), 0, 0, 0, 0);
    blur.SetParams(1, c.samples, 0.01f);
    device->ClearCalls();
    ASSERT_NE(blur.Render(), nullptr);
    std::vector<UINT> strides;
    for (const auto& call : device->CallsTo("DrawPrimitiveUP")) {
        EXPECT_EQ(call.Arg(1), 2u);
        strides.push_back(static_cast<UINT>(call.Arg(3)));
    }
    EXPECT_EQ(strides, c.strides);
}

INSTANTIATE_TEST_SUITE_P(Units, BlurBatchTest,
                         ::testing::Values(TBatchCase{2, 5, {32, 32, 24}}, TBatchCase{2, 4, {32, 32}},
                                           TBatchCase{1, 3, {24, 24, 24}}, TBatchCase{8, 5, {80}},
                                           TBatchCase{4, 1, {24}}));

TEST_F(BlurTest, OneUnweightedSampleIsCopiedUnmodulated)
{
    CRandomBlur blur(device, MakeTexture(32, 32), 0, 0, 0, 0);
    blur.SetParams(1, 1, 0.01f);
    device->ClearCalls();
    ASSERT_NE(blur.Render(), nullptr);
    // The colour operation the blur gave stage 0 before the quad was drawn.
    const DWORD colorOp = TestSupport::LastSetBefore(*device, "DrawPrimitiveUP", "SetTextureStageState",
                                                     {0, static_cast<uint64_t>(D3DTSS_COLOROP)}, 0);
    // SELECTARG1 passes the texel through with no weight applied.
    EXPECT_EQ(colorOp, static_cast<DWORD>(D3DTOP_SELECTARG1));
}

TEST_F(BlurTest, ExplicitSizeDropsSignsAndGivesHeightFirst)
{
    CRandomBlur blur(device, MakeTexture(32, 32), -256, 512, 0, 0);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(blur.GetWorkTexture(1)->GetTexture(), nullptr);
    blur.GetWorkTexture(1)->GetTexture()->GetLevelDesc(0, &desc);
    // The sizes -256 then 512 give a height of 256 and a width of 512.
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
}

TEST_F(BlurTest, WithoutSourceTheBlurIsNotValid)
{
    CRandomBlur blur(device, nullptr, 0, 0, 0);
    EXPECT_FALSE(blur.IsValid());
    EXPECT_EQ(blur.Render(), nullptr);
}

TEST_F(BlurTest, PassWithoutItsViewportFailsInsteadOfReturningStaleContents)
{
    CRandomBlur blur(device, MakeTexture(32, 16), 0, 0, 0, 0);
    blur.SetParams(2, 2, 0.01f);
    IDirect3DSurface9* screen = CurrentTarget();
    // After one failed SetViewport, Render returns null, marks the blur invalid, restores the
    // screen and draws nothing. The log gives the 32 × 16 sizes and two error locations.
    device->FailOnce("SetViewport", D3DERR_INVALIDCALL);
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_FALSE(blur.IsValid());
    EXPECT_EQ(CurrentTarget(), screen);
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 0u);
    const std::string log = NewLog();
    EXPECT_NE(log.find("ViewPort.W = 32, ViewPort.H = 16 \n"), std::string::npos);
    EXPECT_NE(log.find(" Texture.W = 32,  Texture.H = 16 \n"), std::string::npos);
    EXPECT_NE(log.find("Error in src/Graphics/BlurRender, line 794\n"), std::string::npos);
    EXPECT_NE(log.find("Error in src/Graphics/BlurRender, line 1097\n"), std::string::npos);

    // Once broken the blur stays off and leaves the device alone.
    device->ClearCalls();
    EXPECT_EQ(blur.Render(), nullptr);
    EXPECT_EQ(device->Calls().size(), 0u);
}

TEST_F(BlurTest, FailedLaterPassNamesItsLine)
{
    CRandomBlur blur(device, MakeTexture(32, 32), 0, 0, 0, 0);
    blur.SetParams(2, 2, 0.01f);
    // The failure is set on a later SetRenderTarget call, and the logged error locations differ
    // from the viewport case.
    device->FailOnce("SetRenderTarget", D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(blur.Render(), nullptr);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Error in src/Graphics/BlurRender, line 778\n"), std::string::npos);
    EXPECT_NE(log.find("Error in src/Graphics/BlurRender, line 1106\n"), std::string::npos);
}

TEST_F(BlurTest, KeptResultIsReturnedWithoutDrawingUntilTheSourceChanges)
{
    CRandomBlur blur(device, MakeTexture(32, 32), 0, 0, 0, 0);
    blur.SetParams(1, 2, 0.01f);
    blur.SetKeepResult(true);
    IDirect3DTexture9* first = blur.Render();
    ASSERT_NE(first, nullptr);
    device->ClearCalls();
    EXPECT_EQ(blur.Render(), first);
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 0u);
    blur.SetSourceChanged();
    // SetSourceChanged forces one redraw into the same work texture.
    EXPECT_EQ(blur.Render(), first);
    EXPECT_GT(device->CountCalls("DrawPrimitiveUP"), 0u);

    // The same settings again keep the result; other settings draw it anew.
    blur.SetParams(1, 2, 0.01f);
    device->ClearCalls();
    blur.Render();
    EXPECT_EQ(device->CountCalls("DrawPrimitiveUP"), 0u);
    // Changing samples from 2 to 3 counts as new settings and redraws.
    blur.SetParams(1, 3, 0.01f);
    blur.Render();
    EXPECT_GT(device->CountCalls("DrawPrimitiveUP"), 0u);
}

TEST(BlurStaticTest, TextureFormatOfACount)
{
    EXPECT_EQ(CRandomBlur::GetTextureFVF(0), static_cast<DWORD>(D3DFVF_TEX0));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(3), static_cast<DWORD>(D3DFVF_TEX3));
    EXPECT_EQ(CRandomBlur::GetTextureFVF(8), static_cast<DWORD>(D3DFVF_TEX8));
    // The watch starts here and sees only what the out-of-range count logs.
    const TestSupport::LogWatch log;
    EXPECT_EQ(CRandomBlur::GetTextureFVF(9), 0u);
    EXPECT_NE(log.Text().find("CRandomBlur::GetTextureFVF bad texture count 9.\n"), std::string::npos);
}

TEST(BlurStaticTest, GaussianSamplesAreStandardNormal)
{
    constexpr int kCount = 20000;
    double sum = 0.0;
    double squares = 0.0;
    for (int i = 0; i < kCount; ++i) {
        const double x = GaussianRandom();
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        squares += x * x;
    }
    const double mean = sum / kCount;
    EXPECT_NEAR(mean, 0.0, 0.05);
    // With 20000 samples the mean's standard error is about 0.007 and the variance's about 0.01,
    // so the bounds sit roughly seven and eight of these out.
    EXPECT_NEAR(squares / kCount - mean * mean, 1.0, 0.08);
}

using BlurPixelTest = OpenGLTest;

TEST_F(BlurPixelTest, BrightTexelSpreadsAndKeepsItsEnergy)
{
    constexpr UINT kSize = 32;
    std::vector<uint32_t> texels(kSize * kSize, 0xFF000000u);
    texels[16 * kSize + 16] = 0xFFFFFFFFu;
    CRandomBlur blur(device, MakeTexture(kSize, kSize, texels), 0, 0, 0, 0);
    blur.SetParams(2, 4, 0.08f);
    IDirect3DTexture9* result = blur.Render();
    ASSERT_NE(result, nullptr);
    const std::vector<uint32_t> blurred = ReadTexture(result);
    int energy = 0;
    int lit = 0;
    int brightest = 0;
    for (uint32_t texel : blurred) {
        const int red = Channel(texel, 16);
        energy += red;
        lit += red > 0;
        brightest = std::max(brightest, red);
    }
    // The red channels add up to about the bright texel's 255, within 10%; at least four texels
    // are lit, and none stays at full strength.
    EXPECT_NEAR(energy, 255, 255 * 0.1);
    EXPECT_GE(lit, 4);
    EXPECT_LT(brightest, 255);
}

TEST_F(BlurPixelTest, ADrawnRectangleGivesTheWholeBlursResultWithinItLessTheReachAndLeavesTheRest)
{
    // Two sources of bright texels scattered over dark; the blur wide enough to mix neighbours.
    constexpr UINT kSize = 32;
    std::vector<uint32_t> first(kSize * kSize, 0xFF000000u), second(kSize * kSize, 0xFF000000u);
    for (UINT i = 0; i < kSize * kSize; i += 7) {
        first[i] = 0xFF000000u | (i * 2654435761u & 0x00FFFFFFu);
        second[(i * 3) % (kSize * kSize)] = 0xFFFFFFFFu;
    }
    IDirect3DTexture9* firstSource = MakeTexture(kSize, kSize, first);
    IDirect3DTexture9* secondSource = MakeTexture(kSize, kSize, second);
    CRandomBlur blur(device, secondSource, 0, 0, 0, 0);
    blur.SetParams(3, 4, 0.05f);
    const auto blurred = [&](IDirect3DTexture9* source) {
        blur.SetSource(source);
        blur.SetSourceChanged();
        return ReadTexture(blur.Render());
    };
    // The first source is blurred last, so work texture 0, which every three-pass render returns,
    // still holds its whole blur when the rectangle is drawn.
    const std::vector<uint32_t> wholeSecond = blurred(secondSource), wholeFirst = blurred(firstSource);

    const D3DXVECTOR2 reach = blur.GetReach();
    // The reach is in texture coordinates; times 32 and rounded up, it gives the margin in texels
    // that outside source can affect.
    const LONG marginX = LONG(std::ceil(reach.x * kSize)), marginY = LONG(std::ceil(reach.y * kSize));
    ASSERT_GT(marginX, 1);
    const RECT drawn{4, 6, 28, 30};
    blur.SetDrawnRect(&drawn);
    const std::vector<uint32_t> part = blurred(secondSource);
    int compared = 0;
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const size_t i = size_t(y) * kSize + x;
            const LONG px = LONG(x), py = LONG(y);
            if (px < drawn.left || px >= drawn.right || py < drawn.top || py >= drawn.bottom) {
                // Nothing is drawn outside the rectangle, so the first source's blur stays there.
                ASSERT_EQ(part[i], wholeFirst[i]) << "outside, at " << x << ", " << y;
            } else if (px >= drawn.left + marginX && px < drawn.right - marginX && py >= drawn.top + marginY &&
                       py < drawn.bottom - marginY) {
                ASSERT_EQ(part[i], wholeSecond[i]) << "inside, at " << x << ", " << y;
                ++compared;
            }
        }
    EXPECT_GT(compared, 0);
}

TEST_F(BlurPixelTest, NothingOfTheSourceSpreadsFurtherThanTheReach)
{
    constexpr UINT kSize = 64;
    std::vector<uint32_t> texels(kSize * kSize, 0xFF000000u);
    texels[32 * kSize + 32] = 0xFFFFFFFFu;
    CRandomBlur blur(device, MakeTexture(kSize, kSize, texels), 0, 0, 0, 0);
    for (const auto& [passes, samples, spread] : {std::tuple{1, 4, 0.03f}, {5, 4, 0.01f}, {3, 8, 0.02f}}) {
        blur.SetParams(passes, samples, spread);
        blur.SetSourceChanged();
        // Each setting redraws because the source is marked changed.
        const std::vector<uint32_t> blurred = ReadTexture(blur.Render());
        const D3DXVECTOR2 reach = blur.GetReach();
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                if (Channel(blurred[y * kSize + x], 16) > 0) {
                    // Texel centres, in texture coordinates, from the bright texel's.
                    EXPECT_LE(std::fabs((float(x) - 32) / kSize), reach.x) << passes << " passes at " << x << ", " << y;
                    EXPECT_LE(std::fabs((float(y) - 32) / kSize), reach.y) << passes << " passes at " << x << ", " << y;
                }
    }
    blur.SetParams(0, 4, 0.01f);
    EXPECT_EQ(blur.GetReach(), D3DXVECTOR2(0, 0));
}

TEST_F(BlurPixelTest, CopiesShiftedByPartOfATexelAreReadFilteredWhateverFilteringTheStagesHold)
{
    // Drawn last: each blur draws its offsets from the program's generator, and the tests above expect theirs.
    // The frame left point filtering on every stage; shifts of a fifth of a texel would read the same texel.
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    for (DWORD stage = 0; stage < 8; ++stage) {
        states->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        states->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    constexpr UINT kSize = 32;
    std::vector<uint32_t> texels(kSize * kSize, 0xFF000000u);
    texels[16 * kSize + 16] = 0xFFFFFFFFu;
    CRandomBlur blur(device, MakeTexture(kSize, kSize, texels), 0, 0, 0, 0);
    // 0.2 / 32 = 0.00625 in texture coordinates, a fifth of a texel.
    blur.SetParams(3, 4, 0.2f / kSize);
    const std::vector<uint32_t> blurred = ReadTexture(blur.Render());
    int lit = 0, brightest = 0;
    for (uint32_t texel : blurred) {
        lit += Channel(texel, 16) > 0;
        brightest = std::max(brightest, Channel(texel, 16));
    }
    // Five or more lit texels with none above 200 show filtered reads; point reads would keep the
    // one texel alone.
    EXPECT_GE(lit, 5);
    EXPECT_LT(brightest, 200);
}

}  // namespace

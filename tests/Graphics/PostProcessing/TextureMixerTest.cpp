/*
 * Tests TextureMixer, which draws one or two source textures onto a target texture as one indexed
 * quad, against a recording device and, for pixels, against a fixture that reads the target back.
 * The mixer picks a technique on its first successful Render. It validates the device only when a
 * second source exists, and keeps the choice for later renders. Around the draw it switches to the
 * target and its own viewport, then restores the screen and the state manager's push level. Its
 * vertex coordinates scroll by each move speed times the frame time, and SetTarget keeps that
 * scroll only for a target of the same size.
 */
#include <cmath>

#include "Graphics/TextureMixer.h"
#include "PostProcessingFixture.h"

namespace {

using MixerTest = RecordingTest;

TEST_F(MixerTest, WithoutTargetRenderFailsQuietly)
{
    IDirect3DTexture9* source = MakeTexture(16, 16, 0, D3DPOOL_MANAGED);
    // The source sits in the managed pool and there is no target at all.
    TextureMixer mixer(source, source, nullptr);
    EXPECT_EQ(mixer.Render(device), E_FAIL);
    // With no target, no vertices are built, nothing is drawn and nothing is logged.
    EXPECT_EQ(mixer.GetVertices(), nullptr);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitiveUP"), 0u);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(MixerTest, WithoutSecondSourceModulationIsChosenWithoutValidation)
{
    TextureMixer mixer(MakeTexture(16, 16, 0, D3DPOOL_MANAGED), nullptr, MakeTexture(32, 16));
    IDirect3DSurface9* screen = CurrentTarget();
    ASSERT_EQ(mixer.Render(device), S_OK);
    // With a single source, technique 1 is taken directly.
    EXPECT_EQ(mixer.GetTechnique(), 1);
    EXPECT_EQ(device->CountCalls("ValidateDevice"), 0u);
    ASSERT_EQ(device->CountCalls("DrawIndexedPrimitiveUP"), 1u);
    // The quad covered the target with the mixer's own viewport; afterwards the screen is back.
    const auto viewports = device->CallsTo("SetViewport");
    // Two viewports are set: first the mixer's, sized to the 32 x 16 target, then the screen's
    // restored one.
    ASSERT_EQ(viewports.size(), 2u);
    const D3DVIEWPORT9 used = viewports[0].Record<D3DVIEWPORT9>(0);
    EXPECT_EQ(used.Width, 32u);
    EXPECT_EQ(used.Height, 16u);
    EXPECT_EQ(CurrentTarget(), screen);
    // Every state push made for the draw has been popped again.
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetPushLevel(), 0);
}

// One mode case: whether the first ValidateDevice fails, the technique that should win, the draws
// it takes, and a source blend some pass must set, where 0 means no blend is checked.
struct TChoiceCase {
    uint32_t mode;
    bool firstValidationFails;
    int technique;
    size_t draws;
    DWORD secondPassSourceBlend;
};

class MixerChoiceTest : public MixerTest, public ::testing::WithParamInterface<TChoiceCase> {};

TEST_P(MixerChoiceTest, ModeAndValidationChooseTheTechnique)
{
    const TChoiceCase& c = GetParam();
    IDirect3DTexture9* source = MakeTexture(16, 16, 0, D3DPOOL_MANAGED);
    TextureMixer mixer(source, source, MakeTexture(16, 16));
    mixer.SetMode(c.mode);
    // Failing the first validation makes technique 1 fail, so the mixer falls back to the next
    // technique.
    if (c.firstValidationFails)
        device->FailOnce("ValidateDevice", D3DERR_UNSUPPORTEDCOLOROPERATION);
    ASSERT_EQ(mixer.Render(device), S_OK);
    EXPECT_EQ(mixer.GetTechnique(), c.technique);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitiveUP"), c.draws);
    if (c.secondPassSourceBlend != 0) {
        bool found = false;
        for (const auto& call : device->CallsTo("SetRenderState"))
            found |= call.Arg(0) == D3DRS_SRCBLEND && call.Arg(1) == c.secondPassSourceBlend;
        EXPECT_TRUE(found);
    }
    // Chosen once: later renders do not validate again.
    const size_t validations = device->CountCalls("ValidateDevice");
    ASSERT_EQ(mixer.Render(device), S_OK);
    EXPECT_EQ(device->CountCalls("ValidateDevice"), validations);
}

// Mode 0 takes technique 1 in one draw, or technique 2 in two draws when the first validation
// fails. Mode 1 takes technique 4 and mode 2 takes technique 5, each in two draws, and mode 2
// blends with inverse source alpha.
INSTANTIATE_TEST_SUITE_P(Modes, MixerChoiceTest,
                         ::testing::Values(TChoiceCase{0, false, 1, 1, 0}, TChoiceCase{0, true, 2, 2, 0},
                                           TChoiceCase{1, false, 4, 2, 0},
                                           TChoiceCase{2, false, 5, 2, D3DBLEND_INVSRCALPHA}));

TEST_F(MixerTest, ModeThatNeverValidatesFailsEveryRenderButLogsOnce)
{
    IDirect3DTexture9* source = MakeTexture(16, 16, 0, D3DPOOL_MANAGED);
    TextureMixer mixer(source, source, MakeTexture(16, 16));
    mixer.SetMode(2);
    device->FailAlways("ValidateDevice", D3DERR_UNSUPPORTEDALPHAOPERATION);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(mixer.Render(device), E_FAIL);
    // A failed choice is not kept, so each of the three renders validates technique 5 again, while
    // the message is logged only once.
    EXPECT_EQ(device->CountCalls("ValidateDevice"), 3u) << "every render tries again";
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitiveUP"), 0u);
    EXPECT_EQ(
        Count(NewLog(), "TextureMixer: ValidateDevice on tech 5 failed(Error: D3DERR_UNSUPPORTEDALPHAOPERATION)\n"),
        1u);

    // A new mode is worth a report of its own, and once the device validates it the mixer draws.
    mixer.SetMode(0);
    EXPECT_EQ(mixer.Render(device), E_FAIL);
    EXPECT_EQ(Count(NewLog(), "TextureMixer: this device doesn't support mix two textures in two stages\n"), 1u);
    EXPECT_EQ(Count(NewLog(), "on tech 1 failed"), 1u);
    device->StopFailing("ValidateDevice");
    // Once validation passes, the same mixer chooses technique 1 and draws.
    EXPECT_EQ(mixer.Render(device), S_OK);
    EXPECT_EQ(mixer.GetTechnique(), 1);
}

TEST_F(MixerTest, CoordinatesScrollWithSpeedAndTimeAndWrapPastFive)
{
    TextureMixer mixer(MakeTexture(16, 16, 0, D3DPOOL_MANAGED), nullptr, MakeTexture(16, 16));
    // At a frame time of 1, each render moves the first offset by 0.5 in u and the second by -2 in
    // v.
    mixer.SetMoveSpeed1({0.5f, 0.0f});
    mixer.SetMoveSpeed2({0.0f, -2.0f});
    SetFrameTime(1.0f);
    // Traced: the u offset runs 0.5, 1.0, … 4.5, then 5.0 shows as 0.0. The v offset runs -2, -4,
    // -6, then -8 shows as -3 and -9 as -4. At those points the offset is moved back by 5.
    const float expectedU[] = {1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 1.0f, 1.5f};
    const float expectedV2[] = {-2.0f, -4.0f, -6.0f, -3.0f, -5.0f, -7.0f, -4.0f, -6.0f, -3.0f, -5.0f, -7.0f};
    for (size_t frame = 0; frame < std::size(expectedU); ++frame) {
        ASSERT_EQ(mixer.Render(device), S_OK);
        const TextureMixer::TVertex* v = mixer.GetVertices();
        EXPECT_FLOAT_EQ(v[1].u1, expectedU[frame]) << "frame " << frame;
        // v[0] lies one texture unit behind v[1] in u, and v[3] lies one ahead of v[0] in v.
        EXPECT_FLOAT_EQ(v[0].u1, expectedU[frame] - 1.0f) << "frame " << frame;
        EXPECT_FLOAT_EQ(v[0].v1, 0.0f);
        EXPECT_FLOAT_EQ(v[0].v2, expectedV2[frame]) << "frame " << frame;
        EXPECT_FLOAT_EQ(v[3].v2, expectedV2[frame] + 1.0f) << "frame " << frame;
    }
}

TEST_F(MixerTest, SetTargetKeepsScrollingOnlyForTheSameSize)
{
    TextureMixer mixer(MakeTexture(16, 16, 0, D3DPOOL_MANAGED), nullptr, MakeTexture(16, 16));
    mixer.SetMoveSpeed1({0.25f, 0.5f});
    SetFrameTime(1.0f);
    ASSERT_EQ(mixer.Render(device), S_OK);

    mixer.SetTarget(MakeTexture(16, 16));
    // A target of the same size keeps the scrolled offsets 0.25 and 0.5 from the one render.
    EXPECT_FLOAT_EQ(mixer.GetVertices()[0].u1, 0.25f);
    EXPECT_FLOAT_EQ(mixer.GetVertices()[0].v1, 0.5f);

    mixer.SetTarget(MakeTexture(64, 32));
    // A target of another size resets the coordinates to 0..1 and stretches the positions to 64 x
    // 32.
    const TextureMixer::TVertex* v = mixer.GetVertices();
    EXPECT_FLOAT_EQ(v[0].u1, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u1, 1.0f);
    EXPECT_FLOAT_EQ(v[2].v1, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 64.0f);
    EXPECT_FLOAT_EQ(v[2].y, 32.0f);
    EXPECT_FLOAT_EQ(v[3].x, 0.0f);
    EXPECT_FLOAT_EQ(v[3].y, 32.0f);
}

TEST_F(MixerTest, ViewportFailurePutsTheScreenBack)
{
    TextureMixer mixer(MakeTexture(16, 16, 0, D3DPOOL_MANAGED), nullptr, MakeTexture(16, 16));
    IDirect3DSurface9* screen = CurrentTarget();
    device->FailOnce("SetViewport", D3DERR_INVALIDCALL);
    EXPECT_EQ(mixer.Render(device), E_FAIL);
    EXPECT_EQ(CurrentTarget(), screen);
    // The failure is logged with the source location, and the screen target is back.
    EXPECT_NE(NewLog().find("Error in src/Graphics/TextureMixer, line "), std::string::npos);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitiveUP"), 0u);
}

using MixerPixelTest = OpenGLTest;

TEST_F(MixerPixelTest, ModulationMultipliesTheSourcesPerTexel)
{
    constexpr UINT kSize = 8;
    std::vector<uint32_t> first(kSize * kSize);
    std::vector<uint32_t> second(kSize * kSize);
    for (UINT i = 0; i < kSize * kSize; ++i) {
        // Index i runs from 0 to 63, so i × 4 peaks at 252 and 255 − i × 3 bottoms at 66, which
        // keeps every channel inside its byte.
        first[i] = 0xFF000000u | (i * 4u) << 16 | (255u - i * 3u) << 8 | (i * 37u % 256u);
        second[i] = 0xFF000000u | (255u - i * 2u) << 16 | (i * 4u) << 8 | (i * 91u % 256u);
    }
    IDirect3DTexture9* target = MakeTarget(kSize, kSize);
    TextureMixer mixer(MakeTexture(kSize, kSize, first), MakeTexture(kSize, kSize, second), target);
    ASSERT_EQ(mixer.Render(device), S_OK);
    ASSERT_EQ(mixer.GetTechnique(), 1);
    const std::vector<uint32_t> mixed = ReadTexture(target);
    int worst = 0;
    // The quad has no half-pixel offset: its top and left edges run through the centres of row 0 and
    // column 0, which the fill rule draws, so every texel is covered exactly once.
    for (UINT i = 0; i < kSize * kSize; ++i) {
        for (int shift : {0, 8, 16}) {
            const int expected =
                static_cast<int>(std::lround(Channel(first[i], shift) * Channel(second[i], shift) / 255.0));
            worst = std::max(worst, std::abs(Channel(mixed[i], shift) - expected));
        }
    }
    // The largest channel error across all texels may be one step.
    EXPECT_LE(worst, 1);
}

}  // namespace

// The screensaver's device set-up and frames: widescreen emulation, gamma, the frame limit, the frame's
// clears and texts, the loading screen and the command help, and what the clean-up stores.
#include <cmath>

#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverLayout.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/RenderToTexture.h"
#include "Scene/Model/Mesh.h"
#include "ScreensaverFixture.h"
#include "Support/FakeClock.h"
#include "Support/HeadlessDevice.h"
#include "Support/HeadlessDrawing.h"
#include "Support/RecordingXVideo.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Sound/SoundDevice.h"

namespace ScreensaverTests {
namespace {

using Platform::SRecordedCall;

// Builds a viewport at the origin over the whole given size with the full 0 to 1 depth range, as a
// device's default viewport is.
D3DVIEWPORT9 Viewport(DWORD width, DWORD height)
{
    return D3DVIEWPORT9{0, 0, width, height, 0.0f, 1.0f};
}

// Expected boxes follow from the monitor's physical shape: at 1280x1024 on a 4:3 monitor a
// full-width 1.6 picture takes (4/3)/1.6 of the height, 1024 x 0.833 = 853 rows, centred at (1024
// - 853) / 2 = 85; at 1920x1080 on 16:9 it takes 1.6/(16/9) = 0.9 of the width, 1728 columns from
// 96.
TEST(WidescreenGeometry, LetterAndPillarBoxesCorrectedForThePixelShape)
{
    // The expected emulated viewport, the aspect actually emulated and whether that aspect was
    // forced instead of the requested 1.6.
    struct SCase {
        DWORD width, height;
        float monitorAspect;
        DWORD x, y, boxWidth, boxHeight;
        float emulatedAspect;
        bool forced;
    };
    const SCase cases[] = {
        // 5:4 pixels of a 4:3 monitor: a letter box of 1.6, 853 rows high.
        {1280, 1024, 4.0f / 3.0f, 0, 85, 1280, 853, 1.6f, false},
        {1024, 768, 4.0f / 3.0f, 0, 64, 1024, 640, 1.6f, false},
        // Already wider than the emulated picture: a pillar box.
        {1920, 1080, 16.0f / 9.0f, 96, 0, 1728, 1080, 1.6f, false},
        // Wider than 3:1: a pillar box of 3:1, forced.
        {5760, 1080, 5760.0f / 1080.0f, 1260, 0, 3240, 1080, 3.0f, true},
    };
    for (const SCase& c : cases) {
        // Every case asks for 1.6; only the viewport and the monitor aspect change.
        const SWidescreenGeometry geometry =
            ComputeWidescreenGeometry(Viewport(c.width, c.height), c.monitorAspect, 1.6f);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(geometry.emulatedViewport.X, c.x);
        EXPECT_EQ(geometry.emulatedViewport.Y, c.y);
        EXPECT_EQ(geometry.emulatedViewport.Width, c.boxWidth);
        EXPECT_EQ(geometry.emulatedViewport.Height, c.boxHeight);
        EXPECT_FLOAT_EQ(geometry.emulatedAspect, c.emulatedAspect);
        EXPECT_EQ(geometry.forced, c.forced);
    }
}

// Leading blanks, a sign and trailing text are accepted; zero or negative numbers still count as
// parsed but fall back to the given default of 60, and text without a leading number is refused.
TEST(CustomFrameLimit, ALeadingNumberGivesTheLimitAndNoneKeepsIt)
{
    const std::pair<const char*, float> cases[] = {{"45", 45.0f}, {" +45fps", 45.0f}, {"0", 60.0f},
                                                   {"-3", 60.0f}, {"abc", -1.0f},     {"", -1.0f}};
    for (const auto& [text, expected] : cases) {
        // Starts at -1 so a refused parse can be seen to leave the output untouched.
        float limit = -1.0f;
        const bool parsed = ParseCustomFrameLimit(text, 60.0f, &limit);
        // A non-negative expected limit doubles as the expectation that parsing succeeds.
        EXPECT_EQ(parsed, expected >= 0.0f) << text;
        EXPECT_FLOAT_EQ(limit, expected) << text;
    }
}

// --- The set-up and frames on the recording device ---

TEST_F(ScreensaverFrameTest, EmulationFollowsTheAspectSettingAndWithdrawsTheWCommandOnWideMonitors)
{
    // For each resolution, aspect setting and command line: whether emulation is on, whether it
    // was forced, the resulting picture aspect and whether the W command is offered.
    struct SCase {
        UINT width, height;
        const char* aspect;
        const char* commandLine;
        bool emulation, forced;
        float pictureAspect;
        bool wCommand;
    };
    // With "2: 2" at 1280x1024 the picture takes 16:9 and W is withdrawn; "/w" turns emulation off
    // but keeps W; at 5760x1080 emulation is forced to 3:1 without counting as on, and W is
    // withdrawn.
    const SCase cases[] = {
        {1280, 1024, "2: 1", "", true, false, 1.6f, true},  {1280, 1024, "2: 2", "", false, false, 16.0f / 9.0f, false},
        {1280, 1024, "2: 4", "", true, false, 1.6f, true},  {1280, 1024, "2: 1", "/w", false, false, 4.0f / 3.0f, true},
        {5760, 1080, "2: 4", "", false, true, 3.0f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string("aspect ") + c.aspect + " " + c.commandLine + " " + std::to_string(c.width));
        // The settings are written before the fixture is rebuilt, and the expectations rely on
        // them being read by the new application.
        WriteSetting("MonitorAspectRatio", c.aspect);
        WriteSetting("WidescreenMode", "2: 1");
        TearDown();
        SetUp();
        CTestScreensaver& app = MakeDeviceApp(c.width, c.height, c.commandLine);
        app.InitDeviceObjects();
        EXPECT_EQ(app.m_bWidescreenEmulation, c.emulation);
        EXPECT_EQ(app.m_bEmulationForced, c.forced);
        EXPECT_FLOAT_EQ(app.m_fPictureAspect, c.pictureAspect);
        // W follows the case, S is offered only without a command line, and F1 is always offered
        // exactly once.
        const std::vector<uint32_t> keys = CommandKeys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), uint32_t('W')), c.wCommand ? 1 : 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), uint32_t('S')), c.commandLine[0] == '\0' ? 1 : 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), uint32_t(VK_F1)), 1);
    }
}

// A setting of 50 sends no ramp at all; 0 halves every entry, and 100 bends the curve with the
// exponent 1/1.5.
TEST_F(ScreensaverFrameTest, GammaFiftyLeavesTheRampAloneAndTheEndsScaleOrBend)
{
    struct SCase {
        const char* percent;
        bool set;
        // Maps an entry's input value, entry x 256, to the expected ramp value; for entry 32 the
        // input 8192 gives 4096 at 0 and 65535 x 0.125^(2/3) = 16384 at 100.
        double (*curve)(double entry);  // of an entry i found as i x 256
    };
    // The two curves meet at entry 128 (gamma 0.5 halves it, and squares its half), so entries on either
    // side tell them apart.
    const SCase cases[] = {
        {"2: 50", false, nullptr},
        {"2: 0", true, [](double entry) { return entry * 0.5; }},
        {"2: 100", true, [](double entry) { return 65535.0 * std::pow(entry / 65535.0, 1.0 / 1.5); }}};
    for (const SCase& c : cases) {
        WriteSetting("GammaControl", c.percent);
        TearDown();
        SetUp();
        CTestScreensaver& app = MakeDeviceApp(800, 600);
        app.InitDeviceObjects();
        SCOPED_TRACE(c.percent);
        const SRecordedCall* call = m_device->LastCall("SetGammaRamp");
        // The presence of the call is itself the expectation, so the ramp checks are skipped when
        // none was made.
        ASSERT_EQ(call != nullptr, c.set);
        if (call == nullptr)
            continue;
        // Argument 2 of SetGammaRamp is the ramp; the swap chain and the flags come before it.
        const D3DGAMMARAMP ramp = call->Record<D3DGAMMARAMP>(2);
        for (int entry : {32, 128, 224}) {
            const double expected = c.curve(entry * 256.0);
            // A tolerance of 1 allows for rounding the curve to whole 16-bit entries.
            EXPECT_NEAR(ramp.red[entry], expected, 1) << entry;
            EXPECT_NEAR(ramp.green[entry], expected, 1) << entry;
            EXPECT_NEAR(ramp.blue[entry], expected, 1) << entry;
        }
    }
}

// A number gives the limit, zero or negative falls back to 60, and unreadable or missing text
// keeps the preset 30; in wallpaper mode the preset always stays.
TEST_F(ScreensaverFrameTest, TheCustomFrameLimitAppliesOutsideWallpaperMode)
{
    const std::pair<const char*, float> cases[] = {
        {"45", 45.0f}, {"0", 60.0f}, {"-3", 60.0f}, {"abc", 30.0f}, {nullptr, 30.0f}};
    for (const auto& [text, limit] : cases) {
        // The switch is removed first so each case, the missing one above all, starts without it.
        DeleteRegistryValue(HKEY_LOCAL_MACHINE, kMakerKey, "CustomFPSLimit", true);
        if (text)
            WriteMakerSwitch("CustomFPSLimit", text);
        for (const char* commandLine : {"", "/w"}) {
            TearDown();
            SetUp();
            CTestScreensaver& app = MakeDeviceApp(800, 600, commandLine);
            // Preset before the set-up so an untouched limit shows as 30.
            app.m_fFrameLimit = 30.0f;
            app.InitDeviceObjects();
            EXPECT_FLOAT_EQ(app.m_fFrameLimit, commandLine[0] == '\0' ? limit : 30.0f)
                << (text ? text : "(missing)") << " " << commandLine;
        }
    }
}

// After the set-up the bias reads -0.00001 although it was zeroed, and later tuning changes reach
// both the bias and the mesh debug-normal length at once, with no further set-up.
TEST_F(ScreensaverFrameTest, TheMultipassDepthBiasAndTheDebugVectorsLengthFollowTheirTuningValues)
{
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    SetMultipassDepthBias(0.0f);
    app.m_Tuning.GetValueRef("Debug.VectorsLength") = 3.0f;
    app.InitDeviceObjects();
    EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.00001f);
    EXPECT_FLOAT_EQ(Mesh::GetDebugNormalLength(), 3.0f);
    app.m_Tuning.ChangeValue("MultipassDepthBias", -0.0002f);
    EXPECT_FLOAT_EQ(GetMultipassDepthBias(), -0.0002f);
    app.m_Tuning.ChangeValue("Debug.VectorsLength", 0.5f);
    EXPECT_FLOAT_EQ(Mesh::GetDebugNormalLength(), 0.5f);
}

// The timer speed value exists and is registered after the set-up, yet changing it to 4 leaves the
// global timer's speed as it was.
TEST_F(ScreensaverFrameTest, TheTimerSpeedIsTakenAndLeavesTheFrameClockAlone)
{
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    app.InitDeviceObjects();
    ASSERT_TRUE(app.m_Tuning.Exists("Debug.TimerSpeed"));
    EXPECT_TRUE(app.m_Tuning.GetLeaf("Debug.TimerSpeed").GetValue(0)->IsRegistered());
    ASSERT_NE(app.m_pGlobalTimer, nullptr);
    const double speed = app.m_pGlobalTimer->GetSpeed();
    app.m_Tuning.ChangeValue("Debug.TimerSpeed", 4.0f);
    EXPECT_EQ(app.m_pGlobalTimer->GetSpeed(), speed);
}

// With a 4:3 monitor at 1280x1024 the emulated box starts at row 85, as the geometry test above
// derives.
TEST_F(ScreensaverFrameTest, UnderEmulationTheBarsAreClearedToZeroAndTheSceneAreaToTheClearColour)
{
    WriteSetting("MonitorAspectRatio", "2: 1");
    WriteSetting("WidescreenMode", "2: 1");
    CTestScreensaver& app = MakeDeviceApp(1280, 1024);
    app.InitDeviceObjects();
    ASSERT_TRUE(app.m_bWidescreenEmulation);
    // ARGB; written as a decimal Clear argument it is 4281558681.
    app.m_ClearColor = 0xFF336699;
    // Drops the set-up's calls so only the frame's are checked.
    m_device->ClearCalls();
    app.RenderFrame();
    // Whole target to 0, the emulated viewport to the clear colour, and colour only from then on.
    std::vector<std::string> order;
    // Keeps the clears, the viewports and the colour-write state, each with its telling value: the
    // Clear colour (argument 3), the viewport's Y and the state's value.
    for (const SRecordedCall& call : m_device->Calls())
        if (call.method == "Clear" || call.method == "SetViewport" ||
            (call.method == "SetRenderState" && call.Arg(0) == D3DRS_COLORWRITEENABLE))
            order.push_back(call.method + (call.method == "Clear" ? " " + std::to_string(call.Arg(3))
                                           : call.method == "SetViewport"
                                               ? " " + std::to_string(call.Record<D3DVIEWPORT9>(0).Y)
                                               : " " + std::to_string(call.Arg(1))));
    // The value 7 enables red, green and blue writes only; the frame then sets the box viewport
    // once more for its drawing and restores the full one.
    const std::vector<std::string> expected = {"Clear 0",       "SetViewport 85",   "Clear 4281558681",
                                               "SetViewport 0", "SetRenderState 7", "SetViewport 85",
                                               "SetViewport 0"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(app.m_sceneRenders, 1);
    EXPECT_TRUE(app.m_bFirstFrameRendered);
}

// The frame-rate line is on only when the maker switch is "1" and the setting is on; a missing
// switch counts as off.
TEST_F(ScreensaverFrameTest, TheFrameRateLineOnlyWhenAllowedAndOn)
{
    struct SCase {
        const char* enable;
        const char* showFps;
        int shown;
    };
    const SCase cases[] = {{"1", "2: 1", 1}, {"1", "2: 0", 0}, {"0", "2: 1", 0}, {nullptr, "2: 1", 0}};
    for (const SCase& c : cases) {
        // Removed before each case so the missing-switch case really has none.
        DeleteRegistryValue(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", true);
        if (c.enable)
            WriteMakerSwitch("EnableShowFPS", c.enable);
        WriteSetting("ShowFPS", c.showFps);
        TearDown();
        SetUp();
        CTestScreensaver& app = MakeDeviceApp(800, 600);
        app.InitDeviceObjects();
        EXPECT_EQ(app.m_bShowFPS, c.shown) << (c.enable ? c.enable : "(missing)") << " " << c.showFps;
    }
}

// Only the emulation is marked as changed, so only WidescreenMode is stored; the frame-rate flag
// is set in memory without its changed flag and its setting stays "2: 0".
TEST_F(ScreensaverFrameTest, LeavingStoresOnlyWhatWasToggledAndLogsTheAverageOnlyAfterFrames)
{
    WriteSetting("ShowFPS", "2: 0");
    WriteSetting("WidescreenMode", "2: 0");
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    app.InitDeviceObjects();
    app.m_bShowFPS = 1;
    app.m_bWidescreenEmulation = true;
    app.m_bWidescreenChanged = true;
    // Two empty sound entries, to see that the clean-up copes with them.
    app.m_Sounds = {nullptr, nullptr};
    {
        // Scoped to the clean-up alone; no frames were rendered, so no average is logged.
        TestSupport::LogWatch log;
        app.DeleteResources();
        EXPECT_EQ(log.Text().find("Average FPS"), std::string::npos);
        EXPECT_NE(log.Text().find("Deleting resources completed"), std::string::npos);
    }
    std::string showFps, widescreen;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowFPS", &showFps, true);
    ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, "WidescreenMode", &widescreen, true);
    EXPECT_EQ(showFps, "2: 0");
    EXPECT_EQ(widescreen, "2: 1");
    // A second clean-up meets the emptied sound entries.
    app.DeleteSounds();
    // The clean-up keeps the entries and leaves them empty rather than removing them.
    EXPECT_EQ(app.m_Sounds, (std::vector<SoundObject*>{nullptr, nullptr}));
}

// The logged average counts frames over the elapsed time, not the mean of the samples: two frames
// over the interval advanced by 2000 give 1.0, while the lowest and highest come from the m_fFPS
// values seen at each frame, 20 and 30.
TEST_F(ScreensaverFrameTest, TheAverageFrameRateIsLoggedAfterFrames)
{
    TestSupport::FakeClock clock;
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    app.InitDeviceObjects();
    // Starts the measured span before the first frame.
    GetGlobalTimer()->Update();
    app.m_fFPS = 30.0f;
    app.RenderFrame();
    app.m_fFPS = 20.0f;
    app.RenderFrame();
    clock.Advance(2000);
    GetGlobalTimer()->Update();
    TestSupport::LogWatch log;
    app.DeleteResources();
    EXPECT_NE(log.Text().find("Average FPS: 1.0 (lowest: 20.0, highest: 30.0)"), std::string::npos) << log.Text();
}

// --- The loading screen ---

TEST_F(ScreensaverFrameTest, NothingIsDrawnWhenNoStepsAreExpected)
{
    // No loading total is set, so no step count, small or large, clears or presents anything.
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    m_device->ClearCalls();
    app.DrawLoadingScreen(1);
    app.DrawLoadingScreen(100000);
    EXPECT_EQ(m_device->CountCalls("Present"), 0u);
    EXPECT_EQ(m_device->CountCalls("Clear"), 0u);
}

// With ten steps expected, the step at 20 after the first is not presented and the one 60 later
// is; a step count past the total jumps straight to the full screen.
TEST_F(ScreensaverFrameTest, StepsWithinAFiftiethOfASecondPresentOnceAndTheFullScreenGoesIntoTheSplash)
{
    TestSupport::FakeClock clock;
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    // Same size as the back buffer, so the full screen can be kept whole in the splash target.
    app.m_pSplashTarget = new CRenderToTexture();
    ASSERT_EQ(app.m_pSplashTarget->Init(m_device, false, 800, 600, D3DFMT_UNKNOWN, nullptr), S_OK);
    app.m_nLoadingTotal = 10;
    m_device->ClearCalls();
    app.DrawLoadingScreen(1);
    clock.Advance(20);
    app.DrawLoadingScreen(1);
    EXPECT_EQ(m_device->CountCalls("Present"), 1u);
    clock.Advance(60);
    app.DrawLoadingScreen(1);
    EXPECT_EQ(m_device->CountCalls("Present"), 2u);
    // The 100 % screen right after: drawn at once, into the splash target, and only once; the call after it
    // only lets the logo go.
    const size_t clears = m_device->CountCalls("Clear");
    // Drawn at once although no time has passed since the last presented step.
    app.DrawLoadingScreen(100000);
    const size_t fullScreenClears = m_device->CountCalls("Clear");
    EXPECT_GT(fullScreenClears, clears);
    EXPECT_TRUE(app.m_Loading.logo);
    app.DrawLoadingScreen(100000);
    EXPECT_EQ(m_device->CountCalls("Present"), 2u);
    EXPECT_EQ(m_device->CountCalls("Clear"), fullScreenClears);
    EXPECT_FALSE(app.m_Loading.logo);
    // An even count means each switch to the splash target was followed by a switch back.
    EXPECT_EQ(m_device->CountCalls("SetRenderTarget") % 2, 0u);
    EXPECT_GE(m_device->CountCalls("SetRenderTarget"), 2u);
}

// On 1920x1080 at 16:9 the logo keeps its 640x320 size and is centred: left (1920 - 640) / 2 =
// 640, top (1080 - 320) / 2 = 380.
TEST_F(ScreensaverFrameTest, TheLogoIsScaledByHeightOnWidePicturesAndByWidthOnNarrowOnes)
{
    CTestScreensaver& app = MakeDeviceApp(1920, 1080);
    app.m_fPictureAspect = 16.0f / 9.0f;
    RECT rect = app.LogoRectangle(640, 320);
    EXPECT_EQ(rect.left, 640);
    EXPECT_EQ(rect.top, 380);
    EXPECT_EQ(rect.right - rect.left, 640);
    EXPECT_EQ(rect.bottom - rect.top, 320);
    // On a back buffer half as wide: the width decides, and the logo stays above 3/4 of the height.
    app.m_d3dsdBackBuffer.Width = 960;
    app.m_fPictureAspect = 1.0f;
    rect = app.LogoRectangle(640, 320);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 160);
    EXPECT_EQ(rect.left, 320);
    EXPECT_LE(rect.bottom, 810);
}

TEST_F(ScreensaverFrameTest, TheCommandListIsOnTheLoadingScreenOnlyOutsideWallpaperMode)
{
    for (const char* commandLine : {"", "/w"}) {
        TearDown();
        SetUp();
        CTestScreensaver& app = MakeDeviceApp(800, 600, commandLine);
        app.InitDeviceObjects();
        // A fresh loading state with one step, so the call draws even without any earlier step.
        app.m_nLoadingTotal = 1;
        app.m_nLoadingStep = 0;
        app.m_Loading = {};
        app.DrawLoadingScreen(1);
        // The percentage, and two texts a command in screensaver mode.
        const size_t expected = 1 + (commandLine[0] == '\0' ? 2 * app.m_Commands.size() : 0);
        EXPECT_EQ(app.m_Text.GetItemCount(), expected) << commandLine;
    }
}

// Without desktop windows the wallpaper's loading screen goes to the video overlay, as its frames do.
class OverlayLoadingScreenTest : public ScreensaverFrameTest {
protected:
    // Records what the program sends to the video overlay and says which adaptors it offers.
    TestSupport::RecordingXVideo m_xv;
};

TEST_F(OverlayLoadingScreenTest, TheLoadingScreenGoesToTheOverlayAndIsNotPresented)
{
    // A single adaptor on offer, so the wallpaper renderer can take the overlay.
    m_xv.adaptors = {{64, 1, true}};
    CTestScreensaver& app = MakeDeviceApp(640, 480, "/w");
    // The overlay path applies only without a desktop child window.
    ASSERT_FALSE(app.m_bDesktopChild);
    ASSERT_EQ(app.InitWallpaperRenderer(), S_OK);
    ASSERT_TRUE(app.IsOverlayWallpaperActive());
    app.m_nLoadingTotal = 10;
    m_device->ClearCalls();
    app.DrawLoadingScreen(1);
    EXPECT_EQ(m_device->CountCalls("Present"), 0u);
    // The picture is read back once from the render target instead of being presented.
    EXPECT_EQ(m_device->CountCalls("GetRenderTargetData"), 1u);
    // The screen's black corner, converted on the processor (this program has no overlay shader).
    EXPECT_EQ(m_xv.Row(0, 4), (std::vector<uint8_t>{128, 16, 128, 16}));
}

// --- The command help ---

TEST_F(ScreensaverFrameTest, HelpLinesFollowEachOtherAndASecondF1FadesThemAllOut)
{
    // Three described commands and one without a description; the help shows a label and a
    // description per described command.
    CTestScreensaver& app = MakeDeviceApp(800, 600);
    app.AddCommand(VK_F1, WM_KEYDOWN, "F1", "- Help", nullptr, VK_F1);
    app.AddCommand('X', WM_KEYDOWN, "X", "", nullptr, 'X');
    app.AddCommand('M', WM_KEYDOWN, "M", "- Mute", nullptr, 'M');
    app.AddCommand('P', WM_KEYDOWN, "P", "- Take a screenshot to Pictures", nullptr, 'P');
    CScreenMessageList& messages = CScreenMessageList::GetInstance();
    messages.Entries().clear();
    // Taken before drawing so each line's start can be measured from it.
    const float now = float(messages.Clock().GetTime());
    app.DrawCommandHelp();
    std::vector<CScreenMessageList::TEntry>& entries = messages.Entries();
    ASSERT_EQ(entries.size(), 6u);  // the command without a description is left out
    for (size_t line = 0; line < 3; ++line) {
        for (size_t part = 0; part < 2; ++part) {
            const CScreenMessageList::TEntry& entry = entries[line * 2 + part];
            EXPECT_NEAR(entry.startTime - now, 0.1f * float(line), 0.01f);
            EXPECT_NEAR(entry.duration, 7.0f - 0.25f * float(line), 1e-5f);
        }
    }
    // Three seconds later F1 again: every line is moved on to where its fade-out begins.
    const float lastEnd = entries[5].startTime + entries[5].duration;
    app.m_HelpClock.SetTime(3.0f);
    app.DrawCommandHelp();
    ASSERT_EQ(entries.size(), 6u);
    // With the help clock at 3 the shift is 6.25 - (3 - 0.55) - 0.25 = 3.55: the last line's end
    // moves from 6.7 to 3.15 after now and the help clock to 6.55.
    const float shift = 6.25f - (3.0f - (0.25f + 0.3f)) - 0.25f;
    EXPECT_NEAR(entries[5].startTime + entries[5].duration, lastEnd - shift, 0.01f);
    EXPECT_NEAR(app.m_HelpClock.GetTime(), 3.0 + shift, 0.01);
    // The message list is shared, so it is emptied for the tests after this one.
    messages.Entries().clear();
}

// --- Pictures on the headless device ---

TEST(ScreensaverLoadingPicture, ShowsTheLogoAndTheBar)
{
    TestSupport::TempFolder folder{"loading-picture"};
    // The settings of this test go to its own temporary folder.
    TestSupport::ScopedEnv registry{"QUILLMERE_REGISTRY_DIR", folder.File("registry").c_str()};
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = TestSupport::InstallHeadlessDevice(direct3D, 800, 600);
    // Needs a real headless OpenGL device; without one the test is skipped.
    if (device == nullptr)
        GTEST_SKIP() << "no headless OpenGL here";
    std::vector<uint32_t> pixels;
    {
        CTestScreensaver app("");
        app.m_pd3dDevice = device;
        app.m_d3dsdBackBuffer.Width = 800;
        app.m_d3dsdBackBuffer.Height = 600;
        app.m_fPictureAspect = 4.0f / 3.0f;
        app.InitFont();
        app.m_Text.SetFont(&app.m_Font);
        // One step of two, so the bar is half filled.
        app.m_nLoadingTotal = 2;
        app.DrawLoadingScreen(1);
        pixels = TestSupport::ReadRenderTarget(device);
        app.m_Text.Clear();
        app.m_Font.ReleaseTexture();
        app.m_Loading.logo.Reset();
        // Detached so the device stays in the test's hands for the release below.
        app.m_pd3dDevice = nullptr;
    }
    ASSERT_EQ(pixels.size(), 800u * 600u);
    // Masks off alpha, comparing colour only.
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 800 + size_t(x)] & 0xFFFFFF; };
    // Sum of the three channels, 0 to 765.
    const auto brightness = [](uint32_t rgb) { return int(rgb >> 16 & 0xFF) + int(rgb >> 8 & 0xFF) + int(rgb & 0xFF); };
    // The bar: filled half white, the rest in the track's grey.
    EXPECT_EQ(at(340, 499), 0xFFFFFFu);
    EXPECT_EQ(at(460, 499), 0x8C8C8Cu);
    // The logo in the middle, black around it.
    EXPECT_GT(brightness(at(400, 290)), 150);
    EXPECT_EQ(at(20, 20), 0u);
    // Bindings first, then the managers, then the device itself.
    TestSupport::UnbindAll(device);
    TestSupport::DestroyManagers();
    TestSupport::ReleaseHeadless(device, direct3D);
}

// The tuning panel shows only while both of its switches are on: a frame of the tuning text with them on
// shows its rows in the panel's corner, the same frame as shipped (both off) shows nothing there.
TEST(ScreensaverTuningPanel, AFrameShowsItOnlyWithBothSwitchesOn)
{
    // The cases vary only the two switches; the position and white colours make the panel's rows
    // visible wherever they are drawn.
    TestSupport::TempFolder folder{"tuning-panel"};
    TestSupport::ScopedEnv registry{"QUILLMERE_REGISTRY_DIR", folder.File("registry").c_str()};
    const std::pair<const char*, bool> cases[] = {
        {"Tuning.EnableDraw 1\nEnableControl 1\n", true},
        {"Tuning.EnableDraw 0\nEnableControl 0\n", false},
        {"Tuning.EnableDraw 1\nEnableControl 0\n", false},
    };
    for (const auto& [switches, shown] : cases) {
        SCOPED_TRACE(switches);
        IDirect3D9* direct3D = nullptr;
        IDirect3DDevice9* device = TestSupport::InstallHeadlessDevice(direct3D, 640, 480);
        // A skip inside the loop ends the whole test, not just this case.
        if (device == nullptr)
            GTEST_SKIP() << "no headless OpenGL here";
        const std::string text = std::string(switches) +
                                 "Tuning.Pos.x 40\nTuning.Pos.y 200\nTuning.Colors.Branches.r 1\n"
                                 "Tuning.Colors.Branches.g 1\nTuning.Colors.Branches.b 1\n"
                                 "Tuning.Colors.Path.r 1\nTuning.Colors.Path.g 1\nTuning.Colors.Path.b 1\n"
                                 "Water.Depth 5\nGrass.Height 2\n";
        std::vector<uint32_t> pixels;
        {
            CTestScreensaver app("");
            // Loaded with the disabled values kept, so the switches in the text take effect as
            // written.
            ASSERT_TRUE(app.m_Tuning.LoadFromFile(folder.Write("tuning.txt", text), 0,
                                                  TuningControl::CStructLoader::ModeKeepDisabled));
            app.m_pd3dDevice = device;
            app.m_d3dsdBackBuffer.Width = 640;
            app.m_d3dsdBackBuffer.Height = 480;
            // A fixed font scale keeps the text's size independent of the back buffer.
            app.m_fFontScale = 1.0f;
            app.InitFont();
            app.m_Text.SetFont(&app.m_Font);
            app.RenderFrame();
            pixels = TestSupport::ReadRenderTarget(device);
            app.m_Text.Clear();
            app.m_Font.ReleaseTexture();
            app.m_pd3dDevice = nullptr;
        }
        ASSERT_EQ(pixels.size(), 640u * 480u);
        // The rows start at the panel's position: its text is drawn right and below of it.
        int lit = 0;
        // The scanned area covers the panel's corner at x 40 and the rows right of and around it;
        // anything lit there counts.
        for (int y = 120; y < 300; ++y)
            for (int x = 40; x < 400; ++x)
                lit += (pixels[size_t(y) * 640 + size_t(x)] & 0xFFFFFF) != 0 ? 1 : 0;
        if (shown)
            EXPECT_GT(lit, 50);
        else
            EXPECT_EQ(lit, 0);
        // Each case releases its own device, so the next case installs a fresh one.
        TestSupport::UnbindAll(device);
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, direct3D);
    }
}

}  // namespace
}  // namespace ScreensaverTests

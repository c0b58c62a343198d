// The screensaver's settings: the defaults and the registry over them, the language, the maker's switches,
// the display mode of a monitor, texture filtering and render states, the font scale and texture sizes.
#include <sstream>

#include "ScreensaverFixture.h"
#include "Utils/TextTable.h"

namespace ScreensaverTests {
namespace {

std::string TreeText(CSettingsTree& tree)
{
    std::ostringstream text;
    tree.WriteToStream(text, "");
    return text.str();
}

size_t CountOf(const std::vector<std::string>& messages, const std::string& message)
{
    return size_t(std::count(messages.begin(), messages.end(), message));
}

// Each ReadSettings call on an empty registry logs the warning once, so two readings must leave
// exactly two copies of that line.
TEST_F(ScreensaverTest, AnEmptyRegistryGivesExactlyTheDefaultsAndOneWarningPerReading)
{
    CTestScreensaver& app = MakeApp();
    TestSupport::LogWatch log;
    app.ReadSettings();
    app.ReadSettings();
    EXPECT_EQ(CountOf(log.Messages(), "Warning: Can't load m_Settings!"), 2u);

    CSettingsTree expected;
    // These twelve names are the complete default set: comparing the rendered text means any extra
    // or missing name in the app's tree fails the test, not only a wrong value.
    const std::pair<const char*, int> defaults[] = {
        {"EnableMultiMonitorMode", 1},  {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},           {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},      {"WidescreenMode", 0},         {"HighQualityTextures", 1}};
    for (const auto& [name, value] : defaults)
        expected.GetValue(name) = CSettingsTree::TValue::FromInt(value);
    EXPECT_EQ(TreeText(app.m_Settings), TreeText(expected));
}

TEST_F(ScreensaverTest, StoredValuesReplaceDefaultsAndEachReadingStartsFromTheDefaults)
{
    WriteSetting("GammaControl", "2: 0");
    // CurMonitor is absent from the twelve defaults, so it shows how a name without a default
    // behaves across readings.
    WriteSetting("CurMonitor", "2: 1");
    CTestScreensaver& app = MakeApp();
    TestSupport::LogWatch log;
    app.ReadSettings();
    // A stored value means the settings key exists, so no warning is logged even though most names
    // are still missing from it.
    EXPECT_EQ(CountOf(log.Messages(), "Warning: Can't load m_Settings!"), 0u);
    EXPECT_EQ(app.GetIntSetting("GammaControl"), 0);
    EXPECT_EQ(app.GetIntSetting("CurMonitor"), 1);
    // ShowBlackScreens was never stored, so its default of 1 still shows through beside the stored
    // values.
    EXPECT_EQ(app.GetIntSetting("ShowBlackScreens"), 1);

    // A value gone from the registry falls back to its default on the next reading; names without a
    // default keep what they had.
    ASSERT_EQ(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "GammaControl", true), S_OK);
    app.ReadSettings();
    EXPECT_EQ(app.GetIntSetting("GammaControl"), 50);
    EXPECT_EQ(app.GetIntSetting("CurMonitor"), 1);
    // A setting that is not an integer reads as 0.
    WriteSetting("ShowBlackScreens", "3: yes");
    app.ReadSettings();
    EXPECT_EQ(app.GetIntSetting("ShowBlackScreens"), 0);
}

TEST_F(ScreensaverTest, TheLanguageIsTheExactStoredTag)
{
    // Only an exact tag of de, fr or ru is taken; an uppercase tag, a trailing space, a value
    // without its prefix, an unlisted language and a missing value all give "en".
    const std::pair<const char*, const char*> cases[] = {{"3: de", "de"}, {"3: fr", "fr"},  {"3: ru", "ru"},
                                                         {"3: DE", "en"}, {"3: de ", "en"}, {"de", "en"},
                                                         {"3: it", "en"}, {nullptr, "en"}};
    // One app serves every case with no ReadSettings in between, so GetLanguage must consult the
    // stored value each time it is called.
    CTestScreensaver& app = MakeApp();
    for (const auto& [stored, language] : cases) {
        if (stored != nullptr)
            WriteSetting("Language", stored);
        else
            DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "Language", true);
        // The stored text is printed with a failure so the case can be told apart; a missing value
        // prints as "(missing)".
        EXPECT_EQ(app.GetLanguage(), language) << (stored ? stored : "(missing)");
    }
}

TEST_F(ScreensaverTest, TheMakersSwitchesAndTheCommandLine)
{
    struct SCase {
        const char* commandLine;
        const char* showFps;  // null: not stored
        const char* vsync;
        bool wallpaper;
        bool fpsCommandOff;
        bool vsyncOn;
    };
    // Traced: only the exact text "1" for EnableShowFPS leaves the FPS command on, while "1 ",
    // "true" or nothing turn it off. VSync is on when its switch is absent or "1", and off for "0"
    // or "yes". The "/w" is found anywhere in the command line ("x/wy") but only in lowercase, and
    // wallpaper mode turns the FPS command off even when the switch is "1".
    const SCase cases[] = {
        {"", "1", nullptr, false, false, true},   {"", "1 ", "0", false, true, false},
        {"", "true", "1", false, true, true},     {"", nullptr, "yes", false, true, false},
        {"/w", "1", nullptr, true, true, true},   {"x/wy", "1", nullptr, true, true, true},
        {"/W", "1", nullptr, false, false, true}, {"/a", "1", nullptr, false, false, true},
    };
    for (const SCase& c : cases) {
        // The registry outlives each app, so both switches are cleared before a case writes its
        // own values.
        DeleteRegistryValue(HKEY_LOCAL_MACHINE, kMakerKey, "EnableShowFPS", true);
        DeleteRegistryValue(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", true);
        if (c.showFps)
            WriteMakerSwitch("EnableShowFPS", c.showFps);
        if (c.vsync)
            WriteMakerSwitch("EnableVSync", c.vsync);
        // Nothing is read after this call, so the switches and the command line are evidently
        // taken in when the app is made.
        CTestScreensaver& app = MakeApp(c.commandLine);
        SCOPED_TRACE(std::string("command line \"") + c.commandLine + "\"");
        EXPECT_EQ(app.m_bWallpaperMode, c.wallpaper);
        EXPECT_EQ(app.m_bFPSCommandOff, c.fpsCommandOff);
        EXPECT_EQ(app.m_bVSync, c.vsyncOn);
        // A wallpaper frame limit of 25 against 100000 otherwise, which effectively leaves the
        // screensaver uncapped.
        EXPECT_EQ(app.m_fFrameLimit, c.wallpaper ? 25.0f : 100000.0f);
    }
}

TEST_F(ScreensaverTest, TexturesAreHalvedWithoutReachingZeroWhenNotAtFullSize)
{
    struct SCase {
        int fullSize;
        UINT width, height, halvedWidth, halvedHeight;
    };
    // Traced with fullSize 0: each side is halved by integer division and held at no less than 1,
    // so 1x8 gives 1x4 and 3x2 gives 1x1. Any nonzero value, here 1 and 2, leaves both sides as
    // they were.
    const SCase cases[] = {{0, 1024, 512, 512, 256},  {0, 1, 8, 1, 4}, {0, 1, 1, 1, 1}, {0, 3, 2, 1, 1},
                           {1, 1024, 512, 1024, 512}, {1, 1, 1, 1, 1}, {2, 7, 5, 7, 5}};
    CTestScreensaver& app = MakeApp();
    for (const SCase& c : cases) {
        // An int, not a bool, is stored, so the value 2 checks that any nonzero value counts as
        // full size.
        app.m_bFullSizeTextures = c.fullSize;
        UINT width = c.width, height = c.height;
        // The call goes through the CTextureSizeModifier base, and every case uses the same
        // texture name, so only the size flag and the dimensions vary.
        static_cast<Map::CTextureSizeModifier&>(app).ModifyTextureSize("Grass.dds", width, height);
        EXPECT_EQ(width, c.halvedWidth) << c.fullSize << " " << c.width << "x" << c.height;
        EXPECT_EQ(height, c.halvedHeight) << c.fullSize << " " << c.width << "x" << c.height;
    }
}

// --- With the recording Direct3D object ---

class ScreensaverDeviceTest : public ScreensaverTest {
protected:
    // The second adapter is a copy of the first with a 1280x1024 desktop, which the display-mode
    // cases expect for monitor 1.
    void SetUp() override
    {
        ScreensaverTest::SetUp();
        m_d3d = new Platform::CRecordingDirect3D();
        Platform::SRecordingAdapter second = m_d3d->Adapters()[0];
        second.desktopMode = {1280, 1024, 60, D3DFMT_X8R8G8B8};
        m_d3d->Adapters().push_back(second);
    }
    void TearDown() override
    {
        // The app's pointer to the fixture's Direct3D object is cleared before that object is
        // released, so the app destroyed just after is not left pointing at it.
        if (m_app)
            m_app->m_pD3D = nullptr;
        m_d3d->Release();
        m_app.reset();
        TestSupport::DestroyManagers();
        ScreensaverTest::TearDown();
    }

    // m_pD3D must be set before EnumerateAdapters, because enumeration walks the adapters of that
    // recording object.
    CTestScreensaver& MakeEnumeratedApp(const std::string& commandLine = "")
    {
        CTestScreensaver& app = MakeApp(commandLine);
        app.m_pD3D = m_d3d;
        app.EnumerateAdapters();
        return app;
    }

    // The width and height of the mode the adapter's current device selected.
    static std::pair<DWORD, DWORD> SelectedMode(CTestScreensaver& app, DWORD adapter)
    {
        // Depends on an enumerated app: the adapter's currentDevice picks the device record, and
        // that device's currentMode picks the mode.
        const SDeviceRecord& device = app.m_Adapters[adapter].devices[app.m_Adapters[adapter].currentDevice];
        return {device.modes[device.currentMode].width, device.modes[device.currentMode].height};
    }

    Platform::CRecordingDirect3D* m_d3d = nullptr;
};

TEST_F(ScreensaverDeviceTest, TheDisplayModeOfAMonitorComesFromItsNumberedSettingsThenTheGeneralOnes)
{
    struct SCase {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* commandLine;
        std::pair<DWORD, DWORD> mode;
        const char* logLine;
    };
    const SCase cases[] = {
        // Monitor 1's numbered value unset, the general one set: the desktop's mode.
        {{{"UseDesktopRes", "2: 1"}}, "", {1280, 1024}, "Setting desktop resolution: 1280x1024xD3DFMT_X8R8G8B8"},
        // The numbered value wins; its own width is used, else the general width.
        {{{"UseDesktopRes", "2: 1"},
          {"UseDesktopRes1", "2: 0"},
          {"ModeWidth1", "2: 800"},
          {"ModeHeight", "2: 600"},
          {"ModeFormat", "2: 22"}},
         "",
         {800, 600},
         "Setting video mode: 800x600xD3DFMT_X8R8G8B8"},
        {{{"UseDesktopRes1", "2: 0"}, {"ModeWidth", "2: 1024"}, {"ModeHeight1", "2: 768"}, {"ModeFormat1", "2: 22"}},
         "",
         {1024, 768},
         "Setting video mode: 1024x768xD3DFMT_X8R8G8B8"},
        // Wallpaper mode always takes the desktop's mode, yet says so only when the setting does.
        {{{"ModeWidth", "2: 800"}, {"ModeHeight", "2: 600"}, {"ModeFormat", "2: 22"}},
         "/w",
         {1280, 1024},
         "Setting video mode: 1280x1024xD3DFMT_X8R8G8B8"},
    };
    for (const SCase& c : cases) {
        // Removing the registry file under the test folder gives every case an empty registry.
        std::filesystem::remove_all(m_Folder.File("registry"));
        for (const auto& [name, value] : c.settings)
            WriteSetting(name, value);
        CTestScreensaver& app = MakeEnumeratedApp(c.commandLine);
        app.ReadSettings();
        // The log watch starts after ReadSettings, so only the lines logged by SetupDisplayMode
        // are counted.
        TestSupport::LogWatch log;
        app.SetupDisplayMode(1);
        EXPECT_EQ(SelectedMode(app, 1), c.mode) << c.logLine;
        // The expected line has to appear exactly once, not merely somewhere in the log.
        EXPECT_EQ(CountOf(log.Messages(), c.logLine), 1u) << log.Text();
    }
}

TEST_F(ScreensaverDeviceTest, FilteringFollowsTheCapabilitiesTheSwitchAndTheChip)
{
    // Every point, linear and anisotropic cap for magnification and minification, plus the point
    // and linear mip caps.
    constexpr DWORD kAll = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                           D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    constexpr DWORD kPoint = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    constexpr DWORD kUnchanged = 0xFFFF;  // the filter the device had
    struct SCase {
        DWORD filterCaps;
        bool mipMaps;
        const char* disableAnisotropic;
        DWORD deviceId;
        DWORD mag, min, mip;
    };
    // Traced: with all caps and no switch, mag and min go anisotropic and mip goes linear. A
    // switch of "2: 1" drops them to linear. Device ids 0x0028 and 0x00A0 keep anisotropic but
    // take a point mip filter. Without mipmap caps the mip filter stays as it was, point-only caps
    // give point everywhere, and no caps leave all three unchanged.
    const SCase cases[] = {
        {kAll, true, nullptr, 0x1234, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {kAll, true, "2: 1", 0x1234, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {kAll, true, "2: 0", 0x0028, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {kAll, true, nullptr, 0x00A0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {kAll, false, nullptr, 0x1234, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, kUnchanged},
        {kPoint, true, nullptr, 0x1234, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {0, true, nullptr, 0x1234, kUnchanged, kUnchanged, kUnchanged},
    };
    for (const SCase& c : cases) {
        std::filesystem::remove_all(m_Folder.File("registry"));
        if (c.disableAnisotropic)
            WriteSetting("DisableAnisotropicFiltering", c.disableAnisotropic);
        // The device id is set before the app is made, so enumeration picks up this case's chip.
        m_d3d->Adapters()[0].identifier.DeviceId = c.deviceId;
        CTestScreensaver& app = MakeEnumeratedApp();
        app.ReadSettings();
        // The caps are overwritten after enumeration, so ApplyTextureFiltering works from
        // m_d3dCaps rather than from what the adapter reported.
        app.m_d3dCaps.TextureFilterCaps = c.filterCaps;
        app.m_d3dCaps.TextureCaps = c.mipMaps ? D3DPTEXTURECAPS_MIPMAP : 0;
        Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        // A snapshot taken before the call, so states expected to stay unchanged are compared
        // against what the device already held.
        const auto before = device->State().samplerStates;
        app.ApplyTextureFiltering();
        // Stage 7 is checked alongside stage 0, so the filters must be set on stages beyond the
        // first.
        for (DWORD stage : {0u, 7u}) {
            const auto& states = device->State().samplerStates[stage];
            const auto expect = [&](DWORD wanted, D3DSAMPLERSTATETYPE type) {
                return wanted == kUnchanged ? before[stage][type] : wanted;
            };
            SCOPED_TRACE("case with device id " + std::to_string(c.deviceId) + ", stage " + std::to_string(stage));
            EXPECT_EQ(states[D3DSAMP_MAGFILTER], expect(c.mag, D3DSAMP_MAGFILTER));
            EXPECT_EQ(states[D3DSAMP_MINFILTER], expect(c.min, D3DSAMP_MINFILTER));
            EXPECT_EQ(states[D3DSAMP_MIPFILTER], expect(c.mip, D3DSAMP_MIPFILTER));
        }
        device->Release();
        // Each case installs a fresh recording device, so the managers are torn down before the
        // next case installs its own.
        TestSupport::DestroyManagers();
    }
}

TEST_F(ScreensaverDeviceTest, TheFifteenRenderStatesAndTheMipLevelsAreSet)
{
    CTestScreensaver& app = MakeEnumeratedApp();
    // The tuning value is defined with a default of 5 and then set to 3, so mip levels of 3 show
    // the set value is used, not the default.
    app.m_Tuning.DefineValue(5.0f, "MipMapNumber") = 3.0f;
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    app.ApplyTextureFiltering();
    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {{D3DRS_NORMALIZENORMALS, TRUE},
                                                             {D3DRS_DITHERENABLE, FALSE},
                                                             {D3DRS_SPECULARENABLE, FALSE},
                                                             {D3DRS_ZENABLE, D3DZB_TRUE},
                                                             {D3DRS_LIGHTING, TRUE},
                                                             {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                             {D3DRS_ALPHABLENDENABLE, TRUE},
                                                             {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                             {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                             {D3DRS_FOGENABLE, FALSE},
                                                             {D3DRS_CLIPPING, TRUE},
                                                             {D3DRS_RANGEFOGENABLE, TRUE},
                                                             {D3DRS_ALPHATESTENABLE, TRUE},
                                                             {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                             {D3DRS_ALPHAREF, 0}};
    for (const auto& [state, value] : expected)
        EXPECT_EQ(device->State().renderStates[state], value) << "render state " << state;
    // All four map kinds take their mip level count from that one tuning value.
    EXPECT_EQ(DiffuseMap::GetMipLevels(), 3u);
    EXPECT_EQ(DiffuseAlphaMap::GetMipLevels(), 3u);
    EXPECT_EQ(LightMap::GetMipLevels(), 3u);
    EXPECT_EQ(AlphaMap::GetMipLevels(), 3u);
    device->Release();
}

TEST_F(ScreensaverDeviceTest, TheTextScaleFollowsTheBackBufferWidth)
{
    // Traced: a width up to 640 gives 1.5, 641 to 800 gives 1.35, 1024 gives 1.2 and 1280 gives
    // 1.1; wider buffers get 1.0. The scale is m_fScaleY times 15 over the line height times this
    // factor, so a line height of 20 at 1024 gives 1.25*15/20*1.2 = 1.125.
    const std::pair<DWORD, float> cases[] = {{640, 1.5f},  {641, 1.35f}, {800, 1.35f}, {1024, 1.2f},
                                             {1280, 1.1f}, {1281, 1.0f}, {1920, 1.0f}};
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    CTestScreensaver& app = MakeApp();
    for (const auto& [width, factor] : cases) {
        app.m_d3dsdBackBuffer.Width = width;
        // Set on every pass so the expected value is always built from a known 1.25.
        app.m_fScaleY = 1.25f;
        app.InitFont();
        // The expected scale divides by the line height, so a font that failed to load would make
        // the check meaningless.
        ASSERT_GT(app.m_Font.GetLineHeight(), 0) << "the font resource did not load";
        EXPECT_FLOAT_EQ(app.m_fFontScale, 1.25f * 15.0f / float(app.m_Font.GetLineHeight()) * factor) << width;
    }
    EXPECT_EQ(app.m_pCurrentFont, &app.m_Font);
    // InitFont also picks the main font and a fully opaque text colour whose red channel is
    // 110/255.
    EXPECT_FLOAT_EQ(app.m_TextColor.r, 110.0f / 255.0f);
    EXPECT_FLOAT_EQ(app.m_TextColor.a, 1.0f);
    // The font's texture is released before the recording device that created it.
    app.m_Font.ReleaseTexture();
    device->Release();
}

}  // namespace
}  // namespace ScreensaverTests

// The adapters' mode lists, the monitor, video-mode and aspect-ratio lists, and their handlers.
#include "SettingsFixture.h"

namespace SettingsTests {
namespace {

// The desktop mode used for most adapters: 1920 x 1080 at 60 Hz, X8R8G8B8.
const D3DDISPLAYMODE kFullHd{1920, 1080, 60, D3DFMT_X8R8G8B8};

// Formats each mode as "WxH/F" with the D3DFORMAT value as a number, so X8R8G8B8 appears as 22 and
// R5G6B5 as 23.
std::vector<std::string> ModeTexts(const TDeviceInfo& device)
{
    std::vector<std::string> texts;
    for (const TModeInfo& mode : device.modes)
        texts.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "/" +
                        std::to_string(int(mode.format)));
    return texts;
}

class DisplayOptionsTest : public SettingsTest {
protected:
    // Loads the settings and lists the adapters, as the dialog does when it opens.
    void Open()
    {
        // Settings are loaded before enumeration, because enumeration resets a CurMonitor that is
        // out of range.
        dialog.LoadSettings();
        ASSERT_EQ(dialog.EnumerateDisplayModes(), S_OK);
    }
    // Reads the value held in the dialog's settings tree, not the value in the store.
    int Setting(const std::string& name) { return dialog.Settings().GetValue(name).GetInt(); }
};

TEST_F(DisplayOptionsTest, ModeListsAreDistinctLargeEnoughAndSorted)
{
    std::vector<D3DDISPLAYMODE> first = Modes({{800, 600}, {1280, 720}, {1920, 1080}, {1280, 1024}});
    // The same size at a second refresh rate must show up only once in the list.
    first.push_back({1280, 720, 75, D3DFMT_X8R8G8B8});  // another refresh rate of a listed size
    for (const D3DDISPLAYMODE& small : Modes({{320, 240}, {640, 400}, {512, 768}}))
        first.push_back(small);
    for (const D3DDISPLAYMODE& mode : Modes({{1024, 768}}, D3DFMT_R5G6B5))
        first.push_back(mode);  // 16-bit modes are not offered beside 32-bit ones
    const std::vector<D3DDISPLAYMODE> sixteenBitOnly = Modes({{1024, 768}, {640, 480}}, D3DFMT_R5G6B5);
    const std::vector<D3DDISPLAYMODE> tooSmall = Modes({{320, 240}, {800, 400}});
    UseAdapters({MakeAdapter(1, kFullHd, first), MakeAdapter(2, kFullHd, tooSmall),
                 MakeAdapter(3, {1024, 768, 60, D3DFMT_R5G6B5}, sixteenBitOnly)});
    Open();

    // Adapter 2 has only modes the test treats as too small, so the two listed adapters are the
    // first and third.
    ASSERT_EQ(dialog.Adapters().size(), 2u);
    ASSERT_EQ(dialog.Monitors().size(), 2u);
    // Sorted by width and then height, both largest first. 320x240, 640x400 and 512x768 are
    // dropped, and so is 16-bit 1024x768, because this adapter has 32-bit modes.
    EXPECT_EQ(ModeTexts(dialog.Adapters()[0].devices[0]),
              (std::vector<std::string>{"1920x1080/22", "1280x1024/22", "1280x720/22", "800x600/22"}));
    // An adapter with only 16-bit modes keeps them; 640x480 passes the size check here, while
    // 800x400 on adapter 2 did not.
    EXPECT_EQ(ModeTexts(dialog.Adapters()[1].devices[0]), (std::vector<std::string>{"1024x768/23", "640x480/23"}));
    // The adapter with only small modes is left out, monitor and all.
    EXPECT_EQ(dialog.Monitors()[0].monitorName, "Monitor 1");
    EXPECT_EQ(dialog.Monitors()[1].monitorName, "Monitor 3");
    EXPECT_EQ(dialog.Monitors()[1].adapterDescription, "Adapter 3");
    const TModeInfo& mode = dialog.Adapters()[0].devices[0].modes[0];
    EXPECT_EQ(mode.behavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(mode.depthStencilFormat, D3DFMT_D32);
}

// The monitor list of the display devices: every desktop monitor, with the listed adapter of its device
// name or -1 for a device Direct3D lists no adapter of.
TEST_F(DisplayOptionsTest, TheDisplayDevicesGiveAMonitorListOfTheirOwn)
{
    const std::vector<D3DDISPLAYMODE> modes = Modes({{1920, 1080}});
    const std::vector<D3DDISPLAYMODE> tooSmall = Modes({{320, 240}});
    UseAdapters({MakeAdapter(1, kFullHd, modes), MakeAdapter(2, kFullHd, tooSmall), MakeAdapter(3, kFullHd, modes)});
    Open();
    ASSERT_EQ(dialog.Adapters().size(), 2u);
    // DISPLAY3 maps to index 1, not 2, because the dropped adapter shifts the later adapters down
    // in the list.
    EXPECT_EQ(dialog.FindAdapterByDeviceName("\\\\.\\DISPLAY3"), 1);
    EXPECT_EQ(dialog.FindAdapterByDeviceName("\\\\.\\DISPLAY2"), -1);

    // Rebuilds the monitor list from the display devices, which puts back the monitor whose
    // adapter was dropped, with adapter -1.
    dialog.BuildMonitorList();
    const struct {
        const char* name;
        int adapter;
        LONG left;
    } expected[] = {{"Monitor 1", 0, 0}, {"Monitor 2", -1, 1920}, {"Monitor 3", 1, 3840}};
    ASSERT_EQ(dialog.Monitors().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TMonitorInfo& monitor = dialog.Monitors()[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(monitor.monitorName, expected[i].name);
        EXPECT_EQ(monitor.adapterDescription, std::string("OpenGL on ") + expected[i].name);
        EXPECT_EQ(monitor.adapterIndex, expected[i].adapter);
        EXPECT_EQ(monitor.rect.left, expected[i].left);
        EXPECT_EQ(monitor.rect.right - monitor.rect.left, 1920);
        EXPECT_EQ(monitor.rect.bottom, 1080);
        EXPECT_NE(monitor.monitor, nullptr);
    }
}

TEST(DisplayFormats, BitsPerPixelOfTheDisplayFormats)
{
    // X1R5G5B5 counts as 16 bits, while A1R5G5B5 and UNKNOWN both give 0.
    const std::pair<D3DFORMAT, int> cases[] = {{D3DFMT_A8R8G8B8, 32}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_R5G6B5, 16},
                                               {D3DFMT_X1R5G5B5, 16}, {D3DFMT_A1R5G5B5, 0},  {D3DFMT_UNKNOWN, 0}};
    for (const auto& [format, bits] : cases)
        EXPECT_EQ(CSettingsDlg::GetFormatBitsPerPixel(format), bits) << int(format);
}

TEST_F(DisplayOptionsTest, ListsStopAtTheirLimitsAndAStaleMonitorResets)
{
    std::vector<D3DDISPLAYMODE> many;
    for (UINT i = 0; i < 150; ++i)
        many.push_back({640 + i, 480, 60, D3DFMT_X8R8G8B8});
    std::vector<Platform::SRecordingAdapter> adapters;
    for (int n = 1; n <= 12; ++n)
        adapters.push_back(MakeAdapter(n, kFullHd, many));
    UseAdapters(adapters);
    // With at most 9 monitors listed, valid indices are 0 to 8, so a stored 9 is out of range.
    Store("CurMonitor", "2: 9");
    Open();
    EXPECT_EQ(dialog.Monitors().size(), 9u);
    EXPECT_EQ(dialog.Adapters()[0].devices[0].modes.size(), 100u);
    // The first 100 distinct modes are kept, then sorted.
    EXPECT_EQ(dialog.Adapters()[0].devices[0].modes.front().width, 739u);
    EXPECT_EQ(Setting("CurMonitor"), 0);
    // Listing again starts afresh.
    ASSERT_EQ(dialog.EnumerateDisplayModes(), S_OK);
    EXPECT_EQ(dialog.Monitors().size(), 9u);
    EXPECT_EQ(dialog.Adapters().size(), 9u);

    // A monitor within the list stays.
    Store("CurMonitor", "2: 8");
    CFakeControls other;
    // A new dialog reads the stored value again; 8 is the last valid index and is kept.
    CSettingsDlg again(other);
    again.LoadSettings();
    ASSERT_EQ(again.EnumerateDisplayModes(), S_OK);
    EXPECT_EQ(again.Settings().GetValue("CurMonitor").GetInt(), 8);
}

TEST_F(DisplayOptionsTest, NoDirect3DOrNoUsableAdapterListsNothing)
{
    // With Direct3D reported missing, enumeration fails outright. A single adapter whose only mode
    // is 320x200 also fails and leaves no monitors, so the combos fill with nothing.
    direct3dMissing = true;
    EXPECT_EQ(dialog.EnumerateDisplayModes(), E_FAIL);
    direct3dMissing = false;
    UseAdapters({MakeAdapter(1, kFullHd, Modes({{320, 200}}))});
    EXPECT_EQ(dialog.EnumerateDisplayModes(), E_FAIL);
    EXPECT_TRUE(dialog.Monitors().empty());
    dialog.FillMonitorCombo();
    dialog.FillVideoModeCombo();
    EXPECT_TRUE(controls.Texts(kMonitorCombo).empty());
    EXPECT_TRUE(controls.Texts(kVideoModeCombo).empty());
}

TEST_F(DisplayOptionsTest, MultiMonitorEntriesStoreTheModeAndTheMonitor)
{
    UseAdapters({MakeAdapter(1, kFullHd, Modes({{1920, 1080}})), MakeAdapter(2, kFullHd, Modes({{1280, 1024}}))});
    Open();
    dialog.FillMonitorCombo();
    // Each monitor is listed once on its own and once as the master of multi-monitor mode. Their
    // item data are the index for the single entries and 1000 plus the index for the multi-monitor
    // ones.
    EXPECT_EQ(controls.Texts(kMonitorCombo),
              (std::vector<std::string>{"Monitor 1", "Monitor 2", "Multi-monitor: Monitor 1 master",
                                        "Multi-monitor: Monitor 2 master"}));
    EXPECT_TRUE(controls.enabled[kMonitorCombo]);
    // The defaults name monitor 0 in multi-monitor mode, which the combo shows.
    EXPECT_EQ(controls.SelectedData(kMonitorCombo), 1000);
    EXPECT_FALSE(controls.enabled[kBlankScreensCheck]);

    // Selecting 1001 turns on multi-monitor mode with monitor 1 as master, and the mode list
    // switches to that monitor's 1280 x 1024.
    ASSERT_TRUE(controls.SelectData(kMonitorCombo, 1001));
    dialog.OnMonitorSelEndOk();
    EXPECT_EQ(Setting("EnableMultiMonitorMode"), 1);
    EXPECT_EQ(Setting("CurMonitor"), 1);
    EXPECT_FALSE(controls.enabled[kBlankScreensCheck]);
    EXPECT_EQ(controls.Texts(kVideoModeCombo), (std::vector<std::string>{"1280 x 1024"}));

    ASSERT_TRUE(controls.SelectData(kMonitorCombo, 0));
    dialog.OnMonitorSelEndOk();
    EXPECT_EQ(Setting("EnableMultiMonitorMode"), 0);
    EXPECT_EQ(Setting("CurMonitor"), 0);
    // The blank-screens check is enabled only when a single monitor is chosen and more than one
    // exists.
    EXPECT_TRUE(controls.enabled[kBlankScreensCheck]);
}

TEST_F(DisplayOptionsTest, OneMonitorOffersNoChoice)
{
    UseAdapters({MakeAdapter(1, kFullHd, Modes({{1920, 1080}}))});
    Open();
    dialog.FillMonitorCombo();
    EXPECT_EQ(controls.Texts(kMonitorCombo), (std::vector<std::string>{"Monitor 1"}));
    EXPECT_FALSE(controls.enabled[kMonitorCombo]);
    EXPECT_FALSE(controls.enabled[kBlankScreensCheck]);
    // With one monitor the check is disabled but still checked.
    EXPECT_TRUE(controls.checked[kBlankScreensCheck]);
}

TEST_F(DisplayOptionsTest, ModeChoicesAreStoredPerMonitor)
{
    const std::vector<D3DDISPLAYMODE> modes = Modes({{1920, 1080}, {1280, 720}, {800, 600}});
    UseAdapters({MakeAdapter(1, kFullHd, modes), MakeAdapter(2, kFullHd, modes), MakeAdapter(3, kFullHd, modes)});
    // Per-monitor keys: monitor 0 uses the bare name and monitor n adds n, so the keys stored here
    // belong to monitor 2.
    Store("UseDesktopRes", "2: 0");
    Store("ModeWidth2", "2: 1280");
    Store("ModeHeight2", "2: 720");
    Store("ModeFormat2", "2: 22");
    Open();
    for (const auto& [monitor, suffix] : {std::pair<int, std::string>{0, ""}, {2, "2"}}) {
        dialog.Settings().GetValue("CurMonitor") = CSettingsTree::TValue::FromInt(monitor);
        dialog.FillVideoModeCombo();
        EXPECT_EQ(controls.Texts(kVideoModeCombo),
                  (std::vector<std::string>{"1920 x 1080", "1280 x 720", "800 x 600"}));
        EXPECT_TRUE(controls.enabled[kVideoModeCombo]);
        // Item data 2 is the third entry, 800 x 600; choosing it writes that monitor's keys.
        ASSERT_TRUE(controls.SelectData(kVideoModeCombo, 2));
        dialog.OnVideoModeSelEndOk();
        EXPECT_EQ(Setting("ModeWidth" + suffix), 800) << monitor;
        EXPECT_EQ(Setting("ModeHeight" + suffix), 600) << monitor;
        EXPECT_EQ(Setting("ModeFormat" + suffix), 22) << monitor;
    }
    // Monitor 2's stored mode was selected when its list was filled.
    EXPECT_EQ(dialog.Adapters()[2].devices[0].currentMode, 2u);
    // Monitor 1 was never chosen, so no key of its own was created.
    EXPECT_FALSE(dialog.Settings().Exists("ModeWidth1", CSettingsTree::TValue::kInt));
}

TEST_F(DisplayOptionsTest, TheModeTheListShowsIsTheModeOkSaves)
{
    // Neither monitor offers the default 800 x 600 of an unknown adapter.
    const std::vector<D3DDISPLAYMODE> modes = Modes({{1280, 720}, {1024, 768}});
    UseAdapters({MakeAdapter(1, kFullHd, modes), MakeAdapter(2, kFullHd, modes)});
    for (const auto& [monitor, suffix] : {std::pair<int, std::string>{0, ""}, {1, "1"}}) {
        SCOPED_TRACE(monitor);
        Store("CurMonitor", "2: " + std::to_string(monitor));
        // ModeWidth is stored again as 800 on each pass, so after the monitor-1 pass it still
        // holds 800; that pass saved only the keys suffixed with 1.
        Store("ModeWidth", "2: 800");
        Store("ModeHeight", "2: 600");
        CFakeControls shown;
        CSettingsDlg fresh(shown);
        fresh.OnInitDialog();
        // 800 x 600 is not in the list, so the combo falls back to its first entry, and OnOK saves
        // that entry, 1280 x 720.
        ASSERT_EQ(shown.GetComboSelection(kVideoModeCombo), 0);
        EXPECT_EQ(shown.Texts(kVideoModeCombo)[0], "1280 x 720");
        ASSERT_TRUE(fresh.OnOK());
        EXPECT_EQ(StoredValue("ModeWidth" + suffix), "2: 1280");
        EXPECT_EQ(StoredValue("ModeHeight" + suffix), "2: 720");
        EXPECT_EQ(StoredValue("ModeFormat" + suffix), "2: 22");
    }
    EXPECT_EQ(StoredValue("ModeWidth"), "2: 800") << "monitor 0's own mode stays";

    // With the desktop's mode in use the list shows that mode, and the stored one is left; once the list
    // is in use again, what it shows is saved.
    Store("CurMonitor", "2: 0");
    Store("UseDesktopRes", "2: 1");
    Store("ModeWidth", "2: 800");
    Store("ModeHeight", "2: 600");
    Open();
    dialog.FillVideoModeCombo();
    // While the desktop mode is in use, filling the list leaves the stored 800 unchanged.
    EXPECT_EQ(Setting("ModeWidth"), 800);
    controls.SetChecked(kUseDesktopResCheck, false);
    dialog.OnUseDesktopResClicked();
    EXPECT_EQ(controls.SelectedData(kVideoModeCombo), 0);
    // Unchecking selects entry 0, because 800 x 600 is not listed, and writes 1280 x 720 straight
    // to the settings.
    EXPECT_EQ(Setting("ModeWidth"), 1280);
    EXPECT_EQ(Setting("ModeHeight"), 720);
}

TEST_F(DisplayOptionsTest, UseDesktopSettingsSelectsTheDesktopModeAndBack)
{
    UseAdapters({MakeAdapter(1, {1280, 720, 60, D3DFMT_X8R8G8B8}, Modes({{1920, 1080}, {1280, 720}, {800, 600}}))});
    Store("UseDesktopRes", "2: 0");
    Store("ModeWidth", "2: 800");
    Store("ModeHeight", "2: 600");
    Store("ModeFormat", "2: 22");
    Open();
    dialog.FillVideoModeCombo();
    // The stored 800 x 600 is entry 2 of the list.
    EXPECT_EQ(controls.SelectedData(kVideoModeCombo), 2);
    controls.SetChecked(kUseDesktopResCheck, true);
    dialog.OnUseDesktopResClicked();
    EXPECT_EQ(Setting("UseDesktopRes"), 1);
    EXPECT_FALSE(controls.enabled[kVideoModeCombo]);
    // Checking the box selects entry 1, the 1280 x 720 desktop mode, and disables the list.
    EXPECT_EQ(controls.SelectedData(kVideoModeCombo), 1);
    controls.SetChecked(kUseDesktopResCheck, false);
    dialog.OnUseDesktopResClicked();
    EXPECT_EQ(Setting("UseDesktopRes"), 0);
    EXPECT_TRUE(controls.enabled[kVideoModeCombo]);
    // Unchecking brings back the stored entry 2 rather than keeping the desktop mode.
    EXPECT_EQ(controls.SelectedData(kVideoModeCombo), 2);
}

TEST_F(DisplayOptionsTest, AspectRatioEntryOfTheStoredValue)
{
    UseAdapters({MakeAdapter(1, kFullHd, Modes({{1920, 1080}}))});
    Open();
    // Stored value, selected position.
    for (const auto& [stored, position] : {std::pair{4, 5}, {5, 4}, {0, 0}, {3, 3}, {7, 0}, {-1, 0}}) {
        controls.ResetCombo(kAspectRatioCombo);
        dialog.Settings().GetValue("MonitorAspectRatio") = CSettingsTree::TValue::FromInt(stored);
        dialog.FillAspectRatioCombo(kAspectRatioCombo);
        EXPECT_EQ(controls.GetComboSelection(kAspectRatioCombo), position) << stored;
    }
    EXPECT_EQ(controls.Texts(kAspectRatioCombo).front(), "5:4 (most LCDs 17-19\")");
    ASSERT_TRUE(controls.SelectData(kAspectRatioCombo, 2));
    // The setting takes the entry's item data, 2, not its position.
    dialog.OnAspectRatioSelEndOk();
    EXPECT_EQ(Setting("MonitorAspectRatio"), 2);
}

TEST_F(DisplayOptionsTest, WidescreenEmulationFitsNarrowScreensOnly)
{
    struct TCase {
        UINT width;
        UINT height;
        LPARAM aspect;
        bool enabled;
    };
    // The check is enabled for 1280 x 1024 and 1024 x 768 with aspect 4, and for 1920 x 1080 with
    // aspect 0 or 1. It is disabled for 1920 x 1200 and 1920 x 1080 with aspect 4, and for 1280 x
    // 1024 with aspect 2 or 5.
    const TCase cases[] = {
        {1280, 1024, 4, true}, {1920, 1200, 4, false}, {1920, 1080, 4, false}, {1024, 768, 4, true},
        {1920, 1080, 0, true}, {1920, 1080, 1, true},  {1280, 1024, 2, false}, {1280, 1024, 5, false},
    };
    for (const TCase& c : cases) {
        // Each case gets a new dialog, new controls and its own single adapter, whose desktop mode
        // is the case's size, so no selection carries over from one case to the next.
        CFakeControls fresh;
        CSettingsDlg model(fresh);
        UseAdapters({MakeAdapter(1, {c.width, c.height, 60, D3DFMT_X8R8G8B8}, Modes({{c.width, c.height}}))});
        model.LoadSettings();
        ASSERT_EQ(model.EnumerateDisplayModes(), S_OK);
        model.FillAspectRatioCombo(kAspectRatioCombo);
        ASSERT_TRUE(fresh.SelectData(kAspectRatioCombo, c.aspect));
        model.OnAspectRatioSelChange();
        EXPECT_EQ(fresh.enabled[kWidescreenCheck], c.enabled) << c.width << "x" << c.height << " aspect " << c.aspect;
    }
}

}  // namespace
}  // namespace SettingsTests

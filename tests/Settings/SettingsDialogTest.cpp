// The settings dialog's options, sound, music and quality controls: their labels, the rules that enable
// them, and what OK saves.
#include "D3DApplication/Autostart.h"
#include "SettingsFixture.h"
#include "Utils/TextTable.h"
#include "settings/ViewerLauncher.h"
#include "settings/ViewerNotice.h"

#include <sys/stat.h>

#include <filesystem>

namespace SettingsTests {
namespace {

// Fixture for the dialog tests with one display; the destructor restores English because a stored
// language can switch the shared language table.
class SettingsDialogTest : public SettingsTest {
protected:
    // A single 1280×1024 adapter whose only full-screen mode is its desktop size, so the dialog
    // sees one display and one mode.
    SettingsDialogTest() { UseAdapters({MakeAdapter(1, {1280, 1024, 60, D3DFMT_X8R8G8B8}, Modes({{1280, 1024}}))}); }
    // The language table is global and outlives the test, so selecting English again keeps a
    // German or French test from changing the texts that later tests expect.
    ~SettingsDialogTest() override { GetLanguageTable().SelectLanguage("en"); }
    // Reads the model in memory, not the stored key, so it shows what a handler changed before OK
    // saves anything.
    int Setting(const std::string& name) { return dialog.Settings().GetValue(name).GetInt(); }
    // Moves the trackbar as the user would.
    void Drag(int trackbar, int position)
    {
        // The position goes straight into the map, skipping SetTrackbar's clamp, and must be set
        // before OnHScroll, which reads the position back from the controls.
        controls.trackbars[trackbar].position = position;
        dialog.OnHScroll(trackbar);
    }
};

TEST_F(SettingsDialogTest, LabelsFollowTheTrackbarsAsTheyMove)
{
    // With this fixture's adapter the defaults are gamma in the middle, sounds at 100, music at 60
    // and the lowest quality, which the label calls Minimal.
    dialog.OnInitDialog();
    EXPECT_EQ(controls.texts[kGammaLabel], "Gamma control: 1.00");
    EXPECT_EQ(controls.texts[kSoundsLabel], "Sounds volume: 100%");
    EXPECT_EQ(controls.texts[kMusicLabel], "Music volume: 60%");
    EXPECT_EQ(controls.texts[kQualityLabel], "Graphics quality: Minimal");
    struct TCase {
        int trackbar;
        int position;
        const char* setting;
        int label;
        const char* text;
    };
    // Gamma's trackbar runs from 0.50 at position 0 to 1.50 at position 100, so 50 reads 1.00;
    // quality positions 0, 2 and 4 read Minimal, Middle and Maximal.
    const TCase cases[] = {
        {kGammaTrackbar, 0, "GammaControl", kGammaLabel, "Gamma control: 0.50"},
        {kGammaTrackbar, 100, "GammaControl", kGammaLabel, "Gamma control: 1.50"},
        {kSoundsTrackbar, 7, "SoundsVolumePercentage", kSoundsLabel, "Sounds volume: 7%"},
        {kSoundsTrackbar, 0, "SoundsVolumePercentage", kSoundsLabel, "Sounds volume: 0%"},
        {kMusicTrackbar, 35, "MusicVolumePercentage", kMusicLabel, "Music volume: 35%"},
        {kQualityTrackbar, 2, "GraphicsQuality", kQualityLabel, "Graphics quality: Middle"},
        {kQualityTrackbar, 4, "GraphicsQuality", kQualityLabel, "Graphics quality: Maximal"},
    };
    // The cases share one dialog and run in order, so each one checks only the trackbar it has
    // just moved.
    for (const TCase& c : cases) {
        Drag(c.trackbar, c.position);
        // The setting holds the raw trackbar position, not the value the label shows: gamma at 0
        // stays 0, not 0.50.
        EXPECT_EQ(Setting(c.setting), c.position) << c.text;
        EXPECT_EQ(controls.texts[c.label], c.text);
    }
}

TEST_F(SettingsDialogTest, TheInterfaceLanguageTranslatesTheLabels)
{
    // The language is stored before OnInitDialog because the dialog picks it up while
    // initializing; "3: " is the tag of a text value.
    Store("Language", "3: de");
    dialog.OnInitDialog();
    EXPECT_EQ(controls.texts[kQualityLabel], "Grafikqualität: Minimal");
    // The aspect-ratio combo's last entry is its autodetect choice, so its text shows that the
    // combo was also filled in the selected language.
    EXPECT_EQ(controls.Texts(kAspectRatioCombo).back(), "Automatisch erkennen") << "the German text of \"Autodetect\"";
}

TEST_F(SettingsDialogTest, VisitOpensTheMakersSiteInTheDialogsLanguage)
{
    const struct {
        const char* language;
        const char* address;
    } cases[] = {
        {"de", "https://de.quillmere.example.org?source=quillmere&url=settings_more"},
        {"fr", "https://fr.quillmere.example.org?source=quillmere&url=settings_more"},
        {"ru", "https://ru.quillmere.example.org?source=quillmere&url=settings_more"},
        {"en", "https://quillmere.example.org?source=quillmere&url=settings_more"},
    };
    // Each case initializes the dialog again so it reads the newly stored language, and clears the
    // recorded addresses so every case sees exactly one.
    for (const auto& c : cases) {
        Store("Language", std::string("3: ") + c.language);
        dialog.OnInitDialog();
        dialog.OnVisit();
        EXPECT_EQ(controls.opened, std::vector<std::string>{c.address}) << c.language;
        controls.opened.clear();
    }
}

TEST_F(SettingsDialogTest, ASiteThatCannotBeOpenedIsToldWithItsAddress)
{
    dialog.OnInitDialog();
    // The failure is set after OnInitDialog, so only OnVisit meets it; the message joins the
    // address with the reason the controls gave.
    controls.openFailure = "Operation not supported";
    dialog.OnVisit();
    ASSERT_EQ(controls.messages.size(), 1u);
    EXPECT_EQ(controls.messages[0].text,
              "The web site https://quillmere.example.org?source=quillmere&url=settings_more "
              "could not be opened: Operation not supported.");
    EXPECT_EQ(controls.messages[0].caption, "Error!");
    // With the reason cleared OpenAddress succeeds, and the count staying at one proves that a
    // success shows no message.
    controls.openFailure.clear();
    dialog.OnVisit();
    EXPECT_EQ(controls.messages.size(), 1u) << "an address that opens says nothing";
}

TEST_F(SettingsDialogTest, MusicAndPlaylistControlsFollowTheirRules)
{
    // Music is off and the playlist is on, so the playlist check must keep its mark even though
    // disabled music disables it.
    Store("DisableMusic", "2: 1");
    Store("UsePlaylist", "2: 1");
    dialog.OnInitDialog();
    EXPECT_TRUE(controls.checked[kUsePlaylistCheck]);
    EXPECT_FALSE(controls.enabled[kUsePlaylistCheck]);
    EXPECT_FALSE(controls.enabled[kEditPlaylistButton]);
    EXPECT_FALSE(controls.enabled[kMusicTrackbar]);
    // The music check shows the inverse of DisableMusic: stored 1 means unchecked.
    EXPECT_FALSE(controls.checked[kMusicCheck]);

    // Handlers read the check state back from the controls, so the mark is set first, as a click
    // would set it.
    controls.SetChecked(kMusicCheck, true);
    dialog.OnEnableMusic();
    EXPECT_EQ(Setting("DisableMusic"), 0);
    EXPECT_TRUE(controls.enabled[kUsePlaylistCheck]);
    EXPECT_TRUE(controls.enabled[kEditPlaylistButton]);
    EXPECT_TRUE(controls.enabled[kMusicTrackbar]);

    // The edit button follows the playlist check while music is on; turning the check off and then
    // on shows both directions.
    controls.SetChecked(kUsePlaylistCheck, false);
    dialog.OnUsePlaylist();
    EXPECT_EQ(Setting("UsePlaylist"), 0);
    EXPECT_FALSE(controls.enabled[kEditPlaylistButton]);
    controls.SetChecked(kUsePlaylistCheck, true);
    dialog.OnUsePlaylist();
    EXPECT_TRUE(controls.enabled[kEditPlaylistButton]);

    // Sounds work the same way: unchecking stores DisableSound 1 and disables both the trackbar
    // and its label.
    controls.SetChecked(kSoundsCheck, false);
    dialog.OnEnableSounds();
    EXPECT_EQ(Setting("DisableSound"), 1);
    EXPECT_FALSE(controls.enabled[kSoundsTrackbar]);
    EXPECT_FALSE(controls.enabled[kSoundsLabel]);
}

TEST_F(SettingsDialogTest, OptionsShowTheirStoredStateEvenWhenDisabled)
{
    // An aspect ratio of 2 disables the widescreen option, yet its check still shows the stored
    // WidescreenMode of 1.
    Store("MonitorAspectRatio", "2: 2");
    Store("WidescreenMode", "2: 1");
    Store("DisableOnMouseActivate", "2: 0");
    dialog.OnInitDialog();
    EXPECT_TRUE(controls.checked[kWidescreenCheck]);
    EXPECT_FALSE(controls.enabled[kWidescreenCheck]);
    // The exit-on-mouse-move check is the inverse of DisableOnMouseActivate: stored 0 shows
    // checked, and unchecking stores 1.
    EXPECT_TRUE(controls.checked[kExitOnMouseMoveCheck]);
    controls.SetChecked(kExitOnMouseMoveCheck, false);
    dialog.OnExitOnMouseMove();
    EXPECT_EQ(Setting("DisableOnMouseActivate"), 1);
    // A disabled option's handler still writes the model when it is called.
    controls.SetChecked(kWidescreenCheck, false);
    dialog.OnWidescreenMode();
    EXPECT_EQ(Setting("WidescreenMode"), 0);
}

TEST_F(SettingsDialogTest, GammaNeedsFullScreenGamma)
{
    // The adapter setup is copied first so each new configure can run it and then change only the
    // caps; the new lambda cannot call `configure`, which it replaces.
    const auto adapters = configure;
    for (const bool gamma : {true, false}) {
        configure = [adapters, gamma](Platform::CRecordingDirect3D& d3d) {
            adapters(d3d);
            // Only the full-screen gamma bit is set or cleared; every other Caps2 bit stays as the
            // recording object had it.
            d3d.Caps().Caps2 = gamma ? d3d.Caps().Caps2 | D3DCAPS2_FULLSCREENGAMMA
                                     : d3d.Caps().Caps2 & ~DWORD(D3DCAPS2_FULLSCREENGAMMA);
        };
        // A new model per case, so its OnInitDialog reads caps from a Direct3D object made with
        // this case's configure.
        CFakeControls fresh;
        CSettingsDlg model(fresh);
        model.OnInitDialog();
        EXPECT_EQ(fresh.enabled[kGammaTrackbar], gamma);
        EXPECT_EQ(fresh.enabled[kGammaLabel], gamma);
    }
}

TEST_F(SettingsDialogTest, OkWithoutChangesWritesTheWholeModelAndNotifies)
{
    // Pointing XDG_RUNTIME_DIR at the test folder lets the Listener below stand in for a running
    // viewer that the dialog notifies.
    const TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", m_folder.Path().c_str());
    std::filesystem::create_directory(m_folder.File("quillmere"));
    // The socket's folder is made owner-only before the socket is bound in it.
    chmod(m_folder.File("quillmere").c_str(), 0700);
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    dialog.OnInitDialog();
    // OK with no change still writes every setting that has a default, as the loop checks, and
    // sends the viewer "reload" followed by a newline.
    dialog.OnOK();
    for (const char* name :
         {"EnableMultiMonitorMode", "ShowBlackScreens", "ShowFPS", "GammaControl", "DisableOnMouseActivate",
          "SoundsVolumePercentage", "MusicVolumePercentage", "DisableSound", "DisableMusic", "MonitorAspectRatio",
          "WidescreenMode", "GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat"})
        EXPECT_NE(StoredValue(name), "") << name;
    // Settings without a default are written only once chosen.
    EXPECT_EQ(StoredValue("UsePlaylist"), "");
    EXPECT_EQ(StoredValue("CurMonitor"), "");
    EXPECT_EQ(viewer.Receive(), "reload\n");
}

TEST_F(SettingsDialogTest, ShowFpsFollowsItsCommandsCheck)
{
    Store("ShowFPS", "2: 1");
    dialog.OnInitDialog();
    // ShowFPS is shown by a command's check mark rather than by a dialog checkbox; a stored 1
    // starts it checked.
    EXPECT_TRUE(controls.checked[kShowFpsCommand]);
    // Unchecking first and then checking again proves that the handler writes both 0 and 1, rather
    // than keeping the stored 1.
    for (const bool check : {false, true}) {
        controls.SetChecked(kShowFpsCommand, check);
        dialog.OnShowFPS();
        EXPECT_EQ(Setting("ShowFPS"), check ? 1 : 0);
    }
}

TEST_F(SettingsDialogTest, AutostartCommandKeepsTheWallpapersEntryAsTheViewerDoes)
{
    // The entry found before each case: none, the viewer's entry shown, the viewer's entry hidden,
    // or an entry whose command starts another program.
    enum Before { kNoEntry, kOn, kHidden, kOtherProgram };
    const struct {
        const char* name;
        bool installed;
        Before before;
        bool checkedAtStart;  // what the dialog shows
        bool check;           // what the command is then given
        bool exists, hidden;  // the entry afterwards
        bool startsViewer;    // its command is the installed viewer's
    } cases[] = {
        {"turned on", true, kNoEntry, false, true, true, false, true},
        {"turned off keeps the entry, hidden", true, kOn, true, false, true, true, true},
        {"off without an entry leaves a hidden one", true, kNoEntry, false, false, true, true, true},
        {"a hidden entry shows unchecked and turns on", true, kHidden, false, true, true, false, true},
        {"another program's entry shows unchecked and is taken over", true, kOtherProgram, false, true, true, false,
         true},
        {"no viewer installed: nothing to start, nothing written", false, kNoEntry, false, true, false, false, false},
        {"no viewer installed: an entry is hidden", false, kOtherProgram, false, true, true, true, false},
    };
    const std::string folder = m_folder.File("app");
    // The viewer is a stub script made executable in the folder that AppPath names; a case counts
    // as installed when AppPath is that folder.
    const std::string viewer = m_folder.Write("app/" + std::string(kViewerFileName), "#!/bin/sh\n");
    chmod(viewer.c_str(), 0755);
    // The exact command line the dialog is expected to write; an entry counts as the viewer's only
    // when its exec equals this.
    const std::string viewerCommand = BuildAutorunCommandLine(viewer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "nowhere" folder holds no viewer, so those cases have nothing to start.
        Store("AppPath", c.installed ? folder : m_folder.File("nowhere"));
        const std::string path = GetAutostartEntryPath();
        // Each case starts from no entry; removing a missing file returns false without throwing.
        std::filesystem::remove(path);
        if (c.before != kNoEntry) {
            // The other program's command differs from viewerCommand, so a taken-over entry shows
            // itself by its exec changing to the viewer's.
            SAutostartEntry entry{c.before == kOtherProgram ? "\"/opt/other\" /w" : viewerCommand, c.before == kHidden};
            ASSERT_TRUE(WriteAutostartEntry(path, entry));
        }
        // A new model per case, since the dialog reads the entry while it initializes.
        CFakeControls fresh;
        CSettingsDlg model(fresh);
        model.OnInitDialog();
        EXPECT_EQ(fresh.checked[kAutostartCommand], c.checkedAtStart);
        fresh.SetChecked(kAutostartCommand, c.check);
        model.OnAutostart();
        SAutostartEntry after;
        // Whether the read succeeds must match whether an entry should exist; when there is none,
        // no fields are left to compare.
        ASSERT_EQ(ReadAutostartEntry(path, &after), c.exists);
        if (!c.exists)
            continue;
        EXPECT_EQ(after.hidden, c.hidden);
        EXPECT_EQ(after.exec == viewerCommand, c.startsViewer) << after.exec;
        // IsAutostartOn judges the entry on disk against the given command, so it is on only when
        // the viewer is installed and the entry is shown.
        EXPECT_EQ(CSettingsDlg::IsAutostartOn(viewerCommand), c.installed && !c.hidden);
    }
}

}  // namespace
}  // namespace SettingsTests

// The settings dialog's window on the private X server: what the user changes reaches the model, OK
// saves it and tells the viewers, Cancel and the close box leave everything as it was.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "GtkDriver.h"
#include "SettingsFixture.h"
#include "settings/ProgramIcon.h"
#include "settings/SettingsWindow.h"

// Xlib comes after the test framework, whose names its macros would replace.
#include <gdk/gdkx.h>

namespace SettingsTests {
namespace {

// Fixture for every test of the dialog: it needs a working GTK display, a single fake adapter, and
// a private channel folder under the test's folder where a Listener can stand in for a running
// viewer.
class SettingsWindowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        std::string reason;
        // Without a usable display the test is skipped rather than failed, with GtkReady's reason
        // attached.
        if (!GtkReady(&reason))
            GTEST_SKIP() << reason;
        // One monitor whose desktop mode is 1280 x 1024 at 60 Hz and which offers 1280 x 1024 and
        // 800 x 600; tests that need other hardware call UseAdapters again before DoModal.
        UseAdapters({MakeAdapter(1, {1280, 1024, 60, D3DFMT_X8R8G8B8}, Modes({{1280, 1024}, {800, 600}}))});
        std::filesystem::create_directory(m_folder.File("quillmere"));
        // Mode 0700 matters: SendReloadNotice returns 0 for a channel folder others may write to,
        // so without it the OK test would receive no "reload".
        chmod(m_folder.File("quillmere").c_str(), 0700);
    }
    // The user's changes: "Exit on mouse move" and the sounds volume.
    bool Change(GtkDialog*)
    {
        // Inverts whatever state the check box was loaded with, so the saved value differs from
        // the stored one whatever default the model has.
        GtkWidget* exitOnMouse = window.Control(kExitOnMouseMoveCheck);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(exitOnMouse),
                                     !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(exitOnMouse)));
        gtk_range_set_value(GTK_RANGE(window.Control(kSoundsTrackbar)), 7);
        // The label is read right after the trackbar moves, so the test sees whether the change
        // handler rewrote it; for 7 the format "Sounds volume: %.01i%%" gives "Sounds volume: 7%".
        label = gtk_label_get_text(GTK_LABEL(window.Control(kSoundsLabel)));
        return true;
    }
    // Opens the shared window modally, lets the driver make the user's changes and answer with
    // `response` once the settings dialog appears, and returns what DoModal returned. Start must
    // come before DoModal, which blocks until the dialog closes; Done then confirms that the step
    // ran.
    int Run(int response)
    {
        DialogDriver driver;
        driver.Then(IsSettings, [this, response](GtkDialog* dialog) {
            Change(dialog);
            gtk_dialog_response(dialog, response);
            return true;
        });
        driver.Start();
        const int result = window.DoModal();
        EXPECT_TRUE(driver.Done());
        return result;
    }
    // Matches the settings dialog itself, so steps pass over file choosers and message boxes
    // opened on top of it.
    static bool IsSettings(GtkWidget* widget) { return !IsChooser(widget) && !IsMessage(widget); }

    // Points XDG_RUNTIME_DIR at the test's folder, so the viewer channel is the "quillmere" folder
    // made in SetUp; as a member it is set before SetUp runs and before any window is built.
    TestSupport::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
    CSettingsWindow window;
    std::string label;
};

TEST_F(SettingsWindowTest, OkSavesWhatTheUserChangedAndTellsTheViewers)
{
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    EXPECT_EQ(Run(GTK_RESPONSE_OK), IDOK);
    EXPECT_EQ(label, "Sounds volume: 7%");
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "2: 7");
    EXPECT_EQ(StoredValue("DisableOnMouseActivate"), "2: 0");
    // The music volume was never touched yet is stored, so OK writes the model's values and not
    // only the changed ones.
    EXPECT_EQ(StoredValue("MusicVolumePercentage"), "2: 60");
    // The Listener bound before the dialog opened gets exactly one "reload" line after the save.
    EXPECT_EQ(viewer.Receive(), "reload\n");
}

TEST_F(SettingsWindowTest, CancelAndTheCloseBoxWriteAndSendNothing)
{
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        // A new window for each response, since each DoModal run ends with its dialog closed.
        CSettingsWindow fresh;
        DialogDriver driver;
        driver.Then(IsSettings, [&](GtkDialog* dialog) {
            gtk_range_set_value(GTK_RANGE(fresh.Control(kSoundsTrackbar)), 7);
            gtk_dialog_response(dialog, response);
            return true;
        });
        driver.Start();
        // Both Cancel and the close box (GTK_RESPONSE_DELETE_EVENT) come back as IDCANCEL.
        EXPECT_EQ(fresh.DoModal(), IDCANCEL);
        EXPECT_TRUE(driver.Done());
    }
    // The trackbar moved to 7 in both runs, yet no volume reached the store and no notice reached
    // the socket.
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "");
    EXPECT_FALSE(viewer.HasWaiting());
}

TEST_F(SettingsWindowTest, ARequestToEndTheProgramClosesItAsCancelDoes)
{
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        CSettingsWindow fresh;
        bool ignored = false;
        std::chrono::steady_clock::time_point sent;
        DialogDriver driver;
        driver.Then(IsSettings, [&](GtkDialog*) {
            gtk_range_set_value(GTK_RANGE(fresh.Control(kSoundsTrackbar)), 7);
            sent = std::chrono::steady_clock::now();
            // raise delivers the signal to this process while the dialog holds an unsaved change;
            // the dialog is expected to close as on Cancel, so the next step only runs if it stays
            // open.
            raise(signal);
            return true;
        });
        // Still open long after the request: it was ignored.
        driver.Then(IsSettings, [&](GtkDialog* dialog) {
            // Returning false makes the driver try the step again later; it only acts once three
            // seconds have passed since the signal.
            if (std::chrono::steady_clock::now() < sent + std::chrono::seconds(3))
                return false;
            ignored = true;
            gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            return true;
        });
        driver.Start();
        EXPECT_EQ(fresh.DoModal(), IDCANCEL);
        // ignored stays false only if the signal closed the dialog within three seconds; Done is
        // not checked because the second step should never finish.
        EXPECT_FALSE(ignored);
    }
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "");
    EXPECT_FALSE(viewer.HasWaiting());
}

TEST_F(SettingsWindowTest, OkThatCannotSaveSaysWhyAndKeepsTheUsersChoices)
{
    // A plain file named "blocked" makes "blocked/registry" unusable as a folder, so the save on
    // OK fails.
    m_folder.Write("blocked", "");
    const TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", m_folder.File("blocked/registry").c_str());
    std::string shown;
    DialogDriver driver;
    driver.Then(IsSettings, [this](GtkDialog* dialog) {
        gtk_range_set_value(GTK_RANGE(window.Control(kSoundsTrackbar)), 7);
        RespondLater(dialog, GTK_RESPONSE_OK);
        return true;
    });
    // AnswerMessage records the message in `shown` and, through the callback, removes the blocking
    // file so that the next OK can save.
    driver.Then(IsMessage, AnswerMessage(&shown, [this] { std::filesystem::remove(m_folder.File("blocked")); }));
    driver.Then(IsSettings, [this](GtkDialog* dialog) {
        // After the failed save the dialog is still open with the user's 7 in place.
        EXPECT_EQ(gtk_range_get_value(GTK_RANGE(window.Control(kSoundsTrackbar))), 7.0);
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
        return true;
    });
    driver.Start();
    EXPECT_EQ(window.DoModal(), IDOK);
    EXPECT_TRUE(driver.Done());
    // The message names the file it could not write, in quotes, followed by the system's reason.
    EXPECT_NE(shown.find("\"" + m_folder.File("blocked/registry/HKEY_LOCAL_MACHINE.json") + "\": Not a directory."),
              std::string::npos)
        << shown;
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "2: 7");
}

TEST_F(SettingsWindowTest, TheModeTheListShowsIsTheModeOkSaves)
{
    // Replaces the fixture's monitor with one whose desktop is 1280 x 720, a mode that is also in
    // its list.
    UseAdapters({MakeAdapter(1, {1280, 720, 60, D3DFMT_X8R8G8B8}, Modes({{1280, 720}, {1024, 768}}))});
    std::string active;
    DialogDriver driver;
    driver.Then(IsSettings, [&](GtkDialog* dialog) {
        GtkComboBox* modes = GTK_COMBO_BOX(window.Control(kVideoModeCombo));
        GtkTreeIter row;
        if (gtk_combo_box_get_active_iter(modes, &row)) {
            gchar* text = nullptr;
            // Column 0 holds the entry's text; gtk_tree_model_get hands back a copy of a string,
            // hence the g_free.
            gtk_tree_model_get(gtk_combo_box_get_model(modes), &row, 0, &text, -1);
            active = text != nullptr ? text : "";
            g_free(text);
        }
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
        return true;
    });
    driver.Start();
    EXPECT_EQ(window.DoModal(), IDOK);
    // The list opens on the desktop mode, and OK saves that same mode.
    EXPECT_EQ(active, "1280 x 720");
    EXPECT_EQ(StoredValue("ModeWidth"), "2: 1280");
    EXPECT_EQ(StoredValue("ModeHeight"), "2: 720");
}

TEST_F(SettingsWindowTest, ChoicesMadeForTheSecondMonitorAreSavedForIt)
{
    UseAdapters({MakeAdapter(1, {1280, 1024, 60, D3DFMT_X8R8G8B8}, Modes({{1280, 1024}, {800, 600}})),
                 MakeAdapter(2, {1920, 1080, 60, D3DFMT_X8R8G8B8}, Modes({{1920, 1080}, {1280, 720}}))});
    // Desktop resolution starts off for both monitors; as the results below show, the key with
    // suffix "1" belongs to the second monitor and the plain key to the first.
    Store("UseDesktopRes", "2: 0");
    Store("UseDesktopRes1", "2: 0");
    // The entry of a list that carries `data`, picked as the user would.
    const auto pick = [this](int control, LPARAM data) {
        // Positions are tried from 0 until GetComboEntryData returns -1, which ends the list; the
        // first entry whose data equals `data` is made active and true is returned, otherwise
        // false.
        for (int position = 0; window.GetComboEntryData(control, position) != -1; ++position)
            if (window.GetComboEntryData(control, position) == data)
                return gtk_combo_box_set_active(GTK_COMBO_BOX(window.Control(control)), position), true;
        return false;
    };
    DialogDriver driver;
    driver.Then(IsSettings, [&](GtkDialog* dialog) {
        // Data 1 selects the second monitor, so the later changes apply to that monitor's
        // settings.
        EXPECT_TRUE(pick(kMonitorCombo, 1));
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window.Control(kUseDesktopResCheck)), TRUE);
        EXPECT_TRUE(pick(kAspectRatioCombo, 2));
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
        return true;
    });
    driver.Start();
    EXPECT_EQ(window.DoModal(), IDOK);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(StoredValue("CurMonitor"), "2: 1");
    EXPECT_EQ(StoredValue("UseDesktopRes1"), "2: 1");
    EXPECT_EQ(StoredValue("UseDesktopRes"), "2: 0");
    EXPECT_EQ(StoredValue("MonitorAspectRatio"), "2: 2");
}

TEST_F(SettingsWindowTest, AnAddressWithoutAHandlerIsReportedNotOpened)
{
    std::string error;
    // A scheme no handler knows makes OpenAddress fail and fill `error` instead of opening
    // anything.
    EXPECT_FALSE(window.OpenAddress("quillmere-no-such-scheme:settings", &error));
    EXPECT_NE(error, "");
}

TEST_F(SettingsWindowTest, CommandsWithoutAControlReachTheModelAndReadAsUnchecked)
{
    Store("ShowFPS", "2: 1");
    DialogDriver driver;
    driver.Then(IsSettings, [this](GtkDialog* dialog) {
        EXPECT_EQ(window.Control(kShowFpsCommand), nullptr);
        EXPECT_EQ(window.Control(kAutostartCommand), nullptr);
        // The change reaches the model although no widget exists, and reads as unchecked: stored
        // ShowFPS goes from 1 to 0.
        window.OnControlChanged(kShowFpsCommand);
        gtk_dialog_response(dialog, GTK_RESPONSE_OK);
        return true;
    });
    driver.Start();
    EXPECT_EQ(window.DoModal(), IDOK);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(StoredValue("ShowFPS"), "2: 0");
}

TEST_F(SettingsWindowTest, TheDialogBelongsToTheOwnerWindowOfTheCommandLine)
{
    // Another program's window stands for the owner: an X11 window of the test's own.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(other);
    const Window owner = gdk_x11_window_get_xid(gtk_widget_get_window(other));
    GtkWidget* gone = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(gone);
    const Window missing = gdk_x11_window_get_xid(gtk_widget_get_window(gone));
    // Destroying a realized window leaves an id that no longer names a window, standing for an
    // owner that has gone.
    gtk_widget_destroy(gone);
    const struct {
        Window given, expected;
    } cases[] = {{owner, owner}, {0, 0}, {missing, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        Window transientFor = 0;
        CSettingsWindow fresh;
        DialogDriver driver;
        driver.Then(IsSettings, [&](GtkDialog* dialog) {
            GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(dialog));
            // XGetTransientForHint returns zero when the dialog carries no such hint; transientFor
            // is then reset to 0.
            if (!XGetTransientForHint(GDK_WINDOW_XDISPLAY(shown), GDK_WINDOW_XID(shown), &transientFor))
                transientFor = 0;
            gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            return true;
        });
        driver.Start();
        EXPECT_EQ(fresh.DoModal(c.given), IDCANCEL);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(transientFor, c.expected);
    }
    gtk_widget_destroy(other);
}

TEST_F(SettingsWindowTest, ButtonsAndCheckBoxesHaveMnemonicsOfTheirOwn)
{
    std::vector<guint> keys;
    DialogDriver driver;
    driver.Then(IsSettings, [&](GtkDialog* dialog) {
        // Each control is a GtkBin whose child is its label; gtk_label_get_mnemonic_keyval gives
        // GDK_KEY_VoidSymbol for a label without a mnemonic.
        for (int control : {kUseDesktopResCheck, kBlankScreensCheck, kExitOnMouseMoveCheck, kWidescreenCheck,
                            kSoundsCheck, kMusicCheck, kUsePlaylistCheck, kEditPlaylistButton, kVisitButton})
            keys.push_back(
                gtk_label_get_mnemonic_keyval(GTK_LABEL(gtk_bin_get_child(GTK_BIN(window.Control(control))))));
        for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
            keys.push_back(gtk_label_get_mnemonic_keyval(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button)))));
        }
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return true;
    });
    driver.Start();
    window.DoModal();
    // Nine controls and the two response buttons.
    ASSERT_EQ(keys.size(), 11u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), guint(GDK_KEY_VoidSymbol)), 0);
    std::sort(keys.begin(), keys.end());
    // After sorting, any two equal neighbours mean two controls share one key.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "two controls share a mnemonic";
}

// "Visit..." stands in the "Products" group beside the line that says what the site offers.
TEST_F(SettingsWindowTest, VisitStandsInTheProductsGroupBesideItsInvitation)
{
    std::string group;
    std::vector<std::string> texts;
    DialogDriver driver;
    driver.Then(IsSettings, [&](GtkDialog* dialog) {
        // The button's parent is its row, and the row's parent is expected to be the group's
        // frame.
        GtkWidget* rows = gtk_widget_get_parent(window.Control(kVisitButton));
        GtkWidget* frame = gtk_widget_get_parent(rows);
        if (GTK_IS_FRAME(frame))
            group = gtk_frame_get_label(GTK_FRAME(frame));
        GList* children = gtk_container_get_children(GTK_CONTAINER(rows));
        for (GList* each = children; each != nullptr; each = each->next)
            if (GTK_IS_LABEL(each->data))
                texts.push_back(gtk_label_get_text(GTK_LABEL(each->data)));
        g_list_free(children);
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return true;
    });
    driver.Start();
    window.DoModal();
    EXPECT_EQ(group, "Products");
    EXPECT_EQ(texts, (std::vector<std::string>{"Please take a look at our web site for more great 3D screensavers"}));
}

// OK and Cancel keep GTK's usual margin from the window's edges: the theme gives them none.
TEST_F(SettingsWindowTest, OkAndCancelKeepAMarginFromTheWindowsEdges)
{
    std::vector<GdkRectangle> buttons;
    int width = 0;
    int height = 0;
    DialogDriver driver;
    driver.Then(IsSettings, [&](GtkDialog* dialog) {
        // Shown is not yet laid out: the step runs again until GTK has placed the buttons.
        if (!gtk_widget_get_mapped(GTK_WIDGET(dialog)))
            return false;
        width = gtk_widget_get_allocated_width(GTK_WIDGET(dialog));
        height = gtk_widget_get_allocated_height(GTK_WIDGET(dialog));
        for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
            GdkRectangle placed{0, 0, gtk_widget_get_allocated_width(button), gtk_widget_get_allocated_height(button)};
            // Moves the button's top-left corner into the dialog's coordinates; width and height
            // come from its allocation.
            gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), 0, 0, &placed.x, &placed.y);
            buttons.push_back(placed);
        }
        gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
        return true;
    });
    driver.Start();
    window.DoModal();
    ASSERT_EQ(buttons.size(), 2u);
    for (const GdkRectangle& button : buttons) {
        EXPECT_GT(button.width, 1);
        // Each button keeps at least 6 pixels from the left, right and bottom edges; the top is
        // not checked.
        EXPECT_GE(button.x, 6);
        EXPECT_LE(button.x + button.width, width - 6);
        EXPECT_LE(button.y + button.height, height - 6);
    }
}

TEST_F(SettingsWindowTest, TheDialogShowsTheProgramsIconAtEverySize)
{
    // The sizes are read from GTK's default icon list, which must hold eight pictures, 16 to 256
    // pixels wide, in this order.
    ASSERT_TRUE(SetProgramIcon());
    std::vector<int> sizes;
    GList* pictures = gtk_window_get_default_icon_list();
    for (GList* each = pictures; each != nullptr; each = each->next)
        sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(each->data)));
    // The returned list is a copy, so only the list is freed and the pixbufs stay with GTK.
    g_list_free(pictures);
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

}  // namespace
}  // namespace SettingsTests

// The settings dialog's window on the private X server: what the user changes reaches the model, OK
// saves it and tells the viewers, Cancel and the close box leave everything as it was.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "GtkDriver.h"
#include "SettingsFixture.h"
#include "settings/SettingsWindow.h"

namespace SettingsTests {
namespace {

class SettingsWindowTest : public SettingsTest {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!GtkReady(&reason))
            GTEST_SKIP() << reason;
        UseAdapters({MakeAdapter(1, {1280, 1024, 60, D3DFMT_X8R8G8B8}, Modes({{1280, 1024}, {800, 600}}))});
        std::filesystem::create_directory(m_folder.File("quillmere"));
        chmod(m_folder.File("quillmere").c_str(), 0700);
    }
    // The user's changes: "Exit on mouse move" and the sounds volume.
    bool Change(GtkDialog*)
    {
        GtkWidget* exitOnMouse = window.Control(kExitOnMouseMoveCheck);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(exitOnMouse),
                                     !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(exitOnMouse)));
        gtk_range_set_value(GTK_RANGE(window.Control(kSoundsTrackbar)), 7);
        label = gtk_label_get_text(GTK_LABEL(window.Control(kSoundsLabel)));
        return true;
    }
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
    static bool IsSettings(GtkWidget* widget) { return !IsChooser(widget) && !IsMessage(widget); }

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
    EXPECT_EQ(StoredValue("MusicVolumePercentage"), "2: 60");
    EXPECT_EQ(viewer.Receive(), "reload\n");
}

TEST_F(SettingsWindowTest, CancelAndTheCloseBoxWriteAndSendNothing)
{
    const Listener viewer(m_folder.File("quillmere/viewer.sock"));
    ASSERT_TRUE(viewer.Bound());
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        CSettingsWindow fresh;
        DialogDriver driver;
        driver.Then(IsSettings, [&](GtkDialog* dialog) {
            gtk_range_set_value(GTK_RANGE(fresh.Control(kSoundsTrackbar)), 7);
            gtk_dialog_response(dialog, response);
            return true;
        });
        driver.Start();
        EXPECT_EQ(fresh.DoModal(), IDCANCEL);
        EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(StoredValue("SoundsVolumePercentage"), "");
    EXPECT_FALSE(viewer.HasWaiting());
}

}  // namespace
}  // namespace SettingsTests

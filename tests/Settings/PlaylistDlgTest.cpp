// The playlist dialog on a private X server: opening the stored list, adding files through the file
// chooser and from M3U lists, removing entries, and what OK and Cancel write.
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SettingsFixture.h"
#include "GtkDriver.h"
#include "Utils/RegistryHelpers.h"
#include "settings/PlaylistDlg.h"

namespace SettingsTests {
namespace {

namespace fs = std::filesystem;

// Selecting a file moves the list's cursor, which selects that row alone: each file's row is noted, then
// all of them are selected together, as a user holding Ctrl would.
void SelectTogether(GtkFileChooser* chooser, GtkTreeView* list, const std::vector<std::string>& files)
{
    // The list takes focus before any file is selected, as it would for a user clicking in it, so
    // the selections below act on that list.
    gtk_widget_grab_focus(GTK_WIDGET(list));
    GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
    std::vector<GtkTreePath*> rows;
    for (const std::string& file : files) {
        gtk_file_chooser_select_filename(chooser, file.c_str());
        // After each file is selected the chooser's selection is read back; a row is noted only
        // when exactly one row is selected, so a file the chooser could not select yet adds no
        // row, and the test then sees fewer files than it picked.
        GList* selectedRows = gtk_tree_selection_get_selected_rows(selection, nullptr);
        if (selectedRows != nullptr && selectedRows->next == nullptr)
            rows.push_back(gtk_tree_path_copy(static_cast<GtkTreePath*>(selectedRows->data)));
        // The returned list and every path in it belong to the caller, hence the free with
        // gtk_tree_path_free; the copies kept in `rows` are freed in the loop below.
        g_list_free_full(selectedRows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    }
    // Selecting each noted path with select_path adds it to the selection instead of replacing it,
    // so for the files {d, a, e} all three rows end up selected together.
    for (GtkTreePath* row : rows) {
        gtk_tree_selection_select_path(selection, row);
        gtk_tree_path_free(row);
    }
}

std::vector<std::string> SelectedFiles(GtkFileChooser* chooser)
{
    std::vector<std::string> files;
    // The chooser returns a newly allocated list of newly allocated names: each is copied into a
    // std::string before g_slist_free_full releases them, and an empty selection gives an empty
    // vector.
    GSList* selected = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = selected; f != nullptr; f = f->next)
        files.push_back(static_cast<const char*>(f->data));
    g_slist_free_full(selected, g_free);
    return files;
}

// Members are built in declaration order: the temporary folder exists before m_registry points the
// registry variable at a path inside it, and both are set before the dialog is constructed.
class PlaylistDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        // Without GTK on the private display every test of this fixture is skipped, with the
        // reason GtkReady gives.
        if (!GtkReady(&reason))
            GTEST_SKIP() << reason;
        for (const char* name : {"a.ogg", "b.mp3", "c.flac", "d.wav", "e.mid"})
            music.push_back(m_folder.Write(std::string("music/") + name, "sound"));
    }
    static std::string Stored()
    {
        // The text starts as "<nothing>", so a read that leaves it untouched shows up in a
        // comparison instead of passing as an empty list.
        std::string text = "<nothing>";
        ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "PlayList", &text, true);
        return text;
    }
    static void Store(const std::string& text)
    {
        // An ASSERT inside a void helper ends only this helper on failure, not the calling test.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "PlayList", text, true), S_OK);
    }
    // Runs the dialog with the driver acting on what it opens.
    int Run(CPlaylistDlg& dialog, DialogDriver& driver)
    {
        // The timer must be added before DoModal, which returns only after the dialog gets a
        // response; the driver's ticks inside the modal loop give that response, and Done() then
        // checks that every step ran.
        driver.Start();
        const int result = dialog.DoModal(nullptr);
        EXPECT_TRUE(driver.Done());
        return result;
    }

    TestSupport::TempFolder m_folder{"quillmere-playlist"};
    TestSupport::ScopedEnv m_registry{"QUILLMERE_REGISTRY_DIR", m_folder.File("registry").c_str()};
    std::vector<std::string> music;
    CPlaylistDlg dialog{kProductTitle};
};

TEST_F(PlaylistDlgTest, OpeningDropsMissingFilesCommentsBlankLinesAndCarriageReturns)
{
    // The stored text holds, in order, an existing file, a comment, a blank line, a file that does
    // not exist and a line ending in "\r\n"; only the two existing files are kept, in that order.
    Store(music[0] + "\n# a comment\n\n" + m_folder.File("music/gone.ogg") + "\n" + music[1] + "\r\n");
    dialog.OnInitDialog(nullptr);
    EXPECT_EQ(dialog.Entries(), (std::vector<std::string>{music[0], music[1]}));
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(dialog.ListView()), nullptr), 2);
    // Saving writes the kept entries back, each followed by "\n", so the dropped lines are gone
    // from the stored value too.
    ASSERT_TRUE(dialog.SavePlaylist());
    EXPECT_EQ(Stored(), music[0] + "\n" + music[1] + "\n");
}

TEST_F(PlaylistDlgTest, TheChooserAddsFullPathsInTheOrderItReturnsThem)
{
    dialog.OnInitDialog(nullptr);
    // Holds what the chooser last reported as selected; the later check compares the dialog's
    // entries with it, because the chooser's order need not be the order the files were picked in.
    std::vector<std::string> chosen;
    // Opens the music folder, picks the files once its five files are listed, and accepts on a later tick
    // when the chooser still reports them all selected (a folder still loading may drop a selection).
    const auto pick = [&](std::vector<std::string> files) {
        // `step` runs 0, 1, 2: at 0 the folder is set, and it becomes 1 only when
        // set_current_folder returns TRUE, else it stays 0 and the folder is set again on the next
        // tick; at 1 the files are selected; at 2 the selection is checked and accepted.
        return [&chosen, files, step = 0](GtkDialog* chooser) mutable {
            GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
            GtkWidget* list = FindTreeView(GTK_WIDGET(chooser));
            if (step == 0) {
                step = gtk_file_chooser_set_current_folder(fileChooser, fs::path(files[0]).parent_path().c_str());
                return false;
            }
            // Until the list shows at least the five music files the folder is still loading, so
            // the action returns false and is run again on the next tick.
            if (list == nullptr ||
                gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), nullptr) < 5)
                return false;
            if (step == 1) {
                SelectTogether(fileChooser, GTK_TREE_VIEW(list), files);
                step = 2;
                return false;
            }
            chosen = SelectedFiles(fileChooser);
            // When the chooser reports fewer files than were picked, `step` goes back to 1 and the
            // selection is made again on the next tick.
            if (chosen.size() != files.size()) {
                step = 1;
                return false;
            }
            gtk_dialog_response(chooser, GTK_RESPONSE_ACCEPT);
            return true;
        };
    };
    // One file picked gives one entry, the full path of c.flac.
    DialogDriver single;
    single.Then(IsChooser, pick({music[2]}));
    single.Start();
    dialog.OnAdd();
    EXPECT_TRUE(single.Done());
    EXPECT_EQ(dialog.Entries(), (std::vector<std::string>{music[2]}));

    DialogDriver several;
    several.Then(IsChooser, pick({music[3], music[0], music[4]}));
    several.Start();
    dialog.OnAdd();
    EXPECT_TRUE(several.Done());
    ASSERT_EQ(chosen.size(), 3u);
    // Only the set of chosen files is fixed; the entries must then follow in exactly the order the
    // chooser returned them, after the first entry.
    EXPECT_THAT(chosen, ::testing::UnorderedElementsAre(music[0], music[3], music[4]));
    std::vector<std::string> expected{music[2]};
    expected.insert(expected.end(), chosen.begin(), chosen.end());
    EXPECT_EQ(dialog.Entries(), expected);

    // Cancelling the chooser adds nothing.
    DialogDriver cancelled;
    cancelled.Then(IsChooser, [](GtkDialog* chooser) {
        gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
        return true;
    });
    cancelled.Start();
    dialog.OnAdd();
    EXPECT_EQ(dialog.Entries(), expected);
}

TEST_F(PlaylistDlgTest, AnM3uListExpandsAgainstItsOwnFolderToRegularFilesOnly)
{
    // The list names a regular file, one reached through "sub/../sub/", a named pipe, a symlink to
    // b.mp3, a directory, a missing name, the bare name "a.ogg" and music[0]'s absolute path.
    const std::string song = m_folder.Write("lists/song.ogg", "sound");
    const std::string nested = m_folder.Write("lists/sub/nested.ogg", "sound");
    // mkfifo makes a named pipe: the name exists but is not a regular file.
    ASSERT_EQ(mkfifo(m_folder.File("lists/pipe.ogg").c_str(), 0600), 0);
    fs::create_symlink(music[1], m_folder.File("lists/link.mp3"));
    fs::create_directory(m_folder.File("lists/folder.ogg"));
    const std::string list = m_folder.Write("lists/mix.m3u", "#EXTM3U\r\n#EXTINF:12,Song\r\nsong.ogg\r\n\r\n"
                                                             "sub/../sub/nested.ogg\r\npipe.ogg\r\nlink.mp3\r\n"
                                                             "folder.ogg\r\nmissing.ogg\r\na.ogg\r\n" +
                                                                 music[0] + "\r\n");
    // "a.ogg" exists only in the current folder, and is not taken from there.
    const fs::path before = fs::current_path();
    // With the music folder current, a name resolved against the current folder would find a.ogg
    // there; the current folder is put back once the files are added.
    fs::current_path(m_folder.File("music"));
    dialog.OnInitDialog(nullptr);
    dialog.AddFile(list);
    dialog.AddFile(list);  // duplicates are kept
    // A .pls file and a list with the upper-case ".M3U" extension are added as plain entries, not
    // expanded: the expected list ends with their own paths.
    const std::string pls = m_folder.Write("lists/radio.pls", "[playlist]\n");
    const std::string upper = m_folder.Write("lists/OTHER.M3U", "song.ogg\n");
    dialog.AddFile(pls);
    dialog.AddFile(upper);
    fs::current_path(before);

    // One expansion of mix.m3u: song, the nested file with "sub/../sub/" resolved, the symlink as
    // its target music[1], and music[0]; the pipe, the directory, the missing name, "a.ogg",
    // comments and blank lines give nothing.
    const std::vector<std::string> once{song, nested, music[1], music[0]};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    expected.push_back(pls);
    expected.push_back(upper);
    EXPECT_EQ(dialog.Entries(), expected);
}

TEST_F(PlaylistDlgTest, RemovingTheSelectedItemsKeepsTheOthersInOrder)
{
    dialog.OnInitDialog(nullptr);
    for (const std::string& file : music)
        dialog.AddFile(file);
    // Paths "1" and "2" are the second and third rows, b.mp3 and c.flac; removing them leaves a, d
    // and e in order, and the tree model shrinks to three rows.
    GtkTreeSelection* selection = gtk_tree_view_get_selection(dialog.ListView());
    for (const char* path : {"1", "2"})
        gtk_tree_selection_select_path(selection, gtk_tree_path_new_from_string(path));
    dialog.OnRemove();
    EXPECT_EQ(dialog.Entries(), (std::vector<std::string>{music[0], music[3], music[4]}));
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(dialog.ListView()), nullptr), 3);
    // Nothing selected: nothing removed.
    dialog.OnRemove();
    EXPECT_EQ(dialog.Entries().size(), 3u);
}

TEST_F(PlaylistDlgTest, OkWritesTheListAndCancelOrClosingWritesNothing)
{
    // respond(r) builds an action that gives the playlist dialog the response r and ends its step.
    const auto respond = [](int response) {
        return [response](GtkDialog* window) {
            gtk_dialog_response(window, response);
            return true;
        };
    };
    // The playlist dialog is told apart as any shown dialog that is neither a file chooser nor a
    // message box.
    const auto isPlaylist = [](GtkWidget* widget) { return !IsChooser(widget) && !IsMessage(widget); };
    Store(music[0] + "\n" + music[1] + "\n");
    // GTK_RESPONSE_DELETE_EVENT is the response GTK gives when the window is closed; both it and
    // Cancel must return IDCANCEL and leave the two stored entries.
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
        DialogDriver driver;
        driver.Then(isPlaylist, [&](GtkDialog* window) {
            dialog.AddFile(music[4]);
            return respond(response)(window);
        });
        // The same dialog object runs in both rounds, yet each run's entries hold e.wav only once,
        // so every run starts from the stored list.
        EXPECT_EQ(Run(dialog, driver), IDCANCEL);
        EXPECT_EQ(Stored(), music[0] + "\n" + music[1] + "\n");
        // Opened again, the dialog shows the stored list, not what was cancelled.
        EXPECT_EQ(dialog.Entries(), (std::vector<std::string>{music[0], music[1], music[4]}));
    }

    // A new dialog loads the two stored entries; adding c.flac and pressing OK stores all three,
    // each line ending in "\n".
    CPlaylistDlg editing(kProductTitle);
    DialogDriver ok;
    ok.Then(isPlaylist, [&](GtkDialog* window) {
        editing.AddFile(music[2]);
        return respond(GTK_RESPONSE_OK)(window);
    });
    EXPECT_EQ(Run(editing, ok), IDOK);
    EXPECT_EQ(Stored(), music[0] + "\n" + music[1] + "\n" + music[2] + "\n");

    // An emptied list writes an empty value.
    CPlaylistDlg emptying(kProductTitle);
    DialogDriver empty;
    empty.Then(isPlaylist, [&](GtkDialog* window) {
        // Selecting all rows and removing them empties the list before OK is given.
        gtk_tree_selection_select_all(gtk_tree_view_get_selection(emptying.ListView()));
        emptying.OnRemove();
        return respond(GTK_RESPONSE_OK)(window);
    });
    EXPECT_EQ(Run(emptying, empty), IDOK);
    std::string value = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "PlayList", &value, true), S_OK);
    EXPECT_EQ(value, "unchanged");  // an empty value leaves the reader's text as it was
}

TEST_F(PlaylistDlgTest, AWriteFailureNamesTheFileAndWhyAndKeepsTheListForAnotherTry)
{
    // A regular file named "blocked" sits where the registry directory is set to go, so the
    // directory cannot be made and the write fails with "Not a directory"; this ScopedEnv
    // overrides the fixture's one for this test only.
    m_folder.Write("blocked", "");
    const TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", m_folder.File("blocked/registry").c_str());
    std::string shown;
    DialogDriver driver;
    driver.Then([](GtkWidget* widget) { return !IsMessage(widget); },
                [&](GtkDialog* window) {
                    dialog.AddFile(music[0]);
                    // OK's save fails and opens a message box; answering later leaves the next
                    // step free to find that box.
                    RespondLater(window, GTK_RESPONSE_OK);
                    return true;
                });
    // Answering the message also removes the blocking file, so the third step's OK can create the
    // registry directory and the save succeeds, making DoModal return IDOK.
    driver.Then(IsMessage, AnswerMessage(&shown, [this] { std::filesystem::remove(m_folder.File("blocked")); }));
    driver.Then([](GtkWidget* widget) { return !IsMessage(widget); },
                [](GtkDialog* window) {
                    gtk_dialog_response(window, GTK_RESPONSE_OK);
                    return true;
                });
    EXPECT_EQ(Run(dialog, driver), IDOK);
    EXPECT_EQ(shown, "The settings could not be saved to \"" +
                         m_folder.File("blocked/registry/HKEY_LOCAL_MACHINE.json") +
                         "\": Not a directory. Your choices are still in the dialog: press OK to try again, or Cancel "
                         "to leave without saving.");
    // The stored value holds the entry added before the failed OK, so the list stayed in the
    // dialog for the second try.
    EXPECT_EQ(Stored(), music[0] + "\n");
}

}  // namespace
}  // namespace SettingsTests

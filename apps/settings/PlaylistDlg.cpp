/*
 * Builds and runs the GTK playlist dialog: a one-column list store whose rows always match
 * m_Entries one for one, with Add and Remove buttons and OK and Cancel. OnInitDialog builds the
 * window and fills both from the stored text. OnAdd and OnRemove change both in step. DoModal runs
 * the dialog, and SaveOnOk writes the joined entries when OK is pressed. Every signal handler
 * reaches the object through its user-data pointer, so the object must outlive its window.
 */
#include "settings/PlaylistDlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "Platform/Registry/Registry.h"
#include "Platform/Window/MessageBox.h"
#include "Sound/Playlist.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/TextTable.h"
#include "settings/GtkDialogs.h"
#include "settings/Texts.h"

namespace {

namespace fs = std::filesystem;

struct TFilter {
    const char* translatedName;  // translated, then followed by `suffix`
    const char* suffix;
    const char* patterns;
};

constexpr TFilter kFilters[] = {
    {"All supported files", " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid)",
     "*.m3u;*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav;*.mid"},
    {"Playlist Files", " (*.m3u,*.pls)", "*.m3u;*.pls"},
    {nullptr, "MP3 (*.mp3)", "*.mp3"},
    {nullptr, "Windows Media Audio (*.wma)", "*.wma"},
    {nullptr, "Advanced Audio Coding (*.aac)", "*.aac"},
    {nullptr, "Ogg Vorbis (*.ogg)", "*.ogg"},
    {nullptr, "Advanced Audio Coding (*.m4a)", "*.m4a"},
    {nullptr, "FLAC (*.flac)", "*.flac"},
    {nullptr, "Windows Audio File (*.wav)", "*.wav"},
    {nullptr, "MIDI File (*.mid)", "*.mid"},
};

void AddFilters(GtkFileChooser* chooser)
{
    for (const TFilter& entry : kFilters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        const std::string name =
            entry.translatedName != nullptr ? TranslateUtf8(entry.translatedName) + entry.suffix : entry.suffix;
        gtk_file_filter_set_name(filter, name.c_str());
        std::istringstream patterns(entry.patterns);
        // Each ';'-separated pattern becomes its own GTK pattern.
        for (std::string pattern; std::getline(patterns, pattern, ';');)
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The file's lines with relative names made absolute against the list's own folder.
std::string ResolvedListText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes and strips every '\r', so lists written with CRLF line ends
    // split cleanly on '\n'.
    const std::string text = WithoutCarriageReturns({std::istreambuf_iterator<char>(file), {}});
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    std::istringstream lines(text);
    std::string resolved;
    for (std::string line; std::getline(lines, line, '\n');) {
        // Lines starting with '#' (comments) and with '/' (absolute paths) are kept as they are.
        // For example, "b.mp3" in /music/x.m3u becomes /music/b.mp3.
        if (!line.empty() && line[0] != '#' && line[0] != '/')
            line = (folder / line).string();
        resolved.append(line).push_back('\n');
    }
    return resolved;
}

// The canonical path of a regular file; empty for anything else.
std::string CanonicalRegularFile(const std::string& path)
{
    // realpath allocates the result with malloc, so it is released with free. A null result, for a
    // missing file or a failed path, gives an empty string.
    std::unique_ptr<char, decltype(&std::free)> canonical(realpath(path.c_str(), nullptr), &std::free);
    struct stat info {};
    if (canonical == nullptr || stat(canonical.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return canonical.get();
}

bool EndsWithM3u(const std::string& path)
{
    // Compares the last three characters case-sensitively, so "a.M3U" is added as a plain entry
    // and not expanded.
    return path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0;
}

void ClickedAdd(GtkButton*, gpointer dialog)
{
    static_cast<CPlaylistDlg*>(dialog)->OnAdd();
}

void ClickedRemove(GtkButton*, gpointer dialog)
{
    static_cast<CPlaylistDlg*>(dialog)->OnRemove();
}

// OK saves; a save that failed was shown and keeps the dialog open with its list, to try again or cancel.
void SaveOnOk(GtkDialog* window, int response, gpointer dialog)
{
    // This handler is connected before gtk_dialog_run adds its own, so stopping the emission here
    // keeps gtk_dialog_run from returning.
    if (response == GTK_RESPONSE_OK && !static_cast<CPlaylistDlg*>(dialog)->SavePlaylist())
        g_signal_stop_emission_by_name(window, "response");
}

}  // namespace

CPlaylistDlg::CPlaylistDlg(std::string productTitle) : m_ProductTitle(std::move(productTitle)) {}

CPlaylistDlg::~CPlaylistDlg()
{
    // Covers a window built by OnInitDialog that DoModal never ran or already cleared.
    if (m_Window != nullptr)
        gtk_widget_destroy(m_Window);
}

std::string CPlaylistDlg::Key() const
{
    return "Software\\Vantorel\\" + m_ProductTitle;
}

int CPlaylistDlg::DoModal(GtkWindow* owner)
{
    OnInitDialog(owner);
    g_signal_connect(m_Window, "response", G_CALLBACK(SaveOnOk), this);
    // Only a successful save lets OK end the run. Cancel, the close box (a delete-event response)
    // or any other response gives IDCANCEL.
    const bool saved = gtk_dialog_run(GTK_DIALOG(m_Window)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(m_Window);
    m_Window = nullptr;
    return saved ? IDOK : IDCANCEL;
}

void CPlaylistDlg::OnInitDialog(GtkWindow* owner)
{
    // Calling OnInitDialog again replaces the window and reloads the list from the stored text.
    if (m_Window != nullptr)
        gtk_widget_destroy(m_Window);
    m_Entries.clear();
    GetLanguageTable().SelectTextBlock("Screensaver Settings Dialog");
    m_Window =
        gtk_dialog_new_with_buttons(TranslateUtf8("Playlist").c_str(), owner, GTK_DIALOG_MODAL, nullptr, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(m_Window), 420, 360);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(m_Window));

    m_Store = gtk_list_store_new(1, G_TYPE_STRING);
    m_ListView = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_Store)));
    g_object_unref(m_Store);  // the view keeps it
    gtk_tree_view_set_headers_visible(m_ListView, FALSE);
    gtk_tree_view_insert_column_with_attributes(m_ListView, 0, "FileName", gtk_cell_renderer_text_new(), "text", 0,
                                                nullptr);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(m_ListView), GTK_SELECTION_MULTIPLE);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(m_ListView));
    gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 6);

    GtkWidget* row = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_START);
    GtkWidget* add = gtk_button_new_with_label(TranslateUtf8("Add...").c_str());
    GtkWidget* remove = gtk_button_new_with_label(TranslateUtf8("Remove").c_str());
    gtk_widget_set_name(add, "add");
    gtk_widget_set_name(remove, "remove");
    g_signal_connect(add, "clicked", G_CALLBACK(ClickedAdd), this);
    g_signal_connect(remove, "clicked", G_CALLBACK(ClickedRemove), this);
    gtk_container_add(GTK_CONTAINER(row), add);
    gtk_container_add(GTK_CONTAINER(row), remove);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 6);

    gtk_dialog_add_button(GTK_DIALOG(m_Window), TranslateUtf8("OK").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(m_Window), TranslateUtf8("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(m_Window), GTK_RESPONSE_OK);

    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, Key(), "PlayList", &stored, true);
    std::vector<std::string> entries;
    // Stored text is CR-stripped before parsing so that lines split the same way as in
    // ResolvedListText.
    ParsePlaylistText(entries, "", WithoutCarriageReturns(stored));
    for (const std::string& entry : entries)
        AppendEntry(entry);
    gtk_widget_show_all(content);
}

void CPlaylistDlg::AppendEntry(const std::string& path)
{
    m_Entries.push_back(path);
    GtkTreeIter row;
    // The store row is appended at the end (-1), keeping its index equal to the entry's index in
    // m_Entries.
    gtk_list_store_insert_with_values(m_Store, &row, -1, 0, path.c_str(), -1);
}

void CPlaylistDlg::AddFile(const std::string& path)
{
    if (!EndsWithM3u(path)) {
        AppendEntry(path);
        return;
    }
    std::vector<std::string> listed;
    // Relative names in the list are made absolute first, then each name is made canonical and
    // kept only when it is a regular file.
    ParsePlaylistText(listed, "", ResolvedListText(path));
    for (const std::string& entry : listed) {
        const std::string file = CanonicalRegularFile(entry);
        if (!file.empty())
            AppendEntry(file);
    }
}

void CPlaylistDlg::OnAdd()
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new(nullptr, GTK_WINDOW(m_Window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     TranslateUtf8("Cancel").c_str(), GTK_RESPONSE_CANCEL,
                                                     TranslateUtf8("OK").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // Several files can be picked at once; only local files are offered, so each result is a file
    // name.
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    AddFilters(GTK_FILE_CHOOSER(chooser));
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
        for (GSList* file = files; file != nullptr; file = file->next)
            AddFile(static_cast<const char*>(file->data));
        // The list and every name in it are owned by the caller and freed here.
        g_slist_free_full(files, g_free);
    }
    gtk_widget_destroy(chooser);
}

void CPlaylistDlg::OnRemove()
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(m_ListView);
    GtkTreeIter row;
    size_t index = 0;
    // Removes the selected rows in one pass. Removing a row moves the iterator to the next row and
    // the vector shifts down, so `index` advances only when a row is kept.
    bool valid = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(m_Store), &row);
    while (valid) {
        if (gtk_tree_selection_iter_is_selected(selection, &row)) {
            valid = gtk_list_store_remove(m_Store, &row);
            m_Entries.erase(m_Entries.begin() + std::ptrdiff_t(index));
        } else {
            valid = gtk_tree_model_iter_next(GTK_TREE_MODEL(m_Store), &row);
            ++index;
        }
    }
}

bool CPlaylistDlg::SavePlaylist()
{
    std::string text;
    JoinPlaylistLines(m_Entries, text);
    // The entries are joined into one text and written to "PlayList" under the product key.
    if (SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, Key(), "PlayList", text, true)))
        return true;
    // The message box is shown over the playlist window, which stays open because SaveOnOk stops
    // the response.
    ShowMessageBox(GTK_WINDOW(m_Window), SaveFailureText(), TranslateUtf8("Error!"), MB_OK | MB_ICONERROR);
    return false;
}

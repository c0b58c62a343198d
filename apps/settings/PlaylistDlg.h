// The playlist dialog: the user's own music files, which the viewer plays instead of its own music when
// "UsePlaylist" is set. It reads the product key's "PlayList" when it opens and writes it on OK, at once
// and by itself (not through the settings tree), each path followed by a line feed.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

class CPlaylistDlg {
public:
    // The product title names the key: "Software\Vantorel\<title>" under HKEY_LOCAL_MACHINE.
    explicit CPlaylistDlg(std::string productTitle);
    ~CPlaylistDlg();
    CPlaylistDlg(const CPlaylistDlg&) = delete;
    CPlaylistDlg& operator=(const CPlaylistDlg&) = delete;

    // Shows the dialog modally over the owner until OK has saved the list (IDOK), or Cancel or its close
    // box (IDCANCEL: nothing was written). When OK cannot write, the user is told and the dialog stays.
    int DoModal(GtkWindow* owner);

    // Builds the window and loads the stored list; entries whose files are gone are dropped.
    void OnInitDialog(GtkWindow* owner);
    // "Add...": the files the user picks (several at once), M3U lists expanded.
    void OnAdd();
    // "Remove": the selected entries.
    void OnRemove();
    // OK: writes the list; false, after telling the user, when it cannot be written.
    bool SavePlaylist();
    // Appends the path, or the files an M3U list (a name ending in "m3u") names: those are made canonical
    // and kept only when they are regular files, so that no pipe or device reaches the viewer's decoders.
    void AddFile(const std::string& path);

    const std::vector<std::string>& Entries() const { return m_Entries; }
    GtkWidget* Window() const { return m_Window; }
    GtkTreeView* ListView() const { return m_ListView; }

private:
    void AppendEntry(const std::string& path);
    std::string Key() const;

    std::string m_ProductTitle;
    GtkWidget* m_Window = nullptr;
    GtkTreeView* m_ListView = nullptr;
    GtkListStore* m_Store = nullptr;
    std::vector<std::string> m_Entries;
};

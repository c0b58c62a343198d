/*
 * Builds the GTK 3 settings dialog and serves as the controls of the settings model
 * (CSettingsDlg), which reads and writes them through the IDialogControls overrides here. Each
 * widget is kept in m_Controls under its control id. Its change signal reaches OnControlChanged
 * through Connect and Changed, and OnControlChanged calls the matching model handler. Every write
 * the model makes to a check, combo or scale runs under a ModelChange, so the signals GTK emits
 * for those writes are dropped. DoModal selects the language, builds, fills and shows the window
 * under one ModelChange, runs it, and destroys it; SaveOnOk saves on OK, and CancelOnEndRequest
 * cancels open dialogs on SIGTERM or SIGINT.
 */
#include "settings/SettingsWindow.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <csignal>
#include <set>
#include <vector>

#include "Platform/Window/MessageBox.h"
#include "Utils/Helpers.h"
#include "settings/GtkDialogs.h"
#include "settings/PlaylistDlg.h"
#include "settings/Texts.h"

namespace {

// Columns of each combo's list store: the shown text, and the 64-bit data the model stores with an
// entry and reads back through GetComboEntryData.
enum : int { kTextColumn = 0, kDataColumn = 1 };

// Runs the model's change of a control without passing GTK's change signal on.
class ModelChange {
public:
    // The counter nests, so a write inside another (a ResetCombo while DoModal fills the window)
    // keeps it above zero until the outermost change ends.
    explicit ModelChange(int& depth) : m_depth(depth) { ++m_depth; }
    ~ModelChange() { --m_depth; }
    ModelChange(const ModelChange&) = delete;
    ModelChange& operator=(const ModelChange&) = delete;

private:
    int& m_depth;
};

// One is allocated per connected signal; the destroy notify in Connect frees it when the
// connection goes with its widget.
struct TSignalTarget {
    CSettingsWindow* window;
    int control;
};

void Changed(GtkWidget*, gpointer target)
{
    auto* signal = static_cast<TSignalTarget*>(target);
    signal->window->OnControlChanged(signal->control);
}

void Connect(GtkWidget* widget, const char* signal, CSettingsWindow* window, int control)
{
    // The lambda captures nothing, so it converts to the plain function pointer GLib takes as the
    // closure's destroy notify.
    g_signal_connect_data(
        widget, signal, G_CALLBACK(Changed), new TSignalTarget{window, control},
        [](gpointer data, GClosure*) { delete static_cast<TSignalTarget*>(data); }, GConnectFlags(0));
}

// The text with its first letter or digit that no other control of the window uses yet marked as its
// keyboard mnemonic (Alt and that letter); the text's own underscores stay plain.
std::string WithMnemonic(const std::string& text, std::set<gunichar>& used)
{
    std::string marked;
    bool chosen = false;
    for (const char* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
        const gunichar character = g_utf8_get_char(at);
        // The short circuit means a character is reserved only while none has been chosen yet;
        // lowercase keys make "E" and "e" collide. With "e" already used, "Exit on mouse move"
        // becomes "E_xit on mouse move"; with no free letter the text gets no mnemonic.
        if (!chosen && g_unichar_isalnum(character) && used.insert(g_unichar_tolower(character)).second) {
            marked += '_';
            chosen = true;
        }
        // A literal underscore is doubled so that GTK shows it instead of taking it as a mnemonic
        // mark.
        if (character == '_')
            marked += '_';
        // Copies the character's whole UTF-8 sequence, however many bytes it has.
        marked.append(at, size_t(g_utf8_next_char(at) - at));
    }
    return marked;
}

// A framed group of rows.
GtkWidget* AddGroup(GtkWidget* parent, const char* title, int column, int row, int width)
{
    GtkWidget* frame = gtk_frame_new(TranslateUtf8(title).c_str());
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
    gtk_container_add(GTK_CONTAINER(frame), grid);
    gtk_grid_attach(GTK_GRID(parent), frame, column, row, width, 1);
    return grid;
}

void Place(GtkWidget* grid, GtkWidget* widget, int column, int row)
{
    // Widgets in column 0 keep their natural width; those in later columns take the spare width of
    // the row.
    gtk_widget_set_hexpand(widget, column > 0);
    gtk_grid_attach(GTK_GRID(grid), widget, column, row, 1, 1);
}

// The X11 window on the display, null when it does not exist.
GdkWindow* ForeignWindow(GdkDisplay* display, unsigned long window)
{
    // Null on a non-X11 display or for window 0; otherwise the returned object holds a reference
    // that the caller must drop, as WindowExists and SetOwner do.
    return window != 0 && GDK_IS_X11_DISPLAY(display)
               ? gdk_x11_window_foreign_new_for_display(display, ::Window(window))
               : nullptr;
}

// While it lives, a request to end the program (SIGTERM, SIGINT) cancels every dialog that is open: the
// settings and whatever box or chooser runs over them, so that none of them writes anything.
class CancelOnEndRequest {
public:
    CancelOnEndRequest()
    {
        // GLib runs these handlers from the main loop rather than inside the signal, so OnSignal
        // may call GTK; it therefore acts only while a loop such as gtk_dialog_run's is iterating.
        // The destructor removes the sources before m_received goes away.
        for (int signal : {SIGTERM, SIGINT})
            m_sources.push_back(g_unix_signal_add(signal, &CancelOnEndRequest::OnSignal, &m_received));
    }
    ~CancelOnEndRequest()
    {
        for (guint source : m_sources)
            g_source_remove(source);
    }
    CancelOnEndRequest(const CancelOnEndRequest&) = delete;
    CancelOnEndRequest& operator=(const CancelOnEndRequest&) = delete;

    bool Received() const { return m_received; }

private:
    static gboolean OnSignal(gpointer received)
    {
        *static_cast<bool*>(received) = true;
        // Every visible dialog, nested ones included, gets a cancel response, so each running
        // gtk_dialog_run returns without OK. Returning CONTINUE keeps the source, so a second
        // signal acts again.
        GList* windows = gtk_window_list_toplevels();
        for (GList* window = windows; window != nullptr; window = window->next)
            if (GTK_IS_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data)))
                gtk_dialog_response(GTK_DIALOG(window->data), GTK_RESPONSE_CANCEL);
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }

    std::vector<guint> m_sources;
    bool m_received = false;
};

}  // namespace

CSettingsWindow::CSettingsWindow() = default;

CSettingsWindow::~CSettingsWindow()
{
    // DoModal already destroys the window and sets it to null, so this acts only on a window that
    // is still built.
    if (m_Window != nullptr)
        gtk_widget_destroy(m_Window);
}

GtkWidget* CSettingsWindow::Control(int control) const
{
    auto found = m_Controls.find(control);
    return found == m_Controls.end() ? nullptr : found->second;
}

std::string CSettingsWindow::Mnemonic(const char* text)
{
    return WithMnemonic(TranslateUtf8(text), m_Mnemonics);
}

GtkWidget* CSettingsWindow::AddCheck(int control, const char* text)
{
    GtkWidget* check = gtk_check_button_new_with_mnemonic(Mnemonic(text).c_str());
    Connect(check, "toggled", this, control);
    return m_Controls[control] = check;
}

GtkWidget* CSettingsWindow::AddCombo(int control)
{
    // The combo takes its own reference to the store, so dropping the creation reference here
    // leaves the store owned by the combo alone.
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
    GtkWidget* combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), text, TRUE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(combo), text, "text", kTextColumn);
    Connect(combo, "changed", this, control);
    return m_Controls[control] = combo;
}

GtkWidget* CSettingsWindow::AddScale(int control)
{
    // The 0 to 100 range lasts only until the model calls SetTrackbar; the value is hidden because
    // the model writes it into a label.
    GtkWidget* scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    Connect(scale, "value-changed", this, control);
    return m_Controls[control] = scale;
}

GtkWidget* CSettingsWindow::AddLabel(int control, const char* text)
{
    GtkWidget* label = gtk_label_new(TranslateUtf8(text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return m_Controls[control] = label;
}

void CSettingsWindow::Build()
{
    m_Window = gtk_dialog_new();
    // Clearing the used letters lets a rebuild hand out the same mnemonics again.
    m_Mnemonics.clear();
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(m_Window));
    GtkWidget* layout = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(layout), 6);
    gtk_grid_set_column_spacing(GTK_GRID(layout), 6);
    gtk_container_set_border_width(GTK_CONTAINER(layout), 8);
    gtk_box_pack_start(GTK_BOX(content), layout, TRUE, TRUE, 0);

    GtkWidget* video = AddGroup(layout, "Video mode selection", 0, 0, 1);
    Place(video, AddCheck(kUseDesktopResCheck, "Use desktop settings"), 0, 0);
    Place(video, AddCombo(kVideoModeCombo), 0, 1);
    GtkWidget* monitor = AddGroup(layout, "Monitor selection", 1, 0, 1);
    Place(monitor, AddCheck(kBlankScreensCheck, "Show a blank screen on all monitors"), 0, 0);
    Place(monitor, AddCombo(kMonitorCombo), 0, 1);

    GtkWidget* options = AddGroup(layout, "Options", 0, 1, 2);
    Place(options, AddCheck(kExitOnMouseMoveCheck, "Exit on mouse move"), 0, 0);
    Place(options, AddLabel(kGammaLabel, "Gamma control: 1.0"), 1, 0);
    Place(options, AddScale(kGammaTrackbar), 2, 0);
    Place(options, AddCheck(kWidescreenCheck, "Widescreen emulation"), 1, 1);
    GtkWidget* aspect = gtk_label_new_with_mnemonic(Mnemonic("Monitor aspect ratio:").c_str());
    gtk_label_set_xalign(GTK_LABEL(aspect), 0.0f);
    Place(options, aspect, 1, 2);
    Place(options, AddCombo(kAspectRatioCombo), 2, 2);
    // Alt with the label's letter moves the focus to the aspect ratio combo, which has no text of
    // its own.
    gtk_label_set_mnemonic_widget(GTK_LABEL(aspect), Control(kAspectRatioCombo));

    GtkWidget* quality = AddGroup(layout, "Video options", 0, 2, 2);
    Place(quality, AddLabel(kQualityLabel, "Graphics quality: Medium"), 0, 0);
    GtkWidget* levels = AddScale(kQualityTrackbar);
    // Five marks, one for each graphics quality level from 0 to 4 that the defaults can choose.
    for (int level = 0; level <= 4; ++level)
        gtk_scale_add_mark(GTK_SCALE(levels), level, GTK_POS_TOP, nullptr);
    Place(quality, levels, 1, 0);

    GtkWidget* sound = AddGroup(layout, "Sound options", 0, 3, 2);
    Place(sound, AddCheck(kSoundsCheck, "Enable sounds"), 0, 0);
    Place(sound, AddLabel(kSoundsLabel, "Sounds volume: 100%"), 1, 0);
    Place(sound, AddScale(kSoundsTrackbar), 2, 0);
    Place(sound, AddCheck(kMusicCheck, "Enable music"), 0, 1);
    Place(sound, AddLabel(kMusicLabel, "Music volume: 100%"), 1, 1);
    Place(sound, AddScale(kMusicTrackbar), 2, 1);
    Place(sound, AddCheck(kUsePlaylistCheck, "Play my music"), 0, 2);
    GtkWidget* playlist = gtk_button_new_with_mnemonic(Mnemonic("Edit Playlist...").c_str());
    Connect(playlist, "clicked", this, kEditPlaylistButton);
    // Kept under their ids like the other controls, so Enable and Control reach the buttons too.
    Place(sound, m_Controls[kEditPlaylistButton] = playlist, 1, 2);

    GtkWidget* products = AddGroup(layout, "Products", 0, 4, 2);
    GtkWidget* invitation =
        gtk_label_new(TranslateUtf8("Please take a look at our web site for more great 3D screensavers").c_str());
    gtk_label_set_xalign(GTK_LABEL(invitation), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(invitation), TRUE);
    Place(products, invitation, 0, 0);
    GtkWidget* visit = gtk_button_new_with_mnemonic(Mnemonic("Visit...").c_str());
    Connect(visit, "clicked", this, kVisitButton);
    gtk_widget_set_halign(visit, GTK_ALIGN_END);
    Place(products, m_Controls[kVisitButton] = visit, 1, 0);

    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(m_Window), Mnemonic("OK").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(m_Window), Mnemonic("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    // Adwaita gives the dialog's button area no border, which leaves the buttons against the window's edge;
    // they keep the 6 pixels that GTK's own file chooser dialog gives its buttons.
    gtk_container_set_border_width(GTK_CONTAINER(gtk_widget_get_parent(ok)), 6);
    gtk_dialog_set_default_response(GTK_DIALOG(m_Window), GTK_RESPONSE_OK);
    // Connected here, before gtk_dialog_run adds its own response handler, so SaveOnOk runs first
    // and can stop the emission before the run returns.
    g_signal_connect(m_Window, "response", G_CALLBACK(SaveOnOk), this);
}

bool CSettingsWindow::WindowExists(unsigned long window)
{
    GdkDisplay* display = gdk_display_get_default();
    // Other display servers offer no way to check, so the window is taken to exist.
    if (!GDK_IS_X11_DISPLAY(display))
        return true;
    GdkWindow* foreign = ForeignWindow(display, window);
    if (foreign == nullptr)
        return false;
    g_object_unref(foreign);
    return true;
}

void CSettingsWindow::SetOwner(unsigned long owner)
{
    GdkWindow* foreign = ForeignWindow(gtk_widget_get_display(m_Window), owner);
    if (foreign == nullptr)
        return;
    // Realizing creates the GdkWindow that the transient-for hint is set on.
    gtk_widget_realize(m_Window);
    gdk_window_set_transient_for(gtk_widget_get_window(m_Window), foreign);
    g_object_unref(foreign);
}

int CSettingsWindow::DoModal(unsigned long owner)
{
    // Made before the filling, so a request that arrives at any point up to the dialog's end is
    // recorded or acted on.
    const CancelOnEndRequest endRequest;
    {
        // Build and OnInitDialog write to many controls; the signals for those writes are dropped
        // while this lives.
        const ModelChange filling(m_ModelChanging);
        // The language comes before Build because Build translates each text as it creates the
        // widget.
        m_Model.SelectInterfaceLanguage();
        Build();
        m_Model.OnInitDialog();
        gtk_window_set_title(
            GTK_WINDOW(m_Window),
            FormatString(TranslateUtf8("%s %s Configuration"), kProductTitle, kProductVersion).c_str());
        SetOwner(owner);
        gtk_widget_show_all(m_Window);
    }
    // OK has saved once the dialog answers it (see SaveOnOk); an end requested while it was being filled
    // cancels it before it runs.
    const bool saved = !endRequest.Received() && gtk_dialog_run(GTK_DIALOG(m_Window)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(m_Window);
    m_Window = nullptr;
    // The widgets are gone, so Control returns null from here on and later model calls on controls
    // do nothing.
    m_Controls.clear();
    return saved ? IDOK : IDCANCEL;
}

void CSettingsWindow::SaveOnOk(GtkDialog* dialog, int response, gpointer self)
{
    // A failure was shown: the dialog stays open with the user's choices, to try again or cancel.
    if (response == GTK_RESPONSE_OK && !static_cast<CSettingsWindow*>(self)->m_Model.OnOK())
        g_signal_stop_emission_by_name(dialog, "response");
}

void CSettingsWindow::OnControlChanged(int control)
{
    // Skips signals caused by the model's own writes, so a handler never reacts to a change it
    // made itself.
    if (m_ModelChanging != 0)
        return;
    switch (control) {
    case kUseDesktopResCheck:
        m_Model.OnUseDesktopResClicked();
        break;
    case kSoundsCheck:
        m_Model.OnEnableSounds();
        break;
    case kMusicCheck:
        m_Model.OnEnableMusic();
        break;
    case kExitOnMouseMoveCheck:
        m_Model.OnExitOnMouseMove();
        break;
    case kBlankScreensCheck:
        m_Model.OnShowBlackScreens();
        break;
    case kWidescreenCheck:
        m_Model.OnWidescreenMode();
        break;
    case kUsePlaylistCheck:
        m_Model.OnUsePlaylist();
        break;
    case kShowFpsCommand:
        m_Model.OnShowFPS();
        break;
    case kAutostartCommand:
        m_Model.OnAutostart();
        break;
    case kVideoModeCombo:
        m_Model.OnVideoModeSelEndOk();
        break;
    case kMonitorCombo:
        m_Model.OnMonitorSelEndOk();
        break;
    case kAspectRatioCombo:
        // GTK gives a combo a single "changed" signal, so both model handlers, for a changed
        // selection and for a finished one, run on it in that order.
        m_Model.OnAspectRatioSelChange();
        m_Model.OnAspectRatioSelEndOk();
        break;
    case kVisitButton:
        m_Model.OnVisit();
        break;
    case kEditPlaylistButton:
        // The playlist dialog runs modally over this window and returns before the next signal is
        // handled.
        CPlaylistDlg(kProductTitle).DoModal(GTK_WINDOW(m_Window));
        break;
    default:
        // The scales reach the model here with their own ids, as does any other id without a case
        // above.
        m_Model.OnHScroll(control);
        break;
    }
}

void CSettingsWindow::ResetCombo(int control)
{
    const ModelChange change(m_ModelChanging);
    if (GtkWidget* combo = Control(control))
        gtk_list_store_clear(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo))));
}

int CSettingsWindow::AddComboEntry(int control, const std::string& text, LPARAM data)
{
    const ModelChange change(m_ModelChanging);
    GtkWidget* combo = Control(control);
    if (combo == nullptr)
        return -1;
    GtkListStore* store = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
    GtkTreeIter row;
    gtk_list_store_insert_with_values(store, &row, -1, kTextColumn, text.c_str(), kDataColumn, gint64(data), -1);
    // The new row is the last one, so its position is the row count minus one; -1 means the
    // control is missing.
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr) - 1;
}

void CSettingsWindow::SelectComboEntry(int control, int position)
{
    const ModelChange change(m_ModelChanging);
    // A position of -1 leaves the combo with no active entry.
    if (GtkWidget* combo = Control(control))
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), position);
}

int CSettingsWindow::GetComboSelection(int control) const
{
    GtkWidget* combo = Control(control);
    return combo == nullptr ? -1 : gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
}

LPARAM CSettingsWindow::GetComboEntryData(int control, int position) const
{
    GtkWidget* combo = Control(control);
    GtkTreeIter row;
    // An out-of-range position gives -1, the same as a missing control, and cannot be told apart
    // from stored data of -1.
    if (combo == nullptr ||
        !gtk_tree_model_iter_nth_child(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), &row, nullptr, position))
        return -1;
    gint64 data = -1;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), &row, kDataColumn, &data, -1);
    return LPARAM(data);
}

void CSettingsWindow::SetText(int control, const std::string& text)
{
    // No ModelChange is needed: labels have no change signal connected.
    if (GtkWidget* label = Control(control))
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void CSettingsWindow::SetTrackbar(int control, int low, int high, int position)
{
    const ModelChange change(m_ModelChanging);
    if (GtkWidget* scale = Control(control)) {
        // The range is set first so that GTK clamps the position to the new bounds: position 150
        // on a range of 0 to 100 becomes 100.
        gtk_range_set_range(GTK_RANGE(scale), low, high);
        gtk_range_set_value(GTK_RANGE(scale), position);
    }
}

int CSettingsWindow::GetTrackbarPosition(int control) const
{
    GtkWidget* scale = Control(control);
    // Rounds to the nearest step: 49.6 gives 50, 49.4 gives 49.
    return scale == nullptr ? 0 : int(gtk_range_get_value(GTK_RANGE(scale)) + 0.5);
}

void CSettingsWindow::SetChecked(int control, bool checked)
{
    const ModelChange change(m_ModelChanging);
    if (GtkWidget* check = Control(control))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), checked);
}

bool CSettingsWindow::IsChecked(int control) const
{
    GtkWidget* check = Control(control);
    return check != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
}

void CSettingsWindow::Enable(int control, bool enable)
{
    if (GtkWidget* widget = Control(control))
        gtk_widget_set_sensitive(widget, enable);
}

int CSettingsWindow::ShowMessage(const std::string& text, const std::string& caption, UINT type)
{
    // Over the dialog while it exists; before Build or after DoModal the box has no parent window.
    return ShowMessageBox(m_Window != nullptr ? GTK_WINDOW(m_Window) : nullptr, text, caption, type);
}

bool CSettingsWindow::OpenAddress(const std::string& address, std::string* error)
{
    GError* failure = nullptr;
    // On failure the GTK error's message is copied out, or an empty text when no error object came
    // back.
    if (gtk_show_uri_on_window(nullptr, address.c_str(), GDK_CURRENT_TIME, &failure))
        return true;
    if (error != nullptr)
        *error = failure != nullptr ? failure->message : "";
    // Frees the error, if one was set, and resets the pointer.
    g_clear_error(&failure);
    return false;
}

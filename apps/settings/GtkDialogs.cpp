#include "settings/GtkDialogs.h"

#include "Platform/Window/MessageBox.h"

namespace {

GtkMessageType MessageType(UINT type)
{
    // The 0xF0 bits hold the MB_ICON value; any icon not listed gets a dialog without an icon.
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

GtkButtonsType Buttons(UINT type)
{
    // The 0x0F bits hold the button set; any set not listed, such as MB_YESNOCANCEL, falls back to
    // a single OK button.
    switch (type & 0x0Fu) {
    case MB_OKCANCEL:
        return GTK_BUTTONS_OK_CANCEL;
    case MB_YESNO:
        return GTK_BUTTONS_YES_NO;
    default:
        return GTK_BUTTONS_OK;
    }
}

int Answer(int response)
{
    // Closing the box, or any response not listed, counts as Cancel.
    switch (response) {
    case GTK_RESPONSE_OK:
        return IDOK;
    case GTK_RESPONSE_YES:
        return IDYES;
    case GTK_RESPONSE_NO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

}  // namespace

int ShowMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, UINT type)
{
    // Modal over `owner` and destroyed with it. The text is passed through "%s", so a percent sign
    // in it is shown as written.
    GtkWidget* box = gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            MessageType(type), Buttons(type), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    // Blocks in a nested main loop until a button is pressed or the box is closed. The box is then
    // destroyed, and only the mapped answer is returned.
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return Answer(response);
}

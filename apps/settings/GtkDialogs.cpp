#include "settings/GtkDialogs.h"

#include <vector>

#include "Platform/Win32/CodePages.h"
#include "Platform/Window/MessageBox.h"
#include "Utils/TextTable.h"

namespace {

// Text in a code page to UTF-8.
std::string CodepageToUtf8(const std::string& text, UINT codepage)
{
    const int wideLength = MultiByteToWideChar(codepage, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::vector<WCHAR> wide(size_t(wideLength) + 1);
    MultiByteToWideChar(codepage, 0, text.c_str(), int(text.size()), wide.data(), wideLength);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

GtkMessageType MessageType(UINT type)
{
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

std::string TranslateUtf8(const std::string& source)
{
    std::string translated;
    if (!g_LanguageTable.Translate(source, &translated))
        return source;
    return CodepageToUtf8(translated, g_LanguageTable.GetCodepage());
}

int ShowMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption, UINT type)
{
    GtkWidget* box = gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            MessageType(type), Buttons(type), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return Answer(response);
}

// The settings dialog's window over GTK 3: the controls of the settings model, laid out in its groups,
// in the interface language, each button, check box and list reachable from the keyboard. OK saves the
// model and tells running viewers; Cancel, the close box and a request to end the program (SIGTERM,
// SIGINT) write nothing.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>

#include "settings/DialogControls.h"
#include "settings/SettingsDlg.h"

class CSettingsWindow : public IDialogControls {
public:
    CSettingsWindow();
    ~CSettingsWindow() override;
    CSettingsWindow(const CSettingsWindow&) = delete;
    CSettingsWindow& operator=(const CSettingsWindow&) = delete;

    // Builds the window, fills it from the settings and runs it until it closes, over the X11 window
    // `owner` when one is given (0: none; an id that names no window counts as none). IDOK after OK saved
    // the settings (a failure is shown and the window stays open), IDCANCEL otherwise.
    int DoModal(unsigned long owner = 0);

    // Whether the X11 window `window` exists on GTK's display (on another display server: true).
    static bool WindowExists(unsigned long window);

    CSettingsDlg& Model() { return m_Model; }
    GtkWidget* Window() const { return m_Window; }
    // The widget of a control id; null for ids the window does not have.
    GtkWidget* Control(int control) const;

    void ResetCombo(int control) override;
    int AddComboEntry(int control, const std::string& text, LPARAM data) override;
    void SelectComboEntry(int control, int position) override;
    int GetComboSelection(int control) const override;
    LPARAM GetComboEntryData(int control, int position) const override;
    void SetText(int control, const std::string& text) override;
    void SetTrackbar(int control, int low, int high, int position) override;
    int GetTrackbarPosition(int control) const override;
    void SetChecked(int control, bool checked) override;
    bool IsChecked(int control) const override;
    void Enable(int control, bool enable) override;
    int ShowMessage(const std::string& text, const std::string& caption, UINT type) override;
    bool OpenAddress(const std::string& address, std::string* error) override;

    // What the user did to a control (the model changing it is not passed on).
    void OnControlChanged(int control);

private:
    void Build();
    // Answers OK by saving; a save that failed keeps the dialog from closing.
    static void SaveOnOk(GtkDialog* dialog, int response, gpointer self);
    // Marks the window as a dialog of the X11 window `owner` for the window manager.
    void SetOwner(unsigned long owner);
    GtkWidget* AddCheck(int control, const char* text);
    GtkWidget* AddCombo(int control);
    GtkWidget* AddScale(int control);
    GtkWidget* AddLabel(int control, const char* text);
    // The translated text with a keyboard mnemonic of its own.
    std::string Mnemonic(const char* text);

    GtkWidget* m_Window = nullptr;
    std::map<int, GtkWidget*> m_Controls;
    std::set<gunichar> m_Mnemonics;
    // Set while the model changes controls, so that GTK's change signals do not reach the handlers.
    int m_ModelChanging = 0;
    CSettingsDlg m_Model{*this};
};

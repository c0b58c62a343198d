#include "settings/SettingsProgram.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "Platform/Window/MessageBox.h"
#include "settings/GtkDialogs.h"
#include "settings/PreviewWindow.h"
#include "settings/ScreensaverCommandLine.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewerLauncher.h"

namespace {

// In a message box when a display is there, else on the standard error.
void ReportError(const std::string& text, const std::string& caption)
{
    if (gtk_init_check(nullptr, nullptr))
        ShowMessageBox(nullptr, text, caption, MB_OK | MB_ICONERROR);
    else
        std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
}

// A window to show the settings over or to draw the preview into that does not exist is a mistake in the
// command line, not a choice of none.
int ReportMissingWindow(unsigned long window)
{
    std::fprintf(stderr, "The window 0x%lx given on the command line does not exist.\n", window);
    return 1;
}

}  // namespace

int RunSettingsProgram(const std::string& commandLine, const char* xscreensaverWindow)
{
    const TCommandLineResult request =
        ApplyXScreenSaverForms(ParseScreensaverCommandLine(commandLine), commandLine, xscreensaverWindow);
    switch (request.mode) {
    case kModeSettings:
        if (!gtk_init_check(nullptr, nullptr))
            std::fprintf(stderr, "The settings need a display.\n");
        else if (request.window != 0 && !CSettingsWindow::WindowExists(request.window))
            return ReportMissingWindow(request.window);
        else
            CSettingsWindow().DoModal(request.window);
        break;
    case kModePreview:
        if (request.window != 0 && !RunPreview(request.window))
            return ReportMissingWindow(request.window);
        break;
    case kModeRun:
        RunViewer(GetOwnFolder(), request.window, ReportError);
        break;
    default:
        // The password is the screen locker's business.
        break;
    }
    return 0;
}

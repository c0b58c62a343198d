#include "settings/SettingsProgram.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "Platform/Window/MessageBox.h"
#include "Utils/LogLocation.h"
#include "settings/GtkDialogs.h"
#include "settings/PreviewWindow.h"
#include "settings/ProgramIcon.h"
#include "settings/ScreensaverCommandLine.h"
#include "settings/SettingsWindow.h"
#include "settings/ViewerLauncher.h"

namespace {

constexpr int kExitFailure = 1;
// Names the product's log file, as the viewer names it.
constexpr const char* kProductName = "Quillmere";

// The standard error and the product's log keep a failure where no message box can show it: the log, which
// the viewer writes, keeps it after this program has ended.
void ReportFailure(const std::string& text)
{
    ::ReportFailure("quillmere-settings", kProductName, text);
}

// On the standard error and in the log; in a message box as well when the user sees the desktop, not while
// a screensaver host's window covers it (the box would open behind that window).
ErrorReporter ErrorReporterFor(uint32_t hostWindow)
{
    return [hostWindow](const std::string& text, const std::string& caption) {
        ReportFailure(caption + " " + text);
        if (hostWindow == 0 && gtk_init_check(nullptr, nullptr))
            ShowMessageBox(nullptr, text, caption, MB_OK | MB_ICONERROR);
    };
}

// Run mode ends as the viewer did: a viewer that could not be started, or that failed, is a failure.
int RunMode(uint32_t window)
{
    const int status = RunViewer(GetViewerPlaces(), window, ErrorReporterFor(window));
    return status < 0 ? kExitFailure : status;
}

// A window to show the settings over or to draw the preview into that does not exist is a mistake in the
// command line, not a choice of none.
int ReportMissingWindow(unsigned long window)
{
    std::fprintf(stderr, "The window 0x%lx given on the command line does not exist.\n", window);
    return kExitFailure;
}

}  // namespace

int RunSettingsProgram(const std::string& commandLine, const char* xscreensaverWindow)
{
    const TCommandLineResult request =
        ApplyXScreenSaverForms(ParseScreensaverCommandLine(commandLine), commandLine, xscreensaverWindow);
    switch (request.mode) {
    case kModeSettings:
        if (!gtk_init_check(nullptr, nullptr)) {
            ReportFailure("The settings need a display.");
            return kExitFailure;
        }
        if (request.window != 0 && !CSettingsWindow::WindowExists(request.window))
            return ReportMissingWindow(request.window);
        SetProgramIcon();
        CSettingsWindow().DoModal(request.window);
        return 0;
    case kModePreview:
        if (request.window != 0 && !RunPreview(request.window))
            return ReportMissingWindow(request.window);
        return 0;
    case kModeRun:
        return RunMode(request.window);
    default:
        // The password is the screen locker's business.
        return 0;
    }
}

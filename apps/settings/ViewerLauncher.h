// Run mode: finding the installed viewer, starting it and waiting until it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Utils/InstallFolders.h"

// The viewer's file name.
extern const char* const kViewerFileName;

// Where this program looks for the viewer: beside itself, in "AppPath" (else the uninstall entries'
// "InstallLocation"), then in the install prefix.
SInstallPlaces GetViewerPlaces();

// The viewer's absolute path in the first of those places that holds it; empty when none does. Only
// absolute folders count: nothing is looked up in the working folder or along PATH.
std::string FindViewerPath(const SInstallPlaces& places);
// The folder the viewer runs in: "AppPath", else the first uninstall entry's "InstallLocation", else the
// viewer's own folder.
std::string ViewerWorkingFolder(const std::string& viewerPath);

// Shows an error to the user: text and caption.
using ErrorReporter = std::function<void(const std::string& text, const std::string& caption)>;

// Starts the viewer by its absolute path, without a shell, in its working folder, and waits until it ends;
// a SIGTERM, SIGINT or SIGHUP this program receives meanwhile is passed on to the viewer. A window the
// screensaver host handed over (an X11 id, 0 for none) is passed on as "-window-id 0x..."; otherwise the
// viewer gets no arguments. A viewer that is missing or cannot start is reported. Gives the viewer's exit
// status (128 + the signal's number when a signal ended it), or -1 when it was not started.
int RunViewer(const SInstallPlaces& places, uint32_t window, const ErrorReporter& report);

// Run mode: finding the installed viewer, starting it and waiting until it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The viewer's file name.
extern const char* const kViewerFileName;

// The folder of this program; empty when it cannot be had.
std::string GetOwnFolder();

// The viewer's absolute path: beside this program (`ownFolder`), else in the folder "AppPath" names
// under the product key, else in the "InstallLocation" of one of the product's uninstall entries; empty
// when it is in none of them. Only absolute folders count: nothing is looked up in the working folder or
// along PATH.
std::string FindViewerPath(const std::string& ownFolder);
// The folder the viewer runs in: "AppPath", else the first uninstall entry's "InstallLocation", else the
// viewer's own folder.
std::string ViewerWorkingFolder(const std::string& viewerPath);

// Shows an error to the user: text and caption.
using ErrorReporter = std::function<void(const std::string& text, const std::string& caption)>;

// Starts the viewer by its absolute path, without a shell, in its working folder, and waits until it ends;
// a SIGTERM, SIGINT or SIGHUP this program receives meanwhile is passed on to the viewer. A window the
// screensaver host handed over (an X11 id, 0 for none) is passed on as "-window-id 0x..."; otherwise the
// viewer gets no arguments. A viewer that is missing or cannot start is reported. Gives the viewer's exit
// status, or -1.
int RunViewer(const std::string& ownFolder, uint32_t window, const ErrorReporter& report);

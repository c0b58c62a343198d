// The settings program's entry: the mode its command line asks for, carried out.
#pragma once

#include <string>

// Runs the mode of the command line (program name included); `xscreensaverWindow` is the
// XSCREENSAVER_WINDOW value or null. Gives the exit status: 0, or non-zero when the settings had no display
// or the viewer could not be started or failed (its own status is passed on).
int RunSettingsProgram(const std::string& commandLine, const char* xscreensaverWindow);

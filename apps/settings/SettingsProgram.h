// The settings program's entry: the mode its command line asks for, carried out.
#pragma once

#include <string>

// Runs the mode of the command line (program name included); `xscreensaverWindow` is the
// XSCREENSAVER_WINDOW value or null. Every mode ends with 0, but for a window given for the settings or
// the preview that does not exist: that is reported on the standard error and ends with 1.
int RunSettingsProgram(const std::string& commandLine, const char* xscreensaverWindow);

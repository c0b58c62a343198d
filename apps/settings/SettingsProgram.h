// The settings program's entry: the mode its command line asks for, carried out.
#pragma once

#include <string>

// Runs the mode of the command line (program name included); `xscreensaverWindow` is the
// XSCREENSAVER_WINDOW value or null. Gives the exit status: 0, or 1 when the settings had no display, when a
// window given for the settings or the preview does not exist (said on the standard error), or when the
// viewer could not be started; the viewer's own status when it failed.
int RunSettingsProgram(const std::string& commandLine, const char* xscreensaverWindow);

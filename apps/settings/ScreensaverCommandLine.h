// The settings program's command line: which mode the system (or the viewer) asks for, and the window
// that goes with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/CommandLineUsage.h"

enum TScreensaverMode : int32_t {
    kModeSettings = 0,
    kModePreview = 1,
    kModeRun = 2,
    kModeExit = 3,
    kModeChangePassword = 4,
};

struct TCommandLineResult {
    TScreensaverMode mode = kModeSettings;
    // The window handed over, 0 for none: a decimal number after the switch, or an X11 window id.
    uint32_t window = 0;
};

// The whole command line, program name included: the first '/' or '-' after the program name picks the
// mode by the letter behind it ('c' settings, 'p' preview, 'a' password, 't' exit, anything else runs the
// viewer); after 'c', 'p' and 'a' the first run of decimal digits anywhere later is the window.
TCommandLineResult ParseScreensaverCommandLine(const std::string& text);

// The forms an X11 screensaver daemon hands its hacks, on top of the above: "-window-id" followed by the
// window's id (hexadecimal with "0x", else decimal) names the window; "-root" asks for the whole screen;
// and in preview and run modes the daemon's own window, `xscreensaverWindow` (the XSCREENSAVER_WINDOW
// value, may be null), stands in for a window not given, as the whole screen the daemon covers.
TCommandLineResult ApplyXScreenSaverForms(TCommandLineResult result, const std::string& text,
                                          const char* xscreensaverWindow);

// The settings program's usage: the system's screensaver switches and the forms of an X11 screensaver daemon.
SProgramUsage SettingsUsage();

// The arguments (program name left out) that the settings program does not take, in their order. It takes
// the mode switches '/' or '-' followed by c, p, a, t or s in either case (a window may follow the letter
// after a colon, "/p:123"), window numbers ("123", "-123"), "-root", and "-window-id" with a window id behind
// it (each of the last two also with two dashes). A "-window-id" without a usable id counts as not
// understood, with the word behind it.
std::vector<std::string> FindSettingsArgumentsNotUnderstood(const std::vector<std::string>& arguments);

// The beginning of the path up to and including its last '/' or '\'; empty when it has neither.
std::string GetDirectoryPart(const std::string& path);

// What the viewer takes on its command line, for its usage and to refuse what it does not take. The
// switches themselves are read where they act (the testing mode and host window by the framework, the rest
// by the screensaver's start).
#pragma once

#include <string>
#include <vector>

#include "Utils/CommandLineUsage.h"

// The viewer's usage: the screensaver, the wallpaper, a host's window and the testing mode.
SProgramUsage ViewerUsage();

// The arguments that are none of the viewer's switches ("/w", "/a", "/autostart", "/TESTINGMODE=n,n,n",
// "/SHOWNORES", "/SHOWEXCEPTION") and not "-window-id" with a window id behind it, in their order. A
// "-window-id" without a usable id counts as not understood, with the word behind it.
std::vector<std::string> FindViewerArgumentsNotUnderstood(const std::vector<std::string>& arguments);

// What the viewer says when it has no display and is not in its testing mode.
extern const char* const kViewerNeedsDisplay;

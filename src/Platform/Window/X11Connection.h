// The window layer's own connection to the X server, for what SDL does not offer: the window manager's
// properties of other programs' windows. Every call takes the connection's lock.
#pragma once

#include <string>

namespace Platform::X11 {

// False when DISPLAY names no X server that accepts us.
bool Available();
// The window manager's active window (_NET_ACTIVE_WINDOW of the root); 0 when it names none.
unsigned long ActiveWindow();
// The window's _NET_WM_NAME, else its WM_NAME; empty when it has neither or is gone.
std::string WindowTitle(unsigned long window);

}  // namespace Platform::X11

// The window layer's own connection to the X server, for what SDL does not offer: the window manager's
// properties of other programs' windows, and those that make a window part of the desktop. Every call takes the connection's lock.
//
// Errors the X server reports to any connection of the process (a window that went away between two
// requests, a driver refusing a context) are logged and do not end the program, as Xlib's default would.
#pragma once

#include <string>
#include <vector>

namespace Platform::X11 {

// False when DISPLAY names no X server that accepts us.
bool Available();
// The window manager's active window (_NET_ACTIVE_WINDOW of the root); 0 when it names none.
unsigned long ActiveWindow();
// The window's _NET_WM_NAME, else its WM_NAME; empty when it has neither or is gone.
std::string WindowTitle(unsigned long window);

// Marks a window that is not mapped yet as the desktop's own: the window type desktop, kept below all
// others, on every workspace, left out of the task bar and the pager, never given the keyboard. False when
// there is no X server.
bool MarkAsDesktop(unsigned long window);
// Puts the window below its siblings.
void Lower(unsigned long window);

// Logs X errors instead of ending the program; called before any connection is opened. Handlers that a
// library sets for a while and puts back again are not disturbed.
void CatchErrors();

// Asks the X server to tell when the window (another program's) is destroyed or resized. False when there
// is no X server or no such window.
bool WatchForDestruction(unsigned long window);

// What happened to a watched window: destroyed, or resized to the size given.
struct SWindowChange {
    unsigned long window = 0;
    bool destroyed = false;
    int width = 0;
    int height = 0;
};
// The changes to watched windows since the last call, in their order.
std::vector<SWindowChange> TakeWindowChanges();

}  // namespace Platform::X11

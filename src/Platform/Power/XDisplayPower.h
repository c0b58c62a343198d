// The X server's side of the machine's power, on a connection of our own. Private to the power area; kept
// apart from the Windows types because Xlib defines some of the same names.
#pragma once

#include <cstdint>

namespace Platform::XDisplay {

// Each is false without an X server or its extension (XScreenSaver for the idle counter, DPMS else).
bool GetIdleMilliseconds(uint32_t& milliseconds);
// DPMS's off time-out in seconds, 0 when DPMS is disabled.
bool GetMonitorOffTimeout(uint32_t& seconds);
// The server's screensaver time-out in seconds, 0 when it never starts.
bool GetScreensaverTimeout(uint32_t& seconds);
bool GetMonitorOn(bool& on);
// -1 on, 1 standby, 2 off (SC_MONITORPOWER's levels).
bool ForceMonitorLevel(int level);

}  // namespace Platform::XDisplay

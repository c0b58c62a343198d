// The session's message bus, and keeping the libraries this program uses from starting one of their own.
// Without DBUS_SESSION_BUS_ADDRESS and without the bus socket in $XDG_RUNTIME_DIR, GLib and libdbus (under
// SDL and GTK's accessibility bridge) run dbus-launch, whose bus daemon outlives the program: one more
// daemon on every start, as under a screensaver daemon or an autostart that keeps no bus.
#pragma once

namespace Platform {

// Whether the session has a bus: one named in DBUS_SESSION_BUS_ADDRESS, or the user's own socket "bus" in
// $XDG_RUNTIME_DIR.
bool HasSessionBus();

// Whether GNOME's settings are read through GSettings: where the session has a bus, or where GSETTINGS_BACKEND
// chose a backend other than dconf's, which serves them over the bus. Without a bus no GNOME desktop runs
// whose settings would count.
bool HasDesktopSettings();

// Without a session bus, names in DBUS_SESSION_BUS_ADDRESS an address that no library can reach and none
// starts a bus for: they go without it, and so do the programs this one starts. Changes the environment, so
// it is called first in main, before any thread. Returns HasSessionBus().
bool KeepFromStartingSessionBus();

}  // namespace Platform

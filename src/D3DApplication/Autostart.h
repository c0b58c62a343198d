// The wallpaper's entry in the desktop session's autostart folder: a desktop entry file
// "$XDG_CONFIG_HOME/autostart/VantorelAnimatedWallpaper.desktop" whose Exec line starts the viewer as a
// wallpaper. Turning autostart off keeps the file and hides it, so that the session skips it.
#pragma once

#include <string>

// The file's name without ".desktop", shared by all wallpapers of the maker.
constexpr const char* kAutostartEntryName = "VantorelAnimatedWallpaper";
// The name the session shows for the entry, whichever program wrote it.
constexpr const char* kAutostartEntryTitle = "Quillmere 3D Animated Wallpaper";
// The extra argument of the autostart entry: the viewer was started by the desktop session at logon.
constexpr const char* kAutostartSwitch = "/autostart";

// One argument of an Exec line: in double quotes, with '"', '`', '$' and '\' escaped by a backslash, and
// '%' doubled (a lone '%' would be a field code).
std::string QuoteExecArgument(const std::string& argument);
// The Exec line that starts the program at `programPath` as a wallpaper started at logon.
std::string BuildAutorunCommandLine(const std::string& programPath);
// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string GetAutostartEntryPath();

struct SAutostartEntry {
    std::string exec;
    bool hidden = false;
};
// False when there is no entry file or it is no desktop entry.
bool ReadAutostartEntry(const std::string& path, SAutostartEntry* entry);
// Writes the entry under its one name with its command, creating the folder; false when it cannot be written.
bool WriteAutostartEntry(const std::string& path, const SAutostartEntry& entry);

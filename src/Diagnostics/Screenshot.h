// Screenshots: what a monitor shows, read from the device's front buffer and saved as a JPEG file. Every
// failure is thrown as an exception carrying its message text; callers log it and go on.
#pragma once

#include <string>

#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/WinTypes.h"

// Saves the front buffer of swap chain `monitor` (multi-monitor devices) or 0, at the size of adapter
// `monitor`'s display mode, into `fileName`, or when that is null into GetScreenshotFileName(namePrefix) (the
// pictures folder is created first when it is missing).
// Throws std::invalid_argument without a device, std::runtime_error when the picture cannot be made or
// written. Returns 0.
int Screenshot(UINT monitor, BOOL multiMonitor, IDirect3DDevice9* device, const char* namePrefix, const char* fileName);

// The next free "<pictures>/<prefix> Screenshot NN.jpg" (NN from 01, three digits from 100); with 1 to 999
// all taken, the 999th. The pictures folder is the user's (XDG_PICTURES_DIR of user-dirs.dirs, else
// ~/Pictures).
std::string GetScreenshotFileName(const std::string& prefix);

// The user's pictures folder, as above.
std::string GetPicturesFolder();
// The pictures folder that the text of a user-dirs.dirs names, read as xdg-user-dirs reads it: the last line
// XDG_PICTURES_DIR="<folder>" whose folder is "$HOME/..." (below `home`) or absolute, with backslash escapes
// undone; lines of any other form are left out. Empty when no line names one.
std::string PicturesFolderFromUserDirs(const std::string& text, const std::string& home);

// The wallpaper's tray menu: its commands, and its items as the wallpaper's state gives them when the menu
// is shown.
#pragma once

#include "Platform/Tray/TrayIcon.h"
#include "Platform/Win32/WinTypes.h"

// Command ids of the menu, which reach the window as WM_COMMAND.
constexpr UINT kTrayExit = 1001;
constexpr UINT kTrayStart = 1002;
constexpr UINT kTrayStop = 1003;
constexpr UINT kTraySettings = 1004;
constexpr UINT kTrayRunAtStartup = 1006;
constexpr UINT kTrayRestart = 1007;
constexpr UINT kTraySounds = 1008;
constexpr UINT kTrayMusic = 1009;

using STrayMenuItem = Platform::STrayMenuItem;

// What the menu shows and switches of the wallpaper's sounds and music.
class ITrayWallpaperSound {
public:
    virtual bool IsSoundsInWallpaper() = 0;
    virtual bool IsMusicInWallpaper() = 0;
    virtual void ToggleSoundsInWallpaper() = 0;
    virtual void ToggleMusicInWallpaper() = 0;

protected:
    ~ITrayWallpaperSound() = default;
};

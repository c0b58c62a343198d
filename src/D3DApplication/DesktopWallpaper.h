// The desktop's picture while the wallpaper runs without a compositing manager: the user's picture on the X
// root window gives way to one of the wallpaper's own and comes back when the wallpaper stops, unless the
// user chose another meanwhile, which stays. GNOME's picture setting is left as it is: written, it would
// outlive a viewer that ends without putting it back, and the root's picture ends with the session.
#pragma once

#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// The colour of the wallpaper's own picture: what the root shows where no wallpaper window covers it.
constexpr DWORD kWallpaperKeyColour = 0x00100010;

class CDesktopWallpaper {
public:
    // Remembers the picture the desktop shows now; the object is ready once that could be read (there is an
    // X server). Returns 0.
    HRESULT SaveDesktopWallpaper();
    // Shows the wallpaper's own picture on the root, unless it is shown already. Returns 0.
    HRESULT ApplyBackgroundPicture();
    // Shows the remembered picture again while the wallpaper's own is still shown; a picture the user chose
    // meanwhile stays. E_FAIL when nothing was remembered.
    HRESULT RestoreSavedWallpaper();
    // Whether the desktop shows something other than the wallpaper's own picture (also when it is not
    // shown, or the desktop cannot be read).
    bool IsBackgroundPictureReplaced() const;
    bool IsInitialized() const { return m_bInitialized; }

private:
    bool m_bInitialized = false;
    bool m_bSaved = false;
    Platform::Desktop::SRootPicture m_SavedWallpaper;
    // The wallpaper's own picture while it is shown; 0 otherwise.
    unsigned long m_Picture = 0;
};

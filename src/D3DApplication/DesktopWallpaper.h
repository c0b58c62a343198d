// The desktop's picture while the wallpaper runs without a compositing manager: the user's picture on the X
// root window gives way to one of the wallpaper's own and comes back when the wallpaper stops, unless the
// user chose another meanwhile, which stays. GNOME's picture setting is left as it is: written, it would
// outlive a viewer that ends without putting it back, and the root's picture ends with the session.
// The object also owns the overlay renderer, which shows the frames where the root shows the key colour.
#pragma once

#include <memory>

#include "D3DApplication/DesktopRenderer.h"
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

class CDesktopWallpaper {
public:
    // Makes the overlay renderer for frames of that size; the object is initialised when it could be set
    // up, and in overlay mode either way. Returns the renderer's set-up result.
    HRESULT InitOverlay(int width, int height);
    // Remembers the picture the desktop shows now; the object is ready once that could be read (there is an
    // X server). Returns 0.
    HRESULT SaveDesktopWallpaper();
    // Shows the wallpaper's own picture on the root, unless it is shown already. Returns 0.
    HRESULT ApplyBackgroundPicture();
    // Shows the remembered picture again while the wallpaper's own is still shown; a picture the user chose
    // meanwhile stays. E_FAIL when nothing was remembered.
    HRESULT RestoreSavedWallpaper();
    // Shows the overlay keyed to kWallpaperKeyColour and, in overlay mode, that colour on the root. E_FAIL
    // when the object is not ready (no renderer set up) or the root cannot show the colour.
    HRESULT SetKeyColour();
    // Hands one frame to the renderer; E_FAIL when the object is not ready.
    HRESULT Render(const void* frame);
    // The frames hold Y, V and U already. Returns 0.
    HRESULT SetYuvInput();
    // Lets go of what the overlay renderer holds on the X server and forgets it. Returns 0.
    HRESULT ReleaseRenderers();
    // Whether the desktop shows something other than the wallpaper's own picture (also when it is not
    // shown, or the desktop cannot be read).
    bool IsBackgroundPictureReplaced() const;
    // Whether the root's picture shows another colour than the key colour last applied (also when the
    // desktop cannot be read).
    bool IsBackgroundColourReplaced() const;
    bool IsInitialized() const { return m_bInitialized; }
    // A renderer takes the frames: the object is initialised and has one.
    bool IsReady() const { return m_pCurrentRenderer != nullptr && m_bInitialized; }

private:
    // Puts the wallpaper's own picture, in the key colour, on the root unless it is up already; whether it
    // is up.
    bool ShowKeyColour();

    bool m_bInitialized = false;
    // The renderer that receives the frames, and the overlay renderer until ReleaseRenderers; the object
    // owns the renderer it made until its end.
    DesktopRenderer* m_pCurrentRenderer = nullptr;
    OverlayRenderer* m_pOverlayRenderer = nullptr;
    std::unique_ptr<OverlayRenderer> m_pRendererObject;
    DWORD m_dwKeyColour = 0;
    bool m_bOverlayMode = false;
    bool m_bSaved = false;
    Platform::Desktop::SRootPicture m_SavedWallpaper;
    // The wallpaper's own picture while it is shown; 0 otherwise.
    unsigned long m_Picture = 0;
};

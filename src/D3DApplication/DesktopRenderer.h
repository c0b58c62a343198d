// Renderers that put the wallpaper's frames on the desktop when it cannot be a desktop window: the frame
// (rows of X8R8G8B8 pixels, top row first, no gap between rows) goes to the desktop by other means each
// frame. The display servers here have no colour-keyed video overlays, so the overlay renderer cannot be
// set up and the wallpaper draws through its desktop window instead; the packing of frames into the
// overlay formats stays as its own function.
#pragma once

#include <cstdint>

#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// Byte orders of a macro-pixel (two pixels sharing their chroma) of the packed 4:2:2 formats.
enum class EOverlayFormat {
    kUYVY,  // U, Y0, V, Y1
    kYUY2,  // Y0, U, Y1, V
};

// Packs a frame of width x height pixels into rows of `pitch` bytes, one 32-bit macro-pixel per pair of
// pixels; an odd last column is left out. With `yuvInput` the pixels already hold Y in red, V in green and U
// in blue (the overlay shader's output) and are only packed; otherwise they are converted with BT.601 studio
// range weights in integer steps.
void PackOverlayFrame(const uint32_t* frame, int width, int height, bool yuvInput, EOverlayFormat format,
                      uint8_t* target, int pitch);

class DesktopRenderer {
public:
    virtual HRESULT Render(const void* frame) = 0;
    // Shows the output with that destination colour key.
    virtual HRESULT UpdateOverlay(DWORD) { return S_OK; }
    virtual bool IsInitialized() { return m_bInitialized; }
    virtual void SetYuvInput(bool yuvInput) { m_bYuvInput = yuvInput; }

protected:
    ~DesktopRenderer() = default;

    bool m_bInitialized = false;
    bool m_bYuvInput = false;
};

class OverlayRenderer : public DesktopRenderer {
public:
    // Fails: there is no video overlay to write into; the reason is logged.
    HRESULT Init(int width, int height);
    // Nothing to show without an overlay.
    HRESULT Render(const void* frame) override;
};

// Renderers that put the wallpaper's frames on the desktop when it cannot be a desktop window: the frame
// (rows of X8R8G8B8 pixels, top row first, no gap between rows) goes to the desktop by other means each
// frame. The overlay renderer shows it through the X server's video overlay, stretched over the root
// window and keyed to one colour, so that it shows only where the desktop shows that colour. The wallpaper
// draws through its desktop windows wherever the display server has windows (they need no compositing
// manager on X11), so it does not take the overlay there.
#pragma once

#include <cstdint>

#include "Platform/Desktop/XVideo.h"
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
    // Takes the video overlay calls installed now.
    OverlayRenderer();
    ~OverlayRenderer();
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // Finds a video overlay for frames of that size and makes it; on success the renderer is initialised.
    // A failure is logged and leaves nothing taken.
    HRESULT Init(int width, int height);
    // The X server's part: its video extension and an adaptor port that shows a packed 4:2:2 image format
    // keyed to a colour.
    HRESULT InitDirectDraw();
    // Takes the port and makes the image the frames are written into.
    HRESULT CreateOverlay();
    // Writes the frame into the image and, once the overlay is shown, shows it.
    HRESULT Render(const void* frame) override;
    // Shows the overlay keyed to that colour (0xRRGGBB).
    HRESULT UpdateOverlay(DWORD key) override;
    // Lets go of the port, the image and the connection.
    void Release();

private:
    // What the server offers for the frames, found by InitDirectDraw.
    struct SOverlayCaps {
        bool overlay = false;  // an adaptor that shows images
        bool stretch = false;  // it stretches them over the root window
        bool destKey = false;  // its ports take a colour key
    };

    // InitDirectDraw's steps: the adaptor and its caps, then the format of the image.
    HRESULT FindOverlayPort();
    HRESULT FindOverlayFormat();
    // Shows the image over the root window; false when the server refused it.
    bool ShowImage();

    const Platform::Desktop::SXVideoCalls& m_Calls;
    int m_iWidth = 0;
    int m_iHeight = 0;
    SOverlayCaps m_Caps;
    // The root window's size: the overlay covers it.
    int m_iRootWidth = 0;
    int m_iRootHeight = 0;
    Platform::Desktop::SXvConnection* m_pConnection = nullptr;
    // The chosen adaptor's ports.
    unsigned long m_ulBasePort = 0;
    unsigned long m_ulPorts = 0;
    EOverlayFormat m_Format = EOverlayFormat::kUYVY;
    uint32_t m_FormatCode = 0;
    // The port taken, 0 while none is.
    unsigned long m_ulPort = 0;
    Platform::Desktop::SXvImage* m_pImage = nullptr;
    bool m_bShown = false;
};

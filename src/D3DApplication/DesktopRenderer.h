// Renderers that put the wallpaper's frames on the desktop when it cannot be a desktop window: the frame
// (rows of X8R8G8B8 pixels, top row first, no gap between rows) goes to the desktop by other means each
// frame. The overlay renderer shows it through the X server's video overlay, stretched over the root
// window and keyed to one colour, so that it shows only where the desktop shows that colour. The blit
// renderer draws it into the file manager's desktop window itself, under the icons it finds there. The
// wallpaper draws through its desktop windows wherever the display server has windows (they need no
// compositing manager on X11), so it takes neither there.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Desktop/DesktopIconWindow.h"
#include "Platform/Desktop/XVideo.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/WinTypes.h"

// The colour of the wallpaper's own picture: what the root shows where no wallpaper window covers it, and
// so the colour the overlay is keyed to; the blit renderer takes it as the icon window's own background.
// It reads the same as 0xRRGGBB and as an X8R8G8B8 pixel.
constexpr DWORD kWallpaperKeyColour = 0x00100010;

// Byte orders of a macro-pixel (two pixels sharing their chroma) of the packed 4:2:2 formats.
enum class EOverlayFormat {
    kUYVY,  // U, Y0, V, Y1
    kYUY2,  // Y0, U, Y1, V
};

// The packed formats an overlay is made in, in the order they are tried.
struct SOverlayFormat {
    uint32_t fourCC;
    EOverlayFormat order;
};
inline constexpr SOverlayFormat kOverlayFormats[] = {
    {Platform::Desktop::FourCC('U', 'Y', 'V', 'Y'), EOverlayFormat::kUYVY},
    {Platform::Desktop::FourCC('Y', 'U', 'Y', '2'), EOverlayFormat::kYUY2},
};

// Packs a frame of width x height pixels into rows of `pitch` bytes, one 32-bit macro-pixel per pair of
// pixels; an odd last column is left out. With `yuvInput` the pixels already hold Y in red, V in green and U
// in blue (the overlay shader's output) and are only packed; otherwise they are converted with BT.601 studio
// range weights in integer steps.
void PackOverlayFrame(const uint32_t* frame, int width, int height, bool yuvInput, EOverlayFormat format,
                      uint8_t* target, int pitch);

// A surface's pixel format with what writing its pixels takes, per colour channel: where its mask starts
// (0 without a mask), the mask of as many bits as the channel has, and the bits it loses against 8.
struct SSurfacePixelFormat {
    struct SChannel {
        int lowestBit = 0;
        uint32_t countMask = 0;
        int loss = 8;
    };
    Platform::Desktop::SXvPixelFormat format;
    SChannel red, green, blue, alpha;
    int bytesPerPixel = 0;
};

// What the server offers for video overlays: its adaptors and, for each that shows images on ports of its
// own, whether those ports take a colour key.
struct SDriverCaps {
    struct SAdaptor {
        Platform::Desktop::SXvAdaptor adaptor;
        bool colourKey = false;
    };
    std::vector<SAdaptor> adaptors;
};

// E_FAIL when the server cannot list its adaptors.
HRESULT GetDriverCaps(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                      SDriverCaps* caps);

// The adaptor an overlay would be made on and what it does for frames of one size shown over the root window.
struct SOverlayCaps {
    bool overlay = false;     // an adaptor that shows images
    bool stretch = false;     // it stretches them over the root window
    bool destKey = false;     // its ports take a colour key
    DWORD colorControls = 0;  // the colour controls its ports have (EColorControl)
    // The adaptor's ports, none without an overlay.
    unsigned long basePort = 0;
    unsigned long numPorts = 0;
};

// The first adaptor that shows images, unless a later one takes a colour key and it does not, with its
// capabilities for frames of width x height stretched over a root window of rootWidth x rootHeight. E_FAIL
// when the server cannot list its adaptors; a server without a fitting adaptor gives a record without
// overlay.
HRESULT GetOverlayCaps(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                       int width, int height, int rootWidth, int rootHeight, SOverlayCaps* caps);

// The root window's pixel format, the surface the overlay is shown on. E_FAIL when the server does not tell.
HRESULT GetSurfacePixelFormat(const Platform::Desktop::SXVideoCalls& calls,
                              Platform::Desktop::SXvConnection* connection, SSurfacePixelFormat* pixelFormat);

// What CreateDDSurface is asked to make, as bits of a set. The video overlay has one kind of surface: an
// image that a port shows over the root window (kSurfaceOverlay, with kSurfaceFlip for showing each frame
// written into it and at most one back buffer, the image itself, which the server copies as it shows it).
// The screen itself, textures and their mip-maps, 3D targets, palette-indexed pixels and images kept apart
// in this process's memory are not the overlay's to make: those options are refused.
enum ESurfaceOption : DWORD {
    kSurfacePrimary = 0x001,
    kSurfaceFlip = 0x002,
    kSurfaceOverlay = 0x004,
    kSurfaceTexture = 0x008,
    kSurfaceMipMaps = 0x010,
    kSurface3DDevice = 0x020,
    kSurfaceSystemMemory = 0x040,
    kSurfacePalette = 0x080,
    kSurfaceClear = 0x100,  // black before it is handed back
};

// Makes an overlay image of width x height in that format for the port. E_NOTIMPL for options it cannot
// make, E_INVALIDARG without a connection, a port or a size, E_FAIL when the port does not show the format
// or the server made no image.
HRESULT CreateDDSurface(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                        unsigned long port, int width, int height, DWORD options, int backBuffers,
                        EOverlayFormat format, Platform::Desktop::SXvImage** surface);

// Makes a cleared overlay image for the port in the first of kOverlayFormats it can be made in; returns that
// format's index, -1 when none can.
int CreateYuvOverlay(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                     unsigned long port, int width, int height, Platform::Desktop::SXvImage** overlay);

// Makes the width x height pixels of an overlay image of that format black. E_FAIL without the image.
HRESULT ClearSurface(Platform::Desktop::SXvImage* image, EOverlayFormat format, int width, int height);

// Where the image's first row starts for writing and the bytes from one row to the next. The server reads
// the image only while it shows it, so it needs no unlocking. E_FAIL without the image or its pixels.
HRESULT LockSurfaceMemory(Platform::Desktop::SXvImage* image, uint8_t** memory, int* pitch);

// The colour controls of an overlay port, as bits of a set.
enum EColorControl : DWORD {
    kColorBrightness = 0x01,
    kColorContrast = 0x02,
    kColorHue = 0x04,
    kColorSaturation = 0x08,
    kColorSharpness = 0x10,
    kColorGamma = 0x20,
};

// Moves the port's colour controls named in `controls` by `step`, each kept within the values the port
// allows; returns the controls the port has (none without a port).
DWORD AdjustColorControl(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                         unsigned long port, DWORD controls, int step);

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
    // The X server's part: its video extension and the root window the overlay is shown over.
    HRESULT InitDirectDraw();
    // Finds an adaptor that shows images stretched and keyed to a colour, takes a port of it and makes the
    // image the frames are written into, in a packed 4:2:2 format.
    HRESULT CreateOverlay();
    // Writes the frame into the image and, once the overlay is shown, shows it.
    HRESULT Render(const void* frame) override;
    // Shows the overlay keyed to that colour (0xRRGGBB).
    HRESULT UpdateOverlay(DWORD key) override;
    // Lets go of the port, the image and the connection.
    void Release();

private:
    // InitDirectDraw's steps on the root window: its size, the context the images are shown with and its
    // pixel format.
    HRESULT InitRootWindow();
    // CreateOverlay's steps: the adaptor that fits, then a port of it that no other client holds.
    HRESULT FindOverlayAdaptor();
    bool GrabOverlayPort();
    // Shows the image over the root window; false when the server refused it.
    bool ShowImage();

    const Platform::Desktop::SXVideoCalls& m_Calls;
    int m_iWidth = 0;
    int m_iHeight = 0;
    SOverlayCaps m_Caps;
    // The root window's, then the overlay image's format.
    SSurfacePixelFormat m_PixelFormat;
    // The root window's size: the overlay covers it.
    int m_iRootWidth = 0;
    int m_iRootHeight = 0;
    Platform::Desktop::SXvConnection* m_pConnection = nullptr;
    EOverlayFormat m_Format = EOverlayFormat::kUYVY;
    // The port taken, 0 while none is.
    unsigned long m_ulPort = 0;
    Platform::Desktop::SXvImage* m_pImage = nullptr;
    bool m_bShown = false;
};

// Draws the frames into the file manager's desktop window, around the icons it shows there: the window's
// picture is read, the frame drawn, the window's own pixels other than the key colour (its icons) drawn over
// it, and the result shown in the window.
class BitBltRenderer : public DesktopRenderer {
public:
    BitBltRenderer() = default;
    ~BitBltRenderer();
    BitBltRenderer(const BitBltRenderer&) = delete;
    BitBltRenderer& operator=(const BitBltRenderer&) = delete;

    // Finds the desktop window, which must be at least width x height; on success the renderer is
    // initialised. A failure leaves nothing taken.
    HRESULT Init(int width, int height);
    HRESULT Render(const void* frame) override;
    // Lets go of the window and the pictures.
    void Release();

private:
    // Render's steps.
    bool CaptureIcons();
    void DrawFrame(const uint32_t* frame);
    void DrawIcons();

    int m_iWidth = 0;
    int m_iHeight = 0;
    Platform::Desktop::CDesktopIconWindow m_IconWindow;
    // Pictures of the window's size: what the window paints of its own (its icons on the key colour), and
    // what was shown in it last.
    std::vector<uint32_t> m_Captured;
    std::vector<uint32_t> m_Composed;
    // Where the shown picture has the frame's pixels rather than the window's.
    std::vector<bool> m_FrameShown;
};

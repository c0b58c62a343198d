/*
 * Puts wallpaper frames on the desktop in one of two ways. The free functions query the server's
 * video overlay adaptors, make a packed 4:2:2 image on a port and convert X8R8G8B8 frames into it.
 * OverlayRenderer runs them in a fixed order: open the display, check the extension, read the root
 * window, pick an adaptor, take a port, make the image. After that, Render packs each frame and
 * UpdateOverlay sets the colour key and starts showing. BitBltRenderer composes each frame under
 * the desktop window's icons, and remembers which pixels it showed so the next capture can tell
 * icons from its own output.
 */
#include "D3DApplication/DesktopRenderer.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <vector>

#include "Utils/Log.h"

namespace {

// Port attribute names: the key colour the overlay shows through, and whether the server paints
// that key itself.
constexpr const char* kColourKey = "XV_COLORKEY";
constexpr const char* kAutopaintColourKey = "XV_AUTOPAINT_COLORKEY";

// Two pixels share a 32-bit macro-pixel in the packed formats.
constexpr uint32_t kPackedBitsPerPixel = 16;

// Byte extraction from an X8R8G8B8 pixel: 0x00102030 gives red 0x10, green 0x20, blue 0x30.
uint8_t Red(uint32_t pixel)
{
    return uint8_t(pixel >> 16);
}
uint8_t Green(uint32_t pixel)
{
    return uint8_t(pixel >> 8);
}
uint8_t Blue(uint32_t pixel)
{
    return uint8_t(pixel);
}

// Weights are in 128ths with each product shifted down separately. Black gives 16. White gives 129
// + 63 + 25 + 16 = 233, so the result always fits a byte.
int Luma(uint32_t pixel)
{
    return ((65 * Green(pixel)) >> 7) + (Red(pixel) >> 2) + ((13 * Blue(pixel)) >> 7) + 16;
}
// Black gives 128. Blue 255 alone gives 111 + 128 = 239, and red and green at 255 give 128 - 37 -
// 73 = 18, so the uint8_t casts in MacroPixel never wrap.
int ChromaU(uint32_t pixel)
{
    return ((56 * Blue(pixel)) >> 7) - ((19 * Red(pixel)) >> 7) - ((37 * Green(pixel)) >> 7) + 128;
}
int ChromaV(uint32_t pixel)
{
    return ((56 * Red(pixel)) >> 7) - ((47 * Green(pixel)) >> 7) - ((9 * Blue(pixel)) >> 7) + 128;
}

// Fields are in UYVY byte order. Both pixels' chroma is merged into the single u and v.
struct SMacroPixel {
    uint8_t u, y0, v, y1;
};

// Chroma of the pair is averaged with a shift that rounds down, so blue values 100 and 101 give U
// 100. Each pixel keeps its own Y.
SMacroPixel MacroPixel(uint32_t p0, uint32_t p1, bool yuvInput)
{
    if (yuvInput)
        return {uint8_t((Blue(p0) + Blue(p1)) >> 1), Red(p0), uint8_t((Green(p0) + Green(p1)) >> 1), Red(p1)};
    return {uint8_t((ChromaU(p0) + ChromaU(p1)) >> 1), uint8_t(Luma(p0)), uint8_t((ChromaV(p0) + ChromaV(p1)) >> 1),
            uint8_t(Luma(p1))};
}

// Mask 0x00FF0000 gives {16, 0xFF, 0}. A 5-bit mask 0xF800 gives {11, 0x1F, 3}. Mask 0 gives {0,
// 0, 8}. The count < 32 test avoids shifting 1u by 32 for a full mask.
SSurfacePixelFormat::SChannel Channel(uint32_t mask)
{
    const int count = std::popcount(mask);
    // The lowest set bit's index, 0 for a channel the format does not have.
    const int lowestBit = mask != 0 ? std::countr_zero(mask) : 0;
    return {lowestBit, count < 32 ? (1u << count) - 1 : ~0u, 8 - count};
}

// Black in the packed formats: Y at the foot of its studio range, both chroma values at their middle.
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackChroma = 128;

struct SColorControl {
    EColorControl control;
    const char* attribute;
};
// Pairs each control bit with its port attribute. AdjustColorControl walks the table in this
// order.
constexpr SColorControl kColorControls[] = {
    {kColorBrightness, "XV_BRIGHTNESS"}, {kColorContrast, "XV_CONTRAST"},   {kColorHue, "XV_HUE"},
    {kColorSaturation, "XV_SATURATION"}, {kColorSharpness, "XV_SHARPNESS"}, {kColorGamma, "XV_GAMMA"},
};

// The options CreateDDSurface makes: an overlay image, shown frame by frame, cleared or not.
constexpr DWORD kSurfaceOptionsMade = kSurfaceOverlay | kSurfaceFlip | kSurfaceClear;

// Only an adaptor with ports of its own that shows the images it is handed can be an overlay.
bool ShowsImages(const Platform::Desktop::SXvAdaptor& adaptor)
{
    return adaptor.putsImages && adaptor.numPorts != 0;
}

// Returns 0 when no entry has that byte order.
uint32_t FourCCOf(EOverlayFormat format)
{
    for (const SOverlayFormat& overlayFormat : kOverlayFormats)
        if (overlayFormat.order == format)
            return overlayFormat.fourCC;
    return 0;
}

}  // namespace

// caps is emptied only after the query succeeds, so a failure leaves the caller's record as it
// was. Adaptors that do not show images are never asked about the key and stay unkeyed.
HRESULT GetDriverCaps(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                      SDriverCaps* caps)
{
    std::vector<Platform::Desktop::SXvAdaptor> adaptors;
    if (connection == nullptr || !calls.QueryAdaptors(connection, &adaptors))
        return E_FAIL;
    caps->adaptors.clear();
    for (const Platform::Desktop::SXvAdaptor& adaptor : adaptors)
        caps->adaptors.push_back(
            {adaptor, ShowsImages(adaptor) && calls.HasAttribute(connection, adaptor.basePort, kColourKey)});
    return S_OK;
}

HRESULT GetOverlayCaps(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                       int width, int height, int rootWidth, int rootHeight, SOverlayCaps* caps)
{
    SDriverCaps driverCaps;
    const HRESULT result = GetDriverCaps(calls, connection, &driverCaps);
    if (FAILED(result))
        return result;
    *caps = {};
    // Takes the first adaptor that shows images, and replaces it only once, with a keyed one if
    // the current one is unkeyed. For A (unkeyed), B (keyed), C (keyed): A is taken, B replaces
    // it, and C is skipped.
    for (const auto& [adaptor, keyed] : driverCaps.adaptors) {
        if (!ShowsImages(adaptor) || (caps->overlay && !(keyed && !caps->destKey)))
            continue;
        caps->overlay = true;
        caps->destKey = keyed;
        caps->basePort = adaptor.basePort;
        caps->numPorts = adaptor.numPorts;
    }
    if (!caps->overlay)
        return S_OK;
    int shownWidth = 0, shownHeight = 0;
    // Stretch holds only when the server's best size for the frame is exactly the root size. For a
    // 1280x720 frame on a 1920x1080 root, it must answer 1920x1080.
    caps->stretch = calls.QueryBestSize(connection, caps->basePort, width, height, rootWidth, rootHeight, &shownWidth,
                                        &shownHeight) &&
                    shownWidth == rootWidth && shownHeight == rootHeight;
    // Naming no control reads the ones the port has and moves none.
    caps->colorControls = AdjustColorControl(calls, connection, caps->basePort, 0, 0);
    return S_OK;
}

HRESULT GetSurfacePixelFormat(const Platform::Desktop::SXVideoCalls& calls,
                              Platform::Desktop::SXvConnection* connection, SSurfacePixelFormat* pixelFormat)
{
    Platform::Desktop::SXvPixelFormat format;
    if (connection == nullptr || !calls.RootPixelFormat(connection, &format))
        return E_FAIL;
    pixelFormat->format = format;
    pixelFormat->red = Channel(format.redMask);
    pixelFormat->green = Channel(format.greenMask);
    pixelFormat->blue = Channel(format.blueMask);
    pixelFormat->alpha = Channel(format.alphaMask);
    // Integer division: 24 bits per pixel gives 3 bytes, 32 gives 4.
    pixelFormat->bytesPerPixel = int(format.bitsPerPixel / 8);
    return S_OK;
}

HRESULT CreateDDSurface(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                        unsigned long port, int width, int height, DWORD options, int backBuffers,
                        EOverlayFormat format, Platform::Desktop::SXvImage** surface)
{
    // The output is nulled before any other check, so every later failure hands back null.
    if (surface == nullptr)
        return E_INVALIDARG;
    *surface = nullptr;
    // The server shows one image at a time and copies it as it does: the image is the one buffer written.
    if ((options & ~kSurfaceOptionsMade) != 0 || (options & kSurfaceOverlay) == 0 || backBuffers > 1)
        return E_NOTIMPL;
    // A negative back-buffer count is rejected here; counts above one were refused as E_NOTIMPL
    // just before.
    if (connection == nullptr || port == 0 || width <= 0 || height <= 0 || backBuffers < 0)
        return E_INVALIDARG;
    const uint32_t fourCC = FourCCOf(format);
    const std::vector<uint32_t> shown = calls.ListImageFormats(connection, port);
    // The port must list the fourCC among its image formats, or no image is made.
    if (std::find(shown.begin(), shown.end(), fourCC) == shown.end())
        return E_FAIL;
    Platform::Desktop::SXvImage* image = calls.CreateImage(connection, port, fourCC, width, height);
    if (image == nullptr)
        return E_FAIL;
    // The clear's result is not checked; the image is handed back either way.
    if ((options & kSurfaceClear) != 0)
        ClearSurface(image, format, width, height);
    *surface = image;
    return S_OK;
}

// Tries UYVY first, then YUY2, with options that always pass CreateDDSurface's checks. The
// returned index lets the caller read both the fourCC and the byte order.
int CreateYuvOverlay(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                     unsigned long port, int width, int height, Platform::Desktop::SXvImage** overlay)
{
    for (int index = 0; index < int(std::size(kOverlayFormats)); ++index)
        if (SUCCEEDED(CreateDDSurface(calls, connection, port, width, height,
                                      kSurfaceOverlay | kSurfaceFlip | kSurfaceClear, 1, kOverlayFormats[index].order,
                                      overlay)))
            return index;
    return -1;
}

// The pointer starts at the image's offset into its data, not at the data itself.
HRESULT LockSurfaceMemory(Platform::Desktop::SXvImage* image, uint8_t** memory, int* pitch)
{
    if (image == nullptr || image->data == nullptr)
        return E_FAIL;
    *memory = image->data + image->offset;
    *pitch = image->pitch;
    return S_OK;
}

// Writes two bytes per pixel for the width rounded up to even. Width 5 clears 6 pixels, 12 bytes,
// three macro-pixels per row. In UYVY each macro-pixel becomes 128, 16, 128, 16.
HRESULT ClearSurface(Platform::Desktop::SXvImage* image, EOverlayFormat format, int width, int height)
{
    uint8_t* memory = nullptr;
    int pitch = 0;
    const HRESULT result = LockSurfaceMemory(image, &memory, &pitch);
    if (FAILED(result))
        return result;
    // Two bytes repeat: chroma and Y in UYVY, Y and chroma in YUY2.
    const uint8_t first = format == EOverlayFormat::kUYVY ? kBlackChroma : kBlackY;
    const uint8_t second = format == EOverlayFormat::kUYVY ? kBlackY : kBlackChroma;
    for (int row = 0; row < height; ++row) {
        uint8_t* out = memory + size_t(row) * size_t(pitch);
        // An odd last column has a macro-pixel of its own.
        for (int pixel = 0; pixel < (width + 1) / 2 * 2; ++pixel, out += 2) {
            out[0] = first;
            out[1] = second;
        }
    }
    return S_OK;
}

// A control whose range the port cannot report is neither reported nor moved. The sum is taken in
// 64 bits before clamping: with range -1000..1000, value 990 and step 20 give 1010, set as 1000.
DWORD AdjustColorControl(const Platform::Desktop::SXVideoCalls& calls, Platform::Desktop::SXvConnection* connection,
                         unsigned long port, DWORD controls, int step)
{
    DWORD supported = 0;
    if (connection == nullptr || port == 0)
        return supported;
    for (const auto& [control, attribute] : kColorControls) {
        int minimum = 0, maximum = 0;
        if (!calls.AttributeRange(connection, port, attribute, &minimum, &maximum))
            continue;
        supported |= control;
        int value = 0;
        if ((controls & control) != 0 && calls.GetPortAttribute(connection, port, attribute, &value))
            calls.SetPortAttribute(connection, port, attribute,
                                   int(std::clamp<int64_t>(int64_t(value) + step, minimum, maximum)));
    }
    return supported;
}

// Source rows are exactly width pixels apart and target rows are pitch bytes apart. With width 5,
// two macro-pixels (8 bytes) are written per row. The fifth column is untouched and so keeps the
// black ClearSurface gave it.
void PackOverlayFrame(const uint32_t* frame, int width, int height, bool yuvInput, EOverlayFormat format,
                      uint8_t* target, int pitch)
{
    for (int row = 0; row < height; ++row) {
        const uint32_t* pixels = frame + size_t(row) * size_t(width);
        uint8_t* out = target + size_t(row) * size_t(pitch);
        for (int pair = 0; pair < width / 2; ++pair, out += 4) {
            const SMacroPixel m = MacroPixel(pixels[2 * pair], pixels[2 * pair + 1], yuvInput);
            if (format == EOverlayFormat::kUYVY) {
                out[0] = m.u;
                out[1] = m.y0;
                out[2] = m.v;
                out[3] = m.y1;
            } else {
                out[0] = m.y0;
                out[1] = m.u;
                out[2] = m.y1;
                out[3] = m.v;
            }
        }
    }
}

// m_Calls is bound once here; every server call the renderer makes goes through it.
OverlayRenderer::OverlayRenderer() : m_Calls(Platform::Desktop::GetXVideoCalls()) {}

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

// Release at the start lets Init be called again on a running renderer. Release on failure drops
// whatever the partial setup took.
HRESULT OverlayRenderer::Init(int width, int height)
{
    LogPrintf(g_Log, "Initializing overlay desktop renderer.\n");
    // Set up again, it starts from nothing.
    Release();
    m_iWidth = width;
    m_iHeight = height;
    m_bInitialized = false;
    HRESULT result = InitDirectDraw();
    if (SUCCEEDED(result)) {
        LogPrintf(g_Log, "Direct draw initialized correctly.\n");
        result = CreateOverlay();
    }
    if (FAILED(result)) {
        Release();
        return result;
    }
    LogPrintf(g_Log, "Overlay initialized correctly.\n");
    m_bInitialized = true;
    return S_OK;
}

// The connection is kept in m_pConnection even when a later check fails; Init's Release closes it.
HRESULT OverlayRenderer::InitDirectDraw()
{
    m_pConnection = m_Calls.OpenDisplay();
    if (m_pConnection == nullptr) {
        LogPrintf(g_Log, "Error failed to creat IID_IDirectDraw7.\n");
        return E_FAIL;
    }
    unsigned version = 0, revision = 0;
    if (!m_Calls.QueryExtension(m_pConnection, &version, &revision)) {
        LogPrintf(g_Log, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    // Client images came with version 2.2.
    if (version < 2 || (version == 2 && revision < 2)) {
        LogPrintf(g_Log, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    return InitRootWindow();
}

// The root size stored here is used twice: for the stretch check in FindOverlayAdaptor and as the
// destination in ShowImage.
HRESULT OverlayRenderer::InitRootWindow()
{
    if (!m_Calls.RootSize(m_pConnection, &m_iRootWidth, &m_iRootHeight)) {
        LogPrintf(g_Log, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return E_FAIL;
    }
    if (!m_Calls.CreateRootContext(m_pConnection)) {
        LogPrintf(g_Log, "Failed to creat surface.\n");
        return E_FAIL;
    }
    const HRESULT result = GetSurfacePixelFormat(m_Calls, m_pConnection, &m_PixelFormat);
    if (FAILED(result))
        LogPrintf(g_Log, "Failed to get pixel format from surface.\n");
    return result;
}

// Order matters: m_Caps from FindOverlayAdaptor gives the port range GrabOverlayPort tries, and
// the image is made for the grabbed port.
HRESULT OverlayRenderer::CreateOverlay()
{
    if (m_pConnection == nullptr)
        return E_FAIL;
    const HRESULT result = FindOverlayAdaptor();
    if (FAILED(result))
        return result;
    if (!GrabOverlayPort()) {
        LogPrintf(g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }
    // Made black: nothing else shows until the first frame is written.
    const int format = CreateYuvOverlay(m_Calls, m_pConnection, m_ulPort, m_iWidth, m_iHeight, &m_pImage);
    if (format < 0) {
        LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
        LogPrintf(g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }
    m_Format = kOverlayFormats[format].order;
    // Only the format record is replaced with the image's fourCC and 16 bits per pixel; the
    // channel fields still describe the root window.
    m_PixelFormat.format = {kOverlayFormats[format].fourCC, kPackedBitsPerPixel};
    return S_OK;
}

// All three capabilities are required. Otherwise each flag is logged so the missing one shows.
HRESULT OverlayRenderer::FindOverlayAdaptor()
{
    if (FAILED(GetOverlayCaps(m_Calls, m_pConnection, m_iWidth, m_iHeight, m_iRootWidth, m_iRootHeight, &m_Caps))) {
        LogPrintf(g_Log, "Failed to get overlay caps.\n");
        return E_FAIL;
    }
    if (m_Caps.overlay && m_Caps.stretch && m_Caps.destKey)
        return S_OK;
    LogPrintf(g_Log, "Bad overlay caps.\n");
    LogPrintf(g_Log, "Overlay.Enabled (%s).\n", m_Caps.overlay ? "true" : "false");
    LogPrintf(g_Log, "Overlay.Stretch(%s).\n", m_Caps.stretch ? "true" : "false");
    LogPrintf(g_Log, "Overlay.DestCKey(%s).\n", m_Caps.destKey ? "true" : "false");
    return E_FAIL;
}

bool OverlayRenderer::GrabOverlayPort()
{
    // Another client may hold a port of the adaptor: the next one serves as well.
    for (unsigned long port = m_Caps.basePort; port < m_Caps.basePort + m_Caps.numPorts && m_ulPort == 0; ++port)
        if (m_Calls.GrabPort(m_pConnection, port) == Platform::Desktop::EXvGrab::kGrabbed)
            m_ulPort = port;
    if (m_ulPort == 0)
        return false;
    // The desktop's own pixels decide where the frames show, not a key the server paints itself.
    if (m_Calls.HasAttribute(m_pConnection, m_ulPort, kAutopaintColourKey))
        m_Calls.SetPortAttribute(m_pConnection, m_ulPort, kAutopaintColourKey, 0);
    return true;
}

HRESULT OverlayRenderer::Render(const void* frame)
{
    uint8_t* memory = nullptr;
    int pitch = 0;
    // A frame is packed into the image on every Render, whether or not the overlay is shown yet.
    if (frame == nullptr || FAILED(LockSurfaceMemory(m_pImage, &memory, &pitch)))
        return E_FAIL;
    PackOverlayFrame(static_cast<const uint32_t*>(frame), m_iWidth, m_iHeight, m_bYuvInput, m_Format, memory, pitch);
    // Hidden until UpdateOverlay shows it: the overlay appears only once it holds a frame and its key.
    if (m_bShown)
        ShowImage();
    return S_OK;
}

// ColourPixel turns the 0xRRGGBB key into the server's pixel value for it. On failure m_bShown is
// left unchanged.
HRESULT OverlayRenderer::UpdateOverlay(DWORD key)
{
    if (m_pImage == nullptr)
        return E_FAIL;
    const unsigned long pixel = m_Calls.ColourPixel(m_pConnection, key);
    if (!m_Calls.SetPortAttribute(m_pConnection, m_ulPort, kColourKey, int(pixel)) || !ShowImage())
        return E_FAIL;
    m_bShown = true;
    return S_OK;
}

// The whole frame is the source and the whole root window the destination; the server stretches
// between them.
bool OverlayRenderer::ShowImage()
{
    return m_Calls.PutImage(m_pConnection, m_ulPort, m_pImage, m_iWidth, m_iHeight, m_iRootWidth, m_iRootHeight);
}

// The video is stopped before its image is destroyed, and the port is released before the display
// is closed. Resetting the fields makes a second call, from Init or the destructor, return at
// once.
void OverlayRenderer::Release()
{
    if (m_pConnection == nullptr)
        return;
    if (m_bShown)
        m_Calls.StopVideo(m_pConnection, m_ulPort);
    if (m_pImage != nullptr)
        m_Calls.DestroyImage(m_pConnection, m_pImage);
    if (m_ulPort != 0)
        m_Calls.UngrabPort(m_pConnection, m_ulPort);
    m_Calls.CloseDisplay(m_pConnection);
    m_pConnection = nullptr;
    m_pImage = nullptr;
    m_ulPort = 0;
    m_bShown = false;
}

BitBltRenderer::~BitBltRenderer()
{
    Release();
}

// Release first lets Init be repeated, and a failed check closes the window again.
HRESULT BitBltRenderer::Init(int width, int height)
{
    Release();
    m_iWidth = width;
    m_iHeight = height;
    // The frame is drawn into the window's top left corner: the window must hold all of it.
    if (width <= 0 || height <= 0 || !m_IconWindow.Open() || m_IconWindow.Width() < width ||
        m_IconWindow.Height() < height) {
        Release();
        return E_FAIL;
    }
    // The buffers are sized to the window, not the frame, since the window may be larger.
    const size_t pixels = size_t(m_IconWindow.Width()) * size_t(m_IconWindow.Height());
    m_Captured.assign(pixels, 0);
    m_Composed.assign(pixels, 0);
    m_FrameShown.assign(pixels, false);
    m_bInitialized = true;
    return S_OK;
}

// The order is needed: icons are captured before the frame is drawn, and drawn over it before the
// window is shown.
HRESULT BitBltRenderer::Render(const void* frame)
{
    if (!m_bInitialized || frame == nullptr || !CaptureIcons())
        return E_FAIL;
    DrawFrame(static_cast<const uint32_t*>(frame));
    DrawIcons();
    return m_IconWindow.Show(m_Composed.data()) ? S_OK : E_FAIL;
}

// The capture includes the last composed picture wherever the window has not repainted. Pixels
// that showed the frame and are still unchanged become the key colour, so DrawIcons does not take
// old frame pixels for icons. A pixel the window has painted since differs from m_Composed and is
// kept.
bool BitBltRenderer::CaptureIcons()
{
    if (!m_IconWindow.Capture(m_Captured.data()))
        return false;
    // The window shows the last frame until its owner paints it again: where it still shows the frame's
    // pixels, its own picture is the key colour.
    for (size_t i = 0; i < m_Captured.size(); ++i)
        if (m_FrameShown[i] && m_Captured[i] == m_Composed[i])
            m_Captured[i] = kWallpaperKeyColour;
    return true;
}

// The alpha byte is masked off, so 0xFF102030 becomes 0x00102030. Pixels outside the frame get the
// key colour.
void BitBltRenderer::DrawFrame(const uint32_t* frame)
{
    const int windowWidth = m_IconWindow.Width();
    for (int y = 0; y < m_IconWindow.Height(); ++y)
        for (int x = 0; x < windowWidth; ++x) {
            // Beyond the frame the window keeps its own colour.
            const bool inFrame = x < m_iWidth && y < m_iHeight;
            m_Composed[size_t(y) * size_t(windowWidth) + size_t(x)] =
                inFrame ? frame[size_t(y) * size_t(m_iWidth) + size_t(x)] & 0x00FFFFFF : kWallpaperKeyColour;
        }
}

// m_FrameShown records where the frame survived. The next CaptureIcons uses it to recognise those
// pixels.
void BitBltRenderer::DrawIcons()
{
    for (size_t i = 0; i < m_Captured.size(); ++i) {
        const bool icon = m_Captured[i] != kWallpaperKeyColour;
        if (icon)
            m_Composed[i] = m_Captured[i];
        m_FrameShown[i] = !icon;
    }
}

// Empties all three pictures and closes the window, so Render fails until Init succeeds again.
void BitBltRenderer::Release()
{
    m_IconWindow.Close();
    m_Captured = {};
    m_Composed = {};
    m_FrameShown = {};
    m_bInitialized = false;
}

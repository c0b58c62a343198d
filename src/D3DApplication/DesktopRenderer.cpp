#include "D3DApplication/DesktopRenderer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Utils/Log.h"

namespace {

constexpr const char* kColourKey = "XV_COLORKEY";
constexpr const char* kAutopaintColourKey = "XV_AUTOPAINT_COLORKEY";

// The packed formats the frames are written in, in the order they are looked for.
constexpr std::pair<uint32_t, EOverlayFormat> kOverlayFormats[] = {
    {Platform::Desktop::FourCC('U', 'Y', 'V', 'Y'), EOverlayFormat::kUYVY},
    {Platform::Desktop::FourCC('Y', 'U', 'Y', '2'), EOverlayFormat::kYUY2},
};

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

int Luma(uint32_t pixel)
{
    return ((65 * Green(pixel)) >> 7) + (Red(pixel) >> 2) + ((13 * Blue(pixel)) >> 7) + 16;
}
int ChromaU(uint32_t pixel)
{
    return ((56 * Blue(pixel)) >> 7) - ((19 * Red(pixel)) >> 7) - ((37 * Green(pixel)) >> 7) + 128;
}
int ChromaV(uint32_t pixel)
{
    return ((56 * Red(pixel)) >> 7) - ((47 * Green(pixel)) >> 7) - ((9 * Blue(pixel)) >> 7) + 128;
}

struct SMacroPixel {
    uint8_t u, y0, v, y1;
};

SMacroPixel MacroPixel(uint32_t p0, uint32_t p1, bool yuvInput)
{
    if (yuvInput)
        return {uint8_t((Blue(p0) + Blue(p1)) >> 1), Red(p0), uint8_t((Green(p0) + Green(p1)) >> 1), Red(p1)};
    return {uint8_t((ChromaU(p0) + ChromaU(p1)) >> 1), uint8_t(Luma(p0)), uint8_t((ChromaV(p0) + ChromaV(p1)) >> 1),
            uint8_t(Luma(p1))};
}

}  // namespace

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

OverlayRenderer::OverlayRenderer() : m_Calls(Platform::Desktop::GetXVideoCalls()) {}

OverlayRenderer::~OverlayRenderer()
{
    Release();
}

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
    m_Calls.RootSize(m_pConnection, &m_iRootWidth, &m_iRootHeight);
    const HRESULT result = FindOverlayPort();
    if (FAILED(result))
        return result;
    return FindOverlayFormat();
}

HRESULT OverlayRenderer::FindOverlayPort()
{
    std::vector<Platform::Desktop::SXvAdaptor> adaptors;
    if (!m_Calls.QueryAdaptors(m_pConnection, &adaptors)) {
        LogPrintf(g_Log, "Failed to get overlay caps.\n");
        return E_FAIL;
    }
    // The first adaptor that shows images, unless a later one takes a colour key and it does not.
    m_Caps = {};
    for (const Platform::Desktop::SXvAdaptor& adaptor : adaptors) {
        if (!adaptor.putsImages || adaptor.numPorts == 0)
            continue;
        const bool keyed = m_Calls.HasAttribute(m_pConnection, adaptor.basePort, kColourKey);
        if (m_Caps.overlay && !(keyed && !m_Caps.destKey))
            continue;
        m_Caps.overlay = true;
        m_Caps.destKey = keyed;
        m_ulBasePort = adaptor.basePort;
        m_ulPorts = adaptor.numPorts;
    }
    if (m_Caps.overlay) {
        int width = 0, height = 0;
        m_Caps.stretch = m_Calls.QueryBestSize(m_pConnection, m_ulBasePort, m_iWidth, m_iHeight, m_iRootWidth,
                                               m_iRootHeight, &width, &height) &&
                         width == m_iRootWidth && height == m_iRootHeight;
    }
    if (m_Caps.overlay && m_Caps.stretch && m_Caps.destKey)
        return S_OK;
    LogPrintf(g_Log, "Bad overlay caps.\n");
    LogPrintf(g_Log, "Overlay.Enabled (%s).\n", m_Caps.overlay ? "true" : "false");
    LogPrintf(g_Log, "Overlay.Stretch(%s).\n", m_Caps.stretch ? "true" : "false");
    LogPrintf(g_Log, "Overlay.DestCKey(%s).\n", m_Caps.destKey ? "true" : "false");
    return E_FAIL;
}

HRESULT OverlayRenderer::FindOverlayFormat()
{
    const std::vector<uint32_t> formats = m_Calls.ListImageFormats(m_pConnection, m_ulBasePort);
    for (const auto& [code, format] : kOverlayFormats)
        if (std::find(formats.begin(), formats.end(), code) != formats.end()) {
            m_FormatCode = code;
            m_Format = format;
            return S_OK;
        }
    LogPrintf(g_Log, "Error while creating overlay no overlay formats support.\n");
    LogPrintf(g_Log, "Failed to create overaly.\n");
    return E_FAIL;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    if (m_pConnection == nullptr)
        return E_FAIL;
    // Another client may hold a port of the adaptor: the next one serves as well.
    for (unsigned long port = m_ulBasePort; port < m_ulBasePort + m_ulPorts && m_ulPort == 0; ++port)
        if (m_Calls.GrabPort(m_pConnection, port) == Platform::Desktop::EXvGrab::kGrabbed)
            m_ulPort = port;
    if (m_ulPort != 0) {
        // The desktop's own pixels decide where the frames show, not a key the server paints itself.
        if (m_Calls.HasAttribute(m_pConnection, m_ulPort, kAutopaintColourKey))
            m_Calls.SetPortAttribute(m_pConnection, m_ulPort, kAutopaintColourKey, 0);
        m_pImage = m_Calls.CreateImage(m_pConnection, m_ulPort, m_FormatCode, m_iWidth, m_iHeight);
    }
    if (m_pImage == nullptr) {
        LogPrintf(g_Log, "Failed to create overaly.\n");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT OverlayRenderer::Render(const void* frame)
{
    if (m_pImage == nullptr || m_pImage->data == nullptr || frame == nullptr)
        return E_FAIL;
    PackOverlayFrame(static_cast<const uint32_t*>(frame), m_iWidth, m_iHeight, m_bYuvInput, m_Format,
                     m_pImage->data + m_pImage->offset, m_pImage->pitch);
    // Hidden until UpdateOverlay shows it: the overlay appears only once it holds a frame and its key.
    if (m_bShown)
        ShowImage();
    return S_OK;
}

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

bool OverlayRenderer::ShowImage()
{
    return m_Calls.PutImage(m_pConnection, m_ulPort, m_pImage, m_iWidth, m_iHeight, m_iRootWidth, m_iRootHeight);
}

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

/*
 * Implements the Direct3D 9 object and its swap chains on OpenGL through SDL.
 * InstallOpenGLDirect3D registers the factory and a per-monitor memory source. The Direct3D object
 * enumerates adapters lazily on its first query, using SDL displays or headless monitors when
 * there are none. It then answers caps and format checks from the shared format table and creates
 * CGlDevice objects on a window or headless context. Each swap chain keeps a back and a front
 * texture storage and routes Present back through its device. A process-wide shader translator
 * decides whether shader caps are reported.
 */
#include "Platform/D3D9/AdapterFacts.h"
#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/Display/DisplayOutputs.h"
#include "Platform/Display/DisplayRegistry.h"
#include "Platform/OpenGL/GlDevice.h"
#include "Platform/OpenGL/GlMemory.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Win32/Diagnostics.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Platform::GL {

namespace {

// Taken only by SetShaderTranslator while it replaces the translator; GetShaderTranslator reads
// without it.
std::mutex g_lock;

ShaderTranslator& Translator()
{
    // A function-local static, so it is constructed on the first call from either accessor and
    // lives until exit.
    static ShaderTranslator translator;
    return translator;
}

// Formats a swap chain may render into. Create and CheckDeviceType both reject any other format.
bool IsBackBufferFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A2R10G10B10;
}

// Formats an adapter may run in. A8R8G8B8 and A1R5G5B5 are accepted as back buffers but never as
// display formats.
bool IsDisplayFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

// The sizes a headless adapter offers besides its monitor's own, as far as they fit on it.
constexpr UINT kHeadlessSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};

}  // namespace

// --- public entry points --------------------------------------------------------------------------------

IDirect3D9* CreateOpenGLDirect3D()
{
    // Creation does no adapter work; the first adapter query enumerates them.
    return new CGlDirect3D();
}

void InstallOpenGLDirect3D()
{
    Platform::SetDirect3DFactory([] { return CreateOpenGLDirect3D(); });
    // One renderer draws every monitor; its driver is asked once, with a context of its own.
    SetAdapterMemorySource([](HMONITOR) {
        static std::once_flag once;
        static uint64_t bytes = 0;
        // call_once makes concurrent first callers wait for a single query. Later calls return the
        // cached value, including 0 if the query returned 0.
        std::call_once(once, [] { bytes = QueryRendererMemory(); });
        return bytes;
    });
}

void SetShaderTranslator(ShaderTranslator translator)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Moved in under the lock so that two concurrent setters cannot interleave the assignment.
    Translator() = std::move(translator);
}

const ShaderTranslator& GetShaderTranslator()
{
    return Translator();
}

bool SimulateDeviceLost(IDirect3DDevice9* device, bool canReset)
{
    // Only devices created by this backend can be made lost. Null or any other IDirect3DDevice9
    // returns false and is left untouched.
    auto* glDevice = dynamic_cast<CGlDevice*>(device);
    if (glDevice == nullptr)
        return false;
    glDevice->SimulateLoss(canReset);
    return true;
}

// --- swap chains ----------------------------------------------------------------------------------------

CGlSwapChain::CGlSwapChain(CGlDevice* device, const D3DPRESENT_PARAMETERS& parameters, SDL_Window* window)
    : CGlObject(device), m_parameters(parameters), m_window(window)
{}

// Both textures are forgotten by name before their storages are destroyed along with the members.
CGlSwapChain::~CGlSwapChain()
{
    GlRenderer& renderer = Device()->Renderer();
    if (m_backStorage)
        renderer.ForgetTexture(m_backStorage->Name());
    if (m_frontStorage)
        renderer.ForgetTexture(m_frontStorage->Name());
    // Resetting here, in the body, destroys the back surface before any member, so it goes while
    // the storage it was built on still exists.
    m_backBuffer.reset();
}

bool CGlSwapChain::Create()
{
    D3DPRESENT_PARAMETERS& p = m_parameters;
    // A zero width or height takes the window's drawable size, or 640x480 without a window,
    // clamped to at least 1. For example, a 1280x0 request on a 1920x1080 drawable becomes
    // 1280x1080.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        int width = 640, height = 480;
        if (m_window != nullptr)
            SDL_GL_GetDrawableSize(m_window, &width, &height);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = UINT(std::max(width, 1));
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = UINT(std::max(height, 1));
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    // The check comes after the defaults, so UNKNOWN and a count of 0 pass as X8R8G8B8 and 1.
    if (!IsBackBufferFormat(p.BackBufferFormat) || p.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX)
        return false;
    // Cannot be null here: every format IsBackBufferFormat accepts has a row in the format table.
    const FormatInfo* format = FindFormat(p.BackBufferFormat);
    // The context must be current before the storages create their OpenGL textures.
    Device()->MakeCurrent();
    // Back and front share size and format, each with a single mip level.
    m_backStorage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_2D, *format, p.BackBufferFormat, p.BackBufferWidth,
                                                        p.BackBufferHeight, 1, ELevelKeeping::GlOnly, false);
    m_frontStorage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_2D, *format, p.BackBufferFormat, p.BackBufferWidth,
                                                         p.BackBufferHeight, 1, ELevelKeeping::GlOnly, false);
    bool lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    m_backBuffer = std::make_unique<CGlSurface>(Device(), this, m_backStorage.get(), 0, 0, D3DUSAGE_RENDERTARGET,
                                                D3DPOOL_DEFAULT, lockable);
    // Start both buffers black, as a new window shows.
    RECT whole{0, 0, LONG(p.BackBufferWidth), LONG(p.BackBufferHeight)};
    Device()->Renderer().FillImage(m_backStorage->Image(0, 0), whole, 0xFF000000);
    Device()->Renderer().FillImage(m_frontStorage->Image(0, 0), whole, 0xFF000000);
    // Only a windowed chain sets vsync. IMMEDIATE gives interval 0; every other presentation
    // interval, including ONE and TWO, gives 1.
    if (m_window != nullptr)
        Device()->Context().SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return true;
}

void CGlSwapChain::KeepFrontBuffer()
{
    // The lambda captures this, so the swap chain must outlive the deferred copy it queues from
    // the back image into the front.
    Device()->Renderer().DeferCopy(m_backStorage->Image(0, 0), m_frontStorage->Image(0, 0),
                                   [this] { m_backStorage->ExchangeTexture(*m_frontStorage); });
}

HRESULT CGlSwapChain::Present(const RECT* sourceRect, const RECT*, HWND, const RGNDATA*, DWORD)
{
    // The destination rectangle, window override, dirty region and flags are all ignored. A false
    // result from the device becomes D3DERR_DEVICELOST.
    return Device()->PresentSwapChain(*this, sourceRect) ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT CGlSwapChain::GetFrontBufferData(IDirect3DSurface9* destination)
{
    auto* dst = dynamic_cast<CGlSurface*>(destination);
    // The destination needs CPU memory and the A8R8G8B8 layout, because the rows below are written
    // as 32-bit pixels.
    if (dst == nullptr || dst->Memory() == nullptr || dst->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    // The front buffer is copied where the window shows it on its monitor; the rest of the monitor is black.
    int x = 0, y = 0;
    // Only a windowed chain is offset from the monitor's origin. For example, a window at (2020,
    // 100) on a display whose bounds start at (1920, 0) gives x=100, y=100. A negative display
    // index falls back to display 0.
    if (m_window != nullptr && m_parameters.Windowed) {
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &bounds) == 0) {
            x -= bounds.x;
            y -= bounds.y;
        }
    }
    const D3DSURFACE_DESC& desc = dst->Desc();
    uint8_t* memory = dst->Memory();
    UINT pitch = dst->Pitch();
    // Each row is cleared through the pitch rather than width*4, so padding between rows is
    // skipped.
    for (UINT row = 0; row < desc.Height; ++row) {
        uint32_t* pixels = reinterpret_cast<uint32_t*>(memory + size_t(row) * pitch);
        std::fill(pixels, pixels + desc.Width, 0xFF000000u);
    }
    // Clips the back-buffer rectangle placed at (x, y) to the destination. For example, x=-50 with
    // width 800 into a 1024-wide surface gives left 0 and right 750, and source.left 50.
    LONG left = std::max(0, x), top = std::max(0, y);
    LONG right = std::min(LONG(desc.Width), LONG(x + int(m_parameters.BackBufferWidth)));
    LONG bottom = std::min(LONG(desc.Height), LONG(y + int(m_parameters.BackBufferHeight)));
    // A window wholly outside the destination leaves an all-black result that still counts as
    // success.
    if (right <= left || bottom <= top)
        return D3D_OK;
    Device()->MakeCurrent();
    // Settles any copy still pending from the back image, so the front image read next holds the
    // last presented frame.
    Device()->Renderer().ResolveDeferredCopy(m_backStorage->Image(0, 0), false);
    RECT source{left - x, top - y, right - x, bottom - y};
    // The offset is 4 bytes per pixel, the A8R8G8B8 size checked above.
    uint8_t* start = memory + size_t(top) * pitch + size_t(left) * 4;
    // A back buffer without alpha reads back opaque.
    if (!Device()->Renderer().ReadImage(m_frontStorage->Image(0, 0), source, *FindFormat(D3DFMT_A8R8G8B8), start,
                                        pitch))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CGlSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** backBuffer)
{
    // Only index 0 exists, since one back surface is built.
    if (backBuffer == nullptr || index != 0)
        return D3DERR_INVALIDCALL;
    *backBuffer = m_backBuffer.get();
    AddRef();
    return D3D_OK;
}

HRESULT CGlSwapChain::GetRasterStatus(D3DRASTER_STATUS* status)
{
    // The scan line cannot be read (D3DCAPS_READ_SCANLINE is not reported).
    if (status != nullptr)
        *status = D3DRASTER_STATUS{FALSE, 0};
    return D3DERR_INVALIDCALL;
}

HRESULT CGlSwapChain::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    // Asks the device for the mode of swap chain 0, whichever chain this is.
    return Device()->GetDisplayMode(0, mode);
}

HRESULT CGlSwapChain::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(Device(), device);
    return D3D_OK;
}

HRESULT CGlSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters)
{
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    *parameters = m_parameters;
    return D3D_OK;
}

// --- the Direct3D object --------------------------------------------------------------------------------

CGlDirect3D::CGlDirect3D() = default;

CGlDirect3D::~CGlDirect3D()
{
    // SDL video is shut down only if this object started it in EnumerateAdapters.
    if (m_videoInitialized)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CGlDirect3D::EnumerateAdapters()
{
    // The flag is set before any work, so an enumeration that fails or finds nothing is not
    // retried for this object.
    if (m_enumerated)
        return;
    m_enumerated = true;
    if (HasDisplayServer() && StartSdlVideo()) {
        m_videoInitialized = true;
        for (const SDisplayOutput& output : ListDisplayOutputs()) {
            Adapter adapter;
            adapter.display = output.sdlDisplay;
            // The current mode comes from the output rectangle and is always reported as X8R8G8B8.
            adapter.mode = {UINT(output.rect.right - output.rect.left), UINT(output.rect.bottom - output.rect.top),
                            UINT(output.refreshRate), D3DFMT_X8R8G8B8};
            adapter.name = output.name;
            // An output with a negative SDL index lists no modes, and its current mode becomes its
            // only entry.
            for (int i = 0; output.sdlDisplay >= 0 && i < SDL_GetNumDisplayModes(output.sdlDisplay); ++i) {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(output.sdlDisplay, i, &mode) != 0)
                    continue;
                // Every SDL mode is reported as X8R8G8B8, whatever its pixel format.
                adapter.modes.push_back({UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate), D3DFMT_X8R8G8B8});
            }
            if (adapter.modes.empty())
                adapter.modes.push_back(adapter.mode);
            adapter.desktop = adapter.mode;
            m_adapters.push_back(std::move(adapter));
        }
    }
    // Headless adapters are used when there is no display server, SDL video fails to start, or no
    // outputs are listed.
    if (m_adapters.empty())
        for (const SHeadlessMonitor& monitor : HeadlessMonitors())
            AddHeadlessAdapter(monitor);
    // Every size is also offered in 16-bit colour: the device renders any back-buffer format.
    for (Adapter& adapter : m_adapters) {
        // The count is taken before appending, so the copies are not copied again. An adapter with
        // 3 X8R8G8B8 modes ends with 6, the last 3 in R5G6B5.
        size_t count = adapter.modes.size();
        for (size_t i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode = adapter.modes[i];
            mode.Format = D3DFMT_R5G6B5;
            adapter.modes.push_back(mode);
        }
    }
}

void CGlDirect3D::AddHeadlessAdapter(const SHeadlessMonitor& monitor)
{
    Adapter adapter;
    // Sizes are clamped to at least 1, so an empty monitor rectangle still yields a 1x1 desktop.
    const UINT width = UINT(std::max(monitor.rect.right - monitor.rect.left, LONG(1)));
    const UINT height = UINT(std::max(monitor.rect.bottom - monitor.rect.top, LONG(1)));
    adapter.headless = true;
    adapter.desktop = adapter.mode = {width, height, monitor.refreshRate, D3DFMT_X8R8G8B8};
    adapter.name = monitor.name;
    // Keeps the standard sizes that fit and skips one equal to the desktop, which is appended
    // last. For example, a 1280x1024 monitor lists 640x480, 800x600, 1024x768, 1280x720, then
    // 1280x1024.
    for (const auto& size : kHeadlessSizes)
        if (size[0] <= width && size[1] <= height && (size[0] != width || size[1] != height))
            adapter.modes.push_back({size[0], size[1], monitor.refreshRate, D3DFMT_X8R8G8B8});
    adapter.modes.push_back(adapter.desktop);
    m_adapters.push_back(std::move(adapter));
}

void CGlDirect3D::SetHeadlessMode(UINT adapter, const D3DPRESENT_PARAMETERS* parameters)
{
    // An out-of-range ordinal or a non-headless adapter is ignored.
    if (adapter >= m_adapters.size() || !m_adapters[adapter].headless)
        return;
    Adapter& headless = m_adapters[adapter];
    // Reset first, so that null or windowed parameters restore the desktop mode. Fullscreen
    // parameters take the back-buffer size and format, and a refresh rate of 0 keeps the desktop
    // rate.
    headless.mode = headless.desktop;
    if (parameters != nullptr && !parameters->Windowed) {
        headless.mode.Width = parameters->BackBufferWidth;
        headless.mode.Height = parameters->BackBufferHeight;
        headless.mode.Format = DisplayFormatOf(parameters->BackBufferFormat);
        if (parameters->FullScreen_RefreshRateInHz != 0)
            headless.mode.RefreshRate = parameters->FullScreen_RefreshRateInHz;
    }
}

UINT CGlDirect3D::GetAdapterCount()
{
    // Every query method validates its ordinal through this call, so enumeration always happens
    // before m_adapters is read.
    EnumerateAdapters();
    return UINT(m_adapters.size());
}

HRESULT CGlDirect3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    if (identifier == nullptr || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "quillmere-opengl");
    std::snprintf(identifier->Description, sizeof identifier->Description, "OpenGL on %s",
                  m_adapters[adapter].name.c_str());
    // Names count from 1, so adapter 0 is \\.\DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    identifier->DriverVersion.QuadPart = (LONGLONG(9) << 48) | (LONGLONG(0) << 32) | 1;
    identifier->WHQLLevel = 0;
    // The adapter's maker and model, as programs choose their defaults by them; both 0 when unknown.
    GetAdapterPciIds(GetAdapterMonitor(adapter), &identifier->VendorId, &identifier->DeviceId);
    // The ordinal goes into the last byte, so the identifiers of adapters below 256 differ.
    identifier->DeviceIdentifier = GUID{0x51756C6Cu, 0x4D65, 0x7265, {0x47, 0x4C, 0, 0, 0, 0, 0, BYTE(adapter)}};
    return D3D_OK;
}

UINT CGlDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter >= GetAdapterCount())
        return 0;
    UINT count = 0;
    // Counts exact format matches. After enumeration only X8R8G8B8 and R5G6B5 can match, so any
    // other format counts 0.
    for (const D3DDISPLAYMODE& mode : m_adapters[adapter].modes)
        if (mode.Format == format)
            ++count;
    return count;
}

HRESULT CGlDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* displayMode)
{
    if (displayMode == nullptr || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    for (const D3DDISPLAYMODE& mode : m_adapters[adapter].modes) {
        if (mode.Format != format)
            continue;
        // Counts down over matching modes only, so index 0 returns the first match. An index past
        // the last match ends the loop and the call fails.
        if (index-- == 0) {
            *displayMode = mode;
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

HRESULT CGlDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (mode == nullptr || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *mode = m_adapters[adapter].mode;
    return D3D_OK;
}

HRESULT CGlDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                     BOOL windowed)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // A windowed UNKNOWN back buffer takes the adapter's format. For example, (X8R8G8B8, UNKNOWN,
    // windowed) passes, and any A8R8G8B8 adapter format fails.
    if (backBufferFormat == D3DFMT_UNKNOWN && windowed)
        backBufferFormat = adapterFormat;
    if (!IsDisplayFormat(adapterFormat) || !IsBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CGlDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                       D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr)
        return D3DERR_NOTAVAILABLE;
    // Volume resources are never offered.
    if (resourceType == D3DRTYPE_VOLUMETEXTURE || resourceType == D3DRTYPE_VOLUME)
        return D3DERR_NOTAVAILABLE;
    if (usage & (D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_DMAP | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE))
        return D3DERR_NOTAVAILABLE;
    // Depth usage is answered before the rule below that rejects every other use of depth formats.
    // Depth is offered only as a surface, not as a texture.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return info->depth && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (info->depth)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !info->renderTarget)
        return D3DERR_NOTAVAILABLE;
    // Checked last, so D3DOK_NOAUTOGEN is returned only for formats that are otherwise allowed.
    // Compressed formats and formats converted on the CPU before upload return it.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (info->compressed || info->toGl != nullptr))
        return D3DOK_NOAUTOGEN;
    return D3D_OK;
}

HRESULT CGlDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                                D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || FindFormat(format) == nullptr)
        return D3DERR_NOTAVAILABLE;
    // Only single-sampled rendering is offered.
    if (multiSample != D3DMULTISAMPLE_NONE) {
        if (qualityLevels != nullptr)
            *qualityLevels = 0;
        return D3DERR_NOTAVAILABLE;
    }
    if (qualityLevels != nullptr)
        *qualityLevels = 1;
    return D3D_OK;
}

HRESULT CGlDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTargetFormat,
                                            D3DFORMAT depthStencilFormat)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    const FormatInfo* target = FindFormat(renderTargetFormat);
    const FormatInfo* depth = FindFormat(depthStencilFormat);
    // The adapter format is not consulted: any render-target colour format matches any depth
    // format in the table.
    if (type != D3DDEVTYPE_HAL || target == nullptr || !target->renderTarget || depth == nullptr || !depth->depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CGlDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target)
{
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    const FormatInfo* from = FindFormat(source);
    const FormatInfo* to = FindFormat(target);
    // A conversion is allowed between any two render-target formats.
    if (type != D3DDEVTYPE_HAL || from == nullptr || to == nullptr || !from->renderTarget || !to->renderTarget)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CGlDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (caps == nullptr || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    FillCaps(adapter, UINT(m_adapters.size()), *caps);
    return D3D_OK;
}

void CGlDirect3D::FillCaps(UINT adapter, UINT adapterCount, D3DCAPS9& c)
{
    // Starts from the shared caps, and only the fields below differ per adapter.
    c = CommonDeviceCaps();
    c.AdapterOrdinal = adapter;
    c.GuardBandLeft = c.GuardBandTop = -32768.0f;
    c.GuardBandRight = c.GuardBandBottom = 32767.0f;
    c.TextureOpCaps =
        D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
        D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
        D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
        D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
        D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
        D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_BUMPENVMAP |
        D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
    c.MaxVertexBlendMatrixIndex = 0;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = kMaxPrimitiveCount;
    c.MaxStreamStride = 2048;
    // With no translator installed, the shader fields keep the values CommonDeviceCaps gives them.
    if (GetShaderTranslator()) {
        // Shaders exist only once a translator to GLSL is installed; it takes models 1 to 3 (the scene's
        // waterfall and mixing effects are compiled for vs_3_0 and ps_3_0).
        c.VertexShaderVersion = D3DVS_VERSION(3, 0);
        c.PixelShaderVersion = D3DPS_VERSION(3, 0);
        c.MaxVertexShaderConst = kVertexConstantsF;
        c.PixelShader1xMaxValue = 8.0f;
        c.VS20Caps = {0, 24, 32, 4};
        c.PS20Caps = {0, 24, 32, 4, 512};
        c.MaxVShaderInstructionsExecuted = 65535;
        c.MaxPShaderInstructionsExecuted = 65535;
        c.MaxVertexShader30InstructionSlots = 32768;
        c.MaxPixelShader30InstructionSlots = 32768;
    }
    // All adapters form one group led by adapter 0: one context can draw for every monitor.
    c.MasterAdapterOrdinal = 0;
    c.AdapterOrdinalInGroup = adapter;
    // Only the master reports the group size. Every other ordinal reports 0.
    c.NumberOfAdaptersInGroup = adapter == 0 ? adapterCount : 0;
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                  D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
}

HMONITOR CGlDirect3D::GetAdapterMonitor(UINT adapter)
{
    if (adapter >= GetAdapterCount())
        return nullptr;
    // The handle is the ordinal plus one, not a real monitor, so adapter 0 gives 1 and null means
    // an invalid ordinal.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(adapter + 1));
}

HRESULT CGlDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                                  D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    if (device == nullptr || parameters == nullptr || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // A group device spans every adapter; only the master adapter (0) creates one, with one set of
    // parameters per adapter.
    UINT chains = 1;
    if (behavior & D3DCREATE_ADAPTERGROUP_DEVICE) {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        // The caller's parameters must then point to one struct per adapter, because all of them
        // are read and written back.
        chains = UINT(m_adapters.size());
    }
    // hDeviceWindow takes priority over the focus window.
    HWND windowHandle = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focusWindow;
    SDL_Window* window = FindRegisteredWindow(windowHandle);
    std::string error;
    std::unique_ptr<GlContext> context =
        window != nullptr ? CreateWindowContext(window, error) : CreateHeadlessContext(error);
    if (!context) {
        ReportDiagnostic("Direct3D device: no OpenGL context: %s\n", error.c_str());
        return D3DERR_NOTAVAILABLE;
    }
    // The device stays in the TComRef until Initialize succeeds. Detach passes the reference to
    // the caller only at the end.
    auto created = TComRef<CGlDevice>::Adopt(
        new CGlDevice(this, adapter, type, focusWindow, behavior, std::move(context), window));
    HRESULT result = created->Initialize(parameters, chains);
    if (FAILED(result))
        return result;
    for (UINT i = 0; i < chains; ++i) {
        TComRef<IDirect3DSwapChain9> chain;
        created->GetSwapChain(i, chain.Put());
        // Writes the filled-in parameters back, so a BackBufferWidth of 0 returns as the drawable
        // width.
        chain->GetPresentParameters(&parameters[i]);
    }
    *device = created.Detach();
    return D3D_OK;
}

}  // namespace Platform::GL

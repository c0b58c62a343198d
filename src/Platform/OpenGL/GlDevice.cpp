/*
 * Implements a Direct3D 9 device on OpenGL: most calls check their arguments the way Direct3D
 * does, make the device's GL context current and pass the work to m_renderer, which holds the
 * GL-side state. The device builds its implicit objects (one swap chain per adapter of its group,
 * plus an optional automatic depth surface) and holds internal references to everything bound
 * through its setters. Default-pool resources are counted as they are created, and Reset will not
 * rebuild the implicit objects while that count is above zero; until a Reset succeeds, m_lostState
 * keeps the device lost. Before a draw reaches the renderer, the reads of the current vertex
 * layout are checked against the bound buffers.
 */
#include "Platform/OpenGL/GlDevice.h"

#include "Platform/D3D9/D3D9Primitives.h"
#include "Platform/D3DX/GlmBridge.h"
#include "Platform/Display/DisplayRegistry.h"
#include "Platform/OpenGL/GlMemory.h"
#include "Platform/OpenGL/GlProgram.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace Platform::GL {

namespace {

// Where a texture's locks find its levels. Textures locked all the time (dynamic ones) and those that exist
// in memory only (system memory, scratch) keep them in memory beside the GL texture. A managed texture is
// written when it is loaded and seldom locked after: a lock reads the level back from the GL texture
// instead, so its pixels are not kept twice for the whole run, unless the format cannot be read back.
ELevelKeeping LevelKeeping(const FormatInfo& format, DWORD usage, D3DPOOL pool)
{
    // Traced case by case: DEFAULT without DYNAMIC gives GlOnly; DEFAULT with DYNAMIC falls
    // through and, not being MANAGED, gives MemoryCopy; SYSTEMMEM and SCRATCH also give
    // MemoryCopy; only MANAGED can give ReadBack.
    if (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC))
        return ELevelKeeping::GlOnly;
    // Read-back needs an uncompressed format uploaded without a conversion function (toGl is
    // null), with a known upload format, that can also be a render target; a managed compressed
    // texture fails the first test and keeps a memory copy.
    const bool readsBack =
        !format.compressed && format.toGl == nullptr && format.uploadFormat != 0 && format.renderTarget;
    return pool == D3DPOOL_MANAGED && readsBack ? ELevelKeeping::ReadBack : ELevelKeeping::MemoryCopy;
}

// Counts the levels of a complete mip chain, halving each side separately and clamping at 1. For
// 256x64 the levels are 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, so 9 are
// returned; a 1x1 texture gets 1.
UINT FullMipChain(UINT width, UINT height)
{
    UINT levels = 1;
    // (width | height) > 1 holds while either side is still above 1, so the loop ends only when
    // both have reached 1.
    while ((width | height) > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

size_t ShaderLength(const DWORD* function)
{
    // Tokens up to and including the end token; the version token comes first.
    size_t length = 0;
    // With a version token, two instruction tokens and then the end token, function[3] is the end
    // token, the loop stops at 3 and 4 is returned. The scan stops after 1 << 20 tokens whether or
    // not it has found the end token.
    while (length < (1u << 20) && function[length] != D3DSIO_END)
        ++length;
    return length + 1;
}

}  // namespace

CGlDevice::CGlDevice(CGlDirect3D* direct3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                     std::unique_ptr<GlContext> context, SDL_Window* window)
    : m_direct3d(TComRef<CGlDirect3D>::Share(direct3d)), m_context(std::move(context)), m_window(window)
{
    // Kept as given so that GetCreationParameters can hand the same values back.
    m_creation = {adapter, type, focusWindow, behavior};
    // i * 257 spreads the 8-bit steps over the 16-bit range: entry 0 is 0, entry 128 is 32896 and
    // entry 255 is 65535. GetGammaRamp returns this identity ramp until SetGammaRamp replaces it.
    for (int i = 0; i < 256; ++i) {
        m_gammaRamp.red[i] = m_gammaRamp.green[i] = m_gammaRamp.blue[i] = WORD(i * 257);
    }
}

// Teardown keeps the GL context usable the whole way: it is made current before any GL object is
// let go, bindings are dropped before the implicit objects they may name, the renderer shuts down
// while the context still exists, and the context goes last.
CGlDevice::~CGlDevice()
{
    m_context->MakeCurrent();
    ReleaseBindings();
    DestroyImplicitObjects();
    m_renderer.Shutdown();
    m_context.reset();
}

// Fails with D3DERR_NOTAVAILABLE when the context cannot be made current or the renderer cannot
// start; the renderer's error text is not passed on. chainCount is stored because Reset must
// rebuild the same number of chains.
HRESULT CGlDevice::Initialize(const D3DPRESENT_PARAMETERS* parameters, UINT chainCount)
{
    std::string error;
    if (!m_context->MakeCurrent() || !m_renderer.Initialize(error))
        return D3DERR_NOTAVAILABLE;
    m_groupSize = chainCount;
    return CreateImplicitObjects(parameters, chainCount);
}

// Builds one swap chain per entry of parameters, then the automatic depth surface, then binds the
// first chain's back buffer and that depth surface. parameters must hold chainCount entries. A
// failure returns at once and leaves the chains already made in m_swapChains, where
// DestroyImplicitObjects finds them.
HRESULT CGlDevice::CreateImplicitObjects(const D3DPRESENT_PARAMETERS* parameters, UINT chainCount)
{
    for (UINT i = 0; i < chainCount; ++i) {
        // The first chain shows in the device's window; the others of a group device in their own.
        SDL_Window* window = i == 0 ? m_window : FindRegisteredWindow(parameters[i].hDeviceWindow);
        // For i == 0 the window is m_window itself, so this only refuses a later chain that names
        // a window while the device's context has none.
        if (window != nullptr && m_window == nullptr)
            return D3DERR_INVALIDCALL;
        auto chain = TComRef<CGlSwapChain>::Adopt(new CGlSwapChain(this, parameters[i], window));
        if (!chain->Create())
            return D3DERR_NOTAVAILABLE;
        // The device keeps its implicit objects through internal references only.
        m_swapChains.push_back(InternalRef(chain.Get()));
        // Each chain's final parameters are reported under the adapter ordinal of its place in the
        // group: chain 2 of a device on adapter 1 goes to ordinal 3. DestroyImplicitObjects passes
        // nullptr for the same ordinals.
        m_direct3d->SetHeadlessMode(m_creation.AdapterOrdinal + i, &chain->Parameters());
    }
    // Windows switch to full screen or back only after every chain exists, so a chain that fails
    // to create leaves no window changed.
    for (const TGlInternalRef<CGlSwapChain>& each : m_swapChains)
        if (each->Window() != nullptr)
            CoverMonitor(each->Window(), !each->Parameters().Windowed);
    CGlSwapChain* chain = m_swapChains[0].Get();
    if (parameters[0].EnableAutoDepthStencil) {
        const FormatInfo* format = FindFormat(parameters[0].AutoDepthStencilFormat);
        // A missing auto depth-stencil format, or one without depth, is refused only after the
        // chains have been created.
        if (format == nullptr || !format->depth)
            return D3DERR_INVALIDCALL;
        // The depth surface is sized from the parameters as the chain stored them, not from the
        // caller's parameters[0], so it takes the size the chain reports for its back buffer.
        const D3DPRESENT_PARAMETERS& p = chain->Parameters();
        auto depth = TComRef<CGlSurface>::Adopt(
            new CGlSurface(this, *format, parameters[0].AutoDepthStencilFormat, p.BackBufferWidth, p.BackBufferHeight));
        m_autoDepth = InternalRef(depth.Get());
    }
    // TestCooperativeLevel compares the window's drawable size against this recorded size to
    // notice a windowed resize.
    m_context->GetDrawableSize(m_window, m_drawableWidth, m_drawableHeight);
    // Depth testing starts enabled exactly when there is an automatic depth surface.
    m_renderer.SetRenderState(D3DRS_ZENABLE, m_autoDepth ? D3DZB_TRUE : D3DZB_FALSE);
    // Binding target 0 also sets the viewport and scissor rectangle to the back buffer's whole
    // area. Without an auto depth surface m_autoDepth is empty, so the next call unbinds depth.
    SetRenderTarget(0, chain->BackBuffer());
    SetDepthStencilSurface(m_autoDepth.Get());
    return D3D_OK;
}

void CGlDevice::CoverMonitor(SDL_Window* window, bool fullScreen)
{
    // A full-screen device takes its window over as Direct3D's does: the window covers its monitor, above
    // every other window (panels included); going windowed gives the window back as it was.
    const bool isFullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    // Nothing is changed when the window is already in the requested mode, so repeated calls, one
    // per Reset for example, leave the window's flags alone.
    if (fullScreen == isFullScreen)
        return;
    SDL_SetWindowAlwaysOnTop(window, fullScreen ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Undoes CreateImplicitObjects: every ordinal the chains were reported under gets nullptr, then
// the internal references to the depth surface and the chains are dropped. Both shown callers run
// ReleaseBindings first, so no binding still refers to these objects.
void CGlDevice::DestroyImplicitObjects()
{
    for (UINT i = 0; i < m_swapChains.size(); ++i)
        m_direct3d->SetHeadlessMode(m_creation.AdapterOrdinal + i, nullptr);
    m_autoDepth.Reset();
    m_swapChains.clear();
}

// Unbinds everything the device holds. Render-target slots that are in use are first detached in
// the renderer and then dropped. Textures, streams, indices, the declaration and the shaders go
// through the public setters with nullptr, so the renderer forgets them exactly as it would if the
// program unbound them.
void CGlDevice::ReleaseBindings()
{
    for (DWORD i = 0; i < kRenderTargetCount; ++i) {
        if (m_renderTargets[i])
            m_renderer.SetRenderTarget(i, GlImage{});
        m_renderTargets[i].Reset();
    }
    m_renderer.SetDepthStencil(GlImage{});
    m_depthStencil.Reset();
    for (DWORD i = 0; i < kPixelSamplerCount; ++i)
        SetTexture(i, nullptr);
    for (UINT i = 0; i < kStreamCount; ++i)
        SetStreamSource(i, nullptr, 0, 0);
    SetIndices(nullptr);
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
}

// Only default-pool resources are counted, because those are the ones Reset requires to be gone.
// Each call must be matched by ResourceDestroyed with the same pool, or Reset keeps refusing.
void CGlDevice::ResourceCreated(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        ++m_defaultPoolResources;
}

void CGlDevice::ResourceDestroyed(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        --m_defaultPoolResources;
}

// --- device, swap chains, presentation ------------------------------------------------------------------

HRESULT CGlDevice::TestCooperativeLevel()
{
    // m_lostState is 0 while the device is usable; 1 and 2 give the two lost answers, and only a
    // successful Reset sets it back to 0.
    if (m_lostState == 1)
        return D3DERR_DEVICELOST;
    if (m_lostState == 2)
        return D3DERR_DEVICENOTRESET;
    // Only a windowed device that has a window is checked for a resize; headless and full-screen
    // devices answer D3D_OK here.
    if (m_window != nullptr && m_swapChains[0]->Parameters().Windowed) {
        int width = 0, height = 0;
        m_context->GetDrawableSize(m_window, width, height);
        // A windowed device's window changed size: the program resets the device to match it. (A full-screen
        // back buffer keeps its size and is shown stretched over the window.)
        if (width != m_drawableWidth || height != m_drawableHeight)
            return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

UINT CGlDevice::GetAvailableTextureMem()
{
    // The free video memory the driver reports (NVIDIA's and AMD's extensions, in kilobytes), in whole
    // megabytes and at most what the count holds. A driver that reports none (Mesa, whose software renderer
    // draws from system memory) gets a fixed budget.
    const uint64_t kilobytes = MakeCurrent() ? ReadGlMemoryReport().freeKiB : 0;
    // 1024u << 20 is 1 GiB, expressed in bytes.
    if (kilobytes == 0)
        return 1024u << 20;
    // The 4095 MB cap keeps the byte count within 32 bits, since 4095 << 20 is 4293918720. A
    // report of 8 GiB (8388608 KiB) becomes 8192 MB and is capped to 4095; 3000000 KiB becomes
    // 2929 MB, rounded down to whole megabytes.
    const uint64_t megabytes = std::min<uint64_t>(kilobytes / 1024, 4095);
    return UINT(megabytes << 20);
}

HRESULT CGlDevice::GetDirect3D(IDirect3D9** direct3d)
{
    if (direct3d == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_direct3d.Get(), direct3d);
    return D3D_OK;
}

HRESULT CGlDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    // Capabilities are those of the adapter and device type the device was created with.
    return m_direct3d->GetDeviceCaps(m_creation.AdapterOrdinal, m_creation.DeviceType, caps);
}

HRESULT CGlDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain >= m_swapChains.size() || mode == nullptr)
        return D3DERR_INVALIDCALL;
    // The chains of a group device belong to the adapters of the group in order.
    return m_direct3d->GetAdapterDisplayMode(m_creation.AdapterOrdinal + swapChain, mode);
}

HRESULT CGlDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    *parameters = m_creation;
    return D3D_OK;
}

HRESULT CGlDevice::SetCursorProperties(UINT hotSpotX, UINT hotSpotY, IDirect3DSurface9* bitmap)
{
    // Only an A8R8G8B8 surface of this device, with the hot spot inside it, is accepted.
    auto* surface = dynamic_cast<CGlSurface*>(bitmap);
    if (surface == nullptr || surface->Desc().Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& desc = surface->Desc();
    if (hotSpotX >= desc.Width || hotSpotY >= desc.Height)
        return D3DERR_INVALIDCALL;
    // The pixels are read out even when there is no window, so a headless device still refuses a
    // surface it cannot read.
    MakeCurrent();
    // The copy is tightly packed with a pitch of Width * 4, so a 32x32 cursor takes 4096 bytes.
    std::vector<uint8_t> pixels(size_t(desc.Width) * desc.Height * 4);
    if (!surface->ReadInto(pixels.data(), desc.Width * 4, RECT{0, 0, LONG(desc.Width), LONG(desc.Height)}))
        return D3DERR_INVALIDCALL;
    if (m_window == nullptr)
        return D3D_OK;  // nothing shows a cursor on a headless device
    // The SDL surface uses pixels in place without copying them, so it is freed before pixels goes
    // out of scope. SDL_PIXELFORMAT_ARGB8888 and D3DFMT_A8R8G8B8 both name a packed 32-bit value
    // with alpha in the top byte.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), int(desc.Width), int(desc.Height), 32,
                                                            int(desc.Width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (image == nullptr)
        return D3DERR_INVALIDCALL;
    // SDL_CreateColorCursor takes its own copy of the image, which is why the surface can be freed
    // right afterwards.
    SDL_Cursor* cursor = SDL_CreateColorCursor(image, int(hotSpotX), int(hotSpotY));
    SDL_FreeSurface(image);
    if (cursor == nullptr)
        return D3DERR_INVALIDCALL;
    // SDL keeps the cursor it shows; the previous one of this device is freed once replaced.
    static SDL_Cursor* s_deviceCursor = nullptr;
    // The new cursor is shown before the old one is freed, so SDL never refers to a freed cursor.
    // s_deviceCursor is a function-local static, a single slot for the whole process rather than
    // one per device object.
    SDL_SetCursor(cursor);
    if (s_deviceCursor != nullptr)
        SDL_FreeCursor(s_deviceCursor);
    s_deviceCursor = cursor;
    return D3D_OK;
}

void CGlDevice::SetCursorPosition(int x, int y, DWORD)
{
    // Without a window, the position is dropped.
    if (m_window != nullptr)
        SDL_WarpMouseInWindow(m_window, x, y);
}

BOOL CGlDevice::ShowCursor(BOOL show)
{
    // The visibility is remembered even without a window, so the value returned is always what the
    // previous call asked for.
    BOOL previous = m_cursorVisible;
    m_cursorVisible = show;
    if (m_window != nullptr)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

HRESULT CGlDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain)
{
    if (parameters == nullptr || swapChain == nullptr)
        return D3DERR_INVALIDCALL;
    // An additional chain is not placed in m_swapChains: Present, GetSwapChain and Reset do not
    // see it, and it is not counted by ResourceCreated. The caller receives the reference given up
    // by Detach.
    SDL_Window* window = FindRegisteredWindow(parameters->hDeviceWindow);
    if (window != nullptr && m_window == nullptr)
        return D3DERR_INVALIDCALL;  // a headless context has no drawable
    MakeCurrent();
    auto chain = TComRef<CGlSwapChain>::Adopt(new CGlSwapChain(this, *parameters, window));
    if (!chain->Create())
        return D3DERR_NOTAVAILABLE;
    *parameters = chain->Parameters();
    *swapChain = chain.Detach();
    return D3D_OK;
}

HRESULT CGlDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    // Only the implicit chains are reachable here; index 0 is the chain in the device's own
    // window.
    if (swapChain == nullptr || index >= m_swapChains.size())
        return D3DERR_INVALIDCALL;
    HandOut(m_swapChains[index].Get(), swapChain);
    return D3D_OK;
}

HRESULT CGlDevice::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // Resources of the default pool must all be released first. The device's own bindings do not count: a
    // buffer or texture the program released lives on only while it is bound, and goes with its binding. A
    // refused or failed reset leaves the device waiting for one that succeeds, and says so, so that the caller
    // tries again.
    MakeCurrent();
    // Bindings are dropped before the count is read, so a bound default-pool resource the program
    // already released no longer counts. They stay dropped even when the reset is then refused.
    ReleaseBindings();
    if (m_defaultPoolResources > 0) {
        AwaitReset();
        return D3DERR_INVALIDCALL;
    }
    // From here the implicit objects are rebuilt from scratch: renderer states go back to their
    // starting values, the FVF code is cleared so there is no layout until one is set, and any
    // open scene is closed.
    DestroyImplicitObjects();
    m_renderer.ResetStates();
    m_fvf = 0;
    m_inScene = false;
    // A group device takes one set of parameters per adapter of its group.
    HRESULT result = CreateImplicitObjects(parameters, m_groupSize);
    if (FAILED(result)) {
        AwaitReset();
        return result;
    }
    // Each entry is written back with the values its chain ended up with.
    for (UINT i = 0; i < m_groupSize; ++i)
        parameters[i] = m_swapChains[i]->Parameters();
    // The lost state is cleared only here, after every earlier step has succeeded.
    m_lostState = 0;
    return D3D_OK;
}

HRESULT CGlDevice::Present(const RECT* sourceRect, const RECT*, HWND, const RGNDATA*)
{
    // A lost device presents nothing and keeps reporting the loss.
    if (m_lostState != 0)
        return D3DERR_DEVICELOST;
    // A group device presents every monitor's chain.
    for (const TGlInternalRef<CGlSwapChain>& chain : m_swapChains)
        if (!PresentSwapChain(*chain.Get(), sourceRect))
            return D3DERR_DEVICELOST;
    return D3D_OK;
}

// Shows the chain's back buffer in its window, scaled to the window's current drawable size; a
// chain without a window only has its GL work flushed. Returns false when the device is lost or
// the chain's window cannot take the context.
bool CGlDevice::PresentSwapChain(CGlSwapChain& chain, const RECT* sourceRect)
{
    if (m_lostState != 0)
        return false;
    MakeCurrent();
    CGlSurface* back = chain.BackBuffer();
    // Without a source rectangle the whole back buffer is shown, for example {0, 0, 1024, 768} for
    // a 1024x768 buffer.
    RECT whole{0, 0, LONG(back->Desc().Width), LONG(back->Desc().Height)};
    // Called on both paths, headless included, before anything is drawn for this present.
    chain.KeepFrontBuffer();
    if (chain.Window() != nullptr) {
        if (!m_context->MakeCurrentOn(chain.Window()))
            return false;
        int width = 0, height = 0;
        // The size is read at every present, so a window resized since the last frame gets the
        // image stretched over its new size.
        m_context->GetDrawableSize(chain.Window(), width, height);
        m_renderer.PresentImage(back->Image(), sourceRect != nullptr ? sourceRect : &whole, width, height);
        m_context->SwapBuffers(chain.Window());
        m_context->MakeCurrentOn(nullptr);
    } else {
        glFlush();
    }
    return true;
}

HRESULT CGlDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer)
{
    if (swapChain >= m_swapChains.size())
        return D3DERR_INVALIDCALL;
    return m_swapChains[swapChain]->GetBackBuffer(index, type, backBuffer);
}

HRESULT CGlDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (swapChain >= m_swapChains.size())
        return D3DERR_INVALIDCALL;
    return m_swapChains[swapChain]->GetRasterStatus(status);
}

void CGlDevice::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp)
{
    // Calls for any chain other than 0, and null ramps, are ignored; the method has no way to
    // report an error.
    if (swapChain != 0 || ramp == nullptr)
        return;
    // The ramp is stored even for a windowed device, so GetGammaRamp returns it even though the
    // display is not changed.
    m_gammaRamp = *ramp;
    // Only a full-screen window may change the display's ramp; failures (no support) are not errors.
    if (m_window != nullptr && !m_swapChains[0]->Parameters().Windowed)
        SDL_SetWindowGammaRamp(m_window, ramp->red, ramp->green, ramp->blue);
}

void CGlDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (swapChain == 0 && ramp != nullptr)
        *ramp = m_gammaRamp;
}

// --- resources ------------------------------------------------------------------------------------------

HRESULT CGlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    // The output pointer is cleared before the remaining checks, so every refusal below leaves
    // *texture null. A depth format, a render target outside the default pool or in a format that
    // cannot be rendered to, and a dynamic managed texture are all refused.
    if (texture == nullptr || sharedHandle != nullptr || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || info->depth)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !info->renderTarget))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    UINT full = FullMipChain(width, height);
    bool autoGen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    if (autoGen && levels > 1)
        return D3DERR_INVALIDCALL;
    // levels of 0, or any autogen texture, gets the full chain; otherwise the request is capped at
    // it. For 256x64, with 9 full levels, 0 gives 9, 4 gives 4 and 20 gives 9. An autogen texture
    // may ask only for 0 or 1 levels, and gets all 9 either way.
    levels = (levels == 0 || autoGen) ? full : std::min(levels, full);
    MakeCurrent();
    // The storage holds the GL texture and, through LevelKeeping, where locks find each level; the
    // unique_ptr is moved into the texture object, which owns it from then on.
    auto storage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_2D, *info, format, width, height, levels,
                                                       LevelKeeping(*info, usage, pool), autoGen);
    *texture = new CGlTexture(this, std::move(storage), usage, pool);
    // Raises the reset count only when pool is D3DPOOL_DEFAULT.
    ResourceCreated(pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                       IDirect3DVolumeTexture9** texture, HANDLE*)
{
    // Volume textures cannot be created; the output pointer is cleared so the caller never sees a
    // stale value.
    if (texture != nullptr)
        *texture = nullptr;
    return D3DERR_NOTAVAILABLE;
}

HRESULT CGlDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture9** texture, HANDLE* sharedHandle)
{
    if (texture == nullptr || sharedHandle != nullptr || edgeLength == 0)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || info->depth)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !info->renderTarget))
        return D3DERR_INVALIDCALL;
    UINT full = FullMipChain(edgeLength, edgeLength);
    bool autoGen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // Levels follow the same rule as for plain textures: with edge 64, levels 0 or an autogen
    // usage gives 7 (64 down to 1).
    levels = (levels == 0 || autoGen) ? full : std::min(levels, full);
    MakeCurrent();
    auto storage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_CUBE_MAP, *info, format, edgeLength, edgeLength,
                                                       levels, LevelKeeping(*info, usage, pool), autoGen);
    *texture = new CGlCubeTexture(this, std::move(storage), usage, pool);
    ResourceCreated(pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle)
{
    // Zero-length buffers and shared handles are refused; usage, fvf and pool reach the buffer as
    // given.
    if (buffer == nullptr || sharedHandle != nullptr || length == 0)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    *buffer = new CGlVertexBuffer(this, length, usage, fvf, pool);
    ResourceCreated(pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle)
{
    // Only 16- and 32-bit index formats are accepted; the format later decides 2 or 4 bytes per
    // index in the bounds check of DrawIndexedPrimitive.
    if (buffer == nullptr || sharedHandle != nullptr || length == 0 ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    *buffer = new CGlIndexBuffer(this, length, usage, format, pool);
    ResourceCreated(pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                      BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (surface == nullptr || sharedHandle != nullptr || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || !info->renderTarget)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // A render target is a single-level GL-only texture of its own, wrapped by a surface with no
    // parent texture, face 0 and level 0; lockable decides whether the surface may be locked.
    auto storage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_2D, *info, format, width, height, 1,
                                                       ELevelKeeping::GlOnly, false);
    auto* result =
        new CGlSurface(this, nullptr, storage.get(), 0, 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, lockable != 0);
    // The surface takes ownership of its storage through m_ownStorage. The raw pointer already
    // given to the constructor stays valid, because moving a unique_ptr does not move the object
    // it points to.
    result->m_ownStorage = std::move(storage);
    result->CountForReset();
    *surface = result;
    // Render targets always count as default pool, so each one raises the count Reset waits on.
    ResourceCreated(D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT CGlDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                             BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (surface == nullptr || sharedHandle != nullptr || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || !info->depth)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // Built with the same constructor as the automatic depth surface, but sized by the caller; the
    // surface always counts as default pool.
    auto* result = new CGlSurface(this, *info, format, width, height);
    result->CountForReset();
    *surface = result;
    ResourceCreated(D3DPOOL_DEFAULT);
    return D3D_OK;
}

HRESULT CGlDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    // Managed plain surfaces are refused.
    if (surface == nullptr || sharedHandle != nullptr || width == 0 || height == 0 || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = FindFormat(format);
    if (info == nullptr || info->depth)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // A default-pool plain surface is a lockable single-level GL-only texture like a render
    // target, but with usage 0, so SetRenderTarget will not take it. System-memory and scratch
    // surfaces use the constructor that takes only the format code and size.
    if (pool == D3DPOOL_DEFAULT) {
        auto storage = std::make_unique<CGlTextureStorage>(GL_TEXTURE_2D, *info, format, width, height, 1,
                                                           ELevelKeeping::GlOnly, false);
        auto* result = new CGlSurface(this, nullptr, storage.get(), 0, 0, 0, D3DPOOL_DEFAULT, true);
        result->m_ownStorage = std::move(storage);
        result->CountForReset();
        *surface = result;
    } else {
        *surface = new CGlSurface(this, format, width, height, pool);
    }
    ResourceCreated(pool);
    return D3D_OK;
}

HRESULT CGlDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                 const POINT* destPoint)
{
    // Copies a rectangle from a system-memory surface to a default-pool surface of the same
    // format. With a 64x64 source and rect {16, 16, 48, 48} the copy is 32x32, and destPoint (40,
    // 0) needs a destination at least 72 wide, so a 64-wide one is refused.
    auto* src = dynamic_cast<CGlSurface*>(source);
    auto* dst = dynamic_cast<CGlSurface*>(destination);
    if (src == nullptr || dst == nullptr || src->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        dst->Desc().Pool != D3DPOOL_DEFAULT || src->Desc().Format != dst->Desc().Format || dst->Storage() == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& sd = src->Desc();
    RECT rect = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(sd.Width), LONG(sd.Height)};
    POINT at = destPoint != nullptr ? *destPoint : POINT{0, 0};
    LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || rect.left < 0 || rect.top < 0 || UINT(rect.right) > sd.Width ||
        UINT(rect.bottom) > sd.Height || at.x < 0 || at.y < 0 || UINT(at.x + width) > dst->Desc().Width ||
        UINT(at.y + height) > dst->Desc().Height)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    const FormatInfo& format = *src->Format();
    // Only a full-size copy between surfaces of equal size goes through WriteFrom, which takes the
    // whole level; compressed formats can therefore be copied only this way, and a partial
    // compressed copy is refused.
    bool whole = width == LONG(sd.Width) && height == LONG(sd.Height) && sd.Width == dst->Desc().Width &&
                 sd.Height == dst->Desc().Height;
    if (whole)
        return dst->WriteFrom(src->Memory(), src->Pitch()) ? D3D_OK : D3DERR_INVALIDCALL;
    if (format.compressed)
        return D3DERR_INVALIDCALL;
    // Start of the rectangle in source memory: with a pitch of 1024, 4 bytes per pixel, left 4 and
    // top 2, that is 2 * 1024 + 4 * 4 = 2064 bytes in. The source pitch is passed on, so each
    // following row is found from there.
    const uint8_t* bytes = src->Memory() + size_t(rect.top) * src->Pitch() + size_t(rect.left) * format.bytes;
    m_renderer.ResolveDeferredCopy(dst->Image(), false);
    return dst->Storage()->UploadRegion(dst->m_face, dst->m_level, RECT{at.x, at.y, at.x + width, at.y + height}, bytes,
                                        src->Pitch())
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    // Copies system-memory texture levels into a default-pool texture of the same kind.
    auto* src = dynamic_cast<CGlTexture*>(source);
    auto* dst = dynamic_cast<CGlTexture*>(destination);
    if (src != nullptr && dst != nullptr) {
        // Plain textures must share a format.
        if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
            src->Storage().D3DFormat() != dst->Storage().D3DFormat())
            return D3DERR_INVALIDCALL;
        MakeCurrent();
        // Only the levels both textures have are copied, and their widths must match level by
        // level; a 256-wide source into a 128-wide destination is refused at level 0.
        UINT levels = std::min(src->GetLevelCount(), dst->GetLevelCount());
        for (UINT level = 0; level < levels; ++level) {
            CGlSurface* from = src->Level(level);
            if (from->Desc().Width != dst->Level(level)->Desc().Width)
                return D3DERR_INVALIDCALL;
            // Each level is written whole from the source's memory for face 0, using that level's
            // pitch.
            dst->Level(level)->WriteFrom(src->Storage().Memory(0, level), src->Storage().Pitch(level));
        }
        // An autogen destination rebuilds its lower levels from what was just written.
        if (dst->Usage() & D3DUSAGE_AUTOGENMIPMAP)
            dst->Storage().GenerateMipmaps();
        return D3D_OK;
    }
    auto* srcCube = dynamic_cast<CGlCubeTexture*>(source);
    auto* dstCube = dynamic_cast<CGlCubeTexture*>(destination);
    if (srcCube == nullptr || dstCube == nullptr || srcCube->Pool() != D3DPOOL_SYSTEMMEM ||
        dstCube->Pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    UINT levels = std::min(srcCube->GetLevelCount(), dstCube->GetLevelCount());
    // Cube textures copy all six faces of every level both textures have.
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < levels; ++level)
            dstCube->Face(face, level)
                ->WriteFrom(srcCube->Storage().Memory(face, level), srcCube->Storage().Pitch(level));
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    auto* src = dynamic_cast<CGlSurface*>(renderTarget);
    auto* dst = dynamic_cast<CGlSurface*>(destination);
    // The destination is a system-memory surface or a level of a system-memory texture.
    uint8_t* target = dst != nullptr ? dst->SystemMemory() : nullptr;
    // Source and destination must match in width, height and format; the whole surface is read
    // back.
    if (src == nullptr || target == nullptr || src->Storage() == nullptr || src->Desc().Width != dst->Desc().Width ||
        src->Desc().Height != dst->Desc().Height || src->Desc().Format != dst->Desc().Format)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    RECT whole{0, 0, LONG(src->Desc().Width), LONG(src->Desc().Height)};
    return src->ReadInto(target, dst->Pitch(), whole) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination)
{
    if (swapChain >= m_swapChains.size())
        return D3DERR_INVALIDCALL;
    return m_swapChains[swapChain]->GetFrontBufferData(destination);
}

HRESULT CGlDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                               const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    auto* src = dynamic_cast<CGlSurface*>(source);
    auto* dst = dynamic_cast<CGlSurface*>(destination);
    // Copies between two different default-pool surfaces that both have GL images; the two
    // rectangles may differ in size.
    if (src == nullptr || dst == nullptr || src == dst || src->Desc().Pool != D3DPOOL_DEFAULT ||
        dst->Desc().Pool != D3DPOOL_DEFAULT || src->Image().IsEmpty() || dst->Image().IsEmpty())
        return D3DERR_INVALIDCALL;
    // Depth surfaces copy only to depth surfaces, and colour surfaces only to colour surfaces.
    if (src->Format()->depth != dst->Format()->depth)
        return D3DERR_INVALIDCALL;
    RECT s = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(src->Desc().Width), LONG(src->Desc().Height)};
    RECT d = destRect != nullptr ? *destRect : RECT{0, 0, LONG(dst->Desc().Width), LONG(dst->Desc().Height)};
    // Each rectangle must have a positive size and lie inside its surface: {0, 0, 640, 480} fits a
    // 640x480 surface, while {0, 0, 641, 480} does not.
    auto inside = [](const RECT& r, const D3DSURFACE_DESC& desc) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && UINT(r.right) <= desc.Width &&
               UINT(r.bottom) <= desc.Height;
    };
    if (!inside(s, src->Desc()) || !inside(d, dst->Desc()))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // LINEAR and any higher filter ask for a linear blit; NONE and POINT ask for the other kind.
    return m_renderer.Blit(src->Image(), s, dst->Image(), d, filter >= D3DTEXF_LINEAR) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    auto* target = dynamic_cast<CGlSurface*>(surface);
    // Only default-pool surfaces with GL storage can be filled.
    if (target == nullptr || target->Desc().Pool != D3DPOOL_DEFAULT || target->Storage() == nullptr)
        return D3DERR_INVALIDCALL;
    // The rectangle defaults to the whole surface and is otherwise passed to the renderer as
    // given.
    RECT r = rect != nullptr ? *rect : RECT{0, 0, LONG(target->Desc().Width), LONG(target->Desc().Height)};
    MakeCurrent();
    return m_renderer.FillImage(target->Image(), r, color) ? D3D_OK : D3DERR_INVALIDCALL;
}

// --- targets and scenes ---------------------------------------------------------------------------------

HRESULT CGlDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    // Target 0 must always be a surface; the other slots may be emptied with nullptr.
    if (index >= kRenderTargetCount || (index == 0 && surface == nullptr))
        return D3DERR_INVALIDCALL;
    auto* target = dynamic_cast<CGlSurface*>(surface);
    // Only surfaces with GL storage and render-target usage are accepted, which leaves out
    // default-pool plain surfaces.
    if (surface != nullptr &&
        (target == nullptr || target->Storage() == nullptr || !(target->Desc().Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // The internal reference keeps the surface alive while it is bound, even after the program
    // releases its own reference.
    m_renderTargets[index] = InternalRef(target);
    m_renderer.SetRenderTarget(index, target != nullptr ? target->Image() : GlImage{});
    if (index == 0) {
        // A new first target resets the viewport and the scissor rectangle to its whole area.
        D3DVIEWPORT9 viewport{0, 0, target->Desc().Width, target->Desc().Height, 0.0f, 1.0f};
        m_renderer.SetViewport(viewport);
        m_renderer.SetScissorRect(RECT{0, 0, LONG(target->Desc().Width), LONG(target->Desc().Height)});
    }
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (index >= kRenderTargetCount || surface == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_renderTargets[index].Get(), surface);
    // An empty slot hands out null and reports D3DERR_NOTFOUND.
    return *surface != nullptr ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT CGlDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    auto* depth = dynamic_cast<CGlSurface*>(surface);
    // nullptr unbinds depth; anything else must be a surface of this device with a depth format.
    if (surface != nullptr && (depth == nullptr || depth->Format() == nullptr || !depth->Format()->depth))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    m_depthStencil = InternalRef(depth);
    m_renderer.SetDepthStencil(depth != nullptr ? depth->Image() : GlImage{});
    return D3D_OK;
}

HRESULT CGlDevice::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_depthStencil.Get(), surface);
    // As with render targets, an empty binding gives null and D3DERR_NOTFOUND.
    return *surface != nullptr ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT CGlDevice::BeginScene()
{
    // A scene is only a flag: nested or unmatched calls are refused, and nothing is drawn or
    // flushed at either end. Reset closes a scene that is still open.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT CGlDevice::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

HRESULT CGlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // A rect count without rects is refused, as are flags other than target, depth and stencil.
    if ((count != 0 && rects == nullptr) || (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    // Only what the depth surface has can be cleared: its depth, and its stencil where it has stencil bits.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depthStencil)
        return D3DERR_INVALIDCALL;
    // m_depthStencil is known to be set here, because the check above has already returned for
    // depth or stencil flags when no depth surface is bound.
    if ((flags & D3DCLEAR_STENCIL) && !m_depthStencil->Format()->stencil)
        return D3DERR_INVALIDCALL;
    // The arguments are checked first, so a bad call fails even on a lost device; a valid one on a
    // lost device succeeds without clearing anything.
    if (m_lostState != 0)
        return D3D_OK;
    MakeCurrent();
    m_renderer.Clear(count, rects, flags, color, z, stencil);
    return D3D_OK;
}

// --- fixed-function state -------------------------------------------------------------------------------

HRESULT CGlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    m_renderer.SetTransform(state, *matrix);
    return D3D_OK;
}

HRESULT CGlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    *matrix = m_renderer.GetTransform(state);
    return D3D_OK;
}

HRESULT CGlDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    // The new matrix multiplies the current one on the left: points see it first.
    // Direct3D's matrix * current is glm's current * matrix.
    const glm::mat4 result = D3DXGlm::ToGlm(m_renderer.GetTransform(state)) * D3DXGlm::ToGlm(*matrix);
    m_renderer.SetTransform(state, D3DXGlm::FromGlm(result));
    return D3D_OK;
}

HRESULT CGlDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    // The viewport is checked against render target 0. On an 800x600 target, X 100 with Width 700
    // ends at 800 and is accepted, while Width 701 is refused.
    if (viewport == nullptr || !m_renderTargets[0])
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& desc = m_renderTargets[0]->Desc();
    // A zero width or height, a MinZ below 0 or a MaxZ above 1 is refused as well.
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > desc.Width ||
        viewport->Y + viewport->Height > desc.Height || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f)
        return D3DERR_INVALIDCALL;
    m_renderer.SetViewport(*viewport);
    return D3D_OK;
}

HRESULT CGlDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    *viewport = m_renderer.GetViewport();
    return D3D_OK;
}

HRESULT CGlDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    m_renderer.SetMaterial(*material);
    return D3D_OK;
}

HRESULT CGlDevice::GetMaterial(D3DMATERIAL9* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    *material = m_renderer.GetMaterial();
    return D3D_OK;
}

HRESULT CGlDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // Types outside the point-to-directional range are refused.
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Point and spot lights may not have a negative range; a directional light's range is not
    // looked at.
    if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.0f)
        return D3DERR_INVALIDCALL;
    m_renderer.SetLight(index, *light);
    return D3D_OK;
}

HRESULT CGlDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    // When the renderer has no light at index, its GetLight returns false and the call fails.
    if (light == nullptr || !m_renderer.GetLight(index, *light))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CGlDevice::LightEnable(DWORD index, BOOL enable)
{
    m_renderer.LightEnable(index, enable != 0);
    return D3D_OK;
}

HRESULT CGlDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    D3DLIGHT9 light;
    // A light the renderer does not have fails as in GetLight; the light's data is fetched only
    // for that test.
    if (enable == nullptr || !m_renderer.GetLight(index, light))
        return D3DERR_INVALIDCALL;
    *enable = m_renderer.IsLightEnabled(index) ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT CGlDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (plane == nullptr || index >= kClipPlaneCount)
        return D3DERR_INVALIDCALL;
    m_renderer.SetClipPlane(index, plane);
    return D3D_OK;
}

HRESULT CGlDevice::GetClipPlane(DWORD index, float* plane)
{
    if (plane == nullptr || index >= kClipPlaneCount)
        return D3DERR_INVALIDCALL;
    m_renderer.GetClipPlane(index, plane);
    return D3D_OK;
}

HRESULT CGlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Out-of-range states are refused before they reach the renderer.
    if (DWORD(state) >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    m_renderer.SetRenderState(state, value);
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (value == nullptr || DWORD(state) >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    *value = m_renderer.GetRenderState(state);
    return D3D_OK;
}

HRESULT CGlDevice::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** stateBlock)
{
    if (stateBlock != nullptr)
        *stateBlock = nullptr;
    // State blocks cannot be created or recorded; every path leaves the output null.
    return D3DERR_NOTAVAILABLE;
}

HRESULT CGlDevice::BeginStateBlock()
{
    return D3DERR_NOTAVAILABLE;
}

HRESULT CGlDevice::EndStateBlock(IDirect3DStateBlock9** stateBlock)
{
    if (stateBlock != nullptr)
        *stateBlock = nullptr;
    return D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::SetClipStatus(const D3DCLIPSTATUS9* status)
{
    if (status == nullptr)
        return D3DERR_INVALIDCALL;
    // Clip status is only stored here and handed back as it was set.
    m_clipStatus = *status;
    return D3D_OK;
}

HRESULT CGlDevice::GetClipStatus(D3DCLIPSTATUS9* status)
{
    if (status == nullptr)
        return D3DERR_INVALIDCALL;
    *status = m_clipStatus;
    return D3D_OK;
}

HRESULT CGlDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (texture == nullptr || stage >= kPixelSamplerCount)
        return D3DERR_INVALIDCALL;
    // An empty stage hands out null with D3D_OK, unlike GetRenderTarget, which reports
    // D3DERR_NOTFOUND.
    HandOut(m_textures[stage].Get(), texture);
    return D3D_OK;
}

HRESULT CGlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kPixelSamplerCount)
        return D3DERR_INVALIDCALL;
    // Setting the texture already bound to the stage changes nothing.
    if (m_textures[stage].Get() == texture)
        return D3D_OK;
    CGlTextureStorage* storage = nullptr;
    TextureType type = kTextureNone;
    if (auto* plain = dynamic_cast<CGlTexture*>(texture)) {
        storage = &plain->Storage();
        type = kTexture2D;
    } else if (auto* cube = dynamic_cast<CGlCubeTexture*>(texture)) {
        storage = &cube->Storage();
        type = kTextureCube;
    } else if (texture != nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // The texture set before is let go only once the renderer no longer names it.
    TGlInternalRef<IDirect3DBaseTexture9> old = std::exchange(m_textures[stage], InternalRef(texture));
    MakeCurrent();
    if (storage != nullptr)
        m_renderer.SetTexture(stage, storage->Name(), type, !ReadsWithinUnitRange(storage->Format()));
    else
        m_renderer.SetTexture(stage, 0, type);
    return D3D_OK;
}

HRESULT CGlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    // Stage states are bounded by kTextureStageCount, separately from the kPixelSamplerCount bound
    // used for textures and sampler states.
    if (value == nullptr || stage >= kTextureStageCount || DWORD(type) >= kTextureStageStateCount)
        return D3DERR_INVALIDCALL;
    *value = m_renderer.GetTextureStageState(stage, type);
    return D3D_OK;
}

HRESULT CGlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kTextureStageCount || DWORD(type) >= kTextureStageStateCount)
        return D3DERR_INVALIDCALL;
    m_renderer.SetTextureStageState(stage, type, value);
    return D3D_OK;
}

HRESULT CGlDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (value == nullptr || sampler >= kPixelSamplerCount || DWORD(type) >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    *value = m_renderer.GetSamplerState(sampler, type);
    return D3D_OK;
}

HRESULT CGlDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kPixelSamplerCount || DWORD(type) >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    m_renderer.SetSamplerState(sampler, type, value);
    return D3D_OK;
}

HRESULT CGlDevice::ValidateDevice(DWORD* passes)
{
    if (passes == nullptr)
        return D3DERR_INVALIDCALL;
    // passes is 1 when the renderer accepts the current state and 0 otherwise; the renderer's
    // HRESULT is returned either way.
    HRESULT result = m_renderer.Validate();
    *passes = SUCCEEDED(result) ? 1 : 0;
    return result;
}

HRESULT CGlDevice::SetScissorRect(const RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    // The scissor rectangle reaches the renderer as given.
    m_renderer.SetScissorRect(*rect);
    return D3D_OK;
}

HRESULT CGlDevice::GetScissorRect(RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    *rect = m_renderer.GetScissorRect();
    return D3D_OK;
}

HRESULT CGlDevice::SetSoftwareVertexProcessing(BOOL software)
{
    // Both this value and the N-patch segment count are only stored.
    m_softwareVertexProcessing = software;
    return D3D_OK;
}

HRESULT CGlDevice::SetNPatchMode(float segments)
{
    m_nPatchSegments = segments;
    return D3D_OK;
}

// --- drawing --------------------------------------------------------------------------------------------

const GlVertexLayout* CGlDevice::CurrentLayout()
{
    // A set declaration takes precedence over the FVF code. With neither set there is no layout,
    // and every draw on a usable device is refused.
    if (m_declaration)
        return &m_declaration->Layout();
    return m_fvf != 0 ? m_fvfLayout : nullptr;
}

bool CGlDevice::StreamsHold(const GlVertexLayout& layout, uint64_t firstVertex, uint64_t vertexCount) const
{
    // A zero vertex count is refused, so a draw that would read nothing fails.
    if (vertexCount == 0)
        return false;
    for (const GlVertexElement& element : layout.elements) {
        // & 15 keeps the index in 0..15 whatever the element holds.
        UINT stream = element.stream & 15;
        const CGlVertexBuffer* buffer = m_streams[stream].Get();
        if (buffer == nullptr)
            continue;  // an unset stream is not read
        // End of the last read: stream offset + (first + count - 1) * stride + element offset +
        // element size. With offset 0, first vertex 10, 3 vertices, stride 32 and a 12-byte
        // element at offset 12, that is 12 * 32 + 12 + 12 = 408, so a 400-byte buffer refuses the
        // draw. The sum is computed in 64 bits.
        uint64_t end = m_streamOffsets[stream] + (firstVertex + vertexCount - 1) * m_streamStrides[stream] +
                       element.offset + DeclTypeSize(element.type);
        if (end > buffer->Size())
            return false;
    }
    return true;
}

HRESULT CGlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // On a lost device, draws succeed and do nothing.
    if (m_lostState != 0)
        return D3D_OK;
    const GlVertexLayout* layout = CurrentLayout();
    // Reads past the end of a buffer are refused rather than handed to the driver.
    if (layout == nullptr || primitiveCount > kMaxPrimitiveCount ||
        !StreamsHold(*layout, startVertex, PrimitiveVertexCount(type, primitiveCount)))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // The layout is handed over at every draw, so it follows the latest SetFVF or
    // SetVertexDeclaration.
    m_renderer.SetVertexLayout(layout);
    return m_renderer.Draw(type, startVertex, primitiveCount) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                        UINT startIndex, UINT primitiveCount)
{
    if (m_lostState != 0)
        return D3D_OK;
    const GlVertexLayout* layout = CurrentLayout();
    if (layout == nullptr || !m_indices || primitiveCount > kMaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    // The indices must lie in the index buffer, and the vertices they promise to use in the streams.
    uint64_t indexEnd =
        (uint64_t(startIndex) + PrimitiveVertexCount(type, primitiveCount)) * (m_indices->Is32Bit() ? 4 : 2);
    // The vertices checked are the vertexCount the caller declares, starting at baseVertex +
    // minIndex. A negative baseVertex is allowed as long as that sum is not below 0: -4 with
    // minIndex 4 starts the check at vertex 0.
    if (indexEnd > m_indices->Size() || int64_t(baseVertex) + minIndex < 0 ||
        !StreamsHold(*layout, uint64_t(int64_t(baseVertex) + minIndex), vertexCount))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    m_renderer.SetVertexLayout(layout);
    return m_renderer.DrawIndexed(type, baseVertex, startIndex, primitiveCount) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (m_lostState != 0)
        return D3D_OK;
    const GlVertexLayout* layout = CurrentLayout();
    // Vertices in caller memory cannot be measured, so only a null pointer is refused; stride and
    // count go to the renderer as given.
    if (layout == nullptr || vertices == nullptr || primitiveCount > kMaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    m_renderer.SetVertexLayout(layout);
    // Drawing from user memory leaves stream 0 unset, as Direct3D does.
    SetStreamSource(0, nullptr, 0, 0);
    return m_renderer.DrawUp(type, primitiveCount, vertices, stride) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                          const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    if (m_lostState != 0)
        return D3D_OK;
    const GlVertexLayout* layout = CurrentLayout();
    if (layout == nullptr || indices == nullptr || vertices == nullptr || primitiveCount > kMaxPrimitiveCount ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    m_renderer.SetVertexLayout(layout);
    // After an indexed draw from user memory, both stream 0 and the index buffer are left unset.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return m_renderer.DrawIndexedUp(type, minIndex, vertexCount, primitiveCount, indices, indexFormat == D3DFMT_INDEX32,
                                    vertices, stride)
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}

HRESULT CGlDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)
{
    if (elements == nullptr || declaration == nullptr)
        return D3DERR_INVALIDCALL;
    size_t count = 0;
    // The array ends at the entry whose Stream is 0xFF. Every entry before it must name a stream
    // below kStreamCount, and at most 64 are allowed: the 65th makes count 65 and is refused. An
    // array holding only the end entry is accepted.
    while (elements[count].Stream != 0xFF) {
        if (elements[count].Stream >= kStreamCount || ++count > 64)
            return D3DERR_INVALIDCALL;
    }
    *declaration = new CGlVertexDeclaration(this, elements);
    return D3D_OK;
}

HRESULT CGlDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    auto* decl = dynamic_cast<CGlVertexDeclaration*>(declaration);
    if (declaration != nullptr && decl == nullptr)
        return D3DERR_INVALIDCALL;
    // The renderer may still look at the layout of a declaration that this releases for the last time.
    if (decl != m_declaration.Get())
        m_renderer.SetVertexLayout(nullptr);
    m_declaration = InternalRef(decl);
    // Setting a declaration clears the FVF code, so a later nullptr here leaves no layout; a
    // nullptr set while an FVF code is in force keeps that code.
    if (decl != nullptr)
        m_fvf = 0;
    return D3D_OK;
}

HRESULT CGlDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    if (declaration == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_declaration.Get(), declaration);
    return D3D_OK;
}

HRESULT CGlDevice::SetFVF(DWORD fvf)
{
    // Repeating the current code while no declaration is set changes nothing.
    if (fvf == m_fvf && !m_declaration)
        return D3D_OK;
    m_declaration.Reset();
    m_fvf = fvf;
    // Layouts stay for the device's life, so switching between codes costs no allocation and the renderer
    // knows a layout again by its address.
    auto it = m_fvfLayouts.find(fvf);
    // An FVF of 0 still gets a cached layout, but CurrentLayout treats 0 as no layout.
    if (it == m_fvfLayouts.end())
        it = m_fvfLayouts.emplace(fvf, LayoutFromFvf(fvf)).first;
    m_fvfLayout = &it->second;
    // The renderer may still look at the layout of a declaration that this released for the last time.
    m_renderer.SetVertexLayout(nullptr);
    return D3D_OK;
}

HRESULT CGlDevice::GetFVF(DWORD* fvf)
{
    if (fvf == nullptr)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

namespace {

template <class Shader, class Interface>
HRESULT CreateShader(CGlDevice* device, const DWORD* function, bool pixel, Interface** shader)
{
    // Shared by vertex and pixel shaders. The output is cleared after the argument check, so every
    // later failure leaves *shader null.
    if (function == nullptr || shader == nullptr)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // Without a shader translator, no shader can be created.
    if (!GetShaderTranslator())
        return D3DERR_NOTAVAILABLE;
    std::string error;
    device->MakeCurrent();
    size_t words = ShaderLength(function);
    // The GL name from the renderer and the measured token count go to the new shader object; a
    // name of 0 means the renderer refused the code, and its error text is dropped.
    GLuint compiled = device->Renderer().AcquireShader(function, words, pixel, error);
    if (compiled == 0)
        return D3DERR_INVALIDCALL;
    *shader = new Shader(device, function, words, compiled, pixel);
    return D3D_OK;
}

}  // namespace

HRESULT CGlDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    return CreateShader<CGlVertexShader>(this, function, false, shader);
}

HRESULT CGlDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    auto* vs = dynamic_cast<CGlVertexShader*>(shader);
    // Only this device's vertex shaders are accepted; nullptr unbinds. The internal reference
    // keeps the shader alive while it is set, and the renderer gets its stage.
    if (shader != nullptr && vs == nullptr)
        return D3DERR_INVALIDCALL;
    m_vertexShader = InternalRef(vs);
    m_renderer.SetVertexShader(vs != nullptr ? &vs->Stage() : nullptr);
    return D3D_OK;
}

HRESULT CGlDevice::GetVertexShader(IDirect3DVertexShader9** shader)
{
    if (shader == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_vertexShader.Get(), shader);
    return D3D_OK;
}

HRESULT CGlDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    return CreateShader<CGlPixelShader>(this, function, true, shader);
}

HRESULT CGlDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    auto* ps = dynamic_cast<CGlPixelShader*>(shader);
    // Same rules as SetVertexShader, for pixel shaders.
    if (shader != nullptr && ps == nullptr)
        return D3DERR_INVALIDCALL;
    m_pixelShader = InternalRef(ps);
    m_renderer.SetPixelShader(ps != nullptr ? &ps->Stage() : nullptr);
    return D3D_OK;
}

HRESULT CGlDevice::GetPixelShader(IDirect3DPixelShader9** shader)
{
    if (shader == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_pixelShader.Get(), shader);
    return D3D_OK;
}

template <class T>
HRESULT CGlDevice::SetConstants(const GlConstantFile& file, UINT start, const T* data, UINT count)
{
    // Shared by all the constant setters: the file names the bank, and ConstantsInRange checks
    // that registers start through start + count - 1 exist in it before the renderer copies the
    // data; count is in registers of that file.
    if (data == nullptr || !ConstantsInRange(file.registers, start, count))
        return D3DERR_INVALIDCALL;
    m_renderer.SetShaderConstants(file, start, data, count);
    return D3D_OK;
}

template <class T>
HRESULT CGlDevice::GetConstants(const GlConstantFile& file, UINT start, T* data, UINT count)
{
    // The same range check guards reads, so a request that reaches past the file fails without
    // writing to data.
    if (data == nullptr || !ConstantsInRange(file.registers, start, count))
        return D3DERR_INVALIDCALL;
    m_renderer.GetShaderConstants(file, start, data, count);
    return D3D_OK;
}

HRESULT CGlDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    return SetConstants(kVertexConstantFileF, start, data, count);
}

HRESULT CGlDevice::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants(kVertexConstantFileF, start, data, count);
}

HRESULT CGlDevice::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    return SetConstants(kVertexConstantFileI, start, data, count);
}

HRESULT CGlDevice::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants(kVertexConstantFileI, start, data, count);
}

HRESULT CGlDevice::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return SetConstants(kVertexConstantFileB, start, data, count);
}

HRESULT CGlDevice::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return GetConstants(kVertexConstantFileB, start, data, count);
}

HRESULT CGlDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return SetConstants(kPixelConstantFileF, start, data, count);
}

HRESULT CGlDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants(kPixelConstantFileF, start, data, count);
}

HRESULT CGlDevice::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    return SetConstants(kPixelConstantFileI, start, data, count);
}

HRESULT CGlDevice::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants(kPixelConstantFileI, start, data, count);
}

HRESULT CGlDevice::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    return SetConstants(kPixelConstantFileB, start, data, count);
}

HRESULT CGlDevice::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count)
{
    return GetConstants(kPixelConstantFileB, start, data, count);
}

HRESULT CGlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (stream >= kStreamCount)
        return D3DERR_INVALIDCALL;
    auto* vb = dynamic_cast<CGlVertexBuffer*>(buffer);
    if (buffer != nullptr && vb == nullptr)
        return D3DERR_INVALIDCALL;
    // Offset and stride are kept by the device as well as passed on, because StreamsHold checks
    // each draw against them; nullptr empties the stream and gives the renderer GL name 0.
    m_streams[stream] = InternalRef(vb);
    m_streamOffsets[stream] = offset;
    m_streamStrides[stream] = stride;
    m_renderer.SetStreamSource(stream, vb != nullptr ? vb->Name() : 0, offset, stride);
    return D3D_OK;
}

HRESULT CGlDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    if (stream >= kStreamCount || buffer == nullptr || offset == nullptr || stride == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_streams[stream].Get(), buffer);
    *offset = m_streamOffsets[stream];
    *stride = m_streamStrides[stream];
    return D3D_OK;
}

HRESULT CGlDevice::SetStreamSourceFreq(UINT stream, UINT setting)
{
    if (stream >= kStreamCount)
        return D3DERR_INVALIDCALL;
    // Instancing is not drawn; only the plain frequency of 1 is accepted.
    if (setting != 1 && setting != 0)
        return D3DERR_INVALIDCALL;
    // Both accepted settings are stored as given.
    m_streamFrequency[stream] = setting;
    return D3D_OK;
}

HRESULT CGlDevice::GetStreamSourceFreq(UINT stream, UINT* setting)
{
    if (stream >= kStreamCount || setting == nullptr)
        return D3DERR_INVALIDCALL;
    *setting = m_streamFrequency[stream] == 0 ? 1 : m_streamFrequency[stream];
    return D3D_OK;
}

HRESULT CGlDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    auto* ib = dynamic_cast<CGlIndexBuffer*>(indices);
    if (indices != nullptr && ib == nullptr)
        return D3DERR_INVALIDCALL;
    m_indices = InternalRef(ib);
    // The renderer also learns whether the indices are 32-bit; with no buffer it gets name 0 and
    // the 16-bit choice.
    m_renderer.SetIndices(ib != nullptr ? ib->Name() : 0, ib != nullptr && ib->Is32Bit());
    return D3D_OK;
}

HRESULT CGlDevice::GetIndices(IDirect3DIndexBuffer9** indices)
{
    if (indices == nullptr)
        return D3DERR_INVALIDCALL;
    HandOut(m_indices.Get(), indices);
    return D3D_OK;
}

HRESULT CGlDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // Only event and occlusion queries exist. Because the type is checked before the output
    // pointer, a null query probes support: D3D_OK for these two types and D3DERR_NOTAVAILABLE for
    // any other.
    if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION)
        return D3DERR_NOTAVAILABLE;
    if (query == nullptr)
        return D3D_OK;  // asking whether the type is supported
    MakeCurrent();
    *query = new CGlQuery(this, type);
    return D3D_OK;
}

}  // namespace Platform::GL

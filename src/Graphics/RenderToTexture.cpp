/*
 * Implements a texture that can stand in for the device's render target. Init reads the device's
 * current viewport, target and depth surface for default size and formats, then builds the texture
 * through Create and gives it a depth surface, which is an external one of equal size, a cached
 * one or a new one. BeginRender saves the device's target, depth surface and viewport, binds level
 * 0 and the depth surface, and may clear; EndRender puts the saved state back. Default-pool
 * surfaces are dropped at device loss and made again on next use from the size and format recorded
 * at creation.
 */
#include "Graphics/RenderToTexture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Graphics/DeviceStateManager.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

namespace {

// Depth surfaces shared between targets of one size and format. The cache holds a reference of its own
// to each, so a surface stays valid for later takers after the target that created it is gone; it lets
// go of them at a device loss and when the last target is destroyed. Never destroyed itself: surfaces
// still cached at exit are left to the end of the process, when their device may be gone.
std::vector<TComRef<IDirect3DSurface9>>& DepthBufferCache()
{
    static auto* cache = new std::vector<TComRef<IDirect3DSurface9>>;
    return *cache;
}
// Counts constructed targets; when the destructor brings it to zero, the depth cache is emptied.
unsigned g_LiveTargets = 0;

void EmptyDepthBufferCache()
{
    DepthBufferCache().clear();
}

// Depth formats with stencil bits, so that BeginRender's clear also resets stencil.
bool IsStencilFormat(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// Maps 0..1 to 0..255 with rounding to nearest and clamping outside that range: 0.2 gives 51.5,
// stored as 51; 0.5 gives 128.
DWORD ColorChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

}  // namespace

CRenderToTexture::CRenderToTexture()
{
    ++g_LiveTargets;
}

CRenderToTexture::~CRenderToTexture()
{
    // The target's own depth reference goes first, so that emptying the cache afterwards can drop
    // the last reference to a shared surface.
    ReleaseSurfaces();
    ReleaseSaved();
    m_pDevice.Reset();
    if (--g_LiveTargets == 0)
        EmptyDepthBufferCache();
}

HRESULT CRenderToTexture::Error(HRESULT result, const char* file, unsigned line)
{
    // Marks the target invalid, so BeginRender, EndRender and Clear return E_FAIL until Init
    // succeeds again.
    LogErrorHere(file, line);
    m_valid = false;
    return result;
}

// Clamps the size to swap chain 0's back buffer, so 1024 x 1024 against an 800 x 600 back buffer
// becomes 800 x 600. Without a device, a back buffer or a non-zero size, the values stay as given.
void FitToBackBuffer(IDirect3DDevice9* device, UINT& width, UINT& height)
{
    TComRef<IDirect3DSurface9> backBuffer;
    D3DSURFACE_DESC desc{};
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())) ||
        FAILED(backBuffer->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0)
        return;
    width = std::min(width, desc.Width);
    height = std::min(height, desc.Height);
}

HRESULT CRenderToTexture::Init(IDirect3DDevice9* device, bool withDepth, UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface9* externalDepth)
{
    // Every flag is reset first, so an Init that returns early leaves the target invalid. Clearing
    // m_allowExactNonPow2 means the Create called below never takes the exact non-power-of-two
    // path.
    m_valid = false;
    m_capsRead = false;
    m_pow2Restricted = false;
    m_exactNonPow2 = false;
    m_allowExactNonPow2 = false;
    m_externalDepth = false;
    if (!device)
        return D3DERR_INVALIDCALL;

    D3DCAPS9 caps{};
    // If caps cannot be read, m_capsRead stays false and Create does not round sizes to powers of
    // two itself.
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        m_capsRead = true;
        m_pow2Restricted = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    }
    m_withDepth = withDepth;
    ReleaseSurfaces();
    ReleaseSaved();
    m_pDevice = TComRef<IDirect3DDevice9>::Share(device);

    HRESULT result = device->GetViewport(&m_savedViewport);
    if (FAILED(result))
        return result;

    TComRef<IDirect3DSurface9> target;
    result = device->GetRenderTarget(0, target.Put());
    if (SUCCEEDED(result))
        result = target->GetDesc(&m_targetDesc);
    target.Reset();
    if (FAILED(result))
        return result;
    // D3DFMT_UNKNOWN means the format of the current render target.
    m_format = format != D3DFMT_UNKNOWN ? format : m_targetDesc.Format;

    TComRef<IDirect3DSurface9> currentDepth;
    // The current depth surface serves only as the source of the default depth format.
    result = device->GetDepthStencilSurface(currentDepth.Put());
    if (FAILED(result))
        return result;
    // A zero width or height means the current render target's. Create may still change both, and
    // the depth surface below is sized from the result.
    m_width = width != 0 ? width : m_targetDesc.Width;
    m_height = height != 0 ? height : m_targetDesc.Height;

    result = Create();
    if (FAILED(result))
        return result;
    D3DSURFACE_DESC depthDesc{};
    currentDepth->GetDesc(&depthDesc);

    if (withDepth) {
        if (externalDepth) {
            D3DSURFACE_DESC externalDesc{};
            result = externalDepth->GetDesc(&externalDesc);
            if (FAILED(result))
                return result;
            // An external depth surface is taken only when it matches the texture's final size
            // exactly; otherwise a depth buffer is found or made as if none were given.
            if (externalDesc.Width == m_width && externalDesc.Height == m_height) {
                m_pDepthSurface = TComRef<IDirect3DSurface9>::Share(externalDepth);
                m_externalDepth = true;
                LogPrintf(&g_Log, " RenderToTexture: using external depth buffer  %u x %u x %s\n", m_width, m_height,
                          GetFormatName(depthDesc.Format));
            }
        }
        if (!m_pDepthSurface) {
            // The current depth format is tried first, then D16. If both fail, the texture is
            // dropped as well.
            result = CreateDepthBuffer(m_width, m_height, depthDesc.Format, m_pDepthSurface.Put());
            if (FAILED(result))
                result = CreateDepthBuffer(m_width, m_height, D3DFMT_D16, m_pDepthSurface.Put());
            if (FAILED(result)) {
                m_pTexture.Reset();
                return Error(result);
            }
        }
        D3DSURFACE_DESC desc{};
        m_pDepthSurface->GetDesc(&desc);
        m_depthHasStencil = IsStencilFormat(desc.Format);
    }

    currentDepth.Reset();
    // The viewport covers the whole texture with the full 0..1 depth range.
    m_targetViewport = {0, 0, m_width, m_height, 0.0f, 1.0f};
    m_valid = true;
    return 0;
}

// The exact size through the device itself, or the size D3DX settles on for the device.
HRESULT CRenderToTexture::CreateTextureOnDevice(IDirect3DDevice9* device, bool exact)
{
    const HRESULT result = exact ? device->CreateTexture(m_width, m_height, 1, D3DUSAGE_RENDERTARGET, m_format,
                                                         D3DPOOL_DEFAULT, m_pTexture.Put(), nullptr)
                                 : D3DXCreateTexture(device, m_width, m_height, 1, D3DUSAGE_RENDERTARGET, m_format,
                                                     D3DPOOL_DEFAULT, m_pTexture.Put());
    if (FAILED(result))
        return result;
    CDeviceStateManager::AddCreatedTextureMemory(CDeviceStateManager::GetTextureMemorySize(m_pTexture.Get()));
    return result;
}

HRESULT CRenderToTexture::Create()
{
    // Uses the state manager's device, not the one given to Init.
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    if (!device)
        return Error(D3DERR_INVALIDCALL);
    m_pTexture.Reset();
    // Sizes rounded to the nearest power of two in log terms, so 600 becomes 512 and 800 becomes
    // 1024.
    const UINT width2 = NearestPowerOfTwo(m_width);
    const UINT height2 = NearestPowerOfTwo(m_height);
    const bool powers = IsPowerOfTwo(m_width) && IsPowerOfTwo(m_height);

    bool created = false;
    // The exact size is tried only when allowed, caps were read, the device has no power-of-two
    // restriction and the size is not already in powers of two.
    if (m_allowExactNonPow2 && m_capsRead && !m_pow2Restricted && !powers) {
        if (SUCCEEDED(CreateTextureOnDevice(device, true))) {
            m_exactNonPow2 = true;
            created = true;
            LogPrintf(&g_Log, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ", m_width,
                      m_height, GetFormatName(m_format));
        }
    }
    if (!created) {
        // With the restriction, 800 x 600 is asked for as 1024 x 512.
        if (m_capsRead && m_pow2Restricted && !powers) {
            m_width = width2;
            m_height = height2;
        }
        LogPrintf(&g_Log, " RenderToTexture: Creating render target %u x %u x %s... ", m_width, m_height,
                  GetFormatName(m_format));
        const HRESULT result = CreateTextureOnDevice(device, false);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "error %x - %s\n", static_cast<unsigned>(result), DXGetErrorStringA(result));
            return Error(result);
        }
    }

    D3DSURFACE_DESC desc{};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // Each dimension is accepted if it equals the size asked for or its nearest power of two, and
    // the real size is adopted. For 800 x 600, 1024 x 512 is kept, but 1024 x 1024 leads to a
    // second try at 1024 x 512.
    if ((m_width == desc.Width || width2 == desc.Width) && (m_height == desc.Height || height2 == desc.Height)) {
        m_width = desc.Width;
        m_height = desc.Height;
        return 0;
    }

    // The device made a size that is neither the one asked for nor its powers of two: ask for those.
    m_width = width2;
    m_height = height2;
    m_pTexture.Reset();
    LogPrintf(&g_Log, " RenderToTexture:  adjusting params to %u x %u x %s... ", m_width, m_height,
              GetFormatName(m_format));
    const HRESULT result = CreateTextureOnDevice(device, false);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "error %x\n", static_cast<unsigned>(result));
        return Error(result);
    }
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    // Whatever the second try yields is adopted without further checks.
    m_width = desc.Width;
    m_height = desc.Height;
    return 0;
}

HRESULT CRenderToTexture::CreateDepthBuffer(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** surface)
{
    LogPrintf(&g_Log, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetFormatName(format));
    // The parameters are recorded before any lookup or creation, so BeginRender and
    // GetDepthSurface can re-create the surface after a device loss even if this attempt fails.
    m_depthParamsSet = true;
    m_depthWidth = width;
    m_depthHeight = height;
    m_depthFormat = format;

    // The first cached surface with equal width, height and format is handed out, and the cache
    // keeps its own entry.
    for (const TComRef<IDirect3DSurface9>& cached : DepthBufferCache()) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(cached->GetDesc(&desc)) && desc.Width == width && desc.Height == height &&
            desc.Format == format) {
            LogPrintf(&g_Log, "found in cache\n");
            *surface = TComRef(cached).Detach();
            return 0;
        }
    }

    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    // Not multisampled, with Discard set. Under D3D9 rules, depth contents are then not kept once
    // another depth surface is bound or the frame is presented.
    const HRESULT result = device ? device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0,
                                                                      TRUE, surface, nullptr)
                                  : D3DERR_INVALIDCALL;
    if (FAILED(result)) {
        LogPrintf(&g_Log, "error %x\n", static_cast<unsigned>(result));
        return result;
    }
    // Memory is counted only for surfaces made here, not for cache hits.
    CDeviceStateManager::AddCreatedTextureMemory(CDeviceStateManager::GetSurfaceMemorySize(*surface));
    D3DSURFACE_DESC desc{};
    (*surface)->GetDesc(&desc);
    LogPrintf(&g_Log, "real params %u x %u\n", desc.Width, desc.Height);
    DepthBufferCache().push_back(TComRef<IDirect3DSurface9>::Share(*surface));
    return 0;
}

HRESULT CRenderToTexture::BeginRender(bool clear)
{
    if (!m_valid) {
        LogErrorHere();
        return E_FAIL;
    }
    // After a device loss the texture is made again here. A failure leaves the target invalid.
    if (!m_pTexture) {
        const HRESULT result = Create();
        if (FAILED(result))
            return result;  // Create has logged it and cleared valid
    }

    ReleaseSaved();
    // The device's current viewport, target and depth surface are saved so that EndRender, or
    // RestoreSaved on failure, can put them back.
    HRESULT result = m_pDevice->GetViewport(&m_savedViewport);
    if (SUCCEEDED(result))
        result = m_pDevice->GetRenderTarget(0, m_pSavedTarget.Put());
    if (SUCCEEDED(result))
        result = m_pDevice->GetDepthStencilSurface(m_pSavedDepth.Put());
    if (FAILED(result)) {
        ReleaseSaved();
        return Error(result);
    }

    TComRef<IDirect3DSurface9> level0;
    result = m_pTexture->GetSurfaceLevel(0, level0.Put());
    if (FAILED(result)) {
        ReleaseSaved();
        return Error(result);
    }
    // A depth surface dropped at device loss is replaced by the device's own when
    // m_shareDeviceDepth is set, or otherwise re-created from the recorded parameters. A failed
    // re-creation is not reported and leaves no depth surface bound.
    if (m_withDepth && !m_pDepthSurface) {
        if (m_shareDeviceDepth)
            m_pDepthSurface = m_pSavedDepth;
        else if (m_depthParamsSet)
            CreateDepthBuffer(m_depthWidth, m_depthHeight, m_depthFormat, m_pDepthSurface.Put());
    }

    // Target is set before depth surface, and a failure in either puts the saved state back.
    result = m_pDevice->SetRenderTarget(0, level0.Get());
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_withDepth ? m_pDepthSurface.Get() : nullptr);
    level0.Reset();
    if (FAILED(result)) {
        RestoreSaved();
        return Error(result);
    }
    result = m_pDevice->SetViewport(&m_targetViewport);
    if (FAILED(result)) {
        RestoreSaved();
        return Error(result);
    }

    if (clear) {
        DWORD flags = D3DCLEAR_TARGET;
        // An external depth buffer is never cleared here, because its contents belong to its
        // owner.
        if (m_withDepth && !m_externalDepth)
            flags |= D3DCLEAR_ZBUFFER;
        if (m_depthHasStencil)
            flags |= D3DCLEAR_STENCIL;
        m_pDevice->Clear(0, nullptr, flags, ClearColor(), 1.0f, 0);
    }
    // The result of SetViewport; the outcome of Clear is not returned.
    return result;
}

HRESULT CRenderToTexture::EndRender()
{
    if (!m_valid)
        return E_FAIL;
    // Meant to follow a successful BeginRender, which filled the saved surfaces. If restoring
    // fails, they are kept rather than released.
    HRESULT result = m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    if (SUCCEEDED(result))
        result = m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    if (FAILED(result))
        return Error(result);
    ReleaseSaved();
    result = m_pDevice->SetViewport(&m_savedViewport);
    if (FAILED(result))
        return Error(result);
    return result;
}

void CRenderToTexture::ReleaseSaved()
{
    m_pSavedTarget.Reset();
    m_pSavedDepth.Reset();
}

// Puts back what BeginRender found after it failed half-way, and lets go of it.
void CRenderToTexture::RestoreSaved()
{
    m_pDevice->SetRenderTarget(0, m_pSavedTarget.Get());
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth.Get());
    m_pDevice->SetViewport(&m_savedViewport);
    ReleaseSaved();
}

D3DCOLOR CRenderToTexture::ClearColor() const
{
    // Packs as ARGB: a = 1, r = 0.5, g = 0, b = 0.2 gives 0xFF800033.
    return (ColorChannel(m_clearColor.a) << 24) | (ColorChannel(m_clearColor.r) << 16) |
           (ColorChannel(m_clearColor.g) << 8) | ColorChannel(m_clearColor.b);
}

IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    // Re-creates the texture after a device loss; this returns null if that fails.
    if (!m_pTexture)
        Create();
    return m_pTexture.Get();
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    // A target that never had a depth surface of its own has nothing to re-create.
    if (!m_pDepthSurface && m_depthParamsSet)
        CreateDepthBuffer(m_depthWidth, m_depthHeight, m_depthFormat, m_pDepthSurface.Put());
    return m_pDepthSurface.Get();
}

HRESULT CRenderToTexture::Clear()
{
    if (!m_valid)
        return E_FAIL;
    // Clears whatever is bound to transparent black with depth 1, so it affects this texture only
    // between BeginRender and EndRender; stencil is left as is.
    DWORD flags = D3DCLEAR_TARGET;
    if (m_withDepth && !m_externalDepth)
        flags |= D3DCLEAR_ZBUFFER;
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

void CRenderToTexture::ApplyNonPow2SamplerStates(DWORD sampler)
{
    // Only a texture created at an exact non-power-of-two size needs these states. They are
    // clamped addressing, no minification or mip filtering, and no coordinate wrapping, which are
    // the conditions D3D9 sets for such textures.
    if (!m_exactNonPow2 || sampler >= CDeviceStateManager::kSamplers)
        return;
    CDeviceStateManager* manager = CDeviceStateManager::GetInstance();
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    manager->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    manager->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    manager->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

void CRenderToTexture::ReleaseSurfaces()
{
    m_pTexture.Reset();
    m_pDepthSurface.Reset();
}

void CRenderToTexture::OnLostDevice()
{
    // The texture and depth surfaces live in the default pool, so they and every cached depth
    // surface are dropped before a reset. m_valid stays set, and later use re-creates them.
    ReleaseSurfaces();
    EmptyDepthBufferCache();
}

// --- Functions around render targets ---

namespace {

// log2 of n as single-precision float, and the power of two 2^exponent, kept within 32 bits.
unsigned PowerOfTwo(float exponent)
{
    // log2(0) is negative infinity, which gives 0. Other exponents are clamped to 0..31 and
    // truncated.
    if (std::isinf(exponent))
        return 0;
    return 1u << static_cast<unsigned>(std::clamp(exponent, 0.0f, 31.0f));
}

}  // namespace

unsigned NearestPowerOfTwo(unsigned n)
{
    // The rounding is in log terms, so the midpoint is geometric: 5 gives 4, 6 gives 8, 11 gives 8
    // and 12 gives 16. 0 gives 0.
    const float l = std::log2(static_cast<float>(n));
    const float f = std::floor(l);
    return PowerOfTwo(l - f >= 0.5f ? f + 1.0f : f);
}

unsigned FloorPowerOfTwo(unsigned n)
{
    // 5 gives 4, 1 gives 1 and 0 gives 0.
    return PowerOfTwo(std::floor(std::log2(static_cast<float>(n))));
}

bool IsPowerOfTwo(unsigned n)
{
    // For 0, infinity minus infinity is NaN, so the result is false.
    const float l = std::log2(static_cast<float>(n));
    return l - std::floor(l) < 1e-6f;
}

const char* GetFormatName(D3DFORMAT format)
{
    // The formats that messages name; any other value is an unknown format to them.
    static constexpr D3DFORMAT kNamed[] = {
        D3DFMT_UNKNOWN,      D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,
        D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5,
        D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,     D3DFMT_R3G3B2,
        D3DFMT_A8,           D3DFMT_A8R3G3B2,     D3DFMT_X4R4G4B4,
        D3DFMT_A8P8,         D3DFMT_P8,           D3DFMT_L8,
        D3DFMT_A8L8,         D3DFMT_A4L4,         D3DFMT_V8U8,
        D3DFMT_L6V5U5,       D3DFMT_X8L8V8U8,     D3DFMT_Q8W8V8U8,
        D3DFMT_V16U16,       D3DFMT_D16_LOCKABLE, D3DFMT_D32,
        D3DFMT_D15S1,        D3DFMT_D24S8,        D3DFMT_D24X8,
        D3DFMT_D24X4S4,      D3DFMT_D16,          D3DFMT_L16,
        D3DFMT_D32_LOCKABLE, D3DFMT_S8_LOCKABLE,  D3DFMT_VERTEXDATA,
        D3DFMT_INDEX16,      D3DFMT_INDEX32,      D3DFMT_Q16W16V16U16,
        D3DFMT_R16F,         D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F,
        D3DFMT_R32F,         D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F,
        D3DFMT_CxV8U8,       D3DFMT_MULTI2_ARGB8, D3DFMT_DXT1,
        D3DFMT_DXT2,         D3DFMT_DXT3,         D3DFMT_DXT4,
        D3DFMT_DXT5,         D3DFMT_UYVY,         D3DFMT_YUY2,
    };
    // Only listed formats are passed to Platform::FormatName.
    if (std::find(std::begin(kNamed), std::end(kNamed), format) == std::end(kNamed))
        return "UNKNOWN FORMAT";
    return Platform::FormatName(format);
}

bool CheckRenderTargetFormat(IDirect3D9* direct3D, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Always asks about adapter 0 and the hardware device type, for a texture usable as a render
    // target on that adapter format.
    return SUCCEEDED(
        direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    IDirect3D9* direct3D = nullptr;
    // GetDirect3D adds a reference, which is released below on every path after it succeeds.
    if (FAILED(device->GetDirect3D(&direct3D)))
        return D3DFMT_UNKNOWN;
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(device->GetDisplayMode(0, &mode))) {
        // The first format in this order that adapter 0 accepts with the current display mode
        // format of swap chain 0 wins. If none is accepted or the mode cannot be read, the result
        // is D3DFMT_UNKNOWN.
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}) {
            if (CheckRenderTargetFormat(direct3D, mode.Format, format)) {
                chosen = format;
                break;
            }
        }
    }
    direct3D->Release();
    return chosen;
}

// The framework's side of the wallpaper output: its desktop windows and the desktop's picture behind them, or,
// where there are no desktop windows, the frames handed to the video overlay.
#include <string>

#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DX.h"
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Window/Windows.h"
#include "Utils/Log.h"

namespace {

// The overlay shader's file in the working folder, and the program's built-in copy of the same name.
constexpr const char* kOverlayShaderName = "Overlay.psh";

// A one-level X8R8G8B8 render target of the back buffer's size, made now; null when it cannot be.
TComRef<CManagedTexture> MakeFrameTexture(const D3DSURFACE_DESC& backBuffer, HRESULT* result)
{
    auto texture = TComRef<CManagedTexture>::Share(new CManagedTexture(
        backBuffer.Width, backBuffer.Height, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    if (texture->GetTexture() != nullptr)
        return texture;
    *result = texture->GetLastResult();
    return nullptr;
}

// Level 0 of one of the wallpaper's render targets, made on first use; the reason when it cannot be made.
HRESULT TopLevel(const TComRef<CManagedTexture>& texture, TComRef<IDirect3DSurface9>& surface)
{
    IDirect3DTexture9* made = texture ? texture->GetTexture() : nullptr;
    if (made == nullptr)
        return texture && FAILED(texture->GetLastResult()) ? texture->GetLastResult() : E_FAIL;
    return made->GetSurfaceLevel(0, surface.Put());
}

std::string BufferText(ID3DXBuffer* buffer)
{
    if (buffer == nullptr)
        return {};
    std::string text(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    return text.substr(0, text.find('\0'));
}

}  // namespace

bool CD3DApplication::IsOverlayWallpaperActive() const
{
    return m_bWallpaperMode && m_bWallpaperActive && !m_bDesktopChild && m_pDesktopWallpaper != nullptr;
}

HRESULT CD3DApplication::InitWallpaperRenderer()
{
    if (!m_bDesktopChild)
        return InitOverlayWallpaper();
    m_pDesktopWallpaper = std::make_unique<CDesktopWallpaper>();
    return m_pDesktopWallpaper->SaveDesktopWallpaper();
}

HRESULT CD3DApplication::InitOverlayWallpaper()
{
    m_bWallpaperActive = true;
    // A shader of an earlier set-up must not tell the new wallpaper that its frames are converted.
    m_pOverlayShader.Reset();
    HRESULT result = E_FAIL;
    m_pFrameTarget = MakeFrameTexture(m_d3dsdBackBuffer, &result);
    if (!m_pFrameTarget) {
        m_bWallpaperActive = false;
        LogPrintf(g_Log, "Failed to create render target texture: %s\n", DXGetErrorStringA(result));
        return E_FAIL;
    }
    m_pLockableTexture.Reset();
    result = m_pd3dDevice->CreateTexture(m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 1, 0, D3DFMT_X8R8G8B8,
                                         D3DPOOL_SYSTEMMEM, m_pLockableTexture.Put(), nullptr);
    if (FAILED(result)) {
        m_bWallpaperActive = false;
        LogPrintf(g_Log, "Failed to create wallpaper lockable texture: %s\n", DXGetErrorStringA(result));
        return result;
    }
    // Without the conversion target the frames go to the overlay as they are, converted on the processor.
    m_pOverlayTarget = MakeFrameTexture(m_d3dsdBackBuffer, &result);
    m_pDesktopWallpaper = std::make_unique<CDesktopWallpaper>();
    // The desktop keeps its compositing manager: X11 has no request that switches one off, and the overlay
    // shows where the root shows the key colour, composited or not.
    m_bComposited = Platform::Desktop::IsCompositionEnabled();
    m_pDesktopWallpaper->SaveDesktopWallpaper();
    result = m_pDesktopWallpaper->InitOverlay(int(m_d3dsdBackBuffer.Width), int(m_d3dsdBackBuffer.Height));
    if (FAILED(result)) {
        m_bWallpaperActive = false;
        LogPrintf(g_Log, "Failed to initialize RenderToDesktop object: %s\n", DXGetErrorStringA(result));
        return result;
    }
    if (m_pOverlayTarget)
        LoadOverlayShader();
    if (m_pOverlayShader)
        m_pDesktopWallpaper->SetYuvInput();
    return S_OK;
}

void CD3DApplication::LoadOverlayShader()
{
    TComRef<ID3DXBuffer> code, errors;
    HRESULT result = D3DXAssembleShaderFromFile(kOverlayShaderName, nullptr, nullptr, 0, code.Put(), errors.Put());
    if (FAILED(result)) {
        // A file that is there but does not assemble says why, unless the built-in copy says something too.
        TComRef<ID3DXBuffer> builtInErrors;
        result = D3DXAssembleShaderFromResource(nullptr, kOverlayShaderName, nullptr, nullptr, 0, code.Put(),
                                                builtInErrors.Put());
        if (builtInErrors)
            errors = builtInErrors;
        if (FAILED(result) && errors)
            LogPrintf(g_Log, "%s\n", BufferText(errors.Get()).c_str());
    }
    if (FAILED(result) || !code) {
        LogPrintf(g_Log, "Failed to assemble overlay shader.\n");
        return;
    }
    if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                               m_pOverlayShader.Put())))
        LogPrintf(g_Log, "Failed to create pixel shader.\n");
}

void CD3DApplication::SelectFrameTarget()
{
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = TopLevel(m_pFrameTarget, surface);
    // The depth-stencil surface stays: the frame target has the back buffer's size.
    if (SUCCEEDED(result))
        result = m_pd3dDevice->SetRenderTarget(0, surface.Get());
    if (FAILED(result)) {
        m_bWallpaperActive = false;
        LogPrintf(g_Log, "Failed to set render target: %s\n", DXGetErrorStringA(result));
    }
}

HRESULT CD3DApplication::WallpaperRenderError(HRESULT result, const char* text)
{
    if (!m_bRenderErrorLogged) {
        m_bRenderErrorLogged = true;
        LogPrintf(g_Log, "Wallpaper render error: %s\n", text);
    }
    return result;
}

HRESULT CD3DApplication::PresentWallpaper()
{
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to test cooperative level.");
    if (m_pDesktopWallpaper == nullptr || !m_pDesktopWallpaper->IsReady())
        return WallpaperRenderError(E_FAIL, "render to desktop is not initialized.");
    TComRef<IDirect3DSurface9> systemMemory;
    result = m_pLockableTexture ? m_pLockableTexture->GetSurfaceLevel(0, systemMemory.Put()) : E_FAIL;
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to lock wallpaper lockable texture.");
    const bool converting = m_pOverlayTarget && m_pOverlayShader;
    if (converting)
        result = ConvertFrameForOverlay();
    if (SUCCEEDED(result))
        result = HandFrameToWallpaper(systemMemory.Get());
    // Whatever failed after the switch, the next frame is rendered into the frame target again.
    if (converting) {
        const HRESULT restored = RestoreFrameTarget();
        if (FAILED(restored))
            result = restored;
    }
    return result;
}

HRESULT CD3DApplication::ConvertFrameForOverlay()
{
    TComRef<IDirect3DSurface9> targetSurface, depthStencil;
    HRESULT result = TopLevel(m_pOverlayTarget, targetSurface);
    if (FAILED(result))
        return WallpaperRenderError(result, "filed to get overlay render target surface.");
    result = m_pd3dDevice->GetDepthStencilSurface(depthStencil.Put());
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to get depth stencil surface.");
    result = m_pd3dDevice->SetRenderTarget(0, targetSurface.Get());
    if (SUCCEEDED(result))
        result = m_pd3dDevice->SetDepthStencilSurface(depthStencil.Get());
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to set render target or set depth stencil surface.");

    IDirect3DTexture9* frame = m_pFrameTarget ? m_pFrameTarget->GetTexture() : nullptr;
    // The shader and the frame's texture are set on the device beside the state cache: both are put back, so
    // that the scene's next frame neither draws through the shader nor reads the texture it renders into.
    TComRef<IDirect3DPixelShader9> previousShader;
    TComRef<IDirect3DBaseTexture9> previousTexture;
    m_pd3dDevice->GetPixelShader(previousShader.Put());
    m_pd3dDevice->GetTexture(0, previousTexture.Put());
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        m_pd3dDevice->SetPixelShader(m_pOverlayShader.Get());
        DXUtil::DrwaRect(m_pd3dDevice, int(m_d3dsdBackBuffer.Width), int(m_d3dsdBackBuffer.Height), frame);
        m_pd3dDevice->EndScene();
    }
    states->PopStates();
    m_pd3dDevice->SetPixelShader(previousShader.Get());
    m_pd3dDevice->SetTexture(0, previousTexture.Get());
    return S_OK;
}

HRESULT CD3DApplication::HandFrameToWallpaper(IDirect3DSurface9* systemMemory)
{
    TComRef<IDirect3DSurface9> renderTarget;
    HRESULT result = m_pd3dDevice->GetRenderTarget(0, renderTarget.Put());
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to get render target.");
    result = m_pd3dDevice->GetRenderTargetData(renderTarget.Get(), systemMemory);
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to get render target data.");
    D3DLOCKED_RECT locked{};
    result = systemMemory->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to lock rect.");
    if (m_pDesktopWallpaper->IsReady())
        result = m_pDesktopWallpaper->Render(locked.pBits);
    systemMemory->UnlockRect();
    // The overlay shows from the second frame on, when its image holds a frame.
    if (!m_bFirstWallpaperFrame && !m_bKeyColourApplied) {
        m_pDesktopWallpaper->SetKeyColour();
        m_bKeyColourApplied = true;
    }
    m_bFirstWallpaperFrame = false;
    return result;
}

HRESULT CD3DApplication::RestoreFrameTarget()
{
    TComRef<IDirect3DSurface9> frameSurface, depthStencil;
    HRESULT result = TopLevel(m_pFrameTarget, frameSurface);
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to get wallpaper render texture surface.");
    result = m_pd3dDevice->SetRenderTarget(0, frameSurface.Get());
    if (SUCCEEDED(result) && SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(depthStencil.Put())))
        result = m_pd3dDevice->SetDepthStencilSurface(depthStencil.Get());
    if (FAILED(result))
        return WallpaperRenderError(result, "failed to restore render target or depth stencil surface.");
    return S_OK;
}

void CD3DApplication::ReleaseOverlaySurfaces()
{
    m_pOverlayShader.Reset();
    m_pLockableTexture.Reset();
    m_pOverlayTarget.Reset();
    m_pFrameTarget.Reset();
}

void CD3DApplication::ShowWallpaperWindows(bool shown)
{
    if (m_hWnd != nullptr)
        ShowWindow(m_hWnd, shown ? SW_SHOWNA : SW_HIDE);
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].window != nullptr && m_Monitors[i].window != m_hWnd)
            ShowWindow(m_Monitors[i].window, shown ? SW_SHOWNA : SW_HIDE);
}

bool CD3DApplication::HasDesktopModeChanged() const
{
    D3DDISPLAYMODE mode{};
    const D3DDISPLAYMODE& atStart = m_Adapters[m_dwCurrentAdapter].desktopMode;
    return m_pD3D != nullptr && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_dwCurrentAdapter, &mode)) &&
           (mode.Width != atStart.Width || mode.Height != atStart.Height);
}

void RestoreDesktopWallpaper()
{
    Platform::Desktop::RedrawDesktop();
}

// The message loop, the frame step with its limiter and cover, presentation and clean-up.
#include <algorithm>
#include <cmath>

#include "D3DApplication/d3dapp.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Time.h"
#include "Graphics/DXUtilGraphics.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// Below this the scene is covered by the splash picture or the fade colour.
constexpr float kFullyVisible = 254.0f / 255.0f;

// Packs an RGBA float colour into a D3DCOLOR in ARGB order. Each channel is clamped to 0..1,
// scaled to 255 and rounded to nearest, so {1, 0.5, 0, 0.25} gives alpha 64, red 255, green 128
// and blue 0, that is 0x40FF8000.
DWORD PackColor(const float color[4])
{
    auto channel = [](float value) { return DWORD(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (channel(color[3]) << 24) | (channel(color[0]) << 16) | (channel(color[1]) << 8) | channel(color[2]);
}

}  // namespace

// Returns the centred part of the source that has the target's aspect ratio. w is the source width
// that the full height sh would need: when the source is wider, its sides are cut, otherwise its
// top and bottom are. A 1920x1080 source on a 1280x1024 target gives w 1350 and the rect {285, 0,
// 1635, 1080}.
RECT CenteredAspectRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight)
{
    const float sw = float(sourceWidth), sh = float(sourceHeight);
    const float tw = float(targetWidth), th = float(targetHeight);
    const float w = sh / th * tw;
    if (sw > w) {
        const float left = (sw - w) / 2;
        return {LONG(left), 0, LONG(left + w), LONG(sh)};
    }
    const float h = sw / tw * th;
    const float top = (sh - h) / 2;
    return {0, LONG(top), LONG(sw), LONG(top + h)};
}

// Blends one colour over the whole width-by-height area by the colour's own alpha. The vertices
// are pre-transformed and given in pixels, so no matrix or shader takes part.
void DrawColorQuad(IDirect3DDevice9* device, const float color[4], DWORD width, DWORD height)
{
    struct SVertex {
        float x, y, z, rhw;
        DWORD color;
    };
    const DWORD packed = PackColor(color);
    const SVertex vertices[4] = {{-1.0f, -1.0f, 0, 1, packed},
                                 {float(width), -1.0f, 0, 1, packed},
                                 {float(width), float(height), 0, 1, packed},
                                 {-1.0f, float(height), 0, 1, packed}};
    static const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The render and stage states go through the manager and are put back by PopStates. The
    // viewport, texture, shaders and vertex format are set on the device directly.
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // Stage 0 passes the vertex colour and alpha on unchanged, and stages 1 and 2 are switched off
    // so no other stage mixes into the quad.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    const D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    if (SUCCEEDED(device->BeginScene())) {
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(SVertex));
        device->EndScene();
    }
    states->PopStates();
}

// Every waiting message is dispatched before any frame work. Only a pass that finds the queue
// empty runs the checks, the frame and the power steps. The result is the wParam of WM_QUIT.
INT CD3DApplication::RunMessageLoop()
{
    if (m_bTestingMode)
        return RunTestingMode();
    MSG msg{};
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            CheckStopEvent();
            UpdateMonitorPowerState();
            SendPeriodicUsageHit();
            if (m_bRendering && m_bReady) {
                // Exactly one frame is advanced per presented one; a frame not yet due waits rendered.
                if (m_bPresented && FAILED(AdvanceFrame())) {
                    // Rendering stops and WM_CLOSE goes to the window. Its handling cleans up and
                    // posts the quit that ends this loop.
                    m_bRendering = FALSE;
                    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
                }
                // When the frame is not due or may not be shown, m_bPresented turns false, so the
                // next pass does not render over the frame that is waiting.
                if (IsFrameDue() && CanPresent()) {
                    PresentFrame();
                    m_bPresented = true;
                } else {
                    SleepWithTimerResolution(1);
                    m_bPresented = false;
                }
                PowerOffStep();
            } else {
                SleepWithTimerResolution(100);
            }
            SleepStep();
        }
        // While this program has switched the monitor off, each pass sleeps a further 500 ms on
        // top of the sleep in SleepStep.
        if (m_bMonitorOffByApp)
            SleepWithTimerResolution(500);
    }
    return INT(msg.wParam);
}

// Checks the device before drawing. A lost device pauses the scene clock, waits and reports
// success so the caller keeps going. A device that can be reset is restored and the frame is
// skipped. Any other failure is returned, which makes the loop close the window.
HRESULT CD3DApplication::AdvanceFrame()
{
    if (m_bHostWindowResized)
        FollowHostWindowSize();
    HRESULT result = m_pd3dDevice->TestCooperativeLevel();
    if (result == D3DERR_DEVICELOST) {
        m_pGlobalTimer->Pause();
        SleepWithTimerResolution(100);
        return S_OK;
    }
    if (result == D3DERR_DEVICENOTRESET) {
        RestoreDeviceObjects();
        return S_OK;
    }
    if (FAILED(result)) {
        LogPrintf(g_Log, "TestCooperativeLevel FAILED: %s\n", DXGetErrorStringA(result));
        return result;
    }
    m_pGlobalTimer->Update();
    if (FAILED(result = UpdateFrame()))
        return result;
    if (IsOverlayWallpaperActive())
        SelectFrameTarget();
    if (FAILED(result = RenderFrame()))
        return result;
    DrawSceneCover();

    ++m_dwFramesSinceMeasure;
    const double now = m_pFrameRateClock->GetTime();
    // Frames are counted until more than a second has passed: 61 frames in 1.016 s give about
    // 60.04 frames per second, and the count starts again.
    if (now - m_fLastFrameRateTime > 1.0) {
        m_fFPS = float(m_dwFramesSinceMeasure / (now - m_fLastFrameRateTime));
        m_fLastFrameRateTime = now;
        m_dwFramesSinceMeasure = 0;
    }
    if (m_bFirstFrame) {
        // Creation left the scene clock paused at 0 until the first frame stands.
        m_bFirstFrame = false;
        m_pGlobalTimer->Resume();
        m_pAppTimer->SetTime(0);
    }
    return S_OK;
}

void CD3DApplication::FollowHostWindowSize()
{
    // The flag is cleared first, so a size that is refused or unchanged is not looked at again
    // until the next WM_SIZE. A zero client area, as in a minimised window, is skipped.
    m_bHostWindowResized = false;
    RECT client{};
    if (!GetClientRect(m_hWnd, &client) || client.right <= 0 || client.bottom <= 0 ||
        (UINT(client.right) == m_d3dpp.BackBufferWidth && UINT(client.bottom) == m_d3dpp.BackBufferHeight))
        return;
    LogPrintf(g_Log, "The host's window is now %ix%i\n", int(client.right), int(client.bottom));
    m_rcWindowClient = client;
    m_d3dpp.BackBufferWidth = UINT(client.right);
    m_d3dpp.BackBufferHeight = UINT(client.bottom);
    // The device is restored with the new back buffer size in m_d3dpp, and the back buffer's real
    // description is then read back from the device.
    RestoreDeviceObjects();
    TComRef<IDirect3DSurface9> backBuffer;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())))
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
    // The scale is taken against a 1024x768 layout: a 1920x1080 back buffer gives 1.875 and
    // 1.40625.
    m_fScaleX = float(m_d3dsdBackBuffer.Width) / 1024.0f;
    m_fScaleY = float(m_d3dsdBackBuffer.Height) / 768.0f;
    OnBackBufferResized();
}

// At a visibility of 254/255 or more nothing is drawn, and the splash target is deleted, so the
// splash does not come back once the scene has shown. Below that, the cover's alpha is 1 minus the
// visibility. At 0.25 it is 0.75, and the splash is drawn with alpha byte 191. Without a valid
// splash, the fade colour is blended over the back buffer.
void CD3DApplication::DrawSceneCover()
{
    if (m_fSceneVisibility >= kFullyVisible) {
        if (m_pSplashTarget != nullptr) {
            LogPrintf(g_Log, "Deleting splash screen\n");
            delete m_pSplashTarget;
            m_pSplashTarget = nullptr;
        }
        return;
    }
    Platform::D3D9::ScopedPerfEvent event(L"Render_scene_cover");
    m_FadeColor[3] = 1.0f - m_fSceneVisibility;
    if (m_pSplashTarget != nullptr && m_pSplashTarget->IsValid()) {
        IDirect3DTexture9* picture = m_pSplashTarget->GetTexture();
        D3DVIEWPORT9 viewport{};
        m_pd3dDevice->GetViewport(&viewport);
        const RECT whole{0, 0, LONG(viewport.Width), LONG(viewport.Height)};
        if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
            DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, &whole, picture, BYTE(m_FadeColor[3] * 255.0f), false, true,
                                          0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        return;
    }
    DrawColorQuad(m_pd3dDevice, m_FadeColor, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
}

bool CD3DApplication::IsFrameDue()
{
    // With a limit of 30 the frame time is 0.0333 s. At 0.05 s elapsed the clock is set to 0.0167;
    // at 0.09 s, past two frame times, it is set to 0.0233 and the missed frame is dropped.
    const double elapsed = m_pFrameLimiterClock->GetTime();
    const double frameTime = 1.0 / m_fFrameLimit;
    if (elapsed < frameTime)
        return false;
    // The overshoot counts towards the next frame; more than a whole frame late is not caught up.
    m_pFrameLimiterClock->SetTime(float(std::fmod(elapsed, frameTime)));
    return true;
}

bool CD3DApplication::CanPresent()
{
    // Outside wallpaper mode frames are always shown; in wallpaper mode they are shown only while
    // the monitor is reported on.
    return !m_bWallpaperMode || m_bMonitorOn;
}

HRESULT CD3DApplication::PresentFrame()
{
    // The overlay path takes the place of Present, and its result is not passed on; its errors are
    // logged through WallpaperRenderError.
    if (IsOverlayWallpaperActive()) {
        PresentWallpaper();
        return S_OK;
    }
    if (m_bMultiMonitor)
        CopyToSwapChains();
    timeBeginPeriod(m_dwTimerResolution);
    // A lost device shows in the next frame's cooperative-level test.
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    timeEndPeriod(m_dwTimerResolution);
    return S_OK;
}

// Copies the main back buffer to each other adapter's back buffer, cropped to that target's aspect
// ratio and stretched to fill it. With the program's own swap chains, the main chain is chain 0,
// every adapter is a target and each chain is presented here. Otherwise the targets are the
// adapter group and the device's Present shows them. Returns the last StretchRect result, or the
// earlier fetch's result when no target was reached.
HRESULT CD3DApplication::CopyToSwapChains()
{
    TComRef<IDirect3DSwapChain9> mainChain;
    HRESULT result = m_pd3dDevice->GetSwapChain(m_wNumSwapChains > 0 ? 0 : m_dwCurrentAdapter, mainChain.Put());
    if (FAILED(result)) {
        LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return result;
    }
    TComRef<IDirect3DSurface9> source;
    result = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, source.Put());
    if (FAILED(result)) {
        LogPrintf(g_Log, "pMainSwapChain->GetBackBuffer FAILED: \n");
        return result;
    }
    D3DSURFACE_DESC sourceDesc{};
    source->GetDesc(&sourceDesc);
    const bool linear = m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR);
    const UINT targets = m_wNumSwapChains > 0 ? m_pD3D->GetAdapterCount() : m_d3dCaps.NumberOfAdaptersInGroup;
    UINT nextChain = 0;
    for (UINT i = 0; i < targets; ++i) {
        if (i == m_dwCurrentAdapter)
            continue;
        // The first kMaxSwapChains other adapters take the stored chains in order. Past those, or
        // where a stored slot is empty, the device's chain numbered i is fetched.
        TComRef<IDirect3DSwapChain9> chain = nextChain < kMaxSwapChains ? m_pSwapChains[nextChain++] : nullptr;
        if (!chain && FAILED(m_pd3dDevice->GetSwapChain(i, chain.Put()))) {
            LogPrintf(g_Log, "m_pd3dDevice->GetSwapChain FAILED: \n");
            continue;
        }
        TComRef<IDirect3DSurface9> target;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, target.Put()))) {
            LogPrintf(g_Log, "pSwapChain->GetBackBuffer FAILED: \n");
            continue;
        }
        D3DSURFACE_DESC targetDesc{};
        target->GetDesc(&targetDesc);
        const RECT rect = CenteredAspectRect(sourceDesc.Width, sourceDesc.Height, targetDesc.Width, targetDesc.Height);
        result = m_pd3dDevice->StretchRect(source.Get(), &rect, target.Get(), nullptr,
                                           linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        if (FAILED(result))
            LogPrintf(g_Log, "m_pd3dDevice->StretchRect FAILED: \n");
        if (m_wNumSwapChains > 0)
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    }
    return result;
}

HRESULT CD3DApplication::Cleanup()
{
    g_Log.SetMaxLines(-1);
    // The loop runs on until the quit message arrives; with these flags cleared, it draws nothing
    // on the released device.
    m_bRendering = FALSE;
    m_bReady = FALSE;
    if (m_pd3dDevice != nullptr) {
        // Device objects and resources go before the swap chains, the window is hidden before the
        // device is released, and the device goes before the Direct3D object.
        ReleaseDeviceObjects();
        DeleteResources();
        for (TComRef<IDirect3DSwapChain9>& chain : m_pSwapChains)
            chain.Reset();
        m_wNumSwapChains = 0;
        if (m_bResetDeviceOnExit)
            m_pd3dDevice->Reset(&m_d3dpp);
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
        ReleaseOverlaySurfaces();
        LogPrintf(g_Log, "Release m_pd3dDevice\n");
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        LogPrintf(g_Log, "Release m_pD3D\n");
        if (m_pD3D != nullptr)
            m_pD3D->Release();
        m_pD3D = nullptr;
    }
    LogPrintf(g_Log, "FinalCleanup\n");
    return FinalCleanup();
}

void CD3DApplication::SleepWithTimerResolution(DWORD milliseconds)
{
    timeBeginPeriod(m_dwTimerResolution);
    Sleep(milliseconds);
    timeEndPeriod(m_dwTimerResolution);
}

INT RunD3DApplication(CD3DApplication& application, HINSTANCE instance)
{
    // A failed Create skips the loop and returns m_nCreateFailureExitCode; ReleaseAtExit runs in
    // both cases.
    const bool created = SUCCEEDED(application.Create(instance));
    const INT exitCode = created ? application.RunMessageLoop() : application.m_nCreateFailureExitCode;
    application.ReleaseAtExit();
    return exitCode;
}

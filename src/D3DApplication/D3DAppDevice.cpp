// The device: presentation parameters, creation with its fallbacks, and what is read from it afterwards.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "D3DApplication/D3DAppInternal.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/AdapterInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Window/MessageBox.h"
#include "Utils/Input/MouseDevice.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// Tests pure hardware first because a pure device also carries the hardware flag, then mixed, then
// software; the "simulated" wording marks a non-HAL device, software processing is never called
// simulated, and a behavior with none of these flags yields an empty string.
const char* VertexProcessingName(DWORD behavior, bool simulated)
{
    if ((behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (behavior & D3DCREATE_PUREDEVICE))
        return simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return simulated ? " (simulated hw vp)" : " (hw vp)";
    if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        return simulated ? " (simulated mixed vp)" : " (mixed vp)";
    if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        return " (sw vp)";
    return "";
}

// Lets the window system deliver what the device's window changes caused.
void DispatchWaitingMessages()
{
    MSG msg;
    // Drains every queued message for any window of the thread; a WM_QUIT taken out here is posted
    // again and ends the draining, so the application's own message loop still receives it.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

// Builds m_d3dpp from the selected adapter, device and mode, creates the device by the single- or
// multi-monitor path, then binds input, caps, stats, targets and wallpaper before
// InitDeviceObjects; a failure there releases the device and leaves m_pd3dDevice null.
HRESULT CD3DApplication::InitDevice()
{
    // The adapter index is clamped to the last enumerated adapter, so an out-of-range
    // m_dwCurrentAdapter falls back to it; this requires at least one adapter record.
    SAdapterRecord& adapter = m_Adapters[std::min(m_dwCurrentAdapter, m_dwNumAdapters - 1)];
    SDeviceRecord& device = adapter.devices[adapter.currentDevice];
    const SModeRecord& mode = device.modes[device.currentMode];
    OnBeforeCreateDevice();
    if (m_bMultiMonitor)
        m_bVSync = false;

    m_d3dpp = D3DPRESENT_PARAMETERS{};
    m_d3dpp.BackBufferCount = 1;
    // Only non-maskable multisampling is requested; the quality is capped both by the driver's
    // level count and by m_dwMaxMultiSampleQuality, e.g. 4 levels with a cap of 8 gives quality 3,
    // and 0 levels gives 0.
    if (m_bMultiSample) {
        DWORD levels = 0;
        m_pD3D->CheckDeviceMultiSampleType(m_dwCurrentAdapter, device.deviceType, adapter.desktopMode.Format,
                                           m_bWindowed, D3DMULTISAMPLE_NONMASKABLE, &levels);
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        m_d3dpp.MultiSampleQuality = levels > 0 ? std::min(m_dwMaxMultiSampleQuality, levels - 1) : 0;
    }
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    m_d3dpp.Windowed = m_bWindowed;
    // A multi-monitor device gets no automatic depth buffer; PrepareMultiMonitorTargets creates a
    // shared one instead.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer && !m_bMultiMonitor;
    m_d3dpp.AutoDepthStencilFormat = mode.depthStencilFormat;
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // An active wallpaper covers the whole desktop, a windowed device matches the client area, and
    // full screen takes the selected mode's size and format.
    if (m_bWallpaperMode && m_bWallpaperActive) {
        m_d3dpp.BackBufferWidth = adapter.desktopMode.Width;
        m_d3dpp.BackBufferHeight = adapter.desktopMode.Height;
        m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    } else if (m_bWindowed) {
        m_d3dpp.BackBufferWidth = DWORD(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = DWORD(m_rcWindowClient.bottom - m_rcWindowClient.top);
        m_d3dpp.BackBufferFormat = adapter.desktopMode.Format;
    } else {
        m_d3dpp.BackBufferWidth = mode.width;
        m_d3dpp.BackBufferHeight = mode.height;
        m_d3dpp.BackBufferFormat = mode.format;
    }

    DWORD behavior = mode.behavior;
    // The extra monitor windows must exist before creation, because the multi-monitor path reads
    // their handles from m_Monitors.
    if (m_bBlankOtherMonitors || m_bMultiMonitor)
        CreateOtherMonitorWindows();
    HRESULT result = m_bMultiMonitor ? CreateMultiMonitorDevice(behavior) : CreateDeviceWithFallbacks(behavior);
    if (FAILED(result))
        return result;

    // A desktop window keeps its monitor's size and never takes the focus.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].window != nullptr && m_Monitors[i].window != m_hWnd)
            ShowWindow(m_Monitors[i].window, m_bDesktopChild ? SW_SHOWNA : SW_SHOWMAXIMIZED);
    CDeviceStateManager::GetInstance()->SetDevice(m_pd3dDevice);
    if (IDirectInputDevice8A* mouse = GetMouseDevice()->m_pDevice) {
        mouse->SetDataFormat(&c_dfDIMouse);
        mouse->Acquire();
    }
    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    // Scale factors relative to a 1024x768 layout, e.g. a 1280x1024 back buffer gives 1.25 and
    // about 1.333.
    m_fScaleX = float(m_d3dpp.BackBufferWidth) / 1024.0f;
    m_fScaleY = float(m_d3dpp.BackBufferHeight) / 768.0f;
    DescribeDevice(device, mode, adapter);

    TComRef<IDirect3DSurface9> backBuffer;
    // The back buffer is read back from the device because a fallback may have changed the
    // requested size or format.
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())))
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
    if (m_bMultiMonitor)
        PrepareMultiMonitorTargets(mode.depthStencilFormat);
    // As a desktop child the wallpaper counts as active at once and its renderer is set up only
    // when composition is off; otherwise a renderer failure ends the process.
    if (m_bWallpaperMode && m_bDesktopChild) {
        m_bWallpaperActive = true;
        m_bComposited = Platform::Desktop::IsCompositionEnabled();
        if (!m_bComposited)
            InitWallpaperRenderer();
    } else if (m_bWallpaperMode) {
        result = InitWallpaperRenderer();
        if (FAILED(result)) {
            MessageBoxA(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            ReportStartFailure("the wallpaper's overlay could not be set up", result);
            EndD3DApplicationProcess(kStartFailureExitCode);
        }
    }
    if (m_bShowCursorWhenFullscreen && !m_d3dpp.Windowed)
        m_pd3dDevice->ShowCursor(TRUE);

    // The timer is reset and paused, and memory logged, whatever InitDeviceObjects returned; on
    // failure the objects and resources go before the device itself.
    result = InitDeviceObjects();
    m_pGlobalTimer->SetTime(0);
    m_pGlobalTimer->Pause();
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    if (FAILED(result)) {
        LogPrintf(g_Log, "Error: InitDeviceObjects FAILED!\n");
        ReleaseDeviceObjects();
        DeleteResources();
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        return result;
    }
    m_bRendering = TRUE;
    return S_OK;
}

void CD3DApplication::PrepareMultiMonitorTargets(D3DFORMAT depthStencilFormat)
{
    // Starts from the back buffer size and takes the rectangle of the monitor on the current
    // adapter; if several match, the last one wins.
    RECT monitorRect{0, 0, LONG(m_d3dpp.BackBufferWidth), LONG(m_d3dpp.BackBufferHeight)};
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].adapter == int(m_dwCurrentAdapter))
            monitorRect = m_Monitors[m].rect;
    // A group device has no automatic depth buffer: one of the current monitor's size serves every chain.
    if (m_bUseDepthBuffer) {
        TComRef<IDirect3DSurface9> depth;
        // The depth surface uses the same multisample settings as the back buffers so that it can
        // be bound with them; failing to create it ends the process.
        const HRESULT result = m_pd3dDevice->CreateDepthStencilSurface(
            UINT(monitorRect.right - monitorRect.left), UINT(monitorRect.bottom - monitorRect.top), depthStencilFormat,
            m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE, depth.Put(), nullptr);
        if (FAILED(result)) {
            LogPrintf(g_Log, "ERROR: Failed to create depth stencil surface: %s\n", DXGetErrorStringA(result));
            ReportStartFailure("the depth buffer could not be created", result);
            EndD3DApplicationProcess(kStartFailureExitCode);
        }
        m_pd3dDevice->SetDepthStencilSurface(depth.Get());
    }
    // On adapter 0 the device's default target is already the current monitor's back buffer, so
    // nothing is rebound.
    if (m_dwCurrentAdapter == 0)
        return;
    // The scene is drawn into the current monitor's chain; the copy step fills the others from it.
    TComRef<IDirect3DSwapChain9> chain;
    // With separately created swap chains the implicit chain 0 belongs to the current monitor;
    // with a group device the chain index equals the adapter index.
    HRESULT result = m_pd3dDevice->GetSwapChain(m_wNumSwapChains > 0 ? 0 : m_dwCurrentAdapter, chain.Put());
    if (FAILED(result)) {
        LogPrintf(g_Log, "ERROR: Failed to get main swap chain: %s\n", DXGetErrorStringA(result));
        return;
    }
    TComRef<IDirect3DSurface9> target;
    result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, target.Put());
    if (FAILED(result)) {
        LogPrintf(g_Log, "ERROR: Failed to get main swap chain back buffer: %s\n", DXGetErrorStringA(result));
        return;
    }
    result = m_pd3dDevice->SetRenderTarget(0, target.Get());
    if (FAILED(result))
        LogPrintf(g_Log, "ERROR: Failed to set render target for main chain: %s\n", DXGetErrorStringA(result));
}

HRESULT CD3DApplication::TryCreateDevice(const D3DPRESENT_PARAMETERS* parameters, HWND focus, DWORD behavior)
{
    // By default the current adapter (clamped) is used with the device type of its first device
    // record.
    UINT adapterOrdinal = m_dwCurrentAdapter;
    D3DDEVTYPE type = m_Adapters[std::min(m_dwCurrentAdapter, m_dwNumAdapters - 1)].devices[0].deviceType;
    // A performance-analysis adapter is driven as a reference device with hardware vertex processing.
    for (UINT a = 0; a < m_pD3D->GetAdapterCount(); ++a) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        // The first adapter whose description IsPerfHudAdapter accepts replaces both the ordinal
        // and the type, and its behavior loses software and mixed processing.
        if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(a, 0, &identifier)) && IsPerfHudAdapter(identifier.Description)) {
            adapterOrdinal = a;
            type = D3DDEVTYPE_REF;
            behavior = (behavior & ~(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) |
                       D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }
    // CreateDevice takes non-const parameters and may write chosen values back, so the caller's
    // structure can change.
    return m_pD3D->CreateDevice(adapterOrdinal, type, focus, behavior, const_cast<D3DPRESENT_PARAMETERS*>(parameters),
                                &m_pd3dDevice);
}

// Tries the parameters as built, then windowed, then 640x480 R5G6B5 with a copy swap effect; each
// step edits m_d3dpp in place, so later reads see the values that worked, and D3DERR_DEVICELOST
// skips the remaining fallbacks.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(DWORD behavior)
{
    m_pPresentParams = &m_d3dpp;
    HRESULT result = TryCreateDevice(&m_d3dpp, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE);
    if (SUCCEEDED(result))
        return result;
    if (result != D3DERR_DEVICELOST && !m_d3dpp.Windowed) {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", DXGetErrorStringA(result));
        LogPrintf(g_Log, "       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        result = TryCreateDevice(&m_d3dpp, m_hWndFocus, behavior | D3DCREATE_FPU_PRESERVE);
        if (SUCCEEDED(result))
            return result;
    }
    if (result != D3DERR_DEVICELOST) {
        LogPrintf(g_Log, "ERROR: Failed to create device %s\n", DXGetErrorStringA(result));
        LogPrintf(g_Log, "       Trying to create device in 640x480x16 mode\n");
        m_d3dpp.BackBufferWidth = 640;
        m_d3dpp.BackBufferHeight = 480;
        m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
        m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
        // This last attempt is made without D3DCREATE_FPU_PRESERVE.
        result = TryCreateDevice(&m_d3dpp, m_hWndFocus, behavior);
        if (SUCCEEDED(result)) {
            SAdapterRecord& adapter = m_Adapters[std::min(m_dwCurrentAdapter, m_dwNumAdapters - 1)];
            // Records the fallback mode in the first device record so the selected mode matches
            // what was created.
            adapter.devices[0].currentMode = FindModeIndex(m_dwCurrentAdapter, 640, 480, 0, D3DFMT_R5G6B5);
            return result;
        }
    }
    LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorStringA(result));
    return result;
}

HRESULT CD3DApplication::CreateMultiMonitorDevice(DWORD behavior)
{
    // At least one entry, so a cap of zero still gives a usable array.
    const UINT groupSize = std::max(m_d3dCaps.NumberOfAdaptersInGroup, UINT(1));
    // Every entry starts as a copy of m_d3dpp; the current adapter's entry keeps it unchanged.
    m_GroupPresentParams.assign(groupSize, m_d3dpp);
    for (UINT i = 0; i < groupSize; ++i) {
        if (i == m_dwCurrentAdapter)
            continue;
        SetupDisplayMode(i);
        D3DPRESENT_PARAMETERS& entry = m_GroupPresentParams[i];
        // Each other adapter presents into the window of the monitor on that adapter.
        for (DWORD m = 0; m < m_dwNumMonitors; ++m)
            if (m_Monitors[m].adapter == int(i))
                entry.hDeviceWindow = m_Monitors[m].window;
        // Adapters without an enumerated record keep the copied size and format.
        if (i < m_dwNumAdapters) {
            const SDeviceRecord& device = m_Adapters[i].devices[m_Adapters[i].currentDevice];
            const SModeRecord& mode = device.modes[device.currentMode];
            entry.BackBufferWidth = mode.width;
            entry.BackBufferHeight = mode.height;
            entry.BackBufferFormat = mode.format;
        }
    }
    // The focus window for a group device is the window of the monitor on adapter 0.
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].adapter == 0)
            m_hWndFocus = m_Monitors[m].window;
    m_pPresentParams = m_GroupPresentParams.data();
    HRESULT result = TryCreateDevice(m_pPresentParams, m_hWndFocus,
                                     behavior | D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_FPU_PRESERVE);
    if (SUCCEEDED(result))
        return result;
    if (result == D3DERR_DEVICELOST) {
        LogPrintf(g_Log, "Can't CreateDevice: %s!\n", DXGetErrorStringA(result));
        return result;
    }
    LogPrintf(g_Log, "ERROR: Failed to create multihead device %s\n", DXGetErrorStringA(result));
    // One windowed device on the current monitor, with a swap chain of its own for every other monitor.
    m_bWindowed = TRUE;
    // Pending messages are delivered before the windows are resized and the windowed device is
    // created.
    DispatchWaitingMessages();
    const UINT adapters = std::min(m_pD3D->GetAdapterCount(), UINT(m_GroupPresentParams.size()));
    for (UINT i = 0; i < adapters; ++i) {
        D3DDISPLAYMODE desktop{};
        m_pD3D->GetAdapterDisplayMode(i, &desktop);
        D3DPRESENT_PARAMETERS& entry = m_GroupPresentParams[i];
        // Each window is sized to its adapter's desktop without moving, reordering, activating or
        // redrawing it, and its chain takes the desktop size and format with vsync.
        SetWindowPos(entry.hDeviceWindow, nullptr, 0, 0, int(desktop.Width), int(desktop.Height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        entry.Windowed = TRUE;
        entry.BackBufferWidth = desktop.Width;
        entry.BackBufferHeight = desktop.Height;
        entry.BackBufferFormat = desktop.Format;
        entry.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    }
    const SAdapterRecord& current = m_Adapters[std::min(m_dwCurrentAdapter, m_dwNumAdapters - 1)];
    // The windowed device on the current monitor gets an automatic depth buffer when one is wanted
    // and no multisampling.
    m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer;
    m_d3dpp.BackBufferWidth = DWORD(m_rcWindowClient.right - m_rcWindowClient.left);
    m_d3dpp.BackBufferHeight = DWORD(m_rcWindowClient.bottom - m_rcWindowClient.top);
    m_d3dpp.Windowed = TRUE;
    m_d3dpp.BackBufferFormat = current.desktopMode.Format;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    m_pPresentParams = &m_d3dpp;
    result = TryCreateDevice(&m_d3dpp, m_hWnd, behavior | D3DCREATE_FPU_PRESERVE);
    if (SUCCEEDED(result)) {
        m_wNumSwapChains = 0;
        // Chains are packed from slot 0 in adapter order, skipping the current adapter, and stop
        // at kMaxSwapChains.
        for (UINT i = 0; i < adapters && m_wNumSwapChains < kMaxSwapChains; ++i) {
            if (i == m_dwCurrentAdapter)
                continue;
            result = m_pd3dDevice->CreateAdditionalSwapChain(&m_GroupPresentParams[i],
                                                             m_pSwapChains[m_wNumSwapChains].Put());
            if (FAILED(result)) {
                LogPrintf(g_Log, "ERROR: Failed to create additional swap chain\n");
                break;
            }
            ++m_wNumSwapChains;
        }
        // The result is a success only when no chain creation failed.
        if (SUCCEEDED(result))
            return result;
        // The device without its chains is of no use: let go of it, and of the chains made so far, which
        // would keep it alive, before the single-monitor attempt.
        for (TComRef<IDirect3DSwapChain9>& chain : m_pSwapChains)
            chain.Reset();
        m_wNumSwapChains = 0;
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
    }
    LogPrintf(g_Log, "ERROR: Failed to create device in multi head mode: %s\n", DXGetErrorStringA(result));
    LogPrintf(g_Log, "       Trying to create device when multi head mode is disabled\n");
    // Clearing the flag makes the rest of startup treat the device as a single-monitor one.
    m_bMultiMonitor = FALSE;
    return CreateDeviceWithFallbacks(behavior);
}

void CD3DApplication::DescribeDevice(const SDeviceRecord& device, const SModeRecord& mode,
                                     const SAdapterRecord& adapter)
{
    // The stats string is the device type, the vertex processing name, and, only for a HAL device,
    // the adapter description, e.g. "HAL (hw vp): " followed by that description.
    const char* type = device.deviceType == D3DDEVTYPE_HAL ? "HAL" : device.deviceType == D3DDEVTYPE_REF ? "REF" : "SW";
    std::snprintf(m_strDeviceStats, sizeof m_strDeviceStats, "%s%s%s%s", type,
                  VertexProcessingName(mode.behavior, device.deviceType != D3DDEVTYPE_HAL),
                  device.deviceType == D3DDEVTYPE_HAL ? ": " : "",
                  device.deviceType == D3DDEVTYPE_HAL ? adapter.identifier.Description : "");
    LogPrintf(g_Log, "Using device: %s\n", m_strDeviceStats);
    LogPrintf(g_Log, "Available texture memory: %.2f MB\n", m_pd3dDevice->GetAvailableTextureMem() / 1048576.0);
    LogPrintf(g_Log, "\n");
}

// The power scheme carried out while the screensaver runs (the system does not switch the monitor off or
// sleep by itself then), the monitor state followed in wallpaper mode, and the base window procedure.
#include "D3DApplication/d3dapp.h"
#include "Platform/Power/Power.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Sync.h"
#include "Platform/Win32/Time.h"
#include "Utils/DXUtil/DXUtil.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace {

// The private message of the power handling: wParam 1 when we switched the monitor off, 0 when input
// switched it on again.
constexpr WPARAM kMonitorSwitchedOff = 1;
constexpr WPARAM kMonitorSwitchedOn = 0;

// Events the manager did not open stay null and are skipped.
void SetIfOpen(HANDLE event)
{
    if (event != nullptr)
        SetEvent(event);
}

// What is left of a time-out after the idle time already passed; 0 for no time-out.
float Remaining(DWORD timeout, float idleSeconds)
{
    // Timeouts are in seconds: 600 with 45.5 s already idle leaves 554.5.
    return timeout != 0 ? float(timeout) - idleSeconds : 0.0f;
}

}  // namespace

// --- Set-up ---------------------------------------------------------------------------------------------

void CD3DApplication::SetUpPower()
{
    // In a screensaver host's window the host carries out the power scheme and watches the input.
    if (m_ulHostWindow != 0 && m_hWnd != nullptr) {
        LogPrintf(g_Log, "PM: drawing into the host's window; the host carries out the power scheme\n");
        return;
    }
    // A screensaver counts down its own time-outs. A wallpaper follows the monitor as the system
    // reports it, by notification, or, when registering fails, by polling the monitor device in
    // UpdateMonitorPowerState.
    if (!m_bWallpaperMode) {
        SetUpPowerTimeouts();
        return;
    }
    m_hPowerNotify = RegisterPowerSettingNotification(m_hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
    LogPrintf(g_Log, m_hPowerNotify != nullptr ? "Register power setting notifications SUCCESSFUL\n"
                                               : "Register power setting notifications FAILED\n");
    if (m_hPowerNotify != nullptr)
        return;
    m_hMonitorDevice = OpenMonitorDevice();
    LogPrintf(g_Log, m_hMonitorDevice != INVALID_HANDLE_VALUE ? "Get monitor device handle SUCCESSFUL\n"
                                                              : "Get monitor device handle FAILED\n");
}

void CD3DApplication::SetUpPowerTimeouts()
{
    // Tells the system a screensaver is running; CloseMainWindow clears this again.
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    UINT powerOff = 0;
    SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &powerOff, 0);
    m_dwPowerOffTimeout = powerOff;
    // The monitor time-out from the system parameters is the fallback. A readable power scheme
    // replaces it with its AC values, or with its DC values when ACLineStatus is 0, that is on
    // battery. Each countdown starts reduced by the idle time at start.
    m_fPowerOffCountdown = Remaining(m_dwPowerOffTimeout, m_fIdleSecondsAtStart);
    LogPrintf(g_Log, "PM: current idle timeout: %f\n", double(m_fIdleSecondsAtStart));
    LogPrintf(g_Log, "PM: MonitorPowerOffTimeOut: %i\n", int(m_dwPowerOffTimeout));
    if (m_hMonitorPowerTimerStopEvent != nullptr)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent != nullptr)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent != nullptr)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent != nullptr)
        LogPrintf(g_Log, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global{};
    POWER_POLICY policy{};
    if (GetCurrentPowerPolicies(&global, &policy)) {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(g_Log, "PM: IdleAc.Action: %u\n", user.IdleAc.Action);
        LogPrintf(g_Log, "PM: IdleDc.Action: %u\n", user.IdleDc.Action);
        LogPrintf(g_Log, "PM: IdleAc.Flags: %u\n", user.IdleAc.Flags);
        LogPrintf(g_Log, "PM: IdleDc.Flags: %u\n", user.IdleDc.Flags);
        LogPrintf(g_Log, "PM: IdleAc.EventCode: %u\n", user.IdleAc.EventCode);
        LogPrintf(g_Log, "PM: IdleDc.EventCode: %u\n", user.IdleDc.EventCode);
        LogPrintf(g_Log, "PM: IdleTimeoutAc: %u\n", user.IdleTimeoutAc);
        LogPrintf(g_Log, "PM: IdleTimeoutDc: %u\n", user.IdleTimeoutDc);
        LogPrintf(g_Log, "PM: VideoTimeoutAc: %u\n", user.VideoTimeoutAc);
        LogPrintf(g_Log, "PM: VideoTimeoutDc: %u\n", user.VideoTimeoutDc);
        m_dwPowerOffTimeout = user.VideoTimeoutAc;
        m_dwSleepTimeout = user.IdleTimeoutAc;
        SYSTEM_POWER_STATUS status{};
        if (GetSystemPowerStatus(&status)) {
            LogPrintf(g_Log, "PM: ACLineStatus: %u\n", unsigned(status.ACLineStatus));
            if (status.ACLineStatus == 0) {
                m_dwPowerOffTimeout = user.VideoTimeoutDc;
                m_dwSleepTimeout = user.IdleTimeoutDc;
            }
        } else {
            LogPrintf(g_Log, "PM: GetSystemPowerStatus call failed! Error code: %u\n", GetLastError());
        }
        m_fPowerOffCountdown = Remaining(m_dwPowerOffTimeout, m_fIdleSecondsAtStart);
        m_fSleepCountdown = Remaining(m_dwSleepTimeout, m_fIdleSecondsAtStart);
    } else if (GetLastError() == ERROR_NOT_SUPPORTED) {
        // A desktop without power settings to follow: the monitor's time-out read above stays in force.
        LogPrintf(g_Log, "PM: no power scheme on this desktop; the monitor time-out above applies and the machine "
                         "is not put to sleep\n");
    } else {
        LogPrintf(g_Log, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", GetLastError());
    }
    // A zero time-out keeps PowerOffStep from doing anything for the whole run.
    if (m_bKeepMonitorOn) {
        m_fPowerOffCountdown = 0;
        m_dwPowerOffTimeout = 0;
        LogPrintf(g_Log, "PM: Disabling monitor sleep mode\n");
    }
}

// --- Steps of the loop ------------------------------------------------------------------------------------

void CD3DApplication::PowerOffStep()
{
    // The loop calls this only while rendering; a zero time-out means the monitor is never
    // switched off here.
    if (m_dwPowerOffTimeout == 0)
        return;
    const float now = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    // The first call only records the time, so the first step counts nothing.
    if (!m_bPowerOffStepStarted) {
        m_bPowerOffStepStarted = true;
        m_fLastPowerOffStep = now;
    }
    // With the manager's event, the countdown is pinned at -1 when the event is signalled and at 1
    // otherwise, so the program's own count never runs out. Without it, the elapsed app seconds
    // are subtracted: 3.0 less a 0.016 s step leaves 2.984.
    if (m_hMonitorPowerOffEvent != nullptr) {
        // The manager decides when the monitor goes off.
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0) {
            m_fPowerOffCountdown = -1;
            LogPrintf(g_Log, "PM: m_hMonitorPowerOffEvent is signaling\n");
        } else {
            m_fPowerOffCountdown = 1;
        }
    } else {
        m_fPowerOffCountdown -= now - m_fLastPowerOffStep;
    }
    m_fLastPowerOffStep = now;
    // m_bMonitorOffByApp keeps this to one switch-off until input clears it in OnUserInput.
    if (!m_bMonitorOffByApp && m_fPowerOffCountdown < 0)
        SwitchMonitorOff();
}

// Clears the back buffer to black, copies it to the other monitors when there are several, and
// presents swap chain 0, retrying every millisecond while it is still drawing. It then stops both
// clocks, broadcasts the power-off and stops rendering, so PowerOffStep is not called again. Last,
// it signals the manager's stop event.
void CD3DApplication::SwitchMonitorOff()
{
    LogPrintf(g_Log, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorOffByApp = TRUE;
    if (m_pd3dDevice != nullptr) {
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        if (m_bMultiMonitor)
            CopyToSwapChains();
        TComRef<IDirect3DSwapChain9> chain;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, chain.Put())))
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                SleepWithTimerResolution(1);
    }
    SendMessageA(m_hWnd, WM_USER, kMonitorSwitchedOff, 0);
    DXUtil::Timer(DXUtil::kTimerStop);
    m_pGlobalTimer->Pause();
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, LPARAM(Platform::EMonitorPower::Off));
    m_bRendering = FALSE;
    SetIfOpen(m_hMonitorPowerTimerStopEvent);
    OnMonitorPowerChanged(false);
}

void CD3DApplication::SleepStep()
{
    if (m_dwSleepTimeout == 0)
        return;
    // While the monitor is off by this program, each pass waits a further 500 ms.
    if (m_bMonitorOffByApp)
        SleepWithTimerResolution(500);
    const DWORD now = timeGetTime();
    if (!m_bSleepStepStarted) {
        m_bSleepStepStarted = true;
        m_dwLastSleepStep = now;
    }
    // The unsigned subtraction stays right when timeGetTime wraps; 1500 ms subtracts 1.5 s.
    m_fSleepCountdown -= float(now - m_dwLastSleepStep) * 0.001f;
    m_dwLastSleepStep = now;
    if (m_fSleepCountdown >= 0)
        return;
    m_bRendering = FALSE;
    // The close is queued before the machine is suspended, so the program ends once its loop runs
    // again.
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    LogPrintf(g_Log, "PM: executing SetSuspendState\n");
    if (SetSuspendState(FALSE, FALSE, FALSE))
        return;
    LogPrintf(g_Log, "PM: SetSuspendState call failed! Error code: %u\n", GetLastError());
    // SetSystemPowerState is tried when SetSuspendState fails. If both fail, the sleep time-out is
    // cleared so that neither is tried again.
    if (SetSystemPowerState(FALSE, FALSE))
        return;
    LogPrintf(g_Log, "PM: SetSystemPowerState call failed! Error code: %u\n", GetLastError());
    m_dwSleepTimeout = 0;
}

void CD3DApplication::UpdateMonitorPowerState()
{
    // Polling applies only where no power notification is registered and the monitor device is
    // open.
    if (m_hPowerNotify != nullptr || m_hMonitorDevice == nullptr || m_hMonitorDevice == INVALID_HANDLE_VALUE)
        return;
    BOOL on = TRUE;
    if (!GetDevicePowerState(m_hMonitorDevice, &on))
        return;
    // SetMonitorOn is called only when the state changes.
    if (bool(on) == m_bMonitorOn)
        return;
    SetMonitorOn(on);
    LogPrintf(g_Log, on ? "GetDevicePowerState: Monitor On\n" : "GetDevicePowerState: Monitor Off\n");
}

// The monitor as the system reports it (wallpaper mode): the clocks and the rendering follow it.
void CD3DApplication::SetMonitorOn(bool on)
{
    m_bMonitorOn = on;
    if (on) {
        DXUtil::Timer(DXUtil::kTimerStart);
        m_pGlobalTimer->Resume();
    } else {
        DXUtil::Timer(DXUtil::kTimerStop);
        m_pGlobalTimer->Pause();
    }
    // Rendering follows the monitor, and CanPresent reads m_bMonitorOn.
    m_bRendering = on;
}

// --- Window messages --------------------------------------------------------------------------------------

void CD3DApplication::OnUserInput()
{
    // Input restarts both countdowns from the full time-outs, without the idle time counted at
    // start. A monitor that is still on only tells the manager to restart its timer. One this
    // program switched off comes back with rendering, both clocks, the WM_USER message with wParam
    // 0 and the start event.
    m_fSleepCountdown = float(m_dwSleepTimeout);
    m_fPowerOffCountdown = float(m_dwPowerOffTimeout);
    if (!m_bMonitorOffByApp) {
        SetIfOpen(m_hMonitorPowerTimerRestartEvent);
        return;
    }
    LogPrintf(g_Log, "PM: monitor power on\n");
    m_bRendering = TRUE;
    m_bMonitorOffByApp = FALSE;
    SendMessageA(m_hWnd, WM_USER, kMonitorSwitchedOn, 0);
    DXUtil::Timer(DXUtil::kTimerStart);
    m_pGlobalTimer->Resume();
    SetIfOpen(m_hMonitorPowerTimerStartEvent);
}

LRESULT CD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Wallpaper windows on the desktop take every message through HandleDesktopChildMessage.
    if (m_bDesktopChild)
        return HandleDesktopChildMessage(window, message, wParam, lParam);
    const bool fullScreen = !m_bWindowed;
    switch (message) {
    case WM_SETCURSOR:
        // Returning 1 keeps the default handling from setting the class cursor. In full screen the
        // cursor stays hidden unless wallpaper mode or the show-cursor setting keeps it.
        if (m_bRendering && m_bReady && fullScreen) {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            return 1;
        }
        break;
    case WM_NCHITTEST:
        // The whole full-screen window counts as client area, and sizing, moving and the keyboard
        // window menu are swallowed.
        if (fullScreen)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        if ((wParam == SC_SIZE || wParam == SC_MOVE || wParam == SC_KEYMENU) && fullScreen)
            return 1;
        if (wParam == SC_MONITORPOWER) {
            LogPrintf(g_Log, "SC_MONITORPOWER received.\n");
            // Any SC_MONITORPOWER command reaching the window ends the countdown. Where a time-out
            // is set and the manager's event is absent, the next PowerOffStep switches the monitor
            // off as this program's own.
            m_fPowerOffCountdown = -1;
        }
        break;
    case WM_MOUSEMOVE: {
        const POINT position{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The first move only records the position, and a WM_MOUSEMOVE at an unchanged position
        // does not count as input.
        const bool moved =
            m_bMousePositionKnown && (position.x != m_LastMousePosition.x || position.y != m_LastMousePosition.y);
        m_bMousePositionKnown = true;
        m_LastMousePosition = position;
        if (moved)
            OnUserInput();
        break;
    }
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserInput();
        break;
    case WM_POWERBROADCAST:
        return HandlePowerBroadcast(window, wParam, lParam);
    case WM_SIZE:
        // Only the main window inside a host's window is followed; AdvanceFrame picks up the new
        // size.
        if (window == m_hWnd && m_ulHostWindow != 0)
            m_bHostWindowResized = true;
        break;
    case WM_CLOSE:
        return CloseMainWindow(window);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CD3DApplication::HandlePowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case PBT_APMQUERYSUSPEND:
        // Suspend requests are always allowed.
        return TRUE;
    case PBT_APMRESUMESUSPEND:
        OnResumeFromSuspend();
        return TRUE;
    case PBT_POWERSETTINGCHANGE: {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        // Only a monitor-power setting with at least one data byte counts; a nonzero first byte
        // means on, and only a change is acted on. Every case except the first two also reaches
        // DefWindowProcA.
        if (setting == nullptr || !(setting->PowerSetting == GUID_MONITOR_POWER_ON) || setting->DataLength < 1)
            break;
        const bool on = setting->Data[0] != 0;
        if (on == m_bMonitorOn)
            break;
        LogPrintf(g_Log, on ? "PBT_POWERSETTINGCHANGE received: Monitor On\n"
                            : "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        SetMonitorOn(on);
        OnMonitorPowerChanged(on);
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(window, WM_POWERBROADCAST, wParam, lParam);
}

// The desktop's icons stay usable above a wallpaper window: it never takes the focus or the clicks.
LRESULT CD3DApplication::HandleDesktopChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCACTIVATE:
        return 0;
    case WM_PAINT:
        // Validating the area stops repeated WM_PAINT messages; the picture comes from the device.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        // Reporting the background as erased keeps the system from painting over the picture.
        return 1;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        // Every position change of the window keeps its z-order and does not activate it.
        if (lParam != 0)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        return 0;
    case WM_NCHITTEST:
        // Hit tests pass through to the window beneath in the same thread.
        return HTTRANSPARENT;
    case WM_CLOSE:
        return CloseMainWindow(window);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Cleans up before the window is destroyed, so the device goes while its window still stands. It
// clears the screensaver-running flag set at set-up, forgets m_hWnd only when it is the main
// window, and posts a quit with 0, which ends RunMessageLoop.
LRESULT CD3DApplication::CloseMainWindow(HWND window)
{
    Cleanup();
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
    DestroyWindow(window);
    if (window == m_hWnd)
        m_hWnd = nullptr;
    PostQuitMessage(0);
    return 0;
}

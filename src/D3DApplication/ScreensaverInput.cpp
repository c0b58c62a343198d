// What the screensaver does with input and window messages: the keyboard commands, and which keys, buttons,
// mouse moves and lost activation end it.
#include <exception>

#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "Diagnostics/Screenshot.h"
#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/Windows.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/ControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"

namespace {

// GetKeyState's pressed bits.
constexpr SHORT kKeyDownBits = SHORT(0xF000);
// How long a failed screenshot is told on the screen.
constexpr float kScreenshotNoticeSeconds = 4.0f;

// True when either Ctrl key is down; OnKeyOrButtonDown then skips the command list, so Ctrl
// combinations go straight to the camera check and the close test.
bool IsCtrlDown()
{
    return (GetKeyState(VK_LCONTROL) & kKeyDownBits) != 0 || (GetKeyState(VK_RCONTROL) & kKeyDownBits) != 0;
}

// Logs the title of the window that took the foreground, up to 2047 characters; no window or an
// empty title logs nothing.
void LogNewForegroundWindow()
{
    const HWND foreground = GetForegroundWindow();
    if (foreground == nullptr)
        return;
    char title[2048] = {};
    if (GetWindowTextA(foreground, title, 2047) > 0 && title[0] != '\0')
        LogPrintf(g_Log, "WM_ACTIVATE received. New foreground window: %s\n", title);
}

}  // namespace

// Until a device exists, the default procedure answers. Tray menu commands are handled and end
// here, while other messages go on to the base class, except the swallowed system commands and
// WM_SETCURSOR. A desktop-child window reacts only to WM_DESTROY.
LRESULT CScreensaverApp::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pd3dDevice == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // The tray menu's commands; an id it does not know is taken too. A change of compositing manager goes on
    // through the rest.
    if (m_bWallpaperMode && m_bWallpaperActive && message == WM_COMMAND && HIWORD(wParam) == 0) {
        HandleTrayCommand(LOWORD(wParam));
        return 0;
    }
    if (m_bWallpaperMode && m_bWallpaperActive && message == WM_DWMCOMPOSITIONCHANGED)
        OnCompositionChanged();
    if (!m_bDesktopChild) {
        switch (message) {
        case WM_DESTROY:
            RequestClose();
            break;
        case WM_ACTIVATEAPP:
            // Losing activation to another program ends the screensaver, but not an active
            // wallpaper.
            if (wParam == FALSE && !(m_bWallpaperMode && m_bWallpaperActive)) {
                LogNewForegroundWindow();
                RequestClose();
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
                SetCursor(nullptr);
            // Always TRUE, so the default procedure does not set the class cursor again.
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_bWallpaperMode)
                OnKeyOrButtonDown(window, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(window, message, wParam, lParam);
            break;
        case WM_USER:
            OnMonitorPowerMessage(window, message, wParam, lParam);
            break;
        default:
            break;
        }
    } else if (message == WM_DESTROY) {
        RequestClose();
    }
    // The reload message id must be nonzero, so an unset id never matches message 0.
    if (message == m_uReloadMessage && m_uReloadMessage != 0) {
        // Toggles of this pass are newer than what the files hold.
        SaveTrayChanges();
        ReadSettings();
        ReadAutorun();
    }
    return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
}

// Tried in order: the command list (not while Ctrl is down), then a key of the controlled camera;
// input before the first frame is ignored, PrintScreen and an active wallpaper do not close, and
// anything else does. A command returning false lets the input fall through to the close.
bool CScreensaverApp::OnKeyOrButtonDown(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (!IsCtrlDown()) {
        for (const TCommandInfo& command : m_Commands)
            if (command.key == wParam && command.message == message && command.handler(command.argument))
                return true;
    }
    if (m_pMainScene != nullptr) {
        Camera* camera = m_pMainScene->GetCurrentCamera();
        auto* controlled = dynamic_cast<CControlledCamera*>(camera);
        if (controlled != nullptr && camera->GetName() == "ControlledCamera" && controlled->IsCameraKey(int(wParam)))
            return true;
    }
    if (!m_bFirstFrameRendered)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && m_bWallpaperActive)
        return false;
    RequestClose();
    return false;
}

// The first reported position is remembered, and any later move to another point closes, so going
// from (100,200) to (101,200) ends it. DisableOnMouseActivate or an active wallpaper keeps it
// open.
bool CScreensaverApp::OnMouseMove(HWND, UINT, WPARAM, LPARAM lParam)
{
    if (!m_bFirstFrameRendered)
        return true;
    if (GetIntSetting("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperActive))
        return false;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (m_nFirstMouseX == -1)
        m_nFirstMouseX = x;
    if (m_nFirstMouseY == -1)
        m_nFirstMouseY = y;
    if (x != m_nFirstMouseX || y != m_nFirstMouseY) {
        RequestClose();
    } else {
        m_nFirstMouseX = x;
        m_nFirstMouseY = y;
    }
    return false;
}

// A nonzero wParam is read as the monitor going off: sounds and music go silent, and return to
// their full share when it comes back on.
bool CScreensaverApp::OnMonitorPowerMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
    const bool monitorOff = wParam != 0;
    SetSoundsVolume(monitorOff ? 0 : 100, false);
    m_fMusicShare = monitorOff ? 0.0f : 1.0f;
    if (m_pMusicPlayer != nullptr)
        m_pMusicPlayer->SetMusicVolume(MusicVolumeAt(m_fMusicShare));
    return false;
}

// F1 picks the first camera met in ForEachObject's order whose name sorts at or after "Camera01",
// so "Camera02" or "Dolly" qualify too; with none, the current camera is set to null. F2 wraps the
// current camera in the controlled one.
bool CScreensaverApp::OnCameraKey(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_KEYDOWN || m_pMainScene == nullptr)
        return false;
    if (wParam == VK_F1) {
        Camera* first = nullptr;
        m_pMainScene->ForEachObject(".*", [&first](Object* object) {
            if (first == nullptr && object->GetType() == Object::kCamera && object->GetName() >= "Camera01")
                first = static_cast<Camera*>(object);
        });
        m_pMainScene->SetCurrentCamera(first);
        return true;
    }
    if (wParam == VK_F2) {
        m_pMainScene->SetCurrentCamera(CControlledCamera::GetInstance(m_pMainScene->GetCurrentCamera()));
        return true;
    }
    return false;
}

// With tuning control on, every message is taken; Escape saves changed values to values.txt, asks
// for close, and is still passed to the panel.
bool CScreensaverApp::OnTuningKey(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (m_Tuning.GetValueRef("EnableControl") <= 0.0f)
        return false;
    if (message != WM_KEYDOWN)
        return true;
    if (wParam == VK_ESCAPE) {
        if (m_Tuning.IsModified())
            m_Tuning.Save("values.txt");
        RequestClose();
    }
    m_Tuning.OnKey(unsigned(wParam));
    return true;
}

// True means handled and stops OnKeyOrButtonDown; 'S' returns false so the close follows, with its
// flags asking for a device reset and the settings window after exit.
bool CScreensaverApp::ExecuteCommand(uint32_t key)
{
    switch (key) {
    case 'F':
        if (m_bFPSCommandOff)
            return false;
        m_bShowFPS = m_bShowFPS != 0 ? 0 : 1;
        m_bShowFPSChanged = true;
        return true;
    case 'M':
        ToggleSoundsMute();
        if (m_pMusicPlayer != nullptr)
            m_pMusicPlayer->ToggleMute();
        return true;
    case 'P':
        TakeScreenshot();
        return true;
    case 'S':
        m_bResetDeviceOnExit = true;
        m_bOpenSettingsAfterExit = true;
        return false;
    case 'W':
        return ToggleWidescreenEmulation();
    case VK_F1:
        DrawCommandHelp();
        return true;
    case VK_F9:
        // F9 only consumes the key, so it does not close the screensaver.
        return true;
    default:
        return false;
    }
}

// The global clock is paused for the capture, so scene time does not jump by its length. Only
// std::exception is caught, and the notice's position is scaled and cut to whole pixels.
void CScreensaverApp::TakeScreenshot()
{
    // A picture that cannot be made or saved is logged and said on the screen; the screensaver and its clock
    // go on.
    m_pGlobalTimer->Pause();
    try {
        Screenshot(m_dwCurrentAdapter, m_bMultiMonitor, m_pd3dDevice, m_strProductName.c_str(), nullptr);
    } catch (const std::exception& error) {
        LogPrintf(g_Log, "Screenshot failed: %s\n", error.what());
        CScreenMessageList::GetInstance().Add(GetLocalizedText("The screenshot could not be saved."),
                                              float(int(37.0f * m_fScaleX)), float(int(700.0f * m_fScaleY)),
                                              m_TextColor, m_fFontScale, 0.0f, kScreenshotNoticeSeconds);
    }
    m_pGlobalTimer->Resume();
}

// Refused on widescreen monitors, while the tuning panel's draw switch is on, or when the box is
// forced. Every camera in the scene gets the new aspect, and the change is marked for
// StoreToggledSettings.
bool CScreensaverApp::ToggleWidescreenEmulation()
{
    if (m_bWidescreenMonitor || m_Tuning.GetValueRef("Tuning.EnableDraw") >= 0.5f || m_bEmulationForced)
        return false;
    m_bWidescreenEmulation = !m_bWidescreenEmulation;
    m_fPictureAspect = m_bWidescreenEmulation ? m_fEmulatedAspect : GetMonitorAspectRatio();
    if (m_pMainScene != nullptr) {
        const float aspect = m_fPictureAspect;
        m_pMainScene->ForEachObject(".*", [aspect](Object* object) {
            if (object->GetType() == Object::kCamera)
                static_cast<Camera*>(object)->SetAspect(aspect);
        });
    }
    m_bWidescreenChanged = true;
    return true;
}

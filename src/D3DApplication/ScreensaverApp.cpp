/*
 * Builds the shell's starting state from the command line, the primary monitor and the maker's
 * registry switches, and implements the shell's small interface callbacks. The constructor turns
 * wallpaper mode on for "/w", which caps the frame rate and drops any host window. With "/a" as
 * well, it writes the autostart entry once. The destructor detaches the process-wide loader hooks.
 * Loading progress keeps the window's messages flowing, and a close met there ends the loading.
 */
#include <algorithm>
#include <cstdlib>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Win32/InstanceChannel.h"
#include "Platform/Win32/Sync.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Monitors.h"
#include "Sound/MusicPlayer.h"
#include "Platform/Registry/Registry.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/SystemHelpers.h"

#ifndef QUILLMERE_VERSION_TEXT
#define QUILLMERE_VERSION_TEXT ""
#endif

namespace {

// The maker switches and GetSettingsKey both build on this key under HKEY_LOCAL_MACHINE.
constexpr const char* kMakerKey = "Software\\Vantorel";

// A REG_SZ switch of the maker's products; false when it cannot be read.
bool ReadMakerSwitch(const char* name, std::string* text)
{
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true));
}

SIZE PrimaryScreenSize()
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // The origin with MONITOR_DEFAULTTOPRIMARY picks the primary monitor; a failed query gives a
    // size of 0 by 0.
    if (!GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
        return SIZE{0, 0};
    return SIZE{info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
}

}  // namespace

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_strProductName("Simple"), m_strProductTitle("Simple 3D Screensaver"),
      m_strProductKey("simple"), m_strVersion(QUILLMERE_VERSION_TEXT), m_TextColor(), m_fFontScale(1.0f),
      m_pMainScene(nullptr), m_bSplashFade(true), m_pMusicPlayer(nullptr), m_bMusicPending(true), m_bMusicOn(false),
      m_bSoundsPending(true), m_bSoundsOn(false), m_bSoundsMutedByStop(false), m_bMusicMutedByStop(false),
      m_bSoundsInWallpaper(true), m_bMusicInWallpaper(true), m_fGamma(1.0f), m_bShowFPS(0), m_bShowFPSChanged(false),
      m_bWidescreenChanged(false), m_pStateManager(nullptr), m_LocalTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_bWidescreenMonitor(false), m_bFPSCommandOff(true), m_nLoadingStep(0), m_nLoadingTotal(0),
      m_fPictureAspect(4.0f / 3.0f), m_bWidescreenEmulation(false), m_fEmulatedAspect(1.6f),
      m_bEmulationForced(false), m_FullViewport{}, m_EmulatedViewport{}, m_fFontFactor640(1.5f),
      m_fFontFactor800(1.35f), m_fFontFactor1024(1.2f), m_fFontFactor1280(1.1f), m_ClearColor(0xFF000000),
      m_bFirstFrameRendered(false), m_bFullSizeTextures(1), m_bOpenSettingsAfterExit(false), m_uReloadMessage(0),
      m_nFirstMouseX(-1), m_nFirstMouseY(-1), m_nFrames(0), m_fLowestFPS(0), m_fHighestFPS(0), m_fFirstFrameTime(0),
      m_hTrayMenuWnd(nullptr), m_uTaskbarCreatedMessage(0), m_bRunAtStartup(false), m_bRunAtStartupChanged(false)
{
    m_strCommandLine = commandLine;
    // A plain substring search: "/w" anywhere in the line turns wallpaper mode on.
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    m_bAutorunSwitch = commandLine.find("/a") != std::string::npos;

    const SIZE screen = PrimaryScreenSize();
    m_dwCreationWidth = DWORD(screen.cx);
    m_dwCreationHeight = DWORD(screen.cy);
    if (m_bWallpaperMode)
        m_fFrameLimit = 25.0f;
    // The wallpaper has its own window on the desktop; a host's window is for the screensaver only.
    if (m_bWallpaperMode)
        m_ulHostWindow = 0;

    std::string text;
    // The FPS command stays off in wallpaper mode, and otherwise unless EnableShowFPS reads
    // exactly "1".
    m_bFPSCommandOff = m_bWallpaperMode || !ReadMakerSwitch("EnableShowFPS", &text) || text != "1";
    text.clear();
    // m_bVSync keeps the framework's value when EnableVSync is missing.
    if (ReadMakerSwitch("EnableVSync", &text))
        m_bVSync = text == "1";

    // The flags are raised only for WriteAutorun, which writes when the state changed, and are
    // then lowered again so no change stays pending.
    if (m_bWallpaperMode && m_bAutorunSwitch) {
        m_bRunAtStartup = true;
        m_bRunAtStartupChanged = true;
        WriteAutorun();
        m_bRunAtStartup = false;
        m_bRunAtStartupChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp()
{
    // The loaders keep process-wide pointers to this object's interfaces.
    if (Map::GetTextureSizeModifier() == this)
        Map::SetTextureSizeModifier(nullptr);
    // Cleared unconditionally, unlike the texture hook, which is cleared only while it still
    // points at this object.
    SoundObject::SetLoadingProgressHandler(nullptr);
    // A settings window the tray opened stays open.
    if (m_hSettingsProcess != nullptr)
        CloseHandle(m_hSettingsProcess);
}

void CScreensaverApp::OnValueChanged(const std::string&, float) {}

int CScreensaverApp::OnLoadingProgress(int, int)
{
    // Each callback draws one loading step; the progress counts are not used.
    DrawLoadingScreen(1);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // EndLoadingOnClose does not return, so a WM_CLOSE is never dispatched here.
        if (message.message == WM_CLOSE)
            EndLoadingOnClose();
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

void CScreensaverApp::ModifyTextureSize(const std::string&, UINT& width, UINT& height)
{
    // A nonzero setting keeps the loader's size; zero halves each side, so 1024 by 1 becomes 512
    // by 1.
    if (m_bFullSizeTextures != 0)
        return;
    // A side of one texel stays one texel: a texture cannot be made with a side of 0.
    width = std::max(width >> 1, 1u);
    height = std::max(height >> 1, 1u);
}

const std::string& CScreensaverApp::GetModeTitle() const
{
    return m_bWallpaperMode ? m_strWallpaperTitle : m_strProductTitle;
}

std::string CScreensaverApp::GetSettingsKey() const
{
    return std::string(kMakerKey) + "\\" + m_strProductTitle;
}

void CScreensaverApp::RequestClose()
{
    // Rendering is switched off at once, while the close arrives later through the message queue
    // because PostMessage does not wait.
    m_bRendering = FALSE;
    PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

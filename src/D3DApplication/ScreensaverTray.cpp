// The wallpaper's tray menu and its commands: start, stop, restart, sounds and music, the settings,
// autostart and exit; its balloons, and the stops that changes of the desktop cause.
#include <utility>

#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Registry/Registry.h"
#include "Graphics/Icons.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/SessionBus.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/TextTable.h"

namespace {

// The icon's pixels with their opacity: from the image's alpha, or from its mask when it has no alpha.
std::vector<uint32_t> TrayIconPixels(const TIconImage& image)
{
    bool hasAlpha = false;
    for (const DWORD color : image.colors)
        hasAlpha = hasAlpha || (color >> 24) != 0;
    std::vector<uint32_t> pixels;
    for (size_t i = 0; i < image.colors.size(); ++i) {
        const bool shown = hasAlpha || i >= image.andMask.size() || image.andMask[i] == 0;
        pixels.push_back(hasAlpha ? image.colors[i] : (image.colors[i] & 0x00FFFFFFu) | (shown ? 0xFF000000u : 0u));
    }
    return pixels;
}

}  // namespace

std::vector<STrayMenuItem> CScreensaverApp::BuildTrayMenu()
{
    const auto item = [this](const char* text, UINT id) { return STrayMenuItem{GetLocalizedText(text), id}; };
    const auto check = [&item](const char* text, UINT id, bool checked) {
        STrayMenuItem entry = item(text, id);
        entry.checkable = true;
        entry.checked = checked;
        return entry;
    };
    const STrayMenuItem separator;
    std::vector<STrayMenuItem> menu;
    menu.push_back(item("Start", kTrayStart));
    menu.back().enabled = !m_bRendering;
    menu.push_back(item("Stop", kTrayStop));
    menu.back().enabled = m_bRendering != FALSE;
    menu.push_back(separator);
    menu.push_back(item("Restart", kTrayRestart));
    menu.push_back(separator);
    if (m_bSoundsInWallpaper)
        menu.push_back(
            check("Enable sounds", kTraySounds, m_pTraySound != nullptr && m_pTraySound->IsSoundsInWallpaper()));
    if (m_bMusicInWallpaper)
        menu.push_back(
            check("Enable music", kTrayMusic, m_pTraySound != nullptr && m_pTraySound->IsMusicInWallpaper()));
    menu.push_back(separator);
    menu.push_back(item("Settings...", kTraySettings));
    menu.push_back(separator);
    menu.push_back(check("Start with the desktop session", kTrayRunAtStartup, m_bRunAtStartup));
    menu.push_back(separator);
    menu.push_back(item("Exit", kTrayExit));
    return menu;
}

void CScreensaverApp::AddTrayIcon()
{
    // Trays live on the session bus; the start said once that there is none.
    if (!Platform::HasSessionBus())
        return;
    Platform::TrayIcon::SDescription description;
    description.id = m_strProductKey;
    description.title = m_strWallpaperTitle;
    description.iconName = m_strProductKey;
    // Every size the program carries: each tray takes the one that fits its panel.
    for (const TIconImage& image : LoadIconImages(g_hInstance, MAKEINTRESOURCE(100)))
        description.icons.push_back({image.width, image.height, TrayIconPixels(image)});
    std::string error;
    m_pTrayIcon = Platform::TrayIcon::Create(
        description, [this] { return BuildTrayMenu(); },
        [this](unsigned id) { PostMessageA(m_hWnd, WM_COMMAND, WPARAM(id), 0); }, error);
    if (!error.empty())
        LogPrintf(g_Log, "Tray icon: %s\n", error.c_str());
}

bool CScreensaverApp::HandleTrayCommand(UINT id)
{
    // Clicks reach the window some time after the tray sent them, and several may wait at once: a Start or
    // Stop for a state that has changed meanwhile is not carried out, since a second Stop would unmute what
    // the first muted.
    switch (id) {
    case kTrayExit:
        m_bClosingFromTray = true;
        RequestClose();
        return true;
    case kTrayStart:
        if (!m_bRendering)
            StartWallpaper();
        return true;
    case kTrayStop:
        if (m_bRendering)
            StopWallpaper();
        return true;
    case kTraySettings:
        StartSettingsProgram();
        return true;
    case kTrayRunAtStartup:
        m_bRunAtStartup = !m_bRunAtStartup;
        m_bRunAtStartupChanged = true;
        m_bAutorunWritePending = true;
        return true;
    case kTrayRestart:
        RestartApplication();
        return true;
    case kTraySounds:
        if (m_pTraySound != nullptr)
            m_pTraySound->ToggleSoundsInWallpaper();
        return true;
    case kTrayMusic:
        if (m_pTraySound != nullptr)
            m_pTraySound->ToggleMusicInWallpaper();
        return true;
    default:
        return false;
    }
}

void CScreensaverApp::SaveTrayChanges()
{
    if (std::exchange(m_bAutorunWritePending, false))
        WriteAutorun();
    for (const char* name : std::exchange(m_PendingSwitchWrites, {}))
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), name, GetIntSetting(name) > 0 ? "2: 1" : "2: 0",
                            true);
}

void CScreensaverApp::StopWallpaper()
{
    m_bRendering = FALSE;
    // The desktop's picture and its windows are both the wallpaper's here, not one or the other: the user's
    // picture comes back behind the windows, which go.
    if (m_pDesktopWallpaper != nullptr && m_pDesktopWallpaper->IsInitialized())
        m_pDesktopWallpaper->RestoreSavedWallpaper();
    if (m_bDesktopChild) {
        ShowWallpaperWindows(false);
        RestoreDesktopWallpaper();
    }
    if (m_pTraySound != nullptr && m_bSoundsOn && m_pTraySound->IsSoundsInWallpaper()) {
        ToggleSoundsMute();
        m_bSoundsMutedByStop = true;
    }
    if (m_pTraySound != nullptr && m_pMusicPlayer != nullptr && m_pTraySound->IsMusicInWallpaper()) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByStop = true;
    }
    PauseSound();
}

void CScreensaverApp::StartWallpaper()
{
    const bool composited = Platform::Desktop::IsCompositionEnabled();
    LogPrintf(g_Log, "Start wallpaper: composition %s\n", composited ? "Enabled" : "Disabled");
    const bool resized = HasDesktopModeChanged();
    // A compositing manager that came or went since the start changes how the desktop's picture is kept: a
    // new process sets the wallpaper up for the desktop as it is now.
    if (resized || (m_bDesktopChild && composited != m_bComposited)) {
        RestartApplication();
    } else {
        m_pGlobalTimer->SetTime(float(m_pGlobalTimer->GetTime()));
        m_bRendering = TRUE;
        if (m_pDesktopWallpaper != nullptr && m_pDesktopWallpaper->IsInitialized()) {
            // The user may have chosen another picture while the wallpaper stood still: that one comes back
            // later.
            m_pDesktopWallpaper->SaveDesktopWallpaper();
            m_pDesktopWallpaper->ApplyBackgroundPicture();
            m_pDesktopWallpaper->SetKeyColour();
        }
        // Neither a picture chosen while the wallpaper stood still nor its own picture is a change made while
        // it runs: the watch starts from what the desktop shows now.
        if (m_hWallpaperChangeEvent)
            m_strLastWallpaper = Platform::Desktop::DescribeDesktopPicture();
        if (m_bDesktopChild)
            ShowWallpaperWindows(true);
    }
    if (m_pTraySound != nullptr && m_bSoundsOn && m_pTraySound->IsSoundsInWallpaper() && m_bSoundsMutedByStop) {
        ToggleSoundsMute();
        m_bSoundsMutedByStop = false;
    }
    if (m_pTraySound != nullptr && m_pMusicPlayer != nullptr && m_pTraySound->IsMusicInWallpaper() &&
        m_bMusicMutedByStop) {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMutedByStop = false;
    }
    ResumeSound();
}

void CScreensaverApp::ShowBalloon(const std::string& text, float seconds)
{
    // Translations come in the language's code page (chosen by the first translation); the desktop takes UTF-8.
    const std::string translated = GetLocalizedText(text);
    const std::string body = CodepageToUtf8(translated.c_str(), GetLanguageTable().GetCodepage());
    const int milliseconds = int(seconds * 1000.0f);
    if (!m_pTrayIcon) {
        LogPrintf(g_Log, "Balloon not shown (no session bus): %s\n", body.c_str());
        return;
    }
    m_pTrayIcon->ShowBalloon(m_strWallpaperTitle, body, milliseconds, [body](const std::string& reason) {
        LogPrintf(g_Log, "Balloon not shown (%s): %s\n", reason.c_str(), body.c_str());
    });
}

bool CScreensaverApp::CheckWallpaperChanged()
{
    if (!m_hWallpaperChangeEvent || !m_hWallpaperChangeEvent->TakePictureChange())
        return false;
    std::string current = Platform::Desktop::DescribeDesktopPicture();
    const bool changed = current != m_strLastWallpaper;
    m_strLastWallpaper = std::move(current);
    return changed;
}

void CScreensaverApp::OnCompositionChanged()
{
    LogPrintf(g_Log, "WM_DWMCOMPOSITIONCHANGED\n");
    ShowBalloon("Wallpaper has been stopped.", 3.0f);
    m_bRendering = FALSE;
    ShowWallpaperWindows(false);
    RestoreDesktopWallpaper();
    // With its windows gone the desktop shows the user's own picture.
    if (m_pDesktopWallpaper != nullptr && m_pDesktopWallpaper->IsInitialized())
        m_pDesktopWallpaper->RestoreSavedWallpaper();
}

// The screensaver's device objects: set-up with the scene and the sounds, the frame with its overlay texts,
// widescreen emulation and gamma, and the clean-up that stores what the user toggled.
#include <algorithm>
#include <cstdlib>

#include "D3DApplication/D3DAppInternal.h"
#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/ScreensaverLayout.h"
#include "Effects/EffectManager.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Scene/Model/Mesh.h"
#include "Utils/TuningControl/PanelTextBatch.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Win32/InstanceChannel.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Windows.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

namespace {

// Registry key, read under HKEY_LOCAL_MACHINE, that holds the two switches this file reads there:
// EnableVideoRecording and CustomFPSLimit.
constexpr const char* kMakerKey = "Software\\Vantorel";

// True only when the named string value could be read from that key; callers treat a failed read
// as the option not being set.
bool ReadMakerText(const char* name, std::string* value)
{
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true));
}

// The tuning panel's texts go into the frame's cached text; its row backgrounds are drawn at once, so that
// the texts, drawn at the end of the frame, stand on them.
class CPanelBatch : public IPanelTextBatch {
public:
    // Keeps a reference to the frame's text and the bare device pointer; the batch lives only for
    // one DrawTuningPanel call, during which both stay valid.
    CPanelBatch(CachedText& text, IDirect3DDevice9* device) : m_Text(text), m_pDevice(device) {}

    int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) override
    {
        // Colours arrive as D3DCOLORVALUE and are copied channel by channel into the D3DXCOLOR the
        // cached text takes; the cached text's return value is passed back to the panel.
        return m_Text.AddText(text, x, y, D3DXCOLOR(colour.r, colour.g, colour.b, colour.a), scale);
    }
    void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE& colour) override
    {
        const RECT rect{left, top, right, bottom};
        // Drawn now, untextured, blended by source alpha over what the target already holds, so a
        // row colour with alpha 0.5 lets half of the scene show through.
        DXUtil::DrawTexturedRect(m_pDevice, &rect, nullptr, 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                                 D3DXCOLOR(colour.r, colour.g, colour.b, colour.a));
    }
    // Without a font the panel gets a line height of 0.
    int GetLineHeight() const override { return m_Text.GetFont() ? m_Text.GetFont()->GetLineHeight() : 0; }

private:
    CachedText& m_Text;
    IDirect3DDevice9* m_pDevice;
};

}  // namespace

// Fits a centred box of the emulated aspect into the viewport, with bars on the two sides that are
// too long. Example: 1280x1024 on a 5:4 monitor (1.25) emulating 16:9 gives pixelAspect =
// 1.25*1024/1280 = 1; 1.778 > 1.25, so boxHeight = 1280/1.778 = 720 and Y = (1024-720)/2 = 152.
// Fields not set below keep the full viewport's values from the copy in the initialiser.
SWidescreenGeometry ComputeWidescreenGeometry(const D3DVIEWPORT9& full, float monitorAspect, float emulatedAspect)
{
    SWidescreenGeometry geometry{full, emulatedAspect, false};
    const float width = float(full.Width);
    const float height = float(full.Height);
    // A viewport more than three times as wide as tall always gets a 3:1 box and is marked forced,
    // whatever aspect was asked for; since 3 is then below width/height, the else branch narrows
    // it.
    if (width / height > 3.0f) {
        geometry.emulatedAspect = 3.0f;
        geometry.forced = true;
    }
    // The monitor's width-to-height ratio for one pixel: 1 when the monitor aspect equals the
    // viewport's pixel ratio, above 1 when pixels are shown wider than tall.
    const float pixelAspect = monitorAspect * height / width;
    // The emulated picture is wider than the viewport: full width, height cut, bars above and
    // below.
    if (geometry.emulatedAspect > width / height) {
        const DWORD boxHeight = DWORD(width / geometry.emulatedAspect * pixelAspect);
        geometry.emulatedViewport.Y = full.Y + DWORD((height - float(boxHeight)) * 0.5f);
        geometry.emulatedViewport.Height = boxHeight;
    } else {
        // Otherwise full height, width cut: 1920x1080 on a 16:9 monitor emulating 4:3 gives
        // boxWidth = 1080*1.333 = 1440 and X = (1920-1440)/2 = 240.
        const DWORD boxWidth = DWORD(height * geometry.emulatedAspect / pixelAspect);
        geometry.emulatedViewport.X = full.X + DWORD((width - float(boxWidth)) * 0.5f);
        geometry.emulatedViewport.Width = boxWidth;
    }
    return geometry;
}

// Takes the leading decimal integer as strtol reads it: "60fps" gives 60, "0" or "-5" gives the
// refresh rate, and text with no digits at its start returns false with `limit` untouched.
bool ParseCustomFrameLimit(const std::string& text, float refreshRate, float* limit)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const long number = std::strtol(start, &end, 10);
    if (end == start)
        return false;
    *limit = number > 0 ? float(number) : refreshRate;
    return true;
}

// Maps the 0-100 setting linearly onto 0.5-1.5, so 50 gives 1.0, 30 gives 0.8 and 100 gives 1.5.
float GammaFromPercent(int percent)
{
    return float(percent) / 100.0f + 0.5f;
}

// Picks the factor of the smallest width bracket the width fits, bounds included: 800 gives
// factor800, 801 gives factor1024, and anything over 1280 gives 1.0.
float FontFactorForWidth(DWORD width, float factor640, float factor800, float factor1024, float factor1280)
{
    if (width <= 640)
        return factor640;
    if (width <= 800)
        return factor800;
    if (width <= 1024)
        return factor1024;
    return width <= 1280 ? factor1280 : 1.0f;
}

// Turns the MonitorAspectRatio choice into width/height: 0 is 5:4, 1 is 4:3, 2 is 16:9, 3 is
// 16:10, 5 is 7:3; 4 takes the current adapter's desktop mode, its index held below kMaxAdapters,
// and both a zero desktop height and any unlisted choice fall back to the current
// m_fPictureAspect.
float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (GetIntSetting("MonitorAspectRatio")) {
    case 0:
        return 1.25f;
    case 1:
        return 4.0f / 3.0f;
    case 2:
        return 16.0f / 9.0f;
    case 3:
        return 1.6f;
    case 4: {
        const D3DDISPLAYMODE& desktop = m_Adapters[std::min(m_dwCurrentAdapter, kMaxAdapters - 1)].desktopMode;
        return desktop.Height != 0 ? float(desktop.Width) / float(desktop.Height) : m_fPictureAspect;
    }
    case 5:
        return 7.0f / 3.0f;
    default:
        return m_fPictureAspect;
    }
}

// Needs the device's viewport and must run before AddCommands, which reads m_bWidescreenMonitor.
// m_fEmulatedAspect goes in and may come back as 3 when the viewport forces it.
void CScreensaverApp::SetUpWidescreen()
{
    m_pd3dDevice->GetViewport(&m_FullViewport);
    const SWidescreenGeometry geometry =
        ComputeWidescreenGeometry(m_FullViewport, GetMonitorAspectRatio(), m_fEmulatedAspect);
    m_EmulatedViewport = geometry.emulatedViewport;
    m_fEmulatedAspect = geometry.emulatedAspect;
    m_bEmulationForced = geometry.forced;

    m_bWidescreenEmulation = false;
    // Emulation starts on only outside wallpaper mode with WidescreenMode set, for the 5:4 and 4:3
    // choices, or for the desktop choice when the CurMonitor adapter's desktop is narrower than
    // 1.59, so a 16:10 desktop at 1.6 leaves it off.
    if (!m_bWallpaperMode && GetIntSetting("WidescreenMode") != 0) {
        const int aspectChoice = GetIntSetting("MonitorAspectRatio");
        const D3DDISPLAYMODE& desktop =
            m_Adapters[std::min(DWORD(GetIntSetting("CurMonitor")), kMaxAdapters - 1)].desktopMode;
        const bool narrowDesktop = desktop.Height != 0 && float(desktop.Width) / float(desktop.Height) < 1.59f;
        m_bWidescreenEmulation = aspectChoice == 0 || aspectChoice == 1 || (aspectChoice == 4 && narrowDesktop);
    }
    // Cameras get the emulated aspect when the box is in use for either reason, otherwise the
    // monitor's.
    m_fPictureAspect = m_bWidescreenEmulation || m_bEmulationForced ? m_fEmulatedAspect : GetMonitorAspectRatio();
    // 16:10 (1.6) and wider counts as widescreen: such monitors get no W command, and
    // ToggleWidescreenEmulation refuses.
    m_bWidescreenMonitor = double(GetMonitorAspectRatio()) > 1.599999;
}

// Uses the new size already held in m_d3dsdBackBuffer and the m_fEmulatedAspect SetUpWidescreen
// left; the font scale follows the new size last.
void CScreensaverApp::OnBackBufferResized()
{
    // The picture fills the new size; whether widescreen emulation is on stays as it is.
    m_FullViewport = {0, 0, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, 0.0f, 1.0f};
    m_EmulatedViewport =
        ComputeWidescreenGeometry(m_FullViewport, GetMonitorAspectRatio(), m_fEmulatedAspect).emulatedViewport;
    UpdateFontScale();
}

void CScreensaverApp::SetUpGamma()
{
    const int percent = GetIntSetting("GammaControl");
    m_fGamma = GammaFromPercent(percent);
    if (percent == 50)
        return;
    DXUtil::SetGammaRamp(m_pd3dDevice, m_fGamma <= 1.0f ? DXUtil::GammaScale : DXUtil::GammaPower, m_fGamma);
}

// Each key is bound to WM_KEYDOWN and passes its own key code as the argument, so ExecuteCommand's
// switch picks the action. The list order is the order OnKeyOrButtonDown tries them in.
void CScreensaverApp::AddCommands()
{
    const auto add = [this](uint32_t key, const char* label, const char* description) {
        AddCommand(
            key, WM_KEYDOWN, label, GetLocalizedText(description),
            [this](int argument) { return ExecuteCommand(uint32_t(argument)); }, int32_t(key));
    };
    add(VK_F1, "F1", "- Help");
    if (!m_bWidescreenMonitor)
        add('W', "W", "- Widescreen emulation");
    if (!m_bFPSCommandOff)
        add('F', "F", "- Show FPS");
    add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    std::string recording;
    // F9 is listed only when EnableVideoRecording is exactly "1"; its case in ExecuteCommand only
    // consumes the key.
    if (ReadMakerText("EnableVideoRecording", &recording) && recording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");
}

// Not in wallpaper mode; with the value missing or not starting with a number, m_fFrameLimit keeps
// what it had.
void CScreensaverApp::ApplyCustomFrameLimit()
{
    std::string text;
    if (m_bWallpaperMode || !ReadMakerText("CustomFPSLimit", &text))
        return;
    float limit = 0.0f;
    if (ParseCustomFrameLimit(text, m_fRefreshRate, &limit))
        m_fFrameLimit = limit;
}

void CScreensaverApp::BeginWallpaperOutput()
{
    // The wallpaper's own picture goes up before the setting is read, so that it is not taken for the user's.
    if (m_pDesktopWallpaper != nullptr && m_pDesktopWallpaper->IsInitialized())
        m_pDesktopWallpaper->ApplyBackgroundPicture();
    ReadAutorun();
    AddTrayIcon();
    // Taken after the wallpaper's own picture went up, so the stored description is that
    // picture's.
    m_strLastWallpaper = Platform::Desktop::DescribeDesktopPicture();
    m_hWallpaperChangeEvent = std::make_unique<Platform::Desktop::DesktopWatch>();
}

// Order matters: SetUpWidescreen precedes AddCommands, InitFont precedes handing its font to
// m_Text, and a load cancelled by EndLoadingOnClose still returns 0, with rendering stopped and
// WM_CLOSE posted, so the close goes through the window's own message path.
HRESULT CScreensaverApp::InitDeviceObjects()
{
    CDebugInfo* debugInfo = CDebugInfo::GetInstance();
    m_Tuning.Register3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                       [debugInfo](float x, float y, float lineHeight) {
                           debugInfo->SetTextArea(int32_t(x), int32_t(y), int32_t(lineHeight));
                       });
    m_Tuning.Register("Debug.VectorsLength", [](float length) { Mesh::SetDebugNormalLength(length); });
    // The tuning file names a clock speed for debugging; the frame clock is not tunable in this program, so the
    // value is taken and left unused.
    m_Tuning.Register("Debug.TimerSpeed", [](float) {});
    m_Tuning.DefineValue(-0.00001f, "MultipassDepthBias");
    m_Tuning.Register("MultipassDepthBias", [](float bias) { SetMultipassDepthBias(bias); });
    // Loading progress reported by sounds comes back to this object.
    SoundObject::SetLoadingProgressHandler(this);

    SetUpWidescreen();
    InitFont();
    m_Text.SetFont(m_pCurrentFont);
    m_pStateManager = CDeviceStateManager::GetInstance();
    SetUpGamma();
    // GraphicsQuality, when stored as an integer, wins: 2 or more means full-size textures;
    // without it, HighQualityTextures is taken as it is.
    m_bFullSizeTextures = m_Settings.Exists("GraphicsQuality", CSettingsTree::TValue::kInt)
                              ? int(GetIntSetting("GraphicsQuality") >= 2)
                              : GetIntSetting("HighQualityTextures");
    Map::SetTextureSizeModifier(this);
    // The cursor is hidden only for a full-screen screensaver not told to show it; WM_SETCURSOR in
    // HandleWindowMessage keeps it hidden.
    if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
        SetCursor(nullptr);
    ApplyTextureFiltering();
    AddCommands();
    ApplyCustomFrameLimit();
    if (m_bWallpaperMode && m_bWallpaperActive)
        BeginWallpaperOutput();

    // The splash target is optional: when it cannot be set up at the back-buffer size it is
    // deleted and left null, and loading goes on without it.
    if (m_bSplashFade) {
        m_pSplashTarget = new CRenderToTexture();
        if (FAILED(m_pSplashTarget->Init(m_pd3dDevice, false, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height,
                                         D3DFMT_UNKNOWN, nullptr))) {
            delete m_pSplashTarget;
            m_pSplashTarget = nullptr;
        }
    }
    try {
        LoadScene();
        // Sounds and music are set up only when one of them is pending; in wallpaper mode they are
        // muted afterwards.
        if (m_bSoundsPending || m_bMusicPending) {
            LogPrintf(g_Log, "Sound initialization...\n");
            InitSounds();
            LogPrintf(g_Log, "Sound initialization completed\n");
        }
        if (m_bWallpaperMode)
            MuteSoundsForWallpaper();
    } catch (const CLoadingCancelled&) {
        LogPrintf(g_Log, "Closed while loading\n");
        m_bRendering = FALSE;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        return 0;
    }
    m_bShowFPS = !m_bFPSCommandOff && GetIntSetting("ShowFPS") != 0 ? 1 : 0;
    // A step count different from the total is logged with its difference: 95 of 100 logs diff.
    // -5.
    if (m_nLoadingStep != m_nLoadingTotal)
        LogPrintf(g_Log, "Loading index: %u of %u (diff. %i)\n", unsigned(m_nLoadingStep), unsigned(m_nLoadingTotal),
                  m_nLoadingStep - m_nLoadingTotal);
    DrawLoadingScreen(100000);
    return 0;
}

// Only a call made while LoadScene or InitSounds run inside InitDeviceObjects is caught there;
// thrown anywhere else, the exception passes beyond that handler.
void CScreensaverApp::EndLoadingOnClose()
{
    throw CLoadingCancelled();
}

// Read once per run: the flag makes later calls return, so tuning values changed after the first
// overlay do not reach these fields. Each colour channel is the value cut to an int, its low eight
// bits over 255: 255 gives 1.0, 128 about 0.5.
void CScreensaverApp::ReadOverlayTuning()
{
    if (m_bOverlayTuningRead)
        return;
    m_bOverlayTuningRead = true;
    m_bTuningPanelOn = m_Tuning.GetValueRef("Tuning.EnableDraw") > 0.5f && m_Tuning.GetValueRef("EnableControl") > 0.5f;
    m_fShadowShiftX = m_Tuning.GetValueRef("NamesTextShadowShiftX");
    m_fShadowShiftY = m_Tuning.GetValueRef("NamesTextShadowShiftY");
    const auto channel = [this](const char* path) { return float(int(m_Tuning.GetValueRef(path)) & 0xFF) / 255.0f; };
    m_FrameRateColor = D3DXCOLOR(channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB"), 1.0f);
}

// The pixel shader is cleared so the panel's rectangles draw with the fixed pipeline; its texts
// only enter m_Text and appear when DrawOverlayTexts draws it.
void CScreensaverApp::DrawTuningPanel()
{
    m_pd3dDevice->SetPixelShader(nullptr);
    TuningControl::TPanelStyle style = m_Tuning.GetPanelStyle("Tuning");
    // The frame's panel takes the background switch as a switch (above one half), not as any value but 0.
    style.EnableBackground = m_Tuning.GetValueRef("Tuning.EnableBackground") > 0.5f;
    // Panel text grows with the screen's font scale.
    style.FontScale *= m_fFontScale;
    CPanelBatch batch(m_Text, m_pd3dDevice);
    m_Tuning.Draw(batch, style);
}

// The panel's rectangles are drawn at once, then every text is queued, then m_Text.Draw puts all
// texts above them and Clear empties the cache for the next frame. The frame rate is written
// twice: black at (8,8) scaled, and the coloured copy moved back by the shadow shift, so with a
// shift of 2 at scale 1 the colour sits at (6,6) and the black shows as its shadow.
void CScreensaverApp::DrawOverlayTexts()
{
    ReadOverlayTuning();
    if (m_bTuningPanelOn)
        DrawTuningPanel();
    const float shadowX = m_fShadowShiftX * m_fScaleX;
    const float shadowY = m_fShadowShiftY * m_fScaleY;
    if (m_bShowFPS != 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "FPS: %4.1f", m_fFPS);
        m_Text.AddText(text, 8.0f * m_fScaleX, 8.0f * m_fScaleY, D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), m_fFontScale);
        m_Text.AddText(text, 8.0f * m_fScaleX - shadowX, 8.0f * m_fScaleY - shadowY, m_FrameRateColor, m_fFontScale);
    }
    CScreenMessageList& messages = CScreenMessageList::GetInstance();
    messages.SetShadowOffset(shadowX, shadowY);
    messages.Draw(m_Text);
    m_Text.Draw();
    m_Text.Clear();
}

// The first frame's time is kept once for the average in DeleteResources. With the box in use and
// a clear colour other than 0, the whole target is cleared to 0 first and only the box gets the
// colour, so the bars stay black. Sound, the first-frame log and the wallpaper check run even when
// BeginScene fails.
HRESULT CScreensaverApp::RenderFrame()
{
    if (m_bFirstRenderFrame)
        m_fFirstFrameTime = float(m_LocalTimer.GetTime());
    if (SUCCEEDED(m_pd3dDevice->BeginScene())) {
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        const DWORD clearFlags =
            D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (m_dwMinStencilBits != 0 ? DWORD(D3DCLEAR_STENCIL) : 0u);
        const bool emulated = m_bWidescreenEmulation || m_bEmulationForced;
        if (emulated && m_ClearColor != 0) {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, 0, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_EmulatedViewport);
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColor, 1.0f, 0);
            m_pd3dDevice->SetViewport(&m_FullViewport);
        } else {
            m_pd3dDevice->Clear(0, nullptr, clearFlags, m_ClearColor, 1.0f, 0);
        }
        // The alpha the clear left stays: the bars keep it while the scene draws colour only.
        states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        m_bFirstFrameRendered = true;
        if (emulated)
            m_pd3dDevice->SetViewport(&m_EmulatedViewport);
        RenderScene();
        // Only user emulation goes back to the full viewport here; with forced emulation alone the
        // overlay is drawn in the box as well.
        if (m_bWidescreenEmulation)
            m_pd3dDevice->SetViewport(&m_FullViewport);
        if (m_bSoundsOn)
            UpdateSoundListener();
        {
            Platform::D3D9::ScopedPerfEvent event(L"Render_overlay");
            DrawOverlayTexts();
        }
        m_pd3dDevice->EndScene();
        CountFrame();
    }
    FollowSoundSettings();
    if (m_bFirstRenderFrame) {
        m_bFirstRenderFrame = false;
        LogMemoryStatistics();
    }
    // Another desktop picture chosen by the user ends the animation on the desktop.
    if (m_bWallpaperMode && CheckWallpaperChanged() && m_bRendering) {
        StopWallpaper();
        ShowBalloon("Wallpaper has been stopped.", 3.0f);
    }
    return 0;
}

// Every frame counts toward the average, but the lowest and highest readings take only rates above
// 1; the first such reading seeds both.
void CScreensaverApp::CountFrame()
{
    ++m_nFrames;
    if (m_fFPS <= 1.0f)
        return;
    if (!m_bFrameRateSampled) {
        m_bFrameRateSampled = true;
        m_fLowestFPS = m_fFPS;
        m_fHighestFPS = m_fFPS;
    }
    m_fLowestFPS = std::min(m_fLowestFPS, m_fFPS);
    m_fHighestFPS = std::max(m_fHighestFPS, m_fFPS);
}

// Each getter's value is divided by 2^20: 3145728 logs as 3.0.
void CScreensaverApp::LogMemoryStatistics()
{
    const CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    constexpr double kMegabyte = 1048576.0;
    LogPrintf(g_Log, "Total video memory used: %.1f\n", states->GetTotalVideoMemory() / kMegabyte);
    LogPrintf(g_Log, " vertex buffers: %.1f\n", states->GetVertexBufferMemory() / kMegabyte);
    LogPrintf(g_Log, " index buffers: %.1f\n", states->GetIndexBufferMemory() / kMegabyte);
    LogPrintf(g_Log, " created textures: %.1f\n", states->GetCreatedTextureMemory() / kMegabyte);
    LogPrintf(g_Log, " loaded textures: %.1f\n", states->GetLoadedTextureMemory() / kMegabyte);
}

// Only switches toggled by a command during this run are written, under HKEY_LOCAL_MACHINE and the
// settings key, as the text "2: 1" or "2: 0".
void CScreensaverApp::StoreToggledSettings()
{
    const auto store = [this](const char* name, bool value) {
        WriteRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), name, value ? "2: 1" : "2: 0", true);
    };
    if (m_bShowFPSChanged)
        store("ShowFPS", m_bShowFPS != 0);
    if (m_bWidescreenChanged)
        store("WidescreenMode", m_bWidescreenEmulation);
}

// The average rate is frames over seconds since the first frame: 600 frames in 20 s logs 30.0, and
// nothing is logged with no frames or no elapsed time. Toggled settings are stored before anything
// is freed, and sounds go before the DirectSound object they play on.
HRESULT CScreensaverApp::DeleteResources()
{
    if (m_pMusicPlayer != nullptr)
        m_pMusicPlayer->Stop(false);
    const float elapsed = float(m_LocalTimer.GetTime()) - m_fFirstFrameTime;
    if (m_nFrames > 0 && elapsed > 0.0f) {
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", float(m_nFrames) / elapsed, m_fLowestFPS,
                  m_fHighestFPS);
        LogPrintf(g_Log, "\n");
    }
    StoreToggledSettings();

    LogPrintf(g_Log, "Deleting resources...\n");
    DeleteScene();
    LogPrintf(g_Log, "Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    LogPrintf(g_Log, "Delete sounds\n");
    DeleteSounds();
    LogPrintf(g_Log, "Releasing DirectSound\n");
    ReleaseDirectSound();

    LogPrintf(g_Log, "Releasing managers\n");
    // The overlay's texts and font, and a splash picture that no frame faded out (a close while loading),
    // hold buffers and textures of the device that goes next.
    m_Text.Clear();
    m_Font.ReleaseTexture();
    m_Loading.logo.Reset();
    delete m_pSplashTarget;
    m_pSplashTarget = nullptr;
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    EffectManager::ReleaseInstance();
    // Every device object the state manager still lists drops its device resources.
    for (CDeviceObject* object : CDeviceStateManager::GetInstance()->GetDeviceObjects())
        object->OnLostDevice();
    LogPrintf(g_Log, "Deleting resources completed\n");

    m_strWindowTitle = nullptr;
    m_hStopEvent.reset();
    m_hWallpaperChangeEvent.reset();
    return 0;
}

// Volume is the share percent times the SoundsVolumePercentage setting times the fade: share 100,
// setting 80 and fade 0.5 give 40, and anything below 0 is held at 0. onlyPositional leaves both
// the stored share and the sounds without a 3D buffer as they are.
void CScreensaverApp::SetSoundsVolume(int percent, bool onlyPositional)
{
    if (!onlyPositional)
        m_nSoundsShare = percent;
    const float volume = float(percent) / 100.0f * float(GetIntSetting("SoundsVolumePercentage")) * m_SoundsFade.Get();
    for (SoundObject* sound : m_Sounds) {
        if (sound == nullptr || (onlyPositional && sound->Get3DBuffer() == nullptr))
            continue;
        sound->SetVolume(unsigned(std::max(0.0f, volume)));
    }
}

void CScreensaverApp::DeleteSounds()
{
    // Entries already deleted are null; a second clean-up passes them by.
    for (SoundObject*& sound : m_Sounds) {
        if (sound == nullptr)
            continue;
        // Only sounds with a buffer are stopped before being deleted.
        if (sound->GetBuffer() != nullptr)
            sound->Stop();
        delete sound;
        sound = nullptr;
    }
    if (m_pMusicPlayer != nullptr) {
        m_pMusicPlayer->Stop(false);
        delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
    }
}

// Commands are appended; OnKeyOrButtonDown tries them in this order, and the first whose handler
// returns true ends the search.
void CScreensaverApp::AddCommand(uint32_t key, uint32_t message, const std::string& keyLabel,
                                 const std::string& description, std::function<bool(int)> handler, int32_t argument)
{
    m_Commands.push_back(TCommandInfo{key, message, std::move(handler), keyLabel, description, argument});
}

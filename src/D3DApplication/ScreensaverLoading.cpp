// The loading screen (logo, percentage, progress bar and command list) and the animated command help.
#include <algorithm>
#include <cstdio>

#include "D3DApplication/ScreenMessageList.h"
#include "D3DApplication/ScreensaverAppInclude.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Time.h"
#include "Platform/Window/Windows.h"
#include "Utils/Log.h"

namespace {

// The logo picture beside the program, else the program's own.
constexpr const char* kLogoFile = "logo.jpg";
// The resource id that LoadLogo falls back to when the logo file beside the program cannot be made
// into a texture.
constexpr int kLogoResource = 104;
// Loading screens are presented at most this often, so that presenting does not slow the loading.
constexpr double kLoadingScreenInterval = 0.05;

// Seconds of the monotonic clock since the first call, in double precision so that a long uptime costs no
// resolution.
double SecondsSinceStart()
{
    // The start time is taken on the first call. The DWORD subtraction is unsigned, so it still
    // gives the right elapsed time after timeGetTime wraps past its maximum.
    static const DWORD start = timeGetTime();
    return double(timeGetTime() - start) / 1000.0;
}

// Each channel is clamped to 0..1, scaled to 0..255 and rounded to nearest, then packed as ARGB.
// For example, a default of 0.549 gives 0.549*255+0.5 = 140.495, which becomes 140.
D3DCOLOR ToD3DColor(const D3DXCOLOR& color)
{
    const auto byte = [](float value) { return DWORD(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return (byte(color.a) << 24) | (byte(color.r) << 16) | (byte(color.g) << 8) | byte(color.b);
}

// The program's folder, with a final separator.
std::string ProgramFolder()
{
    // The buffer starts zeroed, so a failed GetModuleFileNameA leaves an empty string. With no
    // separator, find_last_of gives npos, npos+1 wraps to 0, and the folder is empty, so the logo
    // name is then used as it stands.
    char path[4096] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder = path;
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// A pre-transformed vertex with rhw 1. Its layout must match the D3DFVF_XYZRHW | D3DFVF_DIFFUSE
// format that DrawProgressBar sets before calling DrawQuad.
struct SBarVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// Draws the rectangle as triangles 0-1-2 and 0-2-3 straight from memory. The caller must already
// have set the vertex format, the null shaders and the untextured stage states.
void DrawQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR color)
{
    const SBarVertex vertices[4] = {
        {left, top, 0, 1, color}, {right, top, 0, 1, color}, {right, bottom, 0, 1, color}, {left, bottom, 0, 1, color}};
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices, sizeof(SBarVertex));
}

}  // namespace

// The outer window rectangle, borders included, is the area the loading layout scales to.
SIZE CScreensaverApp::LoadingScreenSize()
{
    // Without a window (drawing off screen) the back buffer is the screen.
    RECT window{};
    if (m_hWnd == nullptr || !GetWindowRect(m_hWnd, &window))
        return SIZE{LONG(m_d3dsdBackBuffer.Width), LONG(m_d3dsdBackBuffer.Height)};
    return SIZE{window.right - window.left, window.bottom - window.top};
}

// Always true at 100%. Below that, it is true only when more than kLoadingScreenInterval has
// passed and the percentage differs from the last one drawn. For example, a last draw at 1.00 s
// with a call at 1.03 s is refused. lastPercent is written by DrawLoadingScreen, not here.
bool CScreensaverApp::IsLoadingScreenDue(int percent)
{
    const double now = SecondsSinceStart();
    if (percent != 100 && (now - m_Loading.lastDrawTime <= kLoadingScreenInterval || percent == m_Loading.lastPercent))
        return false;
    m_Loading.lastDrawTime = now;
    return true;
}

void CScreensaverApp::DrawLoadingScreen(int steps)
{
    // D3DERR_DEVICENOTRESET means the device can be reset now, so it is restored and drawing goes
    // on. Any other failure, such as a lost device, skips this screen.
    const HRESULT level = m_pd3dDevice->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET) {
        LogPrintf(g_Log, "DrawLoadingScreen: RestoreDeviceObjects\n");
        RestoreDeviceObjects();
    } else if (FAILED(level)) {
        LogPrintf(g_Log, "DrawLoadingScreen FAILED: %s\n", DXGetErrorStringA(level));
        return;
    }
    // The colours are read from tuning once, with these defaults. Moving lastDrawTime a second
    // back lets the very first screen pass the interval test.
    if (!m_Loading.started) {
        m_Loading.started = true;
        const auto color = [this](const std::string& name, float component) {
            return D3DXCOLOR(m_Tuning.DefineValue(component, "LoadingColors." + name + ".R"),
                             m_Tuning.DefineValue(component, "LoadingColors." + name + ".G"),
                             m_Tuning.DefineValue(component, "LoadingColors." + name + ".B"), 1.0f);
        };
        m_Loading.helpColor = color("Help", 0.549f);
        m_Loading.progressTextColor = color("ProgressText", 0.431f);
        m_Loading.barBackgroundColor = color("ProgressLineBackground", 0.549f);
        m_Loading.barForegroundColor = color("ProgressLineForeground", 1.0f);
        m_Loading.lastDrawTime = SecondsSinceStart() - 1.0;
    }
    const SIZE window = LoadingScreenSize();
    // The loading layout is written for 800x600 and stretched to the window by these factors.
    const float scaleX = float(window.cx) / 800.0f;
    const float scaleY = float(window.cy) / 600.0f;

    m_nLoadingStep += steps;
    int percent = 100;
    // The unsigned comparison treats a negative step count as past the total. Past the total, 100%
    // is drawn once; after that, the logo texture is released and nothing more is drawn.
    if (unsigned(m_nLoadingStep) > unsigned(m_nLoadingTotal)) {
        if (m_Loading.lastPercent >= 100) {
            m_Loading.logo.Reset();
            return;
        }
    } else {
        // For example, 30 of 120 steps gives 25.
        percent = int(float(m_nLoadingStep) / float(m_nLoadingTotal) * 100.0f);
    }
    if (!IsLoadingScreenDue(percent))
        return;
    // The final 100% screen is drawn into the splash target, when one is valid, instead of being
    // presented.
    const bool intoSplash = percent == 100 && m_pSplashTarget != nullptr && m_pSplashTarget->IsValid();
    if (intoSplash)
        m_pSplashTarget->BeginRender(true);
    m_Loading.lastPercent = percent;
    if (!m_Loading.logoLoaded)
        LoadLogo();

    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The clear writes all four channels. The mask 7 then limits later drawing to red, green and
    // blue, so alpha stays at the clear's 0xFF.
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    states->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    m_pd3dDevice->BeginScene();
    if (m_Loading.logo)
        DXUtil::DrawTexturedRectAlpha(m_pd3dDevice, &m_Loading.logoRect, m_Loading.logo.Get(), 255, false, false,
                                      0xFFFFFFFF);
    m_Text.Clear();
    char progress[128];
    std::snprintf(progress, sizeof(progress), GetLocalizedText("Loading... %.1i%%").c_str(), percent);
    // The percentage is centred at (400, 470) of the 800x600 layout.
    m_Text.AddTextAligned(progress, 400.0f * scaleX, 470.0f * scaleY, 0.5f, 0.5f, m_Loading.progressTextColor,
                          m_fFontScale * 1.5f);
    if (!m_bWallpaperMode)
        DrawCommandList(ToD3DColor(m_Loading.helpColor), 37, 645, 15);
    // The states pushed here are popped only after presenting, so the changes made by
    // DrawProgressBar and OnDrawLoadingScreen do not leak into later frames.
    states->PushStates();
    DrawProgressBar(percent, scaleX, scaleY);
    OnDrawLoadingScreen();
    m_Text.Draw();
    m_pd3dDevice->EndScene();
    PresentLoadingScreen(intoSplash);
    states->PopStates();
}

void CScreensaverApp::LoadLogo()
{
    // The flag is set first, so a logo that fails to load is not tried again on every screen.
    m_Loading.logoLoaded = true;
    D3DXIMAGE_INFO info{};
    IDirect3DTexture9* texture = nullptr;
    const std::string file = ProgramFolder() + kLogoFile;
    // A single mip level from the file beside the program; the resource is tried only if this
    // fails.
    HRESULT result = CDeviceStateManager::CreateTextureFromFileEx(file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                                  D3DX_DEFAULT, 0, &info, nullptr, &texture);
    if (FAILED(result))
        result = CDeviceStateManager::CreateTextureFromResourceEx(
            nullptr, MAKEINTRESOURCEA(kLogoResource), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture);
    if (FAILED(result) || texture == nullptr)
        return;
    // Adopt takes over the reference the create call returned.
    m_Loading.logo = TComRef<IDirect3DTexture9>::Adopt(texture);
    m_Loading.logoRect = LogoRectangle(info.Width, info.Height);
}

// The picture is scaled to a 1080-pixel-tall or 1920-pixel-wide design, depending on
// m_fPictureAspect, and centred in the back buffer. Its bottom is then raised to 450/600 of the
// screen height, above the percentage text. For example, on a 1920x1080 buffer an 800x600 picture
// spans 240..840, and is moved to 210..810.
RECT CScreensaverApp::LogoRectangle(UINT pictureWidth, UINT pictureHeight)
{
    const float lowestBottom = float(LoadingScreenSize().cy) / 600.0f * 450.0f;
    const float width = float(m_d3dsdBackBuffer.Width);
    const float height = float(m_d3dsdBackBuffer.Height);
    const float scale = m_fPictureAspect > 1.0f ? height / 1080.0f : width / 1920.0f;
    const LONG w = LONG(float(pictureWidth) * scale);
    const LONG h = LONG(float(pictureHeight) * scale);
    RECT rect{};
    rect.left = LONG((width - float(w)) * 0.5f);
    rect.top = LONG((height - float(h)) * 0.5f);
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    if (float(rect.bottom) > lowestBottom) {
        rect.bottom = LONG(lowestBottom);
        rect.top = rect.bottom - h;
    }
    return rect;
}

// Sets up untextured, unblended drawing with no depth test, coloured by the vertex colour. The
// background bar spans 330..470 of the layout, and the foreground covers 140*percent/100 of it.
// The height is 0.2% of the back buffer, for example 2.16 px at 1080. At 50% and scaleX 2.4, the
// foreground runs from 792 to 960.
void CScreensaverApp::DrawProgressBar(int percent, float scaleX, float scaleY)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetRenderState(D3DRS_ZENABLE, 0);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pd3dDevice->SetTexture(0, nullptr);
    m_pd3dDevice->SetTexture(1, nullptr);
    m_pd3dDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    m_pd3dDevice->SetVertexShader(nullptr);
    m_pd3dDevice->SetPixelShader(nullptr);
    const float left = 330.0f * scaleX;
    const float top = 499.0f * scaleY;
    const float bottom = top + float(m_d3dsdBackBuffer.Height) * 0.002f;
    DrawQuad(m_pd3dDevice, left, top, 470.0f * scaleX, bottom, ToD3DColor(m_Loading.barBackgroundColor));
    DrawQuad(m_pd3dDevice, left, top, left + 140.0f * scaleX * float(percent) / 100.0f, bottom,
             ToD3DColor(m_Loading.barForegroundColor));
}

// The splash path only ends the render to texture and presents nothing. Otherwise the wallpaper
// overlay takes over when it is active. Failing that, the other monitors' swap chains are filled
// before the device presents.
void CScreensaverApp::PresentLoadingScreen(bool intoSplash)
{
    if (intoSplash) {
        m_pSplashTarget->EndRender();
        return;
    }
    if (PresentWallpaperLoadingScreen())
        return;
    if (m_bMultiMonitor)
        CopyToSwapChains();
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

bool CScreensaverApp::PresentWallpaperLoadingScreen()
{
    if (!IsOverlayWallpaperActive())
        return false;
    PresentWallpaper();
    return true;
}

// Commands missing a key label or a description are skipped and take no line. Keys go in column
// x1, and descriptions start 20 scaled units to the right. The returned step is, for example,
// int(15*1.8 + 2*1) = 29 for a lineStep of 15, m_fScaleY 1.8 and factor 1.
int CScreensaverApp::DrawCommandList(D3DCOLOR color, int x, int y, int lineStep)
{
    const float factor = GetFontFactor();
    const int x1 = int(float(x) * m_fScaleX);
    const int x2 = int(float(x1) + 20.0f * m_fScaleX);
    int y0 = int(float(y) * m_fScaleY);
    const int step = int(float(lineStep) * m_fScaleY + 2.0f * factor);
    const D3DXCOLOR textColor(color);
    for (const TCommandInfo& command : m_Commands) {
        if (command.keyLabel.empty() || command.description.empty())
            continue;
        m_Text.AddTextAligned(command.keyLabel, float(x1), float(y0), 0.0f, 1.0f, textColor, m_fFontScale);
        m_Text.AddTextAligned(command.description, float(x2), float(y0), 0.0f, 1.0f, textColor, m_fFontScale);
        y0 += step;
    }
    return step;
}

void CScreensaverApp::DrawCommandHelp()
{
    CScreenMessageList& messages = CScreenMessageList::GetInstance();
    const float factor = GetFontFactor();
    // On a restart, or once the 7 s cycle ends, every command line is queued again as screen
    // messages and the clock is reset.
    if (m_Help.restart || m_HelpClock.GetTime() > 7.0) {
        m_Help.restart = false;
        const float x1 = float(int(37.0f * m_fScaleX));
        const float x2 = float(int(x1 + 20.0f * m_fScaleX));
        float y = float(int(100.0f * m_fScaleY));
        const float step = float(int(15.0f * m_fScaleY + 2.0f * factor));
        const auto channel = [this](const char* path) {
            TuningControl::CLeaf& leaf = m_Tuning.GetLeaf(path);
            // Only the low byte of the tuning value is used, mapped onto 0..1.
            return float(int(leaf.GetValueRef()) & 0xFF) / 255.0f;
        };
        const D3DXCOLOR color(channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB"), 1.0f);
        float delay = 0.0f;
        float duration = 7.0f;
        for (const TCommandInfo& command : m_Commands) {
            if (command.keyLabel.empty() || command.description.empty())
                continue;
            messages.Add(command.keyLabel, x1, y, color, m_fFontScale, delay, duration);
            messages.Add(command.description, x2, y, color, m_fFontScale, delay, duration);
            y += step;
            delay += 0.1f;
            // Each line appears 0.1 s after the one above it and stays 0.25 s less. With four
            // commands, the delays run 0 to 0.3 and the durations 7 to 6.25. The values stored
            // afterwards are one step further, 0.4 and 6.0.
            duration -= 0.25f;
        }
        m_Help.lastDelay = delay;
        m_Help.lastDuration = duration;
        m_HelpClock.SetTime(0.0f);
        return;
    }
    // Shown and fully faded in: every line starts fading out now.
    const float t = float(m_HelpClock.GetTime());
    const float fadeIn = messages.FadeInTime();
    const float fadeOut = messages.FadeOutTime();
    if (t > fadeIn + m_Help.lastDelay && t < m_Help.lastDuration + m_Help.lastDelay - fadeOut) {
        // Each start time and the clock are moved forward by the same amount, so every line lands
        // at the start of its fade-out. For example, with a fade-in and fade-out of 0.5, a
        // lastDelay of 0.4, a lastDuration of 6.0 and t = 2.0, the shift is 6.0-1.1-0.5 = 4.4 and
        // the clock becomes 6.4.
        const float shift = m_Help.lastDuration - (t - (fadeIn + m_Help.lastDelay)) - fadeOut;
        for (CScreenMessageList::TEntry& entry : messages.Entries())
            entry.startTime -= shift;
        m_HelpClock.SetTime(t + shift);
    }
}

// The user's settings of the screensaver: defaults, the registry overlay, the display mode of a monitor,
// texture filtering, the overlay font and the language of the texts.
#include <algorithm>
#include <cstring>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "D3DApplication/ScreensaverLayout.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/Resources/Resources.h"
#include "Utils/Log.h"
#include "Platform/Registry/Registry.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/TextTable.h"
#include "Utils/Timer.h"

namespace {

// Early chips whose linear mip filtering is not trusted; they get point mip filtering.
constexpr DWORD kPointMipDeviceIds[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// The formats the log lists as supported for a use.
constexpr D3DFORMAT kListedFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,
    D3DFMT_A8,       D3DFMT_L8,       D3DFMT_A8L8,          D3DFMT_DXT1,     D3DFMT_DXT3,         D3DFMT_DXT5,
    D3DFMT_R16F,     D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F, D3DFMT_R32F,     D3DFMT_A32B32G32R32F};
// The depth formats the log checks for depth/stencil use.
constexpr D3DFORMAT kListedDepthFormats[] = {D3DFMT_D16,   D3DFMT_D15S1,   D3DFMT_D24X8,
                                             D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};

// Formats that Platform::FormatName does not name are logged as D3DFMT_UNKNOWN.
const char* FormatText(D3DFORMAT format)
{
    const char* name = Platform::FormatName(format);
    return name != nullptr ? name : "D3DFMT_UNKNOWN";
}

// Each format is checked against the HAL device at the given display format, usage and resource
// type. Only the ones that succeed are logged.
void LogSupportedFormats(IDirect3D9* d3d, UINT adapter, D3DFORMAT displayFormat, DWORD usage, D3DRESOURCETYPE type,
                         const D3DFORMAT* formats, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, displayFormat, usage, type, formats[i])))
            LogPrintf(g_Log, "  %s\n", FormatText(formats[i]));
}

// The first filter of anisotropic (unless switched off), linear and point that the capabilities allow.
bool ChooseFilter(DWORD caps, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap, bool allowAnisotropic,
                  DWORD* filter)
{
    // Order of preference: anisotropic, then linear, then point. For example, linear and point
    // caps with anisotropy allowed give linear. On false, *filter is left untouched.
    if (allowAnisotropic && (caps & anisotropicCap))
        *filter = D3DTEXF_ANISOTROPIC;
    else if (caps & linearCap)
        *filter = D3DTEXF_LINEAR;
    else if (caps & pointCap)
        *filter = D3DTEXF_POINT;
    else
        return false;
    return true;
}

}  // namespace

// Writes the defaults over m_Settings. ReadSettings calls this before the registry load, so stored
// values override these.
void CScreensaverApp::InitDefaultSettings()
{
    static const std::pair<const char*, int> kDefaults[] = {
        {"EnableMultiMonitorMode", 1},  {"ShowBlackScreens", 1},       {"ShowFPS", 0},
        {"GammaControl", 50},           {"DisableOnMouseActivate", 1}, {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},           {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},      {"WidescreenMode", 0},         {"HighQualityTextures", 1}};
    for (const auto& [name, value] : kDefaults)
        m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value);
}

// Always returns 0. A failed registry load is only logged, and the defaults stay in effect.
int CScreensaverApp::ReadSettings()
{
    LogPrintf(g_Log, "Reading m_Settings\n");
    InitDefaultSettings();
    if (m_Settings.Exists("GraphicsQuality", CSettingsTree::TValue::kInt))
        LogPrintf(g_Log, "Autodetected graphics quality: %i\n", GetIntSetting("GraphicsQuality"));
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, GetSettingsKey()))
        LogPrintf(g_Log, "Warning: Can't load m_Settings!\n");
    return 0;
}

// A missing setting reads as 0. Settings without a default, such as DisableAnisotropicFiltering,
// therefore start off.
int CScreensaverApp::GetIntSetting(std::string_view path)
{
    const CSettingsTree::TValue* value = m_Settings.Find(path);
    return value != nullptr ? value->GetInt() : 0;
}

// Looks up the name followed by the adapter number, for example ModeWidth1 for adapter 1. The
// plain name is passed to GetValueOr as the alternative.
int CScreensaverApp::GetMonitorSetting(const std::string& name, DWORD adapter)
{
    return m_Settings.GetValueOr(name + std::to_string(adapter), name).GetInt();
}

HRESULT CScreensaverApp::PrepareSettings()
{
    ReadSettings();
    if (m_Settings.Exists("GraphicsQuality", CSettingsTree::TValue::kInt))
        LogPrintf(g_Log, "Setting graphics quality: %i\n", GetIntSetting("GraphicsQuality"));
    // The tuning value is truncated to an int before it becomes a BOOL, so 0.9 means fullscreen.
    m_bWindowed = BOOL(int(m_Tuning.DefineValue(0.0f, "Windowed")));
    // Wallpaper mode and a host window always run windowed, whatever the tuning says.
    if (m_bWallpaperMode || m_ulHostWindow != 0) {
        LogPrintf(g_Log, "Switching to windowed mode\n");
        m_bWindowed = TRUE;
    }
    SetupDisplayMode(m_dwCurrentAdapter);
    return 0;
}

void CScreensaverApp::SetupDisplayMode(DWORD adapter)
{
    if (adapter >= m_dwNumAdapters || m_pD3D == nullptr)
        return;
    SAdapterRecord& record = m_Adapters[adapter];
    // Only the adapter's first device record is set up.
    record.currentDevice = 0;
    SDeviceRecord& device = record.devices[0];

    const int useDesktop = GetMonitorSetting("UseDesktopRes", adapter);
    D3DDISPLAYMODE mode{};
    // The desktop's own mode is used when UseDesktopRes is non-zero or in wallpaper mode.
    // Otherwise the mode comes from the per-monitor settings.
    if (useDesktop != 0 || m_bWallpaperMode) {
        m_pD3D->GetAdapterDisplayMode(adapter, &mode);
    } else {
        mode.Width = UINT(GetMonitorSetting("ModeWidth", adapter));
        mode.Height = UINT(GetMonitorSetting("ModeHeight", adapter));
        mode.Format = D3DFORMAT(GetMonitorSetting("ModeFormat", adapter));
    }
    // The refresh rate is passed as 0.
    device.currentMode = FindModeIndex(adapter, mode.Width, mode.Height, 0, mode.Format);

    const char* monitorName = "";
    // When several monitors share the adapter, the last match gives the name. With no match, the
    // name stays empty.
    for (DWORD m = 0; m < m_dwNumMonitors; ++m)
        if (m_Monitors[m].adapter == int(adapter))
            monitorName = m_Monitors[m].monitorDescription;
    LogPrintf(g_Log, "Monitor %s:\n", monitorName);
    LogPrintf(g_Log, useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              mode.Width, mode.Height, FormatText(mode.Format));

    const char* adapterName = record.identifier.Description;
    LogPrintf(g_Log, "Supported texture formats for %s:\n", adapterName);
    LogSupportedFormats(m_pD3D, adapter, mode.Format, 0, D3DRTYPE_TEXTURE, kListedFormats, std::size(kListedFormats));
    LogPrintf(g_Log, "Supported depth/stencil buffer formats for %s:\n", adapterName);
    LogSupportedFormats(m_pD3D, adapter, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, kListedDepthFormats,
                        std::size(kListedDepthFormats));
    LogPrintf(g_Log, "Supported render target texture formats for %s:\n", adapterName);
    LogSupportedFormats(m_pD3D, adapter, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, kListedFormats,
                        std::size(kListedFormats));
    LogPrintf(g_Log, "\n");
}

void CScreensaverApp::ApplyTextureFiltering()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    const D3DCAPS9& caps = m_d3dCaps;
    const bool anisotropic = GetIntSetting("DisableAnisotropicFiltering") == 0;
    DWORD magFilter = 0;
    DWORD minFilter = 0;
    const bool setMag = ChooseFilter(caps.TextureFilterCaps, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                     D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT, anisotropic, &magFilter);
    const bool setMin = ChooseFilter(caps.TextureFilterCaps, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                     D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT, anisotropic, &minFilter);

    DWORD mipFilter = 0;
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
        // Only the first adapter's device id is compared with the list of early chips.
        const DWORD deviceId = m_dwNumAdapters > 0 ? m_Adapters[0].identifier.DeviceId : 0;
        const bool earlyChip = std::find(std::begin(kPointMipDeviceIds), std::end(kPointMipDeviceIds), deviceId) !=
                               std::end(kPointMipDeviceIds);
        // A mip filter of 0 means the devices without mip support, or without either mip filter
        // cap, keep their sampler's mip filter.
        if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) && !earlyChip)
            mipFilter = D3DTEXF_LINEAR;
        else if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
    }
    // The chosen filters are set on sampler stages 0 to 7. A filter that ChooseFilter could not
    // pick is left as it was.
    for (DWORD stage = 0; stage < 8; ++stage) {
        if (setMag)
            states->SetSamplerState(stage, D3DSAMP_MAGFILTER, magFilter);
        if (setMin)
            states->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter);
        if (mipFilter != 0)
            states->SetSamplerState(stage, D3DSAMP_MIPFILTER, mipFilter);
    }

    SetStartupRenderStates(states);

    // A negative tuning value becomes 0. A fractional value is truncated, for example 5.7 becomes
    // 5.
    const UINT mipLevels = UINT(std::max(0, int(m_Tuning.DefineValue(5.0f, "MipMapNumber"))));
    DiffuseMap::SetMipLevels(mipLevels);
    DiffuseAlphaMap::SetMipLevels(mipLevels);
    LightMap::SetMipLevels(mipLevels);
    AlphaMap::SetMipLevels(mipLevels);
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The explicit present parameters are used when set, else m_d3dpp. The global timer resumes
    // only when the reset succeeds. Filtering is reapplied either way, since a reset returns the
    // device to its default sampler states.
    if (states->ResetDevice(m_pPresentParams != nullptr ? m_pPresentParams : &m_d3dpp))
        m_pGlobalTimer->Resume();
    ApplyTextureFiltering();
    return 0;
}

// The font comes from the program's own resources, or from a file in the program's own folder.
void CScreensaverApp::InitFont()
{
    // Russian uses only the resource font. Other languages try the file first, then the resource.
    if (GetLanguage() == "ru")
        m_Font.LoadFromResource("rusfont.fnt");
    else if (!m_Font.LoadFromFile("newfont.fnt"))
        m_Font.LoadFromResource("newfont.fnt");

    UpdateFontScale();
    m_TextColor = D3DXCOLOR(110.0f / 255, 110.0f / 255, 110.0f / 255, 1.0f);
    m_pCurrentFont = &m_Font;
}

void CScreensaverApp::UpdateFontScale()
{
    const float factor = GetFontFactor();
    const float lineHeight = float(m_Font.GetLineHeight());
    // Scales the font so one line is 15 layout units tall, times the width factor. For example, a
    // line height of 30, m_fScaleY 2 and factor 1 give 1.0. A zero line height skips the division.
    m_fFontScale = lineHeight > 0 ? m_fScaleY * 15.0f / lineHeight * factor : m_fScaleY * factor;
}

float CScreensaverApp::GetFontFactor() const
{
    return FontFactorForWidth(m_d3dsdBackBuffer.Width, m_fFontFactor640, m_fFontFactor800, m_fFontFactor1024,
                              m_fFontFactor1280);
}

std::string CScreensaverApp::GetLanguage()
{
    std::string value;
    // Only an exact registry value of "3: de", "3: fr" or "3: ru" selects that language. A failed
    // read or any other text gives "en".
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, GetSettingsKey(), "Language", &value, true)))
        return "en";
    for (const char* language : {"de", "fr", "ru"})
        if (value == std::string("3: ") + language)
            return language;
    return "en";
}

std::string CScreensaverApp::GetLocalizedText(const std::string& text)
{
    // The language and text block are selected on the first call only, so a later change of the
    // Language value is not picked up.
    if (!m_bLanguageSelected) {
        m_bLanguageSelected = true;
        GetLanguageTable().SelectLanguage(GetLanguage());
        GetLanguageTable().SelectTextBlock("Screensaver");
    }
    return TranslateString(text);
}

std::string CScreensaverApp::GetBuildHash()
{
    // The hash is cached once found. A missing or empty resource leaves it empty, so the lookup
    // repeats on each call. strnlen keeps the copy within the resource size even when the text has
    // no terminator.
    if (m_strBuildHash.empty()) {
        HRSRC resource = FindResourceA(nullptr, "BUILDHASH", RT_RCDATA);
        const char* text =
            resource != nullptr ? static_cast<const char*>(LockResource(LoadResource(nullptr, resource))) : nullptr;
        if (text != nullptr)
            m_strBuildHash.assign(text, strnlen(text, SizeofResource(nullptr, resource)));
    }
    return m_strBuildHash;
}

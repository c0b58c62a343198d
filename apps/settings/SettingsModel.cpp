// Loading, defaults and saving of the settings, and the interface language.
#include "settings/SettingsDlg.h"

#include <cstdlib>
#include <string>

#include "Platform/D3D9/AdapterFacts.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Window/MessageBox.h"
#include "Utils/Helpers.h"
#include "Utils/RegistryHelpers.h"
#include "settings/Texts.h"
#include "settings/ViewerNotice.h"

const char* const kProductTitle = "Quillmere 3D Screensaver";
const char* const kProductVersion = "1.0";
const char* const kProductKey = "Software\\Vantorel\\Quillmere 3D Screensaver";

namespace {

constexpr DWORD kVendorNvidia = 0x10DE;
constexpr DWORD kVendorAmd = 0x1002;

// The adapter that the stored "CurMonitor" names ("2: n"), when it is one of `count`; else 0.
UINT StoredAdapter(UINT count)
{
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "CurMonitor", &text, true)) || text.size() < 2)
        return 0;
    const unsigned long ordinal = std::strtoul(text.c_str() + 2, nullptr, 10);
    return count > 0 && ordinal <= count - 1 ? UINT(ordinal) : 0;
}

}  // namespace

CSettingsDlg::CSettingsDlg(IDialogControls& controls) : m_Controls(controls) {}

void CSettingsDlg::LoadSettings()
{
    if (auto d3d = TComRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION))) {
        d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
        d3d->GetAdapterIdentifier(0, 0, &m_DefaultAdapter);
    }
    SetDefaults();
    m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, kProductKey);
}

TAdapterFacts CSettingsDlg::ReadAdapterFacts() const
{
    TAdapterFacts facts;
    facts.memoryMiB = GetAdapterVideoMemory() >> 20;
    facts.shaderLevel =
        10 * D3DSHADER_VERSION_MAJOR(m_Caps.PixelShaderVersion) + D3DSHADER_VERSION_MINOR(m_Caps.PixelShaderVersion);
    facts.vendorId = m_DefaultAdapter.VendorId;
    return facts;
}

void CSettingsDlg::SetDefaults()
{
    SetDefaults(ReadAdapterFacts());
}

void CSettingsDlg::SetDefaults(const TAdapterFacts& facts)
{
    SetInt("EnableMultiMonitorMode", 1);
    SetInt("ShowBlackScreens", 1);
    SetInt("ShowFPS", 0);
    SetInt("GammaControl", 50);
    SetInt("DisableOnMouseActivate", 1);
    SetInt("SoundsVolumePercentage", 100);
    SetInt("MusicVolumePercentage", 60);
    SetInt("DisableSound", 0);
    SetInt("DisableMusic", 0);
    SetInt("MonitorAspectRatio", 4);
    SetInt("WidescreenMode", 0);

    const UINT mib = facts.memoryMiB;
    const bool knownVendor = facts.vendorId == kVendorNvidia || facts.vendorId == kVendorAmd;
    const bool shaders = facts.shaderLevel >= 14;
    if (knownVendor && shaders) {
        SetInt("GraphicsQuality", mib > 256 ? 4 : mib > 128 ? 3 : mib > 64 ? 2 : 1);
        SetInt("UseDesktopRes", mib > 128 ? 1 : 0);
        SetInt("ModeWidth", 1024);
        SetInt("ModeHeight", 768);
    } else {
        // Another maker's adapter with shaders and some memory gets the low quality; the rest the least.
        SetInt("GraphicsQuality", !knownVendor && shaders && mib > 64 ? 1 : 0);
        SetInt("UseDesktopRes", 0);
        SetInt("ModeWidth", 800);
        SetInt("ModeHeight", 600);
    }
    // Tiny video memory takes the 16-bit format; memory that could not be measured (0) is not tiny.
    SetInt("ModeFormat", mib > 0 && mib < 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
}

bool CSettingsDlg::SaveSettings()
{
    if (m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kProductKey))
        return true;
    m_Controls.ShowMessage(SaveFailureText(), TranslateUtf8("Error!"), MB_OK | MB_ICONERROR);
    return false;
}

bool CSettingsDlg::OnOK()
{
    const bool saved = SaveSettings();
    NotifyViewerSettingsChanged();
    return saved;
}

void CSettingsDlg::TellOfDamagedSettings()
{
    for (const Platform::RegistryStoreSetAside& store : Platform::TakeRegistryStoresSetAside())
        m_Controls.ShowMessage(FormatString(TranslateUtf8("The saved settings were damaged and could not be read, so "
                                                          "they have been reset to their defaults. The damaged file "
                                                          "was kept as \"%s\"."),
                                            store.keptAs.c_str()),
                               TranslateUtf8("Settings reset"), MB_OK | MB_ICONWARNING);
}

std::string GetInterfaceLanguage()
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "Language", &text, true);
    for (const char* tag : {"de", "fr", "ru"})
        if (text == std::string("3: ") + tag)
            return tag;
    return "en";
}

DWORD GetAdapterVideoMemory()
{
    auto d3d = TComRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    if (!d3d)
        return 0;
    const UINT adapter = StoredAdapter(d3d->GetAdapterCount());
    DWORD bytes = 0;
    if (FAILED(QueryAdapterRamWmi(d3d->GetAdapterMonitor(adapter), &bytes)))
        return 0;
    return bytes;
}

// The settings dialog's model: the screensaver's settings with their defaults by graphics adapter, loaded
// from and saved to the product key, and the display side of the dialog (the adapters, their full-screen
// modes and monitors, and the video-mode, monitor and aspect-ratio choices).
#pragma once

#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/WinTypes.h"
#include "Utils/SettingsTree.h"
#include "settings/DialogControls.h"

// The product's title and version, and the key of its settings under HKEY_LOCAL_MACHINE.
extern const char* const kProductTitle;
extern const char* const kProductVersion;
extern const char* const kProductKey;

// One full-screen mode of a device.
struct TModeInfo {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD behavior = 0;  // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

// One device type of an adapter (only the HAL device is listed).
struct TDeviceInfo {
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DCAPS9 caps{};
    const char* description = "HAL";
    BOOL canDoWindowed = FALSE;
    std::vector<TModeInfo> modes;
    UINT currentMode = 0;
    BOOL windowed = FALSE;
    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
};

// One listed adapter.
struct TAdapterInfo {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    std::vector<TDeviceInfo> devices;
    UINT currentDevice = 0;
};

// The monitor of one listed adapter: entry i of the monitor list belongs to entry i of the adapter list.
struct TMonitorInfo {
    std::string adapterDescription;
    std::string monitorName;
    HMONITOR monitor = nullptr;
    RECT rect{};
    int adapterIndex = -1;
};

// What the defaults are chosen by.
struct TAdapterFacts {
    DWORD vendorId = 0;
    UINT shaderLevel = 0;  // 10 x major + minor of the pixel shader version: 1.4 is 14
    UINT memoryMiB = 0;
};

class CSettingsDlg {
public:
    static constexpr size_t kMaxMonitors = 9;
    static constexpr size_t kMaxModes = 100;

    explicit CSettingsDlg(IDialogControls& controls);
    virtual ~CSettingsDlg() = default;
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    // The settings: the adapter facts, the defaults, then the product key over them.
    void LoadSettings();
    void SetDefaults();
    void SetDefaults(const TAdapterFacts& facts);
    // Writes the whole tree to the product key; a failure is shown in the interface language, naming the
    // file that could not be written and the system's reason. False when it failed.
    bool SaveSettings();
    // OK: saves, then tells a running viewer to reload (even when saving failed: what was written before
    // the failure stays written). True when the dialog may close; after a failure it stays open with the
    // user's choices, to try again or cancel.
    bool OnOK();

    // Fills the adapter and monitor lists; S_OK, or E_FAIL when Direct3D is missing or lists no adapter.
    HRESULT EnumerateDisplayModes();
    void FillMonitorCombo();
    void FillVideoModeCombo();
    void FillAspectRatioCombo(int control);
    // The position of the first mode of that size and format in the monitor's HAL mode list; 0 when none.
    UINT FindModeIndex(UINT monitor, UINT width, UINT height, D3DFORMAT format) const;
    static bool FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                       D3DFORMAT* depthFormat);
    // Sort order of modes: width descending, then height descending, then format code ascending.
    static bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);
    // The monitor list from the system's display devices instead of Direct3D: one entry per device on the
    // desktop (mirroring drivers left out), its first monitor's name, its rectangle and the listed adapter
    // of the same device name; at most kMaxMonitors.
    void BuildMonitorList();
    // The listed adapter whose device name this is; -1 when none is.
    int FindAdapterByDeviceName(const std::string& deviceName) const;
    // 32 for the 32-bit display formats, 16 for the 16-bit ones, 0 for any other.
    static int GetFormatBitsPerPixel(D3DFORMAT format);
    // Accepts every device, behaviour and format.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format);

    // Makes the stored interface language and the dialog's texts current in the program's text table.
    static void SelectInterfaceLanguage();
    // Fills every control from the settings, in the interface language: the settings are loaded and the
    // display lists built first. Settings found damaged (and reset) on the way are then told of, once.
    void OnInitDialog();
    void OnEnableSounds();
    void OnEnableMusic();
    void OnUsePlaylist();
    void OnExitOnMouseMove();
    void OnShowBlackScreens();
    void OnWidescreenMode();
    // "ShowFPS" follows command 1021's check.
    void OnShowFPS();
    // Command 1057: the wallpaper's autostart entry starts the installed viewer when the check is set, and
    // is kept but hidden from the session when it is not (or no viewer is installed). A failure is ignored.
    void OnAutostart();
    // The Exec line of the wallpaper's autostart entry for the installed viewer, as the viewer writes it;
    // empty when no viewer is installed.
    static std::string AutostartCommandLine();
    // Whether the autostart entry exists, is not hidden and starts exactly that command line.
    static bool IsAutostartOn(const std::string& commandLine);
    // "Visit...": the maker's site in the dialog's language; when it cannot be opened, the user is told.
    void OnVisit();
    // The address "Visit..." opens for the interface language's tag: the German, French or Russian site,
    // else the international one.
    static std::string VisitAddress(const std::string& languageTag);
    // A trackbar moved (dragging included): its setting and its label follow at once.
    void OnHScroll(int control);

    void OnUseDesktopResClicked();
    void OnAspectRatioSelChange();
    void OnAspectRatioSelEndOk();
    void OnVideoModeSelEndOk();
    void OnMonitorSelEndOk();

    CSettingsTree& Settings() { return m_Settings; }
    const std::vector<TAdapterInfo>& Adapters() const { return m_Adapters; }
    const std::vector<TMonitorInfo>& Monitors() const { return m_Monitors; }
    const D3DCAPS9& DefaultAdapterCaps() const { return m_Caps; }

private:
    int GetInt(const std::string& name) { return m_Settings.GetValue(name).GetInt(); }
    void SetInt(const std::string& name, int value)
    {
        m_Settings.GetValue(name) = CSettingsTree::TValue::FromInt(value);
    }
    // The per-monitor value: the plain name for monitor 0, the name followed by n for monitor n.
    void SetMonitorInt(const std::string& name, int monitor, int value);
    int GetMonitorInt(const std::string& name, int monitor);
    // Makes entry `entry` of the monitor's mode list its current mode and its setting.
    void StoreMode(int monitor, size_t entry);
    void TellOfDamagedSettings();
    // Whether widescreen emulation fits the aspect ratio (autodetect: the current monitor's desktop).
    bool WidescreenFits(int aspect);
    void SetCheckedInverted(int control, const std::string& setting);
    void StoreCheckedInverted(int control, const std::string& setting);
    void UpdateLabel(int control);
    void ApplySoundRules();
    void ApplyMusicRules();
    TAdapterFacts ReadAdapterFacts() const;
    void EnumerateAdapter(IDirect3D9* d3d, UINT ordinal);
    std::vector<D3DDISPLAYMODE> CollectModes(IDirect3D9* d3d, UINT ordinal, std::vector<D3DFORMAT>& formats) const;
    TDeviceInfo BuildHalDevice(IDirect3D9* d3d, UINT ordinal, const std::vector<D3DDISPLAYMODE>& modes,
                               const std::vector<D3DFORMAT>& formats);
    TMonitorInfo DescribeMonitor(IDirect3D9* d3d, UINT ordinal, const D3DADAPTER_IDENTIFIER9& identifier) const;
    const TDeviceInfo* HalDevice(UINT monitor) const;

    IDialogControls& m_Controls;
    CSettingsTree m_Settings;
    D3DCAPS9 m_Caps{};
    D3DADAPTER_IDENTIFIER9 m_DefaultAdapter{};
    std::vector<TAdapterInfo> m_Adapters;
    std::vector<TMonitorInfo> m_Monitors;
};

// The interface language: "de", "fr" or "ru" when the product key's "Language" is exactly "3: de",
// "3: fr" or "3: ru"; "en" otherwise.
std::string GetInterfaceLanguage();

// The video memory in bytes of the adapter that the stored "CurMonitor" names (adapter 0 when it names
// none); 0 when it cannot be measured.
DWORD GetAdapterVideoMemory();

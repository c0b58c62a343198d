// The dialog's monitor, video-mode and aspect-ratio choices and how they become settings.
#include "settings/SettingsDlg.h"

#include <string>

#include "Platform/Win32/ComRef.h"
#include "Utils/Helpers.h"
#include "settings/Texts.h"

namespace {

// Item data of a multi-monitor entry: this plus the monitor index.
constexpr LPARAM kMultiMonitorEntry = 1000;

// The value of the "Autodetect" entry; WidescreenFits then measures the desktop instead of
// trusting a ratio.
constexpr int kAutodetectAspect = 4;
// Below this width-to-height ratio a desktop is not wide, and widescreen emulation makes sense.
constexpr float kWideRatio = 1.59f;

struct TAspectEntry {
    const char* text;
    int value;
};

// Entries are listed in display order. The stored "MonitorAspectRatio" is an entry's value, not
// its position: 21:9 carries 5 and Autodetect carries 4.
constexpr TAspectEntry kAspectEntries[] = {
    {"5:4 (most LCDs 17-19\")", 0},      {"4:3 (CRT, most LCDs 15, 20-21\")", 1}, {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3}, {"21:9 (ultra widescreen LCDs)", 5},     {"Autodetect", kAutodetectAspect},
};

LPARAM SelectedData(const IDialogControls& controls, int control)
{
    const int selection = controls.GetComboSelection(control);
    // -1 means nothing is selected; callers test for it before using the value as an index or a
    // setting.
    return selection < 0 ? -1 : controls.GetComboEntryData(control, selection);
}

std::string MonitorName(const std::string& name, int monitor)
{
    // Monitors 0 and below use the bare name, while monitor 2 uses, for example, "ModeWidth2".
    return monitor < 1 ? name : name + std::to_string(monitor);
}

}  // namespace

void CSettingsDlg::SetMonitorInt(const std::string& name, int monitor, int value)
{
    SetInt(MonitorName(name, monitor), value);
}

int CSettingsDlg::GetMonitorInt(const std::string& name, int monitor)
{
    // Reads the monitor's own key and passes the bare name to GetValueOr as the alternative.
    return m_Settings.GetValueOr(MonitorName(name, monitor), name).GetInt();
}

void CSettingsDlg::StoreMode(int monitor, size_t entry)
{
    // The monitor must have an adapter with a device and `entry` must be one of its modes. Callers
    // check this through HalDevice first, except FillVideoModeCombo, which uses its own valid
    // selection.
    TDeviceInfo& device = m_Adapters[size_t(monitor)].devices[0];
    device.currentMode = UINT(entry);
    const TModeInfo& mode = device.modes[entry];
    SetMonitorInt("ModeWidth", monitor, int(mode.width));
    SetMonitorInt("ModeHeight", monitor, int(mode.height));
    SetMonitorInt("ModeFormat", monitor, int(mode.format));
}

void CSettingsDlg::FillMonitorCombo()
{
    m_Controls.ResetCombo(kMonitorCombo);
    m_Controls.SetChecked(kBlankScreensCheck, GetInt("ShowBlackScreens") != 0);
    // With a single monitor there is nothing to choose and no other screen to blank, so both
    // controls are disabled.
    const bool several = m_Monitors.size() >= 2;
    m_Controls.Enable(kBlankScreensCheck, several);
    m_Controls.Enable(kMonitorCombo, several);
    const int current = GetInt("CurMonitor");
    for (size_t i = 0; i < m_Monitors.size(); ++i) {
        // Each plain entry carries its monitor index as data, and the entry for CurMonitor is
        // selected.
        const int position = m_Controls.AddComboEntry(kMonitorCombo, m_Monitors[i].monitorName, LPARAM(i));
        if (current == int(i))
            m_Controls.SelectComboEntry(kMonitorCombo, position);
    }
    // Multi-monitor entries are offered only when adapter 0 reports more than one adapter in its
    // group.
    if (!several || m_Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const std::string format = TranslateUtf8("Multi-monitor: %s master");
    for (size_t m = 0; m < m_Monitors.size(); ++m) {
        const int position = m_Controls.AddComboEntry(
            kMonitorCombo, FormatString(format, m_Monitors[m].monitorName.c_str()), kMultiMonitorEntry + LPARAM(m));
        // When multi-monitor mode is on, the multi entry for the current monitor replaces the
        // plain selection. Screen blanking is then disabled, as OnMonitorSelEndOk also does.
        if (GetInt("EnableMultiMonitorMode") != 0 && current == int(m)) {
            m_Controls.SelectComboEntry(kMonitorCombo, position);
            m_Controls.Enable(kBlankScreensCheck, false);
        }
    }
}

void CSettingsDlg::FillVideoModeCombo()
{
    m_Controls.ResetCombo(kVideoModeCombo);
    const int monitor = GetInt("CurMonitor");
    const bool useDesktop = GetMonitorInt("UseDesktopRes", monitor) != 0;
    // Fields in D3DDISPLAYMODE order: width, height, refresh rate (0), then format.
    D3DDISPLAYMODE selected{UINT(GetMonitorInt("ModeWidth", monitor)), UINT(GetMonitorInt("ModeHeight", monitor)), 0,
                            D3DFORMAT(GetMonitorInt("ModeFormat", monitor))};
    if (useDesktop) {
        if (auto d3d = TComRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION)))
            d3d->GetAdapterDisplayMode(UINT(monitor), &selected);
    }
    // A mode this monitor does not offer gives 0, so the first entry is selected.
    const UINT selection = FindModeIndex(UINT(monitor), selected.Width, selected.Height, selected.Format);
    m_Controls.SetChecked(kUseDesktopResCheck, useDesktop);
    m_Controls.Enable(kVideoModeCombo, !useDesktop);
    const TDeviceInfo* device = HalDevice(UINT(monitor));
    if (device == nullptr)
        return;
    for (size_t i = 0; i < device->modes.size(); ++i) {
        const TModeInfo& mode = device->modes[i];
        const int position = m_Controls.AddComboEntry(
            kVideoModeCombo, FormatString("%ld x %ld", long(mode.width), long(mode.height)), LPARAM(i));
        if (i == selection)
            m_Controls.SelectComboEntry(kVideoModeCombo, position);
    }
    // A stored mode the monitor does not offer shows as the list's first entry: that is what OK saves.
    const TModeInfo& shown = device->modes[selection];
    const bool storedShown =
        shown.width == selected.Width && shown.height == selected.Height && shown.format == selected.Format;
    if (!useDesktop && !storedShown)
        StoreMode(monitor, selection);
}

void CSettingsDlg::FillAspectRatioCombo(int control)
{
    // The combo is not reset here, so a second call appends the entries again.
    const int current = GetInt("MonitorAspectRatio");
    int selection = 0;
    for (const TAspectEntry& entry : kAspectEntries) {
        const int position = m_Controls.AddComboEntry(control, TranslateUtf8(entry.text), entry.value);
        if (entry.value == current)
            selection = position;
    }
    // A stored value that no entry carries selects position 0, the 5:4 entry; for example, a
    // stored 5 selects 21:9.
    m_Controls.SelectComboEntry(control, selection);
}

void CSettingsDlg::OnUseDesktopResClicked()
{
    const bool useDesktop = m_Controls.IsChecked(kUseDesktopResCheck);
    const int monitor = GetInt("CurMonitor");
    // Written to the current monitor's own key, so the flag of the other monitors is unchanged.
    SetMonitorInt("UseDesktopRes", monitor, useDesktop ? 1 : 0);
    m_Controls.SetChecked(kUseDesktopResCheck, useDesktop);
    m_Controls.Enable(kVideoModeCombo, !useDesktop);
    const TDeviceInfo* device = HalDevice(UINT(monitor));
    if (device == nullptr)
        return;
    const D3DDISPLAYMODE& desktop = m_Adapters[size_t(monitor)].desktopMode;
    // Checked selects the desktop mode's entry, or entry 0 when the desktop mode is not listed.
    // Unchecked returns to the mode last chosen from the list.
    m_Controls.SelectComboEntry(
        kVideoModeCombo, useDesktop ? int(FindModeIndex(UINT(monitor), desktop.Width, desktop.Height, desktop.Format))
                                    : int(device->currentMode));
    // The mode list is in use again: the mode it shows is the one OK saves.
    if (!useDesktop)
        StoreMode(monitor, device->currentMode);
}

bool CSettingsDlg::WidescreenFits(int aspect)
{
    // An explicit choice fits only for 5:4 (0) and 4:3 (1).
    if (aspect != kAutodetectAspect)
        return aspect == 0 || aspect == 1;
    const int monitor = GetInt("CurMonitor");
    if (monitor < 0 || size_t(monitor) >= m_Adapters.size())
        return false;
    const D3DDISPLAYMODE& desktop = m_Adapters[size_t(monitor)].desktopMode;
    // Autodetect checks the current monitor's desktop. 1280 x 1024 gives 1.25, which fits; 1680 x
    // 1050 gives 1.6 and 1920 x 1080 gives about 1.78, which do not. A zero height never fits.
    return desktop.Height != 0 && float(desktop.Width) / float(desktop.Height) < kWideRatio;
}

void CSettingsDlg::OnAspectRatioSelChange()
{
    // Changing the selection only enables or disables the widescreen check; the setting is written
    // by OnAspectRatioSelEndOk.
    m_Controls.Enable(kWidescreenCheck, WidescreenFits(int(SelectedData(m_Controls, kAspectRatioCombo))));
}

void CSettingsDlg::OnAspectRatioSelEndOk()
{
    const LPARAM value = SelectedData(m_Controls, kAspectRatioCombo);
    if (value >= 0)
        SetInt("MonitorAspectRatio", int(value));
}

void CSettingsDlg::OnVideoModeSelEndOk()
{
    // The entry's data is a mode index, checked against the current monitor's list before it is
    // stored.
    const LPARAM entry = SelectedData(m_Controls, kVideoModeCombo);
    const int monitor = GetInt("CurMonitor");
    const TDeviceInfo* device = HalDevice(UINT(monitor));
    if (device == nullptr || entry < 0 || size_t(entry) >= device->modes.size())
        return;
    StoreMode(monitor, size_t(entry));
}

void CSettingsDlg::OnMonitorSelEndOk()
{
    LPARAM data = SelectedData(m_Controls, kMonitorCombo);
    if (data < 0)
        return;
    // Data of at least kMultiMonitorEntry marks a multi-monitor entry; for example, 1001 means
    // multi-monitor mode with monitor 1 as master.
    const bool multiMonitor = data >= kMultiMonitorEntry;
    if (multiMonitor)
        data -= kMultiMonitorEntry;
    SetInt("EnableMultiMonitorMode", multiMonitor ? 1 : 0);
    // CurMonitor is set before FillVideoModeCombo because that method reads it to choose the
    // monitor's modes.
    SetInt("CurMonitor", int(data));
    FillVideoModeCombo();
    m_Controls.Enable(kBlankScreensCheck, !multiMonitor);
}

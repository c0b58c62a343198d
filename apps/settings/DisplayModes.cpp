// The adapters, their full-screen modes and the monitors they drive.
#include "settings/SettingsDlg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Win32/ComRef.h"
#include "Platform/Window/Monitors.h"

namespace {

constexpr UINT kMinWidth = 640;
constexpr UINT kMinHeight = 480;

// Depth formats in the order they are tried.
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};

// Refresh rate is left out, so two modes that differ only in rate count as the same mode.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// A confirmed format of the HAL device with what a device of it is created with.
struct TFormatChoice {
    // The format, used as both display and back-buffer format, that CheckDeviceType accepted for a
    // full-screen HAL device.
    D3DFORMAT format;
    // Either D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING, never
    // zero once the choice is kept.
    DWORD behavior;
    // The first entry of kDepthFormats that passed both depth checks for this format.
    D3DFORMAT depthFormat;
};

// The name of the first active monitor under the display device; empty when there is none.
std::string ActiveMonitorName(const char* deviceName)
{
    DISPLAY_DEVICEA monitor{};
    monitor.cb = sizeof monitor;
    // Walks the monitors under the adapter by index until EnumDisplayDevicesA fails. It returns
    // the monitor's DeviceString, its description, not its device name.
    for (DWORD i = 0; EnumDisplayDevicesA(deviceName, i, &monitor, 0); ++i)
        if (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE)
            return monitor.DeviceString;
    return {};
}

// The position of the first mode of that size and format; the list's size when there is none.
size_t ModePosition(const std::vector<TModeInfo>& modes, UINT width, UINT height, D3DFORMAT format)
{
    // The found iterator minus begin gives the position, and end gives the list's size, which
    // tells callers that nothing matched.
    return size_t(
        std::find_if(modes.begin(), modes.end(),
                     [&](const TModeInfo& m) { return m.width == width && m.height == height && m.format == format; }) -
        modes.begin());
}

}  // namespace

HRESULT CSettingsDlg::EnumerateDisplayModes()
{
    // Both lists are emptied and refilled together, so at every index they describe the same
    // adapter and monitor.
    m_Adapters.clear();
    m_Monitors.clear();
    auto d3d = TComRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    if (!d3d)
        return E_FAIL;
    // Caps of adapter 0 only; FillMonitorCombo reads their NumberOfAdaptersInGroup to decide
    // whether multi-monitor entries are offered.
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Caps);
    // Every listed adapter adds exactly one monitor, so counting monitors caps the listed adapters
    // at kMaxMonitors. Adapters that offer no mode add nothing and do not count.
    for (UINT ordinal = 0; ordinal < d3d->GetAdapterCount() && m_Monitors.size() < kMaxMonitors; ++ordinal)
        EnumerateAdapter(d3d.Get(), ordinal);
    // No adapter offered a usable mode, so the caller gets E_FAIL and both lists stay empty.
    if (m_Monitors.empty())
        return E_FAIL;
    // A stored monitor that no longer exists, for example 2 when only one monitor is listed, falls
    // back to the first monitor.
    if (GetInt("CurMonitor") < 0 || size_t(GetInt("CurMonitor")) >= m_Monitors.size())
        SetInt("CurMonitor", 0);
    return S_OK;
}

// Lists the adapter when its HAL device can show at least one mode.
void CSettingsDlg::EnumerateAdapter(IDirect3D9* d3d, UINT ordinal)
{
    TAdapterInfo adapter;
    d3d->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
    d3d->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);
    // The desktop format goes first, so BuildHalDevice can tell from formats.front() whether the
    // desktop format itself was confirmed.
    std::vector<D3DFORMAT> formats{adapter.desktopMode.Format};
    const std::vector<D3DDISPLAYMODE> modes = CollectModes(d3d, ordinal, formats);
    TDeviceInfo device = BuildHalDevice(d3d, ordinal, modes, formats);
    if (device.modes.empty())
        return;
    // The list starts at the mode stored for the monitor this adapter becomes.
    const int monitor = int(m_Monitors.size());
    const size_t stored =
        ModePosition(device.modes, UINT(GetMonitorInt("ModeWidth", monitor)),
                     UINT(GetMonitorInt("ModeHeight", monitor)), D3DFORMAT(GetMonitorInt("ModeFormat", monitor)));
    // A stored mode this adapter does not offer starts the list at entry 0, the largest mode after
    // sorting.
    device.currentMode = stored < device.modes.size() ? UINT(stored) : 0;
    adapter.devices.push_back(std::move(device));
    m_Monitors.push_back(DescribeMonitor(d3d, ordinal, adapter.identifier));
    m_Adapters.push_back(std::move(adapter));
}

// The distinct modes of at least 640 x 480 in X8R8G8B8, or in R5G6B5 when there are none, sorted; every
// format met joins `formats`.
std::vector<D3DDISPLAYMODE> CSettingsDlg::CollectModes(IDirect3D9* d3d, UINT ordinal,
                                                       std::vector<D3DFORMAT>& formats) const
{
    std::vector<D3DDISPLAYMODE> modes;
    // 32-bit modes are tried first; R5G6B5 is tried only when no 32-bit mode survived, because of
    // the break below.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        const UINT count = d3d->GetAdapterModeCount(ordinal, format);
        // kMaxModes caps the whole list, so a full 32-bit list also ends the loop.
        for (UINT i = 0; i < count && modes.size() < kMaxModes; ++i) {
            D3DDISPLAYMODE mode{};
            if (FAILED(d3d->EnumAdapterModes(ordinal, format, i, &mode)) || mode.Width < kMinWidth ||
                mode.Height < kMinHeight)
                continue;
            // Clearing the rate before the duplicate test makes, for example, 1920 x 1080 at 60 Hz
            // and at 75 Hz collapse into one entry.
            mode.RefreshRate = 0;
            if (std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) { return SameMode(m, mode); }))
                continue;
            modes.push_back(mode);
            // Each format is added once, so `formats` stays free of duplicates.
            if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                formats.push_back(mode.Format);
        }
        if (!modes.empty())
            break;
    }
    // The sort puts the widest mode first, and stable_sort keeps equal modes in the order they
    // were enumerated.
    std::stable_sort(modes.begin(), modes.end(), CompareDisplayModes);
    return modes;
}

TDeviceInfo CSettingsDlg::BuildHalDevice(IDirect3D9* d3d, UINT ordinal, const std::vector<D3DDISPLAYMODE>& modes,
                                         const std::vector<D3DFORMAT>& formats)
{
    TDeviceInfo device;
    // For each format the HAL accepts full-screen (FALSE is the windowed argument), hardware
    // vertex processing is chosen when the caps allow it and ConfirmDevice agrees, and software
    // processing otherwise. A format is dropped when neither works or when no depth format fits.
    d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.caps);
    std::vector<TFormatChoice> confirmed;
    for (D3DFORMAT format : formats) {
        if (FAILED(d3d->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
            continue;
        DWORD behavior = 0;
        if ((device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (SUCCEEDED(ConfirmDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
            behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        D3DFORMAT depth = D3DFMT_UNKNOWN;
        if (behavior != 0 && FindDepthStencilFormat(d3d, ordinal, D3DDEVTYPE_HAL, format, &depth))
            confirmed.push_back({format, behavior, depth});
    }
    // Because `formats` holds no duplicates, each mode matches at most one choice. The modes keep
    // their sorted order and take that format's behavior and depth format.
    for (const D3DDISPLAYMODE& mode : modes)
        for (const TFormatChoice& choice : confirmed)
            if (choice.format == mode.Format)
                device.modes.push_back({mode.Width, mode.Height, mode.Format, choice.behavior, choice.depthFormat});
    // `confirmed` keeps the order of `formats`, whose first entry is the desktop format, so
    // windowed use is allowed only when the desktop format itself was confirmed.
    if (!confirmed.empty() && confirmed.front().format == formats.front())
        device.canDoWindowed = device.windowed = TRUE;
    return device;
}

TMonitorInfo CSettingsDlg::DescribeMonitor(IDirect3D9* d3d, UINT ordinal,
                                           const D3DADAPTER_IDENTIFIER9& identifier) const
{
    TMonitorInfo info;
    // strnlen bounds the copy to the array, so a description that fills the whole array is cut
    // short and never read past its end.
    info.adapterDescription.assign(identifier.Description,
                                   strnlen(identifier.Description, sizeof identifier.Description - 1));
    info.monitor = d3d->GetAdapterMonitor(ordinal);
    MONITORINFO monitorInfo{};
    monitorInfo.cbSize = sizeof monitorInfo;
    // When GetMonitorInfoA fails, the rect keeps its default value.
    if (GetMonitorInfoA(info.monitor, &monitorInfo))
        info.rect = monitorInfo.rcMonitor;
    // The adapter's device name is the fallback name; it is replaced by the first active monitor's
    // description when there is one.
    info.monitorName = identifier.DeviceName;
    const std::string name = ActiveMonitorName(identifier.DeviceName);
    if (!name.empty())
        info.monitorName = name;
    return info;
}

const TDeviceInfo* CSettingsDlg::HalDevice(UINT monitor) const
{
    // A monitor index is also an adapter index, because EnumerateAdapter grows both lists
    // together. Out of range gives nullptr.
    if (monitor >= m_Adapters.size() || m_Adapters[monitor].devices.empty())
        return nullptr;
    return &m_Adapters[monitor].devices[0];
}

// Returns 0 both for the first mode and for no match, so callers fall back to the largest mode
// without being able to tell the two cases apart.
UINT CSettingsDlg::FindModeIndex(UINT monitor, UINT width, UINT height, D3DFORMAT format) const
{
    if (monitor >= m_Adapters.size())
        return 0;
    for (const TDeviceInfo& device : m_Adapters[monitor].devices) {
        const size_t position = ModePosition(device.modes, width, height, format);
        if (position < device.modes.size())
            return UINT(position);
    }
    return 0;
}

bool CSettingsDlg::FindDepthStencilFormat(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                          D3DFORMAT* depthFormat)
{
    // Formats are tried from D32 down to D16, and the first one that is both usable as a depth
    // surface and compatible with the display format wins.
    for (D3DFORMAT depth : kDepthFormats) {
        if (SUCCEEDED(
                d3d->CheckDeviceFormat(adapter, type, displayFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, displayFormat, displayFormat, depth))) {
            *depthFormat = depth;
            return true;
        }
    }
    return false;
}

// Sorts by descending width, then descending height, then ascending format value. For example,
// 1920 x 1080 comes before 1600 x 1200, and 1920 x 1200 before 1920 x 1080.
bool CSettingsDlg::CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width > b.Width;
    if (a.Height != b.Height)
        return a.Height > b.Height;
    return a.Format < b.Format;
}

// Accepts every combination, so BuildHalDevice picks hardware vertex processing whenever the
// D3DDEVCAPS_HWTRANSFORMANDLIGHT cap is set.
HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

void CSettingsDlg::BuildMonitorList()
{
    // Rebuilds the monitor list from GDI display devices without Direct3D. It links each monitor
    // to an adapter of m_Adapters by device name, and adapterIndex is -1 when none matches.
    m_Monitors.clear();
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD i = 0; m_Monitors.size() < kMaxMonitors && EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DISPLAY_DEVICEA monitor{};
        monitor.cb = sizeof monitor;
        // The monitor is queried before the attached test. When the query fails, DeviceString
        // stays empty because the struct was zero-initialised.
        EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0);
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        TMonitorInfo info;
        info.adapterDescription = device.DeviceString;
        info.monitorName = monitor.DeviceString;
        info.adapterIndex = FindAdapterByDeviceName(device.DeviceName);
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
            // The primary device is placed at the origin; every other device takes the position
            // its current settings report.
            const POINT origin = (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? POINT{0, 0} : mode.dmPosition;
            info.rect = RECT{origin.x, origin.y, origin.x + LONG(mode.dmPelsWidth), origin.y + LONG(mode.dmPelsHeight)};
            // MONITOR_DEFAULTTONULL leaves the handle null when no monitor covers the rect.
            info.monitor = MonitorFromRect(&info.rect, MONITOR_DEFAULTTONULL);
        }
        m_Monitors.push_back(std::move(info));
    }
}

int CSettingsDlg::FindAdapterByDeviceName(const std::string& deviceName) const
{
    for (size_t i = 0; i < m_Adapters.size(); ++i)
        if (deviceName == m_Adapters[i].identifier.DeviceName)
            return int(i);
    return -1;
}

// Only the four formats listed are known here; every other format gives 0.
int CSettingsDlg::GetFormatBitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

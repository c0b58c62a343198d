// Creation: the Direct3D object, the adapter and monitor tables, the main window and the device with its
// fallbacks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "D3DApplication/D3DAppInternal.h"
#include "D3DApplication/SystemInfo.h"
#include "D3DApplication/d3dapp.h"
#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/DeviceStateDump.h"
#include "Diagnostics/GoogleAnalytics.h"
#include "Platform/D3D9/AdapterFacts.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/Icons.h"
#include "Platform/D3D9/Direct3DCreate9.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Time.h"
#include "Platform/Window/Windows.h"
#include "Scene/Model/Mesh.h"
#include "Utils/DXUtil/DXUtil.h"
#include "Utils/Helpers.h"
#include "Utils/Log.h"
#include "Utils/LogLocation.h"
#include "Utils/Timer.h"

namespace {

// CreateMainWindow registers this class and CreateOtherMonitorWindows reuses it, so every window
// shares D3DAppWndProc.
constexpr const char* kWindowClass = "Direct3D Window";
// The least display mode the viewer takes.
constexpr UINT kLeastModeWidth = 640;
constexpr UINT kLeastModeHeight = 480;

// A usable display format of an adapter: how its device processes vertices and its depth format.
struct SFormatChoice {
    D3DFORMAT format;
    // True when the HAL accepts the format as both display and back buffer, some vertex processing
    // passes CheckDeviceCaps and, if a depth buffer is wanted, a depth format matched.
    bool usable;
    // The D3DCREATE vertex-processing flag that is copied into every mode of this format; 0 while
    // unusable.
    DWORD behavior;
    // Stays D3DFMT_UNKNOWN unless a depth buffer is wanted and ChooseDepthStencilFormat found one.
    D3DFORMAT depthStencilFormat;
};

// The seconds since the user's last input, 0 when unknown.
float IdleSeconds()
{
    // GetLastInputInfo requires cbSize to be set before the call.
    LASTINPUTINFO info{sizeof info, 0};
    if (!GetLastInputInfo(&info)) {
        LogPrintf(g_Log, "PM: GetLastInputInfo call failed! Error code: %u\n", GetLastError());
        return 0;
    }
    // Tick counts are unsigned 32-bit, so the difference survives a wrap: a current count of 5 and
    // a last input at 4294967291 give 10 ms.
    return float(GetTickCount() - info.dwTime) * 0.001f;
}

}  // namespace

// Sets the log's line limit to -1 and then calls std::exit, which runs atexit handlers and static
// destructors but unwinds no stack, so the callers' local objects are not destroyed.
void EndD3DApplicationProcess(int exitCode)
{
    g_Log.SetMaxLines(-1);
    std::exit(exitCode);
}

// Rates divisible by 25 give 25 frames a second and all others give 30: 50 and 75 Hz give 25, 60
// Hz gives 30. A rate of 0 also divides and gives 25.
float FrameLimitForRefreshRate(DWORD refreshRate)
{
    return refreshRate % 25 == 0 ? 25.0f : 30.0f;
}

// A strict weak order for std::sort: by width, then by height, then by the larger D3DFORMAT value
// first, so equal sizes in two formats keep a fixed order.
bool CompareModes(const SModeRecord& a, const SModeRecord& b)
{
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    return DWORD(a.format) > DWORD(b.format);
}

// Startup runs in a fixed order: idle and timer facts, the Direct3D object, the adapter table
// (which later steps index at [0]), monitors, the main or host window, desktop attachment,
// settings, then the device. Failures either return E_FAIL with m_nCreateFailureExitCode set for
// the caller, or end the process here through EndD3DApplicationProcess.
HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hInstance = instance;
    // A mesh asked to dump its passes writes the device state through the diagnostics.
    Mesh::SetDeviceStateDumper(DumpDeviceState);
    // This is read before any window exists, so it measures the user's idle time at launch.
    m_fIdleSecondsAtStart = IdleSeconds();
    TIMECAPS caps{};
    // The value is 0 when the multimedia timer reports no capabilities.
    m_dwTimerResolution = timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR ? caps.wPeriodMin : 0;
    LogPrintf(g_Log, "Multimedia timer resolution: %u\n", m_dwTimerResolution);
    LogSystemInfo();

    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_pD3D == nullptr) {
        ShowFatalError(E_D3DAPP_NO_DIRECT3D);
        m_nCreateFailureExitCode = kStartFailureExitCode;
        return E_FAIL;
    }
    // The screen-size text is built while m_pD3D still exists, since DescribeScreenTooSmall
    // queries it, and only then is the object released and the process ended.
    if (FAILED(EnumerateAdapters())) {
        LogAdapterFailures();
        const std::string tooSmall = DescribeScreenTooSmall();
        m_pD3D->Release();
        m_pD3D = nullptr;
        // A screen below 640x480 gets its own explanation instead of the generic message.
        if (!tooSmall.empty())
            ShowFatalMessage(tooSmall, E_D3DAPP_NO_HARDWARE_DEVICE);
        else
            ShowFatalError(E_D3DAPP_NO_HARDWARE_DEVICE);
        EndD3DApplicationProcess(kStartFailureExitCode);
    }
    // Monitors are matched to m_Adapters by device name, so this must come after
    // EnumerateAdapters.
    EnumerateMonitors();
    // EnumerateAdapters keeps only adapters with one device and at least one mode, so this entry
    // is filled.
    m_d3dCaps = m_Adapters[0].devices[0].caps;
    if (m_bWallpaperMode) {
        // Wherever the display server has windows the wallpaper is desktop windows, which need no composition
        // there: one on the chosen monitor and, in multi-monitor mode, one on each of the others. The other
        // monitors are never blanked: what they show is the desktop's own.
        m_bDesktopChild = Platform::HasVideo();
        // Without desktop windows, the wallpaper falls back to adapter 0.
        if (!m_bDesktopChild)
            m_dwCurrentAdapter = 0;
        m_bBlankOtherMonitors = FALSE;
    }
    // Multi-monitor mode needs an adapter group of at least two in the first adapter's caps.
    if (m_d3dCaps.NumberOfAdaptersInGroup < 2)
        m_bMultiMonitor = FALSE;
    // An adapter index past the monitors found falls back to 0, which is the value
    // CreateMainWindow then looks for among the monitors.
    if (m_dwCurrentAdapter >= m_dwNumMonitors)
        m_dwCurrentAdapter = 0;
    // A host window id is adopted instead of creating a window, and a window that already exists
    // is kept as it is.
    if (m_hWnd == nullptr && m_ulHostWindow != 0)
        AdoptHostWindow();
    else if (m_hWnd == nullptr)
        CreateMainWindow();
    if (m_pD3D != nullptr)
        LogDeviceCaps();
    // Messages go to the main window unless a focus window was set earlier.
    if (m_hWndFocus == nullptr)
        m_hWndFocus = m_hWnd;
    // This is reached when CreateMainWindow found no monitor on the current adapter, or when
    // creation or adoption failed.
    if (m_hWnd == nullptr) {
        LogPrintf(g_Log, "Failed to create window.\n");
        ReportStartFailure("its window could not be created", E_FAIL);
        EndD3DApplicationProcess(kStartFailureExitCode);
    }
    // A window can be made part of the desktop only once it exists; on failure the method returns
    // with the exit code set.
    if (m_bWallpaperMode && m_bDesktopChild && !AttachToDesktop()) {
        ShowFatalError(E_D3DAPP_NO_WALLPAPER_PARENT);
        m_nCreateFailureExitCode = kStartFailureExitCode;
        return E_FAIL;
    }
    // The style and rectangles are read back from the window itself, so an adopted host window
    // reports its own values.
    m_dwWindowStyle = DWORD(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    if (FAILED(PrepareSettings())) {
        m_pD3D->Release();
        m_pD3D = nullptr;
        D3DAPP_LOG_ERROR_LINE();
        ReportStartFailure("its settings could not be prepared", E_FAIL);
        ReportFatalStartupError();
        EndD3DApplicationProcess(kStartFailureExitCode);
    }
    // On failure the device, if one exists, is reset to windowed before the window closes, so a
    // full-screen device is put back in a window before any message box appears.
    const HRESULT result = InitDevice();
    if (FAILED(result)) {
        m_d3dpp.Windowed = TRUE;
        if (m_pd3dDevice != nullptr)
            m_pd3dDevice->Reset(&m_d3dpp);
        CloseWindow(m_hWnd);
        ReportStartFailure("the graphics device could not be created", result);
        // A memory shortage shows a message box, a lost device ends silently, and any other code
        // goes through the fatal startup report; every case ends the process.
        if (result == D3DERR_OUTOFVIDEOMEMORY || result == E_OUTOFMEMORY)
            ShowFatalError(result);
        else if (result != D3DERR_DEVICELOST) {
            D3DAPP_LOG_ERROR_LINE();
            // With the crash handler installed this offers the report and does not come back.
            ReportFatalStartupError();
        }
        EndD3DApplicationProcess(kStartFailureExitCode);
    }
    // Analytics starts only after the device, since StartAnalytics reports m_d3dpp's back-buffer
    // size.
    if (!IsAnalyticsDisabled())
        StartAnalytics();
    SetUpPower();
    DXUtil::Timer(DXUtil::kTimerStart);
    // m_bReady is set only when every step has succeeded.
    m_bReady = TRUE;
    return S_OK;
}

// Writes one line to stderr, such as "prog: its window could not be created (E_FAIL). The log has
// the details: <log path>"; the last part appears only while the log file is open.
void CD3DApplication::ReportStartFailure(const char* what, HRESULT result)
{
    const std::string log = g_Log.IsFileOpen() ? Platform::ToNativePath(g_Log.GetFileName().c_str()) : "";
    std::fprintf(stderr, "%s: %s (%s).%s%s\n", ProgramFileName().c_str(), what, DXGetErrorStringA(result),
                 log.empty() ? "" : " The log has the details: ", log.c_str());
}

// What the program's lines on the standard error begin with, as other programs' do: its file's name.
std::string CD3DApplication::ProgramFileName()
{
    return std::filesystem::path(Platform::GetProgramPath()).filename().string();
}

// The qualified name calls the free function, which the member of the same name would otherwise
// hide.
void CD3DApplication::ReportFailure(const std::string& text)
{
    ::ReportFailure(ProgramFileName(), GetProductName(), text);
}

// Returns empty unless adapter 0's current mode can be read and is narrower than 640 or lower than
// 480. A 600x400 screen then gives the localized "The screen is too small: 600x400..." text.
std::string CD3DApplication::DescribeScreenTooSmall()
{
    D3DDISPLAYMODE screen{};
    if (m_pD3D == nullptr || m_pD3D->GetAdapterCount() == 0 || FAILED(m_pD3D->GetAdapterDisplayMode(0, &screen)) ||
        (screen.Width >= kLeastModeWidth && screen.Height >= kLeastModeHeight))
        return {};
    return FormatString(
        GetLocalizedText("The screen is too small: %ux%u. The screensaver needs at least %ux%u.").c_str(), screen.Width,
        screen.Height, kLeastModeWidth, kLeastModeHeight);
}

// When no adapter can be used, this logs each adapter's identifier, so the log shows every adapter
// that was rejected.
void CD3DApplication::LogAdapterFailures()
{
    LogPrintf(g_Log, "\nNo hardware-accelerated Direct3D devices");
    for (UINT adapter = 0; adapter < m_pD3D->GetAdapterCount(); ++adapter) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        m_pD3D->GetAdapterIdentifier(adapter, 0, &identifier);
        LogPrintf(g_Log, "\n");
        LogPrintf(g_Log, "\nDevice %u:", adapter);
        LogPrintf(g_Log, "\n");
        LogAdapterIdentifier(identifier);
    }
}

// --- Adapters and monitors -------------------------------------------------------------------------------

HRESULT CD3DApplication::EnumerateAdapters()
{
    // m_dwNumAdapters advances only at the end of the loop body, so a rejected ordinal's record is
    // overwritten by the next one. A table index can therefore differ from the Direct3D ordinal
    // once an earlier adapter is rejected.
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal) {
        if (m_dwNumAdapters == kMaxAdapters) {
            LogPrintf(g_Log, "Adapter table full: adapters from %u on are left out\n", ordinal);
            break;
        }
        SAdapterRecord& adapter = m_Adapters[m_dwNumAdapters];
        adapter = SAdapterRecord{};
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);

        // Every distinct mode of at least the least size, and the formats they come in.
        std::vector<D3DFORMAT> formats{adapter.desktopMode.Format};
        std::vector<SModeRecord> modes;
        // Only 16-bit and 32-bit modes are asked for; modes under 640x480 and exact duplicates are
        // dropped.
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
            const UINT count = m_pD3D->GetAdapterModeCount(ordinal, format);
            for (UINT i = 0; i < count; ++i) {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, i, &mode)))
                    continue;
                if (mode.Width < kLeastModeWidth || mode.Height < kLeastModeHeight)
                    continue;
                const bool seen = std::any_of(modes.begin(), modes.end(), [&](const SModeRecord& m) {
                    return m.width == mode.Width && m.height == mode.Height && m.format == mode.Format;
                });
                if (seen)
                    continue;
                // Behavior and depth format stay empty here and are filled from the format's
                // choice when the modes are copied below.
                modes.push_back({mode.Width, mode.Height, mode.Format, 0, D3DFMT_UNKNOWN});
                if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                    formats.push_back(mode.Format);
            }
        }
        std::sort(modes.begin(), modes.end(), CompareModes);

        SDeviceRecord& device = adapter.devices[0];
        device.deviceType = D3DDEVTYPE_HAL;
        device.description = "HAL";
        if (FAILED(m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.caps)))
            continue;
        // The version is packed as major*10+minor, so 2.0 gives 20 and 3.0 gives 30 for the
        // comparison with m_dwMinPixelShaderVersion.
        const DWORD pixelShader = D3DSHADER_VERSION_MAJOR(device.caps.PixelShaderVersion) * 10 +
                                  D3DSHADER_VERSION_MINOR(device.caps.PixelShaderVersion);
        if (m_dwMinPixelShaderVersion > pixelShader)
            continue;

        std::vector<SFormatChoice> choices;
        for (D3DFORMAT format : formats) {
            SFormatChoice choice{format, false, 0, D3DFMT_UNKNOWN};
            // The format must work as both display and back buffer for a full-screen device
            // (windowed FALSE).
            if (SUCCEEDED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE))) {
                // Hardware vertex processing needs transform and lighting in hardware and, when
                // m_bHWVertexProcessingNeedsVS is set, a vertex shader major version above 0;
                // otherwise software processing is tried.
                const bool hardware =
                    (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                    (!m_bHWVertexProcessingNeedsVS || D3DSHADER_VERSION_MAJOR(device.caps.VertexShaderVersion) > 0);
                if (hardware && SUCCEEDED(CheckDeviceCaps(&device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format))) {
                    choice.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    choice.usable = true;
                } else if (SUCCEEDED(CheckDeviceCaps(&device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))) {
                    choice.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    choice.usable = true;
                }
                // When a depth buffer is wanted and no depth format matches, the whole display
                // format becomes unusable.
                if (choice.usable && m_bUseDepthBuffer)
                    choice.usable =
                        ChooseDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, format, &choice.depthStencilFormat);
            }
            choices.push_back(choice);
        }
        // Modes are copied in sorted order, only for usable formats, up to kMaxModesPerDevice, and
        // each carries its format's behavior and depth format.
        for (const SModeRecord& mode : modes) {
            auto choice = std::find_if(choices.begin(), choices.end(),
                                       [&](const SFormatChoice& c) { return c.format == mode.format; });
            if (choice == choices.end() || !choice->usable)
                continue;
            if (device.numModes == kMaxModesPerDevice) {
                LogPrintf(g_Log, "Mode table of adapter %u full: further modes are left out\n", ordinal);
                break;
            }
            device.modes[device.numModes++] = {mode.width, mode.height, mode.format, choice->behavior,
                                               choice->depthStencilFormat};
        }
        if (choices.front().usable)
            device.canDoWindowed = device.windowed = TRUE;
        // An adapter with no usable mode is skipped, and the next adapter reuses its record.
        if (device.numModes == 0)
            continue;
        adapter.numDevices = 1;
        ++m_dwNumAdapters;
    }
    if (m_dwNumAdapters == 0)
        return E_D3DAPP_NO_COMPATIBLE_DEVICE;
    // The first adapter's current mode is its desktop mode. FindModeIndex gives 0 when that mode
    // is absent, and the bound check covers an index past the table.
    SAdapterRecord& first = m_Adapters[0];
    first.currentDevice = 0;
    SDeviceRecord& device = first.devices[0];
    device.currentMode =
        FindModeIndex(0, first.desktopMode.Width, first.desktopMode.Height, 0, first.desktopMode.Format);
    if (device.currentMode >= device.numModes)
        device.currentMode = 0;
    m_bWindowed = TRUE;
    return S_OK;
}

// Tries formats from the most depth bits down and takes the first that meets m_dwMinDepthBits and
// m_dwMinStencilBits, is supported as a depth surface and matches the display format. With 16
// depth and 0 stencil bits, D32 is tried first; with 16 depth and 8 stencil bits, only D24S8
// qualifies.
bool CD3DApplication::ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                               D3DFORMAT* depthStencilFormat)
{
    const DWORD depth = m_dwMinDepthBits;
    const DWORD stencil = m_dwMinStencilBits;
    const struct {
        bool wanted;
        D3DFORMAT format;
    } candidates[] = {
        {depth <= 32 && stencil == 0, D3DFMT_D32},   {depth <= 24 && stencil == 0, D3DFMT_D24X8},
        {depth <= 24 && stencil <= 8, D3DFMT_D24S8}, {depth <= 24 && stencil <= 4, D3DFMT_D24X4S4},
        {depth <= 16 && stencil == 0, D3DFMT_D16},   {depth <= 15 && stencil <= 1, D3DFMT_D15S1},
    };
    for (const auto& candidate : candidates) {
        if (!candidate.wanted)
            continue;
        if (FAILED(m_pD3D->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, candidate.format)))
            continue;
        if (FAILED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, candidate.format)))
            continue;
        *depthStencilFormat = candidate.format;
        return true;
    }
    return false;
}

// The fourth parameter is ignored. The result is the index, within its device's list, of the first
// mode matching width, height and format. It is 0 when nothing matches or the adapter is out of
// range, so 0 can also mean the first mode.
DWORD CD3DApplication::FindModeIndex(DWORD adapter, DWORD width, DWORD height, DWORD, D3DFORMAT format)
{
    if (adapter >= m_dwNumAdapters)
        return 0;
    const SAdapterRecord& record = m_Adapters[adapter];
    for (DWORD d = 0; d < record.numDevices; ++d)
        for (DWORD m = 0; m < record.devices[d].numModes; ++m) {
            const SModeRecord& mode = record.devices[d].modes[m];
            if (mode.width == width && mode.height == height && mode.format == format)
                return m;
        }
    return 0;
}

// Adds each display device that is attached to the desktop and is not a mirroring driver, up to
// kMaxMonitors. A monitor's adapter stays -1 when no entry in m_Adapters has the same device name.
void CD3DApplication::EnumerateMonitors()
{
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    for (DWORD index = 0; EnumDisplayDevicesA(nullptr, index, &device, 0); ++index) {
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        if (!(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        if (m_dwNumMonitors == kMaxMonitors) {
            LogPrintf(g_Log, "Monitor table full: further monitors are left out\n");
            break;
        }
        SMonitorRecord& record = m_Monitors[m_dwNumMonitors];
        record = SMonitorRecord{};
        record.adapter = -1;
        // snprintf with "%s" copies the name, truncates it to the field and always ends it with a
        // null.
        std::snprintf(record.adapterDescription, sizeof record.adapterDescription, "%s", device.DeviceString);
        DISPLAY_DEVICEA monitor{};
        monitor.cb = sizeof monitor;
        if (EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0))
            std::snprintf(record.monitorDescription, sizeof record.monitorDescription, "%s", monitor.DeviceString);
        // The last adapter whose name matches is the one kept.
        for (DWORD a = 0; a < m_dwNumAdapters; ++a)
            if (std::strcmp(m_Adapters[a].identifier.DeviceName, device.DeviceName) == 0)
                record.adapter = int(a);
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
        // Where the display settings put it: the primary monitor is not always at the X screen's origin.
        const POINT origin = mode.dmPosition;
        record.rect = {origin.x, origin.y, origin.x + LONG(mode.dmPelsWidth), origin.y + LONG(mode.dmPelsHeight)};
        // MONITOR_DEFAULTTONULL gives null when the rectangle lies on no monitor, and the window
        // code skips such records.
        record.monitor = MonitorFromRect(&record.rect, MONITOR_DEFAULTTONULL);
        record.refreshRate = mode.dmDisplayFrequency;
        LogPrintf(g_Log, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", m_dwNumMonitors, record.rect.left,
                  record.rect.right, record.rect.top, record.rect.bottom, record.refreshRate);
        ++m_dwNumMonitors;
    }
}

// --- Window ------------------------------------------------------------------------------------------------

void CD3DApplication::CreateMainWindow()
{
    // Creates a window on each monitor whose adapter is the current one. m_hWnd holds the result
    // of the last attempt, so it is null when no monitor matched.
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = D3DAppWndProc;
    windowClass.hInstance = g_hInstance;
    windowClass.hIcon = LoadIconA(g_hInstance, MAKEINTRESOURCE(100));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);

    // The wallpaper's window shows once it is part of the desktop, or never (the overlay shows the frames).
    m_dwWindowStyle = m_bWallpaperMode ? WS_POPUP : WS_POPUP | WS_VISIBLE;
    RECT client{0, 0, LONG(m_dwCreationWidth), LONG(m_dwCreationHeight)};
    // Grows the client size by the frame of the style; WS_POPUP has no frame, so 800x600 stays
    // 800x600.
    AdjustWindowRect(&client, m_dwWindowStyle, FALSE);

    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        SMonitorRecord& monitor = m_Monitors[i];
        if (monitor.monitor == nullptr || monitor.adapter != int(m_dwCurrentAdapter))
            continue;
        RECT rect = monitor.rect;
        // Only a windowed, non-wallpaper window on adapter 0 gets the creation size at the
        // monitor's corner; every other window covers its monitor.
        if (monitor.adapter == 0 && m_bWindowed && !m_bWallpaperMode)
            rect = {rect.left, rect.top, rect.left + client.right - client.left, rect.top + client.bottom - client.top};
        // The frame limit follows the refresh rate, so a 60 Hz monitor gives 30.
        m_fFrameLimit = FrameLimitForRefreshRate(monitor.refreshRate);
        m_fRefreshRate = float(monitor.refreshRate);
        const DWORD exStyle = m_bWindowed ? 0 : WS_EX_TOPMOST;
        m_hWnd =
            CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle, m_dwWindowStyle, rect.left, rect.top,
                            rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, g_hInstance, nullptr);
        // The window is recorded even when it is null, so CreateOtherMonitorWindows still treats
        // this monitor as having no window.
        monitor.window = m_hWnd;
        if (m_hWnd == nullptr)
            continue;
        SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
        TIconImage icon;
        if (GetIconImage(windowClass.hIcon, &icon))
            Platform::SetWindowIconPixels(m_hWnd, icon.width, icon.height, icon.colors.data());
        // The video memory of this monitor's adapter goes to m_dwVideoMemory, which GetVideoMemory
        // returns from then on.
        QueryAdapterRamWmi(monitor.monitor, &m_dwVideoMemory);
    }
}

// On failure m_hWnd stays null, and Create ends the process.
void CD3DApplication::AdoptHostWindow()
{
    std::string error;
    m_hWnd = Platform::AdoptNativeWindow(m_ulHostWindow, error);
    if (m_hWnd == nullptr) {
        LogPrintf(g_Log, "Can't draw into window 0x%lx: %s\n", m_ulHostWindow, error.c_str());
        return;
    }
    LogPrintf(g_Log, "Drawing into window 0x%lx\n", m_ulHostWindow);
    // The host window's messages go through D3DAppWndProc, as a created window's do.
    Platform::SetWindowProcedure(m_hWnd, D3DAppWndProc);
    // The host's window is one window on one monitor: no other monitors are covered or drawn.
    m_bWindowed = TRUE;
    m_bMultiMonitor = FALSE;
    m_bBlankOtherMonitors = FALSE;
    // Each monitor on the current adapter records the one adopted window and sets the frame limit,
    // refresh rate and video memory; the last such monitor's values remain.
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].monitor != nullptr && m_Monitors[i].adapter == int(m_dwCurrentAdapter)) {
            m_fFrameLimit = FrameLimitForRefreshRate(m_Monitors[i].refreshRate);
            m_fRefreshRate = float(m_Monitors[i].refreshRate);
            m_Monitors[i].window = m_hWnd;
            QueryAdapterRamWmi(m_Monitors[i].monitor, &m_dwVideoMemory);
        }
}

bool CD3DApplication::AttachToDesktop()
{
    if (!Platform::MakeDesktopWindow(m_hWnd))
        return false;
    // SW_SHOWNA shows the window without activating it, so attaching the wallpaper does not take
    // the focus.
    ShowWindow(m_hWnd, SW_SHOWNA);
    return true;
}

// Only monitors that have a handle and no window yet get one, so the main window's monitor is
// skipped and a repeated call creates no duplicates.
void CD3DApplication::CreateOtherMonitorWindows()
{
    // The wallpaper's windows lie on the desktop below all others; the screensaver's cover everything.
    const DWORD exStyle = m_bDesktopChild ? 0 : WS_EX_TOPMOST;
    for (DWORD i = 0; i < m_dwNumMonitors; ++i) {
        SMonitorRecord& monitor = m_Monitors[i];
        if (monitor.monitor == nullptr || monitor.window != nullptr)
            continue;
        monitor.window =
            CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle, m_dwWindowStyle, monitor.rect.left,
                            monitor.rect.top, monitor.rect.right - monitor.rect.left,
                            monitor.rect.bottom - monitor.rect.top, nullptr, nullptr, g_hInstance, nullptr);
        // A window that cannot join the desktop is kept, and the failure is only logged.
        if (m_bDesktopChild && monitor.window != nullptr && !Platform::MakeDesktopWindow(monitor.window))
            LogPrintf(g_Log, "The wallpaper's window on monitor %u is not part of the desktop\n", i);
    }
}

// --- Messages and logs ---------------------------------------------------------------------------------

HRESULT CD3DApplication::ShowFatalError(HRESULT code)
{
    // Maps each known code to its message, localized for all but the Direct3D one; any other code
    // leaves the text empty before the shared suffix.
    std::string message;
    switch (code) {
    case E_D3DAPP_NO_DIRECT3D:
        message = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
                  "correctly installed on your\nsystem";
        break;
    case E_D3DAPP_NO_HARDWARE_DEVICE:
        message = GetLocalizedText("No hardware-accelerated Direct3D devices were found.\nPlease refer to "
                                   "https://quillmere.example.org/help");
        break;
    case E_D3DAPP_NO_WALLPAPER_PARENT:
        message =
            GetLocalizedText("Could not initialize wallpaper mode. Please write us at support@quillmere.example.org");
        break;
    case E_OUTOFMEMORY:
        message = GetLocalizedText("Not enough memory.");
        break;
    case D3DERR_OUTOFVIDEOMEMORY:
        message = GetLocalizedText("Not enough video memory for selected mode.");
        break;
    default:
        break;
    }
    return ShowFatalMessage(message, code);
}

HRESULT CD3DApplication::ShowFatalMessage(const std::string& text, HRESULT code)
{
    const std::string message = text + "\n\n" + GetLocalizedText("This screensaver will now exit.");
    LogPrintf(g_Log, "%s\n", message.c_str());
    // Where no display shows the box, its text goes to the standard error already.
    if (Platform::HasVideo())
        std::fprintf(stderr, "%s: %s\n", ProgramFileName().c_str(), message.c_str());
    MessageBoxA(nullptr, message.c_str(), m_strWindowTitle, MB_ICONERROR);
    // With a window present, rendering stops and a close message is posted, so the message loop
    // ends the program.
    if (m_hWnd != nullptr) {
        m_bRendering = FALSE;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return code;
}

DWORD CD3DApplication::GetVideoMemory()
{
    // A stored value other than 0 and 0xFFFFFFFF, as left by QueryAdapterRamWmi during window
    // creation or adoption, is returned unchanged.
    if (m_dwVideoMemory != 0xFFFFFFFFu && m_dwVideoMemory != 0)
        return m_dwVideoMemory;
    // Asked afresh each time: the adapter behind the first monitor.
    DWORD bytes = 0;
    // The result is 0 when there is no Direct3D object or the query fails.
    if (m_pD3D == nullptr || FAILED(QueryAdapterRamWmi(m_pD3D->GetAdapterMonitor(0), &bytes)))
        return 0;
    return bytes;
}

// The driver version is split into four 16-bit parts: high 0x00060014 and low 0x000A1234 log as
// product 6, version 20.10 and build 4660.
void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier)
{
    // Without an application object, the memory logs as 0.
    const DWORD memory = g_pD3DApp != nullptr ? g_pD3DApp->GetVideoMemory() : 0;
    const DWORD high = DWORD(identifier.DriverVersion.u.HighPart);
    const DWORD low = identifier.DriverVersion.u.LowPart;
    LogPrintf(g_Log, "Adapter description: %s\n", identifier.Description);
    // Shifting by 20 turns bytes into whole megabytes, so 268435456 logs as 256MB.
    LogPrintf(g_Log, "Free video memory: %uMB\n", memory >> 20);
    LogPrintf(g_Log, "Chipset VendorId: %u(%x)\n", identifier.VendorId, identifier.VendorId);
    LogPrintf(g_Log, "Chipset DeviceId: %u(%x)\n", identifier.DeviceId, identifier.DeviceId);
    LogPrintf(g_Log, "Chipset SubSysId: %u(%x)\n", identifier.SubSysId, identifier.SubSysId);
    LogPrintf(g_Log, "Chipset Revision: %u(%x)\n", identifier.Revision, identifier.Revision);
    LogPrintf(g_Log, "Driver description: %s\n", identifier.Driver);
    LogPrintf(g_Log, "Driver WHQLLevel: %u\n", identifier.WHQLLevel);
    LogPrintf(g_Log, "Product ID: %u\n", high >> 16);
    LogPrintf(g_Log, "Version: %u.%u\n", high & 0xFFFF, low >> 16);
    LogPrintf(g_Log, "Build: %u\n", low & 0xFFFF);
}

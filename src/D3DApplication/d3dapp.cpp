/*
 * Holds the application object's construction, destruction and exit path, the window procedure's
 * hand-off, and the command-line readers for the testing mode and the host window. The constructor
 * reads the command line and, in testing mode, picks the debug clock before the global timer
 * exists. It then makes three multimedia timers it owns and opens the outside manager's events.
 * The destructor closes what was opened and frees those timers. g_pD3DApp points at the object
 * last constructed until that object is destroyed, and D3DAppWndProc hands every message to it.
 */
#include "D3DApplication/d3dapp.h"

#include "D3DApplication/DesktopWallpaper.h"

#include <cstring>
#include <sstream>

#include "Platform/Power/Power.h"
#include "Platform/Window/Windows.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "Platform/Win32/Sync.h"

// Set by the constructor and cleared only by that same object's destructor. While it is null,
// messages go to DefWindowProcA.
CD3DApplication* g_pD3DApp = nullptr;
HINSTANCE g_hInstance = nullptr;

namespace {

// The outside screensaver manager's events; a missing one is no error.
HANDLE OpenManagerEvent(DWORD access, const char* name)
{
    // Null when the event does not exist; the handle is not inheritable.
    return OpenEventA(access, FALSE, name);
}

void CloseIfOpen(HANDLE& handle)
{
    // Closes the handle and then nulls it, so a second call on the same field does nothing.
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

// Reads a decimal number of any length at `at` as its low 32 bits (the arithmetic wraps as the number
// would) and moves past it; false when no digit stands there.
bool ReadDecimalLow32(const std::string& text, size_t& at, DWORD* value)
{
    const size_t start = at;
    *value = 0;
    // Only the low 32 bits are kept: "4294967297" gives 1, and "12a" gives 12 with `at` left on
    // the 'a'. `*value` is zeroed even when no digit is read.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        *value = *value * 10 + DWORD(text[at] - '0');
    return at > start;
}

constexpr char kTestingModeSwitch[] = "/TESTINGMODE=";

}  // namespace

// Read by hand in one pass, so that a text of any length costs time in proportion to it and no stack.
bool ReadTestingModeSwitch(const std::string& text, size_t& at, DWORD (&numbers)[3])
{
    // The prefix test is case-sensitive. After a later failure, `at` stays wherever reading
    // stopped.
    if (text.compare(at, sizeof kTestingModeSwitch - 1, kTestingModeSwitch) != 0)
        return false;
    at += sizeof kTestingModeSwitch - 1;
    for (int i = 0; i < 3; ++i) {
        // A comma must come before the second and third numbers. "/TESTINGMODE=5,2" fails on the
        // missing third number, and "/TESTINGMODE=5,,2" fails on the empty second one.
        if (i > 0 && (at >= text.size() || text[at++] != ','))
            return false;
        if (!ReadDecimalLow32(text, at, &numbers[i]))
            return false;
    }
    return true;
}

bool ParseTestingMode(const std::string& commandLine, DWORD* pictureCount, DWORD* startDelay, DWORD* interval)
{
    // Tries each occurrence from left to right and takes the first that reads fully. Text after
    // the third number is allowed, so "/TESTINGMODE=3,1,2x" gives 3, 1 and 2. On false, the
    // outputs are left untouched.
    for (size_t at = commandLine.find(kTestingModeSwitch); at != std::string::npos;
         at = commandLine.find(kTestingModeSwitch, at + 1)) {
        DWORD numbers[3];
        size_t end = at;
        if (ReadTestingModeSwitch(commandLine, end, numbers)) {
            *pictureCount = numbers[0];
            *startDelay = numbers[1];
            *interval = numbers[2];
            return true;
        }
    }
    return false;
}

unsigned long ParseHostWindow(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    unsigned long window = 0;
    // Splits the line on whitespace. Each "-window-id" overwrites the result, so the last one
    // counts.
    for (std::string word; words >> word;)
        if (word == "-window-id") {
            std::string id;
            words >> id;
            window = Platform::ParseNativeWindowId(id);
        }
    return window;
}

CD3DApplication::CD3DApplication(const std::string& commandLine)
    : m_bWallpaperMode(false), m_bWallpaperActive(false), m_bDesktopChild(false), m_fRefreshRate(30.0f),
      m_fFrameLimit(100000.0f), m_bVSync(true), m_dwMinPixelShaderVersion(0), m_bMultiSample(false),
      m_dwMaxMultiSampleQuality(1), m_pGlobalTimer(nullptr), m_pAppTimer(nullptr), m_Adapters{}, m_dwNumAdapters(0),
      m_bRendering(FALSE), m_bReady(FALSE), m_bWindowed(FALSE), m_Monitors{}, m_dwNumMonitors(0), m_dwCurrentAdapter(0),
      m_bBlankOtherMonitors(TRUE), m_bMultiMonitor(FALSE), m_dwVideoMemory(0xFFFFFFFFu), m_dwPowerOffTimeout(0),
      m_fPowerOffCountdown(0), m_bMonitorOn(true), m_hMonitorPowerTimerStopEvent(nullptr),
      m_hMonitorPowerTimerStartEvent(nullptr), m_hMonitorPowerTimerRestartEvent(nullptr),
      m_hMonitorPowerOffEvent(nullptr), m_bMonitorOffByApp(FALSE), m_hPowerNotify(nullptr), m_hMonitorDevice(nullptr),
      m_dwSleepTimeout(0), m_fSleepCountdown(0), m_bResetDeviceOnExit(false), m_dwTimerResolution(0),
      m_bTestingMode(false), m_dwTestPictureCount(0), m_dwTestStartDelay(0), m_dwTestInterval(0),
      m_ulHostWindow(ParseHostWindow(commandLine)), m_d3dpp{}, m_pPresentParams(nullptr), m_hWnd(nullptr),
      m_hWndFocus(nullptr), m_pD3D(nullptr), m_pd3dDevice(nullptr), m_d3dCaps{}, m_d3dsdBackBuffer{},
      m_dwWindowStyle(0), m_rcWindowBounds{}, m_rcWindowClient{}, m_wNumSwapChains(0), m_pSwapChains{},
      m_fFPS(0), m_strDeviceStats{}, m_fScaleX(1.0f), m_fScaleY(1.0f), m_dwCreationWidth(400), m_dwCreationHeight(300),
      m_strWindowTitle("D3D9 Application"), m_bUseDepthBuffer(TRUE), m_dwMinDepthBits(16), m_dwMinStencilBits(0),
      m_bShowCursorWhenFullscreen(FALSE), m_bHWVertexProcessingNeedsVS(TRUE), m_bKeepMonitorOn(FALSE),
      m_pSplashTarget(nullptr), m_FadeColor{0, 0, 0, 0}, m_fSceneVisibility(1.0f)
{
    // Marks each monitor slot as driven by no adapter until enumeration fills it in.
    for (SMonitorRecord& monitor : m_Monitors)
        monitor.adapter = -1;
    g_pD3DApp = this;
    // The three testing values keep their initial 0 when the switch is absent, because
    // ParseTestingMode does not write them then.
    m_bTestingMode = ParseTestingMode(commandLine, &m_dwTestPictureCount, &m_dwTestStartDelay, &m_dwTestInterval);
    // The fixed-step clock must be chosen before the global timer is first made.
    if (m_bTestingMode)
        EnableDebugTimer();
    m_pGlobalTimer = GetGlobalTimer();
    // These three timers are owned by this object and deleted in the destructor; the global timer
    // is not.
    m_pAppTimer = new CMultimediaTimer();
    m_pFrameLimiterClock = new CMultimediaTimer();
    m_pFrameRateClock = new CMultimediaTimer();
    // Each handle is null when the manager is not running. The first three are opened for setting,
    // the power-off event only for waiting.
    m_hMonitorPowerTimerStopEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Vantorel screensaver manager event stop timer");
    m_hMonitorPowerTimerStartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Vantorel screensaver manager event start timer");
    m_hMonitorPowerTimerRestartEvent =
        OpenManagerEvent(EVENT_MODIFY_STATE, "Vantorel screensaver manager event restart timer");
    m_hMonitorPowerOffEvent = OpenManagerEvent(SYNCHRONIZE, "Vantorel screensaver manager event monitor power off");
}

CD3DApplication::~CD3DApplication()
{
    CloseIfOpen(m_hMonitorPowerTimerStopEvent);
    CloseIfOpen(m_hMonitorPowerTimerStartEvent);
    CloseIfOpen(m_hMonitorPowerTimerRestartEvent);
    CloseIfOpen(m_hMonitorPowerOffEvent);
    if (m_hPowerNotify != nullptr)
        UnregisterPowerSettingNotification(m_hPowerNotify);
    m_hPowerNotify = nullptr;
    // Both null and INVALID_HANDLE_VALUE mean no device. The field ends at INVALID_HANDLE_VALUE
    // either way.
    if (m_hMonitorDevice != nullptr && m_hMonitorDevice != INVALID_HANDLE_VALUE)
        CloseMonitorDevice(m_hMonitorDevice);
    m_hMonitorDevice = INVALID_HANDLE_VALUE;
    delete m_pAppTimer;
    delete m_pFrameLimiterClock;
    delete m_pFrameRateClock;
    // The global timer is the process's (GetGlobalTimer keeps it until the process ends).
    m_pGlobalTimer = nullptr;
    // Cleared only while this object is still the registered one, so a later instance stays hooked
    // up.
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

LRESULT D3DAppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (g_pD3DApp == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return g_pD3DApp->HandleWindowMessage(window, message, wParam, lParam);
}

void CD3DApplication::ReleaseAtExit()
{
    // The steps run in this order: the device is reset to the stored parameters when asked, while
    // the window still exists; the window is hidden; a desktop child hides its windows and
    // restores the desktop picture; the overlay textures are released before the device, and the
    // device before the Direct3D object; the window is destroyed last. Every pointer is nulled, so
    // a repeated call only logs.
    if (m_pd3dDevice != nullptr && m_bResetDeviceOnExit && m_pPresentParams != nullptr)
        m_pd3dDevice->Reset(m_pPresentParams);
    if (m_hWnd != nullptr) {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    if (m_bDesktopChild) {
        ShowWallpaperWindows(false);
        RestoreDesktopWallpaper();
    }
    ReleaseOverlaySurfaces();
    LogPrintf(g_Log, "Release m_pd3dDevice\n");
    if (m_pd3dDevice != nullptr)
        m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    LogPrintf(g_Log, "Release m_pD3D\n");
    if (m_pD3D != nullptr)
        m_pD3D->Release();
    m_pD3D = nullptr;
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

// The base of the viewer's application object: the Direct3D object and device, the window(s), the tables
// of adapters and monitors, the message loop with its frame step and frame limiter, and the exit path.
// Nothing here knows the scene; the subclasses reach in through the virtual operations, which are
// declared in the order the framework's callers rely on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Graphics/ManagedTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Window/Window.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/WinTypes.h"

class CDesktopWallpaper;
class CTimer;
class CMultimediaTimer;
class CRenderToTexture;
class GoogleAnalytics;

// Result codes of the framework; ShowFatalError shows the message of each.
constexpr HRESULT E_D3DAPP_NO_DIRECT3D = HRESULT(0x82000001);
constexpr HRESULT E_D3DAPP_NO_COMPATIBLE_DEVICE = HRESULT(0x82000003);
constexpr HRESULT E_D3DAPP_NO_HARDWARE_DEVICE = HRESULT(0x82000005);
constexpr HRESULT E_D3DAPP_NO_WALLPAPER_PARENT = HRESULT(0x8200000D);

// Sizes of the fixed tables. A full table takes no more entries (the overflow is logged).
constexpr DWORD kMaxAdapters = 10;
constexpr DWORD kMaxDevicesPerAdapter = 5;
constexpr DWORD kMaxModesPerDevice = 150;
constexpr DWORD kMaxMonitors = 9;
constexpr DWORD kMaxSwapChains = 10;

// One display mode a device can run full screen in.
struct SModeRecord {
    DWORD width;
    DWORD height;
    D3DFORMAT format;
    DWORD behavior;  // vertex-processing flags for CreateDevice
    D3DFORMAT depthStencilFormat;
};

struct SDeviceRecord {
    D3DDEVTYPE deviceType;
    D3DCAPS9 caps;
    const char* description;
    BOOL canDoWindowed;
    DWORD numModes;
    SModeRecord modes[kMaxModesPerDevice];
    DWORD currentMode;
    BOOL windowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

struct SAdapterRecord {
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    DWORD numDevices;
    SDeviceRecord devices[kMaxDevicesPerAdapter];
    DWORD currentDevice;
};

// One display output attached to the desktop.
struct SMonitorRecord {
    char adapterDescription[128];
    char monitorDescription[128];
    HMONITOR monitor;
    RECT rect;    // on the virtual desktop
    int adapter;  // Direct3D adapter ordinal, -1 when none drives it
    HWND window;
    DWORD refreshRate;
};

class CD3DApplication {
public:
    // The command line without the program's path.
    explicit CD3DApplication(const std::string& commandLine);
    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    // --- Virtual operations, in slot order ---
    virtual HRESULT OnBeforeCreateDevice() { return S_OK; }
    virtual HRESULT CheckDeviceCaps(D3DCAPS9*, DWORD /*behavior*/, D3DFORMAT /*displayFormat*/) { return S_OK; }
    virtual HRESULT PrepareSettings() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT UpdateFrame() { return S_OK; }
    virtual HRESULT RenderFrame() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool CanPresent();
    virtual void UpdateMonitorPowerState();
    virtual void ReservedSlot14() {}
    virtual void CheckStopEvent() {}
    virtual void SetupDisplayMode(DWORD /*adapter*/) {}
    virtual HRESULT Create(HINSTANCE instance);
    virtual INT RunMessageLoop();
    virtual INT RunTestingMode();
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void ReservedSlot21(DWORD) {}
    virtual ~CD3DApplication();
    virtual std::string GetLocalizedText(const std::string& key) { return key; }
    virtual void OnMonitorPowerChanged(bool /*on*/) {}
    virtual void OnResumeFromSuspend() {}
    virtual std::string GetProductName() { return "Undefined"; }
    virtual std::string GetProductKey() { return "Undefined"; }
    virtual std::string GetVersionText() { return "0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return ""; }
    // The back buffer took a new size (a screensaver host resized its window); after the device's reset.
    virtual void OnBackBufferResized() {}

    // --- Creation ---
    HRESULT EnumerateAdapters();
    void EnumerateMonitors();
    bool ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                                  D3DFORMAT* depthStencilFormat);
    DWORD FindModeIndex(DWORD adapter, DWORD width, DWORD height, DWORD refreshRate, D3DFORMAT format);
    HRESULT InitDevice();
    HRESULT ShowFatalError(HRESULT code);
    // The fatal-error box with a text of its own, as ShowFatalError shows the text of a code; the text also
    // goes to the log and the standard error.
    HRESULT ShowFatalMessage(const std::string& text, HRESULT code);
    // The text that says the first adapter's screen is smaller than the least mode the viewer takes, with
    // both sizes; empty when it is not.
    std::string DescribeScreenTooSmall();
    // A start that failed for good is told on the standard error as well (a message box may stand behind
    // another window, or not be shown at all), naming the log that holds the details.
    void ReportStartFailure(const char* what, HRESULT result);
    // Says what went wrong on the standard error and in the log (the product's log when this process has
    // not opened it: another process may be writing it).
    void ReportFailure(const std::string& text);
    static std::string ProgramFileName();
    DWORD GetVideoMemory();

    // --- Loop and frame ---
    HRESULT AdvanceFrame();
    HRESULT PresentFrame();
    HRESULT CopyToSwapChains();
    HRESULT Cleanup();
    void SleepWithTimerResolution(DWORD milliseconds);

    // --- Power and window messages ---
    // The monitor notifications of wallpaper mode, or the time-outs of screensaver mode (end of Create).
    void SetUpPower();
    // Counts the monitor-off time-out down by the application clock and switches the monitor off when it
    // runs out (or when the manager's power-off event says so); after the frame work of a rendering pass.
    void PowerOffStep();
    // Counts the sleep time-out down and suspends the machine when it runs out; on every idle pass.
    void SleepStep();

    // The exit path after the loop: releases the device and the Direct3D object and destroys the window.
    void ReleaseAtExit();

    // --- Wallpaper output ---
    // With desktop windows: without a compositing manager the desktop's own picture gives way to the
    // wallpaper's while it runs; the frames still go to the windows. In overlay mode (no desktop windows):
    // the frame target, the system-memory copy and the conversion target, the wallpaper object with its
    // overlay renderer and the overlay shader. A failure of the overlay's set-up is logged and leaves the
    // wallpaper inactive.
    HRESULT InitWallpaperRenderer();
    // Hands the frame rendered into the frame target to the overlay: converted to Y, Cr, Cb by the overlay
    // shader where there is one, copied to system memory and given to the wallpaper object; the key colour
    // goes up with the second frame. The first failure of a run is logged; a failed frame is skipped.
    HRESULT PresentWallpaper();
    // The wallpaper runs and its frames go through PresentWallpaper (overlay mode) rather than Present.
    bool IsOverlayWallpaperActive() const;
    // Shows (without activating) or hides the wallpaper's desktop windows, one per monitor it covers.
    void ShowWallpaperWindows(bool shown);
    // Whether the current adapter's display mode now has another size than the desktop mode it had at the
    // start, for which the wallpaper was set up.
    bool HasDesktopModeChanged() const;

    // --- Usage reporting ---
    // Sets up the reporting object and sends the start of the session; nothing when no statistics service
    // is configured or no client id can be had.
    void StartAnalytics();
    // The loop's idle-pass step: carries the hits in flight on and, more than 300 s after the last hit,
    // sends the next one (a screen view after more than 1800 s, else a "supportSession" event).
    void SendPeriodicUsageHit();

    // --- Fields (see the constructor for their initial values) ---
    bool m_bWallpaperMode;
    bool m_bWallpaperActive;
    bool m_bDesktopChild;
    // A compositing manager ran when the wallpaper output was set up.
    bool m_bComposited = false;
    std::unique_ptr<CDesktopWallpaper> m_pDesktopWallpaper;
    // Overlay mode: each frame is rendered into the frame target, converted into the overlay target when
    // the overlay shader exists, and read back through the lockable (system-memory) texture.
    TComRef<CManagedTexture> m_pFrameTarget;
    TComRef<CManagedTexture> m_pOverlayTarget;
    TComRef<IDirect3DTexture9> m_pLockableTexture;
    TComRef<IDirect3DPixelShader9> m_pOverlayShader;
    bool m_bRenderErrorLogged = false;
    bool m_bKeyColourApplied = false;
    float m_fRefreshRate;
    float m_fFrameLimit;
    bool m_bVSync;
    DWORD m_dwMinPixelShaderVersion;
    bool m_bMultiSample;
    DWORD m_dwMaxMultiSampleQuality;
    CTimer* m_pGlobalTimer;
    CMultimediaTimer* m_pAppTimer;
    SAdapterRecord m_Adapters[kMaxAdapters];
    DWORD m_dwNumAdapters;
    BOOL m_bRendering;
    BOOL m_bReady;
    BOOL m_bWindowed;
    SMonitorRecord m_Monitors[kMaxMonitors];
    DWORD m_dwNumMonitors;
    DWORD m_dwCurrentAdapter;
    BOOL m_bBlankOtherMonitors;
    BOOL m_bMultiMonitor;
    DWORD m_dwVideoMemory;
    DWORD m_dwPowerOffTimeout;
    float m_fPowerOffCountdown;
    bool m_bMonitorOn;
    HANDLE m_hMonitorPowerTimerStopEvent;
    HANDLE m_hMonitorPowerTimerStartEvent;
    HANDLE m_hMonitorPowerTimerRestartEvent;
    HANDLE m_hMonitorPowerOffEvent;
    BOOL m_bMonitorOffByApp;
    HPOWERNOTIFY m_hPowerNotify;
    HANDLE m_hMonitorDevice;
    DWORD m_dwSleepTimeout;
    float m_fSleepCountdown;
    bool m_bResetDeviceOnExit;
    DWORD m_dwTimerResolution;
    bool m_bTestingMode;
    DWORD m_dwTestPictureCount;
    DWORD m_dwTestStartDelay;
    DWORD m_dwTestInterval;
    unsigned long m_ulHostWindow;  // a screensaver host's X11 window to draw into ("-window-id"), or 0
    D3DPRESENT_PARAMETERS m_d3dpp;
    D3DPRESENT_PARAMETERS* m_pPresentParams;
    HWND m_hWnd;
    HWND m_hWndFocus;
    IDirect3D9* m_pD3D;
    IDirect3DDevice9* m_pd3dDevice;
    D3DCAPS9 m_d3dCaps;
    D3DSURFACE_DESC m_d3dsdBackBuffer;
    DWORD m_dwWindowStyle;
    RECT m_rcWindowBounds;
    RECT m_rcWindowClient;
    WORD m_wNumSwapChains;
    TComRef<IDirect3DSwapChain9> m_pSwapChains[kMaxSwapChains];
    float m_fFPS;
    char m_strDeviceStats[640];
    float m_fScaleX;
    float m_fScaleY;
    DWORD m_dwCreationWidth;
    DWORD m_dwCreationHeight;
    const char* m_strWindowTitle;
    BOOL m_bUseDepthBuffer;
    DWORD m_dwMinDepthBits;
    DWORD m_dwMinStencilBits;
    BOOL m_bShowCursorWhenFullscreen;
    BOOL m_bHWVertexProcessingNeedsVS;
    BOOL m_bKeepMonitorOn;
    CRenderToTexture* m_pSplashTarget;
    float m_FadeColor[4];
    float m_fSceneVisibility;
    std::shared_ptr<GoogleAnalytics> m_pAnalytics;
    float m_fLastHitTime = 0;  // m_pAppTimer's time of the last usage hit
    std::string m_strScreenName;
    // The exit code of a run whose Create failed.
    INT m_nCreateFailureExitCode = 0;

protected:
    // The cover over the scene while it fades in: the splash picture, or m_FadeColor.
    void DrawSceneCover();
    void CreateMainWindow();
    // Takes the host's window (`m_ulHostWindow`) as the main window: the frames go into it, windowed.
    void AdoptHostWindow();
    // Gives the back buffer the size of the host's window when its owner resized it.
    void FollowHostWindowSize();
    // Makes the wallpaper's window part of the desktop, below every other window, and shows it; false when
    // the display server has no desktop windows.
    bool AttachToDesktop();
    HRESULT TryCreateDevice(const D3DPRESENT_PARAMETERS* parameters, HWND focus, DWORD behavior);
    HRESULT CreateDeviceWithFallbacks(DWORD behavior);
    HRESULT CreateMultiMonitorDevice(DWORD behavior);
    void CreateOtherMonitorWindows();
    void PrepareMultiMonitorTargets(D3DFORMAT depthStencilFormat);
    // Saves picture `number` of the testing series as "<product name>NN.jpg" in the working folder; false,
    // said on the standard error and in the log, when it cannot.
    bool SaveTestPicture(DWORD number);
    void LogDeviceCaps();
    void LogAdapterFailures();
    void DescribeDevice(const SDeviceRecord& device, const SModeRecord& mode, const SAdapterRecord& adapter);
    void SetUpPowerTimeouts();
    void SwitchMonitorOff();
    // Any key, button or mouse movement: full time-outs again, and the monitor back on when we switched it off.
    void OnUserInput();
    LRESULT HandleDesktopChildMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandlePowerBroadcast(HWND window, WPARAM wParam, LPARAM lParam);
    void SetMonitorOn(bool on);
    LRESULT CloseMainWindow(HWND window);

private:
    // The overlay steps of InitWallpaperRenderer, and its shader from the working folder's file or else the
    // program's built-in copy.
    HRESULT InitOverlayWallpaper();
    void LoadOverlayShader();
    // The frame step's switch to the frame target in overlay mode; a failure ends the wallpaper output.
    void SelectFrameTarget();
    // PresentWallpaper's steps: the conversion pass into the overlay target, the copy to system memory handed
    // to the wallpaper with the key colour, and the frame target made render target 0 again.
    HRESULT ConvertFrameForOverlay();
    HRESULT HandFrameToWallpaper(IDirect3DSurface9* systemMemory);
    HRESULT RestoreFrameTarget();
    // Logs the text as a wallpaper render error unless one was logged this run; returns the result.
    HRESULT WallpaperRenderError(HRESULT result, const char* text);
    // Lets go of the overlay mode's textures and shader, before the device goes.
    void ReleaseOverlaySurfaces();

    // The per-adapter parameters of an adapter-group device.
    std::vector<D3DPRESENT_PARAMETERS> m_GroupPresentParams;
    // The clocks of the frame limiter and of the frame-rate count, and the loop's own state.
    CMultimediaTimer* m_pFrameLimiterClock = nullptr;
    CMultimediaTimer* m_pFrameRateClock = nullptr;
    double m_fLastFrameRateTime = 0;
    DWORD m_dwFramesSinceMeasure = 0;
    bool m_bPresented = true;
    bool m_bFirstFrame = true;
    // The idle time before Create, taken off the power time-outs; the times of the last power-off step
    // (application clock) and sleep step (timeGetTime), and the last mouse position seen.
    float m_fIdleSecondsAtStart = 0;
    bool m_bPowerOffStepStarted = false;
    float m_fLastPowerOffStep = 0;
    bool m_bSleepStepStarted = false;
    DWORD m_dwLastSleepStep = 0;
    bool m_bMousePositionKnown = false;
    POINT m_LastMousePosition{};
    // The host resized its window since the last frame.
    bool m_bHostWindowResized = false;
    // No frame has gone to the overlay yet.
    bool m_bFirstWallpaperFrame = true;
};

// The application object of the running program; set by the constructor, read by the window procedure.
extern CD3DApplication* g_pD3DApp;
extern HINSTANCE g_hInstance;

// Has the desktop draw its own picture again where the wallpaper's windows were.
void RestoreDesktopWallpaper();

// The window procedure of the class "Direct3D Window".
LRESULT D3DAppWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Steps of the entry point after the application object is built: Create, the loop when Create
// succeeded, and the exit path. The exit code is the loop's, or m_nCreateFailureExitCode when Create
// failed.
INT RunD3DApplication(CD3DApplication& application, HINSTANCE instance);

// The adapter lines of the log.
void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier);
// One full-screen quad of the colour (r, g, b, a, each 0 to 1) over width x height pixels, alpha-blended.
void DrawColorQuad(IDirect3DDevice9* device, const float color[4], DWORD width, DWORD height);

// The source of a readable "Error in <file>, line <n>" log line.
#define D3DAPP_LOG_ERROR_LINE() LogPrintf(g_Log, "Error in %s, line %u\n", __FILE__, unsigned(__LINE__))

// The 25 or 30 frames per second the limiter lets through for a monitor of that refresh rate: 25 when
// the rate is a multiple of 25 (0 included), else 30.
float FrameLimitForRefreshRate(DWORD refreshRate);
// The centred part of a source of sw x sh that has the target's aspect ratio, in whole pixels.
RECT CenteredAspectRect(UINT sourceWidth, UINT sourceHeight, UINT targetWidth, UINT targetHeight);
// Orders modes by width, then height ascending, then format value descending.
bool CompareModes(const SModeRecord& a, const SModeRecord& b);
// Reads "/TESTINGMODE=count,delay,interval" (case-sensitive) where it stands at `at`, each number as its
// low 32 bits, and moves `at` past it; false when it does not stand there.
bool ReadTestingModeSwitch(const std::string& text, size_t& at, DWORD (&numbers)[3]);
// Finds "/TESTINGMODE=count,delay,interval" anywhere in the command line (case-sensitive).
bool ParseTestingMode(const std::string& commandLine, DWORD* pictureCount, DWORD* startDelay, DWORD* interval);
// The window after "-window-id" (hexadecimal "0x..." or decimal), the form screensaver hosts hand their
// programs; 0 when the line names none or the id is not a window id.
unsigned long ParseHostWindow(const std::string& commandLine);

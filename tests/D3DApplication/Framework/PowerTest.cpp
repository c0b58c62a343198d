// The power scheme carried out by the framework (time-outs counted from the last input, the monitor
// switched off, the machine suspended), the manager's events, the monitor followed in wallpaper mode, and
// the base window procedure; on the recording Direct3D object, the recording power system and a fake clock.
#include "AppFixture.h"

#include <algorithm>

#include "Platform/Win32/Sync.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingXVideo.h"
#include "Support/TempFolder.h"
#include "Utils/DXUtil/DXUtil.h"

namespace AppTests {
namespace {

// Named events that the manager program opens by the same names. A test creates the ones it wants
// before the app starts, and the app logs a "PM: Found ..." line for each one it finds.
constexpr const char* kStopEvent = "Vantorel screensaver manager event stop timer";
constexpr const char* kStartEvent = "Vantorel screensaver manager event start timer";
constexpr const char* kRestartEvent = "Vantorel screensaver manager event restart timer";
constexpr const char* kPowerOffEvent = "Vantorel screensaver manager event monitor power off";

// The fixture puts the app on the recording Direct3D device with one 1920 x 1080 virtual monitor.
// The power system and clock it uses are the fixture's fakes, set through m_power and m_clock
// before CreateApp.
class Power : public AppTest {
protected:
    // The manager's events of these tests are the test's own, in a folder of its own.
    Power() : m_runtime("power-events"), m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.Path()) {}

    // Without desktop windows the wallpaper shows through the video overlay: a played one here.
    CTestApp& CreateApp(bool wallpaper = false)
    {
        // Port 64 gives wallpaper mode an overlay to take the frames, since there are no desktop
        // windows.
        m_xv.adaptors = {{64, 1, true}};
        Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
        Platform::InstallRecordingDirect3D();
        CTestApp& app = MakeApp();
        app.m_bWallpaperMode = wallpaper;
        // A failed Create is only recorded as a non-fatal failure, and the app is still returned,
        // so the test goes on and fails at its own expectations.
        if (FAILED(app.Create(nullptr)) || app.m_pd3dDevice == nullptr)
            ADD_FAILURE() << "no recording device";
        return app;
    }
    void TearDown() override
    {
        // The app is released while the test's handles still keep the named events alive. The
        // handles are closed only after that.
        if (m_app != nullptr)
            m_app->ReleaseAtExit();
        for (HANDLE event : m_events)
            CloseHandle(event);
        AppTest::TearDown();
    }
    // The manager's event, created as that program would before the viewer starts.
    HANDLE ManagerEvent(const char* name)
    {
        // Manual reset, created unsignalled: once the app sets the event it stays set, so IsSet
        // can read it afterwards.
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name);
        m_events.push_back(event);
        return event;
    }
    // A zero wait polls without blocking, and because the event is manual-reset, reading it does
    // not clear it.
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Idle passes of the loop while rendering, one a second, for that many seconds. The first pass of each
    // step only starts its clock.
    void Run(CTestApp& app, int seconds)
    {
        // Each pass moves the fake clock one second. The power-off step runs only while rendering,
        // so it stops once the monitor is off, while the sleep step runs on every pass. Because
        // the first pass only starts the clocks, Run(app, n) counts n - 1 seconds.
        for (int i = 0; i < seconds; ++i) {
            m_clock->Advance(1000);
            if (app.m_bRendering)
                app.PowerOffStep();
            app.SleepStep();
        }
    }
    // Hands the window procedure what is queued for it.
    void DispatchQueued()
    {
        MSG msg;
        // A WM_QUIT is removed from the queue but not dispatched, and the loop ends there.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_QUIT)
            DispatchMessageA(&msg);
    }
    // This is valid only after CreateApp, because the cast relies on InstallRecordingDirect3D
    // having made m_pd3dDevice a recording device.
    Platform::CRecordingDevice& Device() { return *static_cast<Platform::CRecordingDevice*>(m_app->m_pd3dDevice); }

    // Declared before m_runtimeEnv, so the folder exists before the variable points at it. In
    // destruction the variable is restored first and the folder is removed after.
    TestSupport::TempFolder m_runtime;
    TestSupport::ScopedEnv m_runtimeEnv;
    std::vector<HANDLE> m_events;
    TestSupport::RecordingXVideo m_xv;
};

TEST_F(Power, TheMonitorGoesOffWhenTheRestOfTheTimeoutRunsOut)
{
    // 120 s are already idle at start, so 600 - 120 = 480 s remain before the monitor goes off.
    m_power.idleMilliseconds = 120'000;
    m_power.monitorOffTimeout = 600;
    CTestApp& app = CreateApp();
    EXPECT_EQ(app.m_dwPowerOffTimeout, 600u);
    EXPECT_NE(Log().find("PM: current idle timeout: 120.0000"), std::string::npos);
    EXPECT_NE(Log().find("PM: MonitorPowerOffTimeOut: 600\n"), std::string::npos);
    // Without readable power settings there is no sleep countdown.
    EXPECT_NE(Log().find("PM: no power scheme on this desktop; the monitor time-out above applies and the machine "
                         "is not put to sleep\n"),
              std::string::npos);
    EXPECT_EQ(app.m_dwSleepTimeout, 0u);

    // 470 passes count 469 s, which is short of 480; 20 more passes bring it to 489 s, past 480.
    Run(app, 470);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    Run(app, 20);
    EXPECT_TRUE(app.m_bMonitorOffByApp);
    EXPECT_EQ(m_power.actions, (std::vector<std::string>{"screensaver running"}));
}

TEST_F(Power, AKeyRestartsTheFullTimeout)
{
    m_power.idleMilliseconds = 120'000;
    m_power.monitorOffTimeout = 600;
    CTestApp& app = CreateApp();
    Run(app, 300);
    // The key resets the countdown to the full 600 s, not to the remaining 600 - 120.
    SendMessageA(app.m_hWnd, WM_KEYDOWN, 'A', 0);
    // 590 s after the key is still under 600 s; the next 20 s cross it.
    Run(app, 590);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    Run(app, 20);
    EXPECT_TRUE(app.m_bMonitorOffByApp);
}

TEST_F(Power, SwitchingOffShowsBlackStopsTheClocksAndInputSwitchesOnAgain)
{
    // Only the three timer events exist here. The power-off event is absent, so the app's own 10 s
    // time-out switches the monitor off.
    HANDLE stop = ManagerEvent(kStopEvent);
    HANDLE start = ManagerEvent(kStartEvent);
    HANDLE restart = ManagerEvent(kRestartEvent);
    m_power.monitorOffTimeout = 10;
    CTestApp& app = CreateApp();
    Run(app, 1);
    for (const char* line : {"PM: Found m_hMonitorPowerTimerStopEvent\n", "PM: Found m_hMonitorPowerTimerStartEvent\n",
                             "PM: Found m_hMonitorPowerTimerRestartEvent\n"})
        EXPECT_NE(Log().find(line), std::string::npos) << line;
    EXPECT_EQ(Log().find("PM: Found m_hMonitorPowerOffEvent"), std::string::npos);
    // Only the calls made by the switch-off remain to be counted.
    Device().ClearCalls();
    // The first pass of the previous Run started the clock, so these 11 s pass the 10 s time-out.
    Run(app, 11);
    ASSERT_TRUE(app.m_bMonitorOffByApp);
    EXPECT_NE(Log().find("PM: sending SC_MONITORPOWER\n"), std::string::npos);

    // One black frame, presented without waiting.
    const auto clears = Device().CallsTo("Clear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].Arg(2), uint64_t(D3DCLEAR_TARGET));
    // Only the low 24 bits, the RGB part, must be zero; alpha is not checked.
    EXPECT_EQ(clears[0].Arg(3) & 0xFFFFFF, 0u);
    const auto presents = Device().CallsTo("IDirect3DSwapChain9::Present");
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_EQ(presents[0].Arg(4), uint64_t(D3DPRESENT_DONOTWAIT));
    // Switching off adds one entry here and switching on adds a second, so each direction is
    // reported once.
    EXPECT_EQ(app.m_powerMessages, (std::vector<WPARAM>{1}));
    EXPECT_EQ(app.m_monitorChanges, (std::vector<bool>{false}));
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_TRUE(IsSet(stop));
    EXPECT_FALSE(IsSet(start));

    // The application clock stands while the monitor is off.
    const float stopped = DXUtil::Timer(DXUtil::kTimerGetAppTime);
    m_clock->Advance(5000);
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerGetAppTime), stopped);

    // The broadcast reaches our own window and switches the monitor off through the power system.
    DispatchQueued();
    EXPECT_NE(Log().find("SC_MONITORPOWER received.\n"), std::string::npos);
    // (Windows that earlier tests of this program left behind get the broadcast as well.)
    ASSERT_GE(m_power.actions.size(), 2u);
    EXPECT_EQ(m_power.actions[1], "monitor off");
    EXPECT_EQ(std::count(m_power.actions.begin(), m_power.actions.end(), "monitor off"),
              std::ptrdiff_t(m_power.actions.size() - 1));

    // The first mouse message only tells where the mouse is; the same position again is no input.
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELONG(10, 10));
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELONG(10, 10));
    EXPECT_TRUE(app.m_bMonitorOffByApp);
    SendMessageA(app.m_hWnd, WM_MOUSEMOVE, 0, MAKELONG(11, 10));
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_EQ(app.m_powerMessages, (std::vector<WPARAM>{1, 0}));
    EXPECT_NE(Log().find("PM: monitor power on\n"), std::string::npos);
    // Switching on signals the start event and leaves the restart event unset.
    EXPECT_TRUE(IsSet(start));
    EXPECT_FALSE(IsSet(restart));
    m_clock->Advance(1000);
    EXPECT_GT(DXUtil::Timer(DXUtil::kTimerGetAppTime), stopped);

    // Input while the monitor is on restarts the manager's timer.
    SendMessageA(app.m_hWnd, WM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(IsSet(restart));
    EXPECT_EQ(app.m_fPowerOffCountdown, 10.0f);
}

// While the manager's power-off event exists, the 60 s time-out never acts, even over 600 s. The
// monitor goes off only on the pass after the event is signalled.
TEST_F(Power, WithTheManagersPowerOffEventOnlyThatEventSwitchesOff)
{
    HANDLE powerOff = ManagerEvent(kPowerOffEvent);
    m_power.monitorOffTimeout = 60;
    CTestApp& app = CreateApp();
    EXPECT_NE(Log().find("PM: Found m_hMonitorPowerOffEvent\n"), std::string::npos);
    Run(app, 600);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    SetEvent(powerOff);
    Run(app, 1);
    EXPECT_TRUE(app.m_bMonitorOffByApp);
    EXPECT_NE(Log().find("PM: m_hMonitorPowerOffEvent is signaling\n"), std::string::npos);
}

TEST_F(Power, TheSchemeOfTheCurrentPowerLineApplies)
{
    // Line status 1 takes the AC values (600, 1800) and 0 takes the DC values (300, 900). Any
    // other status, here 255, falls back to AC. The countdowns start at the time-out less the 30 s
    // idle, for example 300 - 30 = 270 on DC.
    const struct {
        BYTE line;
        DWORD powerOff, sleep;
    } cases[] = {{1, 600, 1800}, {0, 300, 900}, {255, 600, 1800}};
    for (const auto& c : cases) {
        m_power.schemeKnown = true;
        m_power.scheme = {600, 300, 1800, 900, PowerActionSleep, PowerActionSleep};
        m_power.acLineStatus = c.line;
        m_power.idleMilliseconds = 30'000;
        CTestApp& app = CreateApp();
        EXPECT_EQ(app.m_dwPowerOffTimeout, c.powerOff) << int(c.line);
        EXPECT_EQ(app.m_dwSleepTimeout, c.sleep) << int(c.line);
        EXPECT_EQ(app.m_fPowerOffCountdown, float(c.powerOff) - 30.0f);
        EXPECT_EQ(app.m_fSleepCountdown, float(c.sleep) - 30.0f);
        EXPECT_NE(Log().find("PM: ACLineStatus: " + std::to_string(c.line) + "\n"), std::string::npos);
        EXPECT_NE(Log().find("PM: IdleAc.Action: 2\n"), std::string::npos);
        EXPECT_NE(Log().find("PM: VideoTimeoutDc: 300\n"), std::string::npos);
        // Each case ends its app so that the next CreateApp builds a new one that reads the
        // changed scheme.
        app.ReleaseAtExit();
        m_app.reset();
    }
}

TEST_F(Power, KeepingTheMonitorOnStillSleepsAndSuspends)
{
    m_power.schemeKnown = true;
    m_power.scheme = {60, 60, 120, 120, PowerActionSleep, PowerActionSleep};
    Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
    Platform::InstallRecordingDirect3D();
    CTestApp& app = MakeApp();
    // With the monitor kept on, the power-off time-out becomes 0, but the 120 s sleep time-out
    // from the scheme still counts.
    app.m_bKeepMonitorOn = TRUE;
    ASSERT_EQ(app.Create(nullptr), S_OK);
    EXPECT_EQ(app.m_dwPowerOffTimeout, 0u);
    EXPECT_NE(Log().find("PM: Disabling monitor sleep mode\n"), std::string::npos);

    // 119 s are counted, so the app is still rendering. Two more passes reach 121 s: the app
    // suspends and stops rendering without switching the monitor off.
    Run(app, 120);
    EXPECT_TRUE(app.m_bRendering);
    Run(app, 2);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_NE(Log().find("PM: executing SetSuspendState\n"), std::string::npos);
    EXPECT_EQ(m_power.actions, (std::vector<std::string>{"screensaver running", "suspend"}));
    // The window closes: the clean-up runs and the loop ends with 0.
    EXPECT_EQ(app.RunMessageLoop(), 0);
    EXPECT_EQ(app.m_finalCleanups, 1);
    EXPECT_EQ(m_power.actions.back(), "screensaver stopped");
}

TEST_F(Power, AFailingSuspendTriesHibernationOnceThenStops)
{
    m_power.schemeKnown = true;
    // There is no video time-out, and the sleep time-out is 5 s. The suspend fails with error 5
    // and the hibernation fallback with error 50, and both codes are logged.
    m_power.scheme = {0, 0, 5, 5, PowerActionSleep, PowerActionSleep};
    m_power.suspendResult = ERROR_ACCESS_DENIED;
    m_power.hibernateResult = ERROR_NOT_SUPPORTED;
    CTestApp& app = CreateApp();
    Run(app, 10);
    EXPECT_EQ(m_power.actions, (std::vector<std::string>{"screensaver running", "suspend", "hibernate"}));
    EXPECT_NE(Log().find("PM: SetSuspendState call failed! Error code: 5\n"), std::string::npos);
    EXPECT_NE(Log().find("PM: SetSystemPowerState call failed! Error code: 50\n"), std::string::npos);
    // The sleep time-out is cleared after both fail, so the next 10 s add no further action and
    // the count stays at 3.
    EXPECT_EQ(app.m_dwSleepTimeout, 0u);
    Run(app, 10);
    EXPECT_EQ(m_power.actions.size(), 3u);
}

TEST_F(Power, WithoutTimeoutsNeitherStepActs)
{
    m_power.schemeKnown = true;
    // The scheme is known but sets no time-outs, so a long idle time and an hour of passes change
    // nothing.
    m_power.idleMilliseconds = 1'000'000;
    CTestApp& app = CreateApp();
    Run(app, 3600);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_EQ(m_power.actions, (std::vector<std::string>{"screensaver running"}));
}

TEST_F(Power, AMonitorPowerCommandFromElsewhereSwitchesOffThroughOurOwnPath)
{
    m_power.monitorOffTimeout = 600;
    CTestApp& app = CreateApp();
    // The command is not carried out at once. On the next pass the app switches off by its own
    // path, giving the same single power message as a time-out.
    SendMessageA(app.m_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_FALSE(app.m_bMonitorOffByApp);
    Run(app, 1);
    EXPECT_TRUE(app.m_bMonitorOffByApp);
    EXPECT_EQ(app.m_powerMessages, (std::vector<WPARAM>{1}));
}

TEST_F(Power, SystemCommandsAndHitTestsFollowTheScreenMode)
{
    CTestApp& app = CreateApp();
    struct {
        BOOL windowed;
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    } cases[] = {
        {FALSE, WM_SYSCOMMAND, SC_KEYMENU, 1},
        {FALSE, WM_SYSCOMMAND, SC_MOVE, 1},
        {FALSE, WM_SYSCOMMAND, SC_SIZE, 1},
        {TRUE, WM_SYSCOMMAND, SC_KEYMENU, 0},
        {FALSE, WM_NCHITTEST, 0, HTCLIENT},
        {FALSE, WM_SETCURSOR, 0, 1},
        {TRUE, WM_SETCURSOR, 0, 0},
    };
    // The windowed flag is changed on the created app, and the return value of each message is
    // compared directly.
    for (const auto& c : cases) {
        app.m_bWindowed = c.windowed;
        EXPECT_EQ(app.HandleWindowMessage(app.m_hWnd, c.message, c.wParam, 0), c.expected)
            << c.message << " " << c.wParam << " windowed " << c.windowed;
    }
}

TEST_F(Power, PowerBroadcastsAreAnswered)
{
    CTestApp& app = CreateApp();
    // Both power broadcasts are answered TRUE, so a suspend query is not refused.
    EXPECT_EQ(app.HandleWindowMessage(app.m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(app.HandleWindowMessage(app.m_hWnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), TRUE);
}

TEST_F(Power, DesktopChildWindowsLetClicksThroughAndStayInactive)
{
    m_power.monitorOffTimeout = 600;
    CTestApp& app = CreateApp();
    // The flag is set after Create, so the window stays as created and only the procedure's
    // handling changes.
    app.m_bDesktopChild = true;
    WINDOWPOS position{};
    position.flags = SWP_NOSIZE;
    const struct {
        UINT message;
        LPARAM lParam;
        LRESULT expected;
    } cases[] = {
        {WM_NCHITTEST, 0, HTTRANSPARENT},
        {WM_MOUSEACTIVATE, 0, MA_NOACTIVATE},
        {WM_ACTIVATE, 0, 0},
        {WM_SETFOCUS, 0, 0},
        {WM_NCACTIVATE, 0, 0},
        {WM_PAINT, 0, 0},
        {WM_ERASEBKGND, 0, 1},
        {WM_WINDOWPOSCHANGING, reinterpret_cast<LPARAM>(&position), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app.HandleWindowMessage(app.m_hWnd, c.message, 0, c.lParam), c.expected) << c.message;
    // Position changes get NOZORDER and NOACTIVATE added, and the caller's NOSIZE is kept.
    EXPECT_EQ(position.flags, UINT(SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

    // Clicks on the desktop are not the screensaver's input.
    Run(app, 101);
    app.HandleWindowMessage(app.m_hWnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(app.m_fPowerOffCountdown, 500.0f);

    // Closing still runs the clean-up and ends the loop with 0.
    app.HandleWindowMessage(app.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.m_finalCleanups, 1);
    EXPECT_EQ(app.m_hWnd, nullptr);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(0));
}

TEST_F(Power, WallpaperModeFollowsTheMonitorsPowerState)
{
    // Wallpaper mode registers for power-setting notifications. The recording power system queues
    // a change once a second of the fake clock has passed.
    CTestApp& app = CreateApp(true);
    EXPECT_NE(Log().find("Register power setting notifications SUCCESSFUL\n"), std::string::npos);
    DispatchQueued();  // the state at registration: on, as already known
    EXPECT_TRUE(app.m_monitorChanges.empty());

    m_power.monitorOn = false;
    m_clock->Advance(1000);
    DispatchQueued();
    EXPECT_NE(Log().find("PBT_POWERSETTINGCHANGE received: Monitor Off\n"), std::string::npos);
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bRendering);
    // Presenting is refused while the monitor is off.
    EXPECT_FALSE(app.CanPresent());

    m_power.monitorOn = true;
    m_clock->Advance(1000);
    DispatchQueued();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_EQ(app.m_monitorChanges, (std::vector<bool>{false, true}));
    // The screensaver's time-outs are not counted in wallpaper mode.
    EXPECT_EQ(m_power.actions, std::vector<std::string>{});
}

TEST_F(Power, PollingTheMonitorDeviceFollowsItWhenNotificationsAreMissing)
{
    CTestApp& app = CreateApp();
    // Wallpaper mode is set only after Create, so no notifications were registered; the state
    // comes solely from polling the opened monitor device.
    app.m_bWallpaperMode = true;
    app.m_hMonitorDevice = OpenMonitorDevice();
    ASSERT_NE(app.m_hMonitorDevice, INVALID_HANDLE_VALUE);
    m_power.monitorOn = false;
    app.UpdateMonitorPowerState();
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_NE(Log().find("GetDevicePowerState: Monitor Off\n"), std::string::npos);
    m_power.monitorOn = true;
    app.UpdateMonitorPowerState();
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_NE(Log().find("GetDevicePowerState: Monitor On\n"), std::string::npos);
}

}  // namespace
}  // namespace AppTests

// Windows, the message queue and monitors without a display server: the virtual windows a headless run
// and the framework's tests use.
#include "Platform/Window/Window.h"
#include "Platform/Win32/Errors.h"
#include "Support/FakeClock.h"
#include "Support/NoDisplay.h"
#include "Support/RecordingPower.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using TestSupport::NoDisplay;
// Registering at static initialisation puts NoDisplay around every test in the program; the
// pointer is kept only to force the call.
const auto* const g_noDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

// One entry per call into RecordMessage, so tests can check which window got which message and in
// what order.
struct SReceived {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SReceived> g_received;
// The value RecordMessage returns for WM_CREATE; -1 makes the creation fail. SetUp resets it for
// every test.
LRESULT g_createResult = 0;

// Records every message first. WM_CREATE gets the test's chosen answer, and everything else gets
// the default processing, which is what destroys a window on WM_CLOSE.
LRESULT RecordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_received.push_back({window, message, wParam, lParam});
    if (message == WM_CREATE)
        return g_createResult;
    return DefWindowProcA(window, message, wParam, lParam);
}

class VirtualWindows : public ::testing::Test {
protected:
    // Runs once per suite because registering the same class name a second time is refused.
    static void SetUpTestSuite()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = RecordMessage;
        windowClass.lpszClassName = "Test Window";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
    }
    void SetUp() override
    {
        // These globals outlive each test, so the record and the WM_CREATE answer start fresh
        // every time.
        g_received.clear();
        g_createResult = 0;
        ASSERT_FALSE(Platform::HasVideo());
    }
    void TearDown() override
    {
        // Skips handles a test already destroyed itself, then empties the queue so leftover posts,
        // quits or timers cannot reach the next test.
        for (HWND window : m_windows)
            if (IsWindow(window))
                DestroyWindow(window);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Converts a screen rectangle into position and size, by default 400×300 at (10, 20). The
    // handle is remembered so TearDown can destroy it.
    HWND Create(DWORD style = WS_POPUP | WS_VISIBLE, RECT rect = {10, 20, 410, 320})
    {
        HWND window = CreateWindowExA(0, "Test Window", "Title", style, rect.left, rect.top, rect.right - rect.left,
                                      rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
        m_windows.push_back(window);
        return window;
    }
    std::vector<HWND> m_windows;
};

TEST_F(VirtualWindows, CreationKeepsTheRectangleAndSendsCreate)
{
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    // Creation sends exactly one message, WM_CREATE, to the procedure.
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, UINT(WM_CREATE));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 410);
    EXPECT_EQ(rect.bottom, 320);
    // A popup has no frame, so the client area is the full 400×300 from (0, 0). ScreenToClient
    // subtracts the window origin: (15, 18) − (10, 20) = (5, −2).
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 400);
    EXPECT_EQ(rect.bottom, 300);
    POINT point{15, 18};
    ASSERT_TRUE(ScreenToClient(window, &point));
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, -2);
    EXPECT_FALSE(ScreenToClient(nullptr, &point));
    EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(FindWindowA("Test Window", "Title"), window);
    EXPECT_EQ(FindWindowA("Test Window", "Other"), nullptr);
}

TEST_F(VirtualWindows, RefusedCreationAndUnknownClassGiveNoWindow)
{
    // Answering -1 to WM_CREATE makes CreateWindowExA return null after the window is destroyed
    // again.
    g_createResult = -1;
    EXPECT_EQ(Create(), nullptr);
    // The refused window was destroyed again: WM_CREATE, WM_DESTROY, WM_NCDESTROY.
    ASSERT_EQ(g_received.size(), 3u);
    EXPECT_EQ(g_received[1].message, UINT(WM_DESTROY));
    EXPECT_EQ(CreateWindowExA(0, "No Such Class", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
    WNDCLASSA again{};
    again.lpszClassName = "Test Window";
    // Registering a name that already exists gives 0, even though this record has no procedure.
    EXPECT_EQ(RegisterClassA(&again), 0);
}

TEST_F(VirtualWindows, PostedMessagesComeInOrderWithQuitLast)
{
    HWND window = Create();
    // The quit request is made before the two posts yet comes out last, carrying its exit code 3
    // in wParam.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 2));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 3, 4));
    MSG msg;
    // Peeking without removing leaves the message first in line.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, WPARAM(1));
    EXPECT_EQ(msg.lParam, LPARAM(2));
    // Only the first WM_USER is dispatched, so the procedure has seen WM_CREATE and that message
    // alone.
    DispatchMessageA(&msg);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(3));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[1].message, UINT(WM_USER));
}

TEST_F(VirtualWindows, FiltersPassOverOtherMessages)
{
    HWND first = Create();
    HWND second = Create();
    PostMessageA(first, WM_KEYDOWN, 'A', 0);
    PostMessageA(second, WM_CLOSE, 0, 0);
    MSG msg;
    // A window filter finds the second window's message although the first window's message was
    // posted earlier. A message range skips everything outside it: the mouse range finds nothing,
    // and the key range finds WM_KEYDOWN.
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_CLOSE));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEWHEEL, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, first);
}

TEST_F(VirtualWindows, CloseDestroysTheWindowAndDropsItsMessages)
{
    HWND window = Create();
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_CLOSE, 0, 0);
    MSG msg;
    // Taking WM_CLOSE by its range passes over the earlier WM_USER, which the destruction then
    // removes from the queue.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    DispatchMessageA(&msg);  // the default processing destroys the window
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Posting to a destroyed handle fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    std::vector<UINT> messages;
    for (const SReceived& received : g_received)
        messages.push_back(received.message);
    EXPECT_EQ(messages, (std::vector<UINT>{WM_CREATE, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(VirtualWindows, OtherThreadsPostIntoTheQueue)
{
    HWND window = Create();
    // Joining before reading puts all 100 posts in the queue; they must come out in the order the
    // other thread posted them.
    std::thread([window] {
        for (int i = 0; i < 100; ++i)
            PostMessageA(window, WM_USER, WPARAM(i), 0);
    }).join();
    MSG msg;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.wParam, WPARAM(i));
    }
}

TEST_F(VirtualWindows, ShowAndMoveKeepTheRecord)
{
    HWND window = Create(WS_POPUP);
    EXPECT_FALSE(IsWindowVisible(window));
    // ShowWindow returns the earlier visibility: false here because the style lacks WS_VISIBLE,
    // and true when hiding later.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(IsWindowVisible(window));
    // SWP_NOMOVE keeps the origin at (10, 20), so the right edge is 10 + 1280 = 1290 and the
    // bottom is 20 + 1024 = 1044.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 1280, 1024, SWP_NOMOVE | SWP_NOZORDER));
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right, 1290);
    EXPECT_EQ(rect.bottom, 1044);
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST(RegisteredMessages, OneNumberPerNameWithoutCase)
{
    // Registered numbers lie between 0xC000 and 0xFFFF. Names differing only in case share a
    // number, and different names get different numbers.
    const UINT reload = RegisterWindowMessageA("VantorelReloadRegInfoMessage");
    EXPECT_GE(reload, 0xC000u);
    EXPECT_LE(reload, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("vantorelreloadreginfomessage"), reload);
    EXPECT_NE(RegisterWindowMessageA("TaskbarCreated"), reload);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

class VirtualMonitors : public ::testing::Test {
protected:
    // Resets the monitor layout after every test so that one test's layout does not carry into the
    // next.
    void TearDown() override { Platform::SetVirtualMonitors({}); }
};

TEST_F(VirtualMonitors, DefaultIsOneFullHdMonitor)
{
    DISPLAY_DEVICEA device{};
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &device, 0));
    // The default layout has one primary device, so index 1 fails; its current mode is 1920×1080
    // at 60 Hz.
    EXPECT_STREQ(device.DeviceName, "\\\\.\\DISPLAY1");
    EXPECT_TRUE(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
    EXPECT_TRUE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 1, &device, 0));
    DEVMODEA mode{};
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(mode.dmPelsHeight, 1080u);
    EXPECT_EQ(mode.dmDisplayFrequency, 60u);
}

TEST_F(VirtualMonitors, LayoutWithNegativeOriginsAndMonitorLookup)
{
    // Each entry is a rectangle {left, top, right, bottom}, a refresh rate and a name. Devices are
    // numbered in list order, so index 1 is the monitor left of the primary, 1280×1024 from
    // (−1280, −200).
    Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 75, "Main"}, {{-1280, -200, 0, 824}, 50, "Left"}});
    DISPLAY_DEVICEA device{};
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 1, &device, 0));
    EXPECT_FALSE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    DISPLAY_DEVICEA monitor{};
    // Enumerating with an adapter's name yields its single monitor, whose DeviceString is the name
    // from the layout.
    ASSERT_TRUE(EnumDisplayDevicesA(device.DeviceName, 0, &monitor, 0));
    EXPECT_STREQ(monitor.DeviceString, "Left");
    EXPECT_FALSE(EnumDisplayDevicesA(device.DeviceName, 1, &monitor, 0));
    DEVMODEA mode{};
    ASSERT_TRUE(EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPosition.x, -1280);
    EXPECT_EQ(mode.dmPosition.y, -200);
    EXPECT_EQ(mode.dmDisplayFrequency, 50u);

    // The rectangle overlaps Left by 1000×500 and Main by 100×500, so the larger overlap picks
    // handle 2. Handles are 1-based positions in the layout list.
    const RECT mostlyLeft{-1000, 0, 100, 500};
    EXPECT_EQ(MonitorFromRect(&mostlyLeft, MONITOR_DEFAULTTONULL), reinterpret_cast<HMONITOR>(2));
    const RECT outside{5000, 5000, 5100, 5100};
    EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
    // With no overlap, the flag decides between null and the primary's handle 1. A monitor that is
    // not primary reports no flags.
    EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTOPRIMARY), reinterpret_cast<HMONITOR>(1));
    MONITORINFO info{sizeof info, {}, {}, 0};
    ASSERT_TRUE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(2), &info));
    EXPECT_EQ(info.rcMonitor.left, -1280);
    EXPECT_EQ(info.dwFlags, 0u);
}

TEST(MessageBoxes, TheHookAnswersInsteadOfTheUser)
{
    std::string text, caption;
    UINT type = 0;
    // The hook stands in for the dialog. It receives the text, caption and flags, and its return
    // value becomes MessageBoxA's result. It is removed right after the call so no other test gets
    // it.
    Platform::SetMessageBoxHook([&](const std::string& t, const std::string& c, UINT flags) {
        text = t;
        caption = c;
        type = flags;
        return IDNO;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Question?", "Title", MB_YESNO | MB_ICONQUESTION), IDNO);
    Platform::SetMessageBoxHook({});
    EXPECT_EQ(text, "Question?");
    EXPECT_EQ(caption, "Title");
    EXPECT_EQ(type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(VirtualWindows, MonitorPowerBroadcastReachesTopLevelWindowsAndSwitchesTheMonitor)
{
    // RecordingPower collects the monitor actions as text. The broadcast only posts, so before
    // dispatching, the record holds just the two WM_CREATE entries.
    TestSupport::RecordingPower power;
    HWND first = Create();
    HWND second = Create();
    ASSERT_TRUE(SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2));
    // Nothing waits for the procedures: the messages are posted.
    EXPECT_EQ(g_received.size(), 2u);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    ASSERT_EQ(g_received.size(), 4u);
    EXPECT_EQ(g_received[2].window, first);
    EXPECT_EQ(g_received[3].window, second);
    EXPECT_EQ(g_received[3].message, UINT(WM_SYSCOMMAND));
    // Each window's default processing asked for the monitor off.
    EXPECT_EQ(power.actions, (std::vector<std::string>{"monitor off", "monitor off"}));

    power.actions.clear();
    // Default processing maps SC_MONITORPOWER levels -1, 1 and 2 to on, low and off; level 5 and
    // SC_SCREENSAVE record nothing.
    DefWindowProcA(first, WM_SYSCOMMAND, SC_MONITORPOWER, -1);
    DefWindowProcA(first, WM_SYSCOMMAND, SC_MONITORPOWER, 1);
    DefWindowProcA(first, WM_SYSCOMMAND, SC_MONITORPOWER, 5);  // no such level
    DefWindowProcA(first, WM_SYSCOMMAND, SC_SCREENSAVE, 2);
    EXPECT_EQ(power.actions, (std::vector<std::string>{"monitor on", "monitor low"}));
}

TEST_F(VirtualWindows, LastInputComesFromTheIdleCounterElseFromOwnInput)
{
    // The fake clock makes GetTickCount follow Advance. With the idle counter at 120,000 ms,
    // dwTime is the current tick minus 120,000.
    TestSupport::FakeClock clock;
    TestSupport::RecordingPower power;
    LASTINPUTINFO info{sizeof info, 0};
    power.idleMilliseconds = 120'000;
    ASSERT_TRUE(GetLastInputInfo(&info));
    EXPECT_EQ(GetTickCount() - info.dwTime, 120'000u);

    // Without the counter: the program's own last input.
    power.idleKnown = false;
    // Without the counter, the time of NoteUserInput is used, so after advancing 5,000 ms the
    // difference is 5,000.
    Platform::NoteUserInput();
    clock.Advance(5'000);
    ASSERT_TRUE(GetLastInputInfo(&info));
    EXPECT_EQ(GetTickCount() - info.dwTime, 5'000u);

    LASTINPUTINFO wrongSize{0, 0};
    // A record whose cbSize is 0 is refused.
    EXPECT_FALSE(GetLastInputInfo(&wrongSize));
}

TEST_F(VirtualWindows, MonitorPowerNotificationsFollowTheMonitorOncePerSecond)
{
    TestSupport::FakeClock clock;
    TestSupport::RecordingPower power;
    HWND window = Create();
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Only GUID_MONITOR_POWER_ON with a real window gives a handle; another setting or a null
    // window gives null.
    EXPECT_EQ(RegisterPowerSettingNotification(window, &other, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(RegisterPowerSettingNotification(nullptr, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    HPOWERNOTIFY notification =
        RegisterPowerSettingNotification(window, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(notification, nullptr);
    // The monitor's state of each notification delivered, as the window sees it.
    auto delivered = [] {
        std::vector<int> states;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_POWERBROADCAST || msg.wParam != PBT_POWERSETTINGCHANGE)
                continue;
            const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(msg.lParam);
            EXPECT_TRUE(setting->PowerSetting == GUID_MONITOR_POWER_ON);
            states.push_back(setting->Data[0]);
        }
        return states;
    };
    // The current state is posted when registering. The monitor is checked once per second of
    // clock time, so a change shows only once 1000 ms have passed, and an unchanged state posts
    // nothing.
    EXPECT_EQ(delivered(), std::vector<int>{1});  // the state at registration
    power.monitorOn = false;
    clock.Advance(999);
    EXPECT_EQ(delivered(), std::vector<int>{});
    clock.Advance(1);
    EXPECT_EQ(delivered(), std::vector<int>{0});
    clock.Advance(5000);
    EXPECT_EQ(delivered(), std::vector<int>{});  // no change, no message
    // Unregistering succeeds once only, and afterwards monitor changes are no longer delivered.
    EXPECT_TRUE(UnregisterPowerSettingNotification(notification));
    EXPECT_FALSE(UnregisterPowerSettingNotification(notification));
    power.monitorOn = true;
    clock.Advance(5000);
    EXPECT_EQ(delivered(), std::vector<int>{});
}

class MouseDevice : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Releases the device before the object that created it. Marking the mouse unavailable
        // returns later tests to the no-pointer state.
        if (m_device != nullptr)
            m_device->Release();
        if (m_input != nullptr)
            m_input->Release();
        Platform::MarkMouseAvailable(false);
    }
    void CreateInput()
    {
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&m_input), nullptr),
                  DI_OK);
    }
    IDirectInput8A* m_input = nullptr;
    IDirectInputDevice8A* m_device = nullptr;
};

TEST_F(MouseDevice, WithoutAPointerThereIsNoDevice)
{
    // out starts non-null so the test can show that the refused old version sets it to null.
    void* out = this;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    CreateInput();
    // With no pointer marked available, the mouse device cannot be created, m_device stays null,
    // and added motion is dropped.
    EXPECT_EQ(m_input->CreateDevice(GUID_SysMouse, &m_device, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(m_device, nullptr);
    // Movement without a pointer is nobody's.
    Platform::AddMouseMotion(5, 5, 0);
    EXPECT_EQ(Platform::TakeMouseMotion().x, 0);
}

TEST_F(MouseDevice, ReportsTheMovementSinceThePreviousReadOnceAcquired)
{
    Platform::MarkMouseAvailable(true);
    CreateInput();
    ASSERT_EQ(m_input->CreateDevice(GUID_SysMouse, &m_device, nullptr), DI_OK);
    DIMOUSESTATE state{};
    // The order is fixed: SetDataFormat, then Acquire, then GetDeviceState. The format cannot
    // change while the device is acquired.
    EXPECT_EQ(m_device->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    ASSERT_EQ(m_device->SetDataFormat(&c_dfDIMouse), DI_OK);
    EXPECT_EQ(m_device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);

    Platform::AddMouseMotion(100, 100, 0);  // before the acquisition: not counted
    ASSERT_EQ(m_device->Acquire(), DI_OK);
    EXPECT_EQ(m_device->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
    Platform::AddMouseMotion(3, -4, 0);
    Platform::AddMouseMotion(2, 1, WHEEL_DELTA);
    Platform::SetMouseButton(1, true);
    // Motion before Acquire is dropped, so the sums are (3 + 2, −4 + 1) = (5, −3) plus one
    // WHEEL_DELTA. Button 1 reads 0x80 while held.
    ASSERT_EQ(m_device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 5);
    EXPECT_EQ(state.lY, -3);
    EXPECT_EQ(state.lZ, WHEEL_DELTA);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    // A second read without movement reports none.
    ASSERT_EQ(m_device->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lZ, 0);
    // A size other than the DIMOUSESTATE size is refused.
    EXPECT_EQ(m_device->GetDeviceState(12, &state), DIERR_INVALIDPARAM);
}

}  // namespace

TEST(KeyState, HeldKeysSetBitFifteenAndPressesToggleBitZero)
{
    // Bit 15 shows a held key and bit 0 flips on each new press. Pressing gives both bits, a
    // repeat leaves bit 0 alone, and releasing leaves only bit 0; a second press and release
    // clears it again.
    EXPECT_EQ(GetKeyState('W'), 0);
    Platform::SetKeyDown('W', true);
    EXPECT_EQ(GetKeyState('W') & 0x8000, 0x8000);
    EXPECT_EQ(GetKeyState('W') & 1, 1);
    Platform::SetKeyDown('W', true);  // a repeat is no new press
    EXPECT_EQ(GetKeyState('W') & 1, 1);
    Platform::SetKeyDown('W', false);
    EXPECT_EQ(GetKeyState('W'), 1);
    Platform::SetKeyDown('W', true);
    Platform::SetKeyDown('W', false);
    EXPECT_EQ(GetKeyState('W'), 0);
    // The display server's modifier state decides Caps Lock.
    Platform::SetKeyToggled(VK_CAPITAL, true);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);
    Platform::SetKeyToggled(VK_CAPITAL, false);
    // The mouse buttons are keys as well.
    Platform::SetMouseButton(2, true);
    EXPECT_NE(GetKeyState(VK_MBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
    Platform::SetMouseButton(2, false);
    EXPECT_EQ(GetKeyState(VK_MBUTTON) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(256), 0);
}

TEST(Cursor, WithoutADisplayTheProgramKeepsThePosition)
{
    ASSERT_FALSE(Platform::HasVideo());
    POINT point{};
    EXPECT_FALSE(GetCursorPos(nullptr));
    // Without a display, the position is only stored, so a negative x comes back unchanged; a null
    // output pointer is refused.
    ASSERT_TRUE(SetCursorPos(-30, 700));
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, -30);
    EXPECT_EQ(point.y, 700);
}

UINT_PTR g_timerId = 0;
int g_timerCalls = 0;
// Checks the message, then stores the timer id and counts the calls so tests can see whether
// dispatching reached this procedure.
void CountTimer(HWND, UINT message, UINT_PTR id, DWORD)
{
    EXPECT_EQ(message, UINT(WM_TIMER));
    g_timerId = id;
    ++g_timerCalls;
}

TEST_F(VirtualWindows, ThreadTimersComeDueAfterOtherMessagesAndCallTheirProcedure)
{
    TestSupport::FakeClock clock;
    HWND window = Create();
    MSG msg{};
    // Empties the queue so the timer's message is the only one that can appear.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_timerCalls = 0;
    // A thread timer of 20 ms; the test uses the returned id from here on. At 19 ms nothing is
    // due. At 20 ms it is due, yet the posted WM_USER comes out first.
    const UINT_PTR id = SetTimer(nullptr, 77, 20, CountTimer);
    ASSERT_NE(id, 0u);
    clock.Advance(19);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER));
    // Peeking leaves the timer due; taking it starts the next interval, and missed ticks make one message.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    clock.Advance(100);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, id);
    // Dispatching a thread timer calls CountTimer once and returns 0; the queue is empty right
    // after because the next interval starts when the message is taken.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(g_timerCalls, 1);
    EXPECT_EQ(g_timerId, id);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // A posted look-alike does not call the procedure it names.
    MSG forged{nullptr, WM_TIMER, id + 1, reinterpret_cast<LPARAM>(&CountTimer), 0, {}};
    DispatchMessageA(&forged);
    EXPECT_EQ(g_timerCalls, 1);
    // KillTimer succeeds once; afterwards 100 ms bring no message.
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
    clock.Advance(100);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(VirtualWindows, WindowTimersGoToTheWindowAndEndWithIt)
{
    TestSupport::FakeClock clock;
    HWND window = Create();
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // A handle that is no window gets 0. For the real window the call returns 1, while the message
    // carries the id 5 in wParam.
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x1234), 1, 50, nullptr), 0u);
    EXPECT_EQ(SetTimer(window, 5, 1, nullptr), 1u);  // below the minimum: 10 ms
    clock.Advance(9);
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 5u);
    g_received.clear();
    // With no timer procedure, dispatching hands WM_TIMER to the window procedure.
    DispatchMessageA(&msg);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, UINT(WM_TIMER));
    ASSERT_TRUE(DestroyWindow(window));
    // Cleared so TearDown does not touch the destroyed handle. Destroying the window ended its
    // timer: no message comes, and KillTimer fails.
    m_windows.clear();
    clock.Advance(50);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(window, 5));
}

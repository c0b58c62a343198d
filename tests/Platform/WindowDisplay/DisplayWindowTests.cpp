// Windows on a private X server: what the display server reports for them arrives as window messages,
// a device presents into them, and a window of another program can be adopted.
#include "Platform/D3D9/D3D9.h"
#include "Platform/Display/DisplayRegistry.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Win32/Diagnostics.h"
#include "Platform/Window/Window.h"
#include "Support/WaitUntil.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Support/SplitScreen.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

// The environment is registered during static initialisation, so the test framework sets up the
// virtual display before any test runs; SetUp reads its s_running flag and skips every test when
// the display did not start.
const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("1024x768x24"));

// Filled by Record for every message the test window class receives, and emptied in each SetUp so
// a test only sees its own messages.
std::vector<MSG> g_received;

// Window procedure of the test class: it stores the message with a zero time and an empty point,
// then hands it to DefWindowProcA, so a dispatched WM_CLOSE still destroys the window as default
// handling does.
LRESULT Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_received.push_back({window, message, wParam, lParam, 0, {}});
    return DefWindowProcA(window, message, wParam, lParam);
}

class DisplayWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        ASSERT_TRUE(Platform::HasVideo());
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Record;
        windowClass.lpszClassName = "Display Test Window";
        WNDCLASSA existing;
        // The class is registered once per process; later SetUp calls find it already present and
        // skip RegisterClassA, which would fail for a name that is already taken.
        if (!GetClassInfoA(nullptr, windowClass.lpszClassName, &existing)) {
            ASSERT_NE(RegisterClassA(&windowClass), 0);
        }
        g_received.clear();
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves, by dispatching WM_CLOSE, so the handle is
        // checked before DestroyWindow is called on it.
        if (m_window != nullptr && IsWindow(m_window))
            DestroyWindow(m_window);
    }

    void CreateWindow()
    {
        // A borderless 320 by 240 popup, so its client area is the whole window; the device test
        // expects exactly this size for its back buffer.
        m_window = CreateWindowExA(WS_EX_TOPMOST, "Display Test Window", "Display test", WS_POPUP | WS_VISIBLE, 0, 0,
                                   320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }

    // Pushes an SDL event for our window and reads the messages it turned into.
    std::vector<MSG> Deliver(SDL_Event event)
    {
        SDL_PushEvent(&event);
        std::vector<MSG> messages;
        MSG msg;
        // Drains the queue for every window of this thread. Paint, move, size and activation
        // messages, which creating and showing a window produce on their own, are dropped so that
        // callers can count only the messages the pushed event caused.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_PAINT && msg.message != WM_MOVE && msg.message != WM_SIZE &&
                msg.message != WM_ACTIVATE && msg.message != WM_ACTIVATEAPP)
                messages.push_back(msg);
        return messages;
    }
    // Maps the HWND to its registered SDL window and then to that window's SDL id; events must
    // carry this id or they are not routed to m_window.
    uint32_t SdlId() { return SDL_GetWindowID(Platform::FindRegisteredWindow(m_window)); }

    HWND m_window = nullptr;
};

TEST_F(DisplayWindows, MonitorsAreTheServersScreens)
{
    DISPLAY_DEVICEA device{};
    // Index 0 is the first display device, which is the server's only screen when no split is
    // active.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &device, 0));
    DEVMODEA mode{};
    ASSERT_TRUE(EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1024u);
    EXPECT_EQ(mode.dmPelsHeight, 768u);
}

// Builds one rectangle per display device, in enumeration order, from each device's position and
// pixel size; for example, a right half at x 512 with width 512 and height 768 gives {512, 0,
// 1024, 768}.
std::vector<RECT> MonitorRects()
{
    std::vector<RECT> rects;
    DISPLAY_DEVICEA device{};
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
        DEVMODEA mode{};
        EXPECT_TRUE(EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode));
        rects.push_back({mode.dmPosition.x, mode.dmPosition.y, mode.dmPosition.x + LONG(mode.dmPelsWidth),
                         mode.dmPosition.y + LONG(mode.dmPelsHeight)});
    }
    return rects;
}

TEST_F(DisplayWindows, RandrMonitorsAreTheMonitorsAndTheAdaptersAlike)
{
    // Each split is checked twice, once with the left half as the primary and once with the right
    // half.
    for (const bool rightIsPrimary : {false, true}) {
        SCOPED_TRACE(rightIsPrimary);
        // The split lives only for one pass of the loop; its destruction at the end of the pass is
        // what restores the single monitor checked after the loop.
        TestSupport::SplitScreen split(1024, 768, rightIsPrimary);
        const RECT left{0, 0, 512, 768}, right{512, 0, 1024, 768};
        // The primary first, then from left to right.
        const std::vector<RECT> expected =
            rightIsPrimary ? std::vector<RECT>{right, left} : std::vector<RECT>{left, right};
        const std::vector<RECT> rects = MonitorRects();
        ASSERT_EQ(rects.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(rects[i].left, expected[i].left);
            EXPECT_EQ(rects[i].right, expected[i].right);
            EXPECT_EQ(rects[i].bottom, expected[i].bottom);
        }
        // A monitor that is part of a display offers its own size as its one mode.
        DEVMODEA mode{};
        // Mode index 0 succeeds and index 1 fails, which shows that the monitor lists exactly one
        // mode.
        EXPECT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &mode));
        EXPECT_EQ(mode.dmPelsWidth, 512u);
        EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 1, &mode));

        // The Direct3D adapters must agree with the monitors: two adapters, each reporting the 512
        // by 768 size of its half.
        IDirect3D9* direct3d = Platform::GL::CreateOpenGLDirect3D();
        ASSERT_EQ(direct3d->GetAdapterCount(), 2u);
        for (UINT adapter = 0; adapter < 2; ++adapter) {
            D3DDISPLAYMODE desktop{};
            ASSERT_EQ(direct3d->GetAdapterDisplayMode(adapter, &desktop), D3D_OK);
            EXPECT_EQ(desktop.Width, 512u);
            EXPECT_EQ(desktop.Height, 768u);
        }
        direct3d->Release();
    }
    // Without them the server's screen is the one monitor again.
    const std::vector<RECT> rects = MonitorRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].right, 1024);
}

TEST_F(DisplayWindows, CloseKeysAndButtonsBecomeMessages)
{
    CreateWindow();
    ASSERT_NE(Platform::FindRegisteredWindow(m_window), nullptr);

    // F1 pressed on our window must arrive as exactly one WM_KEYDOWN for m_window, with VK_F1 as
    // its wParam.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SdlId();
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_F1;
    std::vector<MSG> messages = Deliver(key);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hwnd, m_window);
    EXPECT_EQ(messages[0].message, UINT(WM_KEYDOWN));
    EXPECT_EQ(messages[0].wParam, WPARAM(VK_F1));

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = SdlId();
    button.button.button = SDL_BUTTON_RIGHT;
    // The button's window coordinates become the low and high words of lParam.
    button.button.x = 12;
    button.button.y = 34;
    messages = Deliver(button);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UINT(WM_RBUTTONDOWN));
    EXPECT_EQ(GET_X_LPARAM(messages[0].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(messages[0].lParam), 34);

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SdlId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    messages = Deliver(close);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, UINT(WM_CLOSE));
    // Dispatching sends WM_CLOSE to Record, whose DefWindowProcA call destroys the window;
    // TearDown's IsWindow check then skips a second destroy.
    DispatchMessageA(&messages[0]);
    EXPECT_FALSE(IsWindow(m_window));
}

TEST_F(DisplayWindows, KeyEventsHoldKeysAndTheServerDecidesCapsLock)
{
    CreateWindow();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SdlId();
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_w;
    // The Caps Lock toggle follows the modifier state carried by the event, not presses of the
    // Caps Lock key: a W pressed with KMOD_CAPS turns the toggle bit (bit 0) on, and the release
    // with KMOD_NONE turns it off. Bit 0x8000 is the held state of W.
    key.key.keysym.mod = KMOD_CAPS;
    Deliver(key);
    EXPECT_NE(GetKeyState('W') & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    key.key.keysym.mod = KMOD_NONE;
    Deliver(key);
    EXPECT_EQ(GetKeyState('W') & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

TEST_F(DisplayWindows, EitherCtrlKeyIsHeldUnderItsOwnCode)
{
    CreateWindow();
    // Each side's Ctrl key must set both its own code and the shared VK_CONTROL while it is held.
    for (const auto& [sym, virtualKey] : {std::pair{SDLK_LCTRL, VK_LCONTROL}, std::pair{SDLK_RCTRL, VK_RCONTROL}}) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = SdlId();
        key.key.state = SDL_PRESSED;
        key.key.keysym.sym = sym;
        Deliver(key);
        EXPECT_NE(GetKeyState(virtualKey) & 0x8000, 0) << virtualKey;
        EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0) << virtualKey;
        key.type = SDL_KEYUP;
        key.key.state = SDL_RELEASED;
        Deliver(key);
        // After release only the side-specific code is checked to be up again.
        EXPECT_EQ(GetKeyState(virtualKey) & 0x8000, 0) << virtualKey;
    }
}

// Another program's window made the window manager's active one, as a window manager would.
TEST_F(DisplayWindows, TheForegroundWindowOfAnotherProgramGivesItsTitle)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window other = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
    // The title is UTF-8 with one character outside ASCII, so its size is counted in bytes: 5 + 1
    // + 3 + 1 + 9 = 19, which GetWindowTextA must return.
    const std::string title = "Notes \u2014 draft.txt";
    XChangeProperty(display, other, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    // Writes the root's active-window property as one 32-bit-format item, which Xlib takes from a
    // long. XSync makes the server hold the new value before the next lookup reads it.
    const auto setActive = [&](long window) {
        XChangeProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(display, False);
    };

    setActive(long(other));
    const HWND foreground = GetForegroundWindow();
    ASSERT_NE(foreground, nullptr);
    char text[2048] = {};
    // The size passed is one less than the buffer, so the result is always zero-terminated.
    EXPECT_EQ(GetWindowTextA(foreground, text, 2047), int(title.size()));
    EXPECT_EQ(std::string(text), title);
    // A short buffer keeps its terminating zero.
    char shortText[6] = {};
    // A six-byte buffer holds five characters plus the terminating zero, so the title is cut to
    // "Notes" and 5 is returned.
    EXPECT_EQ(GetWindowTextA(foreground, shortText, 6), 5);
    EXPECT_EQ(std::string(shortText), "Notes");

    // A title only in the old property; then no active window at all.
    XDeleteProperty(display, other, XInternAtom(display, "_NET_WM_NAME", False));
    // With _NET_WM_NAME gone, the title must come from the WM_NAME property that XStoreName sets;
    // the same foreground HWND now yields the 8 characters of "Terminal".
    XStoreName(display, other, "Terminal");
    XSync(display, False);
    EXPECT_EQ(GetWindowTextA(foreground, text, 2047), 8);
    EXPECT_EQ(std::string(text), "Terminal");
    // Clearing the active window to 0 must leave no foreground window.
    setActive(0);
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    XDestroyWindow(display, other);
    // The root property is removed so that later tests do not find a stale active window.
    XDeleteProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
    XCloseDisplay(display);
}

// The atoms of a window's property of type ATOM.
std::vector<Atom> AtomList(Display* display, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    // Reads at most 64 items of type ATOM from offset 0. When the request fails or returns no
    // data, the result is an empty vector.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        const Atom* items = reinterpret_cast<const Atom*>(data);
        atoms.assign(items, items + count);
    }
    // Xlib's buffer is freed whenever one was returned, even if it was not used.
    if (data != nullptr)
        XFree(data);
    return atoms;
}

// Where the window stands among the root's children, bottom first; -1 when it is not one of them.
int StackingPosition(Display* display, Window window)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    int position = -1;
    // XQueryTree lists the root's children bottom to top, so a lower index means lower in the
    // stack; a window not found among them leaves -1.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == window)
                position = int(i);
    if (children != nullptr)
        XFree(children);
    return position;
}

TEST_F(DisplayWindows, ADesktopWindowHasTheDesktopTypeAndStaysBelowOthers)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A window of another program is there first.
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);

    // The window is created hidden so that it becomes a desktop window before it is mapped, and
    // SW_SHOWNA then shows it without activating it.
    m_window = CreateWindowExA(0, "Display Test Window", "Wallpaper", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(m_window, nullptr);
    ASSERT_TRUE(Platform::MakeDesktopWindow(m_window));
    ShowWindow(m_window, SW_SHOWNA);
    const Window wallpaper = Platform::GetNativeWindow(m_window);
    ASSERT_NE(wallpaper, 0u);
    XSync(display, False);

    // The window type must be exactly the one desktop atom, not a list that merely contains it.
    EXPECT_EQ(AtomList(display, wallpaper, "_NET_WM_WINDOW_TYPE"),
              std::vector<Atom>{XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False)});
    const std::vector<Atom> states = AtomList(display, wallpaper, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), XInternAtom(display, state, False)), states.end()) << state;
    XWMHints* hints = XGetWMHints(display, wallpaper);
    ASSERT_NE(hints, nullptr);
    // An input hint that is set and false tells the window manager this window takes no keyboard
    // focus.
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    // The wallpaper must sit below a window that was mapped before it.
    EXPECT_LT(StackingPosition(display, wallpaper), StackingPosition(display, other));

    // A normal window that comes later stays above it too.
    const Window later = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, later);
    XSync(display, False);
    EXPECT_LT(StackingPosition(display, wallpaper), StackingPosition(display, later));

    // A virtual window cannot be part of the desktop.
    EXPECT_FALSE(Platform::MakeDesktopWindow(reinterpret_cast<HWND>(0x1234)));
    XDestroyWindow(display, other);
    XDestroyWindow(display, later);
    XCloseDisplay(display);
}

TEST_F(DisplayWindows, TheCursorIsTheServersPointer)
{
    CreateWindow();
    // The position set goes to the server's pointer and is read back from it unchanged.
    ASSERT_TRUE(SetCursorPos(40, 50));
    POINT point{};
    ASSERT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 40);
    EXPECT_EQ(point.y, 50);
}

TEST_F(DisplayWindows, DevicePresentsIntoTheWindow)
{
    CreateWindow();
    IDirect3D9* direct3d = Platform::GL::CreateOpenGLDirect3D();
    // BackBufferWidth and BackBufferHeight are left at zero, so CreateDevice fills them from the
    // window's client size through the same structure.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = m_window;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(
        direct3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
        D3D_OK);
    // The back buffer takes the window's client size.
    EXPECT_EQ(parameters.BackBufferWidth, 320u);
    EXPECT_EQ(parameters.BackBufferHeight, 240u);
    // A clear followed by a present checks that the device can draw into the window and show the
    // result.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    device->Release();
    direct3d->Release();
}

TEST_F(DisplayWindows, AdoptedWindowStaysItsOwners)
{
    Display* x11 = XOpenDisplay(nullptr);
    ASSERT_NE(x11, nullptr);
    Window native = XCreateSimpleWindow(x11, DefaultRootWindow(x11), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(x11, native);
    XSync(x11, False);
    std::string error;
    // On failure AdoptNativeWindow fills error, which the assertion below prints.
    HWND adopted = Platform::AdoptNativeWindow(native, error);
    ASSERT_NE(adopted, nullptr) << error;
    RECT client;
    ASSERT_TRUE(GetClientRect(adopted, &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    // Closing the adopted HWND ends only the HWND; the assertion further down shows the X window
    // still exists.
    ASSERT_TRUE(PostMessageA(adopted, WM_CLOSE, 0, 0));
    MSG msg;
    // The peek takes only WM_CLOSE for the adopted window, so no other queued message is
    // dispatched here.
    ASSERT_TRUE(PeekMessageA(&msg, adopted, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_FALSE(IsWindow(adopted));
    // The X window itself is still there.
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(x11, native, &attributes), 0);
    XDestroyWindow(x11, native);
    XCloseDisplay(x11);
}

TEST_F(DisplayWindows, AnAdoptedWindowFollowsItsOwnersResizeAndIsNeverShownHiddenOrMovedByUs)
{
    Display* x11 = XOpenDisplay(nullptr);
    ASSERT_NE(x11, nullptr);
    const Window native = XCreateSimpleWindow(x11, DefaultRootWindow(x11), 10, 20, 200, 150, 0, 0, 0);
    XMapWindow(x11, native);
    XSync(x11, False);
    std::string error;
    HWND adopted = Platform::AdoptNativeWindow(native, error);
    ASSERT_NE(adopted, nullptr) << error;
    // Hiding, minimising (which is what CloseWindow does) and resizing the adopted window must all
    // leave the X window untouched: still viewable, 200 wide and at x 10.
    ShowWindow(adopted, SW_HIDE);
    CloseWindow(adopted);
    SetWindowPos(adopted, nullptr, 0, 0, 50, 40, SWP_NOZORDER);
    XSync(x11, False);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x11, native, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.x, 10);

    // A resize by the owner reaches us asynchronously as WM_SIZE, so the queue is polled for up to
    // ten seconds.
    XResizeWindow(x11, native, 300, 220);
    XSync(x11, False);
    LPARAM size = 0;
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessageA(&msg, adopted, 0, 0, PM_REMOVE))
                if (msg.message == WM_SIZE)
                    size = msg.lParam;
            // The last WM_SIZE seen wins; a nonzero lParam means one has arrived.
            return size != 0;
        },
        std::chrono::seconds(10)));
    // The width is in the low word and the height in the high word, so 300 by 220 packs to
    // MAKELONG(300, 220).
    EXPECT_EQ(size, MAKELONG(300, 220));
    RECT client{};
    ASSERT_TRUE(GetClientRect(adopted, &client));
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 220);
    // The device presents at the new size.
    int width = 0, height = 0;
    // The size the device presents at is read through the registered window and must match the
    // owner's new size.
    EXPECT_TRUE(Platform::GetForeignWindowSize(Platform::FindRegisteredWindow(adopted), width, height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 220);
    DestroyWindow(adopted);
    XDestroyWindow(x11, native);
    XCloseDisplay(x11);
}

// Collects every line passed to the diagnostic sink while CollectDiagnostic is installed.
std::string g_diagnostics;

void CollectDiagnostic(const char* line)
{
    g_diagnostics += line;
}

TEST_F(DisplayWindows, AnXErrorIsLoggedAndTheProgramGoesOn)
{
    Display* x11 = XOpenDisplay(nullptr);
    ASSERT_NE(x11, nullptr);
    g_diagnostics.clear();
    // The sink is installed before the failing request. XSync makes the server report the error
    // while the sink is still set, and the sink is removed afterwards so that later tests do not
    // write into g_diagnostics.
    Platform::SetDiagnosticSink(CollectDiagnostic);
    // No such window: Xlib's own handler would end the program here.
    XMapWindow(x11, Window(0x7FFFFF0));
    XSync(x11, False);
    Platform::SetDiagnosticSink(nullptr);
    XCloseDisplay(x11);
    // Only the presence of the logged BadWindow text is checked, and the full log is printed when
    // it is missing.
    EXPECT_NE(g_diagnostics.find("X error: BadWindow"), std::string::npos) << g_diagnostics;
}

}  // namespace

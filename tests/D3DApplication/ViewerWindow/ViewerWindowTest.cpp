// The viewer as a program on a private X server: it opens its window, presents frames into it, and ends
// with exit code 0 when the window is asked to close or a key is pressed; given a screensaver host's window
// it draws into that one and ends when the host destroys it or terminates the viewer.
#include "D3DApplication/TrayMenu.h"
#include "Support/Files.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"
#include "Support/WindowManager.h"
#include "Support/X11Windows.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("1024x768x24"));

// Windows of the viewer come and go while the test looks at them; an error about one that is gone already
// is no failure (Xlib's default handler would end the test program).
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The viewer started in a folder of the test, and its window once it shows.
class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        XSetErrorHandler(IgnoreXError);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    // Starts the viewer (with the switch, when given) and waits until its window whose title starts with
    // `title` is shown.
    void StartViewer(const char* argument, const char* title)
    {
        ASSERT_NO_FATAL_FAILURE(Launch({argument}));
        ASSERT_TRUE(
            TestSupport::WaitUntil([&] { return (m_window = TestSupport::FindTopLevelWindow(m_display, title)) != 0; },
                                   std::chrono::seconds(60)))
            << "the viewer's window did not appear";
        XWindowAttributes attributes{};
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                return XGetWindowAttributes(m_display, m_window, &attributes) && attributes.map_state == IsViewable;
            },
            std::chrono::seconds(20)));
        m_width = attributes.width;
        m_height = attributes.height;
    }
    // Starts the viewer with these arguments (a null one ends the list).
    void Launch(std::vector<const char*> arguments)
    {
        arguments.insert(arguments.begin(), m_program.c_str());
        arguments.push_back(nullptr);
        m_viewer = fork();
        if (m_viewer == 0) {
            execv(m_program.c_str(), const_cast<char* const*>(arguments.data()));
            _exit(127);
        }
        ASSERT_GT(m_viewer, 0);
    }
    // The viewer runs from a folder of the test from now on, so that what it starts beside itself is the
    // test's.
    void InstallViewer()
    {
        m_program = m_home.File("quillmere-viewer");
        std::error_code linked;
        std::filesystem::create_hard_link(QUILLMERE_VIEWER_PATH, m_program, linked);
        if (linked)
            std::filesystem::copy_file(QUILLMERE_VIEWER_PATH, m_program);
    }
    void TearDown() override
    {
        if (m_viewer > 0 && waitpid(m_viewer, nullptr, WNOHANG) == 0) {
            kill(m_viewer, SIGKILL);
            waitpid(m_viewer, nullptr, 0);
        }
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    // The exit status once the viewer ended within the deadline, or -1; each wait calls `poke` first.
    int WaitForExit(std::chrono::seconds limit, const std::function<void()>& poke = {})
    {
        int status = -1;
        const bool ended = TestSupport::WaitUntil(
            [&] {
                if (poke)
                    poke();
                return waitpid(m_viewer, &status, WNOHANG) == m_viewer;
            },
            limit);
        if (!ended)
            return -1;
        m_viewer = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string ReadLog() const
    {
        std::ifstream file(m_home.File("quillmere/Quillmere.log"));
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Keys during loading are ignored, so the key is pressed again until the viewer has drawn a frame and
    // ended; its exit status as WaitForExit gives it.
    int PressUntilExit(KeySym keysym)
    {
        const KeyCode key = XKeysymToKeycode(m_display, keysym);
        return WaitForExit(std::chrono::seconds(60), [&] {
            XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
            XTestFakeKeyEvent(m_display, key, True, CurrentTime);
            XTestFakeKeyEvent(m_display, key, False, CurrentTime);
            XFlush(m_display);
        });
    }

    // The viewer's files (log, settings) stay in a folder of the test.
    TestSupport::TempFolder m_home{"viewer-window"};
    TestSupport::ScopedEnv m_state{"XDG_STATE_HOME", m_home.Path().c_str()};
    TestSupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.Path().c_str()};
    TestSupport::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_home.Path().c_str()};
    TestSupport::ScopedEnv m_registry{"QUILLMERE_REGISTRY_DIR", m_home.File("registry").c_str()};
    // No session bus: the wallpaper offers no tray icon on the desktop of whoever runs the tests.
    TestSupport::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_home.File("no-bus")).c_str()};
    std::string m_program = QUILLMERE_VIEWER_PATH;
    pid_t m_viewer = 0;
    Display* m_display = nullptr;
    Window m_window = 0;
    int m_width = 0;
    int m_height = 0;
};

TEST_F(ViewerWindow, OpensItsWindowAndEndsWithZeroOnClose)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer(nullptr, "Quillmere 3D Screensaver"));
    // The screensaver covers the screen.
    EXPECT_EQ(m_width, 1024);
    EXPECT_EQ(m_height, 768);

    // The window manager's close request, as a close button sends it.
    TestSupport::AskToClose(m_display, m_window);
    EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0) << "the viewer did not end with 0 on WM_CLOSE";
}

// The atoms of a window property of 32-bit items; empty when the window has none.
std::vector<unsigned long> ReadAtoms(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32)
        items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return items;
}

// The window the window manager lists whose title starts with `title`, or 0.
Window FindManagedWindow(Display* display, const char* title)
{
    for (const unsigned long client : ReadAtoms(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        char* name = nullptr;
        const bool match =
            XFetchName(display, client, &name) && name != nullptr && std::strncmp(name, title, std::strlen(title)) == 0;
        if (name != nullptr)
            XFree(name);
        if (match)
            return client;
    }
    return 0;
}

TEST_F(ViewerWindow, TheScreensaverCoversTheMonitorAboveOtherWindows)
{
    TestSupport::WindowManager manager(m_home.File("window-manager"));
    if (!manager.Running())
        GTEST_SKIP() << manager.SkipReason();
    ASSERT_NO_FATAL_FAILURE(Launch({nullptr}));
    const unsigned long fullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    const unsigned long above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
    Window window = 0;
    std::vector<unsigned long> states;
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            window = FindManagedWindow(m_display, "Quillmere 3D Screensaver");
            states = window != 0 ? ReadAtoms(m_display, window, "_NET_WM_STATE", XA_ATOM) : states;
            return std::count(states.begin(), states.end(), fullScreen) == 1 &&
                   std::count(states.begin(), states.end(), above) == 1;
        },
        std::chrono::seconds(60)))
        << "the screensaver's window is not full screen and above others";
    XWindowAttributes attributes{};
    ASSERT_TRUE(window != 0 && XGetWindowAttributes(m_display, window, &attributes));
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 768);
    kill(m_viewer, SIGTERM);
    EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0);
}

TEST_F(ViewerWindow, AKeyPressAfterTheFirstFrameEndsItWithZero)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer(nullptr, "Quillmere 3D Screensaver"));
    EXPECT_EQ(PressUntilExit(XK_a), 0) << "the viewer did not end with 0 on a key";
}

// The S key ends the screensaver and opens the settings program installed beside it.
TEST_F(ViewerWindow, TheSKeyEndsItAndOpensTheSettingsBesideIt)
{
    InstallViewer();
    const std::string settings = m_home.File("quillmere-settings");
    TestSupport::WriteFile(settings, "#!/bin/sh\ntouch \"$0.started\"\n");
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(StartViewer(nullptr, "Quillmere 3D Screensaver"));
    EXPECT_EQ(PressUntilExit(XK_s), 0) << "the viewer did not end with 0 on S";
    EXPECT_TRUE(std::filesystem::exists(settings + ".started")) << "the settings program was not started";
}

TEST_F(ViewerWindow, TheWallpaperIsADesktopWindowBelowOtherWindows)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer("/w", "Quillmere 3D"));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                                 XA_ATOM, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
    XFree(data);

    // A normal window opened afterwards stands above it.
    const Window other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(m_display, other);
    XSync(m_display, False);
    Window root, parent, *children = nullptr;
    unsigned childCount = 0;
    ASSERT_TRUE(XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &childCount));
    const std::vector<Window> order(children, children + childCount);
    XFree(children);
    const auto wallpaper = std::find(order.begin(), order.end(), m_window);
    const auto normal = std::find(order.begin(), order.end(), other);
    ASSERT_NE(wallpaper, order.end());
    EXPECT_LT(wallpaper, normal);
    XDestroyWindow(m_display, other);

    kill(m_viewer, SIGTERM);
    EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0) << "the wallpaper did not end with 0 when asked to stop";
}

// The wallpaper offers its menu in the tray: its Stop hides the wallpaper, its Run at startup writes the
// session's autostart entry, its Exit ends the program.
TEST_F(ViewerWindow, TheWallpapersTrayMenuStopsItAndEndsIt)
{
    TestSupport::PrivateTray tray;
    if (!tray.bus.Running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(tray.StartWatcher());
    ASSERT_NO_FATAL_FAILURE(StartViewer("/w", "Quillmere 3D"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tray.watcher.Items().empty(); }, std::chrono::seconds(60)))
        << "the wallpaper offered no tray icon";
    const std::string service = tray.watcher.Items().front();
    // As the trays of both kinds click.
    const auto click = [&](UINT command, TestSupport::TrayMenuCalls calls) {
        sd_bus* client = TestSupport::ConnectToBus(tray.bus.Address());
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(TestSupport::ClickTrayMenuEntry(client, service, int(command), calls)) << command;
        sd_bus_flush_close_unref(client);
    };

    click(kTrayStop, TestSupport::TrayMenuCalls::Grouped);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(m_display, m_window, &attributes) && attributes.map_state != IsViewable;
        },
        std::chrono::seconds(20)))
        << "the stopped wallpaper still shows";
    // Run at startup writes the session's autostart entry at once, and again as the wallpaper ends.
    const std::filesystem::path autostart = m_home.File("autostart");
    // Only finished entries: the entry is written to a temporary file beside it and renamed into place.
    const auto entries = [&] {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(autostart, missing))
            if (entry.path().extension() == ".desktop")
                names.push_back(entry.path().filename().string());
        return names;
    };
    click(kTrayRunAtStartup, TestSupport::TrayMenuCalls::Single);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return entries().size() == 1; }, std::chrono::seconds(20)))
        << "no autostart entry was written";
    const std::filesystem::path written = autostart / entries().front();
    const std::string text = TestSupport::ReadFile(written);
    EXPECT_NE(text.find("Exec=\"" + m_program + "\" /w /autostart\n"), std::string::npos) << text;
    std::filesystem::remove(written);
    click(kTrayExit, TestSupport::TrayMenuCalls::Grouped);
    EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0) << "the wallpaper did not end with 0 on the tray's Exit";
    EXPECT_EQ(TestSupport::ReadFile(written), text);
}

// How a screensaver host ends the program that draws into its window.
enum class HostStop { DestroyTheWindow, Terminate };

class ViewerInHostWindow : public ViewerWindow, public ::testing::WithParamInterface<HostStop> {};

TEST_P(ViewerInHostWindow, DrawsItsFramesIntoTheHostsWindowAndEndsWhenTheHostStopsIt)
{
    // The host's window, black as a screensaver daemon makes it, and smaller than the screen.
    const auto [host, id] = TestSupport::OpenHostWindow(m_display, 40, 30, 320, 240);
    ASSERT_NO_FATAL_FAILURE(Launch({"-window-id", id.c_str()}));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ShowsMoreThanBlack(m_display, host, 320, 240); },
                                       std::chrono::seconds(120)))
        << "no frame reached the host's window";
    // The viewer drew into the host's window instead of a window of its own.
    EXPECT_EQ(TestSupport::FindTopLevelWindow(m_display, "Quillmere 3D Screensaver"), 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(m_display, host, &attributes));
    EXPECT_EQ(attributes.width, 320);

    // The host makes its window larger: the frames fill it, the parts that were not there before included (the
    // old frames showed at the window's bottom left).
    XResizeWindow(m_display, host, 480, 360);
    XSync(m_display, False);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            return TestSupport::ShowsMoreThanBlack(m_display, host, 480, 110) ||
                   TestSupport::ShowsMoreThanBlack(m_display, host, 480, 360, 330, 0);
        },
        std::chrono::seconds(30)))
        << "the frames did not follow the host's window to its new size; the log ends:\n"
        << ReadLog().substr(ReadLog().size() > 4000 ? ReadLog().size() - 4000 : 0);
    // The host owns the power scheme: the viewer, done with its start, took none of its time-outs.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return ReadLog().find("the host carries out the power scheme") != std::string::npos; },
        std::chrono::seconds(30)));
    EXPECT_EQ(ReadLog().find("PM: MonitorPowerOffTimeOut"), std::string::npos) << ReadLog();

    if (GetParam() == HostStop::DestroyTheWindow) {
        XDestroyWindow(m_display, host);
        XSync(m_display, False);
        EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0) << "the viewer outlived the host's window";
    } else {
        kill(m_viewer, SIGTERM);
        EXPECT_EQ(WaitForExit(std::chrono::seconds(30)), 0) << "the viewer did not end with 0 on SIGTERM";
        // The window is the host's: the viewer left it in place, shown.
        ASSERT_TRUE(XGetWindowAttributes(m_display, host, &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);
        XDestroyWindow(m_display, host);
    }
}

INSTANTIATE_TEST_SUITE_P(HostStops, ViewerInHostWindow,
                         ::testing::Values(HostStop::DestroyTheWindow, HostStop::Terminate));

}  // namespace

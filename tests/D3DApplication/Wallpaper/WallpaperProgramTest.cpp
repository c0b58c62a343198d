// The viewer as a wallpaper on a private X server whose screen RandR lays out as two monitors, without a
// compositing manager: each monitor gets a desktop window of its own size that goes on drawing the scene past
// the loading screen, over the wallpaper's own picture in place of the user's, and the output sets itself up
// without complaint; once the viewer ends, the user's picture is back and the X server keeps nothing of the
// wallpaper's; the desktop's screensaver is left to blank the screen when its time comes. GNOME's settings are
// the machine's own or missing altogether: neither may trouble the viewer.
#include "Support/Files.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"
#include "ViewerHome.h"
#include "X11Desktop.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/SplitScreen.h"

namespace {

struct SWindow {
    Window id;
    int x, y, width, height;
};

// The top-level windows whose title starts with `title`, from left to right.
std::vector<SWindow> WindowsTitled(Display* display, const char* title)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<SWindow> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strncmp(name, title, std::strlen(title)) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes))
                found.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    std::sort(found.begin(), found.end(), [](const SWindow& a, const SWindow& b) { return a.x < b.x; });
    return found;
}

bool IsDesktopWindow(Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM, &type,
                       &format, &count, &after, &data);
    const bool desktop =
        count == 1 && *reinterpret_cast<Atom*>(data) == XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    if (data != nullptr)
        XFree(data);
    return desktop;
}

bool IsShown(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// What the screen shows in that area, every fourth pixel of every fourth row.
std::vector<unsigned long> Sample(Display* display, const SWindow& area)
{
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < area.height; y += 4)
        for (int x = 0; x < area.width; x += 4)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// True when the screen shows something clearly brighter than black in that area.
bool ShowsMoreThanBlack(Display* display, const SWindow& area)
{
    const std::vector<unsigned long> pixels = Sample(display, area);
    return std::any_of(pixels.begin(), pixels.end(), [](unsigned long pixel) {
        return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 3 * 24;
    });
}

// True when what the screen shows in that area changes within `limit`: something draws there.
bool Changes(Display* display, const SWindow& area, std::chrono::seconds limit)
{
    const std::vector<unsigned long> first = Sample(display, area);
    return TestSupport::WaitUntil([&] { return Sample(display, area) != first; }, limit);
}

pid_t StartViewer()
{
    const pid_t viewer = fork();
    if (viewer == 0) {
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, "/w", static_cast<char*>(nullptr));
        _exit(127);
    }
    return viewer;
}

// Asks the viewer to end, as the session does; false unless it ended by itself with status 0.
bool EndsCleanly(pid_t viewer)
{
    kill(viewer, SIGTERM);
    int status = -1;
    const bool ended =
        TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, std::chrono::seconds(30));
    if (!ended) {
        kill(viewer, SIGKILL);
        waitpid(viewer, &status, 0);
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WallpaperProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_monitors.emplace(1280, 480);
        m_screensaverBus = TestSupport::ConnectToBus(m_bus.Address());
        ASSERT_NE(m_screensaverBus, nullptr);
        ASSERT_TRUE(m_screensaver.Start(m_screensaverBus));
    }
    void TearDown() override
    {
        m_screensaver.Stop();
        if (m_screensaverBus != nullptr)
            sd_bus_flush_close_unref(m_screensaverBus);
        m_monitors.reset();
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    // The viewer's desktop windows, one of its size on each monitor, each showing a frame (the loading
    // screen's, at first).
    std::vector<SWindow> ExpectDesktopWindows()
    {
        std::vector<SWindow> windows;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return (windows = WindowsTitled(m_display, "Quillmere 3D Animated Wallpaper")).size() == 2; },
            std::chrono::seconds(60)))
            << "not one window for each monitor";
        for (size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(windows[i].x, int(i) * 640);
            EXPECT_EQ(windows[i].y, 0);
            EXPECT_EQ(windows[i].width, 640);
            EXPECT_EQ(windows[i].height, 480);
            EXPECT_TRUE(IsDesktopWindow(m_display, windows[i].id));
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return ShowsMoreThanBlack(m_display, windows[i]); },
                                               std::chrono::seconds(120)))
                << "the monitor shows no frame";
        }
        return windows;
    }
    // The loading screen is over at the scene's first frame, which logs the memory the scene takes: seconds
    // later the windows are still there, drawing.
    void ExpectStillDrawingAfterLoading(const std::vector<SWindow>& windows)
    {
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return TestSupport::ReadFile(m_log).find("Total video memory used") != std::string::npos; },
            std::chrono::seconds(120)))
            << "no frame of the scene";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(IsShown(m_display, windows[i].id)) << "the wallpaper stopped";
            EXPECT_TRUE(Changes(m_display, windows[i], std::chrono::seconds(30))) << "the scene stands still";
        }
    }

    // Neither the desktop windows nor the desktop's picture had anything to complain of.
    void ExpectNoComplaints()
    {
        const std::string text = TestSupport::ReadFile(m_log);
        for (const char* complaint :
             {"Error while creating overlay", "Failed to setup wallpaper", "Could not initialize wallpaper mode",
              "is not part of the desktop", "Failed to create", "Balloon not shown"})
            EXPECT_EQ(text.find(complaint), std::string::npos) << complaint;
    }

    WallpaperTests::X11Desktop m_desktop;  // the user's picture setter
    Display* m_display = nullptr;
    std::optional<TestSupport::SplitScreen> m_monitors;
    TestSupport::PrivateSessionBus m_bus;
    // The desktop's screensaver, which the wallpaper must leave to blank the screen when its time comes.
    TestSupport::ScreenSaverService m_screensaver;
    sd_bus* m_screensaverBus = nullptr;
    WallpaperTests::ViewerHome m_home{"wallpaper-program"};
    const std::string m_log = m_home.File("quillmere/Quillmere.log");
};

TEST_F(WallpaperProgram, EachMonitorGetsADesktopWindowOfItsOwnThatGoesOnDrawingTheScene)
{
    m_desktop.SetPicture(0x00FF00);
    const unsigned long users = m_desktop.Picture();
    const pid_t viewer = StartViewer();
    ASSERT_GT(viewer, 0);
    ExpectStillDrawingAfterLoading(ExpectDesktopWindows());
    // Without a compositing manager the wallpaper's own picture stands in for the user's meanwhile.
    const unsigned long ours = m_desktop.Picture();
    EXPECT_NE(ours, users) << "the user's picture did not give way to the wallpaper's";

    EXPECT_TRUE(EndsCleanly(viewer));
    EXPECT_EQ(m_desktop.Picture(), users) << "the user's picture did not come back";
    if (ours != users)
        EXPECT_FALSE(m_desktop.Keeps(ours)) << "the X server keeps the wallpaper's picture after the viewer ended";
    ExpectNoComplaints();
    EXPECT_EQ(m_screensaver.Calls(), std::vector<std::string>{}) << "the wallpaper held the desktop's screensaver off";
}

// GNOME's picture setting is first read as the wallpaper output begins, before the scene loads.
TEST_F(WallpaperProgram, WithoutTheGnomeSchemaItStartsAndEndsCleanly)
{
    const TestSupport::ScopedEnv noSchema("XDG_DATA_DIRS", m_home.Path().c_str());
    const pid_t viewer = StartViewer();
    ASSERT_GT(viewer, 0);
    EXPECT_EQ(ExpectDesktopWindows().size(), 2u);
    EXPECT_TRUE(EndsCleanly(viewer));
    ExpectNoComplaints();
}

}  // namespace

// The viewer as a wallpaper on a private X server whose screen RandR lays out as two monitors: each monitor
// gets a desktop window of its own size showing the scene, and the output sets itself up without complaint.
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"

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
#include <fstream>
#include <sstream>
#include <string>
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

// True when the screen shows something clearly brighter than black in that area.
bool ShowsMoreThanBlack(Display* display, const SWindow& area)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool bright = false;
    for (int y = 0; y < area.height && !bright; y += 4)
        for (int x = 0; x < area.width && !bright; x += 4) {
            const unsigned long pixel = XGetPixel(image, x, y);
            bright = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 3 * 24;
        }
    XDestroyImage(image);
    return bright;
}

TEST(WallpaperProgram, EachMonitorGetsADesktopWindowOfItsOwnShowingTheScene)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    TestSupport::PrivateSessionBus bus;
    TestSupport::TempFolder home{"wallpaper-program"};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", home.Path().c_str()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", home.Path().c_str()};
    TestSupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", home.Path().c_str()};
    TestSupport::ScopedEnv registry{"QUILLMERE_REGISTRY_DIR", home.File("registry").c_str()};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    TestSupport::SplitScreen monitors(1280, 480);

    const pid_t viewer = fork();
    if (viewer == 0) {
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, "/w", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    std::vector<SWindow> windows;
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] { return (windows = WindowsTitled(display, "Quillmere 3D Animated Wallpaper")).size() == 2; },
        std::chrono::seconds(60)))
        << "not one window for each monitor";
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i].x, int(i) * 640);
        EXPECT_EQ(windows[i].y, 0);
        EXPECT_EQ(windows[i].width, 640);
        EXPECT_EQ(windows[i].height, 480);
        EXPECT_TRUE(IsDesktopWindow(display, windows[i].id));
        EXPECT_TRUE(
            TestSupport::WaitUntil([&] { return ShowsMoreThanBlack(display, windows[i]); }, std::chrono::seconds(120)))
            << "the monitor shows no frame";
    }

    kill(viewer, SIGTERM);
    int status = -1;
    const bool ended =
        TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, std::chrono::seconds(30));
    if (!ended) {
        kill(viewer, SIGKILL);
        waitpid(viewer, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    XCloseDisplay(display);
    // Neither the desktop windows nor the desktop's picture had anything to complain of.
    std::ifstream file(home.File("quillmere/Quillmere.log"));
    std::stringstream log;
    log << file.rdbuf();
    for (const char* complaint :
         {"Error while creating overlay", "Failed to setup wallpaper", "Could not initialize wallpaper mode",
          "is not part of the desktop", "Failed to create", "Balloon not shown"})
        EXPECT_EQ(log.str().find(complaint), std::string::npos) << complaint;
}

}  // namespace

// The viewer as a program on a private X server: it opens its window, presents frames into it, and ends
// with exit code 0 when the window is asked to close.
#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("1024x768x24"));

// Windows of the viewer come and go while the test looks at them; an error about one that is gone already
// is no failure (Xlib's default handler would end the test program).
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The top-level window whose title starts with `title`, or 0.
Window FindWindow(Display* display, const char* title)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strncmp(name, title, std::strlen(title)) == 0)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

TEST(ViewerWindow, OpensItsWindowAndEndsWithZeroOnClose)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    // The viewer's files (log, settings) stay in a folder of the test.
    TestSupport::TempFolder home("viewer-window");
    TestSupport::ScopedEnv state("XDG_STATE_HOME", home.Path().c_str());
    TestSupport::ScopedEnv config("XDG_CONFIG_HOME", home.Path().c_str());
    TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", home.Path().c_str());
    TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", home.File("registry").c_str());
    const pid_t viewer = fork();
    if (viewer == 0) {
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    XSetErrorHandler(IgnoreXError);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    const bool opened = TestSupport::WaitUntil(
        [&] { return (window = FindWindow(display, "Quillmere 3D Screensaver")) != 0; }, std::chrono::seconds(60));
    if (!opened) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
        XCloseDisplay(display);
        FAIL() << "the viewer's window did not appear";
    }
    XWindowAttributes attributes{};
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable; },
        std::chrono::seconds(20)));
    // The screensaver covers the screen.
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 768);

    // The window manager's close request, as a close button sends it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    int status = -1;
    const bool ended =
        TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, std::chrono::seconds(30));
    if (!ended) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
    }
    XCloseDisplay(display);
    ASSERT_TRUE(ended) << "the viewer did not end on WM_CLOSE";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// The desktop's icon window on the private X server, on its 24-bit screen and its 16-bit one: the test
// plays the file manager with windows of the desktop's type; and the root's pixel format as the overlay
// reads it on both screens.
#include "Platform/Desktop/DesktopIconWindow.h"
#include "Platform/Desktop/XVideo.h"
#include "Support/Files.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace DesktopIconWindowTests {
namespace {

using Platform::Desktop::CDesktopIconWindow;

// Every Xlib call of the test and of the code under test goes to one screen of the private server.
class ScreenTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        m_server = TestSupport::VirtualDisplay::Name();
        setenv("DISPLAY", (m_server + "." + std::to_string(GetParam())).c_str(), 1);
        m_x11 = XOpenDisplay(nullptr);
        ASSERT_NE(m_x11, nullptr);
        m_root = DefaultRootWindow(m_x11);
    }
    void TearDown() override
    {
        if (m_x11 != nullptr)
            XCloseDisplay(m_x11);
        if (!m_server.empty())
            setenv("DISPLAY", m_server.c_str(), 1);
    }

    // A window as a file manager shows its desktop in: of the desktop's type, of another process unless
    // `pid` says otherwise, filled with one pixel value.
    Window Make(Window parent, int x, int y, int width, int height, unsigned long pixel, bool desktop = true,
                bool shown = true, long pid = 0)
    {
        const Window window = XCreateSimpleWindow(m_x11, parent, x, y, unsigned(width), unsigned(height), 0, 0, pixel);
        if (desktop) {
            const long type = long(XInternAtom(m_x11, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
            XChangeProperty(m_x11, window, XInternAtom(m_x11, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        }
        if (pid != 0)
            XChangeProperty(m_x11, window, XInternAtom(m_x11, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        if (shown)
            XMapWindow(m_x11, window);
        XSync(m_x11, False);
        return window;
    }
    void Fill(Window window, unsigned long pixel, int x, int y, int width, int height)
    {
        GC context = XCreateGC(m_x11, window, 0, nullptr);
        XSetForeground(m_x11, context, pixel);
        XFillRectangle(m_x11, window, context, x, y, unsigned(width), unsigned(height));
        XFreeGC(m_x11, context);
        XSync(m_x11, False);
    }
    unsigned long Pixel(Window window, int x, int y)
    {
        XImage* image = XGetImage(m_x11, window, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : ~0ul;
        if (image != nullptr)
            XDestroyImage(image);
        return pixel;
    }
    bool SixteenBits() const { return GetParam() == 1; }

    std::string m_server;
    Display* m_x11 = nullptr;
    Window m_root = 0;
};

TEST_P(ScreenTest, TheLargestShownDesktopWindowOfAnotherProgramIsTheIconWindow)
{
    const std::vector<Window> others = {
        Make(m_root, 0, 0, 300, 200, 0, false),                 // an ordinary window
        Make(m_root, 0, 0, 300, 200, 0, true, false),           // not shown
        Make(m_root, 0, 0, 300, 200, 0, true, true, getpid()),  // this program's own
    };
    const Window small = Make(m_root, 0, 0, 40, 30, 0);
    // A window manager's frame around the larger one.
    const Window frame = Make(m_root, 0, 0, 200, 120, 0, false);
    const Window large = Make(frame, 0, 0, 200, 100, 0);

    CDesktopIconWindow window;
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.Id(), large);
    EXPECT_EQ(window.Width(), 200);
    EXPECT_EQ(window.Height(), 100);

    XDestroyWindow(m_x11, frame);
    XSync(m_x11, False);
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.Id(), small);
    EXPECT_EQ(window.Width(), 40);

    XDestroyWindow(m_x11, small);
    XSync(m_x11, False);
    window.Close();
    const int files = TestSupport::CountOpenFiles();
    EXPECT_FALSE(window.Open());
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.Id(), 0u);
    EXPECT_EQ(TestSupport::CountOpenFiles(), files);
    for (const Window other : others)
        XDestroyWindow(m_x11, other);
}

TEST_P(ScreenTest, PixelsAreReadAndShownAsRgbAndKeepWhatTheWindowHolds)
{
    // Red and green in the screen's own pixel values.
    const unsigned long red = SixteenBits() ? 0xF800 : 0xFF0000;
    const unsigned long green = SixteenBits() ? 0x07E0 : 0x00FF00;
    const Window desktop = Make(m_root, 0, 0, 4, 2, red);
    Fill(desktop, green, 2, 1, 2, 1);
    CDesktopIconWindow window;
    ASSERT_TRUE(window.Open());
    std::vector<uint32_t> pixels(8);
    ASSERT_TRUE(window.Capture(pixels.data()));
    const uint32_t r = SixteenBits() ? 0xF80000 : 0xFF0000, g = SixteenBits() ? 0x00FC00 : 0x00FF00;
    EXPECT_EQ(pixels, (std::vector<uint32_t>{r, r, r, r, r, r, g, g}));

    // The unused top byte goes; a 16-bit screen keeps 5, 6 and 5 bits of the colours.
    pixels = {0xFF123456, 0x00FFFFFF, 0x00100010, 0, 0, 0, 0, 0x00808080};
    ASSERT_TRUE(window.Show(pixels.data()));
    const std::vector<uint32_t> held = SixteenBits()
                                           ? std::vector<uint32_t>{0x103450, 0xF8FCF8, 0x100010, 0, 0, 0, 0, 0x808080}
                                           : std::vector<uint32_t>{0x123456, 0xFFFFFF, 0x100010, 0, 0, 0, 0, 0x808080};
    EXPECT_EQ(pixels, held);
    EXPECT_EQ(Pixel(desktop, 0, 0), SixteenBits() ? 0x11AAul : 0x123456ul);
    EXPECT_EQ(Pixel(desktop, 1, 0), SixteenBits() ? 0xFFFFul : 0xFFFFFFul);
    std::vector<uint32_t> again(8);
    ASSERT_TRUE(window.Capture(again.data()));
    EXPECT_EQ(again, held);

    // The file manager's window goes away: nothing more to read or show, and no error for anyone else.
    XDestroyWindow(m_x11, desktop);
    XSync(m_x11, False);
    static int s_otherErrors = 0;
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return ++s_otherErrors, 0; });
    EXPECT_FALSE(window.Capture(again.data()));
    EXPECT_FALSE(window.Show(pixels.data()));
    window.Close();
    EXPECT_EQ(s_otherErrors, 0);
    XSetErrorHandler(previous);
}

TEST_P(ScreenTest, TheRootPixelFormatIsItsVisualsMasksAndTheBitsItsDepthTakes)
{
    const Platform::Desktop::SXVideoCalls& xv = Platform::Desktop::XServerVideoCalls();
    Platform::Desktop::SXvConnection* connection = xv.OpenDisplay();
    ASSERT_NE(connection, nullptr);
    Platform::Desktop::SXvPixelFormat format;
    ASSERT_TRUE(xv.RootPixelFormat(connection, &format));
    EXPECT_EQ(format.fourCC, 0u);
    EXPECT_EQ(format.bitsPerPixel, SixteenBits() ? 16u : 32u);
    EXPECT_EQ(format.redMask, SixteenBits() ? 0xF800u : 0xFF0000u);
    EXPECT_EQ(format.greenMask, SixteenBits() ? 0x07E0u : 0x00FF00u);
    EXPECT_EQ(format.blueMask, SixteenBits() ? 0x001Fu : 0x0000FFu);
    EXPECT_EQ(format.alphaMask, 0u);
    int width = 0, height = 0;
    EXPECT_TRUE(xv.RootSize(connection, &width, &height));
    EXPECT_EQ(width, SixteenBits() ? 320 : 640);
    xv.CloseDisplay(connection);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTest, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
    return info.param == 0 ? std::string("TwentyFourBits") : std::string("SixteenBits");
});

}  // namespace
}  // namespace DesktopIconWindowTests

// The blit renderer on the private X server, where the test plays the file manager: a desktop window in the
// key colour with an "icon" on it.
#include "D3DApplication/DesktopRenderer.h"
#include "Support/Files.h"
#include "Support/VirtualDisplay.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's and the program's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace BitBltRendererTests {
namespace {

constexpr int kWindowWidth = 64, kWindowHeight = 48;
constexpr unsigned long kIcon = 0xFFFFFF;

class BitBltRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        m_x11 = XOpenDisplay(nullptr);
        ASSERT_NE(m_x11, nullptr);
    }
    void TearDown() override
    {
        if (m_x11 == nullptr)
            return;
        if (m_desktop != 0)
            XDestroyWindow(m_x11, m_desktop);
        XCloseDisplay(m_x11);
    }

    // The file manager's desktop window: the key colour with an icon at (8, 8).
    void MakeDesktop(int width = kWindowWidth, int height = kWindowHeight)
    {
        m_desktop = XCreateSimpleWindow(m_x11, DefaultRootWindow(m_x11), 0, 0, unsigned(width), unsigned(height), 0, 0,
                                        kWallpaperKeyColour);
        const long type = long(XInternAtom(m_x11, "_NET_WM_WINDOW_TYPE_DESKTOP", False));
        XChangeProperty(m_x11, m_desktop, XInternAtom(m_x11, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        XMapWindow(m_x11, m_desktop);
        XSync(m_x11, False);
        PaintIcon(8, 8);
    }
    // The file manager paints an icon of 16 x 16 pixels.
    void PaintIcon(int x, int y)
    {
        GC context = XCreateGC(m_x11, m_desktop, 0, nullptr);
        XSetForeground(m_x11, context, kIcon);
        XFillRectangle(m_x11, m_desktop, context, x, y, 16, 16);
        XFreeGC(m_x11, context);
        XSync(m_x11, False);
    }
    unsigned long Pixel(int x, int y)
    {
        XImage* image = XGetImage(m_x11, m_desktop, x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : ~0ul;
        if (image != nullptr)
            XDestroyImage(image);
        return pixel;
    }
    static std::vector<uint32_t> Frame(int width, int height, uint32_t colour)
    {
        return std::vector<uint32_t>(size_t(width) * size_t(height), colour);
    }

    Display* m_x11 = nullptr;
    Window m_desktop = 0;
};

TEST_F(BitBltRendererTest, TheFrameShowsAroundTheIconsFrameAfterFrame)
{
    MakeDesktop();
    BitBltRenderer renderer;
    // A frame smaller than the window: beyond it the window keeps its own colour.
    constexpr int kWidth = 48, kHeight = 40;
    ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
    EXPECT_TRUE(renderer.IsInitialized());

    // The frame's unused top byte is no part of its colour.
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0xFF336699).data()), S_OK);
    EXPECT_EQ(Pixel(10, 10), kIcon);
    EXPECT_EQ(Pixel(23, 23), kIcon);
    EXPECT_EQ(Pixel(30, 30), 0x336699ul);
    EXPECT_EQ(Pixel(7, 7), 0x336699ul);
    EXPECT_EQ(Pixel(kWidth, 10), kWallpaperKeyColour);
    EXPECT_EQ(Pixel(10, kHeight), kWallpaperKeyColour);

    // The next frame replaces the last one where the window still shows it.
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0x00CC8800).data()), S_OK);
    EXPECT_EQ(Pixel(10, 10), kIcon);
    EXPECT_EQ(Pixel(30, 30), 0xCC8800ul);

    // The file manager paints its window again with the icon elsewhere.
    XClearWindow(m_x11, m_desktop);
    PaintIcon(28, 20);
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0x00CC8800).data()), S_OK);
    EXPECT_EQ(Pixel(10, 10), 0xCC8800ul);
    EXPECT_EQ(Pixel(30, 30), kIcon);
    EXPECT_EQ(Pixel(26, 18), 0xCC8800ul);

    // A frame that happens to hold the key colour is the frame's as well.
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, kWallpaperKeyColour).data()), S_OK);
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0x00204060).data()), S_OK);
    EXPECT_EQ(Pixel(10, 10), 0x204060ul);
    EXPECT_EQ(Pixel(30, 30), kIcon);

    // The window goes away: the frames fail, the program goes on.
    XDestroyWindow(m_x11, m_desktop);
    m_desktop = 0;
    XSync(m_x11, False);
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0x00204060).data()), E_FAIL);
    renderer.Release();
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(renderer.Render(Frame(kWidth, kHeight, 0x00204060).data()), E_FAIL);
}

TEST_F(BitBltRendererTest, InitFailsAndHoldsNothingWithoutADesktopWindowThatHoldsTheFrame)
{
    const int files = TestSupport::CountOpenFiles();
    BitBltRenderer renderer;
    EXPECT_EQ(renderer.Init(32, 24), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(TestSupport::CountOpenFiles(), files);

    MakeDesktop(32, 24);
    EXPECT_EQ(renderer.Init(33, 24), E_FAIL);
    EXPECT_EQ(renderer.Init(32, 25), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(TestSupport::CountOpenFiles(), files);
    const std::vector<uint32_t> frame = Frame(32, 24, 0x00336699);
    EXPECT_EQ(renderer.Render(frame.data()), E_FAIL);
    EXPECT_EQ(Pixel(30, 20), kWallpaperKeyColour);

    // Set up again after a failure, it works.
    ASSERT_EQ(renderer.Init(32, 24), S_OK);
    EXPECT_EQ(renderer.Render(frame.data()), S_OK);
    EXPECT_EQ(Pixel(30, 20), 0x336699ul);
    EXPECT_EQ(Pixel(10, 10), kIcon);
}

}  // namespace
}  // namespace BitBltRendererTests

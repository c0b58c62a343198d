// The desktop's picture and compositing manager on a private X server: the test plays the picture setters
// and the compositing manager; GNOME's picture setting is the tests' own schema, kept in memory.
#include "Platform/Desktop/DesktopPicture.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Desktop/XVideo.h"
#include "Support/MemorySettings.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include "Support/RootPicture.h"

#include <fstream>
#include <functional>
#include <string>

namespace {

const auto* const g_display =
    ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("640x480x24", "320x240x16"));
const bool g_settingsInMemory = TestSupport::KeepSettingsInMemory(QUILLMERE_TEST_SCHEMA_DIR);

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The server's events reach the watch's connection in their own time.
bool Seen(const std::function<bool()>& look)
{
    return TestSupport::WaitUntil(look, std::chrono::seconds(5));
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        XSetErrorHandler(IgnoreXError);
        m_x11 = XOpenDisplay(nullptr);
        ASSERT_NE(m_x11, nullptr);
        m_root = DefaultRootWindow(m_x11);
    }
    void TearDown() override
    {
        if (m_x11 == nullptr)
            return;
        TestSupport::ClearRootPicture(m_x11);
        XCloseDisplay(m_x11);
        SetGnomePicture("");
    }

    // A picture setter's work: a pixmap of the root's size in one colour, named in both properties.
    Pixmap SetPicture(unsigned long colour) { return TestSupport::SetRootPicture(m_x11, colour); }
    static void SetGnomePicture(const char* uri)
    {
        GSettings* settings = g_settings_new("org.gnome.desktop.background");
        g_settings_set_string(settings, "picture-uri", uri);
        g_object_unref(settings);
    }
    // The colour the root shows at a place no window covers.
    unsigned long RootColour()
    {
        XImage* image = XGetImage(m_x11, m_root, 10, 10, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) : ~0ul;
        if (image != nullptr)
            XDestroyImage(image);
        return pixel;
    }
    bool Exists(Pixmap pixmap)
    {
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        return XGetGeometry(m_x11, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
    }

    Display* m_x11 = nullptr;
    Window m_root = 0;
};

TEST_F(DesktopTest, APictureCountsAsChangedOnlyWhenItShowsSomethingElse)
{
    SetPicture(0x336699);
    Platform::Desktop::DesktopWatch watch;
    const std::string first = Platform::Desktop::DescribeDesktopPicture();
    EXPECT_FALSE(watch.TakePictureChange());

    struct SStep {
        const char* what;
        std::function<void()> act;
        bool sameAsBefore;
    };
    const SStep steps[] = {
        {"the same picture set again, in a new pixmap", [&] { SetPicture(0x336699); }, true},
        {"the same pixmap named again", [&] { TestSupport::NameRootPicture(m_x11, SetPicture(0x336699)); }, true},
        {"another picture", [&] { SetPicture(0x996633); }, false},
        {"GNOME's setting to a file", [] { SetGnomePicture("file:///usr/share/backgrounds/a.jpg"); }, false},
        {"GNOME's setting to the same file", [] { SetGnomePicture("file:///usr/share/backgrounds/a.jpg"); }, true},
    };
    std::string before = first;
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const std::string now = Platform::Desktop::DescribeDesktopPicture();
        EXPECT_EQ(now == before, step.sameAsBefore);
        before = now;
    }
    // Every write was seen, whether or not it changed the picture.
    EXPECT_TRUE(Seen([&] { return watch.TakePictureChange(); }));
    EXPECT_FALSE(watch.TakePictureChange());
    SetGnomePicture("file:///usr/share/backgrounds/b.jpg");
    EXPECT_TRUE(watch.TakePictureChange());
}

TEST_F(DesktopTest, TheRootPictureIsReplacedAndTheSettersOneShownAgain)
{
    const Pixmap users = SetPicture(0x00FF00);
    const unsigned long green = RootColour();
    Platform::Desktop::SRootPicture saved;
    ASSERT_TRUE(Platform::Desktop::ReadRootPicture(&saved));
    EXPECT_EQ(saved.pixmap, users);
    EXPECT_EQ(saved.setterPixmap, users);

    const unsigned long ours = Platform::Desktop::ShowColourOnRoot(0x100010);
    ASSERT_NE(ours, 0u);
    Platform::Desktop::SRootPicture shown;
    ASSERT_TRUE(Platform::Desktop::ReadRootPicture(&shown));
    EXPECT_EQ(shown.pixmap, ours);
    EXPECT_EQ(shown.setterPixmap, ours);
    EXPECT_NE(RootColour(), green);
    // The picture outlives the connection that made it.
    EXPECT_TRUE(Exists(ours));

    Platform::Desktop::ShowRootPicture(saved);
    ASSERT_TRUE(Platform::Desktop::ReadRootPicture(&shown));
    EXPECT_EQ(shown.pixmap, users);
    EXPECT_EQ(RootColour(), green);
    Platform::Desktop::FreeRootPicture(ours);
    XSync(m_x11, False);
    EXPECT_FALSE(Exists(ours));
    EXPECT_TRUE(Exists(users));

    // A picture that is gone meanwhile leaves the server's own background and no properties.
    XFreePixmap(m_x11, users);
    XSync(m_x11, False);
    Platform::Desktop::ShowRootPicture(saved);
    ASSERT_TRUE(Platform::Desktop::ReadRootPicture(&shown));
    EXPECT_EQ(shown.pixmap, 0u);
    EXPECT_EQ(shown.setterPixmap, 0u);
}

// The most memory this process has held, in KiB, since it was last set back (Linux's peak counter).
long PeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

// Any client may name a picture of any size on the root (up to 32767 x 32767, 4 GiB): describing it reads
// a bounded part, in which another picture still differs.
TEST_F(DesktopTest, AHugeRootPictureIsDescribedFromABoundedRead)
{
    constexpr unsigned kSide = 4096;  // 64 MiB at 32 bits a pixel
    const Pixmap pixmap = XCreatePixmap(m_x11, m_root, kSide, kSide, unsigned(DefaultDepth(m_x11, 0)));
    GC context = XCreateGC(m_x11, pixmap, 0, nullptr);
    const auto fill = [&](unsigned long colour) {
        XSetForeground(m_x11, context, colour);
        XFillRectangle(m_x11, pixmap, context, 0, 0, kSide, kSide);
        XSync(m_x11, False);
    };
    fill(0x336699);
    TestSupport::NameRootPicture(m_x11, pixmap);
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak memory counter cannot be set back";
    const long before = PeakMemoryKiB();
    const std::string first = Platform::Desktop::DescribeDesktopPicture();
    EXPECT_LT(PeakMemoryKiB() - before, 16 * 1024);
    EXPECT_EQ(first.rfind("root 4096x4096:", 0), 0u) << first;

    fill(0x996633);
    EXPECT_NE(Platform::Desktop::DescribeDesktopPicture(), first);
    fill(0x336699);
    EXPECT_EQ(Platform::Desktop::DescribeDesktopPicture(), first);
    XFreeGC(m_x11, context);
    TestSupport::ClearRootPicture(m_x11);
    XFreePixmap(m_x11, pixmap);
}

TEST_F(DesktopTest, TheCompositingManagersSelectionComingAndGoingIsAChange)
{
    Platform::Desktop::DesktopWatch watch;
    EXPECT_FALSE(Platform::Desktop::IsCompositionEnabled());
    const Window manager = XCreateSimpleWindow(m_x11, m_root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_x11, XInternAtom(m_x11, "_NET_WM_CM_S0", False), manager, CurrentTime);
    XSync(m_x11, False);
    EXPECT_TRUE(Platform::Desktop::IsCompositionEnabled());
    EXPECT_TRUE(Seen([&] { return watch.TakeCompositionChange(); }));
    EXPECT_FALSE(watch.TakeCompositionChange());
    // A manager that ends loses its selection with its window.
    XDestroyWindow(m_x11, manager);
    XSync(m_x11, False);
    EXPECT_FALSE(Platform::Desktop::IsCompositionEnabled());
    EXPECT_TRUE(Seen([&] { return watch.TakeCompositionChange(); }));
    // The picture's properties are not the manager's.
    EXPECT_FALSE(watch.TakePictureChange());
}

TEST_F(DesktopTest, TheRootPicturesColourIsReadWhereThereIsAPicture)
{
    uint32_t colour = 0;
    TestSupport::ClearRootPicture(m_x11);
    EXPECT_FALSE(Platform::Desktop::ReadRootPictureColour(&colour));
    const Pixmap pixmap = SetPicture(0x100010);
    ASSERT_TRUE(Platform::Desktop::ReadRootPictureColour(&colour));
    EXPECT_EQ(colour, 0x100010u);
    // A picture that no longer exists is none.
    XFreePixmap(m_x11, pixmap);
    XSync(m_x11, False);
    EXPECT_FALSE(Platform::Desktop::ReadRootPictureColour(&colour));
}

// Xvfb offers the video extension without any adaptor; a port it does not have is an error that stays with
// the overlay's own connection.
TEST_F(DesktopTest, TheVideoOverlayCallsReachTheServerAndKeepTheirErrors)
{
    static int s_otherErrors = 0;
    XSetErrorHandler([](Display*, XErrorEvent*) { return ++s_otherErrors, 0; });
    const Platform::Desktop::SXVideoCalls& xv = Platform::Desktop::XServerVideoCalls();
    EXPECT_EQ(&Platform::Desktop::GetXVideoCalls(), &xv);
    Platform::Desktop::SXvConnection* connection = xv.OpenDisplay();
    ASSERT_NE(connection, nullptr);
    unsigned version = 0, revision = 0;
    EXPECT_TRUE(xv.QueryExtension(connection, &version, &revision));
    EXPECT_EQ(version * 100 + revision, 202u);
    int width = 0, height = 0;
    EXPECT_TRUE(xv.RootSize(connection, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(xv.CreateRootContext(connection));
    std::vector<Platform::Desktop::SXvAdaptor> adaptors{{1, 1, true}};
    EXPECT_TRUE(xv.QueryAdaptors(connection, &adaptors));
    EXPECT_TRUE(adaptors.empty());
    EXPECT_EQ(xv.ColourPixel(connection, 0x00100010), 0x00100010ul);

    const unsigned long noPort = 0x7FFF;
    EXPECT_EQ(xv.GrabPort(connection, noPort), Platform::Desktop::EXvGrab::kFailed);
    EXPECT_FALSE(xv.HasAttribute(connection, noPort, "XV_COLORKEY"));
    EXPECT_FALSE(xv.SetPortAttribute(connection, noPort, "XV_COLORKEY", 0x00100010));
    int minimum = 0, maximum = 0, value = 0;
    EXPECT_FALSE(xv.AttributeRange(connection, noPort, "XV_BRIGHTNESS", &minimum, &maximum));
    EXPECT_FALSE(xv.GetPortAttribute(connection, noPort, "XV_COLORKEY", &value));
    EXPECT_TRUE(xv.ListImageFormats(connection, noPort).empty());
    EXPECT_EQ(xv.CreateImage(connection, noPort, Platform::Desktop::FourCC('U', 'Y', 'V', 'Y'), 4, 2), nullptr);
    xv.StopVideo(connection, noPort);
    xv.UngrabPort(connection, noPort);
    xv.CloseDisplay(connection);
    EXPECT_EQ(s_otherErrors, 0);
    XSetErrorHandler(IgnoreXError);
}

}  // namespace

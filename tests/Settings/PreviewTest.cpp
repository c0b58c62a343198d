// Preview mode as a screensaver host sees it: the settings program, started with the host's window,
// paints its preview picture scaled into that window and ends when the window goes.
#include <gtest/gtest.h>
// Xlib comes after the test framework, whose names its macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "GtkDriver.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The host's window: twice the picture's size, so that the picture must be scaled to fill it.
constexpr int kWidth = 304;
constexpr int kHeight = 224;

int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// The exit status of a process that ends within the limit; -1 when it does not (it is then killed).
int ExitStatus(pid_t process, std::chrono::seconds limit)
{
    int status = 0;
    pid_t ended = 0;
    TestSupport::WaitUntil([&] { return (ended = waitpid(process, &status, WNOHANG)) != 0; }, limit);
    if (ended != process) {
        kill(process, SIGKILL);
        waitpid(process, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        if (!SettingsTests::GtkReady(&reason))
            GTEST_SKIP() << reason;
        m_displayName = gdk_display_get_name(gdk_display_get_default());
        m_display = XOpenDisplay(m_displayName.c_str());
        ASSERT_NE(m_display, nullptr);
        m_previousHandler = XSetErrorHandler(IgnoreError);
    }
    void TearDown() override
    {
        if (m_display != nullptr) {
            XCloseDisplay(m_display);
            XSetErrorHandler(m_previousHandler);
        }
    }

    // A black top-level window, shown.
    Window HostWindow()
    {
        const int screen = DefaultScreen(m_display);
        const Window window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, kWidth, kHeight, 0,
                                                  BlackPixel(m_display, screen), BlackPixel(m_display, screen));
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }

    // The settings program with the arguments, on the test's display; its standard error goes to the file
    // `errors` when one is named.
    pid_t StartSettings(const std::vector<std::string>& arguments, const std::string& errors = "")
    {
        std::vector<std::string> texts = {QUILLMERE_SETTINGS_PROGRAM};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = {"DISPLAY=" + m_displayName};
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
                environment.emplace_back(*entry);
        std::vector<char*> argv, envp;
        for (std::string& text : texts)
            argv.push_back(text.data());
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        pid_t process = 0;
        EXPECT_EQ(posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return process;
    }

    // The colour (0xRRGGBB) at a point of the window as the screen shows it, child windows included.
    uint32_t Shown(Window window, int x, int y)
    {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const uint32_t value = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    std::string m_displayName;
    Display* m_display = nullptr;

private:
    XErrorHandler m_previousHandler = nullptr;
};

bool Near(uint32_t shown, uint32_t expected)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int((shown >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
        if (difference < -8 || difference > 8)
            return false;
    }
    return true;
}

TEST_F(PreviewTest, ThePictureFillsTheHostsWindowUprightUntilTheWindowGoes)
{
    // The picture the program carries, scaled to the window, at points of its upper and lower half and of
    // its left and right: a picture drawn small, mirrored or upside down differs at some of them.
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(QUILLMERE_PREVIEW_PICTURE, nullptr);
    ASSERT_NE(picture, nullptr);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(picture, kWidth, kHeight, GDK_INTERP_BILINEAR);
    g_object_unref(picture);
    const struct {
        int x, y;
    } points[] = {{kWidth / 2, kHeight / 4},
                  {kWidth / 2, kHeight * 3 / 4},
                  {kWidth / 3, kHeight * 2 / 3},
                  {kWidth * 2 / 3, kHeight / 3},
                  {kWidth - 20, kHeight / 2}};
    std::vector<uint32_t> expected;
    for (const auto& point : points) {
        const guchar* pixel = gdk_pixbuf_get_pixels(scaled) + point.y * gdk_pixbuf_get_rowstride(scaled) +
                              point.x * gdk_pixbuf_get_n_channels(scaled);
        expected.push_back(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]);
    }
    g_object_unref(scaled);

    const Window host = HostWindow();
    const pid_t settings = StartSettings({"/p", std::to_string(host)});
    const auto painted = [&] {
        for (size_t i = 0; i < expected.size(); ++i)
            if (!Near(Shown(host, points[i].x, points[i].y), expected[i]))
                return false;
        return true;
    };
    EXPECT_TRUE(TestSupport::WaitUntil(painted, 30s));
    for (size_t i = 0; i < expected.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "(%d, %d): 0x%06X against 0x%06X", points[i].x, points[i].y,
                      Shown(host, points[i].x, points[i].y), expected[i]);
        EXPECT_TRUE(Near(Shown(host, points[i].x, points[i].y), expected[i])) << text;
    }

    XDestroyWindow(m_display, host);
    XSync(m_display, False);
    EXPECT_EQ(ExitStatus(settings, 30s), 0);
}

TEST_F(PreviewTest, WithoutAWindowToDrawIntoTheProgramEndsAtOnce)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/p", "0"}, {"/p"}}) {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(ExitStatus(StartSettings(arguments), 30s), 0);
    }
}

// A window that does not exist, given to draw the preview into or to show the settings over, is a mistake
// said on the standard error; the settings are not shown.
TEST_F(PreviewTest, AWindowThatDoesNotExistIsAnError)
{
    const Window gone = HostWindow();
    XDestroyWindow(m_display, gone);
    XSync(m_display, False);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", gone);
    const TestSupport::TempFolder folder("quillmere-settings-errors");
    const std::string errors = folder.File("stderr.txt");
    const std::vector<std::vector<std::string>> commandLines = {{"/p", std::to_string(gone)},
                                                                {"-p", "-window-id", hex},
                                                                {"/c", std::to_string(gone)},
                                                                {"/c:" + std::to_string(gone)}};
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        EXPECT_EQ(ExitStatus(StartSettings(arguments, errors), 30s), 1);
        EXPECT_EQ(TestSupport::ReadFile(errors),
                  "The window " + std::string(hex) + " given on the command line does not exist.\n");
    }
}

}  // namespace

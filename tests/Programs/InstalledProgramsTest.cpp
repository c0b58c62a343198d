// Both programs as a user installs them: copied into an empty folder and started from there on a private X
// server, as the README's XScreenSaver line, "/s", "/w /a" and the tray's "Settings..." start them; and their
// answers to a command line they do not take or a display they do not have.
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"
#include "Support/X11Windows.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("1024x768x24"));

constexpr char kScreensaverTitle[] = "Quillmere 3D Screensaver (c)";
constexpr char kSettingsTitle[] = "Quillmere 3D Screensaver 1.0 Configuration";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif

// Windows of the programs come and go while the test looks at them.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class InstalledPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        // What a user installs: the two programs in a folder of their own, nothing else.
        fs::create_directories(m_home.File("installed"));
        for (const char* program : {QUILLMERE_VIEWER_PATH, QUILLMERE_SETTINGS_PROGRAM})
            fs::copy_file(program, Installed(fs::path(program).filename().string()));
        XSetErrorHandler(IgnoreXError);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        // Programs that the programs start become ours when their parent ends.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override
    {
        EndInstalledPrograms();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    std::string Installed(const std::string& name) const { return m_home.File("installed/" + name); }

    // Starts an installed program with the arguments, in the working folder `folder` when one is given; its
    // standard output and error go to files named after `log` in the test's folder.
    pid_t Start(const std::string& name, const std::vector<std::string>& arguments, const std::string& log,
                const std::string& folder = "")
    {
        std::vector<std::string> words{Installed(name)};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const std::string out = m_home.File(log + ".out");
        const std::string errors = m_home.File(log + ".err");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            if (!folder.empty() && chdir(folder.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // The exit status once the program ended within the deadline; -1 when it did not (it is then killed)
    // or died of a signal.
    int WaitForExit(pid_t pid, std::chrono::seconds limit)
    {
        int status = 0;
        if (!TestSupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output(const std::string& log) const { return ReadText(m_home.File(log + ".out")); }
    std::string Errors(const std::string& log) const { return ReadText(m_home.File(log + ".err")); }
    std::string Log() const { return ReadText(m_home.File("state/quillmere/Quillmere.log")); }

    Window WaitForWindow(const char* title, std::chrono::seconds limit)
    {
        Window window = 0;
        TestSupport::WaitUntil([&] { return (window = TestSupport::FindTopLevelWindow(m_display, title, true)) != 0; },
                               limit);
        return window;
    }

    // Presses the key in the screensaver's window, again and again (keys while it loads are ignored), until
    // `done` says so; false when it did not within the time.
    bool PressUntil(Window screensaver, KeySym symbol, const std::function<bool()>& done)
    {
        const KeyCode key = XKeysymToKeycode(m_display, symbol);
        return TestSupport::WaitUntil(
            [&] {
                if (TestSupport::FindTopLevelWindow(m_display, kScreensaverTitle, true) == screensaver) {
                    XSetInputFocus(m_display, screensaver, RevertToPointerRoot, CurrentTime);
                    XTestFakeKeyEvent(m_display, key, True, CurrentTime);
                    XTestFakeKeyEvent(m_display, key, False, CurrentTime);
                    XFlush(m_display);
                }
                return done();
            },
            std::chrono::seconds(120));
    }

    // Ends every process of the installed programs that is still there, however far it got.
    void EndInstalledPrograms()
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string exe = fs::read_symlink(entry.path() / "exe", error).string();
            if (exe.rfind(m_home.File("installed/"), 0) != 0)
                continue;
            const pid_t pid = pid_t(std::stol(name));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    TestSupport::TempFolder m_home{"installed-programs"};
    TestSupport::ScopedEnv m_state{"XDG_STATE_HOME", m_home.File("state").c_str()};
    TestSupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.File("config").c_str()};
    TestSupport::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_home.Path().c_str()};
    TestSupport::ScopedEnv m_registry{"QUILLMERE_REGISTRY_DIR", m_home.File("registry").c_str()};
    // No session bus unless a test brings its own: nothing reaches the desktop of whoever runs the tests.
    TestSupport::ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_home.File("no-bus")).c_str()};
    TestSupport::ScopedEnv m_daemonWindow{"XSCREENSAVER_WINDOW", nullptr};
    // The settings dialog starts no accessibility services on a test's bus.
    TestSupport::ScopedEnv m_accessibility{"NO_AT_BRIDGE", "1"};
    Display* m_display = nullptr;
};

TEST_F(InstalledPrograms, BothAnswerForTheirUsageAndRefuseWhatTheyDoNotTake)
{
    for (const char* program : {"quillmere-viewer", "quillmere-settings"}) {
        SCOPED_TRACE(program);
        for (const char* help : {"--help", "-h", "/?"}) {
            EXPECT_EQ(WaitForExit(Start(program, {help}, "help"), std::chrono::seconds(30)), 0) << help;
            EXPECT_EQ(Output("help").rfind(std::string("Usage: ") + program, 0), 0u) << Output("help");
        }
        EXPECT_EQ(WaitForExit(Start(program, {"/nonsense"}, "refused"), std::chrono::seconds(30)), 2);
        EXPECT_NE(Errors("refused").find("not understood: /nonsense"), std::string::npos) << Errors("refused");
        EXPECT_EQ(Output("refused"), "");
    }
    // Without a display the viewer runs only its testing mode, and says so.
    const TestSupport::ScopedEnv noDisplay("DISPLAY", nullptr);
    EXPECT_EQ(WaitForExit(Start("quillmere-viewer", {"/w"}, "headless"), std::chrono::seconds(30)), 1);
    EXPECT_NE(Errors("headless").find("needs a display"), std::string::npos) << Errors("headless");
    // Nor can the settings dialog open: a failure, told on the standard error and kept in the log.
    EXPECT_EQ(WaitForExit(Start("quillmere-settings", {}, "no-dialog"), std::chrono::seconds(30)), 1);
    EXPECT_NE(Errors("no-dialog").find("The settings need a display."), std::string::npos) << Errors("no-dialog");
    EXPECT_NE(Log().find("quillmere-settings: The settings need a display."), std::string::npos) << Log();
}

// Arguments as long as the system lets one be (128 KiB with the terminating zero) are read, and refused
// where they are not understood, like any other: no program runs out of stack on them.
TEST_F(InstalledPrograms, BothTakeArgumentsAsLongAsTheSystemAllows)
{
    const auto digits = [](size_t prefix) { return std::string((size_t{128} << 10) - 1 - prefix, '7'); };
    const std::vector<std::string> arguments = {"/TESTINGMODE=" + digits(13), "-" + digits(1), "/p:" + digits(3)};
    for (const char* program : {"quillmere-viewer", "quillmere-settings"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(WaitForExit(Start(program, arguments, "long"), std::chrono::seconds(30)), 2);
        EXPECT_NE(Errors("long").find("not understood: "), std::string::npos);
    }
}

TEST_F(InstalledPrograms, TheSettingsProgramAloneSaysItCannotFindTheViewerAndFails)
{
    fs::remove(Installed("quillmere-viewer"));
    // As a screensaver daemon's hack: no message box behind the daemon's window, but the standard error and the
    // log say it.
    const TestSupport::ScopedEnv daemonWindow("XSCREENSAVER_WINDOW", "0x200001");
    EXPECT_EQ(WaitForExit(Start("quillmere-settings", {"-root"}, "alone"), std::chrono::seconds(30)), 1);
    // Followed by the program it looked for and where.
    const std::string missing = "Can't find the main file! Please reinstall screensaver.";
    const std::string looked =
        "quillmere-viewer was looked for in: " + fs::path(Installed("quillmere-viewer")).parent_path().string();
    EXPECT_NE(Errors("alone").find(missing + "\n" + looked), std::string::npos) << Errors("alone");
    EXPECT_NE(Log().find("quillmere-settings: Error! " + missing), std::string::npos) << Log();
    EXPECT_NE(Log().find(looked), std::string::npos) << Log();
}

TEST_F(InstalledPrograms, TheXScreenSaverLineDrawsIntoTheDaemonsWindowUntilTheDaemonEndsIt)
{
    // The daemon's window, black, and its id in XSCREENSAVER_WINDOW; the README's line "quillmere-settings -root".
    const auto [daemon, id] = TestSupport::OpenHostWindow(m_display, 0, 0, 320, 240);
    const TestSupport::ScopedEnv daemonWindow("XSCREENSAVER_WINDOW", id);
    const pid_t hack = Start("quillmere-settings", {"-root"}, "hack");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ShowsMoreThanBlack(m_display, daemon, 320, 240); },
                                       std::chrono::seconds(120)))
        << "no frame reached the daemon's window";
    EXPECT_EQ(TestSupport::FindTopLevelWindow(m_display, kScreensaverTitle, true), 0u);
    // The daemon ends its hack with SIGTERM: the viewer ends with it, and both end well.
    kill(hack, SIGTERM);
    EXPECT_EQ(WaitForExit(hack, std::chrono::seconds(30)), 0) << Errors("hack");
    EXPECT_NE(Log().find("Drawing into window " + id), std::string::npos);
    EXPECT_NE(Log().find("Build Hash: quillmere_"), std::string::npos) << "no build hash in the log";
    XDestroyWindow(m_display, daemon);
}

// Ends the processes of a message bus (dbus-launch, dbus-daemon) among the ones this one has, and names them.
std::vector<std::string> EndBusChildren()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) {
            const std::string name = ReadText("/proc/" + std::to_string(child) + "/comm");
            if (name.rfind("dbus-", 0) != 0)
                continue;
            names.push_back(name.substr(0, name.find('\n')));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    return names;
}

// Without a session bus (no address, no socket in the runtime folder, as under some screensaver daemons and
// autostarts) GLib and libdbus would run dbus-launch, whose bus daemon outlives the program. A recording
// dbus-launch stands first in PATH; a bus daemon that was started all the same is left to this process.
TEST_F(InstalledPrograms, WithoutASessionBusNeitherProgramStartsOne)
{
    const std::string launches = m_home.File("dbus-launch.calls");
    const std::string recorder =
        m_home.Write("recorder/dbus-launch", "#!/bin/sh\necho \"$*\" >>'" + launches + "'\nexit 1\n");
    fs::permissions(recorder, fs::perms::owner_all);
    const TestSupport::ScopedEnv path("PATH", (fs::path(recorder).parent_path().string() + ":" + std::getenv("PATH")));
    const TestSupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // GTK's accessibility bridge looks for a bus too.
    const TestSupport::ScopedEnv accessibility("NO_AT_BRIDGE", nullptr);

    {
        const auto [daemon, id] = TestSupport::OpenHostWindow(m_display, 0, 0, 320, 240);
        const TestSupport::ScopedEnv daemonWindow("XSCREENSAVER_WINDOW", id);
        const pid_t hack = Start("quillmere-settings", {"-root"}, "hack");
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ShowsMoreThanBlack(m_display, daemon, 320, 240); },
                                           std::chrono::seconds(120)))
            << Errors("hack");
        kill(hack, SIGTERM);
        EXPECT_EQ(WaitForExit(hack, std::chrono::seconds(30)), 0) << Errors("hack");
        XDestroyWindow(m_display, daemon);
    }
    const pid_t dialog = Start("quillmere-settings", {}, "dialog");
    const Window settings = WaitForWindow(kSettingsTitle, std::chrono::seconds(60));
    EXPECT_NE(settings, 0u) << Errors("dialog");
    TestSupport::AskToClose(m_display, settings);
    EXPECT_EQ(WaitForExit(dialog, std::chrono::seconds(30)), 0) << Errors("dialog");
    // The wallpaper, whose tray and desktop picture are the desktop's, up to the scene's first frame.
    const pid_t wallpaper = Start("quillmere-viewer", {"/w"}, "wallpaper");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Log().find("Total video memory used") != std::string::npos; },
                                       std::chrono::seconds(120)))
        << Errors("wallpaper");
    kill(wallpaper, SIGTERM);
    EXPECT_EQ(WaitForExit(wallpaper, std::chrono::seconds(60)), 0) << Errors("wallpaper");

    EXPECT_FALSE(fs::exists(launches)) << ReadText(launches);
    EXPECT_EQ(EndBusChildren(), std::vector<std::string>{});
    const std::string said = "No session bus: running without the tray icon, notifications and the desktop's settings";
    const std::string log = Log();
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said more than once";
    EXPECT_EQ(log.find("Tray icon:"), std::string::npos) << log;
}

TEST_F(InstalledPrograms, SlashSRunsTheScreensaverWhoseSKeyOpensTheSettings)
{
    const pid_t launcher = Start("quillmere-settings", {"/s"}, "run");
    const Window screensaver = WaitForWindow(kScreensaverTitle, std::chrono::seconds(120));
    ASSERT_NE(screensaver, 0u) << Errors("run");
    // S ends the screensaver and opens the settings.
    Window dialog = 0;
    PressUntil(screensaver, XK_s,
               [&] { return (dialog = TestSupport::FindTopLevelWindow(m_display, kSettingsTitle, true)) != 0; });
    ASSERT_NE(dialog, 0u) << "the settings did not open:\n" << Log();
    EXPECT_NE(Log().find("Opening settings window: " + Installed("quillmere-settings") + " ... succeeded"),
              std::string::npos)
        << Log();
    // The user closes the settings: the viewer, which waited for them, ends, and so does the run.
    TestSupport::AskToClose(m_display, dialog);
    EXPECT_EQ(WaitForExit(launcher, std::chrono::seconds(90)), 0) << Errors("run");
}

// The viewer copied alone: its S key ends it, says which program it did not find where, in a message box
// too, and the run fails.
TEST_F(InstalledPrograms, TheScreensaverAloneSaysItCannotOpenTheSettings)
{
    fs::remove(Installed("quillmere-settings"));
    const pid_t viewer = Start("quillmere-viewer", {}, "alone");
    const Window screensaver = WaitForWindow(kScreensaverTitle, std::chrono::seconds(120));
    ASSERT_NE(screensaver, 0u) << Errors("alone");
    EXPECT_TRUE(PressUntil(screensaver, XK_s, [&] {
        return TestSupport::FindTopLevelWindow(m_display, kScreensaverTitle, true) != screensaver;
    })) << "the S key did not end the screensaver";
    // The box comes under the screensaver's title once its window is gone. SDL shows it from a child it
    // forks, which under the address sanitizer may hang before its window opens (see the too-small screen).
    Window box = 0;
    TestSupport::WaitUntil(
        [&] {
            box = TestSupport::FindTopLevelWindow(m_display, kScreensaverTitle, true);
            return box != 0 && box != screensaver;
        },
        std::chrono::seconds(kSanitizedAllocator ? 15 : 60));
    const bool shown = box != 0 && box != screensaver;
    EXPECT_TRUE(shown || kSanitizedAllocator) << "no message box:\n" << Errors("alone");
    if (shown)
        TestSupport::AskToClose(m_display, box);
    else
        kill(viewer, SIGTERM);
    const int status = WaitForExit(viewer, std::chrono::seconds(30));
    if (shown)
        EXPECT_EQ(status, 1);
    const std::string said = "The settings cannot be opened: quillmere-settings was looked for in: " +
                             fs::path(Installed("quillmere-settings")).parent_path().string();
    EXPECT_NE(Errors("alone").find("quillmere-viewer: " + said), std::string::npos) << Errors("alone");
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
}

// A display that is named but does not answer: the viewer names it, and the log keeps it.
TEST_F(InstalledPrograms, TheViewerNamesTheDisplayItCannotOpen)
{
    std::string silent;
    for (int number = 4711; silent.empty() && number < 4811; ++number) {
        const std::string name = ":" + std::to_string(number);
        Display* answering = XOpenDisplay(name.c_str());
        if (answering != nullptr)
            XCloseDisplay(answering);
        else
            silent = name;
    }
    ASSERT_NE(silent, "");
    const TestSupport::ScopedEnv display("DISPLAY", silent.c_str());
    const TestSupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(WaitForExit(Start("quillmere-viewer", {"/w"}, "silent"), std::chrono::seconds(30)), 1);
    const std::string said = "quillmere-viewer: The display \"" + silent + "\" named in DISPLAY could not be opened.";
    EXPECT_NE(Errors("silent").find(said), std::string::npos) << Errors("silent");
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
}

// On a screen below the least mode the viewer says so with both sizes; a daemon's SIGTERM ends it while its
// message box is open.
TEST_F(InstalledPrograms, OnAScreenTooSmallTheViewerSaysBothSizesAndSigtermEndsItsBox)
{
    const std::string usual = TestSupport::VirtualDisplay::Name();
    const TestSupport::ScopedEnv keep("DISPLAY", usual.c_str());
    TestSupport::VirtualDisplay small("640x360x24");
    small.SetUp();
    struct Stop {
        TestSupport::VirtualDisplay& display;
        ~Stop() { display.TearDown(); }
    } stop{small};
    ASSERT_NE(TestSupport::VirtualDisplay::Name(), usual) << TestSupport::VirtualDisplay::s_skipReason;
    Display* screen = XOpenDisplay(nullptr);
    ASSERT_NE(screen, nullptr);
    const pid_t viewer = Start("quillmere-viewer", {}, "small");
    const std::string said = "The screen is too small: 640x360. The screensaver needs at least 640x480.";
    const auto boxShown = [&] { return TestSupport::FindTopLevelWindow(screen, kScreensaverTitle, true) != 0; };
    // SDL shows the box from a child it forks. The address sanitizer's allocator is not safe across a fork, so
    // there the child may hang in malloc before its window opens; the viewer then waits on it as on an open
    // box, and SIGTERM must end it all the same.
    const bool shown = TestSupport::WaitUntil(boxShown, std::chrono::seconds(kSanitizedAllocator ? 15 : 60));
    if (!shown && !kSanitizedAllocator)
        XCloseDisplay(screen);
    ASSERT_TRUE(shown || kSanitizedAllocator) << Errors("small");
    EXPECT_NE(Errors("small").find(said), std::string::npos) << Errors("small");
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
    kill(viewer, SIGTERM);
    int status = 0;
    EXPECT_TRUE(
        TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, std::chrono::seconds(30)))
        << "the box kept the viewer from ending";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The box goes with it.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !boxShown(); }, std::chrono::seconds(10)));
    XCloseDisplay(screen);
}

// The testing mode in a folder that takes no files (not even root's): each picture that is not saved is
// named, with the folder and why, and the run fails.
TEST_F(InstalledPrograms, TheTestingModeSaysWhenItCannotSaveItsPicturesAndFails)
{
    const TestSupport::ScopedEnv headless("DISPLAY", nullptr);
    EXPECT_EQ(
        WaitForExit(Start("quillmere-viewer", {"/TESTINGMODE=1,0,1"}, "testing", "/sys"), std::chrono::seconds(180)), 1)
        << Errors("testing");
    const std::string said = "Testing mode: the picture Quillmere01.jpg could not be saved in the folder /sys: ";
    EXPECT_NE(Errors("testing").find("quillmere-viewer: " + said), std::string::npos) << Errors("testing");
    EXPECT_NE(Log().find(said), std::string::npos) << Log();
}

// Clicks the tray item's menu entry as a GTK tray does.
bool ClickTrayEntry(const std::string& address, const std::string& item, int entry)
{
    sd_bus* client = TestSupport::ConnectToBus(address);
    const bool clicked =
        client != nullptr && TestSupport::ClickTrayMenuEntry(client, item, entry, TestSupport::TrayMenuCalls::Grouped);
    if (client != nullptr)
        sd_bus_flush_close_unref(client);
    return clicked;
}

TEST_F(InstalledPrograms, TheWallpaperWithSlashAGoesIntoTheSessionsAutostartAndItsTrayOpensTheSettings)
{
    TestSupport::PrivateTray tray;
    if (!tray.bus.Running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(tray.StartWatcher());

    const pid_t wallpaper = Start("quillmere-viewer", {"/w", "/a"}, "wallpaper");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !tray.watcher.Items().empty(); }, std::chrono::seconds(120)))
        << "no tray item:\n"
        << Errors("wallpaper");

    // The session reads the entry and finds the installed viewer (GIO refuses an entry whose program it cannot
    // find), started as a wallpaper at logon.
    const std::string entry = m_home.File("config/autostart/VantorelAnimatedWallpaper.desktop");
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr) << ReadText(entry);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
    std::vector<std::string> arguments(argv, argv + g_strv_length(argv));
    g_strfreev(argv);
    g_object_unref(info);
    EXPECT_EQ(arguments, (std::vector<std::string>{Installed("quillmere-viewer"), "/w", "/autostart"}));

    // "Settings..." opens the settings dialog.
    EXPECT_TRUE(ClickTrayEntry(tray.bus.Address(), tray.watcher.Items().front(), 1004));
    const Window dialog = WaitForWindow(kSettingsTitle, std::chrono::seconds(60));
    EXPECT_NE(dialog, 0u) << Log();
    EXPECT_NE(Log().find("Opening settings window: \"" + Installed("quillmere-settings") + "\" /c ... succeeded"),
              std::string::npos)
        << Log();
    if (dialog != 0)
        TestSupport::AskToClose(m_display, dialog);
    kill(wallpaper, SIGTERM);
    EXPECT_EQ(WaitForExit(wallpaper, std::chrono::seconds(60)), 0) << Errors("wallpaper");
}

}  // namespace

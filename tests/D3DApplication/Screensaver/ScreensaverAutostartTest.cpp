// The wallpaper's autostart entry, its restart and the settings program started from the tray.
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

#include "D3DApplication/Autostart.h"
#include "Platform/Win32/Processes.h"
#include "ScreensaverFixture.h"
#include "Support/WaitUntil.h"

namespace ScreensaverTests {
namespace {

// The arguments a desktop session makes of an Exec line: field codes first ("%%" is a '%'), then the
// quoting rules.
std::vector<std::string> SessionArguments(const std::string& exec)
{
    std::string expanded;
    for (size_t i = 0; i < exec.size(); ++i) {
        expanded += exec[i];
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
            ++i;
    }
    gchar** argv = nullptr;
    std::vector<std::string> arguments;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** argument = argv; *argument != nullptr; ++argument)
            arguments.emplace_back(*argument);
        g_strfreev(argv);
    }
    return arguments;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AutostartEntry, AnAwkwardPathComesBackWholeThroughTheFileAndTheSessionsRules)
{
    TestSupport::TempFolder folder("autostart-entry");
    const std::string entryPath = folder.File("autostart/VantorelAnimatedWallpaper.desktop");
    for (const std::string& program :
         {std::string("/usr/bin/quillmere-viewer"), std::string("/opt/My \"Quill\" 100% $HOME `x` back\\slash/viewer"),
          std::string("/tmp/%u and %f/viewer")}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(WriteAutostartEntry(entryPath, {BuildAutorunCommandLine(program), false}));
        SAutostartEntry entry;
        ASSERT_TRUE(ReadAutostartEntry(entryPath, &entry));
        EXPECT_EQ(entry.exec, BuildAutorunCommandLine(program));
        EXPECT_FALSE(entry.hidden);
        EXPECT_EQ(SessionArguments(entry.exec), (std::vector<std::string>{program, "/w", "/autostart"}));
    }
    EXPECT_EQ(QuoteExecArgument("a\"b`c$d\\e%f"), "\"a\\\"b\\`c\\$d\\\\e%%f\"");
    // The file keeps a desktop entry's form: backslashes of the value are escaped once more.
    const std::string text = ReadText(entryPath);
    EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(text.find("Type=Application"), std::string::npos);
    EXPECT_NE(text.find("Hidden=false"), std::string::npos);
}

// Other programs may leave anything at the entry's path: what is no regular file is no entry, and neither
// reading nor writing the entry waits on a FIFO there (the viewer's start would stop in it).
TEST(AutostartEntry, AFifoAtThePathIsNoEntryAndNothingWaitsOnIt)
{
    TestSupport::TempFolder folder("autostart-fifo");
    const std::string entryPath = folder.File("VantorelAnimatedWallpaper.desktop");
    ASSERT_EQ(mkfifo(entryPath.c_str(), 0600), 0);
    auto steps = std::async(std::launch::async, [&] {
        SAutostartEntry entry;
        const bool read = ReadAutostartEntry(entryPath, &entry);
        return std::make_pair(read, WriteAutostartEntry(entryPath, {"viewer /w", false}));
    });
    if (steps.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the entry's reader waits on the FIFO";
        // A writer lets each waiting open go on, so that the test can end.
        while (steps.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            close(open(entryPath.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto [read, written] = steps.get();
    EXPECT_FALSE(read);
    EXPECT_TRUE(written);
    SAutostartEntry entry;
    ASSERT_TRUE(ReadAutostartEntry(entryPath, &entry));
    EXPECT_EQ(entry.exec, "viewer /w");
}

class ScreensaverAutostartTest : public ScreensaverTest {
protected:
    std::string EntryPath() const { return m_Folder.File("config/autostart/VantorelAnimatedWallpaper.desktop"); }
    void WriteEntry(const std::string& exec, bool hidden = false)
    {
        ASSERT_TRUE(WriteAutostartEntry(EntryPath(), {exec, hidden}));
    }
    SAutostartEntry ReadEntry() const
    {
        SAutostartEntry entry;
        EXPECT_TRUE(ReadAutostartEntry(EntryPath(), &entry));
        return entry;
    }
    // A program that writes its arguments, one a line, into "arguments.txt".
    std::string MakeRecordingProgram()
    {
        const std::string path = m_Folder.File("new viewer");
        std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << m_Folder.File("arguments.txt") << "\"\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    TestSupport::ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder.File("config").c_str()};
};

TEST_F(ScreensaverAutostartTest, OnlyTheExactCommandInAnyCaseReadsOn)
{
    const std::string program = "/opt/Quillmere/QuillmereViewer";
    struct SCase {
        const char* name;
        std::string exec;
        bool hidden;
        bool on;
    };
    const SCase cases[] = {
        {"exact", BuildAutorunCommandLine(program), false, true},
        {"other case", BuildAutorunCommandLine("/OPT/quillmere/quillmereviewer"), false, true},
        {"unquoted", program + " /w /autostart", false, false},
        {"another switch", QuoteExecArgument(program) + " /s", false, false},
        {"hidden", BuildAutorunCommandLine(program), true, false},
        {"empty", "", false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteEntry(c.exec, c.hidden);
        CTestScreensaver& app = MakeApp("/w");
        app.m_programPath = program;
        app.m_bRunAtStartup = !c.on;
        app.ReadAutorun();
        EXPECT_EQ(app.m_bRunAtStartup, c.on);
    }
    // Without an entry the state stays as it is.
    std::filesystem::remove(EntryPath());
    for (const bool before : {false, true}) {
        CTestScreensaver& app = MakeApp("/w");
        app.m_bRunAtStartup = before;
        app.ReadAutorun();
        EXPECT_EQ(app.m_bRunAtStartup, before);
    }
}

TEST_F(ScreensaverAutostartTest, TurningItOffKeepsTheEntryHiddenAndOnWritesTheExactCommand)
{
    CTestScreensaver& app = MakeApp("/w");
    app.m_programPath = "/opt/Quillmere/QuillmereViewer";
    // Nothing is written until a change is asked for.
    app.m_bRunAtStartup = true;
    app.WriteAutorun();
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));

    WriteEntry("/opt/Quillmere/QuillmereViewer /w");  // unquoted: off
    app.ReadAutorun();
    EXPECT_FALSE(app.m_bRunAtStartup);
    app.m_bRunAtStartup = true;
    app.m_bRunAtStartupChanged = true;
    app.WriteAutorun();
    EXPECT_EQ(ReadEntry().exec, BuildAutorunCommandLine(app.m_programPath));
    EXPECT_FALSE(ReadEntry().hidden);

    app.m_bRunAtStartup = false;
    app.WriteAutorun();
    ASSERT_TRUE(std::filesystem::exists(EntryPath()));
    EXPECT_TRUE(ReadEntry().hidden);
    EXPECT_EQ(ReadEntry().exec, BuildAutorunCommandLine(app.m_programPath));
    app.ReadAutorun();
    EXPECT_FALSE(app.m_bRunAtStartup);
}

TEST_F(ScreensaverAutostartTest, TheSessionReadsTheRunningProgramByItsRealPath)
{
    CTestScreensaver& app = MakeApp("/w");
    app.m_bRunAtStartup = true;
    app.m_bRunAtStartupChanged = true;
    app.WriteAutorun();
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    // As the desktop session reads it: GIO refuses an entry whose program it cannot find.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(EntryPath().c_str());
    ASSERT_NE(info, nullptr) << ReadText(EntryPath());
    EXPECT_EQ(SessionArguments(g_app_info_get_commandline(G_APP_INFO(info))),
              (std::vector<std::string>{program, "/w", "/autostart"}));
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), kAutostartEntryTitle);
    g_object_unref(info);
}

TEST_F(ScreensaverAutostartTest, TheAutostartSwitchWritesTheEntryOnlyWithWallpaperMode)
{
    MakeApp("/a");
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));
    CTestScreensaver& app = MakeApp("/w /a");
    EXPECT_FALSE(ReadEntry().hidden);
    EXPECT_FALSE(app.m_bRunAtStartup);
    EXPECT_FALSE(app.m_bRunAtStartupChanged);
    app.ReadAutorun();
    EXPECT_TRUE(app.m_bRunAtStartup);
}

TEST_F(ScreensaverAutostartTest, RestartStartsTheWallpaperByItsPathAndClosesOnlyWhenItRuns)
{
    CTestScreensaver& app = MakeApp("/w");
    app.m_programPath = MakeRecordingProgram();
    app.m_bRendering = TRUE;
    TestSupport::LogWatch log;
    app.RestartApplication();
    EXPECT_FALSE(app.m_bRendering);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_CLOSE));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !ReadText(m_Folder.File("arguments.txt")).empty(); },
                                       std::chrono::seconds(30)));
    EXPECT_EQ(ReadText(m_Folder.File("arguments.txt")), "/w\n");
    EXPECT_NE(log.Text().find("Restarting " + app.m_programPath + " /w ... "), std::string::npos) << log.Text();

    // Once it has started the new wallpaper nothing starts another.
    app.RestartApplication();
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    // A program that cannot start leaves the wallpaper running, and a later restart may try again.
    CTestScreensaver& failing = MakeApp("/w");
    failing.m_programPath = m_Folder.File("missing viewer");
    failing.m_bRendering = TRUE;
    TestSupport::LogWatch failure;
    failing.RestartApplication();
    EXPECT_TRUE(failing.m_bRendering);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_NE(failure.Text().find("failed ("), std::string::npos) << failure.Text();
    failing.m_programPath = MakeRecordingProgram();
    std::filesystem::remove(m_Folder.File("arguments.txt"));
    failing.RestartApplication();
    EXPECT_FALSE(failing.m_bRendering);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_CLOSE));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return ReadText(m_Folder.File("arguments.txt")) == "/w\n"; },
                                       std::chrono::seconds(30)));
}

// However often the tray asks for the settings while the settings program it started is open, no second
// one starts; once that one has ended, the next request opens a new one.
TEST_F(ScreensaverAutostartTest, TheTrayStartsNoSecondSettingsProgramWhileItsFirstRuns)
{
    const std::string folder = m_Folder.File("installed");
    std::filesystem::create_directories(folder);
    WriteSetting("AppPath", folder);
    // A stand-in that adds its arguments to "starts.txt" and stays open for a minute unless it is ended.
    const std::string starts = m_Folder.File("starts.txt");
    const std::string program = folder + "/quillmere-settings";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << starts << "'\nexec sleep 60\n";
    chmod(program.c_str(), 0755);
    CTestScreensaver& app = MakeApp("/w");
    struct SEndSettings {
        CTestScreensaver& app;
        ~SEndSettings()
        {
            if (app.m_hSettingsProcess != nullptr)
                TerminateProcess(app.m_hSettingsProcess, 0);
        }
    } endAtExit{app};
    TestSupport::LogWatch log;
    const auto opened = [&] {
        const std::vector<std::string> messages = log.Messages();
        return std::count_if(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.starts_with("Opening settings window: "); });
    };
    for (int i = 0; i < 100; ++i)
        app.StartSettingsProgram();
    EXPECT_EQ(opened(), 1);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return ReadText(starts) == "/c\n"; }, std::chrono::seconds(30)));
    app.StartSettingsProgram();
    EXPECT_EQ(opened(), 1);

    // The user closes it.
    ASSERT_TRUE(TerminateProcess(app.m_hSettingsProcess, 0));
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            app.StartSettingsProgram();
            return opened() == 2;
        },
        std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i)
        app.StartSettingsProgram();
    EXPECT_EQ(opened(), 2);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return ReadText(starts) == "/c\n/c\n"; }, std::chrono::seconds(30)));
}
}  // namespace
}  // namespace ScreensaverTests

// The screensaver's start: the log's place, the diagnostic switches, the logon rule, one instance per user
// and mode, the stop channel, and a close request met while loading.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "D3DApplication/ScreensaverStartup.h"
#include "Utils/InstallFolders.h"
#include "Utils/LogLocation.h"
#include "Diagnostics/CrashHandler.h"
#include "Diagnostics/CrashReport.h"
#include "Platform/Win32/InstanceChannel.h"
#include "Platform/Window/Messages.h"
#include "Platform/Window/Windows.h"
#include "ScreensaverFixture.h"
#include "Support/FakeSmtpServer.h"
#include "Support/LogWatch.h"
#include "Utils/Log.h"

namespace ScreensaverTests {
namespace {

// Registered during static initialisation, so gtest sets this environment up before any test here
// runs. gtest owns the object, and the pointer is kept only to force the call.
const auto* const g_noDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

TEST(ScreensaverLogPath, OnlyAnExactOneSwitchesItOffAndTheFolderMayEndInASeparator)
{
    // This is the expected result whenever the switch is not exactly "1" and no usable folder is
    // given.
    const std::string fallback = GetDefaultLogFolder() + "\\Simple.log";
    // The predicate rejects only the bare "C:\Missing". The last case expects the fallback for
    // "C:\Missing\", so the folder must reach the predicate with its trailing separator removed.
    const auto usable = [](const std::string& folder) { return folder != "C:\\Missing"; };
    // Each case maps the switch value and the folder to the expected path. An empty path means
    // logging is off, which only an exact "1" gives: "1 ", "true" and "0" all fall back.
    const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
        {{"1", ""}, ""},
        {{"1", "C:\\Logs"}, ""},
        {{"1 ", ""}, fallback},
        {{"true", ""}, fallback},
        {{"0", ""}, fallback},
        {{"", "C:\\Logs"}, "C:\\Logs\\Simple.log"},
        {{"", "C:\\Logs\\"}, "C:\\Logs\\Simple.log"},
        {{"", "/var/log/quillmere/"}, "/var/log/quillmere\\Simple.log"},
        {{"", "C:\\Missing\\"}, fallback},
    };
    // The streamed pair names the failing case, because the loop alone would not show which one
    // broke.
    for (const auto& [values, path] : cases)
        EXPECT_EQ(ChooseLogPath(values.first, values.second, "Simple", usable), path)
            << "\"" << values.first << "\", \"" << values.second << "\"";
}

TEST(ScreensaverSwitches, AreFoundInsideLongerWordsAndOnlyInTheirOwnCase)
{
    // The match is a plain substring search, so the switch counts even when it is glued inside
    // "x/SHOWNORESy".
    EXPECT_TRUE(HasCommandSwitch("/SHOWNORES", "/SHOWNORES"));
    EXPECT_TRUE(HasCommandSwitch("x/SHOWNORESy /w", "/SHOWNORES"));
    // Case matters: the lower-case spelling is not the switch.
    EXPECT_FALSE(HasCommandSwitch("/shownores", "/SHOWNORES"));
    // A shorter prefix of the switch is not enough.
    EXPECT_FALSE(HasCommandSwitch("/SHOWNORE", "/SHOWNORES"));
}

TEST(ScreensaverLogon, TheParentRuleWalksTheSnapshotOnce)
{
    // Going by the own entry's id 50, each entry reads as id, parent id, name. A shell matches
    // case-insensitively but must be exactly "explorer.exe".
    struct SCase {
        std::vector<SProcessEntry> snapshot;
        bool parentIsShell;
    };
    // The own entry has id 50 and names one parent, which one pass over the snapshot must find
    // among the shells.
    const DWORD own = 50;
    // With shells 10 and 11 before the own entry, only 11 counts. So parent 10 gives false and
    // parent 11 gives true. With the own entry first, only shell 12, the next one, counts.
    const SCase cases[] = {
        {{{10, 1, "explorer.exe"}, {own, 10, "viewer"}}, true},
        {{{10, 1, "EXPLORER.EXE"}, {own, 10, "viewer"}}, true},
        {{{10, 1, "explorer.exe2"}, {own, 10, "viewer"}}, false},
        // Two shells before the own entry: the later one is compared.
        {{{10, 1, "explorer.exe"}, {11, 1, "explorer.exe"}, {own, 10, "viewer"}}, false},
        {{{10, 1, "explorer.exe"}, {11, 1, "explorer.exe"}, {own, 11, "viewer"}}, true},
        // The own entry first: the next shell decides.
        {{{own, 12, "viewer"}, {12, 1, "explorer.exe"}, {13, 1, "explorer.exe"}}, true},
        {{{own, 13, "viewer"}, {12, 1, "explorer.exe"}, {13, 1, "explorer.exe"}}, false},
        {{{own, 12, "viewer"}}, false},
        {{}, false},
    };
    // A snapshot without any shell, or an empty one, gives false.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IsParentProcessNamed(cases[i].snapshot, own, "explorer.exe"), cases[i].parentIsShell) << "case " << i;
}

TEST_F(ScreensaverTest, StartedAtLogonByTheAutostartSwitchOrTheSessionsId)
{
    // With the session id held away, only the "/autostart" switch marks a start at logon.
    TestSupport::ScopedEnv noId("DESKTOP_AUTOSTART_ID", nullptr);
    EXPECT_FALSE(IsStartedByExplorer("/w"));
    EXPECT_TRUE(IsStartedByExplorer("/w /autostart"));
    // Once any session id is set, "/w" alone counts as started at logon.
    TestSupport::ScopedEnv id("DESKTOP_AUTOSTART_ID", "10d1b4f2");
    EXPECT_TRUE(IsStartedByExplorer("/w"));
}

TEST_F(ScreensaverTest, ASecondScreensaverIsRefusedAndEndsWithFailure)
{
    // The first instance must be held for the second to be refused.
    CTestScreensaver first("");
    ASSERT_EQ(first.TakeInstance(), S_OK);
    CTestScreensaver second("");
    // The refusal also sets the exit code the run ends with, here 1.
    EXPECT_EQ(second.TakeInstance(), E_FAIL);
    EXPECT_EQ(second.m_nCreateFailureExitCode, 1);
    // The wallpaper is an instance of its own.
    CTestScreensaver wallpaper("/w");
    // "/w" gets its own instance while the plain screensaver still holds one, so instances are
    // kept per mode.
    EXPECT_EQ(wallpaper.TakeInstance(), S_OK);
}

TEST_F(ScreensaverTest, StartingTakesTheMonitorItsSleepAndTheReloadMessageFromTheSettings)
{
    // Both values are tried, so a default could not pass both rounds. Settings are stored as "2:
    // n", and CurMonitor n maps to adapter n (value 0 writes "2: 1" and gives adapter 1).
    for (const int value : {0, 1}) {
        SCOPED_TRACE(value);
        WriteSetting("CurMonitor", "2: " + std::to_string(value + 1));
        WriteSetting("DisableMonitorSleep", "2: " + std::to_string(value));
        CTestScreensaver app("");
        app.ReadStartupSettings();
        EXPECT_EQ(app.m_dwCurrentAdapter, DWORD(value + 1));
        EXPECT_EQ(app.m_bKeepMonitorOn, BOOL(value));
        // RegisterWindowMessageA gives the same nonzero id for the same name, so equality shows
        // the message was registered under this name.
        EXPECT_NE(app.m_uReloadMessage, 0u);
        EXPECT_EQ(app.m_uReloadMessage, RegisterWindowMessageA("VantorelReloadRegInfoMessage"));
    }
}

// The S key of a screensaver without the settings program: the run ends as a failure, and the user, who sees
// the screensaver gone and nothing else, reads why in a message box; the standard error and the log have it.
TEST_F(ScreensaverTest, TheSKeyWithoutTheSettingsProgramSaysWhyInAMessageBox)
{
    CTestScreensaver& app = MakeApp();
    const SInstallPlaces places = GetInstallPlaces(kSettingsKey, app.m_strProductTitle);
    // Once the settings program is found, no error box would appear.
    if (!FindInstalledProgram(kSettingsProgramName, places).empty())
        GTEST_SKIP() << "the settings program is installed on this machine";
    std::vector<std::pair<std::string, UINT>> boxes;
    // The hook records every box and answers OK, so the test never blocks on a dialog.
    Platform::SetMessageBoxHook([&](const std::string& text, const std::string&, UINT type) {
        boxes.emplace_back(text, type);
        return IDOK;
    });
    app.m_bOpenSettingsAfterExit = true;
    // The quit is posted before the loop starts, so the loop ends at once and goes straight to
    // opening the settings.
    PostQuitMessage(0);
    // The watch starts before the run so it sees the run's log lines.
    const TestSupport::LogWatch log;
    // The run's result is 1, the failure exit.
    EXPECT_EQ(app.RunMessageLoop(), 1);
    const std::string said = "The settings cannot be opened: " + DescribeProgramSearch(kSettingsProgramName, places) +
                             ", and it is in none of them.";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, said);
    EXPECT_EQ(boxes[0].second, MB_ICONERROR);
    EXPECT_NE(log.Text().find(said), std::string::npos) << log.Text();
}

TEST_F(ScreensaverTest, TheStopChannelAsksForACloseAndPassesReloadOn)
{
    CTestScreensaver& app = MakeApp("/w");
    ASSERT_EQ(app.TakeInstance(), S_OK);
    app.m_uReloadMessage = RegisterWindowMessageA("VantorelReloadRegInfoMessage");
    app.m_bRendering = TRUE;
    // Each line goes to the channel named by the wallpaper's title. "hello" is not a command and
    // must post nothing.
    ASSERT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "hello"));
    ASSERT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "reload"));
    ASSERT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "stop"));

    std::vector<UINT> posted;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Lines arrive asynchronously, so the stop event is polled until both posts show up or 20
    // seconds pass.
    while (posted.size() < 2 && std::chrono::steady_clock::now() < end) {
        app.CheckStopEvent();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == WM_CLOSE || message.message == app.m_uReloadMessage)
                posted.push_back(message.message);
    }
    // The order follows the lines sent: reload first, then close.
    EXPECT_EQ(posted, (std::vector<UINT>{app.m_uReloadMessage, UINT(WM_CLOSE)}));
    // "stop" also clears rendering, not just the close.
    EXPECT_FALSE(app.m_bRendering);
}

// The messages a window's procedure was given.
std::vector<UINT> g_dispatched;

// Every message dispatched to the test window is logged in order, then handled by default.
LRESULT RecordDispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_dispatched.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ScreensaverTest, ACloseWhileLoadingStopsTheLoadAndClosesThroughTheNormalPath)
{
    CTestScreensaver& app = MakeApp();
    Platform::CRecordingDevice* device = TestSupport::InstallRecordingDevice();
    ASSERT_NE(device, nullptr);
    app.m_pd3dDevice = device;
    app.m_bRendering = TRUE;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordDispatch;
    windowClass.lpszClassName = "Loading Test Window";
    RegisterClassA(&windowClass);
    HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_dispatched.clear();
    const UINT before = RegisterWindowMessageA("before the close");
    const UINT after = RegisterWindowMessageA("after the close");
    bool loadedOn = false;
    // The hook runs inside the load. It posts a message to the window, then a thread close, then a
    // thread message after it, and then reports progress.
    app.m_onLoad = [&](CTestScreensaver& self) {
        PostMessageA(window, before, 0, 0);
        PostMessageA(nullptr, WM_CLOSE, 0, 0);
        PostMessageA(nullptr, after, 0, 0);
        static_cast<Scene::CLoadingProgressHandler&>(self).OnLoadingProgress(1, 10);
        loadedOn = true;
    };
    EXPECT_EQ(app.InitDeviceObjects(), S_OK);
    // Since loadedOn stays false, the progress call does not come back to the hook once the close
    // has been seen.
    EXPECT_FALSE(loadedOn);
    EXPECT_FALSE(app.m_bRendering);
    // What came before the close reached its window.
    EXPECT_EQ(g_dispatched, std::vector<UINT>{before});
    DestroyWindow(window);
    // What followed the close is still queued, and the close comes again for the loop's clean-up.
    std::vector<UINT> queued;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        queued.push_back(message.message);
    // The close is queued again behind "after", so the message loop's normal close path still
    // runs.
    EXPECT_EQ(queued, (std::vector<UINT>{after, UINT(WM_CLOSE)}));
    // The clean-up of that close leaves nothing of the device alive, the splash picture included.
    ASSERT_NE(app.m_pSplashTarget, nullptr);
    // DeleteResources is the close's clean-up path.
    app.DeleteResources();
    EXPECT_EQ(app.m_pSplashTarget, nullptr);
    // The scene is deleted exactly once.
    EXPECT_EQ(app.m_sceneDeletes, 1);
    app.m_pd3dDevice = nullptr;
    TestSupport::DestroyManagers();
    // No device objects alive shows that every resource, the splash target included, was released.
    EXPECT_EQ(device->LiveObjectCount(), 0u);
    // This drops the reference the test got from InstallRecordingDevice.
    device->Release();
}

using ScreensaverDeathTest = ScreensaverTest;

TEST_F(ScreensaverDeathTest, TheMissingResourceMessageWinsOverTheCrashReport)
{
    // "threadsafe" re-runs the test binary for each EXPECT_EXIT, which avoids forking this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this](const char* commandLine) {
        // Boxes go to standard error so that EXPECT_EXIT's pattern can match their text.
        Platform::SetMessageBoxHook([](const std::string& text, const std::string& caption, UINT) {
            std::fprintf(stderr, "box \"%s\": %s\n", caption.c_str(), text.c_str());
            return IDOK;
        });
        MakeApp(commandLine).Create(nullptr);
    };
    // "/SHOWEXCEPTION" is also given, yet the run exits 0 with the missing-resource box, so that
    // box comes first.
    EXPECT_EXIT(run("/SHOWEXCEPTION /SHOWNORES"), ::testing::ExitedWithCode(0),
                "box \"Error!\": Can't find the resource file! Please reinstall screensaver.");
    // The switch is found inside a longer word here too.
    EXPECT_EXIT(run("a/SHOWNORESb"), ::testing::ExitedWithCode(0), "Can't find the resource file");
}

// Answers the crash report's question with the send button.
struct SSendingDialog : ICrashReportDialog {
    // The dialog always answers send, so the report goes out without a user.
    int Show(const SCrashDialogContent&) override { return kCrashDialogSend; }
};

TEST_F(ScreensaverDeathTest, TheCrashReportSwitchMailsTheRecordAndTheLogThroughTheRelay)
{
    // The relay answers from this process; the forked start-up reaches it through the shared socket.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string certificate = m_Folder.File("relay.pem");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                m_Folder.File("relay.key") + " -out " + certificate + " >/dev/null 2>&1";
    // Without the certificate the relay cannot start, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    TestSupport::FakeSmtpServer relay(certificate, m_Folder.File("relay.key"));
    ASSERT_NE(relay.Port(), 0u);
    TestSupport::ScopedEnv cache("XDG_CACHE_HOME", m_Folder.File("cache").c_str());
    m_Folder.Write("cache/quillmere/minidump.dmp", "Signal: 11 (SIGSEGV)\n");
    m_Folder.Write("state/quillmere/Simple.log", "12:00:00:0000 - started\n");
    // These switches point the crash report at the local relay and its certificate authority.
    WriteMakerSwitch("CrashReportRelay", "127.0.0.1");
    WriteMakerSwitch("CrashReportRelayPort", std::to_string(relay.Port()));
    WriteMakerSwitch("CrashReportAccount", "reports@relay.example.org");
    WriteMakerSwitch("CrashReportRelayCA", certificate);
    SSendingDialog dialog;
    SetCrashReportDialog(&dialog);
    // The run ends with exit code 1 after the report is sent.
    EXPECT_EXIT(MakeApp("/SHOWEXCEPTION").Create(nullptr), ::testing::ExitedWithCode(1), "");
    SetCrashReportDialog(nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Delivery can land after the child exits, so the test polls for up to 30 seconds.
    while (relay.Messages().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(relay.Messages().size(), 1u);
    EXPECT_NE(relay.Messages()[0].find("filename=\"minidump.dmp\""), std::string::npos);
    // The log goes out as "Simple.txt", not under its ".log" name.
    EXPECT_NE(relay.Messages()[0].find("filename=\"Simple.txt\""), std::string::npos);
}

}  // namespace
}  // namespace ScreensaverTests

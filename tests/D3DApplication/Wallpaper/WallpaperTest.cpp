// The running wallpaper on a private X server and session bus: its balloons reach the notification service,
// another desktop picture or a new compositing manager stops it, the user's picture gives way to its own
// without a compositor and comes back, and its tray item finds a restarted tray again.
#include "D3DApplication/DesktopWallpaper.h"
#include "D3DApplication/Screensaver/ScreensaverFixture.h"
#include "Platform/Desktop/DesktopWatch.h"
#include "Platform/Window/Windows.h"
#include "Support/LogWatch.h"
#include "Support/MemorySettings.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"
#include "Utils/TextTable.h"
#include "X11Desktop.h"

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

namespace ScreensaverTests {
namespace {

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay("1280x480x24"));
const bool g_settingsInMemory = TestSupport::KeepSettingsInMemory(QUILLMERE_TEST_SCHEMA_DIR);
const bool g_LanguageTableHandedOver = (SetLanguageTable(std::make_unique<CLanguageTable>("", 111)), true);

constexpr const char* kTitle = "Quillmere 3D Animated Wallpaper";
constexpr const char* kWindowClass = "Wallpaper Test Window";

class WallpaperTest : public ScreensaverFrameTest {
protected:
    void SetUp() override
    {
        ScreensaverFrameTest::SetUp();
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        if (!m_bus.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        ASSERT_TRUE(m_x11.Connected());
        // The tray and the notification service are programs of their own, each with its connection.
        m_watcherBus = TestSupport::ConnectToBus(m_bus.Address());
        m_notificationsBus = TestSupport::ConnectToBus(m_bus.Address());
        ASSERT_TRUE(m_watcher.Start(m_watcherBus));
        ASSERT_TRUE(m_notifications.Start(m_notificationsBus));
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = kWindowClass;
        WNDCLASSA existing;
        if (!GetClassInfoA(nullptr, kWindowClass, &existing)) {
            ASSERT_NE(RegisterClassA(&windowClass), 0);
        }
    }
    void TearDown() override
    {
        if (m_app) {
            m_app->m_pTrayIcon.reset();
            m_app->m_hWallpaperChangeEvent.reset();
            m_app->m_pD3D = nullptr;
            for (DWORD i = 0; i < m_app->m_dwNumMonitors; ++i)
                DestroyWindow(m_app->m_Monitors[i].window);
        }
        if (m_d3d)
            m_d3d->Release();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ScreensaverFrameTest::TearDown();
        m_watcher.Stop();
        m_notifications.Stop();
        for (sd_bus* bus : {m_watcherBus, m_notificationsBus})
            if (bus != nullptr)
                sd_bus_flush_close_unref(bus);
        SetGnomePicture("");
    }

    // The wallpaper as its device set-up leaves it: a desktop window on each of two monitors, its output and
    // tray icon up, rendering; the desktop's picture set aside when no compositing manager runs.
    CTestScreensaver& StartWallpaper()
    {
        CTestScreensaver& app = MakeDeviceApp(640, 480, "/w");
        app.m_strWallpaperTitle = kTitle;
        app.m_pTraySound = nullptr;
        m_d3d = new Platform::CRecordingDirect3D();
        app.m_pD3D = m_d3d;
        m_d3d->GetAdapterDisplayMode(0, &app.m_Adapters[0].desktopMode);
        app.m_bDesktopChild = true;
        app.m_dwNumMonitors = 2;
        for (DWORD i = 0; i < 2; ++i) {
            SMonitorRecord& monitor = app.m_Monitors[i];
            monitor.rect = {LONG(i) * 320, 0, LONG(i + 1) * 320, 480};
            monitor.window = CreateWindowExA(0, kWindowClass, kTitle, WS_POPUP, monitor.rect.left, 0, 320, 480, nullptr,
                                             nullptr, nullptr, nullptr);
            EXPECT_TRUE(Platform::MakeDesktopWindow(monitor.window));
            ShowWindow(monitor.window, SW_SHOWNA);
        }
        app.m_hWnd = app.m_Monitors[0].window;
        app.m_bWallpaperActive = true;
        app.m_bComposited = Platform::Desktop::IsCompositionEnabled();
        if (!app.m_bComposited)
            app.InitWallpaperRenderer();
        app.BeginWallpaperOutput();
        app.m_bRendering = TRUE;
        return app;
    }

    static void SetGnomePicture(const char* uri)
    {
        GSettings* settings = g_settings_new("org.gnome.desktop.background");
        g_settings_set_string(settings, "picture-uri", uri);
        g_object_unref(settings);
    }
    // Frames until the wallpaper has stopped; false when it still runs after `limit`.
    bool StopsWithin(std::chrono::seconds limit)
    {
        return TestSupport::WaitUntil(
            [&] {
                m_app->RenderFrame();
                return !m_app->m_bRendering;
            },
            limit);
    }
    // The loop's idle passes, with the window messages they post, until the condition holds.
    bool IdleUntil(const std::function<bool()>& condition)
    {
        return TestSupport::WaitUntil(
            [&] {
                m_app->CheckStopEvent();
                MSG message;
                while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                    m_app->HandleWindowMessage(message.hwnd, message.message, message.wParam, message.lParam);
                return condition();
            },
            std::chrono::seconds(30));
    }
    bool WindowsShown() const
    {
        return IsWindowVisible(m_app->m_Monitors[0].window) && IsWindowVisible(m_app->m_Monitors[1].window);
    }

    TestSupport::ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder.File("config").c_str()};
    TestSupport::PrivateSessionBus m_bus;
    sd_bus* m_watcherBus = nullptr;
    sd_bus* m_notificationsBus = nullptr;
    TestSupport::TrayWatcher m_watcher;
    TestSupport::NotificationServer m_notifications;
    Platform::CRecordingDirect3D* m_d3d = nullptr;
    WallpaperTests::X11Desktop m_x11;
};

TEST_F(WallpaperTest, ABalloonIsANotificationOfTheWallpaperTitleAndTheTranslatedText)
{
    WriteSetting("Language", "3: ru");
    CTestScreensaver& app = StartWallpaper();
    ASSERT_NE(app.m_pTrayIcon, nullptr);
    app.ShowBalloon("Wallpaper has been stopped.", 3.0f);
    ASSERT_TRUE(IdleUntil([&] { return !m_notifications.Shown().empty(); }));
    const TestSupport::NotificationServer::SNotification shown = m_notifications.Shown()[0];
    EXPECT_EQ(shown.summary, kTitle);
    EXPECT_EQ(shown.body, "Живые обои остановлены.");
    EXPECT_EQ(shown.milliseconds, 3000);

    // Without a notification service, and without a session bus, the balloon is a line of the log.
    m_notifications.Stop();
    sd_bus_release_name(m_notificationsBus, "org.freedesktop.Notifications");
    TestSupport::LogWatch log;
    app.ShowBalloon("Wallpaper has been stopped.", 3.0f);
    EXPECT_TRUE(
        IdleUntil([&] { return log.Text().find("Balloon not shown (no notification service") != std::string::npos; }));
    app.m_pTrayIcon.reset();
    app.ShowBalloon("Wallpaper has been stopped.", 3.0f);
    EXPECT_NE(log.Text().find("Balloon not shown (no session bus): Живые обои остановлены."), std::string::npos);
}

TEST_F(WallpaperTest, AnotherDesktopPictureStopsItOnceTheSamePictureAgainDoesNot)
{
    m_x11.SetCompositor(true);  // the desktop's picture stays the user's
    m_x11.SetPicture(0x336699);
    SetGnomePicture("file:///pictures/lake.jpg");
    CTestScreensaver& app = StartWallpaper();
    struct SStep {
        const char* what;
        std::function<void()> act;
        bool stops;
    };
    const SStep steps[] = {
        {"the same root picture, set again", [&] { m_x11.SetPicture(0x336699); }, false},
        {"another root picture", [&] { m_x11.SetPicture(0x996633); }, true},
        {"GNOME's picture, set to the same file", [] { SetGnomePicture("file:///pictures/lake.jpg"); }, false},
        {"GNOME's picture, set to another file", [] { SetGnomePicture("file:///pictures/hill.jpg"); }, true},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t balloons = m_notifications.Shown().size();
        step.act();
        EXPECT_EQ(StopsWithin(std::chrono::seconds(step.stops ? 10 : 1)), step.stops);
        if (step.stops) {
            EXPECT_FALSE(WindowsShown());
            EXPECT_TRUE(IdleUntil([&] { return m_notifications.Shown().size() == balloons + 1; }));
            app.StartWallpaper();
            EXPECT_TRUE(app.m_bRendering);
            // Windows that a request to end the program closed leave no device to render the next step with.
            ASSERT_TRUE(WindowsShown());
        }
    }
    // A picture chosen while the wallpaper stands still does not stop it once it starts again.
    app.StopWallpaper();
    m_x11.SetPicture(0x669933);
    app.StartWallpaper();
    EXPECT_FALSE(StopsWithin(std::chrono::seconds(1)));
}

TEST_F(WallpaperTest, WithoutACompositorTheUsersPictureGivesWayAndComesBack)
{
    constexpr unsigned long kGreen = 0x00FF00, kBlue = 0x0000FF;
    m_x11.SetPicture(kGreen);
    CTestScreensaver& app = StartWallpaper();
    ASSERT_NE(app.m_pDesktopWallpaper, nullptr);
    EXPECT_EQ(m_x11.PictureColour(), kWallpaperKeyColour);
    EXPECT_FALSE(app.m_pDesktopWallpaper->IsBackgroundPictureReplaced());

    // Stop, Start and Stop again: the same picture comes back each time, and the X server keeps none of the
    // wallpaper's own pictures (each the size of the screen) after its Stop.
    std::vector<unsigned long> ours{m_x11.Picture()};
    app.StopWallpaper();
    EXPECT_EQ(m_x11.PictureColour(), kGreen);
    EXPECT_TRUE(app.m_pDesktopWallpaper->IsBackgroundPictureReplaced());
    app.StartWallpaper();
    EXPECT_EQ(m_x11.PictureColour(), kWallpaperKeyColour);
    ours.push_back(m_x11.Picture());
    app.StopWallpaper();
    EXPECT_EQ(m_x11.PictureColour(), kGreen);
    for (const unsigned long picture : ours)
        EXPECT_FALSE(m_x11.Keeps(picture));

    // A picture the user chooses while the animation runs stops it and stays.
    app.StartWallpaper();
    m_x11.SetPicture(kBlue);
    EXPECT_TRUE(app.m_pDesktopWallpaper->IsBackgroundPictureReplaced());
    EXPECT_TRUE(StopsWithin(std::chrono::seconds(10)));
    EXPECT_EQ(m_x11.PictureColour(), kBlue);
    // Started again, its own picture is no change of the user's; the user's comes back after the wallpaper,
    // not the one chosen before it.
    app.StartWallpaper();
    EXPECT_FALSE(StopsWithin(std::chrono::seconds(1)));
    EXPECT_EQ(m_x11.PictureColour(), kWallpaperKeyColour);
    const unsigned long last = m_x11.Picture();
    app.EndWallpaperOutput();
    EXPECT_EQ(m_x11.PictureColour(), kBlue);
    EXPECT_FALSE(m_x11.Keeps(last));

    // Nothing remembered: nothing to put back.
    CDesktopWallpaper unsaved;
    EXPECT_EQ(unsaved.RestoreSavedWallpaper(), E_FAIL);
    EXPECT_EQ(m_x11.PictureColour(), kBlue);
}

TEST_F(WallpaperTest, WithACompositorTheUsersPictureStays)
{
    m_x11.SetCompositor(true);
    m_x11.SetPicture(0x00FF00);
    CTestScreensaver& app = StartWallpaper();
    EXPECT_EQ(app.m_pDesktopWallpaper, nullptr);
    EXPECT_EQ(m_x11.PictureColour(), 0x00FF00u);
    app.StopWallpaper();
    app.StartWallpaper();
    EXPECT_EQ(m_x11.PictureColour(), 0x00FF00u);
}

TEST_F(WallpaperTest, ACompositingManagerThatComesStopsItAndStartRestartsIt)
{
    m_x11.SetPicture(0x00FF00);
    CTestScreensaver& app = StartWallpaper();
    const std::string program = m_Folder.File("viewer");
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    chmod(program.c_str(), 0755);
    app.m_programPath = program;
    TestSupport::LogWatch log;
    m_x11.SetCompositor(true);
    ASSERT_TRUE(IdleUntil([&] { return !app.m_bRendering; }));
    EXPECT_FALSE(IsWindowVisible(app.m_Monitors[0].window));
    EXPECT_FALSE(IsWindowVisible(app.m_Monitors[1].window));
    EXPECT_NE(log.Text().find("WM_DWMCOMPOSITIONCHANGED"), std::string::npos);
    EXPECT_EQ(m_x11.PictureColour(), 0x00FF00u);
    EXPECT_TRUE(IdleUntil([&] { return m_notifications.Shown().size() == 1; }));
    EXPECT_EQ(m_notifications.Shown()[0].body, "Wallpaper has been stopped.");

    // The desktop has changed under it: Start begins a new wallpaper.
    app.StartWallpaper();
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_NE(log.Text().find("Start wallpaper: composition Enabled"), std::string::npos);
    EXPECT_NE(log.Text().find("Restarting " + program + " /w"), std::string::npos);
}

TEST_F(WallpaperTest, ItsTrayItemIsRegisteredAgainWithARestartedTray)
{
    CTestScreensaver& app = StartWallpaper();
    ASSERT_NE(app.m_pTrayIcon, nullptr);
    const std::string item = app.m_pTrayIcon->GetServiceName();
    ASSERT_EQ(m_watcher.Items(), std::vector<std::string>{item});
    m_watcher.Stop();
    sd_bus_release_name(m_watcherBus, "org.kde.StatusNotifierWatcher");
    sd_bus* panel = TestSupport::ConnectToBus(m_bus.Address());
    TestSupport::TrayWatcher restarted;
    ASSERT_TRUE(restarted.Start(panel));
    EXPECT_TRUE(IdleUntil([&] { return restarted.Items() == std::vector<std::string>{item}; }));
    restarted.Stop();
    sd_bus_flush_close_unref(panel);
}

}  // namespace
}  // namespace ScreensaverTests

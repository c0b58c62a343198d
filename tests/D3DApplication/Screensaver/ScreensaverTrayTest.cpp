// The wallpaper's tray menu: its items from the state of the moment and what each command does.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "D3DApplication/Autostart.h"
#include "Platform/Registry/Registry.h"
#include "ScreensaverFixture.h"
#include "Sound/SoundObject.h"
#include "Support/PrivateSessionBus.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/WaitUntil.h"

namespace ScreensaverTests {
namespace {

// The sound wiring's switches, recorded.
class CRecordingTraySound : public ITrayWallpaperSound {
public:
    bool IsSoundsInWallpaper() override { return sounds; }
    bool IsMusicInWallpaper() override { return music; }
    void ToggleSoundsInWallpaper() override { ++soundToggles; }
    void ToggleMusicInWallpaper() override { ++musicToggles; }

    bool sounds = false;
    bool music = false;
    int soundToggles = 0;
    int musicToggles = 0;
};

// The answers a client has had to its calls, errors among them.
struct SAnswers {
    size_t count = 0;
    size_t errors = 0;
};

int CountAnswer(sd_bus_message* reply, void* answers, sd_bus_error*)
{
    SAnswers& counted = *static_cast<SAnswers*>(answers);
    ++counted.count;
    counted.errors += sd_bus_message_is_method_error(reply, nullptr) ? 1 : 0;
    return 0;
}

// A client that sends each click as an Event call of its own, all of them before the first answer, and
// then waits for the answers (a call that gets none ends with the bus's time-out). Gives the answers.
SAnswers SendClicksWithoutWaiting(const std::string& address, const std::string& service,
                                  const std::vector<UINT>& clicks)
{
    SAnswers answers;
    sd_bus* client = TestSupport::ConnectToBus(address);
    for (const UINT id : clicks)
        sd_bus_call_method_async(client, nullptr, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                 CountAnswer, &answers, "isvu", int(id), "clicked", "i", 0, 0u);
    while (answers.count < clicks.size()) {
        const int processed = sd_bus_process(client, nullptr);
        if (processed < 0 || (processed == 0 && sd_bus_wait(client, UINT64_MAX) < 0))
            break;
    }
    sd_bus_flush_close_unref(client);
    return answers;
}

// Counts the times a file is put in place: the autostart entry and the settings store are each written to
// a temporary file that is then renamed over the old one.
class CFileReplacements {
public:
    explicit CFileReplacements(const std::filesystem::path& file) : m_name(file.filename())
    {
        std::filesystem::create_directories(file.parent_path());
        m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The temporary files' events as well: the kernel folds an event into an equal one just before it.
        EXPECT_GE(inotify_add_watch(m_watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    ~CFileReplacements() { close(m_watch); }
    CFileReplacements(const CFileReplacements&) = delete;
    CFileReplacements& operator=(const CFileReplacements&) = delete;

    // The replacements since the last call.
    int Take()
    {
        int count = 0;
        alignas(inotify_event) char events[4096];
        ssize_t length = 0;
        while ((length = read(m_watch, events, sizeof events)) > 0) {
            for (const char* at = events; at < events + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                count += (event->mask & IN_MOVED_TO) != 0 && event->len > 0 && m_name == event->name ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    std::string m_name;
    int m_watch = -1;
};

class ScreensaverTrayTest : public ScreensaverFrameTest {
protected:
    void TearDown() override
    {
        if (m_app)
            m_app->m_pD3D = nullptr;
        if (m_d3d)
            m_d3d->Release();
        m_d3d = nullptr;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        ScreensaverFrameTest::TearDown();
    }

    // The running wallpaper with its output set up.
    CTestScreensaver& MakeWallpaper()
    {
        CTestScreensaver& app = MakeDeviceApp(800, 600, "/w");
        app.m_bWallpaperActive = true;
        app.m_bRendering = TRUE;
        app.m_pTraySound = &m_sound;
        m_d3d = new Platform::CRecordingDirect3D();
        app.m_pD3D = m_d3d;
        m_d3d->GetAdapterDisplayMode(0, &app.m_Adapters[0].desktopMode);
        return app;
    }
    // The menu command as the menu posts it; the window procedure's result.
    LRESULT Command(UINT id) { return m_app->HandleWindowMessage(m_app->m_hWnd, WM_COMMAND, id, 0); }
    static bool CloseQueued()
    {
        MSG message;
        bool close = false;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            close = close || message.message == WM_CLOSE;
        return close;
    }

    // The wallpaper's passes while a client floods its tray item with `clicks`, until every one is answered;
    // the window carries out the commands they post, and `afterEachPass` looks on. True when the window was
    // asked to close, which it is not here.
    bool FloodTrayMenu(
        const std::string& busAddress, const std::vector<UINT>& clicks,
        const std::function<void()>& afterEachPass = [] {})
    {
        std::atomic<bool> answered = false;
        SAnswers answers;
        std::thread tray([&] {
            answers = SendClicksWithoutWaiting(busAddress, m_app->m_pTrayIcon->GetServiceName(), clicks);
            answered = true;
        });
        bool close = false;
        const auto pass = [&] {
            m_app->CheckStopEvent();
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_CLOSE)
                    close = true;
                else
                    m_app->HandleWindowMessage(message.hwnd, message.message, message.wParam, message.lParam);
            }
            afterEachPass();
        };
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                pass();
                return answered.load();
            },
            std::chrono::seconds(60)));
        tray.join();
        pass();
        EXPECT_EQ(answers.count, clicks.size());
        EXPECT_EQ(answers.errors, 0u);
        return close;
    }

    CRecordingTraySound m_sound;
    Platform::CRecordingDirect3D* m_d3d = nullptr;
    TestSupport::ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder.File("config").c_str()};
};

TEST_F(ScreensaverTrayTest, TheMenuShowsTheStateOfTheMoment)
{
    CTestScreensaver& app = MakeWallpaper();
    struct SCase {
        bool rendering, sounds, music, autostart;
    };
    for (const SCase& c : {SCase{true, false, false, false}, SCase{false, true, false, true},
                           SCase{true, false, true, false}, SCase{false, true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.rendering) + std::to_string(c.sounds) + std::to_string(c.music) +
                     std::to_string(c.autostart));
        app.m_bRendering = c.rendering;
        m_sound.sounds = c.sounds;
        m_sound.music = c.music;
        app.m_bRunAtStartup = c.autostart;
        const std::vector<STrayMenuItem> menu = app.BuildTrayMenu();
        struct SExpected {
            const char* text;
            UINT id;
            bool enabled, checkable, checked;
        };
        const std::vector<SExpected> expected = {
            {"Start", 1002, !c.rendering, false, false},
            {"Stop", 1003, c.rendering, false, false},
            {"", 0, true, false, false},
            {"Restart", 1007, true, false, false},
            {"", 0, true, false, false},
            {"Enable sounds", 1008, true, true, c.sounds},
            {"Enable music", 1009, true, true, c.music},
            {"", 0, true, false, false},
            {"Settings...", 1004, true, false, false},
            {"", 0, true, false, false},
            {"Start with the desktop session", 1006, true, true, c.autostart},
            {"", 0, true, false, false},
            {"Exit", 1001, true, false, false},
        };
        ASSERT_EQ(menu.size(), expected.size());
        for (size_t i = 0; i < menu.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(menu[i].text, expected[i].text);
            EXPECT_EQ(menu[i].id, expected[i].id);
            EXPECT_EQ(menu[i].IsSeparator(), expected[i].id == 0);
            EXPECT_EQ(menu[i].enabled, expected[i].enabled);
            EXPECT_EQ(menu[i].checkable, expected[i].checkable);
            EXPECT_EQ(menu[i].checked, expected[i].checked);
        }
    }
    // Without the sound wiring nothing is checked.
    app.m_pTraySound = nullptr;
    for (const STrayMenuItem& item : app.BuildTrayMenu()) {
        if (item.id == kTraySounds || item.id == kTrayMusic) {
            EXPECT_FALSE(item.checked);
        }
    }
}

TEST_F(ScreensaverTrayTest, EachCommandDoesItsPart)
{
    CTestScreensaver& app = MakeWallpaper();
    app.m_programPath = "/opt/Quillmere/QuillmereViewer";

    EXPECT_EQ(Command(kTrayStop), 0);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_EQ(Command(kTrayStart), 0);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_FALSE(CloseQueued());

    EXPECT_EQ(Command(kTraySounds), 0);
    EXPECT_EQ(Command(kTrayMusic), 0);
    EXPECT_EQ(Command(kTrayMusic), 0);
    EXPECT_EQ(m_sound.soundToggles, 1);
    EXPECT_EQ(m_sound.musicToggles, 2);

    // Autostart on, then off: the entry stays, hidden. Each is written as its pass ends, before the frame.
    EXPECT_EQ(Command(kTrayRunAtStartup), 0);
    EXPECT_TRUE(app.m_bRunAtStartup);
    app.CheckStopEvent();
    SAutostartEntry entry;
    ASSERT_TRUE(ReadAutostartEntry(GetAutostartEntryPath(), &entry));
    EXPECT_EQ(entry.exec, BuildAutorunCommandLine(app.m_programPath));
    EXPECT_FALSE(entry.hidden);
    EXPECT_EQ(Command(kTrayRunAtStartup), 0);
    app.CheckStopEvent();
    ASSERT_TRUE(ReadAutostartEntry(GetAutostartEntryPath(), &entry));
    EXPECT_TRUE(entry.hidden);

    // Esc in the menu sends id 0, and an id the menu does not have does nothing either; both are taken.
    EXPECT_EQ(Command(0), 0);
    EXPECT_EQ(Command(1005), 0);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_FALSE(CloseQueued());

    EXPECT_EQ(Command(kTrayExit), 0);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_TRUE(CloseQueued());
}

TEST_F(ScreensaverTrayTest, StopMutesWhatPlaysInTheWallpaperAndStartGivesItBack)
{
    CTestScreensaver& app = MakeWallpaper();
    app.m_bSoundsOn = true;
    m_sound.sounds = true;
    app.StopWallpaper();
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_TRUE(app.m_bSoundsMutedByStop);
    EXPECT_FALSE(app.m_bMusicMutedByStop);  // no music player
    app.StartWallpaper();
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_FALSE(app.m_bSoundsMutedByStop);

    // Sounds that are off in the wallpaper are left alone.
    m_sound.sounds = false;
    app.StopWallpaper();
    EXPECT_FALSE(app.m_bSoundsMutedByStop);
}

TEST_F(ScreensaverTrayTest, StartAfterTheScreenSizeChangedRestartsTheWallpaper)
{
    CTestScreensaver& app = MakeWallpaper();
    const std::string program = m_Folder.File("viewer");
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    chmod(program.c_str(), 0755);
    app.m_programPath = program;
    app.StopWallpaper();
    app.m_Adapters[0].desktopMode.Width += 16;  // the size at start differs from the current one
    EXPECT_EQ(Command(kTrayStart), 0);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_TRUE(CloseQueued());
}

// Commands wait in the window's queue until it takes them: a second Stop taken after the first would unmute
// what the first muted, and a second Start mute it again.
TEST_F(ScreensaverTrayTest, StopsAndStartsThatWaitedTogetherMuteAndUnmuteOnce)
{
    CTestScreensaver& app = MakeWallpaper();
    SoundObject tone;
    app.m_bSoundsOn = true;
    m_sound.sounds = true;
    EXPECT_EQ(Command(kTrayStop), 0);
    EXPECT_EQ(Command(kTrayStop), 0);
    EXPECT_FALSE(app.m_bRendering);
    EXPECT_TRUE(tone.IsMuted());
    EXPECT_EQ(Command(kTrayStart), 0);
    EXPECT_EQ(Command(kTrayStart), 0);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_FALSE(tone.IsMuted());
}

// A client that sends clicks faster than the window takes them: however many restarts wait in its queue,
// one new wallpaper starts, and none once Exit has asked the window to close.
TEST_F(ScreensaverTrayTest, AFloodOfRestartsStartsOneNewWallpaperAndNoneAfterExit)
{
    const std::vector<UINT> restarts(Platform::TrayIcon::kMessagesPerProcess, kTrayRestart);
    std::vector<UINT> exitFirst = restarts;
    exitFirst.front() = kTrayExit;
    struct SCase {
        const char* name;
        std::vector<UINT> clicks;
        bool screenResized;  // and the wallpaper stopped, so that Start restarts it
        size_t starts;
    };
    const SCase cases[] = {
        {"restarts", restarts, false, 1},
        {"exit, then restarts", exitFirst, false, 0},
        {"starts after the screen was resized", std::vector<UINT>(restarts.size(), kTrayStart), true, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::PrivateTray session;
        if (!session.bus.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        ASSERT_TRUE(session.StartWatcher());
        CTestScreensaver& app = MakeWallpaper();
        // A stand-in for the new wallpaper that adds its arguments to a file.
        const std::string starts = m_Folder.File(std::string(c.name) + ".txt");
        app.m_programPath = m_Folder.File("viewer");
        std::ofstream(app.m_programPath) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << starts << "'\n";
        chmod(app.m_programPath.c_str(), 0755);
        if (c.screenResized) {
            app.StopWallpaper();
            app.m_Adapters[0].desktopMode.Width += 16;
        }
        app.AddTrayIcon();
        ASSERT_NE(app.m_pTrayIcon, nullptr);
        TestSupport::LogWatch log;

        EXPECT_TRUE(FloodTrayMenu(session.bus.Address(), c.clicks));
        const std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(size_t(std::count_if(messages.begin(), messages.end(),
                                       [](const std::string& m) { return m.starts_with("Restarting "); })),
                  c.starts);
        // The log line comes before the start: a wallpaper it does not name is never started.
        if (c.starts == 1) {
            const auto started = [&] {
                std::stringstream text;
                text << std::ifstream(starts).rdbuf();
                return text.str() == "/w\n";
            };
            EXPECT_TRUE(TestSupport::WaitUntil(started, std::chrono::seconds(30)));
        }
        app.m_pTrayIcon.reset();
        TearDown();
        SetUp();
    }
}

// A client that floods the menu's switches: the menu shows each toggle at once, and each file is written at
// most once a pass, with the state that the toggles leave.
TEST_F(ScreensaverTrayTest, AFloodOfTogglesWritesItsFileAtMostOncePerPass)
{
    const size_t flood = Platform::TrayIcon::kMessagesPerProcess;
    struct SCase {
        const char* name;
        UINT id;
        size_t toggles;
        bool on;
    };
    const SCase cases[] = {
        {"autostart, an even count", kTrayRunAtStartup, flood, false},
        {"autostart, an odd count", kTrayRunAtStartup, flood - 1, true},
        {"sounds, an even count", kTraySounds, flood, false},
        {"sounds, an odd count", kTraySounds, flood - 1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::PrivateTray session;
        if (!session.bus.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        ASSERT_TRUE(session.StartWatcher());
        CTestScreensaver& app = MakeWallpaper();
        app.m_programPath = "/opt/Quillmere/QuillmereViewer";
        // The application's own switches, which store themselves in the settings key.
        app.m_pTraySound = &app;
        app.m_bSoundsInWallpaper = true;
        const bool autostart = c.id == kTrayRunAtStartup;
        // Off, in a settings key that exists: the key's making would be a write of its own.
        WriteSetting("SoundsInWallpaper", "2: 0");
        CFileReplacements writes(autostart ? GetAutostartEntryPath()
                                           : m_Folder.File("registry") + "/HKEY_LOCAL_MACHINE.json");
        app.AddTrayIcon();
        ASSERT_NE(app.m_pTrayIcon, nullptr);

        int mostInAPass = 0;
        const auto passEnded = [&] { mostInAPass = std::max(mostInAPass, writes.Take()); };
        EXPECT_FALSE(FloodTrayMenu(session.bus.Address(), std::vector<UINT>(c.toggles, c.id), passEnded));
        app.CheckStopEvent();
        passEnded();
        EXPECT_LE(mostInAPass, 1);

        const std::vector<STrayMenuItem> menu = app.BuildTrayMenu();
        const auto item = std::find_if(menu.begin(), menu.end(), [&](const STrayMenuItem& i) { return i.id == c.id; });
        ASSERT_NE(item, menu.end());
        EXPECT_EQ(item->checked, c.on);
        if (autostart) {
            SAutostartEntry entry;
            const bool written = ReadAutostartEntry(GetAutostartEntryPath(), &entry);
            EXPECT_EQ(written && !entry.hidden, c.on);
            EXPECT_TRUE(!c.on || entry.exec == BuildAutorunCommandLine(app.m_programPath));
        } else {
            std::string value;
            ReadRegistryString(HKEY_LOCAL_MACHINE, app.GetSettingsKey(), "SoundsInWallpaper", &value, true);
            EXPECT_EQ(value, c.on ? "2: 1" : "2: 0");
        }
        app.m_pTrayIcon.reset();
        TearDown();
        SetUp();
    }
}

// What reads the switches from their files in the pass of a toggle, before the pass ends, reads the toggled
// state: the settings' reload message, and the settings program.
TEST_F(ScreensaverTrayTest, TogglesAreInTheirFilesBeforeTheyAreReadAgain)
{
    CTestScreensaver& app = MakeWallpaper();
    app.m_programPath = "/opt/Quillmere/QuillmereViewer";
    app.m_pTraySound = &app;
    app.m_uReloadMessage = RegisterWindowMessageA("VantorelReloadRegInfoMessage");
    const auto toggleBoth = [&] {
        EXPECT_EQ(Command(kTrayRunAtStartup), 0);
        EXPECT_EQ(Command(kTraySounds), 0);
    };
    // Both on in their files.
    toggleBoth();
    app.CheckStopEvent();

    // A settings program that copies the files as it finds them.
    const std::string folder = m_Folder.File("installed");
    std::filesystem::create_directories(folder);
    WriteSetting("AppPath", folder);
    const std::string copies = m_Folder.File("copies");
    std::ofstream(folder + "/quillmere-settings")
        << "#!/bin/sh\ncat '" << GetAutostartEntryPath() << "' '" << m_Folder.File("registry")
        << "/HKEY_LOCAL_MACHINE.json' > '" << copies << ".part'\nmv '" << copies << ".part' '" << copies << "'\n";
    chmod((folder + "/quillmere-settings").c_str(), 0755);
    toggleBoth();
    EXPECT_EQ(Command(kTraySettings), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return std::filesystem::exists(copies); }, std::chrono::seconds(30)));
    std::stringstream text;
    text << std::ifstream(copies).rdbuf();
    EXPECT_NE(text.str().find("Hidden=true"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("2: 0"), std::string::npos) << text.str();
    app.CheckStopEvent();

    toggleBoth();
    app.HandleWindowMessage(app.m_hWnd, app.m_uReloadMessage, 0, 0);
    EXPECT_TRUE(app.m_bRunAtStartup);
    EXPECT_TRUE(app.IsSoundsInWallpaper());
}

// Toggles taken in the pass in which the wallpaper ends are in their files when it has ended.
TEST_F(ScreensaverTrayTest, TogglesOfTheLastPassAreWrittenAsTheWallpaperEnds)
{
    CTestScreensaver& app = MakeWallpaper();
    app.m_programPath = "/opt/Quillmere/QuillmereViewer";
    app.m_pTraySound = &app;
    EXPECT_EQ(Command(kTrayRunAtStartup), 0);
    EXPECT_EQ(Command(kTraySounds), 0);
    PostQuitMessage(0);
    EXPECT_EQ(app.RunMessageLoop(), 0);
    SAutostartEntry entry;
    ASSERT_TRUE(ReadAutostartEntry(GetAutostartEntryPath(), &entry));
    EXPECT_FALSE(entry.hidden);
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, app.GetSettingsKey(), "SoundsInWallpaper", &value, true);
    EXPECT_EQ(value, "2: 1");
}

TEST_F(ScreensaverTrayTest, MenuCommandsAreNoCommandsOutsideTheRunningWallpaper)
{
    CTestScreensaver& app = MakeWallpaper();
    app.m_bWallpaperActive = false;
    Command(kTrayExit);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_FALSE(CloseQueued());
}

TEST_F(ScreensaverTrayTest, AClickInTheTrayMenuComesBackAsTheWindowsCommand)
{
    TestSupport::PrivateTray session;
    if (!session.bus.Running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(session.StartWatcher());

    CTestScreensaver& app = MakeWallpaper();
    app.AddTrayIcon();
    ASSERT_NE(app.m_pTrayIcon, nullptr);
    ASSERT_EQ(session.watcher.Items(), std::vector<std::string>{app.m_pTrayIcon->GetServiceName()});
    // The icon's pictures, at every size the program carries, for the tray to choose from.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    bool opaqueMiddle = true;
    std::atomic<bool> read = false;
    std::thread reader([&] {
        sd_bus* client = TestSupport::ConnectToBus(session.bus.Address());
        sd_bus_message* pixmap = nullptr;
        if (sd_bus_get_property(client, app.m_pTrayIcon->GetServiceName().c_str(), "/StatusNotifierItem",
                                "org.kde.StatusNotifierItem", "IconPixmap", nullptr, &pixmap, "a(iiay)") >= 0) {
            sd_bus_message_enter_container(pixmap, 'a', "(iiay)");
            while (sd_bus_message_enter_container(pixmap, 'r', "iiay") > 0) {
                int32_t width = 0, height = 0;
                const void* bytes = nullptr;
                size_t size = 0;
                sd_bus_message_read(pixmap, "ii", &width, &height);
                sd_bus_message_read_array(pixmap, 'y', &bytes, &size);
                sizes.emplace_back(width, height);
                // ARGB: the middle pixel's alpha.
                const size_t middle = (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
                opaqueMiddle = opaqueMiddle && middle < size && static_cast<const uint8_t*>(bytes)[middle] == 0xFF;
                sd_bus_message_exit_container(pixmap);
            }
            sd_bus_message_unref(pixmap);
        }
        sd_bus_flush_close_unref(client);
        read = true;
    });
    // The item answers on the wallpaper's idle passes.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            app.CheckStopEvent();
            return read.load();
        },
        std::chrono::seconds(30)));
    reader.join();
    // Largest first: a tray that takes the first scales it down, which keeps it sharp.
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{
                         {256, 256}, {128, 128}, {64, 64}, {48, 48}, {32, 32}, {24, 24}, {22, 22}, {16, 16}}));
    EXPECT_TRUE(opaqueMiddle);

    // The tray's click on "Stop", while the wallpaper's idle passes go on.
    std::atomic<bool> clicked = false;
    std::thread tray([&] {
        sd_bus* client = TestSupport::ConnectToBus(session.bus.Address());
        EXPECT_TRUE(TestSupport::ClickTrayMenuEntry(client, app.m_pTrayIcon->GetServiceName(), int(kTrayStop),
                                                    TestSupport::TrayMenuCalls::Grouped));
        sd_bus_flush_close_unref(client);
        clicked = true;
    });
    bool stopped = TestSupport::WaitUntil(
        [&] {
            app.CheckStopEvent();
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                app.HandleWindowMessage(message.hwnd, message.message, message.wParam, message.lParam);
            return clicked && !app.m_bRendering;
        },
        std::chrono::seconds(30));
    tray.join();
    EXPECT_TRUE(stopped);
    // The menu now offers Start and greys Stop.
    const std::vector<STrayMenuItem> menu = app.BuildTrayMenu();
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_FALSE(menu[1].enabled);

    session.watcher.Stop();
    app.m_pTrayIcon.reset();
}

}  // namespace
}  // namespace ScreensaverTests

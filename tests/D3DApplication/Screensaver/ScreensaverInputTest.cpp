// What input does to the screensaver: the command table, which keys, buttons and moves end it, the
// commands' effects, lost activation, the reload message and the timed texts of the command help.
#include "D3DApplication/ScreenMessageList.h"
#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/ControlledCamera.h"
#include "ScreensaverFixture.h"
#include "Utils/TextTable.h"

namespace ScreensaverTests {
namespace {

// Hands the language table over during static initialisation, before any test runs; the comma
// operator turns the call into a value for the constant.
const bool g_LanguageTableHandedOver = (SetLanguageTable(std::make_unique<CLanguageTable>("", 111)), true);

// A clock that counts how often it is paused and resumed.
class CCountingTimer : public CTimer {
public:
    // Time never moves, so only the pause and resume calls are of interest.
    double GetTime() override { return 0.0; }
    void Pause() override
    {
        ++pauses;
        paused = true;
    }
    void Resume() override
    {
        ++resumes;
        paused = false;
    }
    int pauses = 0;
    int resumes = 0;
    // The state after the latest call, to see that a pause was undone.
    bool paused = false;
};

// The free-flight camera without its stored positions file.
class CTestControlledCamera : public CControlledCamera {
public:
    CTestControlledCamera() { m_bPersistStates = false; }
};

class ScreensaverInputTest : public ScreensaverFrameTest {
protected:
    // Releases the Ctrl keys so no case sees one held from an earlier case, and detaches the scene
    // from the application before destroying it, so the application never points at a freed scene.
    void TearDown() override
    {
        for (int key : {VK_LCONTROL, VK_RCONTROL})
            Platform::SetKeyDown(key, false);
        DrainQueue();
        CScreenMessageList::GetInstance().Entries().clear();
        if (m_app)
            m_app->m_pMainScene = nullptr;
        m_scene.reset();
        ScreensaverFrameTest::TearDown();
    }

    // The application after its device set-up, rendering, with its first frame drawn.
    CTestScreensaver& MakeRunningApp(const std::string& commandLine = "", UINT width = 1280, UINT height = 1024)
    {
        CTestScreensaver& app = MakeDeviceApp(width, height, commandLine);
        app.InitDeviceObjects();
        // Rendering and a drawn first frame are what input handling needs to act; the queue is
        // drained so only messages of the tested input remain.
        app.m_bRendering = TRUE;
        app.m_bFirstFrameRendered = true;
        DrainQueue();
        return app;
    }

    // Sends the message and tells whether it asked for the close (rendering off and WM_CLOSE queued).
    bool Closes(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        // Rendering is turned on before each message so a request to close shows as it turning
        // off, and the check below needs both signs to agree.
        m_app->m_bRendering = TRUE;
        m_app->HandleWindowMessage(m_app->m_hWnd, message, wParam, lParam);
        const bool closeQueued = DrainQueue();
        EXPECT_EQ(closeQueued, !m_app->m_bRendering);
        return closeQueued;
    }
    // Empties the queue; whether a WM_CLOSE was in it.
    static bool DrainQueue()
    {
        bool close = false;
        MSG message;
        // Takes every pending message of every window; the flag is only ever set, so the loop
        // still empties the queue after finding a WM_CLOSE.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            close = close || message.message == WM_CLOSE;
        return close;
    }

    Scene& MakeScene()
    {
        // Built on the fixture's device; the fixture owns it and the application only points at
        // it.
        m_scene = std::make_unique<Scene>(m_device);
        m_app->m_pMainScene = m_scene.get();
        return *m_scene;
    }

    std::unique_ptr<Scene> m_scene;
};

TEST_F(ScreensaverInputTest, TheCommandTableFollowsModeSwitchesAndMonitorInEveryLanguage)
{
    struct SCase {
        const char* commandLine;
        const char* aspect;  // "2: 2" makes the monitor wide
        bool fpsSwitch, recordingSwitch;
        std::vector<uint32_t> keys;
    };
    // S goes in wallpaper mode, W on a wide monitor, F without the frame-rate switch and F9
    // without the recording switch; the order of the rest stays the same.
    const SCase cases[] = {
        {"", "2: 1", true, true, {VK_F1, 'W', 'F', 'M', 'P', 'S', VK_F9}},
        {"", "2: 2", false, false, {VK_F1, 'M', 'P', 'S'}},
        {"/w", "2: 1", true, false, {VK_F1, 'W', 'M', 'P'}},
        {"/w", "2: 2", false, true, {VK_F1, 'M', 'P', VK_F9}},
    };
    const std::map<std::string, std::map<uint32_t, std::string>> descriptions = {
        {"en",
         {{VK_F1, "- Help"},
          {'W', "- Widescreen emulation"},
          {'F', "- Show FPS"},
          {'M', "- Mute"},
          {'P', "- Take a screenshot to Pictures"},
          {'S', "- Open settings"},
          {VK_F9, "- Start/stop video recording"}}},
        {"de",
         {{VK_F1, "- Hilfe"},
          {'W', "- Breitbild-Emulation"},
          {'F', "- FPS anzeigen"},
          {'M', "- Stummschalten"},
          {'P', "- Bildschirmfoto in \"Bilder\" speichern"},
          {'S', "- Einstellungen öffnen"},
          {VK_F9, "- Videoaufnahme starten/beenden"}}},
        {"fr",
         {{VK_F1, "- Aide"},
          {'W', "- Émulation d'écran large"},
          {'F', "- Afficher les FPS"},
          {'M', "- Couper le son"},
          {'P', "- Enregistrer une capture d'écran dans Images"},
          {'S', "- Ouvrir les paramètres"},
          {VK_F9, "- Démarrer/arrêter l'enregistrement vidéo"}}},
        {"ru",
         {{VK_F1, "- Справка"},
          {'W', "- Эмуляция широкого экрана"},
          {'F', "- Показать FPS"},
          {'M', "- Выключить звук"},
          {'P', "- Сохранить снимок экрана в \"Изображения\""},
          {'S', "- Открыть настройки"},
          {VK_F9, "- Начать/остановить запись видео"}}},
    };
    // The table hands texts out in the language's code page.
    const std::map<std::string, unsigned> codePages = {{"en", 1252}, {"de", 1252}, {"fr", 1252}, {"ru", 1251}};
    const std::map<uint32_t, std::string> labels = {{VK_F1, "F1"}, {'W', "W"}, {'F', "F"},   {'M', "M"},
                                                    {'P', "P"},    {'S', "S"}, {VK_F9, "F9"}};
    for (const auto& [language, texts] : descriptions) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(language + " '" + c.commandLine + "' " + c.aspect + (c.fpsSwitch ? " fps" : "") +
                         (c.recordingSwitch ? " recording" : ""));
            TearDown();
            SetUp();
            WriteSetting("Language", "3: " + language);
            WriteSetting("MonitorAspectRatio", c.aspect);
            WriteMakerSwitch("EnableShowFPS", c.fpsSwitch ? "1" : "0");
            // Any value other than "1" leaves recording off here.
            WriteMakerSwitch("EnableVideoRecording", c.recordingSwitch ? "1" : "10");
            MakeRunningApp(c.commandLine);
            ASSERT_EQ(CommandKeys(), c.keys);
            for (const TCommandInfo& command : m_app->m_Commands) {
                EXPECT_EQ(command.message, UINT(WM_KEYDOWN));
                // Each command's argument is its own key code.
                EXPECT_EQ(command.argument, int32_t(command.key));
                EXPECT_EQ(command.keyLabel, labels.at(command.key));
                EXPECT_EQ(command.description, Utf8ToCodepage(texts.at(command.key).c_str(), codePages.at(language)));
            }
        }
    }
}

TEST_F(ScreensaverInputTest, KeysAndButtonsEndTheScreensaverUnlessACommandOrTheLoadingTakesThem)
{
    struct SCase {
        const char* name;
        UINT message;
        WPARAM key;
        bool ctrl = false;
        bool firstFrame = true;
        bool tuningPanel = false;
        bool recording = false;
        bool closes = false;
        bool help = false;
    };
    // Fields left out take their defaults: first frame drawn, no panel, no recording, not closing,
    // no help.
    const SCase cases[] = {
        {"F1 shows the help", WM_KEYDOWN, VK_F1, false, true, false, false, false, true},
        {"Ctrl+F1 closes", WM_KEYDOWN, VK_F1, true, true, false, false, true, false},
        {"Ctrl+M closes", WM_KEYDOWN, 'M', true, true, false, false, true},
        {"M mutes", WM_KEYDOWN, 'M'},
        {"W toggles the emulation", WM_KEYDOWN, 'W'},
        {"W with the tuning panel on closes", WM_KEYDOWN, 'W', false, true, true, false, true},
        {"F without the switch closes", WM_KEYDOWN, 'F', false, true, false, false, true},
        {"F9 unlisted closes", WM_KEYDOWN, VK_F9, false, true, false, false, true},
        {"F9 listed is taken", WM_KEYDOWN, VK_F9, false, true, false, true, false},
        {"Print Screen never closes", WM_KEYDOWN, VK_SNAPSHOT},
        {"any other key closes", WM_KEYDOWN, 'A', false, true, false, false, true},
        {"a left click closes", WM_LBUTTONDOWN, MK_LBUTTON, false, true, false, false, true},
        {"a middle click closes", WM_MBUTTONDOWN, MK_MBUTTON, false, true, false, false, true},
        {"a key while loading does nothing", WM_KEYDOWN, 'A', false, false},
        {"a right click while loading does nothing", WM_RBUTTONDOWN, MK_RBUTTON, false, false},
        {"a key up is no input", WM_KEYUP, 'A'},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WriteMakerSwitch("EnableVideoRecording", c.recording ? "1" : "0");
        CTestScreensaver& app = MakeRunningApp();
        // A first frame not yet drawn stands for loading, when keys and clicks do nothing.
        app.m_bFirstFrameRendered = c.firstFrame;
        // Any non-zero value counts as the panel being on, and then W is not taken as a command.
        app.m_Tuning.GetValueRef("Tuning.EnableDraw") = c.tuningPanel ? 0.5f : 0.0f;
        Platform::SetKeyDown(VK_RCONTROL, c.ctrl);
        const bool emulation = app.m_bWidescreenEmulation;
        EXPECT_EQ(Closes(c.message, c.key), c.closes);
        // Only the F1 case puts help texts on the screen.
        EXPECT_EQ(CScreenMessageList::GetInstance().Entries().empty(), !c.help);
        EXPECT_FALSE(app.m_bOpenSettingsAfterExit);
        // Only a plain W with the panel off toggles the emulation.
        EXPECT_EQ(app.m_bWidescreenEmulation != emulation, !c.ctrl && c.key == 'W' && !c.tuningPanel);
    }
}

TEST_F(ScreensaverInputTest, SClosesAndAsksForTheSettingsAfterwardsOnlyOutsideWallpaperMode)
{
    CTestScreensaver& app = MakeRunningApp();
    // S ends the screensaver and asks for the settings and a device reset on exit.
    EXPECT_TRUE(Closes(WM_KEYDOWN, 'S'));
    EXPECT_TRUE(app.m_bOpenSettingsAfterExit);
    EXPECT_TRUE(app.m_bResetDeviceOnExit);

    // In wallpaper mode keys are no input of the screensaver at all.
    TearDown();
    SetUp();
    CTestScreensaver& wallpaper = MakeRunningApp("/w");
    // In wallpaper mode no key closes, S included.
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'S'));
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'A'));
    EXPECT_FALSE(wallpaper.m_bOpenSettingsAfterExit);
}

TEST_F(ScreensaverInputTest, FTogglesTheFrameRateAndMarksItForSaving)
{
    WriteMakerSwitch("EnableShowFPS", "1");
    CTestScreensaver& app = MakeRunningApp();
    ASSERT_FALSE(app.m_bFPSCommandOff);
    // m_bShowFPS holds 0 or 1, so 1 - before is the toggled value.
    const int before = app.m_bShowFPS;
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'F'));
    EXPECT_EQ(app.m_bShowFPS, 1 - before);
    EXPECT_TRUE(app.m_bShowFPSChanged);
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'F'));
    EXPECT_EQ(app.m_bShowFPS, before);
}

TEST_F(ScreensaverInputTest, WGivesEveryCameraThePictureAspect)
{
    WriteSetting("MonitorAspectRatio", "2: 1");
    CTestScreensaver& app = MakeRunningApp();
    Scene& scene = MakeScene();
    ASSERT_TRUE(scene.AddObject(new Camera("Camera01")));
    ASSERT_TRUE(scene.AddObject(new Camera("Camera02")));
    const bool before = app.m_bWidescreenEmulation;
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'W'));
    EXPECT_NE(app.m_bWidescreenEmulation, before);
    EXPECT_TRUE(app.m_bWidescreenChanged);
    // The picture aspect is the emulated one with emulation on and the monitor's otherwise, and
    // every camera in the scene receives it.
    const float expected = app.m_bWidescreenEmulation ? app.m_fEmulatedAspect : app.GetMonitorAspectRatio();
    EXPECT_FLOAT_EQ(app.m_fPictureAspect, expected);
    EXPECT_FLOAT_EQ(scene.FindCamera("Camera01")->GetAspect(), expected);
    EXPECT_FLOAT_EQ(scene.FindCamera("Camera02")->GetAspect(), expected);
}

TEST_F(ScreensaverInputTest, CameraKeysGoToTheFreeFlightCameraOnlyWhileItIsCurrent)
{
    CTestScreensaver& app = MakeRunningApp();
    Scene& scene = MakeScene();
    auto* shot = new Camera("Camera01");
    ASSERT_TRUE(scene.AddObject(shot));
    // A stack object; it is made no longer current before it goes out of scope.
    CTestControlledCamera freeFlight;
    ASSERT_TRUE(freeFlight.IsCameraKey(VK_LEFT));
    ASSERT_FALSE(freeFlight.IsCameraKey('Q'));

    scene.SetCurrentCamera(&freeFlight);
    // A camera key is taken while the free-flight camera is current; any other key still closes.
    EXPECT_FALSE(Closes(WM_KEYDOWN, VK_LEFT));
    EXPECT_TRUE(Closes(WM_KEYDOWN, 'Q'));
    scene.SetCurrentCamera(shot);
    // With a fixed camera current, a camera key ends the screensaver like any other key.
    EXPECT_TRUE(Closes(WM_KEYDOWN, VK_LEFT));
    scene.SetCurrentCamera(nullptr);
    (void)app;
}

TEST_F(ScreensaverInputTest, AMoveOfOnePixelClosesOnlyWhenMouseMovesAreToEndIt)
{
    struct SCase {
        const char* setting;  // null: the default
        bool firstFrame;
        bool wallpaper;
        bool closes;
    };
    // Without the setting a move does not close, like "2: 1"; only "2: 0" closes, and only after
    // the first frame and outside wallpaper mode.
    const SCase cases[] = {
        // The default first: the registry stays from case to case.
        {nullptr, true, false, false}, {"2: 0", true, false, true}, {"2: 1", true, false, false},
        {"2: 0", false, false, false}, {"2: 0", true, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "default") + (c.firstFrame ? " drawn" : " loading") +
                     (c.wallpaper ? " wallpaper" : ""));
        TearDown();
        SetUp();
        if (c.setting != nullptr)
            WriteSetting("DisableOnMouseActivate", c.setting);
        CTestScreensaver& app = MakeRunningApp(c.wallpaper ? "/w" : "");
        app.m_bFirstFrameRendered = c.firstFrame;
        // The first move records the position and a move to the same spot does not close; one
        // pixel off it does.
        EXPECT_FALSE(Closes(WM_MOUSEMOVE, 0, MAKELONG(200, 100)));
        EXPECT_FALSE(Closes(WM_MOUSEMOVE, 0, MAKELONG(200, 100)));
        EXPECT_EQ(Closes(WM_MOUSEMOVE, 0, MAKELONG(201, 100)), c.closes);
        // The first position is recorded only when moves can end the screensaver; otherwise it
        // stays -1.
        EXPECT_EQ(app.m_nFirstMouseX, c.closes ? 200 : -1);
    }
}

TEST_F(ScreensaverInputTest, LosingActivationClosesOutsideTheActiveWallpaper)
{
    CTestScreensaver& app = MakeRunningApp();
    // Gaining activation never closes; losing it does, unless the wallpaper is active.
    EXPECT_FALSE(Closes(WM_ACTIVATEAPP, TRUE));
    EXPECT_TRUE(Closes(WM_ACTIVATEAPP, FALSE));

    TearDown();
    SetUp();
    CTestScreensaver& wallpaper = MakeRunningApp("/w");
    wallpaper.m_bWallpaperActive = true;
    EXPECT_FALSE(Closes(WM_ACTIVATEAPP, FALSE));
    wallpaper.m_bWallpaperActive = false;
    EXPECT_TRUE(Closes(WM_ACTIVATEAPP, FALSE));
    (void)app;
}

TEST_F(ScreensaverInputTest, TheSystemMayNeitherCloseNorReplaceTheScreensaver)
{
    CTestScreensaver& app = MakeRunningApp();
    // Closing and replacing by the system are swallowed with 0, the cursor request is answered
    // TRUE, and nothing is queued.
    EXPECT_EQ(app.HandleWindowMessage(nullptr, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(app.HandleWindowMessage(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(app.HandleWindowMessage(nullptr, WM_SETCURSOR, 0, 0), TRUE);
    EXPECT_FALSE(DrainQueue());
    // Without a device nothing of the screensaver's own handling runs.
    app.m_pd3dDevice = nullptr;
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'A'));
    app.m_pd3dDevice = m_device;
}

TEST_F(ScreensaverInputTest, AFailedScreenshotIsLoggedAndShownAndTheClockRunsOn)
{
    CTestScreensaver& app = MakeRunningApp();
    CCountingTimer timer;
    CTimer* const globalTimer = app.m_pGlobalTimer;
    // Swapped in to count pauses and resumes; the real timer is put back at the end.
    app.m_pGlobalTimer = &timer;
    TestSupport::LogWatch log;
    CScreenMessageList::GetInstance().Entries().clear();
    // The pictures folder cannot be made: a file stands where it would go.
    m_Folder.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + m_Folder.File("blocked/Pictures") + "\"\n");
    m_Folder.Write("blocked", "a file");
    const TestSupport::ScopedEnv config("XDG_CONFIG_HOME", m_Folder.File("config").c_str());
    EXPECT_FALSE(Closes(WM_KEYDOWN, 'P'));
    EXPECT_NE(log.Text().find("Screenshot failed: "), std::string::npos) << log.Text();
    const std::vector<CScreenMessageList::TEntry>& shown = CScreenMessageList::GetInstance().Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The screenshot could not be saved.");
    // The clock is paused once for the screenshot and resumed once even though it failed.
    EXPECT_EQ(timer.pauses, 1);
    EXPECT_EQ(timer.resumes, 1);
    EXPECT_FALSE(timer.paused);
    app.m_pGlobalTimer = globalTimer;
}

TEST_F(ScreensaverInputTest, TheReloadMessageReadsTheSettingsAgain)
{
    CTestScreensaver& app = MakeRunningApp();
    // The message the application treats as a request to reload its settings.
    app.m_uReloadMessage = RegisterWindowMessageA("VantorelReloadRegInfoMessage");
    EXPECT_EQ(app.GetIntSetting("DisableOnMouseActivate"), 1);
    WriteSetting("DisableOnMouseActivate", "2: 0");
    // Another user message leaves the cached settings alone.
    app.HandleWindowMessage(nullptr, WM_USER + 1, 0, 0);
    EXPECT_EQ(app.GetIntSetting("DisableOnMouseActivate"), 1);
    app.HandleWindowMessage(nullptr, app.m_uReloadMessage, 0, 0);
    EXPECT_EQ(app.GetIntSetting("DisableOnMouseActivate"), 0);
}

// The message lasts 0.4 with ramps of 0.25, so the ramps overlap: at age 0.1 alpha is 0.8 x 0.4 =
// 0.32, at 0.2 both ramps multiply to 0.8 x 0.8 x 0.8 = 0.512, at 0.3 only the 0.1 left of the
// fade-out counts.
TEST(ScreenMessageList, MessagesFadeInAndOutOverlappingInShortOnes)
{
    CScreenMessageList& list = CScreenMessageList::GetInstance();
    list.Entries().clear();
    list.Clock().SetTime(10.0f);
    list.Add("Text", 5.0f, 6.0f, D3DXCOLOR(1, 1, 1, 0.8f), 1.0f, 0.0f, 0.4f);
    CachedText text;
    // Age 0.1: only the fade-in; 0.2: both ramps; 0.3: only the fade-out.
    const std::pair<float, float> cases[] = {
        {0.1f, 0.8f * 0.1f / 0.25f},
        {0.2f, 0.8f * (0.2f / 0.25f) * (0.2f / 0.25f)},
        {0.3f, 0.8f * 0.1f / 0.25f},
    };
    for (const auto& [age, alpha] : cases) {
        list.Clock().SetTime(10.0f + age);
        EXPECT_EQ(list.Draw(text), 1u) << age;
        // The stored alpha is on the 0 to 255 scale, 0.32 giving 81.
        EXPECT_NEAR(list.Entries()[0].alpha, int(alpha * 255.0f), 1) << age;
    }
    // Three draws, each adding a shadow and the text.
    EXPECT_EQ(text.GetItemCount(), 6u);  // the shadow and the text, each time
    // Past its duration it goes at the next drawing.
    list.Clock().SetTime(10.5f);
    // At age 0.5 the entry is gone: nothing is drawn and no items are added.
    EXPECT_EQ(list.Draw(text), 0u);
    EXPECT_EQ(text.GetItemCount(), 6u);
}

}  // namespace
}  // namespace ScreensaverTests

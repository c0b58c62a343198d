// The message loop and the frame step on the headless OpenGL device, timed by a fake clock.
#include "AppFixture.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/D3DX/ImageFile.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace AppTests {
namespace {

class FrameLoop : public AppTest {
protected:
    // Create on the headless OpenGL device, on one virtual monitor of that refresh rate.
    CTestApp& CreateApp(DWORD refreshRate = 50)
    {
        Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, refreshRate, "Virtual"}});
        UseOpenGL();
        CTestApp& app = MakeApp();
        if (FAILED(app.Create(nullptr)) || app.m_pd3dDevice == nullptr)
            ADD_FAILURE() << "no headless device";
        return app;
    }
    void TearDown() override
    {
        if (m_app != nullptr)
            m_app->ReleaseAtExit();
        AppTest::TearDown();
    }
    // The colour of one pixel of the back buffer, as 0xAARRGGBB.
    DWORD BackBufferPixel(IDirect3DDevice9* device, UINT x, UINT y)
    {
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        device->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        const DWORD pixel = static_cast<const DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x];
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixel;
    }
};

TEST_F(FrameLoop, CreationMakesAWindowedDeviceOfTheWindowsSize)
{
    CTestApp& app = CreateApp();
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bRendering);
    EXPECT_TRUE(app.m_d3dpp.Windowed);
    EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 400u);
    EXPECT_EQ(app.m_d3dpp.BackBufferHeight, 300u);
    EXPECT_EQ(app.m_d3dpp.PresentationInterval, DWORD(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(app.m_d3dsdBackBuffer.Width, 400u);
    EXPECT_FLOAT_EQ(app.m_fScaleX, 400.0f / 1024.0f);
    EXPECT_EQ(app.m_fFrameLimit, 25.0f);
    EXPECT_EQ(CDeviceStateManager::GetInstance()->GetDevice(), app.m_pd3dDevice);
    // Without a shader translator the device has no vertex shaders, so vertices are processed in software.
    // The headless adapter shows the display layer's virtual monitor and takes its name.
    EXPECT_NE(Log().find("Using device: HAL (sw vp): OpenGL on Virtual"), std::string::npos);
    EXPECT_NE(Log().find("Monitor 0 found. l: 0 r: 1920 t: 0 b: 1080 50 Hz"), std::string::npos);
    EXPECT_NE(Log().find("NumberOfAdaptersInGroup = 1"), std::string::npos);
}

TEST_F(FrameLoop, FramesArePresentedAtTheLimitUntilTheWindowCloses)
{
    CTestApp& app = CreateApp(60);
    ASSERT_EQ(app.m_fFrameLimit, 30.0f);
    const uint64_t start = m_clock->Milliseconds();
    app.m_onUpdate = [&] {
        if (m_clock->Milliseconds() - start >= 10'000)
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
        return S_OK;
    };
    EXPECT_EQ(app.RunMessageLoop(), 0);
    // Ten seconds at 30 frames per second; the loop never spins without sleeping.
    EXPECT_NEAR(app.m_renders, 300, 2);
    EXPECT_EQ(app.m_updates, app.m_renders);
    EXPECT_NEAR(app.m_fFPS, 30.0f, 0.5f);
    EXPECT_GE(m_clock->SleptMilliseconds(), 9'000u);
    // WM_CLOSE ran the clean-up and destroyed the window.
    EXPECT_EQ(app.m_finalCleanups, 1);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_FALSE(app.m_bReady);
    EXPECT_FALSE(IsWindow(app.m_Monitors[0].window));
    EXPECT_NE(Log().find("FinalCleanup"), std::string::npos);
}

TEST_F(FrameLoop, TheLimiterCarriesTheOvershootButNeverCatchesUp)
{
    CTestApp& app = MakeApp();
    app.m_fFrameLimit = 25.0f;  // 40 ms a frame
    m_clock->Advance(40);
    EXPECT_TRUE(app.IsFrameDue());
    // 10 ms late: the next frame comes 10 ms early (the checks keep a millisecond off the exact edges).
    m_clock->Advance(50);
    EXPECT_TRUE(app.IsFrameDue());
    m_clock->Advance(29);
    EXPECT_FALSE(app.IsFrameDue());
    m_clock->Advance(2);
    EXPECT_TRUE(app.IsFrameDue());
    // 100 ms late: one frame, and the next after the 20 ms left of the period, not at once.
    m_clock->Advance(139);
    EXPECT_TRUE(app.IsFrameDue());
    EXPECT_FALSE(app.IsFrameDue());
    m_clock->Advance(19);
    EXPECT_FALSE(app.IsFrameDue());
    m_clock->Advance(2);
    EXPECT_TRUE(app.IsFrameDue());
}

TEST_F(FrameLoop, ALostDeviceStopsFramesAndTheSceneClockUntilItIsReset)
{
    CTestApp& app = CreateApp();
    app.m_onRestore = [&] {
        // What the device objects of the application do: reset the device, then let the clock run again.
        if (!CDeviceStateManager::GetInstance()->ResetDevice(app.m_pPresentParams))
            return E_FAIL;
        app.m_pGlobalTimer->Resume();
        return S_OK;
    };
    for (int i = 0; i < 3; ++i) {
        m_clock->Advance(40);
        ASSERT_EQ(app.AdvanceFrame(), S_OK);
    }
    const double sceneTime = app.m_pGlobalTimer->GetTime();
    EXPECT_NEAR(sceneTime, 0.08, 1e-6);  // the first frame only starts the clock

    ASSERT_TRUE(Platform::GL::SimulateDeviceLost(app.m_pd3dDevice, false));
    for (int i = 0; i < 10; ++i) {
        m_clock->Advance(1000);
        EXPECT_EQ(app.AdvanceFrame(), S_OK);
    }
    EXPECT_EQ(app.m_updates, 3);
    EXPECT_EQ(app.m_restores, 0);
    EXPECT_DOUBLE_EQ(app.m_pGlobalTimer->GetTime(), sceneTime);

    ASSERT_TRUE(Platform::GL::SimulateDeviceLost(app.m_pd3dDevice, true));
    EXPECT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_EQ(app.m_restores, 1);
    EXPECT_EQ(app.m_updates, 3);
    m_clock->Advance(40);
    EXPECT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_EQ(app.m_updates, 4);
    // Scene time goes on from where it stopped: eleven seconds of loss do not count.
    EXPECT_NEAR(app.m_pGlobalTimer->GetTime(), sceneTime + 0.04, 1e-6);
}

TEST_F(FrameLoop, AFailingFrameClosesTheWindow)
{
    CTestApp& app = CreateApp();
    app.m_onRender = [] { return E_FAIL; };
    EXPECT_EQ(app.RunMessageLoop(), 0);
    EXPECT_EQ(app.m_renders, 1);
    EXPECT_EQ(app.m_finalCleanups, 1);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_FALSE(app.m_bRendering);
}

TEST_F(FrameLoop, TheCoverHidesTheSceneByItsVisibility)
{
    CTestApp& app = CreateApp();
    IDirect3DDevice9* device = app.m_pd3dDevice;
    DWORD sceneColour = 0xFFFFFFFF;
    app.m_onRender = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, sceneColour, 1.0f, 0);
        return S_OK;
    };
    // Half visible: black over white at alpha 0.5 (128 once packed).
    app.m_fSceneVisibility = 0.5f;
    ASSERT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_NEAR(int(BackBufferPixel(device, 200, 150) & 0xFF), 127, 1);
    app.m_fSceneVisibility = 0.0f;
    ASSERT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_EQ(BackBufferPixel(device, 10, 10) & 0xFFFFFF, 0u);

    // A white splash picture over a black scene, at alpha 0.5 x 255 truncated to 127.
    auto* splash = new CRenderToTexture();
    ASSERT_EQ(splash->Init(device, false, 64, 64, D3DFMT_A8R8G8B8, nullptr), S_OK);
    splash->SetClearColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_EQ(splash->BeginRender(true), S_OK);
    splash->EndRender();
    app.m_pSplashTarget = splash;
    sceneColour = 0xFF000000;
    app.m_fSceneVisibility = 0.5f;
    ASSERT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_NEAR(int(BackBufferPixel(device, 200, 150) & 0xFF), 127, 1);

    // From 254/255 on the scene shows alone and the splash picture is gone.
    app.m_fSceneVisibility = 254.0f / 255.0f;
    ASSERT_EQ(app.AdvanceFrame(), S_OK);
    EXPECT_EQ(app.m_pSplashTarget, nullptr);
    EXPECT_EQ(BackBufferPixel(device, 200, 150) & 0xFFFFFF, 0u);
    EXPECT_NE(Log().find("Deleting splash screen"), std::string::npos);
}

TEST_F(FrameLoop, AGroupDeviceCopiesTheFrameToTheOtherMonitor)
{
    TestSupport::ScopedEnv monitors("QUILLMERE_HEADLESS_MONITORS", "2");
    UseOpenGL();
    CTestApp& app = MakeApp();
    app.m_bMultiMonitor = TRUE;
    app.m_onPrepare = [&] {
        app.m_bWindowed = FALSE;
        return S_OK;
    };
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bMultiMonitor);
    EXPECT_EQ(app.m_d3dCaps.NumberOfAdaptersInGroup, 2u);
    EXPECT_FALSE(app.m_bVSync);
    // One depth buffer of the current monitor's size for the whole group.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC desc{};
    depth->GetDesc(&desc);
    depth->Release();
    EXPECT_EQ(desc.Width, 1920u);
    EXPECT_EQ(desc.Height, 1080u);

    app.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(app.CopyToSwapChains(), D3D_OK);
    IDirect3DSwapChain9* other = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->GetSwapChain(1, &other), D3D_OK);
    IDirect3DSurface9* otherBack = nullptr;
    other->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &otherBack);
    other->Release();
    otherBack->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    app.m_pd3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr);
    app.m_pd3dDevice->GetRenderTargetData(otherBack, copy);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // The other chain has its adapter's current mode, the first of its table (640 x 480 in 16 bits).
    EXPECT_EQ(desc.Width, 640u);
    ASSERT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(static_cast<const WORD*>(locked.pBits)[0], 0xF800u);
    copy->UnlockRect();
    copy->Release();
    otherBack->Release();
}

TEST_F(FrameLoop, TestingModeAdvancesTheFramesOfItsSeriesAndCleansUp)
{
    const int mode = GetTimerMode();
    Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
    UseOpenGL();
    CTestApp& app = MakeApp("/TESTINGMODE=3,10,5");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    // The pictures go to the working folder.
    TestSupport::TempFolder pictures("testing-mode");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(pictures.Path());
    const INT exitCode = app.RunMessageLoop();
    std::filesystem::current_path(previous);
    EXPECT_EQ(exitCode, 0);
    for (const char* name : {"Undefined01.jpg", "Undefined02.jpg", "Undefined03.jpg"})
        EXPECT_TRUE(std::filesystem::exists(pictures.File(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(pictures.File("Undefined04.jpg")));
    // 10 s, then twice 5 s, of 25 frames of 0.04 s.
    EXPECT_EQ(app.m_renders, 500);
    EXPECT_NEAR(GetGlobalTimer()->GetTime(), 20.0, 1e-3);
    EXPECT_EQ(app.m_finalCleanups, 1);
    SetTimerMode(mode);
}

TEST_F(FrameLoop, QuitDuringTestingModeEndsWithOne)
{
    const int mode = GetTimerMode();
    Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
    UseOpenGL();
    CTestApp& app = MakeApp("/TESTINGMODE=2,1,1");
    ASSERT_EQ(app.Create(nullptr), S_OK);
    app.m_onUpdate = [&] {
        if (app.m_updates == 10)
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
        return S_OK;
    };
    EXPECT_EQ(app.RunMessageLoop(), 1);
    EXPECT_EQ(app.m_renders, 10);
    SetTimerMode(mode);
}

// A run of testing mode over pictures saved in their own folder (the working folder of the run).
class TestingMode : public FrameLoop {
protected:
    CTestApp& CreateTestingApp(const std::string& commandLine)
    {
        Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
        UseOpenGL();
        CTestApp& app = MakeApp(commandLine);
        EXPECT_EQ(app.Create(nullptr), S_OK);
        // Every run starts its scene clock at zero, as a new process does.
        GetGlobalTimer()->SetTime(0.0f);
        return app;
    }
    static INT RunIn(CTestApp& app, const TestSupport::TempFolder& folder)
    {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        const INT exitCode = app.RunMessageLoop();
        std::filesystem::current_path(previous);
        return exitCode;
    }
    // A frame that depends on its scene time only: a clear colour from the frame number and a white square.
    static void DrawTimedFrames(CTestApp& app)
    {
        app.m_onRender = [&app] {
            const auto frame = DWORD(GetGlobalTimer()->GetTime() * 25.0 + 0.5);
            app.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(frame % 256, 0x40, 0xC0), 1.0f, 0);
            const D3DRECT square{100, 100, 200, 200};
            app.m_pd3dDevice->Clear(1, &square, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
            return S_OK;
        };
    }
    static Platform::SImageFile Decode(const std::string& file)
    {
        const std::string bytes = TestSupport::ReadFile(file);
        Platform::SImageFile image;
        EXPECT_EQ(Platform::DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image), S_OK)
            << file;
        return image;
    }
    static DWORD Pixel(const Platform::SImageFile& image, UINT x, UINT y)
    {
        const Platform::SImageSurface& surface = image.Surface(0, 0);
        DWORD pixel = 0;
        std::memcpy(&pixel, surface.bytes.data() + y * surface.pitch + x * 4, 4);
        return pixel;
    }

    // Equal colours up to the losses of JPEG.
    static bool Near(DWORD a, DWORD b)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
                return false;
        }
        return true;
    }

    int m_timerMode = GetTimerMode();
    void TearDown() override
    {
        FrameLoop::TearDown();
        SetTimerMode(m_timerMode);
    }
};

TEST_F(TestingMode, EachPictureIsTakenAfterItsFramesAndShowsTheLastOne)
{
    CTestApp& app = CreateTestingApp("/TESTINGMODE=3,10,5");
    TestSupport::TempFolder pictures("testing-mode-frames");
    DrawTimedFrames(app);
    // How many pictures were there when each frame was rendered.
    std::vector<int> picturesBefore;
    const auto draw = app.m_onRender;
    app.m_onRender = [&] {
        int count = 0;
        for (const char* name : {"Undefined01.jpg", "Undefined02.jpg", "Undefined03.jpg"})
            count += std::filesystem::exists(pictures.File(name)) ? 1 : 0;
        picturesBefore.push_back(count);
        return draw();
    };
    ASSERT_EQ(RunIn(app, pictures), 0);
    ASSERT_EQ(picturesBefore.size(), 500u);
    for (size_t frame = 0; frame < picturesBefore.size(); ++frame) {
        const int expected = frame < 250 ? 0 : frame < 375 ? 1 : 2;
        ASSERT_EQ(picturesBefore[frame], expected) << "frame " << frame + 1;
    }
    const Platform::SImageFile first = Decode(pictures.File("Undefined01.jpg"));
    EXPECT_EQ(first.info.Width, 1920u);
    EXPECT_EQ(first.info.Height, 1080u);
    // Picture 1 shows frame 250 (a red of 250), picture 3 frame 500 (a red of 244), each with its white square.
    const std::pair<const char*, DWORD> shown[] = {{"Undefined01.jpg", D3DCOLOR_XRGB(250, 0x40, 0xC0)},
                                                   {"Undefined03.jpg", D3DCOLOR_XRGB(244, 0x40, 0xC0)}};
    for (const auto& [name, clear] : shown) {
        const Platform::SImageFile picture = Decode(pictures.File(name));
        EXPECT_PRED2(Near, Pixel(picture, 50, 50), clear) << name;
        EXPECT_PRED2(Near, Pixel(picture, 350, 250), clear) << name;
        EXPECT_PRED2(Near, Pixel(picture, 150, 150), 0xFFFFFFFFu) << name;
    }
}

TEST_F(TestingMode, ACountOfZeroOnlyCleansUpAndADelayOfZeroTakesAPictureAtOnce)
{
    struct Case {
        const char* commandLine;
        int renders;
        std::vector<const char*> pictures;
    };
    const Case cases[] = {
        {"/TESTINGMODE=0,10,5", 0, {}},
        {"/TESTINGMODE=1,0,5", 0, {"Undefined01.jpg"}},
        {"/TESTINGMODE=2,0,1", 25, {"Undefined01.jpg", "Undefined02.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        CTestApp& app = CreateTestingApp(c.commandLine);
        TestSupport::TempFolder pictures("testing-mode-edges");
        EXPECT_EQ(RunIn(app, pictures), 0);
        EXPECT_EQ(app.m_renders, c.renders);
        EXPECT_EQ(app.m_finalCleanups, 1);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pictures.Path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, c.pictures.size());
        for (const char* name : c.pictures)
            EXPECT_TRUE(std::filesystem::exists(pictures.File(name))) << name;
        app.ReleaseAtExit();
        m_app.reset();
    }
}

TEST_F(TestingMode, TwoRunsOfTheSameCommandLineGiveTheSamePictures)
{
    std::vector<std::vector<uint8_t>> runs[2];
    for (auto& pixels : runs) {
        CTestApp& app = CreateTestingApp("/TESTINGMODE=2,1,1");
        DrawTimedFrames(app);
        TestSupport::TempFolder pictures("testing-mode-repeat");
        ASSERT_EQ(RunIn(app, pictures), 0);
        for (const char* name : {"Undefined01.jpg", "Undefined02.jpg"})
            pixels.push_back(Decode(pictures.File(name)).Surface(0, 0).bytes);
        app.ReleaseAtExit();
        m_app.reset();
    }
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_FALSE(runs[0][0].empty());
    EXPECT_TRUE(runs[0] == runs[1]);
    // The two pictures of a run show different frames.
    EXPECT_FALSE(runs[0][0] == runs[0][1]);
}

TEST_F(TestingMode, APictureThatCannotBeSavedIsSaidTheSeriesGoesOnAndTheRunFails)
{
    CTestApp& app = CreateTestingApp("/TESTINGMODE=2,0,1");
    TestSupport::TempFolder pictures("testing-mode-failure");
    // A folder in the place of the first picture keeps its file from being created.
    std::filesystem::create_directory(pictures.File("Undefined01.jpg"));
    EXPECT_EQ(RunIn(app, pictures), 1);
    EXPECT_NE(Log().find("Testing mode: the picture Undefined01.jpg could not be saved in the folder " +
                         pictures.Path() +
                         " (Function \"Screenshot\": The file \"Undefined01.jpg\" could not be created.)\n"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(std::filesystem::is_regular_file(pictures.File("Undefined02.jpg")));
    EXPECT_EQ(app.m_finalCleanups, 1);
}
}  // namespace
}  // namespace AppTests

// The tables of adapters, modes and monitors, the main window on the chosen monitor, and the device with
// its fallbacks, on the recording Direct3D object.
#include "AppFixture.h"

#include <cstdio>
#include <cstdlib>

#include "Diagnostics/CrashHandler.h"
#include "Support/Recording/RecordingDevice.h"

namespace AppTests {
namespace {

// The recording Direct3D object whose CreateDevice answers from a script (then succeeds) and keeps the
// parameters of every attempt and, when asked, a reference to every device it makes.
class CScriptedDirect3D : public Platform::CRecordingDirect3D {
public:
    // Each call is recorded before the script is read, so failed attempts are counted too. Script
    // entry n answers call n; calls past the script, or with a success entry, go to the recording
    // object.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override
    {
        m_attempts.push_back(*parameters);
        m_behaviors.push_back(behavior);
        if (m_script.size() >= m_attempts.size() && FAILED(m_script[m_attempts.size() - 1])) {
            *device = nullptr;
            return m_script[m_attempts.size() - 1];
        }
        const HRESULT result = CRecordingDirect3D::CreateDevice(adapter, type, focus, behavior, parameters, device);
        // Kept devices let a test inspect a device after the application has let go of it.
        if (SUCCEEDED(result) && m_keepDevices)
            m_devices.push_back(
                TComRef<Platform::CRecordingDevice>::Share(static_cast<Platform::CRecordingDevice*>(*device)));
        return result;
    }
    std::vector<HRESULT> m_script;
    std::vector<D3DPRESENT_PARAMETERS> m_attempts;
    std::vector<DWORD> m_behaviors;
    bool m_keepDevices = false;
    std::vector<TComRef<Platform::CRecordingDevice>> m_devices;
};

// The fields follow D3DDISPLAYMODE order: width, height, refresh rate (60 Hz for every test mode)
// and format.
D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format)
{
    return {width, height, 60, format};
}

class AdapterTables : public AppTest {
protected:
    // A fresh application with the scripted Direct3D object in place of Direct3DCreate9's.
    CTestApp& AppWithDirect3D()
    {
        CTestApp& app = MakeApp();
        m_direct3d = new CScriptedDirect3D();
        // Swapping the object before any enumeration sends every later Direct3D call to the
        // script; m_direct3d is only the test's pointer to it.
        app.m_pD3D = m_direct3d;
        return app;
    }
    // Tests that stop before clean-up leave the application holding the scripted object.
    void TearDown() override
    {
        // Releasing here covers tests that end with the application still holding the object.
        if (m_app && m_app->m_pD3D) {
            m_app->m_pD3D->Release();
            m_app->m_pD3D = nullptr;
        }
        AppTest::TearDown();
    }
    void NameAdapters()
    {
        for (size_t i = 0; i < m_direct3d->Adapters().size(); ++i)
            std::snprintf(m_direct3d->Adapters()[i].identifier.DeviceName, 32, "\\\\.\\DISPLAY%zu", i + 1);
    }
    CScriptedDirect3D* m_direct3d = nullptr;
};

TEST_F(AdapterTables, ModesAreFilteredMadeDistinctAndSorted)
{
    CTestApp& app = AppWithDirect3D();
    // Nine modes go in. 320x240 and 640x400 are too small, the second 800x600 X8R8G8B8 is a
    // duplicate, and the rest come out sorted by width, then height, then 16-bit before 32-bit.
    m_direct3d->Adapters()[0].modes = {
        Mode(800, 600, D3DFMT_X8R8G8B8), Mode(320, 240, D3DFMT_X8R8G8B8), Mode(640, 400, D3DFMT_R5G6B5),
        Mode(800, 600, D3DFMT_R5G6B5),   Mode(640, 480, D3DFMT_X8R8G8B8), Mode(800, 600, D3DFMT_X8R8G8B8),
        Mode(1024, 768, D3DFMT_R5G6B5),  Mode(800, 480, D3DFMT_X8R8G8B8), Mode(1920, 1080, D3DFMT_X8R8G8B8),
    };
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    ASSERT_EQ(app.m_dwNumAdapters, 1u);
    const SDeviceRecord& device = app.m_Adapters[0].devices[0];
    struct {
        DWORD width, height;
        D3DFORMAT format;
    } expected[] = {{640, 480, D3DFMT_X8R8G8B8}, {800, 480, D3DFMT_X8R8G8B8}, {800, 600, D3DFMT_R5G6B5},
                    {800, 600, D3DFMT_X8R8G8B8}, {1024, 768, D3DFMT_R5G6B5},  {1920, 1080, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(device.numModes, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(device.modes[i].width, expected[i].width) << i;
        EXPECT_EQ(device.modes[i].height, expected[i].height) << i;
        EXPECT_EQ(device.modes[i].format, expected[i].format) << i;
        EXPECT_NE(device.modes[i].depthStencilFormat, D3DFMT_UNKNOWN) << i;
    }
    // The desktop mode is current, and the device can run in a window.
    EXPECT_EQ(device.currentMode, 5u);
    EXPECT_TRUE(device.canDoWindowed);
    EXPECT_TRUE(app.m_bWindowed);
}

TEST_F(AdapterTables, AFullModeTableTakesNoMore)
{
    CTestApp& app = AppWithDirect3D();
    auto& modes = m_direct3d->Adapters()[0].modes;
    modes.clear();
    for (UINT i = 0; i < 200; ++i)
        modes.push_back(Mode(640 + i, 480, D3DFMT_X8R8G8B8));
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    EXPECT_EQ(app.m_Adapters[0].devices[0].numModes, kMaxModesPerDevice);
    // Widths run from 640 to 839 in the order offered, so index 149 holding 640 + 149 = 789 shows
    // the table kept that order up to its limit.
    EXPECT_EQ(app.m_Adapters[0].devices[0].modes[149].width, 789u);
    EXPECT_NE(Log().find("Mode table of adapter 0 full"), std::string::npos);
}

TEST_F(AdapterTables, AnAdapterWithOnlySmallModesIsNotAccepted)
{
    CTestApp& app = AppWithDirect3D();
    m_direct3d->Adapters()[0].modes = {Mode(320, 240, D3DFMT_X8R8G8B8), Mode(640, 400, D3DFMT_R5G6B5)};
    EXPECT_EQ(app.EnumerateAdapters(), E_D3DAPP_NO_COMPATIBLE_DEVICE);
    EXPECT_EQ(app.m_dwNumAdapters, 0u);
}

TEST_F(AdapterTables, AShaderModelBelowTheMinimumRejectsTheAdapter)
{
    CTestApp& app = AppWithDirect3D();
    app.m_dwMinPixelShaderVersion = 31;  // the recording adapter offers 3.0
    EXPECT_EQ(app.EnumerateAdapters(), E_D3DAPP_NO_COMPATIBLE_DEVICE);
}

TEST_F(AdapterTables, WithoutDepthFormatsNoModesUnlessTheDepthBufferIsOff)
{
    CTestApp& app = AppWithDirect3D();
    for (D3DFORMAT depth : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1})
        m_direct3d->SetFormatUnsupported(depth);
    EXPECT_EQ(app.EnumerateAdapters(), E_D3DAPP_NO_COMPATIBLE_DEVICE);
    // Enumeration can run again on the same application, and with the depth buffer off the missing
    // depth formats no longer matter.
    app.m_bUseDepthBuffer = FALSE;
    EXPECT_EQ(app.EnumerateAdapters(), S_OK);
}

TEST_F(AdapterTables, NoAcceptableAdapterShowsTheMessageAndExitsWithFailure)
{
    // The threadsafe style re-runs the test in a fresh process up to the death assertion, so the
    // factory and hook set below are in place in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Create makes its Direct3D object through this factory, and its only mode is below the least
    // size, so no adapter qualifies.
    Platform::SetDirect3DFactory([] {
        auto* direct3d = new Platform::CRecordingDirect3D();
        direct3d->Adapters()[0].modes = {Mode(320, 240, D3DFMT_X8R8G8B8)};
        return direct3d;
    });
    // The hook writes the box text to stderr, where EXPECT_EXIT matches it, and answers OK without
    // showing a window.
    Platform::SetMessageBoxHook([](const std::string& text, const std::string&, UINT) {
        std::fprintf(stderr, "BOX: %s\n", text.c_str());
        return IDOK;
    });
    CTestApp& app = MakeApp();
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(1),
                "BOX: No hardware-accelerated Direct3D devices were found.\nPlease refer to .*\n\nThis screensaver "
                "will now exit.");
}

// A screen below the least mode is named with both sizes, in the box, in the log and on the standard error.
TEST_F(AdapterTables, AScreenSmallerThanTheLeastModeIsSaidWithBothSizes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Platform::SetDirect3DFactory([] {
        auto* direct3d = new Platform::CRecordingDirect3D();
        direct3d->Adapters()[0].desktopMode = Mode(640, 360, D3DFMT_X8R8G8B8);
        direct3d->Adapters()[0].modes = {Mode(640, 360, D3DFMT_X8R8G8B8)};
        return direct3d;
    });
    Platform::SetMessageBoxHook([](const std::string& text, const std::string&, UINT) {
        std::fprintf(stderr, "BOX: %s\n", text.c_str());
        // Printing the log after the box shows that the message was logged before the box
        // appeared.
        std::fprintf(stderr, "LOG: %s\n", g_Log.GetText().c_str());
        return IDOK;
    });
    CTestApp& app = MakeApp();
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(1),
                "BOX: The screen is too small: 640x360. The screensaver needs at least 640x480.\n\nThis screensaver "
                "will now exit.\nLOG: .*The screen is too small: 640x360");
}

TEST_F(AdapterTables, MonitorsGetTheirAdapterAndTheFrameLimitFollowsTheirRefreshRate)
{
    struct {
        DWORD current;
        float expectedLimit;
    } cases[] = {{0, 25.0f}, {1, 30.0f}, {2, 25.0f}};
    for (const auto& c : cases) {
        // Each pass builds a fresh application, so the monitors are set again before it.
        Platform::SetVirtualMonitors(
            {{{0, 0, 1920, 1080}, 50, "A"}, {{-1280, -100, 0, 924}, 60, "B"}, {{1920, 0, 3200, 1024}, 0, "C"}});
        CTestApp& app = AppWithDirect3D();
        // Adapter 0 is copied into two more, so each monitor has an adapter.
        m_direct3d->Adapters().resize(3, m_direct3d->Adapters()[0]);
        NameAdapters();
        ASSERT_EQ(app.EnumerateAdapters(), S_OK);
        app.EnumerateMonitors();
        ASSERT_EQ(app.m_dwNumMonitors, 3u);
        EXPECT_EQ(app.m_Monitors[1].adapter, 1);
        // The negative coordinates of a monitor left of and above the primary are kept as given.
        EXPECT_EQ(app.m_Monitors[1].rect.left, -1280);
        EXPECT_EQ(app.m_Monitors[1].rect.top, -100);
        EXPECT_EQ(app.m_Monitors[2].refreshRate, 0u);
        app.m_dwCurrentAdapter = c.current;
        app.m_bWindowed = FALSE;
        app.CreateMainWindow();
        ASSERT_NE(app.m_hWnd, nullptr);
        EXPECT_EQ(app.m_fFrameLimit, c.expectedLimit) << c.current;
        EXPECT_EQ(app.m_Monitors[c.current].window, app.m_hWnd);
        // Full screen: the window covers its monitor and stays on top.
        RECT rect;
        GetWindowRect(app.m_hWnd, &rect);
        EXPECT_EQ(rect.left, app.m_Monitors[c.current].rect.left);
        EXPECT_EQ(rect.right, app.m_Monitors[c.current].rect.right);
        // The exact comparison requires WS_EX_TOPMOST and no other extended style.
        EXPECT_EQ(DWORD(GetWindowLongA(app.m_hWnd, GWL_EXSTYLE)), WS_EX_TOPMOST);
        // This pass's application is ended before the next pass creates another.
        app.ReleaseAtExit();
    }
}

TEST_F(AdapterTables, APrimaryMonitorRightOfAnotherKeepsItsPlace)
{
    // The primary comes first although it lies to the right, and the table keeps that order.
    Platform::SetVirtualMonitors({{{1920, 0, 3840, 1080}, 60, "Primary"}, {{0, 0, 1920, 1080}, 60, "Left"}});
    CTestApp& app = AppWithDirect3D();
    m_direct3d->Adapters().resize(2, m_direct3d->Adapters()[0]);
    NameAdapters();
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    ASSERT_EQ(app.m_dwNumMonitors, 2u);
    EXPECT_EQ(app.m_Monitors[0].rect.left, 1920);
    EXPECT_EQ(app.m_Monitors[0].rect.right, 3840);
    EXPECT_EQ(app.m_Monitors[1].rect.left, 0);
}

TEST_F(AdapterTables, AWindowedMainWindowHasTheCreationSize)
{
    CTestApp& app = AppWithDirect3D();
    NameAdapters();
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    // The window is made without setting m_bWindowed, which enumeration leaves on, so it gets the
    // 400x300 client area and a plain popup style without topmost.
    app.CreateMainWindow();
    RECT client;
    ASSERT_TRUE(GetClientRect(app.m_hWnd, &client));
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(DWORD(GetWindowLongA(app.m_hWnd, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    app.ReleaseAtExit();
}

class DeviceFallbacks : public AdapterTables {
protected:
    // Tables and window as Create makes them, then the device full screen in the desktop mode.
    HRESULT InitFullScreen(std::vector<HRESULT> script)
    {
        CTestApp& app = AppWithDirect3D();
        NameAdapters();
        // The script decides how the first CreateDevice calls answer.
        m_direct3d->m_script = std::move(script);
        EXPECT_EQ(app.EnumerateAdapters(), S_OK);
        app.EnumerateMonitors();
        app.m_bWindowed = FALSE;
        app.CreateMainWindow();
        app.m_hWndFocus = app.m_hWnd;
        return app.InitDevice();
    }
    void TearDown() override
    {
        // The application is ended before the base TearDown releases the Direct3D object.
        if (m_app != nullptr)
            m_app->ReleaseAtExit();
        AdapterTables::TearDown();
    }
};

TEST_F(DeviceFallbacks, FullScreenThenWindowedThenSixteenBitCopy)
{
    // Two failures mean three attempts: full screen in the 1920-wide desktop mode with DISCARD,
    // then windowed at the same size, then windowed 640x480 16-bit with COPY. The third succeeds
    // because the script ends.
    ASSERT_EQ(InitFullScreen({D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE}), S_OK);
    const auto& attempts = m_direct3d->m_attempts;
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_FALSE(attempts[0].Windowed);
    EXPECT_EQ(attempts[0].BackBufferWidth, 1920u);
    EXPECT_EQ(attempts[0].SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(attempts[1].Windowed);
    EXPECT_EQ(attempts[1].BackBufferWidth, 1920u);
    EXPECT_EQ(attempts[1].BackBufferHeight, 1080u);
    EXPECT_TRUE(attempts[2].Windowed);
    EXPECT_EQ(attempts[2].BackBufferWidth, 640u);
    EXPECT_EQ(attempts[2].BackBufferHeight, 480u);
    EXPECT_EQ(attempts[2].BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(attempts[2].SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_TRUE(m_direct3d->m_behaviors[0] & D3DCREATE_FPU_PRESERVE);
    // FPU_PRESERVE is asked for on the first attempt but not on the 16-bit copy attempt.
    EXPECT_FALSE(m_direct3d->m_behaviors[2] & D3DCREATE_FPU_PRESERVE);
    const SDeviceRecord& device = m_app->m_Adapters[0].devices[0];
    // The current mode now names the fallback mode that the device was made in.
    EXPECT_EQ(device.modes[device.currentMode].width, 640u);
    EXPECT_EQ(device.modes[device.currentMode].format, D3DFMT_R5G6B5);
    EXPECT_TRUE(m_app->m_bRendering);
    EXPECT_NE(Log().find("Trying to create device in windowed mode"), std::string::npos);
    EXPECT_NE(Log().find("Trying to create device in 640x480x16 mode"), std::string::npos);
}

TEST_F(DeviceFallbacks, ALostDeviceAtAnyStepStopsTheChain)
{
    struct {
        std::vector<HRESULT> script;
        size_t attempts;
    } cases[] = {
        {{D3DERR_DEVICELOST}, 1},
        {{D3DERR_NOTAVAILABLE, D3DERR_DEVICELOST}, 2},
        {{D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3DERR_DEVICELOST}, 3},
    };
    for (const auto& c : cases) {
        // Moving m_logStart to the current end of the log lets each pass look at its own messages.
        m_logStart = g_Log.GetText().size();
        // A lost device ends the chain right after that attempt and is returned as the result.
        EXPECT_EQ(InitFullScreen(c.script), D3DERR_DEVICELOST);
        EXPECT_EQ(m_direct3d->m_attempts.size(), c.attempts);
        EXPECT_NE(Log().find("Can't CreateDevice: D3DERR_DEVICELOST!"), std::string::npos);
        EXPECT_FALSE(m_app->m_bRendering);
        m_app->ReleaseAtExit();
    }
}

TEST_F(DeviceFallbacks, AFailedChainOfTheMonitorsLetsGoOfTheirDeviceAndTheChainsMadeBefore)
{
    Platform::SetVirtualMonitors(
        {{{0, 0, 1920, 1080}, 60, "A"}, {{1920, 0, 3840, 1080}, 60, "B"}, {{3840, 0, 5760, 1080}, 60, "C"}});
    CTestApp& app = AppWithDirect3D();
    m_direct3d->Adapters().resize(3, m_direct3d->Adapters()[0]);
    NameAdapters();
    // The first CreateDevice fails; the next one makes the monitors' device, devices[0], and the
    // single-monitor fallback makes devices[1].
    m_direct3d->m_script = {D3DERR_NOTAVAILABLE};  // no adapter-group device
    m_direct3d->m_keepDevices = true;
    ASSERT_EQ(app.EnumerateAdapters(), S_OK);
    app.EnumerateMonitors();
    app.m_bMultiMonitor = TRUE;
    app.m_d3dCaps.NumberOfAdaptersInGroup = 3;
    app.CreateMainWindow();
    app.m_hWndFocus = app.m_hWnd;
    // The chain of the second monitor is made, the third monitor's fails.
    m_direct3d->Log().FailOnce("CreateAdditionalSwapChain", E_OUTOFMEMORY, 1);

    ASSERT_EQ(app.InitDevice(), S_OK);
    // After the chain fails, multi-monitor mode is off and no swap chains are left.
    EXPECT_FALSE(app.m_bMultiMonitor);
    EXPECT_EQ(app.m_wNumSwapChains, 0u);
    ASSERT_EQ(m_direct3d->m_devices.size(), 2u) << "the monitors' device, then the single-monitor one";
    // No live objects remain, so the chain made for the second monitor was released.
    EXPECT_EQ(m_direct3d->m_devices[0]->LiveObjectCount(), 0u) << "the second monitor's chain is released";
    // Detach gives up the test's reference, and Release returning 0 shows that no other reference
    // remained.
    EXPECT_EQ(m_direct3d->m_devices[0].Detach()->Release(), 0u) << "nothing else holds the monitors' device";
    EXPECT_EQ(m_direct3d->m_devices[1].Get(), app.m_pd3dDevice);
    // The test's references are dropped before TearDown ends the application.
    m_direct3d->m_devices.clear();
}

TEST_F(DeviceFallbacks, EveryStepFailingReportsTheLastFailure)
{
    // The failure of the third and last attempt is returned, not that of the first.
    EXPECT_EQ(InitFullScreen({E_OUTOFMEMORY, E_OUTOFMEMORY, D3DERR_OUTOFVIDEOMEMORY}), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_NE(Log().find("Can't CreateDevice: D3DERR_OUTOFVIDEOMEMORY!"), std::string::npos);
}

TEST_F(DeviceFallbacks, OutOfVideoMemoryAtCreationShowsItsMessageAndEndsWithFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Platform::SetDirect3DFactory([] {
        auto* direct3d = new CScriptedDirect3D();
        direct3d->m_script = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
        return direct3d;
    });
    Platform::SetMessageBoxHook([](const std::string& text, const std::string&, UINT) {
        std::fprintf(stderr, "BOX: %s\n", text.c_str());
        return IDOK;
    });
    CTestApp& app = MakeApp();
    // "(.|\n)*" lets the match run across the lines between the logged reason and the box.
    EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(1),
                "the graphics device could not be created \\(D3DERR_OUTOFVIDEOMEMORY\\)"
                "(.|\n)*BOX: Not enough video memory for selected mode.");
}

// The crash callback that the screensaver installs: here it only says that it ran.
[[noreturn]] void NoteCrashCallback()
{
    std::fprintf(stderr, "CRASH CALLBACK\n");
    // stderr is unbuffered, so the line is out before std::_Exit ends the process without running
    // exit handlers.
    std::_Exit(1);
}

TEST_F(DeviceFallbacks, FatalStartupErrorsGoToTheCrashCallback)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct SCase {
        const char* what;
        bool prepareFails;
        HRESULT deviceFailure;
    } cases[] = {{"settings", true, S_OK}, {"device", false, D3DERR_NOTAVAILABLE}};
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.what);
        const HRESULT failure = each.deviceFailure;
        // The factory runs later inside Create, so it captures the failure by value.
        Platform::SetDirect3DFactory([failure] {
            auto* direct3d = new CScriptedDirect3D();
            direct3d->m_script = {failure, failure, failure};
            return direct3d;
        });
        CTestApp& app = MakeApp();
        if (each.prepareFails)
            app.m_onPrepare = [] { return E_FAIL; };
        CrashCallback = NoteCrashCallback;
        // The pattern requires the callback's line after the error text.
        EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(1), "could not be(.|\n)*CRASH CALLBACK");
        // Without a crash handler the process ends all the same, with failure.
        CrashCallback = nullptr;
        // The second run, without a callback, must still end with exit code 1.
        EXPECT_EXIT(app.Create(nullptr), ::testing::ExitedWithCode(1), "could not be");
    }
}

}  // namespace
}  // namespace AppTests

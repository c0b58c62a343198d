// The screensaver application under test without a display server: its registry, runtime and state folders
// in a temporary folder, message boxes answered by the test, and the recording Direct3D object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Window/MessageBox.h"
#include "Sound/SoundDevice.h"
#include "Support/LogWatch.h"
#include "Support/NoDisplay.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/RenderToTexture.h"
#include "Support/RecordingDeviceFixture.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/TempFolder.h"
#include "Utils/RegistryHelpers.h"

namespace ScreensaverTests {

// The settings key lies under the maker key, and both are written under HKEY_LOCAL_MACHINE by the
// helpers below.
constexpr const char* kSettingsKey = "Software\\Vantorel\\Simple 3D Screensaver";
constexpr const char* kMakerKey = "Software\\Vantorel";

// The shell with an empty scene and its protected steps reachable.
class CTestScreensaver : public CScreensaverApp {
public:
    using CScreensaverApp::BeginWallpaperOutput;
    using CScreensaverApp::CScreensaverApp;
    using CScreensaverApp::EndWallpaperOutput;
    using CScreensaverApp::LogoRectangle;
    using CScreensaverApp::m_bAutorunSwitch;
    using CScreensaverApp::m_HelpClock;
    using CScreensaverApp::m_Loading;
    using CScreensaverApp::m_pCurrentFont;
    using CScreensaverApp::MuteSoundsForWallpaper;
    using CScreensaverApp::ReadAutorun;
    using CScreensaverApp::ReadStartupSettings;
    using CScreensaverApp::TakeInstance;
    using CScreensaverApp::WriteAutorun;

    // A frame update that does nothing and always succeeds, so frame tests see only the shell's
    // own work.
    HRESULT UpdateFrame() override { return S_OK; }
    void LoadScene() override
    {
        // m_onLoad is optional; if it is unset, loading a scene does nothing.
        if (m_onLoad)
            m_onLoad(*this);
    }
    void DeleteScene() override { ++m_sceneDeletes; }
    void RenderScene() override { ++m_sceneRenders; }
    std::string GetProgramFilePath() override
    {
        // An empty m_programPath falls back to the base class's path to the running program.
        return m_programPath.empty() ? CScreensaverApp::GetProgramFilePath() : m_programPath;
    }

    std::function<void(CTestScreensaver&)> m_onLoad;
    int m_sceneDeletes = 0;
    int m_sceneRenders = 0;
    // The program file the autostart entry and the restart name; empty: the test program.
    std::string m_programPath;
};

using TestSupport::NoDisplay;

class ScreensaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every message box is recorded by its text and answered with IDOK, so none waits for a
        // user.
        Platform::SetMessageBoxHook([this](const std::string& text, const std::string&, UINT) {
            m_messageBoxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The app is destroyed while the hook is still set, so message boxes raised during its
        // teardown are still answered.
        m_app.reset();
        Platform::SetMessageBoxHook({});
    }

    CTestScreensaver& MakeApp(const std::string& commandLine = "")
    {
        // The previous app is destroyed before the new one is constructed, so two apps never exist
        // at the same time.
        m_app.reset();
        m_app = std::make_unique<CTestScreensaver>(commandLine);
        return *m_app;
    }

    void WriteSetting(const std::string& name, const std::string& value)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value, true), S_OK);
    }
    void WriteMakerSwitch(const std::string& name, const std::string& value)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true), S_OK);
    }

    // Declared first so that it is built before the environment members that use its paths and
    // removed after they are restored.
    TestSupport::TempFolder m_Folder{"screensaver"};
    TestSupport::ScopedEnv m_Registry{"QUILLMERE_REGISTRY_DIR", m_Folder.File("registry").c_str()};
    TestSupport::ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder.Path().c_str()};
    TestSupport::ScopedEnv m_State{"XDG_STATE_HOME", m_Folder.File("state").c_str()};
    std::unique_ptr<CTestScreensaver> m_app;
    std::vector<std::string> m_messageBoxes;
};

// The application on a recording device, for its device set-up, frames and input.
class ScreensaverFrameTest : public ScreensaverTest {
protected:
    // Resources that hold the device are released, and the app's device pointer is cleared, before
    // the app is destroyed; the device itself is then released exactly once here.
    void TearDown() override
    {
        if (m_app) {
            // The device set-up started the sound device and made the music player.
            m_app->DeleteSounds();
            ReleaseDirectSound();
            m_app->m_Text.Clear();
            m_app->m_Font.ReleaseTexture();
            delete m_app->m_pSplashTarget;
            m_app->m_pSplashTarget = nullptr;
            m_app->m_pd3dDevice = nullptr;
        }
        m_app.reset();
        if (m_device)
            m_device->Release();
        m_device = nullptr;
        TestSupport::DestroyManagers();
        ScreensaverTest::TearDown();
    }

    // The application on a recording device of that size, its desktop that size too.
    CTestScreensaver& MakeDeviceApp(UINT width, UINT height, const std::string& commandLine = "")
    {
        D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        // The state manager must exist before the device is handed to it, and the app's sizes and
        // single adapter must be set before ReadSettings reads them.
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        m_device = Platform::CRecordingDevice::Create(&params);
        EXPECT_NE(m_device, nullptr);
        CDeviceStateManager::GetInstance()->SetDevice(m_device);
        CTestScreensaver& app = MakeApp(commandLine);
        app.m_pd3dDevice = m_device;
        app.m_d3dsdBackBuffer.Width = width;
        app.m_d3dsdBackBuffer.Height = height;
        app.m_Adapters[0].desktopMode = {width, height, 60, D3DFMT_X8R8G8B8};
        app.m_dwNumAdapters = 1;
        app.m_fRefreshRate = 60.0f;
        app.ReadSettings();
        return app;
    }

    // The keys are listed in the order of m_Commands, so the order matters when comparing.
    std::vector<uint32_t> CommandKeys() const
    {
        std::vector<uint32_t> keys;
        for (const TCommandInfo& command : m_app->m_Commands)
            keys.push_back(command.key);
        return keys;
    }

    Platform::CRecordingDevice* m_device = nullptr;
};

}  // namespace ScreensaverTests

// The screensaver application under test without a display server: its registry, runtime and state folders
// in a temporary folder, message boxes answered by the test, and the recording Direct3D object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/ScreensaverAppInclude.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Window/MessageBox.h"
#include "Support/LogWatch.h"
#include "Support/RecordingDeviceFixture.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Support/TempFolder.h"
#include "Utils/RegistryHelpers.h"

namespace ScreensaverTests {

constexpr const char* kSettingsKey = "Software\\Vantorel\\Simple 3D Screensaver";
constexpr const char* kMakerKey = "Software\\Vantorel";

// The shell with an empty scene and its protected steps reachable.
class CTestScreensaver : public CScreensaverApp {
public:
    using CScreensaverApp::CScreensaverApp;
    using CScreensaverApp::LogoRectangle;
    using CScreensaverApp::m_bAutorunSwitch;
    using CScreensaverApp::m_HelpClock;
    using CScreensaverApp::m_Loading;
    using CScreensaverApp::m_pCurrentFont;
    using CScreensaverApp::MuteSoundsForWallpaper;
    using CScreensaverApp::TakeInstance;

    HRESULT UpdateFrame() override { return S_OK; }
    void LoadScene() override
    {
        if (m_onLoad)
            m_onLoad(*this);
    }
    void DeleteScene() override { ++m_sceneDeletes; }
    void RenderScene() override { ++m_sceneRenders; }

    std::function<void(CTestScreensaver&)> m_onLoad;
    int m_sceneDeletes = 0;
    int m_sceneRenders = 0;
};

class NoDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};

class ScreensaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::SetMessageBoxHook([this](const std::string& text, const std::string&, UINT) {
            m_messageBoxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        m_app.reset();
        Platform::SetMessageBoxHook({});
    }

    CTestScreensaver& MakeApp(const std::string& commandLine = "")
    {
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

    TestSupport::TempFolder m_Folder{"screensaver"};
    TestSupport::ScopedEnv m_Registry{"QUILLMERE_REGISTRY_DIR", m_Folder.File("registry").c_str()};
    TestSupport::ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder.Path().c_str()};
    TestSupport::ScopedEnv m_State{"XDG_STATE_HOME", m_Folder.File("state").c_str()};
    std::unique_ptr<CTestScreensaver> m_app;
    std::vector<std::string> m_messageBoxes;
};

}  // namespace ScreensaverTests

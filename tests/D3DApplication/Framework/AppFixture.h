// The framework under test without a display server: virtual monitors and windows, a fake clock, the
// recording power system (no test switches a monitor off or suspends the machine), message boxes answered
// by the test, and either the recording Direct3D object (with failures on request) or the headless OpenGL
// one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/d3dapp.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "ScriptedSystemFacts.h"
#include "Support/FakeClock.h"
#include "Support/NoDisplay.h"
#include "Support/RecordingPower.h"
#include "Support/Recording/RecordingDirect3D.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

namespace AppTests {

// The framework with its protected steps reachable and its frame operations observable.
class CTestApp : public CD3DApplication {
public:
    using CD3DApplication::CD3DApplication;
    using CD3DApplication::CreateMainWindow;

    HRESULT UpdateFrame() override
    {
        ++m_updates;
        return m_onUpdate ? m_onUpdate() : S_OK;
    }
    HRESULT RenderFrame() override
    {
        ++m_renders;
        return m_onRender ? m_onRender() : S_OK;
    }
    HRESULT RestoreDeviceObjects() override
    {
        ++m_restores;
        return m_onRestore ? m_onRestore() : S_OK;
    }
    HRESULT PrepareSettings() override { return m_onPrepare ? m_onPrepare() : S_OK; }
    HRESULT FinalCleanup() override
    {
        ++m_finalCleanups;
        return S_OK;
    }
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER)
            m_powerMessages.push_back(wParam);
        return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
    }
    void OnMonitorPowerChanged(bool on) override { m_monitorChanges.push_back(on); }

    int m_updates = 0;
    int m_renders = 0;
    int m_restores = 0;
    int m_finalCleanups = 0;
    std::vector<WPARAM> m_powerMessages;  // wParam of each WM_USER of the power handling
    std::vector<bool> m_monitorChanges;
    std::function<HRESULT()> m_onUpdate;
    std::function<HRESULT()> m_onRender;
    std::function<HRESULT()> m_onRestore;
    std::function<HRESULT()> m_onPrepare;
};

using TestSupport::NoDisplay;

// Registered once for the whole program, whichever of its files are built.
inline const auto* const g_noDisplay = ::testing::AddGlobalTestEnvironment(new NoDisplay);

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_unique<TestSupport::FakeClock>();
        SetSystemFacts(&m_systemFacts);
        Platform::SetMessageBoxHook([this](const std::string& text, const std::string&, UINT) {
            m_messageBoxes.push_back(text);
            return IDOK;
        });
        m_logStart = g_Log.GetText().size();
    }
    void TearDown() override
    {
        m_app.reset();
        Platform::SetMessageBoxHook({});
        Platform::SetDirect3DFactory({});
        Platform::SetVirtualMonitors({});
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        m_clock.reset();
        SetSystemFacts(nullptr);
    }

    // The log written since the test started.
    std::string Log() const { return g_Log.GetText().substr(m_logStart); }

    CTestApp& MakeApp(const std::string& commandLine = "")
    {
        m_app = std::make_unique<CTestApp>(commandLine);
        return *m_app;
    }

    // The OpenGL implementation behind Direct3DCreate9 (headless: the windows are virtual).
    void UseOpenGL()
    {
        Platform::SetDirect3DFactory([] { return Platform::GL::CreateOpenGLDirect3D(); });
    }

    std::unique_ptr<TestSupport::FakeClock> m_clock;
    TestSupport::RecordingPower m_power;
    CScriptedSystemFacts m_systemFacts;
    std::unique_ptr<CTestApp> m_app;
    std::vector<std::string> m_messageBoxes;
    size_t m_logStart = 0;
};

}  // namespace AppTests

// The application's usage hits: the start of the session after creation, the periodic hits of the idle
// passes on the application clock, and the end when the application goes; received by a local HTTPS server.
#include "AppFixture.h"

#include <filesystem>

#include "Diagnostics/GoogleAnalytics.h"
#include "Platform/Registry/Registry.h"
#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

namespace AppTests {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class CReportingApp : public CTestApp {
public:
    using CTestApp::CTestApp;
    std::string GetProductName() override { return "Quillmere 3D Screensaver"; }
    std::string GetBuildHash() override { return "quillmere_6"; }
    std::string GetLanguage() override { return "de"; }
};

class UsageHits : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        CHttpClient::SetCertificateAuthorities(m_server.CertificateFile());
        SetText("AnalyticsHost", m_server.Host());
        SetText("AnalyticsPropertyId", "UA-1234-5");
        Platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60, "Virtual"}});
        UseOpenGL();
    }
    void TearDown() override
    {
        if (m_reporting != nullptr)
            m_reporting->ReleaseAtExit();
        m_reporting.reset();
        CHttpClient::SetCertificateAuthorities("");
        AppTest::TearDown();
    }

    void SetValue(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetText(const char* name, const std::string& text) { SetValue(name, REG_SZ, text.data(), DWORD(text.size())); }

    CReportingApp& CreateApp()
    {
        m_reporting = std::make_unique<CReportingApp>("");
        EXPECT_EQ(m_reporting->Create(nullptr), S_OK);
        return *m_reporting;
    }
    // Lets the hits in flight reach the server.
    void Deliver(CD3DApplication& app)
    {
        if (app.m_pAnalytics) {
            EXPECT_TRUE(app.m_pAnalytics->GetHttpClient().Flush(10000));
        }
    }
    // The received bodies, each without the base parameters that every hit starts with.
    std::vector<Fields> Hits() const
    {
        std::vector<Fields> hits;
        for (const TestSupport::SRecordedRequest& request : m_server.Requests()) {
            Fields fields = TestSupport::FormFields(request.body);
            EXPECT_GE(fields.size(), 4u);
            EXPECT_EQ(Fields(fields.begin(), fields.begin() + 3),
                      (Fields{{"v", "1"}, {"tid", "UA-1234-5"}, {"ds", "app"}}));
            EXPECT_EQ(fields[3].first, "cid");
            hits.emplace_back(fields.begin() + 4, fields.end());
        }
        return hits;
    }

    TestSupport::TempFolder m_registry{"quillmere-hits-registry"};
    TestSupport::ScopedEnv m_registryDir{"QUILLMERE_REGISTRY_DIR", m_registry.Path().c_str()};
    TestSupport::LocalHttpsServer m_server;
    std::unique_ptr<CReportingApp> m_reporting;
};

const Fields kCommon = {{"sr", "400x300"}, {"ul", "de"}, {"av", "6"}, {"an", "Quillmere_3D_Screensaver"}};

Fields Hit(Fields own, const Fields& pending = {})
{
    own.insert(own.end(), kCommon.begin(), kCommon.end());
    own.insert(own.end(), pending.begin(), pending.end());
    return own;
}

TEST_F(UsageHits, ASessionSendsStartPeriodicHitsAndEnd)
{
    CReportingApp& app = CreateApp();
    ASSERT_TRUE(app.m_pAnalytics);
    Deliver(app);
    const Fields screenView = {{"t", "screenview"}, {"cd", "Quillmere_3D_Screensaver/Screensaver"}};
    const Fields supportSession = {{"t", "event"}, {"ec", "general"}, {"ea", "supportSession"}};
    std::vector<Fields> expected = {
        Hit(screenView, {{"cd1", "Unknown"}, {"cd3", "False"}, {"cd4", "1"}, {"sc", "start"}})};
    EXPECT_EQ(Hits(), expected);

    m_clock->Advance(299'000);
    app.SendPeriodicUsageHit();
    Deliver(app);
    EXPECT_EQ(Hits(), expected);  // not yet

    m_clock->Advance(2'000);
    app.SendPeriodicUsageHit();
    app.SendPeriodicUsageHit();  // once per 300 s
    Deliver(app);
    expected.push_back(Hit(supportSession));
    EXPECT_EQ(Hits(), expected);

    // A long gap (the machine slept) starts a new screen view, and the next event follows 300 s later.
    m_clock->Advance(1'801'000);
    app.SendPeriodicUsageHit();
    Deliver(app);
    m_clock->Advance(301'000);
    app.SendPeriodicUsageHit();
    Deliver(app);
    expected.push_back(Hit(screenView));
    expected.push_back(Hit(supportSession));
    EXPECT_EQ(Hits(), expected);

    m_reporting->ReleaseAtExit();
    m_reporting.reset();
    expected.push_back(Hit({{"t", "event"}, {"ec", "general"}, {"ea", "end"}}, {{"sc", "end"}}));
    EXPECT_EQ(Hits(), expected);
}

TEST_F(UsageHits, TheLoopsIdlePassSendsTheHits)
{
    CReportingApp& app = CreateApp();
    Deliver(app);  // hits in flight together may arrive in either order
    // Each frame moves the application clock on by a minute; the loop ends after ten, before the clock
    // reaches the second interval.
    app.m_onUpdate = [&] {
        m_clock->Advance(60'000);
        if (app.m_updates == 10)
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
        return S_OK;
    };
    app.RunMessageLoop();
    Deliver(app);
    const std::vector<Fields> hits = Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1][2], (std::pair<std::string, std::string>("ea", "supportSession")));
}

TEST_F(UsageHits, WallpaperModeNamesItsScreen)
{
    m_reporting = std::make_unique<CReportingApp>("");
    m_reporting->m_bWallpaperMode = true;
    m_reporting->StartAnalytics();
    Deliver(*m_reporting);
    const std::vector<Fields> hits = Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0][1].second, "Quillmere_3D_Screensaver/Wallpaper");
    EXPECT_EQ(hits[0][7], (std::pair<std::string, std::string>("cd3", "True")));
}

// Each way reporting stays off: no reporting object, and nothing received, also when the application goes.
class UsageHitsOff : public UsageHits, public testing::WithParamInterface<int> {};

TEST_P(UsageHitsOff, NothingIsSent)
{
    switch (GetParam()) {
    case 0:  // the machine's switch
        SetText("DisableAnalytics", "");
        break;
    case 1:  // no statistics service configured
        SetText("AnalyticsPropertyId", "");
        break;
    default:  // no client id can be stored: the machine's store cannot take a change (its lock is no file)
        std::filesystem::remove(m_registry.File("HKEY_LOCAL_MACHINE.json.lock"));
        std::filesystem::create_directory(m_registry.File("HKEY_LOCAL_MACHINE.json.lock"));
    }
    CreateApp();
    EXPECT_FALSE(m_reporting->m_pAnalytics);
    m_reporting->ReleaseAtExit();
    m_reporting.reset();
    EXPECT_TRUE(m_server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(SwitchedOffUnconfiguredOrWithoutAnId, UsageHitsOff, testing::Values(0, 1, 2));

TEST_F(UsageHits, TheClientIdIsKeptFromRunToRunAndADwordSwitchCountsForNothing)
{
    const DWORD one = 1;
    SetValue("DisableAnalytics", REG_DWORD, &one, sizeof one);
    for (int run = 0; run < 2; ++run) {
        CReportingApp& app = CreateApp();
        Deliver(app);
        m_reporting->ReleaseAtExit();
        m_reporting.reset();
    }
    const std::vector<TestSupport::SRecordedRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 4u);  // start and end of each run
    const auto clientId = [](const TestSupport::SRecordedRequest& request) {
        return TestSupport::FormFields(request.body)[3].second;
    };
    EXPECT_EQ(clientId(requests[0]).size(), 36u);
    for (const TestSupport::SRecordedRequest& request : requests)
        EXPECT_EQ(clientId(request), clientId(requests[0]));
}

}  // namespace
}  // namespace AppTests

// Usage reporting: the registry switches and the client id, the hits' payloads as a local HTTPS server
// receives them, and the certificate check of the transport.
#include "Diagnostics/GoogleAnalytics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "Platform/Registry/Registry.h"
#include "Support/LocalHttpsServer.h"
#include "Support/TempFolder.h"

namespace {

using TestSupport::FormFields;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Every test has a registry of its own, and trusts the authority of its own server.
class UsageReporting : public testing::Test {
protected:
    void SetUp() override { CHttpClient::SetCertificateAuthorities(m_server.CertificateFile()); }
    // The trusted authorities are set by a static call on CHttpClient and outlast any one client,
    // so TearDown sets an empty path and no later test goes on trusting this server's certificate.
    void TearDown() override { CHttpClient::SetCertificateAuthorities(""); }

    // Creates the subkey when it is missing and writes one value; a failed ASSERT here returns
    // from this helper only, and the calling test carries on.
    void SetValue(HKEY root, const char* subkey, const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void SetText(HKEY root, const char* name, const std::string& text)
    {
        // Writes the text without its terminating zero, since the size is text.size(), and always
        // under the maker's key; an empty text still makes a value, of size zero.
        SetValue(root, kMakerRegistryKey, name, REG_SZ, text.data(), DWORD(text.size()));
    }
    void SetDword(HKEY root, const char* subkey, const char* name, DWORD value)
    {
        // The subkey is a parameter so that values outside the maker's key, such as the Windows
        // version numbers, can be written too.
        SetValue(root, subkey, name, REG_DWORD, &value, sizeof value);
    }
    // From now on no change of the machine's store can be committed: its lock cannot be taken.
    void MakeMachineStoreReadOnly()
    {
        // create_directory does not replace an existing file, so any lock file is removed first
        // and a directory then stands where the lock has to be taken.
        std::filesystem::remove(m_registry.File("HKEY_LOCAL_MACHINE.json.lock"));
        std::filesystem::create_directory(m_registry.File("HKEY_LOCAL_MACHINE.json.lock"));
    }
    // Points hits at the local server; the property id comes back in every body as the tid field.
    SAnalyticsTarget Target() const { return {m_server.Host(), "UA-1234-5"}; }
    std::vector<Fields> ReceivedBodies() const
    {
        // Decodes each recorded body into ordered name and value pairs, in the order the server
        // recorded the requests.
        std::vector<Fields> bodies;
        for (const TestSupport::SRecordedRequest& request : m_server.Requests())
            bodies.push_back(FormFields(request.body));
        return bodies;
    }

    // Members are built in declaration order: the folder exists before m_registryDir points the
    // registry at it, and at destruction the server and m_registryDir go before the folder is
    // removed.
    TestSupport::TempFolder m_registry{"quillmere-usage-registry"};
    TestSupport::ScopedEnv m_registryDir{"QUILLMERE_REGISTRY_DIR", m_registry.Path().c_str()};
    TestSupport::LocalHttpsServer m_server;
};

TEST_F(UsageReporting, OnlyATextValueSwitchesReportingOff)
{
    // With no value stored, reporting stays on.
    EXPECT_FALSE(IsAnalyticsDisabled());
    SetDword(HKEY_LOCAL_MACHINE, kMakerRegistryKey, "DisableAnalytics", 1);
    SetDword(HKEY_CURRENT_USER, kMakerRegistryKey, "DisableAnalytics", 1);
    // A DWORD of 1 in both roots still leaves reporting on, so the type decides and not the
    // number.
    EXPECT_FALSE(IsAnalyticsDisabled());
    // Either root is enough on its own; writing a DWORD under the same name replaces the text, so
    // the second round starts with no text left in the first root.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        SetText(root, "DisableAnalytics", "");  // even an empty text counts
        EXPECT_TRUE(IsAnalyticsDisabled());
        SetDword(root, kMakerRegistryKey, "DisableAnalytics", 0);
        EXPECT_FALSE(IsAnalyticsDisabled());
    }
}

TEST_F(UsageReporting, ATargetNeedsBothHostAndPropertyId)
{
    // Until both values exist the host read back is empty, even when the host value itself is set.
    EXPECT_TRUE(ReadAnalyticsTarget().host.empty());
    SetText(HKEY_LOCAL_MACHINE, "AnalyticsHost", "stats.example.org");
    EXPECT_TRUE(ReadAnalyticsTarget().host.empty());
    SetText(HKEY_LOCAL_MACHINE, "AnalyticsPropertyId", "UA-1-1");
    const SAnalyticsTarget target = ReadAnalyticsTarget();
    EXPECT_EQ(target.host, "stats.example.org");
    EXPECT_EQ(target.propertyId, "UA-1-1");
}

TEST_F(UsageReporting, TheClientIdIsMadeOnceAndKept)
{
    // The id is upper-case hex in 8-4-4-4-12 groups, 36 characters in all, and the second call
    // gives back the same id.
    const std::string id = GetClientGuid();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(GetClientGuid(), id);

    // Stored as text of 36 characters without a terminating zero.
    HKEY key = nullptr;
    // The value lives under HKEY_LOCAL_MACHINE; a query with null data returns only its type and
    // byte size.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerRegistryKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "ClientGuid", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 36u);
}

TEST_F(UsageReporting, AnUnwritableRegistryGivesNoClientId)
{
    // With the machine store's lock blocked the id cannot be stored, and an empty string comes
    // back instead of an id kept only in memory.
    MakeMachineStoreReadOnly();
    EXPECT_EQ(GetClientGuid(), "");
    EXPECT_EQ(GetClientGuid(), "");  // tried again, and failing again
}

TEST_F(UsageReporting, TheWindowsVersionComesFromTheNumbersOrTheText)
{
    const char* const key = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    // With no values under the key the text is Unknown.
    EXPECT_EQ(GetWindowsVersionText(), "Unknown");
    // Written as three bytes without a terminating zero, so reading it must not depend on one.
    SetValue(HKEY_LOCAL_MACHINE, key, "CurrentVersion", REG_SZ, "6.1", 3);
    EXPECT_EQ(GetWindowsVersionText(), "6.1");
    SetDword(HKEY_LOCAL_MACHINE, key, "CurrentMajorVersionNumber", 10);
    EXPECT_EQ(GetWindowsVersionText(), "6.1");  // one number is not enough
    SetDword(HKEY_LOCAL_MACHINE, key, "CurrentMinorVersionNumber", 0);
    // Once both numbers exist they win over the text: 10 and 0 give 10.0.
    EXPECT_EQ(GetWindowsVersionText(), "10.0");
}

TEST_F(UsageReporting, HitsArriveAsEncodedFormPostsInOrder)
{
    {
        // Destroying analytics at the end of this block is the only thing that can send the third
        // hit, an end event, and Requests is read only after the block closes.
        GoogleAnalytics analytics(Target(), "CLIENT-ID");
        analytics.SetAppName("Quillmere_3D");
        analytics.SetUserLanguage("de");
        analytics.SetCustomDimension(1, "a&b=c");
        analytics.SetSessionControl(true);
        analytics.SendScreenView("Quillmere_3D/Screensaver");
        // Hits in flight together may arrive in either order.
        ASSERT_TRUE(analytics.GetHttpClient().Flush(10000));
        // Screen resolution and version join the language and app name already set, and each later
        // hit carries all four.
        analytics.SetScreenResolution("800x600");
        analytics.SetAppVersion("6");
        // Custom dimensions and metrics go with the next hit only: cd1 appears only in the screen
        // view and cm2 only in the timing hit.
        analytics.SetCustomMetric(2, -7);
        analytics.SendTiming("load time", 1500);
        ASSERT_TRUE(analytics.GetHttpClient().Flush(10000));
    }
    const std::vector<TestSupport::SRecordedRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // Every hit is a POST to /collect with a text content type and the Application referer, and no
    // user-agent header is sent.
    for (const TestSupport::SRecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/collect");
        EXPECT_EQ(request.headers.at("content-type"), "text/plain; charset=UTF-8");
        EXPECT_EQ(request.headers.at("referer"), "Application");
        EXPECT_EQ(request.headers.count("user-agent"), 0u);
    }
    // Every body starts with these four fields in this order, and with appends the hit's own
    // fields after them.
    const Fields base = {{"v", "1"}, {"tid", "UA-1234-5"}, {"ds", "app"}, {"cid", "CLIENT-ID"}};
    auto with = [&base](Fields own) {
        Fields all = base;
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    // The bodies are compared after decoding, so cd1 arriving as a&b=c shows the value was encoded
    // and its & and = did not split it into separate fields.
    EXPECT_EQ(ReceivedBodies(), (std::vector<Fields>{
                                    with({{"t", "screenview"},
                                          {"cd", "Quillmere_3D/Screensaver"},
                                          {"ul", "de"},
                                          {"an", "Quillmere_3D"},
                                          {"cd1", "a&b=c"},
                                          {"sc", "start"}}),
                                    with({{"t", "timing"},
                                          {"utc", "general"},
                                          {"utv", "load time"},
                                          {"utt", "1500"},
                                          {"sr", "800x600"},
                                          {"ul", "de"},
                                          {"av", "6"},
                                          {"an", "Quillmere_3D"},
                                          {"cm2", "-7"}}),
                                    with({{"t", "event"},
                                          {"ec", "general"},
                                          {"ea", "end"},
                                          {"sr", "800x600"},
                                          {"ul", "de"},
                                          {"av", "6"},
                                          {"an", "Quillmere_3D"},
                                          {"sc", "end"}}),
                                }));
}

TEST_F(UsageReporting, AServerWithoutATrustedCertificateGetsNothing)
{
    TestSupport::LocalHttpsServer stranger;
    // The stranger's certificate is not among the authorities trusted in SetUp.
    CHttpClient client(stranger.Host(), "");
    // Post only queues the request, so it succeeds; Flush returns true once nothing is left in
    // flight, and the refused handshake shows only as a non-zero last error.
    ASSERT_TRUE(client.Post("v=1"));
    EXPECT_TRUE(client.Flush(10000));
    EXPECT_TRUE(stranger.Requests().empty());
    EXPECT_NE(client.GetLastError(), 0u);

    // The trusted server, asked by a name its certificate does not carry, is refused as well.
    CHttpClient byName("localhost:" + m_server.Host().substr(m_server.Host().find(':') + 1), "");
    ASSERT_TRUE(byName.Post("v=1"));
    EXPECT_TRUE(byName.Flush(10000));
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_NE(byName.GetLastError(), 0u);
}

}  // namespace

namespace {

// Starting from 0, a success keeps the stored code and a failure replaces it: {true, 7} leaves 0,
// {false, 7} stores 7, {true, 9} still reads 7 and {false, 35} stores 35. CheckResult returns the
// success flag unchanged.
TEST(HttpClient, AFailedStepKeepsItsCodeAndTextsAreCopiedOrEmptied)
{
    // Port 1 on loopback; nothing in this test sends a request.
    CHttpClient client("127.0.0.1:1", "");
    struct Case {
        bool succeeded;
        DWORD error;
        DWORD kept;
    };
    for (Case c : {Case{true, 7, 0}, Case{false, 7, 7}, Case{true, 9, 7}, Case{false, 35, 35}}) {
        EXPECT_EQ(client.CheckResult(c.succeeded, c.error), c.succeeded);
        EXPECT_EQ(client.GetLastError(), c.kept) << c.succeeded << " " << c.error;
    }

    std::string text = "before";
    CHttpClient::CopyText(text, "copied");
    EXPECT_EQ(text, "copied");
    // A null source empties the target.
    CHttpClient::CopyText(text, nullptr);
    EXPECT_EQ(text, "");
}

TEST_F(UsageReporting, HeadersSetOnTheClientGoWithItsRequests)
{
    CHttpClient client(m_server.Host(), "");
    // The headers are one string separated by new lines, and the Content-Type given here takes the
    // place of the client's default.
    client.SetHeaders("Content-Type: application/x-test\nX-Extra: one");
    ASSERT_TRUE(client.Post("v=1"));
    ASSERT_TRUE(client.Flush(10000));
    // Null removes the headers set earlier, so the second request has no x-extra.
    client.SetHeaders(nullptr);
    ASSERT_TRUE(client.Post("v=2"));
    ASSERT_TRUE(client.Flush(10000));
    const std::vector<TestSupport::SRecordedRequest> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-test");
    EXPECT_EQ(requests[0].headers.at("x-extra"), "one");
    EXPECT_EQ(requests[1].headers.count("x-extra"), 0u);
}

TEST_F(UsageReporting, RequestsShareTheKeptConnectionUntilItIsDropped)
{
    CHttpClient client(m_server.Host(), "");
    // Connect opens the connection before the first Post.
    ASSERT_TRUE(client.Connect());
    auto post = [&client](const char* data) {
        ASSERT_TRUE(client.Post(data));
        ASSERT_TRUE(client.Flush(10000));
    };
    post("v=1");
    post("v=2");
    // Both posts went over the single connection opened by Connect.
    EXPECT_EQ(m_server.ConnectionsAccepted(), 1u);
    client.CloseConnection();
    post("v=3");
    EXPECT_EQ(m_server.ConnectionsAccepted(), 2u) << "a new connection after the old one was dropped";
    post("v=4");
    EXPECT_EQ(m_server.ConnectionsAccepted(), 2u) << "and that one is kept in turn";
    // CloseAll also drops the kept connection, so the fifth post opens a third one.
    client.CloseAll();
    post("v=5");
    EXPECT_EQ(m_server.ConnectionsAccepted(), 3u);
    EXPECT_EQ(m_server.Requests().size(), 5u);
    // Dropping connections between requests leaves no error behind.
    EXPECT_EQ(client.GetLastError(), 0u);
}

// A listener on the loopback address that never answers: connections wait in its queue.
class SilentListener {
public:
    // m_socket is already made by its default member initializer before this body runs.
    SilentListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The zeroed port lets the system choose a free one, which getsockname reads back; EXPECT
        // is used because ASSERT cannot return from a constructor.
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), size), 0);
        // A backlog of 4 lets the client's connections wait in the queue even though none is ever
        // accepted.
        EXPECT_EQ(listen(m_socket, 4), 0);
        EXPECT_EQ(getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_socket); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

TEST_F(UsageReporting, ClosingEndsTheRequestsInFlightAndTheClientGoesOn)
{
    SilentListener silent;
    CHttpClient client(silent.Host(), "");
    ASSERT_TRUE(client.Post("v=1"));
    ASSERT_TRUE(client.Post("v=2"));
    // Poll moves the requests on, but with nobody answering both stay in flight.
    client.Poll();
    EXPECT_EQ(client.GetRequestsInFlight(), 2u) << "no answer comes";
    // CloseRequest ends every request in flight, so Flush succeeds at once without waiting.
    client.CloseRequest();
    EXPECT_EQ(client.GetRequestsInFlight(), 0u);
    EXPECT_TRUE(client.Flush(0));

    // Each close method in turn ends a fresh request, and the client goes on taking Posts
    // afterwards.
    for (void (CHttpClient::*close)() : {&CHttpClient::CloseConnection, &CHttpClient::CloseAll}) {
        ASSERT_TRUE(client.Post("v=3"));
        (client.*close)();
        EXPECT_EQ(client.GetRequestsInFlight(), 0u);
    }
    // One more left in flight for the destructor to end.
    ASSERT_TRUE(client.Post("v=4"));
    EXPECT_EQ(client.GetRequestsInFlight(), 1u);
}

}  // namespace

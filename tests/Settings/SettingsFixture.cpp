/*
 * Backs the shared test fixture with a listening Unix socket that collects what the dialog sends a
 * viewer, builders for recorded adapters and their modes, and the per-test setup. The fixture
 * installs a Direct3D factory that runs `configure` on every object the model creates. So
 * UseAdapters, or a test that assigns `configure`, decides what each later object reports.
 * Settings are read and written through the registry helpers under the product key, and
 * UseAdapters also lays out one virtual monitor per adapter. The destructor clears the factory and
 * the monitors, because the factory lambda captures the fixture.
 */
#include "SettingsFixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/Window/Monitors.h"
#include "Utils/RegistryHelpers.h"
#include "Utils/TextTable.h"

// The settings program's table of translated texts is its resource 11; the tests hand it over as the
// program does at start-up.
const bool g_LanguageTableHandedOver = (SetLanguageTable(std::make_unique<CLanguageTable>("", 11)), true);

namespace SettingsTests {

Listener::Listener(const std::string& path)
{
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short rather than overflowing the buffer.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Bound is true only when both bind and listen succeed; a failed socket call leaves the
    // descriptor at -1, and bind then fails with it.
    m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 4) == 0;
}

void Listener::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    // Resetting to -1 makes a second Close, such as the destructor's after an explicit one, do
    // nothing.
    m_fd = -1;
}

bool Listener::HasWaiting() const
{
    pollfd waiting{m_fd, POLLIN, 0};
    // A zero timeout polls without waiting; a pending connection makes the listening socket
    // readable.
    return poll(&waiting, 1, 0) == 1;
}

std::string Listener::Receive() const
{
    // A notice that never comes fails the test instead of hanging it.
    pollfd waiting{m_fd, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1)
        return {};
    const int client = accept(m_fd, nullptr, nullptr);
    std::string text;
    char buffer[64];
    // Reads until the sender closes its end, so a sender that keeps the connection open holds this
    // loop up.
    for (ssize_t n; client >= 0 && (n = read(client, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    if (client >= 0)
        close(client);
    return text;
}

Platform::SRecordingAdapter MakeAdapter(int number, D3DDISPLAYMODE desktop, std::vector<D3DDISPLAYMODE> modes)
{
    Platform::SRecordingAdapter adapter;
    std::snprintf(adapter.identifier.Description, sizeof adapter.identifier.Description, "Adapter %d", number);
    std::snprintf(adapter.identifier.DeviceName, sizeof adapter.identifier.DeviceName, "\\\\.\\DISPLAY%d", number);
    adapter.desktopMode = desktop;
    adapter.modes = std::move(modes);
    adapter.monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(number));
    return adapter;
}

std::vector<D3DDISPLAYMODE> Modes(const std::vector<std::pair<UINT, UINT>>& sizes, D3DFORMAT format)
{
    std::vector<D3DDISPLAYMODE> modes;
    for (const auto& size : sizes)
        modes.push_back({size.first, size.second, 60, format});
    return modes;
}

SettingsTest::SettingsTest()
{
    // While direct3dMissing holds, the factory returns null, as on a machine without Direct3D;
    // without a configure the object keeps its recorded defaults.
    Platform::SetDirect3DFactory([this]() -> IDirect3D9* {
        if (direct3dMissing)
            return nullptr;
        auto* d3d = new Platform::CRecordingDirect3D();
        if (configure)
            configure(*d3d);
        return d3d;
    });
}

SettingsTest::~SettingsTest()
{
    Platform::SetDirect3DFactory({});
    Platform::SetVirtualMonitors({});
}

std::string SettingsTest::StoredValue(const std::string& name)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, &text, true);
    return text;
}

void SettingsTest::Store(const std::string& name, const std::string& text)
{
    // An ASSERT in a helper returns only from the helper, so the calling test carries on after a
    // failed write, although the failure is reported.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, text, true), S_OK);
}

void SettingsTest::UseAdapters(std::vector<Platform::SRecordingAdapter> adapters)
{
    static const char* const kNames[] = {"Monitor 1", "Monitor 2",  "Monitor 3",  "Monitor 4",
                                         "Monitor 5", "Monitor 6",  "Monitor 7",  "Monitor 8",
                                         "Monitor 9", "Monitor 10", "Monitor 11", "Monitor 12"};
    std::vector<Platform::SVirtualMonitor> monitors;
    // Only the first twelve adapters get a virtual monitor; each is 1920×1080 and they sit side by
    // side, so display 2 spans x from 1920 to 3840.
    for (size_t i = 0; i < adapters.size() && i < std::size(kNames); ++i)
        monitors.push_back({RECT{LONG(i) * 1920, 0, LONG(i + 1) * 1920, 1080}, 60, kNames[i]});
    Platform::SetVirtualMonitors(monitors);
    // Replaces any earlier configure; the adapters are captured by value, so later changes to the
    // argument do not reach it.
    configure = [adapters](Platform::CRecordingDirect3D& d3d) {
        d3d.Adapters() = adapters;
        d3d.Caps().NumberOfAdaptersInGroup = UINT(adapters.size());
    };
}

}  // namespace SettingsTests

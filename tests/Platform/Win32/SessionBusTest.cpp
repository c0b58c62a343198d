// Whether the session has a bus, as the libraries that would start one decide it, and the address that keeps
// them from starting one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Win32/SessionBus.h"
#include "Support/TempFolder.h"

using TestSupport::ScopedEnv;

namespace {

// A listening socket at the path while it lives, as a bus daemon's.
class CListeningSocket {
public:
    explicit CListeningSocket(const std::string& path) : m_fd(socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        EXPECT_EQ(listen(m_fd, 1), 0);
    }
    ~CListeningSocket() { close(m_fd); }
    CListeningSocket(const CListeningSocket&) = delete;
    CListeningSocket& operator=(const CListeningSocket&) = delete;

private:
    int m_fd;
};

class SessionBus : public ::testing::Test {
protected:
    TestSupport::TempFolder m_runtime{"session-bus"};
    ScopedEnv m_runtimeFolder{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    ScopedEnv m_address{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv m_backend{"GSETTINGS_BACKEND", nullptr};
};

TEST_F(SessionBus, IsTheAddressNamedOrTheUsersSocketInTheRuntimeFolder)
{
    struct SCase {
        const char* name;
        const char* address;  // null: unset
        bool socket;          // the socket "bus" in the runtime folder
        bool file;            // a plain file "bus" there instead
        bool expected;
    };
    const SCase cases[] = {
        {"an address, even of a bus that does not answer", "unix:path=/nonexistent/bus", false, false, true},
        {"nothing", nullptr, false, false, false},
        {"an empty address", "", false, false, false},
        {"the socket of the runtime folder", nullptr, true, false, true},
        {"a file that is no socket", nullptr, false, true, false},
        {"the address that keeps libraries from starting one", "disabled:", true, false, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        std::optional<CListeningSocket> socket;
        if (c.socket)
            socket.emplace(m_runtime.File("bus"));
        if (c.file)
            m_runtime.Write("bus", "");
        EXPECT_EQ(Platform::HasSessionBus(), c.expected);
        EXPECT_EQ(Platform::HasDesktopSettings(), c.expected);
        socket.reset();
        std::remove(m_runtime.File("bus").c_str());
    }
}

TEST_F(SessionBus, WithoutOneTheAddressLeftForTheLibrariesIsNoneTheyStartABusFor)
{
    EXPECT_FALSE(Platform::KeepFromStartingSessionBus());
    // GLib and libdbus start a bus only without an address.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    EXPECT_STRNE(address, "");
    EXPECT_FALSE(Platform::HasSessionBus());
    // Asked again, it stays so.
    EXPECT_FALSE(Platform::KeepFromStartingSessionBus());

    // A bus of the session is left as it is named.
    const ScopedEnv named("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    EXPECT_TRUE(Platform::KeepFromStartingSessionBus());
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
}

TEST_F(SessionBus, DesktopSettingsWithoutABusOnlyFromABackendOtherThanDconf)
{
    for (const auto& [backend, expected] : std::initializer_list<std::pair<const char*, bool>>{
             {nullptr, false}, {"", false}, {"dconf", false}, {"memory", true}, {"keyfile", true}}) {
        SCOPED_TRACE(backend != nullptr ? backend : "(unset)");
        const ScopedEnv chosen("GSETTINGS_BACKEND", backend);
        EXPECT_EQ(Platform::HasDesktopSettings(), expected);
    }
}

}  // namespace

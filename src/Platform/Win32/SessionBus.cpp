#include "Platform/Win32/SessionBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Win32/KnownFolders.h"

namespace Platform {
namespace {

// An address of no transport: GLib, libdbus and sd-bus all fail to connect to it at once.
constexpr const char* kNoBusAddress = "disabled:";

// The socket the libraries look for without an address, taken only as they take it: the user's own.
bool HasUserBusSocket()
{
    const std::string folder = XdgRuntimeDir();
    struct stat info {};
    return !folder.empty() && stat((folder + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == getuid();
}

}  // namespace

bool HasSessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return std::strcmp(address, kNoBusAddress) != 0;
    return HasUserBusSocket();
}

bool HasDesktopSettings()
{
    const char* backend = std::getenv("GSETTINGS_BACKEND");
    return HasSessionBus() || (backend != nullptr && *backend != '\0' && std::strcmp(backend, "dconf") != 0);
}

bool KeepFromStartingSessionBus()
{
    if (HasSessionBus())
        return true;
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
    return false;
}

}  // namespace Platform

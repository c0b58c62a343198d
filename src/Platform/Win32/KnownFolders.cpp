/*
 * Resolves the home folder and the per-user XDG folders from the environment, falling back to
 * paths below the home folder, and creates folder chains with private permissions. Every lookup
 * goes through AbsoluteFromEnvironment, so an unset, empty or relative variable counts as unset.
 */
#include "Platform/Win32/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Platform {
namespace {

// An XDG variable counts only when set to an absolute path, as the base-directory rules say.
std::string AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string FromEnvironmentOrHome(const char* name, const char* homeRelative)
{
    std::string value = AbsoluteFromEnvironment(name);
    // With HOME "/home/u" and XDG_STATE_HOME unset, XdgStateHome gives "/home/u/.local/state".
    return value.empty() ? HomeDirectory() + homeRelative : value;
}

}  // namespace

std::string HomeDirectory()
{
    std::string home = AbsoluteFromEnvironment("HOME");
    if (!home.empty())
        return home;
    const passwd* entry = getpwuid(getuid());
    // "/tmp" is used only when neither HOME nor the password database gives a folder.
    return entry && entry->pw_dir ? entry->pw_dir : "/tmp";
}

std::string XdgConfigHome()
{
    return FromEnvironmentOrHome("XDG_CONFIG_HOME", "/.config");
}

std::string XdgStateHome()
{
    return FromEnvironmentOrHome("XDG_STATE_HOME", "/.local/state");
}

std::string XdgDataHome()
{
    return FromEnvironmentOrHome("XDG_DATA_HOME", "/.local/share");
}

std::string XdgCacheHome()
{
    return FromEnvironmentOrHome("XDG_CACHE_HOME", "/.cache");
}

std::string XdgRuntimeDir()
{
    return AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
}

std::string ProductFolder(const std::string& base)
{
    return base + "/quillmere";
}

bool CreateFolders(const std::string& path)
{
    // The search starts at index 1 so a leading '/' makes no empty prefix; for "/a/b" the prefixes
    // are "/a", then "/a/b" once find returns npos and substr takes the whole string.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // EEXIST is accepted at every level because parents usually exist; whether the full path
        // is a folder is checked by the stat below.
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Platform

// Where this program keeps its files on Linux: the XDG base directories, with the program's own
// sub-folder. Paths are native ('/'-separated); the folders are not created here.
#pragma once

#include <string>

namespace Platform {

// $XDG_CONFIG_HOME, else ~/.config.
std::string XdgConfigHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::string XdgStateHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string XdgDataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string XdgCacheHome();
// $XDG_RUNTIME_DIR, else empty: the user's per-session state has no shared fallback such as /tmp.
std::string XdgRuntimeDir();
// $HOME, else the password database's home folder of the user.
std::string HomeDirectory();

// The product's folder below one of the above: "<base>/quillmere".
std::string ProductFolder(const std::string& base);

// Creates the folder and its missing parents (mode 0700 for new ones); true when it exists afterwards.
bool CreateFolders(const std::string& path);

}  // namespace Platform

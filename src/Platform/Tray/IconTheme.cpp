#include "Platform/Tray/IconTheme.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "Platform/Win32/KnownFolders.h"

namespace Platform {
namespace {

namespace fs = std::filesystem;

// The folders where icon themes live, as the icon theme rules name them; relative entries do not count.
std::vector<fs::path> IconThemeFolders()
{
    std::vector<fs::path> folders{fs::path(XdgDataHome()) / "icons", fs::path(HomeDirectory()) / ".icons"};
    const char* dataFolders = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dataFolders != nullptr && *dataFolders != '\0' ? dataFolders
                                                                           : "/usr/local/share/:/usr/share/");
    for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(fs::path(folder) / "icons");
    return folders;
}

// The folders in a folder; none when it cannot be read.
std::vector<fs::path> Subfolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_directory(error))
            found.push_back(entry->path());
    return found;
}

}  // namespace

bool IsInIconTheme(const std::string& name)
{
    // A name is a file name in the theme's folders, never a path.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::error_code error;
    for (const fs::path& themes : IconThemeFolders())
        for (const fs::path& size : Subfolders(themes / "hicolor"))
            for (const fs::path& context : Subfolders(size))
                for (const char* suffix : {".png", ".svg", ".xpm"})
                    if (fs::is_regular_file(context / (name + suffix), error))
                        return true;
    return false;
}

}  // namespace Platform

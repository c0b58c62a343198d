#include "settings/ViewerNotice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kSocketSuffix[] = ".sock";
constexpr char kReloadLine[] = "reload\n";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder must be a real folder of this user that nobody else may write to, so that no one else can
// plant a socket in it.
bool IsPrivateFolder(int folder)
{
    struct stat info {};
    return fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Sends the notice to the socket at the path; false when no viewer listens there. The connection never
// waits: a viewer that cannot take it at once is skipped.
bool SendTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      send(fd, kReloadLine, sizeof kReloadLine - 1, MSG_NOSIGNAL) == ssize_t(sizeof kReloadLine - 1);
    close(fd);
    return sent;
}

}  // namespace

std::string ViewerChannelFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/quillmere";
}

int SendReloadNotice(const std::string& folder)
{
    if (folder.empty())
        return 0;
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR* listing = IsPrivateFolder(folderFd) ? fdopendir(folderFd) : nullptr;
    if (listing == nullptr) {
        close(folderFd);
        return 0;
    }
    int reached = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (!EndsWith(name, kSocketSuffix) || fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode))
            continue;
        if (SendTo(folder + "/" + name))
            ++reached;
    }
    closedir(listing);
    return reached;
}

void NotifyViewerSettingsChanged()
{
    SendReloadNotice(ViewerChannelFolder());
}

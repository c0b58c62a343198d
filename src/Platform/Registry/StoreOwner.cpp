/*
 * Decides, from the effective user and the owners stat reports, when a root process must hand
 * files and folders it makes to another user. A folder that root owns never has its files given
 * away.
 */
#include "Platform/Registry/StoreOwner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

std::string ParentOf(const std::string& folder)
{
    // The search starts one byte before the end, so a trailing slash is skipped: "/home/u/" gives
    // "/home", "/home" gives "/", and "cfg" gives ".".
    const size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

std::optional<FileOwner> OwnerForNewFiles(const std::string& folder)
{
    struct stat info {};
    if (geteuid() != 0 || stat(folder.c_str(), &info) != 0 || info.st_uid == 0)
        return std::nullopt;
    return FileOwner{info.st_uid, info.st_gid};
}

bool GiveToFolderOwner(int fd, const std::string& folder)
{
    const std::optional<FileOwner> owner = OwnerForNewFiles(folder);
    struct stat info {};
    // When fstat fails the current owner is unknown, so fchown is tried anyway.
    if (!owner || (fstat(fd, &info) == 0 && info.st_uid == owner->uid && info.st_gid == owner->gid))
        return true;
    return fchown(fd, owner->uid, owner->gid) == 0;
}

void GiveFolderToParentOwner(const std::string& folder)
{
    struct stat own {
    }, parent{};
    if (geteuid() != 0 || stat(folder.c_str(), &own) != 0 || own.st_uid != 0 ||
        stat(ParentOf(folder).c_str(), &parent) != 0 || parent.st_uid == 0)
        return;
    [[maybe_unused]] const int changed = chown(folder.c_str(), parent.st_uid, parent.st_gid);
}

}  // namespace Platform

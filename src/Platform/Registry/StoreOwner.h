// Who the files of a store belong to. A program run as root (the settings under sudo) must leave a user's
// store, its lock files and its folder the user's, or the user can no longer read or change its settings.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Platform {

struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The owner that files this process makes in `folder` must be given: the folder's owner when this process
// runs as root in a folder of another user; none when the files may stay this process's.
std::optional<FileOwner> OwnerForNewFiles(const std::string& folder);

// Hands a file this process made (or, as root, one that root left behind) to the folder's owner, as
// OwnerForNewFiles says; false when that was needed and failed.
bool GiveToFolderOwner(int fd, const std::string& folder);

// As root, gives a folder that root owns (just created, say) to the owner of the folder it is in.
void GiveFolderToParentOwner(const std::string& folder);

}  // namespace Platform

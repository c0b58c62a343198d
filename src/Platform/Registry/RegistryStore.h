// One registry store on disk, shared by every process of the user that opens the same file.
//
// Readers take the tree as it was last committed, re-reading the file only when it changed. A change
// takes the store's lock (see RegistryLock.h), re-reads the newest tree, applies itself and writes
// the result to a temporary file that is synced and renamed over the store (and the folder synced), so
// that the file always holds one complete commit and no process loses another's change. A file that
// cannot be read as a store, and holds still long enough to tell it from one being rewritten in place, is
// moved aside with a ".corrupt-" suffix and reported through ReportDiagnostic (the program's log, or stderr
// before the log is there).
#pragma once

#include "Platform/Registry/Registry.h"
#include "Platform/Registry/RegistryLock.h"
#include "Platform/Registry/RegistryTree.h"
#include "Platform/Win32/ResultCodes.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace Platform {

class RegistryStore {
public:
    // `fileMode` is the permission of a new store file (and of its lock files).
    RegistryStore(std::string folder, std::string fileName, mode_t fileMode);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Makes Tree() the newest committed tree: ERROR_SUCCESS, or the reason it could not be read
    // (ERROR_REGISTRY_CORRUPT after a corrupt file was moved aside).
    LONG Refresh();
    const RegistryKey& Tree() const { return m_tree; }
    // When the store file was last written; zero when there is none.
    timespec LastWriteTime() const;

    // The store's lock, shared by every process; held from LockForCommit until destroyed.
    using CommitLock = RegistryLock;
    // Takes the store's lock in turn with other processes; ERROR_TIMEOUT when its holder makes no progress
    // for a few seconds. It touches nothing this object holds, so it may run while other threads use the
    // store.
    LONG LockForCommit(CommitLock& lock) const;

    // Returns ERROR_SUCCESS or an error; sets `modified` when it changed the tree.
    using Change = std::function<LONG(RegistryKey& tree, bool& modified)>;
    // Applies `change` to the newest tree under the held lock and commits the result when the change
    // succeeded and modified it. Returns the change's result or the reason the commit failed.
    LONG Commit(const CommitLock& held, const Change& change);

    const std::string& Path() const { return m_path; }

    // Why this thread's last failing step of a store failed, in the system's words ("Permission denied");
    // empty when none was noted since the last call.
    static std::string TakeFailureReason();

private:
    LONG Refresh(bool locked);
    LONG KeepCorruptFileAside(const struct stat& corrupt, const std::string& problem, bool locked);
    LONG ReportStoreKeptChanging(const struct stat& changing, const std::string& problem);
    LONG RefuseFileOfWrongKind(const struct stat& found);
    LONG ReportCorruptFileLeftInPlace(const struct stat& corrupt, const std::string& problem, const char* reason);
    LONG KeepOwnerAndMode(int fd, const std::string& target) const;
    LONG WriteTree(RegistryKey&& tree);
    void RemoveLeftoverTemporaryFiles() const;
    void Adopt(int fd, const struct stat& identity, RegistryKey&& tree);

    std::string m_folder;
    std::string m_fileName;
    std::string m_path;
    mode_t m_fileMode;
    RegistryKey m_tree;
    // The file m_tree was read from, kept open so that its inode cannot be reused by a later file:
    // a different inode at the path then always means a newer commit.
    int m_fd = -1;
    struct stat m_identity {};
    // A corrupt file that could not be moved aside, or a store that is not a regular file, reported once.
    struct stat m_reportedCorrupt {};
};

}  // namespace Platform

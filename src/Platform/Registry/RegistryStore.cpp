#include "Platform/Registry/RegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Registry/RegistryFormat.h"
#include "Platform/Registry/StoreOwner.h"
#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/KnownFolders.h"

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

const char kTemporarySuffix[] = ".tmp-";
const char kCorruptSuffix[] = ".corrupt-";
// How long a store that does not read as one must hold still before it counts as damaged: an editor that
// saves in place leaves it empty or half written for a moment only.
constexpr std::chrono::milliseconds kSettleTime{300};
// How often a reader looks whether such a store changed.
constexpr std::chrono::milliseconds kWatchInterval{5};
// How long a reader keeps reading a store that keeps changing under it.
constexpr std::chrono::milliseconds kChangeBound{2000};
// How long a change waits for the store's lock while no process takes a turn.
constexpr std::chrono::milliseconds kLockPatience{3000};

thread_local std::string t_failureReason;

std::mutex g_setAsideLock;
std::vector<RegistryStoreSetAside>& SetAsideStores()
{
    static std::vector<RegistryStoreSetAside> stores;
    return stores;
}

// Notes why the step failed for the registry call that reports the failure, and returns its code.
LONG Failed(LONG code, std::string reason)
{
    t_failureReason = std::move(reason);
    return code;
}

LONG ErrorFromErrno(int error, LONG otherwise)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return otherwise;
    }
}

LONG FailedWithErrno(int error, LONG otherwise)
{
    return Failed(ErrorFromErrno(error, otherwise), std::generic_category().message(error));
}

bool SameTimes(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same inode with the same bytes: commits always make a new inode, and size and modification time
// catch a file that someone rewrote in place. The change time tells nothing about the bytes: a commit
// that replaces the store changes the replaced file's, as its link count drops.
bool SameContent(const struct stat& a, const struct stat& b)
{
    return SameInode(a, b) && a.st_size == b.st_size && SameTimes(a.st_mtim, b.st_mtim);
}

// Opens the store for reading without blocking: a pipe put in its place must not hang the reader.
int OpenForReading(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

bool ReadWholeFile(int fd, std::string& text)
{
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
    }
}

bool WriteWholeFile(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            done += static_cast<size_t>(count);
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The file a path names once symbolic links are followed, whether or not it exists yet: a store that
// is a link keeps being the link's target when it is rewritten.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<size_t>(length));
        path = target.front() == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "<path>.corrupt-YYYYMMDD-HHMMSS", with "-2", "-3"... when that name is taken.
std::string CorruptFileName(const std::string& path)
{
    char stamp[32];
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + kCorruptSuffix + stamp;
    std::string name = base;
    for (int n = 2; Exists(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Whether the file at `path`, read as `text` in the state `read`, stays so for the settle time. False as
// soon as it changes, and when `giveUp` comes first.
bool HoldsStill(const std::string& path, const struct stat& read, const std::string& text, Clock::time_point giveUp)
{
    const Clock::time_point settled = Clock::now() + kSettleTime;
    while (Clock::now() < settled) {
        if (Clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(kWatchInterval);
        struct stat now {};
        if (stat(path.c_str(), &now) != 0 || !SameContent(now, read))
            return false;
    }
    // Rewritten to the same size within one tick of the file clock: only the bytes tell.
    const int fd = OpenForReading(path);
    if (fd < 0)
        return false;
    std::string again;
    struct stat after {};
    const bool same = ReadWholeFile(fd, again) && fstat(fd, &after) == 0 && SameContent(after, read) && again == text;
    close(fd);
    return same;
}

}  // namespace

RegistryStore::RegistryStore(std::string folder, std::string fileName, mode_t fileMode)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)), m_path(m_folder + "/" + m_fileName),
      m_fileMode(fileMode)
{}

RegistryStore::~RegistryStore()
{
    if (m_fd >= 0)
        close(m_fd);
}

timespec RegistryStore::LastWriteTime() const
{
    return m_fd >= 0 ? m_identity.st_mtim : timespec{};
}

LONG RegistryStore::Refresh()
{
    return Refresh(false);
}

void RegistryStore::Adopt(int fd, const struct stat& identity, RegistryKey&& tree)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    m_identity = identity;
    m_tree = std::move(tree);
}

LONG RegistryStore::Refresh(bool locked)
{
    // A file that changes while it is read, or is replaced before a corrupt one could be moved aside, is
    // read again, for a while: people and their editors, not machines, change a store.
    const Clock::time_point giveUp = Clock::now() + kChangeBound;
    for (;;) {
        struct stat onDisk {};
        if (stat(m_path.c_str(), &onDisk) != 0) {
            if (errno != ENOENT)
                return FailedWithErrno(errno, ERROR_CANTREAD);
            Adopt(-1, {}, RegistryKey());
            return ERROR_SUCCESS;
        }
        if (m_fd >= 0 && SameContent(onDisk, m_identity))
            return ERROR_SUCCESS;
        if (!S_ISREG(onDisk.st_mode))
            return RefuseFileOfWrongKind(onDisk);

        const int fd = OpenForReading(m_path);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return FailedWithErrno(errno, ERROR_CANTREAD);
        }
        std::string text;
        struct stat before {
        }, after{};
        if (fstat(fd, &before) == 0 && !S_ISREG(before.st_mode)) {
            close(fd);
            return RefuseFileOfWrongKind(before);
        }
        if (!ReadWholeFile(fd, text) || fstat(fd, &after) != 0) {
            const int error = errno;
            close(fd);
            return FailedWithErrno(error, ERROR_CANTREAD);
        }
        // Rewritten in place while it was read: read again, but once the bound has passed let the bytes decide.
        if (!SameContent(before, after) && Clock::now() < giveUp) {
            close(fd);
            continue;
        }
        RegistryKey tree;
        std::string problem;
        if (ParseRegistry(text, tree, problem)) {
            Adopt(fd, after, std::move(tree));
            return ERROR_SUCCESS;
        }
        close(fd);
        if (!HoldsStill(m_path, after, text, giveUp)) {
            if (Clock::now() < giveUp)
                continue;
            return ReportStoreKeptChanging(after, problem);
        }
        const LONG kept = KeepCorruptFileAside(after, problem, locked);
        if (kept != ERROR_SUCCESS)
            return kept;
    }
}

// Moves the corrupt file out of the way so that the store can be written again, keeping its bytes for
// whoever wants to repair it. Returns ERROR_SUCCESS when the path no longer holds that file as it was
// read because someone replaced or rewrote it (the caller reads again), else ERROR_REGISTRY_CORRUPT.
LONG RegistryStore::KeepCorruptFileAside(const struct stat& corrupt, const std::string& problem, bool locked)
{
    // A reader does not wait: whoever holds the lock is about to read the file and move it aside.
    CommitLock lock;
    if (!locked && lock.TryAcquire(m_path, m_fileMode) != ERROR_SUCCESS)
        return ReportCorruptFileLeftInPlace(corrupt, problem, "the store's lock is held elsewhere");
    struct stat onDisk {};
    if (stat(m_path.c_str(), &onDisk) != 0 || !SameContent(onDisk, corrupt))
        return ERROR_SUCCESS;
    const std::string target = FollowLinks(m_path);
    const std::string aside = CorruptFileName(target);
    if (rename(target.c_str(), aside.c_str()) != 0)
        return ReportCorruptFileLeftInPlace(corrupt, problem, std::strerror(errno));
    struct stat keptAs {};
    if (stat(aside.c_str(), &keptAs) != 0 || !SameContent(keptAs, corrupt)) {
        // Written to just as it was moved: whoever writes it is not done. It goes back, unless a new store
        // took its place meanwhile, and is read again.
        if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return ERROR_SUCCESS;
    }
    SyncFolder(FolderOf(target));
    ReportDiagnostic("Registry store \"%s\" is corrupt (%s); it was kept as \"%s\" and a new store begins.\n",
                     m_path.c_str(), problem.c_str(), aside.c_str());
    {
        const std::lock_guard<std::mutex> lock(g_setAsideLock);
        SetAsideStores().push_back({m_path, aside});
    }
    return Failed(ERROR_REGISTRY_CORRUPT, "it could not be read (" + problem + ") and was kept as \"" + aside + "\"");
}

// A store that does not read as one but keeps changing is being written by someone: it is left to them,
// and every call fails while it is so. It is reported once.
LONG RegistryStore::ReportStoreKeptChanging(const struct stat& changing, const std::string& problem)
{
    if (!SameContent(changing, m_reportedCorrupt))
        ReportDiagnostic("Registry store \"%s\" does not read as a store (%s) and kept changing while it was read; "
                         "it was left in place.\n",
                         m_path.c_str(), problem.c_str());
    m_reportedCorrupt = changing;
    return Failed(ERROR_CANTREAD, "another program was changing it");
}

// Reading a pipe or a device could block for ever or never end, and replacing it would destroy
// something that is not ours. Every call fails while it stays; it is reported once.
LONG RegistryStore::RefuseFileOfWrongKind(const struct stat& found)
{
    if (!SameContent(found, m_reportedCorrupt))
        ReportDiagnostic("Registry store \"%s\" is not a regular file; it is left alone and cannot be used.\n",
                         m_path.c_str());
    m_reportedCorrupt = found;
    return Failed(ERROR_CANTOPEN, "it is not a regular file");
}

// Every call fails while the file stays; it is reported once.
LONG RegistryStore::ReportCorruptFileLeftInPlace(const struct stat& corrupt, const std::string& problem,
                                                 const char* reason)
{
    if (!SameContent(corrupt, m_reportedCorrupt))
        ReportDiagnostic("Registry store \"%s\" is corrupt (%s) and cannot be moved aside: %s.\n", m_path.c_str(),
                         problem.c_str(), reason);
    m_reportedCorrupt = corrupt;
    return Failed(ERROR_REGISTRY_CORRUPT, "it could not be read (" + problem + ") and could not be moved aside");
}

LONG RegistryStore::LockForCommit(CommitLock& lock) const
{
    if (!CreateFolders(m_folder))
        return FailedWithErrno(errno, ERROR_CANTWRITE);
    GiveFolderToParentOwner(m_folder);
    const LONG result = lock.Acquire(m_path, m_fileMode, kLockPatience);
    if (result == ERROR_SUCCESS)
        return result;
    if (result != ERROR_TIMEOUT)
        return Failed(result, std::generic_category().message(errno));
    ReportDiagnostic("Registry store \"%s\" stayed locked by %s, which made no progress for %lld ms; the change "
                     "was not made.\n",
                     m_path.c_str(), lock.BlockedBy().c_str(), static_cast<long long>(kLockPatience.count()));
    return Failed(result, "it stayed locked by " + lock.BlockedBy());
}

LONG RegistryStore::Commit(const CommitLock& /*held*/, const Change& change)
{
    RemoveLeftoverTemporaryFiles();
    LONG result = Refresh(true);
    if (result != ERROR_SUCCESS)
        return result;

    RegistryKey tree = m_tree;
    bool modified = false;
    result = change(tree, modified);
    if (result != ERROR_SUCCESS || !modified)
        return result;
    return WriteTree(std::move(tree));
}

// Temporary files exist only while a writer holds the lock; any found by the lock's holder were left
// by a writer that died.
void RegistryStore::RemoveLeftoverTemporaryFiles() const
{
    const std::string target = FollowLinks(m_path);
    DIR* folder = opendir(FolderOf(target).c_str());
    if (!folder)
        return;
    const std::string prefix = target.substr(target.rfind('/') + 1) + kTemporarySuffix;
    while (const dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            unlinkat(dirfd(folder), entry->d_name, 0);
    closedir(folder);
}

// Gives the file that will replace the store the store's owner, group and mode; a new store takes the
// folder's owner (see StoreOwner.h). A store whose owner cannot be kept is not replaced: it would change
// hands, and its owner might no longer read it.
LONG RegistryStore::KeepOwnerAndMode(int fd, const std::string& target) const
{
    struct stat store {};
    if (stat(target.c_str(), &store) != 0) {
        const bool given = GiveToFolderOwner(fd, FolderOf(target)) && fchmod(fd, m_fileMode) == 0;
        return given ? ERROR_SUCCESS : FailedWithErrno(errno, ERROR_CANTWRITE);
    }
    const bool sameOwner = store.st_uid == geteuid();
    if ((!sameOwner || store.st_gid != getegid()) && fchown(fd, store.st_uid, store.st_gid) != 0 && !sameOwner) {
        ReportDiagnostic("Registry store \"%s\" belongs to user %u, and this process (user %u) cannot give its "
                         "replacement that owner; the change was not made.\n",
                         m_path.c_str(), static_cast<unsigned>(store.st_uid), static_cast<unsigned>(geteuid()));
        return Failed(ERROR_ACCESS_DENIED, "it belongs to user " + std::to_string(store.st_uid) +
                                               ", and its replacement could not be given that owner");
    }
    return fchmod(fd, store.st_mode & 07777) == 0 ? ERROR_SUCCESS : FailedWithErrno(errno, ERROR_CANTWRITE);
}

LONG RegistryStore::WriteTree(RegistryKey&& tree)
{
    const std::string target = FollowLinks(m_path);
    std::string temporary = target + kTemporarySuffix + "XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return FailedWithErrno(errno, ERROR_CANTWRITE);
    const LONG owned = KeepOwnerAndMode(fd, target);
    if (owned != ERROR_SUCCESS) {
        unlink(temporary.c_str());
        close(fd);
        return owned;
    }
    const bool written = WriteWholeFile(fd, SerializeRegistry(tree)) && fsync(fd) == 0;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        const LONG error = FailedWithErrno(errno, ERROR_CANTWRITE);
        unlink(temporary.c_str());
        close(fd);
        return error;
    }
    // Taken after the rename, which changes the file's ctime: the next look at the path then knows
    // this file as the one already held and does not parse it again.
    struct stat identity {};
    if (fstat(fd, &identity) != 0)
        identity = {};
    Adopt(fd, identity, std::move(tree));
    // The change is in place; without the folder's sync it might not survive a power loss.
    return SyncFolder(FolderOf(target)) ? ERROR_SUCCESS : FailedWithErrno(errno, ERROR_CANTWRITE);
}

std::string RegistryStore::TakeFailureReason()
{
    return std::exchange(t_failureReason, std::string());
}

std::vector<RegistryStoreSetAside> TakeRegistryStoresSetAside()
{
    const std::lock_guard<std::mutex> lock(g_setAsideLock);
    return std::exchange(SetAsideStores(), {});
}

}  // namespace Platform

/*
 * Implements Win32 file calls and C runtime file functions on top of POSIX. Windows paths go
 * through Slashed, which drops a drive prefix and turns backslashes into slashes, and then
 * ResolveCase, which finds each missing component by ASCII case-insensitive match in its folder;
 * results go back through ToWindowsPath. Failures are turned from errno into Win32 codes by
 * ErrorFromErrno and stored with SetError, while the C runtime functions leave errno as set. Find
 * handles are heap FindSearch objects registered in g_searches under a mutex: FindFirstFileA lists
 * and sorts matching names at once, NextEntry stats them one by one, and FindClose unregisters and
 * deletes the object.
 */
#include "Platform/Win32/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/Modules.h"

namespace {

// The Unix epoch counted in FILETIME ticks of 100 nanoseconds; ToFileTime adds seconds times
// 10'000'000 and nanoseconds divided by 100 to it.
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Only ASCII letters change case; bytes above 127, such as those of UTF-8 names, compare as they
// are.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// Returns false so a failing call can write return ok || SetError(code) and hand back FALSE with
// the last error set in one expression.
bool SetError(DWORD error)
{
    SetLastError(error);
    return false;
}

// The path with '/' separators; a drive prefix ("C:\") stands for the root, since there are no drives.
std::string Slashed(const char* windowsPath)
{
    std::string path(windowsPath);
    // OR-ing 0x20 folds upper-case ASCII letters onto lower case, so one range test accepts both;
    // "C:\a" becomes "/a", while "C:a" keeps its letters since no separator follows the colon.
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       IsSeparator(path[2]);
    if (drive)
        path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A path split at its separators; empty components (doubled separators) are dropped.
struct SplitPath {
    bool absolute = false;
    bool trailingSeparator = false;
    std::vector<std::string> components;
};

SplitPath Split(const std::string& path)
{
    SplitPath split;
    // For example "/a//b/" gives absolute and trailing set and the components a and b.
    split.absolute = !path.empty() && path.front() == '/';
    // A lone "/" is not marked trailing: absolute already stands for the root.
    split.trailingSeparator = path.size() > 1 && path.back() == '/';
    size_t start = 0;
    // Using <= lets the text after the last separator be taken; find gives npos there, clamped to
    // the size, and start then moves past the end.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            split.components.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return split;
}

std::string Join(const SplitPath& split)
{
    std::string path = split.absolute ? "/" : "";
    for (size_t i = 0; i < split.components.size(); ++i)
        path += (i ? "/" : "") + split.components[i];
    // With no components the root stays "/" and a relative empty path stays empty, whatever the
    // trailing flag says.
    if (split.trailingSeparator && !split.components.empty())
        path += '/';
    return path;
}

bool Exists(const std::string& path)
{
    struct stat info;
    // lstat, so a dangling symbolic link counts as existing and is not re-cased.
    return lstat(path.c_str(), &info) == 0;
}

// The entry of a folder that equals name whatever its ASCII case; of several, the first in byte order.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name)
{
    // An empty folder means the first component of a relative path, which is looked up in the
    // working directory.
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(directory)) {
        // Keeping the smallest name in byte order makes the pick independent of readdir order
        // when, say, "Data" and "data" both exist.
        if (EqualIgnoringCase(entry->d_name, name) && (!best || *best > entry->d_name))
            best = entry->d_name;
    }
    closedir(directory);
    return best;
}

std::string ResolveCase(const std::string& path)
{
    // An existing path is returned without reading any folder, so exact-case paths cost one lstat.
    if (path.empty() || Exists(path))
        return path;
    SplitPath split = Split(path);
    std::string prefix = split.absolute ? "/" : "";
    for (std::string& component : split.components) {
        // "." and ".." pass unchanged, and a component that already exists is not searched; prefix
        // grows with the case actually found, so later lookups use real folder names.
        if (component != "." && component != ".." && !Exists(prefix + component)) {
            std::optional<std::string> match = FindIgnoringCase(prefix, component);
            if (!match)
                break;  // nothing below a missing folder exists either: keep the rest as written
            component = *match;
        }
        prefix += component + "/";
    }
    return Join(split);
}

std::string CurrentDirectory()
{
    // getcwd with a null buffer and size 0 allocates a buffer of the needed size, released by
    // std::free; on failure the result is empty and errno is set.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? cwd.get() : "";
}

// Windows' absolute form: relative to the working directory, "." and ".." resolved by text alone.
std::string FullPath(const std::string& slashed)
{
    const SplitPath input = Split(slashed);
    // A relative path starts from the working directory's components, so with "/home/u" as working
    // directory "../x/./y" gives "/home/x/y"; ".." at the root is dropped and stays at the root.
    SplitPath full = input.absolute ? SplitPath{} : Split(CurrentDirectory());
    full.absolute = true;
    for (const std::string& component : input.components) {
        if (component == "..") {
            if (!full.components.empty())
                full.components.pop_back();
        } else if (component != ".")
            full.components.push_back(component);
    }
    full.trailingSeparator = input.trailingSeparator;
    return Join(full);
}

std::string ParentOf(const std::string& path)
{
    SplitPath split = Split(path);
    if (!split.components.empty())
        split.components.pop_back();
    split.trailingSeparator = false;
    const std::string parent = Join(split);
    // "a" gives ".", "/a" gives "/", and "a/b/" gives "a", since the trailing separator is cleared
    // first.
    return parent.empty() ? "." : parent;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The Win32 code for an errno value of a call on path.
DWORD ErrorFromErrno(int error, const std::string& path)
{
    switch (error) {
    case ENOENT:
        // As on Windows, a missing entry in an existing folder is ERROR_FILE_NOT_FOUND and a
        // missing folder on the way is ERROR_PATH_NOT_FOUND.
        return IsDirectory(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        // Any errno not listed above ends up here.
        return ERROR_GEN_FAILURE;
    }
}

bool SetErrnoError(const std::string& path)
{
    return SetError(ErrorFromErrno(errno, path));
}

// Copies text into a caller's buffer with the Windows rule: the length without the terminator when it
// fits, else the size needed with the terminator.
DWORD DeliverPath(const std::string& text, DWORD bufferLength, LPSTR buffer)
{
    // The terminator needs a byte too, so five characters need a length of at least six; with a
    // length of five nothing is written and 6 is returned; a null buffer only asks for the size.
    if (text.size() >= bufferLength || !buffer)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

FILETIME ToFileTime(const statx_timestamp& time)
{
    // Example: tv_sec 1 and tv_nsec 500 give kUnixEpochTicks + 10'000'000 + 5 ticks, split into
    // low and high 32-bit halves.
    const uint64_t ticks = static_cast<uint64_t>(kUnixEpochTicks + time.tv_sec * 10'000'000 + time.tv_nsec / 100);
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesFor(mode_t mode)
{
    if (S_ISDIR(mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only only when no write bit is set for anyone; a folder is never reported read-only.
    return (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// Windows' wildcard rules: '*' spans any run of characters, but when a '.' follows it in the pattern it
// stops short of the name's last dot; '?' is one character, or none at a dot or at the end; a '.' at the
// end of the name matches when only wildcards follow. So "*.*" matches "README", and "*." matches only
// names without a dot.
class WildcardMatch {
public:
    // m_lastDot is npos for a name without a dot, so a star before a dot then never stops early.
    WildcardMatch(std::string_view pattern, std::string_view name)
        : m_pattern(pattern), m_name(name), m_lastDot(name.rfind('.'))
    {}

    bool Matches() const { return Match(0, 0); }

private:
    // Backtracking recursion: whether the pattern from p matches the name from n.
    bool Match(size_t p, size_t n) const
    {
        if (p == m_pattern.size())
            return n == m_name.size();
        const char wanted = m_pattern[p];
        if (wanted == '*') {
            // Example: "*.txt" against "a.b.txt" has its last dot at 3; the star tries ends 0 to
            // 3, fails at 1 where ".txt" meets ".b.txt", and succeeds at 3.
            const bool stopAtLastDot = p + 1 < m_pattern.size() && m_pattern[p + 1] == '.';
            for (size_t end = n;; ++end) {
                if (Match(p + 1, end))
                    return true;
                if (end == m_name.size() || (stopAtLastDot && end == m_lastDot))
                    return false;
            }
        }
        // A '?' at a dot or at the end consumes nothing, so "a?.txt" still matches "a.txt".
        const bool atEndOrDot = n == m_name.size() || m_name[n] == '.';
        if (wanted == '?')
            return atEndOrDot ? Match(p + 1, n) : Match(p + 1, n + 1);
        // Name used up: only a pattern '.' followed by nothing but wildcards still matches, which
        // lets "*." and "*.*" match "README".
        if (n == m_name.size())
            return wanted == '.' && m_pattern.find_first_not_of("*?", p + 1) == std::string_view::npos;
        // Other pattern characters, including '.', match one name character by ASCII
        // case-insensitive compare.
        return AsciiUpper(wanted) == AsciiUpper(m_name[n]) && Match(p + 1, n + 1);
    }

    std::string_view m_pattern;
    std::string_view m_name;
    size_t m_lastDot;
};

// NTFS lists "." and ".." first and then names in the order of their upper-case form.
bool ListedBefore(const std::string& a, const std::string& b)
{
    // "." ranks 0 and ".." ranks 1, so they come before every other name.
    const auto rank = [](const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    const auto upperLess = [](char x, char y) {
        return static_cast<unsigned char>(AsciiUpper(x)) < static_cast<unsigned char>(AsciiUpper(y));
    };
    // Upper-case bytes compared unsigned, so bytes from 128 on sort after all ASCII; for example
    // "_a" sorts after "B".
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), upperLess))
        return true;
    // Names that differ only in case keep a fixed order too.
    return !std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), upperLess) && a < b;
}

// One open search: the names matched and sorted by FindFirstFileA, of which next indexes the next
// to report.
struct FindSearch {
    std::string folder;  // native, empty or ending with '/'
    std::vector<std::string> names;
    size_t next = 0;
};

// Guards g_searches, which holds each handle returned by FindFirstFileA and not yet closed;
// FindNextFileA and FindClose accept only handles found there.
std::mutex g_searchesMutex;
std::unordered_set<FindSearch*> g_searches;

// Fills findData with the next entry that still exists; false when none is left.
bool NextEntry(FindSearch& search, LPWIN32_FIND_DATAA findData)
{
    while (search.next < search.names.size()) {
        // next advances before the stat, so a name that vanished is skipped for good.
        const std::string& name = search.names[search.next++];
        const std::string path = search.folder + name;
        struct statx info;
        // The first stat follows symbolic links; the second, without following, still lists a
        // dangling link; an entry that fails both is skipped.
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 &&
            statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
            continue;  // removed since the listing
        *findData = {};
        findData->dwFileAttributes = AttributesFor(info.stx_mode);
        findData->ftLastWriteTime = ToFileTime(info.stx_mtime);
        findData->ftLastAccessTime = ToFileTime(info.stx_atime);
        // A file system without birth times yields the write time as creation time.
        findData->ftCreationTime =
            (info.stx_mask & STATX_BTIME) ? ToFileTime(info.stx_btime) : findData->ftLastWriteTime;
        // Folders keep size zero from the cleared struct.
        if (!S_ISDIR(info.stx_mode)) {
            findData->nFileSizeHigh = static_cast<DWORD>(info.stx_size >> 32);
            findData->nFileSizeLow = static_cast<DWORD>(info.stx_size);
        }
        // The name is cut to MAX_PATH-1 bytes; the cleared struct supplies the terminator.
        std::strncpy(findData->cFileName, name.c_str(), MAX_PATH - 1);
        return true;
    }
    return false;
}

FindSearch* LiveSearch(HANDLE handle)
{
    std::lock_guard lock(g_searchesMutex);
    auto* search = static_cast<FindSearch*>(handle);
    return g_searches.count(search) ? search : nullptr;
}

// Copies an open file's contents, permissions and modification time into target.
bool CopyContents(const std::string& source, const std::string& target, bool failIfExists)
{
    // Order: open the source, refuse folders and self-copies, create the target, copy blocks, set
    // mode and time, close; any failure after creation removes the target.
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return SetErrnoError(source);
    struct stat sourceInfo, targetInfo;
    if (fstat(in, &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode)) {
        close(in);
        return SetError(ERROR_ACCESS_DENIED);
    }
    // Opening the target truncates it, which would destroy a source that is the same file.
    if (stat(target.c_str(), &targetInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino) {
        close(in);
        return SetError(ERROR_SHARING_VIOLATION);
    }
    // O_EXCL makes the existence check and the creation one step; O_TRUNC otherwise empties an
    // existing target.
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                         sourceInfo.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        close(in);
        // An existing target becomes ERROR_FILE_EXISTS here, where ErrorFromErrno would give
        // ERROR_ALREADY_EXISTS.
        return SetError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, target));
    }
    char block[65536];
    int error = 0;
    for (;;) {
        // Interrupted reads are retried; zero ends the copy, a negative result keeps its errno.
        const ssize_t got = read(in, block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && !error;) {
            // write may take fewer bytes than asked, so the loop resends the remainder and retries
            // interruptions.
            const ssize_t put = write(out, block + done, static_cast<size_t>(got - done));
            if (put >= 0)
                done += put;
            else if (errno != EINTR)
                error = errno;
        }
        if (error)
            break;
    }
    // UTIME_OMIT leaves the access time alone; only the modification time is copied.
    const timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.st_mtim};
    // fchmod is needed too: the mode given to open is reduced by the umask and ignored when the
    // target already existed.
    if (!error && (fchmod(out, sourceInfo.st_mode & 0777) != 0 || futimens(out, times) != 0))
        error = errno;
    // A close failure counts, since a write error can first show up there.
    if (close(out) != 0 && !error)
        error = errno;
    close(in);
    if (error) {
        unlink(target.c_str());  // no half-copied file stays behind
        return SetError(ErrorFromErrno(error, target));
    }
    return true;
}

bool ValidPath(LPCSTR path)
{
    // True for any non-null path; null sets ERROR_INVALID_PARAMETER and yields false.
    return path || SetError(ERROR_INVALID_PARAMETER);
}

}  // namespace

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (!ValidPath(fileName))
        return 0;
    // An empty name is an error of its own, not the working directory.
    if (!*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // Only text is resolved, with no case lookup: the result names the path whether or not it
    // exists.
    const std::string full = Platform::ToWindowsPath(FullPath(Slashed(fileName)));
    const DWORD result = DeliverPath(full, bufferLength, buffer);
    // filePart is set only when the path was written; it points after the last backslash, or is
    // null when the path ends with one.
    if (filePart && result < bufferLength) {
        const size_t lastSeparator = full.rfind('\\');
        *filePart = lastSeparator + 1 < full.size() ? buffer + lastSeparator + 1 : nullptr;
    }
    return result;
}

DWORD GetFileAttributesA(LPCSTR fileName)
{
    if (!ValidPath(fileName))
        return INVALID_FILE_ATTRIBUTES;
    // stat follows symbolic links, so a link reports its target's attributes.
    const std::string path = Platform::ToNativePath(fileName);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        SetErrnoError(path);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesFor(info.st_mode);
}

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData)
{
    if (!ValidPath(fileName))
        return INVALID_HANDLE_VALUE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string slashed = Slashed(fileName);
    const size_t split = slashed.rfind('/');
    // The pattern is the last component; the folder keeps its trailing '/' so folder plus name
    // forms each entry's path.
    const std::string pattern = split == std::string::npos ? slashed : slashed.substr(split + 1);
    auto search = std::make_unique<FindSearch>();
    // Only the folder is case-resolved; the pattern is matched case-insensitively by WildcardMatch
    // instead.
    search->folder = split == std::string::npos ? "" : ResolveCase(slashed.substr(0, split + 1));
    // A name ending in a separator leaves no pattern and finds nothing.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* directory = opendir(search->folder.empty() ? "." : search->folder.c_str());
    if (!directory) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, search->folder));
        return INVALID_HANDLE_VALUE;
    }
    while (const dirent* entry = readdir(directory)) {
        if (WildcardMatch(pattern, entry->d_name).Matches())
            search->names.emplace_back(entry->d_name);
    }
    closedir(directory);
    // Sorted so the listing order does not depend on readdir.
    std::sort(search->names.begin(), search->names.end(), ListedBefore);
    // On an empty result no handle is made, and the unique_ptr frees the search.
    if (!NextEntry(*search, findData)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Registered before release, so the caller owns the object from here until FindClose.
    std::lock_guard lock(g_searchesMutex);
    g_searches.insert(search.get());
    return search.release();
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData)
{
    FindSearch* search = LiveSearch(findFile);
    if (!search || !findData)
        return SetError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    // With no name left, fails with ERROR_NO_MORE_FILES and leaves the handle open for FindClose.
    return NextEntry(*search, findData) || SetError(ERROR_NO_MORE_FILES);
}

BOOL FindClose(HANDLE findFile)
{
    auto* search = static_cast<FindSearch*>(findFile);
    {
        std::lock_guard lock(g_searchesMutex);
        // Removed under the lock and deleted after it; a second FindClose on the same handle fails
        // here.
        if (!g_searches.erase(search))
            return SetError(ERROR_INVALID_HANDLE);
    }
    delete search;
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES)
{
    if (!ValidPath(pathName))
        return FALSE;
    const std::string path = Platform::ToNativePath(pathName);
    // 0777 is narrowed by the process umask.
    return mkdir(path.c_str(), 0777) == 0 || SetErrnoError(path);
}

BOOL DeleteFileA(LPCSTR fileName)
{
    if (!ValidPath(fileName))
        return FALSE;
    const std::string path = Platform::ToNativePath(fileName);
    return unlink(path.c_str()) == 0 || SetErrnoError(path);
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags)
{
    // Delayed moves are refused before any path is looked at.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return SetError(ERROR_NOT_SUPPORTED);
    if (!ValidPath(existingFileName) || !ValidPath(newFileName))
        return FALSE;
    const std::string source = Platform::ToNativePath(existingFileName);
    const std::string target = Platform::ToNativePath(newFileName);
    struct stat sourceInfo;
    if (lstat(source.c_str(), &sourceInfo) != 0)
        return SetErrnoError(source);
    // Both names resolving to one path succeed without touching the file, after the source was
    // checked to exist.
    if (source == target)
        return TRUE;
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    // rename would replace silently, so the Windows rules are checked first: without
    // MOVEFILE_REPLACE_EXISTING any existing target fails, and a folder target fails even with it.
    if (Exists(target) && (!replace || IsDirectory(target)))
        return SetError(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    if (rename(source.c_str(), target.c_str()) == 0)
        return TRUE;
    // The copy fallback is only for a regular file moved across file systems with
    // MOVEFILE_COPY_ALLOWED.
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(sourceInfo.st_mode))
        return SetErrnoError(target);
    // Copy, then remove the source; when the unlink fails the copy stays and the source's error is
    // set.
    return CopyContents(source, target, !replace) && (unlink(source.c_str()) == 0 || SetErrnoError(source));
}

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists)
{
    if (!ValidPath(existingFileName) || !ValidPath(newFileName))
        return FALSE;
    return CopyContents(Platform::ToNativePath(existingFileName), Platform::ToNativePath(newFileName), failIfExists);
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer)
{
    const char* configured = std::getenv("TMPDIR");
    // Unset or empty TMPDIR means /tmp; FullPath makes a relative TMPDIR absolute and never
    // returns empty, so back() below is valid.
    std::string folder = FullPath(configured && *configured ? configured : "/tmp");
    // Windows returns the temporary folder with a trailing separator.
    if (folder.back() != '/')
        folder += '/';
    return DeliverPath(Platform::ToWindowsPath(folder), bufferLength, buffer);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    const std::string current = CurrentDirectory();
    // getcwd left errno set; "." stands for the path in the mapping.
    if (current.empty()) {
        SetErrnoError(".");
        return 0;
    }
    return DeliverPath(Platform::ToWindowsPath(current), bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR pathName)
{
    if (!ValidPath(pathName))
        return FALSE;
    const std::string path = Platform::ToNativePath(pathName);
    if (chdir(path.c_str()) == 0)
        return TRUE;
    struct stat info;
    // chdir on a file gives ENOTDIR, which ErrorFromErrno would call a missing path; Windows
    // reports ERROR_DIRECTORY.
    if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        return SetError(ERROR_DIRECTORY);
    return SetErrnoError(path);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    // The program's own folder serves as the system folder, and GetWindowsDirectoryA gives the
    // same.
    const std::string folder = Platform::GetProgramFolder();
    if (folder.empty()) {
        SetErrnoError("/proc/self/exe");
        return 0;
    }
    return DeliverPath(Platform::ToWindowsPath(folder), size, buffer);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    return GetSystemDirectoryA(buffer, size);
}

int _stat(const char* path, struct _stat* buffer)
{
    if (!path || !buffer) {
        errno = EINVAL;
        return -1;
    }
    struct stat info;
    if (stat(Platform::ToNativePath(path).c_str(), &info) != 0)
        return -1;
    *buffer = {};
    // Types other than folder, regular file and character device get no type bits.
    unsigned short type = S_ISDIR(info.st_mode)   ? _S_IFDIR
                          : S_ISREG(info.st_mode) ? _S_IFREG
                          : S_ISCHR(info.st_mode) ? _S_IFCHR
                                                  : 0;
    // Windows keeps one set of permissions and repeats it for group and others.
    const unsigned short read = (info.st_mode & S_IRUSR) ? (_S_IREAD | _S_IREAD >> 3 | _S_IREAD >> 6) : 0;
    const unsigned short write = (info.st_mode & S_IWUSR) ? (_S_IWRITE | _S_IWRITE >> 3 | _S_IWRITE >> 6) : 0;
    const unsigned short execute = (info.st_mode & S_IXUSR) ? (_S_IEXEC | _S_IEXEC >> 3 | _S_IEXEC >> 6) : 0;
    // The owner bits, shifted by 3 and 6, are repeated into the group and other positions before
    // being combined with the type.
    buffer->st_mode = static_cast<unsigned short>(type | read | write | execute);
    buffer->st_dev = static_cast<unsigned int>(info.st_dev);
    buffer->st_rdev = buffer->st_dev;
    // The link count is narrowed to short.
    buffer->st_nlink = static_cast<short>(info.st_nlink);
    buffer->st_size = info.st_size;
    buffer->st_atime = info.st_atime;
    buffer->st_mtime = info.st_mtime;
    buffer->st_ctime = info.st_ctime;
    return 0;
}

int _access(const char* path, int mode)
{
    // Only 0 (existence), 2 (write), 4 (read) and 6 (both) are accepted; mode 6 becomes W_OK |
    // R_OK.
    if (!path || (mode & ~6) != 0) {
        errno = EINVAL;
        return -1;
    }
    const int native = mode == 0 ? F_OK : ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
    return access(Platform::ToNativePath(path).c_str(), native);
}

int _mkdir(const char* path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return mkdir(Platform::ToNativePath(path).c_str(), 0777);
}

int _unlink(const char* path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return unlink(Platform::ToNativePath(path).c_str());
}

namespace Platform {

FILE* OpenFile(const char* path, const char* mode)
{
    // The mode must start with 'r', 'w' or 'a'; anything else fails with EINVAL before any file is
    // touched.
    if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    std::string nativeMode(1, mode[0]);
    // Scanning stops at ',', so a suffix after it is ignored; of the rest only '+' and 'x' are
    // kept, each once, and letters such as 'b' and 't' are dropped.
    for (const char* flag = mode + 1; *flag && *flag != ','; ++flag) {
        if ((*flag == '+' || *flag == 'x') && nativeMode.find(*flag) == std::string::npos)
            nativeMode += *flag;
    }
    nativeMode += 'e';  // close on exec: started programs do not inherit the file
    return std::fopen(ToNativePath(path).c_str(), nativeMode.c_str());
}

// Fills contents only on success: a regular file of at most maxBytes read to its end; otherwise
// contents are left untouched and false is returned.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* contents)
{
    // Opened without waiting: opening a FIFO would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    // The size is checked against maxBytes before reading, so an oversized file is never read.
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= maxBytes;
    std::string text;
    char buffer[4096];
    while (read) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        // A failed read, or the file grew past the bound since it was measured.
        read = got > 0 && text.size() + size_t(got) <= maxBytes;
        if (read)
            text.append(buffer, size_t(got));
    }
    close(fd);
    if (read)
        *contents = std::move(text);
    return read;
}

std::string ToNativePath(const char* windowsPath)
{
    // A null path gives an empty string.
    return windowsPath ? ResolveCase(Slashed(windowsPath)) : std::string();
}

// Only separators change; no drive prefix is added, so "/tmp/" becomes "\tmp\".
std::string ToWindowsPath(const std::string& nativePath)
{
    std::string path = nativePath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace Platform

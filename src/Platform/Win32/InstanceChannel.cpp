/*
 * Keeps one running instance per user and name, and carries text lines to it from other processes
 * of the same user, all through a private per-user runtime folder. InstanceFolder and
 * InstanceFileName build every path. InstanceLock holds a non-blocking flock on a lock file.
 * InstanceChannel::Listen binds a non-blocking Unix socket that SendInstanceLine connects to. Each
 * TakeLines call accepts new peers of the same user, reads up to a budget from each, cuts complete
 * lines and drops peers that ended or sent an overlong line.
 */
#include "Platform/Win32/InstanceChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// Longest line a peer may send; a peer that sends more without a line end is dropped.
constexpr size_t kMaxLineLength = 1024;
// Peers served at once; more wait in the listening queue until one ends.
constexpr size_t kMaxPeers = 16;

// The folder is ours only when it is a real folder owned by this user that nobody else may enter.
bool IsPrivateFolder(const std::string& path)
{
    // lstat examines the entry itself, so a symbolic link at this path fails the folder test
    // instead of being followed.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    // A folder of this user that others may enter is narrowed to 0700 rather than refused; it
    // fails only if chmod fails.
    return (info.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, so a path shorter than sun_path always keeps a terminating
    // zero; a longer one is refused, never cut.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

}  // namespace

std::string InstanceFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative runtime folder gives the empty result that every caller treats as
    // failure.
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    const std::string folder = std::string(runtime) + "/quillmere";
    // EEXIST is accepted; IsPrivateFolder then decides whether the existing entry may be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

std::string InstanceFileName(const std::string& name, const char* extension)
{
    std::string file;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        file += plain ? c : '_';
    }
    // For example "" becomes "_" and ".." becomes "_..", so the result is never "." or ".." or a
    // hidden name.
    if (file.empty() || file[0] == '.')
        file.insert(file.begin(), '_');
    return file + extension;
}

// --- InstanceLock ---

std::unique_ptr<InstanceLock> InstanceLock::Open(const std::string& name)
{
    const std::string folder = InstanceFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/" + InstanceFileName(name, ".lock");
    // O_NOFOLLOW refuses a symbolic link planted as the lock file; O_CLOEXEC keeps started
    // programs from inheriting the descriptor and with it the flock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    close(m_fd);
}

bool InstanceLock::TryTake()
{
    // Once held, flock is not called again. Another InstanceLock of the same name, even in this
    // process, has its own open file, so its flock conflicts and fails.
    if (!m_held)
        m_held = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    return m_held;
}

// --- InstanceChannel ---

struct InstanceChannel::Peer {
    // The peer owns this descriptor; erasing it from m_peers closes it.
    int fd;
    std::string pending;
    ~Peer() { close(fd); }
};

std::unique_ptr<InstanceChannel> InstanceChannel::Listen(const std::string& name)
{
    const std::string folder = InstanceFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/" + InstanceFileName(name, ".sock");
    sockaddr_un address;
    if (!FillAddress(path, address))
        return nullptr;
    // Non-blocking, so accept4 in AcceptPeers returns at once when no connection waits.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Removes a leftover socket file so bind can succeed. It would also remove a live instance's
    // socket, which is why Listen is called while holding the lock.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(fd, path));
}

InstanceChannel::InstanceChannel(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

InstanceChannel::~InstanceChannel()
{
    // Peers are closed before the listening socket, and the socket file is removed last.
    m_peers.clear();
    close(m_fd);
    unlink(m_path.c_str());
}

void InstanceChannel::AcceptPeers()
{
    // At kMaxPeers the loop stops, and further connections wait in the backlog until TakeLines
    // erases a peer.
    while (m_peers.size() < kMaxPeers) {
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        // SO_PEERCRED gives the uid of the connecting process; a connection from another user is
        // closed and the loop moves on to the next one.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != getuid()) {
            close(fd);
            continue;
        }
        m_peers.push_back(std::unique_ptr<Peer>(new Peer{fd, {}}));
    }
}

// Reads what the peer sent, at most `limit` bytes; false when the peer has ended (or failed).
bool InstanceChannel::ReadPeer(Peer& peer, size_t limit)
{
    char buffer[4096];
    while (limit > 0) {
        // Reads in chunks of at most 4096 bytes and never past the limit, so a 16 KiB budget takes
        // at most four full reads.
        const ssize_t got = read(peer.fd, buffer, std::min(sizeof(buffer), limit));
        if (got > 0) {
            peer.pending.append(buffer, size_t(got));
            limit -= size_t(got);
            continue;
        }
        // A zero read means the peer closed, so false; EAGAIN or EINTR keeps the peer and leaves
        // the rest for the next poll; any other error drops it.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    // The budget is used up: the peer stays, and whatever it still has waits in the socket.
    return true;
}

// Moves the complete lines off the front of `pending`, in one pass over it.
void InstanceChannel::SplitLines(std::string& pending, std::vector<std::string>& lines)
{
    size_t start = 0;
    // For example "a\nbc\nd" yields "a" and "bc"; start ends at 5 and erase leaves "d".
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        lines.emplace_back(pending, start, end - start);
    pending.erase(0, start);
}

std::vector<std::string> InstanceChannel::TakeLines()
{
    AcceptPeers();
    std::vector<std::string> lines;
    for (auto peer = m_peers.begin(); peer != m_peers.end();) {
        const bool open = ReadPeer(**peer, kMaxBytesPerPoll);
        // Lines are split before the peer is judged, so a peer that sent its lines and then closed
        // still delivers them.
        SplitLines((*peer)->pending, lines);
        // Only the unterminated remainder counts against kMaxLineLength, so one 2000-byte line
        // without '\n' drops the peer.
        if (!open || (*peer)->pending.size() > kMaxLineLength)
            peer = m_peers.erase(peer);
        else
            ++peer;
    }
    return lines;
}

bool SendInstanceLine(const std::string& name, const std::string& line)
{
    const std::string folder = InstanceFolder();
    sockaddr_un address;
    if (folder.empty() || !FillAddress(folder + "/" + InstanceFileName(name, ".sock"), address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    // The socket blocks, so connect and send may wait. MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE, and a short send counts as failure.
    const bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    close(fd);
    return sent;
}

}  // namespace Platform

// One running instance per user and name, and the channel through which other processes of the same user
// talk to it.
//
// Both live in the user's private folder "$XDG_RUNTIME_DIR/quillmere" (mode 0700): the lock is an flock on
// "<name>.lock", which the kernel drops when its owner ends however it ends, and the channel is a Unix
// stream socket "<name>.sock" that takes text lines. Peers running under another user are refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// The folder of the locks and sockets, made when missing; empty when it cannot be made private to the
// user (another owner, a symbolic link, or no runtime folder at all).
std::string InstanceFolder();
// A file name for an instance name: blanks become '_', and every character outside letters, digits, '.',
// '-' and '_' becomes '_' too, so that a name cannot leave the folder.
std::string InstanceFileName(const std::string& name, const char* extension);

class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens the lock file of the name; null when the folder or the file cannot be had.
    static std::unique_ptr<InstanceLock> Open(const std::string& name);
    // Takes the lock without waiting; true when this object holds it (also when it held it before).
    bool TryTake();
    bool IsHeld() const { return m_held; }

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
    bool m_held = false;
};

class InstanceChannel {
public:
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Listens on the socket of the name, replacing a socket file left behind by an ended instance (call it
    // while holding the name's lock). Null when the socket cannot be made.
    static std::unique_ptr<InstanceChannel> Listen(const std::string& name);
    // What one call reads of each peer at most: a peer that floods the channel costs each poll this much,
    // and the rest waits in the socket for the next call.
    static constexpr size_t kMaxBytesPerPoll = 16 * 1024;

    // The complete lines that peers of this user sent since the last call, without waiting.
    std::vector<std::string> TakeLines();

private:
    struct Peer;
    InstanceChannel(int fd, std::string path);
    void AcceptPeers();
    static bool ReadPeer(Peer& peer, size_t limit);
    static void SplitLines(std::string& pending, std::vector<std::string>& lines);
    int m_fd;
    std::string m_path;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

// Sends one line to the instance of that name; false when none listens.
bool SendInstanceLine(const std::string& name, const std::string& line);

}  // namespace Platform

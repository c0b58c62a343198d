#include "Platform/Registry/RegistryLock.h"

#include "Platform/Registry/StoreOwner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace Platform {
namespace {

// How often a waiting thread looks at the holder's progress.
constexpr std::chrono::milliseconds kTick{50};

// What the holder of the lock keeps at the start of the lock file.
struct TurnRecord {
    int64_t pid = 0;
    uint64_t turns = 0;
};

LONG ErrorFromErrno(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
}

// Opened for writing where the file allows it, so that the holder can count its turn; a lock file of
// another user that only allows reading still locks. It belongs to the store's folder's owner.
int OpenLockFile(const std::string& storePath, const char* suffix, mode_t mode)
{
    const std::string path = storePath + suffix;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        // A lock file that is not there either: the folder refused to make it, which is what callers report.
        if (fd < 0 && errno == ENOENT)
            errno = EACCES;
    }
    if (fd >= 0 && !GiveToFolderOwner(fd, storePath.substr(0, storePath.rfind('/') + 1))) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

uint64_t TurnsTaken(int lockFd)
{
    TurnRecord record;
    return pread(lockFd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record) ? record.turns : 0;
}

void CountTurn(int lockFd)
{
    const TurnRecord record{getpid(), TurnsTaken(lockFd) + 1};
    [[maybe_unused]] const ssize_t written = pwrite(lockFd, &record, sizeof record, 0);
}

// The signal that breaks a waiting thread's blocked flock at each tick; it does nothing else.
int TickSignal()
{
    return SIGRTMIN + 5;
}

void IgnoreTick(int) {}

// A timer of the calling thread that interrupts its system calls every kTick while it lives.
class TickTimer {
public:
    TickTimer()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            struct sigaction action {};
            action.sa_handler = IgnoreTick;  // without SA_RESTART: a blocked flock returns EINTR
            sigemptyset(&action.sa_mask);
            sigaction(TickSignal(), &action, nullptr);
        });
        sigset_t tick;
        sigemptyset(&tick);
        sigaddset(&tick, TickSignal());
        pthread_sigmask(SIG_UNBLOCK, &tick, &m_savedMask);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = TickSignal();
        event._sigev_un._tid = gettid();
        m_running = timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(kTick).count();
        const itimerspec period{{0, nanoseconds}, {0, nanoseconds}};
        if (m_running && timer_settime(m_timer, 0, &period, nullptr) != 0) {
            timer_delete(m_timer);
            m_running = false;
        }
    }
    ~TickTimer()
    {
        // A tick still pending is delivered, harmlessly, as the deletion returns: the signal is unblocked.
        if (m_running)
            timer_delete(m_timer);
        pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
    }
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    bool Running() const { return m_running; }

private:
    timer_t m_timer{};
    bool m_running = false;
    sigset_t m_savedMask{};
};

// The process holding a flock on the file with this inode, from the kernel's list of locks; 0 when none.
pid_t FlockHolder(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string wanted = ":" + std::to_string(inode);
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        long pid = 0;
        fields >> number >> kind;
        if (kind != "FLOCK")
            continue;  // a waiter ("->") or another kind of lock
        fields >> advisory >> access >> pid >> device;
        if (device.size() > wanted.size() && device.compare(device.size() - wanted.size(), wanted.size(), wanted) == 0)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

std::string DescribeProcess(pid_t pid)
{
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

// The process in the way: the lock's holder, else the queue's (a waiter stopped before it took the lock).
std::string DescribeBlocker(int lockFd, int queueFd)
{
    for (const int fd : {lockFd, queueFd}) {
        struct stat info {};
        if (fstat(fd, &info) == 0)
            if (const pid_t holder = FlockHolder(info.st_ino))
                return DescribeProcess(holder);
    }
    return "another process";
}

// Waits for flocks while watching the holder's turn count.
class TurnWaiter {
public:
    TurnWaiter(int lockFd, std::chrono::milliseconds patience)
        : m_lockFd(lockFd), m_patience(patience), m_turns(TurnsTaken(lockFd)),
          m_deadline(std::chrono::steady_clock::now() + patience)
    {}

    // ERROR_SUCCESS once `fd` is locked; ERROR_TIMEOUT when no turn was taken for the whole patience.
    LONG Lock(int fd)
    {
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return ErrorFromErrno(errno);
            if (!m_timer)
                m_timer = std::make_unique<TickTimer>();
            if (m_timer->Running()) {
                if (flock(fd, LOCK_EX) == 0)
                    return ERROR_SUCCESS;
                if (errno != EINTR)
                    return ErrorFromErrno(errno);
            } else {
                std::this_thread::sleep_for(kTick);
            }
            if (!MadeProgress())
                return ERROR_TIMEOUT;
        }
        return ERROR_SUCCESS;
    }

private:
    // False once the patience has run out since the last turn was taken.
    bool MadeProgress()
    {
        const auto now = std::chrono::steady_clock::now();
        const uint64_t turns = TurnsTaken(m_lockFd);
        if (turns != m_turns) {
            m_turns = turns;
            m_deadline = now + m_patience;
        }
        return now < m_deadline;
    }

    int m_lockFd;
    std::chrono::milliseconds m_patience;
    uint64_t m_turns;
    std::chrono::steady_clock::time_point m_deadline;
    std::unique_ptr<TickTimer> m_timer;
};

}  // namespace

RegistryLock::~RegistryLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

LONG RegistryLock::Acquire(const std::string& storePath, mode_t mode, std::chrono::milliseconds patience)
{
    m_fd = OpenLockFile(storePath, ".lock", mode);
    if (m_fd < 0)
        return ErrorFromErrno(errno);
    const FileDescriptor queue(OpenLockFile(storePath, ".queue", mode));
    if (queue.Get() < 0)
        return ErrorFromErrno(errno);
    TurnWaiter waiter(m_fd, patience);
    LONG result = waiter.Lock(queue.Get());
    if (result == ERROR_SUCCESS)
        result = waiter.Lock(m_fd);
    if (result == ERROR_TIMEOUT)
        m_blockedBy = DescribeBlocker(m_fd, queue.Get());
    if (result != ERROR_SUCCESS)
        return result;
    CountTurn(m_fd);
    return ERROR_SUCCESS;  // the queue is let go as its descriptor closes: the next waiter moves up
}

LONG RegistryLock::TryAcquire(const std::string& storePath, mode_t mode)
{
    m_fd = OpenLockFile(storePath, ".lock", mode);
    if (m_fd < 0)
        return ErrorFromErrno(errno);
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? ERROR_TIMEOUT : ErrorFromErrno(errno);
    CountTurn(m_fd);
    return ERROR_SUCCESS;
}

}  // namespace Platform

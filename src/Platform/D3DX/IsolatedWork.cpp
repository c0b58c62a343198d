#include "Platform/D3DX/IsolatedWork.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace Platform::D3DX {

namespace {

constexpr unsigned kWorkSlots = 256;
// Constant-initialised, so that works may register from any static initialiser.
HelperWork g_works[kWorkSlots] = {};

enum Status : uint8_t { kDone = 0, kUnknownWork = 1, kWorkThrew = 2 };

struct SRequestHeader {
    uint32_t work;
    uint64_t size;
};
struct SResultHeader {
    uint8_t status;
    uint64_t size;
};

struct SHelper {
    pid_t pid = 0;
    int channel = -1;
};

std::mutex& HelperMutex()
{
    static std::mutex mutex;
    return mutex;
}

SHelper& Helper()
{
    static SHelper helper;
    return helper;
}

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Without SIGPIPE: a helper that died shows as a failed send, not as the end of the program.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

// Reads exactly `size` bytes; false at the end of the stream, on an error or at the deadline (none when
// `deadline` is null).
bool ReceiveAll(int fd, void* data, size_t size, const Clock::time_point* deadline)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        int wait = -1;
        if (deadline != nullptr) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            wait = int(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

bool ReceiveString(int fd, uint64_t size, std::string& text, const Clock::time_point* deadline)
{
    text.resize(size);
    return size == 0 || ReceiveAll(fd, text.data(), text.size(), deadline);
}

bool SendResult(int fd, Status status, const std::string& result)
{
    const SResultHeader header{status, result.size()};
    return SendAll(fd, &header, sizeof header) && SendAll(fd, result.data(), result.size());
}

// The helper's life: one request after the other until the program closes the channel. It never returns
// into the program's code, and leaves without running the program's exit handlers.
[[noreturn]] void Serve(int channel)
{
    // A crash here is one call's failure, not the program's: its own crash handling (records, reports,
    // restarts) must not take it for one.
    for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        signal(fatal, SIG_DFL);
    for (;;) {
        SRequestHeader header{};
        std::string request;
        if (!ReceiveAll(channel, &header, sizeof header, nullptr) ||
            !ReceiveString(channel, header.size, request, nullptr))
            _exit(0);
        const HelperWork work = header.work < kWorkSlots ? g_works[header.work] : nullptr;
        std::string result;
        Status status = kUnknownWork;
        if (work != nullptr) {
            try {
                result = work(request);
                status = kDone;
            } catch (...) {
                result.clear();
                status = kWorkThrew;
            }
        }
        if (!SendResult(channel, status, result))
            _exit(0);
    }
}

bool StartLocked()
{
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        // The helper goes with the program, and keeps none of the program's files open but its channel.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        const int own = channel[1];
        close_range(3, unsigned(own) - 1, 0);
        close_range(unsigned(own) + 1, ~0u, 0);
        Serve(own);
    }
    close(channel[1]);
    Helper() = {child, channel[0]};
    return true;
}

void StopLocked(bool kill)
{
    SHelper& helper = Helper();
    if (helper.pid == 0)
        return;
    if (kill)
        ::kill(helper.pid, SIGKILL);
    // Closing the channel ends a helper that still waits for requests.
    close(helper.channel);
    while (waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    helper = {};
}

enum class Outcome { kDone, kFailed, kRetry };

Outcome Exchange(unsigned number, const std::string& request, Clock::time_point deadline, std::string& result)
{
    SHelper& helper = Helper();
    const SRequestHeader header{number, request.size()};
    if (!SendAll(helper.channel, &header, sizeof header) || !SendAll(helper.channel, request.data(), request.size())) {
        // It died while it waited: nothing of this call reached it.
        StopLocked(false);
        return Outcome::kRetry;
    }
    SResultHeader answer{};
    if (!ReceiveAll(helper.channel, &answer, sizeof answer, &deadline) ||
        !ReceiveString(helper.channel, answer.size, result, &deadline)) {
        // A crash ends the stream; a hang reaches the deadline and is killed.
        StopLocked(true);
        return Outcome::kFailed;
    }
    if (answer.status == kUnknownWork) {
        // A helper forked before the work was registered: a new one knows it.
        StopLocked(false);
        return Outcome::kRetry;
    }
    return answer.status == kDone ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace

bool RegisterHelperWork(unsigned number, HelperWork work)
{
    if (number >= kWorkSlots)
        return false;
    g_works[number] = work;
    return true;
}

void StartWorkHelper()
{
    std::lock_guard<std::mutex> lock(HelperMutex());
    if (Helper().pid == 0)
        StartLocked();
}

bool RunInHelper(unsigned number, const std::string& request, std::chrono::milliseconds timeout, std::string& result)
{
    result.clear();
    if (number >= kWorkSlots || g_works[number] == nullptr)
        return false;
    const Clock::time_point deadline = Clock::now() + timeout;
    std::lock_guard<std::mutex> lock(HelperMutex());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Helper().pid == 0 && !StartLocked()) {
            // No process can be made: the work runs here, unguarded, rather than not at all.
            try {
                result = g_works[number](request);
                return true;
            } catch (...) {
                return false;
            }
        }
        const Outcome outcome = Exchange(number, request, deadline, result);
        if (outcome != Outcome::kRetry)
            return outcome == Outcome::kDone;
    }
    return false;
}

pid_t WorkHelperProcess()
{
    std::lock_guard<std::mutex> lock(HelperMutex());
    return Helper().pid;
}

void StopWorkHelper()
{
    std::lock_guard<std::mutex> lock(HelperMutex());
    StopLocked(false);
}

CWorkFields& CWorkFields::Add(std::string_view field)
{
    const uint64_t size = field.size();
    m_bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
    m_bytes.append(field);
    return *this;
}

bool CWorkFields::Next(std::string& field)
{
    uint64_t size = 0;
    if (m_bytes.size() - m_read < sizeof size)
        return false;
    std::memcpy(&size, m_bytes.data() + m_read, sizeof size);
    m_read += sizeof size;
    if (size > m_bytes.size() - m_read)
        return false;
    field.assign(m_bytes, m_read, size);
    m_read += size;
    return true;
}

}  // namespace Platform::D3DX

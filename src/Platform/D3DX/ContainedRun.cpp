#include "Platform/D3DX/ContainedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace Platform::D3DX {

namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Never returns: the child leaves without running exit handlers or destructors of the parent's objects.
[[noreturn]] void RunChild(const std::function<std::string()>& work, int fd)
{
    // A crash here is this call's failure, not the program's: the program's own crash handling (records,
    // reports, restarts) must not take it for one.
    for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        signal(fatal, SIG_DFL);
    try {
        _exit(WriteAll(fd, work()) ? 0 : 1);
    } catch (...) {
        _exit(1);
    }
}

// Reads the child's output until it closes its end or the deadline passes; false on the deadline.
bool ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string& result)
{
    char chunk[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        result.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

bool RunContained(const std::function<std::string()>& work, std::chrono::milliseconds timeout, std::string& result)
{
    result.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result = work();
        return true;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        result = work();
        return true;
    }
    if (child == 0) {
        close(fds[0]);
        RunChild(work, fds[1]);
    }
    close(fds[1]);
    const bool finished = ReadUntilClosed(fds[0], std::chrono::steady_clock::now() + timeout, result);
    close(fds[0]);
    if (!finished)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform::D3DX

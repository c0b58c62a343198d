// An earlier run of the program, stood in for by a child process, for tests of what one run leaves on disk
// for the next.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace TestSupport {

// Runs `work` in a child process and waits for it; true when it returned true.
inline bool RunAsAnEarlierRun(const std::function<bool()>& work)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace TestSupport

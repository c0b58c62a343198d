// A viewer that crashes leaves its crash record beside its log and ends with failure (after starting
// itself again to offer the report).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"
#include "Support/VirtualDisplay.h"

namespace {

// Ends the viewer processes that became ours, however far they got.
void EndViewerChildren()
{
    std::error_code error;
    const std::string viewer = std::filesystem::canonical(QUILLMERE_VIEWER_PATH, error).string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (std::filesystem::read_symlink(entry.path() / "exe", error).string() != viewer)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        if (getpgid(pid) >= 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

TEST(ViewerCrashReport, ACrashLeavesItsRecordBesideTheLogAndEndsWithFailure)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    TestSupport::TempFolder home("viewer-crash");
    TestSupport::ScopedEnv state("XDG_STATE_HOME", home.Path().c_str());
    TestSupport::ScopedEnv config("XDG_CONFIG_HOME", home.Path().c_str());
    TestSupport::ScopedEnv cache("XDG_CACHE_HOME", home.Path().c_str());
    TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", home.Path().c_str());
    TestSupport::ScopedEnv registry("QUILLMERE_REGISTRY_DIR", home.File("registry").c_str());
    // The restarted viewer is the crashed one's child: it becomes ours when its parent is gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t viewer = fork();
    if (viewer == 0) {
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    const std::string log = home.File("quillmere/Quillmere.log");
    const bool started = TestSupport::WaitUntil(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(log, error) > 0 && !error;
        },
        std::chrono::seconds(60));
    if (started)
        kill(viewer, SIGSEGV);
    else
        kill(viewer, SIGKILL);
    int status = 0;
    waitpid(viewer, &status, 0);
    EndViewerChildren();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(started) << "the viewer did not start its log";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream record(home.File("quillmere/minidump.dmp"));
    std::string firstLine;
    EXPECT_TRUE(std::getline(record, firstLine));
    EXPECT_NE(firstLine.find("SIGSEGV"), std::string::npos) << firstLine;
}

}  // namespace

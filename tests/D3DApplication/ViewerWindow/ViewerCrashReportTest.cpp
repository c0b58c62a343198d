// A viewer that crashes leaves its crash record beside its log and ends with failure (after starting
// itself again to offer the report); one whose graphics device cannot be made ends the same way and says so.
#include <gtest/gtest.h>
#include <fcntl.h>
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
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"
#include "Support/VirtualDisplay.h"
#include "Support/X11Windows.h"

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

// The viewer's files (log, settings, crash record) in a folder of the test.
class ViewerCrashReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    }

    TestSupport::TempFolder home{"viewer-crash"};
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", home.Path().c_str()};
    TestSupport::ScopedEnv config{"XDG_CONFIG_HOME", home.Path().c_str()};
    TestSupport::ScopedEnv cache{"XDG_CACHE_HOME", home.Path().c_str()};
    TestSupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", home.Path().c_str()};
    TestSupport::ScopedEnv registry{"QUILLMERE_REGISTRY_DIR", home.File("registry").c_str()};
};

TEST_F(ViewerCrashReport, ACrashLeavesItsRecordBesideTheLogAndEndsWithFailure)
{
    // The restarted viewer is the crashed one's child: it becomes ours when its parent is gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t viewer = fork();
    if (viewer == 0) {
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    // The crash handler goes in after the log's first lines; the installation folder is logged after it.
    const std::string log = home.File("quillmere/Quillmere.log");
    const bool started = TestSupport::WaitUntil(
        [&] {
            std::ifstream file(log);
            std::stringstream text;
            text << file.rdbuf();
            return text.str().find("Installation directory:") != std::string::npos;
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

TEST_F(ViewerCrashReport, ADriverThatRefusesItsContextIsReportedAndTheViewerEndsWithFailure)
{
    // Indirect contexts, which the X server refuses: the OpenGL driver fails as a broken one does, with an X
    // error (BadValue of X_GLXCreateContext) first.
    TestSupport::ScopedEnv indirect("LIBGL_ALWAYS_INDIRECT", "1");
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string errors = home.File("stderr.txt");
    const pid_t viewer = fork();
    if (viewer == 0) {
        const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    int status = 0;
    const bool ended =
        TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, std::chrono::seconds(60));
    if (!ended) {
        kill(viewer, SIGKILL);
        waitpid(viewer, nullptr, 0);
    }
    // The report of the restarted viewer, as a crash's: its dialog shows.
    Display* display = XOpenDisplay(nullptr);
    const bool dialogShown =
        display != nullptr &&
        TestSupport::WaitUntil([&] { return TestSupport::FindTopLevelWindow(display, "Error") != 0; },
                               std::chrono::seconds(30));
    if (display != nullptr)
        XCloseDisplay(display);
    EndViewerChildren();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ended) << "the viewer did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_TRUE(dialogShown);
    std::ifstream stderrText(errors);
    const std::string told((std::istreambuf_iterator<char>(stderrText)), std::istreambuf_iterator<char>());
    EXPECT_NE(told.find("the graphics device could not be created"), std::string::npos) << told;
    std::ifstream logText(home.File("quillmere/Quillmere.log"));
    const std::string log((std::istreambuf_iterator<char>(logText)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("X error: BadValue"), std::string::npos) << log;
    EXPECT_NE(log.find("Can't CreateDevice"), std::string::npos) << log;
}

}  // namespace

// Viewer processes side by side on the private X server: one screensaver per user, a newer wallpaper taking
// over from the running one, and the instance lock free at once after the holder was killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Support/Files.h"
#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"
#include "Support/VirtualDisplay.h"

namespace {

class ViewerInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    }
    void TearDown() override
    {
        for (pid_t viewer : m_Viewers) {
            kill(viewer, SIGKILL);
            waitpid(viewer, nullptr, 0);
        }
    }

    // The viewer's standard error goes to the file "<pid>.err" in the test's folder.
    pid_t Start(const char* argument = nullptr)
    {
        const pid_t viewer = fork();
        if (viewer == 0) {
            const std::string errors = m_Home.File(std::to_string(getpid()) + ".err");
            dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        m_Viewers.push_back(viewer);
        return viewer;
    }

    // The exit code once the process ended within the deadline, -1 when it still runs or died of a signal.
    int ExitCode(pid_t viewer, std::chrono::seconds limit)
    {
        int status = 0;
        if (!TestSupport::WaitUntil([&] { return waitpid(viewer, &status, WNOHANG) == viewer; }, limit))
            return -1;
        m_Viewers.erase(std::find(m_Viewers.begin(), m_Viewers.end(), viewer));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool IsRunning(pid_t viewer) { return waitpid(viewer, nullptr, WNOHANG) == 0; }

    // The instance is up once its stop channel takes connections (a file left by a killed one does not).
    bool WaitForChannel(const char* name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                      (m_Home.File("quillmere/") + name + ".sock").c_str());
        return TestSupport::WaitUntil(
            [&] {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
                close(fd);
                return listening;
            },
            std::chrono::seconds(60));
    }

    TestSupport::TempFolder m_Home{"viewer-instances"};
    TestSupport::ScopedEnv m_State{"XDG_STATE_HOME", m_Home.Path().c_str()};
    TestSupport::ScopedEnv m_Config{"XDG_CONFIG_HOME", m_Home.Path().c_str()};
    TestSupport::ScopedEnv m_Cache{"XDG_CACHE_HOME", m_Home.Path().c_str()};
    TestSupport::ScopedEnv m_Registry{"QUILLMERE_REGISTRY_DIR", m_Home.File("registry").c_str()};
    TestSupport::ScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Home.Path().c_str()};
    // No session bus: the wallpaper offers no tray icon on the desktop of whoever runs the tests.
    TestSupport::ScopedEnv m_Bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_Home.File("no-bus")).c_str()};
    std::vector<pid_t> m_Viewers;
};

TEST_F(ViewerInstances, ASecondScreensaverEndsWithFailureAndAKilledOneLeavesTheLockFree)
{
    const pid_t first = Start();
    ASSERT_TRUE(WaitForChannel("Quillmere_3D_Screensaver"));
    const pid_t second = Start();
    EXPECT_EQ(ExitCode(second, std::chrono::seconds(60)), 1);
    EXPECT_TRUE(IsRunning(first));
    // The second says why, and so does the log that the first writes.
    const std::string refusal =
        "Quillmere 3D Screensaver runs already for this user; this one ends (process " + std::to_string(second) + ").";
    EXPECT_NE(TestSupport::ReadFile(m_Home.File(std::to_string(second) + ".err")).find(refusal), std::string::npos);
    EXPECT_NE(TestSupport::ReadFile(m_Home.File("quillmere/Quillmere.log")).find("quillmere-viewer: " + refusal),
              std::string::npos);

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    m_Viewers.erase(std::find(m_Viewers.begin(), m_Viewers.end(), first));
    // The next one takes the lock at once: its channel comes up and it keeps running.
    const pid_t third = Start();
    EXPECT_TRUE(WaitForChannel("Quillmere_3D_Screensaver"));
    EXPECT_TRUE(IsRunning(third));
}

TEST_F(ViewerInstances, ANewerWallpaperMakesTheRunningOneCloseAndTakesOver)
{
    const pid_t first = Start("/w");
    ASSERT_TRUE(WaitForChannel("Vantorel_Animated_Wallpaper"));
    const pid_t second = Start("/w");
    EXPECT_EQ(ExitCode(first, std::chrono::seconds(60)), 0);
    EXPECT_TRUE(IsRunning(second));
    // The newcomer listens in its turn.
    EXPECT_TRUE(WaitForChannel("Vantorel_Animated_Wallpaper"));
    EXPECT_TRUE(IsRunning(second));
}

}  // namespace

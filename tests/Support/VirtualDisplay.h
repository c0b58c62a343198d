// A private Xvfb server for the windows of one test program: started before the first test on a display
// number it picks itself (-displayfd), named in DISPLAY, and stopped at the end of the program (also when a
// test crashes). Tests that need it skip with the reason when it cannot start. Either way no window of the
// program or of the programs it starts reaches the user's own display: the user's X display and Wayland
// session are taken out of the environment (GTK would look for the session's Wayland socket by itself).
//
//     const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay);
//     ... if (!TestSupport::VirtualDisplay::s_running) GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace TestSupport {

class VirtualDisplay : public ::testing::Environment {
public:
    static inline std::string s_skipReason;
    static inline bool s_running = false;

    // `secondScreen`, when given, is the server's screen 1 (":N.1"), as a machine with two X screens has.
    explicit VirtualDisplay(std::string screen = "800x600x24", std::string secondScreen = "")
        : m_screen(std::move(screen)), m_secondScreen(std::move(secondScreen))
    {}

    void SetUp() override
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        int fds[2];
        if (pipe(fds) != 0) {
            s_skipReason = "pipe failed";
            return;
        }
        std::string fd = std::to_string(fds[1]);
        // -noreset: the server must not restart (and refuse connections) whenever its last client leaves.
        std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", m_screen.c_str()};
        if (!m_secondScreen.empty())
            argv.insert(argv.end(), {"-screen", "1", m_secondScreen.c_str()});
        argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset", nullptr});
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            execvp("Xvfb", const_cast<char**>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            s_skipReason = "fork failed";
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            s_skipReason = "Xvfb could not be started (is the xvfb package installed?)";
            Stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        s_running = true;
    }
    void TearDown() override { Stop(); }

    // The display's name for child processes ("" when not running).
    static std::string Name()
    {
        const char* display = std::getenv("DISPLAY");
        return s_running && display != nullptr ? display : "";
    }

private:
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    std::string m_screen;
    std::string m_secondScreen;
    pid_t m_pid = 0;
};

}  // namespace TestSupport

// A window manager (openbox) on the test's virtual display for the life of the object, for tests of what a
// desktop's window manager makes of our windows' requests: full screen, above others. Tests skip with
// `s_skipReason` when it cannot run.
#pragma once

#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Support/WaitUntil.h"

namespace TestSupport {

class WindowManager {
public:
    // Starts it on DISPLAY, with its own files in `configFolder`, and waits until it manages the screen.
    explicit WindowManager(const std::string& configFolder)
    {
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        Display* display = XOpenDisplay(nullptr);
        m_running = m_pid > 0 && display != nullptr &&
                    WaitUntil([&] { return Manages(display) || Ended(); }, std::chrono::seconds(20)) && !Ended();
        if (display != nullptr)
            XCloseDisplay(display);
        if (!m_running)
            m_skipReason = "openbox could not manage the virtual display (is the openbox package installed?)";
    }
    ~WindowManager()
    {
        if (m_pid <= 0 || Ended())
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Running() const { return m_running; }
    const std::string& SkipReason() const { return m_skipReason; }

private:
    // A window manager names itself on the root window.
    static bool Manages(Display* display)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool named = XGetWindowProperty(display, DefaultRootWindow(display),
                                              XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                              XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data != nullptr)
            XFree(data);
        return named;
    }
    bool Ended()
    {
        if (m_ended)
            return true;
        m_ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        return m_ended;
    }

    pid_t m_pid = 0;
    bool m_running = false;
    bool m_ended = false;
    std::string m_skipReason;
};

}  // namespace TestSupport

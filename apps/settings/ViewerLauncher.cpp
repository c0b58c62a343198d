/*
 * Finds the viewer program in the install places, starts it with posix_spawn in its working
 * folder, optionally with the window id to draw into, and waits for it to end. While it runs,
 * SIGTERM, SIGINT and SIGHUP sent to this process are passed on to the viewer. Those signals are
 * blocked from just before the spawn until the forwarding handlers are installed, so none sent in
 * between is lost; the viewer starts with the mask this process had before. RunViewer gives -1
 * when the viewer cannot be found or started, otherwise the viewer's exit status, or 128 plus the
 * signal that ended it.
 */
#include "settings/ViewerLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "Platform/Registry/Registry.h"
#include "Utils/Helpers.h"
#include "Utils/RegistryHelpers.h"
#include "settings/ScreensaverCommandLine.h"
#include "settings/SettingsDlg.h"
#include "settings/Texts.h"

extern char** environ;

const char* const kViewerFileName = "quillmere-viewer";

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr int kForwardedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The viewer's process id, kept where the signal handler can read it; 0 means no viewer runs, and
// the handler then does nothing.
volatile sig_atomic_t g_viewer = 0;

void ForwardToViewer(int signal)
{
    if (g_viewer > 0)
        kill(pid_t(g_viewer), signal);
}

std::string ReadValue(const std::string& key, const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, &value, true);
    return value;
}

std::string AppPath()
{
    return ReadValue(kProductKey, "AppPath");
}

std::string InstallLocation(const char* entrySuffix)
{
    // The uninstall entry's key joins the uninstall root, the product title and the suffix passed
    // in.
    return ReadValue(std::string(kUninstallKey) + kProductTitle + entrySuffix, "InstallLocation");
}

bool IsAbsolute(const std::string& folder)
{
    return !folder.empty() && folder[0] == '/';
}

// Passes the signals on to the viewer while it runs.
class SignalForwarding {
public:
    explicit SignalForwarding(pid_t viewer)
    {
        g_viewer = viewer;
        struct sigaction action {};
        action.sa_handler = ForwardToViewer;
        sigemptyset(&action.sa_mask);
        // The previous actions are kept in the same order as the signals, so the destructor can
        // put each back.
        for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
            sigaction(kForwardedSignals[i], &action, &m_previous[i]);
    }
    ~SignalForwarding()
    {
        for (size_t i = 0; i < std::size(kForwardedSignals); ++i)
            sigaction(kForwardedSignals[i], &m_previous[i], nullptr);
        g_viewer = 0;
    }
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;

private:
    struct sigaction m_previous[std::size(kForwardedSignals)]{};
};

int WaitFor(pid_t viewer)
{
    int status = 0;
    // A forwarded signal can interrupt the wait, since the handlers are installed without
    // SA_RESTART; EINTR is retried and any other error gives -1.
    while (waitpid(viewer, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A viewer that exits with 3 gives 3; one ended by signal 15 gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

SInstallPlaces GetViewerPlaces()
{
    return GetInstallPlaces(kProductKey, kProductTitle);
}

std::string FindViewerPath(const SInstallPlaces& places)
{
    return FindInstalledProgram(kViewerFileName, places);
}

std::string ViewerWorkingFolder(const std::string& viewerPath)
{
    // The product's AppPath comes first, then the install location of the uninstall entry; empty
    // or relative folders are skipped, and without an absolute one the viewer's own folder is
    // used.
    for (const std::string& folder : {AppPath(), InstallLocation("_is1")})
        if (IsAbsolute(folder))
            return folder;
    return GetDirectoryPart(viewerPath);
}

int RunViewer(const SInstallPlaces& places, uint32_t window, const ErrorReporter& report)
{
    const std::string path = FindViewerPath(places);
    if (path.empty()) {
        report(TranslateUtf8("Can't find the main file! Please reinstall screensaver.") + "\n" +
                   DescribeProgramSearch(kViewerFileName, places),
               TranslateUtf8("Error!"));
        return -1;
    }
    // The signals wait until they can be passed on; the viewer starts with the mask this program had.
    sigset_t forwarded;
    sigset_t previous;
    sigemptyset(&forwarded);
    for (int signal : kForwardedSignals)
        sigaddset(&forwarded, signal);
    // Blocked from here, so a signal that comes before the forwarding handlers exist waits instead
    // of acting on this process.
    sigprocmask(SIG_BLOCK, &forwarded, &previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets the mask from before the block, so the viewer does not inherit the blocked
    // signals.
    posix_spawnattr_setsigmask(&attributes, &previous);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes to the working folder before it executes the viewer; this call is a
    // non-portable extension.
    posix_spawn_file_actions_addchdir_np(&actions, ViewerWorkingFolder(path).c_str());
    std::vector<std::string> arguments = {path};
    if (window != 0)
        arguments.insert(arguments.end(), {"-window-id", FormatString("0x%x", unsigned(window))});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t viewer = 0;
    // argv points into the strings of arguments, which outlive the spawn call.
    const int error = posix_spawn(&viewer, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // On failure the old mask comes back before the error is reported.
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        report(FormatString(TranslateUtf8("Can't start the screensaver! Error code: %u. Please try to restart your "
                                          "computer."),
                            unsigned(error)),
               TranslateUtf8("Error!"));
        return -1;
    }
    const SignalForwarding forwarding(viewer);
    // Handlers are installed with the viewer's id before the unblock, so any signal that waited is
    // now passed on to the viewer.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return WaitFor(viewer);
}

// Run mode: the viewer is found only where it is installed, started in its working folder without a
// shell, waited for, and told when this program is asked to end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "SettingsFixture.h"
#include "Support/Files.h"
#include "Utils/RegistryHelpers.h"
#include "settings/SettingsProgram.h"
#include "settings/ViewerLauncher.h"

namespace SettingsTests {
namespace {

namespace fs = std::filesystem;

// A stand-in viewer: notes its folder and arguments, says it started, and ends with 3 when asked to
// (by itself, with 4, after 30 s, so that a launcher that does not pass the signal on fails the test).
constexpr char kFakeViewer[] = R"(#!/bin/sh
pwd > "$0.cwd"
echo "$# $*" > "$0.args"
trap 'echo terminated > "$0.signal"; exit 3' TERM
touch "$0.started"
i=0
while [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
exit 4
)";

class ViewerLauncherTest : public SettingsTest {
protected:
    // Puts a stand-in viewer into the folder (below the test's folder).
    std::string Install(const std::string& folder, mode_t mode = 0755)
    {
        const std::string path = m_folder.Write(folder + "/" + kViewerFileName, kFakeViewer);
        chmod(path.c_str(), mode);
        return path;
    }
    void StoreUninstallLocation(const char* entry, const std::string& folder)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                      std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                          kProductTitle + entry,
                                      "InstallLocation", folder, true),
                  S_OK);
    }
    // This program beside nothing, and an install prefix of the test's own.
    SInstallPlaces Places() const
    {
        return {m_folder.File("own"), kProductKey, kProductTitle, m_folder.File("prefix")};
    }
    ErrorReporter Recorder()
    {
        return [this](const std::string& text, const std::string& caption) { errors.push_back(caption + " " + text); };
    }
    std::vector<std::string> errors;
};

TEST_F(ViewerLauncherTest, TheViewerIsFoundOnlyWhereItIsInstalled)
{
    const SInstallPlaces own = Places();
    fs::create_directories(own.ownFolder);
    EXPECT_EQ(FindViewerPath(own), "");

    // The install prefix comes last; the viewer there runs in its own folder.
    const std::string prefixed = Install("prefix");
    EXPECT_EQ(FindViewerPath(own), prefixed);
    EXPECT_EQ(ViewerWorkingFolder(prefixed), m_folder.File("prefix/"));

    const std::string second = Install("second");
    StoreUninstallLocation(" and Animated Wallpaper_is1", m_folder.File("second"));
    EXPECT_EQ(FindViewerPath(own), second);
    const std::string first = Install("first");
    StoreUninstallLocation("_is1", m_folder.File("first"));
    EXPECT_EQ(FindViewerPath(own), first);
    EXPECT_EQ(ViewerWorkingFolder(second), m_folder.File("first"));

    // "AppPath" replaces the uninstall entries, also when the viewer is not there; the prefix still counts.
    Store("AppPath", m_folder.File("empty"));
    EXPECT_EQ(FindViewerPath(own), prefixed);
    const std::string app = Install("app");
    Store("AppPath", m_folder.File("app"));
    EXPECT_EQ(FindViewerPath(own), app);
    EXPECT_EQ(ViewerWorkingFolder(first), m_folder.File("app"));
    // A relative folder names nothing: the working folder is never searched.
    Store("AppPath", "app");
    const fs::path before = fs::current_path();
    fs::current_path(m_folder.Path());
    EXPECT_EQ(FindViewerPath(own), prefixed);
    fs::current_path(before);

    // Beside this program comes first of all.
    const std::string beside = Install("own");
    EXPECT_EQ(FindViewerPath(own), beside);
}

TEST_F(ViewerLauncherTest, MissingOrUnstartableViewersAreReported)
{
    EXPECT_EQ(RunViewer(Places(), 0, Recorder()), -1);
    Install("own", 0644);  // not executable
    EXPECT_EQ(RunViewer(Places(), 0, Recorder()), -1);
    // The missing one is followed by the program looked for and the folders looked in, in their order.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error! Can't find the main file! Please reinstall screensaver.\nquillmere-viewer was looked "
                          "for in: " +
                              m_folder.File("own") + ", " + m_folder.File("prefix"),
                          "Error! Can't start the screensaver! Error code: 13. Please try to restart your computer.",
                      }));
}

TEST_F(ViewerLauncherTest, TheLauncherWaitsAndPassesTerminationOn)
{
    const std::string viewer = Install("own");
    // Without a window from the screensaver host the viewer gets no arguments; with one, its id.
    const struct {
        uint32_t window;
        const char* arguments;
    } cases[] = {{0, "0 \n"}, {0x2a00005, "2 -window-id 0x2a00005\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        for (const char* note : {".started", ".signal", ".args"})
            fs::remove(viewer + note);
        const pid_t launcher = fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0)
            _exit(RunViewer(Places(), c.window, [](const std::string&, const std::string&) {}) & 0xFF);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(viewer + ".started") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(viewer + ".started"));
        // Still waiting for its viewer.
        int status = 0;
        EXPECT_EQ(waitpid(launcher, &status, WNOHANG), 0);
        kill(launcher, SIGTERM);
        ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_EQ(TestSupport::ReadFile(viewer + ".signal"), "terminated\n");
        EXPECT_EQ(TestSupport::ReadFile(viewer + ".args"), c.arguments);
        EXPECT_EQ(TestSupport::ReadFile(viewer + ".cwd"), m_folder.File("own") + "\n");
    }
}

// The screensaver host's run request, in its forms, reaches the installed viewer.
TEST_F(ViewerLauncherTest, TheRunRequestStartsTheInstalledViewer)
{
    const std::string viewer =
        m_folder.Write("app/" + std::string(kViewerFileName), "#!/bin/sh\necho \"$*\" > \"$0.args\"\n");
    chmod(viewer.c_str(), 0755);
    Store("AppPath", m_folder.File("app"));
    const struct {
        const char* commandLine;
        const char* arguments;
    } cases[] = {
        {"saver.scr /s", "\n"}, {"saver.scr -S", "\n"}, {"saver -window-id 0x2a00005", "-window-id 0x2a00005\n"}};
    for (const auto& c : cases) {
        fs::remove(viewer + ".args");
        EXPECT_EQ(RunSettingsProgram(c.commandLine, nullptr), 0) << c.commandLine;
        EXPECT_EQ(TestSupport::ReadFile(viewer + ".args"), c.arguments) << c.commandLine;
    }
}

}  // namespace
}  // namespace SettingsTests

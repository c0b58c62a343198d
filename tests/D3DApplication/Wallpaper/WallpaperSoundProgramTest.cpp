// The wallpaper's sound as the user hears it, through the viewer itself: OpenAL's wave-file output records
// what the program plays. Sounds and music switched off in the settings go silent soon after the settings
// program tells the viewer, and come back when switched on again; the tray's Stop rests the sound device,
// which writes nothing more, and leaves the process next to idle until Start.
#include "Platform/Registry/Registry.h"
#include "Platform/Win32/InstanceChannel.h"
#include "Support/Files.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/VirtualDisplay.h"
#include "Support/WaitUntil.h"
#include "Utils/RegistryHelpers.h"
#include "ViewerHome.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kSettingsKey[] = "Software\\Vantorel\\Quillmere 3D Screensaver";
constexpr int kRate = 44100;
// Stereo 32-bit float frames.
constexpr size_t kFrameBytes = 8;
// Peaks below this (-80 dBFS) are silence, above -60 dBFS sound.
constexpr float kSilence = 1e-4f;
constexpr float kSound = 1e-3f;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The output as OpenAL writes it while it plays: the header first, then the samples as they are mixed, in
// real time. It goes through a pipe, read as it comes: a paused device's output would otherwise be written
// over its own beginning once it plays on (the header's sizes are written at each pause).
class WaveRecording {
public:
    explicit WaveRecording(std::string path) : m_path(std::move(path))
    {
        mkfifo(m_path.c_str(), 0600);
        m_reader = std::thread([this] {
            const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            m_bOpened = true;
            char buffer[65536];
            ssize_t got = 0;
            while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_bytes.append(buffer, size_t(got));
            }
            if (fd >= 0)
                close(fd);
        });
    }
    ~WaveRecording()
    {
        // A writer that never came is stood in for, so that the reader's open returns.
        while (!m_bOpened) {
            const int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_reader.join();
    }

    // Seconds of sound written so far.
    double Seconds() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const size_t start = DataStart();
        return start == 0 ? 0.0 : double((m_bytes.size() - start) / kFrameBytes) / kRate;
    }
    // The largest sample between the two times; -1 when the recording does not reach `to` yet.
    float Peak(double from, double to) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const size_t start = DataStart();
        const size_t first = start + size_t(from * kRate) * kFrameBytes;
        const size_t last = start + size_t(to * kRate) * kFrameBytes;
        if (start == 0 || last > m_bytes.size())
            return -1.0f;
        float peak = 0.0f;
        for (size_t at = first; at + sizeof(float) <= last; at += sizeof(float)) {
            float sample = 0.0f;
            std::memcpy(&sample, m_bytes.data() + at, sizeof sample);
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }
    // Waits until the recording reaches `seconds`; false when it does not within the limit.
    bool WaitFor(double seconds, std::chrono::seconds limit) const
    {
        return TestSupport::WaitUntil([&] { return Seconds() >= seconds; }, limit);
    }

private:
    // Where the samples begin: behind the data chunk's header; 0 before the header is written.
    size_t DataStart() const
    {
        size_t at = 12;
        while (at + 8 <= m_bytes.size()) {
            uint32_t size = 0;
            std::memcpy(&size, m_bytes.data() + at + 4, sizeof size);
            if (m_bytes.compare(at, 4, "data") == 0)
                return at + 8;
            at += 8 + size;
        }
        return 0;
    }

    std::string m_path;
    mutable std::mutex m_lock;
    std::string m_bytes;
    std::atomic<bool> m_bOpened{false};
    std::thread m_reader;
};

// The CPU time the process has used, user and system, in seconds.
double CpuSeconds(pid_t pid)
{
    std::istringstream stat(TestSupport::ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // The name in parentheses may hold blanks: the fields are counted after its closing one.
    std::getline(stat, field, ')');
    unsigned long long user = 0, system = 0;
    for (int index = 3; index <= 15 && stat >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        if (index == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

class WallpaperSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        if (!m_tray.bus.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        ASSERT_TRUE(m_tray.StartWatcher());
        std::ofstream(m_home.File("alsoft.conf")) << "[general]\nchannels = stereo\nsample-type = float32\n"
                                                  << "frequency = " << kRate << "\n[wave]\nfile = " << m_wave << "\n";
        // The user has switched sounds and music on for the wallpaper.
        SetSetting("SoundsInWallpaper", "2: 1");
        SetSetting("MusicInWallpaper", "2: 1");
    }
    void TearDown() override
    {
        if (m_viewer > 0) {
            kill(m_viewer, SIGKILL);
            waitpid(m_viewer, nullptr, 0);
        }
    }

    void StartViewer()
    {
        const std::string conf = m_home.File("alsoft.conf");
        m_viewer = fork();
        if (m_viewer == 0) {
            setenv("ALSOFT_DRIVERS", "wave", 1);
            setenv("ALSOFT_CONF", conf.c_str(), 1);
            execl(QUILLMERE_VIEWER_PATH, QUILLMERE_VIEWER_PATH, "/w", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(m_viewer, 0);
    }
    void SetSetting(const char* name, const char* value)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value, true), S_OK) << name;
    }
    // What the settings program does when the user presses OK: the values stored, the viewer told.
    void SwitchSound(bool on)
    {
        SetSetting("DisableSound", on ? "2: 0" : "2: 1");
        SetSetting("DisableMusic", on ? "2: 0" : "2: 1");
        ASSERT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "reload"));
    }
    // A second of the recording from `after` seconds on since `since`, once it is written.
    float PeakOfSecond(double since, double after)
    {
        EXPECT_TRUE(m_recording.WaitFor(since + after + 1.0, std::chrono::seconds(60))) << "the output stands";
        return m_recording.Peak(since + after, since + after + 1.0);
    }
    // Whether one whole second of the recording within `limit` seconds since `since` is silent (or, with
    // `heard`, holds sound). A user's machine gets there within a second; a loaded one, or one running the
    // sanitizers, may be some frames late in taking the reload, which only moves that second on.
    bool ASecondComes(double since, bool heard, double limit = 8.0)
    {
        for (double from = since + 0.5; from + 1.0 <= since + limit; from += 0.25) {
            const float peak = PeakOfSecond(from, 0.0);
            if (heard ? peak > kSound : peak < kSilence)
                return true;
        }
        return false;
    }
    bool ClickTray(int entry)
    {
        sd_bus* client = TestSupport::ConnectToBus(m_tray.bus.Address());
        const bool clicked =
            client != nullptr && TestSupport::ClickTrayMenuEntry(client, m_tray.watcher.Items().front(), entry,
                                                                 TestSupport::TrayMenuCalls::Grouped);
        if (client != nullptr)
            sd_bus_flush_close_unref(client);
        return clicked;
    }
    // Asks the viewer to end, as the session does; false unless it ended by itself with status 0.
    bool EndsCleanly()
    {
        kill(m_viewer, SIGTERM);
        int status = -1;
        const bool ended = TestSupport::WaitUntil([&] { return waitpid(m_viewer, &status, WNOHANG) == m_viewer; },
                                                  std::chrono::seconds(60));
        if (ended)
            m_viewer = 0;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    WallpaperTests::ViewerHome m_home{"wallpaper-sound"};
    TestSupport::PrivateTray m_tray;
    const std::string m_wave = m_home.File("output.wav");
    WaveRecording m_recording{m_wave};
    pid_t m_viewer = 0;
};

TEST_F(WallpaperSound, FollowsTheSettingsAndRestsWhileTheWallpaperIsStopped)
{
    StartViewer();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            const double now = m_recording.Seconds();
            return now > 1.0 && m_recording.Peak(now - 1.0, now) > kSound;
        },
        std::chrono::seconds(180)))
        << "the wallpaper was never heard";
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !m_tray.watcher.Items().empty(); }, std::chrono::seconds(30)));

    // Switched off: silent within a second (looked for over a few, for a loaded machine).
    double since = m_recording.Seconds();
    SwitchSound(false);
    EXPECT_TRUE(ASecondComes(since, false)) << "still heard after sound and music were switched off";
    // And on again.
    since = m_recording.Seconds();
    SwitchSound(true);
    EXPECT_TRUE(ASecondComes(since, true)) << "not heard again after sound and music were switched on";

    // Stopped, the device writes nothing and the process rests: under 1 % of a core over a minute, measured
    // here over ten seconds with room for a loaded machine and the sanitizers.
    ASSERT_TRUE(ClickTray(1003));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double written = m_recording.Seconds();
    const double cpu = CpuSeconds(m_viewer);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = CpuSeconds(m_viewer) - cpu;
    EXPECT_LT(used, kSanitized ? 0.5 : 0.3) << "a stopped wallpaper used " << used * 10.0 << " % of a core";
    EXPECT_LT(m_recording.Seconds() - written, 0.1) << "the sound device went on mixing while stopped";

    // Started again, it is heard again.
    ASSERT_TRUE(ClickTray(1002));
    since = m_recording.Seconds();
    EXPECT_GT(PeakOfSecond(since, 1.0), kSound) << "not heard again after Start";
    EXPECT_TRUE(EndsCleanly());
}

}  // namespace

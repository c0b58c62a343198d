// The per-user instance lock and channel: one holder across processes, freed at once when the holder is
// killed, lines from peers of this user only, and names that stay inside the private folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Win32/InstanceChannel.h"
#include "Support/TempFolder.h"

namespace {

using Platform::InstanceChannel;
using Platform::InstanceLock;
using TestSupport::ScopedEnv;
using TestSupport::TempFolder;

// Lines that arrive within a generous deadline, until `count` are there.
std::vector<std::string> WaitForLines(InstanceChannel& channel, size_t count)
{
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines.size() < count && std::chrono::steady_clock::now() < end) {
        for (std::string& line : channel.TakeLines())
            lines.push_back(std::move(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return lines;
}

// A peer that does not go through the channel's own sender (which insists on a folder of its user).
bool ConnectAndSend(const std::string& path, const std::string& text)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool sent = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                      write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    return sent;
}

// A child process that takes the lock, reports through a pipe, and then waits to be killed.
pid_t StartLockHolder(const std::string& name)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        auto lock = InstanceLock::Open(name);
        const char held = lock && lock->TryTake() ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char held = 0;
    const bool reported = read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
    if (!reported && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

class InstanceChannelTest : public ::testing::Test {
protected:
    TempFolder m_Runtime{"instance-channel"};
    ScopedEnv m_RuntimeEnv{"XDG_RUNTIME_DIR", m_Runtime.Path().c_str()};
};

TEST_F(InstanceChannelTest, TheFolderIsPrivateAndRefusedWhenItIsNot)
{
    const std::string folder = Platform::InstanceFolder();
    ASSERT_EQ(folder, m_Runtime.File("quillmere"));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opened up by someone: made private again.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(Platform::InstanceFolder(), folder);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link put in its place is not followed.
    TempFolder elsewhere{"instance-channel-elsewhere"};
    std::filesystem::remove_all(folder);
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
    EXPECT_EQ(Platform::InstanceFolder(), "");
    EXPECT_EQ(InstanceLock::Open("Quillmere 3D Screensaver"), nullptr);

    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(Platform::InstanceFolder(), "");
}

TEST(InstanceFileName, KeepsNamesInsideTheFolder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Quillmere 3D Screensaver", "Quillmere_3D_Screensaver.sock"},
        {"Vantorel Animated Wallpaper", "Vantorel_Animated_Wallpaper.sock"},
        {"../up", "_.._up.sock"},
        {"a/b\\c", "a_b_c.sock"},
        {"", "_.sock"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(Platform::InstanceFileName(name, ".sock"), file) << name;
}

TEST_F(InstanceChannelTest, OneHolderAcrossProcessesAndFreeAtOnceAfterAKill)
{
    const pid_t holder = StartLockHolder("Quillmere 3D Screensaver");
    ASSERT_GT(holder, 0);
    auto lock = InstanceLock::Open("Quillmere 3D Screensaver");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->TryTake());
    // Another name is another instance.
    auto other = InstanceLock::Open("Vantorel Animated Wallpaper");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->TryTake());

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(lock->TryTake());
    EXPECT_TRUE(lock->IsHeld());
}

TEST_F(InstanceChannelTest, CarriesLinesInOrderAndSplitsOnlyAtLineEnds)
{
    auto channel = InstanceChannel::Listen("Vantorel Animated Wallpaper");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->TakeLines().empty());
    EXPECT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "stop"));
    EXPECT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "reload"));
    EXPECT_EQ(WaitForLines(*channel, 2), (std::vector<std::string>{"stop", "reload"}));
    // Nobody listens under another name.
    EXPECT_FALSE(Platform::SendInstanceLine("Quillmere 3D Screensaver", "stop"));
}

// A peer that keeps writing cannot hold one poll: each call reads a bounded share, and every line still
// arrives whole and in order over the following calls.
TEST_F(InstanceChannelTest, APeerFloodingTheChannelCostsEachPollABoundedRead)
{
    auto channel = InstanceChannel::Listen("Vantorel Animated Wallpaper");
    ASSERT_NE(channel, nullptr);
    const std::string path = Platform::InstanceFolder() + "/Vantorel_Animated_Wallpaper.sock";
    constexpr int kLines = 100000;  // 800 KB, several times what a socket holds
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%07d\n", i);
        text += line;
    }
    std::thread writer([&] { EXPECT_TRUE(ConnectAndSend(path, text)); });
    std::vector<std::string> lines;
    size_t largestPoll = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines.size() < size_t(kLines) && std::chrono::steady_clock::now() < end) {
        std::vector<std::string> taken = channel->TakeLines();
        largestPoll = std::max(largestPoll, taken.size());
        for (std::string& line : taken)
            lines.push_back(std::move(line));
    }
    writer.join();
    EXPECT_LE(largestPoll, InstanceChannel::kMaxBytesPerPoll / 8 + 1);
    ASSERT_EQ(lines.size(), size_t(kLines));
    for (int i = 0; i < kLines; i += 9973) {
        char line[16];
        std::snprintf(line, sizeof line, "%07d", i);
        EXPECT_EQ(lines[size_t(i)], line);
    }
    EXPECT_EQ(lines.back(), "0099999");
}

TEST_F(InstanceChannelTest, ASocketLeftByAnEndedInstanceIsReplacedAndRemovedAtTheEnd)
{
    const std::string path = Platform::InstanceFolder() + "/Quillmere_3D_Screensaver.sock";
    m_Runtime.Write("quillmere/Quillmere_3D_Screensaver.sock", "left over");
    {
        auto channel = InstanceChannel::Listen("Quillmere 3D Screensaver");
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(Platform::SendInstanceLine("Quillmere 3D Screensaver", "stop"));
        EXPECT_EQ(WaitForLines(*channel, 1), std::vector<std::string>{"stop"});
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(InstanceChannelTest, RefusesPeersOfAnotherUser)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs to run as root to connect as another user";
    auto channel = InstanceChannel::Listen("Vantorel Animated Wallpaper");
    ASSERT_NE(channel, nullptr);
    // Let the other user reach the socket at all, so that only the channel's own check stands.
    const std::string folder = Platform::InstanceFolder();
    chmod(m_Runtime.Path().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    chmod((folder + "/Vantorel_Animated_Wallpaper.sock").c_str(), 0777);
    const pid_t child = fork();
    if (child == 0)
        _exit(setuid(65534) == 0 && ConnectAndSend(folder + "/Vantorel_Animated_Wallpaper.sock", "stop\n") ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not connect";
    // A line of this user after it shows that the other one's was read and dropped.
    ASSERT_TRUE(Platform::SendInstanceLine("Vantorel Animated Wallpaper", "reload"));
    EXPECT_EQ(WaitForLines(*channel, 1), std::vector<std::string>{"reload"});
    EXPECT_TRUE(channel->TakeLines().empty());
}

}  // namespace

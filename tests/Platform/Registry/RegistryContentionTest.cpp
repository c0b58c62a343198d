// The store under contention: many writers beside one that saves without pause, a holder of the lock
// that is stopped and continued, and fresh readers beside a busy writer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "Platform/Registry/RegistryFormat.h"
#include "RegistryFixture.h"

namespace {

constexpr const char* kKey = "Software\\Contention";

// A child that sets "Saved" over and over until `stop` is signalled; its result is the number of sets
// that failed (at most 100).
pid_t StartTightSaver(int stop)
{
    return Spawn([stop] {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return 100;
        int failed = 0;
        for (int i = 0; !Signalled(stop); ++i) {
            const std::string text = std::to_string(i);
            if (RegSetValueExA(key, "Saved", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                               DWORD(text.size())) != ERROR_SUCCESS)
                failed = std::min(failed + 1, 100);
        }
        return failed;
    });
}

// A registry folder in memory where the system has one, so that commits cost little and a saver in a
// loop takes the lock as often as a fast disk would let it.
std::unique_ptr<TestSupport::TempFolder> FolderInMemory()
{
    const TestSupport::ScopedEnv base("TMPDIR", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr);
    return std::make_unique<TestSupport::TempFolder>("quillmere-registry");
}

}  // namespace

TEST_F(RegistryTest, WritersBesideATightSaverFailNoCallAndLoseNoValue)
{
    constexpr int kWriters = 8;
    constexpr int kValues = 10;
    const auto memory = FolderInMemory();
    UseFolder(memory->Path());
    {
        // Some weight, so that each commit holds the lock a while and the saver lets go only briefly.
        HKEY key = Create(HKEY_CURRENT_USER, kKey);
        EXPECT_EQ(Set(key, "Ballast", REG_BINARY, std::string(100000, 'b')), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    Pipe stop, start;
    const pid_t saver = StartTightSaver(stop.fds[0]);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(Spawn([&, w] {
            char go = 0;
            HKEY key = nullptr;
            if (read(start.fds[0], &go, 1) != 1 ||
                RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
                return 255;
            int failed = 0;
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
                failed += Set(key, name.c_str(), REG_SZ, name) != ERROR_SUCCESS;
            }
            return failed;
        }));
    ASSERT_EQ(write(start.fds[1], std::string(kWriters, 'g').data(), kWriters), kWriters);
    for (const pid_t writer : writers)
        EXPECT_EQ(WaitFor(writer), 0) << "failed sets of one writer";
    ASSERT_EQ(write(stop.fds[1], "s", 1), 1);
    EXPECT_EQ(WaitFor(saver), 0) << "failed sets of the saver";

    UseFolder(memory->Path() + "/.");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    int lost = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
            lost += Query(key, name.c_str()).bytes != name;
        }
    EXPECT_EQ(lost, 0);
    RegCloseKey(key);
}

// A holder stopped (Ctrl+Z, a debugger) makes no progress: a change waits for it a few seconds, then
// fails naming it; once it goes on, a change that waits for it gets through.
TEST_F(RegistryTest, StoppedHolderFailsAChangeNamingItAndLetsItThroughOnceContinued)
{
    HKEY key = Create(HKEY_CURRENT_USER, kKey);
    ASSERT_EQ(Set(key, "Language", REG_SZ, "3: de"), ERROR_SUCCESS);
    Pipe locked, release;
    const pid_t holder = Spawn([&] {
        const int fd = open((StorePath() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(locked.fds[1], "l", 1) != 1 ||
            read(release.fds[0], &byte, 1) != 1)
            return 1;
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(read(locked.fds[0], &byte, 1), 1);
    ASSERT_EQ(kill(holder, SIGSTOP), 0);

    testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(Set(key, "Language", REG_SZ, "5: fr"), ERROR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2900));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("process " + std::to_string(holder)), std::string::npos) << report;

    // The holder goes on and lets go a little later, while this change waits.
    LONG result = ERROR_TIMEOUT;
    std::thread waiting([&] { result = Set(key, "Language", REG_SZ, "5: fr"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(holder, SIGCONT), 0);
    ASSERT_EQ(write(release.fds[1], "r", 1), 1);
    waiting.join();
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(WaitFor(holder), 0);
    ReadFromDisk();
    EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, kKey, "Language").bytes, "5: fr");
    RegCloseKey(key);
}

// Each reader is a new process opening the store while another process puts whole stores in its place
// again and again, as commits do, only faster.
TEST_F(RegistryTest, FreshReadersBesideABusyWriterAllReadTheStore)
{
    constexpr int kReaders = 100;
    constexpr int kAtOnce = 20;
    Platform::RegistryKey root;
    Platform::RegistryKey& key = root.AddSubkey("Software").AddSubkey("Contention");
    for (int n = 0; n < 500; ++n)
        key.AddNewValue({"Value" + std::to_string(n), REG_SZ, std::string(100, 'v')});
    const std::string versions[2] = {m_folder + "/first", m_folder + "/second"};
    for (const std::string& version : versions)
        TestSupport::WriteFile(version, Platform::SerializeRegistry(root));
    const std::string next = m_folder + "/next";
    ASSERT_EQ(link(versions[0].c_str(), StorePath().c_str()), 0);

    Pipe stop;
    const pid_t writer = Spawn([&] {
        for (int i = 1; !Signalled(stop.fds[0]); ++i)
            if (link(versions[i % 2].c_str(), next.c_str()) != 0 || rename(next.c_str(), StorePath().c_str()) != 0)
                return 1;
        return 0;
    });
    int failed = 0;
    for (int started = 0; started < kReaders; started += kAtOnce) {
        std::vector<pid_t> readers;
        for (int r = 0; r < kAtOnce; ++r)
            readers.push_back(Spawn([] {
                HKEY key = nullptr;
                if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
                    return 1;
                return Query(key, "Value499").bytes == std::string(100, 'v') ? 0 : 2;
            }));
        for (const pid_t reader : readers)
            failed += WaitFor(reader) != 0;
    }
    ASSERT_EQ(write(stop.fds[1], "s", 1), 1);
    EXPECT_EQ(WaitFor(writer), 0);
    EXPECT_EQ(failed, 0);
}

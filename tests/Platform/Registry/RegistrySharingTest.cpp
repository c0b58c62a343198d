// Several processes on one store: concurrent writers, readers seeing others' commits, writers killed
// mid-change, and files that are not stores.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "Platform/Registry/RegistryFormat.h"
#include "Platform/Registry/RegistryStore.h"
#include "RegistryFixture.h"

// Both children block on one pipe, so their writes overlap; each writes 100 values under its own
// prefix and reads each back at once. A change lost to the other writer would show up as a count
// below 200 or a missing name.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWrites = 100;
    Pipe start;
    auto writer = [&](char tag) {
        // The child's return value is what WaitFor yields, so each distinct code tells which step
        // failed.
        return Spawn([&, tag] {
            char go = 0;
            // Each child takes one of the two bytes the parent writes, so neither starts before
            // the other is able to.
            if (read(start.fds[0], &go, 1) != 1)
                return 10;
            for (int i = 0; i < kWrites; ++i) {
                HKEY key = nullptr;
                // The key is created anew on every pass, so each write goes through the whole open
                // path and not just one held handle.
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                    return 1;
                const std::string name = tag + std::to_string(i);
                if (Set(key, name.c_str(), REG_SZ, name + " data") != ERROR_SUCCESS)
                    return 2;
                if (Query(key, name.c_str()).bytes != name + " data")
                    return 3;
                RegCloseKey(key);
            }
            return 0;
        });
    };
    const pid_t a = writer('A');
    const pid_t b = writer('B');
    ASSERT_EQ(write(start.fds[1], "ab", 2), 2);
    EXPECT_EQ(WaitFor(a), 0);
    EXPECT_EQ(WaitFor(b), 0);

    // Counts are taken from the files, not from this process's in-memory copy.
    ReadFromDisk();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0;
    // Only the value count is requested; every other output pointer is null.
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 2u * kWrites);
    for (char tag : {'A', 'B'})
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = tag + std::to_string(i);
            EXPECT_EQ(Query(key, name.c_str()).bytes, name + " data");
        }
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReadersSeeAnotherProcesssCommittedChanges)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, kProductKey);
    ASSERT_EQ(Set(key, "Language", REG_SZ, "3: en"), ERROR_SUCCESS);
    ASSERT_EQ(Query(key, "Language").bytes, "3: en");

    // The child writes through its own handle. After it exits, the parent's handle, opened earlier
    // and never reopened, must show the committed values.
    const pid_t settings = Spawn([] {
        HKEY own = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &own) != ERROR_SUCCESS)
            return 1;
        const bool written =
            Set(own, "Language", REG_SZ, "3: fr") == ERROR_SUCCESS && Set(own, "New", REG_SZ, "2: 1") == ERROR_SUCCESS;
        return written ? 0 : 2;
    });
    ASSERT_EQ(WaitFor(settings), 0);
    EXPECT_EQ(Query(key, "Language").bytes, "3: fr");
    EXPECT_EQ(Query(key, "New").bytes, "2: 1");

    // The child's exit code is the result of RegDeleteKeyA, so 0 means the key was deleted.
    const pid_t remover = Spawn([] { return static_cast<int>(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey)); });
    ASSERT_EQ(WaitFor(remover), 0);
    // The parent's still-open handle now reports the deletion instead of its stale data.
    EXPECT_EQ(Query(key, "Language").result, ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, WriterKilledMidChangeLeavesTheStoreWhole)
{
    constexpr int kSettings = 200;
    HKEY key = Create(HKEY_CURRENT_USER, kProductKey);
    const std::string filler(200, 'x');
    // Two hundred settings of about 200 bytes each make every commit write a sizable file, so a
    // kill often lands during a save.
    for (int i = 0; i < kSettings; ++i)
        ASSERT_EQ(Set(key, ("Setting" + std::to_string(i)).c_str(), REG_SZ, filler + std::to_string(i)), ERROR_SUCCESS);

    for (int round = 0; round < 20; ++round) {
        Pipe ready;
        const pid_t child = Spawn([&] {
            for (int i = 0;; ++i) {
                if (Set(key, "Counter", REG_SZ, std::to_string(i)) != ERROR_SUCCESS ||
                    Set(key, ("Extra" + std::to_string(i % 8)).c_str(), REG_BINARY, filler) != ERROR_SUCCESS)
                    return 1;
                // The signal comes after one to four counter commits, depending on the round.
                // After that the child keeps writing, so the kill lands at an arbitrary point of a
                // later change.
                if (i == round % 4 && write(ready.fds[1], "r", 1) != 1)
                    return 2;
            }
        });
        char byte = 0;
        const bool started = read(ready.fds[0], &byte, 1) == 1;
        // SIGKILL gives the child no chance to tidy up; WaitFor reports it as the negative signal
        // number.
        kill(child, SIGKILL);
        ASSERT_EQ(WaitFor(child), -SIGKILL);
        // This is checked only after the kill and reap, so a child that failed early is still
        // collected.
        ASSERT_TRUE(started);

        // Each round reads the store from disk, so a torn file would show up at once.
        ReadFromDisk();
        HKEY reread = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &reread), ERROR_SUCCESS)
            << "round " << round;
        for (int i = 0; i < kSettings; ++i)
            ASSERT_EQ(Query(reread, ("Setting" + std::to_string(i)).c_str()).bytes, filler + std::to_string(i));
        const Value counter = Query(reread, "Counter");
        ASSERT_EQ(counter.result, ERROR_SUCCESS);
        // The child had committed at least the value round % 4 before signalling. In round 6, for
        // example, it had written 0, 1 and 2, so Counter is at least 2.
        EXPECT_GE(std::stoi(counter.bytes), round % 4);
        RegCloseKey(reread);
    }

    EXPECT_EQ(Set(key, "After", REG_SZ, "ok"), ERROR_SUCCESS) << "a killed writer leaves no lock behind";
    // After twenty kills, no store may have been judged damaged and set aside, and no temporary
    // file may remain.
    for (const std::string& name : FilesInFolder()) {
        EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left over by a killed writer: " << name;
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, CorruptStoreIsKeptAsideReportedAndReplaced)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"garbage", "garbage\x01\x02"},
        {"empty", ""},
        {"cut short", R"({"version":1,"root":{"values":[{"name":"Language","type":1,"text":"3: de"})"},
        {"bad escape", R"({"version":1,"root":{"values":[{"name":"a","type":1,"text":"%ZZ"}]}})"},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        // Each case gets its own folder, so set-aside files from earlier cases are not counted.
        const std::string folder = m_folder + "/" + label;
        std::filesystem::create_directory(folder);
        UseFolder(folder);
        const std::string store = folder + "/HKEY_LOCAL_MACHINE.json";
        TestSupport::WriteFile(store, bytes);

        testing::internal::CaptureStderr();
        HKEY key = nullptr;
        // The first access finds the damage, so this open fails, and stderr must name the store
        // path and say it is corrupt.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(store), std::string::npos) << report;
        EXPECT_NE(report.find("corrupt"), std::string::npos) << report;

        std::vector<std::string> kept;
        // A prefix test: rfind with position 0 matches only at the start of the file name.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("HKEY_LOCAL_MACHINE.json.corrupt-", 0) == 0)
                kept.push_back(entry.path().string());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(TestSupport::ReadFile(kept[0]), bytes) << "the corrupt file is kept as it was";
        EXPECT_NE(report.find(kept[0]), std::string::npos) << report;
        // What the program tells its user, once.
        const std::vector<Platform::RegistryStoreSetAside> setAside = Platform::TakeRegistryStoresSetAside();
        ASSERT_EQ(setAside.size(), 1u);
        EXPECT_EQ(setAside[0].store, store);
        EXPECT_EQ(setAside[0].keptAs, kept[0]);
        EXPECT_TRUE(Platform::TakeRegistryStoresSetAside().empty());
        // The failure record names the damaged store, and its reason includes the name under which
        // the bytes were kept.
        EXPECT_EQ(Platform::LastRegistryStoreFailure().file, store);
        EXPECT_NE(Platform::LastRegistryStoreFailure().reason.find(kept[0]), std::string::npos);

        // With the damaged file moved away, the store starts empty, and creating and writing
        // succeed.
        key = Create(HKEY_LOCAL_MACHINE, "Software");
        EXPECT_EQ(Set(key, "Fresh", REG_SZ, "1"), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, "Software", "Fresh").bytes, "1");
    }
}

TEST_F(RegistryTest, AChangeThatCannotBeWrittenNamesTheStoreAndTheSystemsReason)
{
    // A plain file where the store's folder should be.
    const std::string blocked = m_folder + "/blocked";
    // A regular file in place of the parent folder makes every path below it fail with the
    // system's "Not a directory".
    TestSupport::WriteFile(blocked, "");
    UseFolder(blocked + "/registry");
    HKEY key = nullptr;
    // Only failure is required here. The store failure record must hold the exact path tried and
    // the system's message.
    EXPECT_NE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(Platform::LastRegistryStoreFailure().file, blocked + "/registry/HKEY_CURRENT_USER.json");
    EXPECT_EQ(Platform::LastRegistryStoreFailure().reason, "Not a directory");

    // A folder the user may read but not write, with the machine's store, which every user reads.
    Platform::RegistryKey root;
    root.AddSubkey("Software").AddNewValue({"Language", REG_SZ, "3: de"});
    TestSupport::WriteFile(StorePath("HKEY_LOCAL_MACHINE"), Platform::SerializeRegistry(root));
    // The store is readable by everyone, but the folder is set to read and search only, so no file
    // can be created in it.
    ASSERT_EQ(chmod(StorePath("HKEY_LOCAL_MACHINE").c_str(), 0644), 0);
    ASSERT_EQ(chmod(m_folder.c_str(), 0555), 0);
    const int child = WaitFor(Spawn([&] {
        // Root writes anyway: the change is made by an ordinary user.
        if (geteuid() == 0 && setuid(54321) != 0)
            return 99;
        // The new folder name makes the child read from disk, not from what it shares with the
        // parent.
        UseFolder(m_folder + "/.");
        HKEY own = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_SET_VALUE, &own) != ERROR_SUCCESS)
            return 1;
        // Opening the key only needs read access and succeeds. The change must then fail with
        // ERROR_ACCESS_DENIED, and the record must carry the EACCES text and the path as the child
        // named it.
        if (Set(own, "Language", REG_SZ, "3: fr") != ERROR_ACCESS_DENIED)
            return 2;
        const Platform::RegistryStoreFailure failure = Platform::LastRegistryStoreFailure();
        return failure.file == m_folder + "/./HKEY_LOCAL_MACHINE.json" && failure.reason == "Permission denied" ? 0 : 3;
    }));
    // The folder's mode is restored before the result is checked, so the temporary folder can
    // still be removed if the check fails.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    EXPECT_EQ(child, 0);

    // What a change itself answers is no failure of the store.
    UseFolder(m_folder);
    key = Create(HKEY_LOCAL_MACHINE, "Software");
    EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
    // After successful calls, the failure record no longer holds the earlier store failure, and a
    // missing value is an answer, not a store failure.
    EXPECT_EQ(Platform::LastRegistryStoreFailure().file, "");
    RegCloseKey(key);
}

TEST_F(RegistryTest, CorruptionFoundWhileWritingFailsTheWrite)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(Set(key, "Before", REG_SZ, "1"), ERROR_SUCCESS);
    // The store is overwritten behind the open handle, so the next change meets the broken file
    // when it re-reads.
    TestSupport::WriteFile(StorePath(), "{ broken");

    testing::internal::CaptureStderr();
    EXPECT_EQ(Set(key, "After", REG_SZ, "2"), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corrupt"), std::string::npos);
    // The broken file has been moved away, leaving no store at this path.
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
    // The fresh empty store has no Software key, so the handle opened earlier now reports it
    // deleted.
    EXPECT_EQ(Set(key, "After", REG_SZ, "2"), ERROR_KEY_DELETED) << "the store begins anew without the key";
    RegCloseKey(key);
}

TEST_F(RegistryTest, StoreThatIsNotARegularFileIsRefusedWithoutHanging)
{
    // Opening a FIFO for reading blocks until some writer opens it, so a store that is plainly
    // opened would hang the test.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"link to a pipe",
         [](const std::string& path) {
             ASSERT_EQ(mkfifo((path + ".pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(path + ".pipe", path);
         }},
    };
    for (const auto& [label, make] : cases) {
        SCOPED_TRACE(label);
        const std::string folder = m_folder + "/" + label;
        std::filesystem::create_directory(folder);
        UseFolder(folder);
        const std::string store = folder + "/HKEY_CURRENT_USER.json";
        make(store);

        testing::internal::CaptureStderr();
        // Both a read and a create must fail with ERROR_CANTOPEN instead of waiting.
        EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, "Software", "Any").result, ERROR_CANTOPEN);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_CANTOPEN);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(store), std::string::npos) << report;
        EXPECT_NE(report.find("not a regular file"), std::string::npos) << report;
        // Equal first and last positions mean the message appears exactly once across both calls.
        EXPECT_EQ(report.find("not a regular file"), report.rfind("not a regular file")) << "reported once";
        EXPECT_FALSE(std::filesystem::is_regular_file(store)) << "left as it was";
    }
}

TEST_F(RegistryTest, StoreThatIsALinkKeepsPointingAtItsTarget)
{
    const std::string target = m_folder + "/elsewhere/settings.json";
    std::filesystem::create_directory(m_folder + "/elsewhere");
    // The relative target is resolved from the link's own folder.
    std::filesystem::create_symlink("elsewhere/settings.json", StorePath());

    for (const char* number : {"1", "2"}) {
        HKEY key = Create(HKEY_CURRENT_USER, "Software");
        EXPECT_EQ(Set(key, "Number", REG_SZ, number), ERROR_SUCCESS);
        RegCloseKey(key);
        // After each save the store path is still a link, and the target holds the new data, so
        // saving writes through to the target instead of replacing the link with a file.
        EXPECT_TRUE(std::filesystem::is_symlink(StorePath()));
        EXPECT_NE(TestSupport::ReadFile(target).find("Number"), std::string::npos);
        ReadFromDisk();
        EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, "Software", "Number").bytes, number);
    }
    // Saving leaves no other file in the target's folder.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/elsewhere"))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "nothing left beside the target";
}

TEST_F(RegistryTest, StoreCaughtHalfSavedInPlaceIsReadOnceWholeNotMovedAside)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(Set(key, "Language", REG_SZ, "3: de"), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string whole = TestSupport::ReadFile(StorePath());

    // Two moments an editor writing in place can leave behind: an emptied file, and its first
    // half.
    for (const std::string& moment : {std::string(), whole.substr(0, whole.size() / 2)}) {
        SCOPED_TRACE(moment.size());
        TestSupport::WriteFile(StorePath(), moment);
        ReadFromDisk();
        // The complete file appears 20 ms after the query starts. The read must end with the whole
        // value instead of setting the partial file aside.
        std::thread editor([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            TestSupport::WriteFile(StorePath(), whole);
        });
        const Value value = QueryPath(HKEY_CURRENT_USER, "Software", "Language");
        editor.join();
        EXPECT_EQ(value.result, ERROR_SUCCESS);
        EXPECT_EQ(value.bytes, "3: de");
        for (const std::string& name : FilesInFolder())
            EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
    }
}

// A text editor saving the store in place (emptied, then written in two goes) now and then, while fresh
// readers keep opening it: none of them may take the half-written file for a damaged one.
TEST_F(RegistryTest, StoreEditedInPlaceBesideReadersIsNeverMovedAside)
{
    // The two versions differ only in the Language value.
    std::string versions[2];
    for (int i = 0; i < 2; ++i) {
        Platform::RegistryKey root;
        root.AddSubkey("Software").AddSubkey("Edited").AddNewValue({"Language", REG_SZ, i == 0 ? "3: de" : "3: fr"});
        versions[i] = Platform::SerializeRegistry(root);
    }
    TestSupport::WriteFile(StorePath(), versions[0]);

    Pipe stop;
    const pid_t editor = Spawn([&] {
        int saved = 0;
        // Each save truncates the file, writes half, pauses 4 ms, writes the rest, then pauses 12
        // ms before the next save.
        for (int i = 1; !Signalled(stop.fds[0]); ++i) {
            const std::string& text = versions[i % 2];
            const int fd = open(StorePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const size_t half = text.size() / 2;
            if (fd < 0 || write(fd, text.data(), half) != ssize_t(half))
                return 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (write(fd, text.data() + half, text.size() - half) != ssize_t(text.size() - half))
                return 101;
            close(fd);
            // The child's exit code is the index of its last complete save, so the final file
            // contents can be checked.
            saved = i % 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        return saved;
    });

    std::atomic<int> reads{0}, failures{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r)
        readers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until) {
                // Each read builds a new store object from the folder and file name, so nothing is
                // carried over between reads.
                Platform::RegistryStore store(m_folder, "HKEY_CURRENT_USER.json", 0600);
                const Platform::RegistryKey* key =
                    store.Refresh() == ERROR_SUCCESS ? store.Tree().Find({"Software", "Edited"}) : nullptr;
                const Platform::RegistryValue* value = key ? key->FindValue("Language") : nullptr;
                // A read fails if it finds no value or finds anything other than one of the two
                // saved versions.
                failures += !value || (value->data != "3: de" && value->data != "3: fr");
                ++reads;
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    ASSERT_EQ(write(stop.fds[1], "s", 1), 1);
    const int lastSaved = WaitFor(editor);
    ASSERT_TRUE(lastSaved == 0 || lastSaved == 1) << lastSaved;

    EXPECT_EQ(failures, 0) << "of " << reads << " reads";
    for (const std::string& name : FilesInFolder())
        EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
    // Once the editor stops, the file must equal its last complete save, so no reader rewrote or
    // moved it.
    EXPECT_EQ(TestSupport::ReadFile(StorePath()), versions[lastSaved]) << "the editor's last save is the store";
}

// Another process stopped while it holds the store's lock, as a debugger or Ctrl+Z leaves it.
TEST_F(RegistryTest, StoreLockedByAStoppedWriterFailsChangesInTimeAndLetsReadersRead)
{
    HKEY key = Create(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(Set(key, "Language", REG_SZ, "3: de"), ERROR_SUCCESS);
    // This process takes the store's lock file itself, standing in for the stopped holder.
    const int stopped = open((StorePath() + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(stopped, LOCK_EX), 0);

    testing::internal::CaptureStderr();
    std::atomic<bool> writing = true;
    LONG written = ERROR_SUCCESS;
    std::thread writer([&] {
        written = Set(key, "Language", REG_SZ, "5: fr");
        writing = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The query returns the old value while the writer is still waiting, so reading does not need
    // the lock.
    EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, "Software", "Language").bytes, "3: de");
    EXPECT_TRUE(writing) << "the read waited for the writer";
    writer.join();
    const std::string report = testing::internal::GetCapturedStderr();
    // The waiting writer gives up with ERROR_TIMEOUT, and its report names the store path and says
    // it is locked.
    EXPECT_EQ(written, ERROR_TIMEOUT);
    EXPECT_NE(report.find(StorePath()), std::string::npos) << report;
    EXPECT_NE(report.find("locked"), std::string::npos) << report;

    // Closing the descriptor drops the flock lock, so the next change goes through.
    close(stopped);
    EXPECT_EQ(Set(key, "Language", REG_SZ, "5: fr"), ERROR_SUCCESS);
    ReadFromDisk();
    EXPECT_EQ(QueryPath(HKEY_CURRENT_USER, "Software", "Language").bytes, "5: fr");
    RegCloseKey(key);
}

// The settings program run with sudo changes the user's store as root: the store, its lock files and a
// new store stay the user's, with the modes they had; a process that cannot keep a store's owner leaves
// the store alone.
TEST_F(RegistryTest, ChangesByRootLeaveTheUsersFilesTheUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    constexpr uid_t kUser = 54321;
    constexpr gid_t kGroup = 54322;
    // The group is set before the uid, because after setuid the process may no longer change its
    // group.
    auto asUser = [&](const std::string& folder, const std::function<int()>& body) {
        return WaitFor(Spawn([&] {
            if (setgid(kGroup) != 0 || setuid(kUser) != 0)
                return 99;
            UseFolder(folder + "/.");  // read from disk, not from what the parent held
            return body();
        }));
    };
    auto ownerAndMode = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
               std::to_string(info.st_mode & 0777);
    };
    // Mode 0711 lets other users pass through the folder but not list it.
    ASSERT_EQ(chmod(m_folder.c_str(), 0711), 0);  // the user may pass through to its folder
    const std::string home = m_folder + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kUser, kGroup), 0);
    const std::string user = std::to_string(kUser) + ":" + std::to_string(kGroup);

    ASSERT_EQ(asUser(home,
                     [] {
                         HKEY key = Create(HKEY_CURRENT_USER, "Software");
                         return Set(key, "Language", REG_SZ, "3: de") == ERROR_SUCCESS ? 0 : 1;
                     }),
              0);
    const std::string store = home + "/HKEY_CURRENT_USER.json";
    // The store's mode is changed here, so the test can check that root's change keeps it.
    ASSERT_EQ(chmod(store.c_str(), 0640), 0);
    UseFolder(home);
    HKEY key = Create(HKEY_CURRENT_USER, "Software");
    // Root changes the user's existing store, then creates a machine store that did not exist in
    // the user's folder.
    EXPECT_EQ(Set(key, "Language", REG_SZ, "5: fr"), ERROR_SUCCESS);
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, "Software");
    EXPECT_EQ(Set(key, "Installed", REG_SZ, "1"), ERROR_SUCCESS);
    RegCloseKey(key);

    // Both files must belong to the user: the existing store keeps 0640, and the new one gets
    // 0644.
    EXPECT_EQ(ownerAndMode(store), user + " " + std::to_string(0640));
    EXPECT_EQ(ownerAndMode(home + "/HKEY_LOCAL_MACHINE.json"), user + " " + std::to_string(0644));
    for (const char* lockFile : {"/HKEY_CURRENT_USER.json.lock", "/HKEY_CURRENT_USER.json.queue"})
        EXPECT_EQ(ownerAndMode(home + lockFile).substr(0, user.size()), user) << lockFile;
    // The user must see root's change and be able to write again, so root left nothing the user
    // cannot use.
    EXPECT_EQ(asUser(home,
                     [] {
                         HKEY own = Create(HKEY_CURRENT_USER, "Software");
                         const bool read = Query(own, "Language").bytes == "5: fr";
                         return read && Set(own, "Language", REG_SZ, "7: it") == ERROR_SUCCESS ? 0 : 1;
                     }),
              0);

    // A store that root left behind in the user's folder is not taken over by the user's change.
    const std::string left = home + "/left";
    ASSERT_EQ(mkdir(left.c_str(), 0700), 0);
    ASSERT_EQ(chown(left.c_str(), kUser, kGroup), 0);
    const std::string bytes = TestSupport::ReadFile(store);
    // This file is written by root, so it is root's; the user's change must not take it over.
    TestSupport::WriteFile(left + "/HKEY_CURRENT_USER.json", bytes);
    ASSERT_EQ(chmod((left + "/HKEY_CURRENT_USER.json").c_str(), 0644), 0);
    EXPECT_EQ(asUser(left,
                     [] {
                         HKEY own = Create(HKEY_CURRENT_USER, "Software");
                         return static_cast<int>(Set(own, "Language", REG_SZ, "9: es"));
                     }),
              ERROR_ACCESS_DENIED);
    // The refused change leaves the store's owner, mode and bytes exactly as root left them.
    EXPECT_EQ(ownerAndMode(left + "/HKEY_CURRENT_USER.json"), "0:0 " + std::to_string(0644));
    EXPECT_EQ(TestSupport::ReadFile(left + "/HKEY_CURRENT_USER.json"), bytes);
}

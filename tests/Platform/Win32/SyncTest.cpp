/*
 * Tests the Windows synchronization layer on Linux in three parts. The first covers events,
 * mutexes, critical sections and interlocked counters within one process. The second covers
 * threads that are created, suspended, resumed and terminated through their handles. The third
 * covers named mutexes and events shared between forked processes. The helpers provide a bounded
 * poll, names unique per process and call, a fork wrapper whose exit code ExitCodeOf reads back,
 * and a Pipe that passes single bytes to order steps between parent and child. The NamedObjects
 * fixture gives each test its own XDG_RUNTIME_DIR, which named objects need.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Win32/Sync.h"
#include "Support/TempFolder.h"

namespace {

constexpr DWORD kGenerous = 30000;  // ms: long enough for a loaded machine, only reached on failure

// Waits until `done` holds, checking now and then; false after a generous time.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerous);
    // The deadline is checked before each sleep, and false comes back at once when it has passed.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string UniqueName(const char* what)
{
    // The pid keeps names apart between test processes, and the counter keeps them apart between
    // calls in one process. The tests build every name in the parent before forking, so a child's
    // copy of the counter never matters.
    static int counter = 0;
    return std::string("Quillmere test ") + what + " " + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Runs `body` in a child process; its result is the child's exit code.
pid_t RunChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    // _exit skips atexit handlers and static destructors, so the child never runs the test
    // framework's shutdown. Its exit status is body's result, cut to 0-255.
    if (pid == 0)
        _exit(body());
    return pid;
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A death by signal maps to 128 plus the signal number, as a shell reports it, so SIGKILL
    // gives 137. A failed waitpid gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One byte channel in one direction. Made before RunChild, it leaves both ends open in parent and
// child alike.
class Pipe {
public:
    Pipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~Pipe()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    void Send(char c) { EXPECT_EQ(write(m_fds[1], &c, 1), 1); }
    // The next byte, or nothing when none comes within `milliseconds`.
    std::optional<char> Receive(int milliseconds = kGenerous)
    {
        pollfd entry{m_fds[0], POLLIN, 0};
        char c = 0;
        // A time-out or a failed read both give nullopt.
        if (poll(&entry, 1, milliseconds) != 1 || read(m_fds[0], &c, 1) != 1)
            return std::nullopt;
        return c;
    }

private:
    int m_fds[2] = {-1, -1};
};

}  // namespace

// --- events, mutexes and waits within the process ---

TEST(Sync, EventsKeepOrConsumeTheirSignalByKind)
{
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    // A manual-reset event keeps its signal after a successful wait, so the second zero wait also
    // succeeds. An auto-reset event consumes the signal, so the second wait times out.
    for (const Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        SCOPED_TRACE(c.manualReset ? "manual reset" : "auto reset");
        HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Sync, AutoResetEventReleasesOneWaitingThreadPerSet)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    // Two threads wait on one auto-reset event. The first SetEvent must wake exactly one of them
    // and be used up doing so. The second SetEvent frees the other, so the joins can finish.
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, kGenerous) == WAIT_OBJECT_0)
                ++woken;
        });
    SetEvent(event);
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the one set was consumed";
    EXPECT_EQ(woken, 1);
    SetEvent(event);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 2);
    CloseHandle(event);
}

TEST(Sync, MutexIsRecursiveAndOwnedByOneThread)
{
    // bInitialOwner TRUE makes this thread the owner from creation, so the zero wait that follows
    // adds a level instead of blocking.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // second level
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
        // Another thread can neither take the mutex nor release it, and its ReleaseMutex fails
        // with ERROR_NOT_OWNER.
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }).join();
    // Two levels need two releases. After the first the mutex is still owned, after the second it
    // is free, and a third release fails.
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); }).join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    }).join();
    CloseHandle(mutex);
}

TEST(Sync, MutexOfAThreadThatEndedIsAbandonedOnce)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    // The thread ends while owning the mutex. The next wait gets it as WAIT_ABANDONED and owns it,
    // and after that release waits return WAIT_OBJECT_0 again.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, kGenerous), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(Sync, WaitForMultipleObjectsReportsTheFirstSignalledOrAll)
{
    HANDLE events[3];
    for (HANDLE& event : events)
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // With any-of, the lowest signalled index wins. Events 1 and 2 are set, so the result is
    // WAIT_OBJECT_0 + 1 even though event 2 was set first.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(events[0]); });
    // The wait-all returns WAIT_OBJECT_0 only once the other thread has set event 0 as well.
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, kGenerous), WAIT_OBJECT_0);
    setter.join();

    // Waiting for all takes nothing unless it can take everything.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE unset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pair[2] = {autoEvent, unset};
    // autoEvent is set but unset is not, so the wait-all fails. It must leave autoEvent's signal
    // in place, and the next wait then consumes it.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
    for (HANDLE handle : {events[0], events[1], events[2], autoEvent, unset})
        CloseHandle(handle);
}

TEST(Sync, BadHandlesAndArgumentsFail)
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE twice[2] = {event, event};
    // The same handle twice in a wait-all is rejected with ERROR_INVALID_PARAMETER, and a count of
    // zero fails too.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(event));

    // After the close, the handle value is stale. Like a null handle, every call taking it must
    // fail, and the thread calls return (DWORD)-1.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), event}) {
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_FALSE(ReleaseMutex(bad));
        EXPECT_EQ(ResumeThread(bad), static_cast<DWORD>(-1));
        EXPECT_EQ(SuspendThread(bad), static_cast<DWORD>(-1));
        EXPECT_FALSE(TerminateThread(bad, 0));
    }
    // The current-thread pseudo handle is never signalled while the thread runs.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    // TryEnter by the owner succeeds and adds a level. Other threads fail until both levels have
    // been left.
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
    LeaveCriticalSection(&section);
    std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); }).join();
    LeaveCriticalSection(&section);
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    }).join();
    DeleteCriticalSection(&section);

    CRITICAL_SECTION neverInitialised{};
    DeleteCriticalSection(&neverInitialised);  // an owner may delete a lock it never set up
}

TEST(Sync, InterlockedCountersCountEveryStep)
{
    // Each pass adds two and takes one away, so 4 threads of 10000 passes net 40000. Any lost
    // update would show as a smaller total.
    LONG volatile counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
    // InterlockedDecrement returns the value after the decrement.
    EXPECT_EQ(InterlockedDecrement(&counter), 39999);
}

// --- threads ---

namespace {

// Shared by the test and one thread without a lock, so every field is atomic. steps counts loop
// passes, stop ends the loop, and ownId is the id the thread reads for itself.
struct Worker {
    std::atomic<int> steps{0};
    std::atomic<bool> stop{false};
    std::atomic<DWORD> ownId{0};
};

// Writes ownId first, so the test can tell whether the thread ran at all. It then counts passes
// with a 1 ms SuspendableSleep each until stop is set, and exits with 42.
DWORD CountUntilStopped(LPVOID parameter)
{
    auto& worker = *static_cast<Worker*>(parameter);
    worker.ownId = GetCurrentThreadId();
    while (!worker.stop) {
        ++worker.steps;
        Platform::SuspendableSleep(1);
    }
    return 42;
}

// Sets steps to 1, suspends itself through the current-thread pseudo handle, and reaches 2 only
// after a resume.
DWORD SuspendSelfOnce(LPVOID parameter)
{
    auto& worker = *static_cast<Worker*>(parameter);
    worker.steps = 1;
    SuspendThread(GetCurrentThread());
    worker.steps = 2;
    return 0;
}

// Must never return. The test terminates it while it waits, so reaching ADD_FAILURE means
// termination did not stop it.
DWORD WaitForever(LPVOID parameter)
{
    WaitForSingleObject(*static_cast<HANDLE*>(parameter), INFINITE);
    ADD_FAILURE() << "a terminated thread went on";
    return 0;
}

DWORD WaitForItsEvent(LPVOID parameter)
{
    // The wait's result becomes the thread's exit code.
    return WaitForSingleObject(*static_cast<HANDLE*>(parameter), INFINITE);
}

// Processor time used by all threads of the process, in seconds.
double ProcessCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

}  // namespace

TEST(Threads, ThreadCreatedSuspendedRunsOnlyAfterResume)
{
    Worker worker;
    worker.stop = true;  // one pass once it runs
    DWORD id = 0;
    // CREATE_SUSPENDED leaves the suspend count at 1, so the first ResumeThread returns 1 and lets
    // the thread run. The id is reported at creation.
    HANDLE thread = CreateThread(nullptr, 0, CountUntilStopped, &worker, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // 50 ms without the thread running is taken as proof that it is held.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(worker.ownId, 0u) << "ran before ResumeThread";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
    EXPECT_EQ(worker.ownId, id);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(thread), 0u) << "resuming a finished thread changes nothing";
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, SuspendedThreadStopsUntilResumedAsOftenAsSuspended)
{
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, CountUntilStopped, &worker, 0, nullptr);
    ASSERT_TRUE(Eventually([&] { return worker.steps > 0; }));
    // SuspendThread returns the previous count, 0 and then 1, leaving it at 2. The two
    // ResumeThread calls return 2 and 1, and steps may grow only after the second.
    EXPECT_EQ(SuspendThread(thread), 0u);
    EXPECT_EQ(SuspendThread(thread), 1u);
    const int stoppedAt = worker.steps;
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(worker.steps, stoppedAt) << "a suspended thread went on";
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(worker.steps, stoppedAt) << "one ResumeThread too few";
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_TRUE(Eventually([&] { return worker.steps > stoppedAt; }));
    worker.stop = true;
    EXPECT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(Threads, ThreadThatSuspendsItselfWaitsForItsOwner)
{
    Worker worker;
    HANDLE thread = CreateThread(nullptr, 0, SuspendSelfOnce, &worker, 0, nullptr);
    // ResumeThread reports 1 exactly when it found the thread suspended (0 changes nothing).
    ASSERT_TRUE(Eventually([&] {
        EXPECT_EQ(worker.steps.load() == 2, false) << "went on without being resumed";
        // Until the thread has suspended itself, ResumeThread returns 0 and the poll goes on.
        // steps must never reach 2 before a resume has returned 1.
        return ResumeThread(thread) == 1;
    }));
    EXPECT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
    EXPECT_EQ(worker.steps, 2);
    CloseHandle(thread);
}

// Threads that wait at the same time rest: none of them wakes the others.
TEST(Threads, ThreadsWaitingTogetherUseNoProcessorTime)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 3; ++i)
        threads.push_back(CreateThread(nullptr, 0, WaitForItsEvent, &event, 0, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 100 ms lets the three threads reach their waits before the measured second starts.
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Waking each other, they would take a core or more.
    EXPECT_LT(ProcessCpuSeconds() - before, 0.25);
    SetEvent(event);
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    CloseHandle(event);
}

TEST(Threads, TerminatedThreadEndsWithTheGivenCode)
{
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting = CreateThread(nullptr, 0, WaitForever, &never, 0, nullptr);
    HANDLE suspended = CreateThread(nullptr, 0, WaitForever, &never, CREATE_SUSPENDED, nullptr);
    for (HANDLE thread : {waiting, suspended}) {
        // Termination must work both on a thread blocked in a wait and on one that never ran, and
        // both must end with code 7.
        EXPECT_TRUE(TerminateThread(thread, 7));
        EXPECT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        CloseHandle(thread);
    }
    CloseHandle(never);
}

// --- named objects shared between processes ---

class NamedObjects : public testing::Test {
private:
    TestSupport::TempFolder m_runtimeDir{"qm-sync"};
    // The folder is made before the variable points at it. Members are destroyed in reverse order,
    // so the variable is restored before the folder is removed.
    TestSupport::ScopedEnv m_runtimeDirEnv{"XDG_RUNTIME_DIR", m_runtimeDir.Path()};
};

TEST(NamedObjectsWithoutRuntimeFolder, AreRefusedRatherThanSharedInTheTemporaryFolder)
{
    const TestSupport::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string name = UniqueName("mutex");
    // Clears the last error so the check below sees only what CreateMutexA set. Without the
    // folder, the first call fails with ERROR_PATH_NOT_FOUND, and the named event and open calls
    // also return null.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    HANDLE unnamed = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(unnamed, nullptr) << "objects without a name need no folder";
    CloseHandle(unnamed);
}

TEST_F(NamedObjects, SecondInstanceFindsTheFirstsMutexAndWaitsForIt)
{
    const std::string name = UniqueName("mutex");
    Pipe toParent, toChild;
    // The child creates and owns the mutex, signals 'c', and releases the mutex only after 'r'
    // arrives. This lets the parent check the held state in between.
    const pid_t first = RunChild([&] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
        if (!mutex || GetLastError() != ERROR_SUCCESS)
            return 1;
        toParent.Send('c');
        // Receive uses its default time-out, so a missing 'r' only delays the release.
        toChild.Receive();
        return ReleaseMutex(mutex) ? 0 : 2;
    });
    ASSERT_EQ(toParent.Receive(), 'c');

    SetLastError(ERROR_ALREADY_EXISTS);  // must not be left over from an earlier call
    HANDLE fresh = CreateMutexA(nullptr, FALSE, (name + " other").c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Asking for ownership of an existing name does not grant it. The handle comes back with
    // ERROR_ALREADY_EXISTS, and only a wait decides ownership.
    HANDLE second = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "ownership was not asked for by an existing one";
    toChild.Send('r');
    // After 'r' the child releases and exits with 0, and this wait then takes the mutex.
    EXPECT_EQ(WaitForSingleObject(second, kGenerous), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(first), 0);
    EXPECT_TRUE(ReleaseMutex(second));
    CloseHandle(second);
    CloseHandle(fresh);
}

TEST_F(NamedObjects, MutexOfADeadProcessIsAbandonedAndTheNameGoesWithTheLastHolder)
{
    const std::string name = UniqueName("mutex");
    Pipe toParent, toChild;
    const pid_t holder = RunChild([&] {
        CreateMutexA(nullptr, TRUE, name.c_str());
        toParent.Send('c');
        toChild.Receive();
        _exit(0);  // ends holding the mutex and its handle
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'c');
    // The parent opens its own handle while the child still holds the mutex, so the name outlives
    // the child.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    toChild.Send('x');
    EXPECT_EQ(ExitCodeOf(holder), 0);
    // The owner died holding the mutex, so the first wait reports WAIT_ABANDONED and grants
    // ownership.
    EXPECT_EQ(WaitForSingleObject(mutex, kGenerous), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));

    // Closing the last handle removes the name, so opening it now fails with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedObjects, CrashedProcessLeavesNoNameBehind)
{
    const std::string mutexName = UniqueName("mutex");
    const std::string eventName = UniqueName("event");
    Pipe toParent;
    const pid_t crashed = RunChild([&] {
        CreateMutexA(nullptr, TRUE, mutexName.c_str());
        CreateEventA(nullptr, FALSE, TRUE, eventName.c_str());
        toParent.Send('c');
        for (;;)
            pause();
        return 0;
    });
    ASSERT_EQ(toParent.Receive(), 'c');
    // SIGKILL gives the child no chance to clean up. Its names must still vanish, since no other
    // process holds a handle to them.
    kill(crashed, SIGKILL);
    EXPECT_EQ(ExitCodeOf(crashed), 128 + SIGKILL);

    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The old names give fresh objects: last error ERROR_SUCCESS, a free mutex, and an unsignalled
    // event, although the dead one was created signalled.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "a new mutex, not the dead one";
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, eventName.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a new event, not the dead one's signal";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(event);
}

TEST_F(NamedObjects, AutoResetEventWakesExactlyOneWaitingProcessPerSet)
{
    const std::string name = UniqueName("event");
    Pipe ready, woken;
    std::vector<pid_t> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.push_back(RunChild([&] {
            // Each child creates the event by name, so whichever call comes first makes it and the
            // others, the parent included, get the same object.
            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
            ready.Send('r');
            if (WaitForSingleObject(event, kGenerous) != WAIT_OBJECT_0)
                return 1;
            woken.Send('w');
            return 0;
        }));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_EQ(ready.Receive(), 'r');
    ASSERT_EQ(ready.Receive(), 'r');
    // A child that has sent 'r' may not be waiting yet. The auto-reset signal then stays set until
    // one waiter takes it, so the count still holds.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(woken.Receive(), 'w');
    // 200 ms without a second byte is taken as proof that only one child woke.
    EXPECT_EQ(woken.Receive(200), std::nullopt) << "one set woke both";
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the set was not consumed";
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(woken.Receive(), 'w');
    for (const pid_t waiter : waiters)
        EXPECT_EQ(ExitCodeOf(waiter), 0);
    CloseHandle(event);
}

TEST_F(NamedObjects, NewcomerSignalsTheEventUntilTheRunningInstanceQuits)
{
    // The running instance polls its stop event and quits; the newcomer signals it every 100 ms until the
    // mutex is free.
    const std::string mutexName = UniqueName("mutex");
    const std::string eventName = UniqueName("event");
    Pipe toParent;
    // The running instance owns the mutex and polls its stop event every millisecond. When
    // signalled, it closes both handles and exits.
    const pid_t running = RunChild([&] {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
        HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, eventName.c_str());
        toParent.Send('c');
        while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0)
            usleep(1000);
        CloseHandle(stop);
        CloseHandle(mutex);
        return ReleaseMutex(mutex) ? 1 : 0;  // a closed handle releases nothing
    });
    ASSERT_EQ(toParent.Receive(), 'c');
    HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
    ASSERT_NE(stop, nullptr);
    DWORD result = WAIT_TIMEOUT;
    // Sets the event, then waits 100 ms on the mutex, for at most 300 rounds, about 30 s in all.
    for (int rounds = 0; result == WAIT_TIMEOUT && rounds < 300; ++rounds) {
        SetEvent(stop);
        result = WaitForSingleObject(mutex, 100);
    }
    // The child closes its handle while it still owns the mutex, so the wait may report it
    // abandoned. Either result means the parent now owns the mutex.
    EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) << result;
    EXPECT_EQ(ExitCodeOf(running), 0);
    ReleaseMutex(mutex);
    CloseHandle(stop);
    CloseHandle(mutex);
}

TEST_F(NamedObjects, NamesAreSharedByMutexesAndEventsAndPrefixes)
{
    const std::string name = UniqueName("shared");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    // A name holds one object whatever its kind. Creating an event under a mutex's name fails with
    // ERROR_INVALID_HANDLE, and opening that name as an event fails too.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);

    HANDLE again = CreateMutexA(nullptr, TRUE, ("Local\\" + name).c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex)) << "one object behind both handles";
    CloseHandle(again);
    CloseHandle(mutex);

    // With both handles closed, the name is gone.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedObjects, WaitMixesSharedAndLocalObjects)
{
    HANDLE local = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE shared = CreateEventA(nullptr, FALSE, FALSE, UniqueName("event").c_str());
    HANDLE both[2] = {local, shared};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    std::thread setter([&] { SetEvent(shared); });
    // A wait over one unnamed and one named event returns index 1 when another thread sets the
    // named one.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kGenerous), WAIT_OBJECT_0 + 1);
    setter.join();
    SetEvent(shared);
    // Only shared is set, so the wait-all fails, and shared's signal must still be there for the
    // zero wait that follows.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(shared, 0), WAIT_OBJECT_0) << "a failed wait for all gave back what it took";
    SetEvent(local);
    SetEvent(shared);
    // With both events set, the wait-all takes both and returns WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    CloseHandle(local);
    CloseHandle(shared);
}

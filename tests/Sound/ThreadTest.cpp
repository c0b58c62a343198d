/*
 * Tests a worker built on CThreadImpl by counting its rounds. The tests expect it not to run until
 * Resume, and to stop when it suspends itself. They also expect a Resume sent while it runs to
 * still count, and Terminate or destruction to end it within 500 ms with its lock free. WaitFor
 * polls the atomic round counter from the test thread, while the worker increments it under its
 * own mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "Platform/Win32/Time.h"
#include "Sound/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// A worker that counts its rounds, suspends itself after `roundsPerStart` of them and otherwise sleeps
// with its lock held, as a busy decoder does.
class CountingWorker : public CThreadImpl<CountingWorker> {
public:
    explicit CountingWorker(int roundsPerStart) : m_roundsPerStart(roundsPerStart) {}
    // Terminate runs here while lock and rounds still exist, since members are destroyed only
    // after this body.
    ~CountingWorker() override { Terminate(); }

    int Run()
    {
        for (;;) {
            std::lock_guard<std::mutex> guard(lock);
            // With roundsPerStart 3, Suspend is reached on rounds 3, 6, 9 and so on, so each
            // Resume should give exactly three rounds; Suspend is called with the lock still held.
            if (++rounds % m_roundsPerStart == 0)
                Suspend();
            Sleep(5);
        }
    }

    std::mutex lock;
    std::atomic<int> rounds{0};

private:
    const int m_roundsPerStart;
};

bool WaitFor(const std::atomic<int>& value, int expected)
{
    // Polls every millisecond for up to five seconds; the >= test still succeeds if the count has
    // already gone past expected.
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end; Sleep(1))
        if (value.load() >= expected)
            return true;
    return false;
}

TEST(ThreadTest, AWorkerRunsOnlyWhenResumed)
{
    CountingWorker worker(3);
    ASSERT_NE(worker.GetThreadHandle(), nullptr);
    Sleep(30);
    EXPECT_EQ(worker.rounds.load(), 0) << "created suspended";
    worker.Resume();
    ASSERT_TRUE(WaitFor(worker.rounds, 3));
    // The pause gives a fourth round time to appear if the self-suspension did not hold.
    Sleep(30);
    EXPECT_EQ(worker.rounds.load(), 3) << "suspended itself";
    worker.Resume();
    EXPECT_TRUE(WaitFor(worker.rounds, 6));
}

TEST(ThreadTest, AResumeWhileTheWorkerRunsIsNotLost)
{
    CountingWorker worker(3);
    worker.Resume();
    // This second Resume arrives before round 3 suspends, and the test expects it to carry the
    // worker through rounds 4 to 6.
    worker.Resume();  // before the worker's first suspension
    ASSERT_TRUE(WaitFor(worker.rounds, 6));
    Sleep(30);
    EXPECT_EQ(worker.rounds.load(), 6);
}

TEST(ThreadTest, DestroyingABusyWorkerReturnsPromptlyAndLetsGoOfItsLock)
{
    // A period this large means the worker never suspends itself here, so Terminate has to stop a
    // thread that is sleeping with its lock held.
    auto worker = std::make_unique<CountingWorker>(1000000);
    worker->Resume();
    ASSERT_TRUE(WaitFor(worker->rounds, 5));
    auto start = Clock::now();
    worker->Terminate();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(worker->lock.try_lock()) << "the worker's lock was released as it ended";
    worker->lock.unlock();
    worker.reset();
}

TEST(ThreadTest, ANeverStartedWorkerCanBeDestroyed)
{
    auto start = Clock::now();
    {
        // Never resumed, so destruction must not wait for rounds that never began.
        CountingWorker worker(1);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace

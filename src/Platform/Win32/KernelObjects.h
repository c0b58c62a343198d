// The objects behind this layer's HANDLEs (events, mutexes, threads, processes, named objects), the handle
// table, and the one wait engine that every wait function of the layer uses. Private to the Win32 layer.
//
// State of objects that live in this process only is guarded by one process-wide lock, and every change to
// it wakes every waiter, which then re-checks its objects: simple, and cheap for the handful of threads
// this program runs. Objects shared with other processes (named mutexes and events) keep their state in
// shared memory and have a wait of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Win32/Sync.h"
#include "Platform/Win32/WinTypes.h"

namespace Platform::Kernel {

using Clock = std::chrono::steady_clock;
// No value: wait without end.
using Deadline = std::optional<Clock::time_point>;
Deadline DeadlineAfter(DWORD milliseconds);

enum class WaitOutcome { Signalled, Abandoned, NotReady, TimedOut, Failed };

class Object {
public:
    virtual ~Object() = default;

    // Objects of this process: their state is read and changed under StateLock().
    virtual bool IsLocal() const { return true; }
    // Under StateLock(): whether a wait by thread `threadId` would be satisfied now.
    virtual bool IsReady(DWORD threadId) const = 0;
    // Under StateLock(), after IsReady: takes the signal (resets an auto-reset event, takes a mutex).
    // Returns Abandoned when a mutex is taken over from a thread that ended holding it.
    virtual WaitOutcome Take(DWORD /*threadId*/) { return WaitOutcome::Signalled; }

    // Objects shared with other processes. TryWait never blocks; Wait blocks until the deadline.
    virtual WaitOutcome TryWait() { return WaitOutcome::Failed; }
    virtual WaitOutcome Wait(const Deadline& /*deadline*/) { return WaitOutcome::Failed; }
    // Gives back what a successful TryWait took (used when a wait for all objects fails half-way).
    virtual void Untake() {}

    // Threads and processes, under StateLock(): STILL_ACTIVE while running, then the exit code.
    virtual std::optional<DWORD> ExitCode() const { return std::nullopt; }
};

// The lock over the state of every local object, and the condition that announces any change to it.
std::mutex& StateLock();
void NotifyStateChanged();
// Waits on the change condition; `lock` holds StateLock(). False once the deadline has passed.
bool WaitForStateChange(std::unique_lock<std::mutex>& lock, const Deadline& deadline);

// The handle table. Handles are small numbers that are never handed out twice.
HANDLE AddHandle(std::shared_ptr<Object> object);
// Null for a null, closed or unknown handle (and for the pseudo handles, which have no object).
std::shared_ptr<Object> FindHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> FindHandleOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}
// Removes the handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);

// The pseudo handles of the current process and thread, valid in the calling process and thread only.
inline HANDLE CurrentProcessPseudoHandle()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
inline HANDLE CurrentThreadPseudoHandle()
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// The calling thread's id as the system numbers threads (never 0).
DWORD CurrentThreadId();

// Waits for one or all of `objects`; returns a WAIT_* code (WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set).
DWORD WaitForObjects(const std::vector<std::shared_ptr<Object>>& objects, bool waitAll, DWORD milliseconds);

// Threads created by this layer can be suspended and terminated. A thread takes notice of both at its
// "suspension points": the layer's waits, its sleep, SuspendThread on itself and a contended
// EnterCriticalSection. While a thread sits in one of them it is "parked": it runs none of the program's
// code until it leaves, and it leaves only when it is not suspended (and ends when it was terminated).
enum class Park {
    None,
    // Parked where a state change wakes it (the layer's condition): termination takes effect at once.
    Wakeable,
    // Parked inside a call that only its own event ends (a shared object's wait, a critical section).
    Blocked,
};
// For the calling thread; do nothing on threads that this layer did not create. Both may stop the
// thread (suspended) or end it (terminated) first; EnterPark then marks it parked, LeavePark running.
// The ...Locked forms take StateLock() held in `lock`; EnterParkLocked only marks the thread.
void EnterPark(Park kind);
void LeavePark();
void EnterParkLocked(std::unique_lock<std::mutex>& lock, Park kind);
void LeaveParkLocked(std::unique_lock<std::mutex>& lock);
// Held, with StateLock() locked, by a thread that waits for another one to park (SuspendThread,
// TerminateThread): only then does a thread's entering a park notify. A waiting thread enters its park again on
// every wake-up, and without such a watcher two waiting threads would wake each other for ever.
class ParkWatch {
public:
    ParkWatch();
    ~ParkWatch();
    ParkWatch(const ParkWatch&) = delete;
    ParkWatch& operator=(const ParkWatch&) = delete;
};

// A thread of CreateThread. Every field is guarded by StateLock().
class ThreadObject final : public Object {
public:
    bool IsReady(DWORD) const override { return ended; }
    std::optional<DWORD> ExitCode() const override { return ended ? exitCode : STILL_ACTIVE; }

    DWORD id = 0;
    bool ended = false;
    bool terminating = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD suspendCount = 0;
    Park park = Park::None;
};
// The calling thread's object; null on threads that this layer did not create.
std::shared_ptr<ThreadObject> CurrentLayerThread();
void SetCurrentLayerThread(std::shared_ptr<ThreadObject> thread);
// Makes the mutexes of this process that the calling thread owns abandoned (also done at every thread's end).
void AbandonMutexesOfCurrentThread();
// Ends the calling thread now (it must be a thread of CreateThread): unwinds its stack.
[[noreturn]] void EndCurrentThread();

// An event of this process.
class LocalEvent final : public Object {
public:
    LocalEvent(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
    bool IsReady(DWORD) const override { return signalled; }
    WaitOutcome Take(DWORD) override
    {
        if (!manualReset)
            signalled = false;
        return WaitOutcome::Signalled;
    }

    const bool manualReset;
    bool signalled;
};

// A mutex of this process: owned by one thread at a time, recursively. When its owner ends without
// releasing it, the next wait takes it over and reports it abandoned.
class LocalMutex final : public Object, public std::enable_shared_from_this<LocalMutex> {
public:
    bool IsReady(DWORD threadId) const override { return owner == 0 || owner == threadId; }
    WaitOutcome Take(DWORD threadId) override;
    // Under StateLock(): false when `threadId` does not own it.
    bool Release(DWORD threadId);

    DWORD owner = 0;
    DWORD depth = 0;
    bool abandoned = false;
};

}  // namespace Platform::Kernel

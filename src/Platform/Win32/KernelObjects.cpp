/*
 * Provides Win32-style handles and waits over objects in this process. One process-wide state
 * pairs a mutex and a condition variable that guard every object's state. Each change is broadcast
 * through NotifyStateChanged, and waiters check again under the lock. A separate table lock maps
 * handle values to objects. Waits for several objects loop under StateLock, while a single shared
 * object waits through its own Wait; mixed waits wake every 10 ms to poll shared objects. Threads
 * made by the layer park around blocking so that suspension and termination act only there, and
 * mutexes a thread still owns at its end are marked abandoned.
 */
#include "Platform/Win32/KernelObjects.h"

#include <algorithm>
#include <unordered_map>

#include <pthread.h>
#include <unistd.h>

namespace Platform::Kernel {
namespace {

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::mutex tableLock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> table;
    // Values start at 0x100 and grow by 4, so a handle is never null and each AddHandle gets a
    // fresh value.
    uintptr_t nextHandle = 0x100;
    // Threads waiting for another thread's park (ParkWatch).
    int parkWatchers = 0;

    State()
    {
        // A child of fork must not inherit a lock that another thread of the parent held at that moment.
        pthread_atfork([] { Get().lock.lock(), Get().tableLock.lock(); },
                       [] { Get().tableLock.unlock(), Get().lock.unlock(); },
                       [] { Get().tableLock.unlock(), Get().lock.unlock(); });
    }
    // Never destroyed: detached threads and thread-exit hooks may use it while the process ends.
    static State& Get()
    {
        // Heap-allocated and never deleted, so no destructor runs at process exit.
        static State* state = new State;
        return *state;
    }
};

// Mutexes of this process that the calling thread owns; at the end of the thread they become abandoned.
class OwnedMutexes {
public:
    // Runs as the thread_local ends with its thread, which abandons whatever this thread still
    // owns.
    ~OwnedMutexes() { AbandonAll(); }
    void Add(std::shared_ptr<LocalMutex> mutex) { m_list.push_back(std::move(mutex)); }
    void Remove(const LocalMutex* mutex)
    {
        // Take adds a mutex only on a fresh acquisition, not on recursive ones, and full release
        // removes it here.
        std::erase_if(m_list, [mutex](const auto& m) { return m.get() == mutex; });
    }
    void AbandonAll()
    {
        if (m_list.empty())
            return;
        const DWORD self = CurrentThreadId();
        std::lock_guard lock(StateLock());
        for (const auto& m : m_list) {
            // Only mutexes this thread still owns are marked; the next Take clears abandoned and
            // reports Abandoned once.
            if (m->owner == self) {
                m->owner = 0;
                m->depth = 0;
                m->abandoned = true;
            }
        }
        m_list.clear();
        // Wakes waiters so one of them can take an abandoned mutex.
        NotifyStateChanged();
    }

private:
    std::vector<std::shared_ptr<LocalMutex>> m_list;
};

thread_local OwnedMutexes t_ownedMutexes;
thread_local std::shared_ptr<ThreadObject> t_layerThread;

// Waits on shared objects mixed with others look at the shared ones this often.
constexpr auto kMixedWaitSlice = std::chrono::milliseconds(10);

DWORD ResultFor(size_t index, WaitOutcome outcome)
{
    // For example index 2 abandoned gives WAIT_ABANDONED_0 + 2.
    return static_cast<DWORD>(index) + (outcome == WaitOutcome::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
}

// Under StateLock(): takes one ready object (or all of them) if the wait can be satisfied now.
std::optional<DWORD> TryTake(const std::vector<std::shared_ptr<Object>>& objects, bool waitAll, DWORD self)
{
    if (!waitAll) {
        for (size_t i = 0; i < objects.size(); ++i) {
            Object& object = *objects[i];
            // Local objects are checked and then taken under StateLock, while shared ones take
            // themselves in TryWait. The first ready object in array order wins.
            const WaitOutcome outcome = object.IsLocal()
                                            ? (object.IsReady(self) ? object.Take(self) : WaitOutcome::NotReady)
                                            : object.TryWait();
            if (outcome == WaitOutcome::Signalled || outcome == WaitOutcome::Abandoned)
                return ResultFor(i, outcome);
        }
        return std::nullopt;
    }
    // Wait-all first checks that every local object is ready without taking any, so no local
    // object ever needs undoing.
    for (const auto& object : objects)
        if (object->IsLocal() && !object->IsReady(self))
            return std::nullopt;
    std::vector<Object*> taken;
    std::optional<size_t> abandonedIndex;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsLocal())
            continue;
        const WaitOutcome outcome = objects[i]->TryWait();
        if (outcome != WaitOutcome::Signalled && outcome != WaitOutcome::Abandoned) {
            // One shared object not ready gives back those already taken, so a wait-all takes
            // everything or nothing.
            for (Object* object : taken)
                object->Untake();
            return std::nullopt;
        }
        taken.push_back(objects[i].get());
        if (outcome == WaitOutcome::Abandoned && !abandonedIndex)
            abandonedIndex = i;
    }
    // Locals are taken only after every shared object succeeded; StateLock is still held, so they
    // are still ready.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->IsLocal() && objects[i]->Take(self) == WaitOutcome::Abandoned && !abandonedIndex)
            abandonedIndex = i;
    // Shared objects are scanned before locals, so a local abandoned at 0 and a shared one
    // abandoned at 3 give WAIT_ABANDONED_0 + 3.
    return abandonedIndex ? ResultFor(*abandonedIndex, WaitOutcome::Abandoned) : WAIT_OBJECT_0;
}

DWORD WaitForSharedObject(Object& object, const Deadline& deadline)
{
    // The blocking wait runs outside StateLock under a Blocked park; entering and leaving may end
    // the thread if it is being terminated.
    EnterPark(Park::Blocked);
    const WaitOutcome outcome = object.Wait(deadline);
    LeavePark();
    switch (outcome) {
    case WaitOutcome::Signalled:
    case WaitOutcome::Abandoned:
        return ResultFor(0, outcome);
    case WaitOutcome::TimedOut:
    case WaitOutcome::NotReady:
        return WAIT_TIMEOUT;
    case WaitOutcome::Failed:
        break;
    }
    return WAIT_FAILED;
}

// Compares object pointers, so two handles that reach the same object count as duplicates.
bool HasDuplicates(const std::vector<std::shared_ptr<Object>>& objects)
{
    std::vector<const Object*> sorted;
    for (const auto& object : objects)
        sorted.push_back(object.get());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

}  // namespace

Deadline DeadlineAfter(DWORD milliseconds)
{
    // INFINITE becomes no deadline, which WaitForStateChange takes as waiting without limit.
    if (milliseconds == INFINITE)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

std::mutex& StateLock()
{
    return State::Get().lock;
}

void NotifyStateChanged()
{
    State::Get().changed.notify_all();
}

bool WaitForStateChange(std::unique_lock<std::mutex>& lock, const Deadline& deadline)
{
    if (!deadline) {
        // Without a deadline the result is always true, spurious wakeups included, so callers
        // check their condition again.
        State::Get().changed.wait(lock);
        return true;
    }
    return State::Get().changed.wait_until(lock, *deadline) == std::cv_status::no_timeout;
}

HANDLE AddHandle(std::shared_ptr<Object> object)
{
    State& state = State::Get();
    std::lock_guard lock(state.tableLock);
    const uintptr_t value = state.nextHandle;
    state.nextHandle += 4;
    state.table.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> FindHandle(HANDLE handle)
{
    State& state = State::Get();
    std::lock_guard lock(state.tableLock);
    const auto it = state.table.find(reinterpret_cast<uintptr_t>(handle));
    return it == state.table.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle)
{
    std::shared_ptr<Object> object;  // released after the table lock: closing may do work of its own
    State& state = State::Get();
    std::lock_guard lock(state.tableLock);
    const auto it = state.table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == state.table.end())
        return false;
    object = std::move(it->second);
    state.table.erase(it);
    return true;
}

DWORD CurrentThreadId()
{
    // Computed once per thread from the kernel thread id.
    thread_local const DWORD id = static_cast<DWORD>(gettid());
    return id;
}

std::shared_ptr<ThreadObject> CurrentLayerThread()
{
    return t_layerThread;
}

void SetCurrentLayerThread(std::shared_ptr<ThreadObject> thread)
{
    t_layerThread = std::move(thread);
}

void EndCurrentThread()
{
    // Thread-local destructors run on exit, among them t_ownedMutexes, which abandons the mutexes
    // still owned.
    pthread_exit(nullptr);
}

void EnterParkLocked(std::unique_lock<std::mutex>&, Park kind)
{
    // Threads not made by the layer never park.
    if (!t_layerThread)
        return;
    t_layerThread->park = kind;
    if (State::Get().parkWatchers > 0)
        NotifyStateChanged();
}

void LeaveParkLocked(std::unique_lock<std::mutex>& lock)
{
    ThreadObject* self = t_layerThread.get();
    if (!self)
        return;
    // While suspended and not being terminated, the thread shows a Wakeable park and sleeps until
    // some state changes.
    while (self->suspendCount > 0 && !self->terminating) {
        if (self->park != Park::Wakeable) {
            self->park = Park::Wakeable;
            if (State::Get().parkWatchers > 0)
                NotifyStateChanged();
        }
        WaitForStateChange(lock, std::nullopt);
    }
    if (self->terminating) {
        // StateLock is released first, because the thread-exit abandoning takes it again and other
        // waiters need it.
        lock.unlock();
        EndCurrentThread();
    }
    self->park = Park::None;
}

ParkWatch::ParkWatch()
{
    ++State::Get().parkWatchers;
}

ParkWatch::~ParkWatch()
{
    --State::Get().parkWatchers;
}

void EnterPark(Park kind)
{
    if (!t_layerThread)
        return;
    std::unique_lock lock(StateLock());
    LeaveParkLocked(lock);  // a thread suspended or terminated meanwhile stops before it blocks
    EnterParkLocked(lock, kind);
}

void LeavePark()
{
    if (!t_layerThread)
        return;
    std::unique_lock lock(StateLock());
    LeaveParkLocked(lock);
}

WaitOutcome LocalMutex::Take(DWORD threadId)
{
    // Recursive acquisition: the same thread only deepens its count.
    if (owner == threadId) {
        ++depth;
        return WaitOutcome::Signalled;
    }
    owner = threadId;
    depth = 1;
    t_ownedMutexes.Add(shared_from_this());
    if (!abandoned)
        return WaitOutcome::Signalled;
    abandoned = false;
    return WaitOutcome::Abandoned;
}

bool LocalMutex::Release(DWORD threadId)
{
    // Fails for a thread that is not the owner.
    if (owner != threadId || depth == 0)
        return false;
    if (--depth == 0) {
        owner = 0;
        t_ownedMutexes.Remove(this);
        // Waiters are woken only when the count reaches zero.
        NotifyStateChanged();
    }
    return true;
}

void AbandonMutexesOfCurrentThread()
{
    t_ownedMutexes.AbandonAll();
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<Object>>& objects, bool waitAll, DWORD milliseconds)
{
    // An empty list, more than MAXIMUM_WAIT_OBJECTS, or a duplicate in a wait-all fails with
    // ERROR_INVALID_PARAMETER.
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS || (waitAll && HasDuplicates(objects))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const Deadline deadline = DeadlineAfter(milliseconds);
    // A single shared object waits through its own Wait, without StateLock.
    if (objects.size() == 1 && !objects[0]->IsLocal()) {
        const DWORD result = WaitForSharedObject(*objects[0], deadline);
        if (result == WAIT_FAILED)
            SetLastError(ERROR_INVALID_HANDLE);
        return result;
    }
    const bool mixed = std::any_of(objects.begin(), objects.end(), [](const auto& o) { return !o->IsLocal(); });
    const DWORD self = CurrentThreadId();
    std::unique_lock lock(StateLock());
    for (;;) {
        // Each round first honours a pending suspension or termination.
        LeaveParkLocked(lock);
        if (const std::optional<DWORD> result = TryTake(objects, waitAll, self))
            return *result;
        // The deadline is checked after an attempt, so a zero timeout still tries once.
        if (deadline && Clock::now() >= *deadline)
            return WAIT_TIMEOUT;
        EnterParkLocked(lock, Park::Wakeable);
        Deadline until = deadline;
        if (mixed)
            until = std::min(deadline.value_or(Clock::time_point::max()), Clock::now() + kMixedWaitSlice);
        WaitForStateChange(lock, until);
    }
}

}  // namespace Platform::Kernel

/*
 * Gives the Win32 thread and synchronisation calls their behaviour on pthreads and a shared handle
 * table. Each call turns its HANDLE into a kernel object, resolving pseudo handles first, and
 * changes that object under StateLock. It then calls NotifyStateChanged so that every thread in
 * WaitForStateChange rechecks its condition. Threads from CreateThread run ThreadMain, which
 * registers the thread's id, parks until any initial suspension is lifted, and marks the thread
 * ended from ThreadEnd's destructor. Suspension and termination take effect only where a thread
 * enters or leaves a park, so SuspendThread and TerminateThread wait under the lock for the target
 * to reach one.
 */
#include "Platform/Win32/Sync.h"

#include <thread>

#include <sched.h>
#include <unistd.h>

#include "Platform/Win32/KernelObjects.h"
#include "Platform/Win32/NamedObjects.h"
#include "Platform/Win32/SignalStacks.h"

using namespace Platform::Kernel;
using Platform::CThreadSignalStack;

namespace {

// What the pseudo handles of the current process and thread are to a wait: never signalled.
class NeverSignalled final : public Object {
public:
    bool IsReady(DWORD) const override { return false; }
};

// The pseudo handles are not in the handle table, so both map to one shared object that no wait
// can ever find ready. A null result from FindHandle is reported by the callers as
// ERROR_INVALID_HANDLE.
std::shared_ptr<Object> WaitableObject(HANDLE handle)
{
    static const auto never = std::make_shared<NeverSignalled>();
    if (handle == CurrentProcessPseudoHandle() || handle == CurrentThreadPseudoHandle())
        return never;
    return FindHandle(handle);
}

std::shared_ptr<ThreadObject> ThreadFor(HANDLE handle)
{
    // The pseudo handle resolves to the caller's own ThreadObject. That is null on a thread this
    // layer did not start, so such a thread fails here just as a handle of the wrong kind does.
    std::shared_ptr<ThreadObject> thread =
        handle == CurrentThreadPseudoHandle() ? CurrentLayerThread() : FindHandleOf<ThreadObject>(handle);
    if (!thread)
        SetLastError(ERROR_INVALID_HANDLE);
    return thread;
}

HANDLE HandleForNew(std::shared_ptr<Object> object, bool existed)
{
    HANDLE handle = AddHandle(std::move(object));
    // Set after the handle is added, so a successful create or open leaves exactly ERROR_SUCCESS
    // or ERROR_ALREADY_EXISTS for the caller.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Runs a thread of CreateThread.
struct ThreadStart {
    // Allocated by CreateThread and owned by the new thread from the first lines of ThreadMain;
    // CreateThread deletes it itself only when pthread_create fails.
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

// Marks the thread ended however it ends: by returning, or unwound by TerminateThread.
class ThreadEnd {
public:
    explicit ThreadEnd(ThreadObject& thread) : m_thread(thread) {}
    // Runs both on a normal return and while TerminateThread unwinds the thread. An exit code
    // already set by TerminateThread is kept; otherwise the routine's return value is stored.
    ~ThreadEnd()
    {
        AbandonMutexesOfCurrentThread();
        std::lock_guard lock(StateLock());
        if (!m_thread.terminating)
            m_thread.exitCode = returned;
        m_thread.ended = true;
        NotifyStateChanged();
    }
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

    DWORD returned = 0;

private:
    ThreadObject& m_thread;
};

void* ThreadMain(void* argument)
{
    // Declared first so it is destroyed last, keeping the alternate stack through ThreadEnd's
    // destructor. start also outlives end, which keeps alive the ThreadObject that end refers to
    // even after every handle to it is closed.
    const CThreadSignalStack signalStack;
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    SetCurrentLayerThread(start->thread);
    {
        std::lock_guard lock(StateLock());
        // CreateThread blocks until this id is nonzero, so the handle and lpThreadId are handed
        // out only after the thread has bound itself to its ThreadObject.
        start->thread->id = CurrentThreadId();
        NotifyStateChanged();
    }
    ThreadEnd end(*start->thread);
    LeavePark();  // a thread created suspended waits here for its first ResumeThread
    // If TerminateThread unwinds the stack inside the routine, this assignment never runs and
    // ThreadEnd keeps the termination code.
    end.returned = start->routine(start->parameter);
    return nullptr;
}

void PlainSleep(DWORD milliseconds)
{
    // Reached only on threads this layer did not start, which have no park to honour. pause
    // returns after every handled signal, hence the endless loop.
    if (milliseconds == INFINITE)
        for (;;)
            pause();
    if (milliseconds == 0)
        sched_yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

BOOL CloseHandle(HANDLE hObject)
{
    if (hObject == CurrentProcessPseudoHandle() || hObject == CurrentThreadPseudoHandle())
        return TRUE;
    if (!RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    // Every handle is resolved before any waiting, so one bad handle fails the whole call. The
    // shared pointers keep each object alive even if another thread closes its handle during the
    // wait.
    if (!lpHandles || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Object>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        std::shared_ptr<Object> object = WaitableObject(lpHandles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    return WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so the owner may enter again; each EnterCriticalSection needs its own
    // LeaveCriticalSection before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->Lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // An uncontended lock takes this fast path, which is no suspension point. Only a thread that
    // must wait parks as Blocked, and the LeavePark after locking is where a pending suspension or
    // termination takes effect.
    if (pthread_mutex_trylock(&lpCriticalSection->Lock) == 0)
        return;
    EnterPark(Park::Blocked);
    pthread_mutex_lock(&lpCriticalSection->Lock);
    LeavePark();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Never parks, so unlike EnterCriticalSection this is not a suspension point.
    return pthread_mutex_trylock(&lpCriticalSection->Lock) == 0;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_unlock(&lpCriticalSection->Lock);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_destroy(&lpCriticalSection->Lock);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName)
{
    // A null or empty name makes a mutex private to this process.
    if (lpName && *lpName) {
        bool existed = false;
        std::shared_ptr<NamedObject> mutex = CreateNamedMutex(lpName, bInitialOwner, existed);
        return mutex ? HandleForNew(std::move(mutex), existed) : nullptr;
    }
    const auto mutex = std::make_shared<LocalMutex>();
    if (bInitialOwner) {
        std::lock_guard lock(StateLock());
        mutex->Take(CurrentThreadId());
    }
    return HandleForNew(mutex, false);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR lpName)
{
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<NamedObject> mutex = OpenNamedObject(lpName, NamedObject::Kind::Mutex);
    return mutex ? HandleForNew(std::move(mutex), false) : nullptr;
}

BOOL ReleaseMutex(HANDLE hMutex)
{
    const std::shared_ptr<Object> object = FindHandle(hMutex);
    bool released = false;
    // The object's kind decides the release: a local mutex checks ownership against the caller's
    // thread id under StateLock, while a named one releases through its own object. Any other kind
    // of handle, an event included, is ERROR_INVALID_HANDLE.
    if (const auto local = std::dynamic_pointer_cast<LocalMutex>(object)) {
        std::lock_guard lock(StateLock());
        released = local->Release(CurrentThreadId());
    } else if (const auto named = std::dynamic_pointer_cast<NamedMutex>(object)) {
        released = named->Release();
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!released)
        SetLastError(ERROR_NOT_OWNER);
    return released;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    if (lpName && *lpName) {
        bool existed = false;
        std::shared_ptr<NamedObject> event = CreateNamedEvent(lpName, bManualReset, bInitialState, existed);
        return event ? HandleForNew(std::move(event), existed) : nullptr;
    }
    return HandleForNew(std::make_shared<LocalEvent>(bManualReset, bInitialState), false);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR lpName)
{
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<NamedObject> event = OpenNamedObject(lpName, NamedObject::Kind::Event);
    return event ? HandleForNew(std::move(event), false) : nullptr;
}

static BOOL ChangeEvent(HANDLE hEvent, bool signalled)
{
    const std::shared_ptr<Object> object = FindHandle(hEvent);
    // Under StateLock, with a notification, so every waiter rechecks the new state at once.
    if (const auto local = std::dynamic_pointer_cast<LocalEvent>(object)) {
        std::lock_guard lock(StateLock());
        local->signalled = signalled;
        NotifyStateChanged();
        return TRUE;
    }
    if (const auto named = std::dynamic_pointer_cast<NamedEvent>(object)) {
        signalled ? named->Set() : named->Reset();
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL SetEvent(HANDLE hEvent)
{
    return ChangeEvent(hEvent, true);
}

BOOL ResetEvent(HANDLE hEvent)
{
    return ChangeEvent(hEvent, false);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    // Set before the thread exists, so the LeavePark in ThreadMain already sees the suspension and
    // holds the thread until ResumeThread.
    thread->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing ever joins the thread; its end is known only through the ThreadObject.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    size_t defaultStack = 0;
    pthread_attr_getstacksize(&attributes, &defaultStack);
    // A size at or below the default is ignored; a larger one is rounded up to whole pages, so
    // 4096 * n + 1 bytes becomes 4096 * (n + 1).
    if (dwStackSize > defaultStack) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pthread_attr_setstacksize(&attributes, (dwStackSize + page - 1) / page * page);
    }
    auto* start = new ThreadStart{thread, lpStartAddress, lpParameter};
    pthread_t id;
    const int result = pthread_create(&id, &attributes, ThreadMain, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock lock(StateLock());
        while (thread->id == 0)
            WaitForStateChange(lock, std::nullopt);
    }
    if (lpThreadId)
        *lpThreadId = thread->id;
    return AddHandle(thread);
}

DWORD ResumeThread(HANDLE hThread)
{
    const std::shared_ptr<ThreadObject> thread = ThreadFor(hThread);
    if (!thread)
        return static_cast<DWORD>(-1);
    std::lock_guard lock(StateLock());
    // Returns the count before the decrement, and only the step from 1 to 0 wakes the thread. A
    // count of 2 returns 2 and leaves the thread suspended; a count of 0 returns 0 and changes
    // nothing.
    const DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0)
        NotifyStateChanged();
    return previous;
}

DWORD SuspendThread(HANDLE hThread)
{
    const std::shared_ptr<ThreadObject> thread = ThreadFor(hThread);
    if (!thread)
        return static_cast<DWORD>(-1);
    std::unique_lock lock(StateLock());
    if (thread->suspendCount >= MAXIMUM_SUSPEND_COUNT) {
        SetLastError(ERROR_SIGNAL_REFUSED);
        return static_cast<DWORD>(-1);
    }
    const DWORD previous = thread->suspendCount++;
    if (thread != CurrentLayerThread()) {
        // Returns once the thread has stopped at a suspension point. Parked meanwhile itself, so that two
        // threads suspending each other both get there.
        EnterParkLocked(lock, Park::Wakeable);
        const ParkWatch watch;
        // Also stops when the target has ended, is being terminated, or was resumed by someone
        // else before it parked.
        while (thread->park == Park::None && !thread->ended && !thread->terminating && thread->suspendCount > 0)
            WaitForStateChange(lock, std::nullopt);
    }
    LeaveParkLocked(lock);  // suspended itself: waits here until resumed
    return previous;
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode)
{
    const std::shared_ptr<ThreadObject> thread = ThreadFor(hThread);
    if (!thread)
        return FALSE;
    std::unique_lock lock(StateLock());
    // Ending an ended thread succeeds and leaves its exit code alone; a second TerminateThread
    // before the end also keeps the first code.
    if (thread->ended)
        return TRUE;
    if (!thread->terminating) {
        thread->terminating = true;
        thread->exitCode = dwExitCode;
    }
    NotifyStateChanged();
    if (thread == CurrentLayerThread()) {
        // Released before unwinding, because ThreadEnd's destructor takes StateLock again.
        lock.unlock();
        EndCurrentThread();
    }
    // A thread blocked where no state change reaches it ends as soon as that call returns, without
    // running more of the program's code; any other one ends here and now (or at its next suspension point).
    EnterParkLocked(lock, Park::Wakeable);
    const ParkWatch watch;
    // A target parked as Blocked cannot be woken by a state change, so the call returns without
    // it; the target ends as it leaves that park.
    while (!thread->ended && thread->park != Park::Blocked)
        WaitForStateChange(lock, std::nullopt);
    LeaveParkLocked(lock);
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    const std::shared_ptr<Object> object = FindHandle(hThread);
    std::lock_guard lock(StateLock());
    // Read under StateLock, where the exit code is written. An object without an exit code gives
    // ERROR_INVALID_HANDLE, and a null lpExitCode gives ERROR_INVALID_PARAMETER.
    const std::optional<DWORD> code = object ? object->ExitCode() : std::nullopt;
    if (!code || !lpExitCode) {
        SetLastError(code ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = *code;
    return TRUE;
}

HANDLE GetCurrentThread()
{
    return CurrentThreadPseudoHandle();
}

DWORD GetCurrentThreadId()
{
    return CurrentThreadId();
}

LONG InterlockedIncrement(LONG volatile* Addend)
{
    // Returns the new value: an Addend of 5 becomes 6, and 6 is returned.
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* Addend)
{
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

namespace Platform {

void SuspendableSleep(DWORD milliseconds)
{
    const std::shared_ptr<ThreadObject> self = CurrentLayerThread();
    if (!self) {
        PlainSleep(milliseconds);
        return;
    }
    // Computed before locking, so time spent waiting for StateLock counts against the sleep.
    const Deadline deadline = DeadlineAfter(milliseconds);
    std::unique_lock lock(StateLock());
    // Honours a suspension or termination that was already pending before any time passes.
    LeaveParkLocked(lock);
    if (milliseconds == 0) {
        // The lock is dropped around the yield so that other threads can change state meanwhile.
        lock.unlock();
        sched_yield();
        lock.lock();
    } else {
        EnterParkLocked(lock, Park::Wakeable);
        // Rechecks on every state change, and stops when the thread is marked terminating or
        // WaitForStateChange returns false.
        while (!self->terminating && WaitForStateChange(lock, deadline)) {
        }
    }
    // Any suspension or termination that arrived during the sleep takes effect here.
    LeaveParkLocked(lock);
}

}  // namespace Platform

// Threads and synchronisation: handles and waits, critical sections, events, mutexes (named ones shared
// between the processes of the user), threads with suspension, and interlocked counters.
//
// Suspension of threads is cooperative. The program's threads are its own code, and a thread made by
// CreateThread stops at its next "suspension point" in this layer: a wait (WaitForSingleObject,
// WaitForMultipleObjects), Sleep, SuspendThread on itself, or an EnterCriticalSection that has to wait.
// SuspendThread on another thread returns once that thread has reached such a point, so afterwards it runs
// none of the program's code until it is resumed. A thread that never reaches one (a long computation, or
// a call blocked outside this layer) holds up SuspendThread and TerminateThread until it does.
// TerminateThread ends the thread at that point by unwinding its stack (destructors of its local objects
// run), and the thread handle becomes signalled with the given exit code.
#pragma once

#include <pthread.h>

#include "Platform/Win32/Errors.h"
#include "Platform/Win32/WinTypes.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define MAXIMUM_SUSPEND_COUNT 127

// Access rights of OpenMutexA and OpenEventA. Handles carry no rights here: every handle may do everything.
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x0001u)
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x0003u)

BOOL CloseHandle(HANDLE hObject);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Critical sections: recursive locks of one process. A zero-filled CRITICAL_SECTION may be deleted.
typedef struct _CRITICAL_SECTION {
    pthread_mutex_t Lock;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Mutexes and events. Named ones are shared by every process of the user that names them: creating an
// existing name opens it (GetLastError then reports ERROR_ALREADY_EXISTS, and the creation parameters are
// ignored), and a name exists as long as some process holds a handle to it; a process that ends, even by
// a crash, lets go of its handles, and a mutex it held becomes abandoned. "Local\" and "Global\" prefixes
// name the same (per-user) objects.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Threads. dwStackSize only ever enlarges the default stack.
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
// Both return the previous suspend count, or (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE hThread);
DWORD SuspendThread(HANDLE hThread);
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// The pseudo handle of the calling thread (usable with SuspendThread by threads of CreateThread).
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();

LONG InterlockedIncrement(LONG volatile* Addend);
LONG InterlockedDecrement(LONG volatile* Addend);

namespace Platform {

// Sleep's body, so that a sleep is a suspension point: sleeps the given milliseconds (INFINITE: for good;
// 0: gives up the rest of the time slice), and on a thread of CreateThread honours suspension and
// termination before, during and after the sleep.
void SuspendableSleep(DWORD milliseconds);

}  // namespace Platform

// The one worker thread of a sound object that needs one.
//
// The thread is created suspended together with its object, since the object's own members are set up
// after this base: it must not run before the owner resumes it. The worker suspends itself when it has
// nothing to do and runs again when the owner resumes it. A self-suspension waits for a wake-up that is
// kept until taken, so a Resume that comes between the worker's last look at its state and its suspension
// is not lost (the worker then makes one more pass and suspends again). The owner may also suspend the
// worker from outside; suspension counts then work as with SuspendThread and ResumeThread.
// Terminate is a stop request: the worker is woken from any wait or sleep,
// its stack unwinds (destructors of its locals run, so a lock held through a guard is let go) and the
// caller waits until it has ended. An owner terminates its worker in its own destructor, before its
// members go away.
#pragma once

#include "Platform/Win32/Sync.h"

template <int TFlavour>
class CThreadT;

template <>
class CThreadT<1> {
public:
    CThreadT() : m_hWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;
    // Closes the handles; the thread must have been terminated by its owner.
    virtual ~CThreadT()
    {
        if (m_hThread)
            CloseHandle(m_hThread);
        if (m_hWake)
            CloseHandle(m_hWake);
    }

    // Null when the thread could not be created; the other calls then do nothing.
    virtual HANDLE GetThreadHandle() const { return m_hThread; }

    void Resume()
    {
        if (m_hThread && ResumeThread(m_hThread) == 0)
            SetEvent(m_hWake);
    }
    // From the worker itself: waits until the owner resumes it.
    void Suspend() { WaitForSingleObject(m_hWake, INFINITE); }
    // From the owner: returns once the worker has stopped at its next wait or sleep.
    void SuspendFromOwner()
    {
        if (m_hThread)
            SuspendThread(m_hThread);
    }
    void Terminate()
    {
        if (!m_hThread)
            return;
        TerminateThread(m_hThread, 0);
        WaitForSingleObject(m_hThread, INFINITE);
    }

protected:
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;

private:
    HANDLE m_hWake;
};

// T derives from this and supplies `int Run()`, the thread's body; its result is the exit code.
template <class T, class TBase = CThreadT<1>>
class CThreadImpl : public TBase {
protected:
    CThreadImpl()
    {
        this->m_hThread = CreateThread(nullptr, 0, &CThreadImpl::Start, this, CREATE_SUSPENDED, &this->m_dwThreadId);
    }

private:
    static DWORD Start(LPVOID parameter)
    {
        return static_cast<DWORD>(static_cast<T*>(static_cast<CThreadImpl*>(parameter))->Run());
    }
};

// Alternate signal stacks for the threads the program starts. A fault from a stack overflow cannot be
// handled on the stack that overflowed; the crash handler runs on the faulting thread's alternate stack,
// so every thread needs one of its own to leave a crash record.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace Platform {

// Gives the calling thread an alternate signal stack while it lives, with a guard page below it; the
// stack the thread had before comes back when it ends. A thread whose alternate stack is already as large
// keeps that one.
class CThreadSignalStack {
public:
    CThreadSignalStack();
    ~CThreadSignalStack();
    CThreadSignalStack(const CThreadSignalStack&) = delete;
    CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

    // Whether the thread has an alternate stack of this size, its own or this one.
    bool Installed() const { return m_installed || m_kept; }

private:
    void* m_memory = nullptr;
    bool m_installed = false;
    bool m_kept = false;
    stack_t m_previous{};
};

// Gives the calling thread an alternate signal stack that stays until the process ends (signals may be
// handled up to the very end); a second call from the same thread does nothing. False when it could not
// be installed.
bool KeepSignalStackForThisThread();

// Starts a thread that runs `body` with its own alternate signal stack.
std::thread StartThread(std::function<void()> body);

}  // namespace Platform

#include "Platform/Win32/SignalStacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace Platform {
namespace {

// Room for the crash handler with the unwinder's frames on top; MINSIGSTKSZ alone is not enough.
constexpr size_t kSignalStackSize = 256 * 1024;

size_t PageSize()
{
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

CThreadSignalStack::CThreadSignalStack()
{
    // A thread that already has one as large (a program gives every thread one as it starts) keeps it.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kSignalStackSize) {
        m_kept = true;
        return;
    }
    const size_t guard = PageSize();
    void* memory =
        mmap(nullptr, guard + kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    m_memory = memory;
    // A handler that overflows the alternate stack faults on the guard instead of writing over memory.
    mprotect(memory, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + guard;
    stack.ss_size = kSignalStackSize;
    m_installed = sigaltstack(&stack, &m_previous) == 0;
}

CThreadSignalStack::~CThreadSignalStack()
{
    if (m_installed) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack((m_previous.ss_flags & SS_DISABLE) != 0 ? &off : &m_previous, nullptr);
    }
    if (m_memory != nullptr)
        munmap(m_memory, PageSize() + kSignalStackSize);
}

bool KeepSignalStackForThisThread()
{
    // Never freed, see above; the thread's own pointer keeps it reachable for the leak checker.
    thread_local const CThreadSignalStack* const stack = new CThreadSignalStack;
    return stack->Installed();
}

std::thread StartThread(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        const CThreadSignalStack stack;
        body();
    });
}

}  // namespace Platform

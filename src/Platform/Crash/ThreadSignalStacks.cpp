// Every thread of the process gets an alternate signal stack before its start routine runs, and gives it
// back when it ends. The crash handler runs on the faulting thread's alternate stack, so without one a
// stack overflow on a thread that a library starts (SDL, OpenAL Soft, Mesa, GStreamer) would end the
// process with no record. The program's own pthread_create stands in front of the C library's: the
// libraries call it through the dynamic linker, which finds the program's definition first.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <new>

#include "Platform/Crash/CrashSignals.h"
#include "Platform/Win32/SignalStacks.h"

// The address sanitizer's own stand-in for pthread_create, when one is linked: the threads must still
// pass through it.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

using TPthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct SThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* StartWithSignalStack(void* start)
{
    const SThreadStart begin = *static_cast<SThreadStart*>(start);
    delete static_cast<SThreadStart*>(start);
    // Given back when the routine returns, and when the thread ends by pthread_exit or cancellation,
    // which unwind this frame too.
    const Platform::CThreadSignalStack stack;
    return begin.routine(begin.argument);
}

TPthreadCreate NextPthreadCreate()
{
    static const TPthreadCreate next = __interceptor_pthread_create != nullptr
                                           ? __interceptor_pthread_create
                                           : reinterpret_cast<TPthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    const TPthreadCreate next = NextPthreadCreate();
    auto* start = new (std::nothrow) SThreadStart{routine, argument};
    if (next == nullptr || start == nullptr) {
        delete start;
        return EAGAIN;
    }
    const int result = next(thread, attributes, StartWithSignalStack, start);
    if (result != 0)
        delete start;
    return result;
}

namespace Platform {

bool GiveEveryThreadASignalStack()
{
    return NextPthreadCreate() != nullptr;
}

}  // namespace Platform

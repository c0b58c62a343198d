// The program's operator new and delete, counting the bytes each block takes.
#include "Support/Allocations/AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes held now, measured by the usable size malloc gave each block.
std::atomic<size_t> g_live{0};
// The highest g_live seen since the last StartPeak.
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_base{0};
// Every allocation call, including any that later throw.
std::atomic<size_t> g_count{0};

void* Allocate(size_t size)
{
    ++g_count;
    // A zero-byte request still gets its own block.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Adds the usable size, which can exceed the request, and Release subtracts the same measure
    // for the same block, so the two balance.
    const size_t live = g_live += malloc_usable_size(block);
    size_t peak = g_peak.load();
    // Raises the peak unless another thread already set it higher; on failure
    // compare_exchange_weak reloads peak and the loop checks again.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void Release(void* block) noexcept
{
    if (block == nullptr)
        return;
    g_live -= malloc_usable_size(block);
    std::free(block);
}

}  // namespace

namespace AllocationCounter {

void StartPeak()
{
    // Resets the peak to the present live bytes, so PeakSinceStart is 0 until more is held.
    g_base = g_live.load();
    g_peak = g_base.load();
}

size_t PeakSinceStart()
{
    return g_peak - g_base;
}

size_t Count()
{
    return g_count;
}

size_t Live()
{
    return g_live;
}

}  // namespace AllocationCounter

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void operator delete(void* block) noexcept
{
    Release(block);
}
void operator delete[](void* block) noexcept
{
    Release(block);
}
void operator delete(void* block, size_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, size_t) noexcept
{
    Release(block);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept
{
    // Routes to the nothrow single-object form, so a failed allocation gives null instead of
    // throwing.
    return operator new(size, nothrow);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}

#include "Platform/D3D9/PerfMarkers.h"

#include <atomic>

namespace Platform::D3D9 {
namespace {

// The open events, and the strings of closed ones kept for their storage: the events of every frame open
// and close in the same order, so after the first frame no event allocates.
struct SEventStack {
    std::vector<std::wstring> open;
    std::vector<std::wstring> spare;
};

SEventStack& Events()
{
    thread_local SEventStack events;
    return events;
}

std::atomic<PerfEventObserver> g_observer{nullptr};

void Notify()
{
    if (PerfEventObserver observer = g_observer.load(std::memory_order_relaxed))
        observer();
}

}  // namespace

const std::vector<std::wstring>& OpenPerfEvents()
{
    return Events().open;
}

void SetPerfEventObserver(PerfEventObserver observer)
{
    g_observer.store(observer);
}

}  // namespace Platform::D3D9

int D3DPERF_BeginEvent(D3DCOLOR /*color*/, LPCWSTR name)
{
    auto& events = Platform::D3D9::Events();
    if (events.spare.empty()) {
        events.open.emplace_back(name ? name : L"");
    } else {
        events.open.push_back(std::move(events.spare.back()));
        events.spare.pop_back();
        events.open.back().assign(name ? name : L"");
    }
    Platform::D3D9::Notify();
    return static_cast<int>(events.open.size());
}

int D3DPERF_EndEvent()
{
    auto& events = Platform::D3D9::Events();
    if (events.open.empty())
        return -1;
    events.spare.push_back(std::move(events.open.back()));
    events.open.pop_back();
    Platform::D3D9::Notify();
    return static_cast<int>(events.open.size());
}

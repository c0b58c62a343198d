#include "Platform/D3D9/PerfMarkers.h"

namespace Platform::D3D9 {
namespace {

std::vector<std::wstring>& Events()
{
    thread_local std::vector<std::wstring> events;
    return events;
}

}  // namespace

const std::vector<std::wstring>& OpenPerfEvents()
{
    return Events();
}

}  // namespace Platform::D3D9

int D3DPERF_BeginEvent(D3DCOLOR /*color*/, LPCWSTR name)
{
    auto& events = Platform::D3D9::Events();
    events.emplace_back(name ? name : L"");
    return static_cast<int>(events.size());
}

int D3DPERF_EndEvent()
{
    auto& events = Platform::D3D9::Events();
    if (events.empty())
        return -1;
    events.pop_back();
    return static_cast<int>(events.size());
}

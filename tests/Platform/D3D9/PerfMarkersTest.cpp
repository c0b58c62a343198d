// Performance markers: nested events per thread, an unmatched end refused, and the profiler's observer.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/D3D9/PerfMarkers.h"

namespace {

using Platform::D3D9::OpenPerfEvents;

// BeginEvent returns the depth after opening and EndEvent the depth after closing; an end with
// nothing open returns -1 and leaves the depth at 0.
TEST(PerfMarkers, EventsNestPerThreadAndAnUnmatchedEndIsRefused)
{
    EXPECT_EQ(D3DPERF_EndEvent(), -1);
    EXPECT_EQ(D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water"), 1);
    EXPECT_EQ(D3DPERF_BeginEvent(0xFF00FF00, L"Render_water_depth_texture"), 2);
    // OpenPerfEvents lists the calling thread's open events from outermost to innermost.
    EXPECT_EQ(OpenPerfEvents(), (std::vector<std::wstring>{L"Render_water", L"Render_water_depth_texture"}));
    std::thread([] { EXPECT_TRUE(OpenPerfEvents().empty()) << "another thread has events of its own"; }).join();
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_TRUE(OpenPerfEvents().empty());
    EXPECT_EQ(D3DPERF_BeginEvent(0, nullptr), 1) << "an unnamed event counts too";
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
}

// Holds the open-event list seen at each observer call, in call order.
std::vector<std::vector<std::wstring>> g_seen;

TEST(PerfMarkers, TheObserverSeesEveryChangeAndReopenedEventsKeepTheirNewNames)
{
    g_seen.clear();
    // The observer runs after every begin and every end and sees the list as it stands then, so
    // two rounds of two begins and two ends give eight entries.
    Platform::D3D9::SetPerfEventObserver([] { g_seen.push_back(OpenPerfEvents()); });
    for (const wchar_t* inner : {L"Render_water_depth_texture", L"Blur"}) {
        D3DPERF_BeginEvent(0, L"Render_water");
        D3DPERF_BeginEvent(0, inner);
        D3DPERF_EndEvent();
        D3DPERF_EndEvent();
    }
    // Once the observer is cleared, later events add nothing to g_seen.
    Platform::D3D9::SetPerfEventObserver(nullptr);
    D3DPERF_BeginEvent(0, L"unobserved");
    D3DPERF_EndEvent();
    using Open = std::vector<std::wstring>;
    EXPECT_EQ(g_seen, (std::vector<Open>{{L"Render_water"},
                                         {L"Render_water", L"Render_water_depth_texture"},
                                         {L"Render_water"},
                                         {},
                                         {L"Render_water"},
                                         {L"Render_water", L"Blur"},
                                         {L"Render_water"},
                                         {}}));
}

}  // namespace

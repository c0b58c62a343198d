// Performance markers: nested events per thread, and an unmatched end refused.
#include <gtest/gtest.h>

#include <thread>

#include "Platform/D3D9/PerfMarkers.h"

namespace {

using Platform::D3D9::OpenPerfEvents;

TEST(PerfMarkers, EventsNestPerThreadAndAnUnmatchedEndIsRefused)
{
    EXPECT_EQ(D3DPERF_EndEvent(), -1);
    EXPECT_EQ(D3DPERF_BeginEvent(0xFFFFFFFF, L"Render_water"), 1);
    EXPECT_EQ(D3DPERF_BeginEvent(0xFF00FF00, L"Render_water_depth_texture"), 2);
    EXPECT_EQ(OpenPerfEvents(), (std::vector<std::wstring>{L"Render_water", L"Render_water_depth_texture"}));
    std::thread([] { EXPECT_TRUE(OpenPerfEvents().empty()) << "another thread has events of its own"; }).join();
    EXPECT_EQ(D3DPERF_EndEvent(), 1);
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
    EXPECT_TRUE(OpenPerfEvents().empty());
    EXPECT_EQ(D3DPERF_BeginEvent(0, nullptr), 1) << "an unnamed event counts too";
    EXPECT_EQ(D3DPERF_EndEvent(), 0);
}

}  // namespace

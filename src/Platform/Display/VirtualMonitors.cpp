/*
 * Holds the test-set virtual monitors under a mutex. HeadlessMonitors returns them, or, when none
 * are set, builds the environment-sized default row.
 */
#include "Platform/Display/VirtualMonitors.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace Platform {

namespace {

std::mutex g_Lock;
std::vector<SVirtualMonitor> g_VirtualMonitors;

}  // namespace

void SetVirtualMonitors(std::vector<SVirtualMonitor> monitors)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_VirtualMonitors = std::move(monitors);
}

std::vector<SHeadlessMonitor> HeadlessMonitors()
{
    std::vector<SHeadlessMonitor> monitors;
    {
        // Only the copy happens under the lock; the fallback reads no shared state.
        std::lock_guard<std::mutex> lock(g_Lock);
        for (const SVirtualMonitor& monitor : g_VirtualMonitors)
            monitors.push_back(
                {monitor.name != nullptr ? monitor.name : "Virtual monitor", monitor.rect, monitor.refreshRate});
    }
    if (!monitors.empty())
        return monitors;
    const char* count = std::getenv("QUILLMERE_HEADLESS_MONITORS");
    // atoi gives 0 for text that is not a number, which the clamp raises to 1; "20" becomes 9.
    const LONG number = count != nullptr ? std::clamp(std::atoi(count), 1, 9) : 1;
    for (LONG i = 0; i < number; ++i)
        monitors.push_back({"Headless " + std::to_string(i + 1), {i * 1920, 0, (i + 1) * 1920, 1080}, 60});
    return monitors;
}

}  // namespace Platform

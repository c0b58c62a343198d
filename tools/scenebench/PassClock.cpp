/*
 * Splits frame time and GL call counts by pass, using the names of the device's open performance
 * events. Start registers ObserveEvents as the event observer and points g_clock at this clock.
 * From then on, each change of open events calls Switch. Switch charges the time since the last
 * change to the pass that ends, and moves GL counting to the slot whose number equals the new
 * pass. Stop charges the last pass and unregisters, and only one clock is driven at a time.
 */
#include "PassClock.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cstring>

#include "GlCallCounter.h"
#include "Platform/D3D9/PerfMarkers.h"

namespace SceneBench {

namespace {

// The frame's events by pass.
struct SEventPass {
    const wchar_t* event;
    Pass pass;
};
// Several events can share a pass; for example, both specular events count as Specular. Events not
// listed here are passed over.
constexpr SEventPass kEventPasses[] = {{L"Render_water_depth_texture", Pass::Depth},
                                       {L"Render_water_reflection_depth_texture", Pass::Depth},
                                       {L"Render_water_reflection_texture", Pass::Reflection},
                                       {L"Blur_water_reflection", Pass::ReflectionBlur},
                                       {L"Render_water_specular_texture", Pass::Specular},
                                       {L"Blur_water_specular", Pass::Specular},
                                       {L"Render_water_refraction_texture", Pass::Refraction},
                                       {L"Render_water", Pass::WaterSurface},
                                       {L"Render_waterfall_targets", Pass::Waterfall},
                                       {L"Render_skybox", Pass::Sky},
                                       {L"Render_scene", Pass::Main},
                                       {L"Render_grass", Pass::Grass},
                                       {L"Render_leaves", Pass::Leaves},
                                       {L"Render_sun_rays", Pass::Rays},
                                       {L"Render_overlay", Pass::Overlay},
                                       {L"Render_scene_cover", Pass::Overlay}};

// Indexed by the Pass value, so the order must follow the enum.
constexpr const char* kPassNames[kPassCount] = {
    "rest of the frame", "depth images",      "reflection", "reflection blur", "specular", "refraction",
    "water surface",     "waterfall",         "sky box",    "main scene",      "grass",    "leaves",
    "sun rays",          "overlay and cover", "Present"};

// Null outside Start and Stop, and ObserveEvents does nothing then.
CPassClock* g_clock = nullptr;

double Now()
{
    // Only differences are used, so the clock's origin does not matter.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* PassName(Pass pass)
{
    return kPassNames[static_cast<size_t>(pass)];
}

Pass PassOfOpenEvents(const std::vector<std::wstring>& events)
{
    // Searches from the back of the list and returns the first known event found there.
    for (auto event = events.rbegin(); event != events.rend(); ++event)
        for (const SEventPass& known : kEventPasses)
            if (*event == known.event)
                return known.pass;
    return Pass::Rest;
}

void ObserveEvents()
{
    if (g_clock != nullptr)
        g_clock->Switch(PassOfOpenEvents(Platform::D3D9::OpenPerfEvents()));
}

void CPassClock::Start()
{
    g_clock = this;
    // Waits for earlier queued work first, so it is not charged to the first pass.
    glFinish();
    m_current = PassOfOpenEvents(Platform::D3D9::OpenPerfEvents());
    m_since = Now();
    // Slot number equals pass index, which keeps GL counts aligned with the pass times.
    SetGlCallSlot(static_cast<size_t>(m_current));
    Platform::D3D9::SetPerfEventObserver(&ObserveEvents);
}

void CPassClock::Stop()
{
    Switch(Pass::Rest);
    Platform::D3D9::SetPerfEventObserver(nullptr);
    g_clock = nullptr;
}

void CPassClock::BeginPresent()
{
    Switch(Pass::Present);
}

void CPassClock::EndPresent()
{
    Switch(Pass::Rest);
}

void CPassClock::Reset()
{
    // Clears only the times; the current pass, its start time and the GL counts are left as they
    // are.
    std::memset(m_milliseconds, 0, sizeof m_milliseconds);
}

void CPassClock::Switch(Pass next)
{
    // Staying in the same pass costs no wait.
    if (next == m_current)
        return;
    // Waits for the device, so the ending pass's queued rendering is charged to that pass.
    glFinish();
    const double now = Now();
    m_milliseconds[static_cast<size_t>(m_current)] += now - m_since;
    m_since = now;
    m_current = next;
    SetGlCallSlot(static_cast<size_t>(next));
}

}  // namespace SceneBench

// Direct3D's performance markers: named, nested events around groups of draws, for a frame debugger to show
// them as sections of the frame. The markers of the calling thread are kept as a stack of names, which a
// debugger (or a test) reads while the events are open.
#pragma once

#include <string>
#include <vector>

#include "Platform/D3D9/D3D9Types.h"

// Opens an event; returns the nesting level after it (1 for the outermost).
int D3DPERF_BeginEvent(D3DCOLOR color, LPCWSTR name);
// Closes the innermost event; returns the nesting level after it, -1 when no event was open.
int D3DPERF_EndEvent();

namespace Platform::D3D9 {

// The names of the calling thread's open events, the outermost first.
const std::vector<std::wstring>& OpenPerfEvents();

// A profiler's hook: called on the thread that opened or closed an event, after the change, so that
// OpenPerfEvents shows the events open from then on. One observer at a time; null removes it.
using PerfEventObserver = void (*)();
void SetPerfEventObserver(PerfEventObserver observer);

// An event open for the object's life.
class ScopedPerfEvent {
public:
    explicit ScopedPerfEvent(const wchar_t* name) { D3DPERF_BeginEvent(0xFFFFFFFF, name); }
    ~ScopedPerfEvent() { D3DPERF_EndEvent(); }
    ScopedPerfEvent(const ScopedPerfEvent&) = delete;
    ScopedPerfEvent& operator=(const ScopedPerfEvent&) = delete;
};

}  // namespace Platform::D3D9

// Counts the OpenGL calls the Direct3D device makes, by kind and by the pass they belong to, for the
// benchmarks: draws, and the state changes that reach the driver (programs, textures and samplers, render
// targets, vertex input, shader constants, fixed states). The counters sit in libepoxy's entry points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace SceneBench {

enum class GlCallKind { Draw, Clear, Program, Texture, Target, VertexInput, Constant, FixedState, Count };
constexpr size_t kGlCallKinds = static_cast<size_t>(GlCallKind::Count);

using GlCallCounts = std::array<uint64_t, kGlCallKinds>;

// Every kind but draws and clears: the state the driver is asked to change.
uint64_t StateChanges(const GlCallCounts& counts);

// Installs the counters. Call it after the device has drawn a whole frame, so that libepoxy has resolved
// every entry point the frame uses (a resolver that runs later would replace the counter).
void InstallGlCallCounters();
void RemoveGlCallCounters();

// The calls are counted under this slot until it changes (slots 0 to kMaxSlots - 1).
constexpr size_t kMaxSlots = 32;
void SetGlCallSlot(size_t slot);
const GlCallCounts& GlCallsOfSlot(size_t slot);
void ResetGlCallCounts();

}  // namespace SceneBench

// The state assignments of effect passes and sampler_state blocks: names of render and sampler states and
// of their values, as effect files write them (compared without regard to case).
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <string>

namespace Platform::D3DX {

enum class StateKind { Render, Sampler };

// Looks the state up; false when the name is not a state of that kind.
bool FindState(StateKind kind, const std::string& name, DWORD& state);

// Reads a value for the state: a value name of its table, TRUE/FALSE, an integer, a float for the states
// that hold floats, or a colour as 0x hexadecimal. False when the text is none of them.
bool ReadStateValue(StateKind kind, DWORD state, const std::string& text, DWORD& value);

}  // namespace Platform::D3DX

// Work that may crash or hang inside a library we do not control (glslang on some malformed HLSL), run in a
// child process so that it fails one call instead of taking the program down.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace Platform::D3DX {

// Runs work in a forked child and hands back the bytes it returned. False when the child crashed, ran
// longer than `timeout` (it is then killed) or could not hand its result over. When no child can be
// started the work runs in this process.
bool RunContained(const std::function<std::string()>& work, std::chrono::milliseconds timeout, std::string& result);

}  // namespace Platform::D3DX

// What the framework's source files share and nothing else uses.
#pragma once

// The process ends here where the framework cannot go on (no adapter, no window, no device).
[[noreturn]] void EndD3DApplicationProcess(int exitCode);
// The exit status of a start that failed for good.
constexpr int kStartFailureExitCode = 1;

// Thrown from a loading step when the window was asked to close while loading: the loading stops and the
// device set-up ends early.
struct CLoadingCancelled {};

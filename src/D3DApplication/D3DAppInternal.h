// What the framework's source files share and nothing else uses.
#pragma once

// The process ends here where the framework cannot go on (no adapter, no window, no device).
[[noreturn]] void EndD3DApplicationProcess(int exitCode);

// Counts what the test program allocates through new (every std::vector among it), so that a test can
// bound what a call holds at its peak.
#pragma once

#include <cstddef>

namespace AllocationCounter {

// Starts measuring a peak from the bytes allocated now.
void StartPeak();
// The most bytes allocated at once since StartPeak, beyond those allocated when it was called.
size_t PeakSinceStart();

}  // namespace AllocationCounter

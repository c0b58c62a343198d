// Counts what the test program allocates through new (every std::vector and std::string among it), so that
// a test can bound what a call holds at its peak, or show that a call allocates nothing. A test program that
// links this library replaces its operator new and delete with the counting ones.
#pragma once

#include <cstddef>

namespace AllocationCounter {

// Starts measuring a peak from the bytes allocated now.
void StartPeak();
// The most bytes allocated at once since StartPeak, beyond those allocated when it was called.
size_t PeakSinceStart();
// Allocations made so far by the program.
size_t Count();
// The bytes the program holds now.
size_t Live();

}  // namespace AllocationCounter

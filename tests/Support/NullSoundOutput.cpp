// Linked into every test program: whatever opens the system's sound output in the program, or in the programs
// it starts, plays to OpenAL's null output and is never heard, whether CTest runs it or someone by hand.
// Tests that listen take OpenAL's loopback device, which needs no output.
#include <cstdlib>

namespace {

const bool g_NullSoundOutput = (setenv("ALSOFT_DRIVERS", "null", 1), true);

}  // namespace

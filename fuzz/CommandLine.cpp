// The viewer's command line from any text: the testing mode's switch with its three numbers, and the
// window to draw into.
#include <cstddef>
#include <cstdint>
#include <string>

#include "D3DApplication/d3dapp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string commandLine(reinterpret_cast<const char*>(data), size);
    DWORD count = 0, delay = 0, interval = 0;
    ParseTestingMode(commandLine, &count, &delay, &interval);
    ParseHostWindow(commandLine);
    return 0;
}

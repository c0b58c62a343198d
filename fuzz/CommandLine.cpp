// Both programs' command lines from any text: the line as a whole (the viewer's testing mode and host
// window, the settings program's mode, window and the forms of a screensaver daemon, whose window the last
// word stands for) and its words as the arguments each program checks before it acts.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "D3DApplication/ViewerCommandLine.h"
#include "D3DApplication/d3dapp.h"
#include "settings/ScreensaverCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string commandLine(reinterpret_cast<const char*>(data), size);
    DWORD count = 0, delay = 0, interval = 0;
    ParseTestingMode(commandLine, &count, &delay, &interval);
    ParseHostWindow(commandLine);

    std::vector<std::string> arguments;
    std::istringstream words(commandLine);
    for (std::string word; words >> word;)
        arguments.push_back(word);
    FindViewerArgumentsNotUnderstood(arguments);
    FindSettingsArgumentsNotUnderstood(arguments);
    const char* daemonWindow = arguments.empty() ? nullptr : arguments.back().c_str();
    ApplyXScreenSaverForms(ParseScreensaverCommandLine(commandLine), commandLine, daemonWindow);
    return 0;
}

// QuillmereSettings entry point.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/SessionBus.h"
#include "Utils/TextTable.h"
#include "settings/ScreensaverCommandLine.h"
#include "settings/SettingsProgram.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto status = AnswerCommandLine(SettingsUsage(), arguments, FindSettingsArgumentsNotUnderstood(arguments),
                                              stdout, stderr))
        return *status;
    // Before GTK, and for the viewer it starts.
    Platform::KeepFromStartingSessionBus();
    // The settings program's table of translated texts is its resource 11.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 11));
    Platform::InstallOpenGLBackend();
    return RunSettingsProgram(GetCommandLineA(), std::getenv("XSCREENSAVER_WINDOW"));
}

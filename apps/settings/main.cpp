// QuillmereSettings entry point.
#include <cstdlib>
#include <memory>

#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Utils/TextTable.h"
#include "settings/SettingsProgram.h"

int main()
{
    // The settings program's table of translated texts is its resource 11.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 11));
    Platform::InstallOpenGLBackend();
    return RunSettingsProgram(GetCommandLineA(), std::getenv("XSCREENSAVER_WINDOW"));
}

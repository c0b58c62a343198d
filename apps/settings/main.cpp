// QuillmereSettings entry point.
#include <cstdlib>

#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Utils/TextTable.h"
#include "settings/SettingsProgram.h"

// The settings program's table of translated texts is its resource 11.
CLanguageTable g_LanguageTable("", 11);

int main()
{
    Platform::InstallOpenGLBackend();
    return RunSettingsProgram(GetCommandLineA(), std::getenv("XSCREENSAVER_WINDOW"));
}

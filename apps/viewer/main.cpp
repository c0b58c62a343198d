// QuillmereViewer entry point.
#include <memory>
#include <string>

#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Utils/TextTable.h"
#include "viewer/Quillmere.h"

namespace {

// The command line as the program's entry receives it: the arguments after the program's path, joined
// by blanks.
std::string ArgumentsText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

INT AppMain(HINSTANCE instance, const std::string& commandLine)
{
    CQuillmere application(commandLine);
    return RunD3DApplication(application, instance);
}

}  // namespace

int main(int argc, char** argv)
{
    // The viewer's table of translated texts is its resource 111.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 111));
    Platform::InstallOpenGLBackend();
    return AppMain(GetModuleHandleA(nullptr), ArgumentsText(argc, argv));
}

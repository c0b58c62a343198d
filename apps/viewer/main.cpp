// QuillmereViewer entry point.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "D3DApplication/ViewerCommandLine.h"
#include "D3DApplication/d3dapp.h"
#include "Platform/Shaders/OpenGLBackend.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/SessionBus.h"
#include "Platform/Window/Windows.h"
#include "Utils/LogLocation.h"
#include "Utils/TextTable.h"
#include "viewer/Quillmere.h"

namespace {

// The command line as the program's entry receives it: the arguments after the program's path, joined
// by blanks.
std::string ArgumentsText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Only the testing mode draws without a display; anything else would run unseen until it is killed.
bool CanRun(const std::string& commandLine)
{
    DWORD pictures = 0, delay = 0, interval = 0;
    return ParseTestingMode(commandLine, &pictures, &delay, &interval) || Platform::HasVideo();
}

INT AppMain(HINSTANCE instance, const std::string& commandLine)
{
    CQuillmere application(commandLine);
    return RunD3DApplication(application, instance);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto status =
            AnswerCommandLine(ViewerUsage(), arguments, FindViewerArgumentsNotUnderstood(arguments), stdout, stderr))
        return *status;
    Platform::KeepFromStartingSessionBus();
    const std::string commandLine = ArgumentsText(arguments);
    if (!CanRun(commandLine)) {
        // A display that is named but does not answer is named in the answer, and kept in the log.
        const std::string failure = Platform::GetVideoFailure();
        if (failure.empty())
            std::fputs(kViewerNeedsDisplay, stderr);
        else
            ReportFailure("quillmere-viewer", CQuillmere::kProductName,
                          failure + " Without a display the viewer runs only its testing mode.");
        return 1;
    }
    // The viewer's table of translated texts is its resource 111.
    SetLanguageTable(std::make_unique<CLanguageTable>("", 111));
    Platform::InstallOpenGLBackend();
    return AppMain(GetModuleHandleA(nullptr), commandLine);
}

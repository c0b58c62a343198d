/*
 * Gives the viewer's usage text and finds the command-line words the viewer does not take. Known
 * switches are matched as whole, case-sensitive words. The testing-mode switch is checked with the
 * same reader the framework uses, so both accept the same form. "-window-id" takes the following
 * word as its value, which counts only when it parses to a nonzero window id.
 */
#include "D3DApplication/ViewerCommandLine.h"

#include "D3DApplication/d3dapp.h"
#include "Platform/Window/Windows.h"

const char* const kViewerNeedsDisplay =
    "quillmere-viewer needs a display (DISPLAY or WAYLAND_DISPLAY naming a running display server).\n"
    "Without one it runs only its testing mode (/TESTINGMODE=<pictures>,<delay>,<interval>).\n";

namespace {

// The testing mode's switch with its three numbers as the whole word.
bool IsTestingModeSwitch(const std::string& word)
{
    // The switch must fill the whole word. "/TESTINGMODE=1,2,3x" reads up to the 3, but `end`
    // stops short of the word's size, so the word is refused.
    size_t end = 0;
    DWORD numbers[3];
    return ReadTestingModeSwitch(word, end, numbers) && end == word.size();
}

bool IsViewerSwitch(const std::string& word)
{
    // Exact comparisons only: "/W" or "/Autostart" do not match.
    for (const char* known : {"/w", "/a", "/autostart", "/SHOWNORES", "/SHOWEXCEPTION"})
        if (word == known)
            return true;
    return IsTestingModeSwitch(word);
}

}  // namespace

SProgramUsage ViewerUsage()
{
    return {"quillmere-viewer",
            "[/w [/a]] [-window-id <window>] [/TESTINGMODE=<pictures>,<delay>,<interval>]",
            "Shows the Quillmere scene: full screen as the screensaver, or as the desktop's live wallpaper.",
            {{"(no switch)", "the screensaver on the whole monitor; a key, a click or a mouse move ends it"},
             {"/w", "the live wallpaper below the desktop's windows, with its menu in the tray"},
             {"/w /a", "the live wallpaper, started with the desktop session from now on"},
             {"-window-id <window>", "the screensaver in that X11 window (0x... or decimal)"},
             {"/TESTINGMODE=<n>,<d>,<i>", "needs no display: saves <n> JPEG pictures of a fixed clock into the "
                                          "working\n"
                                          "folder, the first after <d> seconds, then every <i> seconds"},
             {"--help, -h, /?", "shows this text"}}};
}

std::vector<std::string> FindViewerArgumentsNotUnderstood(const std::vector<std::string>& arguments)
{
    // Passes the switch test, the test for the word that takes a value, and the test for that
    // value: a nonzero parsed window id.
    return FindArgumentsNotUnderstood(
        arguments, IsViewerSwitch, [](const std::string& word) { return word == "-window-id"; },
        [](const std::string& word) { return Platform::ParseNativeWindowId(word) != 0; });
}

#include "settings/ScreensaverCommandLine.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>
#include <string_view>

#include "Platform/Window/Windows.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the program name: a quoted one whole, else up to and past its first blank.
size_t AfterProgramName(const std::string& text)
{
    if (!text.empty() && text[0] == '"') {
        const size_t close = text.find('"', 1);
        return close == std::string::npos ? text.size() : close + 1;
    }
    const size_t blank = text.find(' ');
    return blank == std::string::npos ? text.size() : blank + 1;
}

// The first run of decimal digits from `from` on, saturating at the largest 32-bit signed value; 0 when
// there is none.
uint32_t FirstNumber(const std::string& text, size_t from)
{
    size_t at = from;
    while (at < text.size() && !IsDigit(text[at]))
        ++at;
    uint64_t value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        value = std::min<uint64_t>(value * 10 + uint64_t(text[at] - '0'), std::numeric_limits<int32_t>::max());
    return uint32_t(value);
}

bool IsWindowIdSwitch(const std::string& word)
{
    return word == "-window-id" || word == "--window-id";
}

// An optional minus and one or more decimal digits, the whole text.
bool IsWindowNumber(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// '/' or '-', a mode letter, and a window number behind it, after a colon or not.
bool IsModeSwitch(std::string_view word)
{
    constexpr std::string_view kLetters = "cpatsCPATS";
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-') || kLetters.find(word[1]) == std::string_view::npos)
        return false;
    std::string_view window = word.substr(2);
    if (window.empty())
        return true;
    if (window.starts_with(':'))
        window.remove_prefix(1);
    return IsWindowNumber(window);
}

// A mode switch, a window number, or the whole-screen form of a screensaver daemon. Read by hand, so that a
// word of any length costs time in proportion to it and no stack.
bool IsSettingsWord(const std::string& word)
{
    return IsModeSwitch(word) || IsWindowNumber(word) || word == "-root" || word == "--root";
}

}  // namespace

SProgramUsage SettingsUsage()
{
    return {"quillmere-settings",
            "[/c [<window>] | /s | /p <window> | /t | -root | -window-id <window>]",
            "The settings of the Quillmere screensaver; starts the screensaver (quillmere-viewer) and waits until\n"
            "it ends. Switches start with '/' or '-', in either letter case; the first one counts.",
            {{"(no switch), /c [<window>]", "the settings dialog (over that window, when given)"},
             {"/s", "starts the screensaver on the whole monitor"},
             {"-root", "as an XScreenSaver hack: the screensaver in the daemon's window"},
             {"-window-id <window>", "the screensaver in that X11 window (0x... or decimal)"},
             {"/p <window>", "draws the preview picture into that window until it is destroyed"},
             {"/t", "ends at once"},
             {"/a", "does nothing: the screen locker asks for the password"},
             {"--help, -h, /?", "shows this text"}}};
}

std::vector<std::string> FindSettingsArgumentsNotUnderstood(const std::vector<std::string>& arguments)
{
    return FindArgumentsNotUnderstood(arguments, IsSettingsWord, IsWindowIdSwitch,
                                      [](const std::string& word) { return Platform::ParseNativeWindowId(word) != 0; });
}

TCommandLineResult ParseScreensaverCommandLine(const std::string& text)
{
    const size_t start = text.find_first_of("/-", AfterProgramName(text));
    if (start == std::string::npos)
        return {};
    const char letter = start + 1 < text.size() ? char(std::tolower(static_cast<unsigned char>(text[start + 1]))) : 0;
    switch (letter) {
    case 'c':
        return {kModeSettings, FirstNumber(text, start + 2)};
    case 'p':
        return {kModePreview, FirstNumber(text, start + 2)};
    case 'a':
        return {kModeChangePassword, FirstNumber(text, start + 2)};
    case 't':
        return {kModeExit, 0};
    default:
        return {kModeRun, 0};
    }
}

TCommandLineResult ApplyXScreenSaverForms(TCommandLineResult result, const std::string& text,
                                          const char* xscreensaverWindow)
{
    std::istringstream words(text.substr(AfterProgramName(text)));
    for (std::string word; words >> word;) {
        if (IsWindowIdSwitch(word)) {
            std::string id;
            words >> id;
            result.window = uint32_t(Platform::ParseNativeWindowId(id));
        } else if (word == "-root" || word == "--root") {
            result.window = 0;
        }
    }
    const bool drawsIntoAWindow = result.mode == kModePreview || result.mode == kModeRun;
    if (drawsIntoAWindow && result.window == 0 && xscreensaverWindow != nullptr)
        result.window = uint32_t(Platform::ParseNativeWindowId(xscreensaverWindow));
    return result;
}

std::string GetDirectoryPart(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

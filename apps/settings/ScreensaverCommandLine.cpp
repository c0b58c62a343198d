#include "settings/ScreensaverCommandLine.h"

#include <cctype>
#include <limits>
#include <sstream>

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

}  // namespace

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
        if (word == "-window-id" || word == "--window-id") {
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

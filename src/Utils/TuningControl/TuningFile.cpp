// Reading whole tuning texts: the built-in text and tuning files.
#include <cstdio>

#include "Platform/Resources/Resources.h"
#include "Platform/Win32/Files.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

// The resource type of tuning texts.
constexpr const char* kControlFileType = "CONTROLFILE";
// Lines of a tuning file are read in pieces of at most this many bytes.
constexpr int kMaxLineLength = 1023;

// The text of a "CONTROLFILE" resource split at its line feeds; each piece keeps its carriage return
// and the piece after the last line feed is empty. False when the program has no such resource.
bool ReadResourceLines(WORD identifier, std::vector<std::string>& lines)
{
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(identifier), kControlFileType);
    if (!info)
        return false;
    HGLOBAL data = LoadResource(nullptr, info);
    const char* bytes = static_cast<const char*>(LockResource(data));
    if (!bytes)
        return false;
    const std::string text(bytes, SizeofResource(nullptr, info));
    FreeResource(data);
    size_t start = 0;
    for (size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', start)) {
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    lines.push_back(text.substr(start));
    return true;
}

std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

}  // namespace

bool TuningControl::ParseLines(const std::vector<std::string>& lines, int mode)
{
    int number = 0;
    for (const std::string& line : lines) {
        ++number;
        if (!m_pLoader->ParseLine(line, mode)) {
            ReportSkippedRest(number, line);
            return false;
        }
    }
    return true;
}

void TuningControl::ReportSkippedRest(int lineNumber, const std::string& line)
{
    // Reading stops at the first line that is not understood; name it, or the values after it would
    // vanish without a trace (a line holding only blanks is enough).
    LogPrintf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", lineNumber, WithoutLineEnd(line).c_str());
}

bool TuningControl::FinishLoading(bool result)
{
    m_Root.SetOpen(true);
    SelectPath(m_pLoader->GetSelection(), -1);
    return result;
}

bool TuningControl::LoadFromResource()
{
    std::vector<std::string> lines;
    bool result = ReadResourceLines(kControlFileResource, lines);
    if (result)
        result = ParseLines(lines, CStructLoader::ModeKeepDisabled);
    return FinishLoading(result);
}

bool TuningControl::LoadFromFile(const std::string& fileName, WORD resourceId, int mode)
{
    bool result = true;
    if (FILE* file = Platform::OpenFile(fileName.c_str(), "rb")) {
        char buffer[kMaxLineLength + 1];
        int number = 0;
        // After a failed line the rest is read but not parsed.
        while (std::fgets(buffer, sizeof(buffer), file)) {
            ++number;
            if (result && !m_pLoader->ParseLine(buffer, mode)) {
                ReportSkippedRest(number, buffer);
                result = false;
            }
        }
        std::fclose(file);
    } else {
        std::vector<std::string> lines;
        if (ReadResourceLines(resourceId, lines)) {
            // A line too long for the line reader ends the text.
            for (size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].size() >= kMaxLineLength) {
                    lines.resize(i);
                    break;
                }
            }
            result = ParseLines(lines, mode);
        }
    }
    return FinishLoading(result);
}

bool TuningControl::LoadFromFileWithReport(const std::string& fileName, int mode)
{
    FILE* file = Platform::OpenFile(fileName.c_str(), "rb");
    if (!file)
        return FinishLoading(false);
    bool result = true;
    char buffer[kMaxLineLength + 1];
    int number = 0;
    while (!std::feof(file)) {
        ++number;
        if (!std::fgets(buffer, sizeof(buffer), file))
            break;
        if (!m_pLoader->ParseLine(buffer, mode)) {
            LogPrintf(&g_Log, "ошибка описания параметра в строке %i '%s'\n", number, buffer);
            result = false;
        }
    }
    std::fclose(file);
    return FinishLoading(result);
}

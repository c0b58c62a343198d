// The scene's lists of object names ("Leaves.txt", the water's lists) from any text: split at CR and LF
// as the reader splits them, grouped as the leaves' list is, and every line compiled as a name pattern
// (logged when it is none) and matched against names, long ones among them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Utils/Log.h"
#include "Utils/NamePattern.h"
#include "viewer/LeavesSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    static const std::string kNames[] = {"Fern01", "Stone0[12", "", std::string(4096, 'a'),
                                         std::string(2048, 'x') + "z"};
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\r' || c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    for (const LeavesSetup::TPatternGroup& group : LeavesSetup::ParseGroups(lines))
        for (const std::string& line : group.patterns) {
            if (!CheckListedNamePattern(line, "fuzz.txt"))
                continue;
            const CNamePattern pattern(line.c_str(), CNamePattern::ECase::kMatch);
            for (const std::string& name : kNames)
                pattern.Matches(name);
        }
    return 0;
}

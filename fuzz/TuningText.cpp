// The tuning text read line by line into a tree in every mode, and the tree written out again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "Utils/Log.h"
#include "Utils/TuningControl/StructLoader.h"
#include "Utils/TuningControl/TuningControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs on the first input only, so the log is silenced once per
    // process.
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    // One tree gathers every line in all three modes, so later lines parse against branches that
    // earlier lines made.
    TuningControl::CBranch root;
    std::string line;
    while (std::getline(text, line)) {
        for (int mode : {TuningControl::CStructLoader::ModeDropDisabled, TuningControl::CStructLoader::ModeIgnoreMark,
                         TuningControl::CStructLoader::ModeKeepDisabled}) {
            // A fresh loader for each line and mode, all writing into the shared root; the mode is
            // passed both to the constructor and to ParseLine.
            TuningControl::CStructLoader loader(&root, mode);
            loader.ParseLine(line, mode);
        }
    }
    // Both writers run against /dev/null, so nothing is kept; if it cannot be opened, the writers
    // are skipped.
    if (FILE* sink = std::fopen("/dev/null", "w")) {
        root.WriteValues(sink, "");
        root.WriteOpenState(sink, "");
        std::fclose(sink);
    }
    return 0;
}

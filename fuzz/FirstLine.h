// Inputs of the targets that read two things from one input: its first line, and the bytes after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Utils/Log.h"

struct SFirstLine {
    std::string line;
    std::string rest;
    bool hasRest = false;  // the input holds a line end
};

// Splits the input at its first line end, with the product log kept quiet, as every such target wants.
inline SFirstLine SplitFirstLine(const uint8_t* data, size_t size)
{
    static const bool quiet = (g_Log.SetMaxLines(0), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = input.find('\n');
    if (lineEnd == std::string::npos)
        return {input, {}, false};
    return {input.substr(0, lineEnd), input.substr(lineEnd + 1), true};
}

// What the effect tests share: the log written since a point, without its time stamps.
#pragma once

#include <regex>
#include <string>

#include "Utils/Log.h"

namespace EffectsTest {

// Everything logged since construction, with the time stamp at each line start removed.
class LogWatch {
public:
    LogWatch() : m_start(g_Log.GetText().size()) {}

    std::string Text() const
    {
        static const std::regex stamp("(^|\n)\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
        return std::regex_replace(g_Log.GetText().substr(m_start), stamp, "$1");
    }

private:
    size_t m_start;
};

}  // namespace EffectsTest

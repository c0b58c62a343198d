// What the product log received from a point on, for tests that check what a call logged.
#pragma once

#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Utils/Log.h"

namespace TestSupport {

class LogWatch {
public:
    LogWatch() : m_start(g_Log.GetText().size()) {}

    // Everything logged since the watch began, time stamps included.
    std::string Text() const { return g_Log.GetText().substr(m_start); }

    // Everything logged since the watch began exactly as it was written, without the time stamps that start
    // its lines: for messages built from several calls or without a final line feed.
    std::string PlainText() const
    {
        static const std::regex stamp("(^|\n)\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
        return std::regex_replace(Text(), stamp, "$1");
    }

    // The messages logged since the watch began, without their time stamps, one per logged line.
    std::vector<std::string> Messages() const
    {
        std::istringstream text(Text());
        std::vector<std::string> messages;
        std::string line;
        while (std::getline(text, line)) {
            const size_t stamp = line.find(" - ");
            messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
        }
        return messages;
    }

private:
    size_t m_start;
};

}  // namespace TestSupport

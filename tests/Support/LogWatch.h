// What the product log received from a point on, for tests that check what a call logged.
#pragma once

#include <cstddef>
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

// The lines the platform layer reported while a watch lives, for tests that check what a call reported.
// One watch at a time: it takes the place of the program's sink.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/Diagnostics.h"

namespace TestSupport {

class DiagnosticsWatch {
public:
    DiagnosticsWatch()
    {
        std::lock_guard lock(Mutex());
        Reported().clear();
        Platform::SetDiagnosticSink(&Collect);
    }
    ~DiagnosticsWatch() { Platform::SetDiagnosticSink(nullptr); }
    DiagnosticsWatch(const DiagnosticsWatch&) = delete;
    DiagnosticsWatch& operator=(const DiagnosticsWatch&) = delete;

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(Mutex());
        return Reported();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Reported()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(const char* line)
    {
        std::lock_guard lock(Mutex());
        Reported().emplace_back(line);
    }
};

}  // namespace TestSupport

/*
 * Formats printf-style reports into single lines ending in a line feed and passes each to an
 * atomically stored sink, or to stderr when none is set.
 */
#include "Platform/Win32/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace Platform {

namespace {

std::atomic<DiagnosticSink> g_sink{nullptr};

}  // namespace

void SetDiagnosticSink(DiagnosticSink sink)
{
    g_sink.store(sink);
}

void ReportDiagnostic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A sizing pass on a copy of the arguments, since the list is used up; the second call writes
    // length plus the terminator.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    if (DiagnosticSink sink = g_sink.load())
        sink(line.c_str());
    else
        std::fputs(line.c_str(), stderr);
}

}  // namespace Platform

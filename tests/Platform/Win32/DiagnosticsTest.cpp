/*
 * Checks that ReportDiagnostic formats printf-style and writes to stderr while no sink is
 * installed, then hands each report to the sink as one line with a single line feed, adding one
 * only when the text lacks it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Win32/Diagnostics.h"

namespace {

std::vector<std::string> g_lines;

void Collect(const char* line)
{
    g_lines.push_back(line);
}

}  // namespace

TEST(Diagnostics, ReportsGoToTheInstalledSinkAsWholeLinesElseToStderr)
{
    testing::internal::CaptureStderr();
    Platform::ReportDiagnostic("no sink: %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no sink: 1\n");

    Platform::SetDiagnosticSink(&Collect);
    testing::internal::CaptureStderr();
    Platform::ReportDiagnostic("store \"%s\" is corrupt", "a.json");
    Platform::ReportDiagnostic("ends with its own line feed\n");
    // An empty report still reaches the sink, as a line holding only the line feed.
    Platform::ReportDiagnostic("%s", "");
    Platform::SetDiagnosticSink(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_lines,
              (std::vector<std::string>{"store \"a.json\" is corrupt\n", "ends with its own line feed\n", "\n"}));
}

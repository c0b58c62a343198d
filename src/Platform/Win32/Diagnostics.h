// Where the platform layer reports what it cannot hand back to a caller: a settings store found corrupt, a
// device without an OpenGL context, an OpenGL error. The program's log installs a sink when it starts, so
// the reports land in the product log; while no sink is installed they go to stderr.
#pragma once

namespace Platform {

// Receives one report: a complete line ending with a line feed. Called from any thread.
using DiagnosticSink = void (*)(const char* line);

// Installs the sink (null goes back to stderr).
void SetDiagnosticSink(DiagnosticSink sink);

// Formats printf-style and hands the line to the sink; a line feed is added when the text lacks one.
void ReportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Platform

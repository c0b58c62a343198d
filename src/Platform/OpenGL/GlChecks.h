// OpenGL's own reports of errors (KHR_debug) and the completeness of the renderer's framebuffers, checked
// in debug and test builds (the QUILLMERE_GL_CHECKS option) and reported through ReportDiagnostic.
#pragma once

#include <epoxy/gl.h>

namespace Platform::GL {

// Whether this build checks; when not, the functions below do nothing.
bool GlChecksEnabled();

// Turns on the debug output of the current context for errors and undefined behaviour, when the context
// offers it.
void EnableDebugOutput();

// False, and a report naming `use`, when the framebuffer bound to `target` is not complete.
bool CheckFramebuffer(GLenum target, const char* use);

}  // namespace Platform::GL

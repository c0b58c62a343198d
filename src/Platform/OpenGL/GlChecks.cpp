/*
 * Sends OpenGL's debug messages to ReportDiagnostic and checks framebuffer completeness, both only
 * when the build sets QUILLMERE_GL_CHECKS. EnableDebugOutput acts on whichever context is current
 * when it is called.
 */
#include "Platform/OpenGL/GlChecks.h"

#include "Platform/Win32/Diagnostics.h"

namespace Platform::GL {

namespace {

const char* TypeName(GLenum type)
{
    // EnableDebugOutput lets through only errors and undefined behaviour, so every other type gets
    // the second name.
    return type == GL_DEBUG_TYPE_ERROR ? "error" : "undefined behaviour";
}

void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint id, GLenum, GLsizei length, const GLchar* message,
                               const void*)
{
    ReportDiagnostic("OpenGL %s %u: %.*s", TypeName(type), id, int(length), message);
}

}  // namespace

bool GlChecksEnabled()
{
    return QUILLMERE_GL_CHECKS;
}

void EnableDebugOutput()
{
    // Debug output is core from OpenGL 4.3; an older context needs GL_KHR_debug, and without it
    // nothing is turned on.
    if (!GlChecksEnabled() || (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")))
        return;
    glEnable(GL_DEBUG_OUTPUT);
    // Reported from the call that caused it, so the report follows the call in the log.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(OnDebugMessage, nullptr);
    // Mutes every message first and then re-enables the two wanted types; reversing the order
    // would leave everything muted.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

bool CheckFramebuffer(GLenum target, const char* use)
{
    if (!GlChecksEnabled())
        return true;
    const GLenum status = glCheckFramebufferStatus(target);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    ReportDiagnostic("OpenGL framebuffer for %s is incomplete (status 0x%04X)", use, status);
    return false;
}

}  // namespace Platform::GL

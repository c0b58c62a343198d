// Compiling and linking GLSL programs.
#pragma once

#include <epoxy/gl.h>

#include <string>

namespace Platform::GL {

// Compiles both stages and links them with the fragment output at location 0. Returns 0 and the
// compiler's log in error on failure.
GLuint BuildProgram(const std::string& vertexSource, const std::string& pixelSource, std::string& error);

GLuint CompileShader(GLenum stage, const std::string& source, std::string& error);
// geometryShader is 0 for a program without a geometry stage.
GLuint LinkProgram(GLuint vertexShader, GLuint pixelShader, std::string& error, GLuint geometryShader = 0);

}  // namespace Platform::GL

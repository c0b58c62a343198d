/*
 * Compiles GLSL stages and links them into programs, returning 0 with the driver's info log in
 * error on any failure. BuildProgram runs CompileShader for the vertex source and the fragment
 * source, then LinkProgram. Afterwards it deletes both shader objects whatever the outcome, so the
 * caller owns only the returned program. LinkProgram detaches its stages right after linking, so
 * deleting those shaders later does not leave them held by the program.
 */
#include "Platform/OpenGL/GlProgram.h"

#include <vector>

namespace Platform::GL {

GLuint CompileShader(GLenum stage, const std::string& source, std::string& error)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The vector is one element longer than the reported length and zero-filled, so log.data() is
    // a terminated string even when the driver reports a length of 0.
    std::vector<char> log(size_t(length) + 1);
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    error = log.data();
    glDeleteShader(shader);
    return 0;
}

GLuint LinkProgram(GLuint vertexShader, GLuint pixelShader, std::string& error, GLuint geometryShader)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, pixelShader);
    if (geometryShader != 0)
        glAttachShader(program, geometryShader);
    glLinkProgram(program);
    glDetachShader(program, vertexShader);
    glDetachShader(program, pixelShader);
    if (geometryShader != 0)
        glDetachShader(program, geometryShader);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok)
        return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(size_t(length) + 1);
    glGetProgramInfoLog(program, length, nullptr, log.data());
    error = log.data();
    glDeleteProgram(program);
    return 0;
}

GLuint BuildProgram(const std::string& vertexSource, const std::string& pixelSource, std::string& error)
{
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, error);
    if (vs == 0)
        return 0;
    // If the fragment stage fails, the vertex shader compiled just before is deleted here, so a
    // failure leaks no shader object.
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, pixelSource, error);
    if (fs == 0) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = LinkProgram(vs, fs, error);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

}  // namespace Platform::GL

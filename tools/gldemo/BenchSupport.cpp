/*
 * Times work on three clocks and compares the device against raw OpenGL. Measure reads wall,
 * thread-CPU and process-CPU clocks around one run, and BestOfRounds alternates device and raw
 * rounds, keeping each clock's minimum per side. The remaining helpers serve the measurements:
 * Finish issues an event query and reads it with a flush, and Assemble turns shader assembly into
 * tokens. The raw side's context, compile and link helpers print the driver's message and exit the
 * program on failure.
 */
#include "BenchSupport.h"

#include "Platform/D3DX/D3DXShader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Bench {

namespace {

// Seconds since the clock's own starting point, as a double; only the difference of two readings
// means anything.
double Seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// All three start readings come before work and all three end readings after it, so each figure
// also holds the cost of a few clock calls.
Cost Measure(const std::function<void()>& work)
{
    const double wall = Seconds(CLOCK_MONOTONIC), thread = Seconds(CLOCK_THREAD_CPUTIME_ID),
                 process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    work();
    return {Seconds(CLOCK_MONOTONIC) - wall, Seconds(CLOCK_THREAD_CPUTIME_ID) - thread,
            Seconds(CLOCK_PROCESS_CPUTIME_ID) - process};
}

// Each clock keeps its own minimum, so the best wall time and the best thread time may come from
// different rounds.
void KeepBest(Cost& best, const Cost& cost)
{
    best = {std::min(best.wall, cost.wall), std::min(best.thread, cost.thread), std::min(best.process, cost.process)};
}

}  // namespace

[[gnu::noinline]] Cost MeasureDevice(const std::function<void()>& work)
{
    return Measure(work);
}

[[gnu::noinline]] Cost MeasureRaw(const std::function<void()>& work)
{
    return Measure(work);
}

Best BestOfRounds(int rounds, bool warmUp, const std::function<Cost()>& device, const std::function<Cost()>& raw)
{
    Best best;
    // With warmUp the counter starts at -1, so rounds 3 runs each side four times and keeps the
    // best of the last three. With rounds 0 and no warm-up nothing is kept and both sides stay at
    // 1e30.
    for (int round = warmUp ? -1 : 0; round < rounds; ++round) {
        const Cost a = device(), b = raw();
        if (round < 0)
            continue;
        KeepBest(best.device, a);
        KeepBest(best.raw, b);
    }
    return best;
}

// An end event follows everything submitted so far; D3DGETDATA_FLUSH submits the queue before
// asking for it. When the query cannot be created, it returns at once.
void Finish(IDirect3DDevice9* device)
{
    TComRef<IDirect3DQuery9> query;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, query.Put())))
        return;
    query->Issue(D3DISSUE_END);
    BOOL done = FALSE;
    query->GetData(&done, sizeof done, D3DGETDATA_FLUSH);
}

std::vector<DWORD> Assemble(const std::string& text)
{
    TComRef<ID3DXBuffer> code;
    TComRef<ID3DXBuffer> errors;
    std::vector<DWORD> tokens;
    if (SUCCEEDED(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, code.Put(), errors.Put()))) {
        const auto* begin = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size is in bytes and each token is a DWORD, so a 64-byte buffer gives 16
        // tokens.
        tokens.assign(begin, begin + code->GetBufferSize() / 4);
    } else {
        // The errors buffer may be empty on failure, hence the fallback to an empty message.
        std::fprintf(stderr, "assembly failed: %s\n",
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    }
    return tokens;
}

const char* const kRawTexturedPixelShader = R"(#version 330 core
in vec4 vDiffuse;
in vec2 vTexCoord;
uniform sampler2D uSampler;
out vec4 color;
void main()
{
    color = texture(uSampler, vTexCoord) * vDiffuse;
})";

void SetWhiteLighting(IDirect3DDevice9* device)
{
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
}

std::unique_ptr<Platform::GL::GlContext> RawContext()
{
    std::string error;
    std::unique_ptr<Platform::GL::GlContext> context = Platform::GL::CreateHeadlessContext(error);
    // Only CreateHeadlessContext fills error, so a failed MakeCurrent prints an empty reason.
    if (context == nullptr || !context->MakeCurrent()) {
        std::fprintf(stderr, "no raw OpenGL context: %s\n", error.c_str());
        std::exit(1);
    }
    return context;
}

GLuint CompileShader(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log is cut to 2047 characters plus its terminator.
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "raw shader failed: %s\n%s\n", log, source.c_str());
        std::exit(1);
    }
    return shader;
}

GLuint LinkProgram(GLuint vertexShader, GLuint pixelShader)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, pixelShader);
    // Attribute locations bound before glLinkProgram take effect at that link; binding them
    // afterwards would need another link.
    glBindAttribLocation(program, 0, "aPosition");
    glBindAttribLocation(program, 1, "aColor");
    glBindAttribLocation(program, 2, "aTexCoord");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "raw program failed to link\n");
        std::exit(1);
    }
    return program;
}

GLuint CompileProgram(const std::string& vertexSource, const std::string& pixelSource)
{
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource),
                 fs = CompileShader(GL_FRAGMENT_SHADER, pixelSource);
    const GLuint program = LinkProgram(vs, fs);
    // Deleting the shaders after linking only flags them; the linked program keeps working and
    // they are freed along with it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

}  // namespace Bench

// The device against raw OpenGL doing the same work in the same process, on the same kind of context,
// each as a ratio of the device's figure to raw OpenGL's:
//   layers       frames per second of four blended 1280 x 720 layers (device / raw, higher is better);
//   fixed key    a new fixed-function state key to its first pixel read back (device / raw time);
//   shader pair  a new vertex and pixel shader pair to its first pixel read back (device / raw time).
// Each figure is the best of several rounds, in real time and in the process's processor time. The
// driver's shader cache is off for both sides.
#include "BenchSupport.h"
#include "DemoScene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Bench {

namespace {

// The layers scenario draws full-target quads at this size on both sides.
constexpr UINT kLayerWidth = 1280, kLayerHeight = 720;
constexpr int kLayerCount = 4;
constexpr UINT kSmall = 64;  // the target the first-pixel scenarios draw into
// Passed through setup.Rounds to give the number of measured rounds for every figure in this file.
constexpr int kRounds = 5;

// Returns a texture with one reference that the caller owns; the scenarios wrap it with Adopt.
// Squares are 16 texels wide, and both colours carry partial alpha, so blended layers show
// through. Each row is addressed through Pitch.
IDirect3DTexture9* CheckerTexture(IDirect3DDevice9* device, UINT size)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (UINT y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < size; ++x)
            row[x] = ((x / 16 + y / 16) & 1) ? 0x80FFC040u : 0xC02060A0u;
    }
    texture->UnlockRect(0);
    return texture;
}

// This is the same pattern as CheckerTexture, so both sides sample identical texels. Each uint32_t
// sits in memory as B, G, R, A bytes, matching the GL_BGRA uploads. For example, x = 16, y = 0
// gives (1 + 0) & 1 = 1, the 0x80FFC040 colour.
std::vector<uint32_t> CheckerPixels(UINT size)
{
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            pixels[y * size + x] = ((x / 16 + y / 16) & 1) ? 0x80FFC040u : 0xC02060A0u;
    return pixels;
}

// --- raw OpenGL --------------------------------------------------------------------------------------------

// A colour target (and depth-stencil) of the given size bound for drawing, as an application drawing
// off screen would set it up.
struct RawTarget {
    GLuint framebuffer = 0, color = 0, depth = 0;
    // Builds into the current context and leaves the framebuffer bound with the viewport covering
    // it. Passing a null pointer to glTexImage2D only allocates the colour storage.
    RawTarget(GLsizei width, GLsizei height)
    {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glViewport(0, 0, width, height);
    }
    // Its deletes act on the current context, so the owners' destructors reset the target right
    // after making their context current.
    ~RawTarget()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &color);
    }
};

GLuint RawTexture(UINT size)
{
    std::vector<uint32_t> pixels = CheckerPixels(size);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(size), GLsizei(size), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // With only level 0 given, the default minification filter would need mipmaps and leave the
    // texture incomplete. Setting GL_LINEAR avoids that.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// position (x, y, z), colour (BGRA bytes), texture coordinates: the layout of the device's vertices too.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Returns a new vertex array object, still bound, and hands the buffer it reads from back through
// buffer, for the caller to delete.
GLuint RawVertexArray(const std::vector<Vertex>& vertices, GLuint& buffer)
{
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    // A size of GL_BGRA reads the four colour bytes in B, G, R, A memory order and normalises
    // them. The shader thus gets an RGBA vec4 from the device's colour layout.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    return vao;
}

// A quad over the whole target in clip space (z 0.5), as four strip vertices.
void AddQuad(std::vector<Vertex>& vertices, uint32_t color)
{
    // The strip order is top-left, top-right, bottom-left, bottom-right. Its 4 vertices make 2
    // triangles, with texture coordinate (0, 0) at the top-left.
    vertices.push_back({-1, 1, 0.5f, color, 0, 0});
    vertices.push_back({1, 1, 0.5f, color, 1, 0});
    vertices.push_back({-1, -1, 0.5f, color, 0, 1});
    vertices.push_back({1, -1, 0.5f, color, 1, 1});
}

// All raw programs in this file except the shader-pair ones use this vertex stage. uTransform is
// always given kIdentity, so positions pass straight through as clip coordinates.
const char* const kRawVertexShader = R"(#version 330 core
in vec3 aPosition;
in vec4 aColor;
in vec2 aTexCoord;
uniform mat4 uTransform;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    gl_Position = uTransform * vec4(aPosition, 1.0);
    vColor = aColor;
    vTexCoord = aTexCoord;
}
)";

// The identity is symmetric, so it reads the same as a GL column-major uniform or as the device's
// c0-c3 rows.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// --- four blended layers ----------------------------------------------------------------------------------

constexpr int kLayerFrames = 30;

class LayersScenario {
public:
    // The device is borrowed, not owned. Returns false if the vertex buffer or the texture could
    // not be made.
    bool Create(IDirect3DDevice9* device)
    {
        m_device = device;
        m_texture = TComRef<IDirect3DTexture9>::Adopt(CheckerTexture(device, 256));
        std::vector<Vertex> vertices;
        for (int layer = 0; layer < kLayerCount; ++layer)
            AddQuad(vertices, 0xC0FFFFFFu - uint32_t(layer) * 0x20202020u);
        if (FAILED(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
                                              D3DPOOL_MANAGED, m_vertices.Put(), nullptr)))
            return false;
        void* data = nullptr;
        m_vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
        m_vertices->Unlock();
        return m_texture != nullptr;
    }

    // Seconds per frame.
    Cost DeviceRound()
    {
        // All state is set again each round, matching what RawLayers::Round sets in GL: no depth,
        // no culling, source-alpha blending, linear sampling, and texture times vertex colour.
        IDirect3DDevice9* d = m_device;
        d->SetFVF(kFvf);
        d->SetStreamSource(0, m_vertices.Get(), 0, sizeof(Vertex));
        d->SetTexture(0, m_texture.Get());
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        Frame();  // the programs are built before the clock starts
        Finish(d);
        // Per(kLayerFrames) turns the measured total into seconds per frame, which Report turns
        // into frames per second.
        return MeasureDevice([&] {
                   for (int frame = 0; frame < kLayerFrames; ++frame)
                       Frame();
                   Finish(d);
               })
            .Per(kLayerFrames);
    }

private:
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    void Frame()
    {
        IDirect3DDevice9* d = m_device;
        // Clears to the same colour as the raw side's 0x10 / 255, 0x20 / 255, 0x30 / 255. Layer n
        // draws 2 strip triangles starting at vertex n * 4.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
        d->BeginScene();
        for (int layer = 0; layer < kLayerCount; ++layer)
            d->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(layer) * 4, 2);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    IDirect3DDevice9* m_device = nullptr;
    TComRef<IDirect3DTexture9> m_texture;
    TComRef<IDirect3DVertexBuffer9> m_vertices;
};

class RawLayers {
public:
    // The constructor's GL calls go to the context current after RawContext(): the target,
    // texture, vertex array object and program are all made there.
    RawLayers() : m_context(RawContext())
    {
        m_target = std::make_unique<RawTarget>(kLayerWidth, kLayerHeight);
        m_texture = RawTexture(256);
        std::vector<Vertex> vertices;
        for (int layer = 0; layer < kLayerCount; ++layer)
            AddQuad(vertices, 0xC0FFFFFFu - uint32_t(layer) * 0x20202020u);
        m_vao = RawVertexArray(vertices, m_buffer);
        m_program = CompileProgram(kRawVertexShader, R"(#version 330 core
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() { fragColor = texture(uTexture, vTexCoord) * vColor; }
)");
    }
    ~RawLayers()
    {
        // The context is made current so the deletes, including the target's via reset, act on it.
        m_context->MakeCurrent();
        glDeleteProgram(m_program);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteBuffers(1, &m_buffer);
        glDeleteTextures(1, &m_texture);
        m_target.reset();
    }

    Cost Round()
    {
        // Makes the context current and rebinds everything each round, then draws one frame and
        // waits, all before the clock starts, as the device side's DeviceRound does.
        m_context->MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, m_target->framebuffer);
        glViewport(0, 0, kLayerWidth, kLayerHeight);
        glUseProgram(m_program);
        glUniformMatrix4fv(glGetUniformLocation(m_program, "uTransform"), 1, GL_FALSE, kIdentity);
        glBindVertexArray(m_vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        Frame();
        glFinish();
        return MeasureRaw([&] {
                   for (int frame = 0; frame < kLayerFrames; ++frame)
                       Frame();
                   glFinish();
               })
            .Per(kLayerFrames);
    }

private:
    void Frame()
    {
        glClearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int layer = 0; layer < kLayerCount; ++layer)
            glDrawArrays(GL_TRIANGLE_STRIP, layer * 4, 4);
        // glFlush submits each frame without waiting, the counterpart of the device's Present.
        // Only the glFinish after the last frame waits.
        glFlush();
    }
    std::unique_ptr<Platform::GL::GlContext> m_context;
    std::unique_ptr<RawTarget> m_target;
    GLuint m_texture = 0, m_vao = 0, m_buffer = 0, m_program = 0;
};

// --- first pixel ------------------------------------------------------------------------------------------

constexpr int kFirstPixelIterations = 12;

// The device's target read back into memory, as a program reads its first pixel.
uint32_t ReadFirstPixel(IDirect3DDevice9* device, IDirect3DSurface9* copy)
{
    // GetBackBuffer adds a reference, released right after the copy. GetRenderTargetData brings
    // the rendered surface into the system-memory copy, and the first pixel read is the top-left
    // one.
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->GetRenderTargetData(back, copy);
    back->Release();
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    uint32_t pixel = *static_cast<const uint32_t*>(locked.pBits);
    copy->UnlockRect();
    return pixel;
}

uint32_t RawReadFirstPixel()
{
    // The buffer is static, allocated once and reused across calls. The whole 64 x 64 target is
    // read, as the device side copies its whole surface. Callers discard the returned value; what
    // counts is that the read waits for the draw.
    static std::vector<uint32_t> pixels(kSmall * kSmall);
    glReadPixels(0, 0, kSmall, kSmall, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels[0];
}

// Texture stage operations with their GLSL, so that both sides make the same distinct combinations.
struct Operation {
    DWORD op;
    const char* glsl;  // of a1 and a2
};
// Eight stage operations, each written as the GLSL that RawStageShader substitutes for the
// device's operation.
const Operation kOperations[] = {
    {D3DTOP_MODULATE, "a1 * a2"},
    {D3DTOP_MODULATE2X, "a1 * a2 * 2.0"},
    {D3DTOP_MODULATE4X, "a1 * a2 * 4.0"},
    {D3DTOP_ADD, "a1 + a2"},
    {D3DTOP_ADDSIGNED, "a1 + a2 - 0.5"},
    {D3DTOP_SUBTRACT, "a1 - a2"},
    {D3DTOP_ADDSMOOTH, "a1 + a2 * (1.0 - a1)"},
    {D3DTOP_SELECTARG1, "a1"},
};
struct Argument {
    DWORD arg;
    const char* glsl;
};
// Four first arguments. tex is rebound per stage in the generated shader, so "tex" means that
// stage's own texture.
const Argument kArguments[] = {
    {D3DTA_TEXTURE, "tex"},
    {D3DTA_DIFFUSE, "vColor"},
    {D3DTA_TFACTOR, "uFactor"},
    {D3DTA_TEXTURE | D3DTA_COMPLEMENT, "(1.0 - tex)"},
};
constexpr int kOperationCount = int(std::size(kOperations));
constexpr int kArgumentCount = int(std::size(kArguments));
// 8 * 8 * 4 * 4 = 1024 distinct combinations before CombinationAt repeats.
constexpr int kCombinationCount = kOperationCount * kOperationCount * kArgumentCount * kArgumentCount;

// The states of combination n: stage 0 and 1 colour operations and their first arguments.
struct Combination {
    const Operation& op0;
    const Operation& op1;
    const Argument& arg0;
    const Argument& arg1;
};
// Reads n as a mixed-radix number: op0 in base 8, then op1, then arg0 in base 4, then arg1. For
// example, n = 77 gives op0 SUBTRACT (77 % 8 = 5), op1 MODULATE2X (9 % 8 = 1), arg0 DIFFUSE (1)
// and arg1 TEXTURE (0).
Combination CombinationAt(int n)
{
    n %= kCombinationCount;
    return {kOperations[n % kOperationCount], kOperations[n / kOperationCount % kOperationCount],
            kArguments[n / (kOperationCount * kOperationCount) % kArgumentCount],
            kArguments[n / (kOperationCount * kOperationCount * kArgumentCount)]};
}

// Stage 0 computes op0 of arg0 and vColor, clamped to 0..1. Stage 1 applies op1 to arg1 from the
// second texture and that result. The output keeps stage 0's alpha, as the device's stage 1 alpha
// selects CURRENT.
std::string RawStageShader(const Combination& c)
{
    std::string source = R"(#version 330 core
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
uniform sampler2D uTexture1;
uniform vec4 uFactor;
out vec4 fragColor;
void main() {
    vec4 tex = texture(uTexture, vTexCoord);
    vec4 a1 = )";
    source += std::string(c.arg0.glsl) + ";\n    vec4 a2 = vColor;\n    vec4 current = clamp(" + c.op0.glsl +
              ", 0.0, 1.0);\n    tex = texture(uTexture1, vTexCoord);\n    a1 = " + c.arg1.glsl +
              ";\n    a2 = current;\n    fragColor = vec4(clamp(" + c.op1.glsl + ", 0.0, 1.0).rgb, current.a);\n}\n";
    return source;
}

class FixedKeyScenario {
public:
    bool Create(IDirect3DDevice9* device)
    {
        m_device = device;
        m_textures[0] = TComRef<IDirect3DTexture9>::Adopt(CheckerTexture(device, 64));
        m_textures[1] = TComRef<IDirect3DTexture9>::Adopt(CheckerTexture(device, 64));
        std::vector<Vertex> vertices;
        AddQuad(vertices, 0xFF80C0FFu);
        std::copy(vertices.begin(), vertices.end(), m_quad);
        // The copy surface has kSmall x kSmall texels in system memory, the destination
        // ReadFirstPixel needs for GetRenderTargetData.
        return SUCCEEDED(device->CreateOffscreenPlainSurface(kSmall, kSmall, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                             m_copy.Put(), nullptr));
    }

    // Seconds from a new combination of stage states to its first pixel in memory.
    Cost DeviceRound()
    {
        // The state shared by every combination is set before the clock, so each measured
        // iteration changes only the four stage states, then draws and reads back.
        IDirect3DDevice9* d = m_device;
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80402010);
        for (DWORD stage = 0; stage < 2; ++stage) {
            d->SetTexture(stage, m_textures[stage].Get());
            d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        }
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        Finish(d);
        return MeasureDevice([&] {
                   for (int i = 0; i < kFirstPixelIterations; ++i) {
                       // m_next keeps counting across rounds, so each iteration sees a combination
                       // the device has not drawn before until 1024 are used, about 85 rounds of
                       // 12.
                       Combination c = CombinationAt(m_next++);
                       d->SetTextureStageState(0, D3DTSS_COLOROP, c.op0.op);
                       d->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg0.arg);
                       d->SetTextureStageState(1, D3DTSS_COLOROP, c.op1.op);
                       d->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg1.arg);
                       d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_quad, sizeof(Vertex));
                       ReadFirstPixel(d, m_copy.Get());
                   }
               })
            .Per(kFirstPixelIterations);
    }

private:
    IDirect3DDevice9* m_device = nullptr;
    TComRef<IDirect3DTexture9> m_textures[2];
    TComRef<IDirect3DSurface9> m_copy;
    Vertex m_quad[4];
    int m_next = 0;
};

// Raw OpenGL for the first-pixel scenarios: a small target, a quad and two textures.
class RawFirstPixel {
public:
    RawFirstPixel() : m_context(RawContext())
    {
        m_target = std::make_unique<RawTarget>(kSmall, kSmall);
        m_textures[0] = RawTexture(64);
        m_textures[1] = RawTexture(64);
        std::vector<Vertex> vertices;
        AddQuad(vertices, 0xFF80C0FFu);
        m_vao = RawVertexArray(vertices, m_buffer);
        // The vertex stage is compiled once and linked with every generated fragment stage in
        // FixedKeyRound.
        m_vertexShader = CompileShader(GL_VERTEX_SHADER, kRawVertexShader);
    }
    ~RawFirstPixel()
    {
        m_context->MakeCurrent();
        glDeleteShader(m_vertexShader);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteBuffers(1, &m_buffer);
        glDeleteTextures(2, m_textures);
        m_target.reset();
    }

    // Each iteration compiles and links a new program, draws, reads back and deletes it inside the
    // measured time: the raw path's whole cost for a new state key. m_next counts on its own,
    // starting at 0 like the device side's.
    Cost FixedKeyRound()
    {
        Bind();
        return MeasureRaw([&] {
                   for (int i = 0; i < kFirstPixelIterations; ++i) {
                       GLuint fs = CompileShader(GL_FRAGMENT_SHADER, RawStageShader(CombinationAt(m_next++)));
                       GLuint program = LinkProgram(m_vertexShader, fs);
                       DrawWith(program);
                       RawReadFirstPixel();
                       glDeleteProgram(program);
                       glDeleteShader(fs);
                   }
               })
            .Per(kFirstPixelIterations);
    }

    // next belongs to the caller and persists across rounds, so every iteration compiles a program
    // numbered differently from the rounds before.
    Cost ShaderPairRound(int& next, const std::function<std::string(int)>& vertex,
                         const std::function<std::string(int)>& pixel)
    {
        Bind();
        return MeasureRaw([&] {
                   for (int i = 0; i < kFirstPixelIterations; ++i, ++next) {
                       GLuint program = CompileProgram(vertex(next), pixel(next));
                       DrawWith(program);
                       RawReadFirstPixel();
                       glDeleteProgram(program);
                   }
               })
            .Per(kFirstPixelIterations);
    }

private:
    // Makes the context current, binds the small target, the quad and both textures on units 0 and
    // 1, and turns blending off. It then waits, so earlier work is outside the measurement.
    void Bind()
    {
        m_context->MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, m_target->framebuffer);
        glViewport(0, 0, kSmall, kSmall);
        glBindVertexArray(m_vao);
        for (int unit = 0; unit < 2; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, m_textures[unit]);
        }
        glDisable(GL_BLEND);
        glFinish();
    }
    void DrawWith(GLuint program)
    {
        // Locations are looked up per draw, inside the measured time. A uniform a program lacks,
        // such as uFactor in the shader-pair programs, returns -1, which glUniform ignores.
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "uTransform"), 1, GL_FALSE, kIdentity);
        glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
        glUniform1i(glGetUniformLocation(program, "uTexture1"), 1);
        glUniform4f(glGetUniformLocation(program, "uFactor"), 0.5f, 0.25f, 0.125f, 0.0625f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    std::unique_ptr<Platform::GL::GlContext> m_context;
    std::unique_ptr<RawTarget> m_target;
    GLuint m_textures[2] = {};
    GLuint m_vao = 0, m_buffer = 0, m_vertexShader = 0;
    int m_next = 0;
};

// A vertex shader that transforms by c0-c3 and passes colour and coordinates on, and a pixel shader that
// modulates the texture by the colour and adds a constant; each with its own constant so that no two
// iterations share code.
std::string AssemblyVertexShader(int n)
{
    // c8 holds n % 1000 in x, but the shader adds only c8.y, which is 0, so the number changes the
    // code without changing the picture. For example, n = 1234 writes 234.0.
    return "vs_2_0\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\ndef c8, " + std::to_string(n % 1000) +
           ".0, 0.0, 0.0, 0.0\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n"
           "mov oD0, v1\nadd oT0, v2, c8.y\n";
}
std::string AssemblyPixelShader(int n)
{
    // This mirrors the vertex shader: n sits in c8.y while only c8.x, which is 0, is added.
    return "ps_2_0\ndcl t0\ndcl v0\ndcl_2d s0\ndef c8, 0.0, " + std::to_string(n % 1000) +
           ".0, 0.0, 0.0\ntexld r0, t0, s0\nmul r0, r0, v0\nadd r0, r0, c8.x\nmov oC0, r0\n";
}
std::string RawPairVertexShader(int n)
{
    // The GLSL counterpart of AssemblyVertexShader, with the same unused number, so raw programs
    // differ from one another just as the device's do.
    return R"(#version 330 core
in vec3 aPosition;
in vec4 aColor;
in vec2 aTexCoord;
uniform mat4 uTransform;
out vec4 vColor;
out vec2 vTexCoord;
void main() {
    const vec4 c8 = vec4()" +
           std::to_string(n % 1000) + R"(.0, 0.0, 0.0, 0.0);
    gl_Position = uTransform * vec4(aPosition, 1.0);
    vColor = aColor;
    vTexCoord = aTexCoord + c8.y;
}
)";
}
std::string RawPairPixelShader(int n)
{
    return R"(#version 330 core
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    const vec4 c8 = vec4(0.0, )" +
           std::to_string(n % 1000) + R"(.0, 0.0, 0.0);
    fragColor = texture(uTexture, vTexCoord) * vColor + c8.x;
}
)";
}

class ShaderPairScenario {
public:
    bool Create(IDirect3DDevice9* device, int rounds)
    {
        m_device = device;
        // The device is borrowed. Texture creation is not checked here.
        m_texture = TComRef<IDirect3DTexture9>::Adopt(CheckerTexture(device, 64));
        std::vector<Vertex> vertices;
        AddQuad(vertices, 0xFF80C0FFu);
        std::copy(vertices.begin(), vertices.end(), m_quad);
        // Assembled ahead: a program carries its shaders compiled.
        for (int n = 0; n < rounds * kFirstPixelIterations; ++n) {
            // One pair per measured iteration across all rounds. Any empty assembly makes Create
            // fail.
            m_code.push_back({Assemble(AssemblyVertexShader(n)), Assemble(AssemblyPixelShader(n))});
            if (m_code.back().first.empty() || m_code.back().second.empty())
                return false;
        }
        return SUCCEEDED(device->CreateOffscreenPlainSurface(kSmall, kSmall, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                             m_copy.Put(), nullptr));
    }

    Cost DeviceRound()
    {
        IDirect3DDevice9* d = m_device;
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTexture(0, m_texture.Get());
        d->SetTexture(1, nullptr);
        // The identity matrix goes into c0-c3, which the dp4 lines read as the transform.
        d->SetVertexShaderConstantF(0, kIdentity, 4);
        Finish(d);
        return MeasureDevice([&] {
                   for (int i = 0; i < kFirstPixelIterations; ++i) {
                       // at() throws if DeviceRound runs more than the rounds given to Create,
                       // since only that many pairs were assembled.
                       auto& [vertexCode, pixelCode] = m_code.at(size_t(m_next++));
                       IDirect3DVertexShader9* vs = nullptr;
                       IDirect3DPixelShader9* ps = nullptr;
                       // Creating, binding, drawing, reading back, unbinding and releasing the
                       // pair all fall inside the measured time.
                       d->CreateVertexShader(vertexCode.data(), &vs);
                       d->CreatePixelShader(pixelCode.data(), &ps);
                       d->SetVertexShader(vs);
                       d->SetPixelShader(ps);
                       d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_quad, sizeof(Vertex));
                       ReadFirstPixel(d, m_copy.Get());
                       // The shaders are unbound before their release, so the device holds no
                       // shader set when the round ends.
                       d->SetVertexShader(nullptr);
                       d->SetPixelShader(nullptr);
                       vs->Release();
                       ps->Release();
                   }
               })
            .Per(kFirstPixelIterations);
    }

private:
    IDirect3DDevice9* m_device = nullptr;
    TComRef<IDirect3DTexture9> m_texture;
    TComRef<IDirect3DSurface9> m_copy;
    Vertex m_quad[4];
    std::vector<std::pair<std::vector<DWORD>, std::vector<DWORD>>> m_code;
    int m_next = 0;
};

// Frame rates (higher is better) or times (lower is better), as real time and as processor time.
void Report(const char* name, const Best& best, bool rates)
{
    // For rates, d and r are seconds per frame: d = 0.004 and r = 0.002 print 250 and 500 fps with
    // device/raw 0.5. For times, the ratio is d / r, so above 1 means the device is slower.
    auto line = [&](const char* clock, double d, double r) {
        if (rates)
            std::printf("%-12s %-9s device %8.2f fps   raw OpenGL %8.2f fps   device/raw %.3f\n", name, clock, 1.0 / d,
                        1.0 / r, r / d);
        else
            std::printf("%-12s %-9s device %8.2f ms    raw OpenGL %8.2f ms    device/raw %.3f\n", name, clock, d * 1e3,
                        r * 1e3, d / r);
    };
    // Reports wall time and whole-process time only; the per-thread time is not printed here.
    line("real", best.device.wall, best.raw.wall);
    line("processor", best.device.process, best.raw.process);
    std::fflush(stdout);
}

}  // namespace

void BlendedLayers(Setup& setup)
{
    // The device is made at the layer size and owned here. The inner block destroys both scenes
    // before this reference goes, since LayersScenario only borrows the device.
    TComRef<IDirect3DDevice9> device = Demo::CreateHeadlessDevice(setup.direct3d, kLayerWidth, kLayerHeight);
    if (device == nullptr) {
        std::fprintf(stderr, "layers: no headless device\n");
        return;
    }
    {
        LayersScenario layers;
        RawLayers raw;
        if (layers.Create(device.Get()))
            Report("layers",
                   BestOfRounds(
                       setup.Rounds(kRounds), false, [&] { return layers.DeviceRound(); }, [&] { return raw.Round(); }),
                   true);
        else
            std::fprintf(stderr, "layers: no texture or vertices\n");
    }
}

void FirstPixels(Setup& setup)
{
    // One small device and one raw scene serve both first-pixel scenarios. A fixed-key Create
    // failure is skipped silently.
    TComRef<IDirect3DDevice9> device = Demo::CreateHeadlessDevice(setup.direct3d, kSmall, kSmall);
    if (device == nullptr) {
        std::fprintf(stderr, "first pixel: no headless device\n");
        return;
    }
    // The round count is fixed once, so ShaderPairScenario::Create assembles exactly as many pairs
    // as BestOfRounds will consume.
    const int rounds = setup.Rounds(kRounds);
    RawFirstPixel raw;
    {
        FixedKeyScenario fixed;
        if (fixed.Create(device.Get()))
            Report("fixed key",
                   BestOfRounds(
                       rounds, false, [&] { return fixed.DeviceRound(); }, [&] { return raw.FixedKeyRound(); }),
                   false);
    }
    {
        ShaderPairScenario pair;
        // The raw side's shader-pair numbering starts at 0, as the device side's m_next does.
        int next = 0;
        if (pair.Create(device.Get(), rounds))
            Report("shader pair",
                   BestOfRounds(
                       rounds, false, [&] { return pair.DeviceRound(); },
                       [&] { return raw.ShaderPairRound(next, RawPairVertexShader, RawPairPixelShader); }),
                   false);
    }
}

}  // namespace Bench

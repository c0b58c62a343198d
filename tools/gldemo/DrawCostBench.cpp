// CPU per draw call: each scenario draws the same meshes with the same state changes twice in this
// process, once through Direct3D 9 calls on the headless OpenGL device and once as a hand-written OpenGL
// loop on a headless EGL context of the same kind, and prints the device's cost against the loop's: the
// calling thread's CPU time (the API's own work) and the whole process's (the rasteriser's threads too).
#include "BenchSupport.h"
#include "DemoScene.h"
#include "Platform/D3DX/D3DXMath.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Bench {

namespace {

// Per divides by the number of draws in millions, so each figure comes out in microseconds per
// draw. For example, 10000 draws taking 0.05 s of thread time give 0.05 / 0.01 = 5 us/draw.
void Compare(const Setup& setup, const char* name, const std::function<Cost()>& device,
             const std::function<Cost()>& raw)
{
    const Best best = BestOfRounds(setup.Rounds(25), true, device, raw);
    const Cost d = best.device.Per(setup.options.draws * 1e-6), r = best.raw.Per(setup.options.draws * 1e-6);
    // Each ratio is the device's cost over the raw loop's, so a value above 1 means the device
    // spends more CPU per draw than the hand-written loop.
    std::printf("%-20s thread %8.3f vs %8.3f us/draw = %.3fx   process %8.3f vs %8.3f us/draw = %.3fx\n", name,
                d.thread, r.thread, d.thread / r.thread, d.process, r.process, d.process / r.process);
    std::fflush(stdout);
}

// --- shared content -------------------------------------------------------------------------------------

constexpr int kGrid = 7;  // 7 x 7 quads: 64 vertices, 98 triangles
// 8 x 8 = 64 corner vertices, which fits easily in the 16-bit indices used by both sides.
constexpr int kGridVertices = (kGrid + 1) * (kGrid + 1);
// Two triangles per quad: 7 * 7 * 2 = 98, drawn as 294 indices.
constexpr int kGridTriangles = kGrid * kGrid * 2;
// Both sides render into a square target of this size: the device's headless back buffer and the
// raw framebuffer's attachments.
constexpr UINT kTarget = 256;

// 32 bytes per vertex. Position, normal and texture coordinates sit at offsets 0, 12 and 24, which
// the FVF below and RawScene's attribute pointers both rely on.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The FVF flags must describe the fields in Vertex's order (position, normal, one 2D coordinate
// set), or the device would read the buffer with the wrong stride or offsets.
constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Row by row from the top, the mesh spans -0.1..0.1 in x and y at z 0.5, with every normal facing
// -z. For example, x = 7 gives u = 1 and a position x of 0.1. v grows downwards, so row 0 has y =
// +0.1.
std::vector<Vertex> GridVertices()
{
    std::vector<Vertex> vertices;
    for (int y = 0; y <= kGrid; ++y)
        for (int x = 0; x <= kGrid; ++x) {
            const float u = float(x) / kGrid, v = float(y) / kGrid;
            vertices.push_back({(u - 0.5f) * 0.2f, (0.5f - v) * 0.2f, 0.5f, 0, 0, -1, u, v});
        }
    return vertices;
}

// Each quad's top-left index a has b to its right, c below it and d diagonally. The quad becomes
// triangles a-b-c and c-b-d. For example, the first quad is 0,1,8 and 8,1,9.
std::vector<uint16_t> GridIndices()
{
    std::vector<uint16_t> indices;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const uint16_t a = uint16_t(y * (kGrid + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kGrid + 1),
                           d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    return indices;
}

// The texture is 16 x 16 texels, with row (i / 16) plus column (i % 16) choosing the square. Even
// sums give the fixed dark grey and odd sums the given light colour, so neighbouring texels
// alternate.
std::vector<uint32_t> Checker(uint32_t light)
{
    std::vector<uint32_t> texels(16 * 16);
    for (int i = 0; i < 16 * 16; ++i)
        texels[size_t(i)] = ((i / 16 + i % 16) & 1) ? light : 0xFF404040u;
    return texels;
}

// Where draw number `draw` puts its mesh: one of 9 x 9 places across the target.
glm::mat4 WorldMatrix(unsigned draw)
{
    // glm is column-major, so column 3 holds the translation. Draw numbers walk a 9 x 9 grid from
    // -0.8 to 0.8 in steps of 0.2 and repeat every 81 draws. For example, draw 10 lands at (-0.6,
    // -0.6).
    glm::mat4 world(1.0f);
    world[3][0] = float(draw % 9) * 0.2f - 0.8f;
    world[3][1] = float(draw / 9 % 9) * 0.2f - 0.8f;
    return world;
}

// A plain copy of the 16 floats turns glm's columns into D3DMATRIX's rows. That transposition
// matches Direct3D's row-vector convention, so glm's translation column lands in _41.._43, where
// the device expects it.
D3DMATRIX ToD3D(const glm::mat4& m)
{
    D3DMATRIX result;
    std::memcpy(&result, glm::value_ptr(m), sizeof result);
    return result;
}

// A view and projection that keep the grid's places inside the target.
glm::mat4 ViewMatrix()
{
    // Pushes the mesh 1 along +z, so its z of 0.5 becomes 1.5 in view space, between the near
    // plane at 0.5 and the far plane at 10.
    glm::mat4 view(1.0f);
    view[3][2] = 1.0f;
    return view;
}

glm::mat4 ProjectionMatrix()
{
    // Direct3D's left-handed perspective (z 0..1 of w), 60 degrees wide, near 0.5, far 10.
    const float scale = 1.0f / std::tan(0.5236f), zn = 0.5f, zf = 10.0f;
    glm::mat4 p(0.0f);
    p[0][0] = scale;
    p[1][1] = scale;
    // With zn 0.5 and zf 10 this is 10 / 9.5, about 1.053. Together with the entry at [3][2],
    // about -0.526, a view depth of 1.5 maps to (1.5 * 1.053 - 0.526) / 1.5, about 0.70.
    p[2][2] = zf / (zf - zn);
    // Row 3 of column 2 copies view z into w, which gives the perspective divide.
    p[2][3] = 1.0f;
    p[3][2] = -zn * zf / (zf - zn);
    return p;
}

// --- the Direct3D 9 side --------------------------------------------------------------------------------

// A headless device with the grid, two textures and a light, ready to draw.
class LayerScene {
public:
    // Returns false only when no device is created. Buffers and textures go into the managed pool
    // and are filled through Lock/memcpy/Unlock. The stream source, indices, culling and blend
    // factors set here stay bound, so the per-draw lambdas only change world, texture and the
    // blend switch.
    bool Create(const Setup& setup)
    {
        m_draws = unsigned(setup.options.draws);
        m_device = Demo::CreateHeadlessDevice(setup.direct3d, kTarget, kTarget);
        if (m_device == nullptr)
            return false;
        const auto vertices = GridVertices();
        const auto indices = GridIndices();
        void* data = nullptr;
        m_device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kVertexFvf,
                                     D3DPOOL_MANAGED, m_vertices.Put(), nullptr);
        m_vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
        m_vertices->Unlock();
        m_device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                    m_indices.Put(), nullptr);
        m_indices->Lock(0, 0, &data, 0);
        std::memcpy(data, indices.data(), indices.size() * 2);
        m_indices->Unlock();
        const uint32_t colours[2] = {0xFFFFFFFFu, 0xFFFF8040u};
        for (int i = 0; i < 2; ++i) {
            m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_textures[i].Put(), nullptr);
            D3DLOCKED_RECT locked{};
            m_textures[i]->LockRect(0, &locked, nullptr, 0);
            const auto texels = Checker(colours[i]);
            for (int y = 0; y < 16; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[size_t(y) * 16], 64);
            m_textures[i]->UnlockRect(0);
        }
        m_device->SetStreamSource(0, m_vertices.Get(), 0, sizeof(Vertex));
        m_device->SetIndices(m_indices.Get());
        // Culling off keeps every triangle whatever winding each side's transforms leave it with.
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        return true;
    }

    IDirect3DDevice9* Device() const { return m_device.Get(); }
    // The low bit of the draw number picks the texture: even draws use the white checker and odd
    // draws the orange one.
    IDirect3DTexture9* Texture(unsigned draw) const { return m_textures[draw & 1].Get(); }

    // One measured frame: a clear and a checked draw (not counted), then the draws and waiting for them.
    Cost Frame(const std::function<void(unsigned)>& draw)
    {
        // The clear and the warm-up draws are issued and finished before MeasureDevice starts, so
        // queued work from them is not charged to the measured draws.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040u, 1.0f, 0);
        draw(0);
        // Repeats draw(0)'s mesh draw to check its HRESULT. A refusal is only reported; the frame
        // is still measured.
        if (FAILED(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kGridVertices, 0, kGridTriangles)))
            std::fprintf(stderr, "the device refuses the draws\n");
        Finish(m_device.Get());
        // Finish inside the measured lambda makes the time cover completion of all m_draws draws,
        // not just their submission.
        return MeasureDevice([&] {
            for (unsigned i = 0; i < m_draws; ++i)
                draw(i);
            Finish(m_device.Get());
        });
    }

private:
    unsigned m_draws = 0;
    // Declared first so that the device goes last.
    TComRef<IDirect3DDevice9> m_device;
    TComRef<IDirect3DVertexBuffer9> m_vertices;
    TComRef<IDirect3DIndexBuffer9> m_indices;
    TComRef<IDirect3DTexture9> m_textures[2];
};

// --- the raw OpenGL side --------------------------------------------------------------------------------

// A headless context with a 256 x 256 colour and depth framebuffer, the grid and two textures, bound the
// way a hand-written renderer would keep them: one vertex array object, texture unit 0.
class RawScene {
public:
    // The constructor makes no MakeCurrent call, so its GL calls go to whatever context is current
    // once RawContext() returns.
    explicit RawScene(const Setup& setup) : m_context(RawContext()), m_draws(unsigned(setup.options.draws))
    {
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kTarget, kTarget);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTarget, kTarget);
        // A combined depth-stencil attachment backs the depth test, matching the device's cleared
        // z-buffer.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        glViewport(0, 0, kTarget, kTarget);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // The blend factors are set once; per draw the raw loop only enables or disables blending,
        // as the device side only flips D3DRS_ALPHABLENDENABLE.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const auto vertices = GridVertices();
        const auto indices = GridIndices();
        glGenVertexArrays(1, &m_vao);
        // Binding the element buffer while this vertex array object is bound records it there, so
        // glDrawElements with a null offset later reads these indices.
        glBindVertexArray(m_vao);
        glGenBuffers(2, m_buffers);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        // Locations 0, 1 and 2 match the scenarios' layout(location) inputs. The offsets 0, 12 and
        // 24 match the Vertex fields.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(24));
        for (GLuint i = 0; i < 3; ++i)
            glEnableVertexAttribArray(i);
        const uint32_t colours[2] = {0xFFFFFFFFu, 0xFF4080FFu};  // the same colours in OpenGL's byte order
        glGenTextures(2, m_textures);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, Checker(colours[i]).data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }

    // Makes the context current first because the deletes act on the current context. m_context,
    // declared first, is destroyed only after this body.
    ~RawScene()
    {
        m_context->MakeCurrent();
        // A zero program name, as when UseProgram was never called, is ignored by glDeleteProgram.
        glDeleteProgram(m_program);
        glDeleteTextures(2, m_textures);
        glDeleteTextures(1, &m_colour);
        glDeleteRenderbuffers(1, &m_depth);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteBuffers(2, m_buffers);
        glDeleteVertexArrays(1, &m_vao);
    }

    // Makes the context current and the program the one drawn with; what follows sets its uniforms.
    void UseProgram(const char* vertexSource, const char* pixelSource)
    {
        // The compiled program stays bound on return. The scenario's following glUniform calls
        // rely on that, since glUniform writes to the current program. uSampler is pointed at unit
        // 0, where Texture()'s binds go.
        m_context->MakeCurrent();
        const GLuint program = CompileProgram(vertexSource, pixelSource);
        m_program = program;
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uSampler"), 0);
    }
    GLuint Program() const { return m_program; }
    GLuint Texture(unsigned draw) const { return m_textures[draw & 1]; }

    // Makes this scene's context current before clearing, so the clear and draws reach its
    // framebuffer whatever context ran before. The clear colour is the device's 0xFF203040 taken
    // as bytes / 256.
    Cost Frame(const std::function<void(unsigned)>& draw)
    {
        m_context->MakeCurrent();
        glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Waits for the clear before the clock starts, as the device side's Finish does.
        glFinish();
        return MeasureRaw([&] {
            for (unsigned i = 0; i < m_draws; ++i)
                draw(i);
            glFinish();
        });
    }

private:
    std::unique_ptr<Platform::GL::GlContext> m_context;
    unsigned m_draws = 0;
    GLuint m_framebuffer = 0, m_colour = 0, m_depth = 0, m_vao = 0, m_buffers[2] = {}, m_textures[2] = {};
    GLuint m_program = 0;
};

// --- scenarios ------------------------------------------------------------------------------------------

// Fixed-function drawing: per draw a new world matrix, the other of two textures and alpha blending
// switched, then a 98-triangle indexed mesh, lit by one directional light.
void FixedFunctionDraws(const Setup& setup)
{
    // The device scene is built first; if it fails, no raw context is created.
    LayerScene layer;
    if (!layer.Create(setup)) {
        std::fprintf(stderr, "fixed function: no device\n");
        return;
    }
    RawScene raw(setup);
    IDirect3DDevice9* device = layer.Device();
    // View and projection are set once. Per draw only the world matrix changes, as on the raw side
    // where they are folded into uniforms.
    const D3DMATRIX view = ToD3D(ViewMatrix()), projection = ToD3D(ProjectionMatrix());
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    SetWhiteLighting(device);
    // The ambient 0x20 bytes equal the raw side's uAmbient of 0.125.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
    device->SetFVF(kVertexFvf);
    auto layerDraw = [&](unsigned draw) {
        const D3DMATRIX world = ToD3D(WorldMatrix(draw));
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTexture(0, layer.Texture(draw));
        // (draw >> 1) & 1 flips every second draw: draws 0 and 1 unblended, 2 and 3 blended, and
        // so on. The texture, by contrast, changes on every draw.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw >> 1) & 1);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kGridVertices, 0, kGridTriangles);
    };

    raw.UseProgram(R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uWorldView;
uniform mat3 uNormalMatrix;
uniform mat4 uProjection;
uniform vec3 uLightDirection;
uniform vec4 uLightDiffuse;
uniform vec4 uMatDiffuse;
uniform vec4 uAmbient;
out vec4 vDiffuse;
out vec2 vTexCoord;
void main()
{
    vec4 position = uWorldView * vec4(aPosition, 1.0);
    gl_Position = uProjection * position;
    gl_Position.y = -gl_Position.y;
    vec3 normal = normalize(uNormalMatrix * aNormal);
    vDiffuse = clamp(uAmbient + uMatDiffuse * uLightDiffuse * max(dot(normal, -uLightDirection), 0.0), 0.0, 1.0);
    vTexCoord = aTexCoord;
})",
                   kRawTexturedPixelShader);
    const GLuint program = raw.Program();
    const glm::mat4 rawView = ViewMatrix();
    // GL_FALSE works because glm stores matrices column-major, as GLSL expects.
    glUniformMatrix4fv(glGetUniformLocation(program, "uProjection"), 1, GL_FALSE, glm::value_ptr(ProjectionMatrix()));
    // The light points along +z and the normals along -z, so dot(normal, -light) is 1. The vertex
    // colour is then clamp(0.125 + 1) = 1.
    glUniform3f(glGetUniformLocation(program, "uLightDirection"), 0, 0, 1);
    glUniform4f(glGetUniformLocation(program, "uLightDiffuse"), 1, 1, 1, 1);
    glUniform4f(glGetUniformLocation(program, "uMatDiffuse"), 1, 1, 1, 1);
    glUniform4f(glGetUniformLocation(program, "uAmbient"), 0.125f, 0.125f, 0.125f, 0.125f);
    // Uniform locations are looked up once, outside the measured loop, so each draw pays only for
    // the glUniform calls.
    const GLint worldView = glGetUniformLocation(program, "uWorldView");
    const GLint normalMatrix = glGetUniformLocation(program, "uNormalMatrix");
    auto rawDraw = [&](unsigned draw) {
        const glm::mat4 modelView = rawView * WorldMatrix(draw);
        // Both matrices only translate, so this comes out as the identity here. It is still
        // computed and uploaded on every draw.
        const glm::mat3 normal = glm::inverseTranspose(glm::mat3(modelView));
        glUniformMatrix4fv(worldView, 1, GL_FALSE, glm::value_ptr(modelView));
        glUniformMatrix3fv(normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
        glBindTexture(GL_TEXTURE_2D, raw.Texture(draw));
        if ((draw >> 1) & 1)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        // Draws 98 * 3 = 294 indices from offset 0 of the element buffer held by the bound vertex
        // array object.
        glDrawElements(GL_TRIANGLES, kGridTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
    };
    Compare(
        setup, "fixed-function draw", [&] { return layer.Frame(layerDraw); }, [&] { return raw.Frame(rawDraw); });
}

// Shader drawing: per draw the world-view-projection matrix in four constants, the other of two textures
// and alpha blending switched, then the same mesh through a vs_2_0 / ps_2_0 pair.
void ShaderDraws(const Setup& setup)
{
    // c0-c3 hold the world-view-projection rows, and c4, c5 and c6 the light direction, diffuse
    // colour and ambient loaded below. dp3 against the direction, negated and clamped at 0 by
    // c10.x, scales the diffuse before the ambient is added.
    const std::vector<DWORD> vertexCode = Assemble(R"(vs_2_0
def c10, 0, 0, 0, 1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
dp3 r0.x, v1, c4
max r0.x, -r0.x, c10.x
mad oD0, c5, r0.x, c6
mov oT0, v2
)");
    // Multiplies the sampled texel by the interpolated vertex colour.
    const std::vector<DWORD> pixelCode = Assemble(R"(ps_2_0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, v0
mov oC0, r0
)");
    LayerScene layer;
    // An empty vector from Assemble counts as failure, as does no device. Either ends the scenario
    // before a raw context is made.
    if (vertexCode.empty() || pixelCode.empty() || !layer.Create(setup)) {
        std::fprintf(stderr, "shaders: no shaders or device\n");
        return;
    }
    RawScene raw(setup);
    IDirect3DDevice9* device = layer.Device();
    TComRef<IDirect3DVertexShader9> vertexShader;
    TComRef<IDirect3DPixelShader9> pixelShader;
    device->CreateVertexShader(vertexCode.data(), vertexShader.Put());
    device->CreatePixelShader(pixelCode.data(), pixelShader.Put());
    device->SetVertexShader(vertexShader.Get());
    device->SetPixelShader(pixelShader.Get());
    device->SetFVF(kVertexFvf);
    // The same three rows feed c4-c6 on the device and uLight[0..2] on the raw side, so both light
    // the mesh alike.
    const float lighting[3][4] = {{0, 0, 1, 0}, {1, 1, 1, 1}, {0.125f, 0.125f, 0.125f, 0.125f}};
    device->SetVertexShaderConstantF(4, &lighting[0][0], 3);
    const glm::mat4 viewProjection = ProjectionMatrix() * ViewMatrix();
    auto layerDraw = [&](unsigned draw) {
        // Shaders read the rows of the transposed matrix.
        const glm::mat4 rows = glm::transpose(viewProjection * WorldMatrix(draw));
        // value_ptr of the transposed matrix lays out the product's rows one after another, so c0
        // receives row 0 as m4x4 expects.
        device->SetVertexShaderConstantF(0, glm::value_ptr(rows), 4);
        device->SetTexture(0, layer.Texture(draw));
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw >> 1) & 1);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kGridVertices, 0, kGridTriangles);
    };

    raw.UseProgram(R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uWorldViewProjection;
uniform vec4 uLight[3];
out vec4 vDiffuse;
out vec2 vTexCoord;
void main()
{
    gl_Position = uWorldViewProjection * vec4(aPosition, 1.0);
    gl_Position.y = -gl_Position.y;
    vDiffuse = uLight[1] * max(-dot(aNormal, uLight[0].xyz), 0.0) + uLight[2];
    vTexCoord = aTexCoord;
})",
                   kRawTexturedPixelShader);
    const GLuint program = raw.Program();
    glUniform4fv(glGetUniformLocation(program, "uLight"), 3, &lighting[0][0]);
    const GLint matrix = glGetUniformLocation(program, "uWorldViewProjection");
    auto rawDraw = [&](unsigned draw) {
        const glm::mat4 worldViewProjection = viewProjection * WorldMatrix(draw);
        // The raw side uploads the same product untransposed, since GLSL takes glm's column-major
        // layout directly.
        glUniformMatrix4fv(matrix, 1, GL_FALSE, glm::value_ptr(worldViewProjection));
        glBindTexture(GL_TEXTURE_2D, raw.Texture(draw));
        if ((draw >> 1) & 1)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glDrawElements(GL_TRIANGLES, kGridTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
    };
    Compare(
        setup, "shader draw", [&] { return layer.Frame(layerDraw); }, [&] { return raw.Frame(rawDraw); });
    // Unbinds the shaders once both sides are measured, leaving the device without shaders while
    // the local shader references are released at the end of scope.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// name is what the command line's scenario list is matched against, and run builds and compares
// both sides.
struct Scenario {
    const char* name;
    void (*run)(const Setup&);
};

const Scenario kScenarios[] = {
    {"fixed-function", FixedFunctionDraws},
    {"shaders", ShaderDraws},
};

}  // namespace

void DrawCosts(Setup& setup, const std::vector<std::string>& scenarios)
{
    std::printf("CPU per draw, device vs raw OpenGL, best of %d rounds of %d draws\n", setup.Rounds(25),
                setup.options.draws);
    // An empty list runs every scenario. Otherwise only names equal to a listed string run, and
    // unknown names simply match nothing.
    for (const Scenario& scenario : kScenarios)
        if (scenarios.empty() || std::find(scenarios.begin(), scenarios.end(), scenario.name) != scenarios.end())
            scenario.run(setup);
}

}  // namespace Bench

#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/D3D9/D3D9Primitives.h"
#include "Platform/D3DX/GlmBridge.h"
#include "Platform/OpenGL/GlChecks.h"
#include "Platform/OpenGL/GlProgram.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Win32/ResultCodes.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Platform::GL {

bool operator==(const FixedVertexKey& a, const FixedVertexKey& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool operator==(const FixedPixelKey& a, const FixedPixelKey& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A program never sent a constant file.
constexpr uint64_t kNeverSent = ~0ull;

// One register file of shader constants as a program declares it.
struct GlConstantUniform {
    GLint location = -1;
    UINT registers = 0;          // the array's active elements
    bool ranged = false;         // elements have consecutive locations, so a range can be sent alone
    uint64_t sent = kNeverSent;  // the last change of the file the program has
};

struct GlProgramEntry {
    GLuint program = 0;
    uint64_t versions[16] = {};
    bool fixedVertex = false;
    bool fixedPixel = false;
    // Fixed-function vertex uniforms, with the active elements of the arrays.
    GLint worldView = -1, normalMatrix = -1, projection = -1, textureMatrix = -1, screenToClip = -1, pixelOffset = -1,
          clipPlane = -1;
    UINT worldViewCount = 0, normalCount = 0, textureMatrixCount = 0;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, globalAmbient = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1, fogParams = -1;
    // Fixed-function pixel uniforms.
    GLint textureFactor = -1, stageConstant = -1, bumpMatrix = -1, bumpLuminance = -1, fogColor = -1, alphaRef = -1,
          fogFromDepth = -1;
    // Shader program uniforms for what Direct3D applies around the shaders.
    GLint clipPlaneClip = -1;
    // Points, in every program.
    GLint pointSize = -1, pointScale = -1;
    // Replacement shader constants, by the renderer's constant file index.
    GlConstantUniform constants[6];
    // The GL location that feeds each vertex input slot (AttributeLocation), -1 for a slot the program
    // does not read.
    GLint attributes[kAttrCount] = {};
};

namespace {

constexpr size_t kStreamBufferSize = 8u << 20;
constexpr size_t kStreamIndexBufferSize = 2u << 20;
// In pixels: above the rasteriser's snapping step (1/256 pixel), far below a filter weight that shows.

using D3DXGlm::ToGlm;

// The constant files' uniform arrays, by the renderer's constant file index.
constexpr const char* kConstantNames[6] = {"vc", "vi", "vb", "pc", "pi", "pb"};

// The active elements of each uniform of a program, arrays by their name without "[0]".
std::unordered_map<std::string, UINT> ActiveSizes(GLuint program)
{
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::vector<char> name(size_t(std::max(longest, 1)) + 1);
    std::unordered_map<std::string, UINT> sizes;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
        std::string text(name.data(), size_t(length));
        if (text.size() > 3 && text.compare(text.size() - 3, 3, "[0]") == 0)
            text.resize(text.size() - 3);
        sizes[text] = UINT(std::max(size, 0));
    }
    return sizes;
}

UINT ActiveSize(const std::unordered_map<std::string, UINT>& sizes, const char* name, UINT limit)
{
    auto it = sizes.find(name);
    return it == sizes.end() ? 0 : std::min(it->second, limit);
}

GlConstantUniform ConstantUniform(GLuint program, const std::unordered_map<std::string, UINT>& sizes, const char* name)
{
    GlConstantUniform uniform;
    uniform.registers = ActiveSize(sizes, name, 256);
    uniform.location = uniform.registers > 0 ? glGetUniformLocation(program, name) : -1;
    if (uniform.location < 0)
        return GlConstantUniform{};
    // Locations of array elements are consecutive in practice, but OpenGL does not promise it.
    const std::string last = std::string(name) + "[" + std::to_string(uniform.registers - 1) + "]";
    uniform.ranged = glGetUniformLocation(program, last.c_str()) == uniform.location + GLint(uniform.registers) - 1;
    return uniform;
}

// A singular matrix gives the identity, so that a degenerate world matrix leaves normals as they are.
glm::mat4 InverseOrIdentity(const glm::mat4& matrix)
{
    if (std::fabs(glm::determinant(matrix)) < 1e-30f)
        return glm::mat4(1.0f);
    return glm::inverse(matrix);
}

void ColorToFloats(D3DCOLOR color, float out[4])
{
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    out[3] = float(color >> 24) / 255.0f;
}

GLenum BlendFactor(DWORD blend, bool forAlpha)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return forAlpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return forAlpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return forAlpha ? GL_DST_ALPHA : GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return forAlpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return forAlpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return forAlpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

GLenum BlendEquation(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum StencilOp(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum AddressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

struct AttributeFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

bool DeclTypeFormat(uint8_t type, AttributeFormat& format)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        format = {1, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT2:
        format = {2, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT3:
        format = {3, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT4:
        format = {4, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_D3DCOLOR:
        format = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
        return true;
    case D3DDECLTYPE_UBYTE4:
        format = {4, GL_UNSIGNED_BYTE, GL_FALSE};
        return true;
    case D3DDECLTYPE_SHORT2:
        format = {2, GL_SHORT, GL_FALSE};
        return true;
    case D3DDECLTYPE_SHORT4:
        format = {4, GL_SHORT, GL_FALSE};
        return true;
    case D3DDECLTYPE_UBYTE4N:
        format = {4, GL_UNSIGNED_BYTE, GL_TRUE};
        return true;
    case D3DDECLTYPE_SHORT2N:
        format = {2, GL_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_SHORT4N:
        format = {4, GL_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_USHORT2N:
        format = {2, GL_UNSIGNED_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_USHORT4N:
        format = {4, GL_UNSIGNED_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        format = {2, GL_HALF_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        format = {4, GL_HALF_FLOAT, GL_FALSE};
        return true;
    default:
        return false;
    }
}

int DeclTypeComponents(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
        return 2;
    case D3DDECLTYPE_FLOAT3:
        return 3;
    default:
        return 4;
    }
}

void FinishLayout(GlVertexLayout& layout)
{
    for (const GlVertexElement& e : layout.elements) {
        if (e.usage == D3DDECLUSAGE_POSITIONT)
            layout.pretransformed = true;
        if (e.usage == D3DDECLUSAGE_NORMAL && e.usageIndex == 0)
            layout.hasNormal = true;
        if (e.usage == D3DDECLUSAGE_COLOR && e.usageIndex == 0)
            layout.hasColor0 = true;
        if (e.usage == D3DDECLUSAGE_COLOR && e.usageIndex == 1)
            layout.hasColor1 = true;
        if (e.usage == D3DDECLUSAGE_PSIZE && e.usageIndex == 0)
            layout.hasPointSize = true;
        if (e.usage == D3DDECLUSAGE_BLENDWEIGHT && e.usageIndex == 0)
            layout.blendWeights = uint8_t(DeclTypeComponents(e.type));
        if (e.usage == D3DDECLUSAGE_TEXCOORD && e.usageIndex < 8)
            layout.texSizes[e.usageIndex] = uint8_t(DeclTypeComponents(e.type));
    }
}

}  // namespace

GlVertexLayout LayoutFromFvf(DWORD fvf)
{
    GlVertexLayout layout;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        layout.elements.push_back({0, offset, type, usage, index});
        offset = uint16_t(offset + bytes);
    };
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    int betas = 0;
    switch (position) {
    case D3DFVF_XYZ:
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        break;
    case D3DFVF_XYZRHW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
        break;
    case D3DFVF_XYZW:
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
        break;
    case D3DFVF_XYZB1:
        betas = 1;
        break;
    case D3DFVF_XYZB2:
        betas = 2;
        break;
    case D3DFVF_XYZB3:
        betas = 3;
        break;
    case D3DFVF_XYZB4:
        betas = 4;
        break;
    case D3DFVF_XYZB5:
        betas = 5;
        break;
    default:
        return layout;
    }
    if (betas > 0) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        int weights = lastIsIndices ? betas - 1 : betas;
        if (weights > 0)
            add(uint8_t(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0,
                uint16_t(weights * 4));
        if (lastIsIndices)
            add((fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES,
                0, 4);
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    int texCount = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < std::min(texCount, 8); ++i) {
        int sizeCode = int((fvf >> (16 + i * 2)) & 3);
        int components = sizeCode == D3DFVF_TEXTUREFORMAT1   ? 1
                         : sizeCode == D3DFVF_TEXTUREFORMAT3 ? 3
                         : sizeCode == D3DFVF_TEXTUREFORMAT4 ? 4
                                                             : 2;
        add(uint8_t(D3DDECLTYPE_FLOAT1 + components - 1), D3DDECLUSAGE_TEXCOORD, uint8_t(i), uint16_t(components * 4));
    }
    FinishLayout(layout);
    return layout;
}

UINT DeclTypeSize(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return 4;
    case D3DDECLTYPE_FLOAT2:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    default:
        return 4;
    }
}

GlVertexLayout LayoutFromElements(const D3DVERTEXELEMENT9* elements)
{
    GlVertexLayout layout;
    for (const D3DVERTEXELEMENT9* e = elements; e != nullptr && e->Stream != 0xFF; ++e) {
        if (e->Type == D3DDECLTYPE_UNUSED)
            continue;
        layout.elements.push_back({uint8_t(e->Stream), e->Offset, e->Type, e->Usage, e->UsageIndex});
    }
    FinishLayout(layout);
    return layout;
}

GlRenderer::GlRenderer()
{
    ResetStates();
}

GlRenderer::~GlRenderer()
{
    Shutdown();
}

void GlRenderer::Shutdown()
{
    if (m_vao == 0)
        return;
    for (auto& [key, shader] : m_fixedVertexShaders)
        glDeleteShader(shader);
    for (auto& [key, shader] : m_fixedPixelShaders)
        glDeleteShader(shader);
    for (auto& [key, entry] : m_programs)
        glDeleteProgram(entry->program);
    for (auto& [key, shader] : m_shaderVariants)
        glDeleteShader(shader);
    for (auto& [key, shared] : m_sharedShaders)
        glDeleteShader(shared.shader);
    glDeleteSamplers(kPixelSamplerCount, m_samplers);
    GLuint framebuffers[] = {m_drawFramebuffer, m_readFramebuffer, m_blitFramebuffer};
    glDeleteFramebuffers(3, framebuffers);
    GLuint buffers[] = {m_streamBuffer, m_streamIndexBuffer};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &m_vao);
    m_vao = 0;
    m_fixedVertexShaders.clear();
    m_fixedPixelShaders.clear();
    m_programs.clear();
    m_shaderVariants.clear();
    m_sharedShaders.clear();
    m_deferredCopies.clear();
    m_currentProgram = nullptr;
}

bool GlRenderer::Initialize(std::string& error)
{
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is required";
        return false;
    }
    if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45) {
        error = "GL_ARB_clip_control is required";
        return false;
    }
    EnableDebugOutput();
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenFramebuffers(1, &m_drawFramebuffer);
    glGenFramebuffers(1, &m_readFramebuffer);
    glGenFramebuffers(1, &m_blitFramebuffer);
    glGenSamplers(kPixelSamplerCount, m_samplers);
    for (GLuint unit = 0; unit < kPixelSamplerCount; ++unit)
        glBindSampler(unit, m_samplers[unit]);
    glGenBuffers(1, &m_streamBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
    m_arrayBuffer = m_streamBuffer;
    glBufferData(GL_ARRAY_BUFFER, kStreamBufferSize, nullptr, GL_STREAM_DRAW);
    glGenBuffers(1, &m_streamIndexBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_streamIndexBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, kStreamIndexBufferSize, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex's colour
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Sprite coordinates start at the top, which is the bottom of OpenGL's window here.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // A new context and vertex array object: nothing of the raster states or attributes is known yet.
    m_gl.Invalidate();
    m_elementBuffer = 0;
    m_enabledAttributes = 0;
    m_inputFromStreams = false;
    m_dirty = ~0u;
    m_samplerDirty = 0xFFFF;
    return true;
}

void GlRenderer::ResetStates()
{
    // The device sets D3DRS_ZENABLE itself, by whether it has an automatic depth buffer.
    FillDefaultRenderStates(m_renderStates, true);
    for (int s = 0; s < kStageCount; ++s)
        FillDefaultStageStates(UINT(s), m_stageStates[s]);
    for (auto& sampler : m_samplerStates)
        FillDefaultSamplerStates(sampler);
    m_view = m_projection = IdentityMatrix();
    for (UINT i = 0; i < kBlendMatrixCount; ++i) {
        m_world[i] = IdentityMatrix();
        ++m_worldVersions[i];
    }
    for (auto& m : m_texture)
        m = IdentityMatrix();
    m_material = D3DMATERIAL9{};
    m_lights.clear();
    m_enabledLights.clear();
    std::memset(m_clipPlanes, 0, sizeof m_clipPlanes);
    m_dirty = ~0u;
    m_samplerDirty = 0xFFFF;
    for (uint64_t& version : m_versions)
        ++version;
}

// --- states ---------------------------------------------------------------------------------------------

void GlRenderer::SetRenderState(DWORD state, DWORD value)
{
    if (state >= kRenderStateCount || m_renderStates[state] == value)
        return;
    m_renderStates[state] = value;
    switch (state) {
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_VERTEXBLEND:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_FOGVERTEXMODE:
        m_dirty |= kDirtyVertexKey;
        break;
    case D3DRS_SHADEMODE:
    case D3DRS_SPECULARENABLE:
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        break;
    // The fixed pipeline's keys and the shaders' variants depend on these.
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        Touch(kGroupPixel);
        break;
    case D3DRS_CLIPPLANEENABLE:
        m_dirty |= kDirtyVertexKey | kDirtyRasterizer;
        Touch(kGroupClipPlanes);
        break;
    case D3DRS_POINTSCALEENABLE:
        m_dirty |= kDirtyVertexKey;
        break;
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
        Touch(kGroupPoints);
        break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
        m_dirty |= kDirtyPixelKey;
        Touch(kGroupPixel);
        break;
    case D3DRS_ALPHAREF:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
        Touch(kGroupPixel);
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        Touch(kGroupLighting);
        Touch(kGroupPixel);
        break;
    case D3DRS_AMBIENT:
        Touch(kGroupLighting);
        break;
    default:
        m_dirty |= RasterDirtyBit(state);
        break;
    }
}

uint32_t GlRenderer::RasterDirtyBit(DWORD state)
{
    switch (state) {
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_BLENDFACTOR:
    case D3DRS_COLORWRITEENABLE:
        return kDirtyBlend;
    case D3DRS_ZENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC:
        return kDirtyDepthStencil;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_SCISSORTESTENABLE:
        return kDirtyRasterizer;
    default:
        return 0;
    }
}

void GlRenderer::SetTextureStageState(DWORD stage, DWORD type, DWORD value)
{
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount || m_stageStates[stage][type] == value)
        return;
    m_stageStates[stage][type] = value;
    switch (type) {
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
    case D3DTSS_CONSTANT:
        Touch(kGroupPixel);
        break;
    case D3DTSS_TEXCOORDINDEX:
        m_dirty |= kDirtyVertexKey;
        break;
    default:
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        break;
    }
}

DWORD GlRenderer::GetTextureStageState(DWORD stage, DWORD type) const
{
    return stage < kTextureStageCount && type < kTextureStageStateCount ? m_stageStates[stage][type] : 0;
}

void GlRenderer::SetSamplerState(DWORD sampler, DWORD type, DWORD value)
{
    if (sampler >= kPixelSamplerCount || type >= kSamplerStateCount || m_samplerStates[sampler][type] == value)
        return;
    m_samplerStates[sampler][type] = value;
    m_samplerDirty |= 1u << sampler;
}

DWORD GlRenderer::GetSamplerState(DWORD sampler, DWORD type) const
{
    return sampler < kPixelSamplerCount && type < kSamplerStateCount ? m_samplerStates[sampler][type] : 0;
}

void GlRenderer::SetTransform(DWORD type, const D3DMATRIX& matrix)
{
    if (type == D3DTS_VIEW) {
        m_view = matrix;
        Touch(kGroupView);
        Touch(kGroupLighting);
    } else if (type == D3DTS_PROJECTION) {
        m_projection = matrix;
        Touch(kGroupProjection);
    } else if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) {
        m_texture[type - D3DTS_TEXTURE0] = matrix;
        Touch(kGroupTextureMatrices);
    } else if (type >= 256 && type < 260) {
        m_world[type - 256] = matrix;
        ++m_worldVersions[type - 256];
        Touch(kGroupWorld);
    } else {
        m_spare = matrix;
    }
}

const D3DMATRIX& GlRenderer::GetTransform(DWORD type) const
{
    if (type == D3DTS_VIEW)
        return m_view;
    if (type == D3DTS_PROJECTION)
        return m_projection;
    if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7)
        return m_texture[type - D3DTS_TEXTURE0];
    if (type >= 256 && type < 260)
        return m_world[type - 256];
    return m_spare;
}

void GlRenderer::SetMaterial(const D3DMATERIAL9& material)
{
    m_material = material;
    Touch(kGroupLighting);
}

void GlRenderer::SetLight(DWORD index, const D3DLIGHT9& light)
{
    m_lights[index] = light;
    Touch(kGroupLighting);
    m_dirty |= kDirtyVertexKey;
}

bool GlRenderer::GetLight(DWORD index, D3DLIGHT9& light) const
{
    auto it = m_lights.find(index);
    if (it == m_lights.end())
        return false;
    light = it->second;
    return true;
}

void GlRenderer::LightEnable(DWORD index, bool enable)
{
    // Enabling a light that was never set uses Direct3D's default light.
    if (m_lights.find(index) == m_lights.end())
        m_lights[index] = DefaultLight();
    auto it = std::find(m_enabledLights.begin(), m_enabledLights.end(), index);
    if (enable && it == m_enabledLights.end())
        m_enabledLights.push_back(index);
    if (!enable && it != m_enabledLights.end())
        m_enabledLights.erase(it);
    Touch(kGroupLighting);
    m_dirty |= kDirtyVertexKey;
}

bool GlRenderer::IsLightEnabled(DWORD index) const
{
    return std::find(m_enabledLights.begin(), m_enabledLights.end(), index) != m_enabledLights.end();
}

void GlRenderer::SetClipPlane(DWORD index, const float plane[4])
{
    if (index >= kClipPlaneCount)
        return;
    std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
    Touch(kGroupClipPlanes);
}

void GlRenderer::GetClipPlane(DWORD index, float plane[4]) const
{
    if (index < kClipPlaneCount)
        std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
}

void GlRenderer::SetViewport(const D3DVIEWPORT9& viewport)
{
    m_viewport = viewport;
    m_dirty |= kDirtyViewport;
    Touch(kGroupViewport);
    Touch(kGroupPoints);  // sizes are relative to its height
}

void GlRenderer::SetScissorRect(const RECT& rect)
{
    m_scissor = rect;
    m_dirty |= kDirtyRasterizer;
}

// --- bindings -------------------------------------------------------------------------------------------

void GlRenderer::SetRenderTarget(DWORD index, const GlImage& image)
{
    if (index >= kRenderTargetCount)
        return;
    m_colorTargets[index] = image;
    m_dirty |= kDirtyTargets;
}

void GlRenderer::SetDepthStencil(const GlImage& image)
{
    m_depthStencil = image;
    m_dirty |= kDirtyTargets;
}

void GlRenderer::SetTexture(DWORD stage, GLuint texture, TextureType type, bool wideRange)
{
    if (stage >= kPixelSamplerCount)
        return;
    if (stage < kStageCount) {
        uint8_t wide = wideRange ? uint8_t(m_wideTextures | (1u << stage)) : uint8_t(m_wideTextures & ~(1u << stage));
        if (m_textureTypes[stage] != type || m_wideTextures != wide)
            m_dirty |= kDirtyPixelKey;
        m_wideTextures = wide;
    }
    m_textures[stage] = texture;
    m_textureTypes[stage] = type;
    glActiveTexture(GL_TEXTURE0 + stage);
    GLenum target = type == kTextureCube ? GL_TEXTURE_CUBE_MAP : type == kTextureVolume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    if (texture != 0)
        glBindTexture(target, texture);
}

void GlRenderer::SetStreamSource(UINT stream, GLuint buffer, UINT offset, UINT stride)
{
    if (stream >= kStreamCount)
        return;
    m_streams[stream] = {buffer, offset, stride};
    m_dirty |= kDirtyVertexInput;
}

void GlRenderer::SetIndices(GLuint buffer, bool index32)
{
    m_indexBuffer = buffer;
    m_index32 = index32;
}

void GlRenderer::SetVertexLayout(const GlVertexLayout* layout)
{
    if (m_layout == layout)
        return;
    m_layout = layout;
    m_dirty |= kDirtyVertexInput;
    // No draw happens without a layout; the next one is compared with the last one set.
    if (layout == nullptr)
        return;
    LayoutTraits traits{layout->pretransformed, layout->hasNormal,    layout->hasColor0,
                        layout->hasColor1,      layout->hasPointSize, layout->blendWeights};
    std::copy(std::begin(layout->texSizes), std::end(layout->texSizes), traits.texSizes);
    if (m_hasKeyTraits && traits == m_keyTraits)
        return;
    if (!m_hasKeyTraits || traits.pretransformed != m_keyTraits.pretransformed)
        Touch(kGroupProjection);  // the table fog's depth source depends on it
    m_dirty |= kDirtyVertexKey;
    m_keyTraits = traits;
    m_hasKeyTraits = true;
}

void GlRenderer::SetVertexShader(const GlShaderStage* shader)
{
    if (m_vertexShader == shader)
        return;
    m_vertexShader = shader;
    m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
}

void GlRenderer::SetPixelShader(const GlShaderStage* shader)
{
    if (m_pixelShader == shader)
        return;
    m_pixelShader = shader;
    m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
}

const void* GlRenderer::Registers(const GlConstantFile& file) const
{
    switch (file.type) {
    case GlConstantType::Float:
        return file.pixel ? &m_pixelConstants[0][0] : &m_vertexConstants[0][0];
    case GlConstantType::Int:
        return file.pixel ? &m_pixelConstantsI[0][0] : &m_vertexConstantsI[0][0];
    default:
        return file.pixel ? m_pixelConstantsB : m_vertexConstantsB;
    }
}

template <class T>
void GlRenderer::SetShaderConstants(const GlConstantFile& file, UINT start, const T* data, UINT count)
{
    if (start >= file.registers)
        return;
    count = std::min(count, file.registers - start);
    T* registers = static_cast<T*>(const_cast<void*>(Registers(file)));
    std::memcpy(registers + size_t(start) * file.width, data, size_t(count) * file.width * sizeof(T));
    m_constantChanges[ConstantFileIndex(file)].Record(start, count);
}

void GlRenderer::ConstantChanges::Record(UINT start, UINT count)
{
    ++serial;
    first[serial % kLogSize] = uint16_t(start);
    end[serial % kLogSize] = uint16_t(start + count);
}

template <class T>
void GlRenderer::GetShaderConstants(const GlConstantFile& file, UINT start, T* data, UINT count) const
{
    if (start >= file.registers)
        return;
    count = std::min(count, file.registers - start);
    const T* registers = static_cast<const T*>(Registers(file));
    std::memcpy(data, registers + size_t(start) * file.width, size_t(count) * file.width * sizeof(T));
}

// BOOL is an int, so these cover all three kinds of register.
template void GlRenderer::SetShaderConstants(const GlConstantFile&, UINT, const float*, UINT);
template void GlRenderer::SetShaderConstants(const GlConstantFile&, UINT, const int*, UINT);
template void GlRenderer::GetShaderConstants(const GlConstantFile&, UINT, float*, UINT) const;
template void GlRenderer::GetShaderConstants(const GlConstantFile&, UINT, int*, UINT) const;

void GlRenderer::ForgetTexture(GLuint texture)
{
    for (UINT i = 0; i < kPixelSamplerCount; ++i)
        if (m_textures[i] == texture)
            SetTexture(DWORD(i), 0, kTextureNone);
    for (auto& target : m_colorTargets)
        if (target.texture == texture)
            SetRenderTarget(DWORD(&target - m_colorTargets), GlImage{});
    // A deleted texture leaves the framebuffer; its name may come back for a new texture.
    for (auto& attached : m_attachedColor)
        if (attached.texture == texture)
            attached = GlImage{}, m_dirty |= kDirtyTargets;
    if (m_attachedDepth.texture == texture)
        m_attachedDepth = GlImage{}, m_dirty |= kDirtyTargets;
    std::erase_if(m_deferredCopies, [texture](const DeferredCopy& copy) {
        return copy.source.texture == texture || copy.destination.texture == texture;
    });
}

void GlRenderer::ForgetRenderbuffer(GLuint renderbuffer)
{
    if (m_depthStencil.renderbuffer == renderbuffer)
        SetDepthStencil(GlImage{});
    if (m_attachedDepth.renderbuffer == renderbuffer)
        m_attachedDepth = GlImage{}, m_dirty |= kDirtyTargets;
    for (auto& attached : m_attachedColor)
        if (attached.renderbuffer == renderbuffer)
            attached = GlImage{}, m_dirty |= kDirtyTargets;
    for (auto& target : m_colorTargets)
        if (target.renderbuffer == renderbuffer)
            SetRenderTarget(DWORD(&target - m_colorTargets), GlImage{});
}

void GlRenderer::ForgetBuffer(GLuint buffer)
{
    for (auto& stream : m_streams)
        if (stream.buffer == buffer)
            stream = StreamBinding{};
    if (m_indexBuffer == buffer)
        m_indexBuffer = 0;
    // Deleting the buffer takes it out of every binding of the context, and its name may come back.
    for (AttributePointer& pointer : m_attributes)
        if (pointer.buffer == buffer)
            pointer = AttributePointer{};
    if (m_arrayBuffer == buffer)
        m_arrayBuffer = 0;
    if (m_elementBuffer == buffer)
        m_elementBuffer = 0;
    m_dirty |= kDirtyVertexInput;
}

GLuint GlRenderer::AcquireShader(const DWORD* function, size_t words, bool pixel, std::string& error)
{
    auto key = std::make_pair(pixel, std::vector<DWORD>(function, function + words));
    auto it = m_sharedShaders.find(key);
    if (it == m_sharedShaders.end()) {
        std::string glsl;
        const ShaderTranslator& translator = GetShaderTranslator();
        if (!translator || !translator(function, pixel, 0, glsl, error))
            return 0;
        GLuint shader = CompileShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, glsl, error);
        if (shader == 0)
            return 0;
        it = m_sharedShaders.emplace(std::move(key), SharedShader{shader, 0}).first;
    }
    ++it->second.users;
    return it->second.shader;
}

void GlRenderer::ForgetShader(const GlShaderStage* shader)
{
    if (shader == nullptr)
        return;
    if (m_vertexShader == shader)
        SetVertexShader(nullptr);
    if (m_pixelShader == shader)
        SetPixelShader(nullptr);
    auto shared = m_sharedShaders.find(
        std::make_pair(shader->isPixel, std::vector<DWORD>(shader->function, shader->function + shader->words)));
    if (shared == m_sharedShaders.end() || --shared->second.users > 0)
        return;
    // The last shader of this code: its variants and the programs of any of them go with it.
    std::vector<GLuint> stages{shared->second.shader};
    m_sharedShaders.erase(shared);
    for (auto it = m_shaderVariants.begin(); it != m_shaderVariants.end();) {
        if (it->first.first == stages.front()) {
            stages.push_back(it->second);
            it = m_shaderVariants.erase(it);
        } else {
            ++it;
        }
    }
    auto uses = [&](GLuint name) { return std::find(stages.begin(), stages.end(), name) != stages.end(); };
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        uint64_t key = it->first;
        if (uses(GLuint(key >> 32)) || uses(GLuint(key))) {
            if (m_currentProgram == it->second.get())
                m_currentProgram = nullptr;
            glDeleteProgram(it->second->program);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
    for (GLuint stage : stages)
        glDeleteShader(stage);
}

// --- applying state -------------------------------------------------------------------------------------

void GlRenderer::ApplyTargets()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    GLenum drawBuffers[kRenderTargetCount];
    int count = 0;
    for (int i = 0; i < int(kRenderTargetCount); ++i) {
        const GlImage& image = m_colorTargets[i];
        if (!(image == m_attachedColor[i])) {
            if (image.renderbuffer != 0)
                glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER,
                                          image.renderbuffer);
            else if (image.texture != 0)
                glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, image.target, image.texture,
                                       image.level);
            else
                glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
            m_attachedColor[i] = image;
        }
        drawBuffers[i] = image.IsEmpty() ? GL_NONE : GL_COLOR_ATTACHMENT0 + i;
        if (!image.IsEmpty())
            count = i + 1;
    }
    glDrawBuffers(std::max(count, 1), drawBuffers);
    // A depth surface larger than the colour target is fine in Direct3D; OpenGL clips to the smallest
    // attachment, which is the same visible area.
    if (!(m_depthStencil == m_attachedDepth)) {
        bool stencil = m_depthStencil.format != nullptr;  // every depth format is stored with stencil bits
        if (m_attachedDepth.renderbuffer != 0 || m_attachedDepth.texture != 0) {
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        if (m_depthStencil.renderbuffer != 0)
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_RENDERBUFFER, m_depthStencil.renderbuffer);
        else if (m_depthStencil.texture != 0)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   m_depthStencil.target, m_depthStencil.texture, m_depthStencil.level);
        m_attachedDepth = m_depthStencil;
        // Only formats with stencil bits in Direct3D test and write the stencil.
        m_depthHasStencil = !m_depthStencil.IsEmpty() && m_depthStencil.format->stencil;
    }
    CheckFramebuffer(GL_DRAW_FRAMEBUFFER, "drawing");
    m_dirty &= ~kDirtyTargets;
    m_dirty |= kDirtyDepthStencil;  // depth and stencil tests depend on what is attached
}

void GlRenderer::ApplyViewport()
{
    glViewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
    glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
    m_dirty &= ~kDirtyViewport;
}

void GlRenderer::ApplyBlendState()
{
    const DWORD* rs = m_renderStates;
    m_gl.Enable(kCapBlend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        DWORD srcAlpha = src, dstAlpha = dst, opAlpha = rs[D3DRS_BLENDOP];
        // The two combined factors set source and destination at once.
        if (src == D3DBLEND_BOTHSRCALPHA)
            src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
        if (src == D3DBLEND_BOTHINVSRCALPHA)
            src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
        srcAlpha = src;
        dstAlpha = dst;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcAlpha = rs[D3DRS_SRCBLENDALPHA];
            dstAlpha = rs[D3DRS_DESTBLENDALPHA];
            opAlpha = rs[D3DRS_BLENDOPALPHA];
        }
        m_gl.BlendFunc(BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcAlpha, true),
                       BlendFactor(dstAlpha, true));
        m_gl.BlendEquation(BlendEquation(rs[D3DRS_BLENDOP]), BlendEquation(opAlpha));
        float factor[4];
        ColorToFloats(rs[D3DRS_BLENDFACTOR], factor);
        m_gl.BlendColor(factor);
    }
    m_gl.ColorMask(rs[D3DRS_COLORWRITEENABLE]);
    m_dirty &= ~kDirtyBlend;
}

void GlRenderer::ApplyDepthStencilState()
{
    const DWORD* rs = m_renderStates;
    // Depth.
    bool depthTest = !m_attachedDepth.IsEmpty() && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    m_gl.Enable(kCapDepthTest, depthTest);
    if (depthTest)
        m_gl.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    m_gl.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]);
    float slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    bool offset = bias != 0.0f || slope != 0.0f;
    m_gl.Enable(kCapPolygonOffsetFill, offset);
    m_gl.Enable(kCapPolygonOffsetLine, offset);
    // Direct3D adds the bias in depth units; OpenGL counts in steps of the 24-bit depth buffer.
    if (offset)
        m_gl.PolygonOffset(slope, bias * 16777216.0f);
    // Stencil.
    bool stencil = m_depthHasStencil && rs[D3DRS_STENCILENABLE];
    m_gl.Enable(kCapStencilTest, stencil);
    if (stencil) {
        GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        // Front faces are clockwise, as in Direct3D (see ApplyRasterizerState).
        m_gl.StencilFunc(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
        m_gl.StencilOp(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                       StencilOp(rs[D3DRS_STENCILPASS]));
        bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        m_gl.StencilFunc(GL_BACK, CompareFunc(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                         rs[D3DRS_STENCILMASK]);
        m_gl.StencilOp(GL_BACK, StencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                       StencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                       StencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
        m_gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
    m_dirty &= ~kDirtyDepthStencil;
}

void GlRenderer::ApplyRasterizerState()
{
    const DWORD* rs = m_renderStates;
    // Culling: Direct3D's default front face is clockwise on the screen.
    m_gl.FrontFace(GL_CW);
    m_gl.Enable(kCapCullFace, rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW);
    if (rs[D3DRS_CULLMODE] == D3DCULL_CW)
        m_gl.CullFace(GL_FRONT);
    else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW)
        m_gl.CullFace(GL_BACK);
    switch (rs[D3DRS_FILLMODE]) {
    case D3DFILL_POINT:
        m_gl.PolygonMode(GL_POINT);
        break;
    case D3DFILL_WIREFRAME:
        m_gl.PolygonMode(GL_LINE);
        break;
    default:
        m_gl.PolygonMode(GL_FILL);
        break;
    }
    m_gl.Enable(kCapScissorTest, rs[D3DRS_SCISSORTESTENABLE] != 0);
    if (rs[D3DRS_SCISSORTESTENABLE])
        m_gl.Scissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                     std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    DWORD planes = rs[D3DRS_CLIPPLANEENABLE];
    for (int i = 0; i < kClipPlaneCount; ++i)
        m_gl.Enable(GlCapability(kCapClipDistance0 + i), (planes & (1u << i)) != 0);
    m_dirty &= ~kDirtyRasterizer;
}

void GlRenderer::ApplySamplers()
{
    for (UINT i = 0; i < kPixelSamplerCount; ++i) {
        if (!(m_samplerDirty & (1u << i)))
            continue;
        const DWORD* s = m_samplerStates[i];
        GLuint sampler = m_samplers[i];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[D3DSAMP_ADDRESSW])));
        float border[4];
        ColorToFloats(s[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter;
        switch (s[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_NONE:
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
            break;
        case D3DTEXF_POINT:
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            break;
        default:
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            break;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(s[D3DSAMP_MIPMAPLODBIAS]));
        // MAXMIPLEVEL names the largest (most detailed) level that may be used.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
        bool anisotropic = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            anisotropic ? float(std::clamp<DWORD>(s[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
    }
    m_samplerDirty = 0;
}

// Translated shaders name their inputs after the slot that feeds them and leave the locations to the
// linker, which packs them into the locations the driver has (as few as 16, fewer than there are slots).
// A program without such names places its inputs at their slots itself.
void GlRenderer::FindAttributes(GlProgramEntry& entry)
{
    bool named = false;
    char name[16];
    for (int slot = 0; slot < kAttrCount; ++slot) {
        std::snprintf(name, sizeof name, "qmAttr%d", slot);
        entry.attributes[slot] = glGetAttribLocation(entry.program, name);
        named = named || entry.attributes[slot] >= 0;
    }
    if (!named) {
        for (int slot = 0; slot < kAttrCount; ++slot)
            entry.attributes[slot] = slot;
    }
}

bool GlRenderer::ApplyVertexInput(GLuint overrideBuffer, UINT overrideOffset, UINT overrideStride, INT baseVertex)
{
    if (m_layout == nullptr || m_layout->elements.empty() || m_currentProgram == nullptr)
        return false;
    // Nothing to do when the streams, the layout and where the program takes its inputs stayed the same.
    const GLint* locations = m_currentProgram->attributes;
    const bool fromStreams = overrideBuffer == 0 && baseVertex == 0;
    if (fromStreams && m_inputFromStreams && !(m_dirty & kDirtyVertexInput) &&
        std::equal(locations, locations + kAttrCount, m_inputLocations))
        return m_positionFed;
    uint32_t enabled = 0;
    bool positionFed = false;
    for (const GlVertexElement& e : m_layout->elements) {
        const int slot = AttributeLocation(e.usage, e.usageIndex);
        AttributeFormat format;
        if (slot < 0 || !DeclTypeFormat(e.type, format))
            continue;
        const int location = locations[slot];
        if (location < 0 || location >= kAttrCount)
            continue;
        AttributePointer pointer{0, format.size, format.type, format.normalized, 0, 0};
        if (overrideBuffer != 0) {
            if (e.stream != 0)
                continue;
            pointer.buffer = overrideBuffer;
            pointer.offset = overrideOffset;
            pointer.stride = GLsizei(overrideStride);
        } else {
            const StreamBinding& stream = m_streams[e.stream & 15];
            if (stream.buffer == 0)
                continue;
            pointer.buffer = stream.buffer;
            pointer.offset = stream.offset;
            pointer.stride = GLsizei(stream.stride);
        }
        pointer.offset += e.offset + size_t(int64_t(baseVertex) * pointer.stride);
        enabled |= 1u << location;
        positionFed = positionFed || slot == kAttrPosition;
        if ((m_enabledAttributes & (1u << location)) && m_attributes[location] == pointer)
            continue;
        BindArrayBuffer(pointer.buffer);
        glVertexAttribPointer(GLuint(location), pointer.size, pointer.type, pointer.normalized, pointer.stride,
                              reinterpret_cast<const void*>(pointer.offset));
        m_attributes[location] = pointer;
    }
    uint32_t changed = enabled ^ m_enabledAttributes;
    for (int i = 0; i < kAttrCount; ++i) {
        if (!(changed & (1u << i)))
            continue;
        if (enabled & (1u << i))
            glEnableVertexAttribArray(GLuint(i));
        else
            glDisableVertexAttribArray(GLuint(i));
    }
    m_enabledAttributes = enabled;
    m_inputFromStreams = fromStreams;
    m_positionFed = positionFed;
    std::copy(locations, locations + kAttrCount, m_inputLocations);
    if (fromStreams)
        m_dirty &= ~kDirtyVertexInput;
    return positionFed;
}

void GlRenderer::BindArrayBuffer(GLuint buffer)
{
    if (m_arrayBuffer != buffer)
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_arrayBuffer = buffer;
}

// The element buffer binding belongs to the vertex array object, which is always the renderer's one.
void GlRenderer::BindElementBuffer(GLuint buffer)
{
    if (m_elementBuffer != buffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    m_elementBuffer = buffer;
}

void GlRenderer::BuildVertexKey(FixedVertexKey& key) const
{
    key = FixedVertexKey{};
    const DWORD* rs = m_renderStates;
    const GlVertexLayout& layout = *m_layout;
    key.pretransformed = layout.pretransformed;
    key.hasNormal = layout.hasNormal;
    key.hasColor0 = layout.hasColor0;
    key.hasColor1 = layout.hasColor1;
    key.hasPointSize = layout.hasPointSize;
    key.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 && !layout.pretransformed;
    DWORD blend = rs[D3DRS_VERTEXBLEND];
    if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS && !layout.pretransformed)
        key.blendMatrices = uint8_t(std::min<DWORD>(blend, layout.blendWeights));
    if (rs[D3DRS_LIGHTING] && !layout.pretransformed) {
        key.lighting = 1;
        int slot = 0;
        for (DWORD index : m_enabledLights) {
            if (slot == kLightCount)
                break;
            key.lightTypes[slot++] = uint8_t(m_lights.at(index).Type);
        }
        auto source = [&](DWORD state) -> uint8_t {
            if (!rs[D3DRS_COLORVERTEX])
                return D3DMCS_MATERIAL;
            DWORD value = rs[state];
            if (value == D3DMCS_COLOR1 && layout.hasColor0)
                return D3DMCS_COLOR1;
            if (value == D3DMCS_COLOR2 && layout.hasColor1)
                return D3DMCS_COLOR2;
            return D3DMCS_MATERIAL;
        };
        key.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
        key.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
        key.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
        key.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
        key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
        key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    }
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    if (rs[D3DRS_FOGENABLE]) {
        if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE)
            key.fogMode = D3DFOG_NONE;
        else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !layout.pretransformed)
            key.fogMode = uint8_t(rs[D3DRS_FOGVERTEXMODE]);
        else
            key.fogMode = kFogFromSpecularAlpha;
        key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0 && key.fogMode != kFogFromSpecularAlpha;
    }
    key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && m_pixelShader == nullptr;
    key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    // A pixel shader may read any varying; the fixed pipeline's pixel key (built first) says which it reads.
    if (m_pixelShader != nullptr) {
        key.texCoordReads = 0xFF;
        key.varyingReads = kReadsAllVaryings;
    } else {
        FixedPixelReads(m_pixelKey, key.texCoordReads, key.varyingReads);
    }
    for (int s = 0; s < kStageCount; ++s) {
        if (!(key.texCoordReads & (1 << s)))
            continue;
        DWORD index = m_stageStates[s][D3DTSS_TEXCOORDINDEX];
        uint8_t source = uint8_t(index & 7);
        key.texSource[s] = source;
        key.texGen[s] = uint8_t((index >> 16) & 0xFF);
        key.texInputSize[s] = layout.texSizes[source];
        DWORD flags = m_stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        key.texTransform[s] = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
    }
}

void GlRenderer::BuildPixelKey(FixedPixelKey& key) const
{
    key = FixedPixelKey{};
    const DWORD* rs = m_renderStates;
    for (int s = 0; s < kStageCount; ++s) {
        const DWORD* st = m_stageStates[s];
        if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        FixedStageKey& stage = key.stages[s];
        stage.colorOp = uint8_t(std::min<DWORD>(st[D3DTSS_COLOROP], 255));
        stage.colorArg[0] = uint8_t(st[D3DTSS_COLORARG0]);
        stage.colorArg[1] = uint8_t(st[D3DTSS_COLORARG1]);
        stage.colorArg[2] = uint8_t(st[D3DTSS_COLORARG2]);
        stage.alphaOp = uint8_t(std::min<DWORD>(st[D3DTSS_ALPHAOP], 255));
        stage.alphaArg[0] = uint8_t(st[D3DTSS_ALPHAARG0]);
        stage.alphaArg[1] = uint8_t(st[D3DTSS_ALPHAARG1]);
        stage.alphaArg[2] = uint8_t(st[D3DTSS_ALPHAARG2]);
        stage.resultArg = uint8_t(st[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
        stage.textureType = m_textures[s] != 0 ? m_textureTypes[s] : kTextureNone;
        if (stage.textureType != kTextureNone)
            key.wideTextures |= m_wideTextures & (1u << s);
        DWORD flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
        if (flags & D3DTTFF_PROJECTED) {
            uint8_t count = uint8_t(flags & 0xFF);
            if (count == 0 && m_layout != nullptr)
                count = m_layout->texSizes[st[D3DTSS_TEXCOORDINDEX] & 7];
            if (count >= 2)
                stage.projected = count;
        }
    }
    if (rs[D3DRS_ALPHATESTENABLE])
        key.alphaFunc = uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8));
    if (rs[D3DRS_FOGENABLE]) {
        key.fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? uint8_t(rs[D3DRS_FOGTABLEMODE]) : kPixelFogVertex;
    }
    key.specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
    key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && m_vertexShader == nullptr;
    key.primitive = m_primitive;
    // Vertex shaders of model 3 and compiled ones leave their colours as they are.
    key.wideColors = m_vertexShader != nullptr;
}

GlProgramEntry* GlRenderer::FindProgram()
{
    if (m_dirty & (kDirtyVertexKey | kDirtyPixelKey)) {
        GLuint vertexStage = 0, pixelStage = 0;
        std::string error;
        if (m_pixelShader != nullptr) {
            pixelStage = PixelStage(*m_pixelShader);
        } else {
            BuildPixelKey(m_pixelKey);
            auto it = m_fixedPixelShaders.find(m_pixelKey);
            if (it == m_fixedPixelShaders.end()) {
                GLuint shader = CompileShader(GL_FRAGMENT_SHADER, GenerateFixedPixelShader(m_pixelKey), error);
                it = m_fixedPixelShaders.emplace(m_pixelKey, shader).first;
            }
            pixelStage = it->second;
        }
        if (m_vertexShader != nullptr) {
            vertexStage = VertexStage(*m_vertexShader);
        } else {
            BuildVertexKey(m_vertexKey);
            auto it = m_fixedVertexShaders.find(m_vertexKey);
            if (it == m_fixedVertexShaders.end()) {
                GLuint shader = CompileShader(GL_VERTEX_SHADER, GenerateFixedVertexShader(m_vertexKey), error);
                it = m_fixedVertexShaders.emplace(m_vertexKey, shader).first;
            }
            vertexStage = it->second;
        }
        m_currentVertexStage = vertexStage;
        m_currentPixelStage = pixelStage;
        m_currentProgram = nullptr;
        m_dirty &= ~(kDirtyVertexKey | kDirtyPixelKey);
    }
    if (m_currentProgram != nullptr)
        return m_currentProgram;
    if (m_currentVertexStage == 0 || m_currentPixelStage == 0)
        return nullptr;
    uint64_t key = (uint64_t(m_currentVertexStage) << 32) | m_currentPixelStage;
    auto it = m_programs.find(key);
    if (it == m_programs.end()) {
        std::string error;
        auto entry = std::make_unique<GlProgramEntry>();
        entry->program = LinkProgram(m_currentVertexStage, m_currentPixelStage, error);
        if (entry->program == 0)
            return nullptr;
        GLuint p = entry->program;
        entry->fixedVertex = m_vertexShader == nullptr;
        entry->fixedPixel = m_pixelShader == nullptr;
        FindAttributes(*entry);
        auto loc = [p](const char* name) { return glGetUniformLocation(p, name); };
        entry->worldView = loc("uWorldView");
        entry->normalMatrix = loc("uNormalMatrix");
        entry->projection = loc("uProjection");
        entry->textureMatrix = loc("uTextureMatrix");
        entry->screenToClip = loc("uScreenToClip");
        entry->pixelOffset = loc("uPixelOffset");
        entry->pointSize = loc("uPointSize");
        entry->pointScale = loc("uPointScale");
        entry->clipPlane = loc("uClipPlane");
        entry->matDiffuse = loc("uMatDiffuse");
        entry->matAmbient = loc("uMatAmbient");
        entry->matSpecular = loc("uMatSpecular");
        entry->matEmissive = loc("uMatEmissive");
        entry->matPower = loc("uMatPower");
        entry->globalAmbient = loc("uGlobalAmbient");
        entry->lightDiffuse = loc("uLightDiffuse");
        entry->lightSpecular = loc("uLightSpecular");
        entry->lightAmbient = loc("uLightAmbient");
        entry->lightPosition = loc("uLightPosition");
        entry->lightDirection = loc("uLightDirection");
        entry->lightAttenuation = loc("uLightAttenuation");
        entry->lightSpot = loc("uLightSpot");
        entry->fogParams = loc("uFogParams");
        entry->textureFactor = loc("uTextureFactor");
        entry->stageConstant = loc("uStageConstant");
        entry->bumpMatrix = loc("uBumpMatrix");
        entry->bumpLuminance = loc("uBumpLuminance");
        entry->fogColor = loc("uFogColor");
        entry->alphaRef = loc("uAlphaRef");
        entry->fogFromDepth = loc("uFogFromDepth");
        entry->clipPlaneClip = loc("uClipPlaneClip");
        const auto sizes = ActiveSizes(p);
        entry->worldViewCount = ActiveSize(sizes, "uWorldView", kBlendMatrixCount);
        entry->normalCount = ActiveSize(sizes, "uNormalMatrix", kBlendMatrixCount);
        entry->textureMatrixCount = ActiveSize(sizes, "uTextureMatrix", kStageCount);
        for (int file = 0; file < 6; ++file)
            entry->constants[file] = ConstantUniform(p, sizes, kConstantNames[file]);
        glUseProgram(p);
        char name[16];
        for (int unit = 0; unit < 16; ++unit) {
            std::snprintf(name, sizeof name, "uSampler%d", unit);
            GLint location = loc(name);
            if (location >= 0)
                glUniform1i(location, unit);
        }
        for (uint64_t& version : entry->versions)
            version = ~0ull;
        it = m_programs.emplace(key, std::move(entry)).first;
    }
    m_currentProgram = it->second.get();
    glUseProgram(m_currentProgram->program);
    return m_currentProgram;
}

GLuint GlRenderer::PixelStage(const GlShaderStage& stage)
{
    uint32_t cubes = 0;
    for (int s = 0; s < 16; ++s)
        if ((stage.typedStages & (1u << s)) && m_textures[s] != 0 && m_textureTypes[s] == kTextureCube)
            cubes |= 1u << s;
    const DWORD* rs = m_renderStates;
    uint8_t alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8)) : 0;
    if (alphaFunc == D3DCMP_ALWAYS)
        alphaFunc = 0;
    uint8_t fogMode = 0;
    if (stage.fogged && rs[D3DRS_FOGENABLE])
        fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? uint8_t(rs[D3DRS_FOGTABLEMODE]) : kPixelFogVertex;
    uint32_t variant = cubes | uint32_t(alphaFunc) << 16 | uint32_t(fogMode) << 20 | uint32_t(m_primitive) << 25;
    return ShaderVariant(stage, variant, cubes,
                         ShaderPixelVariantDefines(alphaFunc, fogMode) + ShaderPrimitiveDefine(m_primitive));
}

GLuint GlRenderer::VertexStage(const GlShaderStage& stage)
{
    uint8_t planes = uint8_t(m_renderStates[D3DRS_CLIPPLANEENABLE] & 0x3F);
    return ShaderVariant(stage, planes, 0, ShaderVertexVariantDefines(planes));
}

GLuint GlRenderer::ShaderVariant(const GlShaderStage& stage, uint32_t variant, uint32_t cubeStages,
                                 const std::string& defines)
{
    if (variant == 0)
        return stage.shader;
    auto key = std::make_pair(stage.shader, variant);
    auto it = m_shaderVariants.find(key);
    if (it == m_shaderVariants.end()) {
        // Compiled once per variant; a failed translation keeps its 0, so the draw fails instead of, say,
        // sampling cube maps as 2D textures.
        std::string glsl, error;
        GLuint shader = 0;
        const ShaderTranslator& translator = GetShaderTranslator();
        if (translator && translator(stage.function, stage.isPixel, cubeStages, glsl, error))
            shader = CompileShader(stage.isPixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER,
                                   WithVariantDefines(glsl, defines), error);
        it = m_shaderVariants.emplace(key, shader).first;
    }
    return it->second;
}

const GlRenderer::DerivedTransforms& GlRenderer::WorldViews(UINT count, bool normals)
{
    DerivedTransforms& t = m_derivedTransforms;
    const uint64_t view = m_versions[kGroupView];
    for (UINT i = 0; i < count; ++i) {
        const uint64_t from[2] = {m_worldVersions[i], view};
        if (t.worldViewFrom[i][0] != from[0] || t.worldViewFrom[i][1] != from[1]) {
            // Direct3D's world * view is glm's view * world.
            const glm::mat4 worldView = ToGlm(m_view) * ToGlm(m_world[i]);
            std::memcpy(t.worldView[i], glm::value_ptr(worldView), sizeof t.worldView[i]);
            std::copy(from, from + 2, t.worldViewFrom[i]);
        }
        if (normals && (t.normalFrom[i][0] != from[0] || t.normalFrom[i][1] != from[1])) {
            const glm::mat4 inverse = InverseOrIdentity(glm::make_mat4(t.worldView[i]));
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    t.normal[i][r * 3 + c] = inverse[r][c];
            std::copy(from, from + 2, t.normalFrom[i]);
        }
    }
    return t;
}

const GlRenderer::DerivedTransforms& GlRenderer::ClipPlanes()
{
    DerivedTransforms& t = m_derivedTransforms;
    const uint64_t from[2] = {m_versions[kGroupClipPlanes], m_versions[kGroupView]};
    if (t.planesFrom[0] == from[0] && t.planesFrom[1] == from[1])
        return t;
    std::copy(from, from + 2, t.planesFrom);
    // Clip planes are given in world space; the shader tests view-space positions.
    const glm::mat4 viewInverse = InverseOrIdentity(ToGlm(m_view));
    for (int p = 0; p < kClipPlaneCount; ++p) {
        const glm::vec4 plane = glm::make_vec4(m_clipPlanes[p]) * viewInverse;
        std::memcpy(t.planes[p], glm::value_ptr(plane), sizeof t.planes[p]);
    }
    return t;
}

const GlRenderer::DerivedLights& GlRenderer::Lights()
{
    DerivedLights& l = m_derivedLights;
    if (l.version == m_versions[kGroupLighting])
        return l;
    l = DerivedLights{};
    l.version = m_versions[kGroupLighting];
    ColorToFloats(m_renderStates[D3DRS_AMBIENT], l.globalAmbient);
    int slot = 0;
    for (DWORD index : m_enabledLights) {
        if (slot == kLightCount)
            break;
        const D3DLIGHT9& light = m_lights.at(index);
        std::memcpy(l.diffuse[slot], &light.Diffuse, 16);
        std::memcpy(l.specular[slot], &light.Specular, 16);
        std::memcpy(l.ambient[slot], &light.Ambient, 16);
        // Lights are lit in view space.
        const glm::mat4 view = ToGlm(m_view);
        const glm::vec3 position = view * glm::vec4(light.Position.x, light.Position.y, light.Position.z, 1.0f);
        glm::vec3 direction = view * glm::vec4(light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
        const float length = glm::length(direction);
        if (length > 0.0f)
            direction /= length;
        std::memcpy(l.position[slot], glm::value_ptr(position), sizeof l.position[slot]);
        std::memcpy(l.direction[slot], glm::value_ptr(direction), sizeof l.direction[slot]);
        l.attenuation[slot][0] = light.Range;
        l.attenuation[slot][1] = light.Attenuation0;
        l.attenuation[slot][2] = light.Attenuation1;
        l.attenuation[slot][3] = light.Attenuation2;
        l.spot[slot][0] = std::cos(light.Theta * 0.5f);
        l.spot[slot][1] = std::cos(light.Phi * 0.5f);
        l.spot[slot][2] = light.Falloff;
        ++slot;
    }
    return l;
}

void GlRenderer::UploadUniforms(GlProgramEntry& e)
{
    static_assert(kGroupCount <= int(std::size(GlProgramEntry{}.versions)));
    UploadTransformUniforms(e);
    if (e.versions[kGroupPoints] != m_versions[kGroupPoints]) {
        e.versions[kGroupPoints] = m_versions[kGroupPoints];
        UploadPointUniforms(e);
    }
    if (e.versions[kGroupViewport] != m_versions[kGroupViewport]) {
        e.versions[kGroupViewport] = m_versions[kGroupViewport];
        float w = float(std::max<DWORD>(m_viewport.Width, 1)), h = float(std::max<DWORD>(m_viewport.Height, 1));
        glUniform4f(e.screenToClip, 2.0f / w, -2.0f / h, -1.0f - 2.0f * float(m_viewport.X) / w,
                    1.0f + 2.0f * float(m_viewport.Y) / h);
        // Direct3D samples pixel centres at integer coordinates, OpenGL half a pixel further; geometry
        // also moves up by the top-edge sliver (see FixedFunction.h).
        glUniform2f(e.pixelOffset, 1.0f / w, -(1.0f - 2.0f * kTopEdgeSliver) / h);
    }
    if (e.versions[kGroupLighting] != m_versions[kGroupLighting]) {
        e.versions[kGroupLighting] = m_versions[kGroupLighting];
        // Every lit program reads the global ambient colour; unlit ones need none of this group.
        if (e.globalAmbient >= 0) {
            const DerivedLights& l = Lights();
            glUniform4fv(e.matDiffuse, 1, &m_material.Diffuse.r);
            glUniform4fv(e.matAmbient, 1, &m_material.Ambient.r);
            glUniform4fv(e.matSpecular, 1, &m_material.Specular.r);
            glUniform4fv(e.matEmissive, 1, &m_material.Emissive.r);
            glUniform1f(e.matPower, m_material.Power);
            glUniform4fv(e.globalAmbient, 1, l.globalAmbient);
            glUniform4fv(e.lightDiffuse, 8, &l.diffuse[0][0]);
            glUniform4fv(e.lightSpecular, 8, &l.specular[0][0]);
            glUniform4fv(e.lightAmbient, 8, &l.ambient[0][0]);
            glUniform3fv(e.lightPosition, 8, &l.position[0][0]);
            glUniform3fv(e.lightDirection, 8, &l.direction[0][0]);
            glUniform4fv(e.lightAttenuation, 8, &l.attenuation[0][0]);
            glUniform3fv(e.lightSpot, 8, &l.spot[0][0]);
        }
        float start = BitsFloat(m_renderStates[D3DRS_FOGSTART]), end = BitsFloat(m_renderStates[D3DRS_FOGEND]);
        glUniform4f(e.fogParams, start, end, BitsFloat(m_renderStates[D3DRS_FOGDENSITY]),
                    end != start ? 1.0f / (end - start) : 0.0f);
    }
    if (e.versions[kGroupPixel] != m_versions[kGroupPixel]) {
        e.versions[kGroupPixel] = m_versions[kGroupPixel];
        float color[4];
        ColorToFloats(m_renderStates[D3DRS_TEXTUREFACTOR], color);
        glUniform4fv(e.textureFactor, 1, color);
        ColorToFloats(m_renderStates[D3DRS_FOGCOLOR], color);
        glUniform4fv(e.fogColor, 1, color);
        glUniform1i(e.alphaRef, GLint(m_renderStates[D3DRS_ALPHAREF] & 0xFF));
        float constants[8][4], bump[8][4], luminance[8][2];
        for (int s = 0; s < kStageCount; ++s) {
            ColorToFloats(m_stageStates[s][D3DTSS_CONSTANT], constants[s]);
            bump[s][0] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVMAT00]);
            bump[s][1] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVMAT01]);
            bump[s][2] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVMAT10]);
            bump[s][3] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVMAT11]);
            luminance[s][0] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVLSCALE]);
            luminance[s][1] = BitsFloat(m_stageStates[s][D3DTSS_BUMPENVLOFFSET]);
        }
        glUniform4fv(e.stageConstant, 8, &constants[0][0]);
        glUniform4fv(e.bumpMatrix, 8, &bump[0][0]);
        glUniform2fv(e.bumpLuminance, 8, &luminance[0][0]);
    }
    for (const GlConstantFile* file : {&kVertexConstantFileF, &kVertexConstantFileI, &kVertexConstantFileB,
                                       &kPixelConstantFileF, &kPixelConstantFileI, &kPixelConstantFileB})
        UploadConstants(e, *file);
}

// Only what changed since the program last had it: the world matrices it reads after a world matrix
// changed, the projection after the projection changed, and so on.
void GlRenderer::UploadTransformUniforms(GlProgramEntry& e)
{
    auto changed = [&](Group group) { return e.versions[group] != m_versions[group]; };
    const bool world = changed(kGroupWorld), view = changed(kGroupView), projection = changed(kGroupProjection),
               planes = changed(kGroupClipPlanes), textures = changed(kGroupTextureMatrices);
    if ((world || view) && e.worldView >= 0) {
        const DerivedTransforms& t = WorldViews(e.worldViewCount, e.normalMatrix >= 0);
        glUniformMatrix4fv(e.worldView, GLsizei(e.worldViewCount), GL_FALSE, &t.worldView[0][0]);
        if (e.normalMatrix >= 0)
            glUniformMatrix3fv(e.normalMatrix, GLsizei(e.normalCount), GL_TRUE, &t.normal[0][0]);
    }
    if ((planes || view) && e.clipPlane >= 0)
        glUniform4fv(e.clipPlane, kClipPlaneCount, &ClipPlanes().planes[0][0]);
    if (planes && e.clipPlaneClip >= 0) {
        // A vertex shader's planes stay in clip space, as they were set.
        glUniform4fv(e.clipPlaneClip, kClipPlaneCount, &m_clipPlanes[0][0]);
    }
    if (projection) {
        if (e.projection >= 0)
            glUniformMatrix4fv(e.projection, 1, GL_FALSE, &m_projection.m[0][0]);
        if (e.fogFromDepth >= 0) {
            bool pretransformed = m_layout != nullptr && m_layout->pretransformed;
            bool perspective = m_projection._34 != 0.0f && m_layout != nullptr && !pretransformed;
            glUniform1f(e.fogFromDepth, perspective || pretransformed ? 0.0f : 1.0f);
        }
    }
    if (textures && e.textureMatrix >= 0)
        glUniformMatrix4fv(e.textureMatrix, GLsizei(e.textureMatrixCount), GL_FALSE, &m_texture[0].m[0][0]);
    for (Group group : {kGroupWorld, kGroupView, kGroupProjection, kGroupClipPlanes, kGroupTextureMatrices})
        e.versions[group] = m_versions[group];
}

// The registers set since the program last had the file, as one range from the first to the last.
void GlRenderer::UploadConstants(GlProgramEntry& e, const GlConstantFile& file)
{
    GlConstantUniform& uniform = e.constants[ConstantFileIndex(file)];
    const ConstantChanges& changes = m_constantChanges[ConstantFileIndex(file)];
    if (uniform.sent == changes.serial || uniform.location < 0) {
        uniform.sent = changes.serial;
        return;
    }
    UINT first = 0, end = uniform.registers;
    if (uniform.ranged && uniform.sent != kNeverSent && changes.serial - uniform.sent <= ConstantChanges::kLogSize) {
        first = end;
        UINT last = 0;
        for (uint64_t n = uniform.sent + 1; n <= changes.serial; ++n) {
            first = std::min<UINT>(first, changes.first[n % ConstantChanges::kLogSize]);
            last = std::max<UINT>(last, changes.end[n % ConstantChanges::kLogSize]);
        }
        end = std::min(last, uniform.registers);
    }
    uniform.sent = changes.serial;
    if (first >= end)
        return;
    const GLint location = uniform.location + GLint(first);
    const GLsizei count = GLsizei(end - first);
    const void* registers = Registers(file);
    switch (file.type) {
    case GlConstantType::Float:
        glUniform4fv(location, count, static_cast<const float*>(registers) + first * 4);
        break;
    case GlConstantType::Int:
        glUniform4iv(location, count, static_cast<const GLint*>(registers) + first * 4);
        break;
    default:
        glUniform1iv(location, count, static_cast<const GLint*>(registers) + first);
        break;
    }
}

// Sizes follow render states and the viewport's height; sprites are a variant of the pixel stage instead.
void GlRenderer::UploadPointUniforms(const GlProgramEntry& e) const
{
    const DWORD* rs = m_renderStates;
    if (e.pointSize >= 0)
        glUniform4f(e.pointSize, BitsFloat(rs[D3DRS_POINTSIZE]), BitsFloat(rs[D3DRS_POINTSIZE_MIN]),
                    std::min(BitsFloat(rs[D3DRS_POINTSIZE_MAX]), kMaxPointSize), float(m_viewport.Height));
    if (e.pointScale >= 0)
        glUniform3f(e.pointScale, BitsFloat(rs[D3DRS_POINTSCALE_A]), BitsFloat(rs[D3DRS_POINTSCALE_B]),
                    BitsFloat(rs[D3DRS_POINTSCALE_C]));
}

PrimitiveKind GlRenderer::RasterisedAs(D3DPRIMITIVETYPE type) const
{
    switch (type) {
    case D3DPT_POINTLIST:
        return m_renderStates[D3DRS_POINTSPRITEENABLE] != 0 ? kPointSprites : kPoints;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
        return kLines;
    default:
        return m_renderStates[D3DRS_FILLMODE] == D3DFILL_POINT       ? kPoints
               : m_renderStates[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? kLines
                                                                     : kTriangles;
    }
}

bool GlRenderer::PrepareDraw(D3DPRIMITIVETYPE type)
{
    // Lines, points and sprites are variants of the pixel stage.
    const PrimitiveKind primitive = RasterisedAs(type);
    if (primitive != m_primitive) {
        m_primitive = primitive;
        m_dirty |= kDirtyPixelKey;
    }
    if (m_layout == nullptr && m_vertexShader == nullptr)
        return false;
    if (m_layout == nullptr)
        return false;
    if (!m_deferredCopies.empty())
        for (const GlImage& target : m_colorTargets)
            ResolveDeferredCopySlow(target, false);
    if (m_dirty & kDirtyTargets)
        ApplyTargets();
    if (m_dirty & kDirtyViewport)
        ApplyViewport();
    if (m_dirty & kDirtyBlend)
        ApplyBlendState();
    if (m_dirty & kDirtyDepthStencil)
        ApplyDepthStencilState();
    if (m_dirty & kDirtyRasterizer)
        ApplyRasterizerState();
    if (m_samplerDirty)
        ApplySamplers();
    GlProgramEntry* program = FindProgram();
    if (program == nullptr)
        return false;
    UploadUniforms(*program);
    return true;
}

UINT GlRenderer::StreamUpload(const void* data, size_t size, GLenum target)
{
    GLuint buffer = target == GL_ARRAY_BUFFER ? m_streamBuffer : m_streamIndexBuffer;
    size_t& offset = target == GL_ARRAY_BUFFER ? m_streamOffset : m_streamIndexOffset;
    size_t capacity = target == GL_ARRAY_BUFFER ? kStreamBufferSize : kStreamIndexBufferSize;
    GLenum bindTarget = target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER : GL_COPY_WRITE_BUFFER;
    if (bindTarget == GL_ARRAY_BUFFER)
        BindArrayBuffer(buffer);
    else
        glBindBuffer(bindTarget, buffer);
    offset = (offset + 15) & ~size_t(15);
    if (offset + size > capacity) {
        // Orphan the storage: draws still reading the old contents keep them.
        glBufferData(bindTarget, GLsizeiptr(std::max(capacity, size)), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(bindTarget, GLintptr(offset), GLsizeiptr(size), data);
    UINT result = UINT(offset);
    offset += size;
    return result;
}

// --- drawing --------------------------------------------------------------------------------------------

bool GlRenderer::ClearCovers(const GlImage& image) const
{
    const D3DVIEWPORT9& v = m_viewport;
    if (v.X != 0 || v.Y != 0 || v.Width < image.width || v.Height < image.height)
        return false;
    const RECT& s = m_scissor;
    return !m_renderStates[D3DRS_SCISSORTESTENABLE] ||
           (s.left <= 0 && s.top <= 0 && s.right >= LONG(image.width) && s.bottom >= LONG(image.height));
}

bool GlRenderer::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (!m_deferredCopies.empty() && (flags & D3DCLEAR_TARGET))
        for (const GlImage& target : m_colorTargets)
            ResolveDeferredCopySlow(target, (count == 0 || rects == nullptr) && ClearCovers(target));
    if (m_dirty & kDirtyTargets)
        ApplyTargets();
    // Clears ignore blending and masks other than the scissor-like rectangles and the viewport.
    m_gl.ColorMask(0xF);
    m_gl.DepthMask(true);
    m_gl.StencilMask(0xFF);
    m_dirty |= kDirtyRaster;
    float c[4];
    ColorToFloats(color, c);
    auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        // Direct3D clears only inside the viewport (and the scissor rectangle when enabled).
        LONG vx1 = LONG(m_viewport.X), vy1 = LONG(m_viewport.Y);
        LONG vx2 = vx1 + LONG(m_viewport.Width), vy2 = vy1 + LONG(m_viewport.Height);
        x1 = std::max(x1, vx1), y1 = std::max(y1, vy1), x2 = std::min(x2, vx2), y2 = std::min(y2, vy2);
        if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
            x1 = std::max(x1, m_scissor.left), y1 = std::max(y1, m_scissor.top);
            x2 = std::min(x2, m_scissor.right), y2 = std::min(y2, m_scissor.bottom);
        }
        if (x2 <= x1 || y2 <= y1)
            return;
        m_gl.Enable(kCapScissorTest, true);
        m_gl.Scissor(x1, y1, x2 - x1, y2 - y1);
        if (flags & D3DCLEAR_TARGET)
            for (int i = 0; i < 4; ++i)
                if (!m_colorTargets[i].IsEmpty())
                    glClearBufferfv(GL_COLOR, i, c);
        bool depth = (flags & D3DCLEAR_ZBUFFER) && !m_attachedDepth.IsEmpty();
        bool stencilToo = (flags & D3DCLEAR_STENCIL) && m_depthHasStencil;
        if (depth && stencilToo)
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, GLint(stencil));
        else if (depth)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (stencilToo) {
            GLint s = GLint(stencil);
            glClearBufferiv(GL_STENCIL, 0, &s);
        }
    };
    if (count == 0 || rects == nullptr) {
        clearArea(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return true;
}

bool GlRenderer::Draw(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0)
        return false;
    if (!PrepareDraw(type) || !ApplyVertexInput(0, 0, 0, 0))
        return false;
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(PrimitiveVertexCount(type, primitiveCount)));
    return true;
}

bool GlRenderer::DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT primitiveCount)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || m_indexBuffer == 0)
        return false;
    if (!PrepareDraw(type) || !ApplyVertexInput(0, 0, 0, 0))
        return false;
    BindElementBuffer(m_indexBuffer);
    size_t indexSize = m_index32 ? 4 : 2;
    glDrawElementsBaseVertex(PrimitiveMode(type), GLsizei(PrimitiveVertexCount(type, primitiveCount)),
                             m_index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(startIndex * indexSize), baseVertex);
    return true;
}

bool GlRenderer::DrawUp(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || vertices == nullptr || stride == 0)
        return false;
    if (!PrepareDraw(type))
        return false;
    UINT count = PrimitiveVertexCount(type, primitiveCount);
    UINT offset = StreamUpload(vertices, size_t(count) * stride, GL_ARRAY_BUFFER);
    if (!ApplyVertexInput(m_streamBuffer, offset, stride, 0))
        return false;
    m_dirty |= kDirtyVertexInput;
    glDrawArrays(PrimitiveMode(type), 0, GLsizei(count));
    return true;
}

bool GlRenderer::DrawIndexedUp(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                               const void* indices, bool index32, const void* vertices, UINT stride)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || indices == nullptr || vertices == nullptr || stride == 0)
        return false;
    if (!PrepareDraw(type))
        return false;
    UINT indexCount = PrimitiveVertexCount(type, primitiveCount);
    size_t indexSize = index32 ? 4 : 2;
    // The vertices up to the last one the indices may reach are copied, so the indices keep their values.
    UINT vertexOffset = StreamUpload(vertices, size_t(minIndex + vertexCount) * stride, GL_ARRAY_BUFFER);
    UINT indexOffset = StreamUpload(indices, indexCount * indexSize, GL_ELEMENT_ARRAY_BUFFER);
    if (!ApplyVertexInput(m_streamBuffer, vertexOffset, stride, 0))
        return false;
    m_dirty |= kDirtyVertexInput;
    BindElementBuffer(m_streamIndexBuffer);
    glDrawElements(PrimitiveMode(type), GLsizei(indexCount), index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(size_t(indexOffset)));
    return true;
}

namespace {

void AttachForRead(GLenum target, const GlImage& image)
{
    GLenum attachment =
        image.format != nullptr && image.format->depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    if (image.renderbuffer != 0)
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, image.renderbuffer);
    else
        glFramebufferTexture2D(target, attachment, image.target, image.texture, image.level);
}

void DetachRead(GLenum target, const GlImage& image)
{
    GLenum attachment =
        image.format != nullptr && image.format->depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, 0);
}

}  // namespace

bool GlRenderer::Blit(const GlImage& source, const RECT& sourceRect, const GlImage& destination, const RECT& destRect,
                      bool linear)
{
    if (source.IsEmpty() || destination.IsEmpty())
        return false;
    ResolveDeferredCopy(destination, false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    AttachForRead(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFramebuffer);
    AttachForRead(GL_DRAW_FRAMEBUFFER, destination);
    glDrawBuffer(source.format != nullptr && source.format->depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    m_gl.Enable(kCapScissorTest, false);
    m_gl.ColorMask(0xF);
    bool depth = source.format != nullptr && source.format->depth;
    CheckFramebuffer(GL_READ_FRAMEBUFFER, "copying from");
    CheckFramebuffer(GL_DRAW_FRAMEBUFFER, "copying to");
    glBlitFramebuffer(sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom, destRect.left, destRect.top,
                      destRect.right, destRect.bottom,
                      depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                      linear && !depth ? GL_LINEAR : GL_NEAREST);
    DetachRead(GL_READ_FRAMEBUFFER, source);
    DetachRead(GL_DRAW_FRAMEBUFFER, destination);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    m_dirty |= kDirtyRaster;
    return true;
}

bool GlRenderer::FillImage(const GlImage& image, const RECT& rect, D3DCOLOR color)
{
    if (image.IsEmpty() || (image.format != nullptr && image.format->depth))
        return false;
    ResolveDeferredCopy(image, false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFramebuffer);
    AttachForRead(GL_DRAW_FRAMEBUFFER, image);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    CheckFramebuffer(GL_DRAW_FRAMEBUFFER, "filling");
    m_gl.Enable(kCapScissorTest, true);
    m_gl.Scissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_gl.ColorMask(0xF);
    float c[4];
    ColorToFloats(color, c);
    glClearBufferfv(GL_COLOR, 0, c);
    DetachRead(GL_DRAW_FRAMEBUFFER, image);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    m_dirty |= kDirtyRaster;
    return true;
}

bool GlRenderer::ReadImage(const GlImage& source, const RECT& rect, const FormatInfo& format, uint8_t* destination,
                           size_t pitch)
{
    if (source.IsEmpty() || format.compressed || format.depth || format.uploadFormat == 0)
        return false;
    LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    AttachForRead(GL_READ_FRAMEBUFFER, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    CheckFramebuffer(GL_READ_FRAMEBUFFER, "reading");
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (format.toGl == nullptr) {
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / format.bytes));
        glReadPixels(rect.left, rect.top, width, height, format.uploadFormat, format.uploadType, destination);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    DetachRead(GL_READ_FRAMEBUFFER, source);
    return format.toGl == nullptr;
}

void GlRenderer::PresentImage(const GlImage& source, const RECT* sourceRect, int drawableWidth, int drawableHeight)
{
    if (source.IsEmpty() || drawableWidth <= 0 || drawableHeight <= 0)
        return;
    RECT r = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(source.width), LONG(source.height)};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    AttachForRead(GL_READ_FRAMEBUFFER, source);
    CheckFramebuffer(GL_READ_FRAMEBUFFER, "presenting");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    m_gl.Enable(kCapScissorTest, false);
    m_gl.ColorMask(0xF);
    // The window's framebuffer has its origin at the bottom: flip while copying.
    glBlitFramebuffer(r.left, r.top, r.right, r.bottom, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                      (r.right - r.left == drawableWidth && r.bottom - r.top == drawableHeight) ? GL_NEAREST
                                                                                                : GL_LINEAR);
    DetachRead(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    m_dirty |= kDirtyRaster;
}

void GlRenderer::DeferCopy(const GlImage& source, const GlImage& destination, std::function<void()> exchange)
{
    std::erase_if(m_deferredCopies, [&](const DeferredCopy& copy) { return copy.source == source; });
    m_deferredCopies.push_back({source, destination, std::move(exchange)});
}

void GlRenderer::ResolveDeferredCopySlow(const GlImage& source, bool replacingAll)
{
    if (source.IsEmpty())
        return;
    auto it = std::find_if(m_deferredCopies.begin(), m_deferredCopies.end(),
                           [&](const DeferredCopy& copy) { return copy.source == source; });
    if (it == m_deferredCopies.end())
        return;
    DeferredCopy copy = std::move(*it);
    m_deferredCopies.erase(it);
    if (!replacingAll || !copy.exchange) {
        RECT whole{0, 0, LONG(source.width), LONG(source.height)};
        Blit(copy.source, whole, copy.destination, whole, false);
        return;
    }
    // The destination's texture takes the source's place wherever the source is bound.
    copy.exchange();
    for (auto& target : m_colorTargets)
        if (target.texture == source.texture)
            target.texture = copy.destination.texture, m_dirty |= kDirtyTargets;
}

HRESULT GlRenderer::Validate()
{
    if (m_pixelShader != nullptr)
        return D3D_OK;
    FixedPixelKey key;
    BuildPixelKey(key);
    return HRESULT(ValidateFixedPixelKey(key));
}

}  // namespace Platform::GL

// The programs the renderer draws with: fixed-function keys, linking shaders into programs, and the
// uniforms each program is sent when what they are computed from has changed.
#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/D3DX/GlmBridge.h"
#include "Platform/OpenGL/GlProgram.h"
#include "Platform/OpenGL/GlProgramEntry.h"
#include "Platform/OpenGL/GlStateValues.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Platform::GL {

// Keys compare as raw bytes, padding included, so equal keys need identical bytes throughout. Both
// Build*Key methods start by resetting the key.
bool operator==(const FixedVertexKey& a, const FixedVertexKey& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool operator==(const FixedPixelKey& a, const FixedPixelKey& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

using D3DXGlm::ToGlm;

// The constant files' uniform arrays, by the renderer's constant file index.
constexpr const char* kConstantNames[6] = {"vc", "vi", "vb", "pc", "pi", "pb"};

// The active elements of each uniform of a program, arrays by their name without "[0]".
std::unordered_map<std::string, UINT> ActiveSizes(GLuint program)
{
    // GL_ACTIVE_UNIFORM_MAX_LENGTH counts the terminator. The buffer gets one byte more and at
    // least two.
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
        // Arrays are reported as "name[0]" with their active length as size. For example, "vc[0]"
        // with size 96 is stored as vc → 96.
        if (text.size() > 3 && text.compare(text.size() - 3, 3, "[0]") == 0)
            text.resize(text.size() - 3);
        // A negative size is stored as 0.
        sizes[text] = UINT(std::max(size, 0));
    }
    return sizes;
}

UINT ActiveSize(const std::unordered_map<std::string, UINT>& sizes, const char* name, UINT limit)
{
    auto it = sizes.find(name);
    // A missing uniform gives 0, and others are capped at limit; for example, 300 active elements
    // with limit 256 give 256.
    return it == sizes.end() ? 0 : std::min(it->second, limit);
}

GlConstantUniform ConstantUniform(GLuint program, const std::unordered_map<std::string, UINT>& sizes, const char* name)
{
    GlConstantUniform uniform;
    uniform.registers = ActiveSize(sizes, name, 256);
    // The location is looked up only for an active array. Otherwise the returned uniform keeps
    // location -1, which UploadConstants treats as absent.
    uniform.location = uniform.registers > 0 ? glGetUniformLocation(program, name) : -1;
    if (uniform.location < 0)
        return GlConstantUniform{};
    // Locations of array elements are consecutive in practice, but OpenGL does not promise it.
    const std::string last = std::string(name) + "[" + std::to_string(uniform.registers - 1) + "]";
    // Ranged when the last element sits exactly registers − 1 past the first. For example, base 10
    // with 96 registers needs vc[95] at 105. UploadConstants sends partial ranges only in that
    // case.
    uniform.ranged = glGetUniformLocation(program, last.c_str()) == uniform.location + GLint(uniform.registers) - 1;
    return uniform;
}

// A singular matrix gives the identity, so that a degenerate world matrix leaves normals as they are.
glm::mat4 InverseOrIdentity(const glm::mat4& matrix)
{
    // A determinant below 1e-30 in magnitude counts as singular.
    if (std::fabs(glm::determinant(matrix)) < 1e-30f)
        return glm::mat4(1.0f);
    return glm::inverse(matrix);
}

}  // namespace

// Builds the fixed-function vertex shader key from the layout, render states, enabled lights and
// texture stage states. m_layout must be non-null. m_pixelKey and m_currentGeometryStage must
// already be current, which FindProgram's order of calls ensures.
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
    // Pretransformed vertices never get point scaling, vertex blending or lighting.
    key.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0 && !layout.pretransformed;
    DWORD blend = rs[D3DRS_VERTEXBLEND];
    // The count is limited by the weights the layout provides; for example, D3DVBF_3WEIGHTS with a
    // layout of one blend weight gives 1.
    if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS && !layout.pretransformed)
        key.blendMatrices = uint8_t(std::min<DWORD>(blend, layout.blendWeights));
    if (rs[D3DRS_LIGHTING] && !layout.pretransformed) {
        key.lighting = 1;
        int slot = 0;
        // Lights fill slots in m_enabledLights order up to kLightCount. Slots past the last stay
        // at type 0.
        for (DWORD index : m_enabledLights) {
            if (slot == kLightCount)
                break;
            key.lightTypes[slot++] = uint8_t(m_lights.at(index).Type);
        }
        // With COLORVERTEX off, or when the vertex lacks the named colour, the material is used.
        // For example, COLOR2 without a second colour in the layout gives D3DMCS_MATERIAL.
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
        // With table fog the vertex stage computes no fog. Vertex fog is computed only for
        // untransformed vertices, and any other case takes fog from the specular alpha.
        if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE)
            key.fogMode = D3DFOG_NONE;
        else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !layout.pretransformed)
            key.fogMode = uint8_t(rs[D3DRS_FOGVERTEXMODE]);
        else
            key.fogMode = kFogFromSpecularAlpha;
        // Range-based fog applies only when the vertex stage computes the fog itself.
        key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0 && key.fogMode != kFogFromSpecularAlpha;
    }
    // Flat shading is keyed here only while no pixel shader is bound.
    key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && m_pixelShader == nullptr;
    key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    key.feedsGeometry = m_currentGeometryStage != 0;
    // A pixel shader may read any varying; the fixed pipeline's pixel key (built first) says which it reads.
    if (m_pixelShader != nullptr) {
        key.texCoordReads = 0xFF;
        key.varyingReads = kReadsAllVaryings;
    } else {
        FixedPixelReads(m_pixelKey, key.texCoordReads, key.varyingReads);
    }
    // Only stages whose coordinates are read fill their fields. The rest stay zero, so unread
    // stage states do not split keys.
    for (int s = 0; s < kStageCount; ++s) {
        if (!(key.texCoordReads & (1 << s)))
            continue;
        DWORD index = m_stageStates[s][D3DTSS_TEXCOORDINDEX];
        // The low 3 bits pick the coordinate set and bits 16-23 the generation mode; for example,
        // 0x00010002 gives set 2, mode 1.
        uint8_t source = uint8_t(index & 7);
        key.texSource[s] = source;
        key.texGen[s] = uint8_t((index >> 16) & 0xFF);
        key.texInputSize[s] = layout.texSizes[source];
        DWORD flags = m_stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        // Only the low byte, capped at 4, is kept, so the projected flag above it does not reach
        // the vertex key.
        key.texTransform[s] = uint8_t(std::min<DWORD>(flags & 0xFF, 4));
    }
}

// Builds the fixed-function pixel key from the texture stages up to the first disabled one, plus
// alpha test, fog, specular, shading and primitive kind. Stages past the first disabled one stay
// zero.
void GlRenderer::BuildPixelKey(FixedPixelKey& key) const
{
    key = FixedPixelKey{};
    const DWORD* rs = m_renderStates;
    for (int s = 0; s < kStageCount; ++s) {
        const DWORD* st = m_stageStates[s];
        if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        FixedStageKey& stage = key.stages[s];
        // Operation values above 255 are clamped so they fit the byte instead of wrapping to a
        // different operation.
        stage.colorOp = uint8_t(std::min<DWORD>(st[D3DTSS_COLOROP], 255));
        stage.colorArg[0] = uint8_t(st[D3DTSS_COLORARG0]);
        stage.colorArg[1] = uint8_t(st[D3DTSS_COLORARG1]);
        stage.colorArg[2] = uint8_t(st[D3DTSS_COLORARG2]);
        stage.alphaOp = uint8_t(std::min<DWORD>(st[D3DTSS_ALPHAOP], 255));
        stage.alphaArg[0] = uint8_t(st[D3DTSS_ALPHAARG0]);
        stage.alphaArg[1] = uint8_t(st[D3DTSS_ALPHAARG1]);
        stage.alphaArg[2] = uint8_t(st[D3DTSS_ALPHAARG2]);
        // Any result argument other than TEMP is recorded as CURRENT.
        stage.resultArg = uint8_t(st[D3DTSS_RESULTARG] == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT);
        // Stages without a bound texture record kTextureNone, so they share keys whatever texture
        // type was last bound.
        stage.textureType = m_textures[s] != 0 ? m_textureTypes[s] : kTextureNone;
        if (stage.textureType != kTextureNone)
            key.wideTextures |= m_wideTextures & (1u << s);
        DWORD flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The projected component count comes from the flags, or from the layout's coordinate size
        // when the flags give 0. For example, PROJECTED with a count of 3 gives 3. A count below 2
        // leaves projection off.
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
        // Table fog keeps its mode; otherwise the pixel stage applies the fog the vertex stage
        // computed.
        key.fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? uint8_t(rs[D3DRS_FOGTABLEMODE]) : kPixelFogVertex;
    }
    key.specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
    key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && m_vertexShader == nullptr;
    key.primitive = m_primitive;
    // Vertex shaders of model 3 and compiled ones leave their colours as they are.
    key.wideColors = m_vertexShader != nullptr;
}

// The key stays empty (input None, meaning no geometry stage) for points, and for lines or
// triangles that need neither texture wrapping nor a last-pixel rule.
void GlRenderer::BuildGeometryKey(GeometryKey& key, D3DPRIMITIVETYPE type) const
{
    key = GeometryKey{};
    const DWORD* rs = m_renderStates;
    const bool lines = type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
    // Points interpolate nothing and have no last pixel.
    if (type == D3DPT_POINTLIST)
        return;
    bool wraps = false;
    for (int n = 0; n < kStageCount; ++n) {
        // Only the low four wrap bits of each stage's WRAPn state are kept.
        key.wrap[n] = uint8_t(rs[D3DRS_WRAP0 + n] & 0xF);
        wraps = wraps || key.wrap[n] != 0;
    }
    // The last-pixel rule applies to lines only.
    key.lastPixel = lines && rs[D3DRS_LASTPIXEL] != FALSE;
    if (!wraps && !key.lastPixel) {
        key = GeometryKey{};
        return;
    }
    key.input = lines ? GeometryInput::Lines : GeometryInput::Triangles;
    // The colours are flat varyings where both stages are the fixed pipeline's (see the two keys).
    key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && m_vertexShader == nullptr && m_pixelShader == nullptr;
    key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
}

// Returns the geometry shader for m_geometryKey, compiling it on first use. A failed compile is
// cached as 0 too, so it is not retried.
GLuint GlRenderer::GeometryStage()
{
    if (m_geometryKey.input == GeometryInput::None)
        return 0;
    auto it = m_geometryShaders.find(m_geometryKey);
    if (it == m_geometryShaders.end()) {
        // A driver without arrays of arrays keeps the 0 and draws without the stage.
        std::string error;
        GLuint shader = CompileShader(GL_GEOMETRY_SHADER, GenerateGeometryShader(m_geometryKey), error);
        it = m_geometryShaders.emplace(m_geometryKey, shader).first;
    }
    return it->second;
}

GlProgramEntry* GlRenderer::FindProgram()
{
    // Stages are recomputed only when a key-affecting state was marked dirty. Otherwise the
    // current program, if any, is reused as is.
    if (m_dirty & (kDirtyVertexKey | kDirtyPixelKey | kDirtyGeometry)) {
        GLuint vertexStage = 0, pixelStage = 0;
        std::string error;
        // First, since the vertex stage that feeds it is another variant.
        m_currentGeometryStage = GeometryStage();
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
        // Cleared so the lookup below runs again even if the stage triple turns out unchanged.
        m_currentProgram = nullptr;
        m_dirty &= ~(kDirtyVertexKey | kDirtyPixelKey | kDirtyGeometry);
    }
    if (m_currentProgram != nullptr)
        return m_currentProgram;
    // A stage that failed to compile is 0, and no program is made, so the draw gets null.
    if (m_currentVertexStage == 0 || m_currentPixelStage == 0)
        return nullptr;
    // Programs are cached by their stage triple, so states that produce the same shaders share one
    // link.
    const GlProgramStages key{m_currentVertexStage, m_currentPixelStage, m_currentGeometryStage};
    auto it = m_programs.find(key);
    if (it == m_programs.end()) {
        std::string error;
        auto entry = std::make_unique<GlProgramEntry>();
        entry->program = LinkProgram(key.vertex, key.pixel, error, key.geometry);
        // A failed link is not cached, so the next draw with these stages tries to link again.
        if (entry->program == 0)
            return nullptr;
        GLuint p = entry->program;
        entry->fixedVertex = m_vertexShader == nullptr;
        entry->fixedPixel = m_pixelShader == nullptr;
        FindAttributes(*entry);
        // Uniforms the program lacks get -1. OpenGL ignores glUniform calls at location -1, so
        // most uploads need no check.
        auto loc = [p](const char* name) { return glGetUniformLocation(p, name); };
        entry->worldView = loc("uWorldView");
        entry->normalMatrix = loc("uNormalMatrix");
        entry->projection = loc("uProjection");
        entry->textureMatrix = loc("uTextureMatrix");
        entry->screenToClip = loc("uScreenToClip");
        entry->pixelOffset = loc("uPixelOffset");
        entry->pointSize = loc("uPointSize");
        entry->pointScale = loc("uPointScale");
        entry->viewportSize = loc("uViewportSize");
        entry->lastLine = loc("uLastLine");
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
        // Counts how many elements each matrix array has active; for example, a shader reading two
        // world-view matrices gets worldViewCount 2, capped at kBlendMatrixCount.
        const auto sizes = ActiveSizes(p);
        entry->worldViewCount = ActiveSize(sizes, "uWorldView", kBlendMatrixCount);
        entry->normalCount = ActiveSize(sizes, "uNormalMatrix", kBlendMatrixCount);
        entry->textureMatrixCount = ActiveSize(sizes, "uTextureMatrix", kStageCount);
        for (int file = 0; file < 6; ++file)
            entry->constants[file] = ConstantUniform(p, sizes, kConstantNames[file]);
        // glUniform1i writes to the program in use, so it is bound first. Each uSamplerN is tied
        // to texture unit N once, at link time.
        glUseProgram(p);
        char name[16];
        for (int unit = 0; unit < 16; ++unit) {
            std::snprintf(name, sizeof name, "uSampler%d", unit);
            GLint location = loc(name);
            if (location >= 0)
                glUniform1i(location, unit);
        }
        // Every group then differs from the renderer's version, so all are uploaded on the
        // program's first draw, as long as no renderer version equals ~0.
        for (uint64_t& version : entry->versions)
            version = ~0ull;
        it = m_programs.emplace(key, std::move(entry)).first;
    }
    m_currentProgram = it->second.get();
    // The program is bound on every call, cached or not.
    glUseProgram(m_currentProgram->program);
    return m_currentProgram;
}

GLuint GlRenderer::PixelStage(const GlShaderStage& stage)
{
    uint32_t cubes = 0;
    // A stage counts as a cube stage only if the shader samples it as typed and a cube texture is
    // bound there.
    for (int s = 0; s < 16; ++s)
        if ((stage.typedStages & (1u << s)) && m_textures[s] != 0 && m_textureTypes[s] == kTextureCube)
            cubes |= 1u << s;
    const DWORD* rs = m_renderStates;
    uint8_t alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? uint8_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8)) : 0;
    // ALWAYS passes every fragment, so it shares the variant of no test.
    if (alphaFunc == D3DCMP_ALWAYS)
        alphaFunc = 0;
    uint8_t fogMode = 0;
    if (stage.fogged && rs[D3DRS_FOGENABLE])
        fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? uint8_t(rs[D3DRS_FOGTABLEMODE]) : kPixelFogVertex;
    // Bits 0-15 hold cube stages, 16-19 the alpha function, 20-24 the fog mode and 25 upward the
    // primitive kind. For example, a cube on stage 1 with alpha function 5 and nothing else gives
    // 0x50002.
    uint32_t variant = cubes | uint32_t(alphaFunc) << 16 | uint32_t(fogMode) << 20 | uint32_t(m_primitive) << 25;
    // The lambda decodes the same bit fields into the defines for this variant.
    return ShaderVariant(stage, variant, cubes, [](uint32_t pixelVariant) {
        return ShaderPixelVariantDefines(uint8_t(pixelVariant >> 16 & 0xF), uint8_t(pixelVariant >> 20 & 0x1F)) +
               ShaderPrimitiveDefine(PrimitiveKind(pixelVariant >> 25));
    });
}

GLuint GlRenderer::VertexStage(const GlShaderStage& stage)
{
    constexpr uint32_t kFeedsGeometry = 1u << 8;
    // Bits 0-5 carry the enabled clip planes and bit 8 whether a geometry stage follows.
    uint32_t variant = m_renderStates[D3DRS_CLIPPLANEENABLE] & 0x3F;
    if (m_currentGeometryStage != 0)
        variant |= kFeedsGeometry;
    return ShaderVariant(stage, variant, 0, [](uint32_t vertexVariant) {
        return ShaderVertexVariantDefines(uint8_t(vertexVariant & 0x3F), (vertexVariant & kFeedsGeometry) != 0);
    });
}

// The defines are written only for a variant not compiled yet: a draw looks its variant up by number.
GLuint GlRenderer::ShaderVariant(const GlShaderStage& stage, uint32_t variant, uint32_t cubeStages,
                                 std::string (*defines)(uint32_t variant))
{
    // Variant 0 returns the stage's own shader without a lookup.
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
        // Without a translator, or when translation fails, shader stays 0 and that 0 is cached.
        if (translator && translator(stage.function, stage.isPixel, cubeStages, glsl, error))
            shader = CompileShader(stage.isPixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER,
                                   WithVariantDefines(glsl, defines(variant)), error);
        it = m_shaderVariants.emplace(key, shader).first;
    }
    return it->second;
}

// Computes world-view matrices, and on request their normal matrices, for the first count world
// matrices. Each result is cached by the pair (world version, view version) it was made from, so
// only stale entries are recomputed.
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
            // This reads the worldView just refreshed above for the same index, so the two blocks
            // must keep this order.
            const glm::mat4 inverse = InverseOrIdentity(glm::make_mat4(t.worldView[i]));
            // Element r*3+c holds row c, column r of the inverse's upper 3×3. Uploaded with
            // transpose GL_TRUE, the shader receives the inverse transpose, which keeps normals
            // perpendicular to surfaces.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    t.normal[i][r * 3 + c] = inverse[r][c];
            std::copy(from, from + 2, t.normalFrom[i]);
        }
    }
    return t;
}

// Moves the clip planes into view space, cached by the clip plane and view versions.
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
        // glm treats the vec4 on the left as a row vector, giving plane × inverse(view). A world
        // point p lies on the plane exactly when its view-space image does.
        const glm::vec4 plane = glm::make_vec4(m_clipPlanes[p]) * viewInverse;
        std::memcpy(t.planes[p], glm::value_ptr(plane), sizeof t.planes[p]);
    }
    return t;
}

// Gathers the global ambient colour and up to kLightCount enabled lights in view space. The result
// is cached by the lighting version alone.
const GlRenderer::DerivedLights& GlRenderer::Lights()
{
    DerivedLights& l = m_derivedLights;
    if (l.version == m_versions[kGroupLighting])
        return l;
    // Every slot is reset, so slots without a light are uploaded as zeros.
    l = DerivedLights{};
    l.version = m_versions[kGroupLighting];
    ColorToFloats(m_renderStates[D3DRS_AMBIENT], l.globalAmbient);
    int slot = 0;
    for (DWORD index : m_enabledLights) {
        if (slot == kLightCount)
            break;
        const D3DLIGHT9& light = m_lights.at(index);
        // Each D3DCOLORVALUE is four floats (r, g, b, a), 16 bytes.
        std::memcpy(l.diffuse[slot], &light.Diffuse, 16);
        std::memcpy(l.specular[slot], &light.Specular, 16);
        std::memcpy(l.ambient[slot], &light.Ambient, 16);
        // Lights are lit in view space.
        const glm::mat4 view = ToGlm(m_view);
        // Position uses w = 1 and takes the view translation; direction uses w = 0 and does not.
        const glm::vec3 position = view * glm::vec4(light.Position.x, light.Position.y, light.Position.z, 1.0f);
        glm::vec3 direction = view * glm::vec4(light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
        const float length = glm::length(direction);
        // A zero-length direction stays zero instead of being divided by zero.
        if (length > 0.0f)
            direction /= length;
        std::memcpy(l.position[slot], glm::value_ptr(position), sizeof l.position[slot]);
        std::memcpy(l.direction[slot], glm::value_ptr(direction), sizeof l.direction[slot]);
        l.attenuation[slot][0] = light.Range;
        l.attenuation[slot][1] = light.Attenuation0;
        l.attenuation[slot][2] = light.Attenuation1;
        l.attenuation[slot][3] = light.Attenuation2;
        // Theta and Phi are full cone angles, and the shader gets cosines of the half angles; for
        // example, Phi = π/2 gives cos(π/4) ≈ 0.707.
        l.spot[slot][0] = std::cos(light.Theta * 0.5f);
        l.spot[slot][1] = std::cos(light.Phi * 0.5f);
        l.spot[slot][2] = light.Falloff;
        ++slot;
    }
    return l;
}

// Sends only the uniforms whose source group changed since this program last drew, comparing
// e.versions with m_versions group by group. Each version is recorded before its upload.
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
        // Clamping to 1 avoids dividing by zero for an empty viewport.
        float w = float(std::max<DWORD>(m_viewport.Width, 1)), h = float(std::max<DWORD>(m_viewport.Height, 1));
        // Maps pixel coordinates to clip space with y flipped. With X 0 and width 800, x = 0 gives
        // -1 and x = 800 gives +1; with Y 0, y = 0 gives +1 and y = h gives -1.
        glUniform4f(e.screenToClip, 2.0f / w, -2.0f / h, -1.0f - 2.0f * float(m_viewport.X) / w,
                    1.0f + 2.0f * float(m_viewport.Y) / h);
        // Direct3D samples pixel centres at integer coordinates, OpenGL half a pixel further; geometry
        // also moves up by the top-edge sliver (see FixedFunction.h).
        glUniform2f(e.pixelOffset, 1.0f / w, -(1.0f - 2.0f * kTopEdgeSliver) / h);
        // Only the programs with a geometry stage read the size; the others are spared the call.
        if (e.viewportSize >= 0)
            glUniform2f(e.viewportSize, w, h);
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
            // Eight entries go for each light array; slots without a light carry the zeros Lights
            // wrote.
            glUniform4fv(e.lightDiffuse, 8, &l.diffuse[0][0]);
            glUniform4fv(e.lightSpecular, 8, &l.specular[0][0]);
            glUniform4fv(e.lightAmbient, 8, &l.ambient[0][0]);
            glUniform3fv(e.lightPosition, 8, &l.position[0][0]);
            glUniform3fv(e.lightDirection, 8, &l.direction[0][0]);
            glUniform4fv(e.lightAttenuation, 8, &l.attenuation[0][0]);
            glUniform3fv(e.lightSpot, 8, &l.spot[0][0]);
        }
        // The fourth component is the reciprocal of the fog range; for example, start 10 and end
        // 50 give 0.025. Equal start and end give 0 instead of dividing by zero.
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
        // Only the low 8 bits of ALPHAREF are sent, as an integer.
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
    // All six constant files are checked on every call; UploadConstants returns at once when a
    // file has nothing new.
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
    // World and view both feed the product, so a change of either resends it, limited to the
    // worldViewCount matrices the program reads.
    if ((world || view) && e.worldView >= 0) {
        const DerivedTransforms& t = WorldViews(e.worldViewCount, e.normalMatrix >= 0);
        glUniformMatrix4fv(e.worldView, GLsizei(e.worldViewCount), GL_FALSE, &t.worldView[0][0]);
        if (e.normalMatrix >= 0)
            glUniformMatrix3fv(e.normalMatrix, GLsizei(e.normalCount), GL_TRUE, &t.normal[0][0]);
    }
    // View-space planes depend on the view too, so either change resends them.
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
            // A nonzero _34 marks a perspective projection.
            bool perspective = m_projection._34 != 0.0f && m_layout != nullptr && !pretransformed;
            // The flag is 1 only for an orthographic projection with untransformed vertices;
            // perspective or pretransformed vertices get 0.
            glUniform1f(e.fogFromDepth, perspective || pretransformed ? 0.0f : 1.0f);
        }
    }
    if (textures && e.textureMatrix >= 0)
        glUniformMatrix4fv(e.textureMatrix, GLsizei(e.textureMatrixCount), GL_FALSE, &m_texture[0].m[0][0]);
    // All five versions are recorded even for uniforms the program lacks, so they are not checked
    // again until the group changes.
    for (Group group : {kGroupWorld, kGroupView, kGroupProjection, kGroupClipPlanes, kGroupTextureMatrices})
        e.versions[group] = m_versions[group];
}

// The registers set since the program last had the file, as one range from the first to the last.
void GlRenderer::UploadConstants(GlProgramEntry& e, const GlConstantFile& file)
{
    // e.constants and m_constantChanges are indexed by the same file index.
    GlConstantUniform& uniform = e.constants[ConstantFileIndex(file)];
    const ConstantChanges& changes = m_constantChanges[ConstantFileIndex(file)];
    // An absent uniform is still marked as sent, so it is skipped until the next change.
    if (uniform.sent == changes.serial || uniform.location < 0) {
        uniform.sent = changes.serial;
        return;
    }
    UINT first = 0, end = uniform.registers;
    // A partial upload needs consecutive locations, an earlier send, and every change since then
    // still in the log of kLogSize entries. Otherwise the whole active array is sent from register
    // 0.
    if (uniform.ranged && uniform.sent != kNeverSent && changes.serial - uniform.sent <= ConstantChanges::kLogSize) {
        first = end;
        UINT last = 0;
        // For example, with sent 10 and serial 12, log entries 11 = [4, 8) and 12 = [20, 24) give
        // first 4 and end 24, so 20 registers go starting at location + 4.
        for (uint64_t n = uniform.sent + 1; n <= changes.serial; ++n) {
            first = std::min<UINT>(first, changes.first[n % ConstantChanges::kLogSize]);
            last = std::max<UINT>(last, changes.end[n % ConstantChanges::kLogSize]);
        }
        // The end is capped at the active registers. If first is not below it, nothing is sent.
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
        // Float and integer registers have four components each; boolean registers, in the default
        // case, take one integer each.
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
    // The fourth component carries the viewport height, and the maximum size is capped at
    // kMaxPointSize.
    if (e.pointSize >= 0)
        glUniform4f(e.pointSize, BitsFloat(rs[D3DRS_POINTSIZE]), BitsFloat(rs[D3DRS_POINTSIZE_MIN]),
                    std::min(BitsFloat(rs[D3DRS_POINTSIZE_MAX]), kMaxPointSize), float(m_viewport.Height));
    // The three point-scale coefficients go as sent by render state, reinterpreted from their
    // DWORD bits.
    if (e.pointScale >= 0)
        glUniform3f(e.pointScale, BitsFloat(rs[D3DRS_POINTSCALE_A]), BitsFloat(rs[D3DRS_POINTSCALE_B]),
                    BitsFloat(rs[D3DRS_POINTSCALE_C]));
}

}  // namespace Platform::GL

// The Direct3D states and bindings the renderer keeps, each marking what it changes for the next draw.
#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/OpenGL/GlProgram.h"
#include "Platform/OpenGL/GlProgramEntry.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"

#include <algorithm>
#include <cstring>

namespace Platform::GL {

void GlRenderer::SetRenderState(DWORD state, DWORD value)
{
    // Out-of-range states are dropped, and re-setting the current value returns before any dirty
    // bit or group is raised, so redundant calls cost one compare.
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
        // These change only how vertices are processed, so just the vertex key is rebuilt.
        m_dirty |= kDirtyVertexKey;
        break;
    case D3DRS_SHADEMODE:
    case D3DRS_SPECULARENABLE:
        // Shading mode and specular feed both stages, so both keys are rebuilt.
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        break;
    // The fixed pipeline's keys and the shaders' variants depend on these.
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        // Fog switches also carry values that the pixel group holds, so that group is touched as
        // well as both keys.
        Touch(kGroupPixel);
        break;
    case D3DRS_CLIPPLANEENABLE:
        // The enable mask changes the vertex key and the rasterizer setup, and the clip-plane
        // group is touched with it.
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
        // Point size values only feed constants, so no key is rebuilt for them.
        Touch(kGroupPoints);
        break;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
        // Alpha test enable and function change the pixel key; the pixel group is touched as well.
        m_dirty |= kDirtyPixelKey;
        Touch(kGroupPixel);
        break;
    case D3DRS_ALPHAREF:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
        // Plain values: the pixel group is touched and no key changes.
        Touch(kGroupPixel);
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        // Fog range values are touched in both the lighting and pixel groups, since either stage
        // may compute fog.
        Touch(kGroupLighting);
        Touch(kGroupPixel);
        break;
    case D3DRS_AMBIENT:
        Touch(kGroupLighting);
        break;
    default:
        // Any state not listed above is mapped by RasterDirtyBit; one it does not know yields 0,
        // so the value is stored but nothing is marked.
        m_dirty |= RasterDirtyBit(state);
        break;
    }
}

// Sorts fixed-function output states into the blend, depth-stencil or rasterizer dirty bit. For
// example, D3DRS_STENCILREF gives kDirtyDepthStencil, and D3DRS_AMBIENT falls to the default and
// gives 0.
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
    // Same guard as SetRenderState: out-of-range stage or type, or an unchanged value, returns
    // without marking anything.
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
        // Bump matrix, luminance and per-stage constant are values only, so just the pixel group
        // is touched.
        Touch(kGroupPixel);
        break;
    case D3DTSS_TEXCOORDINDEX:
        // The coordinate index changes only which vertex input feeds the stage.
        m_dirty |= kDirtyVertexKey;
        break;
    default:
        // Every other stage state, operations and arguments included, rebuilds both keys.
        m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
        break;
    }
}

DWORD GlRenderer::GetTextureStageState(DWORD stage, DWORD type) const
{
    // Out-of-range requests read as 0, which cannot be told apart from a stored 0.
    return stage < kTextureStageCount && type < kTextureStageStateCount ? m_stageStates[stage][type] : 0;
}

void GlRenderer::SetSamplerState(DWORD sampler, DWORD type, DWORD value)
{
    if (sampler >= kPixelSamplerCount || type >= kSamplerStateCount || m_samplerStates[sampler][type] == value)
        return;
    m_samplerStates[sampler][type] = value;
    // Bit i of m_samplerDirty marks sampler i; sampler 3 sets 1u << 3 = 8.
    m_samplerDirty |= 1u << sampler;
}

DWORD GlRenderer::GetSamplerState(DWORD sampler, DWORD type) const
{
    return sampler < kPixelSamplerCount && type < kSamplerStateCount ? m_samplerStates[sampler][type] : 0;
}

// No equality check here: every call stores and touches. View also touches lighting. Types 256 to
// 259 address m_world directly, so type 257 stores m_world[1] and bumps its version counter. Any
// other type lands in m_spare.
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
    // Mirrors SetTransform's mapping; any unrecognised type returns m_spare, the last matrix
    // stored under any such type.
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
    // Lights are keyed by index with no bound; any index creates or replaces an entry.
    m_lights[index] = light;
    Touch(kGroupLighting);
    m_dirty |= kDirtyVertexKey;
}

bool GlRenderer::GetLight(DWORD index, D3DLIGHT9& light) const
{
    // Fails only when SetLight or LightEnable never created an entry for this index.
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
    // m_enabledLights keeps lights in the order they were enabled, with no duplicates: enabling
    // twice adds once, and disabling removes the single entry.
    auto it = std::find(m_enabledLights.begin(), m_enabledLights.end(), index);
    if (enable && it == m_enabledLights.end())
        m_enabledLights.push_back(index);
    if (!enable && it != m_enabledLights.end())
        m_enabledLights.erase(it);
    // Touched even when the enabled set did not change.
    Touch(kGroupLighting);
    m_dirty |= kDirtyVertexKey;
}

bool GlRenderer::IsLightEnabled(DWORD index) const
{
    // Linear search over the enabled list.
    return std::find(m_enabledLights.begin(), m_enabledLights.end(), index) != m_enabledLights.end();
}

void GlRenderer::SetClipPlane(DWORD index, const float plane[4])
{
    if (index >= kClipPlaneCount)
        return;
    // Copies all four coefficients; an index at or past kClipPlaneCount is ignored.
    std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
    Touch(kGroupClipPlanes);
}

void GlRenderer::GetClipPlane(DWORD index, float plane[4]) const
{
    // For an out-of-range index the caller's array is left as it was.
    if (index < kClipPlaneCount)
        std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
}

void GlRenderer::SetViewport(const D3DVIEWPORT9& viewport)
{
    m_viewport = viewport;
    m_dirty |= kDirtyViewport;
    Touch(kGroupViewport);
    // Viewport changes raise the viewport dirty bit and touch both the viewport and point groups.
    Touch(kGroupPoints);  // sizes are relative to its height
}

void GlRenderer::SetScissorRect(const RECT& rect)
{
    m_scissor = rect;
    // The scissor rectangle is applied with the rasterizer state, so it shares that bit.
    m_dirty |= kDirtyRasterizer;
}

// --- bindings -------------------------------------------------------------------------------------------

void GlRenderer::SetRenderTarget(DWORD index, const GlImage& image)
{
    if (index >= kRenderTargetCount)
        return;
    // Out-of-range slots are ignored; the actual framebuffer is rebuilt from kDirtyTargets later.
    m_colorTargets[index] = image;
    m_dirty |= kDirtyTargets;
}

void GlRenderer::SetDepthStencil(const GlImage& image)
{
    // No equality check: every call marks the targets dirty.
    m_depthStencil = image;
    m_dirty |= kDirtyTargets;
}

void GlRenderer::SetTexture(DWORD stage, GLuint texture, TextureType type, bool wideRange)
{
    if (stage >= kPixelSamplerCount)
        return;
    if (stage < kStageCount) {
        // Only the first kStageCount stages have a wide-range bit. With m_wideTextures = 0 and
        // stage 2 wide, the new mask is 0x04.
        uint8_t wide = wideRange ? uint8_t(m_wideTextures | (1u << stage)) : uint8_t(m_wideTextures & ~(1u << stage));
        // A new texture name alone keeps the pixel key; only a change of texture type or range
        // does not.
        if (m_textureTypes[stage] != type || m_wideTextures != wide)
            m_dirty |= kDirtyPixelKey;
        m_wideTextures = wide;
    }
    m_textures[stage] = texture;
    m_textureTypes[stage] = type;
    // Binding goes straight to GL, so this leaves the active unit on this stage.
    glActiveTexture(GL_TEXTURE0 + stage);
    GLenum target = type == kTextureCube ? GL_TEXTURE_CUBE_MAP : type == kTextureVolume ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    if (texture != 0) {
        glBindTexture(target, texture);
        return;
    }
    // Direct3D 9 samples a stage without a texture as opaque black. OpenGL's default textures hold no image,
    // and an incomplete texture samples as (0, 0, 0, 1): a shader reading this unit, whatever its sampler's
    // kind, must not see the texture bound before.
    for (GLenum kind : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D})
        glBindTexture(kind, 0);
}

void GlRenderer::SetStreamSource(UINT stream, GLuint buffer, UINT offset, UINT stride)
{
    if (stream >= kStreamCount)
        return;
    // Buffer, offset and stride are stored as one binding; the vertex input is rebuilt from them
    // later.
    m_streams[stream] = {buffer, offset, stride};
    m_dirty |= kDirtyVertexInput;
}

void GlRenderer::SetIndices(GLuint buffer, bool index32)
{
    // No dirty bit: the index buffer is only read when a draw needs it.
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
    // Texture coordinate sizes are copied into the traits so two layouts can be compared by value.
    std::copy(std::begin(layout->texSizes), std::end(layout->texSizes), traits.texSizes);
    // A different layout object with identical traits keeps the current vertex key.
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
    // Either stage's shader can change the other stage's variant, so both keys are rebuilt.
    m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
}

void GlRenderer::SetPixelShader(const GlShaderStage* shader)
{
    if (m_pixelShader == shader)
        return;
    m_pixelShader = shader;
    // Setting the same pixel shader again returns early; any change rebuilds both keys.
    m_dirty |= kDirtyVertexKey | kDirtyPixelKey;
}

// Picks the register array from the file's type and stage: Float, Int, and any other type read as
// the BOOL array.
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
    // A start past the file is ignored and count is clamped to the end. With 256 registers, start
    // 250 and count 10, six registers of file.width elements each are copied.
    if (start >= file.registers)
        return;
    count = std::min(count, file.registers - start);
    T* registers = static_cast<T*>(const_cast<void*>(Registers(file)));
    std::memcpy(registers + size_t(start) * file.width, data, size_t(count) * file.width * sizeof(T));
    // Every write is logged as a register range, even when the data equals what was there.
    m_constantChanges[ConstantFileIndex(file)].Record(start, count);
}

void GlRenderer::ConstantChanges::Record(UINT start, UINT count)
{
    // serial is bumped before writing, so slot serial % kLogSize always holds the newest range,
    // and older ones are overwritten after kLogSize writes. The range is stored as uint16_t.
    ++serial;
    first[serial % kLogSize] = uint16_t(start);
    end[serial % kLogSize] = uint16_t(start + count);
}

template <class T>
void GlRenderer::GetShaderConstants(const GlConstantFile& file, UINT start, T* data, UINT count) const
{
    // Same clamping as the setter; registers outside the file leave data untouched.
    if (start >= file.registers)
        return;
    count = std::min(count, file.registers - start);
    const T* registers = static_cast<const T*>(Registers(file));
    std::memcpy(data, registers + size_t(start) * file.width, size_t(count) * file.width * sizeof(T));
}

// BOOL is an int, so these cover all three kinds of register.
template void GlRenderer::SetShaderConstants(const GlConstantFile&, UINT, const float*, UINT);
// The int form serves both the integer and the BOOL files.
template void GlRenderer::SetShaderConstants(const GlConstantFile&, UINT, const int*, UINT);
template void GlRenderer::GetShaderConstants(const GlConstantFile&, UINT, float*, UINT) const;
template void GlRenderer::GetShaderConstants(const GlConstantFile&, UINT, int*, UINT) const;

void GlRenderer::ForgetTexture(GLuint texture)
{
    // Unbinding the sampler also marks the pixel key whenever the stage's type was not already
    // kTextureNone.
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
    // Pending copies from or to the texture are dropped, so none of them touches a later texture
    // that reuses the name.
    std::erase_if(m_deferredCopies, [texture](const DeferredCopy& copy) {
        return copy.source.texture == texture || copy.destination.texture == texture;
    });
}

void GlRenderer::ForgetRenderbuffer(GLuint renderbuffer)
{
    // The renderbuffer is cleared from the requested depth target, what is attached now, and each
    // color slot.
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
    // Streams and the index buffer that named this buffer are reset to empty.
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
    // Marked even when nothing referred to the buffer.
    m_dirty |= kDirtyVertexInput;
}

GLuint GlRenderer::AcquireShader(const DWORD* function, size_t words, bool pixel, std::string& error)
{
    // The cache key is the stage flag plus a copy of the full token stream, so equal code is
    // compiled once per stage.
    auto key = std::make_pair(pixel, std::vector<DWORD>(function, function + words));
    auto it = m_sharedShaders.find(key);
    if (it == m_sharedShaders.end()) {
        std::string glsl;
        const ShaderTranslator& translator = GetShaderTranslator();
        // On translation or compile failure, 0 is returned with error filled and nothing cached.
        if (!translator || !translator(function, pixel, 0, glsl, error))
            return 0;
        GLuint shader = CompileShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, glsl, error);
        if (shader == 0)
            return 0;
        // Users start at 0 and are counted below, so a fresh entry ends with one user; each
        // successful call needs one ForgetShader to balance it.
        it = m_sharedShaders.emplace(std::move(key), SharedShader{shader, 0}).first;
    }
    ++it->second.users;
    return it->second.shader;
}

void GlRenderer::ForgetShader(const GlShaderStage* shader)
{
    if (shader == nullptr)
        return;
    // The current bindings are cleared first, which rebuilds both keys.
    if (m_vertexShader == shader)
        SetVertexShader(nullptr);
    if (m_pixelShader == shader)
        SetPixelShader(nullptr);
    auto shared = m_sharedShaders.find(
        std::make_pair(shader->isPixel, std::vector<DWORD>(shader->function, shader->function + shader->words)));
    // Code not in the cache, or still used by another shader, keeps its GL objects.
    if (shared == m_sharedShaders.end() || --shared->second.users > 0)
        return;
    // The last shader of this code: its variants and the programs of any of them go with it.
    std::vector<GLuint> stages{shared->second.shader};
    m_sharedShaders.erase(shared);
    for (auto it = m_shaderVariants.begin(); it != m_shaderVariants.end();) {
        // Variants are keyed by their base shader's name, so each variant compiled from this code
        // is gathered for deletion.
        if (it->first.first == stages.front()) {
            stages.push_back(it->second);
            it = m_shaderVariants.erase(it);
        } else {
            ++it;
        }
    }
    auto uses = [&](GLuint name) { return std::find(stages.begin(), stages.end(), name) != stages.end(); };
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (uses(it->first.vertex) || uses(it->first.pixel)) {
            // The current program is cleared so it does not point at a deleted program object.
            if (m_currentProgram == it->second.get())
                m_currentProgram = nullptr;
            glDeleteProgram(it->second->program);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
    // Shaders are deleted only after every program linking them has been deleted.
    for (GLuint stage : stages)
        glDeleteShader(stage);
}

}  // namespace Platform::GL

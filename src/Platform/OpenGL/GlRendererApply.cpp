// Turning the Direct3D states into OpenGL's at draw time: targets, viewport, blending, depth and stencil,
// rasteriser, samplers and vertex input.
#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/OpenGL/GlChecks.h"
#include "Platform/OpenGL/GlProgramEntry.h"
#include "Platform/OpenGL/GlStateValues.h"

#include <algorithm>

namespace Platform::GL {

// Attaches the colour targets and the depth-stencil surface to the renderer's draw framebuffer. It
// only touches attachments that differ from what m_attachedColor and m_attachedDepth record, then
// sets the draw buffer list and clears kDirtyTargets. Those records change only here, so attaching
// to m_drawFramebuffer anywhere else would leave them out of step.
void GlRenderer::ApplyTargets()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFramebuffer);
    GLenum drawBuffers[kRenderTargetCount];
    int count = 0;
    for (int i = 0; i < int(kRenderTargetCount); ++i) {
        const GlImage& image = m_colorTargets[i];
        // Comparing with the recorded attachment keeps a draw that changed nothing from
        // re-attaching every target.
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
        // An empty slot gets GL_NONE but keeps its place, because draw buffer i must name
        // attachment i or be GL_NONE. For example, targets in slots 0 and 2 give count 3, with
        // GL_NONE at 1.
        drawBuffers[i] = image.IsEmpty() ? GL_NONE : GL_COLOR_ATTACHMENT0 + i;
        if (!image.IsEmpty())
            count = i + 1;
    }
    // With no colour target at all, count stays 0, and a single GL_NONE entry is still passed so
    // that depth-only passes get a valid list.
    glDrawBuffers(std::max(count, 1), drawBuffers);
    // A depth surface larger than the colour target is fine in Direct3D; OpenGL clips to the smallest
    // attachment, which is the same visible area.
    if (!(m_depthStencil == m_attachedDepth)) {
        // A null format means no surface is set. The attachment point this flag picks is used only
        // when a renderbuffer or texture is actually attached.
        bool stencil = m_depthStencil.format != nullptr;  // every depth format is stored with stencil bits
        // The old surface is removed from the combined depth-stencil point, which clears both
        // depth and stencil. A new surface attached only to depth therefore cannot leave a stale
        // stencil attachment behind.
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
    // Depth testing is switched off when nothing is attached, so a change of depth surface must
    // re-run ApplyDepthStencilState even when no render state changed.
    m_dirty |= kDirtyDepthStencil;  // depth and stencil tests depend on what is attached
}

void GlRenderer::ApplyViewport()
{
    glViewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
    // MinZ and MaxZ are passed on unchanged as the window depth range.
    glDepthRangef(m_viewport.MinZ, m_viewport.MaxZ);
    m_dirty &= ~kDirtyViewport;
}

// Mirrors blend enable, factors, equations, blend colour and the colour write mask through m_gl.
// Factors, equations and colour are only sent while blending is on. Turning blending on later
// therefore relies on kDirtyBlend bringing this whole method back.
void GlRenderer::ApplyBlendState()
{
    const DWORD* rs = m_renderStates;
    m_gl.Enable(kCapBlend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The alpha channel defaults to the colour settings, so without separate alpha blending
        // both channels blend alike.
        DWORD srcAlpha = src, dstAlpha = dst, opAlpha = rs[D3DRS_BLENDOP];
        // The two combined factors set source and destination at once.
        if (src == D3DBLEND_BOTHSRCALPHA)
            src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
        // For example, SRCBLEND = BOTHINVSRCALPHA becomes INVSRCALPHA for the source and SRCALPHA
        // for the destination, and whatever DESTBLEND held is ignored.
        if (src == D3DBLEND_BOTHINVSRCALPHA)
            src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
        // These are copied after the combined factors are expanded, so alpha follows them too
        // unless separate alpha blending replaces them below.
        srcAlpha = src;
        dstAlpha = dst;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            srcAlpha = rs[D3DRS_SRCBLENDALPHA];
            dstAlpha = rs[D3DRS_DESTBLENDALPHA];
            opAlpha = rs[D3DRS_BLENDOPALPHA];
        }
        // The second argument tells BlendFactor whether the factor is for the alpha channel.
        m_gl.BlendFunc(BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcAlpha, true),
                       BlendFactor(dstAlpha, true));
        m_gl.BlendEquation(BlendEquation(rs[D3DRS_BLENDOP]), BlendEquation(opAlpha));
        float factor[4];
        // BLENDFACTOR is a packed D3DCOLOR. ColorToFloats unpacks it into the four floats of the
        // constant blend colour.
        ColorToFloats(rs[D3DRS_BLENDFACTOR], factor);
        m_gl.BlendColor(factor);
    }
    // The write mask is sent even while blending is off, because colour writes are masked either
    // way.
    m_gl.ColorMask(rs[D3DRS_COLORWRITEENABLE]);
    m_dirty &= ~kDirtyBlend;
}

// Translates depth test, depth writes, depth bias and one- or two-sided stencil. It reads
// m_attachedDepth and m_depthHasStencil, so it must run after ApplyTargets, which marks it dirty
// for that reason.
void GlRenderer::ApplyDepthStencilState()
{
    const DWORD* rs = m_renderStates;
    // Depth.
    bool depthTest = !m_attachedDepth.IsEmpty() && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    // Without a depth surface the test stays off whatever ZENABLE says. Any ZENABLE value other
    // than D3DZB_FALSE turns it on.
    m_gl.Enable(kCapDepthTest, depthTest);
    if (depthTest)
        m_gl.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    // Depth writes are set even while the test is off.
    m_gl.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    // Both bias states hold float bits in a DWORD, and BitsFloat reinterprets them rather than
    // converting the integer.
    float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]);
    float slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // Offset is enabled for filled and line polygons only when either value is nonzero. For
    // example, a bias of 0.0001 becomes an OpenGL units value of about 1678 below.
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
        // Only the low 8 bits of the reference count; for example, 0x1FF gives 255.
        GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        // Front faces are clockwise, as in Direct3D (see ApplyRasterizerState).
        m_gl.StencilFunc(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
        m_gl.StencilOp(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                       StencilOp(rs[D3DRS_STENCILPASS]));
        // With two-sided mode off, back faces take the same function and operations as front
        // faces, which amounts to one-sided stencil. With it on, the CCW states drive back faces.
        bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        m_gl.StencilFunc(GL_BACK, CompareFunc(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                         rs[D3DRS_STENCILMASK]);
        m_gl.StencilOp(GL_BACK, StencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                       StencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                       StencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
        // One write mask serves both faces.
        m_gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
    m_dirty &= ~kDirtyDepthStencil;
}

void GlRenderer::ApplyRasterizerState()
{
    const DWORD* rs = m_renderStates;
    // Culling: Direct3D's default front face is clockwise on the screen.
    m_gl.FrontFace(GL_CW);
    // D3DCULL_NONE, or any value other than CW and CCW, leaves culling off.
    m_gl.Enable(kCapCullFace, rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW);
    // D3DCULL_CW removes clockwise triangles, which are the front faces after FrontFace(GL_CW),
    // hence GL_FRONT. D3DCULL_CCW removes the back faces.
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
    // Solid and any unknown fill mode draw filled polygons.
    default:
        m_gl.PolygonMode(GL_FILL);
        break;
    }
    m_gl.Enable(kCapScissorTest, rs[D3DRS_SCISSORTESTENABLE] != 0);
    // Width and height are clamped at zero, so an inverted rectangle (say left 100, right 50)
    // scissors everything away instead of passing a negative size.
    if (rs[D3DRS_SCISSORTESTENABLE])
        m_gl.Scissor(m_scissor.left, m_scissor.top, std::max<LONG>(0, m_scissor.right - m_scissor.left),
                     std::max<LONG>(0, m_scissor.bottom - m_scissor.top));
    // Bit i of CLIPPLANEENABLE switches clip distance i; for example, 0x5 enables planes 0 and 2
    // and disables the rest.
    DWORD planes = rs[D3DRS_CLIPPLANEENABLE];
    for (int i = 0; i < kClipPlaneCount; ++i)
        m_gl.Enable(GlCapability(kCapClipDistance0 + i), (planes & (1u << i)) != 0);
    m_dirty &= ~kDirtyRasterizer;
}

// Rewrites every parameter of each sampler whose bit is set in m_samplerDirty, then clears all the
// bits. Samplers without a bit keep what they had.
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
        // Any filter value at or above LINEAR, anisotropic included, counts as linear here.
        bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter;
        // MIPFILTER picks the mip part of the minifying filter. NONE uses only the base level,
        // POINT picks the nearest level, and LINEAR or any other value blends two levels.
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
        // Anisotropy applies when either filter asks for it, clamped to 1..16; for example,
        // MAXANISOTROPY 0 becomes 1. Any other filter forces 1, which switches it off.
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
    // Every slot is queried. glGetAttribLocation gives -1 for a name the linked program does not
    // use, so a named program leaves its unused slots at -1, and ApplyVertexInput skips those.
    for (int slot = 0; slot < kAttrCount; ++slot) {
        std::snprintf(name, sizeof name, "qmAttr%d", slot);
        entry.attributes[slot] = glGetAttribLocation(entry.program, name);
        named = named || entry.attributes[slot] >= 0;
    }
    // The identity mapping (slot N at location N) is used only when not a single slot name was
    // found.
    if (!named) {
        for (int slot = 0; slot < kAttrCount; ++slot)
            entry.attributes[slot] = slot;
    }
}

// Points each element of the current layout at its buffer and enables exactly those attribute
// locations. The buffer is either a bound stream or, for stream 0, the override buffer. Returns
// whether the position slot was fed, and false when there is no layout, no element or no program.
bool GlRenderer::ApplyVertexInput(GLuint overrideBuffer, UINT overrideOffset, UINT overrideStride, INT baseVertex)
{
    if (m_layout == nullptr || m_layout->elements.empty() || m_currentProgram == nullptr)
        return false;
    // Nothing to do when the streams, the layout and where the program takes its inputs stayed the same.
    const GLint* locations = m_currentProgram->attributes;
    // Draws with an override buffer or a base vertex shift the offsets. Only plain stream draws
    // may therefore reuse, or be recorded as, the cached setup.
    const bool fromStreams = overrideBuffer == 0 && baseVertex == 0;
    // The cached result stands only if the previous setup also came from streams, nothing flagged
    // vertex input dirty, and the program maps slots to the same locations.
    if (fromStreams && m_inputFromStreams && !(m_dirty & kDirtyVertexInput) &&
        std::equal(locations, locations + kAttrCount, m_inputLocations))
        return m_positionFed;
    uint32_t enabled = 0;
    bool positionFed = false;
    for (const GlVertexElement& e : m_layout->elements) {
        const int slot = AttributeLocation(e.usage, e.usageIndex);
        AttributeFormat format;
        // Elements whose usage maps to no slot, or whose declared type has no OpenGL format, are
        // skipped.
        if (slot < 0 || !DeclTypeFormat(e.type, format))
            continue;
        const int location = locations[slot];
        // Locations outside 0..kAttrCount-1 (including the -1 of an unused slot) are skipped,
        // which keeps the shift below and the m_attributes index in range.
        if (location < 0 || location >= kAttrCount)
            continue;
        AttributePointer pointer{0, format.size, format.type, format.normalized, 0, 0};
        if (overrideBuffer != 0) {
            // The override replaces stream 0 only; elements in other streams are left unfed for
            // this draw.
            if (e.stream != 0)
                continue;
            pointer.buffer = overrideBuffer;
            pointer.offset = overrideOffset;
            pointer.stride = GLsizei(overrideStride);
        } else {
            const StreamBinding& stream = m_streams[e.stream & 15];
            // A stream with no buffer leaves its elements unfed rather than pointing them at
            // buffer 0.
            if (stream.buffer == 0)
                continue;
            pointer.buffer = stream.buffer;
            pointer.offset = stream.offset;
            pointer.stride = GLsizei(stream.stride);
        }
        // baseVertex moves the start by whole vertices. For example, stream offset 0, element
        // offset 12, stride 32 and baseVertex 10 give 12 + 320 = 332. A negative product wraps
        // through size_t, and the addition then subtracts it.
        pointer.offset += e.offset + size_t(int64_t(baseVertex) * pointer.stride);
        enabled |= 1u << location;
        positionFed = positionFed || slot == kAttrPosition;
        // An already enabled location with an identical pointer is not specified again.
        if ((m_enabledAttributes & (1u << location)) && m_attributes[location] == pointer)
            continue;
        BindArrayBuffer(pointer.buffer);
        glVertexAttribPointer(GLuint(location), pointer.size, pointer.type, pointer.normalized, pointer.stride,
                              reinterpret_cast<const void*>(pointer.offset));
        m_attributes[location] = pointer;
    }
    // The XOR keeps only the bits whose enable state differs, so arrays that stay on or stay off
    // cost no call.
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
    // Override draws leave kDirtyVertexInput set and m_inputFromStreams false, so the next stream
    // draw rebuilds every pointer instead of reusing ones aimed at the override buffer.
    if (fromStreams)
        m_dirty &= ~kDirtyVertexInput;
    return positionFed;
}

// Skips glBindBuffer when m_arrayBuffer already names the buffer. The cache holds only while
// GL_ARRAY_BUFFER is changed through this method.
void GlRenderer::BindArrayBuffer(GLuint buffer)
{
    if (m_arrayBuffer != buffer)
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_arrayBuffer = buffer;
}

// The element buffer binding belongs to the vertex array object, which is always the renderer's one.
void GlRenderer::BindElementBuffer(GLuint buffer)
{
    // Like BindArrayBuffer, this cache holds only while GL_ELEMENT_ARRAY_BUFFER is bound through
    // here.
    if (m_elementBuffer != buffer)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    m_elementBuffer = buffer;
}

}  // namespace Platform::GL

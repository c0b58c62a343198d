/*
 * Wraps each OpenGL raster-state call in a check against the value last sent, so a call reaches
 * OpenGL only when the value differs or was never sent. Each setter packs its arguments into one
 * Sent record and lets Sent::Update decide. Records start unknown, so the first call of each
 * setter always sends. After a context is created or replaced, Invalidate must run before the next
 * setter; otherwise states the new context never received would be skipped as unchanged.
 */
#include "Platform/OpenGL/GlStateCache.h"

#include "Platform/D3D9/D3D9Types.h"

namespace Platform::GL {

namespace {

// Indexed by GlCapability, so its order must follow the enum's: kCapClipDistance0 + 3 picks
// GL_CLIP_DISTANCE3, and a reordered entry would switch the wrong capability.
constexpr GLenum kCapabilityNames[kCapCount] = {
    GL_BLEND,          GL_DEPTH_TEST,          GL_STENCIL_TEST,        GL_CULL_FACE,
    GL_SCISSOR_TEST,   GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_CLIP_DISTANCE0,
    GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2,      GL_CLIP_DISTANCE3,      GL_CLIP_DISTANCE4,
    GL_CLIP_DISTANCE5};

}  // namespace

// Assigning a value-initialized cache marks each record unknown without touching OpenGL.
void GlStateCache::Invalidate()
{
    *this = GlStateCache{};
}

void GlStateCache::Enable(GlCapability capability, bool enable)
{
    // Only this capability's record is compared, so switching blending on does not resend depth
    // testing.
    if (!m_enabled[capability].Update(enable))
        return;
    if (enable)
        glEnable(kCapabilityNames[capability]);
    else
        glDisable(kCapabilityNames[capability]);
}

void GlStateCache::BlendFunc(GLenum sourceColor, GLenum destColor, GLenum sourceAlpha, GLenum destAlpha)
{
    if (m_blendFunc.Update({sourceColor, destColor, sourceAlpha, destAlpha}))
        glBlendFuncSeparate(sourceColor, destColor, sourceAlpha, destAlpha);
}

void GlStateCache::BlendEquation(GLenum color, GLenum alpha)
{
    if (m_blendEquation.Update({color, alpha}))
        glBlendEquationSeparate(color, alpha);
}

void GlStateCache::BlendColor(const float color[4])
{
    // Compared by bits, so that a NaN does not count as a change every time.
    if (m_blendColor.Update({FloatBits(color[0]), FloatBits(color[1]), FloatBits(color[2]), FloatBits(color[3])}))
        glBlendColor(color[0], color[1], color[2], color[3]);
}

void GlStateCache::ColorMask(uint32_t mask)
{
    // Bits above 3 are dropped before comparing, so masks 0x1F and 0x0F count as the same state
    // and cause no second call.
    if (m_colorMask.Update(mask & 0xF))
        glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

void GlStateCache::DepthFunc(GLenum func)
{
    if (m_depthFunc.Update(func))
        glDepthFunc(func);
}

void GlStateCache::DepthMask(bool write)
{
    if (m_depthMask.Update(write))
        glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void GlStateCache::PolygonOffset(float factor, float units)
{
    if (m_polygonOffset.Update({factor, units}))
        glPolygonOffset(factor, units);
}

void GlStateCache::StencilFunc(GLenum face, GLenum func, GLint reference, GLuint mask)
{
    // GL_BACK uses record 1 and any other face uses record 0. The fourth word is padding that
    // stays 0. The reference is kept as its unsigned bit pattern.
    if (m_stencilFunc[face == GL_BACK].Update({func, uint32_t(reference), mask, 0}))
        glStencilFuncSeparate(face, func, reference, mask);
}

void GlStateCache::StencilOp(GLenum face, GLenum fail, GLenum depthFail, GLenum pass)
{
    if (m_stencilOp[face == GL_BACK].Update({fail, depthFail, pass, 0}))
        glStencilOpSeparate(face, fail, depthFail, pass);
}

void GlStateCache::StencilMask(GLuint mask)
{
    if (m_stencilMask.Update(mask))
        glStencilMask(mask);
}

void GlStateCache::FrontFace(GLenum mode)
{
    if (m_frontFace.Update(mode))
        glFrontFace(mode);
}

void GlStateCache::CullFace(GLenum mode)
{
    if (m_cullFace.Update(mode))
        glCullFace(mode);
}

void GlStateCache::PolygonMode(GLenum mode)
{
    // Both faces are set together, so one record covers them.
    if (m_polygonMode.Update(mode))
        glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GlStateCache::Scissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // Negative coordinates are stored as their unsigned bit patterns, so distinct rectangles stay
    // distinct.
    if (m_scissor.Update({uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)}))
        glScissor(x, y, width, height);
}

}  // namespace Platform::GL

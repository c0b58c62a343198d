// The raster states last sent to OpenGL, so that the renderer sends only those that change: switching one
// Direct3D render state costs one OpenGL call, not the whole group it belongs to. Everything that sets
// these states in the renderer's context goes through here.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

namespace Platform::GL {

// The capabilities glEnable and glDisable switch that the renderer uses.
enum GlCapability : uint8_t {
    kCapBlend,
    kCapDepthTest,
    kCapStencilTest,
    kCapCullFace,
    kCapScissorTest,
    kCapPolygonOffsetFill,
    kCapPolygonOffsetLine,
    kCapClipDistance0,  // through kCapClipDistance0 + 5
    kCapCount = kCapClipDistance0 + 6
};

class GlStateCache {
public:
    // Forgets what was sent, so that the next call of each setter sends its state (a new context).
    void Invalidate();

    void Enable(GlCapability capability, bool enable);
    void BlendFunc(GLenum sourceColor, GLenum destColor, GLenum sourceAlpha, GLenum destAlpha);
    void BlendEquation(GLenum color, GLenum alpha);
    void BlendColor(const float color[4]);
    // Bits 0-3: red, green, blue, alpha.
    void ColorMask(uint32_t mask);
    void DepthFunc(GLenum func);
    void DepthMask(bool write);
    void PolygonOffset(float factor, float units);
    // face is GL_FRONT or GL_BACK.
    void StencilFunc(GLenum face, GLenum func, GLint reference, GLuint mask);
    void StencilOp(GLenum face, GLenum fail, GLenum depthFail, GLenum pass);
    void StencilMask(GLuint mask);
    void FrontFace(GLenum mode);
    void CullFace(GLenum mode);
    void PolygonMode(GLenum mode);
    void Scissor(GLint x, GLint y, GLsizei width, GLsizei height);

private:
    // A value as last sent; an unknown one never equals what is asked for.
    template <class T>
    struct Sent {
        T value{};
        bool known = false;
        // Records value and says whether it differs from what OpenGL has.
        bool Update(const T& wanted)
        {
            if (known && value == wanted)
                return false;
            value = wanted;
            known = true;
            return true;
        }
    };
    using Words = std::array<uint32_t, 4>;

    Sent<bool> m_enabled[kCapCount];
    Sent<Words> m_blendFunc, m_blendColor, m_stencilFunc[2], m_stencilOp[2], m_scissor;
    Sent<std::array<GLenum, 2>> m_blendEquation;
    Sent<std::array<float, 2>> m_polygonOffset;
    Sent<uint32_t> m_colorMask, m_depthFunc, m_stencilMask, m_frontFace, m_cullFace, m_polygonMode;
    Sent<bool> m_depthMask;
};

}  // namespace Platform::GL

// The renderer's life cycle and drawing: setting up and deleting its GL objects, the default states, and
// each draw and clear, which first bring OpenGL's state and program up to date.
#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/D3D9/D3D9Primitives.h"
#include "Platform/OpenGL/GlChecks.h"
#include "Platform/OpenGL/GlProgramEntry.h"
#include "Platform/OpenGL/GlStateValues.h"
#include "Platform/Win32/ResultCodes.h"

#include <algorithm>
#include <cstring>

namespace Platform::GL {

namespace {

// Capacities of the ring buffers that StreamUpload fills for draws from memory: 8 MiB of vertices
// and 2 MiB of indices.
constexpr size_t kStreamBufferSize = 8u << 20;
constexpr size_t kStreamIndexBufferSize = 2u << 20;

}  // namespace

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
    // m_vao is 0 until Initialize succeeds and again after a Shutdown, so the destructor's call
    // after an explicit Shutdown does nothing.
    if (m_vao == 0)
        return;
    for (auto& [key, shader] : m_fixedVertexShaders)
        glDeleteShader(shader);
    for (auto& [key, shader] : m_fixedPixelShaders)
        glDeleteShader(shader);
    for (auto& [key, shader] : m_geometryShaders)
        glDeleteShader(shader);
    // The entries themselves are owned by m_programs; only their GL programs need deleting here.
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
    m_geometryShaders.clear();
    m_programs.clear();
    m_shaderVariants.clear();
    m_sharedShaders.clear();
    m_deferredCopies.clear();
    m_currentProgram = nullptr;
}

bool GlRenderer::Initialize(std::string& error)
{
    // epoxy reports versions as major*10+minor, so 33 is OpenGL 3.3.
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is required";
        return false;
    }
    // glClipControl is core from OpenGL 4.5, so older contexts need the extension.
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
    // Sampler unit i keeps sampler object i bound from here on; nothing in this file binds
    // another.
    for (GLuint unit = 0; unit < kPixelSamplerCount; ++unit)
        glBindSampler(unit, m_samplers[unit]);
    glGenBuffers(1, &m_streamBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_streamBuffer);
    // m_arrayBuffer mirrors the GL_ARRAY_BUFFER binding just made.
    m_arrayBuffer = m_streamBuffer;
    glBufferData(GL_ARRAY_BUFFER, kStreamBufferSize, nullptr, GL_STREAM_DRAW);
    glGenBuffers(1, &m_streamIndexBuffer);
    // The index ring is allocated through GL_COPY_WRITE_BUFFER rather than
    // GL_ELEMENT_ARRAY_BUFFER, whose binding belongs to the bound vertex array object and is
    // tracked in m_elementBuffer.
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_streamIndexBuffer);
    glBufferData(GL_COPY_WRITE_BUFFER, kStreamIndexBufferSize, nullptr, GL_STREAM_DRAW);
    // Rows are read and written tightly packed, with no padding to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex's colour
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Sprite coordinates start at the top, which is the bottom of OpenGL's window here.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // A new context and vertex array object: nothing of the raster states or attributes is known yet.
    m_gl.Invalidate();
    // Zeroed tracking and all dirty bits make the first draw apply every state, binding and
    // attribute anew.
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
        // Bumping each world version makes the derived world-view and normal matrices, which
        // remember the versions they were computed from, count as stale.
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
    // Every uniform group gets a new version, so each program sends all of its groups again on its
    // next draw.
    for (uint64_t& version : m_versions)
        ++version;
}

PrimitiveKind GlRenderer::RasterisedAs(D3DPRIMITIVETYPE type) const
{
    // Example: D3DPT_TRIANGLELIST with D3DFILL_WIREFRAME rasterises as kLines, and D3DPT_POINTLIST
    // with D3DRS_POINTSPRITEENABLE set rasterises as kPointSprites.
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

bool GlRenderer::PrepareDraw(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    // Lines, points and sprites are variants of the pixel stage.
    const PrimitiveKind primitive = RasterisedAs(type);
    // Only a change of kind marks the pixel key dirty, so repeated draws of one kind keep the
    // current program.
    if (primitive != m_primitive) {
        m_primitive = primitive;
        m_dirty |= kDirtyPixelKey;
    }
    GeometryKey geometry;
    BuildGeometryKey(geometry, type);
    if (!(geometry == m_geometryKey)) {
        m_geometryKey = geometry;
        m_dirty |= kDirtyGeometry;
    }
    if (m_layout == nullptr && m_vertexShader == nullptr)
        return false;
    if (m_layout == nullptr)
        return false;
    // Deferred copies out of the colour targets are made before the draw overwrites them; false
    // because a draw is never taken to replace a whole image.
    if (!m_deferredCopies.empty())
        for (const GlImage& target : m_colorTargets)
            ResolveDeferredCopySlow(target, false);
    // Only the raster groups whose dirty bits are set are sent to OpenGL.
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
    // The program is looked up only after the states are applied; when none can be found or built,
    // the draw is cancelled.
    GlProgramEntry* program = FindProgram();
    if (program == nullptr)
        return false;
    UploadUniforms(*program);
    // The geometry stage's lastLine is the index of a strip's final line, for example 9 for a
    // strip of 10 lines, and -1 for every other primitive type.
    if (program->lastLine >= 0)
        glUniform1i(program->lastLine, type == D3DPT_LINESTRIP ? GLint(primitiveCount) - 1 : -1);
    return true;
}

UINT GlRenderer::StreamUpload(const void* data, size_t size, GLenum target)
{
    // GL_ARRAY_BUFFER selects the vertex ring; any other target selects the index ring.
    GLuint buffer = target == GL_ARRAY_BUFFER ? m_streamBuffer : m_streamIndexBuffer;
    size_t& offset = target == GL_ARRAY_BUFFER ? m_streamOffset : m_streamIndexOffset;
    size_t capacity = target == GL_ARRAY_BUFFER ? kStreamBufferSize : kStreamIndexBufferSize;
    GLenum bindTarget = target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER : GL_COPY_WRITE_BUFFER;
    if (bindTarget == GL_ARRAY_BUFFER)
        BindArrayBuffer(buffer);
    else
        glBindBuffer(bindTarget, buffer);
    // Each upload starts on a 16-byte boundary: an offset of 100 becomes 112.
    offset = (offset + 15) & ~size_t(15);
    // When the aligned data does not fit, the ring starts again at 0 on fresh storage; an upload
    // larger than the ring gets storage of its own size.
    if (offset + size > capacity) {
        // Orphan the storage: draws still reading the old contents keep them.
        glBufferData(bindTarget, GLsizeiptr(std::max(capacity, size)), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(bindTarget, GLintptr(offset), GLsizeiptr(size), data);
    // The returned offset is where this upload's data begins, for use as the attribute or index
    // pointer.
    UINT result = UINT(offset);
    offset += size;
    return result;
}

// --- drawing --------------------------------------------------------------------------------------------

bool GlRenderer::ClearCovers(const GlImage& image) const
{
    const D3DVIEWPORT9& v = m_viewport;
    // Example: a 640x480 image with viewport 0,0 800x600 and no scissor test is covered; a
    // viewport starting at X=1 never covers.
    if (v.X != 0 || v.Y != 0 || v.Width < image.width || v.Height < image.height)
        return false;
    const RECT& s = m_scissor;
    return !m_renderStates[D3DRS_SCISSORTESTENABLE] ||
           (s.left <= 0 && s.top <= 0 && s.right >= LONG(image.width) && s.bottom >= LONG(image.height));
}

bool GlRenderer::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // A target clear without rectangles that covers the whole image passes replacingAll, so a
    // deferred copy may end with an exchange instead of a copy.
    if (!m_deferredCopies.empty() && (flags & D3DCLEAR_TARGET))
        for (const GlImage& target : m_colorTargets)
            ResolveDeferredCopySlow(target, (count == 0 || rects == nullptr) && ClearCovers(target));
    if (m_dirty & kDirtyTargets)
        ApplyTargets();
    // Clears ignore blending and masks other than the scissor-like rectangles and the viewport.
    m_gl.ColorMask(0xF);
    m_gl.DepthMask(true);
    m_gl.StencilMask(0xFF);
    // The masks and scissor set here go through the state cache behind the raster groups' back, so
    // all three groups are applied again on the next draw.
    m_dirty |= kDirtyRaster;
    float c[4];
    ColorToFloats(color, c);
    auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        // Direct3D clears only inside the viewport (and the scissor rectangle when enabled).
        LONG vx1 = LONG(m_viewport.X), vy1 = LONG(m_viewport.Y);
        LONG vx2 = vx1 + LONG(m_viewport.Width), vy2 = vy1 + LONG(m_viewport.Height);
        // Example: a rectangle 0,0 to 1000,1000 with a 640x480 viewport at 100,50 is clipped to
        // 100,50 to 740,530.
        x1 = std::max(x1, vx1), y1 = std::max(y1, vy1), x2 = std::min(x2, vx2), y2 = std::min(y2, vy2);
        if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
            x1 = std::max(x1, m_scissor.left), y1 = std::max(y1, m_scissor.top);
            x2 = std::min(x2, m_scissor.right), y2 = std::min(y2, m_scissor.bottom);
        }
        // Rectangles left empty by the clipping clear nothing, and the scissor is left untouched.
        if (x2 <= x1 || y2 <= y1)
            return;
        // The scissor test is what limits glClearBuffer to the rectangle.
        m_gl.Enable(kCapScissorTest, true);
        m_gl.Scissor(x1, y1, x2 - x1, y2 - y1);
        if (flags & D3DCLEAR_TARGET)
            for (int i = 0; i < 4; ++i)
                if (!m_colorTargets[i].IsEmpty())
                    glClearBufferfv(GL_COLOR, i, c);
        bool depth = (flags & D3DCLEAR_ZBUFFER) && !m_attachedDepth.IsEmpty();
        bool stencilToo = (flags & D3DCLEAR_STENCIL) && m_depthHasStencil;
        // Depth and stencil of a combined buffer are cleared in one call when both are asked for;
        // stencil is cleared only when the attached depth buffer has a stencil part.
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
        // Without rectangles the bounds lie far outside any image, so the clipping above leaves
        // exactly the viewport, and the scissor rectangle when that test is on.
        clearArea(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
    } else {
        for (DWORD i = 0; i < count; ++i)
            clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return true;
}

bool GlRenderer::Draw(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // An unknown primitive type or zero primitives draw nothing and report false.
    if (!IsPrimitiveType(type) || primitiveCount == 0)
        return false;
    // Zero overrides make ApplyVertexInput take the vertices from the bound streams.
    if (!PrepareDraw(type, primitiveCount) || !ApplyVertexInput(0, 0, 0, 0))
        return false;
    glDrawArrays(PrimitiveMode(type), GLint(startVertex), GLsizei(PrimitiveVertexCount(type, primitiveCount)));
    return true;
}

bool GlRenderer::DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertex, UINT startIndex, UINT primitiveCount)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || m_indexBuffer == 0)
        return false;
    if (!PrepareDraw(type, primitiveCount) || !ApplyVertexInput(0, 0, 0, 0))
        return false;
    BindElementBuffer(m_indexBuffer);
    size_t indexSize = m_index32 ? 4 : 2;
    // Example: startIndex 6 with 16-bit indices starts 12 bytes into the index buffer; baseVertex
    // is added to each index fetched.
    glDrawElementsBaseVertex(PrimitiveMode(type), GLsizei(PrimitiveVertexCount(type, primitiveCount)),
                             m_index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(startIndex * indexSize), baseVertex);
    return true;
}

bool GlRenderer::DrawUp(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || vertices == nullptr || stride == 0)
        return false;
    if (!PrepareDraw(type, primitiveCount))
        return false;
    UINT count = PrimitiveVertexCount(type, primitiveCount);
    UINT offset = StreamUpload(vertices, size_t(count) * stride, GL_ARRAY_BUFFER);
    if (!ApplyVertexInput(m_streamBuffer, offset, stride, 0))
        return false;
    // The attributes now point into the stream ring, so the next draw from the bound streams
    // specifies them again.
    m_dirty |= kDirtyVertexInput;
    glDrawArrays(PrimitiveMode(type), 0, GLsizei(count));
    return true;
}

bool GlRenderer::DrawIndexedUp(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                               const void* indices, bool index32, const void* vertices, UINT stride)
{
    if (!IsPrimitiveType(type) || primitiveCount == 0 || indices == nullptr || vertices == nullptr || stride == 0)
        return false;
    if (!PrepareDraw(type, primitiveCount))
        return false;
    UINT indexCount = PrimitiveVertexCount(type, primitiveCount);
    size_t indexSize = index32 ? 4 : 2;
    // The vertices up to the last one the indices may reach are copied, so the indices keep their values.
    UINT vertexOffset = StreamUpload(vertices, size_t(minIndex + vertexCount) * stride, GL_ARRAY_BUFFER);
    // Any target other than GL_ARRAY_BUFFER routes the indices into the index ring.
    UINT indexOffset = StreamUpload(indices, indexCount * indexSize, GL_ELEMENT_ARRAY_BUFFER);
    if (!ApplyVertexInput(m_streamBuffer, vertexOffset, stride, 0))
        return false;
    m_dirty |= kDirtyVertexInput;
    // The index ring is bound as the element buffer, and the upload's offset becomes the indices
    // pointer.
    BindElementBuffer(m_streamIndexBuffer);
    glDrawElements(PrimitiveMode(type), GLsizei(indexCount), index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(size_t(indexOffset)));
    return true;
}

HRESULT GlRenderer::Validate()
{
    // With a pixel shader bound, D3D_OK is returned at once; otherwise the answer comes from the
    // fixed-function pixel key built for the current states.
    if (m_pixelShader != nullptr)
        return D3D_OK;
    FixedPixelKey key;
    BuildPixelKey(key);
    return HRESULT(ValidateFixedPixelKey(key));
}

}  // namespace Platform::GL

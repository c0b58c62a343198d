// Copies between images outside drawing: blits, colour fills, read-back, presentation and the copies a
// swap chain defers until its source changes.
#include "Platform/OpenGL/GlRenderer.h"

#include "Platform/OpenGL/GlChecks.h"
#include "Platform/OpenGL/GlStateValues.h"

#include <algorithm>

namespace Platform::GL {

namespace {

// Depth formats go to the combined depth-stencil point and everything else to colour attachment 0.
// A nonzero renderbuffer wins; otherwise the texture, target and level are attached.
void AttachForRead(GLenum target, const GlImage& image)
{
    GLenum attachment =
        image.format != nullptr && image.format->depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    if (image.renderbuffer != 0)
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, image.renderbuffer);
    else
        glFramebufferTexture2D(target, attachment, image.target, image.texture, image.level);
}

// Attaching renderbuffer 0 clears the point whether a texture or a renderbuffer was there, leaving
// the scratch framebuffers empty for their next use.
void DetachRead(GLenum target, const GlImage& image)
{
    GLenum attachment =
        image.format != nullptr && image.format->depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, 0);
}

}  // namespace

// Copies and scales one image into another through m_readFramebuffer and m_blitFramebuffer, then
// rebinds m_drawFramebuffer as the draw target. Returns false, doing nothing, if either image is
// empty.
bool GlRenderer::Blit(const GlImage& source, const RECT& sourceRect, const GlImage& destination, const RECT& destRect,
                      bool linear)
{
    if (source.IsEmpty() || destination.IsEmpty())
        return false;
    // A pending copy that reads from the destination is carried out first, so it still gets the
    // contents this blit is about to overwrite.
    ResolveDeferredCopy(destination, false);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    AttachForRead(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFramebuffer);
    AttachForRead(GL_DRAW_FRAMEBUFFER, destination);
    glDrawBuffer(source.format != nullptr && source.format->depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    // Scissor and mask go through m_gl so its cache stays true. kDirtyRaster below makes the next
    // draw reapply the device's own values.
    m_gl.Enable(kCapScissorTest, false);
    m_gl.ColorMask(0xF);
    bool depth = source.format != nullptr && source.format->depth;
    CheckFramebuffer(GL_READ_FRAMEBUFFER, "copying from");
    CheckFramebuffer(GL_DRAW_FRAMEBUFFER, "copying to");
    // Depth images copy depth and stencil together. OpenGL accepts only nearest filtering for
    // those, so linear filtering is used for colour only.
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

// Clears a rectangle of a colour image to a D3DCOLOR on the blit framebuffer. Empty and depth
// images are refused with false.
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
    // The scissor confines the clear; for example, rect {10, 20, 50, 60} clears a 40 × 40 block
    // whose corner is at (10, 20).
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
    // Compressed, depth and formats without an upload format are refused, as are empty rectangles
    // below.
    if (source.IsEmpty() || format.compressed || format.depth || format.uploadFormat == 0)
        return false;
    LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    AttachForRead(GL_READ_FRAMEBUFFER, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    CheckFramebuffer(GL_READ_FRAMEBUFFER, "reading");
    // With no pack buffer bound, destination is taken as a client memory pointer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Pixels are read only when format.toGl is null; otherwise nothing is written and the call
    // returns false.
    if (format.toGl == nullptr) {
        // Row length is counted in pixels; for example, pitch 1024 with 4-byte pixels gives 256,
        // so destination rows may be longer than the rectangle. It is reset to 0 right after so
        // other reads pack tightly.
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / format.bytes));
        glReadPixels(rect.left, rect.top, width, height, format.uploadFormat, format.uploadType, destination);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    DetachRead(GL_READ_FRAMEBUFFER, source);
    return format.toGl == nullptr;
}

// Blits the whole source image, or sourceRect, onto the window's back buffer (framebuffer 0),
// stretched to the drawable's size.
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
    // At most one copy is pending per source: queuing another drops the earlier one with the same
    // source.
    std::erase_if(m_deferredCopies, [&](const DeferredCopy& copy) { return copy.source == source; });
    m_deferredCopies.push_back({source, destination, std::move(exchange)});
}

// Carries out the pending copy whose source is this image, if there is one, and removes it from
// the queue. When replacingAll is set and an exchange callback exists, the images are swapped
// instead of copied.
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
    // Colour targets that held the source's texture now point at the destination's texture.
    // kDirtyTargets makes ApplyTargets reattach them.
    for (auto& target : m_colorTargets)
        if (target.texture == source.texture)
            target.texture = copy.destination.texture, m_dirty |= kDirtyTargets;
}

}  // namespace Platform::GL

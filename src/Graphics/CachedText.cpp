/*
 * Lays out CachedText items as glyph quads and draws them. AddText records items and counts their
 * characters. After each Clear, the next Draw calls Build once: Build sizes the buffers through
 * Reserve, and BuildQuads writes one four-vertex quad per visible glyph. DrawQuads then uploads
 * the quads and draws them. Reserve also fills the index buffer with the shared quad pattern and
 * fetches the device and state manager that DrawQuads uses, so drawing depends on a Reserve having
 * run. Clipping is decided per glyph while building.
 */
#include "Graphics/CachedText.h"

#include <algorithm>
#include <cmath>

#include "Graphics/DeviceStateManager.h"
#include "Utils/FastMath.h"

namespace {

// Each glyph is one quad: four corner vertices and two triangles of three indices each.
constexpr int32_t kVerticesPerQuad = 4;
constexpr int32_t kIndicesPerQuad = 6;

// Outcode of a point against a rectangle: 8 left of it, else 4 right of it; plus 2 above, else 1 below.
int OutCode(float x, float y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int code = 0;
    // Left and right exclude each other, as do above and below, so the code is 0 only for a point
    // inside the rectangle or on its edges.
    if (x < static_cast<float>(left))
        code |= 8;
    else if (x > static_cast<float>(right))
        code |= 4;
    if (y < static_cast<float>(top))
        code |= 2;
    else if (y > static_cast<float>(bottom))
        code |= 1;
    return code;
}

}  // namespace

CachedText::CachedText() = default;

CachedText::~CachedText() = default;

int32_t CachedText::AddText(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale)
{
    // At the centre of the pixel, so that glyphs drawn at scale 1 sample their texels exactly.
    m_items.push_back({text, std::floor(x) + 0.5f, std::floor(y) + 0.5f, color, scale});
    // The count includes bytes whose glyph the font lacks, so buffers can be sized for more quads
    // than get built.
    m_characterCount += static_cast<int32_t>(text.size());
    return SaturateToInt<int32_t>(GetTextWidth(text, scale));
}

int32_t CachedText::AddTextAligned(const std::string& text, float x, float y, float alignX, float alignY,
                                   const D3DXCOLOR& color, float scale)
{
    // Example: width 120, line height 32, scale 0.5 and alignment 0.5, 1 move the position 60 left
    // and 16 up.
    const float width = GetTextWidth(text, scale);
    // Without a font the vertical alignment has no effect, just as the width is 0.
    const float lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) : 0.0f;
    return AddText(text, x - width * alignX, y - lineHeight * scale * alignY, color, scale);
}

float CachedText::GetTextWidth(const std::string& text, float scale) const
{
    if (!m_pFont)
        return 0.0f;
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        const Font::TGlyph& glyph = m_pFont->GetGlyph(static_cast<unsigned char>(text[i]));
        if (!glyph.present)
            continue;
        // The next character counts for kerning even when the font lacks it.
        int32_t kerning = 0;
        if (i + 1 < text.size()) {
            const auto pair = glyph.kerning.find(static_cast<unsigned char>(text[i + 1]));
            if (pair != glyph.kerning.end())
                kerning = pair->second;
        }
        // Kerning is scaled with the advance: an advance of 10, a kerning of -2 and a scale of 0.5
        // add 4.
        width += (static_cast<float>(kerning) + glyph.advance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_items.clear();
    m_characterCount = 0;
    // With m_built false, the next Draw lays the quads out again; the buffers and capacities are
    // kept for reuse.
    m_built = false;
}

void CachedText::Draw()
{
    // Without characters or a font, nothing is built or drawn.
    if (m_characterCount == 0 || !m_pFont)
        return;
    if (!m_built)
        Build();
    DrawQuads();
}

void CachedText::Build()
{
    // Buffers grow only when they must, and then with a margin: 1200 characters on a fresh object
    // reserve 2200, and later builds of up to 2200 characters reuse those buffers.
    if (!m_vertexBuffer || m_characterCapacity < m_characterCount)
        Reserve(m_characterCount + kGrowthMargin);
    BuildQuads();
    m_built = true;
}

void CachedText::Reserve(int32_t characters)
{
    // The device and state manager are fetched only here; DrawQuads relies on these cached
    // pointers.
    m_pStateManager = CDeviceStateManager::GetInstance();
    m_pDevice = m_pStateManager->GetDevice();
    characters = std::max(characters, 0);
    // Every draw call starts its quads at the same first indices, so the index buffer never needs more
    // than one call's worth.
    const int32_t indexedQuads = std::min(characters, kQuadsPerDraw);
    // Vertex capacity covers every character, since each glyph gets its own four vertices.
    m_vertexCapacity = kVerticesPerQuad * characters;
    m_indexCapacity = kIndicesPerQuad * indexedQuads;
    m_characterCapacity = characters;
    // With zero characters only the capacities are reset; existing buffers are kept and none are
    // created.
    if (characters == 0)
        return;

    // New buffers hold no quads until the next build.
    m_built = false;
    // Both buffers are separate blocks. Replacing the references drops the old ones, so their
    // blocks discard them.
    m_vertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_vertexCapacity) * sizeof(TTextVertex), kTextVertexFvf,
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_indexBuffer = CIndexBufferManager::GetInstance()->CreateBuffer(static_cast<UINT>(m_indexCapacity) * sizeof(WORD),
                                                                     D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                     D3DPOOL_DEFAULT, true, "CachedText");
    // The indices are written once. Corners come in the order top-left, top-right, bottom-right,
    // bottom-left, so the triangles are 0, 1, 2 and 2, 3, 0. Quad 2 gives 8, 9, 10, 10, 11, 8;
    // quad 16383 reaches vertex 65535, the largest 16-bit index.
    auto* indices = static_cast<WORD*>(m_indexBuffer->GetData(true));
    for (int32_t quad = 0; quad < indexedQuads; ++quad) {
        const auto first = static_cast<WORD>(kVerticesPerQuad * quad);
        WORD* pattern = indices + kIndicesPerQuad * quad;
        pattern[0] = first;
        pattern[1] = static_cast<WORD>(first + 1);
        pattern[2] = static_cast<WORD>(first + 2);
        pattern[3] = static_cast<WORD>(first + 2);
        pattern[4] = static_cast<WORD>(first + 3);
        pattern[5] = first;
    }
}

void CachedText::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // TClipRect orders its edges left, right, top, bottom, and this brace list follows that order.
    m_clip = {left, right, top, bottom};
}

void CachedText::SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_outerClip = {left, right, top, bottom};
}

void CachedText::BuildQuads()
{
    m_quadCount = 0;
    if (!m_pFont || !m_vertexBuffer)
        return;
    // GetData(true) marks the vertex buffer as changed, so the next Update sends the new quads.
    auto* vertices = static_cast<TTextVertex*>(m_vertexBuffer->GetData(true));
    int32_t quad = 0;
    // quad never exceeds the number of present glyphs. That number is at most m_characterCount, so
    // the quads stay within the vertex capacity that Build reserved.
    for (const TItem& item : m_items) {
        const D3DCOLOR color = item.color;
        float pen = 0.0f;
        const Font::TGlyph* previous = nullptr;
        for (const char character : item.text) {
            const auto code = static_cast<unsigned char>(character);
            const Font::TGlyph& glyph = m_pFont->GetGlyph(code);
            if (!glyph.present)
                continue;
            int32_t kerning = 0;
            // Kerning comes from the previous present glyph's table, keyed by this character; it
            // shifts this glyph and the pen alike.
            if (previous) {
                const auto pair = previous->kerning.find(code);
                if (pair != previous->kerning.end())
                    kerning = pair->second;
            }
            previous = &glyph;

            // Example: x 10.5, pen 20, xOffset 1, kerning -1 and scale 2 put the left edge at 10.5
            // + 20 x 2 = 50.5.
            const float left = item.x + (pen + glyph.xOffset + static_cast<float>(kerning)) * item.scale;
            const float top = item.y + glyph.yOffset * item.scale;
            const float right = left + glyph.width * item.scale;
            const float bottom = top + glyph.height * item.scale;
            const D3DXVECTOR2* uv = glyph.corners.data();
            TTextVertex* corners = vertices + kVerticesPerQuad * quad;
            // Each corner takes the glyph's texture corner in the same order, which matches the
            // index pattern written by Reserve.
            corners[0] = {left, top, 0.0f, 1.0f, color, uv[0].x, uv[0].y};
            corners[1] = {right, top, 0.0f, 1.0f, color, uv[1].x, uv[1].y};
            corners[2] = {right, bottom, 0.0f, 1.0f, color, uv[2].x, uv[2].y};
            corners[3] = {left, bottom, 0.0f, 1.0f, color, uv[3].x, uv[3].y};
            pen += static_cast<float>(kerning) + glyph.advance;
            // A hidden quad is overwritten by the next glyph.
            if (IsVisible(corners))
                ++quad;
        }
    }
    m_quadCount = quad;
}

bool CachedText::IsVisible(const TTextVertex* quad) const
{
    // Only the left edge is tested against kNoClip; setting any real left edge turns clipping on.
    if (m_clip.left == kNoClip)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = OutCode(quad[i].x, quad[i].y, m_clip.left, m_clip.top, m_clip.right, m_clip.bottom);
    // When all corners share one region, the quad is wholly inside if that region is 0 and hidden
    // otherwise.
    if (codes[0] == codes[1] && codes[0] == codes[2] && codes[0] == codes[3])
        return codes[0] == 0;
    // Crossing an edge of the clip rectangle: shown only when it lies wholly inside the outer one.
    for (int i = 0; i < 4; ++i) {
        // Example: a clip rectangle from x 0 to 100 and a glyph spanning x 95 to 105 give codes 0
        // and 4. With the outer rectangle left at kNoClip, every x exceeds its right edge, so the
        // glyph is hidden.
        if (OutCode(quad[i].x, quad[i].y, m_outerClip.left, m_outerClip.top, m_outerClip.right, m_outerClip.bottom) !=
            0)
            return false;
    }
    return true;
}

void CachedText::DrawQuads()
{
    CDeviceStateManager* states = m_pStateManager;
    IDirect3DDevice9* device = m_pDevice;
    if (!states || !device)
        return;
    // The push and pop restore the caller's states afterwards. Colour and alpha are the texture
    // times the vertex colour, alpha-blended and alpha-tested.
    states->PushStates();
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_linearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    states->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    states->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    states->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    device->SetTexture(0, m_pFont->GetTexture());
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    m_vertexBuffer->Update();
    m_indexBuffer->Update();
    device->SetStreamSource(0, m_vertexBuffer->GetBuffer(), m_vertexBuffer->GetOffset(), sizeof(TTextVertex));
    device->SetIndices(m_indexBuffer->GetBuffer());
    device->SetFVF(kTextVertexFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // In calls of at most kQuadsPerDraw quads, each reaching its vertices through the base vertex index;
    // text whose quads are all hidden still makes one call, of no triangles.
    const UINT startIndex = m_indexBuffer->GetStartIndex();
    int32_t first = 0;
    do {
        // Example: 20000 quads make two calls. The first draws 16384 quads from base vertex 0; the
        // second draws 3616 from base vertex 65536, and both read the same first indices.
        const auto quads = static_cast<UINT>(std::min(m_quadCount - first, kQuadsPerDraw));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kVerticesPerQuad * first, 0, kVerticesPerQuad * quads,
                                     startIndex, 2 * quads);
        first += kQuadsPerDraw;
    } while (first < m_quadCount);
    states->PopStates();
}

// Static screen text drawn with a Font. Text items (a string with a position, colour and scale, one line
// each) are laid out into one dynamic vertex buffer on the first draw after they changed; every draw after
// that sends the cached glyph quads in one indexed draw until the items are cleared. Users that show
// changing text clear, add and draw every frame:
//
//     text.SetFont(&font);
//     text.Clear();
//     text.AddText("FPS: 60.0", 8.0f, 8.0f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 0.5f);
//     text.Draw();
//
// Text added after a draw is not shown until the next Clear and rebuild.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/Font.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"

class CDeviceStateManager;

class CachedText {
public:
    // The value of a clip rectangle's left edge that means "no clipping".
    static constexpr int32_t kNoClip = std::numeric_limits<int32_t>::min();
    // Buffers grow by this many characters more than they must hold.
    static constexpr int32_t kGrowthMargin = 1000;
    // The glyph quads one draw call sends: their vertices must stay within reach of 16-bit indices.
    static constexpr int32_t kQuadsPerDraw = 16384;

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // The font to draw with (not owned). Without a font, text takes no room and nothing is drawn.
    void SetFont(Font* font) { m_pFont = font; }
    Font* GetFont() const { return m_pFont; }

    // Appends a text with its position moved to the pixel centre; returns its width in pixels, truncated.
    int32_t AddText(const std::string& text, float x, float y, const D3DXCOLOR& color, float scale);
    // Alignment 0 puts the left or top edge of the text at the position, 0.5 its middle, 1 its right or
    // bottom edge (the top edge sits one line height above the position then).
    int32_t AddTextAligned(const std::string& text, float x, float y, float alignX, float alignY,
                           const D3DXCOLOR& color, float scale);
    // The pen's travel over the text: advances plus the kerning of each character with the next one.
    float GetTextWidth(const std::string& text, float scale) const;

    // Removes every item; the buffers stay.
    void Clear();
    size_t GetItemCount() const { return m_items.size(); }
    // Builds when needed and draws every item in one call.
    void Draw();
    // Makes sure the buffers are large enough and lays the quads out, without drawing.
    void Build();
    // Makes buffers for that many characters now.
    void Reserve(int32_t characters);

    // Glyphs that cross the clip rectangle's edge are hidden unless they lie inside the outer one; both
    // take effect at the next build.
    void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Glyphs are sampled with point filtering from now on.
    void DisableFiltering() { m_linearFiltering = false; }

private:
    struct TItem {
        std::string text;
        float x;
        float y;
        D3DXCOLOR color;
        float scale;
    };
    struct TClipRect {
        int32_t left = kNoClip;
        int32_t right = kNoClip;
        int32_t top = kNoClip;
        int32_t bottom = kNoClip;
    };

    void BuildQuads();
    bool IsVisible(const TTextVertex* quad) const;
    void DrawQuads();

    std::vector<TItem> m_items;
    CVertexBufferManager::TBufferRef m_vertexBuffer;
    CIndexBufferManager::TBufferRef m_indexBuffer;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateManager* m_pStateManager = nullptr;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_characterCapacity = 0;
    Font* m_pFont = nullptr;
    int32_t m_characterCount = 0;
    bool m_built = false;
    int32_t m_quadCount = 0;
    TClipRect m_clip;
    TClipRect m_outerClip;
    bool m_linearFiltering = true;
};

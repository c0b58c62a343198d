// Laying text out into glyph quads and drawing them, on the recording device.
#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "FontFixture.h"
#include "Graphics/CachedText.h"

namespace {

// The amount by which the "AV" pair moves V; the expected positions below are computed from it.
constexpr int32_t kKerningAV = -2;

// 'A', 'V' and 'B' in a 64 x 64 texture, with a kerning pair for "AV".
TBlob TestFont()
{
    TBlob blob;
    blob.lineHeight = 20;
    // Fields in TBlobGlyph order: code, xOffset, yOffset, x, y, width, height, advance. For
    // example, 'A' is drawn 1 right and 2 down of the pen, from the 8 x 10 cell at (0, 0), and
    // moves the pen on by 9.
    blob.glyphs = {{'A', 1, 2, 0, 0, 8, 10, 9}, {'V', -1, 3, 8, 0, 8, 10, 8}, {'B', 0, 0, 16, 0, 6, 10, 7}};
    blob.kerning = {{'A', 'V', kKerningAV}};
    return blob;
}

}  // namespace

class CachedTextTest : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // The calls made while loading the font (such as creating its texture) are cleared, so
        // tests see only what text drawing does.
        ASSERT_TRUE(Load(font, TestFont().Build()));
        text.SetFont(&font);
        device->ClearCalls();
    }
    void TearDown() override
    {
        // The text goes first because it points at the font, and both go before the base TearDown
        // checks that the device holds no live objects.
        m_text.reset();
        m_font.reset();
        FontTest::TearDown();
    }

    // The quads of the last draw, from the vertex buffer's memory copy.
    std::vector<TTextVertex> DrawnVertices() const
    {
        // In DrawIndexedPrimitive, argument 3 is the vertex count and argument 5 the triangle
        // count. Vertices are read from the start of the text vertex buffer's memory copy.
        const Platform::SRecordedCall* draw = device->LastCall("DrawIndexedPrimitive");
        return draw ? VerticesOf("CachedText", static_cast<size_t>(draw->Arg(3))) : std::vector<TTextVertex>{};
    }
    UINT DrawnQuads() const
    {
        const Platform::SRecordedCall* draw = device->LastCall("DrawIndexedPrimitive");
        // Two triangles per quad, so 6 triangles read back as 3 quads.
        return draw ? static_cast<UINT>(draw->Arg(5) / 2) : 0;
    }
    static UINT BufferSize(const char* kind)
    {
        // "vertices" looks up the vertex buffer; any other kind looks up the index buffer.
        if (std::string(kind) == "vertices") {
            auto buffer = FindBuffer<CVertexBufferManager>("CachedText");
            return buffer ? buffer->GetSize() : 0;
        }
        auto buffer = FindBuffer<CIndexBufferManager>("CachedText");
        return buffer ? buffer->GetSize() : 0;
    }

    // Held through unique_ptr so TearDown can destroy them before the device check. The references
    // below give the test bodies plain access, and they depend on being declared after these
    // members.
    std::unique_ptr<Font> m_font = std::make_unique<Font>();
    std::unique_ptr<CachedText> m_text = std::make_unique<CachedText>();
    Font& font = *m_font;
    CachedText& text = *m_text;
    const D3DXCOLOR white{1.0f, 1.0f, 1.0f, 1.0f};
};

TEST_F(CachedTextTest, DrawingNothingTouchesNothing)
{
    // Neither drawing empty text nor adding an empty string may make any device call or change a
    // cached state.
    const std::vector<DWORD> before = CachedStates();
    text.Draw();
    text.AddText("", 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    EXPECT_TRUE(device->Calls().empty());
    EXPECT_EQ(CachedStates(), before);
}

TEST_F(CachedTextTest, BuffersGrowByAThousandCharactersWhenTheTextOutgrowsThem)
{
    text.AddText("AVBAV", 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    // Five characters get room for 5 + 1000. Each vertex is seven 4-byte fields (x, y, z, rhw,
    // colour, u, v), so 28 bytes; a quad takes 4 vertices, or 6 16-bit indices.
    EXPECT_EQ(BufferSize("vertices"), 1005u * 4u * 28u);
    EXPECT_EQ(BufferSize("indices"), 1005u * 6u * 2u);

    {
        // The index pattern of every quad: two triangles over its four corners.
        auto indices = FindBuffer<CIndexBufferManager>("CachedText");
        const auto* pattern = static_cast<const WORD*>(indices->GetData(false));
        const WORD expected[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
        EXPECT_TRUE(std::equal(pattern, pattern + 12, expected));
        // Quad k uses indices 6k to 6k+5, and its sixth index returns to the first corner, 4k. For
        // the last quad, k = 1004, that is 4016.
        EXPECT_EQ(pattern[6 * 1004 + 5], 4 * 1004);
    }

    // Up to the capacity the buffers stay; one character more makes new ones.
    text.Clear();
    // Exactly 1005 characters fill the buffers without growing them.
    text.AddText(std::string(1005, 'B'), 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    EXPECT_EQ(BufferSize("vertices"), 1005u * 4u * 28u);
    text.Clear();
    text.AddText(std::string(1000, 'B'), 0.0f, 0.0f, white, 1.0f);
    // The 1006 characters come from two AddText calls, one over capacity, so the buffers grow to
    // 1006 + 1000 = 2006 and a single call draws all of them.
    text.AddText(std::string(6, 'A'), 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    EXPECT_EQ(BufferSize("vertices"), 2006u * 4u * 28u);
    EXPECT_EQ(BufferSize("indices"), 2006u * 6u * 2u);
    EXPECT_EQ(DrawnQuads(), 1006u);
}

TEST_F(CachedTextTest, PositionsSnapToPixelCentresAndGlyphsSitAtTheirOffsets)
{
    const D3DXCOLOR color(1.0f, 0.5f, 0.25f, 0.8f);
    text.AddText("A", 10.7f, 20.2f, color, 2.0f);
    text.Draw();

    ASSERT_EQ(DrawnQuads(), 1u);
    const std::vector<TTextVertex> quad = DrawnVertices();
    ASSERT_EQ(quad.size(), 4u);
    // The origin snaps to the pixel centre: 10.7 becomes floor + 0.5 = 10.5, and 20.2 becomes
    // 20.5. The glyph offset (1, 2) is then added at scale 2, and the 8 x 10 size is scaled by 2
    // too.
    const float left = 10.5f + 1.0f * 2.0f;
    const float top = 20.5f + 2.0f * 2.0f;
    const float right = left + 8.0f * 2.0f;
    const float bottom = top + 10.0f * 2.0f;
    const Font::TGlyph& a = font.GetGlyph('A');
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quad[i].x, corners[i][0]);
        EXPECT_EQ(quad[i].y, corners[i][1]);
        EXPECT_EQ(quad[i].z, 0.0f);
        EXPECT_EQ(quad[i].rhw, 1.0f);
        EXPECT_EQ(quad[i].u, a.corners[i].x);
        EXPECT_EQ(quad[i].v, a.corners[i].y);
        // The colour packs as A8R8G8B8: alpha 0.8 gives 0xCC, red 0xFF, green 0x80, blue 0x40.
        EXPECT_EQ(quad[i].color, 0xCCFF8040u);
    }
}

TEST_F(CachedTextTest, KerningMovesTheSecondGlyphAndCountsInTheWidth)
{
    const float scale = 1.5f;
    // "AV" is 9 + (-2) + 8 = 15, times 1.5 = 22.5. "VA" has no pair, so it is 17 times 1.5 = 25.5.
    EXPECT_EQ(text.GetTextWidth("AV", scale), (9.0f + kKerningAV + 8.0f) * scale);
    EXPECT_EQ(text.GetTextWidth("VA", scale), (8.0f + 9.0f) * scale);
    // AddText returns the width cut to an integer: 22.
    EXPECT_EQ(text.AddText("AV", 0.0f, 0.0f, white, scale), static_cast<int32_t>((9 + kKerningAV + 8) * scale));
    text.Draw();
    ASSERT_EQ(DrawnQuads(), 2u);
    // V's first corner would sit at 0.5 + 9 × 1.5 − 1 × 1.5 = 12.5; the kerning moves it by −3 to
    // 9.5. Vertex 4 is that first corner of the second quad.
    const float withoutPair = 0.5f + (9.0f - 1.0f) * scale;
    EXPECT_EQ(DrawnVertices()[4].x, withoutPair + kKerningAV * scale);
}

TEST_F(CachedTextTest, ACharacterWithoutAGlyphTakesNoRoom)
{
    // Building looks the pair up between the glyphs around the gap; measuring between the first glyph
    // and the missing character.
    const std::string gap = std::string("A") + '\x01' + "V";
    EXPECT_EQ(text.GetTextWidth(gap, 1.0f), 9.0f + 8.0f);
    text.AddText(gap, 0.0f, 0.0f, white, 1.0f);
    text.AddText("AV", 0.0f, 50.0f, white, 1.0f);
    text.Draw();
    ASSERT_EQ(DrawnQuads(), 4u);
    const std::vector<TTextVertex> vertices = DrawnVertices();
    // Vertices 4 and 12 are V's first corner on each line (quads 0 and 1 are the first line, 2 and
    // 3 the second), so the gap must leave V where plain "AV" puts it.
    EXPECT_EQ(vertices[4].x, vertices[12].x);
}

TEST_F(CachedTextTest, TextAddedAfterADrawWaitsForTheNextClear)
{
    text.AddText("A", 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    text.AddText("VB", 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    // The second Draw still issues a draw call, but the "VB" added after the first Draw is not
    // built yet, so only A's quad is drawn.
    EXPECT_EQ(DrawnQuads(), 1u);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 2u);

    text.Clear();
    text.AddText("VB", 0.0f, 0.0f, white, 1.0f);
    text.Draw();
    EXPECT_EQ(DrawnQuads(), 2u);
}

TEST_F(CachedTextTest, AlignedTextMovesByItsWidthAndLineHeight)
{
    const float scale = 2.0f;
    const float width = text.GetTextWidth("AV", scale);
    // Factors of 1, 1 move the text left by its whole width and up by a whole line height. With a
    // width of (9 − 2 + 8) × 2 = 30, x is floor(70) + 0.5 + 2 = 72.5, and y is floor(200 − 40) +
    // 0.5 + 4 = 164.5.
    EXPECT_EQ(text.AddTextAligned("AV", 100.0f, 200.0f, 1.0f, 1.0f, white, scale), static_cast<int32_t>(width));
    text.Draw();
    const std::vector<TTextVertex> vertices = DrawnVertices();
    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(vertices[0].x, std::floor(100.0f - width) + 0.5f + 1.0f * scale);
    EXPECT_EQ(vertices[0].y, std::floor(200.0f - 20.0f * scale) + 0.5f + 2.0f * scale);
}

// x and y place the first 'B'; outer adds a (0, 0)-(640, 480) outer clip rect; quads is how many
// quads that 'B' should draw, 0 or 1.
struct TClipCase {
    const char* name;
    float x;
    float y;
    bool outer;
    UINT quads;
};

class CachedTextClipping : public CachedTextTest, public testing::WithParamInterface<TClipCase> {};

// The clip rectangle is (100, 100)-(200, 150); the 'B' glyph is 6 x 10 pixels at offset (0, 0).
TEST_P(CachedTextClipping, HidesGlyphsOutsideOrAcrossTheEdge)
{
    const TClipCase& test = GetParam();
    text.SetClipRect(100, 100, 200, 150);
    if (test.outer)
        text.SetOuterClipRect(0, 0, 640, 480);
    text.AddText("B", test.x, test.y, white, 1.0f);
    text.AddText("B", 150.0f, 120.0f, white, 1.0f);  // a visible glyph after it takes its place
    text.Draw();
    EXPECT_EQ(DrawnQuads(), test.quads + 1);
    // The visible glyph's quad must come right after the drawn quads, with no gap left by the
    // hidden one, and its x is 150 snapped to 150.5.
    EXPECT_EQ(DrawnVertices()[4 * test.quads].x, 150.5f);
}

// A 'B' at (97, 120) spans 97 to 103 and crosses the left edge at 100, so it is hidden. With the
// outer rect set, a glyph crossing only the inner edge is drawn, one wholly outside the inner rect
// is still hidden, and one reaching y = 485 crosses the outer bottom at 480.
INSTANTIATE_TEST_SUITE_P(Glyphs, CachedTextClipping,
                         testing::Values(TClipCase{"Inside", 120.0f, 120.0f, false, 1},
                                         TClipCase{"AcrossLeftEdge", 97.0f, 120.0f, false, 0},
                                         TClipCase{"AcrossBottomEdge", 120.0f, 145.0f, false, 0},
                                         TClipCase{"WhollyLeft", 50.0f, 120.0f, false, 0},
                                         TClipCase{"WhollyBelow", 120.0f, 300.0f, false, 0},
                                         TClipCase{"AcrossInsideOuter", 97.0f, 120.0f, true, 1},
                                         TClipCase{"WhollyLeftInsideOuter", 50.0f, 120.0f, true, 0},
                                         TClipCase{"AcrossOutsideOuter", 97.0f, 475.0f, true, 0}),
                         [](const testing::TestParamInfo<TClipCase>& info) { return std::string(info.param.name); });

TEST_F(CachedTextTest, AllQuadsHiddenStillDrawsNoTriangles)
{
    text.SetClipRect(0, 0, 1, 1);
    text.AddText("AAA", 300.0f, 300.0f, white, 1.0f);
    text.Draw();
    // Even with every quad clipped away, Draw still makes one call, with zero triangles.
    ASSERT_EQ(device->CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(device->LastCall("DrawIndexedPrimitive")->Arg(5), 0u);
}

TEST_F(CachedTextTest, DrawingSetsItsStatesAndRestoresThem)
{
    Manager()->SetRenderState(D3DRS_LIGHTING, TRUE);
    Manager()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Manager()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    const std::vector<DWORD> before = CachedStates();
    device->ClearCalls();
    text.AddText("AB", 0.0f, 0.0f, white, 1.0f);
    text.Draw();

    // Each value is what the device held at the first DrawIndexedPrimitive: lighting and fog off,
    // alpha blending on, and linear minification on sampler 0.
    EXPECT_EQ(RenderStateAt("DrawIndexedPrimitive", D3DRS_LIGHTING), 0u);
    EXPECT_EQ(RenderStateAt("DrawIndexedPrimitive", D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(RenderStateAt("DrawIndexedPrimitive", D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(SamplerStateAt("DrawIndexedPrimitive", 0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    const Platform::SRecordedCall* fvf = device->LastCall("SetFVF");
    ASSERT_NE(fvf, nullptr);
    EXPECT_EQ(fvf->Arg(0), static_cast<uint64_t>(kTextVertexFvf));
    // The second argument of the first SetTexture call is the font's texture.
    EXPECT_EQ(device->CallsTo("SetTexture")[0].Pointer(1), font.GetTexture());
    // After drawing, every cached state and the push level are back to their values from before.
    EXPECT_EQ(CachedStates(), before);

    // With filtering disabled, both magnification and minification use point sampling on the next
    // Draw, and the states are restored again afterwards.
    text.DisableFiltering();
    device->ClearCalls();
    text.Draw();
    EXPECT_EQ(SamplerStateAt("DrawIndexedPrimitive", 0, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(SamplerStateAt("DrawIndexedPrimitive", 0, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(CachedStates(), before);
}

TEST_F(CachedTextTest, LongTextIsDrawnInCallsThatSixteenBitIndicesReach)
{
    const int32_t characters = 20000;
    text.AddText(std::string(characters, 'B'), 0.0f, 0.0f, white, 0.01f);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    text.Draw();
    device->EndScene();

    // The index buffer stays at kQuadsPerDraw quads and does not grow to 20000 characters; the
    // quads are drawn in batches instead.
    EXPECT_EQ(BufferSize("indices"), static_cast<UINT>(CachedText::kQuadsPerDraw) * 6u * 2u);
    const std::vector<Platform::SRecordedCall> draws = device->CallsTo("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    // Base vertex, vertex count and triangles of each call.
    EXPECT_EQ(static_cast<int64_t>(draws[0].Arg(1)), 0);
    EXPECT_EQ(draws[0].Arg(3), 65536u);
    EXPECT_EQ(draws[0].Arg(5), 32768u);
    EXPECT_EQ(static_cast<int64_t>(draws[1].Arg(1)), 65536);
    EXPECT_EQ(draws[1].Arg(3), 4u * (characters - 16384));
    EXPECT_EQ(draws[1].Arg(5), 2u * (characters - 16384));
    for (const Platform::SRecordedCall& draw : draws)
        EXPECT_EQ(draw.result, D3D_OK);
}

// A width beyond what the returned integer holds stops at its largest value.
TEST_F(CachedTextTest, HugeScalesMeasureWithoutOverflow)
{
    struct {
        float scale;
        int32_t width;
    } cases[] = {{INFINITY, INT32_MAX}, {1e30f, INT32_MAX}, {-INFINITY, INT32_MIN}, {NAN, 0}};
    for (const auto& test : cases)
        EXPECT_EQ(text.AddText("AB", 0.0f, 0.0f, white, test.scale), test.width) << test.scale;
    text.Draw();
}

TEST_F(CachedTextTest, WithoutAFontTextTakesNoRoomAndNothingIsDrawn)
{
    // No SetFont is called, so AddText and GetTextWidth give 0, and neither Draw nor Build issues
    // a draw call.
    CachedText empty;
    EXPECT_EQ(empty.AddText("AV", 0.0f, 0.0f, white, 1.0f), 0);
    EXPECT_EQ(empty.GetTextWidth("AV", 1.0f), 0.0f);
    empty.Draw();
    empty.Build();
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 0u);
}

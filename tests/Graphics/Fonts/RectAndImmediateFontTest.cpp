// Coloured rectangles, and the BMFont reader that draws at once.
#include <climits>
#include <cmath>
#include <sstream>

#include "FontFixture.h"
#include "Platform/Resources/Resources.h"
#include "Support/Files.h"
#include "Support/TempFolder.h"

namespace {

// Must match the rectangle buffer's vertex layout byte for byte, because RectVertices copies four
// of these straight out of that buffer: a pre-transformed screen position with its rhw, then one
// packed colour.
struct TRectVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
};

// Reads back the quad from the last rectangle draw. If no buffer named "Font::DrawRect" exists, it
// returns four zeroed vertices, so the checks fail on values rather than crashing.
std::vector<TRectVertex> RectVertices()
{
    auto buffer = FontTest::FindBuffer<CVertexBufferManager>("Font::DrawRect");
    std::vector<TRectVertex> vertices(4);
    if (buffer)
        std::memcpy(vertices.data(), buffer->GetData(false), sizeof(TRectVertex) * 4);
    return vertices;
}

}  // namespace

TEST_F(FontTest, RectanglesFillTheirCornersWithOneColourAndRestoreStates)
{
    // Culling and depth are switched on before the snapshot, so the test shows that the draw turns
    // them off and that both come back afterwards.
    Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Manager()->SetRenderState(D3DRS_ZENABLE, TRUE);
    const std::vector<DWORD> before = CachedStates();
    // Cleared so that the counts below see only DrawRect's own calls.
    device->ClearCalls();

    // Right of left and above top still draws: culling is off for the draw.
    Font::DrawRect(nullptr, 30, 40, 10, 20, 1.0f, 0.5f, 0.0f, 2.0f);

    ASSERT_EQ(device->CountCalls("DrawIndexedPrimitive"), 1u);
    const Platform::SRecordedCall* draw = device->LastCall("DrawIndexedPrimitive");
    // In DrawIndexedPrimitive, argument 3 is the vertex count and argument 5 the primitive count:
    // one quad is 4 vertices and 2 triangles.
    EXPECT_EQ(draw->Arg(3), 4u);
    EXPECT_EQ(draw->Arg(5), 2u);
    EXPECT_EQ(RenderStateAt("DrawIndexedPrimitive", D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(RenderStateAt("DrawIndexedPrimitive", D3DRS_ZENABLE), 0u);
    const std::vector<TRectVertex> vertices = RectVertices();
    // The corners keep the given order rather than being sorted. From arguments (30, 40, 10, 20),
    // vertex 0 is (first, second), vertex 1 is (third, second), vertex 2 is (first, fourth) and
    // vertex 3 is (third, fourth).
    const float expected[4][2] = {{30, 40}, {10, 40}, {30, 20}, {10, 20}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i][0]);
        EXPECT_EQ(vertices[i].y, expected[i][1]);
        // Red 1.0 gives 0xFF, green 0.5 gives 127.5 rounded to 0x80, blue gives 0, and alpha 2.0
        // clamps to 0xFF, which packs to 0xFFFF8000.
        EXPECT_EQ(vertices[i].color, 0xFFFF8000u) << "channels clamp, 0.5 rounds up";
    }
    EXPECT_EQ(CachedStates(), before);

    // The buffers are made once.
    Font::DrawRect(device, 0, 0, 1, 1, 0.0f, 0.0f, 0.0f, 1.0f);
    // A second draw, this time with the device passed explicitly, reuses the buffers made by the
    // first.
    EXPECT_EQ(device->CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_EQ(device->CountCalls("CreateIndexBuffer"), 1u);

    Manager()->SetDevice(nullptr);
    device->ClearCalls();
    // With no device on the manager and none passed in, the draw does nothing and records no call.
    Font::DrawRect(nullptr, 0, 0, 1, 1, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(device->Calls().empty());
    // The device is put back so that the fixture's teardown can release it.
    Manager()->SetDevice(device);
}

class ImmediateFontTest : public FontTest {
protected:
    void TearDown() override
    {
        // The font's device objects are released before the base fixture's teardown runs.
        font.Release();
        FontTest::TearDown();
    }

    ImmediateFont font;
};

TEST_F(ImmediateFontTest, DescriptorsFillSlotsFromTheirCommonAndCharLines)
{
    std::istringstream descriptor(
        "info face=\"x\" size=10\n"
        "char id=66 x=1 y=1 width=1 height=1 xoffset=0 yoffset=0 xadvance=1 page=0\n"  // before any size
        "common lineHeight=30 base=26 scaleW=128 scaleH=64 pages=1 packed=0\n"
        "char id=65   x=32   y=16   width=8   height=12   xoffset=-1  yoffset=9   xadvance=10  page=0  chnl=15\n"
        "char id=256 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=99 page=0\n"
        "char id=67 x=0 y=0 width=4\n"
        "kerning first=65 second=66 amount=-2\n");
    // The "A" line is read despite its runs of spaces and the extra chnl key. Id 256 lies outside
    // the slots, and the "C" line lacks fields.
    font.ParseText(descriptor);

    // The line height comes from base rather than lineHeight: 26 - 6 = 20.
    EXPECT_EQ(font.GetLineHeight(), 20.0f) << "the base less 6";
    const ImmediateFont::TGlyph& a = font.GetGlyph('A');
    // Texture coordinates are the pixel cell divided by scaleW and scaleH, so 32 / 128 = 0.25 and
    // 16 / 64 = 0.25.
    EXPECT_EQ(a.uLeft, 32.0f / 128.0f);
    EXPECT_EQ(a.vTop, 16.0f / 64.0f);
    EXPECT_EQ(a.widthFraction, 8.0f / 128.0f);
    EXPECT_EQ(a.heightFraction, 12.0f / 64.0f);
    EXPECT_EQ(a.width, 8.0f);
    EXPECT_EQ(a.xOffset, -1.0f);
    EXPECT_EQ(a.yOffset, 2.0f) << "the y offset less 7";
    EXPECT_EQ(a.advance, 10.0f);
    EXPECT_EQ(font.GetGlyph('C').advance, 0.0f) << "an incomplete line is ignored";

    // Widths sum truncated advances and scale the sum; there is no kerning.
    EXPECT_EQ(font.GetTextWidth("AA"), 20u);
    // Setting the size rescales by size / line height, here 30 / 20 = 1.5, so the width of "AA"
    // goes from 20 to 30.
    font.SetSize(30.0f);
    EXPECT_EQ(font.GetLineHeight(), 30.0f);
    EXPECT_EQ(font.GetTextWidth("AA"), 30u);
}

TEST_F(ImmediateFontTest, ResourcesLoadAndTextIsDrawnAtOnce)
{
    // A missing descriptor gives E_FAIL exactly, while a missing texture may give any failure
    // code. The Release after each attempt makes the next Init start clean.
    EXPECT_EQ(font.InitFromResource(device, "MISSING.TXT", "BMFONT.TGA"), E_FAIL);
    font.Release();
    EXPECT_TRUE(FAILED(font.InitFromResource(device, "BMFONT.TXT", "MISSING.TGA")));
    font.Release();
    ASSERT_EQ(font.InitFromResource(device, "BMFONT.TXT", "BMFONT.TGA"), S_OK);
    EXPECT_EQ(font.GetGlyph('A').advance, 10.0f);
    EXPECT_EQ(font.GetLineHeight(), 20.0f);
    device->ClearCalls();

    font.SetTextColor(D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
    font.DrawText(10, 20, "AB");
    // The default background has zero alpha, so only the text is drawn.
    ASSERT_EQ(device->CountCalls("DrawIndexedPrimitive"), 1u) << "no background without alpha";
    const Platform::SRecordedCall* draw = device->LastCall("DrawIndexedPrimitive");
    // Two glyphs need 8 vertices and 4 triangles.
    EXPECT_EQ(draw->Arg(3), 8u);
    EXPECT_EQ(draw->Arg(5), 4u);
    const std::vector<TTextVertex> vertices = VerticesOf("Font", 8);
    // 'A' (8 x 16 at offset (1, 9 - 7)), then 'B' after A's advance: corners top-left, top-right,
    // bottom-left, bottom-right.
    EXPECT_EQ(vertices[0].x, 11.0f);
    EXPECT_EQ(vertices[0].y, 22.0f);
    EXPECT_EQ(vertices[3].x, 19.0f);
    EXPECT_EQ(vertices[3].y, 38.0f);
    EXPECT_EQ(vertices[3].u, (8.0f + 8.0f) / 32.0f);
    // 'B' starts at the pen, which is 10 plus A's advance of 10, moved by -1.
    EXPECT_EQ(vertices[4].x, 10.0f + 10.0f - 1.0f);
    EXPECT_EQ(vertices[0].color, 0xFFFF0000u);
}

TEST_F(ImmediateFontTest, BackgroundsShowAboveTheAlphaThreshold)
{
    ASSERT_EQ(font.InitFromResource(device, "BMFONT.TXT", "BMFONT.TGA"), S_OK);
    // Any alpha above 0.000001 shows, so the least alpha a colour can hold does.
    struct {
        D3DCOLOR color;
        size_t draws;
    } cases[] = {{0x00FFFFFF, 1}, {0x01000000, 2}, {0x80000000, 2}};
    for (const auto& test : cases) {
        device->ClearCalls();
        font.SetBackgroundColor(test.color);
        font.DrawText(10, 20, "A");
        EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), test.draws) << std::hex << test.color;
    }
    // The background reaches 2 pixels past the text on each side and one line down.
    const std::vector<TRectVertex> background = RectVertices();
    EXPECT_EQ(background[0].x, 8.0f);
    EXPECT_EQ(background[0].y, 19.0f);
    EXPECT_EQ(background[3].x, 10.0f + 10.0f + 2.0f);
    EXPECT_EQ(background[3].y, 20.0f + 20.0f + 1.0f);
}

// Widths beyond what an integer holds stop at its largest value; nothing converts out of range.
TEST_F(ImmediateFontTest, HugeScalesAndPositionsMeasureWithoutOverflow)
{
    ASSERT_EQ(font.InitFromResource(device, "BMFONT.TXT", "BMFONT.TGA"), S_OK);
    struct {
        float size;
        unsigned width;
    } cases[] = {{INFINITY, UINT_MAX}, {1e30f, UINT_MAX}, {-INFINITY, 0}, {NAN, 0}};
    for (const auto& test : cases) {
        font.SetSize(test.size);
        EXPECT_EQ(font.GetTextWidth("AAAA"), test.width) << test.size;
        font.SetBackgroundColor(0x80000000);
        // These draws carry no expectations; they only have to finish.
        font.DrawText(UINT_MAX - 1, UINT_MAX - 1, "AAAA");
        font.DrawTextAligned(UINT_MAX, 0, 1.0f, 1.0f, "AAAA");
    }
}

TEST_F(ImmediateFontTest, LongTextIsDrawnInBatchesOfTheBuffersSize)
{
    ASSERT_EQ(font.InitFromResource(device, "BMFONT.TXT", "BMFONT.TGA"), S_OK);
    device->ClearCalls();
    font.DrawText(0, 0, std::string(450, 'A').c_str());
    const std::vector<Platform::SRecordedCall> draws = device->CallsTo("DrawIndexedPrimitive");
    // Each batch holds 200 glyphs (400 triangles), so 450 characters go out as 200 + 200 + 50, and
    // the last batch has 100 triangles.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].Arg(5), 400u);
    EXPECT_EQ(draws[2].Arg(5), 100u);
    // The pen carries on from batch to batch: the last batch starts at character 400.
    EXPECT_EQ(VerticesOf("Font", 1)[0].x, 400.0f * 10.0f + 1.0f);
}

TEST_F(ImmediateFontTest, FilesLoadFromTheNameWithTheirExtensions)
{
    const TestSupport::TempFolder folder("quillmere-bmfont");
    const std::string name = folder.File("Small");
    TestSupport::WriteFile(name + ".tga", MakeTga(16, 16));
    // The name is given without an extension; ".tga" and ".fnt" are added, and the image alone is
    // not enough.
    EXPECT_EQ(font.InitFromFile(device, name.c_str()), E_FAIL) << "no descriptor";
    font.Release();
    TestSupport::WriteFile(name + ".fnt",
                           "common lineHeight=12 base=16 scaleW=16 scaleH=16 pages=1\n"
                           "char id=97 x=0 y=0 width=4 height=4 xoffset=0 yoffset=7 xadvance=5 page=0\n");
    EXPECT_EQ(font.InitFromFile(device, name.c_str()), S_OK);
    EXPECT_EQ(font.GetGlyph('a').advance, 5.0f);
    // Base 16 - 6 = 10, and lineHeight=12 is ignored.
    EXPECT_EQ(font.GetLineHeight(), 10.0f);
}

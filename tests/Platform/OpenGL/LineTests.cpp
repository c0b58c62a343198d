// Lines end as D3DRS_LASTPIXEL says: with TRUE (the default) a line's last pixel is drawn, with FALSE it is
// left out; the first pixel is always drawn, nothing beyond the end ever is, and no pixel is drawn twice.
#include "DeviceFixture.h"

#include <array>
#include <cstdlib>

namespace Platform::GL::Testing {
namespace {

struct ScreenPoint {
    int x, y;
};

struct LineCase {
    const char* name;
    ScreenPoint from, to;  // pixel centres; to - from is even, so the strip's middle vertex is one too
};

const LineCase kLineCases[] = {
    {"rightwards", {10, 20}, {30, 20}}, {"leftwards", {30, 6}, {10, 6}},  {"downwards", {40, 10}, {40, 30}},
    {"upwards", {50, 30}, {50, 10}},    {"diagonal", {10, 36}, {26, 52}}, {"anti-diagonal", {54, 58}, {38, 42}},
};

enum class DrawPath { UserMemory, UserMemoryIndexed, VertexBuffer, VertexBufferIndexed };
const DrawPath kDrawPaths[] = {DrawPath::UserMemory, DrawPath::UserMemoryIndexed, DrawPath::VertexBuffer,
                               DrawPath::VertexBufferIndexed};

class Lines : public DeviceTest {
protected:
    static constexpr D3DCOLOR kGrey = 0xFF404040;

    // Adds the lines over black, so that a pixel drawn twice shows twice as bright.
    void PrepareAdditive()
    {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetFVF(kRhwFvf);
    }

    // Draws the points as a list or strip of lines along the given path. The vertices are stored behind
    // one unused vertex and, when indexed, in reverse order, so that every offset and index counts.
    void DrawLines(D3DPRIMITIVETYPE type, DrawPath path, const std::vector<ScreenPoint>& points)
    {
        const UINT count = UINT(points.size());
        std::vector<RhwVertex> vertices(count + 1, RhwVertex{0, 0, 0.5f, 1, kGrey, 0, 0});
        std::vector<uint16_t> indices(count + 1, 0);
        const bool indexed = path == DrawPath::UserMemoryIndexed || path == DrawPath::VertexBufferIndexed;
        for (UINT i = 0; i < count; ++i) {
            const UINT slot = indexed ? count - i : i + 1;
            vertices[slot].x = float(points[i].x);
            vertices[slot].y = float(points[i].y);
            indices[i + 1] = uint16_t(slot - 1);  // relative to the base vertex 1
        }
        const UINT lines = type == D3DPT_LINELIST ? count / 2 : count - 1;
        switch (path) {
        case DrawPath::UserMemory:
            ASSERT_EQ(device->DrawPrimitiveUP(type, lines, &vertices[1], sizeof(RhwVertex)), D3D_OK);
            break;
        case DrawPath::UserMemoryIndexed:
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(type, 0, count, lines, &indices[1], D3DFMT_INDEX16, &vertices[1],
                                                     sizeof(RhwVertex)),
                      D3D_OK);
            break;
        default: {
            Ref<IDirect3DVertexBuffer9> buffer;
            ASSERT_EQ(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(RhwVertex)), 0, kRhwFvf, D3DPOOL_MANAGED,
                                                 buffer.out(), nullptr),
                      D3D_OK);
            void* memory = nullptr;
            ASSERT_EQ(buffer->Lock(0, 0, &memory, 0), D3D_OK);
            std::memcpy(memory, vertices.data(), vertices.size() * sizeof(RhwVertex));
            buffer->Unlock();
            device->SetStreamSource(0, buffer.get(), 0, sizeof(RhwVertex));
            if (path == DrawPath::VertexBuffer) {
                ASSERT_EQ(device->DrawPrimitive(type, 1, lines), D3D_OK);
            } else {
                Ref<IDirect3DIndexBuffer9> indexBuffer;
                ASSERT_EQ(device->CreateIndexBuffer(UINT(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                    indexBuffer.out(), nullptr),
                          D3D_OK);
                ASSERT_EQ(indexBuffer->Lock(0, 0, &memory, 0), D3D_OK);
                std::memcpy(memory, indices.data(), indices.size() * 2);
                indexBuffer->Unlock();
                device->SetIndices(indexBuffer.get());
                ASSERT_EQ(device->DrawIndexedPrimitive(type, 1, 0, count, 1, lines), D3D_OK);
                device->SetIndices(nullptr);
            }
            device->SetStreamSource(0, nullptr, 0, 0);
            break;
        }
        }
    }

    // The grey level of a pixel: 0x40 once drawn, 0x80 twice.
    int Level(const std::vector<uint32_t>& pixels, ScreenPoint p) { return Unpack(Pixel(pixels, p.x, p.y)).g; }
};

ScreenPoint Step(const LineCase& c)
{
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    return {sign(c.to.x - c.from.x), sign(c.to.y - c.from.y)};
}

ScreenPoint Plus(ScreenPoint a, ScreenPoint b)
{
    return {a.x + b.x, a.y + b.y};
}

TEST_F(Lines, LastPixelIsDrawnOnlyWhileTheStateIsTrue)
{
    for (DrawPath path : kDrawPaths) {
        for (BOOL lastPixel : {TRUE, FALSE}) {
            for (const LineCase& c : kLineCases) {
                SCOPED_TRACE(testing::Message() << c.name << ", path " << int(path) << ", LASTPIXEL " << lastPixel);
                const ScreenPoint step = Step(c);
                const ScreenPoint beyond = Plus(c.to, step);
                const int last = lastPixel ? 0x40 : 0;

                // A list of two lines: the case's, and the same moved three pixels across it.
                SetUp();
                PrepareAdditive();
                device->SetRenderState(D3DRS_LASTPIXEL, lastPixel);
                const ScreenPoint across = step.x == 0 ? ScreenPoint{3, 0} : ScreenPoint{0, 3};
                DrawLines(D3DPT_LINELIST, path, {c.from, c.to, Plus(c.from, across), Plus(c.to, across)});
                auto pixels = ReadTarget();
                EXPECT_EQ(Level(pixels, c.from), 0x40) << "list, first pixel";
                EXPECT_EQ(Level(pixels, c.to), last) << "list, last pixel";
                EXPECT_EQ(Level(pixels, beyond), 0) << "list, beyond the end";
                EXPECT_EQ(Level(pixels, Plus(c.to, across)), last) << "list, second line's last pixel";

                // A strip of the line in two halves.
                SetUp();
                PrepareAdditive();
                device->SetRenderState(D3DRS_LASTPIXEL, lastPixel);
                const ScreenPoint middle{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2};
                DrawLines(D3DPT_LINESTRIP, path, {c.from, middle, c.to});
                pixels = ReadTarget();
                EXPECT_EQ(Level(pixels, c.from), 0x40) << "strip, first pixel";
                EXPECT_GE(Level(pixels, middle), 0x40) << "strip, the joint";
                EXPECT_EQ(Level(pixels, c.to), last) << "strip, last pixel";
                EXPECT_EQ(Level(pixels, beyond), 0) << "strip, beyond the end";
            }
        }
    }
}

// Points drawn after lines are drawn without what the lines needed, at their own size.
TEST_F(Lines, PointsAfterLinesKeepTheirSize)
{
    PrepareAdditive();
    DrawLines(D3DPT_LINELIST, DrawPath::UserMemory, {{4, 4}, {20, 4}});
    const float size = 5.0f;
    device->SetRenderState(D3DRS_POINTSIZE, FloatBits(size));
    const RhwVertex point{32, 32, 0.5f, 1, kGrey, 0, 0};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof point), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_EQ(Level(pixels, {30, 32}), 0x40);
    EXPECT_EQ(Level(pixels, {34, 34}), 0x40);
    EXPECT_EQ(Level(pixels, {36, 32}), 0);
}

// The last pixel has the colour the line has at its end: the end vertex's when shaded, the first vertex's
// under flat shading.
TEST_F(Lines, LastPixelTakesTheColourOfTheLinesEnd)
{
    device->SetFVF(kRhwFvf);
    const RhwVertex line[2] = {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {30, 10, 0.5f, 1, 0xFF000080, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(RhwVertex)), D3D_OK);
    EXPECT_EQ(Pixel(ReadTarget(), 30, 10), 0xFF000080u) << "Gouraud";
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(RhwVertex)), D3D_OK);
    EXPECT_EQ(Pixel(ReadTarget(), 30, 10), 0xFFFFFFFFu) << "flat";
}

// Lines through the transforms end the same way, whatever w their projection leaves: here 2, with clip
// coordinates doubled so that the line runs from pixel (8, 20) to pixel (40, 20). Pixel centres lie at
// integer screen coordinates, so pixel c of 64 sits at clip x c / 32 - 1.
TEST_F(Lines, TransformedLinesEndInTheirLastPixelToo)
{
    D3DMATRIX projection{};
    projection._11 = projection._22 = projection._33 = projection._44 = 2.0f;
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(kColorFvf);
    auto clip = [](int pixel, bool row) { return row ? 1.0f - pixel / 32.0f : pixel / 32.0f - 1.0f; };
    const ColorVertex line[2] = {{clip(8, false), clip(20, true), 0.5f, kGrey},
                                 {clip(40, false), clip(20, true), 0.5f, kGrey}};
    for (BOOL lastPixel : {TRUE, FALSE}) {
        SCOPED_TRACE(lastPixel ? "TRUE" : "FALSE");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_LASTPIXEL, lastPixel);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ColorVertex)), D3D_OK);
        auto pixels = ReadTarget();
        EXPECT_EQ(Level(pixels, {8, 20}), 0x40);
        EXPECT_EQ(Level(pixels, {40, 20}), lastPixel ? 0x40 : 0);
        EXPECT_EQ(Level(pixels, {41, 20}), 0);
    }
}

}  // namespace
}  // namespace Platform::GL::Testing

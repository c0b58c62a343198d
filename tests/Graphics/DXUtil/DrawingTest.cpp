// Textured screen rectangles and the full-target quad on the recording device.
#include <algorithm>
#include <cstring>
#include <string>

#include "DXUtilFixture.h"

namespace {

// One 28-byte vertex as the rectangle draw sends it: a position with rhw, a colour and one texture
// coordinate.
struct TRectVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

std::vector<TRectVertex> Vertices(const std::string& bytes)
{
    // Whole vertices only; trailing bytes short of 28 are dropped.
    std::vector<TRectVertex> vertices(bytes.size() / sizeof(TRectVertex));
    std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(TRectVertex));
    return vertices;
}

}  // namespace

TEST_F(DXUtilTest, TexturedRectCoversTheRectangleHalfAPixelUpAndLeft)
{
    const RECT rect = {0, 0, 256, 128};
    DXUtil::DrawTexturedRect(device, &rect, nullptr, 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0xFF102030);

    const Platform::SRecordedCall* draw = device->LastCall("DrawPrimitiveUP");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->Arg(0), static_cast<uint64_t>(D3DPT_TRIANGLELIST));
    // Two triangles from six vertices, with stride 28 in the fourth argument.
    EXPECT_EQ(draw->Arg(1), 2u);
    EXPECT_EQ(draw->Arg(3), 28u);
    const std::vector<TRectVertex> vertices = Vertices(draw->Bytes(2));
    ASSERT_EQ(vertices.size(), 6u);
    // Each corner moves half a pixel up and left, so the right edge is 256 - 0.5 = 255.5 and the
    // bottom 128 - 0.5 = 127.5; u and v run from 0 to 1.
    const float expected[6][4] = {{-0.5f, -0.5f, 0, 0}, {255.5f, -0.5f, 1, 0},  {255.5f, 127.5f, 1, 1},
                                  {-0.5f, -0.5f, 0, 0}, {255.5f, 127.5f, 1, 1}, {-0.5f, 127.5f, 0, 1}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].x, expected[i][0]);
        EXPECT_EQ(vertices[i].y, expected[i][1]);
        EXPECT_EQ(vertices[i].u, expected[i][2]);
        EXPECT_EQ(vertices[i].v, expected[i][3]);
        EXPECT_EQ(vertices[i].z, 0.0f);
        EXPECT_EQ(vertices[i].rhw, 1.0f);
        EXPECT_EQ(vertices[i].color, 0xFF102030u);
    }
    const Platform::SRecordedCall* fvf = device->LastCall("SetFVF");
    ASSERT_NE(fvf, nullptr);
    // The FVF declared for the 28-byte TRectVertex layout.
    EXPECT_EQ(fvf->Arg(0), 0x144u);
}

// One blend setup per row, with the destination blend, texture factor and stage 1 colour op the
// draw must see.
struct TRectCase {
    const char* name;
    bool additive;  // through DrawTexturedRectAlpha
    D3DBLEND source;
    D3DBLEND destination;
    bool alphaBlend;
    D3DBLEND expectedDestination;
    DWORD expectedFactor;
    DWORD expectedStage1ColorOp;
};

class TexturedRectStates : public DXUtilTest, public testing::WithParamInterface<TRectCase> {};

// The draw sees the states of its kind, and afterwards every cached state, and the device's, is what it
// was before the call.
TEST_P(TexturedRectStates, AreSetForTheDrawAndRestoredAfterIt)
{
    const TRectCase& test = GetParam();
    // States that the call changes, set to other values first so that a missing restore shows.
    Manager()->SetRenderState(D3DRS_ZENABLE, TRUE);
    Manager()->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(0.25f));
    Manager()->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Alpha blending starts opposite to the case, so both the draw's value and the restore show.
    Manager()->SetRenderState(D3DRS_ALPHABLENDENABLE, test.alphaBlend ? FALSE : TRUE);
    Manager()->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
    Manager()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    Manager()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    const TCachedStates before = TCachedStates::Take();
    std::vector<DWORD> deviceBefore;
    // The device's own render states are kept as well, so a restore that reaches only the cache
    // also fails.
    for (DWORD state = 0; state < CDeviceStateManager::kRenderStates; ++state) {
        DWORD value = 0;
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
        deviceBefore.push_back(value);
    }
    device->ClearCalls();

    const RECT rect = {10, 20, 110, 70};
    // The additive path takes no blend arguments, and its expected destination blend is ONE.
    if (test.additive)
        DXUtil::DrawTexturedRectAlpha(device, &rect, nullptr, 0x80, true, test.alphaBlend, 0xFFFFFFFF);
    else
        DXUtil::DrawTexturedRect(device, &rect, nullptr, 0x80, test.source, test.destination, test.alphaBlend,
                                 0xFFFFFFFF);

    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_DESTBLEND), static_cast<DWORD>(test.expectedDestination));
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_ALPHABLENDENABLE), test.alphaBlend ? 1u : 0u);
    // The factor carries the 0x80 alpha in its top byte.
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_TEXTUREFACTOR), test.expectedFactor);
    // Depth test, fog and depth bias are off for the draw, whatever they were set to before.
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_ZENABLE), 0u);
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(RenderStateAt("DrawPrimitiveUP", D3DRS_DEPTHBIAS), 0u);
    EXPECT_EQ(StageStateAt("DrawPrimitiveUP", 1, D3DTSS_COLOROP), test.expectedStage1ColorOp);

    // The comparison includes the push level, so an unmatched push fails here too.
    EXPECT_TRUE(TCachedStates::Take() == before);
    for (DWORD state = 0; state < CDeviceStateManager::kRenderStates; ++state) {
        DWORD value = 0;
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
        EXPECT_EQ(value, deviceBefore[state]) << "render state " << state;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blends, TexturedRectStates,
    testing::Values(TRectCase{"Blended", false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, D3DBLEND_INVSRCALPHA,
                              0x80000000, D3DTOP_DISABLE},
                    TRectCase{"Additive", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true, D3DBLEND_ONE, 0x80000000,
                              D3DTOP_DISABLE},
                    TRectCase{"Opaque", false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, D3DBLEND_INVSRCALPHA,
                              0x80000000, D3DTOP_DISABLE},
                    // The doubling modulation fades the texture to neutral grey through the texture factor.
                    TRectCase{"ModulateDouble", false, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, true, D3DBLEND_SRCCOLOR,
                              0x807F7F7F, D3DTOP_BLENDCURRENTALPHA}),
    [](const testing::TestParamInfo<TRectCase>& info) { return std::string(info.param.name); });

TEST_F(DXUtilTest, FullTargetQuadDrawsFromPooledBuffersAndLeavesItsStatesSet)
{
    // With a null device, the call makes no device calls at all.
    DXUtil::DrwaRect(nullptr, 640, 480, nullptr);
    EXPECT_TRUE(device->Calls().empty());

    DXUtil::DrwaRect(device, 640, 480, nullptr);
    // The second size is the one checked below.
    DXUtil::DrwaRect(device, 320, 200, nullptr);

    // One vertex and one index buffer of its own for both calls.
    EXPECT_EQ(device->CountCalls("CreateVertexBuffer"), 1u);
    EXPECT_EQ(device->CountCalls("CreateIndexBuffer"), 1u);
    ASSERT_EQ(device->CountCalls("DrawIndexedPrimitive"), 2u);
    const Platform::SRecordedCall* draw = device->LastCall("DrawIndexedPrimitive");
    EXPECT_EQ(draw->Arg(0), static_cast<uint64_t>(D3DPT_TRIANGLELIST));
    // Four vertices and two triangles are drawn from the indexed quad.
    EXPECT_EQ(draw->Arg(3), 4u);
    EXPECT_EQ(draw->Arg(5), 2u);

    const auto stream = device->LastCall("SetStreamSource");
    ASSERT_NE(stream, nullptr);
    // 24-byte vertices: six floats each.
    EXPECT_EQ(stream->Arg(3), 24u);
    IDirect3DVertexBuffer9* vertices = reinterpret_cast<IDirect3DVertexBuffer9*>(stream->Arg(1));
    ASSERT_NE(vertices, nullptr);
    void* data = nullptr;
    // The quad lies at the stream offset inside a pooled buffer, so the lock starts there and
    // reads 4 * 24 = 96 bytes.
    ASSERT_EQ(vertices->Lock(static_cast<UINT>(stream->Arg(2)), 96, &data, D3DLOCK_READONLY), D3D_OK);
    float quad[4][6];
    std::memcpy(quad, data, sizeof quad);
    vertices->Unlock();
    // From the 320x200 call: corners shifted half a pixel up and left, then z 0, w 1, u and v.
    const float expected[4][6] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                                  {319.5f, -0.5f, 0, 1, 1, 0},
                                  {-0.5f, 199.5f, 0, 1, 0, 1},
                                  {319.5f, 199.5f, 0, 1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(quad[i][j], expected[i][j]) << i << "," << j;
    }

    IDirect3DIndexBuffer9* indices = reinterpret_cast<IDirect3DIndexBuffer9*>(device->LastCall("SetIndices")->Arg(0));
    ASSERT_NE(indices, nullptr);
    const UINT start = static_cast<UINT>(draw->Arg(4));
    // The start index times 2 bytes finds the six 16-bit indices, 12 bytes in all.
    ASSERT_EQ(indices->Lock(start * 2, 12, &data, D3DLOCK_READONLY), D3D_OK);
    WORD pattern[6];
    std::memcpy(pattern, data, sizeof pattern);
    indices->Unlock();
    // Triangles 0-1-2 and 1-3-2 over the corners in the vertex table's order.
    EXPECT_EQ(std::vector<WORD>(pattern, pattern + 6), (std::vector<WORD>{0, 1, 2, 1, 3, 2}));

    // The quad leaves these states set; unlike the textured rectangle, it restores nothing.
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(Manager()->GetRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(Manager()->GetTextureStageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(Manager()->GetTextureStageState(2, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));
    // The pooled buffers are unbound before teardown, which expects every device object to be
    // released.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

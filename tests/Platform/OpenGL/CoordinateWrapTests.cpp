// D3DRS_WRAP0-7: the texture coordinates of set n whose bits are set interpolate the short way round,
// as if 0 and 1 were the same place. A quad whose u runs from 0.9 to 0.1 over a texture green at its
// edges and red inside shows only green with the wrap, and the red middle without it.
#include "DeviceFixture.h"

#include <array>

namespace Platform::GL::Testing {
namespace {

struct WrapVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};
constexpr DWORD kWrapFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

constexpr uint32_t kEdge = 0xFF00FF00, kInside = 0xFFFF0000;

class CoordinateWrap : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // 8 x 8 texels: the outer rows and columns green, the rest red; point sampled, addressed by WRAP.
        std::vector<uint32_t> texels(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                texels[size_t(y) * 8 + x] = (x == 0 || x == 7 || y == 0 || y == 7) ? kEdge : kInside;
        m_texture = MakeTexture(8, 8, texels);
    }
    void TearDown() override
    {
        for (DWORD stage = 0; stage < 2; ++stage)
            device->SetTexture(stage, nullptr);
    }

    // Stage `stage` shows the texture through coordinate set `set`; stages before it pass the diffuse colour.
    void ShowTexture(DWORD stage, DWORD set)
    {
        if (stage > 0) {
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        }
        device->SetTexture(stage, m_texture.get());
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, set);
    }

    // The quad from low to high on both axes (by default the pixels [8, 56) x [8, 56)) whose set 0 or 1
    // runs from 0.9 to 0.1 along x (u) or y (v); the other coordinates stay at 0.5, in the red middle.
    std::array<WrapVertex, 4> Quad(DWORD set, bool alongV, float low = 7.5f, float high = 55.5f)
    {
        std::array<WrapVertex, 4> quad{};
        const float corners[4][2] = {{low, low}, {high, low}, {low, high}, {high, high}};
        for (int i = 0; i < 4; ++i) {
            quad[i] = {corners[i][0], corners[i][1], 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f, 0.5f, 0.5f};
            const float runs = (alongV ? i / 2 : i % 2) == 0 ? 0.9f : 0.1f;
            float* coordinate = set == 0 ? (alongV ? &quad[i].v0 : &quad[i].u0) : (alongV ? &quad[i].v1 : &quad[i].u1);
            *coordinate = runs;
        }
        return quad;
    }

    // How many pixels of the quad's area show the red inside of the texture.
    int InsidePixels()
    {
        auto pixels = ReadTarget();
        int count = 0;
        for (UINT y = 8; y < 56; ++y)
            for (UINT x = 8; x < 56; ++x)
                count += Pixel(pixels, x, y) == kInside;
        return count;
    }

    Ref<IDirect3DTexture9> m_texture;
};

TEST_F(CoordinateWrap, WrappedCoordinatesCrossTheSeamInsteadOfTheMiddle)
{
    struct Case {
        const char* name;
        DWORD stage, set;  // the stage showing the texture and the coordinate set it reads
        bool alongV;       // v runs across the seam, else u
        DWORD wrapState, wrap;
        bool middleShown;
    } cases[] = {
        {"no wrap", 0, 0, false, D3DRS_WRAP0, 0, true},
        {"u wrapped", 0, 0, false, D3DRS_WRAP0, D3DWRAPCOORD_0, false},
        {"v wrapped, u runs", 0, 0, false, D3DRS_WRAP0, D3DWRAPCOORD_1, true},
        {"v wrapped", 0, 0, true, D3DRS_WRAP0, D3DWRAPCOORD_1, false},
        {"u and v wrapped, v runs", 0, 0, true, D3DRS_WRAP0, D3DWRAPCOORD_0 | D3DWRAPCOORD_1, false},
        {"another set wrapped", 0, 0, false, D3DRS_WRAP1, D3DWRAPCOORD_0, true},
        {"second set wrapped", 1, 1, false, D3DRS_WRAP1, D3DWRAPCOORD_0, false},
        {"second set, the first wrapped", 1, 1, false, D3DRS_WRAP0, D3DWRAPCOORD_0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ShowTexture(c.stage, c.set);
        device->SetRenderState(D3DRENDERSTATETYPE(c.wrapState), c.wrap);
        const auto quad = Quad(c.set, c.alongV);
        ASSERT_EQ(device->SetFVF(kWrapFvf), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(WrapVertex)), D3D_OK);
        if (c.middleShown) {
            EXPECT_GT(InsidePixels(), 48 * 24) << "the middle of the texture";
        } else {
            EXPECT_EQ(InsidePixels(), 0) << "the middle of the texture";
            EXPECT_EQ(Pixel(ReadTarget(), 31, 31), kEdge) << "the seam";
        }
        device->SetRenderState(D3DRENDERSTATETYPE(c.wrapState), 0);
    }
}

// Lines, indexed triangles and wireframe triangles wrap as filled ones do.
TEST_F(CoordinateWrap, LinesAndIndexedAndWireframeTrianglesWrapToo)
{
    ShowTexture(0, 0);
    device->SetRenderState(D3DRS_WRAP0, D3DWRAPCOORD_0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->SetFVF(kWrapFvf), D3D_OK);
    // Corners on pixel centres, so that the lines of the top edge run along row 8.
    const auto quad = Quad(0, false, 8.0f, 55.0f);
    const WrapVertex line[2] = {quad[0], quad[1]};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(WrapVertex)), D3D_OK);
    EXPECT_EQ(InsidePixels(), 0) << "a line";
    EXPECT_EQ(Pixel(ReadTarget(), 31, 8), kEdge) << "a line";

    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (DWORD fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME}) {
        SCOPED_TRACE(fill == D3DFILL_SOLID ? "solid" : "wireframe");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_FILLMODE, fill);
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad.data(),
                                                 sizeof(WrapVertex)),
                  D3D_OK);
        EXPECT_EQ(InsidePixels(), 0);
        EXPECT_EQ(Pixel(ReadTarget(), 31, 8), kEdge) << "the top edge";
    }
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

// The wrap leaves everything else of the primitive as it was: the flat colour of each triangle of a list,
// strip and fan, and the user clip planes.
TEST_F(CoordinateWrap, FlatColoursAndClipPlanesStayAsWithoutTheWrap)
{
    ShowTexture(0, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->SetFVF(kWrapFvf), D3D_OK);
    const D3DCOLOR colours[6] = {0xFFFFFFFF, 0xFF808080, 0xFF404040, 0xFFC0C0C0, 0xFF202020, 0xFFA0A0A0};
    // Six vertices around the target, all reading the red middle of the texture.
    const float places[6][2] = {{32, 4}, {60, 20}, {60, 44}, {32, 60}, {4, 44}, {4, 20}};
    WrapVertex ring[6];
    for (int i = 0; i < 6; ++i)
        ring[i] = {places[i][0], places[i][1], 0.5f, 1, colours[i], 0.5f, 0.5f, 0, 0};
    struct Case {
        const char* name;
        D3DPRIMITIVETYPE type;
        UINT primitives;
    } cases[] = {{"list", D3DPT_TRIANGLELIST, 2}, {"strip", D3DPT_TRIANGLESTRIP, 4}, {"fan", D3DPT_TRIANGLEFAN, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> images[2];
        for (DWORD wrap : {0u, 1u}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            device->SetRenderState(D3DRS_WRAP0, wrap);
            ASSERT_EQ(device->DrawPrimitiveUP(c.type, c.primitives, ring, sizeof(WrapVertex)), D3D_OK);
            images[wrap] = ReadTarget();
        }
        EXPECT_EQ(images[0], images[1]);
    }

    // Clip plane 0 keeps x >= 0 of clip space, the right half; only there is the quad drawn, wrapped.
    struct ClipVertex {
        float x, y, z;
        float u, v;
    };
    const ClipVertex quad[4] = {
        {-1, 1, 0.5f, 0.9f, 0.5f}, {1, 1, 0.5f, 0.1f, 0.5f}, {-1, -1, 0.5f, 0.9f, 0.5f}, {1, -1, 0.5f, 0.1f, 0.5f}};
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    const float plane[4] = {1, 0, 0, 0};
    device->SetClipPlane(0, plane);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    device->SetRenderState(D3DRS_WRAP0, D3DWRAPCOORD_0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ClipVertex)), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_EQ(Pixel(pixels, 16, 32), 0xFF000000u) << "clipped away";
    EXPECT_EQ(Pixel(pixels, 48, 32), kEdge) << "kept and wrapped";
    EXPECT_EQ(InsidePixels(), 0);
}

}  // namespace
}  // namespace Platform::GL::Testing

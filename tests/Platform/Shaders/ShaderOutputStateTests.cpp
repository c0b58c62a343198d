// What the device applies around the shaders: the alpha test and fog after a pixel shader, user clip
// planes in clip space with a vertex shader. Expected colours follow the alpha comparison on 8-bit values,
// the fog blend f * colour + (1 - f) * fog colour and the clip test dot(position, plane) >= 0.
#include "ShaderFixture.h"

namespace Platform::GL::Testing {
namespace {

// A vertex already in clip space with its colour.
struct ClipVertex {
    float x, y, z, w;
    D3DCOLOR color;
};

class ShaderOutputStates : public ShaderTest {
protected:
    void TearDown() override
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }

    // Covers the target with a quad at depth z through a vertex shader that passes position and colour
    // and writes the fog factor from c0.x.
    void DrawClipQuad(float z, D3DCOLOR color)
    {
        auto vs = VertexShader(Assemble(R"(vs.1.1
dcl_position v0
dcl_color v1
mov oPos, v0
mov oD0, v1
mov oFog, c0.x
)"));
        ASSERT_TRUE(vs);
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END()};
        Ref<IDirect3DVertexDeclaration9> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
        const ClipVertex quad[4] = {
            {-1, 1, z, 1, color}, {1, 1, z, 1, color}, {-1, -1, z, 1, color}, {1, -1, z, 1, color}};
        device->SetVertexShader(vs.get());
        device->SetVertexDeclaration(declaration.get());
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ClipVertex)), D3D_OK);
        device->SetVertexShader(nullptr);
    }

    // A pixel shader writing (0.8, 0.4, 0.2, 0.6), or passing the diffuse colour on.
    Ref<IDirect3DPixelShader9> ConstantShader(bool model3)
    {
        return PixelShader(Assemble(model3 ? "ps_3_0\ndef c0, 0.8, 0.4, 0.2, 0.6\nmov oC0, c0\n"
                                           : "ps.1.1\ndef c0, 0.8, 0.4, 0.2, 0.6\nmov r0, c0\n"));
    }
    Ref<IDirect3DPixelShader9> DiffuseShader() { return PixelShader(Assemble("ps.1.1\nmov r0, v0\n")); }
};

struct AlphaCase {
    bool model3;
    BOOL enable;
    DWORD func;
    DWORD ref;
    bool drawn;
};

class ShaderAlphaTest : public ShaderOutputStates, public ::testing::WithParamInterface<AlphaCase> {};

// The shader's alpha 0.6 is 153 of 255. Cases of one comparison share one program, so the reference also
// reaches a program that is already built.
TEST_P(ShaderAlphaTest, ComparesTheShaderAlphaWithTheReference)
{
    const AlphaCase& c = GetParam();
    auto ps = ConstantShader(c.model3);
    ASSERT_TRUE(ps);
    device->SetPixelShader(ps.get());
    device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
    device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    device->SetRenderState(D3DRS_ALPHAREF, c.ref);
    DrawRhwQuad(0, 0, 64, 64);
    auto pixels = ReadTarget();
    if (c.drawn)
        EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.8), To8(0.4), To8(0.2), 1));
    else
        EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Functions, ShaderAlphaTest,
    ::testing::Values(AlphaCase{false, TRUE, D3DCMP_LESS, 154, true}, AlphaCase{false, TRUE, D3DCMP_LESS, 153, false},
                      AlphaCase{false, TRUE, D3DCMP_EQUAL, 153, true}, AlphaCase{false, TRUE, D3DCMP_EQUAL, 152, false},
                      AlphaCase{false, TRUE, D3DCMP_GREATER, 153, false},
                      AlphaCase{false, TRUE, D3DCMP_GREATEREQUAL, 153, true},
                      AlphaCase{false, TRUE, D3DCMP_NOTEQUAL, 153, false},
                      AlphaCase{false, TRUE, D3DCMP_NEVER, 0, false}, AlphaCase{false, FALSE, D3DCMP_NEVER, 0, true},
                      AlphaCase{true, TRUE, D3DCMP_GREATER, 153, false},
                      AlphaCase{true, TRUE, D3DCMP_LESSEQUAL, 153, true}));

struct FogCase {
    bool model3;
    BOOL enable;
    DWORD tableMode;
    double factor;  // the fraction of the shader's colour that stays
};

class ShaderFog : public ShaderOutputStates, public ::testing::WithParamInterface<FogCase> {};

// Vertex fog takes the vertex shader's fog output (0.25); linear table fog from 0 to 1 takes the depth
// (0.25, the projection is not a perspective one) and keeps 1 - 0.25. Shaders of model 3 fog themselves,
// so their colour stays even where the pre-transformed quad's missing specular alpha asks for full fog.
TEST_P(ShaderFog, BlendsTheShaderColourTowardsTheFogColour)
{
    const FogCase& c = GetParam();
    auto ps = c.model3 ? ConstantShader(true) : DiffuseShader();
    ASSERT_TRUE(ps);
    device->SetPixelShader(ps.get());
    const float fog[4] = {0.25f, 0, 0, 0};
    device->SetVertexShaderConstantF(0, fog, 1);
    device->SetRenderState(D3DRS_FOGENABLE, c.enable);
    device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
    device->SetRenderState(D3DRS_FOGSTART, Platform::FloatBits(0.0f));
    device->SetRenderState(D3DRS_FOGEND, Platform::FloatBits(1.0f));
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    if (c.model3)
        DrawRhwQuad(0, 0, 64, 64);
    else
        DrawClipQuad(0.25f, 0xFFCC6633);
    auto pixels = ReadTarget();
    double f = c.factor;
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(f * 0.8), To8(f * 0.4 + (1 - f)), To8(f * 0.2), 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, ShaderFog,
                         ::testing::Values(FogCase{false, TRUE, D3DFOG_NONE, 0.25},
                                           FogCase{false, TRUE, D3DFOG_LINEAR, 0.75},
                                           FogCase{false, FALSE, D3DFOG_NONE, 1.0},
                                           FogCase{true, TRUE, D3DFOG_NONE, 1.0},
                                           FogCase{true, TRUE, D3DFOG_LINEAR, 1.0}));

// Compiled HLSL goes the same way: below model 3 the pre-transformed quad's missing specular alpha fogs
// it completely; the alpha test discards after either model.
TEST_F(ShaderOutputStates, CompiledPixelShadersAreFoggedAndAlphaTested)
{
    const char* source = "float4 main() : COLOR { return float4(0.8, 0.4, 0.2, 0.6); }";
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    const std::pair<const char*, uint32_t> profiles[] = {{"ps_2_0", 0xFF00FF00}, {"ps_3_0", 0xFFCC6633}};
    for (const auto& [profile, expected] : profiles) {
        auto ps = PixelShader(Compile(source, "main", profile));
        ASSERT_TRUE(ps);
        device->SetPixelShader(ps.get());
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        DrawRhwQuad(0, 0, 64, 64);
        Rgba e = Unpack(expected);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(e.r, e.g, e.b, 1)) << profile;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 153);
        DrawRhwQuad(0, 0, 64, 64);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(0, 0, 0, 0)) << profile;
    }
}

// Shaders of the same code share their compiled stages and programs: the one left draws, in the variant
// the other built and in a new one, after the other is released.
TEST_F(ShaderOutputStates, ShadersOfTheSameCodeOutliveEachOther)
{
    auto first = ConstantShader(false), second = ConstantShader(false);
    ASSERT_TRUE(first && second);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ALPHAREF, 154);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetPixelShader(first.get());
    DrawRhwQuad(0, 0, 16, 64);
    device->SetPixelShader(nullptr);
    first.reset();
    device->SetPixelShader(second.get());
    DrawRhwQuad(16, 0, 32, 64);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    DrawRhwQuad(32, 0, 48, 64);
    auto pixels = ReadTarget();
    for (UINT x : {8u, 24u, 40u})
        EXPECT_THAT(Pixel(pixels, x, 32), IsColor(To8(0.8), To8(0.4), To8(0.2), 1)) << x;
    EXPECT_THAT(Pixel(pixels, 56, 32), IsColor(0, 0, 0, 0));
}

struct ClipCase {
    DWORD enabled;
    UINT x, y;
    bool drawn;
};

class ShaderClipPlanes : public ShaderOutputStates, public ::testing::WithParamInterface<ClipCase> {};

// Plane 0 keeps x <= 0.5 w, plane 1 keeps y >= 0 (the upper half); both in clip space, untouched by the
// view transform, which moves everything far aside. Pixel x 40 sits at clip x 0.27, x 56 at 0.77.
TEST_P(ShaderClipPlanes, CutInClipSpace)
{
    const ClipCase& c = GetParam();
    auto ps = DiffuseShader();
    ASSERT_TRUE(ps);
    device->SetPixelShader(ps.get());
    D3DMATRIX view{};
    view._11 = view._22 = view._33 = view._44 = 1.0f;
    view._41 = 10.0f;
    device->SetTransform(D3DTS_VIEW, &view);
    const float right[4] = {-1, 0, 0, 0.5f}, lower[4] = {0, 1, 0, 0};
    device->SetClipPlane(0, right);
    device->SetClipPlane(1, lower);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, c.enabled);
    DrawClipQuad(0.5f, 0xFFFFFFFF);
    auto pixels = ReadTarget();
    int value = c.drawn ? 255 : 0;
    EXPECT_THAT(Pixel(pixels, c.x, c.y), IsColor(value, value, value, 0));
}

INSTANTIATE_TEST_SUITE_P(Planes, ShaderClipPlanes,
                         ::testing::Values(ClipCase{1, 40, 48, true}, ClipCase{1, 56, 16, false},
                                           ClipCase{3, 40, 16, true}, ClipCase{3, 40, 48, false},
                                           ClipCase{2, 56, 16, true}, ClipCase{0, 56, 48, true}));

// The wrap states bend the coordinates a vertex shader writes, whether a pixel shader or the texture stages
// read them: u from 0.9 to 0.1 over a texture green at its edges and red inside crosses the green seam with
// D3DRS_WRAP0, and the red middle without it. A clip plane cuts the wrapped quad as any other.
TEST_F(ShaderOutputStates, WrapStatesReachTheCoordinatesOfAVertexShader)
{
    constexpr uint32_t kEdge = 0xFF00FF00, kInside = 0xFFFF0000;
    std::vector<uint32_t> texels(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels[size_t(y) * 8 + x] = (x == 0 || x == 7) ? kEdge : kInside;
    auto texture = MakeTexture(8, 8, texels);
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    auto vs = VertexShader(Assemble("vs.1.1\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n"));
    auto ps = PixelShader(Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n"));
    ASSERT_TRUE(vs && ps);
    struct Vertex {
        float x, y, z, w, u, v;
    };
    const Vertex quad[4] = {{-1, 1, 0.5f, 1, 0.9f, 0.5f},
                            {1, 1, 0.5f, 1, 0.1f, 0.5f},
                            {-1, -1, 0.5f, 1, 0.9f, 0.5f},
                            {1, -1, 0.5f, 1, 0.1f, 0.5f}};
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    const float leftHalfOut[4] = {1, 0, 0, 0};
    device->SetClipPlane(0, leftHalfOut);
    for (bool pixelShader : {false, true}) {
        for (DWORD wrap : {0u, DWORD(D3DWRAPCOORD_0)}) {
            for (DWORD planes : {0u, DWORD(D3DCLIPPLANE0)}) {
                SCOPED_TRACE(testing::Message()
                             << "pixel shader " << pixelShader << ", wrap " << wrap << ", planes " << planes);
                device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
                device->SetVertexShader(vs.get());
                device->SetPixelShader(pixelShader ? ps.get() : nullptr);
                device->SetVertexDeclaration(declaration.get());
                device->SetRenderState(D3DRS_WRAP0, wrap);
                device->SetRenderState(D3DRS_CLIPPLANEENABLE, planes);
                ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
                auto pixels = ReadTarget();
                EXPECT_EQ(Pixel(pixels, 16, 32), planes ? 0xFF000000u : wrap ? kEdge : kInside) << "left";
                EXPECT_EQ(Pixel(pixels, 40, 32), wrap ? kEdge : kInside) << "right of the middle";
            }
        }
    }
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    device->SetRenderState(D3DRS_WRAP0, 0);
    device->SetTexture(0, nullptr);
}

}  // namespace
}  // namespace Platform::GL::Testing

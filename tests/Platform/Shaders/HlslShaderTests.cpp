// HLSL compiled by D3DXCompileShader and drawn on the OpenGL device: a vs_3_0 / ps_3_0 pair that skins
// with a float4x3 bone array indexed per vertex, its constants in Direct3D 9's register layout.
#include "ShaderFixture.h"

namespace Platform::GL::Testing {
namespace {

const char* const kVertexSource = R"(
float4x4 WorldViewProjection;
float4x3 Bones[20];
float4 Tint : register(c70);
struct Output {
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD1;
};
Output main(float3 position : POSITION, float4 bone : BLENDINDICES, float2 uv : TEXCOORD0) {
    Output o;
    float3 skinned = mul(float4(position, 1), Bones[(int)bone.x]);
    o.position = mul(float4(skinned, 1), WorldViewProjection);
    o.color = Tint;
    o.uv = uv;
    return o;
}
)";

const char* const kPixelSource = R"(
sampler2D Diffuse : register(s0);
float4 Scale;
float4 main(float4 color : COLOR0, float2 uv : TEXCOORD1) : COLOR {
    return tex2D(Diffuse, uv) * color * Scale;
}
)";

class HlslShaders : public ShaderTest {
protected:
    void TearDown() override
    {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetTexture(0, nullptr);
    }
};

TEST_F(HlslShaders, SkinnedPairReadsBonesByVertexIndex)
{
    auto vs = VertexShader(Compile(kVertexSource, "main", "vs_3_0"));
    auto ps = PixelShader(Compile(kPixelSource, "main", "ps_3_0"));
    ASSERT_TRUE(vs && ps);

    // WorldViewProjection is the identity (c0..c3, the first free registers); Bones start at c4, three
    // registers each, register k holding column k. Bone 2 moves x by 0.5; every other bone is zero.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetVertexShaderConstantF(0, identity, 4);
    float zeros[60 * 4] = {};
    device->SetVertexShaderConstantF(4, zeros, 60);
    float bone[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    device->SetVertexShaderConstantF(4 + 2 * 3, bone, 3);
    SetVertexConstant(70, 1.0f, 0.5f, 0.25f, 1.0f);
    SetPixelConstant(0, 0.5f, 1.0f, 1.0f, 1.0f);
    auto texture = MakeTexture(1, 1, {0xFF80C0FF});
    device->SetTexture(0, texture.get());

    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    struct Vertex {
        float x, y, z;
        uint8_t bone[4];
        float u, v;
    };
    // The left half of the screen, moved right by a quarter of it.
    Vertex quad[4] = {{-1, 1, 0.5f, {2, 0, 0, 0}, 0, 0},
                      {0, 1, 0.5f, {2, 0, 0, 0}, 1, 0},
                      {-1, -1, 0.5f, {2, 0, 0, 0}, 0, 1},
                      {0, -1, 0.5f, {2, 0, 0, 0}, 1, 1}};
    device->SetVertexDeclaration(declaration.get());
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();

    EXPECT_THAT(Pixel(pixels, 8, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 56, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 24, 32), IsColor(To8(0x80 / 255.0 * 0.5), To8(0xC0 / 255.0 * 0.5), To8(0.25), 2));
    EXPECT_THAT(Pixel(pixels, 40, 32), IsColor(To8(0x80 / 255.0 * 0.5), To8(0xC0 / 255.0 * 0.5), To8(0.25), 2));
}

}  // namespace
}  // namespace Platform::GL::Testing

// HLSL compiled by D3DXCompileShader and drawn on the OpenGL device: a vs_3_0 / ps_3_0 pair that skins
// with a float4x3 bone array indexed per vertex, its constants in Direct3D 9's register layout.
#include "ShaderFixture.h"

#include <cstring>

namespace Platform::GL::Testing {
namespace {

// Bones[20] takes three registers per bone, c4 to c63. Tint is pinned at c70, above them, and a
// bone is chosen by the first blend index.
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

// Scale has no register given, so it takes c0, which the test fills with SetPixelConstant(0, ...).
const char* const kPixelSource = R"(
sampler2D Diffuse : register(s0);
float4 Scale;
float4 main(float4 color : COLOR0, float2 uv : TEXCOORD1) : COLOR {
    return tex2D(Diffuse, uv) * color * Scale;
}
)";

class HlslShaders : public ShaderTest {
protected:
    // Clears the shaders and stage 0 so that later tests draw without them.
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
    // Zeroes every bone register. A vertex that read any bone but 2 would collapse to the origin
    // and draw nothing.
    float zeros[60 * 4] = {};
    device->SetVertexShaderConstantF(4, zeros, 60);
    // Column 0 of bone 2 is (1, 0, 0, 0.5), so x' = x + 0.5 with y and z unchanged. It is written
    // to c10 to c12.
    float bone[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    device->SetVertexShaderConstantF(4 + 2 * 3, bone, 3);
    // Tint (1, 0.5, 0.25) times Scale (0.5, 1, 1) scales the texel by (0.5, 0.5, 0.25).
    SetVertexConstant(70, 1.0f, 0.5f, 0.25f, 1.0f);
    SetPixelConstant(0, 0.5f, 1.0f, 1.0f, 1.0f);
    auto texture = MakeTexture(1, 1, {0xFF80C0FF});
    device->SetTexture(0, texture.get());

    // The offsets match Vertex below: 12 bytes of position, 4 of indices, then uv, 24 bytes in
    // all. UBYTE4 delivers index 2 unnormalised.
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

    // x from -1 to 0 moves to -0.5 to 0.5, which is pixels 16 to 48 of 64. So 8 and 56 lie outside
    // and read (0, 0, 0, 0), while 24 and 40 show the texel times (0.5, 0.5, 0.25).
    EXPECT_THAT(Pixel(pixels, 8, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 56, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 24, 32), IsColor(To8(0x80 / 255.0 * 0.5), To8(0xC0 / 255.0 * 0.5), To8(0.25), 2));
    EXPECT_THAT(Pixel(pixels, 40, 32), IsColor(To8(0x80 / 255.0 * 0.5), To8(0xC0 / 255.0 * 0.5), To8(0.25), 2));
}

// An untyped sampler takes its kind from the lookup that reads it, as Direct3D's compiler gives it: texCUBE
// reads the cube map bound to its stage, along (0.2, -1, 0.3) the -Y face.
TEST_F(HlslShaders, AnUntypedSamplerReadByTexCubeReadsACubeMap)
{
    auto ps =
        PixelShader(Compile("sampler Sky : register(s1);\n"
                            "float4 main(float3 direction : TEXCOORD0) : COLOR { return texCUBE(Sky, direction); }\n",
                            "main", "ps_2_0"));
    ASSERT_TRUE(ps);
    // Each face has its own colour, so the result shows which face was read.
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    auto cube = MakeCube(device, faces);
    device->SetTexture(1, cube.get());
    device->SetPixelShader(ps.get());
    struct Vertex {
        float x, y, z, rhw;
        float t[3];
    };
    // Every vertex has the same direction, and its largest component is y = -1, so the whole quad
    // reads one face.
    auto vertex = [](float x, float y) { return Vertex{x, y, 0.5f, 1.0f, {0.2f, -1.0f, 0.3f}}; };
    // Pre-transformed corners at -0.5 and 63.5 cover the 64 by 64 target with every pixel centre
    // inside.
    const Vertex quad[4] = {vertex(-0.5f, -0.5f), vertex(63.5f, -0.5f), vertex(-0.5f, 63.5f), vertex(63.5f, 63.5f)};
    // TEXCOORDSIZE3(0) makes coordinate set 0 three floats, to match t.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    device->SetTexture(1, nullptr);
    EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(0xFF, 0xFF, 0, 1));
}

// Integer and boolean globals reach the program through float registers in declaration order; the
// constant table finds them by name and writes them to the pixel shader's registers.
const char* const kIntegerSource = R"(
int Halvings;
bool Green;
float4 Base;
int2 Pair : register(c9);
float4 main() : COLOR {
    float4 c = Base;
    for (int i = 0; i < Halvings; ++i)
        c *= 0.5;
    if (Green)
        c.g = 1;
    c.b += (Pair.x / Pair.y) * 0.25;
    return c;
}
)";

TEST_F(HlslShaders, IntegerAndBooleanGlobalsThroughTheConstantTable)
{
    Ref<ID3DXBuffer> code, errors;
    Ref<ID3DXConstantTable> table;
    // The compile also returns the constant table, and the message buffer is printed on failure.
    ASSERT_EQ(D3DXCompileShader(kIntegerSource, UINT(std::strlen(kIntegerSource)), nullptr, nullptr, "main", "ps_2_0",
                                0, code.out(), errors.out(), table.out()),
              S_OK)
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    ASSERT_TRUE(table);
    D3DXCONSTANTTABLE_DESC tableDesc;
    ASSERT_EQ(table->GetDesc(&tableDesc), D3D_OK);
    EXPECT_EQ(tableDesc.Version, D3DPS_VERSION(2, 0));
    EXPECT_EQ(tableDesc.Constants, 4u);
    const struct {
        const char* name;
        D3DXPARAMETER_TYPE type;
        UINT reg, columns;
    } expected[] = {{"Halvings", D3DXPT_INT, 0, 1},
                    {"Green", D3DXPT_BOOL, 1, 1},
                    {"Base", D3DXPT_FLOAT, 2, 4},
                    {"Pair", D3DXPT_INT, 9, 2}};
    for (const auto& e : expected) {
        D3DXHANDLE handle = table->GetConstantByName(nullptr, e.name);
        ASSERT_NE(handle, nullptr) << e.name;
        D3DXCONSTANT_DESC desc;
        UINT count = 1;
        ASSERT_EQ(table->GetConstantDesc(handle, &desc, &count), D3D_OK);
        EXPECT_EQ(desc.Type, e.type) << e.name;
        EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4) << e.name;
        EXPECT_EQ(desc.RegisterIndex, e.reg) << e.name;
        EXPECT_EQ(desc.Columns, e.columns) << e.name;
    }
    // The bytecode is a run of DWORDs, so its byte size is divided by 4.
    auto shader = PixelShader(
        std::vector<DWORD>(static_cast<const DWORD*>(code->GetBufferPointer()),
                           static_cast<const DWORD*>(code->GetBufferPointer()) + code->GetBufferSize() / 4));
    ASSERT_TRUE(shader);
    device->SetPixelShader(shader.get());
    const D3DXVECTOR4 base(0.8f, 0.4f, 0.0f, 1.0f);
    // Base is set once. The loop rewrites only the other three globals, so Base holds for every
    // case.
    ASSERT_EQ(table->SetVector(device, "Base", &base), D3D_OK);
    const struct {
        INT halvings;
        BOOL green;
        INT pair[2];
        int rgb[3];
    } cases[] = {
        {0, FALSE, {0, 1}, {204, 102, 0}},
        {2, FALSE, {3, 2}, {51, 26, 64}},  // 3 / 2 is 1 in integers
        {1, TRUE, {4, 1}, {102, 255, 255}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(table->SetInt(device, "Halvings", c.halvings), D3D_OK);
        // Green goes through a handle rather than a name, so both lookup forms are used.
        ASSERT_EQ(table->SetBool(device, table->GetConstantByName(nullptr, "Green"), c.green), D3D_OK);
        ASSERT_EQ(table->SetIntArray(device, "Pair", c.pair, 2), D3D_OK);
        DrawRhwQuad(0, 0, 64, 64);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(c.rgb[0], c.rgb[1], c.rgb[2], 1)) << c.halvings << " halvings";
    }
    // An unknown name and a null device are both refused.
    EXPECT_EQ(table->SetInt(device, "Missing", 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(table->SetInt(nullptr, "Halvings", 1), D3DERR_INVALIDCALL);
}

TEST_F(HlslShaders, IntegerInABooleanRegisterIsRefused)
{
    // A bool bound to b0 on the first line of the source, compiled for ps_2_0, must be refused.
    const std::string source = "bool Flag : register(b0);\nfloat4 main() : COLOR { return Flag ? 1 : 0; }\n";
    Ref<ID3DXBuffer> code, errors;
    // No constant table is asked for, so that out pointer is null.
    EXPECT_EQ(D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "main", "ps_2_0", 0, code.out(),
                                errors.out(), nullptr),
              E_FAIL);
    ASSERT_TRUE(errors);
    EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr("memory(1,1): error"));
}

}  // namespace
}  // namespace Platform::GL::Testing

// HLSL effect files on the OpenGL device: two passes with their render states, a define that switches
// code, parameters found by semantic, and refused effect texts.
#include "ShaderFixture.h"

#include "Platform/D3DX/D3DXEffect.h"

namespace Platform::GL::Testing {
namespace {

const char* const kEffect =
    R"(// A surface in two passes: the texture, tinted under USE_TINT, then an added highlight whose pixel
// shader takes the whole vertex output, position included.
float4x4 WorldViewProjection : MatrixWorldViewProjection;
float4 Tint : TintColor = {1, 1, 1, 1};
float Strength : HighlightStrength;
texture DiffuseTexture : TextureDiffuse;
sampler DiffuseSampler = sampler_state {
    Texture = <DiffuseTexture>;
    MinFilter = Point;
    MagFilter = Point;
};

struct VertexOutput {
    float4 position : POSITION;
    float2 uv : TEXCOORD1;
};

VertexOutput Surface(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0) {
    VertexOutput o;
    o.position = mul(float4(position, 1), WorldViewProjection);
    o.uv = uv;
    return o;
}

float4 Base(float2 uv : TEXCOORD1) : COLOR {
#ifdef USE_TINT
    return tex2D(DiffuseSampler, uv) * Tint;
#else
    return tex2D(DiffuseSampler, uv);
#endif
}

float4 Highlight(VertexOutput i) : COLOR {
    return float4(Strength, 0, 0, 0.5);
}

technique main {
    pass p0 {
        VertexShader = compile vs_1_1 Surface();
        PixelShader = compile ps_2_0 Base();
        AlphaBlendEnable = False;
        FogEnable = False;
    }
    pass p1 {
        VertexShader = compile vs_1_1 Surface();
        PixelShader = compile ps_2_0 Highlight();
        AlphaBlendEnable = True;
        SrcBlend = One;
        DestBlend = One;
    }
}
)";

class Effects : public ShaderTest {
protected:
    HRESULT Create(const std::string& text, const D3DXMACRO* defines, Ref<ID3DXEffect>& effect,
                   std::string* errors = nullptr)
    {
        Ref<ID3DXBuffer> messages;
        HRESULT hr = D3DXCreateEffect(device, text.c_str(), UINT(text.size()), defines, nullptr, 0, nullptr,
                                      effect.out(), messages.out());
        if (errors != nullptr)
            *errors = messages ? static_cast<const char*>(messages->GetBufferPointer()) : "";
        return hr;
    }

    // Draws a full-screen quad through every pass, as the pond draws its surface.
    void DrawPasses(ID3DXEffect* effect)
    {
        struct Vertex {
            float x, y, z, nx, ny, nz, u, v;
        };
        Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, 1, 0, 0},
                          {1, 1, 0.5f, 0, 0, 1, 1, 0},
                          {-1, -1, 0.5f, 0, 0, 1, 0, 1},
                          {1, -1, 0.5f, 0, 0, 1, 1, 1}};
        UINT passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(passes, 2u);
        for (UINT i = 0; i < passes; ++i) {
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            device->SetVertexShader(nullptr);
            ASSERT_EQ(effect->BeginPass(i), D3D_OK);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
            ASSERT_EQ(effect->EndPass(), D3D_OK);
        }
        ASSERT_EQ(effect->End(), D3D_OK);
    }

    void Fill(ID3DXEffect* effect, IDirect3DTexture9* texture)
    {
        D3DXMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        ASSERT_NE(effect->GetParameterBySemantic(nullptr, "MatrixWorldViewProjection"), nullptr);
        EXPECT_EQ(effect->SetMatrix(effect->GetParameterBySemantic(nullptr, "MatrixWorldViewProjection"), &identity),
                  D3D_OK);
        // Semantics are found whatever their case.
        EXPECT_EQ(effect->SetTexture(effect->GetParameterBySemantic(nullptr, "texturediffuse"), texture), D3D_OK);
        D3DXVECTOR4 tint(0.5f, 1.0f, 0.25f, 1.0f);
        EXPECT_EQ(effect->SetVector(effect->GetParameterBySemantic(nullptr, "TintColor"), &tint), D3D_OK);
        EXPECT_EQ(effect->SetFloat(effect->GetParameterBySemantic(nullptr, "HighlightStrength"), 0.25f), D3D_OK);
        EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "TextureRefraction"), nullptr);
    }
};

TEST_F(Effects, TwoPassesWithTheirStatesAndADefine)
{
    const D3DXMACRO defines[] = {{"USE_TINT", ""}, {nullptr, nullptr}};
    struct Case {
        const D3DXMACRO* defines;
        double tint[3];
    } cases[] = {{defines, {0.5, 1.0, 0.25}}, {nullptr, {1.0, 1.0, 1.0}}};
    auto texture = MakeTexture(1, 1, {0xFF80C0FF});
    for (const Case& c : cases) {
        Ref<ID3DXEffect> effect;
        std::string errors;
        ASSERT_EQ(Create(kEffect, c.defines, effect, &errors), D3D_OK) << errors;
        D3DXHANDLE technique = effect->GetTechniqueByName("main");
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(effect->ValidateTechnique(technique), D3D_OK);
        EXPECT_EQ(effect->SetTechnique(technique), D3D_OK);
        EXPECT_NE(effect->GetPassByName(technique, "p1"), nullptr);
        Fill(effect.get(), texture.get());
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawPasses(effect.get());
        auto pixels = ReadTarget();
        // Pass p0 writes the (tinted) texture; p1 adds (0.25, 0, 0) with blend factors One, One.
        EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0x80 / 255.0 * c.tint[0] + 0.25), To8(0xC0 / 255.0 * c.tint[1]),
                                                   To8(1.0 * c.tint[2]), 2));
        // End puts back the states and shaders the passes changed.
        DWORD blend = 1;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        EXPECT_EQ(blend, DWORD(FALSE));
        Ref<IDirect3DPixelShader9> shader;
        device->GetPixelShader(shader.out());
        EXPECT_FALSE(shader);
    }
}

TEST_F(Effects, ParametersKeepTheirValuesAndInitialisers)
{
    Ref<ID3DXEffect> effect;
    ASSERT_EQ(Create(kEffect, nullptr, effect), D3D_OK);
    D3DXVECTOR4 tint;
    ASSERT_EQ(effect->GetVector("Tint", &tint), D3D_OK);
    EXPECT_EQ(tint.x, 1.0f);
    EXPECT_EQ(tint.w, 1.0f);
    D3DXMATRIX m{};
    m._12 = 2.0f;
    m._41 = 3.0f;
    D3DXHANDLE matrix = effect->GetParameterByName(nullptr, "WorldViewProjection");
    ASSERT_EQ(effect->SetMatrix(matrix, &m), D3D_OK);
    D3DXMATRIX back;
    ASSERT_EQ(effect->GetMatrix(matrix, &back), D3D_OK);
    EXPECT_EQ(back._12, 2.0f);
    EXPECT_EQ(back._41, 3.0f);
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc(effect->GetParameterBySemantic(nullptr, "TextureDiffuse"), &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_TEXTURE);
    EXPECT_STREQ(desc.Name, "DiffuseTexture");
}

TEST_F(Effects, CompileErrorsNameTheLineAndColumnOfTheFile)
{
    std::string text = kEffect;
    size_t at = text.find("return float4(Strength");
    text.replace(at, 6, "retrun");  // line 34, column 5
    // Defines come before the text without moving its lines.
    const D3DXMACRO defines[] = {{"USE_TINT", ""}, {"SECOND", "2"}, {nullptr, nullptr}};
    for (const D3DXMACRO* given : {static_cast<const D3DXMACRO*>(nullptr), defines}) {
        Ref<ID3DXEffect> effect;
        std::string errors;
        EXPECT_EQ(Create(text, given, effect, &errors), E_FAIL);
        EXPECT_FALSE(effect);
        EXPECT_THAT(errors, ::testing::ContainsRegex(R"(memory\(34,5\): error)")) << errors;
    }
}

class MalformedEffect : public Effects, public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedEffect, IsRefusedWithAnError)
{
    Ref<ID3DXEffect> effect;
    std::string errors;
    EXPECT_EQ(Create(GetParam(), nullptr, effect, &errors), E_FAIL);
    EXPECT_FALSE(effect);
    EXPECT_THAT(errors, ::testing::HasSubstr("error"));
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedEffect,
                         ::testing::Values("technique main { pass p0 { AlphaBlendEnable = True; }", "float4 a; }",
                                           "technique main { pass p0 { NoSuchState = 1; } }",
                                           "technique main { pass p0 { AlphaBlendEnable = Maybe; } }",
                                           "technique main { pass p0 { VertexShader = compile vs_9_9 f(); } }",
                                           "technique main { pass p0 { PixelShader = compile vs_1_1 f(); } }",
                                           "technique main { pass p0 { VertexShader = compile vs_1_1 missing(); } }",
                                           "technique main { p0 { } }", "sampler s = sampler_state { Bogus = 1; };",
                                           "sampler s = 4;", "float4 values[abc];", "int count;", "\x01\x02\xFF{{{",
                                           "#if\n"));

// Bytes of the effect text overwritten at spread positions: each damaged text compiles or is refused.
TEST_F(Effects, DamagedTextsNeverCrash)
{
    const std::string text = kEffect;
    const char replacements[] = {'{', '}', ';', '<', '"', '#', '\0'};
    for (size_t i = 0, n = 0; i < text.size(); i += 37, ++n) {
        std::string damaged = text;
        damaged[i] = replacements[n % sizeof replacements];
        Ref<ID3DXEffect> effect;
        HRESULT hr = Create(damaged, nullptr, effect);
        EXPECT_TRUE(hr == D3D_OK || hr == E_FAIL) << "at " << i;
        EXPECT_EQ(bool(effect), hr == D3D_OK);
    }
}

TEST_F(Effects, CreationChecksItsArguments)
{
    Ref<ID3DXEffect> effect;
    EXPECT_EQ(D3DXCreateEffect(nullptr, kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr, effect.out(),
                               nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateEffect(device, nullptr, 0, nullptr, nullptr, 0, nullptr, effect.out(), nullptr),
              D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace Platform::GL::Testing

// HLSL effect files on the OpenGL device: two passes with their render states, a define that switches
// code, parameters found by semantic, and refused effect texts.
#include "ShaderFixture.h"
#include "Support/Allocations/AllocationCounter.h"

#include "Platform/D3DX/D3DXEffect.h"

namespace Platform::GL::Testing {
namespace {

// The effect most tests share. Its parameters carry the semantics that Fill looks up, p0 draws
// with blending off, p1 adds with One and One, and USE_TINT decides whether Base multiplies by
// Tint. The expected compile-error position depends on where Highlight's return sits in this text.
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
    // Compiles text through D3DXCreateEffect with the given define list, or null for none, passing
    // the text's length so that an embedded NUL byte stays inside it. When errors is given, it
    // receives the compiler messages, or an empty string when no message buffer came back. The
    // HRESULT is returned unchanged, so callers check effect themselves.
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
        // Eight floats per vertex, in the order the FVF below declares them: a position at z 0.5,
        // a normal along +z, and texture coordinates running from 0 to 1 across the quad.
        Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, 1, 0, 0},
                          {1, 1, 0.5f, 0, 0, 1, 1, 0},
                          {-1, -1, 0.5f, 0, 0, 1, 0, 1},
                          {1, -1, 0.5f, 0, 0, 1, 1, 1}};
        UINT passes = 0;
        // kEffect has two passes. An ASSERT that fails in this helper returns only from the
        // helper, and the calling test goes on.
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(passes, 2u);
        for (UINT i = 0; i < passes; ++i) {
            // Both are set before each BeginPass. The format matches Surface's POSITION, NORMAL
            // and TEXCOORD0 inputs, and clearing the vertex shader means the draw only works if
            // the pass installs its own.
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
            device->SetVertexShader(nullptr);
            ASSERT_EQ(effect->BeginPass(i), D3D_OK);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
            ASSERT_EQ(effect->EndPass(), D3D_OK);
        }
        // TwoPassesWithTheirStatesAndADefine relies on End to put back blending and the pixel
        // shader.
        ASSERT_EQ(effect->End(), D3D_OK);
    }

    // Sets all four parameters through their semantics, with an identity transform so that the
    // quad fills the target. Tint must be accepted even when USE_TINT is undefined and Base
    // ignores it, and a semantic the effect lacks yields a null handle.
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
    // The define list ends with a null entry. The first case compiles with USE_TINT, and the
    // second passes no list at all.
    const D3DXMACRO defines[] = {{"USE_TINT", ""}, {nullptr, nullptr}};
    struct Case {
        const D3DXMACRO* defines;
        double tint[3];
    } cases[] = {{defines, {0.5, 1.0, 0.25}}, {nullptr, {1.0, 1.0, 1.0}}};
    // A single texel, so every texture coordinate reads the same colour. Its red and green
    // channels are the 0x80 and 0xC0 in the expected values below.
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
        // Cleared to opaque black, so that p1's One, One blend adds to exactly what p0 wrote.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawPasses(effect.get());
        // With USE_TINT, red is 0x80/255 x 0.5 + 0.25 (about 0.50), green is 0xC0/255 x 1 (about
        // 0.75) and blue is 0.25. Without it, red becomes about 0.75 and blue 1.
        auto pixels = ReadTarget();
        // Pass p0 writes the (tinted) texture; p1 adds (0.25, 0, 0) with blend factors One, One.
        EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0x80 / 255.0 * c.tint[0] + 0.25), To8(0xC0 / 255.0 * c.tint[1]),
                                                   To8(1.0 * c.tint[2]), 2));
        // End puts back the states and shaders the passes changed.
        DWORD blend = 1;
        // blend starts at 1, so only a FALSE written by this call passes the check.
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        EXPECT_EQ(blend, DWORD(FALSE));
        Ref<IDirect3DPixelShader9> shader;
        // After End no pixel shader is set, so the Ref stays empty.
        device->GetPixelShader(shader.out());
        EXPECT_FALSE(shader);
    }
}

// The pond sets its values and draws its passes every frame: after the first frame that allocates nothing.
TEST_F(Effects, AFrameAfterTheFirstAllocatesNothing)
{
    Ref<ID3DXEffect> effect;
    std::string errors;
    ASSERT_EQ(Create(kEffect, nullptr, effect, &errors), D3D_OK) << errors;
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("main")), D3D_OK);
    auto texture = MakeTexture(1, 1, {0xFF80C0FF});
    for (int frame = 0; frame < 2; ++frame) {
        // The count is taken before each frame's Fill. Frame 0 may allocate on first use; only
        // frame 1 must leave the counter where it started.
        const size_t allocations = AllocationCounter::Count();
        Fill(effect.get(), texture.get());
        DrawPasses(effect.get());
        if (frame == 1)
            EXPECT_EQ(AllocationCounter::Count(), allocations);
    }
}

TEST_F(Effects, ParametersKeepTheirValuesAndInitialisers)
{
    Ref<ID3DXEffect> effect;
    ASSERT_EQ(Create(kEffect, nullptr, effect), D3D_OK);
    D3DXVECTOR4 tint;
    // Nothing has set Tint yet, so this reads the initialiser {1, 1, 1, 1} from the text.
    ASSERT_EQ(effect->GetVector("Tint", &tint), D3D_OK);
    EXPECT_EQ(tint.x, 1.0f);
    EXPECT_EQ(tint.w, 1.0f);
    D3DXMATRIX m{};
    // These elements lie off the diagonal, so a transposed read-back would return _12 in _21 and
    // _41 in _14.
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

// Integer and boolean parameters: their initialisers, SetInt and SetBool and what they read back, and
// the values reaching the pass's pixel shader.
TEST_F(Effects, IntegerAndBooleanParametersReachTheShader)
{
    // The pass has no vertex shader, so COLOR0 comes from the quad's vertex colour. Halvings,
    // Green and Pair start at 1, false and {3, 2}.
    const std::string text = R"(
int Halvings = 1;
bool Green = false;
int2 Pair = {3, 2};
float4 Shade(float4 c : COLOR0) : COLOR {
    for (int i = 0; i < Halvings; ++i)
        c *= 0.5;
    if (Green)
        c.g = 1;
    c.b = (Pair.x / Pair.y) * 0.25;
    return c;
}
technique main { pass p0 { PixelShader = compile ps_2_0 Shade(); } }
)";
    Ref<ID3DXEffect> effect;
    std::string errors;
    ASSERT_EQ(Create(text, nullptr, effect, &errors), D3D_OK) << errors;
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc("Green", &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_BOOL);
    ASSERT_EQ(effect->GetParameterDesc("Pair", &desc), D3D_OK);
    EXPECT_EQ(desc.Type, D3DXPT_INT);
    EXPECT_EQ(desc.Class, D3DXPC_VECTOR);
    EXPECT_EQ(desc.Columns, 2u);
    INT halvings = 0, pair[2] = {};
    // green starts as TRUE, so reading FALSE shows that GetBool wrote it.
    BOOL green = TRUE;
    ASSERT_EQ(effect->GetInt("Halvings", &halvings), D3D_OK);
    ASSERT_EQ(effect->GetBool("Green", &green), D3D_OK);
    ASSERT_EQ(effect->GetIntArray("Pair", pair, 2), D3D_OK);
    EXPECT_EQ(halvings, 1);
    EXPECT_EQ(green, FALSE);
    EXPECT_EQ(pair[0], 3);
    EXPECT_EQ(pair[1], 2);

    const struct {
        INT halvings;
        BOOL green;
        INT pair[2];
        int rgb[3];
    } cases[] = {{1, FALSE, {3, 2}, {102, 51, 64}}, {0, TRUE, {8, 2}, {204, 255, 255}}};
    for (const auto& c : cases) {
        ASSERT_EQ(effect->SetInt("Halvings", c.halvings), D3D_OK);
        ASSERT_EQ(effect->SetBool("Green", c.green), D3D_OK);
        // SetValue copies the raw 8 bytes of both INTs into the int2 parameter.
        ASSERT_EQ(effect->SetValue("Pair", c.pair, sizeof c.pair), D3D_OK);
        UINT passes = 0;
        ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(effect->BeginPass(0), D3D_OK);
        DrawRhwQuad(0, 0, 64, 64, 0xFFCC6600);
        ASSERT_EQ(effect->EndPass(), D3D_OK);
        ASSERT_EQ(effect->End(), D3D_OK);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(c.rgb[0], c.rgb[1], c.rgb[2], 1)) << c.halvings;
    }
}

TEST_F(Effects, CompileErrorsNameTheLineAndColumnOfTheFile)
{
    std::string text = kEffect;
    // Misspelling return in Highlight makes it an unknown word while keeping the text's length and
    // line breaks.
    size_t at = text.find("return float4(Strength");
    text.replace(at, 6, "retrun");  // line 34, column 5
    // Defines come before the text without moving its lines.
    const D3DXMACRO defines[] = {{"USE_TINT", ""}, {"SECOND", "2"}, {nullptr, nullptr}};
    // Run once with no defines and once with two; both must report the same position.
    for (const D3DXMACRO* given : {static_cast<const D3DXMACRO*>(nullptr), defines}) {
        Ref<ID3DXEffect> effect;
        std::string errors;
        EXPECT_EQ(Create(text, given, effect, &errors), E_FAIL);
        EXPECT_FALSE(effect);
        EXPECT_THAT(errors, ::testing::ContainsRegex(R"(memory\(34,5\): error)")) << errors;
    }
}

// Parameterised over effect texts that must all fail to compile.
class MalformedEffect : public Effects, public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedEffect, IsRefusedWithAnError)
{
    Ref<ID3DXEffect> effect;
    std::string errors;
    EXPECT_EQ(Create(GetParam(), nullptr, effect, &errors), E_FAIL);
    EXPECT_FALSE(effect);
    EXPECT_THAT(errors, ::testing::HasSubstr("error"));
}

// The texts are an unclosed technique, a stray brace, an unknown state, a state value that is not
// a known word, an unknown profile, a vertex profile used for a pixel shader, an undefined
// function, a pass without its keyword, an unknown sampler state, a sampler given a number, a
// non-constant array size, an integer matrix, non-text bytes and a bare #if.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedEffect,
                         ::testing::Values("technique main { pass p0 { AlphaBlendEnable = True; }", "float4 a; }",
                                           "technique main { pass p0 { NoSuchState = 1; } }",
                                           "technique main { pass p0 { AlphaBlendEnable = Maybe; } }",
                                           "technique main { pass p0 { VertexShader = compile vs_9_9 f(); } }",
                                           "technique main { pass p0 { PixelShader = compile vs_1_1 f(); } }",
                                           "technique main { pass p0 { VertexShader = compile vs_1_1 missing(); } }",
                                           "technique main { p0 { } }", "sampler s = sampler_state { Bogus = 1; };",
                                           "sampler s = 4;", "float4 values[abc];", "int4x4 grid;", "\x01\x02\xFF{{{",
                                           "#if\n"));

// Bytes of the effect text overwritten at spread positions: each damaged text compiles or is refused.
TEST_F(Effects, DamagedTextsNeverCrash)
{
    const std::string text = kEffect;
    // Seven replacements are used in turn. The NUL stays inside the text because Create passes the
    // full length.
    const char replacements[] = {'{', '}', ';', '<', '"', '#', '\0'};
    // i moves 37 bytes at a time while n counts the texts. So position 0 gets '{', 37 gets '}' and
    // 74 gets ';', and the eighth text, at 259, starts over with '{'.
    for (size_t i = 0, n = 0; i < text.size(); i += 37, ++n) {
        std::string damaged = text;
        damaged[i] = replacements[n % sizeof replacements];
        Ref<ID3DXEffect> effect;
        HRESULT hr = Create(damaged, nullptr, effect);
        EXPECT_TRUE(hr == D3D_OK || hr == E_FAIL) << "at " << i;
        // Success must come with an effect, and a refusal with none.
        EXPECT_EQ(bool(effect), hr == D3D_OK);
    }
}

TEST_F(Effects, CreationChecksItsArguments)
{
    Ref<ID3DXEffect> effect;
    // A null device is refused.
    EXPECT_EQ(D3DXCreateEffect(nullptr, kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr, effect.out(),
                               nullptr),
              D3DERR_INVALIDCALL);
    // A null text with zero length is refused too.
    EXPECT_EQ(D3DXCreateEffect(device, nullptr, 0, nullptr, nullptr, 0, nullptr, effect.out(), nullptr),
              D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace Platform::GL::Testing

// Replacement shaders from the translation hook drawn together with the fixed-function pipeline: a vertex
// shader feeding the fixed-function texture stages, and the fixed-function vertex pipeline feeding a
// pixel shader, each reading its constants.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

const char* const kVertexGlsl = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
uniform vec4 vc[256];
uniform vec2 uPixelOffset;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTexCoord[8];
out float vFogFactor;
out float vFogDepth;
void main() {
    gl_Position = vec4(aPosition.xyz, 1.0);
    vDiffuse = vc[3];
    vSpecular = vec4(0.0);
    for (int i = 0; i < 8; ++i) vTexCoord[i] = vec4(0.0);
    vFogFactor = 1.0;
    vFogDepth = 0.0;
    gl_Position.xy += uPixelOffset * gl_Position.w;
}
)";

// Writes the constant in pixel register 1 times the interpolated diffuse colour; its 224-entry
// array matches the pixel float range refused below, where a write of 2 registers from 223 would
// end past 224, just as vc[256] matches the vertex range.
const char* const kPixelGlsl = R"(#version 330 core
in vec4 vDiffuse;
uniform vec4 pc[224];
layout(location = 0) out vec4 fragColor;
void main() { fragColor = pc[1] * vDiffuse; }
)";

// Byte code the translator receives: a version token and the end token.
const DWORD kVertexCode[] = {0xFFFE0200, 0x0000FFFF};
// The two tokens differ only in their high word; the translator below ignores the code and picks
// the GLSL by its pixel flag.
const DWORD kPixelCode[] = {0xFFFF0200, 0x0000FFFF};

class ShaderMixing : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The hook ignores the byte code, its third argument and its second output string, and
        // returns true for every shader, so each creation gets one of the two GLSL programs above.
        SetShaderTranslator([](const DWORD*, bool pixel, uint32_t, std::string& glsl, std::string&) {
            glsl = pixel ? kPixelGlsl : kVertexGlsl;
            return true;
        });
    }
    void TearDown() override { SetShaderTranslator({}); }

    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    // The strip covers the whole clip space at depth 0.5 with an opaque grey of 0x80 per channel,
    // so pixel (32, 32) is always inside it; under the vertex shader this colour is not read,
    // since the shader writes vc[3] instead.
    void DrawQuad()
    {
        Vertex quad[4] = {
            {-1, 1, 0.5f, 0xFF808080}, {1, 1, 0.5f, 0xFF808080}, {-1, -1, 0.5f, 0xFF808080}, {1, -1, 0.5f, 0xFF808080}};
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
};

TEST_F(ShaderMixing, VertexShaderFeedsTheFixedFunctionStages)
{
    Ref<IDirect3DVertexShader9> shader;
    ASSERT_EQ(device->CreateVertexShader(kVertexCode, shader.out()), D3D_OK);
    UINT size = 0;
    // A null buffer asks only for the size, which must be the 8 bytes of the two tokens.
    shader->GetFunction(nullptr, &size);
    EXPECT_EQ(size, sizeof kVertexCode);
    device->SetVertexShader(shader.get());
    const float constant[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    device->SetVertexShaderConstantF(3, constant, 1);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawQuad();
    auto pixels = ReadTarget();
    // Stage 0 selects the diffuse colour, which here is register 3, so 0.25, 0.5 and 0.75 reach
    // the target as their 8-bit forms.
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.25), To8(0.5), To8(0.75), 1));
    device->SetVertexShader(nullptr);
}

// A vertex shader may leave its colours outside 0..1; the texture stages read them clamped, as Direct3D's
// rasteriser does: 2 and -1 passed on by stage 0 and halved by stage 1 give half and nothing.
TEST_F(ShaderMixing, TextureStagesReadAVertexShadersColoursClamped)
{
    Ref<IDirect3DVertexShader9> shader;
    ASSERT_EQ(device->CreateVertexShader(kVertexCode, shader.out()), D3D_OK);
    device->SetVertexShader(shader.get());
    const float constant[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    device->SetVertexShaderConstantF(3, constant, 1);
    // The factor is 128/255 per channel; red 2 clamps to 1 and gives 0x80, green -1 clamps to 0,
    // and blue 0.5 gives 64/255, that is 0x40.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    DrawQuad();
    EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(0x80, 0, 0x40, 1));
    device->SetVertexShader(nullptr);
}

TEST_F(ShaderMixing, FixedFunctionVerticesFeedAPixelShader)
{
    Ref<IDirect3DPixelShader9> shader;
    ASSERT_EQ(device->CreatePixelShader(kPixelCode, shader.out()), D3D_OK);
    device->SetPixelShader(shader.get());
    const float constant[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device->SetPixelShaderConstantF(1, constant, 1);
    // With lighting off the vertex grey of 128/255 reaches the shader unchanged, so red is 1 ×
    // 128/255, green 0.5 × 128/255 and blue 0.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    DrawQuad();
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(128 / 255.0), To8(0.5 * 128 / 255.0), 0, 1));
    device->SetPixelShader(nullptr);
}

TEST_F(ShaderMixing, ConstantsReadBackAsSetAndRefuseRegistersOutOfRange)
{
    const float floats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int ints[4] = {9, 10, 11, 12};
    const BOOL bools[2] = {TRUE, FALSE};
    float f[8] = {};
    int i[4] = {};
    // The output starts as the opposite of the input, so a read that fails to write would show.
    BOOL b[2] = {FALSE, TRUE};
    // Registers 254 and 255 are the last two of 256; starting at 255 with two would run one past
    // the end and is refused.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, floats, 2), D3D_OK);
    ASSERT_EQ(device->GetVertexShaderConstantF(254, f, 2), D3D_OK);
    EXPECT_EQ(std::memcmp(f, floats, sizeof f), 0);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, floats, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, floats, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetPixelShaderConstantI(15, ints, 1), D3D_OK);
    ASSERT_EQ(device->GetPixelShaderConstantI(15, i, 1), D3D_OK);
    // One integer register holds four values, so the fourth of register 15 is 12.
    EXPECT_EQ(i[3], 12);
    ASSERT_EQ(device->SetVertexShaderConstantB(14, bools, 2), D3D_OK);
    ASSERT_EQ(device->GetVertexShaderConstantB(14, b, 2), D3D_OK);
    EXPECT_EQ(b[0], TRUE);
    EXPECT_EQ(b[1], FALSE);
    // Registers 14 and 15 fit in 16 boolean registers, but 15 and 16 do not.
    EXPECT_EQ(device->SetVertexShaderConstantB(15, bools, 2), D3DERR_INVALIDCALL);
}

TEST_F(ShaderMixing, ShadersNeedATranslator)
{
    // With no translator, creation fails rather than producing a shader; TearDown clears the hook
    // again.
    SetShaderTranslator({});
    Ref<IDirect3DVertexShader9> shader;
    EXPECT_EQ(device->CreateVertexShader(kVertexCode, shader.out()), D3DERR_NOTAVAILABLE);
    D3DCAPS9 caps;
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.VertexShaderVersion, 0u);  // the capabilities say so too
}

}  // namespace
}  // namespace Platform::GL::Testing

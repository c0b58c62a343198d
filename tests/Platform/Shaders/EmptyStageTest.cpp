// A shader that samples a stage without a texture reads opaque black, as on Direct3D 9, and not the texture
// that stage held before.
#include "ShaderFixture.h"

#include "Platform/D3DX/D3DXEffect.h"

namespace Platform::GL::Testing {
namespace {

// One pixel shader sums half of each of two 2D stages and a quarter of a cube stage that the test
// never fills.
const char* const kAddTwoStages = R"(
texture First : TextureFirst;
sampler FirstSampler = sampler_state { Texture = <First>; };
texture Second : TextureSecond;
sampler SecondSampler = sampler_state { Texture = <Second>; };
textureCUBE Sky : TextureSky;
samplerCUBE SkySampler = sampler_state { Texture = <Sky>; };

float4 Position(float3 position : POSITION) : POSITION { return float4(position, 1); }
float4 Sum() : COLOR {
    return tex2D(FirstSampler, float2(0.5, 0.5)) * 0.5 + tex2D(SecondSampler, float2(0.5, 0.5)) * 0.5
           + texCUBE(SkySampler, float3(1, 0, 0)) * 0.25;
}
technique main { pass p0 { VertexShader = compile vs_1_1 Position(); PixelShader = compile ps_2_0 Sum(); } }
)";

class EmptyStage : public ShaderTest {};

TEST_F(EmptyStage, SamplesOpaqueBlackNotTheTextureBoundBefore)
{
    Ref<ID3DXEffect> effect;
    ASSERT_EQ(D3DXCreateEffect(device, kAddTwoStages, UINT(strlen(kAddTwoStages)), nullptr, nullptr, 0, nullptr,
                               effect.out(), nullptr),
              D3D_OK);
    auto red = MakeTexture(1, 1, {0xFFFF0000});
    // The red texel is opaque; this one has alpha 0x80, about 0.5.
    auto green = MakeTexture(1, 1, {0x8000FF00});
    const float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
    // Clears to blue first, so a zero blue channel shows that the quad covered the pixel. The
    // effect calls' results are not checked here.
    const auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        device->SetFVF(D3DFVF_XYZ);
        effect->BeginPass(0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 3 * sizeof(float));
        effect->EndPass();
        effect->End();
        return Pixel(ReadTarget(), 32, 32);
    };
    effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureFirst"), red.get());
    effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureSecond"), green.get());
    // Red x 0.5 plus green x 0.5, with the empty cube adding black. Alpha is 0.5 + 0.25 + 0.25,
    // which reaches 1.
    EXPECT_THAT(draw(), IsColor(To8(0.5), To8(0.5), 0, 2));
    // The second stage loses its texture, and the cube stage never had one.
    effect->SetTexture(effect->GetParameterBySemantic(nullptr, "TextureSecond"), nullptr);
    const uint32_t pixel = draw();
    EXPECT_THAT(pixel, IsColor(To8(0.5), 0, 0, 2));
    EXPECT_EQ(pixel >> 24, 255u) << "alpha 0.5 + 0.5 x 0.5 + 0.25 of opaque black, saturated";
    // Unbinds stages 0 and 1 so that later tests on the device do not find these textures there.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
}

}  // namespace
}  // namespace Platform::GL::Testing

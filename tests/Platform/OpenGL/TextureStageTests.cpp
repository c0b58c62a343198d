// The texture-stage cascade and pre-transformed drawing, checked pixel by pixel against colours worked out
// from Direct3D's formulas.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

// A half float of a value that has one (the values these tests use).
uint16_t Half(float value)
{
    const uint32_t bits = FloatBits(value);
    if ((bits & 0x7FFFFFFF) == 0)
        return uint16_t(bits >> 16);
    return uint16_t((bits >> 16 & 0x8000) | (((bits >> 23 & 0xFF) - 127 + 15) << 10) | (bits >> 13 & 0x3FF));
}

class TextureStages : public DeviceTest {
protected:
    // A 1 x 1 texture of one texel, written as the format stores it (V8U8: U from r, V from g).
    IDirect3DTexture9* MakeTexelTexture(D3DFORMAT format, float r, float g, float b, float a)
    {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        switch (format) {
        case D3DFMT_A32B32G32R32F: {
            const float texel[4] = {r, g, b, a};
            std::memcpy(locked.pBits, texel, sizeof texel);
            break;
        }
        case D3DFMT_A16B16G16R16F: {
            const uint16_t texel[4] = {Half(r), Half(g), Half(b), Half(a)};
            std::memcpy(locked.pBits, texel, sizeof texel);
            break;
        }
        case D3DFMT_V8U8: {
            const int8_t texel[2] = {int8_t(std::lround(std::max(r * 127.0f, -128.0f))),
                                     int8_t(std::lround(g * 127.0f))};
            std::memcpy(locked.pBits, texel, sizeof texel);
            break;
        }
        default: {
            const uint32_t texel =
                uint32_t(To8(a)) << 24 | uint32_t(To8(r)) << 16 | uint32_t(To8(g)) << 8 | uint32_t(To8(b));
            std::memcpy(locked.pBits, &texel, sizeof texel);
            break;
        }
        }
        texture->UnlockRect(0);
        return texture;
    }
};

TEST_F(TextureStages, ClearFillsTheTargetAndDefaultsDrawTheDiffuseColour)
{
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0), D3D_OK);
    // Stage 0 modulates the texture with the diffuse colour; without a texture the diffuse colour remains.
    DrawRhwQuad(16, 16, 48, 48, 0xFFC08040);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 0, 0), IsColor(0x20, 0x40, 0x60, 0));
    EXPECT_THAT(Pixel(pixels, 15, 16), IsColor(0x20, 0x40, 0x60, 0));
    EXPECT_THAT(Pixel(pixels, 16, 16), IsColor(0xC0, 0x80, 0x40, 0));
    EXPECT_THAT(Pixel(pixels, 47, 47), IsColor(0xC0, 0x80, 0x40, 0));
    EXPECT_THAT(Pixel(pixels, 48, 47), IsColor(0x20, 0x40, 0x60, 0));
}

TEST_F(TextureStages, PretransformedQuadMapsEachTexelOntoItsPixel)
{
    // Every texel differs, and linear filtering would blend neighbours if centres were off by any amount.
    std::vector<uint32_t> texels(8 * 8);
    for (UINT i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i * 4) << 16 | (255 - i * 4) << 8 | (i * 37 & 0xFF);
    auto texture = MakeTexture(8, 8, texels);
    device->SetTexture(0, texture.get());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawRhwQuad(3, 5, 11, 13);
    auto pixels = ReadTarget();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            Rgba expected = Unpack(texels[y * 8 + x]);
            EXPECT_THAT(Pixel(pixels, 3 + x, 5 + y), IsColor(expected.r, expected.g, expected.b, 0)) << x << "," << y;
        }
    device->SetTexture(0, nullptr);
}

// Lines interpolate their coordinates along the line, as triangles do: a line from u 0 to u 1 over a
// red-green texture is red along its first half and green along its second, drawn as a line or as the
// edge of a wireframe triangle.
TEST_F(TextureStages, LinesInterpolateTheirCoordinatesAlongTheLine)
{
    auto texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    const RhwVertex line[2] = {{8, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0.5f}, {56, 32, 0.5f, 1, 0xFFFFFFFF, 1, 0.5f}};
    ASSERT_EQ(device->SetFVF(kRhwFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof line[0]), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_EQ(Pixel(pixels, 16, 32), 0xFFFF0000u) << "line";
    EXPECT_EQ(Pixel(pixels, 48, 32), 0xFF00FF00u) << "line";
    // A wireframe triangle's edges are lines too.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const RhwVertex triangle[3] = {line[0], line[1], {32, 60, 0.5f, 1, 0xFFFFFFFF, 0.5f, 0.5f}};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), D3D_OK);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    pixels = ReadTarget();
    EXPECT_EQ(Pixel(pixels, 16, 32), 0xFFFF0000u) << "wireframe";
    EXPECT_EQ(Pixel(pixels, 48, 32), 0xFF00FF00u) << "wireframe";
    device->SetTexture(0, nullptr);
}

// An operation that reads the texture of a stage without one selects the current value instead: a 50 %
// vertex colour blended over blue stays translucent whatever the stage asks of the missing texture.
TEST_F(TextureStages, StageWithoutTextureKeepsTheCurrentColourAndAlpha)
{
    struct Case {
        const char* name;
        DWORD stage, colorOp, colorArg1, alphaOp, alphaArg1;
        bool withTexture;
        int r, g, b;
    } cases[] = {
        // Stage 0's defaults: texture x diffuse, alpha from the texture.
        {"default stage 0", 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, false, 128, 0, 127},
        {"texture selected", 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE, false, 128, 0, 127},
        {"texture added on stage 1", 1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, false, 128, 0,
         127},
        // With an opaque white texture bound, the texture's alpha decides: opaque red.
        {"texture bound", 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, true, 255, 0, 0},
    };
    auto white = MakeTexture(1, 1, {0xFFFFFFFF});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        if (c.stage == 1) {
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        }
        device->SetTextureStageState(c.stage, D3DTSS_COLOROP, c.colorOp);
        device->SetTextureStageState(c.stage, D3DTSS_COLORARG1, c.colorArg1);
        device->SetTextureStageState(c.stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(c.stage, D3DTSS_ALPHAOP, c.alphaOp);
        device->SetTextureStageState(c.stage, D3DTSS_ALPHAARG1, c.alphaArg1);
        device->SetTextureStageState(c.stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        device->SetTexture(c.stage, c.withTexture ? white.get() : nullptr);
        DrawRhwQuad(0, 0, 64, 64, 0x80FF0000);
        device->SetTexture(c.stage, nullptr);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(c.r, c.g, c.b, 1));
    }
}

struct StageCase {
    const char* name;
    DWORD colorOp;
    DWORD arg1, arg2;
    D3DCOLOR texel, diffuse, factor;
    int r, g, b;  // expected, from the documented formula
};

class StageOperations : public DeviceTest, public ::testing::WithParamInterface<StageCase> {};

// Expected values: modulate2x 2 * (128/255)^2 = 0.5039 -> 129; add-signed 128+64-127.5 -> 64.5 rounds to 64
// or 65; alpha-replicate takes the factor's alpha 0x80 into all three channels.
const StageCase kStageCases[] = {
    {"Modulate2xOfHalfGreys", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF808080, 0xFF808080, 0,
     To8(2.0 * (128 / 255.0) * (128 / 255.0)), To8(2.0 * (128 / 255.0) * (128 / 255.0)),
     To8(2.0 * (128 / 255.0) * (128 / 255.0))},
    {"Modulate4xSaturates", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF808080, 0xFF80FF20, 0, 255, 255,
     To8(4.0 * (128 / 255.0) * (32 / 255.0))},
    {"TFactorWithAlphaReplicate", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0, 0,
     0x80102030, 128, 128, 128},
    {"ComplementedTexture", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xFF4080C0, 0, 0,
     255 - 0x40, 255 - 0x80, 255 - 0xC0},
    {"SubtractClampsAtZero", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF804020, 0xFF406080, 0, 0x40, 0, 0},
    {"AddSmooth", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF808080, 0xFF404040, 0,
     To8(128 / 255.0 + 64 / 255.0 * (1 - 128 / 255.0)), To8(128 / 255.0 + 64 / 255.0 * (1 - 128 / 255.0)),
     To8(128 / 255.0 + 64 / 255.0 * (1 - 128 / 255.0))},
    {"DotProduct3OfEqualVectors", D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF8080, 0xFFFF8080, 0, 255, 255,
     255},
    {"BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF0000, 0xFF0000FF, 0x40000000,
     To8(64 / 255.0), 0, To8(1 - 64 / 255.0)},
    {"BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FF0000, 0xFF0000FF, 0,
     To8(192 / 255.0), 0, To8(1 - 192 / 255.0)},
};

TEST_P(StageOperations, MatchTheDocumentedFormula)
{
    const StageCase& c = GetParam();
    auto texture = MakeTexture(1, 1, {c.texel});
    device->SetTexture(0, texture.get());
    device->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    DrawRhwQuad(0, 0, 4, 4, c.diffuse);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(c.r, c.g, c.b, 1));
    device->SetTexture(0, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Direct3DFormulas, StageOperations, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Direct3D clamps every stage's result to 0..1, so a later stage sees the clamped value: stage 0 makes a value
// outside 0..1 (an operation that overflows, or a texture of a signed or floating-point format selected as
// it is), and stage 1 adds the texture factor 0x40 to it or modulates it with 0x80. Before each case the
// same states draw with a normalised texture, so the case's texture must change the pipeline it draws with.
TEST_F(TextureStages, StageResultsAreClampedWhereTheyCanLeaveTheUnitRange)
{
    struct Case {
        const char* name;
        D3DFORMAT format;
        float r, g, b, a;        // as the format stores them (V8U8: U in r, V in g)
        DWORD colorOp, alphaOp;  // stage 0 of texture and diffuse
        D3DCOLOR diffuse;
        DWORD nextOp;  // stage 1 of current and the texture factor
        D3DCOLOR expected;
    } cases[] = {
        // 0xBF + 0xC0 saturates; blue is 0xC0 * 0x80.
        {"add overflows", D3DFMT_A8R8G8B8, 0.75f, 0.75f, 0, 1, D3DTOP_ADD, D3DTOP_SELECTARG1, 0xFFC0C0C0,
         D3DTOP_MODULATE, 0x80808060},
        // Red 4 * 0xBF * 0xC0 saturates; green 4 * 0x40 * 0xC0 = 0.756 does not.
        {"modulate 4x", D3DFMT_A8R8G8B8, 0.75f, 0.25f, 0, 1, D3DTOP_MODULATE4X, D3DTOP_SELECTARG1, 0xFFC0C0C0,
         D3DTOP_MODULATE, 0x80806100},
        // Red and blue go below zero; green 1 - 0xC0 + 0x40 = 0x7F.
        {"subtract under zero", D3DFMT_A8R8G8B8, 0.25f, 1, 0, 1, D3DTOP_SUBTRACT, D3DTOP_SELECTARG1, 0xFFC0C0C0,
         D3DTOP_ADD, 0xFF407F40},
        {"modulate 2x of alpha", D3DFMT_A8R8G8B8, 1, 1, 1, 0.75f, D3DTOP_SELECTARG1, D3DTOP_MODULATE2X, 0xC0FFFFFF,
         D3DTOP_MODULATE, 0x80808080},
        {"float texture above one", D3DFMT_A32B32G32R32F, 2, 0.5f, 0.25f, 4, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1,
         0xFFFFFFFF, D3DTOP_MODULATE, 0x80804020},
        {"float texture below zero", D3DFMT_A16B16G16R16F, -1, 0.25f, 2, -1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1,
         0xFFFFFFFF, D3DTOP_ADD, 0x404080FF},
        // U -1 and V 32/127; a V8U8 texture reads blue and alpha 1.
        {"signed texture below zero", D3DFMT_V8U8, -1, 0.25f, 0, 0, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0xFFFFFFFF,
         D3DTOP_ADD, 0xFF4080FF},
    };
    auto plain = MakeTexture(1, 1, {0xFFFFFFFF});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto texture = Ref<IDirect3DTexture9>(MakeTexelTexture(c.format, c.r, c.g, c.b, c.a));
        ASSERT_NE(texture.get(), nullptr);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, c.nextOp == D3DTOP_ADD ? 0x40404040 : 0x80808080);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        for (D3DTEXTURESTAGESTATETYPE op : {D3DTSS_COLOROP, D3DTSS_ALPHAOP})
            device->SetTextureStageState(1, op, c.nextOp);
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG1, D3DTSS_ALPHAARG1})
            device->SetTextureStageState(1, arg, D3DTA_CURRENT);
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG2, D3DTSS_ALPHAARG2})
            device->SetTextureStageState(1, arg, D3DTA_TFACTOR);
        device->SetTexture(0, plain.get());
        DrawRhwQuad(0, 0, 4, 4, c.diffuse);
        device->SetTexture(0, texture.get());
        DrawRhwQuad(0, 0, 4, 4, c.diffuse);
        device->SetTexture(0, nullptr);
        uint32_t pixel = Pixel(ReadTarget(), 1, 1);
        Rgba expected = Unpack(c.expected);
        EXPECT_THAT(pixel, IsColor(expected.r, expected.g, expected.b, 1));
        EXPECT_NEAR(Unpack(pixel).a, expected.a, 1);
    }
}

TEST_F(TextureStages, AddressModesResolveCoordinatesOutsideTheTexture)
{
    // A black|white texture read at u = 1.25 (v inside): wrap lands on black, mirror and clamp on white,
    // border on the border colour.
    auto texture = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFFFF0000);
    struct Case {
        DWORD mode;
        int r, g, b;
    };
    const Case cases[] = {{D3DTADDRESS_WRAP, 0, 0, 0},
                          {D3DTADDRESS_MIRROR, 255, 255, 255},
                          {D3DTADDRESS_CLAMP, 255, 255, 255},
                          {D3DTADDRESS_BORDER, 255, 0, 0}};
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
        RhwVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1.25f, 0.5f},
                             {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1.25f, 0.5f},
                             {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1.25f, 0.5f},
                             {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 1.25f, 0.5f}};
        device->SetFVF(kRhwFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex)), D3D_OK);
        auto pixels = ReadTarget();
        EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(c.r, c.g, c.b, 0)) << "address mode " << c.mode;
    }
    device->SetTexture(0, nullptr);
}

TEST_F(TextureStages, MipLodBiasSelectsASmallerLevel)
{
    // Level 0 red, level 1 green: drawn texel for pixel, a bias of +1 reads level 1.
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        UINT size = 4 >> level;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    level == 0 ? 0xFFFF0000 : 0xFF00FF00;
        texture->UnlockRect(level);
    }
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    DrawRhwQuad(0, 0, 4, 4);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(255, 0, 0, 0));
    device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, Platform::FloatBits(1.0f));
    DrawRhwQuad(0, 0, 4, 4);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(0, 255, 0, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(TextureStages, BlendCurrentAlphaMixesTheSecondStageByTheFirstStagesAlpha)
{
    auto texture = MakeTexture(1, 1, {0xFF0000FF});
    device->SetTexture(1, texture.get());
    // Stage 0 passes the diffuse colour with alpha 0x40; stage 1 blends blue over it by that alpha.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    DrawRhwQuad(0, 0, 4, 4, 0x40FF0000);
    auto pixels = ReadTarget();
    double a = 0x40 / 255.0;
    EXPECT_THAT(Pixel(pixels, 2, 2), IsColor(To8(1 - a), 0, To8(a), 1));
    EXPECT_EQ(Unpack(Pixel(pixels, 2, 2)).a, 0x40);
    device->SetTexture(1, nullptr);
}

TEST_F(TextureStages, EightStagesEachAddTheirTextureWeightedByTheFactorAlpha)
{
    // The multi-texture blur: stage 0 texture * factor, stages 1-7 current + current.alpha * texture, the
    // alpha of every stage the factor's 0x10. Eight white textures sum to 8 * 16 = 128.
    auto white = MakeTexture(1, 1, {0xFFFFFFFF});
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x10101010);
    for (DWORD s = 0; s < 8; ++s) {
        device->SetTexture(s, white.get());
        device->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATEALPHA_ADDCOLOR);
        device->SetTextureStageState(s, D3DTSS_COLORARG1, s == 0 ? D3DTA_TEXTURE : D3DTA_CURRENT);
        device->SetTextureStageState(s, D3DTSS_COLORARG2, s == 0 ? D3DTA_TFACTOR : D3DTA_TEXTURE);
        device->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
    }
    DrawRhwQuad(0, 0, 4, 4);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(128, 128, 128, 1));
    for (DWORD s = 0; s < 8; ++s)
        device->SetTexture(s, nullptr);
}

TEST_F(TextureStages, TempRegisterAndMultiplyAddCombineThreeArguments)
{
    // Stage 0 stores the texture factor in TEMP; stage 1 computes TEMP + diffuse * texture.
    auto texture = MakeTexture(1, 1, {0xFF808080});
    device->SetTexture(1, texture.get());
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF200000);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TEMP);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    DrawRhwQuad(0, 0, 4, 4, 0xFF40FF00);
    auto pixels = ReadTarget();
    double t = 128 / 255.0;
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(To8(0x20 / 255.0 + 0x40 / 255.0 * t), To8(t), 0, 1));
    device->SetTexture(1, nullptr);
}

TEST_F(TextureStages, BumpEnvironmentMapShiftsTheNextStagesCoordinates)
{
    // A V8U8 bump texel (du, dv) = (1, 0) through BUMPENVMAT00 = 0.5 moves stage 1's u by half the quad:
    // the left half then samples the white right texel of a black|white texture.
    Ref<IDirect3DTexture9> bump;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, bump.out(), nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(bump->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<uint8_t*>(locked.pBits)[0] = 127;  // U
    static_cast<uint8_t*>(locked.pBits)[1] = 0;    // V
    bump->UnlockRect(0);
    auto picture = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, bump.get());
    device->SetTexture(1, picture.get());
    device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Platform::FloatBits(0.5f));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    DrawRhwQuad(0, 0, 16, 4);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 4, 2), IsColor(255, 255, 255, 0));
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, Platform::FloatBits(0.0f));
    DrawRhwQuad(0, 0, 16, 4);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 4, 2), IsColor(0, 0, 0, 0));
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
}

TEST_F(TextureStages, AlphaTestGreaterPassesOnlyAlphaAboveTheReference)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawRhwQuad(0, 0, 8, 8, 0x80FFFFFF);    // equal to the reference: rejected
    DrawRhwQuad(8, 0, 16, 8, 0x81FFFFFF);   // one above: drawn
    DrawRhwQuad(16, 0, 24, 8, 0x7FFFFFFF);  // below: rejected
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 4, 4), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 12, 4), IsColor(255, 255, 255, 0));
    EXPECT_THAT(Pixel(pixels, 20, 4), IsColor(0, 0, 0, 0));
}

struct BlendCase {
    const char* name;
    DWORD source, destination, operation;
    D3DCOLOR under, over;
    int r, g, b;  // result = source * factor(source) op destination * factor(destination)
};

class Blending : public DeviceTest, public ::testing::WithParamInterface<BlendCase> {};

// Source 0x80 alpha = 128/255 = 0.502; colours in units of 1/255.
const BlendCase kBlendCases[] = {
    {"SrcAlphaOverInvSrcAlpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xFF0000FF, 0x80FF0000,
     To8(128 / 255.0), 0, To8(1 - 128 / 255.0)},
    {"AdditiveOneOne", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF406080, 0xFF302010, 0x70, 0x80, 0x90},
    {"ReverseSubtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xFF406080, 0xFF302010, 0x10, 0x40, 0x70},
    {"Maximum", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xFF406080, 0xFF801020, 0x80, 0x60, 0x80},
    {"DestColorModulates", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF808080, 0xFFFF8000, 0x80,
     To8((128 / 255.0) * (128 / 255.0)), 0},
    {"BothSrcAlphaSetsBothFactors", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF0000FF, 0x80FF0000,
     To8(128 / 255.0), 0, To8(1 - 128 / 255.0)},
};

TEST_P(Blending, CombinesSourceAndDestinationAsDocumented)
{
    const BlendCase& c = GetParam();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawRhwQuad(0, 0, 4, 4, c.under);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, c.source);
    device->SetRenderState(D3DRS_DESTBLEND, c.destination);
    device->SetRenderState(D3DRS_BLENDOP, c.operation);
    DrawRhwQuad(0, 0, 4, 4, c.over);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 1, 1), IsColor(c.r, c.g, c.b, 1));
}

INSTANTIATE_TEST_SUITE_P(Direct3DFormulas, Blending, ::testing::ValuesIn(kBlendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureStages, ScissorRectangleLimitsDrawingAndClearing)
{
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    RECT scissor{8, 4, 16, 12};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    DrawRhwQuad(0, 0, 32, 32, 0xFFFFFFFF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);  // clears inside the rectangle only
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    DrawRhwQuad(20, 0, 24, 4, 0xFFFF0000);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 8, 4), IsColor(0, 255, 0, 0));
    EXPECT_THAT(Pixel(pixels, 15, 11), IsColor(0, 255, 0, 0));
    EXPECT_THAT(Pixel(pixels, 7, 4), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 16, 11), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 21, 1), IsColor(255, 0, 0, 0));
}

TEST_F(TextureStages, ValidateDeviceRefusesAnOperationItCannotDraw)
{
    DWORD passes = 7;
    EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_PREMODULATE);
    EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
}

}  // namespace
}  // namespace Platform::GL::Testing

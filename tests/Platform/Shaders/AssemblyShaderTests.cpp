// Assembly shaders drawn on the OpenGL device, against colours computed from the instructions' formulas:
// a vs_1_1 program feeding the fixed-function stages and fog, ps_1_1, ps_1_4 with its two phases, the
// texm3x3 reflection lookup in a cube map, texbem with the stage's bump matrix, and the model 1
// texture-address instructions against their byte code.
#include "ShaderFixture.h"

namespace Platform::GL::Testing {
namespace {

// Fixture for the assembly-shader tests: adds per-stage point sampling and 8-bit-to-unit
// conversion on top of ShaderTest.
class AssemblyShaders : public ShaderTest {
protected:
    void TearDown() override
    {
        // Unbinds both shaders and the textures of stages 0 to 3, so the next test starts without
        // bindings left by this one.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        for (DWORD s = 0; s < 4; ++s)
            device->SetTexture(s, nullptr);
    }
    // Point filtering makes each sample take exactly one texel instead of a blend of neighbours,
    // which the two-texel textures below rely on for exact colours.
    void PointSampling(DWORD stage)
    {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    // Maps an 8-bit channel to the 0..1 range, e.g. 0x80 gives 0.502.
    static double Byte(int value) { return value / 255.0; }
};

// Position and normal in stream 0, texture coordinates in stream 1, through a vertex declaration.
TEST_F(AssemblyShaders, VertexShaderFeedsFixedFunctionStagesAndFog)
{
    // m4x4 with c0..c3 transforms the position. The normal is normalised, scaled by c4.x, biased
    // by c4.y and written to the diffuse colour, with c4.z as alpha. c5.x becomes the fog factor,
    // and the texture coordinate passes through.
    auto code = Assemble(R"(vs.1.1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
m4x4 oPos, v0, c0
dp3 r0.x, v1, v1
rsq r0.x, r0.x
mul r1.xyz, v1, r0.x
mad oD0.xyz, r1, c4.x, c4.y
mov oD0.w, c4.z
mov oFog, c5.x
mov oT0, v2
)");
    auto shader = VertexShader(code);
    ASSERT_TRUE(shader);

    // Stream 0 holds the position at offset 0 and the normal at 12, for a 24-byte stride; stream 1
    // holds two floats, for an 8-byte stride. These strides must match the SetStreamSource calls
    // below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    // Each row is the position followed by the normal (0, 0, 2), whose length of 2 tests the
    // normalisation.
    const float positions[4][6] = {
        {-1, 1, 0.5f, 0, 0, 2}, {1, 1, 0.5f, 0, 0, 2}, {-1, -1, 0.5f, 0, 0, 2}, {1, -1, 0.5f, 0, 0, 2}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    Ref<IDirect3DVertexBuffer9> stream0, stream1;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof positions, 0, 0, D3DPOOL_MANAGED, stream0.out(), nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof uvs, 0, 0, D3DPOOL_MANAGED, stream1.out(), nullptr), D3D_OK);
    void* data;
    stream0->Lock(0, 0, &data, 0), std::memcpy(data, positions, sizeof positions), stream0->Unlock();
    stream1->Lock(0, 0, &data, 0), std::memcpy(data, uvs, sizeof uvs), stream1->Unlock();

    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // m4x4 oPos, v0, c0 reads c0 to c3, so the identity here leaves clip position equal to the
    // input position.
    SetVertexMatrix(0, identity);
    SetVertexConstant(4, 0.5f, 0.5f, 1.0f, 0.0f);
    SetVertexConstant(5, 0.25f, 0.0f, 0.0f, 0.0f);
    // The constants stay through another shader and back.
    device->SetVertexShader(nullptr);

    // Left texel (0xCC, 0x66, 0x33) and right texel (0x33, 0x66, 0xCC); with point sampling, pixel
    // 16 reads the left one and pixel 48 the right one.
    auto texture = MakeTexture(2, 1, {0xFFCC6633, 0xFF3366CC});
    device->SetTexture(0, texture.get());
    PointSampling(0);
    // Stage 0 multiplies the texel by the shader's diffuse output.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Green fog; with the vertex fog factor of 0.25, the pixel is 25% fragment colour and 75% fog.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    device->SetVertexShader(shader.get());
    device->SetVertexDeclaration(declaration.get());
    device->SetStreamSource(0, stream0.get(), 0, 24);
    device->SetStreamSource(1, stream1.get(), 0, 8);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    auto pixels = ReadTarget();

    // oD0 = normalize(0, 0, 2) * 0.5 + 0.5 = (0.5, 0.5, 1); fog factor 0.25 keeps a quarter of the colour.
    auto expected = [](double texel, double diffuse, double fog) { return To8(0.25 * texel * diffuse + 0.75 * fog); };
    // Green at pixel 16: 0.25 * 0.4 * 0.5 + 0.75 * 1 = 0.8, about 204.
    EXPECT_THAT(Pixel(pixels, 16, 32),
                IsColor(expected(Byte(0xCC), 0.5, 0), expected(Byte(0x66), 0.5, 1), expected(Byte(0x33), 1.0, 0), 2));
    EXPECT_THAT(Pixel(pixels, 48, 32),
                IsColor(expected(Byte(0x33), 0.5, 0), expected(Byte(0x66), 0.5, 1), expected(Byte(0xCC), 1.0, 0), 2));
}

TEST_F(AssemblyShaders, PixelShader11CombinesTexturesWithSignedScale)
{
    // r0 = t0 * v0, then t1 with _bx2 (2x - 1) is added and saturated. The co-issued mov sets
    // alpha to c0.y = 0.5.
    auto shader = PixelShader(Assemble(R"(ps.1.1
def c0, 0.25, 0.5, 0.75, 1.0
tex t0
tex t1
mul r0, t0, v0
add_sat r0.rgb, r0, t1_bx2
+mov r0.a, c0.y
)"));
    ASSERT_TRUE(shader);
    auto first = MakeTexture(1, 1, {0xFFCC6633});
    auto second = MakeTexture(1, 1, {0xFFC08040});
    device->SetTexture(0, first.get());
    device->SetTexture(1, second.get());
    device->SetPixelShader(shader.get());
    // A diffuse of 0x808080 makes v0 about 0.502 in each channel.
    DrawRhwQuad(0, 0, 64, 64, 0xFF808080);
    auto pixels = ReadTarget();
    double v = Byte(0x80);
    auto bx2 = [](int byte) { return 2.0 * byte / 255.0 - 1.0; };
    // Red: 0.8 * 0.502 + (2 * 192 / 255 - 1) = 0.907, about 231. Blue: 0.2 * 0.502 - 0.498 is
    // below zero, so _sat clamps it to 0.
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(Byte(0xCC) * v + bx2(0xC0)), To8(Byte(0x66) * v + bx2(0x80)),
                                               To8(Byte(0x33) * v + bx2(0x40)), 2));
}

TEST_F(AssemblyShaders, PixelShader14ReadsCoordinatesAndDependentTexture)
{
    // Phase one copies t0's coordinates into r0 and samples stage 1 into r1. After the phase, r0
    // is used as the coordinate to sample stage 2, and the sum is scaled by that sample.
    auto shader = PixelShader(Assemble(R"(ps.1.4
texcrd r0.rgb, t0
texld r1, t0
phase
texld r2, r0
add r0.rgb, r0, r1
mul r0.rgb, r0, r2
mov r0.a, r2.a
)"));
    ASSERT_TRUE(shader);
    auto blue = MakeTexture(1, 1, {0xFF000099});
    auto halves = MakeTexture(2, 1, {0xFF808080, 0xFFFFFFFF});
    // Stage 1 is a single blue texel of 0x99 (0.6), which supplies r1's blue. Stage 2 has a
    // half-grey left texel and a white right one.
    device->SetTexture(1, blue.get());
    device->SetTexture(2, halves.get());
    PointSampling(2);
    device->SetPixelShader(shader.get());
    DrawRhwQuad(0, 0, 64, 64);
    auto pixels = ReadTarget();
    // r0 = (u, v, 0) + (0, 0, 0.6); the second phase reads stage 2 at (u, v): its left texel is 0.5.
    double u = 16.5 / 64, v = 32.5 / 64, half = Byte(0x80);
    EXPECT_THAT(Pixel(pixels, 16, 32), IsColor(To8(u * half), To8(v * half), To8(Byte(0x99) * half), 2));
    // Pixel 48 has u = 0.758, which reads the white texel, so the factor is 1.
    u = 48.5 / 64;
    EXPECT_THAT(Pixel(pixels, 48, 32), IsColor(To8(u), To8(v), To8(Byte(0x99)), 2));
}

// The eye vector written into the w of the three matrix rows, and the face colour the reflection
// should pick.
struct ReflectionCase {
    float eye[3];
    uint32_t expected;
};

class ReflectionLookup : public AssemblyShaders, public ::testing::WithParamInterface<ReflectionCase> {};

// The rows of the texture-space matrix are the identity; the normal map says (0, 0, 1). The eye vector
// sits in the w of the three rows; the reflection 2N(N.E)/(N.N) - E picks the face.
TEST_P(ReflectionLookup, Texm3x3VSpecReflectsTheEyeVector)
{
    const ReflectionCase& c = GetParam();
    auto shader = PixelShader(Assemble(R"(ps.1.1
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2
mov r0, t3
)"));
    ASSERT_TRUE(shader);
    // 0x8080FF through _bx2 gives about (0, 0, 1).
    auto normal = MakeTexture(1, 1, {0xFF8080FF});
    // Colours for the six faces; the cases expect +Z to be magenta, -X green and -Z cyan.
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    auto cube = MakeCube(device, faces);
    device->SetTexture(0, normal.get());
    device->SetTexture(3, cube.get());
    device->SetPixelShader(shader.get());
    struct Vertex {
        float x, y, z, rhw;
        float t0[2], t1[4], t2[4], t3[4];
    };
    // Texture coordinate sets 1 to 3 are the rows of the identity, with the eye vector's x, y and
    // z in their w.
    auto vertex = [&](float x, float y) {
        return Vertex{x, y, 0.5f, 1.0f, {0, 0}, {1, 0, 0, c.eye[0]}, {0, 1, 0, c.eye[1]}, {0, 0, 1, c.eye[2]}};
    };
    // Corners at -0.5 and 63.5 make the quad's edges fall on pixel boundaries.
    Vertex quad[4] = {vertex(-0.5f, -0.5f), vertex(63.5f, -0.5f), vertex(-0.5f, 63.5f), vertex(63.5f, 63.5f)};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE4(1) |
                   D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3));
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();
    Rgba e = Unpack(c.expected);
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(e.r, e.g, e.b, 1));
}

INSTANTIATE_TEST_SUITE_P(Faces, ReflectionLookup,
                         ::testing::Values(ReflectionCase{{0.5f, 0.0f, 1.0f}, 0xFFFF00FF},     // R = (-0.5, 0, 1): +Z
                                           ReflectionCase{{1.0f, 0.0f, 0.2f}, 0xFF00FF00},     // R = (-1, 0, 0.2): -X
                                           ReflectionCase{{0.0f, 0.3f, -1.0f}, 0xFF00FFFF}));  // R = (0, -0.3, -1): -Z

class BoundTextureKind : public AssemblyShaders, public ::testing::WithParamInterface<const char*> {};

// Model 1 declares no texture types: one shader reads stage 0 as a cube map while a cube map is bound there
// (direction (0.2, -1, 0.3) picks the -Y face) and as a 2D texture once a 2D texture replaces it.
TEST_P(BoundTextureKind, PixelShader1ReadsTheKindBoundToTheStage)
{
    // The same shader text is used for every round, while the kind of texture bound to stage 0
    // changes.
    auto shader = PixelShader(Assemble(GetParam()));
    ASSERT_TRUE(shader);
    const uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    auto cube = MakeCube(device, faces);
    auto flat = MakeTexture(1, 1, {0xFF336699});
    device->SetPixelShader(shader.get());
    struct Vertex {
        float x, y, z, rhw;
        float t[3];
    };
    // Direction (0.2, -1, 0.3) has its largest component on -y, so the cube lookup picks the
    // yellow face.
    auto vertex = [](float x, float y) { return Vertex{x, y, 0.5f, 1.0f, {0.2f, -1.0f, 0.3f}}; };
    const Vertex quad[4] = {vertex(-0.5f, -0.5f), vertex(63.5f, -0.5f), vertex(-0.5f, 63.5f), vertex(63.5f, 63.5f)};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    // Cube, then flat, then cube again: this checks that the shader goes back to a cube lookup
    // after reading a 2D texture.
    const std::pair<IDirect3DBaseTexture9*, uint32_t> rounds[] = {
        {cube.get(), 0xFFFFFF00}, {flat.get(), 0xFF336699}, {cube.get(), 0xFFFFFF00}};
    for (const auto& [texture, expected] : rounds) {
        device->SetTexture(0, texture);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        Rgba e = Unpack(expected);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(e.r, e.g, e.b, 1));
    }
}

// One model 1.1 shader using tex and one model 1.4 shader using texld.
INSTANTIATE_TEST_SUITE_P(Models, BoundTextureKind,
                         ::testing::Values("ps.1.1\ntex t0\nmov r0, t0\n", "ps.1.4\ntexld r0, t0\n"));

// Assembly text, the reference byte code it must assemble to, and the expected colour.
struct TextureAddressCase {
    const char* text;
    std::vector<DWORD> code;  // as Direct3D's assembler writes it, without comments
    double color[3];          // at pixel (16, 48), where t0 is (u, v, 0.5, 1)
};

class TextureAddressing : public AssemblyShaders, public ::testing::WithParamInterface<TextureAddressCase> {
protected:
    // t0 runs over the target as (x / 64, y / 64, 0.5, 1); t1 to t3 are the rows of the identity.
    std::vector<uint32_t> Draw(const std::vector<DWORD>& code)
    {
        // EXPECT instead of ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        auto shader = PixelShader(code);
        EXPECT_TRUE(shader);
        device->SetPixelShader(shader.get());
        struct Vertex {
            float x, y, z, rhw;
            float t[4][4];
        };
        // t0 is (x + 0.5) / 64 at each corner, running from 0 to 1 across the quad; pixel 16
        // interpolates to 16.5 / 64.
        auto vertex = [](float x, float y) {
            return Vertex{x,
                          y,
                          0.5f,
                          1.0f,
                          {{(x + 0.5f) / 64, (y + 0.5f) / 64, 0.5f, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        };
        const Vertex quad[4] = {vertex(-0.5f, -0.5f), vertex(63.5f, -0.5f), vertex(-0.5f, 63.5f), vertex(63.5f, 63.5f)};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) |
                       D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3));
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        return ReadTarget();
    }

    // Drops comment blocks: a token whose low 16 bits are 0xFFFE carries its length in bits 16 to
    // 30. i is advanced past the block, and the loop's ++i skips the token itself; index 0 is the
    // version and is never treated as a comment.
    static std::vector<DWORD> WithoutComments(const std::vector<DWORD>& code)
    {
        std::vector<DWORD> kept;
        for (size_t i = 0; i < code.size(); ++i) {
            if (i > 0 && (code[i] & 0xFFFF) == 0xFFFE)
                i += (code[i] >> 16) & 0x7FFF;
            else
                kept.push_back(code[i]);
        }
        return kept;
    }
};

// Model 1 texture-address instructions the assembler knows under other names or refuses: the text
// assembles to Direct3D's byte code and draws what that code draws.
TEST_P(TextureAddressing, AssemblesToTheByteCodeAndDrawsAsItDoes)
{
    const TextureAddressCase& c = GetParam();
    const std::vector<DWORD> assembled = Assemble(c.text);
    ASSERT_FALSE(assembled.empty());
    // The assembler may insert comments, so only the rest of the code is compared with the
    // reference.
    EXPECT_EQ(WithoutComments(assembled), c.code);
    const std::vector<uint32_t> drawn = Draw(assembled);
    // Drawing with the assembled code, comments included, must give the same pixels as the
    // reference byte code.
    EXPECT_EQ(drawn, Draw(c.code));
    EXPECT_THAT(Pixel(drawn, 16, 48), IsColor(To8(c.color[0]), To8(c.color[1]), To8(c.color[2]), 2));
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, TextureAddressing,
    ::testing::Values(TextureAddressCase{"ps.1.1\ntexcoord t0\nmov r0, t0\n",
                                         {0xFFFF0101, 0x40, 0xB00F0000, 0x01, 0x800F0000, 0xB0E40000, 0xFFFF},
                                         {16.5 / 64, 48.5 / 64, 0.5}},
                      TextureAddressCase{"ps_1_3\nTEXCOORD t0 // coordinates as colour\ntexcoord t3\nadd r0, t0, t3\n",
                                         {0xFFFF0103, 0x40, 0xB00F0000, 0x40, 0xB00F0003, 0x02, 0x800F0000, 0xB0E40000,
                                          0xB0E40003, 0xFFFF},
                                         {16.5 / 64, 48.5 / 64, 1.0}},
                      TextureAddressCase{
                          "ps.1.2\ntexcoord t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n",
                          {0xFFFF0102, 0x40, 0xB00F0000, 0x49, 0xB00F0001, 0xB0E40000, 0x49, 0xB00F0002, 0xB0E40000,
                           0x56, 0xB00F0003, 0xB0E40000, 0x01, 0x800F0000, 0xB0E40003, 0xFFFF},
                          {16.5 / 64, 48.5 / 64, 0.5}}));

TEST_F(AssemblyShaders, TexbemMovesTheLookupByTheStageBumpMatrix)
{
    auto shader = PixelShader(Assemble(R"(ps.1.1
tex t0
texbem t1, t0
mov r0, t1
)"));
    ASSERT_TRUE(shader);
    auto bump = MakeTexture(1, 1, {0xFF800000});  // du = 128/255, dv = 0
    auto target = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
    device->SetTexture(0, bump.get());
    device->SetTexture(1, target.get());
    PointSampling(1);
    // Only the top-left entry of the bump matrix is 1, so du shifts u by 128/255 and v is left
    // unchanged.
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, Platform::FloatBits(1.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, Platform::FloatBits(0.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, Platform::FloatBits(0.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, Platform::FloatBits(0.0f));
    device->SetPixelShader(shader.get());
    // Both stages read texture coordinate set 0, which runs 0..1 across the quad.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    DrawRhwQuad(0, 0, 64, 64);
    auto pixels = ReadTarget();
    // u = 8.5/64 + 0.502 reads the right texel; u = 40.5/64 + 0.502 wraps round to the left one.
    EXPECT_THAT(Pixel(pixels, 8, 32), IsColor(0, 0, 255, 1));
    EXPECT_THAT(Pixel(pixels, 40, 32), IsColor(255, 0, 0, 1));
}

}  // namespace
}  // namespace Platform::GL::Testing

namespace Platform::GL::Testing {
namespace {

// vs_1_1 reads constants relative to a0.x; the code carries the model 1 form (no address token).
struct RelativeCase {
    float index;         // the value moved into a0.x
    const char* source;  // the addressed constant
    int rgb[3];
};

// Parameterised by the index moved into a0.x and by how the relative operand is written.
class RelativeAddressing : public AssemblyShaders, public ::testing::WithParamInterface<RelativeCase> {};

TEST_P(RelativeAddressing, Vertex11ReadsTheAddressedConstant)
{
    auto code = Assemble(std::string("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov a0.x, c0.x\nmov oD0, ") +
                         GetParam().source + "\n");
    ASSERT_FALSE(code.empty());
    // The first token must be the vs 1.1 version token.
    EXPECT_EQ(code[0], D3DVS_VERSION(1, 1));
    auto shader = VertexShader(code);
    ASSERT_TRUE(shader);
    // c0.x feeds a0.x. c3 to c6 are red, green, blue and yellow: index 1 with +3 reads green, and
    // c5[a0.x] with index 1 reads c6, yellow.
    SetVertexConstant(0, GetParam().index, 0, 0, 0);
    SetVertexConstant(3, 1, 0, 0, 1);
    SetVertexConstant(4, 0, 1, 0, 1);
    SetVertexConstant(5, 0, 0, 1, 1);
    SetVertexConstant(6, 1, 1, 0, 1);
    device->SetVertexShader(shader.get());
    // A clip-space quad that covers the whole target.
    const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const int* e = GetParam().rgb;
    EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(e[0], e[1], e[2], 1)) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Addresses, RelativeAddressing,
                         ::testing::Values(RelativeCase{0, "c[a0.x + 3]", {255, 0, 0}},
                                           RelativeCase{1, "c[a0.x + 3]", {0, 255, 0}},
                                           RelativeCase{2, "c[a0.x+3]", {0, 0, 255}},
                                           RelativeCase{1, "c5[a0.x]", {255, 255, 0}},
                                           RelativeCase{6, "c[a0.x]", {255, 255, 0}}));

// ps.1.0 texts run as ps_1_1; ps_3_0 declarations give inputs their usage, not a position.
TEST_F(AssemblyShaders, PixelShader10AndDeclaredPixel30InputsRun)
{
    // Texel (0x40, 0x80, 0xC0); the quad's diffuse 0xFFFF8040 is (1, 0.5, 0.25).
    auto texture = MakeTexture(1, 1, {0xFF4080C0});
    device->SetTexture(0, texture.get());
    const struct {
        const char* text;
        DWORD version;
        int rgb[3];
    } cases[] = {
        // texel x diffuse: (0x40, 0x80, 0xC0) x (1, 0.5, 0.25)
        {"ps.1.0\ntex t0\nmul r0, t0, v0\n", D3DPS_VERSION(1, 1), {0x40, 0x40, 0x30}},
        {"ps_1_0\ntex t0\nmov r0, t0\n", D3DPS_VERSION(1, 1), {0x40, 0x80, 0xC0}},
        {"ps_3_0\ndcl_color v0\nmov oC0, v0\n", D3DPS_VERSION(3, 0), {0xFF, 0x80, 0x40}},
        // The coordinate at the pixel's centre, 32.5 / 64, less the colour's blue.
        {"ps_3_0\ndcl_texcoord0 v1\ndcl_color0 v0\nsub oC0, v1.xyxx, v0.zzzz\n", D3DPS_VERSION(3, 0), {66, 66, 66}},
    };
    // Each case must assemble to the given version token and draw the expected centre pixel.
    for (const auto& c : cases) {
        auto code = Assemble(c.text);
        ASSERT_FALSE(code.empty()) << c.text;
        EXPECT_EQ(code[0], c.version) << c.text;
        auto shader = PixelShader(code);
        ASSERT_TRUE(shader) << c.text;
        device->SetPixelShader(shader.get());
        DrawRhwQuad(0, 0, 64, 64, 0xFFFF8040);
        EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(c.rgb[0], c.rgb[1], c.rgb[2], 2)) << c.text;
    }
}

// Shader geometry follows the fill rule: a clip-space quad from -1 to 1 runs through the centres of row
// and column 0 and draws them, and one from -0.5 to 0.5 covers pixels 16 to 47 exactly.
TEST_F(AssemblyShaders, ShaderGeometryDrawsTopAndLeftEdgesOnly)
{
    const std::string hlsl =
        "void main(float4 p : POSITION, out float4 o : POSITION, out float4 c : COLOR0) { o = p; c = 1; }\n";
    // An assembled vs_1_1 program and a compiled vs_2_0 program, both passing the position through
    // and writing white.
    const std::vector<DWORD> programs[] = {
        Assemble("vs_1_1\ndef c0, 1.0, 1.0, 1.0, 1.0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n"),
        Compile(hlsl, "main", "vs_2_0")};
    for (const auto& code : programs) {
        auto shader = VertexShader(code);
        ASSERT_TRUE(shader);
        device->SetVertexShader(shader.get());
        device->SetFVF(D3DFVF_XYZ);
        for (float half : {1.0f, 0.5f}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            const float quad[4][3] = {
                {-half, half, 0.5f}, {half, half, 0.5f}, {-half, -half, 0.5f}, {half, -half, 0.5f}};
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
            auto pixels = ReadTarget();
            // With half 1, every pixel from 0 to 63 is drawn; with half 0.5, only pixels 16 to 47,
            // so the edge at 48 stays black.
            int first = half == 1.0f ? 0 : 16, last = half == 1.0f ? 63 : 47;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    bool inside = x >= first && x <= last && y >= first && y <= last;
                    // Every pixel must be white exactly when it lies inside the expected square.
                    ASSERT_EQ(Pixel(pixels, UINT(x), UINT(y)) == 0xFFFFFFFF, inside)
                        << "pixel " << x << "," << y << " of the quad of half size " << half;
                }
        }
    }
}

// A vertex shader's point size: oPts or the PSIZE output when written, POINTSIZE when not, within
// POINTSIZE_MIN and POINTSIZE_MAX. A point of size s in the middle covers pixels 32 - s/2 to 31 + s/2.
TEST_F(AssemblyShaders, VertexShadersSizeTheirPoints)
{
    // The compiled shader writes PSIZE 6.
    const std::string hlsl = "void main(float4 p : POSITION, out float4 o : POSITION, out float4 c : COLOR0,\n"
                             "          out float s : PSIZE) { o = p; c = 1; s = 6; }\n";
    const struct {
        std::vector<DWORD> code;
        float size, maximum;
        int first, last;
    } cases[] = {
        {Assemble("vs_1_1\ndef c0, 1.0, 6.0, 0.0, 0.0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0.x\n"
                  "mov oPts, c0.y\n"),
         2, 64, 29, 34},
        {Assemble("vs_1_1\ndef c0, 1.0, 6.0, 0.0, 0.0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0.x\n"), 4, 64, 30, 33},
        {Compile(hlsl, "main", "vs_2_0"), 2, 64, 29, 34},
        {Compile(hlsl, "main", "vs_2_0"), 2, 2, 31, 32},
    };
    device->SetFVF(D3DFVF_XYZ);
    for (const auto& c : cases) {
        auto shader = VertexShader(c.code);
        ASSERT_TRUE(shader);
        device->SetVertexShader(shader.get());
        // Render states are DWORDs, so float sizes are passed as their bit patterns.
        device->SetRenderState(D3DRS_POINTSIZE, FloatBits(c.size));
        device->SetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(c.maximum));
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const float point[3] = {0, 0, 0.5f};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof point), D3D_OK);
        auto pixels = ReadTarget();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                bool inside = x >= c.first && x <= c.last && y >= c.first && y <= c.last;
                ASSERT_EQ(Pixel(pixels, UINT(x), UINT(y)) == 0xFFFFFFFF, inside) << "pixel " << x << "," << y;
            }
    }
}

// Instructions to run and the expected red, green and blue at the centre.
struct InstructionCase {
    const char* code;  // instructions that leave their result in r0
    double rgb[3];
};

// Vertex shader instructions on constants; the result reaches the screen through oD0.
class VertexInstruction : public AssemblyShaders, public ::testing::WithParamInterface<InstructionCase> {};

TEST_P(VertexInstruction, ComputesItsFormula)
{
    // c0 = (1, 0.5, 0.25, 2), c1 = (0.5, 0.5, 0.5, 1); c2 and c3 are the rows the m3x3 case reads.
    auto shader = VertexShader(Assemble(std::string("vs_2_0\ndef c0, 1.0, 0.5, 0.25, 2.0\ndef c1, 0.5, 0.5, 0.5, 1.0\n"
                                                    "def c2, 0.0, 1.0, 0.0, 0.0\ndef c3, 0.0, 0.0, 1.0, 0.0\n"
                                                    "dcl_position v0\nmov oPos, v0\n") +
                                        GetParam().code + "mov oD0, r0\n"));
    ASSERT_TRUE(shader);
    device->SetVertexShader(shader.get());
    struct Vertex {
        float x, y, z;
    } quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();
    const double* e = GetParam().rgb;
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(e[0]), To8(e[1]), To8(e[2]), 1)) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, VertexInstruction,
    ::testing::Values(InstructionCase{"sge r0, c0, c1\n", {1, 1, 0}}, InstructionCase{"slt r0, c0, c1\n", {0, 0, 1}},
                      // lit of (N.L, N.H, -, power): (1, max(N.L, 0), N.H^power where N.L > 0, 1).
                      InstructionCase{"lit r0, c0\n", {1, 1, 0.25}}, InstructionCase{"lit r0, -c0\n", {1, 0, 0}},
                      // dst: (1, a.y * b.y, a.z, b.w).
                      InstructionCase{"dst r0, c0, c1\n", {1, 0.25, 0.25}},
                      InstructionCase{"expp r0, -c0.x\n", {0.5, 0.5, 0.5}},
                      InstructionCase{"mov r1, c0\nmov r0, c1\nm3x3 r0.xyz, r1, c1\n", {0.875, 0.5, 0.25}}));

// Pixel shader 2.0 instructions on constants.
class PixelInstruction : public AssemblyShaders, public ::testing::WithParamInterface<InstructionCase> {};

TEST_P(PixelInstruction, ComputesItsFormula)
{
    // c6.w is about pi / 2 for the sincos case.
    auto shader = PixelShader(Assemble(std::string("ps_2_0\n"
                                                   "def c0, 0.5, -0.5, 0.0, -0.1\ndef c1, 1.0, 1.0, 1.0, 1.0\n"
                                                   "def c2, 0.0, 0.0, 0.0, 0.0\ndef c3, 0.25, 0.5, 0.75, 1.0\n"
                                                   "def c4, 4.0, 2.0, 1.5, -1.0\ndef c5, 3.0, 0.0, 4.0, 1.0\n"
                                                   "def c6, 1.25, 2.5, -0.25, 1.5707964\n") +
                                       GetParam().code + "mov oC0, r0\n"));
    ASSERT_TRUE(shader);
    device->SetPixelShader(shader.get());
    DrawRhwQuad(0, 0, 64, 64);
    auto pixels = ReadTarget();
    const double* e = GetParam().rgb;
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(e[0]), To8(e[1]), To8(e[2]), 1)) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, PixelInstruction,
    ::testing::Values(
        InstructionCase{"cmp r0, c0, c1, c2\n", {1, 0, 1}}, InstructionCase{"lrp r0, c3, c1, c2\n", {0.25, 0.5, 0.75}},
        InstructionCase{"dp2add r0, c3, c0, c3.x\n", {0.125, 0.125, 0.125}},
        InstructionCase{"rsq r0, c4.x\n", {0.5, 0.5, 0.5}}, InstructionCase{"rcp r0, c4.y\n", {0.5, 0.5, 0.5}},
        InstructionCase{"pow r0, c3.x, c0.x\n", {0.5, 0.5, 0.5}}, InstructionCase{"exp r0, c4.w\n", {0.5, 0.5, 0.5}},
        InstructionCase{"log r0, c4.z\n", {0.5849625, 0.5849625, 0.5849625}},
        InstructionCase{"frc r0, c6\n", {0.25, 0.5, 0.75}}, InstructionCase{"nrm r0, c5\n", {0.6, 0, 0.8}},
        InstructionCase{"mad r0, c3, c0.x, c3.x\n", {0.375, 0.5, 0.625}},
        InstructionCase{"mov r0, c3\nsincos r0.xy, c6.w, c1, c2\n", {0, 1, 0.75}},
        InstructionCase{"max r0, c0, c2\n", {0.5, 0, 0}},
        // texkill drops the pixel when a component is negative; the cleared black shows.
        InstructionCase{"mov r1, c0\nmov r0, c3\ntexkill r1\n", {0, 0, 0}},
        InstructionCase{"mov r1, c3\nmov r0, c3\ntexkill r1\n", {0.25, 0.5, 0.75}}));

}  // namespace
}  // namespace Platform::GL::Testing

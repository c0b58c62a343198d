// The grass shaders drawn on the headless OpenGL device, one vertex at a time as a point, against the bend,
// the fade and the fog worked out on the CPU from the same registers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Support/HeadlessDrawing.h"
#include "Support/PointProbe.h"
#include "Support/RecordingDeviceFixture.h"

namespace {

// Side of the square render target in pixels; the same value sizes the headless device and the
// read-back of each drawn point.
constexpr UINT kSize = 64;
// One pixel of the target is 1/32 of device space; allow a pixel and a half.
constexpr float kTolerance = 1.5f / 32;

// Laid out to match the declaration in SetUp: the position is read as POSITION at offset 0, and u,
// v and scale together are read as one FLOAT3 TEXCOORD0 at offset 12.
struct TGrassVertex {
    float position[3];
    float u, v, scale;
};

// Each vector holds one value per wave of four: distortX and distortY are the offsets the waves
// add along x and y, dirX and dirY scale the position into the phase, and speed scales the time.
struct TWaves {
    D3DXVECTOR4 distortX{0.05f, 0.04f, 0.03f, 0.02f};
    D3DXVECTOR4 distortY{0.02f, 0.05f, 0.01f, 0.04f};
    D3DXVECTOR4 dirX{0.3f, -0.7f, 1.1f, 0.45f};
    D3DXVECTOR4 dirY{-0.25f, 0.6f, 0.15f, 0.9f};
    D3DXVECTOR4 speed{0.3f, 0.21f, 0.17f, 0.4f};
};

// Sums the four wave values, each weighted by the matching component of one amplitude vector.
float Dot(const float s[4], const D3DXVECTOR4& v)
{
    return s[0] * v.x + s[1] * v.y + s[2] * v.z + s[3] * v.w;
}

// The bent position, in device coordinates (the matrices are identities).
D3DXVECTOR2 BentPosition(const TGrassVertex& vertex, const TWaves& waves, float time)
{
    // Unpacked into arrays so the loop below can index the four waves.
    const float dirX[] = {waves.dirX.x, waves.dirX.y, waves.dirX.z, waves.dirX.w};
    const float dirY[] = {waves.dirY.x, waves.dirY.y, waves.dirY.z, waves.dirY.w};
    const float speed[] = {waves.speed.x, waves.speed.y, waves.speed.z, waves.speed.w};
    float s[4];
    for (int wave = 0; wave < 4; ++wave) {
        // For example, wave 0 at x 0.1, y 0.2 and time 0 gives 0.3 * 0.1 - 0.25 * 0.2 = -0.02.
        const float phase = dirX[wave] * vertex.position[0] + dirY[wave] * vertex.position[1] + time * speed[wave];
        // Only the fractional part counts, stretched by 1.07 and shifted so the angle runs from
        // -pi up to about 1.14 pi; phase -0.02 has fraction 0.98, so the angle is (0.98 * 1.07 -
        // 0.5) * 2 pi, about 3.45.
        const float a = ((phase - std::floor(phase)) * 1.07f - 0.5f) * 2 * std::numbers::pi_v<float>;
        const float a2 = a * a;
        // An odd polynomial in the angle with the same coefficients SetConstants puts in register
        // 8, so the CPU value follows the shader's arithmetic rather than std::sin.
        s[wave] = a * (1 + a2 * (-0.16161616f + a2 * (0.0083333002f + a2 * (-0.00019841f + a2 * 0.000002755731f))));
    }
    // (1 - v) squared times scale: v = 1 gives 0, so that vertex never moves; v = 0.5 with scale 2
    // gives 0.25 * 2 = 0.5.
    const float weight = (1 - vertex.v) * (1 - vertex.v) * vertex.scale;
    // Only x and y are returned, because the test compares the point's position on the target.
    return {vertex.position[0] + Dot(s, waves.distortX) * weight, vertex.position[1] + Dot(s, waves.distortY) * weight};
}

// Each test gets a fresh headless device and a vertex declaration; a test loads one shader at a
// time into `shader`.
class GrassShaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallHeadlessDevice(direct3D, kSize, kSize);
        // After a skip in SetUp the test body is not run, but TearDown still is, with `device`
        // still null.
        if (!device)
            GTEST_SKIP() << "no headless OpenGL";
        // Must match TGrassVertex: 12 bytes of position, then u, v and scale as three floats.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    }
    void TearDown() override
    {
        if (!device)
            return;
        TestSupport::UnbindAll(device);
        // The pointer is null when no shader is loaded, including after a test released its own.
        if (shader)
            shader->Release();
        declaration->Release();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, direct3D);
    }

    void Load(const std::string& name)
    {
        // An ASSERT inside this helper returns only from Load; the calling test carries on after
        // it.
        shader = TestSupport::LoadVertexShaderFile(device, std::string(QUILLMERE_GRASS_SHADER_DIR) + "/" + name);
        ASSERT_NE(shader, nullptr);
    }
    // Uploads exactly one four-float register.
    void Set(UINT reg, const D3DXVECTOR4& value) { device->SetVertexShaderConstantF(reg, value, 1); }
    // The registers as a layer uploads them, with identity matrices; white light, no fade before
    // `maxDistance` - 1000.
    void SetConstants(const TWaves& waves, float time, float fogDensity, float maxDistance)
    {
        constexpr float pi = std::numbers::pi_v<float>;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Register 0 holds the small constants 0, 0.5, 1 and 2.
        Set(0, {0, 0.5f, 1, 2});
        // The time goes in x only.
        Set(1, {time, 0, 0, 0});
        // Four registers from 4 take the identity, so a vertex's position is its place in device
        // coordinates.
        device->SetVertexShaderConstantF(4, identity, 4);
        // The same sine coefficients that BentPosition uses.
        Set(8, {-0.16161616f, 0.0083333002f, -0.00019841f, 0.000002755731f});
        // The same 1.07 stretch that BentPosition applies to the fraction of the phase.
        Set(10, {1.07f, 0, 0, 0});
        Set(11, waves.distortX);
        Set(12, waves.distortY);
        Set(13, {0, 0, 0, 0});
        Set(14, waves.dirX);
        Set(15, waves.dirY);
        Set(16, waves.speed);
        // 4, then pi / 2, pi and 2 pi.
        Set(17, {4, pi / 2, pi, 2 * pi});
        Set(18, {0, 0, 0, 0});
        Set(19, {0, 1, 0, 0});
        Set(20, {1, 1, 1, 0});
        Set(21, {0, 0, 0, 0});
        // The fog density goes in w.
        Set(22, {0, 1, 1, fogDensity});
        // A second identity, in the four registers from 23.
        device->SetVertexShaderConstantF(23, identity, 4);
        // Together with the fade test below: the vertex stays fully opaque up to maxDistance -
        // 1000 and loses 0.001 of alpha per unit after it, so it is gone at maxDistance.
        Set(37, {maxDistance - 1000, 0.001f, maxDistance, maxDistance});
        Set(38, {1, 1, 1, 1});
    }
    // Draws one vertex as a point on black, blended by its alpha; the centre of the pixels it lit, in device
    // coordinates, and their colour.
    D3DXVECTOR2 DrawPoint(const TGrassVertex& vertex, uint32_t* color = nullptr)
    {
        // With source-alpha blending on black, the drawn colour is the vertex colour times its
        // alpha; the fade test reads that alpha back as grey.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // The alpha comes straight from the diffuse colour the shader writes.
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        const TestSupport::SDrawnPoint point =
            TestSupport::DrawProbePoint(device, shader, declaration, &vertex, sizeof vertex, kSize);
        if (color)
            *color = point.color;
        return point.centre;
    }

    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(GrassShaders, BladesBendAsTheWavesSayFromAStillRoot)
{
    // All three shader files are held to the same bend.
    for (const char* file : {"GrassFogLinear.vsh", "GrassFogExp.vsh", "GrassProjShadowsFogExp2.vsh"}) {
        Load(file);
        const TWaves waves;
        // The vertices differ in v and scale, so each has a different weight: 1.5, 0.5 and 0.64.
        const TGrassVertex vertices[] = {{{0.1f, 0.2f, 0.5f}, 0, 0, 1.5f},
                                         {{-0.4f, 0.3f, 0.5f}, 0.5f, 0.5f, 2},
                                         {{0.35f, -0.45f, 0.5f}, 1, 0.2f, 1}};
        for (float time : {0.0f, 1.3f, 4.7f}) {
            // No fog, and a fade distance far beyond the vertices, so every point stays drawn at
            // full strength.
            SetConstants(waves, time, 0, 1e6f);
            for (const TGrassVertex& vertex : vertices) {
                const D3DXVECTOR2 drawn = DrawPoint(vertex);
                const D3DXVECTOR2 expected = BentPosition(vertex, waves, time);
                EXPECT_NEAR(drawn.x, expected.x, kTolerance) << file << " time " << time << " x " << vertex.position[0];
                EXPECT_NEAR(drawn.y, expected.y, kTolerance) << file << " time " << time << " x " << vertex.position[0];
            }
        }
        // Released here so the next file's Load does not overwrite a live shader; clearing the
        // pointer keeps TearDown from releasing it again.
        shader->Release();
        shader = nullptr;
    }
}

TEST_F(GrassShaders, TheRootStaysAndTheTipMovesMost)
{
    Load("GrassFogExp2.vsh");
    TWaves waves;
    // Equal amplitudes for every wave and both axes.
    waves.distortX = waves.distortY = {0.1f, 0.1f, 0.1f, 0.1f};
    // The three vertices share a position and a scale of 2 and differ only in v, giving weights 0,
    // 0.5 and 2.
    const TGrassVertex root{{0.1f, 0.1f, 0.5f}, 0, 1, 2};
    const TGrassVertex middle{{0.1f, 0.1f, 0.5f}, 0, 0.5f, 2};
    const TGrassVertex tip{{0.1f, 0.1f, 0.5f}, 0, 0, 2};
    std::vector<D3DXVECTOR2> before, after;
    // The same vertices are drawn at two times, and each one's movement between them is measured.
    SetConstants(waves, 0.5f, 0, 1e6f);
    for (const TGrassVertex* vertex : {&root, &middle, &tip})
        before.push_back(DrawPoint(*vertex));
    SetConstants(waves, 2.0f, 0, 1e6f);
    for (const TGrassVertex* vertex : {&root, &middle, &tip})
        after.push_back(DrawPoint(*vertex));
    std::vector<float> moved;
    for (size_t i = 0; i < 3; ++i) {
        const D3DXVECTOR2 step = after[i] - before[i];
        moved.push_back(D3DXVec2Length(&step));
    }
    // The root's weight is 0, so it must not move at all.
    EXPECT_LT(moved[0], 1e-4f);
    EXPECT_GT(moved[1], 2.0f / 32);
    // At one position the wave sum is the same for all three vertices, so movement scales with
    // weight; the tip's 2 is four times the middle's 0.5, and the test asks only for more than
    // twice.
    EXPECT_GT(moved[2], moved[1] * 2);
}

TEST_F(GrassShaders, BladesFadeOverTheLastThousandUnits)
{
    Load("GrassFogLinear.vsh");
    // The vertex is this far from the eye (world-view is the identity).
    const TGrassVertex vertex{{0.3f, 0.4f, 0.5f}, 0, 1, 1};
    // sqrt(0.3² + 0.4² + 0.5²) = sqrt(0.5), about 0.707.
    const float distance = std::sqrt(0.5f);
    struct Case {
        float maxDistance;
        uint32_t grey;
    };
    // maxDistance = distance + 1000 puts the vertex where fading starts (grey 255); + 500 is
    // halfway (about 128); = distance is fully faded; below distance must stay at 0.
    const Case cases[] = {{distance + 1000, 255}, {distance + 500, 128}, {distance, 0}, {distance - 10, 0}};
    for (const Case& item : cases) {
        SetConstants(TWaves{}, 0, 0, item.maxDistance);
        Set(22, {0, 1e9f, 1e-9f, 0});  // no fog
        uint32_t color = 0;
        DrawPoint(vertex, &color);
        // Only the lowest byte is compared, allowing 2 levels for rounding.
        EXPECT_NEAR(double(color & 0xFF), double(item.grey), 2.0) << item.maxDistance;
    }
}

TEST_F(GrassShaders, SquaredExponentialFogIsNoneWithoutDensity)
{
    Load("GrassFogExp2.vsh");
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Green fog, so a fully fogged white vertex reads as pure green.
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    const TGrassVertex vertex{{0.0f, 0.0f, 0.5f}, 0, 1, 1};
    // With density 0 the white vertex is drawn unchanged; with density 40 at depth 0.5 it is
    // wholly replaced by the fog colour.
    for (const auto& [density, color] : {std::pair{0.0f, 0xFFFFFFu}, std::pair{40.0f, 0x00FF00u}}) {
        SetConstants(TWaves{}, 0, density, 1e6f);
        uint32_t drawn = 0;
        DrawPoint(vertex, &drawn);
        EXPECT_EQ(drawn, color) << density;
    }
    // Turned back off before TearDown.
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

}  // namespace

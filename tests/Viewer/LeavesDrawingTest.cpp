// The leaves' vertex shaders drawn on the headless OpenGL device, one vertex at a time as a point, against
// the sway worked out on the CPU: four sine waves over the vertex position and the time, weighted by how far
// the vertex is from the foot of its card, and the fog the shader writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "Support/HeadlessDrawing.h"
#include "Support/PointProbe.h"
#include "Support/RecordingDeviceFixture.h"
#include "viewer/Leaves.h"

namespace {

constexpr UINT kSize = 64;

struct TLeafVertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
};

// The wave values of one test: amplitudes along x and y, phase gradients and speeds.
struct TWaves {
    D3DXVECTOR4 distortX{0.05f, 0.04f, 0.03f, 0.02f};
    D3DXVECTOR4 distortY{0.02f, 0.05f, 0.01f, 0.04f};
    D3DXVECTOR4 dirX{0.3f, -0.7f, 1.1f, 0.45f};
    D3DXVECTOR4 dirY{-0.25f, 0.6f, 0.15f, 0.9f};
    D3DXVECTOR4 speed{0.3f, 0.21f, 0.17f, 0.4f};
    float frequency = 1.5f;
};

float Dot(const float s[4], const D3DXVECTOR4& v)
{
    return s[0] * v.x + s[1] * v.y + s[2] * v.z + s[3] * v.w;
}

// Where the shader puts a vertex, in normalised device coordinates (the matrices are identities).
D3DXVECTOR2 SwayedPosition(const TLeafVertex& vertex, const TWaves& waves, float time)
{
    const float px = vertex.position[0] * waves.frequency;
    const float py = vertex.position[1] * waves.frequency;
    const float dirX[] = {waves.dirX.x, waves.dirX.y, waves.dirX.z, waves.dirX.w};
    const float dirY[] = {waves.dirY.x, waves.dirY.y, waves.dirY.z, waves.dirY.w};
    const float speed[] = {waves.speed.x, waves.speed.y, waves.speed.z, waves.speed.w};
    float s[4];
    for (int wave = 0; wave < 4; ++wave) {
        const float phase = dirX[wave] * px + dirY[wave] * py + time * speed[wave];
        const float a = ((phase - std::floor(phase)) * 1.07f - 0.5f) * 2 * std::numbers::pi_v<float>;
        const float a2 = a * a;
        s[wave] = a * (1 + a2 * (-0.16161616f + a2 * (0.0083333f + a2 * (-0.00019841f + a2 * 0.0000027557f))));
    }
    const float weight = (1 - vertex.uv0[1]) * (1 - vertex.uv0[1]);
    return {vertex.position[0] + Dot(s, waves.distortX) * weight, vertex.position[1] + Dot(s, waves.distortY) * weight};
}

class LeavesDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = TestSupport::InstallHeadlessDevice(direct3D, kSize, kSize);
        if (!device)
            GTEST_SKIP() << "no headless OpenGL";
    }
    void TearDown() override
    {
        TestSupport::UnbindAll(device);
        if (shader)
            shader->Release();
        if (declaration)
            declaration->Release();
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, direct3D);
    }

    void Load(const std::string& name)
    {
        shader = TestSupport::LoadVertexShaderFile(device, std::string(QUILLMERE_LEAVES_SHADER_DIR) + "/" + name);
        ASSERT_NE(shader, nullptr);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
            D3DDECL_END()};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    }
    void Set(UINT reg, const D3DXVECTOR4& value) { device->SetVertexShaderConstantF(reg, value, 1); }
    void SetConstants(const TWaves& waves, float time, float fogDensity)
    {
        using namespace LeavesRegisters;
        constexpr float pi = std::numbers::pi_v<float>;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        Set(kConstants, {0, 0.5f, 1, 2});
        Set(kTime, {time, 0, 0, 0});
        device->SetVertexShaderConstantF(kWorldViewProjection, identity, 4);
        device->SetVertexShaderConstantF(kWorldView, identity, 4);
        Set(kSine, {-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f});
        Set(kRange, {1.07f, 0, 0, 0});
        Set(kDistort, waves.distortX);
        Set(kDistort + 1, waves.distortY);
        Set(kDistort + 2, {0, 0, 0, 0});
        Set(kDirection, waves.dirX);
        Set(kDirection + 1, waves.dirY);
        Set(kSpeed, waves.speed);
        Set(kAngles, {4, pi / 2, pi, 2 * pi});
        Set(kFog, {0, 1, 1, fogDensity});
        Set(kFrequency, {waves.frequency, 0.01f, 0.001f, 0.0001f});
        Set(kAmbient, {1, 0, 0, 1});
        // Lit shaders: no wave in the colour, full brightness.
        Set(kLightingWaveScale, {0, 0, 0, 0});
        Set(kLightingScaleBias, {0, 1, 0, 0});
    }
    // Draws one vertex as a point on black and returns the centre of the pixels it lit, in device
    // coordinates, and the colour of its brightest pixel.
    D3DXVECTOR2 DrawPoint(const TLeafVertex& vertex, uint32_t* color = nullptr)
    {
        const TestSupport::SDrawnPoint point =
            TestSupport::DrawProbePoint(device, shader, declaration, &vertex, sizeof vertex, kSize);
        EXPECT_GT(point.pixels, 0) << "the point was not drawn";
        if (color)
            *color = point.color;
        return point.centre;
    }

    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
};

// One pixel of the 64-pixel target is 1/32 of device space; allow a pixel and a half.
constexpr float kTolerance = 1.5f / 32;

TEST_F(LeavesDrawing, TheShaderSwaysVerticesAsTheWavesSay)
{
    Load("LeavesNoLightingFogLinear.vsh");
    const TWaves waves;
    const TLeafVertex vertices[] = {{{0.1f, 0.2f, 0.5f}, {0, 0, 1}, {0, 0}, {0, 0}},
                                    {{-0.4f, 0.3f, 0.5f}, {0, 0, 1}, {0, 0.5f}, {0, 0}},
                                    {{0.35f, -0.45f, 0.5f}, {0, 0, 1}, {1, 0.2f}, {0, 0}}};
    for (float time : {0.0f, 1.3f, 4.7f}) {
        SetConstants(waves, time, 0);
        for (const TLeafVertex& vertex : vertices) {
            const D3DXVECTOR2 drawn = DrawPoint(vertex);
            const D3DXVECTOR2 expected = SwayedPosition(vertex, waves, time);
            EXPECT_NEAR(drawn.x, expected.x, kTolerance) << "time " << time << " x " << vertex.position[0];
            EXPECT_NEAR(drawn.y, expected.y, kTolerance) << "time " << time << " x " << vertex.position[0];
        }
    }
}

TEST_F(LeavesDrawing, TheFootOfACardStaysWhileItsTipMoves)
{
    Load("LeavesFogLinear.vsh");
    TWaves waves;
    waves.distortX = {0.2f, 0.2f, 0.2f, 0.2f};
    waves.distortY = {0.2f, 0.2f, 0.2f, 0.2f};
    const TLeafVertex foot{{0.1f, 0.1f, 0.5f}, {0, 0, 1}, {0, 1}, {0, 0}};
    const TLeafVertex tip{{0.1f, 0.1f, 0.5f}, {0, 0, 1}, {0, 0}, {0, 0}};
    SetConstants(waves, 0.5f, 0);
    const D3DXVECTOR2 footBefore = DrawPoint(foot), tipBefore = DrawPoint(tip);
    SetConstants(waves, 2.0f, 0);
    const D3DXVECTOR2 footAfter = DrawPoint(foot), tipAfter = DrawPoint(tip);
    EXPECT_NEAR(footBefore.x, footAfter.x, 1e-4f);
    EXPECT_NEAR(footBefore.y, footAfter.y, 1e-4f);
    const D3DXVECTOR2 moved = tipAfter - tipBefore;
    EXPECT_GT(D3DXVec2Length(&moved), 4.0f / 32) << "the tip of the card did not sway";
}

TEST_F(LeavesDrawing, SquaredExponentialFogFollowsTheDensity)
{
    Load("LeavesNoLightingFogExp2.vsh");
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    const TLeafVertex vertex{{0.0f, 0.0f, 0.5f}, {0, 0, 1}, {0, 1}, {0, 0}};
    struct Case {
        float density;
        uint32_t color;
    };
    // Without density the ambient red stands; a dense fog at half a unit away is all fog colour.
    for (const Case& item : {Case{0.0f, 0xFF0000u}, Case{40.0f, 0x00FF00u}}) {
        SetConstants(TWaves{}, 0, item.density);
        uint32_t color = 0;
        DrawPoint(vertex, &color);
        EXPECT_EQ(color & 0xFFFFFF, item.color) << item.density;
    }
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

}  // namespace

// Transformed vertices: lighting, fog, user clip planes, culling and generated texture coordinates, each
// checked against colours worked out from Direct3D's formulas.
#include "DeviceFixture.h"

namespace Platform::GL::Testing {
namespace {

struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

class VertexPipeline : public DeviceTest {
protected:
    // A quad over the whole target in clip space (identity transforms), clockwise on the screen.
    void DrawLitQuad(float nx, float ny, float nz, float z = 0.5f)
    {
        LitVertex quad[4] = {
            {-1, 1, z, nx, ny, nz}, {1, 1, z, nx, ny, nz}, {-1, -1, z, nx, ny, nz}, {1, -1, z, nx, ny, nz}};
        ASSERT_EQ(device->SetFVF(kLitFvf), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
    }
    void DrawColorQuad(float x0, float x1, D3DCOLOR color, bool clockwise = true, float z = 0.5f)
    {
        ColorVertex cw[4] = {{x0, 1, z, color}, {x1, 1, z, color}, {x0, -1, z, color}, {x1, -1, z, color}};
        ColorVertex ccw[4] = {{x0, 1, z, color}, {x0, -1, z, color}, {x1, 1, z, color}, {x1, -1, z, color}};
        ASSERT_EQ(device->SetFVF(kColorFvf), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, clockwise ? cw : ccw, sizeof(ColorVertex)), D3D_OK);
    }
    void SelectDiffuse()
    {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }
};

TEST_F(VertexPipeline, DirectionalLightWithAmbientAndMaterialColours)
{
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Ambient = {0.2f, 0.4f, 0.6f, 1.0f};
    material.Emissive = {0.1f, 0.0f, 0.0f, 0.0f};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.8f, 0.5f, 1.0f};
    light.Ambient = {0.1f, 0.2f, 0.3f, 1.0f};
    light.Direction = {0.0f, -0.6f, 0.8f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0x00404040);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The normal faces the viewer (-z); the light comes from above and behind it: N.L = 0.8.
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    double global = 0x40 / 255.0, nDotL = 0.8;
    double r = 0.2 * (global + 0.1) + 0.5 * 1.0 * nDotL + 0.1;
    double g = 0.4 * (global + 0.2) + 0.25 * 0.8 * nDotL;
    double b = 0.6 * (global + 0.3) + 1.0 * 0.5 * nDotL;
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(r), To8(g), To8(b), 1));
}

TEST_F(VertexPipeline, PointLightAttenuatesWithDistanceAndStopsAtItsRange)
{
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.9f, 0.6f, 0.3f, 1.0f};
    light.Position = {0.0f, 0.0f, -1.5f};
    light.Range = 10.0f;
    light.Attenuation1 = 0.5f;
    device->SetLight(2, &light);
    device->LightEnable(2, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Every corner is sqrt(6) from the light: attenuation 1 / (0.5 d), N.L = 2 / d.
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    double d = std::sqrt(6.0), factor = (1.0 / (0.5 * d)) * (2.0 / d);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.9 * factor), To8(0.6 * factor), To8(0.3 * factor), 1));

    light.Range = 2.0f;
    device->SetLight(2, &light);
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 0, 0, 0));
}

TEST_F(VertexPipeline, Exp2VertexFogAtAKnownDistance)
{
    SelectDiffuse();
    // View space puts the quad 2 units away; an orthographic projection keeps it inside 0..1 depth.
    D3DMATRIX view = Identity();
    view._43 = 2.0f;
    D3DMATRIX projection = Identity();
    projection._33 = 0.1f;
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
    device->SetRenderState(D3DRS_FOGDENSITY, Platform::FloatBits(0.5f));
    device->SetRenderState(D3DRS_FOGCOLOR, 0x000000FF);
    DrawColorQuad(-1, 1, 0xFFFFFFFF, true, 0.0f);
    double f = std::exp(-(2.0 * 0.5) * (2.0 * 0.5));
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(f), To8(f), 255, 1));
}

TEST_F(VertexPipeline, LinearTableFogReadsDepthUnderAnOrthographicProjection)
{
    SelectDiffuse();
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGSTART, Platform::FloatBits(0.25f));
    device->SetRenderState(D3DRS_FOGEND, Platform::FloatBits(1.25f));
    device->SetRenderState(D3DRS_FOGCOLOR, 0x00000000);
    DrawColorQuad(-1, 1, 0xFFFFFFFF, true, 0.5f);
    auto pixels = ReadTarget();
    // f = (end - z) / (end - start) = 0.75 at depth 0.5.
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.75), To8(0.75), To8(0.75), 1));
}

TEST_F(VertexPipeline, ClipPlaneZeroCutsTheQuadAtItsPlane)
{
    SelectDiffuse();
    float plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // keeps x >= 0 in world space
    device->SetClipPlane(0, plane);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    DrawColorQuad(-1, 1, 0xFF00FF00);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 31, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 255, 0, 0));
    EXPECT_THAT(Pixel(pixels, 63, 32), IsColor(0, 255, 0, 0));
}

TEST_F(VertexPipeline, CullModesFollowScreenWinding)
{
    SelectDiffuse();
    struct Case {
        DWORD cull;
        bool clockwise;
        bool visible;
    };
    const Case cases[] = {{D3DCULL_CCW, true, true},
                          {D3DCULL_CCW, false, false},
                          {D3DCULL_CW, true, false},
                          {D3DCULL_CW, false, true},
                          {D3DCULL_NONE, false, true}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        DrawColorQuad(-1, 1, 0xFFFFFFFF, c.clockwise);
        auto pixels = ReadTarget();
        EXPECT_EQ(Unpack(Pixel(pixels, 32, 32)).r, c.visible ? 255 : 0) << c.cull << " " << c.clockwise;
    }
}

TEST_F(VertexPipeline, DepthTestAndDepthBiasDecideWhichSurfaceShows)
{
    SelectDiffuse();
    DrawColorQuad(-1, 1, 0xFFFF0000, true, 0.5f);
    DrawColorQuad(-1, 1, 0xFF00FF00, true, 0.6f);  // behind: hidden
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(255, 0, 0, 0));
    device->SetRenderState(D3DRS_DEPTHBIAS, Platform::FloatBits(-0.2f));  // pulls the far quad in front
    DrawColorQuad(-1, 1, 0xFF00FF00, true, 0.6f);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 255, 0, 0));
}

TEST_F(VertexPipeline, StencilMarksAnAreaThatALaterDrawIsLimitedTo)
{
    SelectDiffuse();
    // Mark the left half with stencil 1 without colour, then draw everywhere where the stencil equals 1.
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    DrawColorQuad(-1, 0, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    DrawColorQuad(-1, 1, 0xFF00FFFF);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 16, 32), IsColor(0, 255, 255, 0));
    EXPECT_THAT(Pixel(pixels, 48, 32), IsColor(0, 0, 0, 0));
}

TEST_F(VertexPipeline, CubeMapReadThroughTheCameraSpaceReflectionVector)
{
    Ref<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.out(), nullptr), D3D_OK);
    const D3DCOLOR faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        *static_cast<D3DCOLOR*>(locked.pBits) = faces[face];
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    device->SetTexture(0, cube.get());
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    // With the eye along +z, R = E - 2 (N.E) N: a normal facing the viewer reflects to -z, one turned
    // 45 degrees towards +x reflects to +x.
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 255, 255, 0));
    DrawLitQuad(0.70710678f, 0.0f, -0.70710678f);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(255, 0, 0, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(VertexPipeline, TextureTransformTranslatesTwoDimensionalCoordinatesThroughTheThirdRow)
{
    // 2x1 texture: left black, right white. A translation by half in u lands on the right texel for the
    // left half of the quad; Direct3D pads (u, v) with 1 so the translation sits in _31.
    auto texture = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3DMATRIX shift = Identity();
    shift._31 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &shift);
    struct TexVertex {
        float x, y, z;
        float u, v;
    } quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 4, 32), IsColor(255, 255, 255, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(VertexPipeline, VertexBlendMixesTwoWorldMatricesByTheVertexWeight)
{
    SelectDiffuse();
    // One weight of 0.25 for WORLD and the remaining 0.75 for WORLD1, which moves x by +1: the quad's
    // left edge moves from -1 to -0.25 in clip space, pixel 24 of 64.
    struct Vertex {
        float x, y, z, weight;
        D3DCOLOR color;
    } quad[4] = {{-1, 1, 0.5f, 0.25f, 0xFFFFFFFF},
                 {1, 1, 0.5f, 0.25f, 0xFFFFFFFF},
                 {-1, -1, 0.5f, 0.25f, 0xFFFFFFFF},
                 {1, -1, 0.5f, 0.25f, 0xFFFFFFFF}};
    D3DMATRIX shifted = Identity();
    shifted._41 = 1.0f;
    device->SetTransform(D3DTS_WORLD1, &shifted);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    device->SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 23, 32), IsColor(0, 0, 0, 0));
    EXPECT_THAT(Pixel(pixels, 25, 32), IsColor(255, 255, 255, 0));
}

TEST_F(VertexPipeline, ColorVertexTakesTheDiffuseMaterialFromTheVertex)
{
    // A directional light straight onto the surface (N.L = 1), white light: the lit colour is the
    // diffuse material, here the vertex colour; with COLORVERTEX off it is the material's own.
    D3DMATERIAL9 material{};
    material.Diffuse = {0.0f, 0.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    struct Vertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR color;
    } quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFC08000},
                 {1, 1, 0.5f, 0, 0, -1, 0xFFC08000},
                 {-1, -1, 0.5f, 0, 0, -1, 0xFFC08000},
                 {1, -1, 0.5f, 0, 0, -1, 0xFFC08000}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0xC0, 0x80, 0, 1));
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 0, 255, 1));
}

TEST_F(VertexPipeline, ProjectedCoordinatesAreDividedByTheirLastComponent)
{
    // 2x2 texture; coordinates (1.5, 0.5, 2) with COUNT3 | PROJECTED read (0.75, 0.25): the top-right texel.
    auto texture = MakeTexture(2, 2, {0xFF000000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000});
    device->SetTexture(0, texture.get());
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    struct Vertex {
        float x, y, z, s, t, q;
    } quad[4] = {{-1, 1, 0.5f, 1.5f, 0.5f, 2.0f},
                 {1, 1, 0.5f, 1.5f, 0.5f, 2.0f},
                 {-1, -1, 0.5f, 1.5f, 0.5f, 2.0f},
                 {1, -1, 0.5f, 1.5f, 0.5f, 2.0f}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 255, 0, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(VertexPipeline, CameraSpaceNormalFeedsTheTextureCoordinates)
{
    // The view-space normal (1, 0, 0) becomes (u, v) = (1, 0) through COUNT2 with clamping: the right texel.
    auto texture = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, texture.get());
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    DrawLitQuad(1.0f, 0.0f, 0.0f);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(255, 255, 255, 0));
    DrawLitQuad(-1.0f, 0.0f, 0.0f);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 0, 0, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(VertexPipeline, SpotLightConeAndSpecularHighlight)
{
    // A spot light straight ahead of the surface, its cone wide enough for the whole quad: full diffuse
    // inside theta. With the light and the (non-local) viewer both along -z, N.H = 1 and the specular term
    // is the material's specular colour whatever the power.
    D3DMATERIAL9 material{};
    material.Diffuse = {0.25f, 0.25f, 0.25f, 1.0f};
    material.Specular = {0.5f, 0.25f, 0.0f, 1.0f};
    material.Power = 8.0f;
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    auto pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.75), To8(0.5), To8(0.25), 1));

    // The spot: 4 units in front, pointing at the surface; theta 90, phi 120 degrees. The quad's centre is
    // inside theta (full light); a corner at (1,1) is at 19.5 degrees off axis, still inside.
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    light.Type = D3DLIGHT_SPOT;
    light.Position = {0.0f, 0.0f, -3.5f};
    light.Range = 100.0f;
    light.Attenuation0 = 1.0f;
    light.Theta = 3.14159265f / 2.0f;
    light.Phi = 3.14159265f * 2.0f / 3.0f;
    light.Falloff = 1.0f;
    device->SetLight(0, &light);
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    pixels = ReadTarget();
    // N.L at the corners is 4 / sqrt(18) and is interpolated across the quad; the centre sees that value.
    double nDotL = 4.0 / std::sqrt(18.0);
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(To8(0.25 * nDotL), To8(0.25 * nDotL), To8(0.25 * nDotL), 1));
    // Narrowing phi below the corners' angle leaves them (and so the whole quad) dark.
    light.Theta = 0.1f;
    light.Phi = 0.2f;
    device->SetLight(0, &light);
    DrawLitQuad(0.0f, 0.0f, -1.0f);
    pixels = ReadTarget();
    EXPECT_THAT(Pixel(pixels, 32, 32), IsColor(0, 0, 0, 0));
}

// A declaration released by the program lives while it is bound; replacing it (or resetting the device)
// frees it, and the next draw must not look at its layout any more.
TEST_F(VertexPipeline, DrawsAfterTheOnlyReferenceToADeclarationGoes)
{
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    const ColorVertex quad[4] = {
        {-1, 1, 0.5f, 0xFF336699}, {1, 1, 0.5f, 0xFF336699}, {-1, -1, 0.5f, 0xFF336699}, {1, -1, 0.5f, 0xFF336699}};
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (int round = 0; round < 2; ++round) {
        Ref<IDirect3DVertexDeclaration9> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
        ASSERT_EQ(device->SetVertexDeclaration(declaration.get()), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
    }
    ASSERT_EQ(device->SetFVF(kColorFvf), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
    EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(0x33, 0x66, 0x99, 0));
}

// Colours leave the vertex stage within 0..1, as Direct3D's rasteriser receives them: float vertex colours
// of 2 and -1, passed on by stage 0 and halved by stage 1, give half and nothing.
TEST_F(VertexPipeline, FloatVertexColoursReachTheStagesWithinTheUnitRange)
{
    struct FloatColorVertex {
        float x, y, z;
        float r, g, b, a;
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    const FloatColorVertex quad[4] = {{-1, 1, 0.5f, 2, -1, 0.5f, 1},
                                      {1, 1, 0.5f, 2, -1, 0.5f, 1},
                                      {-1, -1, 0.5f, 2, -1, 0.5f, 1},
                                      {1, -1, 0.5f, 2, -1, 0.5f, 1}};
    SelectDiffuse();
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, declaration.out()), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration.get()), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    EXPECT_THAT(Pixel(ReadTarget(), 32, 32), IsColor(0x80, 0, 0x40, 1));
}

}  // namespace
}  // namespace Platform::GL::Testing

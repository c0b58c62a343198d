/*
 * Checks how GrassController and its layers draw through the fixture's recording device. It covers
 * which shader file each fog mode and shadow setting picks, the vertex shader constants of a
 * frame, and when shaders are made again. It also covers the fixed-function path, one draw per
 * visible sub-area, the order of layers, and frustum culling with boxes grown by scale and wind.
 * The last checks are restored states, a failed declaration and the projected-shadow passes.
 * GrassRendering loads the shader texts into storage, enables the first sample on the first
 * surface and aims its own camera at the meadow; most tests then call Render and inspect the
 * recorded calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "GrassFixture.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Camera.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Support/CachedStates.h"
#include "Support/Files.h"
#include "Support/LogWatch.h"

namespace {

class GrassRendering : public GrassTest::GrassFixture {
protected:
    void SetUp() override
    {
        GrassFixture::SetUp();
        // All six shader files, three fog modes each with and without shadows, are copied from the
        // shader directory into storage, where the controller reads them.
        for (int fog : {0, 1, 2})
            for (bool shadows : {false, true}) {
                const std::string name = GrassShaderFile(fog, shadows);
                storage.files[name] = TestSupport::ReadFile(std::string(QUILLMERE_GRASS_SHADER_DIR) + "/" + name);
            }
        LoadPack(GrassTest::GrassPack());
        // These are the quality-0 values: 60 × 60 cells, 2 × 2 sub-areas and a total scale of 100.
        EnableFirstPair();
        camera.SetFarPlane(100000);
        // The eye sits south of the meadow and above it, looking towards its middle at ground
        // height.
        Look({300, -400, 200}, {300, 300, -50});
        scene->SetCurrentCamera(&camera);
    }
    void TearDown() override
    {
        // The scene's current camera is the fixture's member, so it is unset before the base
        // tear-down runs.
        if (scene)
            scene->SetCurrentCamera(nullptr);
        GrassFixture::TearDown();
    }
    void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        camera.SetPosition(eye);
        // A camera without a parent takes its world position from here.
        camera.UpdateWorldTransform(ViewerTest::Identity());
        camera.SetTargetPoint(target);
        // Apply hands the camera's matrices to the device.
        camera.Apply(device);
    }
    D3DXVECTOR4 Constant(UINT reg)
    {
        D3DXVECTOR4 value;
        // Reads one four-float register back from the recording device. Constants4 reads four
        // registers in a row as a matrix.
        device->GetVertexShaderConstantF(reg, value, 1);
        return value;
    }
    D3DXMATRIX Constants4(UINT reg)
    {
        D3DXMATRIX value;
        device->GetVertexShaderConstantF(reg, value, 4);
        return value;
    }
    // The draws of a frame seen from `eye` towards `target`.
    size_t DrawsSeen(GrassController& grass, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        Look(eye, target);
        device->ClearCalls();
        grass.Render();
        // Calls are cleared first, so the count covers this frame only.
        return device->CountCalls("DrawIndexedPrimitive");
    }
    // Culling on, every copy of the first sample `scale` times the sample's size, and the wind's weights;
    // the controller made from them over a newly loaded pack (a controller takes the grass objects out of
    // the scene it is made for).
    GrassController& CullCopiesOfScale(float scale, const D3DXVECTOR3& bend = {0, 0, 0})
    {
        // The old controller goes first, and the camera is unset while the pack is replaced, then
        // set on the new scene.
        controller.reset();
        scene->SetCurrentCamera(nullptr);
        LoadPack(GrassTest::GrassPack());
        scene->SetCurrentCamera(&camera);
        tuning.GetValueRef("Grass.UseFrustumCulling") = 1;
        const std::string layer = "Grass.Generation.Quality0.Grass_Surface01_01";
        // The tuning's total scale is in hundredths: 100 × scale. A zero delta gives every copy
        // exactly that scale.
        tuning.GetValueRef(layer + ".TotalScale") = 100 * scale;
        tuning.GetValueRef(layer + ".MaxScaleDelta") = 0;
        tuning.GetValueRef("Grass.WaveDistort.X") = bend.x;
        tuning.GetValueRef("Grass.WaveDistort.Y") = bend.y;
        tuning.GetValueRef("Grass.WaveDistort.Z") = bend.z;
        return MakeController(0);
    }
    static void ExpectNear(const D3DXVECTOR4& actual, const D3DXVECTOR4& expected, const char* label)
    {
        // The tolerance is relative, 1e-4 of the expected value, but never below 1e-4.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-4f * std::max(1.0f, std::abs(expected[i]))) << label << " " << i;
    }

    Camera camera{"GrassCamera"};
};

TEST_F(GrassRendering, TheShaderFileFollowsTheFogMode)
{
    // Mode 1 picks the exponential file and 2 the squared one. Any other value, negative ones too,
    // picks the linear file. Shadows add the ProjShadows prefix.
    const std::pair<int, const char*> cases[] = {{1, "GrassFogExp.vsh"},    {2, "GrassFogExp2.vsh"},
                                                 {0, "GrassFogLinear.vsh"}, {3, "GrassFogLinear.vsh"},
                                                 {7, "GrassFogLinear.vsh"}, {-1, "GrassFogLinear.vsh"}};
    for (const auto& [mode, file] : cases)
        EXPECT_EQ(GrassShaderFile(mode, false), file) << mode;
    EXPECT_EQ(GrassShaderFile(2, true), "GrassProjShadowsFogExp2.vsh");
    EXPECT_EQ(GrassShaderFile(3, true), "GrassProjShadowsFogLinear.vsh");
}

TEST_F(GrassRendering, EveryShaderTextAssembles)
{
    TestSupport::LogWatch log;
    for (int fog : {0, 1, 2})
        for (bool shadows : {false, true}) {
            // Each created shader is released at once, since only its creation is checked.
            IDirect3DVertexShader9* shader = CreateVertexShaderFromFile(GrassShaderFile(fog, shadows));
            ASSERT_NE(shader, nullptr) << GrassShaderFile(fog, shadows) << log.PlainText();
            shader->Release();
        }
    // A missing file gives null and the generation error line naming that file.
    EXPECT_EQ(CreateVertexShaderFromFile("Missing.vsh"), nullptr);
    EXPECT_NE(log.PlainText().find("Error while generating grass. Failed to open file with shader \"Missing.vsh\". \n"),
              std::string::npos);
}

TEST_F(GrassRendering, TheConstantsDescribeTheLayerTheFogAndTheFrame)
{
    // A draw distance of 5000 feeds c37.
    tuning.GetValueRef("Grass.MaxDrawDistance") = 5000;
    GrassController& grass = MakeController(0);
    GrassFogParams fog;
    fog.color = D3DCOLOR_ARGB(255, 51, 102, 255);
    // Mode 3 is linear. Start 100, end 600 and density 0.25 feed c22 and c28.
    fog.mode = 3;
    fog.density = 0.25f;
    fog.linearStart = 100;
    fog.linearEnd = 600;
    grass.SetFog(fog);
    grass.Render();

    const GrassLayer& layer = *grass.GetLayer(0);
    const D3DXMATRIX& world = layer.GetParams().surface->GetWorldMatrix();
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    const D3DXMATRIX worldView = world * *states->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX worldViewProjection = worldView * *states->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX expected;
    // Matrices reach the shader transposed: world × view × projection in c4–c7, and world × view
    // in c23–c26.
    D3DXMatrixTranspose(&expected, &worldViewProjection);
    const D3DXMATRIX uploaded = Constants4(4);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(uploaded[i], expected[i], 1e-3f * std::max(1.0f, std::abs(expected[i]))) << i;
    D3DXMatrixTranspose(&expected, &worldView);
    const D3DXMATRIX uploadedWorldView = Constants4(23);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(uploadedWorldView[i], expected[i], 1e-3f * std::max(1.0f, std::abs(expected[i]))) << i;

    const RegularNet& net = layer.GetWalkableSurface()->GetNet();
    const D3DXVECTOR3 position = layer.GetParams().surface->GetWorldPosition();
    ExpectNear(Constant(0), {0, 0.5f, 1, 2}, "c0");
    EXPECT_GE(Constant(1).x, 0.0f);
    EXPECT_EQ(Constant(8).x, -0.16161616f);
    ExpectNear(Constant(10), {1.07f, 0, 0, 0}, "c10");
    // c20 holds the inverse grid sizes and the walkable surface's top height above the surface
    // object, plus 1. c21 holds the grid's far corner relative to the object.
    ExpectNear(Constant(20),
               {1 / net.GetSizeX(), 1 / net.GetSizeY(), layer.GetWalkableSurface()->GetMaxHeight() - position.z + 1, 0},
               "c20");
    ExpectNear(Constant(21), {net.GetMaxX() - position.x, net.GetMaxY() - position.y, 0, 0}, "c21");
    // c22 is the fog start, end, 1 / (600 − 100) and density.
    ExpectNear(Constant(22), {100, 600, 1.0f / 500, 0.25f}, "c22");
    ExpectNear(Constant(28), {0.999f, 600, 1.0f / 500, 1}, "c28");
    // This is the fog colour, with 51 and 102 out of 255 giving 0.2 and 0.4.
    ExpectNear(Constant(30), {0.2f, 0.4f, 1, 1}, "c30");
    // Derived from 5000: 4000 is 0.8 of it, and 0.001 is 1 / (5000 − 4000).
    ExpectNear(Constant(37), {4000, 0.001f, 5000, 5000}, "c37");
    ExpectNear(Constant(38), {0.25f, 0.25f, 0.25f, 0.25f}, "c38");
    ExpectNear(Constant(14), {-0.004f, 0.001f, 0.005f, 0.008f}, "c14");
    // The pointer starts non-null, so reading back null shows that no pixel shader is bound.
    IDirect3DPixelShader9* pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    device->GetPixelShader(&pixelShader);
    EXPECT_EQ(pixelShader, nullptr);
}

TEST_F(GrassRendering, TheShadersStayWhileTheFogModeStaysAndAreReloadedWhenItChanges)
{
    GrassController& grass = MakeController(0);
    GrassFogParams fog;
    fog.mode = 2;
    grass.SetFog(fog);
    grass.Render();
    IDirect3DVertexShader9* first = grass.GetVertexShader();
    ASSERT_NE(first, nullptr);
    // A second frame with the same mode makes no shader. A new mode makes one only at the next
    // Render, not at SetFog.
    const size_t created = device->CountCalls("CreateVertexShader");
    grass.SetFog(fog);
    grass.Render();
    EXPECT_EQ(grass.GetVertexShader(), first);
    EXPECT_EQ(device->CountCalls("CreateVertexShader"), created);
    fog.mode = 1;
    grass.SetFog(fog);
    EXPECT_EQ(device->CountCalls("CreateVertexShader"), created);
    grass.Render();
    EXPECT_EQ(device->CountCalls("CreateVertexShader"), created + 1);
}

TEST_F(GrassRendering, LoadingAShaderTakesTheFogModesFileInPlaceOfTheOneHeld)
{
    GrassController& grass = MakeController(0);
    GrassFogParams fog;
    fog.mode = 1;
    grass.SetFog(fog);
    grass.LoadVertexShader();
    grass.LoadProjShadowsVertexShader();
    ASSERT_NE(grass.GetVertexShader(), nullptr);
    ASSERT_NE(grass.GetProjShadowsVertexShader(), nullptr);
    // Loading again lets go of the shaders held: the fixture finds nothing left on the device.
    const size_t created = device->CountCalls("CreateVertexShader");
    grass.LoadVertexShader();
    grass.LoadProjShadowsVertexShader();
    // Both loads create anew, two more creations.
    EXPECT_EQ(device->CountCalls("CreateVertexShader"), created + 2);
    for (bool shadows : {false, true}) {
        const std::string file = GrassShaderFile(fog.mode, shadows);
        // Removing the file makes the next load fail, log the file's name and leave that shader
        // null.
        storage.files.erase(file);
        TestSupport::LogWatch log;
        if (shadows)
            grass.LoadProjShadowsVertexShader();
        else
            grass.LoadVertexShader();
        EXPECT_NE(log.PlainText().find("shader \"" + file + "\""), std::string::npos) << file;
        EXPECT_EQ(shadows ? grass.GetProjShadowsVertexShader() : grass.GetVertexShader(), nullptr) << file;
    }
}

TEST_F(GrassRendering, WithoutVertexShadersTheFixedPathDrawsEveryFrameSilently)
{
    // A shader version of 0 sends drawing down the fixed-function path. No shader is made, the
    // vertex format is set once per frame and each of the four sub-areas is drawn.
    device->MutableCaps().VertexShaderVersion = D3DVS_VERSION(0, 0);
    GrassController& grass = MakeController(0);
    TestSupport::LogWatch log;
    for (int frame = 0; frame < 2; ++frame) {
        device->ClearCalls();
        grass.Render();
        EXPECT_EQ(device->CountCalls("CreateVertexShader"), 0u);
        EXPECT_EQ(device->CountCalls("SetFVF"), 1u);
        EXPECT_EQ(device->LastCall("SetFVF")->Arg(0), DWORD(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)));
        EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 4u);
    }
    // Two frames on that path write nothing to the log.
    EXPECT_EQ(log.PlainText(), "");
}

TEST_F(GrassRendering, EachVisibleSubAreaIsOneDrawFromItsOwnInstances)
{
    // Off to one side, so that no two sub-areas are equally far.
    Look({-100, -400, 200}, {300, 300, -50});
    GrassController& grass = MakeController(0);
    grass.Render();
    GrassLayer& layer = *grass.GetLayer(0);
    const auto& areas = layer.GetSubAreas();
    ASSERT_EQ(areas.size(), 4u);
    // Just short of the third sub-area: it and every farther one are skipped, the others drawn.
    std::vector<float> distances;
    for (const auto& area : areas)
        distances.push_back(area->distance);
    // Only sub-areas strictly nearer than the limit are drawn, so the third, at exactly the limit,
    // is skipped along with any farther one.
    const float limit = areas[2]->distance;
    layer.SetMaxDrawDistance(limit);
    device->ClearCalls();
    grass.Render();

    const std::vector<Platform::SRecordedCall> draws = device->CallsTo("DrawIndexedPrimitive");
    // Draw starts count 16-bit indices, so the buffer's byte offset is halved. A sub-area's start
    // comes after the indices of every copy before it in the list.
    const UINT blockStart = layer.GetIndexBuffer()->GetOffset() / 2;
    std::vector<UINT> expectedStarts;
    int first = 0;
    for (const auto& area : areas) {
        if (area->distance < limit)
            expectedStarts.push_back(blockStart + UINT(layer.GetIndicesPerInstance() * first));
        first += area->instanceCount;
    }
    ASSERT_EQ(draws.size(), expectedStarts.size());
    // The layer's count of drawn sub-areas matches the draws recorded.
    EXPECT_EQ(layer.GetRenderedSubAreaCount(), int(expectedStarts.size()));
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].Arg(0), uint64_t(D3DPT_TRIANGLELIST));
        // Each draw spans the layer's whole vertex range; only the start index picks the sub-area.
        EXPECT_EQ(draws[i].Arg(3), uint64_t(layer.GetVertexCount()));
        EXPECT_EQ(draws[i].Arg(4), expectedStarts[i]) << i;
    }
    // The index and vertex buffers are bound once for the frame, not once per draw.
    EXPECT_EQ(device->CountCalls("SetIndices"), 1u);
    EXPECT_EQ(device->CountCalls("SetStreamSource"), 1u);
}

TEST_F(GrassRendering, ASkippedSubAreaAnywhereInTheListLeavesTheNextTheirOwnInstances)
{
    GrassController& grass = MakeController(0);
    GrassLayer& layer = *grass.GetLayer(0);
    const auto& areas = layer.GetSubAreas();
    ASSERT_EQ(areas.size(), 4u);
    const UINT blockStart = layer.GetIndexBuffer()->GetOffset() / 2;
    // From beyond each corner of the meadow the sub-area across it is the farthest: each place in the list
    // is skipped once, those in the middle among them.
    std::vector<size_t> skipped;
    for (const auto& [x, y] : {std::pair{-300.0f, -300.0f}, {900.0f, -300.0f}, {-300.0f, 900.0f}, {900.0f, 900.0f}}) {
        Look({x, y, 200}, {300, 300, -50});
        // The limit is lifted before measuring, because the previous corner's limit is still set.
        layer.SetMaxDrawDistance(FLT_MAX);
        grass.Render();
        size_t farthest = 0;
        for (size_t i = 1; i < areas.size(); ++i)
            farthest = areas[i]->distance > areas[farthest]->distance ? i : farthest;
        // A limit at the farthest distance drops just that sub-area, which may sit anywhere in the
        // list.
        layer.SetMaxDrawDistance(areas[farthest]->distance);
        device->ClearCalls();
        grass.Render();

        std::vector<UINT> starts, expected;
        for (const Platform::SRecordedCall& draw : device->CallsTo("DrawIndexedPrimitive"))
            starts.push_back(UINT(draw.Arg(4)));
        int first = 0;
        for (size_t i = 0; i < areas.size(); ++i) {
            if (i != farthest)
                expected.push_back(blockStart + UINT(layer.GetIndicesPerInstance() * first));
            first += areas[i]->instanceCount;
        }
        EXPECT_EQ(starts, expected) << "skipping sub-area " << farthest;
        skipped.push_back(farthest);
    }
    std::sort(skipped.begin(), skipped.end());
    // Each of the four corners made a different sub-area the farthest.
    EXPECT_EQ(skipped, (std::vector<size_t>{0, 1, 2, 3}));
}

TEST_F(GrassRendering, LayersOnSurfacesApartAreDrawnFarthestFirst)
{
    ScenePack::Scene pack = GrassTest::GrassPack();
    // Surface 2 starts 3000 units along x and gets its own white map and its own sample setting.
    GrassTest::AddSurface(pack, true, 2, 3000);
    storage.files["Grass_Surface02_01.jpg"] = GrassTest::UniformHeightMap(255);
    scene->SetCurrentCamera(nullptr);
    LoadPack(pack);
    scene->SetCurrentCamera(&camera);
    tuning.GetValueRef("Grass.Generation.Grass_Surface02.Grass_Sample01") = 1;
    tuning.GetValueRef("Grass.MaxDrawDistance") = 100000;
    GrassController& grass = MakeController(0);
    ASSERT_EQ(grass.GetLayerCount(), 2);
    const UINT near = grass.FindLayer("Grass_Surface01")->GetVertexBuffer()->GetOffset();
    const UINT far = grass.FindLayer("Grass_Surface02")->GetVertexBuffer()->GetOffset();
    // Each layer binds its vertices once, before its draws: the order of the bindings is the order of the
    // layers. Seen from the first meadow, then from the second.
    for (const auto& [x, order] : {std::pair{300.0f, std::vector<UINT>{far, near}}, {3300.0f, {near, far}}}) {
        Look({x, -400, 200}, {x, 300, -50});
        device->ClearCalls();
        grass.Render();
        std::vector<UINT> bound;
        for (const Platform::SRecordedCall& call : device->CallsTo("SetStreamSource"))
            bound.push_back(UINT(call.Arg(2)));
        EXPECT_EQ(bound, order) << "eye over x " << x;
    }
}

TEST_F(GrassRendering, LayersAreDrawnFarthestFirst)
{
    tuning.GetValueRef("Grass.Generation.Grass_Surface01.Grass_Sample02") = 1;
    GrassController& grass = MakeController(0);
    ASSERT_EQ(grass.GetLayerCount(), 2);
    // Same surface, same distance: the order stays; a nearer one moves behind.
    grass.Render();
    // After every frame the layer list is ordered by distance, farthest first, whichever side the
    // eye is on.
    EXPECT_GE(grass.GetLayer(0)->GetDistance(), grass.GetLayer(1)->GetDistance());
    for (const D3DXVECTOR3& eye : {D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(5000, 5000, 100)}) {
        Look(eye, {300, 300, -50});
        grass.Render();
        EXPECT_GE(grass.GetLayer(0)->GetDistance(), grass.GetLayer(1)->GetDistance());
    }
}

TEST_F(GrassRendering, CullingDropsWhatIsOutOfViewAndWithoutItTheFlagsStay)
{
    GrassController& grass = MakeController(0);
    GrassLayer& layer = *grass.GetLayer(0);
    // Looking away from the meadow.
    Look({300, -400, 200}, {300, -2000, 200});
    layer.SetUseFrustumCulling(true);
    device->ClearCalls();
    grass.Render();
    // With culling on and the meadow behind the camera, the layer is out of view and nothing is
    // drawn.
    EXPECT_FALSE(layer.IsInView());
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 0u);

    Look({300, -400, 200}, {300, 300, -50});
    grass.Render();
    EXPECT_TRUE(layer.IsInView());
    EXPECT_GT(device->CountCalls("DrawIndexedPrimitive"), 0u);

    Look({300, -400, 200}, {300, -2000, 200});
    // With culling off every sub-area is drawn, and the flags keep the values from the last culled
    // frame.
    layer.SetUseFrustumCulling(false);
    std::vector<bool> before;
    for (const auto& area : layer.GetSubAreas())
        before.push_back(area->inView);
    device->ClearCalls();
    grass.Render();
    // All four sub-areas are drawn although the meadow is behind the camera.
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 4u);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(layer.GetSubAreas()[i]->inView, before[i]) << i;

    // The layer's test runs by itself too, culling on or off.
    layer.UpdateVisibility();
    EXPECT_FALSE(layer.IsInView());
    Look({300, -400, 200}, {300, 300, -50});
    layer.UpdateVisibility();
    EXPECT_TRUE(layer.IsInView());
}

// The meadow's roots lie at height -50 and its blades are 10 tall. Seen from its middle at height 0,
// looking up, nothing is in view but what rises above the near plane, 10 units up.
const D3DXVECTOR3 kUnderTheSky(300, 300, 0);
const D3DXVECTOR3 kSky(300, 301, 1000);

TEST_F(GrassRendering, CullingKeepsBladesThatReachIntoTheViewFromBoxesOutsideIt)
{
    struct Case {
        const char* name;
        float scale;
        D3DXVECTOR3 bend;
        size_t draws;
    };
    // Grown ten times, the blades reach height 50; bent by the wind, up to the weights' sum higher.
    const Case cases[] = {
        {"short, still", 1, {0, 0, 0}, 0}, {"tall, still", 10, {0, 0, 0}, 4}, {"short, bent up", 1, {0, 0, 30}, 4}};
    // Each case rebuilds the controller over a fresh pack with its scale and wind, then looks up
    // from kUnderTheSky.
    for (const Case& item : cases) {
        GrassController& grass = CullCopiesOfScale(item.scale, item.bend);
        EXPECT_EQ(DrawsSeen(grass, kUnderTheSky, kSky), item.draws) << item.name;
        // The layer counts as in view exactly when something is drawn.
        EXPECT_EQ(grass.GetLayer(0)->IsInView(), item.draws > 0) << item.name;
    }
}

TEST_F(GrassRendering, CullingDropsSubAreasWhollyOutsideTheView)
{
    GrassController& grass = CullCopiesOfScale(1);
    GrassLayer& layer = *grass.GetLayer(0);
    ASSERT_EQ(layer.GetSubAreas().size(), 4u);
    // Looking down on the middle of the first quarter from close above: the other three are out of view.
    ASSERT_EQ(DrawsSeen(grass, {150, 150, 0}, {150, 151, -1000}), 1u);
    // The single draw begins at the start of the index block, where the first sub-area's run lies.
    EXPECT_EQ(device->LastCall("DrawIndexedPrimitive")->Arg(4), layer.GetIndexBuffer()->GetOffset() / 2);
    std::vector<bool> inView;
    for (const auto& area : layer.GetSubAreas())
        inView.push_back(area->inView);
    // The first quarter, with x and y below 300, is the first sub-area.
    EXPECT_EQ(inView, (std::vector<bool>{true, false, false, false}));

    // Blades a tenth of the sample's size, seen from under the ground: all of them lie behind the near
    // plane, though the sample's own height would have reached past it.
    EXPECT_EQ(DrawsSeen(CullCopiesOfScale(0.1f), {300, 300, -58}, {300, 301, 1000}), 0u);
}

TEST_F(GrassRendering, TheBoxesFollowTheWindsWeightsWhileRunning)
{
    struct Case {
        const char* path;
        D3DXVECTOR3 eye, target;
        size_t bentDraws;
    };
    // Looking up from the middle: every sub-area reaches up. Looking away from the meadow's low-x edge,
    // 30 units beyond it: the two sub-areas along that edge reach back past the camera.
    const Case cases[] = {{"Grass.WaveDistort.Z", kUnderTheSky, kSky, 4},
                          {"Grass.WaveDistort.X", {-30, 300, -45}, {-1000, 301, -45}, 2}};
    // One controller serves every case, so the weights change while it runs.
    GrassController& grass = CullCopiesOfScale(1);
    for (const Case& item : cases) {
        // The weight goes 0, then 30, then 0 again: the boxes grow with the weight and shrink back
        // when it returns.
        for (const auto& [weight, draws] : {std::pair{0.0f, size_t{0}}, {30.0f, item.bentDraws}, {0.0f, size_t{0}}}) {
            tuning.GetValueRef(item.path) = weight;
            // The value is set and then announced through ChangeValue, which the running
            // controller follows.
            tuning.ChangeValue(item.path, weight);
            EXPECT_EQ(DrawsSeen(grass, item.eye, item.target), draws) << item.path << " " << weight;
        }
    }
}

TEST_F(GrassRendering, TheCachedStatesAreAsTheyWereAfterTheDraw)
{
    GrassController& grass = MakeController(0);
    for (bool blending : {false, true}) {
        grass.GetLayer(0)->SetUseAlphaBlending(blending);
        // The cached states must come back from a frame unchanged, with blending both off and on.
        const std::vector<DWORD> before = TestSupport::CachedStateValues();
        device->ClearCalls();
        grass.Render();
        EXPECT_GT(device->CountCalls("DrawIndexedPrimitive"), 0u);
        EXPECT_EQ(TestSupport::CachedStateValues(), before) << blending;
    }
}

TEST_F(GrassRendering, AMissingDeclarationLeavesTheLayerUndrawnAndIsTriedAgain)
{
    GrassController& grass = MakeController(0);
    // Only the first declaration creation fails. That frame draws nothing and logs the error with
    // its code.
    device->FailOnce("CreateVertexDeclaration", E_OUTOFMEMORY);
    TestSupport::LogWatch log;
    grass.Render();
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 0u);
    EXPECT_NE(log.PlainText().find("FAILED to create grass vertex declaration: E_OUTOFMEMORY\n"), std::string::npos)
        << log.PlainText();
    // The next frame creates the declaration again and draws all four. Calls were not cleared, so
    // the count covers both frames.
    grass.Render();
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 4u);
}

TEST_F(GrassRendering, AShadowTextureSwitchesToTheShadowShaderInOneOrTwoPasses)
{
    GrassController& grass = MakeController(0);
    GrassLayer& layer = *grass.GetLayer(0);
    tuning.GetValueRef("Grass.UseProjectionShadows") = 1;
    tuning.ChangeValue("Grass.UseProjectionShadows", 1);
    // Without a texture the flag alone keeps the plain path.
    device->ClearCalls();
    grass.Render();
    // The flag without a texture gives one shader, the plain one, and four draws.
    EXPECT_EQ(device->CountCalls("CreateVertexShader"), 1u);
    EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), 4u);

    IDirect3DTexture9* shadow = nullptr;
    ASSERT_EQ(
        device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shadow, nullptr),
        D3D_OK);
    layer.SetProjectionShadowTexture(shadow);
    D3DXMATRIX shadowMatrix;
    D3DXMatrixTranslation(&shadowMatrix, 0.5f, 0.25f, 0);
    layer.SetShadowTextureMatrix(shadowMatrix);
    D3DXMATRIX uploaded;
    // The shadow matrix reaches c27 transposed.
    D3DXMatrixTranspose(&uploaded, &shadowMatrix);
    struct Case {
        bool doublePass;
        size_t draws;
    };
    for (const Case& item : {Case{false, 4}, Case{true, 8}}) {
        layer.SetUseDoublePassRendering(item.doublePass);
        const std::vector<DWORD> before = TestSupport::CachedStateValues();
        device->ClearCalls();
        grass.Render();
        // One pass draws each sub-area once and two passes draw it twice. Either way the states
        // return unchanged and the shadow shader stays bound.
        EXPECT_EQ(device->CountCalls("DrawIndexedPrimitive"), item.draws) << item.doublePass;
        EXPECT_EQ(TestSupport::CachedStateValues(), before) << item.doublePass;
        EXPECT_EQ(Constants4(27), uploaded) << item.doublePass;
        IDirect3DVertexShader9* bound = nullptr;
        device->GetVertexShader(&bound);
        EXPECT_EQ(bound, grass.GetProjShadowsVertexShader()) << item.doublePass;
        // GetVertexShader adds a reference, which is dropped here.
        if (bound)
            bound->Release();
    }
    // Everything is unbound before the texture is given up.
    TestSupport::UnbindAll(device);
    layer.SetProjectionShadowTexture(nullptr);
    shadow->Release();
}

// The first of two shadow passes and the plain shader set-up as steps of their own; the second fog record
// reaches the shader beside the first.
TEST_F(GrassRendering, TheFirstPassAndTheShaderSetUpStandAloneAndTheSecondFogIsUploaded)
{
    GrassController& grass = MakeController(0);
    GrassLayer& layer = *grass.GetLayer(0);
    GrassFogParams second;
    second.color = D3DCOLOR_ARGB(255, 255, 0, 51);
    second.linearStart = 10;
    second.linearEnd = 30;
    // The secondary fog colour 255, 0, 51 becomes 1, 0, 0.2 in c31. Its range in c29 holds the
    // end, 30, and 1 / (30 − 10) = 0.05.
    grass.SetSecondaryFog(second);
    EXPECT_EQ(grass.GetSecondaryFog().color, second.color);
    grass.Render();
    ExpectNear(Constant(31), D3DXVECTOR4(1, 0, 0.2f, 1), "secondary fog colour");
    ExpectNear(Constant(29), D3DXVECTOR4(0.999f, 30, 0.05f, 0), "secondary fog range");

    // Returns the bound shader's pointer after dropping the reference GetVertexShader adds; the
    // pointer is only compared.
    const auto boundShader = [this] {
        IDirect3DVertexShader9* bound = nullptr;
        device->GetVertexShader(&bound);
        if (bound)
            bound->Release();
        return bound;
    };
    device->SetVertexShader(nullptr);
    // c0 is overwritten so that SetShader can be seen to upload it again.
    device->SetVertexShaderConstantF(0, D3DXVECTOR4(9, 9, 9, 9), 1);
    layer.SetShader(grass.GetVertexShader(), grass.GetVertexDeclaration());
    EXPECT_EQ(boundShader(), grass.GetVertexShader());
    EXPECT_EQ(Constant(0), D3DXVECTOR4(0, 0.5f, 1, 2));

    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // The pass's states are read between a push and a pop, and the pop puts the earlier states
    // back.
    states->PushStates();
    device->SetVertexShader(nullptr);
    layer.BeginFirstPass();
    EXPECT_EQ(boundShader(), grass.GetVertexShader());
    // The first pass binds the plain shader, draws both faces and blends by source alpha.
    EXPECT_EQ(states->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(states->GetRenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(states->GetTextureStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
    states->PopStates();
    TestSupport::UnbindAll(device);
}

}  // namespace

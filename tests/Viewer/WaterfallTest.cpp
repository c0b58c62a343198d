/*
 * Tests for CWaterfall: Init must log each missing scene object, and must set nothing up when
 * Waterfall01 is absent. When the scene is complete, it builds a colour target and a depth target
 * sized to the back buffer and binds them into the waterfall and foam materials. RenderTargets
 * must rebind the new textures after a device loss, and must not retry targets the device failed
 * to create. Each test loads a scene, calls Init once and only then renders or inspects the
 * getters.
 */
#include "viewer/Waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Effects/Material.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Model/GeomObject.h"
#include "Support/LogWatch.h"
#include "Utils/TuningControl/TuningControl.h"
#include "ViewerFixture.h"

namespace {

using TestSupport::LogWatch;
using ViewerTest::AddTriangleObject;

// Keeps only the messages that begin with "FAILED to find" (rfind at position 0 is a prefix test),
// in the order they were logged.
std::vector<std::string> MissingObjectLines(const LogWatch& log)
{
    std::vector<std::string> lines;
    for (const std::string& message : log.Messages())
        if (message.rfind("FAILED to find", 0) == 0)
            lines.push_back(message);
    return lines;
}

// Each test gets its own CWaterfall and the TuningControl that Init reads.
class WaterfallTest : public ViewerTest::ViewerFixture {
protected:
    void TearDown() override
    {
        // The waterfall is destroyed before ViewerFixture::TearDown, so it never outlives the
        // scene and device it was given in Init.
        waterfall.reset();
        ViewerFixture::TearDown();
    }

    // Each object gets a material named after it plus "Material"; the check on
    // "Waterfall01Material" relies on this.
    Scene& SceneWith(std::initializer_list<const char*> names)
    {
        ScenePack::Scene pack;
        for (const char* name : names)
            AddTriangleObject(pack, name, std::string(name) + "Material");
        return LoadPack(pack);
    }

    D3DSURFACE_DESC TextureDesc(CRenderToTexture& target)
    {
        // Describes mip level 0, the full-size level of the target's texture.
        D3DSURFACE_DESC desc{};
        target.GetTexture()->GetLevelDesc(0, &desc);
        return desc;
    }

    TuningControl tuning;
    std::unique_ptr<CWaterfall> waterfall = std::make_unique<CWaterfall>();
};

TEST_F(WaterfallTest, EachMissingObjectIsLogged)
{
    // Each case pairs the objects present with the exact lines expected. With no Waterfall01, only
    // its own line appears and no foam lookup is reported. The two foam objects report in two
    // different wordings, and a complete scene logs nothing.
    const std::vector<std::pair<std::vector<const char*>, std::vector<std::string>>> cases = {
        {{}, {"FAILED to find Waterfall01 object."}},
        {{"Waterfall01"},
         {"FAILED to find waterfall foam object: WaterfallFoam01.", "FAILED to find WaterfallFoam02 object."}},
        {{"Waterfall01", "WaterfallFoam01"}, {"FAILED to find WaterfallFoam02 object."}},
        {{"Waterfall01", "WaterfallFoam01", "WaterfallFoam02"}, {}},
    };
    for (const auto& [names, expected] : cases) {
        ScenePack::Scene pack;
        for (const char* name : names)
            AddTriangleObject(pack, name);
        Scene& scene = LoadPack(pack);
        CWaterfall subject;
        // Made after LoadPack, so only this case's Init messages are compared.
        LogWatch log;
        subject.Init(scene, device, nullptr, nullptr, tuning);
        // The object count labels which case failed.
        EXPECT_EQ(MissingObjectLines(log), expected) << names.size() << " objects";
    }
}

TEST_F(WaterfallTest, WithoutTheWaterfallNothingIsSetUp)
{
    // Foam and a wall are present but the waterfall is not, so the targets, wall list and foam
    // material must all stay empty.
    Scene& scene = SceneWith({"WaterfallFoam01", "Stonewall01"});
    waterfall->Init(scene, device, nullptr, nullptr, tuning);
    EXPECT_FALSE(waterfall->GetColorTarget().IsValid());
    EXPECT_FALSE(waterfall->GetDepthTarget().IsValid());
    EXPECT_TRUE(waterfall->GetDepthObjects().empty());
    EXPECT_EQ(waterfall->GetFoamMaterial(), nullptr);
}

TEST_F(WaterfallTest, TheTargetsHaveTheirSizesAndFormatsAndFeedTheMaterials)
{
    // Only Stonewall01 and Stone_wall02 are expected as depth objects, in that order; the other
    // two wall-like names must be left out.
    Scene& scene = SceneWith({"Waterfall01", "WaterfallFoam01", "WaterfallFoam02", "Stonewall01", "Stone_wall02",
                              "Stonewall01b", "Stone_wall03"});
    waterfall->Init(scene, device, nullptr, nullptr, tuning);

    D3DSURFACE_DESC back{};
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->GetRenderTarget(0, &backBuffer)));
    backBuffer->GetDesc(&back);
    backBuffer->Release();
    const D3DSURFACE_DESC color = TextureDesc(waterfall->GetColorTarget());
    const D3DSURFACE_DESC depth = TextureDesc(waterfall->GetDepthTarget());
    // As large as the tuned size, but no side longer than the back buffer's, which the picture shows them on.
    const UINT width = std::min(CWaterfall::kTargetSize, back.Width);
    const UINT height = std::min(CWaterfall::kTargetSize, back.Height);
    // Guarantees the back buffer is shorter than kTargetSize, so the std::min above really clamps
    // and the test covers clamping.
    ASSERT_LT(height, CWaterfall::kTargetSize);
    EXPECT_EQ(std::vector<UINT>({color.Width, color.Height, depth.Width, depth.Height}),
              std::vector<UINT>({width, height, width, height}));
    EXPECT_EQ(color.Format, back.Format);
    // The depth target holds a single 16-bit float channel, while the colour target copies the
    // back buffer's format.
    EXPECT_EQ(depth.Format, D3DFMT_R16F);

    std::vector<std::string> walls;
    for (GeomObject* wall : waterfall->GetDepthObjects())
        walls.push_back(wall->GetName());
    EXPECT_EQ(walls, (std::vector<std::string>{"Stonewall01", "Stone_wall02"}));

    Material* material = waterfall->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Waterfall01Material");
    for (MapId used : {kMapProjection, kMapEnvironment, kMapEnvironmentAlpha, kMapBump})
        EXPECT_TRUE(material->IsMapUsed(used)) << used;
    for (MapId unused : {kMapDiffuse, kMapDiffuseAlpha})
        EXPECT_FALSE(material->IsMapUsed(unused)) << unused;
    // The colour target feeds the waterfall's projection map; the depth target feeds both its
    // environment-alpha map and the foam material's projection map.
    EXPECT_EQ(material->GetProjectionMap()->GetTextures()[0], waterfall->GetColorTarget().GetTexture());
    EXPECT_EQ(material->GetEnvironmentAlphaMap()->GetTextures()[0], waterfall->GetDepthTarget().GetTexture());
    ASSERT_NE(waterfall->GetFoamMaterial(), nullptr);
    EXPECT_EQ(waterfall->GetFoamMaterial()->GetProjectionMap()->GetTextures()[0],
              waterfall->GetDepthTarget().GetTexture());
}

TEST_F(WaterfallTest, AfterADeviceResetTheNextFrameBindsTheNewTextures)
{
    Scene& scene = SceneWith({"Waterfall01", "WaterfallFoam01", "WaterfallFoam02", "Stonewall01"});
    waterfall->Init(scene, device, nullptr, nullptr, tuning);
    // A first frame before the loss, so the rebinding below starts from already-bound textures.
    waterfall->RenderTargets(SceneView());
    // The old textures stay alive here, so that the new ones cannot take their addresses.
    IDirect3DTexture9* oldColor = waterfall->GetColorTarget().GetTexture();
    IDirect3DTexture9* oldDepth = waterfall->GetDepthTarget().GetTexture();
    oldColor->AddRef();
    oldDepth->AddRef();
    // Only the two targets lose their device objects; the next RenderTargets call must notice and
    // recreate them.
    waterfall->GetColorTarget().OnLostDevice();
    waterfall->GetDepthTarget().OnLostDevice();

    waterfall->RenderTargets(SceneView());
    IDirect3DTexture9* color = waterfall->GetColorTarget().GetTexture();
    IDirect3DTexture9* depth = waterfall->GetDepthTarget().GetTexture();
    EXPECT_NE(color, oldColor);
    EXPECT_NE(depth, oldDepth);
    Material* material = waterfall->GetMaterial();
    Map* foam = waterfall->GetFoamMaterial()->GetProjectionMap();
    for (auto [map, texture] : {std::pair<Map*, IDirect3DTexture9*>{material->GetProjectionMap(), color},
                                {material->GetEnvironmentAlphaMap(), depth},
                                {foam, depth}}) {
        // Exactly one texture per map, so the new texture must replace the old one rather than sit
        // beside it.
        ASSERT_EQ(map->GetTextureCount(), 1u);
        EXPECT_EQ(map->GetTextures()[0], texture);
    }
    // Drops the extra references taken above, which kept the old textures alive.
    oldColor->Release();
    oldDepth->Release();
}

TEST_F(WaterfallTest, ATargetTheDeviceCannotMakeIsNotTriedAgainEveryFrame)
{
    Scene& scene = SceneWith({"Waterfall01", "WaterfallFoam01", "WaterfallFoam02", "Stonewall01"});
    // Every CreateTexture call fails from here on, so Init cannot make either target.
    device->FailAlways("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    waterfall->Init(scene, device, nullptr, nullptr, tuning);
    EXPECT_FALSE(waterfall->GetColorTarget().IsValid());
    EXPECT_FALSE(waterfall->GetDepthTarget().IsValid());
    // Clears the record so the count below covers only the three frames.
    device->ClearCalls();
    LogWatch log;
    for (int frame = 0; frame < 3; ++frame)
        waterfall->RenderTargets(SceneView());
    EXPECT_EQ(device->CountCalls("CreateTexture"), 0u);
    // A failed target must neither be retried nor logged again on each frame.
    EXPECT_EQ(log.Text(), "");
    // Stops the failure so it cannot reach teardown.
    device->StopFailing("CreateTexture");
}

}  // namespace

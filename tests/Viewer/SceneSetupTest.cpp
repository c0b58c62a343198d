/*
 * Tests the SceneSetup helpers in two groups. The first group checks pure tables: a graphics
 * quality level maps to feature switches, and an adapter's vendor, pixel shader version and memory
 * map to display defaults. The second group uses the ViewerFixture to store scene packs by name
 * and load them as Scenes. It then checks loading-step totals, skybox loading, foliage blend
 * overrides and the hiding of sun rays.
 */
#include "viewer/SceneSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Effects/Material.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Support/LogWatch.h"
#include "ViewerFixture.h"

namespace {

using TestSupport::LogWatch;
using ViewerTest::AddTriangleObject;
using ViewerTest::Identity;

TEST(QualitySwitches, FollowTheGraphicsQuality)
{
    struct Case {
        int quality;
        bool leaves, highResolutionSky, sunRays, fullSizeTextures;
    };
    // Levels 0 and 1 turn everything off. Level 2 turns on leaves, sun rays and full-size
    // textures. Level 3 adds the high-resolution sky, and level 4 matches level 3.
    const Case cases[] = {{0, false, false, false, false},
                          {1, false, false, false, false},
                          {2, true, false, true, true},
                          {3, true, true, true, true},
                          {4, true, true, true, true}};
    for (const Case& c : cases) {
        const SceneSetup::TQualitySwitches switches = SceneSetup::QualitySwitchesFor(c.quality);
        EXPECT_EQ(switches.leaves, c.leaves) << c.quality;
        EXPECT_EQ(switches.highResolutionSky, c.highResolutionSky) << c.quality;
        EXPECT_EQ(switches.sunRays, c.sunRays) << c.quality;
        EXPECT_EQ(switches.fullSizeTextures, c.fullSizeTextures) << c.quality;
    }
}

TEST(DisplayDefaults, FollowTheAdapter)
{
    struct Case {
        DWORD vendor, shader, memory;
        int quality;
        bool desktop;
        int width, format;
    };
    // Only the row with shader version 1.1 and 8 memory gets R5G6B5, quality 0 and an 800 width.
    // The same vendor with shader 2.0 and 128 memory also gets 800 wide, but keeps X8R8G8B8.
    const Case cases[] = {
        {0x10DE, D3DPS_VERSION(2, 0), 512, 4, true, 1024, D3DFMT_X8R8G8B8},
        {0x1002, D3DPS_VERSION(2, 0), 200, 3, true, 1024, D3DFMT_X8R8G8B8},
        {0x1002, D3DPS_VERSION(1, 4), 64, 1, false, 1024, D3DFMT_X8R8G8B8},
        {0x8086, D3DPS_VERSION(2, 0), 128, 1, false, 800, D3DFMT_X8R8G8B8},
        {0x8086, D3DPS_VERSION(3, 0), 100, 2, false, 1024, D3DFMT_X8R8G8B8},
        {0x8086, D3DPS_VERSION(1, 1), 8, 0, false, 800, D3DFMT_R5G6B5},
        // Memory the driver does not tell is not taken for tiny memory.
        {0x8086, D3DPS_VERSION(3, 0), 0, 1, false, 1024, D3DFMT_X8R8G8B8},
        {0, D3DPS_VERSION(3, 0), 4095, 4, true, 1024, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        const SceneSetup::TDisplayDefaults defaults = SceneSetup::DisplayDefaultsFor(c.vendor, c.shader, c.memory);
        const std::string which =
            std::to_string(c.vendor) + "/" + std::to_string(c.shader) + "/" + std::to_string(c.memory);
        EXPECT_EQ(defaults.graphicsQuality, c.quality) << which;
        EXPECT_EQ(defaults.useDesktopResolution, c.desktop) << which;
        EXPECT_EQ(defaults.width, c.width) << which;
        // Height has no column of its own; it follows from the width, 1024 giving 768 and 800
        // giving 600.
        EXPECT_EQ(defaults.height, c.width == 1024 ? 768 : 600) << which;
        EXPECT_EQ(defaults.format, c.format) << which;
    }
}

class SceneSetupTest : public ViewerTest::ViewerFixture {
protected:
    // Each sky pack's box has a mesh of its own material, to tell them apart.
    void StoreSkyPacks()
    {
        // Each box mesh's material is named after its pack, so the test can tell which pack the
        // box came from.
        for (const char* name : {SceneSetup::kLargeSkyPack, SceneSetup::kSmallSkyPack}) {
            ScenePack::Scene pack;
            AddTriangleObject(pack, SceneSetup::kSkyBox, name);
            Store(name, pack);
        }
    }
};

TEST_F(SceneSetupTest, TheSoundsAddTheirStepsToTheLoadingTotal)
{
    ScenePack::Scene main;
    for (const char* name : {"Rock", "Tree", "Pond"})
        AddTriangleObject(main, name);
    Store(SceneSetup::kMainPack, main);
    StoreSkyPacks();
    // The two parses differ only in the sound flag, so their difference is the steps the sounds
    // add.
    const int withSounds = SceneSetup::ParseScenePacks(LoadScene(), LoadScene(), true);
    const int without = SceneSetup::ParseScenePacks(LoadScene(), LoadScene(), false);
    EXPECT_GT(without, 0);
    EXPECT_EQ(withSounds - without, 166);
}

TEST_F(SceneSetupTest, TheSkyBoxLoadsWholeAtTheChosenSizeAndIsNeitherCulledNorWrittenToDepth)
{
    StoreSkyPacks();
    // A modifier that changes no sizes; it only lets the test check that LoadSkybox leaves the
    // registered modifier in place.
    struct Probe : Map::CTextureSizeModifier {
        void ModifyTextureSize(const std::string&, UINT&, UINT&) override {}
    } modifier;
    DiffuseMap::SetMipLevels(5);
    for (const bool large : {false, true}) {
        // The modifier is registered again on each pass, so the small and large passes start from
        // the same global texture settings.
        Map::SetTextureSizeModifier(&modifier);
        Scene& sky = LoadScene();
        LogWatch log;
        SceneSetup::LoadSkybox(sky, large, nullptr, &modifier);
        const std::string pack = large ? "Skybox2048.sss" : "Skybox1024.sss";
        // The last log line names the pack: Skybox2048.sss when large, Skybox1024.sss otherwise.
        EXPECT_EQ(log.Messages().back(), "Loading " + pack);
        GeomObject* box = sky.FindGeomObject("Skybox01");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetMeshes().back()->GetMaterial()->GetName(), pack);
        // A zWriteEnable override of 0 keeps the sky box out of the depth buffer.
        EXPECT_EQ(box->GetOverrides().zWriteEnable, 0);
        for (Mesh* mesh : box->GetMeshes())
            EXPECT_FALSE(mesh->IsCullingEnabled());
        EXPECT_EQ(DiffuseMap::GetMipLevels(), 5u);
        EXPECT_EQ(Map::GetTextureSizeModifier(), &modifier);
    }
    // Clears the global texture settings so that later tests do not inherit them.
    Map::SetTextureSizeModifier(nullptr);
    DiffuseMap::SetMipLevels(0);
}

TEST_F(SceneSetupTest, FoliageIsMatchedByWholeNamesOfGeometryObjects)
{
    ScenePack::Scene pack;
    // Bush01x only starts with a foliage-like name, and the camera Bush01 is not a geometry
    // object, so neither may be matched.
    for (const char* name : {"Bush01x", "Fern01", "Pinea01_needle02", "Rock"})
        AddTriangleObject(pack, name);
    ScenePackWriter::AddCamera(&pack, "Bush01", Identity(), Identity());
    Scene& scene = LoadPack(pack);
    SceneSetup::DisableFoliageBlending(scene);
    for (const char* name : {"Fern01", "Pinea01_needle02"}) {
        const RenderStateOverrides& overrides = scene.FindGeomObject(name)->GetOverrides();
        // Foliage gets alpha blending forced off through an override, not merely left unset.
        EXPECT_TRUE(overrides.alphaBlendOverride) << name;
        EXPECT_FALSE(overrides.alphaBlend) << name;
    }
    for (const char* name : {"Bush01x", "Rock"})
        EXPECT_FALSE(scene.FindGeomObject(name)->GetOverrides().alphaBlendOverride) << name;
    EXPECT_NE(scene.FindCamera("Bush01"), nullptr);
}

TEST_F(SceneSetupTest, HiddenSunRaysLeaveTheRenderQueueWithTheirChildren)
{
    ScenePack::Scene pack;
    AddTriangleObject(pack, "bb_Ray01");
    // Glow01 is a child of bb_Ray01, so hiding the ray must also hide Glow01.
    AddTriangleObject(pack, "Glow01", "Stone", "bb_Ray01");
    AddTriangleObject(pack, "bb_Ray02");
    // The name contains bb_Ray but does not start with it, and the object stays visible.
    AddTriangleObject(pack, "Rock_bb_Ray");
    Scene& scene = LoadPack(pack);
    const int queued = scene.GetRenderQueue().GetCount();
    SceneSetup::HideSunRays(scene);
    for (const char* name : {"bb_Ray01", "Glow01", "bb_Ray02"})
        EXPECT_FALSE(scene.FindGeomObject(name)->IsVisible()) << name;
    EXPECT_TRUE(scene.FindGeomObject("Rock_bb_Ray")->IsVisible());
    EXPECT_EQ(scene.GetRenderQueue().GetCount(), queued - 2);
}

}  // namespace

/*
 * Tests how a grass controller, made from a loaded scene pack and a tuning tree, grows one layer
 * per enabled surface and sample pair at a given quality level, and takes the grass objects out of
 * the scene. Each test writes tuning values first, then loads the pack, then calls MakeController,
 * because generation reads the tree when the layers are made. A value written only through
 * GetValueRef reaches existing layers through Change, RecreateLayers or UpdateWaveParameters.
 * Separate tests cover the walkable surface cache, quality interpolation, the debug overlay and
 * reading fog values into a record.
 */
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GrassFixture.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Support/LogWatch.h"
#include "Utils/Random.h"

namespace {

using GrassTest::GrassFixture;

// Counts overlapping matches as separate hits, because the search resumes one character after each
// hit rather than after the whole match: "aa" occurs twice in "aaa".
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Writes a tuning value and tells its bindings, as the tuning panel does.
void Change(TuningControl& tuning, const std::string& path, float value)
{
    tuning.GetValueRef(path) = value;
    // Without this notification the layers keep their old value until RecreateLayers or
    // UpdateWaveParameters, as the later tests rely on.
    tuning.ChangeValue(path, value);
}

int InstancesOf(const GrassLayer& layer)
{
    // Integer division, so a partly filled last instance would not count.
    return layer.GetVertexCount() / layer.GetVerticesPerInstance();
}

TEST_F(GrassFixture, BuiltInTuningMakesFiveLayersAndTakesTheGrassObjectsOutOfTheScene)
{
    LoadBuiltInTuning();
    Scene& loaded = LoadPack(GrassTest::GrassPack());
    GeomObject* surface = loaded.FindGeomObject("Grass_Surface01");
    ASSERT_NE(surface, nullptr);
    // Grows the layers at quality level 2 from the built-in tuning.
    GrassController& grass = MakeController(2);

    ASSERT_EQ(grass.GetLayerCount(), 5);
    for (int k = 0; k < 5; ++k) {
        const GrassLayer* layer = grass.GetLayer(k);
        EXPECT_EQ(layer->GetParams().sample->GetName(), "Grass_Sample0" + std::to_string(k + 1));
        // No pair has a height map of its own: all fall back to the first sample's.
        EXPECT_EQ(layer->GetParams().heightMapFile, "Grass_Surface01_01.jpg");
        EXPECT_EQ(layer->GetSubAreas().size(), 4u);
        // Layers on the same surface object share one walkable surface rather than each building
        // its own.
        EXPECT_EQ(layer->GetWalkableSurface(), grass.GetLayer(0)->GetWalkableSurface());
        // With 60 by 60 cells, 3600 instances means one per cell at this quality.
        EXPECT_EQ(InstancesOf(*layer), 3600);
        // The values of the tuning file, not the defaults.
        EXPECT_FLOAT_EQ(layer->GetWaveDirX().x, -0.0040000002f);
        EXPECT_FLOAT_EQ(layer->GetWaveDirX().w, 0.0080000004f);
        EXPECT_FLOAT_EQ(layer->GetMaxDrawDistance(), 209997.0f);
        EXPECT_EQ(layer->GetAmbient(), D3DXVECTOR4(0.25f, 0.25f, 0.25f, 0.25f));
        EXPECT_TRUE(layer->GetUseFrustumCulling());
        EXPECT_FALSE(layer->GetUseAlphaBlending());
    }
    // An index past either end gives null rather than failing.
    EXPECT_EQ(grass.GetLayer(5), nullptr);
    EXPECT_EQ(grass.GetLayer(-1), nullptr);
    EXPECT_EQ(grass.FindLayer("Grass_Surface01"), grass.GetLayer(0));
    // The lookup is case-sensitive.
    EXPECT_EQ(grass.FindLayer("grass_surface01"), nullptr);
    // The surface object is gone from the scene but is still alive, so it can be queried here, and
    // it is hidden.
    EXPECT_EQ(loaded.FindGeomObject("Grass_Surface01"), nullptr);
    EXPECT_FALSE(surface->IsVisible());
    // All eight samples leave the scene, including those that grow no layer at this quality.
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(loaded.FindGeomObject("Grass_Sample0" + std::to_string(k)), nullptr) << k;
}

TEST_F(GrassFixture, BuiltInTuningAtMaximalQualityGrowsEveryLayerAndAboveItMakesNone)
{
    LoadBuiltInTuning();
    LoadPack(GrassTest::GrassPack());
    TestSupport::LogWatch log;
    GrassController& grass = MakeController(4);
    // No layer failed to grow at the highest defined level.
    EXPECT_EQ(Count(log.PlainText(), "Error while generating grass."), 0);
    ASSERT_EQ(grass.GetLayerCount(), 5);
    EXPECT_EQ(grass.GetLayer(4)->GetParams().sample->GetName(), "Grass_Sample05");
    // 60 x 0.0999999270 x 60 truncated.
    EXPECT_EQ(InstancesOf(*grass.GetLayer(4)), 359);
    // Three per cell at this level, against one at level 2.
    EXPECT_EQ(InstancesOf(*grass.GetLayer(1)), 3 * 3600);
    EXPECT_EQ(InstancesOf(*grass.GetLayer(2)), 3600);

    TestSupport::LogWatch quiet;
    // Level 5 is above every level the tuning defines, so no pair grows, and the log shows this is
    // not treated as an error.
    grass.RecreateLayers(5);
    EXPECT_EQ(grass.GetLayerCount(), 0);
    EXPECT_EQ(quiet.PlainText(), "");
}

TEST_F(GrassFixture, ALayerWithoutGrassIsDroppedWithItsLogLine)
{
    LoadBuiltInTuning();
    // Written before the pack is loaded and the controller made, so generation sees the zero.
    tuning.GetValueRef("Grass.Generation.Quality4.Grass_Surface01_03.GrassPerCell") = 0;
    LoadPack(GrassTest::GrassPack());
    TestSupport::LogWatch log;
    GrassController& grass = MakeController(4);
    // Exactly one error line, so the other four pairs grew normally.
    EXPECT_EQ(Count(log.PlainText(), "Error while generating grass. Grasses per cell must be > 0. \n"), 1);
    ASSERT_EQ(grass.GetLayerCount(), 4);
    // The later layers move down one index, so index 2 now holds the fourth sample's layer.
    EXPECT_EQ(grass.GetLayer(2)->GetParams().sample->GetName(), "Grass_Sample04");
}

TEST_F(GrassFixture, WithoutGrassValuesNothingGrowsAndTheDefaultsHold)
{
    LoadPack(GrassTest::GrassPack());
    TestSupport::LogWatch log;
    GrassController& grass = MakeController(2);
    // Without tuning values no pair is enabled, so nothing grows and nothing is logged.
    EXPECT_EQ(grass.GetLayerCount(), 0);
    EXPECT_EQ(log.PlainText(), "");
    // The controller writes its defaults into the tree, so these paths read back nonzero values.
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Grass.MaxDrawDistance"), 1000.0f);
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Grass.WaveDirY.W"), -0.002f);
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Ambient.Grass.G"), 0.25f);

    EnableFirstPair();
    // Soft grass at quality 0 shows up as alpha blending on the layer.
    tuning.GetValueRef("Grass.Generation.Quality0.Grass_Surface01_01.UseSoftGrass") = 1;
    grass.RecreateLayers(0);
    ASSERT_EQ(grass.GetLayerCount(), 1);
    EXPECT_TRUE(grass.GetLayer(0)->GetUseAlphaBlending());
    EXPECT_FLOAT_EQ(grass.GetLayer(0)->GetMaxDrawDistance(), 1000.0f);
    // The default distortion is all ones.
    EXPECT_EQ(grass.GetLayer(0)->GetWaveDistortX(), D3DXVECTOR4(1, 1, 1, 1));
}

TEST_F(GrassFixture, RecreatedLayersCarryValuesChangedSinceConstruction)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    GrassController& grass = MakeController(0);
    ASSERT_EQ(grass.GetLayerCount(), 1);
    Change(tuning, "Grass.UseFrustumCulling", 1);
    // Change notifies the bindings, so the existing layer picks the value up at once.
    EXPECT_TRUE(grass.GetLayer(0)->GetUseFrustumCulling());
    // Written behind the bindings' back: only the re-creation's notification can bring it.
    tuning.GetValueRef("Grass.WaveSpeed.Z") = 0.75f;
    tuning.GetValueRef("Ambient.Grass.B") = 0.5f;

    grass.RecreateLayers(0);
    ASSERT_EQ(grass.GetLayerCount(), 1);
    const GrassLayer& layer = *grass.GetLayer(0);
    EXPECT_TRUE(layer.GetUseFrustumCulling());
    EXPECT_FLOAT_EQ(layer.GetWaveSpeed().z, 0.75f);
    // Setting only B moved the fourth component as well: both read 0.5, while R and G keep the
    // 0.25 default.
    EXPECT_EQ(layer.GetAmbient(), D3DXVECTOR4(0.25f, 0.25f, 0.5f, 0.5f));
}

TEST_F(GrassFixture, UpdatedWaveParametersReachEveryLayerWithoutRecreatingAny)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    GrassController& grass = MakeController(0);
    ASSERT_EQ(grass.GetLayerCount(), 1);
    const GrassLayer* first = grass.GetLayer(0);
    // A layer added by hand has only the values of its own construction.
    GrassLayerParams params(first->GetParams().sample, first->GetParams().surface, "Grass_Surface01_01.jpg", 20, 20, 1,
                            2, 2, 0, 1, 0);
    // This layer's values come only from its own construction.
    const GrassLayer* added = grass.AddLayer(params);
    ASSERT_NE(added, nullptr);
    tuning.GetValueRef("Grass.WaveDistort.Y") = 3;
    tuning.GetValueRef("Grass.WaveSpeed.W") = 0.125f;
    tuning.GetValueRef("Grass.MaxDrawDistance") = 640;
    tuning.GetValueRef("Grass.UseDoublePassRendering") = 1;
    tuning.GetValueRef("Ambient.Grass.R") = 0.5f;

    // Pushes the current tree values to every layer in place.
    grass.UpdateWaveParameters(0);

    ASSERT_EQ(grass.GetLayerCount(), 2);
    // Pointer equality shows the grown layer was updated, not replaced.
    EXPECT_EQ(grass.GetLayer(0), first) << "the layers stay as they are";
    for (const GrassLayer* layer : {first, added}) {
        SCOPED_TRACE(layer == first ? "grown" : "added");
        // The scalar tuning value is spread over all four components.
        EXPECT_EQ(layer->GetWaveDistortY(), D3DXVECTOR4(3, 3, 3, 3));
        EXPECT_FLOAT_EQ(layer->GetWaveSpeed().w, 0.125f);
        EXPECT_FLOAT_EQ(layer->GetMaxDrawDistance(), 640.0f);
        EXPECT_TRUE(layer->GetUseDoublePassRendering());
        // Setting R alone leaves the other three components at 0.25.
        EXPECT_EQ(layer->GetAmbient(), D3DXVECTOR4(0.5f, 0.25f, 0.25f, 0.25f));
    }
}

TEST_F(GrassFixture, TheLayersTunedPercentagesBecomeFractionsAndItsLeastHeightAWholeLevel)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    GrassController& grass = MakeController(0);
    struct Case {
        float minHeight, totalScale, maxScaleDelta;
        int32_t heightLevel;
        float scale, shrink;
    };
    // Per case: 50.7 truncates to height level 50, and 60 and 20 percent become 0.6 and 0.2; 300
    // clamps to 255, a negative scale to 0 and a delta of 150 percent to 1; -4 clamps to 0, 250
    // percent gives 2.5 with no upper clamp, and a negative delta gives 0.
    const Case cases[] = {{50.7f, 60, 20, 50, 0.6f, 0.2f}, {300, -5, 150, 255, 0, 1}, {-4, 250, -10, 0, 2.5f, 0}};
    for (const Case& c : cases) {
        EnableFirstPair(1, c.minHeight, c.totalScale, c.maxScaleDelta);
        // Re-creation reads the newly written values for this case.
        grass.RecreateLayers(0);
        ASSERT_EQ(grass.GetLayerCount(), 1) << c.minHeight;
        const GrassLayerParams& params = grass.GetLayer(0)->GetParams();
        EXPECT_EQ(params.minHeight, c.heightLevel) << c.minHeight;
        EXPECT_FLOAT_EQ(params.totalScale, c.scale) << c.totalScale;
        EXPECT_FLOAT_EQ(params.maxScaleDelta, c.shrink) << c.maxScaleDelta;
    }
}

TEST_F(GrassFixture, SettingDoublePassOffLeavesProjectionShadowsOn)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    GrassController& grass = MakeController(0);
    Change(tuning, "Grass.UseProjectionShadows", 1);
    Change(tuning, "Grass.UseDoublePassRendering", 0);
    // Turning double pass off does not switch off projection shadows.
    EXPECT_TRUE(grass.GetLayer(0)->GetUseProjectionShadows());
    EXPECT_FALSE(grass.GetLayer(0)->GetUseDoublePassRendering());
}

TEST_F(GrassFixture, ValueChangesAfterTheControllerWentTouchNothing)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    MakeController(0);
    // Destroying the controller must remove every binding it registered with the tuning tree.
    controller.reset();
    // Under the address sanitizer a binding left behind would write into freed memory here.
    for (const char* path : {"Grass.WaveDirX.X", "Grass.WaveDistort.Y", "Grass.MaxDrawDistance",
                             "Grass.UseFrustumCulling", "Ambient.Grass.R"})
        Change(tuning, path, 2);
    // Runs every remaining binding, which must not include any from the destroyed controller.
    tuning.NotifyAll();
}

TEST_F(GrassFixture, SameSeedGivesTheSameBuffers)
{
    EnableFirstPair(0.5f);
    std::vector<std::vector<uint8_t>> runs;
    for (int run = 0; run < 2; ++run) {
        // The controller keeps the objects it took out of the scene, so each run starts from a fresh scene.
        LoadPack(GrassTest::GrassPack());
        // Seeded right before the controller is made, because generation draws random numbers
        // while growing the layer.
        SeedRand(1234);
        GrassController& grass = MakeController(0);
        ASSERT_EQ(grass.GetLayerCount(), 1);
        const GrassLayer& layer = *grass.GetLayer(0);
        const auto* vertices = static_cast<const uint8_t*>(layer.GetVertexBuffer()->GetData(false));
        const auto* indices = static_cast<const uint8_t*>(layer.GetIndexBuffer()->GetData(false));
        std::vector<uint8_t> bytes(vertices, vertices + layer.GetVertexBuffer()->GetSize());
        // Index bytes follow the vertex bytes, so both buffers are compared in one vector.
        bytes.insert(bytes.end(), indices, indices + layer.GetIndexBuffer()->GetSize());
        runs.push_back(std::move(bytes));
        // Destroyed before the next run, so the second controller starts from a fresh scene and
        // the same seed.
        controller.reset();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(GrassFixture, AMissingPairHeightMapFallsBackToTheFirstSamplesAndAPresentOneIsUsed)
{
    LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    tuning.GetValueRef("Grass.Generation.Grass_Surface01.Grass_Sample02") = 1;
    tuning.GetValueRef("Grass.Generation.Grass_Surface01.Grass_Sample03") = 1;
    // Only the third pair's height map exists in storage, so the second pair falls back to the
    // first sample's file.
    storage.files["Grass_Surface01_03.jpg"] = GrassTest::UniformHeightMap(200);
    GrassController& grass = MakeController(0);
    ASSERT_EQ(grass.GetLayerCount(), 3);
    EXPECT_EQ(grass.GetLayer(1)->GetParams().heightMapFile, "Grass_Surface01_01.jpg");
    EXPECT_EQ(grass.GetLayer(2)->GetParams().heightMapFile, "Grass_Surface01_03.jpg");
}

TEST_F(GrassFixture, ShowSurfaceKeepsTheSurfaceInTheScene)
{
    Scene& loaded = LoadPack(GrassTest::GrassPack());
    EnableFirstPair();
    tuning.GetValueRef("Grass.Generation.Grass_Surface01.ShowSurface") = 1;
    MakeController(0);
    ASSERT_NE(loaded.FindGeomObject("Grass_Surface01"), nullptr);
    // With ShowSurface set, the surface object stays in the scene and stays visible.
    EXPECT_TRUE(loaded.FindGeomObject("Grass_Surface01")->IsVisible());
}

// A surface file for the surface object with the given hash and cells and no nodes.
std::string SurfaceFile(const SurfaceHash& hash, int32_t cellsX, int32_t cellsY)
{
    // The overall width and height, the cell width and height derived from the cell counts, then
    // two zero sizes.
    const float sizes[] = {GrassTest::kSide,
                           GrassTest::kSide,
                           GrassTest::kSide / static_cast<float>(cellsX),
                           GrassTest::kSide / static_cast<float>(cellsY),
                           0,
                           0};
    // Two leading words, then the three hash words, ahead of the sizes and cell counts.
    std::vector<uint32_t> words = {0, 1, hash.a, hash.b, hash.c};
    for (float size : sizes) {
        uint32_t bits;
        // memcpy copies the float's bit pattern into a word without breaking type aliasing rules.
        std::memcpy(&bits, &size, sizeof(bits));
        words.push_back(bits);
    }
    words.push_back(static_cast<uint32_t>(cellsX));
    words.push_back(static_cast<uint32_t>(cellsY));
    return GrassTest::Bytes(words.data(), words.size() * sizeof(uint32_t));
}

TEST_F(GrassFixture, AStaleSurfaceFileIsRefusedAndTheCacheAnswersByObjectAlone)
{
    Scene& loaded = LoadPack(GrassTest::GrassPack());
    // Shown, the surface stays the scene's and outlives the controllers made here one after another.
    tuning.GetValueRef("Grass.Generation.Grass_Surface01.ShowSurface") = 1;
    GeomObject* surface = loaded.FindGeomObject("Grass_Surface01");
    const SurfaceHash hash = SurfaceHash::OfObject(surface);
    SurfaceHash otherGeometry = hash;
    // Flipping one bit of the hash makes the file describe different geometry.
    otherGeometry.a ^= 1;
    struct Case {
        const char* label;
        std::string file;
    };
    const Case cases[] = {{"other cells", SurfaceFile(hash, 10, 10)},
                          {"other geometry", SurfaceFile(otherGeometry, 60, 60)}};
    for (const Case& item : cases) {
        // Each case replaces the stored file before a new controller reads it.
        storage.files["Grass_Surface01.bin"] = item.file;
        GrassController grass(scene, &caps, &tuning, "Grass", 0, "Ambient.Grass");
        TestSupport::LogWatch log;
        // A file with the wrong cells or hash is refused with a logged error, and the surface is
        // still built at the requested 60 by 60 cells.
        WalkableSurface* made = grass.GetSurface(surface, 60, 60);
        ASSERT_NE(made, nullptr) << item.label;
        EXPECT_NE(
            log.PlainText().find("Error loading grass surface Grass_Surface01.bin at GrassController::GetSurface.\n"),
            std::string::npos)
            << item.label;
        EXPECT_TRUE(made->IsInitialised()) << item.label;
        EXPECT_EQ(made->GetNet().GetCellsX(), 60) << item.label;
        // The cache is keyed by the object alone, so asking again with 5 by 5 cells returns the
        // same surface.
        EXPECT_EQ(grass.GetSurface(surface, 5, 5), made) << item.label;
    }
    // A file matching both the hash and the cell counts loads without any log line.
    storage.files["Grass_Surface01.bin"] = SurfaceFile(hash, 60, 60);
    GrassController grass(scene, &caps, &tuning, "Grass", 0, "Ambient.Grass");
    TestSupport::LogWatch log;
    ASSERT_NE(grass.GetSurface(surface, 60, 60), nullptr);
    EXPECT_EQ(log.PlainText(), "");
}

// A controller made without tuning: no layers and no bindings, but layers can be added and driven.
TEST_F(GrassFixture, AControllerWithoutTuningTakesLayersGivenToIt)
{
    LoadPack(GrassTest::GrassPack());
    {
        GrassController bare(scene, &caps);
        EXPECT_EQ(bare.GetLayerCount(), 0);
        // A controller without tuning writes no defaults into the tree.
        EXPECT_FALSE(tuning.Exists("Grass.WaveDistort.X"));
        GrassLayerParams params(scene->FindGeomObject("Grass_Sample01"), scene->FindGeomObject("Grass_Surface01"),
                                "Grass_Surface01_01.jpg", 20, 20, 1, 2, 2, 0, 1, 0);
        ASSERT_NE(bare.AddLayer(params), nullptr);
        // The third component, 4, is spread over all of WaveDistortZ.
        bare.SetWaveDistort(D3DXVECTOR3(2, 3, 4));
        EXPECT_EQ(bare.GetLayer(0)->GetWaveDistortZ(), D3DXVECTOR4(4, 4, 4, 4));
        bare.UpdateWaveParameters(0);
        // With no bindings, the update has nothing to re-apply, so the value set by hand stays.
        EXPECT_EQ(bare.GetLayer(0)->GetWaveDistortZ(), D3DXVECTOR4(4, 4, 4, 4)) << "no bindings to run again";
    }
}

// The setters nothing binds reach every layer.
TEST_F(GrassFixture, TheUnboundSettersReachEveryLayer)
{
    LoadBuiltInTuning();
    LoadPack(GrassTest::GrassPack());
    GrassController& grass = MakeController(0);
    ASSERT_GT(grass.GetLayerCount(), 1);
    grass.SetWaveDistortX(D3DXVECTOR4(1, 2, 3, 4));
    grass.SetWaveDistortY(D3DXVECTOR4(5, 6, 7, 8));
    grass.SetWaveDistortZ(D3DXVECTOR4(9, 10, 11, 12));
    grass.SetUseAlphaBlending(true);
    for (int i = 0; i < grass.GetLayerCount(); ++i) {
        const GrassLayer& layer = *grass.GetLayer(i);
        EXPECT_EQ(layer.GetWaveDistortX(), D3DXVECTOR4(1, 2, 3, 4)) << i;
        EXPECT_EQ(layer.GetWaveDistortY(), D3DXVECTOR4(5, 6, 7, 8)) << i;
        EXPECT_EQ(layer.GetWaveDistortZ(), D3DXVECTOR4(9, 10, 11, 12)) << i;
        EXPECT_TRUE(layer.GetUseAlphaBlending()) << i;
    }
    // The overlay is a shared instance, so it is cleared before and after to keep other tests'
    // lines out of the count.
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->Clear();
    grass.DrawDebugInfo();
    size_t boxes = 0;
    for (int i = 0; i < grass.GetLayerCount(); ++i)
        boxes += 1 + grass.GetLayer(i)->GetSubAreas().size();
    // A box drawn as 12 edges of 2 vertices gives 24 vertices; at least, since other lines may
    // also be drawn.
    EXPECT_GE(overlay->GetWorldLines().GetVertices().size(), 24 * boxes);
    overlay->Clear();
}

// Levels 1 to 3 between levels 0 and 4: instances per cell in even steps, the rest as at level 0; only the
// pairs the tuning tree enables.
TEST_F(GrassFixture, QualitiesBetweenTheLowestAndHighestAreInterpolated)
{
    LoadPack(GrassTest::GrassPack());
    // Quality 0 gives GrassPerCell 2, and quality 4 is set to 6 below, so levels 1 to 3 step
    // evenly through 3, 4 and 5.
    EnableFirstPair(2, 20, 80, 5);
    tuning.GetValueRef("Grass.Generation.Quality0.Grass_Surface01_01.UseSoftGrass") = 1;
    tuning.GetValueRef("Grass.Generation.Quality4.Grass_Surface01_01.GrassPerCell") = 6;
    tuning.GetValueRef("Grass.Generation.Quality0.Grass_Surface01_02.GrassPerCell") = 2;
    GrassController& grass = MakeController(0);
    // Fills levels 1 to 3 of each pair the tuning tree enables.
    grass.InterpolateAllQualities();
    const struct {
        int quality;
        float grassPerCell;
    } levels[] = {{1, 3}, {2, 4}, {3, 5}};
    for (const auto& level : levels) {
        const std::string key = "Grass.Generation.Quality" + std::to_string(level.quality) + ".Grass_Surface01_01";
        EXPECT_FLOAT_EQ(tuning.GetValueRef(key + ".GrassPerCell"), level.grassPerCell) << key;
        EXPECT_FLOAT_EQ(tuning.GetValueRef(key + ".MinHeight"), 20) << key;
        EXPECT_FLOAT_EQ(tuning.GetValueRef(key + ".TotalScale"), 80) << key;
        EXPECT_FLOAT_EQ(tuning.GetValueRef(key + ".MaxScaleDelta"), 5) << key;
        EXPECT_FLOAT_EQ(tuning.GetValueRef(key + ".UseSoftGrass"), 1) << key;
    }
    // The second sample does not grow, so its levels are left alone.
    EXPECT_FALSE(tuning.Exists("Grass.Generation.Quality2.Grass_Surface01_02.GrassPerCell"));
    // Naming the pair interpolates it even though it does not grow.
    grass.InterpolateQualities("Grass_Surface01_02");
    EXPECT_FLOAT_EQ(tuning.GetValueRef("Grass.Generation.Quality2.Grass_Surface01_02.GrassPerCell"), 1.5f);
}

TEST(GrassFog, TheRecordComesFromTheFogValuesWithSaturatedChannels)
{
    TuningControl tuning;
    const std::pair<const char*, float> values[] = {
        {"Fog.Mode", 2.7f},    {"Fog.GrassDensity", 0.5f}, {"Fog.LinearStart", 15000}, {"Fog.LinearEnd", 146000},
        {"Fog.Color.r", 1.5f}, {"Fog.Color.g", 0.5f},      {"Fog.Color.b", -0.2f}};
    for (const auto& [path, value] : values)
        tuning.GetValueRef(path) = value;
    const GrassFogParams fog = ReadGrassFog(tuning);
    // Channels saturate: 1.5 becomes 255, 0.5 rounds to 128 and -0.2 becomes 0.
    EXPECT_EQ(fog.color, D3DCOLOR_ARGB(255, 255, 128, 0));
    // The mode value 2.7 truncates to 2.
    EXPECT_EQ(fog.mode, 2);
    EXPECT_EQ(fog.reserved, 0.0f);
    EXPECT_EQ(fog.density, 0.5f);
    EXPECT_EQ(fog.linearStart, 15000.0f);
    EXPECT_EQ(fog.linearEnd, 146000.0f);
}

TEST(GrassFog, AModeBeyondTheIntegersSaturates)
{
    TuningControl tuning;
    // A mode outside the int range clamps to INT_MAX or INT_MIN rather than overflowing.
    for (const auto& [mode, expected] : {std::pair{3e9f, INT_MAX}, {-3e9f, INT_MIN}}) {
        tuning.GetValueRef("Fog.Mode") = mode;
        EXPECT_EQ(ReadGrassFog(tuning).mode, expected) << mode;
    }
}

}  // namespace

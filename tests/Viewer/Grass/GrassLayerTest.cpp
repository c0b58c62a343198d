/*
 * Checks grass layer generation against the fixture's pack, then the box, culling and sub-area
 * helpers on their own. GrassLayerFixture loads the pack with three extra objects, builds a 60 ×
 * 60 walkable grid over the surface, and gives each test a default parameter record through
 * Params. Generate builds a layer over the scene and the fixture's device caps and runs it.
 * Positions and Roots read the generated vertex buffer back into world points, which most checks
 * compare with sub-area bounds and boxes. The last tests need no scene: they build boxes,
 * sub-areas and parameter records directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "GrassFixture.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Utils/Random.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Support/LogWatch.h"

namespace {

using GrassTest::kSide;

class GrassLayerFixture : public GrassTest::GrassFixture {
protected:
    void SetUp() override
    {
        GrassFixture::SetUp();
        ScenePack::Scene pack = GrassTest::GrassPack();
        // Big has 200 vertices and 66 triangles, so 16-bit indices hold only 327 copies: 327 × 200
        // = 65400 fits under 0xFFFF, while 328 × 200 = 65600 does not.
        GrassTest::AddTuft(pack, "Big", 200, 66);
        // Flat has vertices but no triangles, which a layer refuses as a sample.
        GrassTest::AddTuft(pack, "Flat", 3, 0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Bare has no mesh at all. It serves both as a surface without meshes and as a sample with
        // the wrong mesh count.
        ScenePackWriter::AddGeomObject(&pack, "Bare", identity);
        LoadPack(pack);
        // The walkable grid uses the same 60 × 60 cells as Params and is handed to each layer as
        // its given surface. A failure here stops the test before its body runs.
        ASSERT_TRUE(ground.Generate(scene->FindGeomObject("Grass_Surface01"), 60, 60));
    }

    // With the fixture's all-white map, one tuft per cell over 60 × 60 cells gives 3600 copies,
    // spread over a 2 × 2 grid of sub-areas.
    GrassLayerParams Params(const std::string& sample = "Grass_Sample01")
    {
        GrassLayerParams params;
        params.sample = scene->FindGeomObject(sample);
        params.surface = scene->FindGeomObject("Grass_Surface01");
        params.givenSurface = &ground;
        params.widthCells = params.heightCells = 60;
        params.grassPerCell = 1;
        params.widthSubAreas = params.heightSubAreas = 2;
        params.minHeight = 0;
        params.totalScale = 1;
        params.maxScaleDelta = 0.1f;
        params.heightMapFile = "Grass_Surface01_01.jpg";
        return params;
    }
    std::unique_ptr<GrassLayer> Generate(const GrassLayerParams& params, bool* generated = nullptr)
    {
        // The layer is returned even when generation fails, so tests can still look at its state.
        // The result reaches the caller only through the optional flag.
        auto layer = std::make_unique<GrassLayer>(nullptr, scene, &caps);
        const bool result = layer->Generate(params);
        if (generated)
            *generated = result;
        return layer;
    }

    // Every vertex as written, in world coordinates.
    static std::vector<D3DXVECTOR3> Positions(const GrassLayer& layer)
    {
        const auto* bytes = static_cast<const uint8_t*>(layer.GetVertexBuffer()->GetData(false));
        const D3DXVECTOR3 origin = layer.GetParams().surface->GetWorldPosition();
        std::vector<D3DXVECTOR3> positions;
        for (int v = 0; v < layer.GetVertexCount(); ++v) {
            D3DXVECTOR3 position;
            // Each vertex begins with its position, stored relative to the surface's world
            // position, which is added back here.
            std::memcpy(&position, bytes + size_t(v) * layer.GetVertexSize(), sizeof(position));
            positions.push_back(position + origin);
        }
        return positions;
    }
    // The world point each instance was placed at: its root vertex, which the sample has at its origin.
    static std::vector<D3DXVECTOR3> Roots(const GrassLayer& layer)
    {
        const std::vector<D3DXVECTOR3> positions = Positions(layer);
        std::vector<D3DXVECTOR3> roots;
        // Copies are written one after another, each with the sample's vertex count, so the first
        // vertex of every run is a root.
        for (size_t v = 0; v < positions.size(); v += size_t(layer.GetVerticesPerInstance()))
            roots.push_back(positions[v]);
        return roots;
    }
    // The least and greatest corner of a box.
    static std::pair<D3DXVECTOR3, D3DXVECTOR3> Extent(const GrassBox& box) { return {box.at(0), box.at(6)}; }
    // Inclusive on every face, so points lying on the box count as held. Extent takes corners 0
    // and 6 as the least and greatest.
    static bool Holds(const GrassBox& box, const D3DXVECTOR3& p)
    {
        const auto [low, high] = Extent(box);
        return p.x >= low.x && p.y >= low.y && p.z >= low.z && p.x <= high.x && p.y <= high.y && p.z <= high.z;
    }

    WalkableSurface ground;
};

TEST_F(GrassLayerFixture, TheBudgetFollowsTheDeviceLimits)
{
    struct Case {
        const char* sample;
        DWORD maxVertexIndex;
        DWORD maxPrimitiveCount;
        int instances;
        D3DFORMAT format;
    };
    // Three-vertex copies fit all 3600 under 0xFFFF (10800 vertices). Big stops at 327 under
    // 0xFFFF but keeps all 3600 once 32-bit indices are allowed. A limit of 1000 primitives allows
    // 1000 one-triangle copies. 66 × 500 + 65 primitives leave 500 Big copies, one triangle short
    // of the 501st, and their 100000 vertices need 32-bit indices.
    const Case cases[] = {
        {"Grass_Sample01", 0xFFFF, 0xFFFFF, 3600, D3DFMT_INDEX16},
        {"Big", 0xFFFF, 0xFFFFF, 327, D3DFMT_INDEX16},
        {"Big", 0xFFFFFF, 0xFFFFF, 3600, D3DFMT_INDEX32},
        {"Grass_Sample01", 0xFFFFFF, 1000, 1000, D3DFMT_INDEX16},
        {"Big", 0xFFFFFF, 66 * 500 + 65, 500, D3DFMT_INDEX32},
    };
    for (const Case& item : cases) {
        caps.MaxVertexIndex = item.maxVertexIndex;
        caps.MaxPrimitiveCount = item.maxPrimitiveCount;
        bool generated = false;
        const auto layer = Generate(Params(item.sample), &generated);
        ASSERT_TRUE(generated) << item.sample << " " << item.maxVertexIndex;
        // The copy count is recovered as the vertex count divided by the sample's vertices per
        // copy.
        EXPECT_EQ(layer->GetVertexCount() / layer->GetVerticesPerInstance(), item.instances) << item.sample;
        EXPECT_EQ(layer->GetIndexFormat(), item.format) << item.sample;
        // The buffers are sized for exactly the copies kept: indices at 2 or 4 bytes each,
        // vertices at 24 bytes each.
        EXPECT_EQ(layer->GetIndexBuffer()->GetSize(),
                  UINT(item.instances * layer->GetIndicesPerInstance() * (item.format == D3DFMT_INDEX32 ? 4 : 2)));
        EXPECT_EQ(layer->GetVertexBuffer()->GetSize(), UINT(item.instances * layer->GetVerticesPerInstance() * 24));
    }
}

TEST_F(GrassLayerFixture, WideIndicesCountOnWithoutWrapping)
{
    const auto layer = Generate(Params("Big"));
    ASSERT_EQ(layer->GetIndexFormat(), D3DFMT_INDEX32);
    const Mesh* sample = layer->GetParams().sample->GetMesh(0);
    const auto* indices = static_cast<const uint32_t*>(layer->GetIndexBuffer()->GetData(false));
    const int perInstance = layer->GetIndicesPerInstance();
    // Copy n's indices are the sample's indices moved by n × 200. Copies 327 and 3599 reach past
    // 0xFFFF (3599 × 200 = 719800), where 16-bit values would wrap.
    for (int n : {0, 1, 327, 3599})
        for (int i = 0; i < perInstance; ++i)
            ASSERT_EQ(indices[n * perInstance + i], uint32_t(n * 200 + sample->GetIndex(uint32_t(i)))) << n << " " << i;
}

TEST_F(GrassLayerFixture, UnusableSamplesAndSurfacesAreRefusedWithALogLine)
{
    struct Case {
        const char* sample;
        const char* surface;
        const char* message;
    };
    // Each refusal makes Generate return false and writes its own line. The three cases are a
    // sample without triangles, a surface without meshes, and a sample without exactly one mesh.
    const Case cases[] = {
        {"Flat", "Grass_Surface01", "Grass sample(\"Flat\") has no vertices or no triangles.\n"},
        {"Grass_Sample01", "Bare", "Grass surface(\"Bare\") has no meshes.\n"},
        {"Bare", "Grass_Surface01", "Grass sample(\"Bare\") has wrong number of meshes. One mesh required.\n"},
    };
    for (const Case& item : cases) {
        GrassLayerParams params = Params(item.sample);
        params.surface = scene->FindGeomObject(item.surface);
        // One watch per case, so each message is looked for only in that case's log.
        TestSupport::LogWatch log;
        bool generated = true;
        Generate(params, &generated);
        EXPECT_FALSE(generated) << item.sample;
        EXPECT_NE(log.PlainText().find(item.message), std::string::npos) << log.PlainText();
    }
}

TEST_F(GrassLayerFixture, ABlackHeightMapGrowsNothing)
{
    // With red 0 everywhere no cell grows a tuft, which Generate reports as a failure with its log
    // line.
    storage.files["Grass_Surface01_01.jpg"] = GrassTest::UniformHeightMap(0);
    TestSupport::LogWatch log;
    bool generated = true;
    Generate(Params(), &generated);
    EXPECT_FALSE(generated);
    EXPECT_NE(
        log.PlainText().find("Error while generating grass. No grass were added to surface \"Grass_Surface01\". \n"),
        std::string::npos);
}

TEST_F(GrassLayerFixture, RedZeroIsBareEvenWithMinimumHeightZero)
{
    // Columns 0 and 1 hold red 0 and the rest red 1. The low-x half stays bare although a minimum
    // height of 0 admits any value, so no root lies below x = 300.
    storage.files["Grass_Surface01_01.jpg"] =
        GrassTest::HeightMap(4, [](uint32_t column, uint32_t) { return column < 2 ? 0 : 1; });
    const auto layer = Generate(Params());
    ASSERT_TRUE(layer->IsGenerated());
    for (const D3DXVECTOR3& root : Roots(*layer))
        ASSERT_GE(root.x, kSide / 2);
}

TEST_F(GrassLayerFixture, GrassInOneQuarterKeepsOneSubAreaAndTheMapsTopRowIsTheSurfacesFarEdge)
{
    // Only the top-left quarter of the picture is white: low x, high y.
    storage.files["Grass_Surface01_01.jpg"] =
        GrassTest::HeightMap(4, [](uint32_t column, uint32_t row) { return column < 2 && row < 2 ? 255 : 0; });
    // Sub-areas left without copies are dropped. Only the one over x 0–300, y 300–600 remains, and
    // it holds all 3600 copies.
    const auto layer = Generate(Params());
    ASSERT_TRUE(layer->IsGenerated());
    ASSERT_EQ(layer->GetSubAreas().size(), 1u);
    const GrassSubArea& area = *layer->GetSubAreas()[0];
    EXPECT_FLOAT_EQ(area.minX, 0);
    EXPECT_FLOAT_EQ(area.minY, kSide / 2);
    EXPECT_EQ(area.instanceCount, 3600);
    // The per-copy list is emptied once generation ends, while the count stays.
    EXPECT_TRUE(area.instances.empty());
    for (const D3DXVECTOR3& root : Roots(*layer)) {
        ASSERT_LE(root.x, kSide / 2);
        ASSERT_GE(root.y, kSide / 2);
    }
    // Without wind the box is the bounds of the blades as written, turned and scaled; the layer's box is
    // its only sub-area's.
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The bounds are taken over every written vertex, so they already include each copy's turn and
    // scale.
    for (const D3DXVECTOR3& position : Positions(*layer)) {
        D3DXVec3Minimize(&low, &low, &position);
        D3DXVec3Maximize(&high, &high, &position);
    }
    // MakeGrassBox takes minimum x, minimum y, maximum x and maximum y, then the low and high z.
    const GrassBox expected = MakeGrassBox(low.x, low.y, high.x, high.y, low.z, high.z);
    ASSERT_EQ(area.corners.size(), 8u);
    for (size_t corner = 0; corner < 8; ++corner) {
        EXPECT_NEAR(area.corners[corner].x, expected[corner].x, 1e-3) << corner;
        EXPECT_NEAR(area.corners[corner].y, expected[corner].y, 1e-3) << corner;
        EXPECT_NEAR(area.corners[corner].z, expected[corner].z, 1e-3) << corner;
    }
    // With a single sub-area, the layer's box is that sub-area's box exactly.
    EXPECT_EQ(layer->GetBoxCorners(), area.corners);
    // Corner 1 pairs the greatest x with the least y and z.
    EXPECT_EQ(expected[1], D3DXVECTOR3(high.x, low.y, low.z));
}

// The sample is 10 tall and 2 wide; copies of it scaled up to 3 and turned every way reach well past the
// sample's own box, and the wind bends their tips further along each axis by up to the largest scale times
// the sum of that axis's weights (each wave's sine peaks at 1, a little more in the shader's series).
TEST_F(GrassLayerFixture, TheBoxesHoldEveryBladeAsScaledTurnedAndBent)
{
    GrassLayerParams params = Params();
    // Scales run from 3 × (1 − 0.5) = 1.5 up to 3, and every turned copy must still fit its
    // sub-area's box.
    params.totalScale = 3;
    params.maxScaleDelta = 0.5f;
    const auto layer = Generate(params);
    ASSERT_TRUE(layer->IsGenerated());
    const std::vector<D3DXVECTOR3> positions = Positions(*layer);
    size_t first = 0;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> still;
    for (const auto& area : layer->GetSubAreas()) {
        // Sub-areas own consecutive runs of vertices in list order, so each run is checked against
        // its own box.
        const size_t end = first + size_t(area->instanceCount * layer->GetVerticesPerInstance());
        for (size_t v = first; v < end; ++v)
            ASSERT_TRUE(Holds(area->corners, positions[v])) << v;
        first = end;
        still.push_back(Extent(area->corners));
        // Copies up to 3 times the sample's height of 10 make each box taller than twice that
        // height.
        EXPECT_GT(still.back().second.z - still.back().first.z, 2 * GrassTest::kTuftHeight);
    }

    // The X weights sum to 2 and the Z weights to 0.5, and Y gets none. Each box should grow on
    // both sides by the largest scale × 2 in x and × 0.5 in z, for example 6 and 1.5 at scale 3,
    // and not at all in y.
    layer->SetWaveDistortX({1, 1, 0, 0});
    layer->SetWaveDistortZ({0, 0, 0, 0.5f});
    const auto& areas = layer->GetSubAreas();
    for (size_t i = 0; i < areas.size(); ++i) {
        const auto [low, high] = Extent(areas[i]->corners);
        const float scale = areas[i]->largestScale;
        // largestScale is the greatest scale among the sub-area's copies, close to the total scale
        // of 3 here.
        EXPECT_GT(scale, 2.9f);
        const struct {
            float grown, least;
        } axes[] = {{still[i].first.x - low.x, 2 * scale},
                    {high.x - still[i].second.x, 2 * scale},
                    {still[i].first.y - low.y, 0},
                    {high.y - still[i].second.y, 0},
                    {still[i].first.z - low.z, 0.5f * scale},
                    {high.z - still[i].second.z, 0.5f * scale}};
        for (size_t axis = 0; axis < std::size(axes); ++axis) {
            // Each growth must reach its bound within a relative 1e-5, and may exceed it by at
            // most 5 % plus 0.001.
            EXPECT_GE(axes[axis].grown, axes[axis].least * (1 - 1e-5f)) << i << " " << axis;
            EXPECT_LE(axes[axis].grown, axes[axis].least * 1.05f + 1e-3f) << i << " " << axis;
        }
    }
    // The bent boxes of the sub-areas still lie inside the layer's box.
    for (const auto& area : areas)
        for (const D3DXVECTOR3& corner : area->corners)
            EXPECT_TRUE(Holds(layer->GetBoxCorners(), corner));
}

// A record asking for a grid of sub-areas too fine to draw (or to hold: 100000 x 100000) gets the finest grid
// the layer cuts.
TEST_F(GrassLayerFixture, SubAreaCountsAreHeldToTheFinestGrid)
{
    GrassLayerParams params = Params();
    // Both counts are cut to kMaxSubAreasPerSide, so each sub-area becomes a square of 600 /
    // kMaxSubAreasPerSide units.
    params.widthSubAreas = 100000;
    params.heightSubAreas = 300;
    const auto layer = Generate(params);
    ASSERT_TRUE(layer->IsGenerated());
    ASSERT_FALSE(layer->GetSubAreas().empty());
    EXPECT_LE(layer->GetSubAreas().size(), size_t(GrassLayer::kMaxSubAreasPerSide * GrassLayer::kMaxSubAreasPerSide));
    const float side = kSide / float(GrassLayer::kMaxSubAreasPerSide);
    for (const auto& area : layer->GetSubAreas()) {
        EXPECT_NEAR(area->maxX - area->minX, side, 1e-3f);
        EXPECT_NEAR(area->maxY - area->minY, side, 1e-3f);
    }
}

TEST_F(GrassLayerFixture, SubAreasRunColumnByColumnAndHoldTheirInstancesTogether)
{
    const auto layer = Generate(Params());
    // The four sub-areas come in column order. areas[1] is low x and high y, and areas[2] is high
    // x and low y. A point past the surface finds none.
    ASSERT_EQ(layer->GetSubAreas().size(), 4u);
    const auto& areas = layer->GetSubAreas();
    // Shared edges belong to the earlier sub-area: lower column, then lower row.
    EXPECT_EQ(layer->FindSubArea(kSide / 2, 10), areas[0].get());
    EXPECT_EQ(layer->FindSubArea(10, kSide / 2), areas[0].get());
    EXPECT_EQ(layer->FindSubArea(10, kSide * 0.75f), areas[1].get());
    EXPECT_EQ(layer->FindSubArea(kSide * 0.75f, 10), areas[2].get());
    EXPECT_EQ(layer->FindSubArea(kSide + 1, 10), nullptr);

    // Every root lies in its sub-area's rectangle within 0.001, and together the runs cover every
    // copy.
    const std::vector<D3DXVECTOR3> roots = Roots(*layer);
    size_t first = 0;
    for (const auto& area : areas) {
        for (int n = 0; n < area->instanceCount; ++n) {
            const D3DXVECTOR3& root = roots[first + size_t(n)];
            ASSERT_TRUE(root.x >= area->minX - 1e-3f && root.x <= area->maxX + 1e-3f && root.y >= area->minY - 1e-3f &&
                        root.y <= area->maxY + 1e-3f)
                << first + n;
        }
        first += size_t(area->instanceCount);
    }
    EXPECT_EQ(first, roots.size());
}

TEST_F(GrassLayerFixture, ScalesStayWithinTheShrinkOfTheMapsValue)
{
    GrassLayerParams params = Params();
    params.totalScale = 2;
    const auto layer = Generate(params);
    ASSERT_TRUE(layer->IsGenerated());
    // The scale is the float at byte 20 of each 24-byte vertex. With a white map, a total scale of
    // 2 and a delta of 0.1, it must lie between 2 × (1 − 0.1) = 1.8 and 2.
    const auto* vertices = static_cast<const uint8_t*>(layer->GetVertexBuffer()->GetData(false));
    for (int v = 0; v < layer->GetVertexCount(); ++v) {
        float scale;
        std::memcpy(&scale, vertices + size_t(v) * 24 + 20, sizeof(scale));
        ASSERT_GE(scale, 1.8f - 1e-5f) << v;
        ASSERT_LE(scale, 2.0f) << v;
    }
}

TEST_F(GrassLayerFixture, TheMapIsSampledWithItsEdgesHeldToTheLastColumnAndRow)
{
    // Red is 1 + 16 × column + 64 × row, so every pixel reads differently and none reads 0.
    storage.files["Grass_Surface01_01.jpg"] =
        GrassTest::HeightMap(4, [](uint32_t column, uint32_t row) { return uint8_t(1 + column * 16 + row * 64); });
    GrassLayerParams params = Params();
    ASSERT_TRUE(params.LockHeightMap());
    // Coordinates are multiplied by 4 and held to column and row 3. So (0.5, 0.25) reads column 2,
    // row 1, which is 1 + 32 + 64, and (1, 1) reads column 3, row 3 rather than one pixel past it.
    const struct {
        float u, v;
        int red;
    } cases[] = {{0, 0, 1}, {1, 1, 1 + 48 + 192}, {1, 0, 1 + 48}, {0, 1, 1 + 192}, {0.5f, 0.25f, 1 + 32 + 64}};
    for (const auto& item : cases)
        EXPECT_FLOAT_EQ(params.SampleHeightMap(item.u, item.v), float(item.red) / 255.0f) << item.u << " " << item.v;
    // Once the map is unlocked, a sample reads 1.0, the same full value a generated layer reports.
    EXPECT_TRUE(params.UnlockHeightMap());
    EXPECT_FLOAT_EQ(params.SampleHeightMap(0, 0), 1.0f);
    params.ReleaseHeightMap();
}

// A generated layer given up and generated anew: the same seed gives the same copies, and the steps in
// between leave a layer that is not drawn and holds no buffers.
TEST_F(GrassLayerFixture, ALayerResetAndRegeneratedGrowsTheSameGrassAgain)
{
    // The seed is set before each generation, so both runs draw the same random numbers.
    SeedRand(11);
    bool generated = false;
    const auto layer = Generate(Params(), &generated);
    ASSERT_TRUE(generated);
    const std::vector<D3DXVECTOR3> first = Roots(*layer);
    const size_t subAreas = layer->GetSubAreas().size();

    // Releasing the buffers leaves the draw flag clear. RequestDraw sets it, and Reset clears it
    // again along with the generated state, the vertices per copy and the index format.
    layer->ReleaseBuffers();
    EXPECT_FALSE(layer->GetVertexBuffer());
    EXPECT_FALSE(layer->GetIndexBuffer());
    EXPECT_FALSE(layer->IsDrawRequested());
    layer->RequestDraw();
    EXPECT_TRUE(layer->IsDrawRequested());
    layer->Reset();
    EXPECT_FALSE(layer->IsGenerated());
    EXPECT_FALSE(layer->IsDrawRequested());
    EXPECT_EQ(layer->GetVerticesPerInstance(), 0);
    EXPECT_EQ(layer->GetIndexFormat(), D3DFMT_UNKNOWN);

    SeedRand(11);
    TestSupport::LogWatch log;
    // Regeneration logs this line first, before it rebuilds.
    ASSERT_TRUE(layer->Regenerate(Params()));
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_EQ(log.Messages().front(), "Recreating grass.");
    EXPECT_TRUE(layer->IsGenerated());
    EXPECT_EQ(layer->GetSubAreas().size(), subAreas);
    // With the same seed, the rebuilt layer has as many sub-areas and the same roots in the same
    // order.
    EXPECT_EQ(Roots(*layer), first);
}

TEST_F(GrassLayerFixture, SubAreaInstancesClearAndEmptySubAreasGo)
{
    const auto layer = Generate(Params());
    ASSERT_EQ(layer->GetSubAreas().size(), 4u);
    GrassSubArea& second = *layer->GetSubAreas()[1];
    const int32_t count = second.GetInstanceCount();
    EXPECT_GT(count, 0);
    EXPECT_TRUE(second.instances.empty());  // emptied when generation ended
    // AddInstance both lists the copy and raises the count. ClearSubAreaInstances empties the
    // lists but keeps the counts, here count + 1.
    second.AddInstance(1, D3DXVECTOR3(1, 2, 3));
    layer->ClearSubAreaInstances();
    EXPECT_TRUE(second.instances.empty());
    EXPECT_EQ(second.GetInstanceCount(), count + 1);

    std::vector<GrassSubArea*> kept;
    for (size_t i : {0u, 2u, 3u})
        kept.push_back(layer->GetSubAreas()[i].get());
    // A zero count marks the sub-area as empty. RemoveEmptySubAreas drops it and keeps the others
    // in their order.
    second.instanceCount = 0;
    layer->RemoveEmptySubAreas();
    std::vector<GrassSubArea*> left;
    for (const auto& subArea : layer->GetSubAreas())
        left.push_back(subArea.get());
    EXPECT_EQ(left, kept);
}

TEST_F(GrassLayerFixture, AfterGenerationEveryPositionReadsTheReleasedMapAsFull)
{
    const auto layer = Generate(Params());
    float value = 0;
    // The map is released after generation, and TestPosition then reports 1.0 anywhere on the
    // surface.
    EXPECT_TRUE(layer->TestPosition(10, 590, &value));
    EXPECT_FLOAT_EQ(value, 1.0f);
}

// Each sub-area's run of triangles ordered by the distance of their corners from the eye, either way.
TEST_F(GrassLayerFixture, TrianglesAreSortedWithinEachSubAreasRun)
{
    // Big copies at 0.02 tufts per cell under a 0xFFFF index limit keep 16-bit indices. Sorting
    // reorders only the index buffer, so the positions read before it still match.
    caps.MaxVertexIndex = 0xFFFF;
    GrassLayerParams params = Params("Big");
    params.grassPerCell = 0.02f;
    const auto layer = Generate(params);
    ASSERT_EQ(layer->GetIndexFormat(), D3DFMT_INDEX16);
    const std::vector<D3DXVECTOR3> positions = Positions(*layer);
    const D3DXVECTOR3 eye(-100, 300, 50);
    for (bool backToFront : {true, false}) {
        layer->SortTriangles(eye, backToFront);
        const auto* indices = static_cast<const uint16_t*>(layer->GetIndexBuffer()->GetData(false));
        size_t triangle = 0;
        for (const auto& subArea : layer->GetSubAreas()) {
            const size_t run = size_t(subArea->instanceCount) * size_t(layer->GetTrianglesPerInstance());
            float previous = backToFront ? FLT_MAX : 0;
            for (size_t t = triangle; t < triangle + run; ++t) {
                float distance = 0;
                for (int corner = 0; corner < 3; ++corner) {
                    const D3DXVECTOR3 offset = positions[indices[t * 3 + size_t(corner)]] - eye;
                    // A triangle's distance is the mean distance of its three corners from the
                    // eye.
                    distance += D3DXVec3Length(&offset) / 3;
                }
                // Back to front the distances never rise, and front to back they never fall, each
                // within 0.01 %.
                if (backToFront)
                    ASSERT_LE(distance, previous * 1.0001f) << t;
                else
                    ASSERT_GE(distance * 1.0001f, previous) << t;
                previous = distance;
            }
            triangle += run;
        }
        // The runs cover the whole index buffer: three indices per triangle at two bytes each.
        EXPECT_EQ(triangle * 3, size_t(layer->GetIndexBuffer()->GetSize() / 2));
    }
}

// The debug shapes: twelve white edges per box, the layer's first, then the grid's and the sub-areas'.
TEST_F(GrassLayerFixture, DebugBoxesQueueTheirTwelveEdges)
{
    const auto layer = Generate(Params());
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->Clear();
    // One box is 12 lines of two vertices each, 24 vertices in all, running from corner 0 to
    // corner 7, all white.
    layer->DrawDebugBox();
    const auto& vertices = overlay->GetWorldLines().GetVertices();
    ASSERT_EQ(vertices.size(), 24u);
    const GrassBox& box = layer->GetBoxCorners();
    EXPECT_EQ(D3DXVECTOR3(vertices[0].x, vertices[0].y, vertices[0].z), box[0]);
    EXPECT_EQ(D3DXVECTOR3(vertices[23].x, vertices[23].y, vertices[23].z), box[7]);
    EXPECT_EQ(vertices[0].color, D3DCOLOR(0xFFFFFFFF));

    overlay->Clear();
    // The grid's own lines are counted first. DrawDebugInfo queues those plus 24 vertices for the
    // layer's box and 24 for each sub-area's box.
    ground.DrawDebugInfo(overlay);
    const size_t grid = overlay->GetWorldLines().GetVertices().size();
    overlay->Clear();
    layer->DrawDebugInfo();
    EXPECT_EQ(overlay->GetWorldLines().GetVertices().size(), grid + 24 * (1 + layer->GetSubAreas().size()));
    overlay->Clear();
}

TEST(GrassLayerRecord, FinalValuesAreHeldToTheirRangesAndTheMapIsLoaded)
{
    struct Case {
        int32_t subAreas, minHeight;
        float totalScale, maxScaleDelta;
        int32_t keptSubAreas, keptMinHeight;
        float keptScale, keptDelta;
    };
    // Sub-area counts below 1 become 1, and the minimum height is held to 0–255. A total scale
    // below 0 becomes 0, and the scale delta is held to 0–1. Values already in range stay as
    // given.
    const Case cases[] = {
        {0, 300, -1, 1.5f, 1, 255, 0, 1},
        {-3, -5, 0.6f, -0.5f, 1, 0, 0.6f, 0},
        {4, 10, 2, 0.1f, 4, 10, 2, 0.1f},
    };
    TestSupport::LogWatch log;
    for (const Case& c : cases) {
        // The arguments run sample, surface, map file, width and height cells, tufts per cell, the
        // two sub-area counts, minimum height, total scale and scale delta. The cell counts pass
        // through unchanged.
        GrassLayerParams params(nullptr, nullptr, "NoSuchMap.jpg", 60, 50, 0.5f, c.subAreas, c.subAreas, c.minHeight,
                                c.totalScale, c.maxScaleDelta);
        EXPECT_EQ(params.widthCells, 60);
        EXPECT_EQ(params.heightCells, 50);
        EXPECT_EQ(params.widthSubAreas, c.keptSubAreas);
        EXPECT_EQ(params.heightSubAreas, c.keptSubAreas);
        EXPECT_EQ(params.minHeight, c.keptMinHeight);
        EXPECT_FLOAT_EQ(params.totalScale, c.keptScale);
        EXPECT_FLOAT_EQ(params.maxScaleDelta, c.keptDelta);
        // A map that cannot be opened leaves the pointer null and logs one line, which is looked
        // for once after all cases.
        EXPECT_EQ(params.heightMap, nullptr);
    }
    EXPECT_NE(log.Text().find("Failed to open file for height map \"NoSuchMap.jpg\""), std::string::npos);
}

TEST_F(GrassLayerFixture, TheFinalValuesRecordLoadsAnExistingMap)
{
    GrassLayerParams params(nullptr, nullptr, "Grass_Surface01_01.jpg", 60, 60, 1, 2, 2, 10, 1, 0.1f);
    // The constructor loads an existing file, so the map must be released afterwards.
    EXPECT_NE(params.heightMap, nullptr);
    params.ReleaseHeightMap();
}

TEST(GrassCulling, ABoxIsInViewOnlyWithACornerStrictlyInFrontOfEveryPlane)
{
    D3DXPLANE planes[6];
    // Every plane is x > 0, so only x decides.
    for (D3DXPLANE& plane : planes)
        plane = D3DXPLANE(1, 0, 0, 0);  // x > 0
    const GrassBox unit = MakeGrassBox(-1, -1, 1, 1, 0, 1);
    const GrassBox onPlane = MakeGrassBox(-1, -1, 0, 1, 0, 1);
    // A box needs a corner strictly in front of each plane. The unit box has corners at x = 1,
    // while a box reaching only to x = 0 has none.
    EXPECT_TRUE(IsBoxInView(unit, planes));
    EXPECT_FALSE(IsBoxInView(onPlane, planes));
    EXPECT_FALSE(IsBoxInView(GrassBox(), planes));
    // Swapping one plane for z < −2 takes the unit box, which spans z 0 to 1, out of view.
    planes[5] = D3DXPLANE(0, 0, -1, -2);  // z < -2
    EXPECT_FALSE(IsBoxInView(unit, planes));
}

TEST(GrassCulling, ASubAreaTestsItsBoxAndOrdersByDistance)
{
    D3DXPLANE planes[6];
    for (D3DXPLANE& plane : planes)
        plane = D3DXPLANE(1, 0, 0, 0);  // x > 0
    // far lies at x −11 to −10, wholly behind the planes.
    GrassSubArea near(0, 0, 1, 1), far(-11, 0, -10, 1);
    near.corners = MakeGrassBox(0, 0, 1, 1, 0, 1);
    far.corners = MakeGrassBox(-11, 0, -10, 1, 0, 1);
    near.UpdateVisibility(planes);
    far.UpdateVisibility(planes);
    EXPECT_TRUE(near.IsInView());
    EXPECT_FALSE(far.IsInView());
    // Without planes, a sub-area counts as out of view.
    near.UpdateVisibility(nullptr);
    EXPECT_FALSE(near.IsInView());

    const D3DXVECTOR3 eye(3, 0, 0);
    // From (3, 0, 0) the distances match each rectangle's nearest x edge: 3 − 1 = 2 and 3 − (−10)
    // = 13.
    near.UpdateDistance(eye);
    far.UpdateDistance(eye);
    EXPECT_FLOAT_EQ(near.GetDistance(), 2);
    EXPECT_FLOAT_EQ(far.GetDistance(), 13);
    std::vector<GrassSubArea*> order{&near, &far};
    // IsFarther puts the farther sub-area first and is strict, so two equal sub-areas do not swap.
    std::sort(order.begin(), order.end(), GrassSubArea::IsFarther);
    EXPECT_EQ(order, (std::vector<GrassSubArea*>{&far, &near}));
    EXPECT_FALSE(GrassSubArea::IsFarther(&near, &near));
}

TEST(GrassSubAreaInstances, OnlyTheListsInstancesAreReachableAndAClearedListHasNone)
{
    GrassSubArea area(0, 0, 10, 10);
    area.AddInstance(0.5f, D3DXVECTOR3(1, 2, 3));
    area.AddInstance(0.75f, D3DXVECTOR3(4, 5, 6));
    ASSERT_NE(area.GetInstance(1), nullptr);
    EXPECT_FLOAT_EQ(area.GetInstance(1)->x, 4);
    EXPECT_FLOAT_EQ(area.GetInstance(1)->scale, 0.75f);
    // Indices below 0 or past the end of the list give null.
    for (int32_t index : {-1, 2})
        EXPECT_EQ(area.GetInstance(index), nullptr) << index;
    // Generation ends with the list emptied and the count kept for the drawing.
    area.ClearInstances();
    EXPECT_EQ(area.GetInstanceCount(), 2);
    EXPECT_EQ(area.GetInstance(0), nullptr);
}

}  // namespace

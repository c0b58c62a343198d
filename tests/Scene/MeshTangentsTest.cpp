// Tangent preparation of meshes: the generator run at the first draw that needs tangents, the buffers
// rebuilt in its vertex order, the tangent stream and the tangent cache.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MeshFixture.h"
#include "Scene/Model/SoftwareMesh.h"
#include "SceneTestSupport.h"
#include "Support/TempFolder.h"

namespace {

using SceneTest::AddVertex212;
using SceneTest::kFvf212;
using SceneTest::kSkinnedFvf;
using SceneTest::MeshFixture;
using SceneTest::MeshRecord;
using SceneTest::TriangleRecord;
using TestSupport::LogWatch;

// The format the prepared tangent stream must report; its records are 32 bytes each, eight floats
// as RecordFloats reads them.
constexpr DWORD kTangentFvf = 0xA0200;

// An effect whose only technique reads a tangent on stream 1; `condition` lists the maps it is for.
std::string BumpEffect(const std::string& condition = "")
{
    // The condition text is spliced in verbatim between the Condition tags, so a caller passes a
    // ready XML fragment such as "<Texture>Bump</Texture>"; the shader itself only moves the
    // position to the output.
    return "<Effect><Name>BasicBump</Name><Condition>" + condition +
           "</Condition><Technique><Name>Bump</Name><Pass><VertexShader><Declaration><Stream>"
           "<Register Number='0' Type='Float3' Semantics='Position'/>"
           "<Register Number='1' Type='Float3' Semantics='Tangent'/></Stream></Declaration>"
           "<Code><![CDATA[vs_2_0\ndcl_position v0\nmov oPos, v0\n]]></Code>"
           "</VertexShader></Pass></Technique></Effect>";
}

// A flat square whose second triangle's first texture set runs the other way, so that its tangent opposes
// the first triangle's and the shared edge splits; the second set is plain (x, y) everywhere.
std::vector<float> FoldFloats()
{
    // Every vertex is ten floats in the kFvf212 layout, 40 bytes, which is the stride the tests
    // below read with.
    std::vector<float> floats;
    AddVertex212(floats, 0, 0, 0);
    AddVertex212(floats, 1, 0, 0);
    AddVertex212(floats, 0, 1, 0);
    // The fourth vertex is written out by hand so its first set can differ from the others:
    // position (1,1,0), normal (0,0,1), first set (-1,1), second set (1,1).
    floats.insert(floats.end(), {1, 1, 0, 0, 0, 1, -1, 1, 1, 1});
    return floats;
}

// Triangles (0,1,2) and (1,2,3) share the edge between vertices 1 and 2, so those two are the
// vertices that get copies when the edge splits.
const std::vector<uint16_t> kFoldIndices = {0, 1, 2, 1, 2, 3};

// Copies the eight floats of tangent record `index` from byte offset index * 32; nothing here
// checks the buffer's size, so the caller keeps index below its record count.
std::vector<float> RecordFloats(const Mesh::VertexBufferRef& buffer, uint32_t index)
{
    std::vector<float> record(8);
    std::memcpy(record.data(), static_cast<const uint8_t*>(buffer->GetData(false)) + size_t(index) * 32, 32);
    return record;
}

// A missing file gives an empty string, so the size checks below fail instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class MeshTangentsTest : public MeshFixture {
protected:
    // Registers the bump effect and the Stone material before Build, so the mesh's material is one
    // whose effect reads tangents.
    Mesh* BuildBumped(const ScenePack::Mesh& record, uint32_t meshIndex = 0)
    {
        storage.files["BUMP.XML"] = BumpEffect();
        AddMaterial("Stone");
        return Build(record, meshIndex);
    }
};

TEST_F(MeshTangentsTest, FirstBumpDrawPreparesOneRecordPerVertexOnStreamOne)
{
    Mesh* mesh = BuildBumped(TriangleRecord());
    // Building alone prepares no tangents; they wait for a draw or an explicit call.
    ASSERT_EQ(mesh->GetCurrentTangentBuffer(), nullptr);
    m_device->ClearCalls();
    mesh->Render(m_device, SceneView());

    const Mesh::VertexBufferRef& tangents = mesh->GetCurrentTangentBuffer();
    ASSERT_NE(tangents, nullptr);
    // Three vertices and no split, so three records of 32 bytes.
    EXPECT_EQ(tangents->GetSize(), 3u * 32u);
    EXPECT_EQ(tangents->GetFormat(), kTangentFvf);
    // Texture coordinates follow x and y: tangent +x, binormal +y, each record (T, 1.0, B, 1.0).
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(RecordFloats(tangents, i), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1}));

    // Prepared once: a second draw keeps the stream.
    const auto* first = tangents.get();
    mesh->Render(m_device, SceneView());
    EXPECT_EQ(mesh->GetCurrentTangentBuffer().get(), first);
}

TEST_F(MeshTangentsTest, MeshWhoseEffectsNeedNoTangentsNeverRunsTheGenerator)
{
    AddEffect("Plain", 1);
    AddMaterial("Stone");
    Mesh* mesh = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
    mesh->Render(m_device, SceneView());
    // Asking directly changes nothing either, since the material needs no tangents.
    mesh->PrepareTangentsIfNeeded();

    EXPECT_EQ(mesh->GetTangentBuffer(), nullptr);
    EXPECT_EQ(mesh->GetSmoothedTangentBuffer(), nullptr);
    EXPECT_TRUE(mesh->GetMapNewToOld().empty());
    // Still four vertices: the fold's edge did not split because no tangents were made.
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
}

TEST_F(MeshTangentsTest, SplitsGrowTheVerticesAndRewriteTheIndices)
{
    Mesh* mesh = BuildBumped(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
    // A copy of the vertex bytes before the split, to compare each new vertex against the one it
    // came from.
    const std::vector<uint8_t> before = *mesh->GetVertexData();
    mesh->PrepareTangentsIfNeeded();

    // The split edge adds one copy each of vertices 1 and 2: 4 + 2 = 6 vertices, still two
    // triangles.
    ASSERT_EQ(mesh->GetVertexCount(), 6u);
    EXPECT_EQ(mesh->GetTriangleCount(), 2u);
    const std::vector<uint32_t>& map = mesh->GetMapNewToOld();
    ASSERT_EQ(map.size(), 6u);
    const uint32_t stride = mesh->GetStride();
    ASSERT_EQ(mesh->GetVertexData()->size(), 6u * stride);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 6u * stride);
    // Each rebuilt vertex j holds the same bytes as old vertex map[j], and the GPU buffer holds
    // the same bytes as the CPU copy.
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(std::memcmp(mesh->GetVertexData()->data() + j * stride, before.data() + map[j] * stride, stride), 0);
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), mesh->GetVertexData()->data(), 6u * stride), 0);

    // The index buffer draws the generator's triangles; the second triangle's edge uses the copies.
    const auto* drawn = static_cast<const uint16_t*>(mesh->GetIndexBuffer()->GetData(false));
    const std::vector<uint32_t>& indices = mesh->GetTangentIndices();
    ASSERT_EQ(indices.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(drawn[i], indices[i]);
    // The second triangle's first corner is one of the appended copies, numbered past the four
    // originals, and it copies vertex 1; its second corner copies vertex 2.
    EXPECT_GE(indices[3], 4u);
    EXPECT_EQ(map[indices[3]], 1u);
    EXPECT_EQ(map[indices[4]], 2u);

    const Mesh::VertexBufferRef& tangents = mesh->GetCurrentTangentBuffer();
    ASSERT_EQ(tangents->GetSize(), 6u * 32u);
    // The reversed first set turns the second triangle's tangent to -x while the first triangle's
    // stays +x.
    EXPECT_NEAR(RecordFloats(tangents, indices[3])[0], -1.0f, 1e-5f);
    EXPECT_NEAR(RecordFloats(tangents, indices[0])[0], 1.0f, 1e-5f);
    // The eighth float, the binormal's trailing 1.0, is set in every record, originals and copies
    // alike.
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(RecordFloats(tangents, j)[7], 1.0f);
}

TEST_F(MeshTangentsTest, BumpMapOnTheSecondTextureSetDecidesTheFrame)
{
    // The second set is continuous over the fold, so nothing splits.
    storage.files["BUMP.XML"] = BumpEffect("<Texture>Bump</Texture>");
    // The Bump map sits on texture set 1, and the effect's condition names that map.
    AddMaterial("Stone", {{"Bump", 1}});
    Mesh* mesh = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
    ASSERT_TRUE(mesh->GetMaterial()->NeedsTangents());
    mesh->PrepareTangentsIfNeeded();
    // With the frame taken from the continuous second set, the shared edge does not split and the
    // vertex count stays 4.
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    ASSERT_NE(mesh->GetCurrentTangentBuffer(), nullptr);
}

TEST_F(MeshTangentsTest, ZeroNormalEntersAsUpAndFlatTextureGivesTheFallbackFrame)
{
    // One texture coordinate at every corner: the triangle gives no direction, so the frame comes from the
    // normal, taken as +z for the corner whose normal is zero.
    std::vector<float> floats = {0, 0,    0,    0,    0,    0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0,    0,    0,    0,
                                 1, 0.5f, 0.5f, 0.5f, 0.5f, 0, 1,    0,    0,    0,    1, 0.5f, 0.5f, 0.5f, 0.5f};
    Mesh* mesh = BuildBumped(MeshRecord(kFvf212, floats, {0, 1, 2}));
    // For a +z normal the fallback gives tangent (-1,0,0) and binormal (0,-1,0), and the
    // zero-normal corner gets the same record as the others.
    mesh->PrepareTangents();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(RecordFloats(mesh->GetCurrentTangentBuffer(), i), (std::vector<float>{-1, 0, 0, 1, 0, -1, 0, 1}));
}

TEST_F(MeshTangentsTest, BlendRecordsFollowSplits)
{
    std::vector<float> floats;
    const std::vector<float> fold = FoldFloats();
    // Rebuilds each fold vertex in the skinned layout: position, three weights, four bone bytes
    // packed into one float, then the normal and the first texture set; the second set is dropped.
    for (int v = 0; v < 4; ++v) {
        const float* vertex = fold.data() + v * 10;
        floats.insert(floats.end(), vertex, vertex + 3);
        floats.insert(floats.end(), {0.1f * float(v), 0.5f, 0.25f});
        // Bone byte 1 is v + 10, so after the split each record shows which original vertex it
        // came from.
        uint8_t bones[4] = {uint8_t(v), uint8_t(v + 10), 0, 0};
        float packed;
        std::memcpy(&packed, bones, 4);
        floats.push_back(packed);
        floats.insert(floats.end(), vertex + 3, vertex + 8);
    }
    Mesh* mesh = BuildBumped(MeshRecord(kSkinnedFvf, floats, kFoldIndices));
    const std::vector<BlendRecord> before = mesh->GetBlendData();
    ASSERT_EQ(before.size(), 4u);
    mesh->PrepareTangents();

    ASSERT_EQ(mesh->GetVertexCount(), 6u);
    const std::vector<BlendRecord>& blend = mesh->GetBlendData();
    ASSERT_EQ(blend.size(), 6u);
    // Each of the six blend records is a byte copy of the record of the vertex it came from.
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(std::memcmp(&blend[j], &before[mesh->GetMapNewToOld()[j]], sizeof(BlendRecord)), 0);

    // The skin stream is made again in the new vertex order, and the bones must be found again.
    const Mesh::VertexBufferRef& skin = mesh->GetSkinBuffer();
    ASSERT_NE(skin, nullptr);
    // Six records of 16 bytes, one per vertex after the split.
    ASSERT_EQ(skin->GetSize(), 6u * 16);
    const auto* records = static_cast<const BlendRecord*>(skin->GetData(false));
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(records[j].boneIndices[1], mesh->GetMapNewToOld()[j] + 10) << j;
    EXPECT_FALSE(mesh->AreBonesResolved());
}

TEST_F(MeshTangentsTest, FramesBlendIntoSplitVerticesFromTheVerticesTheyCameFrom)
{
    Mesh* mesh = BuildBumped(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
    std::vector<float> moved = FoldFloats();
    // Offsets every vertex's x by 10; index v * 10 is the x of vertex v.
    for (size_t v = 0; v < 4; ++v)
        moved[v * 10] += 10;
    const SoftwareMesh from(ToMeshDescription(MeshRecord(kFvf212, FoldFloats(), kFoldIndices)));
    const SoftwareMesh to(ToMeshDescription(MeshRecord(kFvf212, moved, kFoldIndices)));
    ScenePack::Mesh shortRecord = MeshRecord(kFvf212, moved, kFoldIndices);
    // Keeps the first 80 bytes, two 40-byte vertices, to make a frame shorter than the mesh.
    shortRecord.set_vertices(shortRecord.vertices().substr(0, 80));
    const SoftwareMesh twoVertices(ToMeshDescription(shortRecord));
    mesh->PrepareTangents();
    ASSERT_EQ(mesh->GetVertexCount(), 6u);

    const auto positionAt = [&](uint32_t j) {
        D3DXVECTOR3 p;
        // Reads the 12-byte position at the start of each 40-byte vertex in the GPU buffer.
        std::memcpy(&p, static_cast<const uint8_t*>(mesh->GetVertexBuffer()->GetData(false)) + j * 40, sizeof(p));
        return p;
    };
    // A weight of 1 takes the second frame, and each split copy takes the position of the vertex
    // it came from.
    mesh->BlendFrames(from, to, 1);
    for (uint32_t j = 0; j < 6; ++j)
        EXPECT_EQ(positionAt(j), to.GetVertices()[mesh->GetMapNewToOld()[j]].position) << j;

    // With a two-vertex frame only vertices whose source is 0 or 1 are written, and a weight of 0
    // takes the first frame; so after these two calls sources 0 and 1 hold from's positions while
    // sources 2 and 3 keep to's from the first blend.
    mesh->BlendFrames(to, twoVertices, 0);
    mesh->BlendFrames(from, twoVertices, 0);
    for (uint32_t j = 0; j < 6; ++j) {
        const uint32_t source = mesh->GetMapNewToOld()[j];
        const D3DXVECTOR3 expected =
            source < 2 ? from.GetVertices()[source].position : to.GetVertices()[source].position;
        EXPECT_EQ(positionAt(j), expected) << "vertex " << j << " from " << source;
    }
}

TEST_F(MeshTangentsTest, SplitsPastSixteenBitIndicesGiveUpAndKeepTheMesh)
{
    // 10923 separate folds: 43692 vertices that split into 65538.
    std::vector<float> floats;
    std::vector<uint16_t> indices;
    const std::vector<float> fold = FoldFloats();
    // Each fold is shifted 2 units further along x (f % 10 == 0 picks each vertex's x) and its
    // indices by 4, so the largest index, 43691, still fits 16 bits.
    for (int k = 0; k < 10923; ++k) {
        for (size_t f = 0; f < fold.size(); ++f)
            floats.push_back(f % 10 == 0 ? fold[f] + 2.0f * float(k) : fold[f]);
        for (uint16_t index : kFoldIndices)
            indices.push_back(uint16_t(index + 4 * k));
    }
    Mesh* mesh = BuildBumped(MeshRecord(kFvf212, floats, indices));
    // 10923 * 4 = 43692 vertices; two splits per fold add 21846, giving 65538, past the 16-bit
    // index range.
    ASSERT_EQ(mesh->GetVertexCount(), 43692u);
    const LogWatch log;
    mesh->PrepareTangents();

    // Giving up leaves the vertices, the map and the tangent stream as they were, and the reason
    // goes to the log.
    EXPECT_TRUE(mesh->AreTangentsGivenUp());
    EXPECT_EQ(mesh->GetVertexCount(), 43692u);
    EXPECT_EQ(mesh->GetCurrentTangentBuffer(), nullptr);
    EXPECT_TRUE(mesh->GetMapNewToOld().empty());
    EXPECT_NE(log.PlainText().find("tangents skipped"), std::string::npos);
}

class TangentCacheTest : public MeshTangentsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and the cache switched on afterwards; TearDown undoes
        // the two in the reverse order.
        MeshTangentsTest::SetUp();
        Mesh::SetTangentCacheEnabled(true);
    }
    void TearDown() override
    {
        Mesh::ClearTangentCacheSwitch();
        MeshTangentsTest::TearDown();
    }
    // Cache files go under quillmere/Tangents in the data folder; an empty name gives the folder
    // itself.
    std::string CacheFile(const std::string& name) const { return m_data.Path() + "/quillmere/Tangents/" + name; }

    // Declared before m_env, so the folder exists and has its path when the environment variable
    // is set from it.
    TestSupport::TempFolder m_data{"tangent-cache"};
    // Sets XDG_DATA_HOME to the temporary folder, which is where CacheFile expects the cache
    // files.
    TestSupport::ScopedEnv m_env{"XDG_DATA_HOME", m_data.Path()};
};

TEST_F(TangentCacheTest, ResultsAreSavedAndTakenFromTheCacheNextTime)
{
    // Mesh index 3 gives the file names Rock3.mend and Rock3.tbn.
    Mesh* first = BuildBumped(MeshRecord(kFvf212, FoldFloats(), kFoldIndices), 3);
    first->PrepareTangents();
    ASSERT_EQ(first->GetVertexCount(), 6u);
    const std::string mend = ReadFile(CacheFile("Rock3.mend"));
    // The mend file holds 32-bit words: the map count, six map entries, the index count and six
    // indices.
    EXPECT_EQ(mend.size(), 4u * (1 + 6 + 1 + 6));
    std::string tbn = ReadFile(CacheFile("Rock3.tbn"));
    ASSERT_EQ(tbn.size(), 6u * 32u);

    // A marked record shows that the next mesh reads the file instead of running the generator.
    const float marker = 42.0f;
    // Overwrites the first float of record 0 with 42, so a read of the cache can be told apart
    // from a fresh run.
    std::memcpy(tbn.data(), &marker, sizeof(marker));
    std::ofstream(CacheFile("Rock3.tbn"), std::ios::binary) << tbn;
    // The same object name and mesh index make the second mesh look for the same two files.
    Mesh* second = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices), 3);
    second->PrepareTangents();
    EXPECT_EQ(second->GetVertexCount(), 6u);
    // The second mesh takes the map, the indices and the rebuilt vertices from the files, and they
    // match the first mesh's.
    EXPECT_EQ(second->GetMapNewToOld(), first->GetMapNewToOld());
    EXPECT_EQ(second->GetTangentIndices(), first->GetTangentIndices());
    EXPECT_EQ(RecordFloats(second->GetCurrentTangentBuffer(), 0)[0], marker);
    EXPECT_EQ(
        std::memcmp(second->GetVertexData()->data(), first->GetVertexData()->data(), first->GetVertexData()->size()),
        0);
}

TEST_F(TangentCacheTest, FilesThatDoNotFitTheirSizeOrTheMeshAreRefused)
{
    // Packs 32-bit values into raw bytes in native order, to write mend files by hand.
    const auto words = [](std::vector<uint32_t> values) {
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    };
    // Four zeroed records, matching the four-entry maps of most cases, so those cases fail on the
    // mend file alone.
    const std::string tbn(4 * 32, '\0');
    storage.files["BUMP.XML"] = BumpEffect();
    AddMaterial("Stone");
    struct Case {
        const char* name;
        std::string mend;
    };
    // Each case is a map count and entries, then an index count and indices: three indices
    // announced but two given, a stray word after the counts, a map entry 7 with only 4 vertices,
    // an index 4 with only 4 map entries, and a count far beyond the two words the file holds.
    const Case cases[] = {
        {"truncated", words({4, 0, 1, 2, 3, 3, 0, 1})},
        {"longer than its counts", words({3, 0, 1, 2, 3, 0, 1, 2, 9})},
        {"map entry past the vertices", words({4, 0, 1, 2, 7, 3, 0, 1, 2})},
        {"index past the map", words({4, 0, 1, 2, 3, 3, 0, 1, 4})},
        {"huge count", words({0xFFFFFFFFu, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // create_directories does nothing more when the folder already exists, so each pass may
        // call it.
        std::filesystem::create_directories(CacheFile(""));
        std::ofstream(CacheFile("Rock0.mend"), std::ios::binary) << c.mend;
        std::ofstream(CacheFile("Rock0.tbn"), std::ios::binary) << tbn;
        Mesh* mesh = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
        // A refused file leaves the mesh without a map.
        EXPECT_FALSE(mesh->LoadTangentCache(false));
        EXPECT_TRUE(mesh->GetMapNewToOld().empty());
        // The generator runs instead and its results replace the bad files.
        mesh->PrepareTangents();
        EXPECT_EQ(mesh->GetVertexCount(), 6u);
        // The fresh run overwrote the bad tangent file with six records of 32 bytes.
        EXPECT_EQ(ReadFile(CacheFile("Rock0.tbn")).size(), 6u * 32u);
    }
    // Beside the generator's mend file of 6 vertices, a tangent file of any other size is refused as well,
    // the mesh left unchanged: one record per vertex as the mesh was built, one short, one over, a stray word.
    for (size_t size : {4u * 32u, 5u * 32u, 7u * 32u, 6u * 32u + 4u}) {
        SCOPED_TRACE(size);
        Mesh* mesh = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
        // These passes keep the generator's six-entry mend file from the last case and replace
        // only the tangent file.
        std::ofstream(CacheFile("Rock0.tbn"), std::ios::binary) << std::string(size, '\0');
        EXPECT_FALSE(mesh->LoadTangentCache(false));
        EXPECT_TRUE(mesh->GetMapNewToOld().empty());
        EXPECT_TRUE(mesh->GetTangentIndices().empty());
        EXPECT_EQ(mesh->GetCurrentTangentBuffer(), nullptr);
    }
    // The right size is taken.
    Mesh* mesh = Build(MeshRecord(kFvf212, FoldFloats(), kFoldIndices));
    std::ofstream(CacheFile("Rock0.tbn"), std::ios::binary) << std::string(6 * 32, '\0');
    // Six zeroed records beside a six-entry map are accepted, and the map is applied.
    EXPECT_TRUE(mesh->LoadTangentCache(false));
    EXPECT_EQ(mesh->GetMapNewToOld().size(), 6u);
}

TEST_F(TangentCacheTest, NamesAreSanitisedIntoTheDataFolder)
{
    // Replaces the fixture's owner before building, so the cache name starts from "../Rock/..".
    owner = std::make_unique<GeomObject>("../Rock/..");
    Mesh* mesh = BuildBumped(TriangleRecord(), 1);
    mesh->PrepareTangents();
    // Each slash becomes an underscore while the dots stay, and the mesh index 1 follows, so the
    // name stays one file inside the cache folder.
    EXPECT_TRUE(std::filesystem::exists(CacheFile(".._Rock_..1.mend")));
    EXPECT_TRUE(std::filesystem::exists(CacheFile(".._Rock_..1.tbn")));
    // The data folder holds one entry, the quillmere folder, so nothing was written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_data.Path()), {}), 1);
}

}  // namespace

// Meshes built from scene-pack records: buffers and their names, vertex formats and the blend split, index
// counts, the vertex-cache reordering, records that cannot be drawn, materials, copies and usage changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "MeshFixture.h"
#include "SceneTestSupport.h"
#include "Scene/Pack/ScenePackObjects.h"

namespace {

using SceneTest::AddVertex212;
using SceneTest::ExpectNear;
using SceneTest::kFvf112;
using SceneTest::kFvf212;
using SceneTest::kSkinnedFvf;
using SceneTest::MeshFixture;
using SceneTest::MeshRecord;
using SceneTest::TriangleRecord;
using TestSupport::LogWatch;

using Corner = std::array<float, 3>;
using TriangleCorners = std::array<Corner, 3>;

// The mesh's triangles as the positions of their corners, each turned to start at its smallest corner, in
// sorted order: equal lists mean the same triangles with the same winding.
std::vector<TriangleCorners> TrianglesOf(const uint8_t* vertices, uint32_t stride, const uint16_t* indices,
                                         uint32_t triangleCount)
{
    // Only the first 12 bytes of each corner are read, so positions must come first in the vertex.
    std::vector<TriangleCorners> triangles;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        TriangleCorners triangle;
        for (int k = 0; k < 3; ++k)
            std::memcpy(triangle[k].data(), vertices + size_t(indices[3 * t + k]) * stride, sizeof(Corner));
        // Rotating rather than sorting the three corners keeps their cyclic order: (B, A, C) with
        // A smallest becomes (A, C, B), the same winding, while (A, B, C) stays distinct from it.
        std::rotate(triangle.begin(), std::min_element(triangle.begin(), triangle.end()), triangle.end());
        triangles.push_back(triangle);
    }
    // Sorting the whole list makes the comparison ignore triangle order; equal triangles stay as
    // duplicates.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<TriangleCorners> BufferTriangles(const Mesh& mesh)
{
    // Reads the drawn buffers as 16-bit indices, with the mesh's stride and whole-triangle count.
    return TrianglesOf(static_cast<const uint8_t*>(mesh.GetVertexBuffer()->GetData(false)), mesh.GetStride(),
                       static_cast<const uint16_t*>(mesh.GetIndexBuffer()->GetData(false)), mesh.GetTriangleCount());
}

std::vector<TriangleCorners> RecordTriangles(const ScenePack::Mesh& record)
{
    // The stride comes from the record's own format, which can differ from the mesh's, as the
    // skinned case below shows.
    const UINT stride = D3DXGetFVFVertexSize(DWORD(record.vertexformat()));
    // Index bytes are read as 16-bit values; an odd trailing byte is dropped by the halving.
    std::vector<uint16_t> indices(record.indices().size() / 2);
    std::memcpy(indices.data(), record.indices().data(), indices.size() * 2);
    // numindices / 3 counts whole triangles only.
    return TrianglesOf(reinterpret_cast<const uint8_t*>(record.vertices().data()), stride, indices.data(),
                       uint32_t(record.numindices() / 3));
}

class MeshTest : public MeshFixture {};

TEST_F(MeshTest, AThreeVertexMeshGetsBuffersOfItsSizeNamedAfterItsObjectAndIndex)
{
    Mesh* mesh = Build(TriangleRecord());
    ASSERT_NE(mesh->GetVertexBuffer(), nullptr);
    ASSERT_NE(mesh->GetIndexBuffer(), nullptr);
    // 3 vertices * 40 bytes = 120; the index buffer holds 3 * 2 = 6 bytes.
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 120u);
    // Both buffers are named after the owner, with the mesh index in two digits.
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "Rock_mesh00");
    EXPECT_EQ(mesh->GetVertexBuffer()->GetFormat(), kFvf212);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(mesh->GetVertexBuffer()->GetPool(), D3DPOOL_DEFAULT);
    EXPECT_EQ(mesh->GetIndexBuffer()->GetSize(), 6u);
    EXPECT_EQ(mesh->GetIndexBuffer()->GetName(), "Rock_mesh00");
    EXPECT_EQ(mesh->GetIndexBuffer()->GetFormat(), D3DFMT_INDEX16);
    EXPECT_EQ(mesh->GetIndexBuffer()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(mesh->GetStride(), 40u);
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    EXPECT_EQ(mesh->GetIndexCount(), 3u);
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), mesh->GetVertexData()->data(), 120), 0);
    EXPECT_EQ(mesh->GetIndex(2), 2u);
    // A freshly built mesh holds no references of its own.
    EXPECT_EQ(mesh->GetRefCount(), 0);

    // Mesh index 3 gives the suffix 03.
    EXPECT_EQ(Build(TriangleRecord(), 3)->GetVertexBuffer()->GetName(), "Rock_mesh03");
}

TEST_F(MeshTest, AMeshBuiltFromItsOwnDescriptionCopiesWhatItKeepsOfTheBytes)
{
    // Built without a pack: the bytes are only read while the mesh is built.
    Material* stone = AddMaterial("Stone");
    const float positions[] = {0, 0, 0, 2, 0, 0, 0, 3, 0};
    std::vector<uint8_t> vertices(sizeof(positions));
    std::memcpy(vertices.data(), positions, sizeof(positions));
    // The bytes form the 16-bit indices 0, 1, 2 on a little-endian machine.
    std::vector<uint8_t> indices = {0, 0, 1, 0, 2, 0};
    MeshDescription description;
    description.materialName = "Stone";
    description.vertexFormat = D3DFVF_XYZ;
    description.vertexCount = 3;
    description.vertices = vertices;
    description.indexCount = 3;
    description.indices = indices;
    Mesh* mesh = Keep(new Mesh(description, scene.get(), owner.get(), 0, false));
    // Overwriting the caller's bytes after the build shows that the mesh kept its own copy.
    std::fill(vertices.begin(), vertices.end(), uint8_t(0xFF));
    std::fill(indices.begin(), indices.end(), uint8_t(0xFF));

    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    EXPECT_EQ(mesh->GetTriangleCount(), 1u);
    EXPECT_EQ(mesh->GetIndex(2), 2u);
    // Three positions of 12 bytes in the D3DFVF_XYZ layout: 36 bytes.
    ASSERT_EQ(mesh->GetVertexData()->size(), sizeof(positions));
    EXPECT_EQ(std::memcmp(mesh->GetVertexData()->data(), positions, sizeof(positions)), 0);
    // The largest x and y of the positions are 2 and 3.
    ExpectNear(mesh->GetBoundsMax(), {2, 3, 0});
    EXPECT_EQ(mesh->GetMaterial(), stone);
}

TEST_F(MeshTest, BoundsAndTheirCornersComeFromThePositions)
{
    std::vector<float> floats;
    AddVertex212(floats, -1, 2, 3);
    AddVertex212(floats, 4, -5, 6);
    AddVertex212(floats, 0, 0, -7);
    Mesh* mesh = Build(MeshRecord(kFvf212, floats, {0, 1, 2}));
    ExpectNear(mesh->GetBoundsMin(), {-1, -5, -7});
    ExpectNear(mesh->GetBoundsMax(), {4, 2, 6});
    // The corner order is fixed: min, max, then the six mixed corners in this sequence; a change
    // in it breaks this test.
    const std::vector<D3DXVECTOR3> expected = {{-1, -5, -7}, {4, 2, 6},   {-1, -5, 6}, {-1, 2, 6},
                                               {4, -5, 6},   {4, -5, -7}, {4, 2, -7},  {-1, 2, -7}};
    ASSERT_EQ(mesh->GetBoundsCorners().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        ExpectNear(mesh->GetBoundsCorners()[i], expected[i]);

    // A translation by 10 along x moves both box ends by 10: -1 becomes 9 and 4 becomes 14.
    ExpectNear(mesh->GetBoundingBoxMin(SceneTest::Translation(10, 0, 0)), {9, -5, -7});
    ExpectNear(mesh->GetBoundingBoxMax(SceneTest::Translation(10, 0, 0)), {14, 2, 6});
}

TEST_F(MeshTest, SkinnedVerticesLoseTheirBlendDataToRecordsAndDrawFromADynamicBufferInPackOrder)
{
    std::vector<float> floats;
    for (int v = 0; v < 3; ++v) {
        floats.insert(floats.end(), {float(v), 1, 2});      // position
        floats.insert(floats.end(), {0.5f, 0.25f, 0.25f});  // weights
        // Bones as one 32-bit word; for vertex 1 it is 0xFF000202, whose bytes in little-endian
        // order are 2, 2, 0 and 0xFF.
        uint32_t bones = 0xFF000201u + uint32_t(v);
        float boneFloat;
        std::memcpy(&boneFloat, &bones, 4);
        floats.push_back(boneFloat);
        floats.insert(floats.end(), {0, 0, 1, float(v) / 10, 0.5f});  // normal, texture set
    }
    // Indices (0, 2, 1) let the reorder check show whether the order was kept.
    ScenePack::Mesh record = MeshRecord(kSkinnedFvf, floats, {0, 2, 1});
    ScenePack::Bone* bone = record.add_bone();
    bone->set_name("Spine");
    bone->set_index(0x102);
    record.add_bone()->set_name("Neck");

    Mesh* mesh = Build(record, 0, true);
    // The weights and the bone word leave the vertices: the format drops to kFvf112 and the stride
    // from 48 to 32 bytes.
    EXPECT_EQ(mesh->GetFVF(), kFvf112);
    EXPECT_EQ(mesh->GetStride(), 32u);
    ASSERT_EQ(mesh->GetBlendData().size(), 3u);
    // Record 1 keeps the first weight and the bone bytes as read: byte 0 is 2, byte 3 is 0xFF.
    EXPECT_EQ(mesh->GetBlendData()[1].weights[0], 0.5f);
    EXPECT_EQ(mesh->GetBlendData()[1].boneIndices[0], 2u);
    EXPECT_EQ(mesh->GetBlendData()[1].boneIndices[3], 0xFFu);
    const float* vertex1 = reinterpret_cast<const float*>(mesh->GetVertexData()->data() + 32);
    // Vertex 1 keeps its position, normal and texture set, in that order, without the blend
    // fields.
    EXPECT_EQ(std::vector<float>(vertex1, vertex1 + 8), (std::vector<float>{1, 1, 2, 0, 0, 1, 0.1f, 0.5f}));
    // 3 vertices * 32 bytes; the skinned buffer is dynamic.
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 96u);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    // Not reordered, though the owner allowed it.
    EXPECT_EQ(*mesh->GetIndexData(), (std::vector<uint16_t>{0, 2, 1}));
    ASSERT_EQ(mesh->GetBones().size(), 2u);
    EXPECT_EQ(mesh->GetBones()[0].name, "Spine");
    EXPECT_EQ(mesh->GetBones()[0].paletteIndex, 2u);
    EXPECT_EQ(mesh->GetBones()[1].name, "Neck");
}

TEST_F(MeshTest, AnIndexCountNotDividedByThreeDrawsWholeTrianglesAndKeepsTheRest)
{
    std::vector<float> floats;
    for (int v = 0; v < 4; ++v)
        AddVertex212(floats, float(v), float(v * v), 0);
    // Seven indices hold two whole triangles and one stray index.
    Mesh* mesh = Build(MeshRecord(kFvf212, floats, {0, 1, 2, 1, 3, 2, 3}));
    EXPECT_EQ(mesh->GetTriangleCount(), 2u);
    // Only the six indices of whole triangles are drawn.
    EXPECT_EQ(mesh->GetIndexCount(), 6u);
    // The CPU copy and the buffer keep all seven: 7 * 2 = 14 bytes, the last index still 3.
    EXPECT_EQ(mesh->GetIndexData()->size(), 7u);
    EXPECT_EQ(mesh->GetIndexBuffer()->GetSize(), 14u);
    EXPECT_EQ(static_cast<const uint16_t*>(mesh->GetIndexBuffer()->GetData(false))[6], 3u);
}

TEST_F(MeshTest, ReorderingForTheVertexCacheKeepsTheTrianglesAndTheCopiesInStepWithTheBuffers)
{
    // A 6 x 6 grid: 36 cells of two triangles, 72 in all.
    const ScenePack::Mesh record = SceneTest::GridRecord(6);
    Mesh* mesh = Build(record, 0, true);
    ASSERT_EQ(mesh->GetTriangleCount(), 72u);
    // The same corners with the same winding, in whatever order the cache reordering chose.
    EXPECT_EQ(BufferTriangles(*mesh), RecordTriangles(record));
    // The CPU copies of vertices and indices are kept in step with the reordered buffers.
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), mesh->GetVertexData()->data(),
                          mesh->GetVertexData()->size()),
              0);
    EXPECT_EQ(std::memcmp(mesh->GetIndexBuffer()->GetData(false), mesh->GetIndexData()->data(),
                          mesh->GetIndexData()->size() * 2),
              0);
    // The order did change: the record lists its cells column by column.
    std::vector<uint16_t> packOrder(record.indices().size() / 2);
    std::memcpy(packOrder.data(), record.indices().data(), record.indices().size());
    EXPECT_NE(*mesh->GetIndexData(), packOrder);

    // Switched off process-wide, the record's order stays.
    Mesh::SetOptimizeEnabled(false);
    Mesh* plain = Build(record, 1, true);
    Mesh::SetOptimizeEnabled(true);
    EXPECT_EQ(*plain->GetIndexData(), packOrder);
}

TEST_F(MeshTest, RecordsThatDoNotFitTheirCountsAreSkippedAndLogged)
{
    struct Case {
        const char* what;
        void (*breakRecord)(ScenePack::Mesh&);
    };
    // Each case breaks one thing in the three-vertex record: 100 or 160 vertex bytes instead of
    // 120, seven index bytes, a count of six for three indices, index 3 with vertices 0 to 2, a
    // zero format, a negative count, and the blend format XYZB1 with a normal.
    const Case cases[] = {
        {"vertex bytes short", [](ScenePack::Mesh& r) { r.mutable_vertices()->resize(100); }},
        {"vertex bytes long", [](ScenePack::Mesh& r) { r.mutable_vertices()->append(40, '\0'); }},
        {"odd index bytes", [](ScenePack::Mesh& r) { r.mutable_indices()->push_back('\0'); }},
        {"fewer indices than counted", [](ScenePack::Mesh& r) { r.set_numindices(6); }},
        {"index past the last vertex",
         [](ScenePack::Mesh& r) {
             r.set_indices(SceneTest::IndexBytes({0, 1, 3}));
         }},
        {"no vertex format", [](ScenePack::Mesh& r) { r.set_vertexformat(0); }},
        {"negative vertex count", [](ScenePack::Mesh& r) { r.set_numvertices(-3); }},
        {"blend format without room", [](ScenePack::Mesh& r) { r.set_vertexformat(D3DFVF_XYZB1 | D3DFVF_NORMAL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePack::Mesh record = TriangleRecord();
        c.breakRecord(record);
        LogWatch log;
        // Mesh index 2 appears in the logged message.
        Mesh* mesh = Build(record, 2);
        EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->GetIndexBuffer(), nullptr);
        EXPECT_EQ(mesh->GetTriangleCount(), 0u);
        EXPECT_EQ(mesh->GetVertexCount(), 0u);
        // A skipped mesh still exists but has no buffers, and drawing it issues no indexed draw.
        EXPECT_NE(log.PlainText().find("ERROR: Mesh 2 of object Rock skipped: "), std::string::npos);
        m_device->ClearCalls();
        mesh->Render(m_device, SceneView());
        EXPECT_EQ(m_device->CountCalls("DrawIndexedPrimitive"), 0u);
    }
}

TEST_F(MeshTest, AMeshPastTheSixteenBitIndexRangeIsLoggedAndLoadsAllTheSame)
{
    const struct {
        int vertices;
        bool optimize;
        bool logged;
    } cases[] = {{65535, false, false}, {65536, false, true}, {70000, false, true}, {70000, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << (c.optimize ? " optimized" : ""));
        std::vector<float> floats(size_t(c.vertices) * 3, 0.0f);
        for (int i = 0; i < c.vertices; ++i)
            floats[size_t(i) * 3] = float(i);  // x names the vertex
        // The last index is capped at 65535, the largest a 16-bit index can name.
        const auto last = static_cast<uint16_t>(std::min(c.vertices - 1, 65535));
        const std::vector<uint16_t> indices = {0, 1, last, last, 2, 1};
        LogWatch log;
        Mesh* mesh = Build(MeshRecord(D3DFVF_XYZ, floats, indices), 0, c.optimize);
        ASSERT_NE(mesh->GetVertexBuffer(), nullptr);
        // Every vertex is kept, at 12 bytes each, even past the 16-bit range.
        EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), UINT(c.vertices) * 12);
        EXPECT_EQ(log.PlainText().find("ERROR: Object Rock contain more than 65535 vertices\n") != std::string::npos,
                  c.logged);
        // Logged, but not skipped.
        EXPECT_EQ(log.PlainText().find("skipped"), std::string::npos);
        // Every corner drawn still reaches the vertex the record named, in whatever order the mesh keeps them.
        const auto* vertices = static_cast<const float*>(mesh->GetVertexBuffer()->GetData(false));
        const auto* drawn = static_cast<const uint16_t*>(mesh->GetIndexBuffer()->GetData(false));
        // Multisets compare the x values named and reached, so any reordering of vertices or
        // indices passes as long as each corner reaches its vertex.
        std::multiset<float> named, reached;
        for (size_t i = 0; i < indices.size(); ++i) {
            named.insert(float(indices[i]));
            reached.insert(vertices[size_t(drawn[i]) * 3]);
        }
        EXPECT_EQ(reached, named);
    }
}

TEST_F(MeshTest, AVertexColourIsNotedAndTheMeshBuilt)
{
    // XYZ plus a 4-byte colour: 16 bytes, four floats per vertex.
    std::vector<float> floats(3 * 4, 0.0f);
    LogWatch log;
    Mesh* mesh = Build(MeshRecord(D3DFVF_XYZ | D3DFVF_DIFFUSE, floats, {0, 1, 2}), 1);
    // The message carries the mesh index in brackets.
    EXPECT_NE(log.PlainText().find("Object Rock[1] have vertex color.\n"), std::string::npos);
    EXPECT_NE(mesh->GetVertexBuffer(), nullptr);
}

TEST_F(MeshTest, TheMaterialComesFromTheSceneOrIsADefaultOneOfTheMeshItself)
{
    Material* stone = AddMaterial("Stone");
    // An alpha map on set 0 marks meshes with this material transparent.
    Material* leaves = AddMaterial("Leaves", {{"Alpha", 0}});
    EXPECT_EQ(Build(TriangleRecord("Stone"))->GetMaterial(), stone);
    // Stone has no alpha map, so its mesh is opaque.
    EXPECT_FALSE(Build(TriangleRecord("Stone"))->IsTransparent());
    Mesh* leafMesh = Build(TriangleRecord("Leaves"));
    EXPECT_EQ(leafMesh->GetMaterial(), leaves);
    EXPECT_TRUE(leafMesh->IsTransparent());

    // An unknown name: a default material of that name, not entered in the scene, freed with the mesh.
    Mesh* lost = Build(TriangleRecord("Nowhere"));
    ASSERT_NE(lost->GetMaterial(), nullptr);
    EXPECT_EQ(lost->GetMaterial()->GetName(), "Nowhere");
    EXPECT_EQ(scene->FindMaterial("Nowhere"), nullptr);

    // SetMaterial follows the new material's maps; a null material keeps the flag.
    lost->SetMaterial(leaves);
    EXPECT_TRUE(lost->IsTransparent());
    lost->SetMaterial(stone);
    EXPECT_FALSE(lost->IsTransparent());
    // The flag is set by hand first, so that the null material's effect on it can be seen.
    lost->SetTransparent(true);
    lost->SetMaterial(nullptr);
    EXPECT_TRUE(lost->IsTransparent());
    EXPECT_EQ(lost->GetMaterial(), nullptr);
}

TEST_F(MeshTest, AMeshWithOneTextureSetDrawsItsLightMapFromThatSetWithoutChangingASharedMaterial)
{
    Material* lit = AddMaterial("Lit", {{"Diffuse", 0}, {"Light", 1}});
    // The light map is on texture set 1.
    ASSERT_TRUE(lit->IsMapUsed(kMapLight));

    Mesh* twoSets = Build(TriangleRecord("Lit"));
    EXPECT_EQ(twoSets->GetMaterial(), lit);

    std::vector<float> floats;
    // kFvf112 layout: position, normal and one texture set, eight floats.
    for (int v = 0; v < 3; ++v)
        floats.insert(floats.end(), {float(v), float(v % 2), 0, 0, 0, 1, 0, 0});
    // A mesh with only one set gets its own copy of the material, with the same name and the light
    // map on set 0, while the scene's material keeps set 1.
    Mesh* oneSet = Build(MeshRecord(kFvf112, floats, {0, 1, 2}, "Lit"));
    Material* own = oneSet->GetMaterial();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, lit);
    EXPECT_EQ(own->GetName(), "Lit");
    EXPECT_EQ(own->GetLightMap()->GetTexCoordIndex(), 0u);
    EXPECT_EQ(lit->GetLightMap()->GetTexCoordIndex(), 1u);

    // A light map already on the first set needs no copy.
    Material* first = AddMaterial("LitFirst", {{"Light", 0}});
    EXPECT_EQ(Build(MeshRecord(kFvf112, floats, {0, 1, 2}, "LitFirst"))->GetMaterial(), first);
}

TEST_F(MeshTest, SharedCopiesShareEverythingAndDeepClonesOwnTheirVertices)
{
    // Built directly rather than through the fixture, and AddRef'd so that the final Release
    // deletes it.
    auto* source = new Mesh(ToMeshDescription(TriangleRecord()), scene.get(), owner.get(), 0, false);
    source->AddRef();
    // The copy constructor shares the buffers, the vertex copy and the material, and starts with
    // no references.
    Mesh* shared = Keep(new Mesh(*source));
    EXPECT_EQ(shared->GetRefCount(), 0);
    EXPECT_EQ(shared->GetVertexBuffer(), source->GetVertexBuffer());
    EXPECT_EQ(shared->GetIndexBuffer(), source->GetIndexBuffer());
    EXPECT_EQ(shared->GetVertexData(), source->GetVertexData());
    EXPECT_EQ(shared->GetMaterial(), source->GetMaterial());

    // The deep clone gets a new vertex buffer and vertex copy but shares the index buffer.
    Mesh* clone = Keep(source->CloneWithOwnVertexBuffer());
    EXPECT_EQ(clone->GetRefCount(), 0);
    ASSERT_NE(clone->GetVertexBuffer(), nullptr);
    EXPECT_NE(clone->GetVertexBuffer(), source->GetVertexBuffer());
    // The clone's buffer name adds "_clone", and its usage is write-only.
    EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "Rock_mesh00_clone");
    EXPECT_EQ(clone->GetVertexBuffer()->GetSize(), 120u);
    EXPECT_EQ(clone->GetVertexBuffer()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(clone->GetIndexBuffer(), source->GetIndexBuffer());
    EXPECT_NE(clone->GetVertexData(), source->GetVertexData());
    EXPECT_EQ(std::memcmp(clone->GetVertexBuffer()->GetData(false), source->GetVertexBuffer()->GetData(false), 120), 0);

    // Writes into the clone's buffer and vertex copy reach neither of the source's.
    static_cast<float*>(clone->GetVertexBuffer()->GetData(true))[0] = 42;
    (*clone->GetVertexData())[0] = 0x7F;
    EXPECT_EQ(static_cast<const float*>(source->GetVertexBuffer()->GetData(false))[0], 0.0f);
    EXPECT_EQ((*source->GetVertexData())[0], 0);
    source->Release();  // the fixture deletes the copies
}

TEST_F(MeshTest, ReleasingTheLastHolderDeletesTheMesh)
{
    // An unknown material name, so the mesh owns a default material that must go with it.
    auto* mesh = new Mesh(ToMeshDescription(TriangleRecord("Unknown")), scene.get(), owner.get(), 0, false);
    mesh->AddRef();
    mesh->AddRef();
    // Release returns the count left: 2, then 1, then 0.
    EXPECT_EQ(mesh->Release(), 1);
    EXPECT_EQ(mesh->Release(), 0);  // deleted, with its own default material: the sanitizers see a leak otherwise
}

TEST_F(MeshTest, AChangedUsageReCreatesTheVertexBufferWithItsBytesAndTheSameUsageMarksItExplicit)
{
    Mesh* mesh = Build(TriangleRecord(), 4);
    const Mesh::VertexBufferRef before = mesh->GetVertexBuffer();
    // Asking for the usage the buffer already has keeps the same buffer but records the usage.
    mesh->SetVertexBufferUsage(D3DUSAGE_WRITEONLY);
    EXPECT_EQ(mesh->GetVertexBuffer(), before);
    EXPECT_EQ(mesh->GetVertexBufferUsage(), DWORD(D3DUSAGE_WRITEONLY));

    const DWORD dynamic = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    // A different usage makes a new buffer with the same name, size and bytes.
    mesh->SetVertexBufferUsage(dynamic);
    ASSERT_NE(mesh->GetVertexBuffer(), before);
    EXPECT_EQ(mesh->GetVertexBufferUsage(), dynamic);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "Rock_mesh04");
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 120u);
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), before->GetData(false), 120), 0);

    // A deep clone now takes the explicit usage.
    EXPECT_EQ(Keep(mesh->CloneWithOwnVertexBuffer())->GetVertexBuffer()->GetUsage(), dynamic);
}

TEST_F(MeshTest, NewIndicesFromTheTangentStepReplaceTheIndexBufferAndTheIndexCopyTogether)
{
    Mesh* mesh = Build(TriangleRecord());
    Mesh* shared = Keep(new Mesh(*mesh));
    // 0x10001 does not fit 16 bits and is stored as 1, its low 16 bits; four indices make an
    // 8-byte buffer.
    mesh->CreateIndexBuffer16({2, 1, 0, 0x10001});
    // The new buffer replaces only this mesh's; the shared copy keeps its own pointer.
    ASSERT_NE(mesh->GetIndexBuffer(), shared->GetIndexBuffer());
    EXPECT_EQ(mesh->GetIndexBuffer()->GetSize(), 8u);
    EXPECT_EQ(*mesh->GetIndexData(), (std::vector<uint16_t>{2, 1, 0, 1}));
    EXPECT_EQ(std::memcmp(mesh->GetIndexBuffer()->GetData(false), mesh->GetIndexData()->data(), 8), 0);
    // The copy that keeps the old buffers keeps the old numbering.
    EXPECT_EQ(*shared->GetIndexData(), (std::vector<uint16_t>{0, 1, 2}));
}

}  // namespace

// Meshes' vertex and index copies, the distance sort of triangles, ray queries by brute force and through
// the triangle tree, and the tree's debug boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "MeshFixture.h"
#include "Scene/Model/Mesh.h"
#include "SceneTestSupport.h"

using SceneTest::AddVertex212;
using SceneTest::ExpectNear;
using SceneTest::Identity;
using SceneTest::kFvf112;
using SceneTest::kFvf212;
using SceneTest::MeshFixture;
using SceneTest::MeshRecord;
using SceneTest::Translation;
using SceneTest::TriangleRecord;

namespace {

using Triangle = TriangleTreeNode::Triangle;

// A square of two triangles in the plane z = height, spanning -half to +half in x and y, its corners
// appended to `positions`.
void AddSquare(std::vector<D3DXVECTOR3>& positions, std::vector<Triangle>& triangles, float height, float half)
{
    // Index of the first new corner, so the two triangles point into the shared list however many
    // squares came before.
    const auto first = static_cast<uint32_t>(positions.size());
    positions.insert(positions.end(),
                     {{-half, -half, height}, {half, -half, height}, {half, half, height}, {-half, half, height}});
    // Both triangles use corners 0 and 2, the square's diagonal.
    triangles.push_back({first, first + 1, first + 2});
    triangles.push_back({first, first + 2, first + 3});
}

// The depth of the deepest leaf below `node`.
int Depth(const TriangleTreeNode& node)
{
    // A node without children counts 0 and each level adds 1, so a root with eight leaf children
    // gives 1.
    int deepest = 0;
    for (const TriangleTreeNode& child : node.children)
        deepest = std::max(deepest, 1 + Depth(child));
    return deepest;
}

// Nodes below and including `node`, and the triangle entries they hold.
std::pair<size_t, size_t> NodesAndEntries(const TriangleTreeNode& node)
{
    // Counts this node as one and its own triangle list as its entries, then adds each subtree's
    // totals.
    std::pair<size_t, size_t> total(1, node.triangles.size());
    for (const TriangleTreeNode& child : node.children) {
        const auto [nodes, entries] = NodesAndEntries(child);
        total.first += nodes;
        total.second += entries;
    }
    return total;
}

// Two triangles over the unit square's corner: number 0 in the plane z = 0, number 1 in z = 2.
ScenePack::Mesh TwoLevelsRecord()
{
    // Vertices 0 to 2 form triangle 0 at z = 0 and vertices 3 to 5 form triangle 1 at z = 2, over
    // the same x and y.
    std::vector<float> floats;
    for (float z : {0.0f, 2.0f}) {
        AddVertex212(floats, 0, 0, z);
        AddVertex212(floats, 1, 0, z);
        AddVertex212(floats, 0, 1, z);
    }
    return MeshRecord(kFvf212, floats, {0, 1, 2, 3, 4, 5});
}

// Copies `count` floats starting `offset` bytes in; memcpy also accepts offsets that are not
// float-aligned.
std::vector<float> FloatsAt(const std::vector<uint8_t>& bytes, size_t offset, size_t count)
{
    std::vector<float> floats(count);
    std::memcpy(floats.data(), bytes.data() + offset, count * sizeof(float));
    return floats;
}

class MeshQueriesTest : public MeshFixture {};

}  // namespace

// --- RayTriangleIntersect ---

TEST(RayTriangleIntersect, HitsInsideTheTriangleOnEitherSideOfTheOrigin)
{
    // A right triangle in the plane z = 0, with legs of 4 along x and y.
    const D3DXVECTOR3 p0(0, 0, 0), p1(4, 0, 0), p2(0, 4, 0);
    // The slanted ray (0, 0, 2) + t (1, 1, -2) reaches z = 0 at t = 1, which is the point (1, 1,
    // 0).
    const struct {
        const char* name;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        bool hits;
        D3DXVECTOR3 point;
    } cases[] = {
        {"straight down onto the face", {1, 1, 5}, {0, 0, -1}, true, {1, 1, 0}},
        {"a slanted ray", {0, 0, 2}, {1, 1, -2}, true, {1, 1, 0}},
        {"pointing away, the triangle behind the origin", {1, 1, 5}, {0, 0, 1}, true, {1, 1, 0}},
        {"from below, the other winding", {1, 2, -3}, {0, 0, 1}, true, {1, 2, 0}},
        {"on an edge", {2, 0, 1}, {0, 0, -1}, true, {2, 0, 0}},
        {"on a corner", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}},
        {"beside the first edge (v < 0)", {1, -1, 1}, {0, 0, -1}, false, {}},
        {"beside the second edge (u < 0)", {-1, 1, 1}, {0, 0, -1}, false, {}},
        {"beyond the hypotenuse (u + v > 1)", {3, 3, 1}, {0, 0, -1}, false, {}},
        {"parallel to the plane", {1, 1, 1}, {1, 0, 0}, false, {}},
        {"in the plane", {-1, 1, 0}, {1, 0, 0}, false, {}},
    };
    // Hits behind the origin and from below show that the whole line counts, on either face. Edges
    // and corners count as inside; rays parallel to the plane or lying in it miss.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at (-9, -9, -9) proves that a true result wrote the point.
        D3DXVECTOR3 hit(-9, -9, -9);
        ASSERT_EQ(RayTriangleIntersect(&hit, p0, p1, p2, c.origin, c.direction), c.hits);
        if (c.hits)
            ExpectNear(hit, c.point);
    }
}

// --- SortTrianglesByDistance ---

TEST(SortTrianglesByDistance, OrdersTrianglesByTheirCornersMeanDistance)
{
    // Three thin triangles along +x: the first near x = 1, the second near x = 5, the third near x = 3.
    const std::vector<D3DXVECTOR3> positions = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {5, 0, 0}, {5, 1, 0},
                                                {5, 0, 1}, {3, 0, 0}, {3, 1, 0}, {3, 0, 1}};
    // A vertex of 20 bytes: the position and eight bytes the sort must skip.
    const uint32_t stride = 20;
    // The eight bytes after each position stay 0xEE, so the sort must step by the stride and read
    // only the 12-byte positions.
    std::vector<uint8_t> vertices(positions.size() * stride, 0xEE);
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&vertices[i * stride], &positions[i], 12);
    // The second triangle is listed 4, 5, 3 and the expectations keep that rotation, so triangles
    // move whole and keep their own index order.
    const std::vector<uint16_t> unsorted = {0, 1, 2, 4, 5, 3, 6, 7, 8};

    const struct {
        const char* name;
        D3DXVECTOR3 eye;
        D3DXMATRIX world;
        bool backToFront;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"back to front", {0, 0, 0}, Identity(), true, {4, 5, 3, 6, 7, 8, 0, 1, 2}},
        {"front to back", {0, 0, 0}, Identity(), false, {0, 1, 2, 6, 7, 8, 4, 5, 3}},
        {"the eye beyond the far one", {9, 0, 0}, Identity(), true, {0, 1, 2, 6, 7, 8, 4, 5, 3}},
        {"positions taken through the world matrix",
         {9, 0, 0},
         Translation(10, 0, 0),
         true,
         {4, 5, 3, 6, 7, 8, 0, 1, 2}},
    };
    // Distances grow with x here. From the origin, back to front gives x = 5, then 3, then 1. From
    // x = 9, the x = 1 triangle is farthest. Translated by 10 to x = 11, 15 and 13, the eye at 9
    // again finds x = 15 farthest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> triangles = unsorted;
        // Nine vertices and three triangles of three indices each, sorted in place.
        SortTrianglesByDistance(c.eye, c.world, c.backToFront, vertices.data(), static_cast<uint32_t>(positions.size()),
                                stride, triangles.data(), 3);
        EXPECT_EQ(triangles, c.expected);
    }
}

// --- TriangleTreeNode ---

TEST(TriangleTreeNode, ANodeWithOneTriangleIsALeafAtAnyDepth)
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<Triangle> triangles;
    AddSquare(positions, triangles, 0, 1);
    // A square of half 1 at z = 0, cut down to its first triangle {0, 1, 2}.
    triangles.pop_back();
    // A triangle of another cube is not taken.
    positions.insert(positions.end(), {{10, 10, 10}, {11, 10, 10}, {10, 11, 10}});
    triangles.push_back({4, 5, 6});

    // A cube of edge 4 centred on the origin spans -2 to 2, so the triangle at x from 10 to 11 is
    // dropped and the one left stays in the root as a leaf.
    const TriangleTreeNode root = TriangleTreeNode::Build(4, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.triangles, (std::vector<Triangle>{{0, 1, 2}}));
    // size is the cube's edge length.
    EXPECT_EQ(root.size, 4);
}

TEST(TriangleTreeNode, TwoTrianglesSplitIntoEightChildrenUntilDepthSix)
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<Triangle> triangles;
    // The square at z = 0.5 spans -1 to 1 in x and y.
    AddSquare(positions, triangles, 0.5f, 1);

    // Holding more than one triangle, the root splits into eight cubes of edge 2 with centres at
    // ±1 on each axis and keeps no list of its own.
    const TriangleTreeNode root = TriangleTreeNode::Build(4, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);
    EXPECT_TRUE(root.triangles.empty());
    ASSERT_EQ(root.children.size(), 8u);
    // Centres in the order Build lays out the children.
    const std::vector<D3DXVECTOR3> centres = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                              {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(root.children[i].centre, centres[i]);
        EXPECT_EQ(root.children[i].size, 2);
    }
    // The square touches only the upper children's cubes; the lower ones are empty leaves.
    EXPECT_TRUE(root.children[1].IsEmpty());
    EXPECT_FALSE(root.children[0].IsEmpty());

    // The two triangles share the diagonal, so cubes on it keep splitting down to the depth limit, where a
    // leaf holds both.
    EXPECT_EQ(Depth(root), TriangleTreeNode::kMaxDepth);
    // A node built at depth 6 with both triangles stops there and keeps both in its own list.
    const TriangleTreeNode deep = TriangleTreeNode::Build(1, D3DXVECTOR3(0, 0, 0.5f), triangles, positions, 6);
    EXPECT_TRUE(deep.children.empty());
    EXPECT_EQ(deep.triangles.size(), 2u);
}

TEST(TriangleTreeNode, TrianglesThatNoSplitPartsKeepTheTreeSmall)
{
    // A quiet NaN compares false against any bound, and identical triangles at one point can never
    // be separated, so in every case splitting cannot part the triangles.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float size;  // of the root cube
        D3DXVECTOR3 corner;
        size_t triangles;
    } cases[] = {
        {"every vertex at the origin, a cube of no size", 0, {0, 0, 0}, 3},
        {"every vertex at the origin, many triangles", 0, {0, 0, 0}, 300},
        {"a vertex that is no number", 4, {nan, 0, 0}, 3},
        {"a vertex that is no number, many triangles", 4, {nan, 0, 0}, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every triangle is (0, 1, 2), with corners 1 and 2 at the origin and corner 0 either
        // there too or NaN in x.
        const std::vector<D3DXVECTOR3> positions = {c.corner, {0, 0, 0}, {0, 0, 0}};
        const std::vector<Triangle> triangles(c.triangles, Triangle{0, 1, 2});
        const TriangleTreeNode root = TriangleTreeNode::Build(c.size, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);
        const auto [nodes, entries] = NodesAndEntries(root);
        // The budget grows linearly with the triangle count plus a fixed allowance. Entries may
        // exceed it by one per triangle and nodes may reach half of it plus one, so splitting the
        // same triangles again and again has to stop early.
        const size_t budget = TriangleTreeNode::kEntriesPerTriangle * c.triangles + TriangleTreeNode::kEntryAllowance;
        EXPECT_LE(entries, budget + c.triangles);
        EXPECT_LE(nodes, budget / 2 + 1);
    }
}

TEST(TriangleTreeNode, RaysSearchTheNearerCubesFirst)
{
    // Two squares, one above the other, in a cube of edge 4.
    std::vector<D3DXVECTOR3> positions;
    std::vector<Triangle> triangles;
    // Squares of half 1.5 at z = 1 and z = -1, inside the tree cube that spans -2 to 2.
    AddSquare(positions, triangles, 1, 1.5f);
    AddSquare(positions, triangles, -1, 1.5f);
    const TriangleTreeNode root = TriangleTreeNode::Build(4, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);

    const struct {
        const char* name;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        bool hits;
        D3DXVECTOR3 point;
    } cases[] = {
        {"from above, the upper square", {0.5f, 0.25f, 5}, {0, 0, -1}, true, {0.5f, 0.25f, 1}},
        {"from below, the lower square", {0.5f, 0.25f, -5}, {0, 0, 1}, true, {0.5f, 0.25f, -1}},
        {"slanted from above", {-1, -1, 3}, {0.3f, 0.6f, -1}, true, {-0.4f, 0.2f, 1}},
        {"past the squares' edges", {1.8f, 1.8f, 5}, {0, 0, -1}, false, {}},
        {"away from the tree's cube", {0, 0, 5}, {0, 0, 1}, false, {}},
    };
    // Slanted: (-1, -1, 3) + t (0.3, 0.6, -1) reaches z = 1 at t = 2, at (-0.4, 0.2, 1). x = 1.8
    // is past the squares' 1.5. The ray going up from z = 5 meets nothing, unlike
    // RayTriangleIntersect, which also counts hits behind the origin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 hit(-9, -9, -9);
        // In each hit, the square nearer the origin is the one reported.
        ASSERT_EQ(root.IntersectRay(c.origin, c.direction, positions, &hit), c.hits);
        if (c.hits)
            ExpectNear(hit, c.point);
    }
}

// --- Mesh: vertex and index copies ---

TEST_F(MeshQueriesTest, CopyVerticesKeepsTheElementsBothFormatsHave)
{
    Mesh* mesh = Build(TriangleRecord());

    // 0x212 to positions only: 12 bytes a vertex.
    std::vector<uint8_t> positions(36, 0xAA);
    // 36 bytes hold three 12-byte positions; the normal and texture sets are left out.
    ASSERT_EQ(mesh->CopyVertices(positions.data(), 36, D3DFVF_XYZ), D3D_OK);
    EXPECT_EQ(FloatsAt(positions, 0, 9), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));

    // 0x112 to 0x212: the position, normal and first set; the second set stays zero.
    std::vector<float> floats;
    // A 0x112 vertex is 32 bytes: position, normal and one texture pair.
    floats.insert(floats.end(), {1, 2, 3, 0, 0, 1, 0.25f, 0.75f});
    floats.insert(floats.end(), {4, 5, 6, 0, 1, 0, 0.5f, 0.5f});
    floats.insert(floats.end(), {7, 8, 9, 1, 0, 0, 1, 0});
    Mesh* narrow = Build(MeshRecord(kFvf112, floats, {0, 1, 2}));
    std::vector<uint8_t> wide(3 * 40, 0xAA);
    ASSERT_EQ(narrow->CopyVertices(wide.data(), UINT(wide.size()), kFvf212), D3D_OK);
    // Vertex 1 starts at byte 40 of the 0x212 copy, and its last two floats, the second set, are
    // zero.
    EXPECT_EQ(FloatsAt(wide, 40, 10), (std::vector<float>{4, 5, 6, 0, 1, 0, 0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(FloatsAt(wide, 80, 10), (std::vector<float>{7, 8, 9, 1, 0, 0, 1, 0, 0, 0}));

    // A diffuse colour goes only to a format that reports one; the normal is dropped without one.
    const DWORD coloured = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 24 bytes
    std::vector<uint8_t> noColour(3 * 24, 0xAA);
    ASSERT_EQ(narrow->CopyVertices(noColour.data(), UINT(noColour.size()), coloured), D3D_OK);
    EXPECT_EQ(FloatsAt(noColour, 0, 3), (std::vector<float>{1, 2, 3}));
    // Byte 12 is the first byte of the colour, zero because the source has no colour.
    EXPECT_EQ(noColour[12], 0);
    // The texture pair follows the 4-byte colour, at byte 16.
    EXPECT_EQ(FloatsAt(noColour, 16, 2), (std::vector<float>{0.25f, 0.75f}));
}

TEST_F(MeshQueriesTest, CopyVerticesNeverWritesPastTheByteSize)
{
    Mesh* mesh = Build(TriangleRecord());
    // With fvf 0 the mesh's own bytes are copied as they are, with no rounding to whole vertices:
    // 50 bytes take the first vertex and 10 bytes of the second.
    const struct {
        const char* name;
        DWORD fvf;
        UINT byteSize;
        size_t wholeVertices;
        UINT targetStride;
    } cases[] = {
        {"own format, a size inside the second vertex", 0, 50, 0, 40},
        {"own format named, the whole data", kFvf212, 120, 3, 40},
        {"positions, room for two and a half", D3DFVF_XYZ, 30, 2, 12},
        {"0x112, room for one and a bit", kFvf112, 40, 1, 32},
        {"0x112, no room", kFvf112, 31, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> destination(200, 0xAA);
        ASSERT_EQ(mesh->CopyVertices(destination.data(), c.byteSize, c.fvf), D3D_OK);
        // Every byte past byteSize still holds the 0xAA filler.
        EXPECT_TRUE(std::all_of(destination.begin() + c.byteSize, destination.end(), [](uint8_t b) {
            return b == 0xAA;
        })) << "a byte past the size was written";
        if (c.fvf == 0) {
            const auto& source = *mesh->GetVertexData();
            EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + c.byteSize, source.begin()));
            continue;
        }
        // A converted copy writes only whole vertices: 30 bytes of positions hold 2 × 12 = 24, 40
        // bytes of 0x112 hold one 32-byte vertex, and 31 bytes hold none.
        for (size_t v = 0; v < c.wholeVertices; ++v)
            EXPECT_EQ(FloatsAt(destination, v * c.targetStride, 3), FloatsAt(*mesh->GetVertexData(), v * 40, 3));
        // The rest of the size is zero-filled, not a part of a vertex.
        EXPECT_TRUE(std::all_of(destination.begin() + c.wholeVertices * c.targetStride,
                                destination.begin() + c.byteSize, [](uint8_t b) { return b == 0; }));
    }
    // A null destination is refused with D3DERR_INVALIDCALL even with a size of 0.
    EXPECT_EQ(mesh->CopyVertices(nullptr, 0, D3DFVF_XYZ), D3DERR_INVALIDCALL);
}

TEST_F(MeshQueriesTest, CopiesIntoDirect3DBuffersFitTheBuffers)
{
    Mesh* mesh = Build(TwoLevelsRecord());

    IDirect3DVertexBuffer9* vertices = nullptr;
    // A 72-byte buffer made with D3DFVF_XYZ holds the six positions at 12 bytes each.
    ASSERT_EQ(m_device->CreateVertexBuffer(6 * 12, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    // The copy follows the buffer's own format, so only positions are written.
    EXPECT_EQ(mesh->CopyVerticesToBuffer(vertices), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    const std::vector<uint8_t> vertexBytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + 72);
    vertices->Unlock();
    // Bytes 60 to 71 are the sixth vertex, 5 × 12 in: (0, 1, 2).
    EXPECT_EQ(FloatsAt(vertexBytes, 60, 3), (std::vector<float>{0, 1, 2}));
    vertices->Release();

    // An index buffer of four indices takes the first four of six.
    IDirect3DIndexBuffer9* indices = nullptr;
    // 8 bytes of 16-bit indices hold four.
    ASSERT_EQ(m_device->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    EXPECT_EQ(mesh->CopyIndicesToBuffer(indices), D3D_OK);
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(std::vector<uint16_t>(static_cast<uint16_t*>(data), static_cast<uint16_t*>(data) + 4),
              (std::vector<uint16_t>{0, 1, 2, 3}));
    indices->Unlock();
    indices->Release();

    std::vector<uint16_t> copied(8, 0xEEEE);
    // The size is in bytes: 6 bytes take three indices, and 100 is cut to the mesh's six indices
    // (12 bytes), leaving the rest of the array at 0xEEEE.
    EXPECT_EQ(mesh->CopyIndices(copied.data(), 6), D3D_OK);
    EXPECT_EQ(copied, (std::vector<uint16_t>{0, 1, 2, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}));
    EXPECT_EQ(mesh->CopyIndices(copied.data(), 100), D3D_OK);
    EXPECT_EQ(copied, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 0xEEEE, 0xEEEE}));
}

// --- Mesh: sorting ---

TEST_F(MeshQueriesTest, SortTrianglesReordersTheIndexBufferThroughTheWorldMatrix)
{
    Mesh* mesh = Build(TwoLevelsRecord());
    // Reads the six indices back from the index buffer after each sort.
    auto indices = [mesh] {
        const auto* data = static_cast<const uint16_t*>(mesh->GetIndexBuffer()->GetData(false));
        return std::vector<uint16_t>(data, data + 6);
    };
    // The eye at z = 10 sees the upper triangle nearer; lifted by 20, the mesh is wholly above the eye.
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 10), Identity(), true);
    // From z = 10, the lower triangle at z = 0 is 10 away and the upper at z = 2 about 8, so back
    // to front keeps the lower first.
    EXPECT_EQ(indices(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 10), Translation(0, 0, 20), true);
    // Lifted to z = 20 and 22, the upper triangle is now farther from the eye and comes first.
    EXPECT_EQ(indices(), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
    mesh->SortTriangles(D3DXVECTOR3(0, 0, 10), Translation(0, 0, 20), false);
    // Each call sorts by its own arguments alone; front to back puts the lower, nearer triangle
    // first again.
    EXPECT_EQ(indices(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
}

// --- Mesh: ray queries ---

TEST_F(MeshQueriesTest, TheRayTestReturnsTheNearerHitAndItsTriangle)
{
    Mesh* mesh = Build(TwoLevelsRecord());
    const struct {
        const char* name;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        D3DXMATRIX world;
        D3DXVECTOR3 point;
        uint32_t triangle;
    } cases[] = {
        {"from above", {0.25f, 0.25f, 5}, {0, 0, -1}, Identity(), {0.25f, 0.25f, 2}, 1},
        {"from below", {0.25f, 0.25f, -5}, {0, 0, 1}, Identity(), {0.25f, 0.25f, 0}, 0},
        {"pointing away: both behind, the nearer counts",
         {0.25f, 0.25f, 5},
         {0, 0, 1},
         Identity(),
         {0.25f, 0.25f, 2},
         1},
        {"between them", {0.25f, 0.25f, 0.5f}, {0, 0, 1}, Identity(), {0.25f, 0.25f, 0}, 0},
        {"through the world matrix", {10.25f, 0.25f, 5}, {0, 0, -1}, Translation(10, 0, 0), {10.25f, 0.25f, 2}, 1},
    };
    // "between them": z = 0 lies 0.5 behind the origin and z = 2 lies 1.5 ahead, and the one
    // behind wins, so nearness is distance along the line on either side. The world case returns
    // its hit in world space, x = 10.25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 hit(-9, -9, -9);
        uint32_t triangle = 99;
        ASSERT_TRUE(mesh->IntersectRay(&hit, &triangle, c.origin, c.direction, c.world));
        ExpectNear(hit, c.point);
        EXPECT_EQ(triangle, c.triangle);
    }

    // A miss leaves the outputs alone.
    D3DXVECTOR3 hit(-9, -9, -9);
    uint32_t triangle = 99;
    // (0.75, 0.75) is beyond both hypotenuses, since 0.75 + 0.75 > 1.
    EXPECT_FALSE(mesh->IntersectRay(&hit, &triangle, D3DXVECTOR3(0.75f, 0.75f, 5), D3DXVECTOR3(0, 0, -1), Identity()));
    EXPECT_EQ(hit, D3DXVECTOR3(-9, -9, -9));
    EXPECT_EQ(triangle, 99u);

    // The form with one record.
    MeshRayQuery query;
    query.origin = D3DXVECTOR3(0.25f, 0.25f, -5);
    query.direction = D3DXVECTOR3(0, 0, 1);
    query.world = Identity();
    query.triangle = 99;
    ASSERT_TRUE(mesh->IntersectRay(query));
    ExpectNear(query.hit, D3DXVECTOR3(0.25f, 0.25f, 0));
    EXPECT_EQ(query.triangle, 0u);
}

TEST_F(MeshQueriesTest, WithATreeTheRayIsTestedInObjectSpaceUnderAnyWorldMatrix)
{
    Mesh* mesh = Build(TwoLevelsRecord());
    // A stretched, turned and moved world: the ray must keep its line in object space.
    D3DXMATRIX scale, turn, move;
    // With D3DX row vectors the product scales first, then turns by 0.5 radians about z, then
    // moves.
    D3DXMatrixScaling(&scale, 1, 2, 3);
    D3DXMatrixRotationZ(&turn, 0.5f);
    D3DXMatrixTranslation(&move, 4, -1, 2);
    const D3DXMATRIX world = scale * turn * move;
    const D3DXVECTOR3 origin(3, 2, 12);
    // (0.3, 0.2, 2) lies inside triangle 1 because 0.3 + 0.2 ≤ 1, and the ray is aimed at its
    // world image.
    D3DXVECTOR3 target, objectTarget(0.3f, 0.2f, 2);
    D3DXVec3TransformCoord(&target, &objectTarget, &world);
    const D3DXVECTOR3 direction = target - origin;

    D3DXVECTOR3 bruteHit;
    uint32_t triangle = 99;
    // Without a tree, the brute-force search gives the world point and triangle 1.
    ASSERT_TRUE(mesh->IntersectRay(&bruteHit, &triangle, origin, direction, world));
    ExpectNear(bruteHit, target);
    EXPECT_EQ(triangle, 1u);

    // Once the tree is built it answers the query and returns its object-space hit in world space.
    mesh->BuildTriangleTree();
    ASSERT_FALSE(mesh->GetTriangleTree().IsEmpty());
    D3DXVECTOR3 treeHit;
    triangle = 99;
    ASSERT_TRUE(mesh->IntersectRay(&treeHit, &triangle, origin, direction, world));
    ExpectNear(treeHit, target);
    EXPECT_EQ(triangle, 99u) << "the tree gives no triangle number";
    // World z is 3z + 2, so the triangles lie in z = 2 and z = 8; the ray along +x stays at z = 12
    // and misses.
    EXPECT_FALSE(mesh->IntersectRay(&treeHit, &triangle, origin, D3DXVECTOR3(1, 0, 0), world));
}

TEST_F(MeshQueriesTest, TheTreeCoversTheBoundsAndDrawsABoxPerFilledLeaf)
{
    Mesh* mesh = Build(TriangleRecord());
    mesh->BuildTriangleTree();
    const TriangleTreeNode& root = mesh->GetTriangleTree();
    // One triangle: the root, of twice the largest coordinate, is the leaf.
    EXPECT_EQ(root.size, 2);
    EXPECT_EQ(root.triangles, (std::vector<TriangleTreeNode::Triangle>{{0, 1, 2}}));

    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->Clear();
    // The leaf cube, of edge 2 about the origin, has corners at ±1; moved by 10 in x, they lie at
    // x = 9 or 11.
    mesh->DrawTriangleTree(Translation(10, 0, 0));
    const auto& lines = overlay->GetWorldLines().GetVertices();
    // Twelve cube edges with two ends each.
    ASSERT_EQ(lines.size(), 24u);
    for (const TDebugWorldVertex& end : lines) {
        EXPECT_TRUE(end.x == 9 || end.x == 11);
        EXPECT_TRUE(std::fabs(end.y) == 1 && std::fabs(end.z) == 1);
        EXPECT_EQ(end.color, D3DCOLOR(0xFFFFFFFF));
    }
    // Every edge joins corners that differ along one axis.
    for (size_t i = 0; i < lines.size(); i += 2) {
        const int differences =
            (lines[i].x != lines[i + 1].x) + (lines[i].y != lines[i + 1].y) + (lines[i].z != lines[i + 1].z);
        EXPECT_EQ(differences, 1);
    }

    // A grid: a box for each leaf that holds triangles, none for the empty ones.
    Mesh* grid = Build(SceneTest::GridRecord(4));
    grid->BuildTriangleTree();
    // Counts every node whose own list holds triangles.
    std::function<size_t(const TriangleTreeNode&)> filledLeaves = [&](const TriangleTreeNode& node) -> size_t {
        size_t count = node.triangles.empty() ? 0 : 1;
        for (const TriangleTreeNode& child : node.children)
            count += filledLeaves(child);
        return count;
    };
    overlay->Clear();
    grid->DrawTriangleTree(Identity());
    EXPECT_GT(filledLeaves(grid->GetTriangleTree()), 1u);
    // 24 line ends for each filled node.
    EXPECT_EQ(overlay->GetWorldLines().GetVertices().size(), 24 * filledLeaves(grid->GetTriangleTree()));
}

TEST_F(MeshQueriesTest, MeshesOrderByTheirDirect3DVertexBuffer)
{
    Mesh* first = Build(TriangleRecord());
    Mesh* second = Build(TwoLevelsRecord(), 1);
    IDirect3DVertexBuffer9* a = first->GetD3DVertexBuffer();
    IDirect3DVertexBuffer9* b = second->GetD3DVertexBuffer();
    ASSERT_NE(a, nullptr);
    // GetD3DVertexBuffer is the Direct3D buffer under the mesh's vertex buffer.
    EXPECT_EQ(a, first->GetVertexBuffer()->GetBuffer());
    // The order is std::less applied to the two buffer pointers.
    EXPECT_EQ(Mesh::CompareByVertexBuffer(first, second), std::less<IDirect3DVertexBuffer9*>()(a, b));
    // A mesh never orders before itself, as a sort comparator requires.
    EXPECT_FALSE(Mesh::CompareByVertexBuffer(first, first));
}

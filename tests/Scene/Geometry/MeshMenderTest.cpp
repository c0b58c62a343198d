/*
 * Exercises MeshMender, which computes per-vertex tangent frames for an indexed triangle list.
 * RunAll rewrites the vertex and index vectors in place and fills a mapping from each output
 * vertex to the input vertex it came from. The tests cover smoothing across shared corners,
 * splitting where neighbouring tangents disagree, and merging by position seams that the input
 * already split. They also cover degenerate frames, zero-area texture mappings, long fans, texture
 * wrapping, and the helpers that build the mapping and order positions. Flat squares in the z = 0
 * plane with normal +z keep the expected tangents easy to work out by hand.
 */
#include "Scene/Geometry/MeshMender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Scene/SceneTestSupport.h"

namespace {

// Shared tolerance for comparing computed tangents with the expected ones.
constexpr float kMenderTolerance = 1e-5f;

using Vertex = MeshMender::Vertex;

// Every vertex made here has normal +z, so a correct tangent lies in the x-y plane.
Vertex MakeVertex(float x, float y, float z, float s, float t)
{
    Vertex vertex;
    vertex.position = D3DXVECTOR3(x, y, z);
    vertex.normal = D3DXVECTOR3(0, 0, 1);
    vertex.s = s;
    vertex.t = t;
    return vertex;
}

// Turns the summed per-triangle tangents into the expected unit vertex tangent.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    return v / D3DXVec3Length(&v);
}

// Uses the library's own per-triangle basis, so the expected values follow its formula rather than
// one restated here.
D3DXVECTOR3 TriangleTangent(const Vertex& a, const Vertex& b, const Vertex& c)
{
    MeshMender::Triangle triangle;
    MeshMender::ComputeTriangleBasis(a, b, c, triangle);
    return triangle.tangent;
}

// Checks all three tangent components and all four binormal components, including the handedness
// in w, for NaN or infinity.
bool IsFinite(const Vertex& v)
{
    for (float f : {v.tangent.x, v.tangent.y, v.tangent.z, v.binormal.x, v.binormal.y, v.binormal.z, v.binormal.w})
        if (!std::isfinite(f))
            return false;
    return true;
}

// Two triangles of a flat square; the last corner's texture coordinate is pulled off the affine mapping so
// that the two triangles' tangents differ a little.
std::vector<Vertex> SkewedQuad()
{
    return {MakeVertex(0, 0, 0, 0, 0), MakeVertex(1, 0, 0, 1, 0), MakeVertex(0, 1, 0, 0, 1),
            MakeVertex(1, 1, 0, 1.3f, 1)};
}

}  // namespace

TEST(MeshMenderTest, FlatQuadKeepsItsVerticesWithNormalisedSums)
{
    std::vector<Vertex> vertices = SkewedQuad();
    // The two triangles share vertices 1 and 2, and their tangents differ only slightly, so
    // nothing is split.
    std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    std::vector<uint32_t> mapping;
    // Computed before RunAll, because RunAll rewrites the vertices it would read.
    const D3DXVECTOR3 sum =
        TriangleTangent(vertices[0], vertices[1], vertices[2]) + TriangleTangent(vertices[2], vertices[1], vertices[3]);

    MeshMender mender;
    EXPECT_TRUE(mender.RunAll(vertices, indices, mapping));

    ASSERT_EQ(vertices.size(), 4u);
    // No split happened: every output vertex maps to itself and the index list is unchanged.
    EXPECT_EQ(mapping, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // The shared corners carry the normalised sum of both triangles' tangents.
    SceneTest::ExpectNear(vertices[1].tangent, Normalized(sum), kMenderTolerance);
    SceneTest::ExpectNear(vertices[2].tangent, Normalized(sum), kMenderTolerance);
    for (const Vertex& vertex : vertices) {
        // Every vertex keeps handedness 1 and a tangent perpendicular to its +z normal.
        EXPECT_FLOAT_EQ(vertex.binormal.w, 1.0f);
        EXPECT_NEAR(D3DXVec3Dot(&vertex.tangent, &vertex.normal), 0.0f, 1e-6f);
    }
}

TEST(MeshMenderTest, FoldAboveNinetyDegreesSplitsTheSharedEdgeWithAMappingToSources)
{
    // The second triangle's texture runs the other way: its tangent is -x against the first one's +x.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, 0, 0), MakeVertex(1, 0, 0, 1, 0), MakeVertex(0, 1, 0, 0, 1),
                                    MakeVertex(1, 1, 0, -1, 1)};
    // The triangles share the edge 1-2. Tangents +x and -x have a cosine of -1, so the corners on
    // that edge are duplicated.
    std::vector<uint32_t> indices = {0, 1, 2, 1, 2, 3};
    std::vector<uint32_t> mapping;

    MeshMender().RunAll(vertices, indices, mapping);

    // Four input vertices plus copies of the two shared corners make six; the index count stays at
    // six.
    ASSERT_EQ(vertices.size(), 6u);
    ASSERT_EQ(mapping.size(), 6u);
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(mapping.begin(), mapping.begin() + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
    // The first triangle keeps its input vertices; the second one's edge corners point at copies whose
    // mapping names the input vertex at the same place.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 3), (std::vector<uint32_t>{0, 1, 2}));
    // Index corners 3 and 4 are the second triangle's uses of vertices 1 and 2, so corner - 2
    // names the input vertex each copy came from.
    for (int corner = 3; corner < 5; ++corner) {
        const uint32_t copy = indices[corner];
        ASSERT_GE(copy, 4u);
        EXPECT_EQ(mapping[copy], uint32_t(corner - 2));
        EXPECT_EQ(vertices[copy].position, vertices[mapping[copy]].position);
        SceneTest::ExpectNear(vertices[copy].tangent, D3DXVECTOR3(-1, 0, 0), kMenderTolerance);
    }
    // Vertex 3 is used only by the second triangle and needs no copy.
    EXPECT_EQ(indices[5], 3u);
    // The originals keep the first triangle's +x tangent, untouched by the -x one.
    SceneTest::ExpectNear(vertices[1].tangent, D3DXVECTOR3(1, 0, 0), kMenderTolerance);
    SceneTest::ExpectNear(vertices[2].tangent, D3DXVECTOR3(1, 0, 0), kMenderTolerance);
    for (const Vertex& vertex : vertices)
        EXPECT_FLOAT_EQ(vertex.binormal.w, 1.0f);
}

TEST(MeshMenderTest, SeamsAlreadySplitInTheInputAreSmoothedByPosition)
{
    // The same skewed square with no shared indices; one copy of the origin is written as -0.
    const std::vector<Vertex> quad = SkewedQuad();
    // There is one vertex per corner and no index is shared, so neighbours can only be found by
    // equal positions.
    std::vector<Vertex> vertices = {quad[0], quad[1], quad[2], quad[2], quad[1], quad[3]};
    // Vertex 3 must still group with vertex 2 at (0, 1, 0), so -0 has to compare equal to 0.
    vertices[3].position.x = -0.0f;
    vertices[3].position.z = -0.0f;
    std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5};
    std::vector<uint32_t> mapping;
    const D3DXVECTOR3 sum = TriangleTangent(quad[0], quad[1], quad[2]) + TriangleTangent(quad[2], quad[1], quad[3]);

    MeshMender().RunAll(vertices, indices, mapping);

    ASSERT_EQ(vertices.size(), 6u);
    // Seams given in the input are smoothed but not merged: vertex and index counts stay as they
    // were.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Vertices 1 and 4 sit at (1, 0, 0), and 2 and 3 at (0, 1, 0), so all four receive the summed
    // tangent. Vertices 0 and 5 belong to one triangle each.
    for (uint32_t seam : {1u, 2u, 3u, 4u})
        SceneTest::ExpectNear(vertices[seam].tangent, Normalized(sum), kMenderTolerance);
}

TEST(MeshMenderTest, DegenerateFramesFallBackToCrossProductsWithTheNormal)
{
    // Each row holds a vertex's normal, tangent and binormal before OrthogonalizeFrames, and the
    // frame expected after it.
    struct Case {
        const char* name;
        D3DXVECTOR3 normal, tangent, binormal;
        D3DXVECTOR3 expectedTangent, expectedBinormal;
    };
    // In the first row the tangent lies along the normal and is rebuilt from the binormal: (0, 1,
    // 0) x (0, 0, 1) = (1, 0, 0). In the second row the binormal becomes (0, 0, 1) x (1, 0, 0) =
    // (0, 1, 0).
    const Case cases[] = {
        {"tangent along the normal", {0, 0, 1}, {0, 0, 2}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
        {"binormal along the normal", {0, 0, 1}, {1, 0, 0}, {0, 0, 3}, {1, 0, 0}, {0, 1, 0}},
        {"binormal along the tangent", {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"both degenerate, N.y not above N.x", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {"both degenerate, N.y above N.x", {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertex vertex;
        vertex.normal = c.normal;
        vertex.tangent = c.tangent;
        vertex.binormal = D3DXVECTOR4(c.binormal, 1.0f);
        std::vector<Vertex> vertices = {vertex};
        // OrthogonalizeFrames is static and works on the vertex vector alone, with no triangles.
        MeshMender::OrthogonalizeFrames(vertices);
        SceneTest::ExpectNear(vertices[0].tangent, c.expectedTangent, kMenderTolerance);
        SceneTest::ExpectNear({vertices[0].binormal.x, vertices[0].binormal.y, vertices[0].binormal.z},
                              c.expectedBinormal, kMenderTolerance);
        // Handedness w stays 1 in every case.
        EXPECT_FLOAT_EQ(vertices[0].binormal.w, 1.0f);
    }
}

TEST(MeshMenderTest, CheckersCompareDirectionsAndAcceptTwoZeroVectors)
{
    MeshMender::Triangle a, b;
    a.tangent = D3DXVECTOR3(5, 0, 0);
    // The tangents are compared by direction, so the length 5 of a's tangent does not matter. The
    // angle between (5, 0, 0) and (1, 1, 0) is 45 degrees.
    b.tangent = D3DXVECTOR3(1, 1, 0);
    const MeshMender::CanSmoothTangentsChecker tangents;
    EXPECT_TRUE(tangents.Test(a, b, 0.7f));  // cos 45 degrees is about 0.707
    EXPECT_FALSE(tangents.Test(a, b, 0.71f));
    b.tangent = D3DXVECTOR3(-1, 0, 0);
    // Opposite tangents have a cosine of -1 and fail even a threshold of 0.
    EXPECT_FALSE(tangents.Test(a, b, 0.0f));
    a.tangent = b.tangent = D3DXVECTOR3(0, 0, 0);
    // Two zero tangents have no direction and are accepted as smoothable.
    EXPECT_TRUE(tangents.Test(a, b, 0.99f));
    a.binormal = D3DXVECTOR4(0, 1, 0, 7);
    b.binormal = D3DXVECTOR4(0, 2, 0, -7);
    // Binormals of lengths 1 and 2 point the same way, and w values of 7 and -7 do not block
    // smoothing, so only x, y and z are compared. Including w would make the dot product 2 - 49,
    // which is negative.
    EXPECT_TRUE(MeshMender::CanSmoothBinormalsChecker().Test(a, b, 0.99f));
}

TEST(MeshMenderTest, ZeroTextureDeterminantGivesNoNaN)
{
    // The second triangle's texture coordinates lie on one line: it spans no texture area.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, 0, 0), MakeVertex(1, 0, 0, 1, 0), MakeVertex(0, 1, 0, 0, 1),
                                    MakeVertex(1, 1, 0, 0.5f, 0.5f)};
    // Corners 2, 1 and 3 have texture coordinates (0, 1), (1, 0) and (0.5, 0.5), all on the line s
    // + t = 1, so the texture determinant is 0.
    std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3};
    std::vector<uint32_t> mapping;

    MeshMender mender;
    mender.RunAll(vertices, indices, mapping);

    // mender.triangles can still be read after RunAll; the degenerate triangle must hold finite
    // values too.
    for (const MeshMender::Triangle& triangle : mender.triangles)
        EXPECT_TRUE(std::isfinite(triangle.tangent.x) && std::isfinite(triangle.binormal.w));
    for (const Vertex& vertex : vertices) {
        EXPECT_TRUE(IsFinite(vertex));
        // Every vertex tangent keeps unit length, so the zero-area triangle leaves the sums
        // usable.
        EXPECT_NEAR(D3DXVec3Length(&vertex.tangent), 1.0f, 1e-5f);
    }
    // The sound triangle alone decides the shared corners.
    SceneTest::ExpectNear(vertices[1].tangent, D3DXVECTOR3(1, 0, 0), kMenderTolerance);
    SceneTest::ExpectNear(vertices[2].tangent, D3DXVECTOR3(1, 0, 0), kMenderTolerance);
}

TEST(MeshMenderTest, LongFanAroundOnePositionFormsOneGroup)
{
    // Thousands of thin triangles around the origin with continuous texture coordinates: the group walk
    // passes through all of them and gathers one group.
    constexpr int kSlices = 3000;
    // Vertex 0 is the hub. Vertices 1 to 3001 lie on the unit circle, with s and t equal to x and
    // y. The texture mapping is therefore the identity, and every triangle's tangent is +x. The
    // angles only reach 3 radians, so the fan never closes on itself.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, 0, 0)};
    for (int i = 0; i <= kSlices; ++i) {
        const float angle = 3.0f * float(i) / kSlices;
        vertices.push_back(MakeVertex(std::cos(angle), std::sin(angle), 0, std::cos(angle), std::sin(angle)));
    }
    std::vector<uint32_t> indices;
    // Fan triangle i uses the hub and rim vertices i and i + 1, which makes 3000 triangles that
    // all share vertex 0.
    for (uint32_t i = 1; i <= kSlices; ++i)
        indices.insert(indices.end(), {0, i, i + 1});
    std::vector<uint32_t> mapping;

    MeshMender().RunAll(vertices, indices, mapping);

    // One group means no copies of the hub, so the vertex count stays at 3002.
    EXPECT_EQ(vertices.size(), size_t(kSlices + 2));
    SceneTest::ExpectNear(vertices[0].tangent, D3DXVECTOR3(1, 0, 0), kMenderTolerance);
}

TEST(MeshMenderTest, TriangleWithTwoCornersAtOnePositionIsNotItsOwnNeighbour)
{
    // Vertices 1 and 2 share the position (1, 0, 0) with different t, and the first triangle uses
    // both of them.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, 0, 0), MakeVertex(1, 0, 0, 1, 0), MakeVertex(1, 0, 0, 1, 1),
                                    MakeVertex(0, 1, 0, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 2, 0, 1, 3};
    std::vector<uint32_t> mapping;

    MeshMender mender;
    mender.RunAll(vertices, indices, mapping);

    // The entries at (1, 0, 0) are one per corner there: triangle 0 twice, for its vertices 1 and
    // 2, and triangle 1 once.
    EXPECT_EQ(mender.positionGroups.at(D3DXVECTOR3(1, 0, 0)), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(indices.size(), 6u);
    for (const Vertex& vertex : vertices)
        EXPECT_TRUE(IsFinite(vertex));
}

TEST(MeshMenderTest, WrappedTextureCoordinatesAreCopiedPastOne)
{
    // Across the edge from vertex 0 to vertex 1, s drops from 0.9 to 0.1.
    std::vector<Vertex> vertices = {MakeVertex(0, 0, 0, 0.9f, 0), MakeVertex(1, 0, 0, 0.1f, 0),
                                    MakeVertex(0, 1, 0, 0.9f, 0.2f)};
    std::vector<uint32_t> indices = {0, 1, 2};
    std::vector<uint32_t> mapping = {0, 1, 2};

    // Called on its own, with an identity mapping already filled in for the three vertices.
    MeshMender().SplitWrappedTexCoords(vertices, indices, mapping);

    ASSERT_EQ(vertices.size(), 4u);
    // Vertex 1 is copied as vertex 3 with s = 0.1 + 1 = 1.1, so the triangle's s runs 0.9, 1.1,
    // 0.9. The copy maps back to input vertex 1.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 3, 2}));
    EXPECT_FLOAT_EQ(vertices[3].s, 1.1f);
    EXPECT_EQ(mapping, (std::vector<uint32_t>{0, 1, 2, 1}));
}

TEST(MeshMenderTest, AnAddedVertexMapsToTheInputVertexItWasCopiedFrom)
{
    std::vector<Vertex> vertices(3);
    std::vector<uint32_t> indices = {0, 1, 2};
    std::vector<uint32_t> mapping = {7, 7};  // entries of the caller's before this run
    MeshMender mender;
    // PrepareInput appends the identity 0, 1, 2 for this run's vertices after the caller's two
    // entries.
    mender.PrepareInput(vertices, indices, mapping);
    mender.AppendOriginalIndex(1, mapping);  // an input vertex: vertex 3 is a copy of vertex 1
    mender.AppendOriginalIndex(3, mapping);  // a copy of a copy names the same input vertex
    mender.AppendOriginalIndex(9, mapping);  // beyond the mapping: itself
    // Lookups are offset by the caller's two entries. Vertex 3's entry sits at position 5 and
    // holds 1, so the copy made from it maps to 1 as well.
    EXPECT_EQ(mapping, (std::vector<uint32_t>{7, 7, 0, 1, 2, 1, 1, 9}));
}

TEST(MeshMenderTest, PositionsAreOrderedByXThenYThenZ)
{
    struct Case {
        D3DXVECTOR3 a, b;
        bool less;
    };
    const Case cases[] = {
        {{0, 9, 9}, {1, 0, 0}, true}, {{1, 0, 0}, {0, 9, 9}, false}, {{1, 0, 9}, {1, 1, 0}, true},
        {{1, 1, 0}, {1, 1, 1}, true}, {{1, 1, 1}, {1, 1, 1}, false}, {{1, 2, 0}, {1, 1, 5}, false},
    };
    // X decides first, y only on equal x, and z only on equal x and y. Equal positions compare
    // false both ways, as a strict ordering needs.
    const MeshMender::PositionLess less;
    for (const Case& c : cases)
        EXPECT_EQ(less(c.a, c.b), c.less) << c.a.x << " " << c.a.y << " " << c.a.z;
}

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Scene/Mesh.h"
#include "SceneTestSupport.h"

using SceneTest::ExpectNear;
using SceneTest::Identity;
using SceneTest::Translation;

namespace {

using Triangle = TriangleTreeNode::Triangle;

// A square of two triangles in the plane z = height, spanning -half to +half in x and y, its corners
// appended to `positions`.
void AddSquare(std::vector<D3DXVECTOR3>& positions, std::vector<Triangle>& triangles, float height, float half)
{
    const auto first = static_cast<uint32_t>(positions.size());
    positions.insert(positions.end(),
                     {{-half, -half, height}, {half, -half, height}, {half, half, height}, {-half, half, height}});
    triangles.push_back({first, first + 1, first + 2});
    triangles.push_back({first, first + 2, first + 3});
}

// The depth of the deepest leaf below `node`.
int Depth(const TriangleTreeNode& node)
{
    int deepest = 0;
    for (const TriangleTreeNode& child : node.children)
        deepest = std::max(deepest, 1 + Depth(child));
    return deepest;
}

}  // namespace

// --- RayTriangleIntersect ---

TEST(RayTriangleIntersect, HitsInsideTheTriangleOnEitherSideOfTheOrigin)
{
    const D3DXVECTOR3 p0(0, 0, 0), p1(4, 0, 0), p2(0, 4, 0);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    std::vector<uint8_t> vertices(positions.size() * stride, 0xEE);
    for (size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&vertices[i * stride], &positions[i], 12);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> triangles = unsorted;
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
    triangles.pop_back();
    // A triangle of another cube is not taken.
    positions.insert(positions.end(), {{10, 10, 10}, {11, 10, 10}, {10, 11, 10}});
    triangles.push_back({4, 5, 6});

    const TriangleTreeNode root = TriangleTreeNode::Build(4, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.triangles, (std::vector<Triangle>{{0, 1, 2}}));
    EXPECT_EQ(root.size, 4);
}

TEST(TriangleTreeNode, TwoTrianglesSplitIntoEightChildrenUntilDepthSix)
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<Triangle> triangles;
    AddSquare(positions, triangles, 0.5f, 1);

    const TriangleTreeNode root = TriangleTreeNode::Build(4, D3DXVECTOR3(0, 0, 0), triangles, positions, 0);
    EXPECT_TRUE(root.triangles.empty());
    ASSERT_EQ(root.children.size(), 8u);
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
    const TriangleTreeNode deep = TriangleTreeNode::Build(1, D3DXVECTOR3(0, 0, 0.5f), triangles, positions, 6);
    EXPECT_TRUE(deep.children.empty());
    EXPECT_EQ(deep.triangles.size(), 2u);
}

TEST(TriangleTreeNode, RaysSearchTheNearerCubesFirst)
{
    // Two squares, one above the other, in a cube of edge 4.
    std::vector<D3DXVECTOR3> positions;
    std::vector<Triangle> triangles;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 hit(-9, -9, -9);
        ASSERT_EQ(root.IntersectRay(c.origin, c.direction, positions, &hit), c.hits);
        if (c.hits)
            ExpectNear(hit, c.point);
    }
}

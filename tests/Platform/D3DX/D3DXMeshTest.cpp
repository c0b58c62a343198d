/*
 * Tests D3DXOptimizeFaces and D3DXOptimizeVertices, which both write a remap table for an index
 * list. The helpers build a shuffled grid mesh, count the loads of a 16-entry first-in first-out
 * vertex cache, check that a remap is a permutation of 0..n-1, and rebuild an index list in a face
 * remap's order. The face remap lists, for each new position, the old face placed there. The
 * vertex remap instead gives, for each old vertex, its new place. Bad arguments must return
 * D3DERR_INVALIDCALL before anything is written, and zero faces must succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "Platform/D3DX/D3DX.h"

namespace {

// A grid of side x side quads, two triangles each, with the faces shuffled so that the cache has work to do.
std::vector<uint16_t> ShuffledGrid(unsigned side)
{
    // Faces are kept as triples so the shuffle moves whole triangles and never splits one.
    std::vector<std::array<uint16_t, 3>> faces;
    // Each row holds side + 1 vertices, so side 20 gives 441 vertices and 800 faces, and every
    // index fits in 16 bits.
    const unsigned row = side + 1;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            // The corner is the quad's lowest-numbered vertex; with side 2 (row 3), quad x = 1, y
            // = 1 has corner 4.
            const auto corner = static_cast<uint16_t>(y * row + x);
            // The two triangles share the edge from corner + 1 to corner + row and together cover
            // the quad.
            faces.push_back({corner, static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(corner + row)});
            faces.push_back({static_cast<uint16_t>(corner + 1), static_cast<uint16_t>(corner + row + 1),
                             static_cast<uint16_t>(corner + row)});
        }
    // A fixed seed gives the same shuffle on each run with the same standard library; the tests
    // depend on miss counts and permutation checks, not on one exact order.
    std::shuffle(faces.begin(), faces.end(), std::mt19937(7));
    std::vector<uint16_t> indices;
    for (const auto& face : faces)
        indices.insert(indices.end(), face.begin(), face.end());
    return indices;
}

// Vertex loads of a 16-entry first-in first-out cache, the kind the order is meant to please.
unsigned CacheMisses(const std::vector<uint16_t>& indices)
{
    std::deque<uint16_t> cache;
    unsigned misses = 0;
    for (uint16_t index : indices)
        if (std::find(cache.begin(), cache.end(), index) == cache.end()) {
            ++misses;
            cache.push_back(index);
            // Only a miss adds an entry, and the oldest entry is dropped once there are 17.
            if (cache.size() > 16)
                cache.pop_front();
        }
    return misses;
}

// Returns true only if each of 0..size-1 appears exactly once; an empty remap counts as a
// permutation.
bool IsPermutation(const std::vector<DWORD>& remap)
{
    std::vector<DWORD> identity(remap.size());
    std::iota(identity.begin(), identity.end(), 0u);
    return std::is_permutation(remap.begin(), remap.end(), identity.begin());
}

// Entry i of faceRemap names the old face that goes to position i; each entry must be below the
// face count, or the reads run past the indices.
std::vector<uint16_t> ReorderFaces(const std::vector<uint16_t>& indices, const std::vector<DWORD>& faceRemap)
{
    std::vector<uint16_t> reordered;
    for (DWORD oldFace : faceRemap)
        reordered.insert(reordered.end(), indices.begin() + oldFace * 3, indices.begin() + oldFace * 3 + 3);
    return reordered;
}

}  // namespace

TEST(D3DXMesh, OptimizeFacesReordersWholeFacesForTheVertexCache)
{
    const unsigned side = 20;
    const std::vector<uint16_t> indices = ShuffledGrid(side);
    const UINT faces = static_cast<UINT>(indices.size() / 3);
    const UINT vertices = (side + 1) * (side + 1);
    std::vector<DWORD> faceRemap(faces);
    // FALSE selects 16-bit indices.
    ASSERT_EQ(D3DXOptimizeFaces(indices.data(), faces, vertices, FALSE, faceRemap.data()), D3D_OK);

    ASSERT_TRUE(IsPermutation(faceRemap));
    const std::vector<uint16_t> reordered = ReorderFaces(indices, faceRemap);
    // The bound is strict: twice the new miss count must stay below the shuffled mesh's count.
    EXPECT_LT(CacheMisses(reordered) * 2, CacheMisses(indices)) << "the new order should halve the misses at least";

    // The 32-bit form reads the same faces and gives the same order.
    const std::vector<uint32_t> wide(indices.begin(), indices.end());
    std::vector<DWORD> wideRemap(faces);
    ASSERT_EQ(D3DXOptimizeFaces(wide.data(), faces, vertices, TRUE, wideRemap.data()), D3D_OK);
    EXPECT_EQ(wideRemap, faceRemap);
}

TEST(D3DXMesh, OptimizeFacesNumbersEqualFacesOnce)
{
    // Faces 0 and 1 are the same triangle, face 2 is a rotation of it, face 3 repeats vertex 2,
    // and face 4 is distinct; each face must still appear exactly once in the remap.
    const std::vector<uint16_t> indices = {0, 1, 2, 0, 1, 2, 2, 0, 1, 2, 2, 2, 1, 2, 3};
    std::vector<DWORD> faceRemap(5);
    ASSERT_EQ(D3DXOptimizeFaces(indices.data(), 5, 4, FALSE, faceRemap.data()), D3D_OK);
    EXPECT_TRUE(IsPermutation(faceRemap));
}

TEST(D3DXMesh, OptimizeVerticesMovesVerticesIntoFetchOrder)
{
    // Vertex 4 is used by no face; the faces fetch 3, 1, 0 and then 2.
    const std::vector<uint16_t> indices = {3, 1, 0, 0, 2, 3};
    // Unlike a face remap, this one has one entry per vertex: 5 here for 2 faces.
    std::vector<DWORD> remap(5);
    ASSERT_EQ(D3DXOptimizeVertices(indices.data(), 2, 5, FALSE, remap.data()), D3D_OK);
    // First uses hand out new places in order: 3 gets 0, 1 gets 1, 0 gets 2 and 2 gets 3; the
    // unused vertex 4 keeps 4.
    EXPECT_EQ(remap, (std::vector<DWORD>{2, 1, 3, 0, 4}));

    // Moving vertex i to remap[i] and renumbering the indices keeps every face on the same vertices.
    const std::vector<int> oldVertices = {10, 11, 12, 13, 14};
    std::vector<int> newVertices(5);
    // Scatters each old vertex into its new slot, which is how a caller applies the remap to a
    // vertex buffer.
    for (size_t i = 0; i < remap.size(); ++i)
        newVertices[remap[i]] = oldVertices[i];
    for (size_t k = 0; k < indices.size(); ++k)
        EXPECT_EQ(newVertices[remap[indices[k]]], oldVertices[indices[k]]) << "index " << k;
}

TEST(D3DXMesh, OptimizeVerticesOfALargeMeshIsAPermutationInFirstUseOrder)
{
    const unsigned side = 20;
    const std::vector<uint16_t> grid = ShuffledGrid(side);
    const std::vector<uint32_t> indices(grid.begin(), grid.end());
    // 441 grid vertices plus three extra, so the remap has 444 entries.
    const UINT vertices = (side + 1) * (side + 1) + 3;  // three unused at the end
    std::vector<DWORD> remap(vertices);
    ASSERT_EQ(D3DXOptimizeVertices(indices.data(), static_cast<UINT>(indices.size() / 3), vertices, TRUE, remap.data()),
              D3D_OK);
    ASSERT_TRUE(IsPermutation(remap));
    // nextNew is the next place to be handed out; a vertex's first use must take exactly that
    // place, and a reuse must find a smaller one.
    DWORD nextNew = 0;
    for (uint32_t index : indices)
        if (remap[index] >= nextNew) {
            EXPECT_EQ(remap[index], nextNew) << "a vertex's new place follows its first use";
            ++nextNew;
        }
    // Only the 441 vertices used by faces receive places in first-use order.
    EXPECT_EQ(nextNew, vertices - 3);
    // Only the last unused vertex is checked, and it must keep its own number.
    EXPECT_EQ(remap[vertices - 1], vertices - 1);
}

TEST(D3DXMesh, BadArgumentsAreRefusedWithoutWriting)
{
    const std::vector<uint16_t> indices = {0, 1, 2, 1, 2, 3};
    const std::vector<uint32_t> wide = {0, 1, 2, 1, 2, 70000};
    // The 99s mark slots that no refused call may overwrite.
    std::vector<DWORD> remap(8, 99u);
    // Each case passes two faces to both functions; indices 1, 2 and 3 must each be refused for
    // the reason in its name.
    const struct {
        const char* name;
        LPCVOID indices;
        UINT vertices;
        BOOL is32Bit;
        DWORD* remap;
    } cases[] = {
        {"null indices", nullptr, 4, FALSE, remap.data()},
        {"null remap", indices.data(), 4, FALSE, nullptr},
        {"an index equal to the vertex count", indices.data(), 3, FALSE, remap.data()},
        {"a 32-bit index beyond 16 bits", wide.data(), 4, TRUE, remap.data()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(D3DXOptimizeFaces(c.indices, 2, c.vertices, c.is32Bit, c.remap), D3DERR_INVALIDCALL) << c.name;
        EXPECT_EQ(D3DXOptimizeVertices(c.indices, 2, c.vertices, c.is32Bit, c.remap), D3DERR_INVALIDCALL) << c.name;
    }
    // Any write by any refused call would change one of the 99s.
    EXPECT_EQ(remap, std::vector<DWORD>(8, 99u));
}

TEST(D3DXMesh, NoFacesIsNoWork)
{
    // Points at a real value so the index pointer is not null even though no face is read.
    const uint16_t unused = 0;
    DWORD faceRemap = 99;
    // With zero faces the face remap is not written, so 99 survives.
    EXPECT_EQ(D3DXOptimizeFaces(&unused, 0, 0, FALSE, &faceRemap), D3D_OK);
    EXPECT_EQ(faceRemap, 99u);
    DWORD vertexRemap[2] = {};
    // Zero faces but two vertices: the table starts zeroed, so the 1 in slot 1 shows that an
    // identity remap was written.
    EXPECT_EQ(D3DXOptimizeVertices(&unused, 0, 2, FALSE, vertexRemap), D3D_OK);
    EXPECT_EQ(vertexRemap[0], 0u);
    EXPECT_EQ(vertexRemap[1], 1u);
}

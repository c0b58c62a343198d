// The tangent-space generator: per-vertex tangents and binormals for an indexed triangle list, consistent
// across the triangles that share a vertex position.
//
// Every triangle gets a tangent and a binormal from its positions and texture coordinates. Around each
// vertex position the triangles are gathered into smoothing groups (neighbours through a shared edge whose
// vectors lie close enough); every vertex there takes the normalised sum of its group's vectors, and a
// vertex shared by triangles of different groups is split into copies, one per group. The mapping list
// records, for every vertex, the input vertex it was copied from. Finally each frame is made orthogonal to
// its vertex normal.
//
// A generator lives on the caller's stack for one run. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Platform/D3DX/D3DX.h"

class MeshMender {
public:
    struct Vertex {
        D3DXVECTOR3 position;  // never changed
        D3DXVECTOR3 normal;
        float s = 0;
        float t = 0;
        D3DXVECTOR3 tangent;
        D3DXVECTOR4 binormal;  // w is 1.0 wherever the generator wrote the binormal
    };

    struct Triangle {
        uint32_t indices[3] = {0, 0, 0};
        D3DXVECTOR3 normal;
        D3DXVECTOR3 tangent;
        D3DXVECTOR4 binormal;  // w is summed along but never read
        bool handled = false;
        int32_t group = -1;  // -1: none
        uint32_t id = 0;     // the triangle's place in `triangles`
    };

    // Whether two triangles' vectors of one kind may be smoothed together.
    class CanSmoothChecker {
    public:
        virtual ~CanSmoothChecker() = default;
        virtual bool Test(const Triangle& a, const Triangle& b, float minCos) const = 0;
    };
    class CanSmoothNormalsChecker : public CanSmoothChecker {
    public:
        bool Test(const Triangle& a, const Triangle& b, float minCos) const override;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker {
    public:
        bool Test(const Triangle& a, const Triangle& b, float minCos) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker {
    public:
        bool Test(const Triangle& a, const Triangle& b, float minCos) const override;
    };

    struct PositionHash {
        size_t operator()(const D3DXVECTOR3& p) const;
    };
    struct PositionEqual {
        bool operator()(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const;
    };
    // Positions ordered by x, then y, then z.
    struct PositionLess {
        bool operator()(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const;
    };
    using PositionGroups = std::unordered_map<D3DXVECTOR3, std::vector<uint32_t>, PositionHash, PositionEqual>;

    MeshMender();

    // The whole run with the settings the mesh uses (positions shared by value, 90-degree creases).
    bool RunAll(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping);

    // Appends the identity mapping, builds `triangles` with their frames and `positionGroups`.
    void PrepareInput(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                      std::vector<uint32_t>& mapping);
    // Groups the listed triangles around `position`, gives each vertex there its group's vector and splits
    // vertices shared between groups.
    void SmoothTangents(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                        std::vector<uint32_t>& mapping, const D3DXVECTOR3& position);
    void SmoothBinormals(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                         std::vector<uint32_t>& mapping, const D3DXVECTOR3& position);
    void SmoothNormals(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping,
                       const D3DXVECTOR3& position);
    // Makes every tangent and binormal orthogonal to the normal, with fallbacks for degenerate frames.
    static void OrthogonalizeFrames(std::vector<Vertex>& vertices);
    // Copies vertices of triangles whose texture coordinates wrap across 0/1 so that they run on past 1.
    void SplitWrappedTexCoords(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                               std::vector<uint32_t>& mapping) const;

    // The triangle's unnormalised tangent and binormal; zero vectors when its texture coordinates span no
    // area (nothing finite describes such a triangle).
    static void ComputeTriangleBasis(const Vertex& a, const Vertex& b, const Vertex& c, Triangle& triangle);
    bool SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const;
    static bool TriangleHasEdge(const Triangle& triangle, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                const std::vector<Vertex>& vertices);
    static bool TriangleHasEdge(const Triangle& triangle, uint32_t i0, uint32_t i1);
    void ReplaceVertexIndex(uint32_t oldIndex, uint32_t newIndex, const std::vector<uint32_t>& group);
    // Appends to the mapping the input vertex that vertex `index` stands for: the index itself for an input
    // vertex of this run, else the mapping's entry for it (the index itself when the mapping has none).
    void AppendOriginalIndex(uint32_t index, std::vector<uint32_t>& mapping) const;

    float normalSmoothMinCos = 0.3f;
    float tangentSmoothMinCos = 0.0f;
    float binormalSmoothMinCos = 0.0f;
    float areaWeightedNormals = 0.0f;
    int32_t splitsByIndex = 0;
    std::vector<Triangle> triangles;
    PositionGroups positionGroups;
    uint32_t inputVertexCount = 0;

private:
    enum class Kind { Normal, Tangent, Binormal };

    void Smooth(Kind kind, const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                std::vector<uint32_t>& mapping, const D3DXVECTOR3& position);
    // Gathers `start` and the triangles reached from it through first and second neighbours into groups.
    void CollectGroup(uint32_t start, const std::vector<uint32_t>& list, const std::vector<Vertex>& vertices,
                      const CanSmoothChecker& checker, float minCos, std::vector<std::vector<uint32_t>>& groups);
    // The first two triangles of `list` other than `tri` that share an edge with it (UINT32_MAX: none).
    void FindEdgeNeighbours(uint32_t tri, const std::vector<uint32_t>& list, const std::vector<Vertex>& vertices,
                            uint32_t neighbours[2]) const;
    void AssignGroups(Kind kind, const std::vector<std::vector<uint32_t>>& groups,
                      const std::vector<D3DXVECTOR3>& groupVectors, std::vector<Vertex>& vertices,
                      std::vector<uint32_t>& mapping, const D3DXVECTOR3& position);

    // Where this run's identity mapping starts in the caller's mapping list.
    uint32_t m_mappingBase = 0;
};

static_assert(sizeof(MeshMender::Vertex) == 60, "a generator vertex is fifteen floats");
static_assert(sizeof(MeshMender::Triangle) == 64, "a generator triangle is 64 bytes");

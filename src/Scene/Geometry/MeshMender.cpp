/*
 * Computes smoothed per-vertex tangents and binormals for an indexed triangle list. PrepareInput
 * runs first: it appends an identity mapping, computes each triangle's unnormalised texture-space
 * basis and files every triangle under the positions of its corners. For each position, Smooth
 * walks edge neighbours among that position's triangles into groups, sums each group's vectors and
 * has AssignGroups write the result, copying any vertex two groups share and pointing that group's
 * corners at the copy. RunAll then writes the changed corners back into the index list and
 * orthogonalises every frame. The mapping list grows in step with the vertex list, one entry per
 * appended vertex.
 */
#include "Scene/Geometry/MeshMender.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>

#include "Platform/D3D9/D3D9Types.h"
#include "Scene/Geometry/GeometryTests.h"

namespace {

// Marks an empty neighbour slot; no triangle id can reach it.
constexpr uint32_t kNone = UINT32_MAX;
// Frames shorter than this after orthogonalisation are rebuilt from the normal.
constexpr float kDegenerateLength = 0.001f;

D3DXVECTOR3 Xyz(const D3DXVECTOR4& v)
{
    return {v.x, v.y, v.z};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// Starts from a copy of `v`, so a vector too short to normalise comes back as itself, and a zero
// sum stays zero.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    SafeNormalize(&out, v);
    return out;
}

// Two zero vectors always pass. One zero and one nonzero give a dot of 0, so they pass whenever
// minCos is 0 or below, as in RunAll. With minCos 0, vectors up to 90 degrees apart smooth
// together.
bool CanSmooth(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float minCos)
{
    const D3DXVECTOR3 zero(0, 0, 0);
    if (a == zero && b == zero)
        return true;
    return Dot(Normalized(a), Normalized(b)) >= minCos;
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

uint32_t FloatBits(float f)
{
    // -0 and +0 compare equal, so they must hash alike.
    return Platform::FloatBits(f + 0.0f);
}

}  // namespace

bool MeshMender::CanSmoothNormalsChecker::Test(const Triangle& a, const Triangle& b, float minCos) const
{
    return CanSmooth(a.normal, b.normal, minCos);
}

bool MeshMender::CanSmoothTangentsChecker::Test(const Triangle& a, const Triangle& b, float minCos) const
{
    return CanSmooth(a.tangent, b.tangent, minCos);
}

bool MeshMender::CanSmoothBinormalsChecker::Test(const Triangle& a, const Triangle& b, float minCos) const
{
    return CanSmooth(Xyz(a.binormal), Xyz(b.binormal), minCos);
}

// Coordinates that are permutations of one another, such as (1, 2, 3) and (3, 2, 1), hash alike;
// PositionEqual tells them apart.
size_t MeshMender::PositionHash::operator()(const D3DXVECTOR3& p) const
{
    return FloatBits(p.x) ^ FloatBits(p.y) ^ FloatBits(p.z);
}

// Exact comparison, so -0 and +0 match, as FloatBits requires for the hash.
bool MeshMender::PositionEqual::operator()(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const
{
    return a == b;
}

bool MeshMender::PositionLess::operator()(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

// Starts with eight buckets and rehashes once there are more positions than buckets.
MeshMender::MeshMender() : positionGroups(8)
{
    positionGroups.max_load_factor(1.0f);
}

// Thresholds of 0 allow creases up to 90 degrees, and splitsByIndex 0 makes neighbours meet by
// position, so split copies still count as joined. Normals are not smoothed here, only tangents
// and then binormals, the second pass seeing the first pass's splits.
bool MeshMender::RunAll(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping)
{
    normalSmoothMinCos = tangentSmoothMinCos = binormalSmoothMinCos = 0.0f;
    areaWeightedNormals = 1.0f;
    splitsByIndex = 0;
    PrepareInput(vertices, indices, mapping);
    for (const auto& [position, list] : positionGroups) {
        SmoothTangents(list, vertices, mapping, position);
        SmoothBinormals(list, vertices, mapping, position);
    }
    // Splits redirected triangle corners to new vertices, so each triangle's three indices go back
    // to its slot id × 3. Trailing indices beyond the last full triangle stay as they were.
    for (const Triangle& triangle : triangles)
        std::memcpy(&indices[size_t(triangle.id) * 3], triangle.indices, sizeof(triangle.indices));
    OrthogonalizeFrames(vertices);
    return true;
}

void MeshMender::PrepareInput(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                              std::vector<uint32_t>& mapping)
{
    // The mapping may already hold entries; this run's entry for vertex i is at m_mappingBase + i.
    m_mappingBase = uint32_t(mapping.size());
    inputVertexCount = uint32_t(vertices.size());
    for (uint32_t i = 0; i < inputVertexCount; ++i)
        mapping.push_back(i);

    triangles.reserve(indices.size() / 3);
    // One or two indices left over after the last full triangle are ignored.
    for (size_t i = 0; i + 3 <= indices.size(); i += 3) {
        Triangle triangle;
        std::memcpy(triangle.indices, &indices[i], sizeof(triangle.indices));
        triangle.id = uint32_t(triangles.size());
        ComputeTriangleBasis(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], triangle);
        triangles.push_back(triangle);
    }
    // A triangle is filed once per corner, so one with two corners at the same position appears
    // twice in that position's list.
    for (const Triangle& triangle : triangles)
        for (uint32_t index : triangle.indices)
            positionGroups[vertices[index].position].push_back(triangle.id);
}

void MeshMender::ComputeTriangleBasis(const Vertex& a, const Vertex& b, const Vertex& c, Triangle& triangle)
{
    const D3DXVECTOR3 e1 = b.position - a.position;
    const D3DXVECTOR3 e2 = c.position - a.position;
    const float ds1 = b.s - a.s, ds2 = c.s - a.s;
    const float dt1 = b.t - a.t, dt2 = c.t - a.t;
    // r is the inverse determinant of the texture-coordinate edges. For corners at (0,0,0),
    // (1,0,0), (0,1,0) with (s,t) of (0,0), (1,0), (0,1): ds1 = 1, dt1 = 0, ds2 = 0, dt2 = 1, so r
    // = 1, the tangent is (1,0,0) and the binormal (0,1,0).
    const float r = 1.0f / (ds1 * dt2 - ds2 * dt1);
    // Left unnormalised, so a triangle with more world length per texture unit weighs more in
    // Smooth's group sums.
    const D3DXVECTOR3 tangent = (e1 * dt2 - e2 * dt1) * r;
    const D3DXVECTOR3 binormal = (e2 * ds1 - e1 * ds2) * r;
    // Texture coordinates that span no area give no direction: such a triangle adds nothing to the sums
    // instead of spreading infinities and NaNs over its neighbours.
    if (!std::isfinite(r) || !IsFinite(tangent) || !IsFinite(binormal)) {
        triangle.tangent = D3DXVECTOR3(0, 0, 0);
        triangle.binormal = D3DXVECTOR4(0, 0, 0, 0);
        return;
    }
    triangle.tangent = tangent;
    triangle.binormal = D3DXVECTOR4(binormal, triangle.binormal.w * r);
}

void MeshMender::SmoothTangents(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                                std::vector<uint32_t>& mapping, const D3DXVECTOR3& position)
{
    Smooth(Kind::Tangent, list, vertices, mapping, position);
}

void MeshMender::SmoothBinormals(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                                 std::vector<uint32_t>& mapping, const D3DXVECTOR3& position)
{
    Smooth(Kind::Binormal, list, vertices, mapping, position);
}

void MeshMender::SmoothNormals(const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                               std::vector<uint32_t>& mapping, const D3DXVECTOR3& position)
{
    Smooth(Kind::Normal, list, vertices, mapping, position);
}

void MeshMender::Smooth(Kind kind, const std::vector<uint32_t>& list, std::vector<Vertex>& vertices,
                        std::vector<uint32_t>& mapping, const D3DXVECTOR3& position)
{
    static const CanSmoothNormalsChecker normals;
    static const CanSmoothTangentsChecker tangents;
    static const CanSmoothBinormalsChecker binormals;
    const CanSmoothChecker& checker = kind == Kind::Normal    ? static_cast<const CanSmoothChecker&>(normals)
                                      : kind == Kind::Tangent ? static_cast<const CanSmoothChecker&>(tangents)
                                                              : binormals;
    const float minCos = kind == Kind::Normal    ? normalSmoothMinCos
                         : kind == Kind::Tangent ? tangentSmoothMinCos
                                                 : binormalSmoothMinCos;

    // A triangle sits in the lists of up to three positions, so its grouping state is reset for
    // each position's pass.
    for (uint32_t id : list) {
        triangles[id].handled = false;
        triangles[id].group = -1;
    }
    // A group's place in `groups` is the value stored in its triangles' `group` field.
    std::vector<std::vector<uint32_t>> groups;
    for (uint32_t id : list)
        if (!triangles[id].handled)
            CollectGroup(id, list, vertices, checker, minCos, groups);

    std::vector<D3DXVECTOR3> groupVectors;
    for (const std::vector<uint32_t>& group : groups) {
        D3DXVECTOR3 sum(0, 0, 0);
        for (uint32_t id : group)
            sum += kind == Kind::Normal    ? triangles[id].normal
                   : kind == Kind::Tangent ? triangles[id].tangent
                                           : Xyz(triangles[id].binormal);
        // A sum that cancels to zero stays zero, since Normalized leaves too-short vectors
        // unchanged.
        groupVectors.push_back(Normalized(sum));
    }
    AssignGroups(kind, groups, groupVectors, vertices, mapping, position);
}

void MeshMender::CollectGroup(uint32_t start, const std::vector<uint32_t>& list, const std::vector<Vertex>& vertices,
                              const CanSmoothChecker& checker, float minCos, std::vector<std::vector<uint32_t>>& groups)
{
    // The walk follows first neighbours depth first and comes back for each second neighbour afterwards;
    // an explicit stack keeps a long fan of triangles from exhausting the call stack.
    std::vector<uint32_t> pending{start};
    while (!pending.empty()) {
        uint32_t tri = pending.back();
        pending.pop_back();
        // Neighbours are found whether or not they are handled; handled or empty ones end the
        // inner walk here.
        while (tri != kNone && !triangles[tri].handled) {
            uint32_t neighbours[2];
            FindEdgeNeighbours(tri, list, vertices, neighbours);
            Triangle& triangle = triangles[tri];
            for (uint32_t neighbour : neighbours) {
                // Both neighbours may sit in one group; the triangle joins it once, so it does not weigh
                // double in the group's sum.
                if (neighbour == kNone || triangles[neighbour].group < 0 ||
                    triangles[neighbour].group == triangle.group ||
                    !checker.Test(triangle, triangles[neighbour], minCos))
                    continue;
                triangle.group = triangles[neighbour].group;
                groups[size_t(triangle.group)].push_back(tri);
            }
            if (triangle.group < 0) {
                triangle.group = int32_t(groups.size());
                groups.push_back({tri});
            }
            triangle.handled = true;
            // The second neighbour waits on the stack while the walk follows the first.
            pending.push_back(neighbours[1]);
            tri = neighbours[0];
        }
    }
}

void MeshMender::FindEdgeNeighbours(uint32_t tri, const std::vector<uint32_t>& list,
                                    const std::vector<Vertex>& vertices, uint32_t neighbours[2]) const
{
    neighbours[0] = neighbours[1] = kNone;
    int found = 0;
    // A triangle with two corners at the position is listed twice; it counts once.
    for (uint32_t id : list) {
        // Skipping neighbours[0] stops a triangle listed twice from filling both slots.
        if (id == tri || id == neighbours[0] || !SharesEdge(triangles[tri], triangles[id], vertices))
            continue;
        neighbours[found++] = id;
        if (found == 2)
            return;
    }
}

void MeshMender::AssignGroups(Kind kind, const std::vector<std::vector<uint32_t>>& groups,
                              const std::vector<D3DXVECTOR3>& groupVectors, std::vector<Vertex>& vertices,
                              std::vector<uint32_t>& mapping, const D3DXVECTOR3& position)
{
    // A written binormal always gets w = 1.
    const auto write = [kind](Vertex& vertex, const D3DXVECTOR3& value) {
        if (kind == Kind::Normal)
            vertex.normal = value;
        else if (kind == Kind::Tangent)
            vertex.tangent = value;
        else
            vertex.binormal = D3DXVECTOR4(value, 1.0f);
    };
    std::set<uint32_t> assigned;
    for (size_t k = 0; k < groups.size(); ++k) {
        std::set<uint32_t> groupSet;
        for (uint32_t id : groups[k]) {
            for (int corner = 0; corner < 3; ++corner) {
                uint32_t index = triangles[id].indices[corner];
                if (!(vertices[index].position == position))
                    continue;
                // The first group to reach a vertex writes it in place. A later group gets a copy
                // with its own vector, a mapping entry and its triangles redirected. For example,
                // vertex 5 shared by groups 0 and 1 keeps group 0's vector, while group 1's
                // corners move to the new last vertex.
                if (!assigned.count(index)) {
                    write(vertices[index], groupVectors[k]);
                } else {
                    Vertex copy = vertices[index];
                    write(copy, groupVectors[k]);
                    vertices.push_back(copy);
                    AppendOriginalIndex(index, mapping);
                    const uint32_t newIndex = uint32_t(vertices.size() - 1);
                    ReplaceVertexIndex(index, newIndex, groups[k]);
                    index = newIndex;
                }
                groupSet.insert(index);
            }
        }
        // Indices join `assigned` only after the whole group, so several triangles of one group
        // sharing a vertex write it rather than copy it. After a copy the group's later corners
        // already point at the new index.
        assigned.insert(groupSet.begin(), groupSet.end());
    }
}

bool MeshMender::SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const
{
    // All three edges of `a`, taken in either direction by TriangleHasEdge.
    const uint32_t edges[3][2] = {
        {a.indices[1], a.indices[0]}, {a.indices[0], a.indices[2]}, {a.indices[2], a.indices[1]}};
    for (const auto& edge : edges) {
        // With splitsByIndex 1, edges must share vertex indices; otherwise equal positions
        // suffice.
        const bool shared = splitsByIndex == 1
                                ? TriangleHasEdge(b, edge[0], edge[1])
                                : TriangleHasEdge(b, vertices[edge[0]].position, vertices[edge[1]].position, vertices);
        if (shared)
            return true;
    }
    return false;
}

bool MeshMender::TriangleHasEdge(const Triangle& triangle, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                 const std::vector<Vertex>& vertices)
{
    for (int c = 0; c < 3; ++c) {
        const D3DXVECTOR3& a = vertices[triangle.indices[c]].position;
        const D3DXVECTOR3& b = vertices[triangle.indices[(c + 1) % 3]].position;
        if ((a == p0 && b == p1) || (a == p1 && b == p0))
            return true;
    }
    return false;
}

bool MeshMender::TriangleHasEdge(const Triangle& triangle, uint32_t i0, uint32_t i1)
{
    for (int c = 0; c < 3; ++c) {
        const uint32_t a = triangle.indices[c];
        const uint32_t b = triangle.indices[(c + 1) % 3];
        if ((a == i0 && b == i1) || (a == i1 && b == i0))
            return true;
    }
    return false;
}

void MeshMender::ReplaceVertexIndex(uint32_t oldIndex, uint32_t newIndex, const std::vector<uint32_t>& group)
{
    for (uint32_t id : group)
        for (uint32_t& index : triangles[id].indices)
            if (index == oldIndex)
                index = newIndex;
}

void MeshMender::OrthogonalizeFrames(std::vector<Vertex>& vertices)
{
    for (Vertex& vertex : vertices) {
        const D3DXVECTOR3& n = vertex.normal;
        // Removes the tangent's component along the normal, then the binormal's components along
        // the normal and the projected tangent.
        const D3DXVECTOR3 t = vertex.tangent - n * Dot(n, vertex.tangent);
        D3DXVECTOR3 b = Xyz(vertex.binormal);
        b = b - n * Dot(n, b) - t * Dot(t, b);

        // A vector that vanished in the projection stays (near) zero, so the fallbacks below catch it.
        D3DXVECTOR3 tangent = t;
        SafeNormalize(&tangent, t);
        D3DXVECTOR3 binormal = b;
        SafeNormalize(&binormal, b);
        const float lt = D3DXVec3Length(&tangent);
        const float lb = D3DXVec3Length(&binormal);

        // A component under 0.001 long after normalising is rebuilt. Crossing with the normal is
        // used when the other vector normalised properly (longer than 0.5). If neither did, the
        // tangent comes from a cardinal axis chosen from the normal's x and y, and the binormal
        // from the tangent.
        if (lt <= kDegenerateLength || lb <= kDegenerateLength) {
            if (lt > 0.5f) {
                binormal = Cross(n, tangent);
            } else if (lb > 0.5f) {
                tangent = Cross(binormal, n);
            } else {
                const D3DXVECTOR3 axis = n.y > n.x ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
                tangent = Cross(n, axis);
                binormal = Cross(n, tangent);
            }
        } else if (Dot(tangent, binormal) > 0.999f) {
            binormal = Cross(n, tangent);
        }
        vertex.tangent = tangent;
        // The handedness in w is kept as the vertex had it.
        vertex.binormal = D3DXVECTOR4(binormal, vertex.binormal.w);
    }
}

void MeshMender::SplitWrappedTexCoords(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                                       std::vector<uint32_t>& mapping) const
{
    for (size_t first = 0; first + 3 <= indices.size(); first += 3) {
        bool fixed[3] = {false, false, false};
        for (int c = 0; c < 3; ++c) {
            const int next = (c + 1) % 3;
            for (float Vertex::*coord : {&Vertex::s, &Vertex::t}) {
                const float a = vertices[indices[first + c]].*coord;
                const float b = vertices[indices[first + next]].*coord;
                // Only pairs with both values in [0, 1] and more than 0.5 apart wrap. The lower
                // one moves past 1: for a = 0.9 and b = 0.1, corner `next` gets a copy at 1.1, so
                // the pair is 0.2 apart.
                if (a < 0 || a > 1 || b < 0 || b > 1 || std::fabs(a - b) <= 0.5f)
                    continue;
                const int corner = b < a ? next : c;
                uint32_t& index = indices[first + corner];
                // The corner already points at this triangle's own copy, made for the other
                // coordinate, so that copy is changed in place. A value moved past 1 fails the
                // range check for later edges, so one coordinate never moves twice.
                if (fixed[corner]) {
                    vertices[index].*coord += 1.0f;
                    continue;
                }
                fixed[corner] = true;
                Vertex copy = vertices[index];
                copy.*coord += 1.0f;
                vertices.push_back(copy);
                AppendOriginalIndex(index, mapping);
                index = uint32_t(vertices.size() - 1);
            }
        }
    }
}

void MeshMender::AppendOriginalIndex(uint32_t index, std::vector<uint32_t>& mapping) const
{
    const size_t entry = size_t{m_mappingBase} + index;
    // An entry for a copied vertex already holds its input vertex, so copies of copies trace back
    // to the input. Example: with base 0 and 10 inputs, copying vertex 3 appends 3 as entry 10.
    // Copying vertex 10 then appends mapping[10], which is 3.
    mapping.push_back(index >= inputVertexCount && entry < mapping.size() ? mapping[entry] : index);
}

// A mesh's vertex copies into other formats, the distance sort of its triangles and its ray queries, by
// brute force or through an octree of triangles.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Mesh.h"

namespace {

// Reads the position from the first 12 bytes of the vertex record at index * stride. The product
// is widened to size_t so that it cannot wrap in 32 bits, and memcpy avoids a float read from a
// possibly unaligned byte address.
D3DXVECTOR3 PositionAt(const uint8_t* vertices, uint32_t stride, uint32_t index)
{
    D3DXVECTOR3 position;
    std::memcpy(&position, vertices + size_t{index} * stride, sizeof position);
    return position;
}

// D3DXVec3TransformCoord treats the point as having w = 1 and divides by the resulting w, so the
// translation is applied. Directions go through D3DXVec3TransformNormal instead.
D3DXVECTOR3 Transformed(const D3DXVECTOR3& point, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &matrix);
    return out;
}

// One element of a vertex, copied when both vertices have it and it lies wholly inside both of them.
struct ElementCopy {
    size_t sourceOffset;
    size_t targetOffset;
    size_t size;
};

// Builds the byte ranges copied from each source vertex into each target vertex. For example, a
// source with a normal and two texture sets and a target with one set and no normal give the
// position and texture set 0.
std::vector<ElementCopy> ElementsToCopy(DWORD sourceFvf, size_t sourceSize, DWORD targetFvf, size_t targetSize)
{
    const FvfLayout source(sourceFvf);
    const FvfLayout target(targetFvf);
    // The position is taken as three floats at offset 0 in both layouts, so it is always listed
    // first.
    std::vector<ElementCopy> elements = {{0, 0, 12}};
    if (source.hasNormal && target.hasNormal)
        elements.push_back({source.normalOffset, target.normalOffset, 12});
    if (source.hasDiffuse && target.hasDiffuse)
        elements.push_back({source.diffuseOffset, target.diffuseOffset, 4});
    // At most three texture sets are copied, each as two floats. Set n sits 8n bytes past
    // texCoordOffset. For example, 2 source sets and 4 target sets copy sets 0 and 1.
    const int sets = std::min({static_cast<int>(source.texCoordCount), static_cast<int>(target.texCoordCount), 3});
    for (int set = 0; set < sets; ++set)
        elements.push_back({source.texCoordOffset + 8u * set, target.texCoordOffset + 8u * set, 8});
    // Drops any range that would run past either vertex size, so a layout reaching beyond the real
    // stride cannot read or write outside a vertex record.
    std::erase_if(elements, [&](const ElementCopy& element) {
        return element.sourceOffset + element.size > sourceSize || element.targetOffset + element.size > targetSize;
    });
    return elements;
}

// An inner node's children, nearest centre to `origin` first; equally near ones keep their order.
std::vector<const TriangleTreeNode*> ChildrenByDistance(const std::vector<TriangleTreeNode>& children,
                                                        const D3DXVECTOR3& origin)
{
    // The pointers point into `children`, so they stay usable only while that vector is not
    // resized.
    std::vector<const TriangleTreeNode*> ordered;
    for (const TriangleTreeNode& child : children)
        ordered.push_back(&child);
    auto distance = [&origin](const TriangleTreeNode* node) {
        const D3DXVECTOR3 offset = node->centre - origin;
        return D3DXVec3Length(&offset);
    };
    // The distance is recomputed on each comparison. stable_sort keeps equally near children in
    // kSigns order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const TriangleTreeNode* a, const TriangleTreeNode* b) { return distance(a) < distance(b); });
    return ordered;
}

// Locks the whole buffer, lets `copy` fill it from its description and unlocks; the first failure wins.
template <class TDesc, class TBuffer, class TCopy>
HRESULT CopyIntoBuffer(TBuffer* buffer, TCopy copy)
{
    // GetDesc supplies the size and format that `copy` needs. Lock(0, 0, ...) maps the whole
    // buffer.
    TDesc desc{};
    HRESULT result = buffer->GetDesc(&desc);
    if (FAILED(result))
        return result;
    void* data = nullptr;
    result = buffer->Lock(0, 0, &data, 0);
    if (FAILED(result))
        return result;
    // Unlock runs even when `copy` fails. Only a failed GetDesc or Lock returns before it.
    result = copy(data, desc);
    const HRESULT unlocked = buffer->Unlock();
    // If the copy fails, its error is returned whatever Unlock gives. If the copy succeeds,
    // Unlock's result is returned.
    return FAILED(result) ? result : unlocked;
}

}  // namespace

// --- Free functions ---

void SortTrianglesByDistance(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool backToFront,
                             const uint8_t* vertexData, uint32_t vertexCount, uint32_t stride, uint16_t* triangles,
                             uint32_t triangleCount)
{
    // One distance per vertex, shared by every triangle that uses it.
    std::vector<float> distances(vertexCount);
    // Each vertex is taken into world space once before measuring to the eye, instead of once per
    // triangle that uses it.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const D3DXVECTOR3 offset = Transformed(PositionAt(vertexData, stride, i), world) - eye;
        distances[i] = D3DXVec3Length(&offset);
    }
    struct Keyed {
        float distance;
        std::array<uint16_t, 3> corners;
    };
    std::vector<Keyed> keyed(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint16_t* corners = triangles + size_t{t} * 3;
        // The key is the mean of the three corner distances, with 0.33333334f standing for one
        // third. For example, distances 1, 2 and 6 give 3.
        keyed[t] = {(distances[corners[0]] + distances[corners[1]] + distances[corners[2]]) * 0.33333334f,
                    {corners[0], corners[1], corners[2]}};
    }
    // With backToFront the farthest triangle comes first, otherwise the nearest. std::sort is not
    // stable, so triangles with equal keys may swap.
    std::sort(keyed.begin(), keyed.end(), [backToFront](const Keyed& a, const Keyed& b) {
        return backToFront ? a.distance > b.distance : a.distance < b.distance;
    });
    // The sorted triples are written back over the same index array.
    for (uint32_t t = 0; t < triangleCount; ++t)
        std::copy(keyed[t].corners.begin(), keyed[t].corners.end(), triangles + size_t{t} * 3);
}

// Solves origin + t * direction = p0 + u * e1 + v * e2 with scalar triple products divided by det.
// *hit is written only when the function returns true.
bool RayTriangleIntersect(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    constexpr float kParallel = 1.0f / 8388608.0f;  // 2^-23
    const D3DXVECTOR3 e1 = p1 - p0;
    const D3DXVECTOR3 e2 = p2 - p0;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &direction, &e2);
    const float det = D3DXVec3Dot(&e1, &q);
    // A det near zero means the direction lies almost in the triangle's plane, or the triangle has
    // no area. The threshold is absolute, so it does not scale with the triangle's size.
    if (det > -kParallel && det < kParallel)
        return false;
    const D3DXVECTOR3 s = origin - p0;
    const float u = D3DXVec3Dot(&s, &q) / det;
    // u and v weight p1 and p2. A point is inside when u >= 0, v >= 0 and u + v <= 1, so points on
    // the edges count as hits.
    if (u < 0 || u > 1)
        return false;
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &s, &e1);
    const float v = D3DXVec3Dot(&direction, &r) / det;
    if (v < 0 || u + v > 1)
        return false;
    // t is measured in lengths of `direction`. For example, origin (0,0,-1) with direction (0,0,2)
    // against a triangle in z = 0 gives t = 0.5 and a hit at z = 0.
    const float t = D3DXVec3Dot(&e2, &r) / det;
    *hit = origin + t * direction;
    return true;
}

// --- The triangle tree ---

// A leaf over the triangles that touch the cube.
TriangleTreeNode TriangleTreeNode::Leaf(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                                        const std::vector<D3DXVECTOR3>& positions)
{
    // Each triangle is tested on its own, so one triangle can be listed in several sibling leaves.
    TriangleTreeNode node;
    node.centre = centre;
    node.size = size;
    for (const Triangle& triangle : triangles) {
        D3DXVECTOR3 mapped[3];
        for (int corner = 0; corner < 3; ++corner)
            mapped[corner] = (positions[triangle[corner]] - centre) / size;
        if (TriangleCubeIntersection(mapped) == 0)
            node.triangles.push_back(triangle);
    }
    return node;
}

// Built level by level, so that a budget that runs out stops the deepest level everywhere alike instead of
// leaving the last branches unsplit.
TriangleTreeNode TriangleTreeNode::Build(float size, const D3DXVECTOR3& centre, const std::vector<Triangle>& triangles,
                                         const std::vector<D3DXVECTOR3>& positions, int depth)
{
    // The eight octant directions, in the order the children are stored.
    static const float kSigns[8][3] = {{+1, +1, +1}, {+1, +1, -1}, {-1, +1, -1}, {-1, +1, +1},
                                       {+1, -1, +1}, {+1, -1, -1}, {-1, -1, -1}, {-1, -1, +1}};
    // The budget counts triangle entries and grows with the triangle count.
    size_t budget = kEntriesPerTriangle * triangles.size() + kEntryAllowance;
    TriangleTreeNode root = Leaf(size, centre, triangles, positions);
    // A breadth-first queue of node pointers. They stay valid because each children vector is
    // reserved to 8 before it is filled and never grows afterwards.
    std::deque<std::pair<TriangleTreeNode*, int>> pending = {{&root, depth}};
    while (!pending.empty()) {
        const auto [node, level] = pending.front();
        pending.pop_front();
        // A split tests every triangle against eight children, so it is charged eight entries per
        // triangle. For example, 100 triangles cost 800.
        const size_t cost = 8 * node->triangles.size();
        // The !(size > 0 && size < FLT_MAX) form also rejects NaN, as well as zero, negative and
        // infinite sizes.
        if (node->triangles.size() < 2 || level >= kMaxDepth || !(node->size > 0 && node->size < FLT_MAX) ||
            cost > budget)
            continue;
        budget -= cost;
        // An inner node keeps no triangles of its own. clear() leaves the moved-from vector in a
        // known empty state.
        const std::vector<Triangle> taken = std::move(node->triangles);
        node->triangles.clear();
        node->children.reserve(8);
        // Each child has half the edge and is offset by a quarter edge on each axis. For example,
        // size 8 at the origin gives children of size 4 centred at (±2, ±2, ±2).
        const float quarter = node->size / 4;
        for (const auto& sign : kSigns) {
            const D3DXVECTOR3 childCentre = node->centre + D3DXVECTOR3(sign[0], sign[1], sign[2]) * quarter;
            node->children.push_back(Leaf(node->size / 2, childCentre, taken, positions));
        }
        for (TriangleTreeNode& child : node->children)
            pending.emplace_back(&child, level + 1);
    }
    return root;
}

bool TriangleTreeNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                    const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit) const
{
    const D3DXVECTOR3 half(size / 2, size / 2, size / 2);
    // A ray that misses this cube cannot hit anything listed below it, so the whole subtree is
    // skipped.
    if (!RayIntersectsBox(centre - half, centre + half, origin, direction))
        return false;
    // The search returns at the first hit it finds: this node's triangles in order first, then the
    // children nearest centre first.
    for (const Triangle& triangle : triangles)
        if (RayTriangleIntersect(hit, positions[triangle[0]], positions[triangle[1]], positions[triangle[2]], origin,
                                 direction))
            return true;
    for (const TriangleTreeNode* child : ChildrenByDistance(children, origin))
        if (child->IntersectRay(origin, direction, positions, hit))
            return true;
    return false;
}

void TriangleTreeNode::DrawBoxes(const D3DXMATRIX& matrix) const
{
    // Only nodes that hold triangles are drawn. Inner nodes gave theirs to their children.
    if (!triangles.empty()) {
        // Corner bit 0 is +x, bit 1 +y, bit 2 +z; an edge joins two corners that differ in one bit.
        D3DXVECTOR3 corners[8];
        for (int c = 0; c < 8; ++c) {
            const D3DXVECTOR3 offset((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f);
            corners[c] = Transformed(centre + offset * size, matrix);
        }
        const D3DXCOLOR white(1, 1, 1, 1);
        // Each corner is joined to the corner with one more bit set, so each of the 12 edges is
        // drawn exactly once (4 corners lack each of the 3 bits).
        for (int c = 0; c < 8; ++c)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(c & bit))
                    CDebugInfo::GetInstance()->AddLine(corners[c], corners[c | bit], white);
    }
    for (const TriangleTreeNode& child : children)
        child.DrawBoxes(matrix);
}

// --- Mesh: copies ---

HRESULT Mesh::CopyVertices(void* destination, UINT byteSize, DWORD fvf) const
{
    if (!destination)
        return D3DERR_INVALIDCALL;
    const std::vector<uint8_t>& source = *m_vertexData;
    // With no format or the same format, the bytes are copied raw, up to the smaller of the two
    // sizes, and the rest of the destination is not touched.
    if (fvf == 0 || fvf == m_fvf) {
        std::memcpy(destination, source.data(), std::min<size_t>(byteSize, source.size()));
        return D3D_OK;
    }
    // A target vertex size of 0 means the format cannot be laid out. A zero stride would divide by
    // zero below.
    const UINT targetSize = D3DXGetFVFVertexSize(fvf);
    if (targetSize == 0 || m_stride == 0)
        return D3DERR_INVALIDCALL;
    auto* target = static_cast<uint8_t*>(destination);
    // The whole destination is zeroed first, so elements the source lacks, and any tail past the
    // last whole vertex, read as zero.
    std::memset(target, 0, byteSize);
    // Only whole vertices that fit the destination are written.
    const size_t count = std::min({size_t{m_vertexCount}, source.size() / m_stride, size_t{byteSize} / targetSize});
    const std::vector<ElementCopy> elements = ElementsToCopy(m_fvf, m_stride, fvf, targetSize);
    for (size_t i = 0; i < count; ++i)
        for (const ElementCopy& element : elements)
            std::memcpy(target + i * targetSize + element.targetOffset,
                        source.data() + i * m_stride + element.sourceOffset, element.size);
    return D3D_OK;
}

HRESULT Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const
{
    // The buffer's own size and FVF drive the copy, so a buffer in another format is converted,
    // and one with FVF 0 gets a raw copy.
    return CopyIntoBuffer<D3DVERTEXBUFFER_DESC>(buffer, [this](void* data, const D3DVERTEXBUFFER_DESC& desc) {
        return CopyVertices(data, desc.Size, desc.FVF);
    });
}

HRESULT Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const
{
    return CopyIntoBuffer<D3DINDEXBUFFER_DESC>(
        buffer, [this](void* data, const D3DINDEXBUFFER_DESC& desc) { return CopyIndices(data, desc.Size); });
}

HRESULT Mesh::CopyIndices(void* destination, UINT byteSize) const
{
    if (!destination)
        return D3DERR_INVALIDCALL;
    // Indices are 16-bit, so the size is counted in 2-byte units. A larger destination keeps its
    // tail unchanged.
    const size_t available = m_indexData->size() * sizeof(uint16_t);
    std::memcpy(destination, m_indexData->data(), std::min<size_t>(byteSize, available));
    return D3D_OK;
}

// --- Mesh: sorting ---

void Mesh::SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool backToFront)
{
    // Without both buffers there is nothing to read, and a zero stride would divide by zero below.
    if (!m_vertexBuffer || !m_indexBuffer || m_stride == 0)
        return;
    const auto* vertices = static_cast<const uint8_t*>(m_vertexBuffer->GetData(false));
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->GetData(true));
    // Each triangle takes 6 bytes of index buffer (three 16-bit indices), so the count is capped
    // at what the buffer holds.
    const uint32_t triangles = std::min(m_triangleCount, m_indexBuffer->GetSize() / 6);
    SortTrianglesByDistance(eye, world, backToFront, vertices, m_vertexBuffer->GetSize() / m_stride, m_stride, indices,
                            triangles);
}

// --- Mesh: ray queries ---

bool Mesh::IntersectRay(D3DXVECTOR3* hit, uint32_t* triangle, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                        const D3DXMATRIX& world)
{
    // When a tree is built, the query runs through it in object space. Otherwise every triangle is
    // tested in world space.
    if (!m_treeRoot.IsEmpty()) {
        // The tree lives in object space: take the ray there (both through the inverse, so that a scaled
        // or sheared world keeps the ray's line), and the hit back out.
        D3DXMATRIX inverse;
        // A world matrix with no inverse ends the query with no hit. The brute-force search below
        // is not tried.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXVECTOR3 localOrigin = Transformed(origin, inverse);
        D3DXVECTOR3 localDirection;
        D3DXVec3TransformNormal(&localDirection, &direction, &inverse);
        D3DXVECTOR3 localHit;
        // On this path *triangle is left unchanged, and the hit is the first one the tree finds.
        if (!m_treeRoot.IntersectRay(localOrigin, localDirection, m_treePositions, &localHit))
            return false;
        *hit = Transformed(localHit, world);
        return true;
    }
    if (!m_vertexBuffer || !m_indexBuffer || m_stride == 0)
        return false;
    const auto* vertices = static_cast<const uint8_t*>(m_vertexBuffer->GetData(false));
    const auto* indices = static_cast<const uint16_t*>(m_indexBuffer->GetData(false));
    const uint32_t vertexCount = m_vertexBuffer->GetSize() / m_stride;
    // The triangle count is capped by both the CPU-side index data and the index buffer's size.
    const size_t triangles = std::min<size_t>(m_indexData->size() / 3, m_indexBuffer->GetSize() / 6);
    float nearest = FLT_MAX;
    bool found = false;
    for (size_t k = 0; k < triangles; ++k) {
        const uint16_t* corners = indices + k * 3;
        // Triangles naming a vertex beyond the buffer are skipped, not read.
        if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount)
            continue;
        D3DXVECTOR3 point;
        if (!RayTriangleIntersect(&point, Transformed(PositionAt(vertices, m_stride, corners[0]), world),
                                  Transformed(PositionAt(vertices, m_stride, corners[1]), world),
                                  Transformed(PositionAt(vertices, m_stride, corners[2]), world), origin, direction))
            continue;
        const D3DXVECTOR3 offset = point - origin;
        const float distance = D3DXVec3Length(&offset);
        // The strict comparison keeps the earliest of equally near triangles. Distance is measured
        // from the origin in world space.
        if (distance < nearest) {
            nearest = distance;
            *hit = point;
            *triangle = static_cast<uint32_t>(k);
            found = true;
        }
    }
    return found;
}

bool Mesh::IntersectRay(MeshRayQuery& query)
{
    // Writes the result into the query's own hit and triangle fields.
    return IntersectRay(&query.hit, &query.triangle, query.origin, query.direction, query.world);
}

void Mesh::BuildTriangleTree()
{
    const std::vector<uint8_t>& vertices = *m_vertexData;
    // A zero stride yields no positions, and so no triangles in the tree.
    const size_t vertexCount = m_stride ? std::min<size_t>(m_vertexCount, vertices.size() / m_stride) : 0;
    m_treePositions.clear();
    for (size_t i = 0; i < vertexCount; ++i)
        m_treePositions.push_back(PositionAt(vertices.data(), m_stride, static_cast<uint32_t>(i)));
    // Triangles that name a vertex the tree does not hold are left out.
    std::vector<TriangleTreeNode::Triangle> triangles;
    const std::vector<uint16_t>& indices = *m_indexData;
    // The t + 3 <= size test drops a trailing incomplete triple.
    for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
        const TriangleTreeNode::Triangle triangle = {indices[t], indices[t + 1], indices[t + 2]};
        if (std::all_of(triangle.begin(), triangle.end(), [&](uint32_t i) { return i < m_treePositions.size(); }))
            triangles.push_back(triangle);
    }
    // extent is the largest absolute coordinate of any bounds corner, so a cube of edge 2 * extent
    // at the origin holds them all. For example, corners reaching (3, -5, 1) give extent 5 and a
    // cube from -5 to 5.
    float extent = 0;
    for (const D3DXVECTOR3& corner : m_boundsCorners)
        extent = std::max({extent, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    m_treeRoot = TriangleTreeNode::Build(2 * extent, D3DXVECTOR3(0, 0, 0), triangles, m_treePositions, 0);
}

void Mesh::DrawTriangleTree(const D3DXMATRIX& matrix) const
{
    m_treeRoot.DrawBoxes(matrix);
}

// --- Mesh: vertex buffer order ---

bool Mesh::CompareByVertexBuffer(Mesh* a, Mesh* b)
{
    // std::less gives a total order on pointers even for unrelated objects. Meshes sharing one
    // buffer therefore sort next to each other.
    return std::less<IDirect3DVertexBuffer9*>()(a->GetD3DVertexBuffer(), b->GetD3DVertexBuffer());
}

IDirect3DVertexBuffer9* Mesh::GetD3DVertexBuffer()
{
    // A mesh without a vertex buffer gives null.
    return m_vertexBuffer ? m_vertexBuffer->GetBuffer() : nullptr;
}

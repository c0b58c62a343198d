/*
 * Turns a mesh's triangle list into a frustum-clipped copy in two dynamic system-memory buffers
 * that Init creates and each Clip call refills. Clip copies every source vertex and tests each
 * triangle against planes extracted from world times view times projection. Triangles wholly
 * inside keep their indices; others pass through ClipByPlane once per plane, and Between makes the
 * vertices where edges cross a plane. WritePolygon appends those new vertices after the source
 * ones and writes the polygon as a fan. A polygon corner refers to a source vertex by index until
 * a cut creates it, after which it carries its own bytes.
 */
#include "Scene/Culling/FrustumClipping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Scene/Model/Camera.h"

namespace {

// 16-bit indices reach no further.
constexpr int kMaxIndexableVertices = 65536;

// A corner exactly on a plane (distance 0) still counts as inside here.
bool AllInside(const D3DXPLANE planes[6], const D3DXVECTOR3 corners[3])
{
    for (int plane = 0; plane < 6; ++plane)
        for (int corner = 0; corner < 3; ++corner)
            if (PlaneDotPoint(planes[plane], corners[corner]) < 0)
                return false;
    return true;
}

// Lerps count consecutive floats starting at offset; memcpy avoids reading floats through
// unaligned or differently typed vertex bytes.
void LerpFloats(uint8_t* out, const uint8_t* s, const uint8_t* p, size_t offset, int count, float t)
{
    for (int i = 0; i < count; ++i) {
        float a, b;
        std::memcpy(&a, s + offset + 4 * i, 4);
        std::memcpy(&b, p + offset + 4 * i, 4);
        const float value = a + (b - a) * t;
        std::memcpy(out + offset + 4 * i, &value, 4);
    }
}

}  // namespace

void FrustumClipping::Init(DWORD fvf, int sourceVertexCount, const uint8_t* sourceVertices,
                           const std::vector<uint16_t>& indices)
{
    m_layout = FvfLayout(fvf);
    m_stride = D3DXGetFVFVertexSize(fvf);
    // A negative count is treated as an empty mesh.
    m_sourceVertexCount = std::max(sourceVertexCount, 0);
    m_sourceIndexCount = static_cast<int>(indices.size());
    m_sourceVertices = sourceVertices;
    m_sourceIndices = indices;
    // For example, 300 source indices give 450 + 21 = 471 index slots.
    m_indexCapacity = m_sourceIndexCount * 3 / 2 + kMaxPolygonIndices;
    // The cap keeps new vertices within uint16 reach. 60000 source vertices would give 90009,
    // which is capped to 65536; a source larger than 65536 keeps its own count. The capacity is
    // never below the source count, so the copy in Clip always fits.
    m_vertexCapacity = std::min(m_sourceVertexCount * 3 / 2 + kMaxPolygonVertices,
                                std::max(kMaxIndexableVertices, m_sourceVertexCount));
    m_vertexBuffer =
        CVertexBufferManager::GetInstance()->CreateBuffer(static_cast<UINT>(m_vertexCapacity) * m_stride, fvf,
                                                          D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, "FrustumClipping");
    m_indexBuffer =
        CIndexBufferManager::GetInstance()->CreateBuffer(static_cast<UINT>(m_indexCapacity) * 2, D3DFMT_INDEX16,
                                                         D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, "FrustumClipping");
}

int FrustumClipping::Clip(const D3DXMATRIX& world)
{
    if (!m_sourceVertices || !m_camera || !m_vertexBuffer || !m_indexBuffer)
        return 0;
    auto* vertices = static_cast<uint8_t*>(m_vertexBuffer->GetData(true));
    auto* indices = static_cast<uint16_t*>(m_indexBuffer->GetData(true));
    if (!vertices || !indices)
        return 0;

    // With D3DX row vectors the product runs world, then view, then projection. The planes
    // therefore lie in the mesh's own space, and source positions are tested untransformed.
    const D3DXMATRIX m = world * m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix();
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(planes, m);

    // Rewritten on every call, so triangles left uncut can keep their source indices and new
    // vertices start at m_sourceVertexCount.
    std::memcpy(vertices, m_sourceVertices, static_cast<size_t>(m_sourceVertexCount) * m_stride);
    m_vertexCount = m_sourceVertexCount;
    m_indexCount = 0;
    int triangles = 0;
    // Trailing indices that do not make a whole triangle are ignored.
    for (int first = 0; first + 2 < m_sourceIndexCount; first += 3) {
        Polygon polygon(3);
        D3DXVECTOR3 corners[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            polygon[k].sourceIndex = m_sourceIndices[first + k];
            // A triangle with any out-of-range index is skipped entirely.
            valid = valid && polygon[k].sourceIndex < m_sourceVertexCount;
            if (valid)
                corners[k] = Position(VertexBytes(polygon[k]));
        }
        if (!valid)
            continue;
        if (!AllInside(planes, corners)) {
            // Each plane cuts the previous plane's output; once a polygon is emptied it stays
            // empty.
            for (const D3DXPLANE& plane : planes)
                polygon = ClipByPlane(polygon, plane);
        }
        // A polygon that does not fit is dropped, but later triangles are still tried.
        if (polygon.size() >= 3 && WritePolygon(polygon, vertices, indices))
            triangles += static_cast<int>(polygon.size()) - 2;
    }
    return triangles;
}

const uint8_t* FrustumClipping::VertexBytes(const PolygonVertex& vertex) const
{
    // A negative sourceIndex marks a vertex made by a cut, whose bytes the corner holds itself.
    return vertex.sourceIndex >= 0 ? m_sourceVertices + static_cast<size_t>(vertex.sourceIndex) * m_stride
                                   : vertex.bytes.data();
}

D3DXVECTOR3 FrustumClipping::Position(const uint8_t* bytes)
{
    D3DXVECTOR3 position;
    // The position is the vertex's first three floats, as a position-first FVF lays it out.
    std::memcpy(&position, bytes, sizeof(position));
    return position;
}

// The other elements (colours, further texture sets) come from `s`; only the position, the normal and the
// 2D texture sets that the vertex holds are interpolated.
FrustumClipping::PolygonVertex FrustumClipping::Between(const PolygonVertex& s, const PolygonVertex& p, float t) const
{
    const uint8_t* a = VertexBytes(s);
    const uint8_t* b = VertexBytes(p);
    PolygonVertex vertex;
    // All of s's bytes are copied first, so any element not interpolated below keeps s's value.
    vertex.bytes.assign(a, a + m_stride);
    LerpFloats(vertex.bytes.data(), a, b, 0, 3, t);
    if (m_layout.hasNormal)
        LerpFloats(vertex.bytes.data(), a, b, m_layout.normalOffset, 3, t);
    // Limits the lerp to the pairs the stride has room for. With stride 32 and texture offset 24
    // only one pair is lerped, even if the layout counts two.
    const size_t texCoordRoom = m_stride > m_layout.texCoordOffset ? m_stride - m_layout.texCoordOffset : 0;
    const int pairs = std::min<int>(m_layout.texCoordCount, static_cast<int>(texCoordRoom / 8));
    LerpFloats(vertex.bytes.data(), a, b, m_layout.texCoordOffset, 2 * pairs, t);
    return vertex;
}

FrustumClipping::Polygon FrustumClipping::ClipByPlane(const Polygon& polygon, const D3DXPLANE& plane) const
{
    Polygon out;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const PolygonVertex& s = polygon[i];
        // Wrapping back to the first corner closes the polygon with its last edge.
        const PolygonVertex& p = polygon[(i + 1) % polygon.size()];
        const float ds = PlaneDotPoint(plane, Position(VertexBytes(s)));
        const float dp = PlaneDotPoint(plane, Position(VertexBytes(p)));
        // Only corners strictly in front of the plane are kept. A corner at distance 0 whose
        // successor is in front comes back as a new vertex at t = 0.
        if (ds > 0)
            out.push_back(s);
        if ((ds > 0) != (dp > 0))
            // The same point as s + (p - s) / (1 + |dp / ds|), without dividing by a zero ds.
            out.push_back(Between(s, p, std::fabs(ds) / (std::fabs(ds) + std::fabs(dp))));
    }
    return out;
}

bool FrustumClipping::WritePolygon(const Polygon& polygon, uint8_t* vertices, uint16_t* indices)
{
    // A polygon of n corners makes n - 2 triangles.
    const int triangleIndices = 3 * (static_cast<int>(polygon.size()) - 2);
    int newVertices = 0;
    for (const PolygonVertex& vertex : polygon)
        newVertices += vertex.sourceIndex < 0 ? 1 : 0;
    // Checked before anything is written, so a polygon goes in whole or not at all.
    if (m_vertexCount + newVertices > m_vertexCapacity || m_indexCount + triangleIndices > m_indexCapacity)
        return false;

    std::vector<uint16_t> corners;
    for (const PolygonVertex& vertex : polygon) {
        if (vertex.sourceIndex >= 0) {
            corners.push_back(static_cast<uint16_t>(vertex.sourceIndex));
            continue;
        }
        std::memcpy(vertices + static_cast<size_t>(m_vertexCount) * m_stride, vertex.bytes.data(), m_stride);
        corners.push_back(static_cast<uint16_t>(m_vertexCount++));
    }
    // The fan is built around corners[0]. A pentagon 0..4 becomes (0,1,2), (0,2,3) and (0,3,4).
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
        indices[m_indexCount++] = corners[0];
        indices[m_indexCount++] = corners[k];
        indices[m_indexCount++] = corners[k + 1];
    }
    return true;
}

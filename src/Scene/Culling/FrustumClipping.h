// Cuts a mesh's triangles at the six planes of a camera's frustum into vertex and index buffers of its own.
// The output holds the source vertices first and the vertices made by the cuts after them; a triangle wholly
// inside keeps its indices, a cut one becomes the fan of its clipped polygon.
//
// The buffers are sized once, at 1.5 times the source counts plus room for one fully cut triangle. A mesh
// cut so heavily that its output would not fit keeps the triangles that do: a cut triangle whose polygon no
// longer fits is left out rather than written past the end.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Geometry/GeometryTests.h"

class Camera;

class FrustumClipping {
public:
    // The most vertices and indices one triangle can turn into: a triangle cut by all six planes is a
    // polygon of up to nine corners, written as a fan of seven triangles.
    static constexpr int kMaxPolygonVertices = 9;
    static constexpr int kMaxPolygonIndices = 3 * (kMaxPolygonVertices - 2);

    explicit FrustumClipping(Camera* camera) : m_camera(camera), m_layout(0) {}

    // Takes the layout of a position-first FVF, the source vertex data (kept by pointer, not copied; it must
    // outlive the clipper) and a copy of the indices, and creates the output buffers.
    void Init(DWORD fvf, int sourceVertexCount, const uint8_t* sourceVertices, const std::vector<uint16_t>& indices);
    // Clips against the camera's frustum with the object at `world`; returns the triangles written. Nothing
    // is written without source data or a camera.
    int Clip(const D3DXMATRIX& world);

    const CVertexBufferManager::TBufferRef& GetVertexBuffer() const { return m_vertexBuffer; }
    const CIndexBufferManager::TBufferRef& GetIndexBuffer() const { return m_indexBuffer; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetIndexCount() const { return m_indexCount; }
    int GetVertexCapacity() const { return m_vertexCapacity; }
    int GetIndexCapacity() const { return m_indexCapacity; }

private:
    // A corner of the polygon being clipped: a source vertex by index, or a new vertex's bytes.
    struct PolygonVertex {
        int sourceIndex = -1;
        std::vector<uint8_t> bytes;
    };
    using Polygon = std::vector<PolygonVertex>;

    const uint8_t* VertexBytes(const PolygonVertex& vertex) const;
    static D3DXVECTOR3 Position(const uint8_t* bytes);
    PolygonVertex Between(const PolygonVertex& s, const PolygonVertex& p, float t) const;
    Polygon ClipByPlane(const Polygon& polygon, const D3DXPLANE& plane) const;
    // Writes the polygon's new vertices and its fan; false when it does not fit.
    bool WritePolygon(const Polygon& polygon, uint8_t* vertices, uint16_t* indices);

    Camera* m_camera;
    int m_indexCapacity = 0;
    int m_vertexCapacity = 0;
    int m_sourceVertexCount = 0;
    int m_sourceIndexCount = 0;
    const uint8_t* m_sourceVertices = nullptr;
    std::vector<uint16_t> m_sourceIndices;
    int m_vertexCount = 0;
    int m_indexCount = 0;
    UINT m_stride = 0;
    CIndexBufferManager::TBufferRef m_indexBuffer;
    CVertexBufferManager::TBufferRef m_vertexBuffer;
    FvfLayout m_layout;
};

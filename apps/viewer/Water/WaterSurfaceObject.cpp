/*
 * Copies the first mesh of a scene object into pooled vertex and index buffers, with its positions
 * moved into world space, and draws that copy. Build must succeed before Draw does anything, and
 * the device is taken lazily from the device state manager.
 */
#include "viewer/Water/WaterSurfaceObject.h"

#include <algorithm>
#include <cstring>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"

WaterSurfaceObject::~WaterSurfaceObject()
{
    m_indices.reset();
    m_vertices.reset();
}

HRESULT WaterSurfaceObject::Build(GeomObject& object)
{
    // The position is recorded before any check, so even a failed build updates it.
    m_position = object.GetWorldPosition();
    if (!m_states)
        m_states = CDeviceStateManager::GetInstance();
    if (!m_device)
        m_device = m_states->GetDevice();
    if (!m_device || object.GetMeshCount() == 0)
        return E_FAIL;

    const Mesh& mesh = *object.GetMesh(0);
    m_vertexCount = mesh.GetVertexCount();
    m_stride = mesh.GetStride();
    m_faceCount = mesh.GetTriangleCount();
    m_fvf = mesh.GetFVF();
    m_vertices = CVertexBufferManager::GetInstance()->CreateBuffer(
        m_stride * m_vertexCount, m_fvf, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Vertices");
    // The index buffer holds three 16-bit indices per triangle: 100 triangles need 600 bytes.
    m_indices = CIndexBufferManager::GetInstance()->CreateBuffer(m_faceCount * 6, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                                 D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Indices");

    auto* vertices = static_cast<uint8_t*>(m_vertices->GetData(true));
    const std::vector<uint8_t>& source = *mesh.GetVertexData();
    std::memcpy(vertices, source.data(), std::min<size_t>(source.size(), m_vertices->GetSize()));
    const D3DXMATRIX& world = object.GetWorldMatrix();
    // Each vertex is taken to start with three floats of position, transformed in place; the rest
    // of the vertex stays as the source had it.
    for (UINT i = 0; i < m_vertexCount; ++i) {
        auto* position = reinterpret_cast<D3DXVECTOR3*>(vertices + size_t{i} * m_stride);
        D3DXVec3TransformCoord(position, position, &world);
    }

    const std::vector<uint16_t>& indices = *mesh.GetIndexData();
    // Copies the smaller of the two sizes, rounded down to an even byte count so no half index is
    // written.
    const size_t indexBytes = std::min<size_t>(indices.size() * sizeof(uint16_t), m_indices->GetSize()) & ~size_t{1};
    std::memcpy(m_indices->GetData(true), indices.data(), indexBytes);
    return S_OK;
}

void WaterSurfaceObject::Draw()
{
    if (!m_device && CDeviceStateManager::GetInstance())
        m_device = CDeviceStateManager::GetInstance()->GetDevice();
    if (!m_device || !m_vertices || !m_indices)
        return;
    // A pooled buffer may share one device buffer with others, so the stream starts at this copy's
    // offset and the draw at its start index.
    m_device->SetStreamSource(0, m_vertices->GetBuffer(), m_vertices->GetOffset(), m_stride);
    m_device->SetIndices(m_indices->GetBuffer());
    m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, m_indices->GetStartIndex(), m_faceCount);
}

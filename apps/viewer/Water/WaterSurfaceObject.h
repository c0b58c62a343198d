// A private copy of the water's mesh in pooled buffers, its vertex positions baked into world space, so that
// the surface can be drawn through any effect without the scene object's transform or material. The copy is
// taken once; later movement of the source object does not reach it. The pooled buffers come back after a
// device reset through their managers.
#pragma once

#include "Graphics/BufferManager.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

class CDeviceStateManager;
class GeomObject;

class WaterSurfaceObject {
public:
    WaterSurfaceObject() = default;
    ~WaterSurfaceObject();
    WaterSurfaceObject(const WaterSurfaceObject&) = delete;
    WaterSurfaceObject& operator=(const WaterSurfaceObject&) = delete;

    // Copies the object's first mesh; E_FAIL without a device, or when the object has no mesh.
    HRESULT Build(GeomObject& object);
    // Draws the copy as an indexed triangle list with the device's current state; the caller sets the vertex
    // format, the transforms and the pass. Nothing before a build succeeded.
    void Draw();

    DWORD GetFVF() const { return m_fvf; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    UINT GetVertexCount() const { return m_vertexCount; }
    UINT GetFaceCount() const { return m_faceCount; }
    const CVertexBufferManager::TBufferRef& GetVertexBuffer() const { return m_vertices; }
    const CIndexBufferManager::TBufferRef& GetIndexBuffer() const { return m_indices; }

private:
    CDeviceStateManager* m_states = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    CVertexBufferManager::TBufferRef m_vertices;
    CIndexBufferManager::TBufferRef m_indices;
    UINT m_stride = 0;
    UINT m_vertexCount = 0;
    UINT m_faceCount = 0;
    DWORD m_fvf = 0;
    D3DXVECTOR3 m_position{0, 0, 0};
};

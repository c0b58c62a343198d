#include "Scene/Model/FarObject.h"

#include <bit>

#include "Graphics/DeviceStateManager.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"

namespace {

// The clip-space z every vertex of a far object gets: just inside the far plane, whatever its depth.
constexpr float kFarDepth = std::bit_cast<float>(0x3F7FFFEFu);

}  // namespace

FarObject::FarObject(GeomObject* object, bool disableClipPlanes)
    : m_object(object), m_disableClipPlanes(disableClipPlanes)
{}

RenderQueueObjectPart* FarObject::GetPart(int /*index*/)
{
    return this;
}

void FarObject::UpdateSortKey(const SceneView&)
{
    m_priority = RenderQueue::kFarObjectPriority + m_order;
    m_sortKey = 0;
}

void FarObject::Render(const SceneView& view)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    // Blend over whatever is there, without depth test or depth writes. The blend factors stay as they are.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ZENABLE, 0);
    if (m_disableClipPlanes)
        states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);

    // Every vertex gets the same clip-space z while w stays its view depth, so the far plane clips nothing.
    const D3DXMATRIX projection = *states->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX farProjection = projection;
    farProjection._33 = 0;
    farProjection._43 = kFarDepth;
    states->SetTransform(D3DTS_PROJECTION, &farProjection);

    IDirect3DDevice9* device = states->GetDevice();
    for (int mesh = 0; mesh < m_object->GetMeshCount(); ++mesh)
        m_object->RenderMesh(device, static_cast<uint32_t>(mesh), view);

    states->SetTransform(D3DTS_PROJECTION, &projection);
    states->PopStates();
}

bool IsCubeVisible(Camera* camera, const D3DXVECTOR3& centre, float halfSize)
{
    for (const float dx : {-halfSize, halfSize}) {
        for (const float dy : {-halfSize, halfSize}) {
            for (const float dz : {-halfSize, halfSize}) {
                const D3DXVECTOR3 corner(centre.x + dx, centre.y + dy, centre.z + dz);
                if (IsPointInFrustum(camera->UpdateFrustumPlanes(), corner))
                    return true;
            }
        }
    }
    return false;
}

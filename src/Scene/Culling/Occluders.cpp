/*
 * Keeps occluder quads, each taken from an object's first mesh in its own space. Once per view,
 * Cull moves them to world space, skips those outside the frustum, and builds around each
 * remaining one a volume of planes from the camera position. HidesBox then tests boxes against
 * those volumes. Adding any occluder turns culling on.
 */
#include "Scene/Culling/Occluders.h"

#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SceneView.h"

namespace {

D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

// True when, for some plane, no corner of the quad lies on its inner side.
bool QuadOutsideFrustum(const D3DXVECTOR3 corners[4], const D3DXPLANE frustum[Camera::kFrustumPlanes])
{
    for (int plane = 0; plane < Camera::kFrustumPlanes; ++plane) {
        bool anyInside = false;
        for (int corner = 0; corner < 4 && !anyInside; ++corner)
            anyInside = PlaneDotPoint(frustum[plane], corners[corner]) > 0;
        if (!anyInside)
            return true;
    }
    return false;
}

}  // namespace

// A box is hidden only when all eight corners lie on or behind every plane of the volume; one
// corner in front of any plane keeps it visible.
bool OccluderQuad::HidesBox(const D3DXVECTOR3 boxCorners[8]) const
{
    for (const D3DXPLANE& plane : planes)
        for (int corner = 0; corner < 8; ++corner)
            if (D3DXPlaneDotCoord(&plane, &boxCorners[corner]) > 0)
                return false;
    return true;
}

void COccluderManager::AddOccluder(GeomObject* object, const Mesh& firstMesh)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The identity matrix gives the box in the mesh's own space; Cull applies the object's world
    // matrix each time.
    const D3DXVECTOR3 m = firstMesh.GetBoundingBoxMin(identity);
    const D3DXVECTOR3 M = firstMesh.GetBoundingBoxMax(identity);
    OccluderQuad quad;
    quad.corners[0] = D3DXVECTOR3(m.x, m.y, m.z);
    quad.corners[1] = D3DXVECTOR3(m.x, M.y, M.z);
    quad.corners[2] = D3DXVECTOR3(M.x, M.y, M.z);
    quad.corners[3] = D3DXVECTOR3(M.x, m.y, M.z);
    quad.object = object;
    m_occluders.push_back(quad);
    // The flag is never cleared here, not even when every occluder has been removed.
    m_enabled = true;
}

void COccluderManager::AddOccluder(GeomObject* object)
{
    if (object && object->GetMeshCount() > 0)
        AddOccluder(object, *object->GetMesh(0));
}

void COccluderManager::RemoveOccluder(const GeomObject* object)
{
    const auto ofObject = [object](const OccluderQuad& quad) { return quad.object == object; };
    std::erase_if(m_occluders, ofObject);
    // Removed from the active list as well, so no active quad keeps pointing at the removed object
    // until the next Cull.
    std::erase_if(m_activeOccluders, ofObject);
}

void COccluderManager::Cull(const SceneView& view)
{
    if (!m_enabled)
        return;
    // Cleared before the camera check, so a view without a camera leaves no active occluders.
    m_activeOccluders.clear();
    m_camera = view.camera;
    if (!m_camera)
        return;
    m_cameraPosition = m_camera->GetWorldPosition();
    for (const OccluderQuad& stored : m_occluders) {
        OccluderQuad quad = stored;
        // Transforms a copy; the stored corners stay in object space.
        for (D3DXVECTOR3& corner : quad.corners)
            D3DXVec3TransformCoord(&corner, &corner, &stored.object->GetWorldMatrix());
        if (QuadOutsideFrustum(quad.corners, view.frustum))
            continue;
        BuildVolume(quad, m_cameraPosition);
        m_activeOccluders.push_back(quad);
    }
}

void COccluderManager::BuildVolume(OccluderQuad& quad, const D3DXVECTOR3& eye)
{
    const D3DXVECTOR3* w = quad.corners;
    D3DXPLANE* planes = quad.planes;
    // The side of the quad's plane that the eye is on picks the corner order. The two branches
    // list the corners in opposite order, so the planes face the same way relative to the eye
    // whichever face of the quad it sees.
    if (PlaneDotPoint(PlaneThrough(w[0], w[3], w[1]), eye) > 0) {
        planes[0] = PlaneThrough(w[0], w[3], w[1]);
        planes[1] = PlaneThrough(eye, w[1], w[0]);
        planes[2] = PlaneThrough(eye, w[3], w[2]);
        planes[3] = PlaneThrough(eye, w[2], w[1]);
        planes[4] = PlaneThrough(eye, w[0], w[3]);
    } else {
        planes[0] = PlaneThrough(w[0], w[1], w[3]);
        planes[1] = PlaneThrough(eye, w[2], w[3]);
        planes[2] = PlaneThrough(eye, w[0], w[1]);
        planes[3] = PlaneThrough(eye, w[1], w[2]);
        planes[4] = PlaneThrough(eye, w[3], w[0]);
    }
}

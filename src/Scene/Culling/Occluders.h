// Invisible occluder quads that hide the geometry behind them. Each frame every occluder the camera sees
// becomes an occlusion volume of five planes (the quad's own plane, turned towards the camera, and one plane
// through the camera and each edge); a mesh whose box lies wholly inside one volume is not drawn.
#pragma once

#include <vector>

#include "Platform/D3DX/D3DX.h"

class Camera;
class GeomObject;
class Mesh;
struct SceneView;

struct OccluderQuad {
    D3DXVECTOR3 corners[4];  // object space in the stored list, world space in the active list
    GeomObject* object = nullptr;
    D3DXPLANE planes[5]{};  // the occlusion volume; zero in the stored list

    // Whether a box, given by its eight world-space corners, lies wholly inside the volume: no corner is
    // on the positive side of any of the five planes.
    bool HidesBox(const D3DXVECTOR3 corners[8]) const;
};

class COccluderManager {
public:
    // Takes the occluder's rectangle from the object-space box of `firstMesh` (the object's first mesh): the
    // flat occluder meshes lie in their local xy plane, and the corners go round it in order.
    void AddOccluder(GeomObject* object, const Mesh& firstMesh);
    // The same with the object's first mesh; an object without meshes has no rectangle and is not added.
    void AddOccluder(GeomObject* object);
    // Forgets every quad of the object, stored and active, so that nothing points at it any more.
    void RemoveOccluder(const GeomObject* object);
    // Rebuilds the volumes of the occluders that the view's camera sees in its frustum. Without a camera
    // there is no eye to build volumes from: the frame keeps no volume, so nothing is hidden.
    void Cull(const SceneView& view);

    // The volumes built for the current frame, which meshes test themselves against.
    std::vector<OccluderQuad>& GetActiveOccluders() { return m_activeOccluders; }
    const std::vector<OccluderQuad>& GetOccluders() const { return m_occluders; }

    bool IsActive() const { return m_enabled && m_camera; }
    Camera* GetCamera() const { return m_camera; }
    void Enable() { m_enabled = true; }
    // Switched off, nothing is occluded: the volumes of the last step go as well.
    void Disable()
    {
        m_enabled = false;
        m_activeOccluders.clear();
    }

private:
    // The volume of a world-space quad seen from `eye`, its first plane turned so that the eye is in front.
    static void BuildVolume(OccluderQuad& quad, const D3DXVECTOR3& eye);

    std::vector<OccluderQuad> m_occluders;
    std::vector<OccluderQuad> m_activeOccluders;
    bool m_enabled = false;
    D3DXVECTOR3 m_cameraPosition{0, 0, 0};
    Camera* m_camera = nullptr;
};

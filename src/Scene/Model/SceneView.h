// The view of one frame: the camera the scene is seen through, its view and projection, its eye position,
// its six frustum planes and the lights enabled for the frame. `Scene::Render` builds it once a frame from
// the current camera and hands it to everything that draws or turns with the viewer: the tree update
// (billboards, modifiers), the octree and occluder culling, the render queue, meshes and the materials'
// automatic variables. Code above the scene reads the frame's view from `Scene::GetView` and hands it to
// the render queues and materials it draws itself.
#pragma once

#include "Effects/EffectView.h"
#include "Platform/D3DX/D3DX.h"

class Camera;
class CLightManager;

struct SceneView : EffectView {
    static constexpr int kFrustumPlanes = 6;  // left, right, top, bottom, near, far

    SceneView();
    // The view through the camera as it stands after `Camera::Apply`, with the light manager's lights.
    // Both may be null.
    SceneView(Camera* camera, const CLightManager* lights);

    // The camera, not owned; null draws without turning to a viewer.
    Camera* camera = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    // Unnormalised (a, b, c, d); a point is inside a plane when a·x + b·y + c·z + d > 0. Without a camera
    // every plane is (0, 0, 0, 1), which holds every point: nothing is culled.
    D3DXPLANE frustum[kFrustumPlanes];
    // The scene's light manager (all its lights, enabled or not); null without one.
    const CLightManager* lightManager = nullptr;
};

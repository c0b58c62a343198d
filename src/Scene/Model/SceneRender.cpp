// The scene's frame: the camera goes to the device and becomes the frame's view, the tree is brought up to
// date for it, culling and the lights run, and the render queue draws with it. The pass sets no device state
// itself; what lies below it goes through the state cache.
#include "Scene/Culling/Occluders.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SceneView.h"

SceneView::SceneView()
{
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
    for (D3DXPLANE& plane : frustum)
        plane = D3DXPLANE(0, 0, 0, 1);
}

SceneView::SceneView(Camera* viewer, const CLightManager* lights) : SceneView()
{
    lightManager = lights;
    this->lights = lights;
    if (!viewer)
        return;
    camera = viewer;
    viewCamera = viewer;
    view = viewer->GetViewMatrix();
    projection = viewer->GetProjectionMatrix();
    const D3DXVECTOR3 eye = viewer->GetWorldPosition();
    eyePosition = D3DXVECTOR4(eye.x, eye.y, eye.z, 0);
    const D3DXPLANE* planes = viewer->GetFrustumPlanes();
    for (int i = 0; i < kFrustumPlanes; ++i)
        frustum[i] = planes[i];
}

void Scene::Render()
{
    // Without a camera the frame keeps the view of the last frame that had one.
    if (m_pCurrentCamera)
        m_view.camera = m_pCurrentCamera;
    UpdateForCurrentCamera();
    // Culled objects cost nothing in the draw, so both culling steps come first.
    CullStaticObjects();
    m_pOccluderManager->Cull(m_view);
    m_pLightManager->SetupLights(m_pDevice);
    m_renderQueue.Render(m_view);
}

void Scene::RenderWithoutQueue()
{
    // The view takes the current camera even when there is none.
    m_view.camera = m_pCurrentCamera;
    UpdateForCurrentCamera();
    if (m_pCurrentCamera)
        CullStaticObjects();
    m_pLightManager->SetupLights(m_pDevice);
    m_pOccluderManager->Cull(m_view);
}

void Scene::UpdateForCurrentCamera()
{
    // Billboards turn towards the view's camera while the tree updates; the rest of the view follows once the
    // updated camera has been applied.
    m_pRoot->UpdateTransforms(m_view);
    if (m_pCurrentCamera) {
        m_pCurrentCamera->Apply(m_pDevice);
        m_view = SceneView(m_pCurrentCamera, m_pLightManager);
    }
    m_view.lightManager = m_pLightManager;
    m_view.lights = m_pLightManager;
}

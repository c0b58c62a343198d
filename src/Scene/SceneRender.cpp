// The scene's frame: everything that follows the camera learns of it, the tree is brought up to date, the
// camera goes to the device, culling and the lights run, and the render queue draws. The pass sets no
// device state itself; what lies below it goes through the state cache.
#include "Graphics/TexMap.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/ObjectModifier.h"
#include "Scene/Occluders.h"
#include "Scene/Scene.h"

namespace {

// The camera reaches the readers outside the draw calls through their own pointers: billboards turning
// towards it, environment and projection maps building texture transforms, modifiers fading with distance.
void PublishCamera(Camera* camera)
{
    Object::SetBillboardCamera(camera);
    EnvironmentMap::SetViewCamera(camera);
    ProjectionMap::SetViewCamera(camera);
    ObjectModifier::SetViewCamera(camera);
}

}  // namespace

void Scene::Render()
{
    // Without a camera the readers keep whatever they followed last.
    if (m_pCurrentCamera)
        PublishCamera(m_pCurrentCamera);
    m_pRoot->UpdateTransforms();
    if (m_pCurrentCamera)
        m_pCurrentCamera->Apply(m_pDevice);
    // Culled objects cost nothing in the draw, so both culling steps come first.
    CullStaticObjects();
    m_pOccluderManager->Cull(m_pCurrentCamera);
    m_pLightManager->SetupLights(m_pDevice);
    m_renderQueue.Render();
}

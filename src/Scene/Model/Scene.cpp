#include "Scene/Model/Scene.h"

#include <algorithm>
#include <iterator>

#include "Effects/Material.h"
#include "Graphics/TexMap.h"
#include "Scene/Culling/Occluders.h"
#include "Scene/Culling/Octree.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/ControlledCamera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Log.h"
#include "Utils/NamePattern.h"

namespace {

bool StartsWith(const std::string& name, const char* prefix)
{
    return name.rfind(prefix, 0) == 0;
}

// Names are matched with case by the project's name patterns, whose time grows linearly with the name;
// a pattern that does not compile matches nothing.
bool MatchesWholeName(const std::string& name, const std::string& pattern)
{
    return CNamePattern(pattern.c_str(), CNamePattern::ECase::kMatch).Matches(name);
}

// Calls `function` in key order for every entry whose whole key matches the pattern, compiled once for the
// walk.
template <typename Map, typename Function>
void ForEachMatching(const Map& map, const std::string& pattern, Function function)
{
    const CNamePattern expression(pattern.c_str(), CNamePattern::ECase::kMatch);
    for (const auto& [name, value] : map)
        if (expression.Matches(name))
            function(value);
}

}  // namespace

std::string SanitizeTuningName(const std::string& name)
{
    std::string sanitized = name;
    std::replace(sanitized.begin(), sanitized.end(), ' ', '_');
    std::replace(sanitized.begin(), sanitized.end(), '.', '_');
    return sanitized;
}

Scene::Scene(IDirect3DDevice9* device)
    : m_pRoot(std::make_unique<GeomObject>("SceneRoot")), m_pDevice(device), m_pLightManager(new CLightManager),
      m_pOccluderManager(std::make_unique<COccluderManager>()), m_pOctreeManager(std::make_unique<COctreeManager>(this))
{}

// Objects go first, while the root and the managers they may point at still exist. Environment cubes
// that the scene's maps completed are let go with the scene, so that none outlives the device; another
// scene's stay shared.
Scene::~Scene()
{
    CControlledCamera::UnwatchDeletion(this);
    for (auto& entry : m_objects)
        delete entry.second;
    m_objects.clear();
    for (auto& entry : m_materials)
        delete entry.second;
    for (Material* material : m_replacedMaterials)
        delete material;
    for (auto& entry : m_textureCache)
        entry.second->Release();
    EnvironmentMap::ClearSharedCubes(this);
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    m_pRoot.reset();
    m_pOccluderManager.reset();
    m_pOctreeManager.reset();
}

// --- Objects ---

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    if (!m_objects.emplace(name, object).second) {
        LogPrintf(g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return false;
    }
    if (StartsWith(name, "bb2_")) {
        object->SetBillboard(true);
        object->ClearUpright();
    } else if (StartsWith(name, "bb_")) {
        object->SetBillboard(true);
    }
    if (!object->GetParent())
        m_pRoot->AddChild(object);
    if (object->GetType() == Object::kGeomObject)
        RegisterGeometry(static_cast<GeomObject*>(object));
    else if (object->GetType() == Object::kLight)
        RegisterLight(static_cast<Light*>(object));
    return true;
}

// Parts join the render queue; every mesh tests itself against the scene's occluders. An occluder is only
// a shape to hide things behind: it is never drawn and never tested itself.
void Scene::RegisterGeometry(GeomObject* object)
{
    if (object->GetMeshCount() == 0)
        return;
    m_renderQueue.Add(object);
    for (Mesh* mesh : object->GetMeshes())
        mesh->SetOccluderManager(m_pOccluderManager.get());
    if (object->GetName().find("Occluder") != std::string::npos) {
        m_pOccluderManager->AddOccluder(object);
        object->SetVisible(false, false);
        object->SetOcclusionQueries(false);
    }
}

// A light registered later gets a later device slot.
void Scene::RegisterLight(Light* light)
{
    light->SetDevice(m_pDevice);
    light->Enable();
    m_pLightManager->AddLight(light, true);
    m_lights.push_back(light);
}

// The scene keeps no pointer to an object that left it: the caller may delete it at once.
void Scene::RemoveObject(Object* object)
{
    if (!object)
        return;
    const auto found = std::find_if(m_objects.begin(), m_objects.end(),
                                    [object](const auto& entry) { return entry.second == object; });
    if (found != m_objects.end())
        m_objects.erase(found);
    if (object->GetType() == Object::kGeomObject) {
        auto* geom = static_cast<GeomObject*>(object);
        m_renderQueue.Remove(geom);
        m_pOccluderManager->RemoveOccluder(geom);
        if (COctreeManager* octree = geom->GetOctree())
            octree->RemoveStaticObject(geom);
        geom->SetOctree(nullptr);
    } else if (object->GetType() == Object::kLight) {
        ForgetLight(static_cast<Light*>(object));
    }
    if (object == m_pCurrentCamera)
        m_pCurrentCamera = nullptr;
    // A frame without a camera keeps the last view, which must not outlive its camera.
    if (object == m_view.camera)
        m_view = SceneView();
}

void Scene::ForgetLight(Light* light)
{
    std::erase(m_lights, light);
    std::erase(m_pLightManager->GetLights(), light);
    m_pLightManager->Renumber();
}

Object* Scene::FindObject(const std::string& name, int kind) const
{
    const auto found = m_objects.find(name);
    if (found == m_objects.end())
        return nullptr;
    Object* object = found->second;
    return kind == Object::kPlainObject || object->GetType() == kind ? object : nullptr;
}

GeomObject* Scene::FindGeomObject(const std::string& name) const
{
    return static_cast<GeomObject*>(FindObject(name, Object::kGeomObject));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, Object::kLight));
}

Camera* Scene::FindCamera(const std::string& name) const
{
    return static_cast<Camera*>(FindObject(name, Object::kCamera));
}

void Scene::ForEachObject(const std::string& pattern, void (*callback)(Object*, void*), void* user) const
{
    ForEachMatching(m_objects, pattern, [&](Object* object) { callback(object, user); });
}

void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback) const
{
    ForEachMatching(m_objects, pattern, callback);
}

// --- Materials ---

Material* Scene::FindMaterial(const std::string& name) const
{
    const auto found = m_materials.find(name);
    return found != m_materials.end() ? found->second : nullptr;
}

void Scene::AddMaterial(const std::string& name, Material* material)
{
    Material*& stored = m_materials[name];
    if (stored && stored != material)
        m_replacedMaterials.push_back(stored);
    stored = material;
}

Material* Scene::GetMaterialAt(int index) const
{
    return std::next(m_materials.begin(), index)->second;
}

void Scene::ForEachMaterial(const std::string& pattern, void (*callback)(Material*, void*), void* user) const
{
    ForEachMatching(m_materials, pattern, [&](Material* material) { callback(material, user); });
}

void Scene::ForEachMaterial(const std::string& pattern, const std::function<void(Material*)>& callback) const
{
    ForEachMatching(m_materials, pattern, callback);
}

// --- Textures ---

IDirect3DTexture9* Scene::FindTexture(const TextureKey& key) const
{
    const auto found = m_textureCache.find(key);
    return found != m_textureCache.end() ? found->second : nullptr;
}

// --- Load hooks and name patterns ---

void Scene::SetLoadCallback(const std::string& pattern, LoadCallback callback)
{
    m_loadCallbacks[pattern] = std::move(callback);
}

// An empty stored callback throws std::bad_function_call, like any empty function called.
void Scene::RunLoadCallbacks(const std::string& name, bool before) const
{
    for (const auto& [pattern, callback] : m_loadCallbacks)
        if (MatchesWholeName(name, pattern))
            callback(before);
}

bool Scene::MatchesNamePattern(const std::string& name) const
{
    for (const std::string& pattern : m_namePatterns)
        if (MatchesWholeName(name, pattern))
            return true;
    return false;
}

// --- Lights, occluders and cameras ---

void Scene::SetLightManager(CLightManager* manager)
{
    if (m_bOwnsLightManager)
        delete m_pLightManager;
    m_bOwnsLightManager = false;
    m_pLightManager = manager;
    for (Light* light : m_lights)
        m_pLightManager->AddLight(light, false);
    m_pLightManager->Renumber();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_lights)
        light->Enable();
    m_pLightManager->Renumber();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_lights)
        light->Disable();
    m_pLightManager->Renumber();
}

// The instance can be replaced, and so deleted, behind the scene's back: the scene lets go of it then.
void Scene::UseControlledCamera()
{
    m_pCurrentCamera = CControlledCamera::GetInstance(m_pCurrentCamera);
    CControlledCamera::WatchDeletion(this, [this](CControlledCamera* deleted) {
        if (m_pCurrentCamera == deleted)
            m_pCurrentCamera = nullptr;
    });
}

void Scene::SetOccludersEnabled(bool enabled)
{
    if (enabled)
        m_pOccluderManager->Enable();
    else
        m_pOccluderManager->Disable();
}

// --- Static-object culling ---

void Scene::BuildOctree(int kind, int depth)
{
    m_pOctreeManager->Build(kind, depth);
}

void Scene::RemoveStaticObject(Object* object)
{
    m_pOctreeManager->RemoveStaticObject(object);
}

void Scene::RemoveStaticObject(GeomObject* object)
{
    m_pOctreeManager->RemoveStaticObject(object);
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    m_pOctreeManager->AddExcludedStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctreeManager->AddExcludedStaticObject(name);
}

void Scene::DrawOctreeDebug() const
{
    m_pOctreeManager->DrawDebug();
}

void Scene::SetOctreeCulling(bool enabled)
{
    m_pOctreeManager->SetEnabled(enabled);
}

void Scene::CullStaticObjects()
{
    m_pOctreeManager->Cull(m_view);
}

int Scene::CountCulledStaticObjects() const
{
    return m_pOctreeManager->CountCulled();
}

void Scene::DumpStaticObjects() const
{
    m_pOctreeManager->DumpStaticObjects();
}

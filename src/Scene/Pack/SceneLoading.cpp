// Loading a scene pack into the scene: its images, materials, environment, lights, geometry objects and
// cameras are built in pack order, registered, linked to their parents by name and brought up to date.
//
// The pack's own objects are registered before they are linked, so that a name the scene already holds is
// refused before the object hangs anywhere: the refused object is freed and nothing points to it.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Win32/Files.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Scene.h"
#include "Scene/Pack/PackImages.h"
#include "Scene/Pack/PackMaterials.h"
#include "Scene/Pack/PackValues.h"
#include "Scene/Pack/ScenePackCache.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

// The pack name without its extension (the last four characters, when there are that many) and ".textures".
std::string TextureFolderName(const std::string& packName)
{
    const size_t stem = packName.size() >= 4 ? packName.size() - 4 : packName.size();
    return packName.substr(0, stem) + ".textures";
}

// The folder of loose textures beside a pack, searched behind everything else the main storage holds for
// as long as the pack loads. It leaves the search list, with the files opened from it closed, whichever way
// the load ends.
class TextureFolderMount {
public:
    explicit TextureFolderMount(const std::string& folder)
    {
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return;
        m_storage = std::make_unique<Storage::CDiskStorage>();
        m_storage->SetRoot(folder.c_str());
        Storage::CMainStorage::GetInstance()->AddStorage(m_storage.get(), false);
    }
    ~TextureFolderMount()
    {
        if (m_storage)
            Storage::CMainStorage::GetInstance()->RemoveStorage(m_storage.get());
    }
    TextureFolderMount(const TextureFolderMount&) = delete;
    TextureFolderMount& operator=(const TextureFolderMount&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_storage;
};

// Tells the handler after every item: the items finished before it and the count of the pack parsed last.
class Progress {
public:
    Progress(const Scene& scene, Scene::CLoadingProgressHandler* handler) : m_scene(scene), m_handler(handler) {}

    void ItemDone()
    {
        if (m_handler)
            m_handler->OnLoadingProgress(m_done, m_scene.GetPendingItemCount());
        ++m_done;
    }

private:
    const Scene& m_scene;
    Scene::CLoadingProgressHandler* m_handler;
    int m_done = 0;
};

// The objects built from one pack: by name, equal names in the order they were built (lights, geometry
// objects, cameras, each in pack order), and by kind in pack order. The load owns an object until the scene
// takes it; objects the scene refuses are freed with the map.
struct PackObjects {
    std::multimap<std::string, std::unique_ptr<Object>> byName;
    std::vector<Light*> lights;
    std::vector<GeomObject*> geometry;
    std::vector<Camera*> cameras;

    template <class T>
    T* Add(std::unique_ptr<T> object, std::vector<T*>& ofKind)
    {
        T* added = object.get();
        ofKind.push_back(added);
        byName.emplace(added->GetName(), std::move(object));
        return added;
    }
};

// What the pack's environment gives its geometry objects: its ambient colour, except to those it names.
struct PackEnvironment {
    std::optional<D3DCOLOR> ambient;
    std::set<std::string> excluded;

    explicit PackEnvironment(const ScenePack::Environment& record)
        : excluded(record.ambientexcludedobject().begin(), record.ambientexcludedobject().end())
    {
        // Without a colour the scene keeps its own and no object gets one.
        if (record.has_ambient())
            ambient = EnvironmentAmbientColor(record.ambient());
    }
};

// Runs the scene's load callbacks around building one item.
template <class Build>
auto BuildItem(const Scene& scene, const std::string& name, Build build)
{
    scene.RunLoadCallbacks(name, true);
    auto item = build();
    scene.RunLoadCallbacks(name, false);
    return item;
}

void LoadImages(const ScenePack::Scene& pack, PackImageMap& images, Progress& progress)
{
    for (const ScenePack::TextureImage& image : pack.textureimage()) {
        AddPackImage(images, image);
        progress.ItemDone();
    }
}

// A material replaces one of the same name; the scene keeps the one it replaces until it is destroyed.
void LoadMaterials(Scene& scene, const ScenePack::Scene& pack, const PackImageMap& images, Progress& progress)
{
    for (const ScenePack::Material& record : pack.material()) {
        BuildItem(scene, record.name(), [&] {
            Material* material = CreatePackMaterial(record, images, scene);
            scene.AddMaterial(record.name(), material);
            return material;
        });
        progress.ItemDone();
    }
}

void LoadLights(const Scene& scene, const ScenePack::Scene& pack, PackObjects& objects, Progress& progress)
{
    for (const ScenePack::Light& record : pack.light()) {
        objects.Add(BuildItem(scene, record.object().name(), [&] { return CreatePackLight(record); }), objects.lights);
        progress.ItemDone();
    }
}

void LoadGeometry(Scene& scene, const ScenePack::Scene& pack, const std::optional<PackEnvironment>& environment,
                  PackObjects& objects, Progress& progress)
{
    for (const ScenePack::GeomObject& record : pack.geomobject()) {
        const std::string& name = record.object().name();
        GeomObject* object =
            objects.Add(BuildItem(scene, name, [&] { return CreatePackGeomObject(record, &scene); }), objects.geometry);
        if (environment && environment->ambient && environment->excluded.count(name) == 0)
            object->SetAmbientColor(*environment->ambient);
        progress.ItemDone();
    }
}

void LoadCameras(const Scene& scene, const ScenePack::Scene& pack, PackObjects& objects, Progress& progress)
{
    for (const ScenePack::Camera& record : pack.camera()) {
        objects.Add(BuildItem(scene, record.object().name(), [&] { return CreatePackCamera(record); }),
                    objects.cameras);
        progress.ItemDone();
    }
}

// An object of the pack as the scene took it, with the parent name its record gave.
struct RegisteredObject {
    Object* object;
    std::string parentName;
};

// Registers the objects in name order, the first of equal names first. The objects the scene refuses (the
// name is taken; the scene logs it) stay with the map. Gives the registered objects in name order.
std::vector<RegisteredObject> RegisterObjects(Scene& scene, PackObjects& objects)
{
    std::vector<RegisteredObject> registered;
    for (auto& entry : objects.byName) {
        // The scene hangs what it takes under the root for now, which renames the parent.
        std::string parentName = entry.second->GetParentName();
        if (scene.AddObject(entry.second.get()))
            registered.push_back({entry.second.release(), std::move(parentName)});
    }
    return registered;
}

bool IsRegistered(const Scene& scene, const Object* object)
{
    return scene.FindObject(object->GetName(), Object::kPlainObject) == object;
}

// Every light of the pack that names a geometry object of the pack among its excluded objects stays off
// while that object draws. Lights of other packs are not matched, nor objects or lights the scene refused.
void ExcludeLights(const Scene& scene, const PackObjects& objects)
{
    for (GeomObject* object : objects.geometry) {
        if (!IsRegistered(scene, object))
            continue;
        for (Light* light : objects.lights)
            if (IsRegistered(scene, light) && light->IsObjectExcluded(object->GetName()))
                object->AddExcludedLight(light);
    }
}

// The first camera of the pack that the scene took.
Camera* FirstCamera(const Scene& scene, const PackObjects& objects)
{
    for (Camera* camera : objects.cameras)
        if (IsRegistered(scene, camera))
            return camera;
    return nullptr;
}

bool IsInSubtree(const Object* node, const Object* top)
{
    for (; node; node = node->GetParent())
        if (node == top)
            return true;
    return false;
}

// Hangs every registered object under the object its parent name names (of this pack or already in the
// scene), else under the root. A parent that would close a loop (the object itself or one of its
// descendants) is refused and the object hangs under the root.
void LinkObjects(Scene& scene, const std::vector<RegisteredObject>& registered)
{
    for (const RegisteredObject& entry : registered) {
        Object* parent = scene.FindObject(entry.parentName, Object::kPlainObject);
        if (parent && IsInSubtree(parent, entry.object)) {
            LogPrintf(g_Log,
                      "Object \"%s\" cannot hang under \"%s\", which hangs under it: hung under the scene root\n",
                      entry.object->GetName().c_str(), entry.parentName.c_str());
            parent = nullptr;
        }
        (parent ? parent : scene.GetRoot())->AddChild(entry.object);
    }
}

}  // namespace

ScenePackCache& Scene::GetParsedPacks()
{
    if (!m_parsedPacks)
        m_parsedPacks = {new ScenePackCache, [](ScenePackCache* cache) { delete cache; }};
    return *m_parsedPacks;
}

int Scene::GetPendingItemCount() const
{
    return m_parsedPacks ? m_parsedPacks->GetPendingItemCount() : 0;
}

int Scene::ParseSceneFile(const std::string& name)
{
    return GetParsedPacks().ParseSceneFile(name);
}

void Scene::LoadSceneFile(const std::string& name, CLoadingProgressHandler* handler)
{
    // Pack names are content names: a path would reach outside the storages, and the texture folder named
    // after it outside the working folder.
    if (!Storage::IsLeafName(name)) {
        LogPrintf(g_Log, "Refused scene file name (not a plain file name): %s\n", name.c_str());
        return;
    }
    m_fileName = name;
    if (m_firstFileName.empty())
        m_firstFileName = name;

    const TextureFolderMount textureFolder(TextureFolderName(name));
    // A pack that cannot be opened leaves no entry behind, so that a later load tries it again.
    if (!GetParsedPacks().Find(name))
        ParseSceneFile(name);
    std::unique_ptr<ScenePack::Scene> pack = m_parsedPacks->Take(name);
    if (!pack) {
        LogPrintf(g_Log, "FAILED to load scene file: %s\n", name.c_str());
        return;
    }

    Progress progress(*this, handler);
    PackImageMap images;
    LoadImages(*pack, images, progress);
    LoadMaterials(*this, *pack, images, progress);
    std::optional<PackEnvironment> environment;
    if (pack->has_environment()) {
        environment.emplace(pack->environment());
        if (environment->ambient)
            m_ambientColor = *environment->ambient;
    }
    PackObjects objects;
    LoadLights(*this, *pack, objects, progress);
    LoadGeometry(*this, *pack, environment, objects, progress);
    LoadCameras(*this, *pack, objects, progress);
    // The images point into the message; everything that reads them is built.
    images.clear();
    pack.reset();

    const std::vector<RegisteredObject> registered = RegisterObjects(*this, objects);
    ExcludeLights(*this, objects);
    if (!m_pCurrentCamera)
        m_pCurrentCamera = FirstCamera(*this, objects);
    LinkObjects(*this, registered);
    m_pRoot->UpdateTransforms();
}

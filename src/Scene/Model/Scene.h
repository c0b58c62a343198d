// A scene: one set of loaded scene nodes, every one under its unique name and hung in one parent tree below
// a root that the scene owns, together with the materials its meshes use, its lights, the camera it is seen
// through, the textures loaded for its materials and the per-scene managers that draw it (lights, occluders,
// the octree of static objects and the render queue).
//
// Packs are parsed ahead of loading into the scene's parsed-pack cache (so that the loading screen knows how
// many items it will count) and then loaded into the scene, which owns every object registered with it, its
// materials, its cached textures (one reference each) and its managers. Parents never own their children.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Effects/EffectManager.h"
#include "Graphics/TextureMapSource.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Model/Object.h"
#include "Scene/Model/RenderQueue.h"
#include "Scene/Model/SceneView.h"

class Camera;
class CLightManager;
class COccluderManager;
class COctreeManager;
class GeomObject;
class Light;
class Material;
class ScenePackCache;
class TuningControl;

// A copy of the name with every space and every full stop replaced by an underscore, so that it can stand
// as one component of a tuning path.
std::string SanitizeTuningName(const std::string& name);

class Scene : public EffectUpdateObserver, public ITextureCache {
public:
    // Told after every item a pack load finishes, for a loading screen.
    class CLoadingProgressHandler {
    public:
        // `current` counts the items finished before this one, from 0 across the whole pack; `total` is the
        // item count of the pack parsed last. The loader ignores the result.
        virtual int OnLoadingProgress(int current, int total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    using TextureKey = ITextureCache::Key;
    using TextureCache = std::map<TextureKey, IDirect3DTexture9*>;
    using LoadCallback = std::function<void(bool)>;

    // The root "SceneRoot" and the managers are made here; the device is not owned.
    explicit Scene(IDirect3DDevice9* device);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    IDirect3DDevice9* GetDevice() const override { return m_pDevice; }

    // --- Objects ---
    // Registers the object under its name and links it into the scene: the root adopts it when it has no
    // parent, a geometry object's parts join the render queue, occluders and lights go to their managers.
    // The scene owns it from then on. A null object is refused; so is a name already taken, with a log
    // line and before anything is linked, and the caller keeps (and must free) the refused object.
    bool AddObject(Object* object);
    // Takes the object out of the name map (and a geometry object out of the render queue, the occluders
    // and the octree); the caller owns it afterwards. It stays under its parent.
    void RemoveObject(Object* object);
    // The object of that name when it is of that kind; Object::kPlainObject stands for any kind.
    Object* FindObject(const std::string& name, int kind) const;
    GeomObject* FindGeomObject(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    Camera* FindCamera(const std::string& name) const;
    // Every registered object by name; the root is not among them.
    const std::map<std::string, Object*>& GetObjects() const { return m_objects; }
    // Calls `callback` in name order for every object whose whole name matches the pattern (a regular
    // expression read as CNamePattern reads it, with case; one that does not compile matches nothing).
    void ForEachObject(const std::string& pattern, void (*callback)(Object*, void*), void* user) const;
    void ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback) const;
    GeomObject* GetRoot() const { return m_pRoot.get(); }

    // --- Materials (owned) ---
    Material* FindMaterial(const std::string& name) const;
    // Stores the material under the name. A material it replaces may still be drawn by the meshes of an
    // earlier pack, so the scene keeps it until it is destroyed.
    void AddMaterial(const std::string& name, Material* material);
    // The material at that position in name order; the index must be below the count.
    Material* GetMaterialAt(int index) const;
    const std::map<std::string, Material*>& GetMaterials() const { return m_materials; }
    void ForEachMaterial(const std::string& pattern, void (*callback)(Material*, void*), void* user) const;
    void ForEachMaterial(const std::string& pattern, const std::function<void(Material*)>& callback) const;

    // --- Textures loaded for the scene's materials, by (name, map type) ---
    TextureCache& GetTextureCache() { return m_textureCache; }
    IDirect3DTexture9* FindTexture(const TextureKey& key) const override;
    void AddTexture(const TextureKey& key, IDirect3DTexture9* texture) override { m_textureCache[key] = texture; }

    // --- Load hooks and name patterns ---
    // Stores or replaces the callback run around the building of every pack item whose whole name matches
    // the pattern.
    void SetLoadCallback(const std::string& pattern, LoadCallback callback);
    void RunLoadCallbacks(const std::string& name, bool before) const;
    // Patterns (as ForEachObject reads them) that pick the objects whose meshes draw with smoothed normals.
    void AddNamePattern(const std::string& pattern) { m_namePatterns.push_back(pattern); }
    bool MatchesNamePattern(const std::string& name) const;

    // --- Lights, occluders and cameras ---
    // Takes another light manager (the scene's own is deleted) and hands it every light of the scene.
    void SetLightManager(CLightManager* manager);
    CLightManager* GetLightManager() const { return m_pLightManager; }
    const std::vector<Light*>& GetLights() const { return m_lights; }
    void EnableAllLights();
    void DisableAllLights();
    COccluderManager* GetOccluderManager() const { return m_pOccluderManager.get(); }
    void SetOccludersEnabled(bool enabled);
    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
    // Makes the process's free-flight camera, started from the current camera, the current camera. When
    // that camera is deleted (a new instance replaces it), the scene is left without a current camera.
    void UseControlledCamera();
    RenderQueue& GetRenderQueue() { return m_renderQueue; }
    D3DCOLOR GetAmbientColor() const { return m_ambientColor; }

    // --- Static-object culling ---
    COctreeManager* GetOctreeManager() const { return m_pOctreeManager.get(); }
    // Collects the static objects and builds the tree (COctreeManager::kOctree or kQuadtree) to `depth`.
    void BuildOctree(int kind, int depth);
    // Acts only on geometry objects.
    void RemoveStaticObject(Object* object);
    void RemoveStaticObject(GeomObject* object);
    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void DrawOctreeDebug() const;
    void SetOctreeCulling(bool enabled);
    // The octree step of the render pass on its own, against the frame's view.
    void CullStaticObjects();
    int CountCulledStaticObjects() const;
    void DumpStaticObjects() const;

    // --- Packs ---
    // Parses the pack of that name from the main storage into the parsed-pack cache and gives its item
    // count, the steps its loading will report; 0 when it cannot be opened.
    int ParseSceneFile(const std::string& name);
    ScenePackCache& GetParsedPacks();
    // The item count of the pack parsed last.
    int GetPendingItemCount() const;
    // Loads the pack of that name (parsed ahead, or parsed now) into the scene; the handler may be null.
    void LoadSceneFile(const std::string& name, CLoadingProgressHandler* handler);
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetFirstFileName() const { return m_firstFileName; }
    void SetFirstFileName(const std::string& name) { m_firstFileName = name; }

    // --- The frame ---
    // Brings the scene up to date for the current camera and draws the render queue, everything seen through
    // the frame's view.
    void Render();
    // The frame without the draw: the view takes the current camera (also none), the tree is updated, the
    // camera applied and the static objects culled when there is one, then the lights are set up and the
    // occluders culled. Drawing the render queue with GetView afterwards gives Render's picture.
    void RenderWithoutQueue();
    // The view of the last frame that had a camera: what code drawing after the scene (its own render
    // queues, materials drawn by hand) hands to its draws. Without any such frame, or after RenderWithoutQueue
    // without a camera, it has no camera.
    const SceneView& GetView() const { return m_view; }
    // Binds the lights and the materials' effect parameters to the tuning tree under `prefix`.
    void RegisterTuning(TuningControl* tuning, const std::string& prefix);
    void BindLightTuning(const std::string& prefix, TuningControl* tuning);
    int BindMaterialTuning(const std::string& prefix, TuningControl* tuning);
    // An effect was compiled again: the materials are bound to the tuning tree afresh.
    void OnEffectUpdate(std::weak_ptr<Effect> effect) override;

private:
    // The frame's first steps: the tree updated for the view's camera, then the current camera applied and
    // made the view, which takes the scene's lights.
    void UpdateForCurrentCamera();
    void RegisterGeometry(GeomObject* object);
    void RegisterLight(Light* light);
    // Takes the light out of the scene's list and the light manager's.
    void ForgetLight(Light* light);

    std::string m_fileName;
    std::map<std::string, Object*> m_objects;
    std::unique_ptr<GeomObject> m_pRoot;
    std::map<std::string, Material*> m_materials;
    std::vector<Material*> m_replacedMaterials;
    std::vector<Light*> m_lights;  // registered lights in registration order; owned through m_objects
    Camera* m_pCurrentCamera = nullptr;
    SceneView m_view;
    TextureCache m_textureCache;
    IDirect3DDevice9* m_pDevice;
    bool m_bOwnsLightManager = true;
    CLightManager* m_pLightManager = nullptr;
    D3DCOLOR m_ambientColor = 0;
    std::map<std::string, LoadCallback> m_loadCallbacks;
    std::unique_ptr<COccluderManager> m_pOccluderManager;
    std::unique_ptr<COctreeManager> m_pOctreeManager;
    RenderQueue m_renderQueue;
    // The parsed packs and the item count of the pack parsed last, made by the pack loader on first use: the
    // rest of the scene knows nothing of the pack format.
    std::unique_ptr<ScenePackCache, void (*)(ScenePackCache*)> m_parsedPacks{nullptr, nullptr};
    TuningControl* m_pTuning = nullptr;
    std::string m_tuningPrefix;  // the prefix the tuning bindings were made under
    std::string m_firstFileName;
    std::vector<std::string> m_namePatterns;
};

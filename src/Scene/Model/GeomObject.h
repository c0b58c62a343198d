// The scene object that carries geometry: a node with a list of meshes and their materials, a visible flag,
// an object-space bounding box, per-object render settings and light choices, and the links to the octree and
// the render queue. The scene loader builds one per pack record; the scene's root is one without meshes;
// copies and clones come from the scripting layer.
//
// Besides being a scene node a geometry object describes itself to the object read-out and picking
// (CObjectInformation) and hands one render-queue part per mesh (GeomObjectPart) to the scene's render
// queue. Drawing goes through the device-state cache: the object's render-state overrides are set inside a
// push level around each mesh and undone afterwards, and lights that must not reach it are switched off
// for its draw only. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DX.h"
#include "Scene/Model/MeshDescription.h"
#include "Scene/Model/Object.h"
#include "Scene/Model/ObjectInformation.h"
#include "Scene/Model/RenderQueue.h"
#include "Utils/Timer.h"

class Camera;
class COctreeManager;
struct CQueryRenderTimeEntity;
class CDeviceStateManager;
class GeomObject;
class Light;
class Material;
class Mesh;
class Scene;
class SoftwareMesh;

// The mesh-frame clip state of an object with morph frames: the key times of its frames and the clip that
// plays over them, with its own clock on the global timer. Times are in seconds.
class MeshAnimationTrack {
public:
    MeshAnimationTrack();

    // Plays from `from` to `to` `loopCount` times (-1: for ever), the clock starting at `startTime` and
    // running at `speed`; when the passes are used up the clip rests at its start with `rewindAtEnd`, else
    // at its end. Nothing starts without two key times or with `to` equal to `from`.
    void Start(float from, float to, float startTime, float speed, int32_t loopCount, bool rewindAtEnd);
    void Stop() { m_playing = false; }
    bool IsPlaying() const { return m_playing; }
    float GetStart() const { return m_start; }
    float GetLength() const { return m_length; }
    void SetSpeed(float speed) { m_timer.SetSpeed(speed); }
    void AddKeyTime(float seconds) { m_keyTimes.push_back(seconds); }
    size_t GetKeyCount() const { return m_keyTimes.size(); }
    float GetKeyTime(size_t index) const { return m_keyTimes[index]; }
    const std::vector<float>& GetKeyTimes() const { return m_keyTimes; }

    // The clip's place on the key time line (`time`, optional), the key before it and the fraction of the
    // way to the next (optional). Key 0 with fraction 0 stands for a place outside the keys, and key 0 alone
    // is written while no clip plays. Reading the clock may end the clip.
    void GetFrame(int* key, float* fraction, float* time);
    // The position in the current pass, from 0 to 1; 0 while no clip plays.
    float GetProgress();

private:
    // The position in the current pass; stops the clip when its passes are used up.
    float PassPosition();
    void FindKey(float time, int* key, float* fraction) const;

    float m_length = 0;
    float m_start = 0;
    int32_t m_loopCount = 0;
    bool m_playing = false;
    bool m_rewindAtEnd = false;
    CLocalTimer m_timer;
    std::vector<float> m_keyTimes;
};

// One morph frame: its time in seconds and a CPU copy of each mesh.
struct MeshFrame {
    float time = 0;
    std::vector<SoftwareMesh*> softwareMeshes;
};

// Render states a geometry object sets while it draws; each flag says whether its value applies. The
// z-write value always does.
struct RenderStateOverrides {
    int32_t zWriteEnable = 1;
    D3DCOLOR ambientColor = 0;
    bool ambientOverride = false;
    DWORD srcBlend = 0;
    bool srcBlendOverride = false;
    DWORD destBlend = 0;
    bool destBlendOverride = false;
    D3DCOLOR fogColor = 0;
    bool fogColorOverride = false;
    DWORD alphaTest = 0;
    bool alphaTestOverride = false;
    bool fogEnable = true;
    bool fogEnableOverride = false;
    float depthBias = 0;
    bool depthBiasOverride = false;
    bool alphaBlend = false;
    bool alphaBlendOverride = false;
    float fogDensity = 0;
    bool fogDensityOverride = false;
};

// The render-queue entry of one mesh of a geometry object.
class GeomObjectPart : public RenderQueueObjectPart {
public:
    GeomObjectPart(GeomObject* owner, uint32_t meshIndex, bool transparent);

    // Sets the blend and alpha-test states of its class, then lets the owner draw the mesh.
    void Render(const SceneView& view) override;
    // The distance from the view's camera (far first for transparent parts); an opaque part's priority
    // groups it with the other parts of its Direct3D vertex buffer, numbered once on first call.
    void UpdateSortKey(const SceneView& view) override;

    GeomObject* GetOwner() const { return m_owner; }
    uint32_t GetMeshIndex() const { return m_meshIndex; }
    bool IsTransparent() const { return m_transparent; }

private:
    GeomObject* m_owner;
    uint32_t m_meshIndex;
    bool m_priorityFixed = false;
    bool m_transparent;
};

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject {
public:
    // Debug drawing bits.
    static constexpr int32_t kDebugAxes = 0x01;
    static constexpr int32_t kDebugBox = 0x02;
    static constexpr int32_t kDebugName = 0x08;
    static constexpr int32_t kDebugNameAtEdge = 0x10;
    static constexpr int32_t kDebugMesh = 0x20;

    // An object without meshes (the scene's root is one).
    explicit GeomObject(const std::string& name);
    // A loaded object: the meshes of its first mesh frame, the times of its morph frames when it has two or
    // more, and its object-space box.
    GeomObject(const ObjectDescription& description, const std::vector<MeshFrameDescription>& frames, Scene* scene);
    // A copy under a new name, attached to the source's parent, without children, modifiers or parts. With
    // `cloneMeshes` every mesh gets a vertex buffer of its own; otherwise the meshes share the source's data.
    GeomObject(const GeomObject& source, const std::string& name, bool cloneMeshes);
    // Leaves the registry and the selection; its parent and children forget it (Object).
    ~GeomObject() override;

    // A copy named with `suffix` appended, whose meshes use the scene's materials named with the same suffix
    // (made once per suffix from the source's materials). With `attach` it hangs under `parent` (or the
    // source's parent) and joins the scene; with `recursive` the geometry children are cloned below it.
    // Null, with nothing made, when the clone is to join a scene that already holds an object of its name.
    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMeshes, bool attach,
                      bool recursive);

    // --- Object ---
    int GetType() const override { return kGeomObject; }
    // The mesh-frame step: while a clip plays, runs the mesh callbacks it passed and blends every mesh
    // between the two frames around the clip time.
    void UpdateAnimation() override;
    bool HasGeometry() const override { return true; }
    // The first mesh's material decides.
    bool IsTransparent() const override;
    bool IsVisible() const override { return m_visible; }
    // Leaves the octree's static list first.
    void MakeDynamic() override;

    // --- CObjectInformation ---
    const std::string& GetName() const override { return Object::GetName(); }
    unsigned GetVertexCount() const override;
    unsigned GetTriangleCount() const override;
    D3DXVECTOR3 GetPosition() const override { return GetWorldPosition(); }
    // The ray through the viewport pixel under the cached view and projection; the first mesh hit decides.
    bool IntersectRay(int x, int y, float* distance) override;

    // --- RenderQueueObject ---
    int GetPartCount() const override { return static_cast<int>(m_meshes.size()); }
    // Makes the part of mesh `index` when it does not exist yet.
    RenderQueueObjectPart* GetPart(int index) override;

    // --- Meshes and materials ---
    // No bound test on the index.
    Mesh* GetMesh(int index) const { return m_meshes[static_cast<size_t>(index)]; }
    int GetMeshCount() const { return static_cast<int>(m_meshes.size()); }
    const std::vector<Mesh*>& GetMeshes() const { return m_meshes; }
    // Takes the mesh and one reference on it.
    void AddMesh(Mesh* mesh);
    // Removes the first occurrence and drops its reference.
    void RemoveMesh(Mesh* mesh);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    void SetAlphaRef(int32_t value);
    void SetMapFrameRate(unsigned rate, int mapIndex);
    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_excludedLights; }
    bool HasExcludedLights() const { return m_hasExcludedLights; }
    void SetMeshDebugDump(bool dump);
    // Builds every mesh's triangle tree for ray tests.
    void BuildCollisionData();
    // Sorts every mesh's triangles by their distance from a world point.
    void SortTrianglesByDistance(const D3DXVECTOR3& point, bool farFirst);
    // With the flag set, meshes skip their visibility tests and build their skin streams.
    void SetSkinning(bool skinning);
    // True when every mesh skins (and without meshes).
    bool IsSkinned() const;

    // --- Visibility ---
    // With `recursive`, geometry children (and their geometry children) follow; other kinds are skipped.
    void SetVisible(bool visible, bool recursive);
    void SetOcclusionQueries(bool enabled) { m_occlusionQueries = enabled; }
    bool GetOcclusionQueries() const { return m_occlusionQueries; }
    void SetOctree(COctreeManager* octree) { m_octree = octree; }
    COctreeManager* GetOctree() const { return m_octree; }
    void SetCullable(bool cullable) { m_cullable = cullable; }
    bool IsCullable() const { return m_cullable; }
    void SetCulledByOctree(bool culled) { m_culledByOctree = culled; }
    bool IsCulledByOctree() const { return m_culledByOctree; }

    // --- Render-time measurement ---
    // Makes the object's record in the process-wide list when it has none; a copy starts without one.
    void CreateRenderTimeQuery();
    CQueryRenderTimeEntity* GetRenderTimeQuery() const { return m_renderTimeQuery; }
    // Forgets the record; it stays in the process-wide list.
    void ClearRenderTimeQuery() { m_renderTimeQuery = nullptr; }

    // --- Bounds (an object without meshes gives FLT_MAX as minimum and -FLT_MAX as maximum) ---
    void GetBoundingBoxMin(D3DXVECTOR3* out) const;
    void GetBoundingBoxMax(D3DXVECTOR3* out) const;
    void GetBoundingBoxSize(D3DXVECTOR3* out) const;
    // Through the world matrix; with `includeChildren` the geometry subtree widens the box.
    void GetWorldBoundingBoxMin(D3DXVECTOR3* out, bool includeChildren) const;
    void GetWorldBoundingBoxMax(D3DXVECTOR3* out, bool includeChildren) const;
    // The box computed at construction.
    const D3DXVECTOR3& GetBoxMin() const { return m_boxMin; }
    const D3DXVECTOR3& GetBoxMax() const { return m_boxMax; }

    // --- Queries ---
    // The hit of any mesh nearest to `origin` on the world-space line.
    bool IntersectRayNearest(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    // The rectangle, in render-target pixels, that the world box covers in the camera's view, clipped to
    // the device's viewport. Without any part in view the outputs stay FLT_MAX and FLT_MIN.
    void GetScreenRect(Camera* camera, float* minX, float* minY, float* maxX, float* maxY) const;

    // --- Drawing ---
    // Draws mesh `meshIndex` with the object's overrides and light choice; an invisible or culled object
    // draws only its debug shapes.
    void RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex, const SceneView& view);
    // Sets the world transform and refreshes every mesh's frustum test; true when any mesh is in view.
    bool IsInView(const SceneView& view);
    void ApplyRenderStateMap(CDeviceStateManager* states) const;
    // The object whose mesh is being drawn.
    static GeomObject* GetCurrentRenderObject() { return s_currentRenderObject; }
    static void SetDebugAxisLength(float length) { s_debugAxisLength = length; }

    // --- Render-state overrides ---
    // The scene content and the loader write the members directly where they need them.
    RenderStateOverrides& GetOverrides() { return m_overrides; }
    const RenderStateOverrides& GetOverrides() const { return m_overrides; }
    void SetAmbientColor(D3DCOLOR color);
    D3DCOLOR GetAmbientColor() const { return m_overrides.ambientColor; }
    bool HasAmbientColor() const { return m_overrides.ambientOverride; }
    void ClearAmbientColor() { m_overrides.ambientOverride = false; }
    void SetSourceBlendSrcAlpha();
    void SetDestBlendOne();
    void SetFogColor(D3DCOLOR color);
    D3DCOLOR GetFogColor() const { return m_overrides.fogColor; }
    void SetAlphaTestOff();
    void SetFogEnable(bool enable);
    void SetDepthBias(float bias);
    void SetAlphaBlendEnable(bool enable);
    void SetFogDensity(float density);
    // Stores the mode and writes it into every mesh, which applies it after its material's pass.
    void SetCullMode(int32_t mode);
    int32_t GetCullMode() const { return m_cullMode; }
    void SetLightRangeCulling(bool culling) { m_lightRangeCulling = culling; }
    bool GetLightRangeCulling() const { return m_lightRangeCulling; }
    // Further render states set while the object draws, in state order.
    void SetRenderState(int32_t state, int32_t value) { m_renderStateMap[state] = value; }
    void RemoveRenderState(int32_t state) { m_renderStateMap.erase(state); }
    const std::map<int32_t, int32_t>& GetRenderStateMap() const { return m_renderStateMap; }
    void SetDebugFlags(int32_t bits) { m_debugFlags |= bits; }
    void ClearDebugFlags(int32_t bits) { m_debugFlags &= ~bits; }
    int32_t GetDebugFlags() const { return m_debugFlags; }

    // --- Mesh frames ---
    // Plays the mesh frames from `fromMs` to `toMs` (see MeshAnimationTrack::Start); the object becomes
    // dynamic and its vertex buffers dynamic too. Nothing happens without two frames or when `fromMs` is not
    // before `toMs`.
    void StartMeshAnimation(uint32_t fromMs, uint32_t toMs, uint32_t startTimeMs, float speed, int32_t loopCount,
                            bool rewindAtEnd);
    void SetMeshAnimationSpeed(float speed) { m_meshTrack.SetSpeed(speed); }
    bool IsMeshAnimationPlaying() const { return m_meshTrack.IsPlaying(); }
    float GetMeshAnimationProgress() { return m_meshTrack.GetProgress(); }
    int GetMeshFrameCount() const { return static_cast<int>(m_meshFrames.size()); }
    // Null when the index is out of range.
    const MeshFrame* GetMeshFrame(int index) const;
    // In whole milliseconds; 0 without frames.
    int32_t GetFirstMeshFrameTime() const;
    int32_t GetLastMeshFrameTime() const;
    // The time of the key GetFrame reports, in whole seconds.
    int32_t GetCurrentMeshKeyTime();
    // Appends a frame (taking a reference on each software mesh); the key times are left as they are.
    void AddMeshFrame(int32_t timeMs, const std::vector<SoftwareMesh*>& softwareMeshes);
    void AddMeshAnimationCallback(float time, std::function<void(int32_t, Object*, float)> function, int32_t userValue);
    const MeshAnimationTrack& GetMeshTrack() const { return m_meshTrack; }
    const std::vector<MeshFrame>& GetMeshFrames() const { return m_meshFrames; }

private:
    void ApplyOverrides(CDeviceStateManager* states) const;
    // Switches off the lights that must not reach the object and lists them in `switchedOff`.
    void SwitchOffLights(CDeviceStateManager* states, const SceneView& view, std::vector<Light*>& switchedOff) const;
    bool AllMaterialsOmniPass() const;
    void DrawMeshDebug(uint32_t meshIndex);
    void DrawDebugName();
    void DrawDebugBox();
    void GetBoundingBox(D3DXVECTOR3* out, const D3DXMATRIX& matrix, bool maximum, bool includeChildren) const;
    void RunMeshCallbacks(float clipTime);

    std::vector<Mesh*> m_meshes;
    std::vector<Light*> m_excludedLights;
    bool m_hasExcludedLights = false;
    MeshAnimationTrack m_meshTrack;
    std::vector<MeshFrame> m_meshFrames;
    bool m_visible = true;

    RenderStateOverrides m_overrides;
    int32_t m_cullMode = 1;

    float m_prevMeshCallbackTime = 0;
    std::vector<AnimationCallback> m_meshCallbacks;
    int32_t m_debugFlags = 0;
    bool m_occlusionQueries = true;
    COctreeManager* m_octree = nullptr;
    bool m_cullable = true;
    bool m_culledByOctree = false;
    D3DXVECTOR3 m_boxMin{0, 0, 0};
    D3DXVECTOR3 m_boxMax{0, 0, 0};
    std::vector<std::shared_ptr<GeomObjectPart>> m_parts;
    bool m_lightRangeCulling = true;
    std::map<int32_t, int32_t> m_renderStateMap;
    CQueryRenderTimeEntity* m_renderTimeQuery = nullptr;

    static GeomObject* s_currentRenderObject;
    static float s_debugAxisLength;
};

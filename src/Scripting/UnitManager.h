// The owner of a scene script's units, the Lua class "UnitManager": it makes units from a dummy object and
// a mesh object of the scene (copying their hierarchies for repeated names and clones), keeps them ordered
// by id, advances them once per frame, answers their questions about each other, and keeps the named
// custom paths they follow, built from points the script collects. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Scripting/LuaBinding.h"
#include "Scripting/LuaScriptHost.h"

class CPath;
class CUnit;
class GeomObject;
class Object;
class Scene;
class WalkableSurface;

class UnitManager {
public:
    static constexpr const char* kLuaClassName = "UnitManager";
    // The most coroutines all units of one manager run together, each unit's own bound aside.
    static constexpr size_t kMaxCoroutines = 512;
    static const LuaMethodEntry<UnitManager> kLuaMethods[];
    static UnitManager* CreateForLua(lua_State* state) { return new UnitManager(state); }
    // Collection during the manager's own update (a unit's script dropped the manager) waits until the
    // update has returned.
    static void ReleaseFromLua(UnitManager* manager, lua_State* state);

    explicit UnitManager(lua_State* state);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }
    void SetWalkableSurface(WalkableSurface* surface) { m_surface = surface; }
    WalkableSurface* GetWalkableSurface() const { return m_surface; }
    lua_State* GetLuaState() const { return m_state; }
    // What the manager keeps for its script besides its paths, counted against the script's memory limit.
    ScriptMemory& GetScriptMemory() { return m_scriptMemory; }
    int GetCoroutineResumeRef() const { return m_resumeReference; }

    // --- Units ---
    CUnit* CreateUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                      const std::string& function, lua_State* state);
    CUnit* CreateUnitWithoutScript(const std::string& dummyName, const std::string& meshName,
                                   const std::string& unitName);
    // `running` is the thread the call comes from (the manager's state when null). A unit deleted while its
    // own update runs leaves the list at once and is deleted when its update has returned.
    void DeleteUnit(const std::string& name, lua_State* running = nullptr);
    // Takes the unit off the list without deleting it.
    void RemoveUnit(CUnit* unit);
    CUnit* FindUnit(const std::string& name) const;
    int GetUnitCount() const { return static_cast<int>(m_units.size()); }
    // The coroutines of all units together.
    size_t GetCoroutineCount() const;
    CUnit* GetUnitByIndex(int index) const;
    CUnit* CloneUnit(const std::string& source, const std::string& postfix, const std::string& function,
                     lua_State* state);
    CUnit* CloneUnitWithoutScript(const std::string& source, const std::string& postfix);
    void CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    void CloneObjectHierarchy(Object* root, const std::string& postfix);
    // Every unit's update in ascending id order, then the custom paths' debug drawing when asked for. A
    // manager whose Lua object was collected meanwhile is deleted when the update returns.
    void Update(lua_State* state);

    void SetUsageFrustumCulling(bool on);
    void SetBoundingBoxScale(float scale);
    void OutputDebugInfo(bool on);
    void SetCloneUnitMeshes(bool on) { m_cloneUnitMeshes = on; }

    // Whether another unit stands closer to the position than the two radii together.
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const;
    bool IsUnitOverlapping(const CUnit* unit) const;
    // The nearest other unit; the lower id wins a tie.
    CUnit* FindNearestUnit(const CUnit* unit) const;
    // Counts one path search over the surface's net against the running script's budget; false once it is
    // spent, and the search is not made.
    bool ChargePathSearch() const;
    // The same for a look-up among the net's node collections, which goes through them one by one.
    bool ChargeCollectionSearch() const;
    // A random node of the surface's named node collection; (0, 0, 0) when there is none.
    D3DXVECTOR3 GetRandomCollectionNodePosition(const std::string& name) const;

    // --- Custom paths ---
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_pendingPoints.push_back(point); }
    void ReversePathPoints();
    const std::vector<D3DXVECTOR3>& GetPendingPoints() const { return m_pendingPoints; }
    void BuildCustomPath(const std::string& name, const std::string& kind);
    void RebuildCustomPath(const std::string& name, const std::string& kind);
    bool BuildCustomPathPoints(const std::string& name, bool rebuild);
    bool BuildCustomPathPolyline(const std::string& name, bool rebuild);
    bool BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    bool BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    void SetPathLoop(const std::string& name, bool loop);
    CPath* GetCustomPath(const std::string& name) const;
    bool HasCustomPathName(const std::string& name) const { return m_paths.count(name) != 0; }
    float GetCustomPathLength(const std::string& name) const;
    void ClearCustomPaths();
    void DrawCustomPaths();
    void DrawCustomPathsIfEnabled();

    // --- Script methods ---
    int AddUnit(lua_State* state);
    int SetUsageFrustumCulling(lua_State* state);
    int SetBoundingBoxScale(lua_State* state);
    int OutputDebugInfo(lua_State* state);
    int Clone(lua_State* state);
    int GetUnit(lua_State* state);
    int AddCustomPathPoint(lua_State* state);
    int BuildCustomPath(lua_State* state);
    int RebuildCustomPath(lua_State* state);
    int SetPathLoop(lua_State* state);
    int GetCustomPathLength(lua_State* state);
    int AddNodesToCollectionByPosition(lua_State* state);
    int AddNodesToCollectionByBoundingBox(lua_State* state);
    int ReversePathPoints(lua_State* state);
    int SetCloneUnitMeshes(lua_State* state);
    int DeleteUnit(lua_State* state);

private:
    CUnit* PlaceUnit(CUnit* unit, Object* dummy, GeomObject* mesh, const std::string& name);
    bool FindUnitObjects(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                         Object*& dummy, GeomObject*& mesh) const;
    bool CheckClone(const std::string& source, const std::string& postfix, const char* function) const;
    int BuildPath(lua_State* state, const char* function, bool rebuild);
    // Builds into the path of that name (rebuild) or a new one; stores it on success. A failed rebuild of an
    // existing path leaves the old path as it was.
    // The path's route has `points` points, which its memory is counted by.
    bool BuildInto(const std::string& name, bool rebuild, size_t points, const std::function<bool(CPath&)>& build);
    void ClearPendingPoints();
    void AddNodesToCollection(const std::string& name, const D3DXVECTOR3& position, float radius);
    // Sets what the path of that name is counted for (0: it has no entry).
    bool CountPathMemory(const std::string& name, size_t bytes);

    void UpdateUnits(lua_State* state);
    void DeleteUnits(lua_State* running);
    // Deletes the units and lets the resume function go, through `running` (nothing without a state).
    void ReleaseLuaReferences(lua_State* running);

    std::vector<CUnit*> m_units;
    CUnit* m_running = nullptr;  // the unit whose update runs
    bool m_runningDeleted = false;
    bool m_updating = false;
    bool m_collected = false;
    Scene* m_scene = nullptr;
    WalkableSurface* m_surface = nullptr;
    int m_nextId = 1;
    lua_State* m_state;  // the host's main state, or null
    int m_resumeReference = LUA_NOREF;
    std::map<std::string, std::unique_ptr<CPath>> m_paths;
    std::map<std::string, size_t> m_pathBytes;
    ScriptMemory m_pathMemory;
    std::vector<D3DXVECTOR3> m_pendingPoints;
    ScriptMemory m_pointMemory;
    ScriptMemory m_scriptMemory;
    bool m_outputDebugInfo = false;
    bool m_cloneUnitMeshes = true;
};

// Registers the classes "UnitManager" and "Unit" in a scene-script state.
void RegisterUnitClasses(lua_State* state);

// The steps of each half circle of a fillet-rect track for the y of its third point: truncated, at least 5.
constexpr int kMinFilletRectSteps = 5;
constexpr int kMaxFilletRectSteps = 1000;
int FilletRectSteps(float y);
// The closed track of the fillet-rect kind: two straight sides of half width `radius` beside the line from
// p0 to p1, joined by half circles of `steps` steps around them, clockwise seen from above; 2 (steps / 2)
// + 3 steps + 5 points, the first repeated at the end.
std::vector<D3DXVECTOR3> FilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius, int steps);

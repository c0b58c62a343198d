// One actor of a scene script, the Lua class "Unit": it carries its dummy object (and everything below it)
// over the walkable surface, takes its size from its mesh object and runs the script's coroutines once per
// frame. The unit manager that creates a unit owns it; its Lua object only reaches it, and once the
// manager deletes the unit that object reaches nothing. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Path.h"
#include "Scripting/LuaBinding.h"

class AnimationController;
class GeomObject;
class Object;
class Scene;
class UnitManager;
class WalkableSurface;

class CUnit {
public:
    static constexpr const char* kLuaClassName = "Unit";
    static const LuaMethodEntry<CUnit> kLuaMethods[];
    static CUnit* CreateForLua(lua_State*) { return new CUnit; }
    // Collection deletes a unit a script made on its own; a manager's unit stays with its manager.
    static void ReleaseFromLua(CUnit* unit);

    CUnit();
    virtual ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    Object* GetDummyObject() const { return m_dummy; }
    void SetDummyObject(Object* dummy) { m_dummy = dummy; }
    GeomObject* GetMeshObject() const { return m_mesh; }
    // Also takes the radius from the mesh object's world box and recomputes the box corners.
    void SetMesh(GeomObject* mesh);
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }
    UnitManager* GetManager() const { return m_manager; }
    void SetManager(UnitManager* manager) { m_manager = manager; }
    WalkableSurface* GetSurface() const { return m_surface; }
    void SetSurface(WalkableSurface* surface) { m_surface = surface; }
    CPath& GetPath() { return m_path; }
    AnimationController& GetController() { return *m_controller; }

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    void SetPositionField(const D3DXVECTOR3& position) { m_position = position; }
    float GetHeightChangeSpeed() const { return m_heightChangeSpeed; }
    void SetHeightChangeSpeed(float speed) { m_heightChangeSpeed = speed; }
    bool GetDebugOutput() const { return m_debugOutput; }
    void SetDebugOutput(bool on) { m_debugOutput = on; }

    bool GetUsageFrustumCulling() const { return m_frustumCulling; }
    // Turning it off shows the mesh object and its geometry children again.
    void SetUsageFrustumCulling(bool on);
    float GetBoundingBoxScale() const { return m_boundingBoxScale; }
    void SetBoundingBoxScale(float scale);
    void UpdateBoundingBoxCorners();
    const D3DXVECTOR3* GetBoxCorners() const { return m_boxCorners; }

    // Copies the tunable state of another unit (for a clone).
    void CopySettings(const CUnit& source);

    // The first coroutine, of the unit's Lua method or field `function`, stored as "<name>_coroutine".
    void CreateCoroutine(lua_State* state, const std::string& function);
    // Resumes every coroutine once with the unit's Lua object; failures are logged.
    void UpdateCoroutines(lua_State* state);
    // The per-frame update.
    void Update(lua_State* state);

    // The userdata that reaches this unit and the registry reference of it.
    void SetLuaHandle(LuaHandle* handle, int reference);
    // Cuts the unit off from Lua: its userdata reaches nothing, the global of its name is nil and the
    // registry references of its object and coroutines are released.
    void DetachFromLua(lua_State* state);

    // Pushes the unit's Lua object (the global of its name until a reference is taken).
    void PushLuaObject(lua_State* state);

private:
    struct Coroutine {
        std::string name;
        int reference;
    };

    void ShowMesh();

    std::string m_name;
    Object* m_dummy = nullptr;
    GeomObject* m_mesh = nullptr;
    Scene* m_scene = nullptr;
    std::unique_ptr<AnimationController> m_controller;
    UnitManager* m_manager = nullptr;
    WalkableSurface* m_surface = nullptr;
    float m_radius = 0;
    CPath m_path;
    int m_id = 0;
    D3DXVECTOR3 m_position{0, 0, 0};
    std::vector<Coroutine> m_coroutines;
    float m_heightChangeSpeed = 0;
    bool m_debugOutput = false;
    bool m_frustumCulling = false;
    float m_boundingBoxScale = 1;
    D3DXVECTOR3 m_boxCorners[8];
    LuaHandle* m_luaHandle = nullptr;
    int m_luaReference = LUA_NOREF;
};

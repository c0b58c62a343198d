// The Lua class "lua_Scene": a script's handle on a loaded scene. It hands out one wrapper per scene object
// (stored as the Lua global named after the object), lists the names of objects that match a pattern, and
// clones a unit's object hierarchy under a name suffix. It lists the wrappers it handed out without owning
// them: each is owned by its userdata and leaves the list when deleted, and DeleteLuaObjects takes every
// listed one out of its userdata and deletes it. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "Scripting/LuaBinding.h"

class Object;
class Scene;
class lua_Object;

class lua_Scene {
public:
    static constexpr const char* kLuaClassName = "lua_Scene";
    static const LuaMethodEntry<lua_Scene> kLuaMethods[];
    static lua_Scene* CreateForLua(lua_State*) { return new lua_Scene; }

    // The longest pattern the name filters compile.
    static constexpr size_t kMaxPatternLength = 256;

    lua_Scene() = default;
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* scene) { m_scene = scene; }
    Scene* GetScene() const { return m_scene; }
    // A pointer of the owner's that the destructor clears, so that the owner never keeps a deleted wrapper.
    void SetOwnerSlot(lua_Scene** slot) { m_ownerSlot = slot; }

    bool AddLuaObject(lua_Object* wrapper);
    bool HasLuaObject(const lua_Object* wrapper) const;
    bool HasLuaObjectNamed(const std::string& name) const;
    bool HasLuaObjectFor(const Object* object) const;
    const std::vector<lua_Object*>& GetLuaObjects() const { return m_wrappers; }
    // Called by a listed wrapper that is being deleted.
    void ForgetLuaObject(lua_Object* wrapper);
    void DrawDebugInfo();
    void DeleteLuaObjects(lua_State* state);
    void DeleteLuaObject(lua_State* state, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* state, lua_Object* wrapper);

    int GetObject(lua_State* state);
    int GetGeomObject(lua_State* state);
    int FillTableWithObjectNames(lua_State* state);
    int FillTableWithGeomObjectNames(lua_State* state);
    int CloneUnitObject(lua_State* state);
    int HasObject(lua_State* state);

private:
    bool RequireScene(lua_State* state, const char* function);
    template <class Wrapper>
    void PushNewWrapper(lua_State* state, Object* object);
    int FillTableWithNames(lua_State* state, const char* function, const char* checkName, bool geometryOnly);
    void Delete(lua_State* state, lua_Object* wrapper, const char* function);

    Scene* m_scene = nullptr;
    std::vector<lua_Object*> m_wrappers;
    lua_Scene** m_ownerSlot = nullptr;
};

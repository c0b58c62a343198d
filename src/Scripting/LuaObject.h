// The Lua classes "lua_Object" and "lua_GeomObject": a script's handle on one scene object, through which
// it moves, turns, links, clones and animates it. A wrapper holds the object (not owned), the scene it
// belongs to, the animation controller of the animations scripts add to it, and a debug flag with the size
// of the box drawn around it. The scene wrapper that hands a wrapper out lists it; the wrapper's userdata
// owns it, and a wrapper that is deleted leaves that list. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/D3DX/D3DXMath.h"
#include "Scripting/LuaBinding.h"
#include "Scripting/LuaScriptHost.h"

class AnimationController;
class GeomObject;
class Object;
class Scene;
class lua_Scene;

class lua_Object {
public:
    static constexpr const char* kLuaClassName = "lua_Object";
    static const LuaMethodEntry<lua_Object> kLuaMethods[];
    static lua_Object* CreateForLua(lua_State*) { return new lua_Object; }

    static constexpr int kObjectKind = 1;
    static constexpr int kGeomObjectKind = 2;

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // Writes the object's name at its place on the screen and a box around it, while the debug flag is on.
    virtual void DrawDebugInfo();

    void SetAttachedObject(Object* object) { m_object = object; }
    Object* GetAttachedObject() const { return m_object; }
    void SetScene(Scene* scene) { m_scene = scene; }
    void SetShowDebugInfo(bool show) { m_showDebug = show; }
    int GetKind() const { return m_kind; }
    AnimationController& GetController() { return *m_controller; }
    // What the object keeps for its script, counted against the script's memory limit.
    ScriptMemory& GetScriptMemory() { return m_scriptMemory; }
    const std::string& GetObjectName() const;

    // The userdata that owns this wrapper, and the scene wrapper that lists it (which the destructor tells).
    void SetHandle(LuaHandle* handle) { m_handle = handle; }
    LuaHandle* GetHandle() const { return m_handle; }
    void SetListedIn(lua_Scene* scene) { m_listedIn = scene; }

    // Script methods; the arguments are on the stack, the last on top.
    int GetPosition(lua_State* state);
    int SetPosition(lua_State* state);
    int AddAnimation(lua_State* state);
    int StartAnimation(lua_State* state);
    int StopAnimation(lua_State* state);
    int Link(lua_State* state);
    int Unlink(lua_State* state);
    int Clone(lua_State* state);
    int GetName(lua_State* state);
    int IsAnimationStarted(lua_State* state);
    int OutputDebugInfo(lua_State* state);
    int SetBoundingBoxSize(lua_State* state);
    int SetStartAnimationFromParent(lua_State* state);
    int GetDistanceToUnit(lua_State* state);
    int GetDistanceToCamera(lua_State* state);
    int SetAnimationSpeed(lua_State* state);
    int PrintHierarchyToLog(lua_State* state);
    int SetMatrixFromObject(lua_State* state);
    int SetMatrixFromObjectAbs(lua_State* state);
    int RotateX(lua_State* state);
    int RotateY(lua_State* state);
    int RotateZ(lua_State* state);
    int RotateParentZ(lua_State* state);
    int SetScale(lua_State* state);
    int GetEulerAngles(lua_State* state);
    int GetParentName(lua_State* state);

protected:
    // False, with a log line and the arguments dropped, for a wrapper a script made itself.
    bool RequireObject(lua_State* state, const char* function);
    void LogNameLine() const;
    bool IsShowingDebugInfo() const { return m_showDebug; }

    Object* m_object = nullptr;
    Scene* m_scene = nullptr;
    int m_kind = kObjectKind;

private:
    enum class Order { kOwnFrame, kParentFrame };
    int Rotate(lua_State* state, const char* function, int axis, Order order);
    int CopyMatrixFrom(lua_State* state, const char* function, bool world);
    int ChangeParent(lua_State* state, const char* function, bool link);
    bool Reparent(Object* child, Object* newParent, const D3DXMATRIX& newParentFrame, const char* function);

    bool m_showDebug = false;
    float m_boxSize = 50.0f;
    std::unique_ptr<AnimationController> m_controller;
    ScriptMemory m_scriptMemory;
    lua_Scene* m_listedIn = nullptr;
    LuaHandle* m_handle = nullptr;
};

class lua_GeomObject : public lua_Object {
public:
    static constexpr const char* kLuaClassName = "lua_GeomObject";
    static const LuaMethodEntry<lua_GeomObject> kLuaMethods[];
    static lua_GeomObject* CreateForLua(lua_State*) { return new lua_GeomObject; }

    lua_GeomObject();
    ~lua_GeomObject() override;

    GeomObject* GetGeomObject() const;

    int Clone(lua_State* state);
    int IsVisible(lua_State* state);
    int SetVisible(lua_State* state);
    int AddMeshAnimation(lua_State* state);
    int AddSkeletalAnimation(lua_State* state);
    int SetMaterial(lua_State* state);
    int GetMaterialName(lua_State* state);

private:
    void LogGeomNameLine() const;
    // The mesh number of a script's index, or false with the range logged.
    bool CheckMeshIndex(float index, const char* function, unsigned& mesh) const;
};

// The wrapper of either class at the stack index; anything else raises the Lua type error.
lua_Object* CheckLuaObject(lua_State* state, int index);

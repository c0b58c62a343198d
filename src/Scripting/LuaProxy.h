// The Lua class "lua_Proxy": the one object, the global "Proxy", through which a scene script and its host
// talk. The script gives it the functions "Init", "Render" and "CameraChanged"; the host runs "Render"
// every frame and "CameraChanged" on a camera change, each as a fresh coroutine. Through it the script
// reaches the main scene and other named scenes (as lua_Scene wrappers), a clock, tuned values under
// "LuaVariables.", the tuning paths that changed this frame, and the host's message handlers. Main thread
// only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Scripting/LuaBinding.h"
#include "Scripting/LuaScriptHost.h"
#include "Utils/Timer.h"

class Scene;
class TuningControl;
class lua_Scene;

// A tuned value that a script mirrors in a global of its own, optionally running a function of its on
// every update.
class LuaCtrlValue {
public:
    LuaCtrlValue(const std::string& luaName, const std::string& controlName, const std::string& functionName,
                 bool callFunction, TuningControl* tuning);

    // Sets the global to the present value and runs the function with it as a coroutine.
    void Update(lua_State* state);
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_luaName;
    std::string m_path;
    std::string m_functionName;
    bool m_callFunction;
    TuningControl* m_tuning;
};

class lua_Proxy {
public:
    static constexpr const char* kLuaClassName = "lua_Proxy";
    static const LuaMethodEntry<lua_Proxy> kLuaMethods[];
    static lua_Proxy* CreateForLua(lua_State* state) { return new lua_Proxy(state); }
    // Collection lets the proxy's references go through the thread the collector runs on.
    static void ReleaseFromLua(lua_Proxy* proxy, lua_State* state);

    // The most paths one frame collects.
    static constexpr size_t kMaxChangedValues = 100;

    class CMessageHandler {
    public:
        virtual ~CMessageHandler() = default;
        virtual void OnMessage(const std::string& message) = 0;
    };

    explicit lua_Proxy(lua_State* state);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    void SetScene(Scene* scene) { m_scene = scene; }
    void SetTuningControl(TuningControl* tuning) { m_tuning = tuning; }
    void AddScene(Scene* scene, const std::string& name);
    lua_Scene* GetMainSceneWrapper() const { return m_mainScene; }
    // What the proxy keeps for its script, counted against the script's memory limit.
    ScriptMemory& GetScriptMemory() { return m_scriptMemory; }

    // The frame step: debug drawing of the main scene's wrappers, then "Render" as a new coroutine.
    void Render(lua_State* state);
    void OnCameraChanged(lua_State* state);
    void UpdateCtrlValues(lua_State* state);

    void AddChangedValue(const std::string& path);
    bool IsValueChanged(const std::string& path) const;
    void ClearChangedValues() { m_changedValues.clear(); }

    void AddMessageHandler(CMessageHandler* handler) { m_handlers.push_back(handler); }
    void RemoveMessageHandler(CMessageHandler* handler);
    void NotifyMessageHandlers(const std::string& message);

    // Deletes the main scene wrapper and the object wrappers it handed out; a later GetScene makes a new one.
    void DeleteScene();

    // The registry reference of the proxy's own userdata, which keeps it alive whatever the script does with
    // the global "Proxy".
    void SetSelfReference(int reference) { m_selfReference = reference; }

    int GetScene(lua_State* state);
    int RegisterInCtrl(lua_State* state);
    int GetTime(lua_State* state);
    int GetElapsedTime(lua_State* state);
    int GetCtrlValue(lua_State* state);
    int ValueChanged(lua_State* state);
    int GetSceneByName(lua_State* state);
    int SendMessage(lua_State* state);

private:
    struct NamedScene {
        Scene* scene = nullptr;
        lua_Scene* wrapper = nullptr;
        int reference = LUA_NOREF;  // keeps the wrapper's userdata alive
        std::string name;
    };

    // Pushes a new scene wrapper for `scene`, stored as the global `name` and held by `reference`.
    lua_Scene* PushSceneWrapper(lua_State* state, Scene* scene, const std::string& name, lua_Scene** slot,
                                int& reference);
    // Runs the proxy's function `field` as the coroutine "Proxy_Coroutine" with the proxy as its argument;
    // false, with nothing done, when the proxy has no such function and `optional` is set.
    void RunProxyFunction(lua_State* state, const char* field, bool optional, const char* failureFormat);
    void PushSelf(lua_State* state) const;
    void DeleteScene(lua_State* state);
    // The wrappers and references the proxy holds, let go through `running` (nothing without a state).
    void ReleaseLuaReferences(lua_State* running);
    bool CountTuningLeaf(lua_State* state, const std::string& path, const char* function);

    Scene* m_scene = nullptr;
    std::string m_sceneName = "MainScene";
    std::vector<std::unique_ptr<LuaCtrlValue>> m_ctrlValues;
    TuningControl* m_tuning = nullptr;
    lua_Scene* m_mainScene = nullptr;
    int m_mainSceneReference = LUA_NOREF;
    lua_State* m_state;  // the host's main state
    CLocalTimer m_timer;
    int m_lastStackSize = kStackNotMeasured;
    std::vector<std::string> m_changedValues;
    std::vector<std::unique_ptr<NamedScene>> m_namedScenes;
    std::vector<CMessageHandler*> m_handlers;
    int m_selfReference = LUA_NOREF;
    ScriptMemory m_scriptMemory;

    static constexpr int kStackNotMeasured = 2147483647;
};

// Registers the classes lua_Proxy, lua_Scene, lua_Object and lua_GeomObject, makes the one proxy, stores it
// as the global "Proxy" and returns it; the state owns it and deletes it when it closes.
lua_Proxy* RegisterLuaClasses(lua_State* state);

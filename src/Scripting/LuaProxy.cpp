/*
 * Binds the proxy's methods to Lua and runs its per-frame work. Render, OnCameraChanged and
 * UpdateCtrlValues each hold a ScriptFrameEntry and do their Lua work inside CallSandboxed. Script
 * functions run as named coroutines, resumed with one pushed argument. A scene wrapper is made on
 * its first request by PushSceneWrapper, which stores it in an owner slot, keeps its userdata
 * alive with a registry reference and sets a global. DeleteScene and ReleaseLuaReferences undo
 * those links, and RegisterLuaClasses makes the single proxy and holds it by a self reference.
 */
#include "Scripting/LuaProxy.h"

#include <algorithm>
#include <utility>

#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/LuaScene.h"
#include "Scripting/LuaScriptHost.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningControl.h"

namespace {

// The coroutine name that Render and CameraChanged share; RegisterLuaClasses marks it as a host
// global.
constexpr const char* kProxyCoroutine = "Proxy_Coroutine";

void LogLuaError(const std::string& message)
{
    LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
}

}  // namespace

// --- LuaCtrlValue ---

LuaCtrlValue::LuaCtrlValue(const std::string& luaName, const std::string& controlName, const std::string& functionName,
                           bool callFunction, TuningControl* tuning)
    : m_luaName(luaName), m_path("LuaVariables." + controlName), m_functionName(functionName),
      m_callFunction(callFunction), m_tuning(tuning)
{}

// The global is set inside CallProtected, so a Lua error from lua_setglobal is logged here instead
// of being raised to the caller.
void LuaCtrlValue::Update(lua_State* state)
{
    const int top = lua_gettop(state);
    // Without a tuning control, the global is still set, to 0.
    const float value = m_tuning ? m_tuning->GetValueRef(m_path) : 0.0f;
    std::string error;
    if (!CallProtected(
            state,
            [&](lua_State* s) {
                lua_pushnumber(s, value);
                lua_setglobal(s, m_luaName.c_str());
            },
            error))
        LogLuaError(error);
    if (m_callFunction) {
        // Named after the handler: a function "OnFog" runs as the coroutine "OnFog_coroutine".
        const std::string coroutine = m_functionName + "_coroutine";
        if (!CreateNamedCoroutine(
                state, [&](lua_State* s) { lua_getglobal(s, m_functionName.c_str()); }, coroutine, error)) {
            LogLuaError(error);
        } else {
            // The value is the handler's one argument; the 1 returned is the argument count.
            const auto pushValue = [&](lua_State* s) {
                lua_pushnumber(s, value);
                return 1;
            };
            switch (ResumeNamedCoroutine(state, coroutine, pushValue, error)) {
            case ResumeOutcome::kCallFailed:
                LogLuaError(error);
                break;
            case ResumeOutcome::kCoroutineFailed:
                LogPrintf(&g_Log, "Error while updating ctrl values (coroutine %s).\n", coroutine.c_str());
                LogLuaError(error);
                break;
            case ResumeOutcome::kResumed:
                break;
            }
        }
    }
    // Every branch must leave the stack at its entry height.
    LuaStackCheck("LuaCtrlValue::Update", top, lua_gettop(state));
}

// --- lua_Proxy ---

const LuaMethodEntry<lua_Proxy> lua_Proxy::kLuaMethods[] = {{"GetScene", &lua_Proxy::GetScene},
                                                            {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
                                                            {"GetTime", &lua_Proxy::GetTime},
                                                            {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
                                                            {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
                                                            {"ValueChanged", &lua_Proxy::ValueChanged},
                                                            {"GetSceneByName", &lua_Proxy::GetSceneByName},
                                                            {"SendMessage", &lua_Proxy::SendMessage},
                                                            {nullptr, nullptr}};

// A script may make a proxy inside a coroutine, which is collected long before the proxy: the proxy keeps
// the host's main state, which lives as long as the sandbox does.
lua_Proxy::lua_Proxy(lua_State* state)
    : m_state(state ? LuaSandbox::From(state).GetState() : nullptr), m_timer(1, 0, GetGlobalTimer())
{}

lua_Proxy::~lua_Proxy()
{
    // After ReleaseFromLua, this second pass finds every wrapper pointer null and every reference
    // LUA_NOREF, which luaL_unref ignores, so it releases nothing twice.
    ReleaseLuaReferences(m_state);
    m_ctrlValues.clear();
    LogPrintf(&g_Log, "Lua proxy deleted.\n");
}

void lua_Proxy::ReleaseFromLua(lua_Proxy* proxy, lua_State* state)
{
    // References go through the collecting thread before delete, so the destructor's pass through
    // m_state finds nothing left.
    proxy->ReleaseLuaReferences(state);
    delete proxy;
}

// Through the running thread: while a coroutine runs, the main state's stack is not to be touched.
void lua_Proxy::ReleaseLuaReferences(lua_State* running)
{
    // A proxy made without a state has m_state null and never took a reference.
    if (!running)
        return;
    // The main scene first; DeleteScene also drops its registry reference.
    DeleteScene(running);
    for (const auto& named : m_namedScenes) {
        // The wrapper's owner slot lives in this NamedScene, which is freed with the proxy, so the
        // wrapper is detached from it before the reference goes.
        if (lua_Scene* wrapper = std::exchange(named->wrapper, nullptr))
            wrapper->SetOwnerSlot(nullptr);
        // std::exchange leaves LUA_NOREF, so a later pass unrefs nothing.
        luaL_unref(running, LUA_REGISTRYINDEX, std::exchange(named->reference, LUA_NOREF));
    }
    // Once this reference is dropped, nothing in the registry keeps the proxy's userdata alive.
    luaL_unref(running, LUA_REGISTRYINDEX, std::exchange(m_selfReference, LUA_NOREF));
}

void lua_Proxy::AddScene(Scene* scene, const std::string& name)
{
    // Each entry is heap-held, so the slot address &named->wrapper that PushSceneWrapper keeps
    // stays valid while the vector grows; the wrapper is made on the first GetSceneByName.
    auto named = std::make_unique<NamedScene>();
    named->scene = scene;
    named->name = name;
    m_namedScenes.push_back(std::move(named));
}

void lua_Proxy::PushSelf(lua_State* state) const
{
    // The registry copy, which is unaffected when a script reassigns the global "Proxy".
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_selfReference);
}

void lua_Proxy::Render(lua_State* state)
{
    const ScriptFrameEntry entry(state);
    if (m_mainScene)
        m_mainScene->DrawDebugInfo();
    const int top = lua_gettop(state);
    // The first frame only records the height; after that, a height of 3 one frame and 4 the next
    // is logged.
    if (m_lastStackSize != kStackNotMeasured && top != m_lastStackSize)
        LogPrintf(&g_Log, "ERROR stack size is changing.");
    m_lastStackSize = top;
    std::string error;
    const auto run = [&](lua_State* s) { RunProxyFunction(s, "Render", false, "Proxy:Render() failed : %s\n"); };
    if (!CallSandboxed(state, run, error))
        LogLuaError(error);
    // Drops whatever the sandboxed run left on the stack.
    lua_settop(state, top);
    // Paths collected since the last frame are seen by ValueChanged only during this Render.
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* state)
{
    const ScriptFrameEntry entry(state);
    const int top = lua_gettop(state);
    std::string error;
    const auto run = [&](lua_State* s) { RunProxyFunction(s, "CameraChanged", true, "LUA: %s\n"); };
    if (!CallSandboxed(state, run, error))
        LogLuaError(error);
    LuaStackCheck("lua_Proxy::OnCameraChanged", top, lua_gettop(state));
}

void lua_Proxy::RunProxyFunction(lua_State* state, const char* field, bool optional, const char* failureFormat)
{
    // Leaves only the function on the stack: push the proxy, fetch the field, remove the proxy
    // beneath it.
    const auto pushFunction = [&](lua_State* s) {
        PushSelf(s);
        lua_getfield(s, -1, field);
        lua_remove(s, -2);
    };
    // Probes for the function and pops the probe, leaving the stack unchanged when it is absent.
    if (optional) {
        pushFunction(state);
        const bool missing = lua_isnil(state, -1);
        lua_pop(state, 1);
        if (missing)
            return;
    }
    std::string error;
    if (!CreateNamedCoroutine(state, pushFunction, kProxyCoroutine, error))
        LogLuaError(error);
    // The proxy is the one argument, the self of a function written as Proxy:Render().
    const auto pushProxy = [&](lua_State* s) {
        PushSelf(s);
        return 1;
    };
    switch (ResumeNamedCoroutine(state, kProxyCoroutine, pushProxy, error)) {
    case ResumeOutcome::kCallFailed:
        LogLuaError(error);
        break;
    case ResumeOutcome::kCoroutineFailed:
        // The format gets the error message as its one %s.
        LogPrintf(&g_Log, failureFormat, error.c_str());
        break;
    case ResumeOutcome::kResumed:
        break;
    }
}

void lua_Proxy::UpdateCtrlValues(lua_State* state)
{
    const ScriptFrameEntry entry(state);
    std::string error;
    const auto run = [&](lua_State* s) {
        // Each value is updated in order of registration, within one sandboxed call.
        for (const auto& value : m_ctrlValues)
            value->Update(s);
    };
    if (!CallSandboxed(state, run, error))
        LogLuaError(error);
}

void lua_Proxy::AddChangedValue(const std::string& path)
{
    // From the 101st path in a frame on, paths are dropped and ValueChanged reports false for
    // them. The same path added twice takes two places.
    if (m_changedValues.size() < kMaxChangedValues)
        m_changedValues.push_back(path);
}

bool lua_Proxy::IsValueChanged(const std::string& path) const
{
    return std::find(m_changedValues.begin(), m_changedValues.end(), path) != m_changedValues.end();
}

void lua_Proxy::RemoveMessageHandler(CMessageHandler* handler)
{
    // Only the first occurrence is removed, so a handler added twice stays once.
    const auto found = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (found != m_handlers.end())
        m_handlers.erase(found);
}

void lua_Proxy::NotifyMessageHandlers(const std::string& message)
{
    // A handler may remove itself or another while it is told.
    const std::vector<CMessageHandler*> handlers = m_handlers;
    // Because the loop runs over a copy, a handler added during it is not told this message.
    for (CMessageHandler* handler : handlers)
        handler->OnMessage(message);
}

void lua_Proxy::DeleteScene()
{
    // The public form goes through the main state; without one it does nothing.
    if (m_state)
        DeleteScene(m_state);
}

void lua_Proxy::DeleteScene(lua_State* state)
{
    if (m_mainScene) {
        const int top = lua_gettop(state);
        // Order matters: detach the slot, delete the object wrappers the scene handed out,
        // neutralise the userdata, then free the wrapper.
        lua_Scene* wrapper = std::exchange(m_mainScene, nullptr);
        wrapper->SetOwnerSlot(nullptr);
        wrapper->DeleteLuaObjects(state);
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_mainSceneReference);
        auto* handle = static_cast<LuaHandle*>(lua_touserdata(state, -1));
        // Released only if the registry still holds this wrapper's own handle.
        if (handle && handle->object == wrapper) {
            ReleaseLuaHandle(state, handle);
            lua_pushnil(state);
            // With its metatable gone, a script that still holds the userdata can no longer call
            // lua_Scene methods on it.
            lua_setmetatable(state, -2);
        }
        lua_pop(state, 1);
        delete wrapper;
        LuaStackCheck("lua_Proxy::DeleteScene", top, lua_gettop(state));
    }
    // Outside the if, so a reference is dropped even when no wrapper is left; LUA_NOREF is
    // ignored.
    luaL_unref(state, LUA_REGISTRYINDEX, m_mainSceneReference);
    m_mainSceneReference = LUA_NOREF;
}

// Leaves the new userdata on the stack as the result. For the main scene, name is "MainScene", the
// slot is &m_mainScene and the reference is m_mainSceneReference.
lua_Scene* lua_Proxy::PushSceneWrapper(lua_State* state, Scene* scene, const std::string& name, lua_Scene** slot,
                                       int& reference)
{
    LuaHandle* handle = LuaBinding<lua_Scene>::Push(state);
    auto* wrapper = static_cast<lua_Scene*>(handle->object);
    wrapper->SetScene(scene);
    wrapper->SetOwnerSlot(slot);
    *slot = wrapper;
    // luaL_ref pops its value, so a copy is referenced and the original stays on the stack.
    lua_pushvalue(state, -1);
    reference = luaL_ref(state, LUA_REGISTRYINDEX);
    // The host names its scenes: no scene object may later take the name.
    MarkHostGlobal(state, name.c_str());
    // lua_setglobal also pops, so again a copy is used.
    lua_pushvalue(state, -1);
    lua_setglobal(state, name.c_str());
    return wrapper;
}

int lua_Proxy::GetScene(lua_State* state)
{
    // Reusing the wrapper gives the script the same userdata on every call until DeleteScene.
    if (m_mainScene)
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_mainSceneReference);
    else
        PushSceneWrapper(state, m_scene, m_sceneName, &m_mainScene, m_mainSceneReference);
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string luaName, controlName, functionName;
    bool callFunction = false;
    const char* failure = nullptr;
    // Arguments are popped from the top down, so the script's order is (luaName, controlName,
    // callFunction, functionName), and parameter 4 is checked first.
    if (!GetLuaString(state, -1, functionName))
        failure = "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n";
    else if (!GetLuaBoolean(state, callFunction))
        failure = "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n";
    else if (!GetLuaString(state, -1, controlName))
        failure = "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n";
    else if (!GetLuaString(state, -1, luaName))
        failure = "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        return 0;
    }
    if (!m_tuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    // Memory is reserved before anything is kept: the leaf only if the path is new, then the
    // value's size plus its three strings.
    if (!CountTuningLeaf(state, "LuaVariables." + controlName, "lua_Proxy::RegisterInCtrl") ||
        !m_scriptMemory.Reserve(state, sizeof(LuaCtrlValue) + ScriptEntryBytes(luaName + controlName + functionName),
                                "lua_Proxy::RegisterInCtrl"))
        return 0;
    m_ctrlValues.push_back(std::make_unique<LuaCtrlValue>(luaName, controlName, functionName, callFunction, m_tuning));
    // Sets the global at once and runs the handler once with the current value.
    m_ctrlValues.back()->Update(state);
    // The four arguments are consumed and nothing is pushed.
    LuaStackCheck("lua_Proxy::RegisterInCtrl", entry - 4, lua_gettop(state));
    return 0;
}

// Reading a path the tree lacks adds a leaf that the tree keeps for good.
bool lua_Proxy::CountTuningLeaf(lua_State* state, const std::string& path, const char* function)
{
    // An existing path costs nothing; a new one costs a leaf plus its path bytes.
    return m_tuning->Exists(path) ||
           ReserveScriptMemory(state, sizeof(TuningControl::CLeaf) + ScriptEntryBytes(path), function);
}

int lua_Proxy::GetTime(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, static_cast<float>(m_timer.GetTime()));
    // Nothing is popped, only the result pushed.
    LuaStackCheck("lua_Proxy::GetTime", entry + 1, lua_gettop(state));
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* state)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, static_cast<float>(m_timer.GetFrameTime()));
    LuaStackCheck("lua_Proxy::GetElapsedTime", entry + 1, lua_gettop(state));
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string path;
    // The tuning check comes before the argument is read, so on this path the argument stays on
    // the stack under the nil.
    if (!m_tuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!GetLuaString(state, -1, path)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    // Checked before GetValueRef, because reading a missing path adds a leaf.
    if (!CountTuningLeaf(state, path, "lua_Proxy::GetCtrlValue")) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushnumber(state, m_tuning->GetValueRef(path));
    // The path was popped and the value pushed, so the height equals entry.
    LuaStackCheck("lua_Proxy::GetCtrlValue", entry, lua_gettop(state));
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string path;
    if (!m_tuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(state);
        return 1;
    }
    if (!GetLuaString(state, -1, path)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    // True only for paths collected since the last Render.
    lua_pushboolean(state, IsValueChanged(path));
    LuaStackCheck("lua_Proxy::ValueChanged", entry, lua_gettop(state));
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(state);
        return 1;
    }
    const auto found = std::find_if(m_namedScenes.begin(), m_namedScenes.end(),
                                    [&](const auto& named) { return named->name == name; });
    // An unknown name gives nil; with duplicate names, the first entry added wins.
    if (found == m_namedScenes.end())
        lua_pushnil(state);
    else if (NamedScene& named = **found; named.wrapper)
        lua_rawgeti(state, LUA_REGISTRYINDEX, named.reference);
    else
        PushSceneWrapper(state, named.scene, name, &named.wrapper, named.reference);
    LuaStackCheck("lua_Proxy::GetSceneByName", entry, lua_gettop(state));
    return 1;
}

int lua_Proxy::SendMessage(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string message;
    if (!GetLuaString(state, -1, message)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    // Checked before the handlers run, since they are host code outside the Lua stack.
    LuaStackCheck("lua_Proxy::SendMessage", entry - 1, lua_gettop(state));
    NotifyMessageHandlers(message);
    return 0;
}

lua_Proxy* RegisterLuaClasses(lua_State* state)
{
    // The class is registered before the proxy is pushed.
    LuaBinding<lua_Proxy>::Register(state);
    LuaHandle* handle = LuaBinding<lua_Proxy>::Push(state);
    auto* proxy = static_cast<lua_Proxy*>(handle->object);
    // The reference takes a copy, so lua_setglobal can then pop the original.
    lua_pushvalue(state, -1);
    proxy->SetSelfReference(luaL_ref(state, LUA_REGISTRYINDEX));
    lua_setglobal(state, "Proxy");
    LuaBinding<lua_Scene>::Register(state);
    LuaBinding<lua_Object>::Register(state);
    LuaBinding<lua_GeomObject>::Register(state);
    // The class names, the global, the coroutine name and the other class names are all reserved
    // against scene objects taking them.
    for (const char* name : {lua_Proxy::kLuaClassName, "Proxy", kProxyCoroutine, lua_Scene::kLuaClassName,
                             lua_Object::kLuaClassName, lua_GeomObject::kLuaClassName})
        MarkHostGlobal(state, name);
    return proxy;
}

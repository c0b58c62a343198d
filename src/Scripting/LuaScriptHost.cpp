/*
 * Sets up and drives the sandboxed Lua state of scene scripts. InitLuaState seeds the scripts'
 * random generator, ties the sandbox's frame to the global timer, records every global present so
 * far as the host's, and stores a spent coroutine. Native bodies run protected through lua_cpcall,
 * which hands RunBody the address of a std::function. Three registry tables are shared by the
 * functions here: the host's global names, the scene values whose names clash with them, and the
 * spent coroutine that replaces dead ones. Memory and work that bindings spend for scripts are
 * charged to the sandbox.
 */
#include "Scripting/LuaScriptHost.h"

#include <lua.hpp>

#include <algorithm>
#include <cfloat>

#include "Scripting/LuaArguments.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

namespace {

// The seed spans the whole float range, as the scripts' generator always had.
void SeedScriptRandom(LuaSandbox& sandbox)
{
    lua_State* state = sandbox.GetState();
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_getfield(state, -1, "randomseed");
    // Removing the math table leaves only the function and its one argument, so the stack ends as
    // it began, which InitLuaState checks.
    lua_remove(state, -2);
    lua_pushnumber(state, RandomRange(-FLT_MIN, FLT_MAX));
    sandbox.Call(1, 0, nullptr);
}

bool Report(bool ok, const std::string& message)
{
    if (!ok)
        LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
    return ok;
}

std::string ReadResource(Storage::IStorage& storage, const std::string& name, bool& found)
{
    Storage::IStorageFile* file = storage.OpenFile(name.c_str());
    found = file != nullptr;
    if (!file)
        return {};
    // The buffer is sized from the file first; an empty file gives empty text while found still
    // says it exists.
    std::string text(file->GetSize(), '\0');
    file->Read(text.data(), static_cast<unsigned>(text.size()));
    storage.CloseFile(file);
    return text;
}

// The protected entry of CallProtected and CallSandboxed: the body's address is the one argument.
int RunBody(lua_State* state)
{
    // The address arrives as light userdata at index 1; removing it leaves the body an empty
    // stack.
    const auto* body = static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    (*body)(state);
    return 0;
}

void* BodyData(const std::function<void(lua_State*)>& body)
{
    return const_cast<std::function<void(lua_State*)>*>(&body);
}

const char* const kHostGlobals = "HostGlobals";
const char* const kSpentCoroutine = "SpentCoroutine";
const char* const kSceneGlobals = "SceneGlobals";

// One of the host's tables in the registry, made on first use.
void PushHostTable(lua_State* state, const char* key)
{
    // The table is left on top either way; the first call finds nil and stores a new table under
    // the key.
    lua_getfield(state, LUA_REGISTRYINDEX, key);
    if (lua_istable(state, -1))
        return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_REGISTRYINDEX, key);
}

bool IsHostGlobal(lua_State* state, const std::string& name)
{
    PushHostTable(state, kHostGlobals);
    lua_pushlstring(state, name.data(), name.size());
    lua_rawget(state, -2);
    const bool host = lua_toboolean(state, -1) != 0;
    lua_pop(state, 2);
    return host;
}

// A thread without a function: resuming it fails as resuming a finished coroutine does.
void MakeSpentCoroutine(lua_State* state)
{
    lua_newthread(state);
    lua_setfield(state, LUA_REGISTRYINDEX, kSpentCoroutine);
}

// The table that holds the scene global `name` (the globals, or the host's table for a host global's
// name) and the name, pushed.
void PushSceneGlobalKey(lua_State* state, const std::string& name)
{
    // A scene object named "Proxy", say, lands in the SceneGlobals table, leaving the global Proxy
    // to the host.
    if (IsHostGlobal(state, name))
        PushHostTable(state, kSceneGlobals);
    else
        lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_pushlstring(state, name.data(), name.size());
}

// Every global the state has before any script ran belongs to the host.
void MarkPresentGlobals(lua_State* state)
{
    PushHostTable(state, kHostGlobals);
    lua_pushnil(state);
    // lua_next leaves key and value; the value is dropped and the key kept for the next step. The
    // stack then holds host table, key, key copy and true, so the table sits at -4.
    while (lua_next(state, LUA_GLOBALSINDEX) != 0) {
        lua_pop(state, 1);
        if (lua_type(state, -1) == LUA_TSTRING) {
            lua_pushvalue(state, -1);
            lua_pushboolean(state, 1);
            lua_rawset(state, -4);
        }
    }
    lua_pop(state, 1);
}

// Runs protected: every lookup below may meet a value a script replaced.
int ResumeProxyInit(lua_State* state)
{
    lua_getglobal(state, "coroutine");
    lua_getfield(state, -1, "create");
    lua_getglobal(state, "Proxy");
    lua_getfield(state, -1, "Init");
    lua_remove(state, -2);
    lua_call(state, 1, 1);
    lua_setglobal(state, "Proxy_Coroutine");

    lua_getfield(state, -1, "resume");
    // before counts the slots under resume, so top minus before is the number of results: true
    // plus any yielded values, or false and the message.
    const int before = lua_gettop(state) - 1;
    lua_getglobal(state, "Proxy_Coroutine");
    lua_getglobal(state, "Proxy");
    lua_call(state, 2, LUA_MULTRET);
    // resume reports a failure as exactly two results, the first false.
    if (lua_gettop(state) - before == 2 && !lua_toboolean(state, -2))
        lua_error(state);
    return 0;
}

}  // namespace

std::unique_ptr<LuaSandbox> InitLuaState(const LuaSandboxLimits& limits)
{
    auto sandbox = std::make_unique<LuaSandbox>(limits);
    lua_State* state = sandbox->GetState();
    if (!state)
        return nullptr;
    const int top = lua_gettop(state);
    SeedScriptRandom(*sandbox);
    LuaStackCheck("InitLuaState", top, lua_gettop(state));
    // A frame of the program is one reading of its timer, which every frame advances: the scripts' log
    // allowance and their budget last for one.
    sandbox->SetFrameClock([] { return GetGlobalTimer()->GetTime(); });
    std::string error;
    // Neither step adds to what seeding did; either failure returns null and destroys the sandbox.
    if (!CallProtected(state, MarkPresentGlobals, error) || !CallProtected(state, MakeSpentCoroutine, error))
        return nullptr;
    return sandbox;
}

bool RunLuaScript(lua_State* state, const std::string& resourceName)
{
    Storage::CResourceStorage resources;
    bool found = false;
    const std::string text = ReadResource(resources, resourceName, found);
    if (!found)
        return Report(false, "can't find script " + resourceName);
    LuaSandbox& sandbox = LuaSandbox::From(state);
    const LuaSandbox::LogScope logScope(sandbox);
    // A chunk name starting with "@" makes Lua show the resource name as the source in its
    // messages.
    if (!sandbox.Load(text, "@" + resourceName)) {
        const std::string message = lua_tostring(state, -1);
        lua_pop(state, 1);
        return Report(false, message);
    }
    std::string message;
    return Report(sandbox.Call(0, 0, &message), message);
}

bool StartProxyCoroutine(lua_State* state)
{
    std::string message;
    return Report(LuaSandbox::From(state).CallFunction(state, ResumeProxyInit, nullptr, &message), message);
}

// lua_cpcall makes its function inside the protection: nothing here allocates outside it.
bool CallProtected(lua_State* state, const std::function<void(lua_State*)>& body, std::string& error)
{
    // lua_cpcall returns 0 on success; otherwise its error object is on top.
    if (lua_cpcall(state, RunBody, BodyData(body)) == 0)
        return true;
    error = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "(error object is not a string)";
    lua_pop(state, 1);
    return false;
}

bool CallSandboxed(lua_State* state, const std::function<void(lua_State*)>& body, std::string& error)
{
    return LuaSandbox::From(state).CallFunction(state, RunBody, BodyData(body), &error);
}

void MarkHostGlobal(lua_State* state, const char* name)
{
    PushHostTable(state, kHostGlobals);
    lua_pushboolean(state, 1);
    lua_setfield(state, -2, name);
    lua_pop(state, 1);
}

void SetSceneGlobal(lua_State* state, const std::string& name)
{
    PushSceneGlobalKey(state, name);
    // The stack holds value, table and name, then a copy of the value. rawset at -3 reaches the
    // table and pops the name and the copy, and popping two clears the table and the value.
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pop(state, 2);
}

void PushSceneGlobal(lua_State* state, const std::string& name)
{
    PushSceneGlobalKey(state, name);
    // Goes from table and name to table and value; a missing name gives nil.
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

namespace {

bool RefuseMemory(const char* function)
{
    LogPrintf(&g_Log, "Error at function %s: the script's memory limit is reached.\n", function);
    return false;
}

}  // namespace

bool ReserveScriptMemory(lua_State* state, size_t bytes, const char* function)
{
    return !state || LuaSandbox::From(state).ReserveMemory(bytes) || RefuseMemory(function);
}

void ReleaseScriptMemory(lua_State* state, size_t bytes)
{
    if (state)
        LuaSandbox::From(state).ReleaseMemory(bytes);
}

bool ScriptMemory::Reserve(lua_State* state, size_t bytes, const char* function)
{
    // The sandbox found on the first call with a state is kept, so Release and the destructor need
    // no state.
    if (!m_sandbox && state)
        m_sandbox = &LuaSandbox::From(state);
    if (m_sandbox && !m_sandbox->ReserveMemory(bytes))
        return RefuseMemory(function);
    m_held += bytes;
    return true;
}

void ScriptMemory::Release(size_t bytes)
{
    // Holding 100 and releasing 150 gives back 100 and leaves 0, so the unsigned count never
    // wraps.
    bytes = std::min(bytes, m_held);
    if (m_sandbox)
        m_sandbox->ReleaseMemory(bytes);
    m_held -= bytes;
}

bool ScriptMemory::Resize(lua_State* state, size_t bytes, const char* function)
{
    // Holding 100, a Resize to 160 reserves 60 more, and a Resize to 40 releases 60.
    if (bytes > m_held)
        return Reserve(state, bytes - m_held, function);
    Release(m_held - bytes);
    return true;
}

bool ChargeScriptWork(lua_State* state, int64_t steps)
{
    return !state || LuaSandbox::From(state).Charge(steps);
}

bool CreateNamedCoroutine(lua_State* state, const std::function<void(lua_State*)>& pushFunction,
                          const std::string& name, std::string& error)
{
    const bool created = CallProtected(
        state,
        [&](lua_State* s) {
            lua_getglobal(s, "coroutine");
            lua_getfield(s, -1, "create");
            pushFunction(s);
            lua_call(s, 1, 1);
            lua_setglobal(s, name.c_str());
        },
        error);
    // The message is stored as the global in a second protected call, whose own failure is
    // ignored.
    if (!created) {
        std::string ignored;
        CallProtected(
            state,
            [&](lua_State* s) {
                lua_pushstring(s, error.c_str());
                lua_setglobal(s, name.c_str());
            },
            ignored);
    }
    return created;
}

void ReleaseDeadCoroutine(lua_State* state, lua_State* thread, const std::string& global, int reference)
{
    // Statuses above LUA_YIELD are errors; a running, suspended or normally finished coroutine is
    // left alone.
    if (!thread || lua_status(thread) <= LUA_YIELD)
        return;
    lua_getfield(state, LUA_REGISTRYINDEX, kSpentCoroutine);
    if (reference != LUA_NOREF) {
        // The copy goes to the registry slot, keeping the original on top for the global.
        lua_pushvalue(state, -1);
        lua_rawseti(state, LUA_REGISTRYINDEX, reference);
    }
    lua_getglobal(state, global.c_str());
    const bool held = lua_tothread(state, -1) == thread;
    lua_pop(state, 1);
    // setglobal pops the spent coroutine; otherwise it is popped here, so either way the stack
    // ends as found.
    if (held)
        lua_setglobal(state, global.c_str());
    else
        lua_pop(state, 1);
}

ResumeOutcome ResumeNamedCoroutine(lua_State* state, const std::string& name,
                                   const std::function<int(lua_State*)>& pushArguments, std::string& error)
{
    const int top = lua_gettop(state);
    bool coroutineFailed = false;
    const bool called = CallProtected(
        state,
        [&](lua_State* s) {
            lua_getglobal(s, "coroutine");
            lua_getfield(s, -1, "resume");
            const int before = lua_gettop(s) - 1;
            lua_getglobal(s, name.c_str());
            // Taken before the call consumes the value; a global holding no thread gives null, and
            // ReleaseDeadCoroutine then does nothing.
            lua_State* thread = lua_tothread(s, -1);
            lua_call(s, 1 + pushArguments(s), LUA_MULTRET);
            // resume reports a failure as exactly two results, the first false.
            if (lua_gettop(s) - before == 2 && !lua_toboolean(s, -2)) {
                coroutineFailed = true;
                const char* message = lua_tostring(s, -1);
                error = message ? message : "(error object is not a string)";
                ReleaseDeadCoroutine(s, thread, name, LUA_NOREF);
            }
        },
        error);
    lua_settop(state, top);
    // An error outside the coroutine, such as resume rejecting a global that holds no coroutine,
    // fails the protected call; error then comes from CallProtected.
    if (!called)
        return ResumeOutcome::kCallFailed;
    return coroutineFailed ? ResumeOutcome::kCoroutineFailed : ResumeOutcome::kResumed;
}

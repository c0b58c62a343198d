#include "Scripting/LuaScriptHost.h"

#include <lua.hpp>

#include <cfloat>

#include "Scripting/LuaArguments.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/Storage.h"

namespace {

// The seed spans the whole float range, as the scripts' generator always had.
void SeedScriptRandom(LuaSandbox& sandbox)
{
    lua_State* state = sandbox.GetState();
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_getfield(state, -1, "randomseed");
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
    std::string text(file->GetSize(), '\0');
    file->Read(text.data(), static_cast<unsigned>(text.size()));
    storage.CloseFile(file);
    return text;
}

// The protected entry of CallProtected and CallSandboxed: the body's address is the one argument.
int RunBody(lua_State* state)
{
    const auto* body = static_cast<const std::function<int(lua_State*)>*>(lua_touserdata(state, 1));
    lua_remove(state, 1);
    return (*body)(state);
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

std::unique_ptr<LuaSandbox> InitLuaState()
{
    auto sandbox = std::make_unique<LuaSandbox>();
    if (!sandbox->GetState())
        return nullptr;
    const int top = lua_gettop(sandbox->GetState());
    SeedScriptRandom(*sandbox);
    LuaStackCheck("InitLuaState", top, lua_gettop(sandbox->GetState()));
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
    lua_pushcfunction(state, ResumeProxyInit);
    std::string message;
    return Report(LuaSandbox::From(state).Call(0, 0, &message), message);
}

bool CallProtected(lua_State* state, const std::function<int(lua_State*)>& body, int results, std::string& error)
{
    lua_pushcfunction(state, RunBody);
    lua_pushlightuserdata(state, const_cast<std::function<int(lua_State*)>*>(&body));
    if (lua_pcall(state, 1, results, 0) == 0)
        return true;
    const char* message = lua_tostring(state, -1);
    error = message ? message : "(error object is not a string)";
    lua_pop(state, 1);
    return false;
}

bool CallSandboxed(lua_State* state, const std::function<int(lua_State*)>& body, int results, std::string& error)
{
    lua_pushcfunction(state, RunBody);
    lua_pushlightuserdata(state, const_cast<std::function<int(lua_State*)>*>(&body));
    return LuaSandbox::From(state).Call(1, results, &error);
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
            return 0;
        },
        0, error);
    if (!created) {
        std::string ignored;
        CallProtected(
            state,
            [&](lua_State* s) {
                lua_pushstring(s, error.c_str());
                lua_setglobal(s, name.c_str());
                return 0;
            },
            0, ignored);
    }
    return created;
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
            lua_call(s, 1 + pushArguments(s), LUA_MULTRET);
            // resume reports a failure as exactly two results, the first false.
            if (lua_gettop(s) - before == 2 && !lua_toboolean(s, -2)) {
                coroutineFailed = true;
                const char* message = lua_tostring(s, -1);
                error = message ? message : "(error object is not a string)";
            }
            return 0;
        },
        0, error);
    lua_settop(state, top);
    if (!called)
        return ResumeOutcome::kCallFailed;
    return coroutineFailed ? ResumeOutcome::kCoroutineFailed : ResumeOutcome::kResumed;
}

// The Lua state of scene scripts and the steps a host takes with it: create the state, run the scripts
// that give the proxy its functions, start the proxy's first coroutine. The state is a LuaSandbox
// (Utils/LuaSandbox.h) of its own, not the effects' one: scripts reach the native side only through the
// bound classes and the global "Proxy", every call into a script runs under the sandbox's limits, and a
// script that fails or runs away ends with a logged error while the program goes on. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Utils/LuaSandbox.h"

struct lua_State;

// A new state ready for scene scripts, its random generator seeded; null when it cannot be created.
std::unique_ptr<LuaSandbox> InitLuaState();

// Runs a script of the program's own resources (text only, never a file or a precompiled chunk); a
// missing script or a failure logs "LUA: <message>" and gives false.
bool RunLuaScript(lua_State* state, const std::string& resourceName);

// Runs the function "Init" of the global "Proxy" as the coroutine "Proxy_Coroutine", with the proxy as
// its argument; false, with "LUA: <message>" logged, when it cannot start or fails before its first yield.
bool StartProxyCoroutine(lua_State* state);

// Runs `body` in protected mode on `state` (the running thread, which may be a coroutine): a Lua error in
// it, a script's or the API's, ends it with false and the message. `body` returns how many values it
// pushed; `results` of them stay on the stack on success.
bool CallProtected(lua_State* state, const std::function<int(lua_State*)>& body, int results, std::string& error);
// The same from the host, outside any script: also under the sandbox's limits. `state` must be the main one.
bool CallSandboxed(lua_State* state, const std::function<int(lua_State*)>& body, int results, std::string& error);

// Stores coroutine.create(f), f being what `pushFunction` pushes, as the global `name`; after a failure
// the global holds the message instead, which is also returned. The stack is left as found.
bool CreateNamedCoroutine(lua_State* state, const std::function<void(lua_State*)>& pushFunction,
                          const std::string& name, std::string& error);

enum class ResumeOutcome { kResumed, kCallFailed, kCoroutineFailed };
// coroutine.resume of the global `name` with the values `pushArguments` pushes (it returns their count);
// the stack is left as found, and `error` receives the message of either failure.
ResumeOutcome ResumeNamedCoroutine(lua_State* state, const std::string& name,
                                   const std::function<int(lua_State*)>& pushArguments, std::string& error);

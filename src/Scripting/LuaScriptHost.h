// The Lua state of scene scripts and the steps a host takes with it: create the state, run the scripts
// that give the proxy its functions, start the proxy's first coroutine. The state is a LuaSandbox
// (Utils/LuaSandbox.h) of its own, not the effects' one: scripts reach the native side only through the
// bound classes and the global "Proxy", every call into a script runs under the sandbox's limits, and a
// script that fails or runs away ends with a logged error while the program goes on. Main thread only.
#pragma once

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

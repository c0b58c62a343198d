// Runs a Lua chunk in a sandbox the way the program's hosts do, for tests that check what a script sees.
#pragma once

#include <lua.hpp>

#include <string>

#include "Utils/LuaSandbox.h"

namespace TestSupport {

// The chunk's results as text joined by "," (type names for values without a text); on failure "error: "
// and the message. The stack is left as it was.
inline std::string RunLua(LuaSandbox& sandbox, const std::string& text)
{
    lua_State* state = sandbox.GetState();
    const int top = lua_gettop(state);
    std::string error;
    if (!sandbox.Load(text, "test")) {
        error = lua_tostring(state, -1);
        lua_settop(state, top);
        return "error: " + error;
    }
    if (!sandbox.Call(0, LUA_MULTRET, &error))
        return "error: " + error;
    std::string result;
    for (int i = top + 1; i <= lua_gettop(state); ++i) {
        const char* value =
            lua_isboolean(state, i) ? (lua_toboolean(state, i) ? "true" : "false") : lua_tostring(state, i);
        result += (i > top + 1 ? "," : "") + std::string(value ? value : luaL_typename(state, i));
    }
    lua_settop(state, top);
    return result;
}

}  // namespace TestSupport

/*
 * Reads script method arguments and global variables off a Lua stack and writes results back to
 * it. The argument readers convert a value and then remove it, so the next call sees the preceding
 * argument on top. The global readers push a global, test its kind and pop it again, leaving the
 * stack as it was. PushLuaVector builds the three-number result table, and LuaStackCheck compares
 * the stack depths a method records before and after its work.
 */
#include "Scripting/LuaArguments.h"

#include <lua.hpp>

#include "Utils/Log.h"

bool GetLuaString(lua_State* state, int index, std::string& text)
{
    // An empty stack is refused before the type test. A number passes lua_isstring, and
    // lua_tolstring converts it to text in place.
    if (lua_gettop(state) == 0 || !lua_isstring(state, index))
        return false;
    size_t length = 0;
    const char* value = lua_tolstring(state, index, &length);
    // Assigning by length copies exactly that many bytes, embedded zero bytes included.
    text.assign(value, length);
    lua_remove(state, index);
    return true;
}

bool GetLuaNumber(lua_State* state, float& value)
{
    if (lua_gettop(state) == 0 || !lua_isnumber(state, -1)) {
        // LuaJIT reads an empty stack's top as nil.
        const char* type = lua_gettop(state) == 0 ? "no value" : luaL_typename(state, -1);
        LogPrintf(&g_Log, "GetLuaNumber: wrong value type %s, expected number\n", type);
        return false;
    }
    // The Lua number is narrowed to float, so very large or finely grained values lose precision.
    value = static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return true;
}

bool GetLuaBoolean(lua_State* state, bool& value)
{
    if (lua_gettop(state) == 0 || !lua_isboolean(state, -1))
        return false;
    value = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return true;
}

namespace {

// Pushes the global, runs `read` on it and pops it again.
template <class Read>
bool ReadGlobal(lua_State* state, const char* name, Read read)
{
    lua_getglobal(state, name);
    const bool found = read();
    lua_pop(state, 1);
    return found;
}

}  // namespace

bool GetGlobalString(lua_State* state, const char* name, std::string& text)
{
    return ReadGlobal(state, name, [&] {
        if (!lua_isstring(state, -1))
            return false;
        size_t length = 0;
        const char* value = lua_tolstring(state, -1, &length);
        text.assign(value, length);
        return true;
    });
}

bool GetGlobalNumber(lua_State* state, const char* name, double& value)
{
    return ReadGlobal(state, name, [&] {
        if (!lua_isnumber(state, -1))
            return false;
        value = lua_tonumber(state, -1);
        return true;
    });
}

bool GetGlobalBoolean(lua_State* state, const char* name, bool& value)
{
    return ReadGlobal(state, name, [&] {
        if (!lua_isboolean(state, -1))
            return false;
        value = lua_toboolean(state, -1) != 0;
        return true;
    });
}

void PushLuaVector(lua_State* state, float x, float y, float z)
{
    // Clearing the stack makes the new table slot 1, which the rawseti calls and lua_setmetatable
    // address directly. The method's arguments are gone afterwards.
    lua_settop(state, 0);
    lua_createtable(state, 3, 0);
    const float values[] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(state, values[i]);
        lua_rawseti(state, 1, i + 1);
    }
    lua_getglobal(state, "Vector");
    // A nil Vector passes this test, and lua_setmetatable then leaves the table with no metatable.
    if (!lua_istable(state, -1) && !lua_isnil(state, -1))
        luaL_error(state, "the global Vector is a %s, not a table", luaL_typename(state, -1));
    lua_setmetatable(state, 1);
}

void LuaStackCheck(const char* function, int expected, int actual)
{
    if (expected == actual)
        return;
    LogPrintf(&g_Log, "Error: Stack size error at function \"%s\".\n", function);
    LogPrintf(&g_Log, "       Correct stack size: %d, current size: %d.\n", expected, actual);
}

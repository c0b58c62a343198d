// The binding of a native class T to a Lua class. T names itself and its methods:
//
//     static constexpr const char* kLuaClassName = "lua_Object";
//     static const LuaMethodEntry<T> kLuaMethods[];   // ended by an entry whose name is null
//     static T* CreateForLua(lua_State* state);        // the object a script constructs
//
// Register installs, for the class, a global methods table that constructs an object when called (or
// through its "new"), and a metatable for the objects' userdata: methods are found before fields, every
// assignment lands in the object's own field table, tostring gives "<class> (<address>)", getmetatable
// gives the methods table, and collection deletes the object. The class reference is kept per class, so
// a class serves one Lua state at a time. An object that native code took out of its userdata (Release)
// is no longer deleted by collection, and its methods log instead of running. A class with a static
// ReleaseFromLua(T*, lua_State*) is handed its object (and the running thread) on collection instead of
// having it deleted. A class with a GetScriptMemory() account has the size of each object it makes for Lua
// counted against the script's memory limit while the object lives. Main thread only.
#pragma once

#include <lua.hpp>

#include <cstdio>
#include <utility>

#include "Utils/Log.h"

template <class T>
struct LuaMethodEntry {
    const char* name;
    // Takes its arguments from the stack (the first at slot 1) and returns how many results it pushed.
    int (T::*handler)(lua_State* state);
};

// The block of every userdata that stands for a bound object.
struct LuaHandle {
    void* object;
    int fields;  // registry reference of the object's own field table
};

// Takes the object out of its userdata, which then neither deletes it nor runs its methods, and lets its
// field table go; the caller owns the object from then on.
inline void ReleaseLuaHandle(lua_State* state, LuaHandle* handle)
{
    luaL_unref(state, LUA_REGISTRYINDEX, handle->fields);
    handle->fields = LUA_NOREF;
    handle->object = nullptr;
}

template <class T>
class LuaBinding {
public:
    static void Register(lua_State* state)
    {
        lua_newtable(state);
        s_classReference = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_rawgeti(state, LUA_REGISTRYINDEX, s_classReference);
        const int methods = lua_gettop(state);
        luaL_newmetatable(state, T::kLuaClassName);
        const int metatable = lua_gettop(state);
        lua_pushvalue(state, methods);
        lua_setglobal(state, T::kLuaClassName);

        lua_pushvalue(state, methods);
        lua_setfield(state, metatable, "__metatable");
        const std::pair<const char*, lua_CFunction> handlers[] = {
            {"__index", Index}, {"__newindex", NewIndex}, {"__tostring", ToString}, {"__gc", Collect}};
        for (const auto& [name, handler] : handlers) {
            lua_pushcfunction(state, handler);
            lua_setfield(state, metatable, name);
        }

        lua_newtable(state);
        lua_pushcfunction(state, Construct);
        lua_setfield(state, -2, "__call");
        lua_pushcfunction(state, Construct);
        lua_setfield(state, methods, "new");
        lua_setmetatable(state, methods);

        for (const LuaMethodEntry<T>* entry = T::kLuaMethods; entry->name; ++entry) {
            lua_pushlightuserdata(state, const_cast<LuaMethodEntry<T>*>(entry));
            lua_pushcclosure(state, Dispatch, 1);
            lua_setfield(state, methods, entry->name);
        }
        lua_pop(state, 2);
    }

    // The object of the T userdata at the index; anything else raises the Lua type error.
    static T* Check(lua_State* state, int index) { return static_cast<T*>(CheckHandle(state, index)->object); }
    static LuaHandle* CheckHandle(lua_State* state, int index)
    {
        return static_cast<LuaHandle*>(luaL_checkudata(state, index, T::kLuaClassName));
    }

    // Pushes a new object's userdata, as a script's call of the class table makes it. The userdata exists,
    // with its finaliser, before the object does, so that a failure on the way leaks nothing.
    static LuaHandle* Push(lua_State* state)
    {
        auto* handle = static_cast<LuaHandle*>(lua_newuserdata(state, sizeof(LuaHandle)));
        *handle = {nullptr, LUA_NOREF};
        luaL_getmetatable(state, T::kLuaClassName);
        lua_setmetatable(state, -2);
        lua_newtable(state);
        handle->fields = luaL_ref(state, LUA_REGISTRYINDEX);
        T* object = T::CreateForLua(state);
        if constexpr (requires { object->GetScriptMemory(); }) {
            if (!object->GetScriptMemory().Reserve(state, sizeof(T), T::kLuaClassName)) {
                delete object;
                luaL_error(state, "not enough memory");
            }
        }
        handle->object = object;
        return handle;
    }

private:
    static LuaHandle* Handle(lua_State* state) { return static_cast<LuaHandle*>(lua_touserdata(state, 1)); }

    // The class table and every other argument are dropped.
    static int Construct(lua_State* state)
    {
        lua_settop(state, 0);
        Push(state);
        return 1;
    }

    static int Index(lua_State* state)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, s_classReference);
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        if (!lua_isnil(state, -1))
            return 1;
        lua_pop(state, 2);
        if (Handle(state)->fields == LUA_NOREF)
            return 0;
        lua_rawgeti(state, LUA_REGISTRYINDEX, Handle(state)->fields);
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        return 1;
    }

    static int NewIndex(lua_State* state)
    {
        if (Handle(state)->fields == LUA_NOREF) {
            lua_settop(state, 0);
            return 0;
        }
        lua_rawgeti(state, LUA_REGISTRYINDEX, Handle(state)->fields);
        lua_insert(state, 2);
        lua_rawset(state, 2);
        lua_settop(state, 0);
        return 0;
    }

    static int ToString(lua_State* state)
    {
        char address[32];
        snprintf(address, sizeof(address), "%p", Handle(state)->object);
        lua_pushfstring(state, "%s (%s)", T::kLuaClassName, address);
        return 1;
    }

    static int Collect(lua_State* state)
    {
        LuaHandle* handle = Handle(state);
        luaL_unref(state, LUA_REGISTRYINDEX, handle->fields);
        T* object = static_cast<T*>(std::exchange(handle->object, nullptr));
        // A class whose objects may belong to native code decides itself what collection means.
        if constexpr (requires { T::ReleaseFromLua(object, state); }) {
            if (object)
                T::ReleaseFromLua(object, state);
        } else {
            delete object;
        }
        return 0;
    }

    static int Dispatch(lua_State* state)
    {
        T* object = Check(state, 1);
        const auto* entry = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(state, lua_upvalueindex(1)));
        if (!object) {
            LogPrintf(&g_Log, "Error: method %s called on a %s that was deleted.\n", entry->name, T::kLuaClassName);
            lua_settop(state, 0);
            return 0;
        }
        lua_remove(state, 1);
        return (object->*entry->handler)(state);
    }

    static inline int s_classReference = LUA_NOREF;
};

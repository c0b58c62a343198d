#include "Utils/LuaSandbox.h"

#include <lua.hpp>
#include <luajit.h>

#include "Utils/Log.h"
#include "Utils/LuaPatterns.h"

namespace {

// Instructions between two visits of the hook while the budget lasts.
constexpr int kHookStep = 1000;
const char* const kRegistryKey = "LuaSandbox";
const char* const kInstructionLimit = "instruction limit reached";
const char* const kTimeLimit = "time limit reached";

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

void RemoveField(lua_State* state, const char* table, const char* field)
{
    lua_getglobal(state, table);
    lua_pushnil(state);
    lua_setfield(state, -2, field);
    lua_pop(state, 1);
}

// The text of a load: the string itself, or the pieces a reader function returns until it returns nothing.
void PushChunkText(lua_State* state)
{
    if (lua_type(state, 1) != LUA_TFUNCTION) {
        luaL_checkstring(state, 1);
        lua_pushvalue(state, 1);
        return;
    }
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;) {
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1) || (lua_isstring(state, -1) && lua_objlen(state, -1) == 0)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1))
            luaL_error(state, "reader function must return a string");
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
}

}  // namespace

LuaSandbox::LuaSandbox(const LuaSandboxLimits& limits) : m_limits(limits)
{
    m_state = luaL_newstate();
    if (!m_state) {
        LogPrintf(&g_Log, "Lua: can't create a state\n");
        return;
    }
    // Count from here on what the state allocates, starting from what it holds already.
    m_baseAllocate = lua_getallocf(m_state, &m_baseAllocator);
    m_memoryUsed = int64_t{lua_gc(m_state, LUA_GCCOUNT, 0)} * 1024 + lua_gc(m_state, LUA_GCCOUNTB, 0);
    lua_setallocf(m_state, Allocate, this);

    // Hooks do not run inside compiled traces: the interpreter alone keeps the limits.
    luaJIT_setmode(m_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_pushlightuserdata(m_state, this);
    lua_setfield(m_state, LUA_REGISTRYINDEX, kRegistryKey);
    OpenLibraries();
}

LuaSandbox::~LuaSandbox()
{
    if (m_state)
        lua_close(m_state);
}

LuaSandbox& LuaSandbox::From(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kRegistryKey);
    auto* sandbox = static_cast<LuaSandbox*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return *sandbox;
}

void LuaSandbox::OpenLibraries()
{
    // The base library of LuaJIT brings the coroutine library with it.
    OpenLibrary(m_state, luaopen_base, "");
    OpenLibrary(m_state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_state, luaopen_math, LUA_MATHLIBNAME);
    // newproxy makes userdata whose __gc a script chooses; finalizers run with the hook switched off.
    for (const char* name : {"dofile", "loadfile", "newproxy"}) {
        lua_pushnil(m_state);
        lua_setglobal(m_state, name);
    }
    const std::pair<const char*, lua_CFunction> replaced[] = {
        {"load", LoadString}, {"loadstring", LoadString}, {"xpcall", CallWithHandler}};
    for (const auto& [name, function] : replaced) {
        lua_pushcfunction(m_state, function);
        lua_setglobal(m_state, name);
    }
    // A dumped function loads only as a precompiled chunk, which nothing here accepts.
    RemoveField(m_state, LUA_STRLIBNAME, "dump");
    lua_getglobal(m_state, LUA_STRLIBNAME);
    OpenBoundedPatterns(m_state);
    lua_pop(m_state, 1);
}

void* LuaSandbox::Allocate(void* self, void* block, size_t oldSize, size_t newSize)
{
    auto& sandbox = *static_cast<LuaSandbox*>(self);
    const int64_t held = block ? static_cast<int64_t>(oldSize) : 0;
    const int64_t grown = static_cast<int64_t>(newSize) - held;
    if (newSize != 0 && grown > 0 && sandbox.m_memoryUsed + grown > static_cast<int64_t>(sandbox.m_limits.memoryBytes))
        return nullptr;
    void* result = sandbox.m_baseAllocate(sandbox.m_baseAllocator, block, oldSize, newSize);
    if (newSize == 0 || result)
        sandbox.m_memoryUsed += newSize == 0 ? -held : grown;
    return result;
}

bool LuaSandbox::Load(const std::string& text, const std::string& chunkName)
{
    return luaL_loadbufferx(m_state, text.data(), text.size(), chunkName.c_str(), "t") == 0;
}

bool LuaSandbox::Call(int arguments, int results, std::string* error)
{
    if (m_callDepth++ == 0)
        StartBudget();
    const int status = lua_pcall(m_state, arguments, results, 0);
    if (--m_callDepth == 0)
        lua_sethook(m_state, nullptr, 0, 0);
    if (status == 0)
        return true;
    if (error) {
        const char* message = lua_tostring(m_state, -1);
        *error = message ? message : "(error object is not a string)";
    }
    lua_pop(m_state, 1);
    return false;
}

void LuaSandbox::StartBudget()
{
    m_instructions = 0;
    m_exhausted = nullptr;
    m_logWritten = 0;
    m_deadline = std::chrono::steady_clock::now() + m_limits.time;
    lua_sethook(m_state, CountHook, LUA_MASKCOUNT, kHookStep);
}

bool LuaSandbox::Charge(int64_t steps)
{
    m_instructions += steps;
    if (m_exhausted)
        return false;
    if (m_instructions >= m_limits.instructions)
        Exhaust(kInstructionLimit);
    else if (std::chrono::steady_clock::now() >= m_deadline)
        Exhaust(kTimeLimit);
    return !m_exhausted;
}

// From here on the hook runs before every instruction and fails it, whoever catches the error.
void LuaSandbox::Exhaust(const char* reason)
{
    m_exhausted = reason;
    lua_sethook(m_state, CountHook, LUA_MASKCOUNT, 1);
}

void LuaSandbox::CountHook(lua_State* state, lua_Debug*)
{
    LuaSandbox& sandbox = From(state);
    if (!sandbox.m_exhausted)
        sandbox.Charge(kHookStep);
    if (sandbox.m_exhausted)
        luaL_error(state, "%s", sandbox.m_exhausted);
}

bool LuaSandbox::AllowLogText(size_t bytes)
{
    const bool first = m_logWritten <= m_limits.logBytes;
    m_logWritten += bytes;
    if (m_logWritten <= m_limits.logBytes)
        return true;
    if (first)
        LogPrintf(&g_Log, "Lua: log output of the script capped at %zu bytes\n", m_limits.logBytes);
    return false;
}

// xpcall whose handler runs after the failed call has unwound. LuaJIT runs a handler at the point of the
// error, and when the error comes from the hook that is inside the hook, where no hook runs: the handler
// could then loop for ever.
int LuaSandbox::CallWithHandler(lua_State* state)
{
    luaL_checkany(state, 2);
    const int top = lua_gettop(state);
    lua_pushvalue(state, 1);
    for (int i = 3; i <= top; ++i)
        lua_pushvalue(state, i);
    if (lua_pcall(state, top - 2, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(state, 1);
        lua_insert(state, top + 1);
        return lua_gettop(state) - top;
    }
    lua_pushvalue(state, 2);
    lua_insert(state, -2);
    lua_pcall(state, 1, 1, 0);
    lua_pushboolean(state, 0);
    lua_insert(state, -2);
    return 2;
}

int LuaSandbox::LoadString(lua_State* state)
{
    PushChunkText(state);
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    const char* name = luaL_optstring(state, 2, text);
    if (luaL_loadbufferx(state, text, length, name, "t") == 0)
        return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

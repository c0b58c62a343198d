/*
 * Each Run replaces the sandbox state, strips it to the allowed globals, re-creates the variable
 * table and re-registers the listed C functions before running the blocks in order. The callbacks
 * are static and find the host through a light userdata in the state's registry, so the host must
 * outlive its state and keep one address. Print fills a per-block buffer, VariableIndex answers
 * reads from the caller's map, and Require expands names through the search patterns and loads
 * each new .lua match from storage.
 */
#include "Effects/EffectLuaHost.h"

#include <lua.hpp>
#include <luajit.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <strings.h>

#include "Utils/Log.h"
#include "Utils/LuaSandbox.h"
#include "Utils/Storage.h"

namespace {

// Line ends of printed text become CR LF; a CR LF stays as it is.
std::string ToCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A LF without a CR before it gets one, and i == 0 guards the look-behind: "a\nb\r\n"
        // becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}

bool EndsWithLua(const std::string& name)
{
    // More than four characters are needed, so ".lua" alone fails; the suffix compares without
    // case, so "Common.LUA" passes.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lua") == 0;
}

void OpenLibrary(lua_State* state, lua_CFunction open, const char* name)
{
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Text arguments of the host's functions: strings or numbers, else a Lua error.
const char* ArgumentText(lua_State* state, int index)
{
    // lua_isstring also accepts numbers, and lua_tostring then gives their text; luaL_error does
    // not return.
    if (!lua_isstring(state, index))
        luaL_error(state, "incorrect argument");
    return lua_tostring(state, index);
}

}  // namespace

LuaSandboxLimits EffectLuaHost::DefaultLimits()
{
    LuaSandboxLimits limits;
    limits.instructions = kInstructionLimit;
    return limits;
}

EffectLuaHost::EffectLuaHost(const LuaSandboxLimits& limits) : m_limits(limits)
{
    OpenState();
    RegisterFunction(PrintToLog, "PrintToLog");
    RegisterFunction(Require, "require");
    RegisterFunction(Print, "print");
    AddSearchPattern("?.lua");
    AddSearchPattern("?");
    SetVariableTableName("Variable");
}

EffectLuaHost::~EffectLuaHost()
{
    CloseState();
}

void EffectLuaHost::CloseState()
{
    m_sandbox.reset();
    m_state = nullptr;
}

void EffectLuaHost::OpenState()
{
    m_sandbox = std::make_unique<LuaSandbox>(m_limits);
    m_state = m_sandbox->GetState();
    if (!m_state)
        return;
    // Blocks build no code of their own and keep the environment they were given.
    for (const char* name : {"load", "loadstring", "getfenv", "setfenv"}) {
        lua_pushnil(m_state);
        lua_setglobal(m_state, name);
    }

    // Of os only the clocks, the date and a setlocale that reports the locale without changing it.
    OpenLibrary(m_state, luaopen_os, LUA_OSLIBNAME);
    // The stack holds the full os table, then a new one; each wanted field is read from the full
    // table at -2 and stored into the new one, at -2 after the push. Setting the global replaces
    // os with the new table, and the pop drops the full one.
    lua_getglobal(m_state, LUA_OSLIBNAME);
    lua_createtable(m_state, 0, 4);
    for (const char* name : {"clock", "time", "date"}) {
        lua_getfield(m_state, -2, name);
        lua_setfield(m_state, -2, name);
    }
    lua_pushcfunction(m_state, SetLocale);
    lua_setfield(m_state, -2, "setlocale");
    lua_setglobal(m_state, LUA_OSLIBNAME);
    lua_pop(m_state, 1);

    // Set in every state the host opens, since every callback reaches the host through it.
    lua_pushlightuserdata(m_state, this);
    lua_setfield(m_state, LUA_REGISTRYINDEX, "EffectLuaHost");
}

void EffectLuaHost::Reset()
{
    CloseState();
    // Dropping the state also drops every global a previous run left, scripts loaded by require
    // included; only the variable table and listed functions come back.
    OpenState();
    CreateVariableTable();
    RegisterAll();
}

void EffectLuaHost::RegisterFunction(lua_CFunction function, const std::string& name)
{
    // Listed even without a state, so that RegisterAll still sets it in a later state.
    m_functions.emplace_back(function, name);
    if (!m_state)
        return;
    lua_pushcfunction(m_state, function);
    lua_setglobal(m_state, name.c_str());
}

void EffectLuaHost::RegisterAll()
{
    if (!m_state)
        return;
    for (const auto& [function, name] : m_functions) {
        lua_pushcfunction(m_state, function);
        lua_setglobal(m_state, name.c_str());
    }
}

void EffectLuaHost::SetVariableTableName(const std::string& name)
{
    m_variableTableName = name;
    CreateVariableTable();
}

// A table whose fields are looked up through `__variable_index`, itself a global the blocks may call.
void EffectLuaHost::CreateVariableTable()
{
    if (!m_state)
        return;
    lua_pushcfunction(m_state, VariableIndex);
    lua_setglobal(m_state, "__variable_index");
    if (m_variableTableName.empty())
        return;
    lua_createtable(m_state, 0, 0);
    // The first table is the one blocks see; the second is its metatable, whose __index sends
    // every field read to VariableIndex.
    lua_createtable(m_state, 0, 1);
    lua_getglobal(m_state, "__variable_index");
    lua_setfield(m_state, -2, "__index");
    lua_setmetatable(m_state, -2);
    lua_setglobal(m_state, m_variableTableName.c_str());
}

void EffectLuaHost::AddSearchPattern(const std::string& pattern)
{
    m_searchPatterns.push_back(pattern);
}

std::string EffectLuaHost::ExpandPattern(const std::string& pattern, const std::string& name)
{
    std::string expanded;
    // Every '?' is replaced: "?.lua" with "Common" gives "Common.lua", and "?/?" gives
    // "Common/Common".
    for (char c : pattern) {
        if (c == '?')
            expanded += name;
        else
            expanded += c;
    }
    return expanded;
}

EffectLuaHost& EffectLuaHost::From(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "EffectLuaHost");
    auto* host = static_cast<EffectLuaHost*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return *host;
}

std::vector<std::string> EffectLuaHost::Run(const std::vector<std::string>& scripts, const ValueMap& values)
{
    Reset();
    ClearLoadedScripts();
    m_accessedVariables.clear();
    SetCurrentValues(&values);
    const LuaSandbox::FrameBudget budget(*m_sandbox);
    std::vector<std::string> outputs;
    for (size_t i = 0; i < scripts.size(); ++i) {
        m_output.clear();
        m_blockIndex = static_cast<int>(i);
        RunBlock(scripts[i]);
        // A failed block still adds whatever it printed before the error, so there is one output
        // per script, in script order.
        outputs.push_back(ToCrLf(m_output));
    }
    // The values are read only during the run; clearing the pointer keeps later callbacks from
    // reading a map that may be gone.
    SetCurrentValues(nullptr);
    return outputs;
}

void EffectLuaHost::RunBlock(const std::string& script)
{
    if (!m_state)
        return;
    std::string message;
    if (!m_sandbox->Load(script, "block")) {
        // A failed load leaves its error text on the stack; a failed call fills message instead.
        message = lua_tostring(m_state, -1);
    } else if (m_sandbox->Call(0, LUA_MULTRET, &message)) {
        lua_settop(m_state, 0);
        return;
    }
    LogPrintf(&g_Log, "Error CLuaMetaText::Update in block:\n");
    LogPrintf(&g_Log, "%s", script.c_str());
    LogPrintf(&g_Log, "\n");
    LogPrintf(&g_Log, "Error message: %s\n", message.c_str());
    // Emptying the stack keeps one block's leftovers, results of required scripts included, from
    // piling up across blocks.
    lua_settop(m_state, 0);
}

int EffectLuaHost::Print(lua_State* state)
{
    EffectLuaHost& host = From(state);
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        const char* text = ArgumentText(state, i);
        const size_t length = strlen(text);
        // Checked before appending: with 1,048,570 bytes held, a 10-byte text makes 1,048,580 >
        // 1,048,576 and raises a Lua error, so the output never exceeds kOutputLimit.
        if (host.m_output.size() + length > kOutputLimit)
            return luaL_error(state, "block output too large");
        // Arguments are joined with no separator or line end: print("a", 1) adds "a1".
        host.m_output.append(text, length);
    }
    return 0;
}

int EffectLuaHost::PrintToLog(lua_State* state)
{
    EffectLuaHost& host = From(state);
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        const char* text = ArgumentText(state, i);
        // The sandbox decides from the combined length whether more log text is allowed; a refused
        // text is skipped without an error.
        if (!host.m_sandbox->AllowLogText(host.m_effectFileName.size() + strlen(text)))
            continue;
        LogPrintf(&g_Log, "%s(%i) ", host.m_effectFileName.c_str(), host.m_blockIndex);
        LogPrintf(&g_Log, "- %s \n", text);
    }
    return 0;
}

int EffectLuaHost::VariableIndex(lua_State* state)
{
    EffectLuaHost& host = From(state);
    // An __index call passes the table and the key; a key that is neither string nor number reads
    // as itself.
    if (!lua_isstring(state, 2)) {
        lua_pushvalue(state, 2);
        return 1;
    }
    const char* name = lua_tostring(state, 2);
    if (host.m_values) {
        const auto found = host.m_values->find(name);
        if (found != host.m_values->end()) {
            // A listed name with a null pointer reads as 0 and, unlike an unlisted one, is not
            // recorded.
            lua_pushnumber(state, found->second ? *found->second : 0);
            return 1;
        }
    }
    host.m_accessedVariables.insert(name);
    lua_pushnumber(state, 0);
    return 1;
}

int EffectLuaHost::SetLocale(lua_State* state)
{
    lua_pushstring(state, std::setlocale(LC_ALL, nullptr));
    return 1;
}

int EffectLuaHost::Require(lua_State* state)
{
    EffectLuaHost& host = From(state);
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        const std::string argument = ArgumentText(state, i);
        for (const std::string& pattern : host.m_searchPatterns) {
            const std::string name = ExpandPattern(pattern, argument);
            // Names that differ in case only name the same script.
            std::string key = name;
            for (char& c : key)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // Recorded before loading, so each candidate is tried once per run even when nothing
            // is found: require("Common") tries "Common.lua", then "Common", which LoadScript
            // turns away for lacking the suffix.
            if (host.m_loadedScripts.insert(key).second)
                host.LoadScript(name);
        }
    }
    return 0;
}

// Scripts are found by their name compared literally (whatever its case), never as a pattern, and only
// ".lua" names: a block cannot reach any other kind of file.
void EffectLuaHost::LoadScript(const std::string& name)
{
    if (!m_requireStorage || !EndsWithLua(name))
        return;
    std::vector<std::string> names;
    m_requireStorage->FindFiles(".*", &names);
    for (const std::string& found : names) {
        // Every stored name that equals the asked one regardless of case is loaded in turn.
        if (strcasecmp(found.c_str(), name.c_str()) != 0)
            continue;
        Storage::IStorageFile* file = m_requireStorage->OpenFile(found.c_str());
        if (!file)
            continue;
        std::string text(file->GetSize(), '\0');
        file->Read(text.data(), static_cast<unsigned>(text.size()));
        m_requireStorage->CloseFile(file);
        const int top = lua_gettop(m_state);
        if (!m_sandbox->Load(text.c_str(), found) || !m_sandbox->Call(0, LUA_MULTRET, nullptr)) {
            // On failure the stack goes back to its height before the load, which drops the error
            // text; the log line does not carry it.
            lua_settop(m_state, top);
            LogPrintf(&g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", found.c_str(), 1);
        }
    }
}

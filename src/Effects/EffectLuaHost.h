// The Lua host that runs the blocks of effect texts. Every run opens a fresh sandbox (Utils/LuaSandbox.h)
// without load, loadstring, getfenv and setfenv, and with a reduced os (clock, time, date and a setlocale
// that changes nothing). The blocks of a run draw from one instruction and time budget of the sandbox and
// run under its memory limit, their output and what they log are capped, so a broken or hostile effect text
// cannot hang or exhaust the program.
//
// The blocks see four globals of their own: `print` (into the block's output), `PrintToLog`, `require`
// (scripts of the program's resources, once per run) and the table `Variable` (the caller's values;
// a name the caller lacks reads as 0 and is recorded). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Utils/LuaSandbox.h"

struct lua_State;
using lua_CFunction = int (*)(lua_State*);

namespace Storage {
class IStorage;
}

class EffectLuaHost {
public:
    using ValueMap = std::map<std::string, int32_t*>;
    using NameSet = std::set<std::string>;

    // Instructions the blocks of one run may take together, and bytes one block may print.
    static constexpr int kInstructionLimit = 20'000'000;
    static constexpr size_t kOutputLimit = 1 << 20;
    // The sandbox's limits with the instruction budget above.
    static LuaSandboxLimits DefaultLimits();

    // Opens the state with the functions PrintToLog, require and print, the search patterns "?.lua" and "?"
    // and the table "Variable"; every state of the host has the limits given.
    explicit EffectLuaHost(const LuaSandboxLimits& limits = DefaultLimits());
    ~EffectLuaHost();
    EffectLuaHost(const EffectLuaHost&) = delete;
    EffectLuaHost& operator=(const EffectLuaHost&) = delete;

    // Where `require` looks for scripts: the program's resources. Without one, `require` finds nothing.
    void SetRequireStorage(Storage::IStorage* storage) { m_requireStorage = storage; }
    // The name that log lines of `PrintToLog` start with.
    void SetEffectFileName(const std::string& name) { m_effectFileName = name; }

    // Runs `scripts` in order in one fresh state, all of them on one budget, so that a run holds the program
    // no longer than the time limit; returns what each printed (line ends made CR LF). The names read
    // through the variable table that `values` lacks are the accessed variables afterwards.
    std::vector<std::string> Run(const std::vector<std::string>& scripts, const ValueMap& values);

    // A fresh state: the old one closed, the variable table and every registered function set again.
    void Reset();
    // Lists the function and sets it as a global of the current state.
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // Sets every listed function as a global of the current state, in the order they were listed.
    void RegisterAll();
    // The global table through which blocks read values, made in the current state; none for an empty name.
    void SetVariableTableName(const std::string& name);
    // A pattern `require` tries in turn, each '?' standing for the name asked for.
    void AddSearchPattern(const std::string& pattern);
    // Forgets which scripts `require` ran, so that each runs again.
    void ClearLoadedScripts() { m_loadedScripts.clear(); }
    static std::string ExpandPattern(const std::string& pattern, const std::string& name);
    // The names read through the variable table that the current values lack, since the last run began.
    const NameSet& GetAccessedVariables() const { return m_accessedVariables; }
    // The values the variable table reads (not owned; null for none).
    void SetCurrentValues(const ValueMap* values) { m_values = values; }
    // The sandbox of the current state, with the budget of its last run.
    const LuaSandbox& GetSandbox() const { return *m_sandbox; }

private:
    void OpenState();
    void CloseState();
    void CreateVariableTable();
    void RunBlock(const std::string& script);
    static EffectLuaHost& From(lua_State* state);
    static int Print(lua_State* state);
    static int PrintToLog(lua_State* state);
    static int Require(lua_State* state);
    static int VariableIndex(lua_State* state);
    static int SetLocale(lua_State* state);
    void LoadScript(const std::string& name);

    LuaSandboxLimits m_limits;
    std::unique_ptr<LuaSandbox> m_sandbox;
    lua_State* m_state = nullptr;
    std::vector<std::pair<lua_CFunction, std::string>> m_functions;
    std::string m_variableTableName;
    std::vector<std::string> m_searchPatterns;
    Storage::IStorage* m_requireStorage = nullptr;
    std::string m_effectFileName;
    const ValueMap* m_values = nullptr;
    NameSet m_accessedVariables;
    NameSet m_loadedScripts;
    std::string m_output;
    int m_blockIndex = 0;
};

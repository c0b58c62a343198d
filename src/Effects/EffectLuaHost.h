// The Lua host that runs the blocks of effect texts. Every run opens a fresh sandbox (Utils/LuaSandbox.h)
// without load, loadstring, getfenv and setfenv, and with a reduced os (clock, time, date and a setlocale
// that changes nothing). A block runs under the sandbox's instruction, time and memory limits, its output
// and what it logs are capped, so a broken or hostile effect text cannot hang or exhaust the program.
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
#include <vector>

struct lua_State;
class LuaSandbox;

namespace Storage {
class IStorage;
}

class EffectLuaHost {
public:
    using ValueMap = std::map<std::string, int32_t*>;
    using NameSet = std::set<std::string>;

    // Instructions one block may run, and bytes it may print.
    static constexpr int kInstructionLimit = 20'000'000;
    static constexpr size_t kOutputLimit = 1 << 20;

    EffectLuaHost();
    ~EffectLuaHost();
    EffectLuaHost(const EffectLuaHost&) = delete;
    EffectLuaHost& operator=(const EffectLuaHost&) = delete;

    // Where `require` looks for scripts: the program's resources. Without one, `require` finds nothing.
    void SetRequireStorage(Storage::IStorage* storage) { m_requireStorage = storage; }
    // The name that log lines of `PrintToLog` start with.
    void SetEffectFileName(const std::string& name) { m_effectFileName = name; }

    // Runs `scripts` in order in one fresh state; returns what each printed (line ends made CR LF) and
    // fills `accessed` with the names read through `Variable` that `values` lacks.
    std::vector<std::string> Run(const std::vector<std::string>& scripts, const ValueMap& values, NameSet& accessed);

private:
    void OpenState();
    void CloseState();
    void RunBlock(const std::string& script);
    static EffectLuaHost& From(lua_State* state);
    static int Print(lua_State* state);
    static int PrintToLog(lua_State* state);
    static int Require(lua_State* state);
    static int VariableIndex(lua_State* state);
    static int SetLocale(lua_State* state);
    void LoadScript(const std::string& name);

    std::unique_ptr<LuaSandbox> m_sandbox;
    lua_State* m_state = nullptr;
    Storage::IStorage* m_requireStorage = nullptr;
    std::string m_effectFileName;
    const ValueMap* m_values = nullptr;
    NameSet* m_accessed = nullptr;
    NameSet m_loadedScripts;
    std::string m_output;
    int m_blockIndex = 0;
};

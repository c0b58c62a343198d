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

// A new state ready for scene scripts, its random generator seeded, its log allowance and its budget
// counted per frame of the program's timer and its globals marked as the host's; null when it cannot be
// created.
std::unique_ptr<LuaSandbox> InitLuaState(const LuaSandboxLimits& limits = {});

// Runs a script of the program's own resources (text only, never a file or a precompiled chunk); a
// missing script or a failure logs "LUA: <message>" and gives false.
bool RunLuaScript(lua_State* state, const std::string& resourceName);

// Runs the function "Init" of the global "Proxy" as the coroutine "Proxy_Coroutine", with the proxy as
// its argument; false, with "LUA: <message>" logged, when it cannot start or fails before its first yield.
bool StartProxyCoroutine(lua_State* state);

// Runs `body` in protected mode on `state` (the running thread, which may be a coroutine): a Lua error in
// it, a script's or the API's (running out of memory among them), ends it with false and the message. The
// stack is left as found.
bool CallProtected(lua_State* state, const std::function<void(lua_State*)>& body, std::string& error);
// The same from the host: also under the sandbox's limits, which start afresh unless a sandboxed call is
// running already or a frame is open, and with what is logged meanwhile capped as the scripts' own output.
bool CallSandboxed(lua_State* state, const std::function<void(lua_State*)>& body, std::string& error);

// What one of the host's entries into the scripts of a frame (the proxy's Render, its camera change and
// tuned values, the unit manager's update) holds while it runs: what is logged meanwhile counts with the
// scripts' output, and all the script work draws from one frame's budget. The entries made while the
// program's timer reads the same are one frame (InitLuaState gives the sandbox that clock), so they share
// that budget one after another, and the scripts together can never hold a frame much longer than the
// sandbox's time limit; once one entry spent it, the frame's later entries are not started.
class ScriptFrameEntry {
public:
    explicit ScriptFrameEntry(lua_State* state) : m_log(LuaSandbox::From(state)), m_budget(LuaSandbox::From(state)) {}

private:
    LuaSandbox::LogScope m_log;
    LuaSandbox::FrameBudget m_budget;
};

// Scene content names its objects and units itself, and they become globals of the same names: a name that
// is one of the host's own globals (the libraries, the bound classes, "Proxy") would replace it for every
// script. Such a value is kept in a table of the host's instead, where PushSceneGlobal finds it. Both run
// in protected mode (they may allocate) and neither runs script code.
void MarkHostGlobal(lua_State* state, const char* name);
// Stores the value on top (popped) as the scene global `name`.
void SetSceneGlobal(lua_State* state, const std::string& name);
void PushSceneGlobal(lua_State* state, const std::string& name);

// Stores coroutine.create(f), f being what `pushFunction` pushes, as the global `name`; after a failure
// the global holds the message instead, which is also returned. The stack is left as found.
bool CreateNamedCoroutine(lua_State* state, const std::function<void(lua_State*)>& pushFunction,
                          const std::string& name, std::string& error);

// Native memory that bindings keep for the scripts counts against the sandbox's memory cap, so that no
// script can grow the program's memory without bound through them. Each refusal logs "Error at function
// <function>: the script's memory limit is reached." Without a state (a native caller) everything is allowed.
//
// Memory kept until the sandbox goes (copies of scene objects, node collections):
bool ReserveScriptMemory(lua_State* state, size_t bytes, const char* function);
void ReleaseScriptMemory(lua_State* state, size_t bytes);
// Memory that a bound object keeps while it lives: the account gives it back when the object goes.
class ScriptMemory {
public:
    ScriptMemory() = default;
    ~ScriptMemory() { Release(m_held); }
    ScriptMemory(const ScriptMemory&) = delete;
    ScriptMemory& operator=(const ScriptMemory&) = delete;

    bool Reserve(lua_State* state, size_t bytes, const char* function);
    void Release(size_t bytes);
    // Grows or shrinks what is held to `bytes`; false, with nothing changed, when growing is refused.
    bool Resize(lua_State* state, size_t bytes, const char* function);
    size_t GetHeld() const { return m_held; }

private:
    LuaSandbox* m_sandbox = nullptr;
    size_t m_held = 0;
};
// The bytes a kept string or list entry is counted for: its text and the bookkeeping around it.
constexpr size_t kScriptEntryBytes = 64;
inline size_t ScriptEntryBytes(const std::string& text)
{
    return kScriptEntryBytes + text.size();
}

// Work a binding does for a script (a path search, a walk over the nodes of a net) counts against the
// running call's instruction budget: false once it is spent, and the binding stops. A native caller is
// never stopped.
bool ChargeScriptWork(lua_State* state, int64_t steps);

// A coroutine that died of an error can never run again, but its stack keeps alive whatever it held (all
// the memory a script had taken, say). The host's references to it, the registry's `reference` (unless
// LUA_NOREF) and the global `global` while it still holds it, move to a spent coroutine, whose resume fails
// as the dead one's would. Nothing happens for a coroutine that is alive or finished normally.
void ReleaseDeadCoroutine(lua_State* state, lua_State* thread, const std::string& global, int reference);

enum class ResumeOutcome { kResumed, kCallFailed, kCoroutineFailed };
// coroutine.resume of the global `name` with the values `pushArguments` pushes (it returns their count);
// the stack is left as found, and `error` receives the message of either failure.
ResumeOutcome ResumeNamedCoroutine(lua_State* state, const std::string& name,
                                   const std::function<int(lua_State*)>& pushArguments, std::string& error);

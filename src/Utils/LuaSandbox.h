// One sandboxed LuaJIT state, shared by every part of the program that runs Lua (the effects' blocks and
// the scene scripts). It opens only the libraries that cannot reach the machine: base (without dofile and
// loadfile; load and loadstring accept text chunks only), coroutine, table, string (without dump) and
// math; never io, os, package, debug, ffi or jit. The compiler is off so that the instruction hook runs on
// every path.
//
// Every call made through Call runs under limits: an instruction budget, a wall-clock deadline and a memory
// cap on the state's allocator. Once the budget or the deadline is spent every further instruction fails,
// so a script's own pcall cannot swallow the error and go on; the string library's pattern functions are
// replaced by ones that count their matching steps against the same budget, so a backtracking pattern ends
// too. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;
struct lua_Debug;

struct LuaSandboxLimits {
    int64_t instructions = 20'000'000;
    // A backstop for work the instruction budget does not see; the budget normally ends a call long before.
    std::chrono::milliseconds time{5000};
    size_t memoryBytes = size_t{64} << 20;
    // What one call may write to the log through AllowLogText.
    size_t logBytes = size_t{64} << 10;
};

class LuaSandbox {
public:
    explicit LuaSandbox(const LuaSandboxLimits& limits = {});
    ~LuaSandbox();
    LuaSandbox(const LuaSandbox&) = delete;
    LuaSandbox& operator=(const LuaSandbox&) = delete;

    // Null when the state could not be created.
    lua_State* GetState() const { return m_state; }
    // The sandbox a state of it belongs to.
    static LuaSandbox& From(lua_State* state);

    // Compiles a text chunk (never a precompiled one) and pushes it; on failure pushes the message instead.
    bool Load(const std::string& text, const std::string& chunkName);
    // Calls the function below `arguments` values in protected mode under the limits; the outermost call
    // starts the budget, the deadline and the log allowance afresh. On failure the stack holds neither the
    // function nor its arguments and `error` (when given) receives the message.
    bool Call(int arguments, int results, std::string* error);

    // Counts `bytes` of log text against the call's allowance; false once it is spent (the first refusal
    // logs one notice), so that a script cannot fill the disk.
    bool AllowLogText(size_t bytes);

    // Adds work done inside a native function to the instruction budget; false when the budget or the
    // deadline is spent, and every further instruction then fails.
    bool Charge(int64_t steps);
    // Why the budget of the running call ended, or null while it lasts.
    const char* GetExhaustedReason() const { return m_exhausted; }

    size_t GetMemoryUsed() const { return m_memoryUsed > 0 ? static_cast<size_t>(m_memoryUsed) : 0; }

private:
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* state, lua_Debug* debug);
    static int LoadString(lua_State* state);
    static int CallWithHandler(lua_State* state);
    void OpenLibraries();
    void StartBudget();
    void Exhaust(const char* reason);

    lua_State* m_state = nullptr;
    LuaSandboxLimits m_limits;
    void* (*m_baseAllocate)(void*, void*, size_t, size_t) = nullptr;
    void* m_baseAllocator = nullptr;
    int64_t m_memoryUsed = 0;
    int64_t m_instructions = 0;
    std::chrono::steady_clock::time_point m_deadline;
    const char* m_exhausted = nullptr;  // why the budget ended, or null
    size_t m_logWritten = 0;
    int m_callDepth = 0;
};

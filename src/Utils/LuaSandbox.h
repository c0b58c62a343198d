// One sandboxed LuaJIT state, shared by every part of the program that runs Lua (the effects' blocks and
// the scene scripts). It opens only the libraries that cannot reach the machine: base (without dofile and
// loadfile; load and loadstring accept text chunks only; print writes bounded lines), coroutine, table,
// string (without dump) and math; never io, os, package, debug, ffi or jit. The compiler is off so that
// the instruction hook runs on every path. The strings' methods are the library's as it was opened,
// whatever a script does to the global "string" (the strings' metatable is hidden).
//
// Every call made through Call or CallFunction runs under limits: an instruction budget, a time budget
// (the wall-clock time the calls run), a memory cap on the state's allocator (which also counts the native memory that bindings keep
// for the scripts) and a bound on how deep the call's native frames reach into the thread's stack. The
// two budgets are a frame's (see FrameBudget), or else the outermost call's. Once either is
// spent every further instruction fails, so a script's own pcall cannot swallow the error and go on; an
// error a script catches (pcall, xpcall, coroutine.resume, a failed load) counts as the work of many
// instructions, the string library's pattern functions count their matching steps against the same
// budget, and the other library functions whose work grows with their input are charged by what they
// handled, so neither a loop of caught errors nor a backtracking pattern nor a loop of sorts outlasts it. What scripts write to
// the log and to standard output, and whatever else is logged during a call (the bindings' messages), is
// capped per line and per period. A script that switches the collector off (stops it, or raises its pause)
// does so until its outermost call ends: the next call finds it running as before. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Utils/Log.h"

struct lua_State;
struct lua_Debug;
using lua_CFunction = int (*)(lua_State*);

struct LuaSandboxLimits {
    int64_t instructions = 20'000'000;
    // How long the calls of a frame (or one call outside a frame) may run together; a backstop for work the
    // instruction budget does not see, which normally ends a runaway script long before.
    std::chrono::milliseconds time{1000};
    size_t memoryBytes = size_t{64} << 20;
    // What one period (a call, or a frame once a frame clock is set) may write to the log and to standard
    // output.
    size_t logBytes = size_t{64} << 10;
    // The longest message or printed line of a script; a longer one is cut.
    size_t logLineBytes = 1024;
    // How far below the outermost call's frame native frames may reach. Functions that call back into Lua
    // (a coroutine resumed inside another, a replacement function of gsub) nest native frames that the
    // interpreter does not count, and the thread's stack would overflow.
    size_t nativeStackBytes = size_t{1} << 20;
};

class LuaSandbox {
public:
    explicit LuaSandbox(const LuaSandboxLimits& limits = {});
    ~LuaSandbox();
    LuaSandbox(const LuaSandbox&) = delete;
    LuaSandbox& operator=(const LuaSandbox&) = delete;

    // Null when the state could not be created.
    lua_State* GetState() const { return m_state; }
    // The sandbox a state of it (or a coroutine of that state) belongs to.
    static LuaSandbox& From(lua_State* state);

    // Compiles a text chunk (never a precompiled one) and pushes it; on failure pushes the message instead.
    bool Load(const std::string& text, const std::string& chunkName);
    // Calls the function below `arguments` values in protected mode under the limits; the outermost call
    // starts the stack bound afresh, and the budgets too unless a frame is open. On failure
    // the stack holds neither the function nor its arguments and `error` (when given) receives the message,
    // cut to a line's length; an outermost call within a frame whose budget is spent is not started at all.
    bool Call(int arguments, int results, std::string* error);
    // Runs `function` with `data` as its one argument (a light userdata) on `thread` (the state or the
    // running coroutine of it) as Call does, leaving the stack as found. Nothing is allocated before the
    // protection starts, so a state whose memory is spent fails the call instead of ending the program.
    bool CallFunction(lua_State* thread, lua_CFunction function, void* data, std::string* error);

    // Counts `bytes` of log text against the period's allowance; false once it is spent (the first refusal
    // logs one notice), so that a script cannot fill the disk.
    bool AllowLogText(size_t bytes);
    // With a clock, the log allowance lasts while the clock reads the same (a frame of the program's timer)
    // instead of for one outermost call, and so does a frame's budget (see FrameBudget).
    void SetFrameClock(std::function<double()> clock) { m_frameClock = std::move(clock); }

    // While it lives, what the calling thread logs is cut to a line's length and counted against the
    // allowance, whoever logs it; a refused message is dropped, the first with a notice in its place.
    class LogScope : private CLogFilter {
    public:
        explicit LogScope(LuaSandbox& sandbox);
        ~LogScope();
        LogScope(const LogScope&) = delete;
        LogScope& operator=(const LogScope&) = delete;

    private:
        bool Filter(std::string& message) override;

        LuaSandbox& m_sandbox;
        CLogFilter* m_previous;
    };

    // While one lives, every outermost call draws from one budget (the instructions and the time of the
    // limits) that started when it opened, so that all of a frame's entries into the scripts together end
    // within the limits; what the host does between the calls does not count. One opened while another
    // lives, or while a call runs, joins that budget; with a frame clock, so does one opened later while the
    // clock reads the same as when the frame's budget started, so that the entries of one frame of the
    // program share a budget whoever makes them, one after another. Once the budget is spent, a call of the
    // frame fails before it starts instead of being cut off at its first instruction, which spares the
    // coroutine it would resume.
    class FrameBudget {
    public:
        explicit FrameBudget(LuaSandbox& sandbox);
        ~FrameBudget();
        FrameBudget(const FrameBudget&) = delete;
        FrameBudget& operator=(const FrameBudget&) = delete;

    private:
        LuaSandbox& m_sandbox;
    };

    // What the current budget (of the open frame, or else of the last frame or outermost call) has counted.
    struct BudgetUsage {
        int64_t instructions = 0;
        std::chrono::steady_clock::duration time{};  // of the calls that ended
        int calls = 0;                               // outermost calls that ran on it
        int refusedCalls = 0;                        // outermost calls not started because it was spent
        const char* exhausted = nullptr;             // why it ended, or null while it lasts
    };
    const BudgetUsage& GetBudgetUsage() const { return *m_budget; }

    // Adds work done inside a native function to the instruction budget; false when either budget is
    // spent, and every further instruction then fails. Outside a call nothing is counted.
    bool Charge(int64_t steps);
    // Why the current budget ended, or null while it lasts.
    const char* GetExhaustedReason() const { return m_budget->exhausted; }

    // Native memory that bindings keep for the scripts, counted against the memory cap; false, with nothing
    // counted, when it would pass the cap.
    bool ReserveMemory(size_t bytes);
    void ReleaseMemory(size_t bytes);
    size_t GetMemoryUsed() const { return m_memoryUsed > 0 ? static_cast<size_t>(m_memoryUsed) : 0; }

private:
    enum class LogAllowance { kAllowed, kFirstRefusal, kRefused };
    // The frame clock's reading that something of a frame was last counted from.
    struct SFrameMark {
        bool taken = false;
        double clock = 0;
        // Whether `now` is another frame than the one marked (or none was); marks it then.
        bool MovedOn(double now);
    };

    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static void CountHook(lua_State* state, lua_Debug* debug);
    struct ChargedText {
        LuaSandbox* sandbox;
        const char* next;
        size_t left;
    };
    static const char* ReadChargedPiece(lua_State* state, void* data, size_t* size);
    static int LoadString(lua_State* state);
    static int CallWithHandler(lua_State* state);
    static int ChargeCaughtError(lua_State* state);
    static int Print(lua_State* state);
    static int CollectGarbage(lua_State* state);
    void OpenLibraries();
    void CountCaughtErrors();
    bool Enter();
    bool Refuse(lua_State* thread, int pushed, std::string* error);
    void RecoverMemory();
    bool Leave(lua_State* thread, int status, std::string* error);
    void StartCallBudget();
    void OpenFrameBudget();
    void RestoreCollector();
    void StartLogPeriodIfDue();
    int HookStepForMemory() const;
    void SetHookStep(int step);
    void Exhaust(const char* reason);
    void WatchNativeStack(lua_State* state);
    LogAllowance CountLogText(size_t bytes);
    std::string CapNotice() const;
    void LogCapNotice();
    std::string CutToLine(std::string text) const;

    lua_State* m_state = nullptr;
    LuaSandboxLimits m_limits;
    void* (*m_baseAllocate)(void*, void*, size_t, size_t) = nullptr;
    void* m_baseAllocator = nullptr;
    int64_t m_memoryUsed = 0;
    int64_t m_nativeReserved = 0;
    bool m_allocationRefused = false;
    int m_collectReference = -2;                        // the registry's no-reference value until made
    BudgetUsage m_callBudget;                           // of the last outermost call outside a frame
    BudgetUsage m_frameBudget;                          // of the last frame
    BudgetUsage* m_budget = &m_callBudget;              // the one calls draw from
    std::chrono::steady_clock::time_point m_callStart;  // of the outermost call
    int m_frames = 0;                                   // frame budgets open
    int m_collectorPause = 0;  // as the state was made, and as every outermost call leaves it at most
    int m_hookStep = 0;
    const char* m_stackBase = nullptr;
    size_t m_logWritten = 0;
    std::function<double()> m_frameClock;
    SFrameMark m_logFrame;     // the frame the log allowance is of
    SFrameMark m_budgetFrame;  // the frame the frame's budget is of
    int m_callDepth = 0;
    int m_logScopes = 0;
};

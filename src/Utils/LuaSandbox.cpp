#include "Utils/LuaSandbox.h"

#include <lua.hpp>
#include <luajit.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Utils/Log.h"
#include "Utils/LuaCharges.h"
#include "Utils/LuaPatterns.h"

namespace {

// Instructions between two visits of the hook while the budget lasts and the scripts hold little memory.
constexpr int kHookStep = 1000;
// Some instructions take time that grows with the strings or tables they touch (joining or comparing
// strings, reading a number from a string, a full collection): past this much memory held by the scripts
// the hook visits more often, in proportion, so that the clock is read before a few of them add up.
constexpr int64_t kQuietMemoryBytes = int64_t{256} << 10;
// What a caught error counts for: unwinding it takes as long as some hundreds of instructions do.
constexpr int64_t kCaughtErrorCost = 1000;
// A script's own load compiles its text in pieces of this size, each charged as this many instructions a
// byte (measured: some tens of nanoseconds a byte).
constexpr size_t kLoadPieceBytes = size_t{64} << 10;
constexpr int64_t kInstructionsPerLoadedByte = 16;
const char* const kInstructionLimit = "instruction limit reached";
const char* const kTimeLimit = "time limit reached";
const char* const kStackLimit = "native stack limit reached";
const char* const kCutMark = " [...]";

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

// Strings share one metatable, whose __index is the string library: a script that changed either would
// change the string methods of every later script. The methods come from a copy of the library that no
// script can reach, and the metatable itself is hidden (getmetatable gives false).
void ProtectStringMethods(lua_State* state)
{
    lua_pushliteral(state, "");
    lua_getmetatable(state, -1);
    lua_newtable(state);
    lua_getglobal(state, LUA_STRLIBNAME);
    for (lua_pushnil(state); lua_next(state, -2) != 0;) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, -5);
    }
    lua_pop(state, 1);
    lua_setfield(state, -2, "__index");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 2);
}

// pcall and coroutine.resume as the library's own (so that a script may still yield across them), each
// charging the error it caught: the chunk takes both and the charging function, and returns the two.
const char* const kCountedCatches = R"(
local pcall, resume, charge = ...
local function counted(ok, ...)
    if not ok then charge() end
    return ok, ...
end
return function(...) return counted(pcall(...)) end, function(...) return counted(resume(...)) end
)";

// The text of the error value on top, without converting it in place (which would allocate).
std::string ErrorText(lua_State* state)
{
    if (lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        return std::string(text, length);
    }
    if (lua_type(state, -1) == LUA_TNUMBER) {
        char text[32];
        snprintf(text, sizeof(text), "%.14g", lua_tonumber(state, -1));
        return text;
    }
    return "(error object is not a string)";
}

// The position of the running native frame; the stack grows downwards.
const char* NativeFrame()
{
    return static_cast<const char*>(__builtin_frame_address(0));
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
    OpenLibraries();
    // Made now, while memory is plentiful: after a script has taken all of it, the collection that makes
    // room again must not need any.
    lua_pushcfunction(m_state, CollectGarbage);
    m_collectReference = luaL_ref(m_state, LUA_REGISTRYINDEX);
    // Setting the pause is the only way to read it.
    m_collectorPause = lua_gc(m_state, LUA_GCSETPAUSE, 0);
    lua_gc(m_state, LUA_GCSETPAUSE, m_collectorPause);
}

LuaSandbox::~LuaSandbox()
{
    if (m_state)
        lua_close(m_state);
}

LuaSandbox& LuaSandbox::From(lua_State* state)
{
    void* sandbox = nullptr;
    lua_getallocf(state, &sandbox);
    return *static_cast<LuaSandbox*>(sandbox);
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
        {"load", LoadString}, {"loadstring", LoadString}, {"xpcall", CallWithHandler}, {"print", Print}};
    for (const auto& [name, function] : replaced) {
        lua_pushcfunction(m_state, function);
        lua_setglobal(m_state, name);
    }
    CountCaughtErrors();
    // A dumped function loads only as a precompiled chunk, which nothing here accepts.
    RemoveField(m_state, LUA_STRLIBNAME, "dump");
    lua_getglobal(m_state, LUA_STRLIBNAME);
    OpenBoundedPatterns(m_state);
    lua_pop(m_state, 1);
    OpenChargedLibraries(m_state);
    ProtectStringMethods(m_state);
}

void LuaSandbox::CountCaughtErrors()
{
    luaL_loadbufferx(m_state, kCountedCatches, strlen(kCountedCatches), "=sandbox", "t");
    lua_getglobal(m_state, "pcall");
    lua_getglobal(m_state, LUA_COLIBNAME);
    lua_getfield(m_state, -1, "resume");
    lua_remove(m_state, -2);
    lua_pushcfunction(m_state, ChargeCaughtError);
    lua_call(m_state, 3, 2);
    lua_getglobal(m_state, LUA_COLIBNAME);
    lua_insert(m_state, -2);
    lua_setfield(m_state, -2, "resume");
    lua_pop(m_state, 1);
    lua_setglobal(m_state, "pcall");
}

int LuaSandbox::ChargeCaughtError(lua_State* state)
{
    From(state).Charge(kCaughtErrorCost);
    return 0;
}

void* LuaSandbox::Allocate(void* self, void* block, size_t oldSize, size_t newSize)
{
    auto& sandbox = *static_cast<LuaSandbox*>(self);
    const int64_t held = block ? static_cast<int64_t>(oldSize) : 0;
    const int64_t grown = static_cast<int64_t>(newSize) - held;
    if (newSize != 0 && grown > 0 &&
        sandbox.m_memoryUsed + grown > static_cast<int64_t>(sandbox.m_limits.memoryBytes)) {
        sandbox.m_allocationRefused = true;
        return nullptr;
    }
    void* result = sandbox.m_baseAllocate(sandbox.m_baseAllocator, block, oldSize, newSize);
    if (newSize == 0 || result)
        sandbox.m_memoryUsed += newSize == 0 ? -held : grown;
    return result;
}

bool LuaSandbox::ReserveMemory(size_t bytes)
{
    if (m_memoryUsed + static_cast<int64_t>(bytes) > static_cast<int64_t>(m_limits.memoryBytes)) {
        m_allocationRefused = true;
        return false;
    }
    m_memoryUsed += static_cast<int64_t>(bytes);
    m_nativeReserved += static_cast<int64_t>(bytes);
    return true;
}

void LuaSandbox::ReleaseMemory(size_t bytes)
{
    const int64_t released = std::min(static_cast<int64_t>(bytes), m_nativeReserved);
    m_memoryUsed -= released;
    m_nativeReserved -= released;
}

bool LuaSandbox::Load(const std::string& text, const std::string& chunkName)
{
    if (m_callDepth == 0)
        RecoverMemory();
    return luaL_loadbufferx(m_state, text.data(), text.size(), chunkName.c_str(), "t") == 0;
}

// What a call logs counts against the allowance whoever logs it: the script's own output, and the
// bindings' messages about what the script asked of them.
bool LuaSandbox::Call(int arguments, int results, std::string* error)
{
    const LogScope logScope(*this);
    if (!Enter())
        return Refuse(m_state, arguments + 1, error);
    return Leave(m_state, lua_pcall(m_state, arguments, results, 0), error);
}

bool LuaSandbox::CallFunction(lua_State* thread, lua_CFunction function, void* data, std::string* error)
{
    const LogScope logScope(*this);
    if (!Enter())
        return Refuse(thread, 0, error);
    return Leave(thread, lua_cpcall(thread, function, data), error);
}

// The outermost call starts the limits, or within a frame goes on with the frame's budget: false, with
// nothing started, when that is spent.
bool LuaSandbox::Enter()
{
    if (m_callDepth > 0) {
        ++m_callDepth;
        return true;
    }
    if (m_frames == 0)
        StartCallBudget();
    else if (!m_budget->exhausted && m_budget->time >= m_limits.time)
        m_budget->exhausted = kTimeLimit;
    if (m_budget->exhausted) {
        ++m_budget->refusedCalls;
        return false;
    }
    ++m_callDepth;
    ++m_budget->calls;
    m_callStart = std::chrono::steady_clock::now();
    RecoverMemory();
    m_stackBase = NativeFrame();
    SetHookStep(HookStepForMemory());
    if (m_logScopes == 0)
        StartLogPeriodIfDue();
    return true;
}

bool LuaSandbox::Refuse(lua_State* thread, int pushed, std::string* error)
{
    lua_pop(thread, pushed);
    if (error)
        *error = m_budget->exhausted;
    return false;
}

// After a script ran out of memory, what it left behind is collected (in protected mode) before the next
// one loads or runs, so that it does not fail for the first one. The collector is not started otherwise:
// it would cost every call a full collection.
void LuaSandbox::RecoverMemory()
{
    if (!m_allocationRefused)
        return;
    m_allocationRefused = false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_collectReference);
    if (lua_pcall(m_state, 0, 0, 0) != 0)
        lua_pop(m_state, 1);
}

bool LuaSandbox::Leave(lua_State* thread, int status, std::string* error)
{
    if (--m_callDepth == 0) {
        lua_sethook(m_state, nullptr, 0, 0);
        m_budget->time += std::chrono::steady_clock::now() - m_callStart;
        RestoreCollector();
    }
    if (status == 0)
        return true;
    if (error)
        *error = CutToLine(ErrorText(thread));
    lua_pop(thread, 1);
    return false;
}

int LuaSandbox::CollectGarbage(lua_State* state)
{
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

// A script that stopped the collector, or raised its pause (the growth of memory it waits for before the
// next cycle: raised far enough, that cycle never comes before the memory cap), would leave every later
// script to fill the state up to the cap and fail there. A lowered pause or another step multiplier only
// changes how much work the collector does, and stays as the script set it. The pause is read by setting it,
// and the state counts it unsigned.
void LuaSandbox::RestoreCollector()
{
    const int pause = lua_gc(m_state, LUA_GCSETPAUSE, m_collectorPause);
    const bool raised = static_cast<unsigned>(pause) > static_cast<unsigned>(m_collectorPause);
    if (!raised)
        lua_gc(m_state, LUA_GCSETPAUSE, pause);
    if (raised || !lua_gc(m_state, LUA_GCISRUNNING, 0))
        lua_gc(m_state, LUA_GCRESTART, 0);
}

void LuaSandbox::StartCallBudget()
{
    m_callBudget = {};
    m_budget = &m_callBudget;
}

// The frame's budget goes on while the frame clock reads the same; a call outside the frame in between has
// a budget of its own and leaves it alone.
void LuaSandbox::OpenFrameBudget()
{
    if (!m_frameClock || m_budgetFrame.MovedOn(m_frameClock()))
        m_frameBudget = {};
    m_budget = &m_frameBudget;
}

LuaSandbox::FrameBudget::FrameBudget(LuaSandbox& sandbox) : m_sandbox(sandbox)
{
    if (m_sandbox.m_frames++ == 0 && m_sandbox.m_callDepth == 0)
        m_sandbox.OpenFrameBudget();
}

LuaSandbox::FrameBudget::~FrameBudget()
{
    --m_sandbox.m_frames;
}

void LuaSandbox::SetHookStep(int step)
{
    m_hookStep = step;
    lua_sethook(m_state, CountHook, LUA_MASKCOUNT, step);
}

int LuaSandbox::HookStepForMemory() const
{
    const int64_t held = m_memoryUsed - m_nativeReserved;
    if (held <= kQuietMemoryBytes)
        return kHookStep;
    return static_cast<int>(std::max<int64_t>(kHookStep * kQuietMemoryBytes / held, 1));
}

bool LuaSandbox::Charge(int64_t steps)
{
    if (m_callDepth == 0)
        return true;
    m_budget->instructions += steps;
    if (m_budget->exhausted)
        return false;
    if (m_budget->instructions >= m_limits.instructions)
        Exhaust(kInstructionLimit);
    else if (m_budget->time + (std::chrono::steady_clock::now() - m_callStart) >= m_limits.time)
        Exhaust(kTimeLimit);
    return !m_budget->exhausted;
}

// From here on the hook runs before every instruction and fails it, whoever catches the error.
void LuaSandbox::Exhaust(const char* reason)
{
    m_budget->exhausted = reason;
    SetHookStep(1);
}

void LuaSandbox::CountHook(lua_State* state, lua_Debug*)
{
    LuaSandbox& sandbox = From(state);
    if (!sandbox.m_budget->exhausted)
        sandbox.Charge(sandbox.m_hookStep);
    if (sandbox.m_budget->exhausted)
        luaL_error(state, "%s", sandbox.m_budget->exhausted);
    sandbox.WatchNativeStack(state);
}

// Deep down the hook runs before every instruction, so that no nesting of native frames can step far past
// the bound between two of its visits; the error unwinds those frames, and the call may go on.
void LuaSandbox::WatchNativeStack(lua_State* state)
{
    const auto depth = static_cast<size_t>(std::max<ptrdiff_t>(m_stackBase - NativeFrame(), 0));
    if (depth > m_limits.nativeStackBytes)
        luaL_error(state, "%s", kStackLimit);
    const int step = depth > m_limits.nativeStackBytes / 4 ? 1 : HookStepForMemory();
    if (step != m_hookStep)
        SetHookStep(step);
}

std::string LuaSandbox::CutToLine(std::string text) const
{
    if (text.size() <= m_limits.logLineBytes)
        return text;
    const bool lineEnd = text.back() == '\n';
    text.resize(m_limits.logLineBytes);
    text += kCutMark;
    if (lineEnd)
        text += '\n';
    return text;
}

void LuaSandbox::StartLogPeriodIfDue()
{
    if (m_frameClock && !m_logFrame.MovedOn(m_frameClock()))
        return;
    m_logWritten = 0;
}

bool LuaSandbox::SFrameMark::MovedOn(double now)
{
    if (taken && now == clock)
        return false;
    taken = true;
    clock = now;
    return true;
}

LuaSandbox::LogAllowance LuaSandbox::CountLogText(size_t bytes)
{
    const bool first = m_logWritten <= m_limits.logBytes;
    m_logWritten += bytes;
    if (m_logWritten <= m_limits.logBytes)
        return LogAllowance::kAllowed;
    return first ? LogAllowance::kFirstRefusal : LogAllowance::kRefused;
}

std::string LuaSandbox::CapNotice() const
{
    return "Lua: log output of the script capped at " + std::to_string(m_limits.logBytes) + " bytes\n";
}

// The notice itself passes any filter of the thread.
void LuaSandbox::LogCapNotice()
{
    CLogFilter* filter = SetThreadLogFilter(nullptr);
    LogPrintf(&g_Log, "%s", CapNotice().c_str());
    SetThreadLogFilter(filter);
}

bool LuaSandbox::AllowLogText(size_t bytes)
{
    const LogAllowance allowance = CountLogText(bytes);
    if (allowance == LogAllowance::kFirstRefusal)
        LogCapNotice();
    return allowance == LogAllowance::kAllowed;
}

LuaSandbox::LogScope::LogScope(LuaSandbox& sandbox) : m_sandbox(sandbox), m_previous(SetThreadLogFilter(this))
{
    if (m_sandbox.m_logScopes++ == 0 && m_sandbox.m_callDepth == 0)
        m_sandbox.StartLogPeriodIfDue();
}

LuaSandbox::LogScope::~LogScope()
{
    --m_sandbox.m_logScopes;
    SetThreadLogFilter(m_previous);
}

bool LuaSandbox::LogScope::Filter(std::string& message)
{
    message = m_sandbox.CutToLine(std::move(message));
    switch (m_sandbox.CountLogText(message.size())) {
    case LogAllowance::kAllowed:
        return true;
    case LogAllowance::kFirstRefusal:
        message = m_sandbox.CapNotice();
        return true;
    case LogAllowance::kRefused:
        break;
    }
    return false;
}

// print as the base library's: each value through tostring, tabs between, to standard output; the line is
// cut to a line's length and counts against the log allowance.
int LuaSandbox::Print(lua_State* state)
{
    LuaSandbox& sandbox = From(state);
    const int count = lua_gettop(state);
    std::string line;
    for (int i = 1; i <= count && line.size() <= sandbox.m_limits.logLineBytes; ++i) {
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        if (!text)
            return luaL_error(state, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        if (i > 1)
            line += '\t';
        line.append(text, std::min(length, sandbox.m_limits.logLineBytes + 1));
        lua_pop(state, 1);
    }
    line = sandbox.CutToLine(std::move(line)) + '\n';
    if (sandbox.AllowLogText(line.size())) {
        fwrite(line.data(), 1, line.size(), stdout);
        fflush(stdout);
    }
    return 0;
}

// xpcall whose handler runs after the failed call has unwound. LuaJIT runs a handler at the point of the
// error, and when the error comes from the hook that is inside the hook, where no hook runs: the handler
// could then loop for ever. The error caught, and one of the handler's, count against the budget.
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
    LuaSandbox& sandbox = From(state);
    sandbox.Charge(kCaughtErrorCost);
    lua_pushvalue(state, 2);
    lua_insert(state, -2);
    if (lua_pcall(state, 1, 1, 0) != 0)
        sandbox.Charge(kCaughtErrorCost);
    lua_pushboolean(state, 0);
    lua_insert(state, -2);
    return 2;
}

// The compiler takes a script's text piece by piece, each charged before it is read: compiling is some
// tens of instructions' work per byte, and one long text would otherwise hold the frame in a single call.
// Once the budget is spent the text ends early, and the script fails at its next instruction.
const char* LuaSandbox::ReadChargedPiece(lua_State*, void* data, size_t* size)
{
    auto& text = *static_cast<ChargedText*>(data);
    *size = std::min(text.left, kLoadPieceBytes);
    if (*size == 0 || !text.sandbox->Charge(static_cast<int64_t>(*size) * kInstructionsPerLoadedByte)) {
        *size = 0;
        return nullptr;
    }
    const char* piece = text.next;
    text.next += *size;
    text.left -= *size;
    return piece;
}

int LuaSandbox::LoadString(lua_State* state)
{
    PushChunkText(state);
    ChargedText text{&From(state), nullptr, 0};
    text.next = lua_tolstring(state, -1, &text.left);
    const char* name = luaL_optstring(state, 2, text.next);
    if (lua_loadx(state, ReadChargedPiece, &text, name, "t") == 0)
        return 1;
    From(state).Charge(kCaughtErrorCost);
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

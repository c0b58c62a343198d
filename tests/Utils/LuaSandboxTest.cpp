#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "Support/LogWatch.h"
#include "Support/LuaRun.h"
#include "Utils/LuaSandbox.h"

using TestSupport::LogWatch;
using TestSupport::RunLua;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(LuaSandbox, OpensOnlyLibrariesThatCannotReachTheMachine)
{
    LuaSandbox sandbox;
    struct Case {
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        {"return os, io, package, debug, jit, ffi, require, module", "nil,nil,nil,nil,nil,nil,nil,nil"},
        {"return dofile, loadfile, string.dump, newproxy", "nil,nil,nil,nil"},
        {"return xpcall(function(a, b) return a + b end, print, 1, 2)", "true,3"},
        {"return xpcall(function() error('x', 0) end, function(m) return m .. '!' end)", "false,x!"},
        {"return (pcall(require, 'ffi'))", "false"},
        {"return type(coroutine.create), type(table.concat), type(math.floor), type(string.rep)",
         "function,function,function,function"},
        {"return loadstring('return 1 + 1')()", "2"},
        {"return load('return 3')()", "3"},
        {"local parts = {'return ', '4'} return load(function() return table.remove(parts, 1) end)()", "4"},
        {"local f, message = loadstring('\\27LJ\\2 binary') return f, message ~= nil", "nil,true"},
        {"local f, message = load(string.char(27) .. 'Lua') return f, message ~= nil", "nil,true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunLua(sandbox, c.script), c.result) << c.script;
}

TEST(LuaSandbox, RefusesPrecompiledChunksFromTheHost)
{
    LuaSandbox sandbox;
    EXPECT_TRUE(Contains(RunLua(sandbox, std::string("\x1bLJ\x02", 4)), "wrong mode"));
}

// Each case would run for ever or take all memory without the limits; each must end with its error, and
// the same sandbox then runs the next script.
TEST(LuaSandbox, LimitsEndRunawayScriptsAndTheStateGoesOn)
{
    LuaSandboxLimits limits;
    limits.instructions = 5'000'000;
    limits.memoryBytes = size_t{16} << 20;
    limits.time = std::chrono::minutes(1);
    LuaSandbox sandbox(limits);
    struct Case {
        const char* name;
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"endless loop", "while true do end", "instruction limit reached"},
        {"limit caught by pcall", "while true do pcall(function() while true do end end) end",
         "instruction limit reached"},
        {"limit caught by xpcall's handler",
         "while true do xpcall(function() while true do end end, function() while true do end end) end",
         "instruction limit reached"},
        {"backtracking find", "return string.find(string.rep('a', 50000), '.-.-.-.-b')", "instruction limit reached"},
        {"backtracking match", "return ('a'):rep(50000):match('a*a*a*a*b')", "instruction limit reached"},
        {"backtracking gsub", "return string.gsub(string.rep('a', 50000), '(a-)(a-)(a-)b', '')",
         "instruction limit reached"},
        {"backtracking gmatch", "for x in string.rep('a', 50000):gmatch('a*a*a*b') do end",
         "instruction limit reached"},
        {"memory bomb", "local s, t = string.rep('x', 100000), {} while true do t[#t + 1] = s .. #t end",
         "not enough memory"},
        {"one huge string", "return #string.rep('x', 1e9)", "not enough memory"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Contains(RunLua(sandbox, c.script), c.error)) << c.name;
        EXPECT_LE(sandbox.GetMemoryUsed(), limits.memoryBytes) << c.name;
        EXPECT_EQ(RunLua(sandbox, "collectgarbage() return 1 + 1"), "2") << "after " << c.name;
    }
}

TEST(LuaSandbox, DeadlineEndsACallWhoseBudgetWouldLast)
{
    LuaSandboxLimits limits;
    limits.instructions = int64_t{1} << 40;
    limits.time = std::chrono::milliseconds(50);
    LuaSandbox sandbox(limits);
    EXPECT_TRUE(Contains(RunLua(sandbox, "while true do pcall(error) end"), "time limit reached"));
    EXPECT_EQ(RunLua(sandbox, "return 'next'"), "next");
}

// Unwinding an error takes as long as hundreds of instructions: a loop of errors that the script catches
// itself ends by the instruction budget after as many errors as the budget has room for at that price,
// however fast the machine runs it (at a few instructions a round it would go round some hundred times
// more often), and pcall and resume still pass every value through and let a coroutine yield across them.
TEST(LuaSandbox, CaughtErrorsCountAgainstTheBudget)
{
    LuaSandboxLimits limits;
    limits.instructions = 2'000'000;
    limits.time = std::chrono::minutes(1);
    LuaSandbox sandbox(limits);
    // Hundreds of instructions an error, at the least.
    const int64_t mostErrors = limits.instructions / 500;
    const std::pair<const char*, int> loops[] = {
        {"pcall(error)", 1},
        {"pcall(nil)", 1},
        {"xpcall(error, error)", 2},  // the handler fails too
        {"coroutine.resume(coroutine.create(error))", 1},
        {"loadstring('(')", 1},
    };
    for (const auto& [caught, errorsARound] : loops) {
        const std::string loop = std::string("Rounds = 0 while true do ") + caught + " Rounds = Rounds + 1 end";
        EXPECT_TRUE(Contains(RunLua(sandbox, loop), "instruction limit reached")) << caught;
        EXPECT_GE(sandbox.GetBudgetUsage().instructions, limits.instructions) << caught;
        const int64_t errors = std::stoll(RunLua(sandbox, "return Rounds")) * errorsARound;
        EXPECT_LE(errors, mostErrors) << caught;
        EXPECT_GE(errors, mostErrors / 8) << caught;
    }
    const char* const kept[][2] = {
        {"return pcall(function() return 1, nil, 3 end)", "true,1,nil,3"},
        {"return pcall(error, 'x', 0)", "false,x"},
        {"return coroutine.resume(coroutine.create(function(a) return a + 1, nil end), 1)", "true,2,nil"},
        {"return coroutine.wrap(function() return pcall(coroutine.yield, 5) end)()", "5"},
        {"local co = coroutine.create(function() coroutine.yield(1) end) coroutine.resume(co) "
         "coroutine.resume(co) return coroutine.resume(co)",
         "false,cannot resume dead coroutine"},
    };
    for (const auto& [script, result] : kept)
        EXPECT_EQ(RunLua(sandbox, script), result) << script;
}

// Within a frame every call draws from the frame's budget, instructions and time alike: once a call spent
// it, the frame's later calls are not started at all, and the next frame starts a new one.
TEST(LuaSandbox, AFrameSharesOneBudgetAcrossItsCalls)
{
    LuaSandboxLimits limits;
    limits.instructions = 1'000'000;
    limits.time = std::chrono::minutes(1);
    LuaSandbox sandbox(limits);
    const char* const work = "local n = 0 for i = 1, 150000 do n = n + i end return 'done'";
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(RunLua(sandbox, work), "done") << "outside a frame, call " << call;
    {
        const LuaSandbox::FrameBudget frame(sandbox);
        EXPECT_EQ(RunLua(sandbox, work), "done");
        EXPECT_GE(sandbox.GetBudgetUsage().instructions, 300'000);
        EXPECT_TRUE(Contains(RunLua(sandbox, work + std::string(" .. (function() while true do end end)()")),
                             "instruction limit reached"));
        // A frame opened inside joins the open one.
        const LuaSandbox::FrameBudget inner(sandbox);
        EXPECT_EQ(RunLua(sandbox, "Ran = true"), "error: instruction limit reached");
        const LuaSandbox::BudgetUsage& usage = sandbox.GetBudgetUsage();
        EXPECT_STREQ(usage.exhausted, "instruction limit reached");
        EXPECT_EQ(usage.calls, 2);
        EXPECT_EQ(usage.refusedCalls, 1);
    }
    {
        const LuaSandbox::FrameBudget frame(sandbox);
        EXPECT_EQ(RunLua(sandbox, "return Ran"), "nil");
        EXPECT_EQ(sandbox.GetBudgetUsage().refusedCalls, 0);
    }

    // The time is what the calls take, not what the host does between them.
    limits.instructions = int64_t{1} << 40;
    limits.time = std::chrono::milliseconds(200);
    LuaSandbox timed(limits);
    const auto start = std::chrono::steady_clock::now();
    {
        const LuaSandbox::FrameBudget frame(timed);
        std::this_thread::sleep_for(limits.time + std::chrono::milliseconds(50));
        EXPECT_EQ(RunLua(timed, "return 'ran'"), "ran");
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(RunLua(timed, "while true do pcall(error) end"), "error: time limit reached") << call;
        const LuaSandbox::BudgetUsage& usage = timed.GetBudgetUsage();
        EXPECT_GE(usage.time, limits.time);
        EXPECT_EQ(usage.calls, 2);
        EXPECT_EQ(usage.refusedCalls, 2);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(RunLua(timed, "return 'next'"), "next");
}

// With a frame clock, a frame is one reading of it: budgets opened one after another while it reads the
// same are one budget, instructions and time alike, so a frame's entries together run within the limits
// whoever opens them; a call outside the frame in between has a budget of its own; a new reading starts a
// new budget.
TEST(LuaSandbox, BudgetsOpenedWhileTheFrameClockReadsTheSameAreOne)
{
    LuaSandboxLimits limits;
    limits.instructions = 1'000'000;
    limits.time = std::chrono::minutes(1);
    double clock = 1;
    const auto RunInFrame = [](LuaSandbox& sandbox, const std::string& script) {
        const LuaSandbox::FrameBudget frame(sandbox);
        return RunLua(sandbox, script);
    };
    LuaSandbox sandbox(limits);
    sandbox.SetFrameClock([&] { return clock; });
    const char* const work = "local n = 0 for i = 1, 150000 do n = n + i end return 'done'";
    EXPECT_EQ(RunInFrame(sandbox, work), "done");
    EXPECT_EQ(RunLua(sandbox, work), "done");
    EXPECT_EQ(sandbox.GetBudgetUsage().calls, 1);
    EXPECT_EQ(RunInFrame(sandbox, work), "done");
    EXPECT_EQ(sandbox.GetBudgetUsage().calls, 2);
    EXPECT_GE(sandbox.GetBudgetUsage().instructions, 300'000);
    EXPECT_TRUE(Contains(RunInFrame(sandbox, "while true do end"), "instruction limit reached"));
    EXPECT_EQ(RunInFrame(sandbox, "Ran = true"), "error: instruction limit reached");
    EXPECT_EQ(sandbox.GetBudgetUsage().calls, 3);
    EXPECT_EQ(sandbox.GetBudgetUsage().refusedCalls, 1);
    clock = 2;
    EXPECT_EQ(RunInFrame(sandbox, "return Ran"), "nil");
    EXPECT_EQ(sandbox.GetBudgetUsage().calls, 1);

    // The first entry spends the frame's time; the others are not started.
    limits.instructions = int64_t{1} << 40;
    limits.time = std::chrono::milliseconds(200);
    LuaSandbox timed(limits);
    timed.SetFrameClock([&] { return clock; });
    for (int entry = 0; entry < 3; ++entry)
        EXPECT_EQ(RunInFrame(timed, "while true do end"), "error: time limit reached") << entry;
    EXPECT_EQ(timed.GetBudgetUsage().calls, 1);
    EXPECT_EQ(timed.GetBudgetUsage().refusedCalls, 2);
    clock = 3;
    EXPECT_EQ(RunInFrame(timed, "return 'next frame'"), "next frame");
}

// A script may stop the collector or raise its pause for its own work, but the next script finds it
// running as before, and that script's garbage is collected (stopped, the loop below leaves some 18 MB).
TEST(LuaSandbox, NoScriptSwitchesTheCollectorOffForTheNextOne)
{
    const char* const switches[] = {
        "collectgarbage('stop')",
        "collectgarbage('setpause', 100000) collectgarbage()",
        "collectgarbage('setpause', -1) collectgarbage()",
        "coroutine.wrap(function() collectgarbage('stop') coroutine.yield() end)()",
    };
    for (const char* off : switches) {
        LuaSandbox sandbox;
        EXPECT_EQ(RunLua(sandbox, off), "") << off;
        EXPECT_EQ(RunLua(sandbox, "return collectgarbage('isrunning')"), "true") << off;
        const size_t before = sandbox.GetMemoryUsed();
        EXPECT_EQ(RunLua(sandbox, "for i = 1, 200000 do local t = {i, i, i} end return 'done'"), "done") << off;
        EXPECT_LT(sandbox.GetMemoryUsed(), before + (size_t{4} << 20)) << off;
    }
    // Within its own call the script keeps what it chose.
    LuaSandbox sandbox;
    EXPECT_EQ(RunLua(sandbox, "collectgarbage('stop') return collectgarbage('isrunning')"), "false");
}

TEST(LuaSandbox, LogAllowanceIsCountedPerCall)
{
    LuaSandboxLimits limits;
    limits.logBytes = 100;
    LuaSandbox sandbox(limits);
    const LogWatch log;
    lua_State* state = sandbox.GetState();
    lua_pushcfunction(state, [](lua_State* state) {
        lua_pushboolean(state, LuaSandbox::From(state).AllowLogText(40));
        return 1;
    });
    lua_setglobal(state, "Allow");
    EXPECT_EQ(RunLua(sandbox, "return Allow(), Allow(), Allow(), Allow()"), "true,true,false,false");
    EXPECT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(RunLua(sandbox, "return Allow()"), "true");
}

TEST(LuaSandbox, PatternFunctionsKeepTheStandardLanguage)
{
    LuaSandbox sandbox;
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"string.find('hello world', 'o w')", "5,7"},
        {"string.find('a.b', '.', 1, true)", "2,2"},
        {"string.find('abc', 'b', -1)", "nil"},
        {"string.find('abc', '', 10)", "4,3"},
        {"string.find('key = value', '(%w+)%s*=%s*(%w+)')", "1,11,key,value"},
        {"string.match('  trim  ', '^%s*(.-)%s*$')", "trim"},
        {"string.match('2024-01-05', '(%d+)-(%d+)-(%d+)')", "2024,01,05"},
        {"string.match('hello', '()ll()')", "3,5"},
        {"string.match('[[x]]', '%b[]')", "[[x]]"},
        {"string.match('THE (quick) fox', '%f[%a]%a+', 5)", "quick"},
        {"string.match('abcabc', '(abc)%1')", "abc"},
        {"string.match('x = 10', '[%a_][%w_]*')", "x"},
        {"string.match('a]b', '[]]')", "]"},
        {"string.match('a-b', '[a%-]+')", "a-"},
        {"string.match('hello', '[^aeiou]+')", "h"},
        {"string.match('color colour', 'colou?r', 2)", "colour"},
        {"string.match('aaa', 'a-$')", "aaa"},
        {"string.match('x$', 'x$')", "nil"},
        {"string.match('x$', 'x%$')", "x$"},
        {"string.gsub('hello world', 'o', '0')", "hell0 w0rld,2"},
        {"string.gsub('hello world', '(%w+)', '<%1>')", "<hello> <world>,2"},
        {"string.gsub('abc', '', '-')", "-a-b-c-,4"},
        {"string.gsub('abc', '%w', '%0%0', 2)", "aabbc,2"},
        {"string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})", "Ann is 7,2"},
        {"string.gsub('1 2 3', '%d', function(d) return d * 2 end)", "2 4 6,3"},
        {"string.gsub('keep', 'e', function() return nil end)", "keep,2"},
        {"string.gsub('^^x', '^%^', '')", "^x,1"},
        {"(pcall(string.gsub, 'x', 'x', true))", "false"},
        {"(function() local r = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do r[#r + 1] = k .. v end "
         "return table.concat(r, ';') end)()",
         "a1;b2"},
        {"(function() local n = 0 for _ in ('abc'):gmatch('') do n = n + 1 end return n end)()", "4"},
        {"select(2, pcall(string.find, 'a', '%'))", "malformed pattern (ends with '%')"},
        {"select(2, pcall(string.find, 'a', '[a'))", "malformed pattern (missing ']')"},
        {"select(2, pcall(string.find, 'a', '(a'))", "unfinished capture"},
        {"select(2, pcall(string.match, 'a', 'a)'))", "invalid pattern capture"},
        {"select(2, pcall(string.find, 'a', '%1'))", "invalid capture index"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunLua(sandbox, std::string("return ") + c.expression), c.result) << c.expression;
}

namespace {

// Calls `function` of the string table with (subject, pattern) in a state and returns its results as text.
std::string CallPatternFunction(lua_State* state, const char* function, const std::string& subject,
                                const std::string& pattern)
{
    const int top = lua_gettop(state);
    lua_getglobal(state, "Compare");
    lua_pushstring(state, function);
    lua_pushlstring(state, subject.data(), subject.size());
    lua_pushlstring(state, pattern.data(), pattern.size());
    if (lua_pcall(state, 3, 1, 0) != 0) {
        lua_settop(state, top);
        return "error";
    }
    std::string result = lua_tostring(state, -1);
    lua_settop(state, top);
    return result;
}

const char* const kCompare = R"(
function Compare(name, s, p)
  local out = {}
  if name == 'gmatch' then
    local n = 0
    for a, b in s:gmatch(p) do
      n = n + 1
      if n > 20 then break end
      out[#out + 1] = tostring(a) .. '/' .. tostring(b)
    end
  elseif name == 'gsub' then
    local r, n = s:gsub(p, '<%0>')
    out = {r, n}
  else
    local results = {string[name](s, p)}
    for i = 1, 6 do out[i] = tostring(results[i]) end
  end
  return table.concat(out, ',')
end)";

}  // namespace

// The library's own functions are the reference: random patterns over random subjects give the same
// results (or both fail).
TEST(LuaSandbox, PatternFunctionsAgreeWithTheLibrarysOwn)
{
    LuaSandbox sandbox;
    lua_State* bounded = sandbox.GetState();
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    for (lua_State* state : {bounded, reference})
        ASSERT_EQ(luaL_dostring(state, kCompare), 0);

    std::mt19937 random(11);
    const char* const items[] = {"a", "b", ".", "%a", "%d", "%s", "[ab]", "[^a]", "[a-c1]", "%%", "()"};
    const char* const quantifiers[] = {"", "", "*", "+", "-", "?"};
    const char* const functions[] = {"find", "match", "gmatch", "gsub"};
    for (int round = 0; round < 3000; ++round) {
        std::string pattern = random() % 4 == 0 ? "^" : "";
        const int count = 1 + int(random() % 4);
        const int open = random() % 3 == 0 ? int(random() % count) : -1;
        for (int i = 0; i < count; ++i) {
            if (i == open)
                pattern += "(";
            pattern += items[random() % std::size(items)];
            pattern += quantifiers[random() % std::size(quantifiers)];
        }
        if (open >= 0)
            pattern += ")";
        if (random() % 5 == 0)
            pattern += "$";
        std::string subject;
        for (size_t i = random() % 10; i > 0; --i)
            subject += "ab1 %c"[random() % 6];
        const char* function = functions[round % 4];
        EXPECT_EQ(CallPatternFunction(bounded, function, subject, pattern),
                  CallPatternFunction(reference, function, subject, pattern))
            << function << "('" << subject << "', '" << pattern << "')";
    }
    lua_close(reference);
}

// Byte code made by LuaJIT itself, which would run if it were loaded: the sandbox refuses it however it
// comes, from the host or from a script's load and loadstring, as a string or from a reader function.
TEST(LuaSandbox, RefusesRealByteCodeEverywhere)
{
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    ASSERT_EQ(luaL_dostring(plain, "Bytes = string.dump(function() Ran = true return 'ran' end)"), 0);
    lua_getglobal(plain, "Bytes");
    size_t length = 0;
    const char* bytes = lua_tolstring(plain, -1, &length);
    const std::string code(bytes, length);
    ASSERT_EQ(luaL_loadbuffer(plain, code.data(), code.size(), "code"), 0);
    ASSERT_EQ(lua_pcall(plain, 0, 1, 0), 0);
    ASSERT_STREQ(lua_tostring(plain, -1), "ran");
    lua_close(plain);

    LuaSandbox sandbox;
    lua_State* state = sandbox.GetState();
    ASSERT_FALSE(sandbox.Load(code, "code"));
    EXPECT_TRUE(Contains(lua_tostring(state, -1), "wrong mode")) << lua_tostring(state, -1);
    lua_pop(state, 1);
    EXPECT_TRUE(Contains(RunLua(sandbox, code), "wrong mode"));

    lua_pushlstring(state, code.data(), code.size());
    lua_setglobal(state, "Bytes");
    const char* const loads[] = {
        "return load(Bytes)",
        "return loadstring(Bytes)",
        "return loadstring(Bytes, 'name')",
        "local sent = false return load(function() if sent then return nil end sent = true return Bytes end)",
        "local i = 0 return load(function() i = i + 1 return Bytes:sub(i, i) end)",
    };
    for (const char* script : loads) {
        EXPECT_EQ(RunLua(sandbox, std::string("local f, message = (function() ") + script +
                                      " end)() return type(f), message:match('wrong mode') ~= nil"),
                  "nil,true")
            << script;
    }
    EXPECT_EQ(RunLua(sandbox, "return Ran"), "nil");
}

// Native frames that call back into Lua nest without the interpreter counting them; past the bound they
// end in an error, and the call's own pcall may go on.
TEST(LuaSandbox, NativeNestingEndsAtTheStackBound)
{
    LuaSandboxLimits limits;
    limits.memoryBytes = size_t{256} << 20;
    LuaSandbox sandbox(limits);
    const char* const scripts[] = {
        "local function f() return string.gsub('a', 'a', f) end return f()",
        "local function f() return coroutine.wrap(f)() end return f()",
        "local function f() local co = coroutine.create(f) return select(2, coroutine.resume(co)) end "
        "error(f())",
        "local function f() return load(function() f() end) end return f()",
    };
    for (const char* script : scripts) {
        const std::string result = RunLua(sandbox, script);
        EXPECT_TRUE(Contains(result, "native stack limit reached") || Contains(result, "stack overflow"))
            << script << ": " << result.substr(0, 200);
        EXPECT_EQ(RunLua(sandbox, "return pcall(error, 'caught')"), "false,caught") << script;
    }
    EXPECT_EQ(RunLua(sandbox, "local ok, message = pcall(function() local function f() return "
                              "string.gsub('a', 'a', f) end return f() end) return ok, message:match('native stack')"),
              "false,native stack");
}

TEST(LuaSandbox, PrintWritesBoundedLinesWithinTheAllowance)
{
    LuaSandboxLimits limits;
    limits.logBytes = 1000;
    limits.logLineBytes = 100;
    LuaSandbox sandbox(limits);
    testing::internal::CaptureStdout();
    RunLua(sandbox, "print('a', 1, nil, true)");
    RunLua(sandbox, "print(string.rep('x', 1e6))");
    RunLua(sandbox, "for i = 1, 1000 do print(i) end");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.substr(0, 13), "a\t1\tnil\ttrue\n");
    EXPECT_EQ(printed.substr(13, 108), std::string(100, 'x') + " [...]\n" + "1");
    EXPECT_LE(printed.size(), 13 + 107 + 1000u);
    EXPECT_TRUE(Contains(printed, "\n100\n"));
    EXPECT_FALSE(Contains(printed, "\n1000\n"));
}

// A log scope counts whatever the thread logs against the allowance and cuts long lines; with a frame
// clock the allowance lasts for a frame, whatever the number of calls.
TEST(LuaSandbox, LogScopeCapsWhatTheThreadLogsPerFrame)
{
    LuaSandboxLimits limits;
    limits.logBytes = 300;
    limits.logLineBytes = 50;
    LuaSandbox sandbox(limits);
    double frame = 1;
    sandbox.SetFrameClock([&] { return frame; });
    const LogWatch log;
    for (int call = 0; call < 3; ++call) {
        const LuaSandbox::LogScope scope(sandbox);
        for (int i = 0; i < 4; ++i)
            LogPrintf(&g_Log, "line %d of call %d %s\n", i, call, std::string(100, 'y').c_str());
    }
    std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "line 0 of call 0 " + std::string(33, 'y') + " [...]");
    EXPECT_EQ(messages[5], "Lua: log output of the script capped at 300 bytes");

    frame = 2;
    const LogWatch next;
    {
        const LuaSandbox::LogScope scope(sandbox);
        LogPrintf(&g_Log, "a new frame\n");
    }
    LogPrintf(&g_Log, "outside any scope %s\n", std::string(100, 'z').c_str());
    messages = next.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "a new frame");
    EXPECT_EQ(messages[1].size(), 118u);
}

TEST(LuaSandbox, ReservedNativeMemoryCountsAgainstTheCap)
{
    LuaSandboxLimits limits;
    limits.memoryBytes = size_t{8} << 20;
    LuaSandbox sandbox(limits);
    const size_t free = limits.memoryBytes - sandbox.GetMemoryUsed();
    EXPECT_FALSE(sandbox.ReserveMemory(free + 1));
    ASSERT_TRUE(sandbox.ReserveMemory(free - 1000));
    EXPECT_TRUE(Contains(RunLua(sandbox, "return #string.rep('x', 10000)"), "not enough memory"));
    sandbox.ReleaseMemory(free - 1000);
    EXPECT_EQ(RunLua(sandbox, "return #string.rep('x', 10000)"), "10000");
}

// Whatever is logged during a call counts against the allowance, a binding's messages about what the script
// asked of it too, however the host makes the call.
TEST(LuaSandbox, EveryCallCapsWhatItsBindingsLog)
{
    LuaSandboxLimits limits;
    limits.logBytes = 1000;
    LuaSandbox sandbox(limits);
    lua_State* state = sandbox.GetState();
    lua_pushcfunction(state, [](lua_State*) {
        LogPrintf(&g_Log, "a binding's message about what the script asked %s\n", std::string(50, 'm').c_str());
        return 0;
    });
    lua_setglobal(state, "Complain");
    const LogWatch log;
    EXPECT_EQ(RunLua(sandbox, "for i = 1, 10000 do Complain() end return 'done'"), "done");
    EXPECT_LE(log.Text().size(), 2 * limits.logBytes);
    EXPECT_TRUE(Contains(log.Text(), "Lua: log output of the script capped at 1000 bytes"));

    const LogWatch next;
    lua_getglobal(state, "Complain");
    ASSERT_TRUE(sandbox.CallFunction(
        state,
        [](lua_State* state) {
            for (int i = 0; i < 10000; ++i) {
                lua_getglobal(state, "Complain");
                lua_call(state, 0, 0);
            }
            return 0;
        },
        nullptr, nullptr));
    lua_pop(state, 1);
    EXPECT_LE(next.Text().size(), 2 * limits.logBytes);
    EXPECT_GT(next.Text().size(), 0u);
}

// Strings share one metatable: what one script does to the string library or to that table changes no
// later script's string methods.
TEST(LuaSandbox, OneScriptCannotChangeTheStringMethodsOfAnother)
{
    LuaSandbox sandbox;
    EXPECT_EQ(RunLua(sandbox, "string.upper = function() return 'changed' end string.novel = string.rep "
                              "return getmetatable('abc'), (pcall(function() getmetatable('').__index = {} end))"),
              "false,false");
    EXPECT_EQ(RunLua(sandbox, "return ('abc'):upper(), ('ab'):rep(2), ('x').novel == nil"), "ABC,abab,true");
    EXPECT_EQ(RunLua(sandbox, "return string.upper('abc'), ('%d-%s'):format(7, 'x'), ('a1b2'):gsub('%d', '')"),
              "changed,7-x,ab,2");
    // The methods' pattern functions are the bounded ones.
    LuaSandboxLimits limits;
    limits.instructions = 1'000'000;
    LuaSandbox bounded(limits);
    EXPECT_TRUE(Contains(RunLua(bounded, "return (string.rep('a', 40)):find(string.rep('a*', 40) .. 'b')"),
                         "instruction limit reached"));
}

// One call of these runs in C as a single instruction, however large its input (a long set in a pattern,
// a long text to compile); in a loop they end by the instruction budget, charged by what each call
// handled, long before the time limit, and the frame's later calls are refused.
TEST(LuaSandbox, NativeWorkCountsAgainstTheFrameBudget)
{
    LuaSandboxLimits limits;
    limits.time = std::chrono::minutes(1);
    LuaSandbox sandbox(limits);
    const char* const loops[] = {
        "local t = {} for i = 1, 200000 do t[i] = (i * 7919) % 200003 end while true do table.sort(t) end",
        "local t = {} for i = 1, 200000 do t[i] = -i end while true do table.sort(t, function(a, b) return a < b end) "
        "end",
        "local s = string.rep('a', 1e7) while true do local u = s:upper() end",
        "local s = string.rep('A', 1e7) while true do local u = s:lower():reverse() end",
        "local s = string.rep('a', 1e7) while true do local u = s:sub(2) end",
        "while true do local u = ('ab'):rep(5e6, ',') end",
        "local s = string.rep('a', 1e7) while true do local u = ('%s.'):format(s) end",
        "local s = string.rep('a', 1e7) while true do local i = s:find('ab', 1, true) end",
        "local s = string.rep('a', 1e7) while true do local i = s:find('ab') end",
        "local s = string.rep('a', 1e7) while true do local u = s:gsub('b', 'c', 1) end",
        "local t = {} for i = 1, 1e5 do t[i] = 'word' end while true do local s = table.concat(t, ',') end",
        "local s = string.rep('a', 30000) while true do local i = s:find(string.rep('a*', 30) .. 'b') end",
        "local s, p = string.rep('a', 1e6), '[' .. string.rep('b', 1e7) .. ']' while true do local i = s:find(p) end",
        "local s = 'return ' .. string.rep('1+', 2e6) .. '1' while true do local f = loadstring(s) end",
    };
    for (const char* loop : loops) {
        const LuaSandbox::FrameBudget frame(sandbox);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Contains(RunLua(sandbox, loop), "instruction limit reached")) << loop;
        EXPECT_EQ(RunLua(sandbox, "return 'next'"), "error: instruction limit reached") << loop;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << loop;
        const LuaSandbox::BudgetUsage& usage = sandbox.GetBudgetUsage();
        EXPECT_STREQ(usage.exhausted, "instruction limit reached") << loop;
        EXPECT_EQ(usage.calls, 1) << loop;
        EXPECT_EQ(usage.refusedCalls, 1) << loop;
    }
}

// The wrapped functions give what the library's own give, errors and all.
TEST(LuaSandbox, ChargedFunctionsKeepTheirResultsAndErrors)
{
    LuaSandbox sandbox;
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    const char* const calls[] = {
        "('aBc'):upper() .. string.lower('aBc') .. string.reverse(123)",
        "('ab'):rep(3, '-') .. string.rep('x', 0) .. string.rep('x', -1) .. ('ab'):rep(2)",
        "('hello'):sub(2, -2) .. ('hello'):sub(-3) .. string.sub('hello', 10) .. ('hello'):sub('2', 3.0)",
        "('hello'):sub(0) .. ('hello'):sub(-100, 100) .. ('hello'):sub(3, 2) .. ('ab'):rep(2.7) .. ('x'):rep('2')",
        "string.format('%5.2f|%d|%s|%q|%x', 3.14159, 42, 'ab', 'a\\n', 255)",
        "table.concat({1, 'b', 3}, ', ') .. table.concat({'a', 'b', 'c'}, '', 2, 3) .. table.concat({})",
        "(function() local t = {5, 3, 9, 1, 7, 3} table.sort(t) return table.concat(t, ' ') end)()",
        "(function() local t = {'b', 'c', 'a'} table.sort(t, function(a, b) return a > b end) "
        "return table.concat(t) end)()",
        "select(2, pcall(function() local u = string.upper(nil) return u end))",
        "select(2, pcall(function() local u = ('x'):rep() return u end))",
        "select(2, pcall(function() local u = ('x'):sub({}) return u end))",
        "select(2, pcall(function() local u = string.format('%d', 'x') return u end))",
        "select(2, pcall(function() local u = table.concat({{}}) return u end))",
        "select(2, pcall(function() local t = {1, 'a'} table.sort(t) return t end))",
        "select(2, pcall(function() local t = {3, 2, 1} table.sort(t, 5) return t end))",
        "select(2, pcall(function() local t = table.sort() return t end))",
    };
    for (const char* call : calls) {
        const std::string script = std::string("return ") + call;
        ASSERT_EQ(luaL_loadbuffer(reference, script.data(), script.size(), "test"), 0) << call;
        ASSERT_EQ(lua_pcall(reference, 0, 1, 0), 0) << call;
        EXPECT_EQ(RunLua(sandbox, script), lua_tostring(reference, -1)) << call;
        lua_settop(reference, 0);
    }
    lua_close(reference);
}

// Some single instructions take time that grows with the values they touch; while the scripts hold large
// ones the hook reads the clock often enough that a loop of such instructions still ends near the deadline.
TEST(LuaSandbox, InstructionsOnLargeValuesMeetTheDeadline)
{
    LuaSandboxLimits limits;
    limits.instructions = int64_t{1} << 40;
    limits.time = std::chrono::milliseconds(100);
    limits.memoryBytes = size_t{192} << 20;
    LuaSandbox sandbox(limits);
    // Made by the host, outside the budgets.
    const size_t length = 30'000'000;
    const std::pair<const char*, std::string> values[] = {{"Spaces", std::string(length, ' ') + "1"},
                                                          {"Long", std::string(length, 'a')},
                                                          {"Other", std::string(length - 1, 'a') + "b"}};
    for (const auto& [name, value] : values) {
        lua_pushlstring(sandbox.GetState(), value.data(), value.size());
        lua_setglobal(sandbox.GetState(), name);
    }
    const char* const loops[] = {
        "while true do local x = tonumber(Spaces) end",
        "while true do local x = Long < Other end",
        "while true do local x = Long .. 'b' end",
    };
    for (const char* loop : loops) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Contains(RunLua(sandbox, loop), "time limit reached")) << loop;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << loop;
    }
}

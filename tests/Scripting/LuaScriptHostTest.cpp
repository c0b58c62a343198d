/*
 * Tests the script host on a class bound the way scene wrappers are bound. TestObject is
 * registered under the lua_Object name with two methods, and its constructor and destructor keep a
 * live count, so tests can see when Lua deletes objects. Other tests cover the argument and global
 * readers, the stack height check, and starting the Proxy's Init coroutine. The rest check that
 * library functions reaching the system are refused and that runaway scripts are stopped. Each
 * test gets its own sandboxed state from InitLuaState, with the time limit raised.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <regex>
#include <string>

#include "Scripting/LuaArguments.h"
#include "Scripting/LuaBinding.h"
#include "Scripting/LuaScriptHost.h"
#include "Support/LogWatch.h"
#include "Support/LuaRun.h"

using TestSupport::LogWatch;
using TestSupport::RunLua;

namespace {

// A bound class as the scene wrappers are bound, counting its live objects.
class TestObject {
public:
    // Name used for the Lua global, the class table and the text tostring gives.
    static constexpr const char* kLuaClassName = "lua_Object";
    // Method table ended by a null entry, read when LuaBinding registers the class.
    static const LuaMethodEntry<TestObject> kLuaMethods[];
    // Called when a script constructs lua_Object(), by call or by :new(). The object is deleted
    // when its Lua value is collected or the state is closed.
    static TestObject* CreateForLua(lua_State*) { return new TestObject; }
    // Shared by every test in the program, so tests compare against its value at their start
    // rather than against zero.
    static inline int s_live = 0;

    TestObject() { ++s_live; }
    ~TestObject() { --s_live; }

    // Methods take the state and return the number of results they pushed.
    int GetName(lua_State* state)
    {
        lua_pushstring(state, "object");
        return 1;
    }

    // Add(a, b): the last argument comes off the stack first.
    int Add(lua_State* state)
    {
        // Worked case Add(2, 3): the call enters with self, 2 and 3 (height 3). Reading b and then
        // a pops two values, and pushing 5 gives height 2, which is entry - 1, as LuaStackCheck is
        // told.
        const int entry = lua_gettop(state);
        float b = 0;
        float a = 0;
        // A failed read returns no result. Numeric strings are accepted, so '2.5' reads as 2.5.
        if (!GetLuaNumber(state, b) || !GetLuaNumber(state, a))
            return 0;
        lua_pushnumber(state, a + b);
        LuaStackCheck("lua_Object::Add", entry - 1, lua_gettop(state));
        return 1;
    }
};

const LuaMethodEntry<TestObject> TestObject::kLuaMethods[] = {
    {"GetName", &TestObject::GetName}, {"Add", &TestObject::Add}, {nullptr, nullptr}};

class ScriptHost : public ::testing::Test {
protected:
    // The sandbox is made when the fixture is built. SetUp stops the test if that failed, then
    // binds TestObject into the state.
    void SetUp() override
    {
        ASSERT_TRUE(sandbox);
        LuaBinding<TestObject>::Register(state);
    }

    std::string Run(const std::string& script) { return RunLua(*sandbox, script); }

    // The limits as they are, but for the clock: filling the memory cap takes the interpreter about as long
    // as a frame's time limit, and a memory bomb is to meet the cap.
    static LuaSandboxLimits Limits()
    {
        LuaSandboxLimits limits;
        limits.time = std::chrono::minutes(1);
        return limits;
    }

    // Members initialize in declaration order, so state is read from sandbox after it exists and
    // is null if creation failed.
    std::unique_ptr<LuaSandbox> sandbox = InitLuaState(Limits());
    lua_State* state = sandbox ? sandbox->GetState() : nullptr;
};

}  // namespace

// tostring gives the class name and the address in hex. The cases show that the class table is
// each object's metatable and that method calls work. A script may set its own fields on an
// object, and fields are per object. A field named like a method still yields the method. Calling
// a method with '.' and no self fails with 'lua_Object expected'.
TEST_F(ScriptHost, BoundObjectsShowTheirClassAndKeepTheirOwnFields)
{
    EXPECT_TRUE(std::regex_match(Run("return tostring(lua_Object())"), std::regex(R"(lua_Object \(0x[0-9a-f]+\))")));
    struct Case {
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        {"return getmetatable(lua_Object()) == lua_Object", "true"},
        {"return getmetatable(lua_Object:new()) == lua_Object", "true"},
        {"local o = lua_Object() return o:GetName(), o:Add(2, 3)", "object,5"},
        {"local o = lua_Object() local f = function() end o.Render = f return o.Render == f", "true"},
        {"local o = lua_Object() o.GetName = 1 return type(o.GetName), o:GetName()", "function,object"},
        {"local a, b = lua_Object(), lua_Object() a.x = 1 return a.x, b.x", "1,nil"},
        {"return lua_Object():Add('2.5', 1)", "3.5"},
        {"return select(2, pcall(function() return lua_Object().GetName() end)):match('lua_Object expected') ~= nil",
         "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.result) << c.script;
}

// An object lives while Lua holds it. The local is deleted after two collections, but the Kept
// global only when the sandbox is reset and the state closed.
TEST_F(ScriptHost, CollectionAndClosingDeleteTheObjects)
{
    const int before = TestObject::s_live;
    EXPECT_EQ(Run("Kept = lua_Object() local dropped = lua_Object() return 1"), "1");
    EXPECT_EQ(TestObject::s_live, before + 2);
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(TestObject::s_live, before + 1);
    sandbox.reset();
    EXPECT_EQ(TestObject::s_live, before);
}

// A successful read removes its value: after the number 5 is read as the text "5" and the string
// "2.5" as 2.5, the stack is empty again.
TEST_F(ScriptHost, ArgumentReadersTakeOnlyTheirKind)
{
    std::string text;
    lua_pushnumber(state, 5);
    EXPECT_TRUE(GetLuaString(state, -1, text));
    EXPECT_EQ(text, "5");
    lua_pushstring(state, "2.5");
    float number = 0;
    EXPECT_TRUE(GetLuaNumber(state, number));
    EXPECT_EQ(number, 2.5f);
    EXPECT_EQ(lua_gettop(state), 0);

    bool flag = false;
    // nil and 0 are both refused as booleans and stay on the stack. The unary + turns each lambda
    // into a plain function pointer, so the list has one element type.
    for (auto push : {+[](lua_State* s) { lua_pushnil(s); }, +[](lua_State* s) { lua_pushnumber(s, 0); }}) {
        push(state);
        EXPECT_FALSE(GetLuaBoolean(state, flag));
        EXPECT_EQ(lua_gettop(state), 1);
        lua_settop(state, 0);
    }
    lua_pushboolean(state, 1);
    EXPECT_TRUE(GetLuaBoolean(state, flag));
    EXPECT_TRUE(flag);

    // Failed number reads log the Lua type found, "no value" for an empty stack. The failed string
    // read logs nothing, since only two messages are expected.
    const LogWatch log;
    EXPECT_FALSE(GetLuaNumber(state, number));
    lua_newtable(state);
    EXPECT_FALSE(GetLuaString(state, -1, text));
    EXPECT_FALSE(GetLuaNumber(state, number));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"GetLuaNumber: wrong value type no value, expected number",
                                                        "GetLuaNumber: wrong value type table, expected number"}));
    EXPECT_EQ(lua_gettop(state), 1);
}

// Global readers fetch by name and leave the stack height as it was. The string '3' reads as the
// number 3, but a non-numeric string is refused as a number, and a missing global is refused as a
// boolean.
TEST_F(ScriptHost, GlobalReadersLeaveTheStackAsFound)
{
    Run("Name = 'tree' Count = '3' Flag = false");
    std::string text;
    double number = 0;
    bool flag = true;
    EXPECT_TRUE(GetGlobalString(state, "Name", text));
    EXPECT_TRUE(GetGlobalNumber(state, "Count", number));
    EXPECT_TRUE(GetGlobalBoolean(state, "Flag", flag));
    EXPECT_EQ(text + "," + std::to_string(number) + "," + (flag ? "true" : "false"), "tree,3.000000,false");
    EXPECT_FALSE(GetGlobalNumber(state, "Name", number));
    EXPECT_FALSE(GetGlobalBoolean(state, "Missing", flag));
    EXPECT_EQ(lua_gettop(state), 0);
}

// Equal heights log nothing. A difference logs two lines: the function name, then the expected and
// the current height.
TEST(LuaStackCheck, LogsOnlyADifference)
{
    const LogWatch log;
    LuaStackCheck("lua_Object::RotateX", 2, 2);
    LuaStackCheck("lua_Object::RotateX", 1, 3);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Error: Stack size error at function \"lua_Object::RotateX\".",
                                                        "       Correct stack size: 1, current size: 3."}));
}

// Proxy:Init runs in a coroutine kept in Proxy_Coroutine, and the call returns true once it
// yields. The code after the yield has not run, and the stack is empty.
TEST_F(ScriptHost, StartProxyCoroutineRunsInitUntilItYields)
{
    Run("Proxy = lua_Object() function Proxy:Init() Started = self:GetName() coroutine.yield() Resumed = true end");
    EXPECT_TRUE(StartProxyCoroutine(state));
    EXPECT_EQ(Run("return Started, Resumed, type(Proxy_Coroutine)"), "object,nil,thread");
    EXPECT_EQ(lua_gettop(state), 0);
}

// Each failure returns false and logs exactly one line starting with "LUA: " that holds the Lua
// error. The cases are an error in Init, a Proxy with no Init, an endless loop stopped by the
// instruction limit, and a nil Proxy.
TEST_F(ScriptHost, StartProxyCoroutineLogsWhatStopsIt)
{
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"Proxy = lua_Object() function Proxy:Init() error('broken init') end", "broken init"},
        {"Proxy = lua_Object()", "bad argument #1"},
        {"Proxy = lua_Object() function Proxy:Init() while true do end end", "instruction limit reached"},
        {"Proxy = nil", "attempt to index"},
    };
    for (const Case& c : cases) {
        Run(c.script);
        const LogWatch log;
        EXPECT_FALSE(StartProxyCoroutine(state)) << c.script;
        const std::vector<std::string> messages = log.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.script;
        EXPECT_EQ(messages[0].rfind("LUA: ", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        EXPECT_EQ(lua_gettop(state), 0);
    }
}

// Each script calls a library function that would reach processes, files, native code, the debug
// library or loading of dumped functions. Every one must end in an error, which RunLua reports as
// text starting with "error: ".
TEST_F(ScriptHost, ScriptsCannotReachTheMachine)
{
    const char* const scripts[] = {
        "os.execute('true')",
        "io.open('/etc/passwd')",
        "require 'ffi'",
        "assert(load(string.dump(function() end)))",
        "assert(loadstring('\\27LJ\\2'))",
        "debug.getinfo(1)",
        "loadfile('/etc/passwd')",
        "dofile('/etc/passwd')",
    };
    for (const char* script : scripts)
        EXPECT_EQ(Run(script).rfind("error: ", 0), 0u) << script;
}

// Each bad script fails and is logged with its cause: the instruction limit, the memory cap, a
// syntax error with file and line, or a missing file. Running Next.lua after each case shows the
// state still works, and NextRan reaching 4 matches one run per case.
TEST_F(ScriptHost, RunawayScriptsEndWithALoggedErrorAndTheNextOneRuns)
{
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"Endless.lua", "instruction limit reached"},
        {"MemoryBomb.lua", "not enough memory"},
        {"Broken.lua", "Broken.lua:1:"},
        {"Missing.lua", "can't find script Missing.lua"},
    };
    for (const Case& c : cases) {
        const LogWatch log;
        EXPECT_FALSE(RunLuaScript(state, c.name));
        EXPECT_NE(log.PlainText().find("LUA: "), std::string::npos) << c.name;
        EXPECT_NE(log.PlainText().find(c.message), std::string::npos) << log.PlainText();
        EXPECT_TRUE(RunLuaScript(state, "Next.lua")) << "after " << c.name;
    }
    EXPECT_EQ(Run("return NextRan"), "4");
    EXPECT_EQ(lua_gettop(state), 0);
}

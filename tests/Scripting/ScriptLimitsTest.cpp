// Scene scripts come with scene content: whatever one does, through whichever entry the host runs it, it
// ends with a logged error at worst, the program goes on and the next script runs.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <string>

#include "LuaSceneFixture.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Support/LogWatch.h"
#include "Utils/Timer.h"

using TestSupport::LogWatch;

namespace {

enum class Entry { kTopLevel, kRender, kUnit };

const char* EntryName(Entry entry)
{
    switch (entry) {
    case Entry::kTopLevel:
        return "top level";
    case Entry::kRender:
        return "Proxy:Render";
    case Entry::kUnit:
        return "a unit's AI";
    }
    return "";
}

// Whether the text holds one of the parts separated by "|".
bool Contains(const std::string& text, const std::string& parts)
{
    size_t start = 0;
    for (size_t bar = parts.find('|'); bar != std::string::npos; start = bar + 1, bar = parts.find('|', start))
        if (text.find(parts.substr(start, bar - start)) != std::string::npos)
            return true;
    return text.find(parts.substr(start)) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ScriptLimitsTest : public ScriptingTest::LuaSceneFixture {
protected:
    ScriptLimitsTest()
    {
        limits.instructions = 2'000'000;
        limits.memoryBytes = size_t{8} << 20;
    }

    void SetUp() override
    {
        LuaSceneFixture::SetUp();
        RegisterUnitClasses(state);
        AddPlain("Rock");
        ground = AddGeom("Ground", {SceneTest::GridRecord(4)});
        ASSERT_TRUE(surface.Generate(ground, 4, 4));
        Run("Units = UnitManager()");
        lua_getglobal(state, "Units");
        manager = LuaBinding<UnitManager>::Check(state, -1);
        // The host keeps its manager whatever the scripts do with the global.
        managerReference = luaL_ref(state, LUA_REGISTRYINDEX);
        manager->SetScene(scene.get());
        manager->SetWalkableSurface(&surface);
        Run("function Unit:AI() while true do Hostile(self) coroutine.yield() end end\n"
            "function Proxy:Render() Hostile() end");
    }

    void TearDown() override
    {
        sandbox.reset();  // before the surface goes
        LuaSceneFixture::TearDown();
    }

    // A new unit, the global Me, whose AI runs Hostile once a frame.
    std::string AddUnit()
    {
        static int count = 0;
        const std::string name = "Case" + std::to_string(++count);
        AddUnitObjects(name + "_Dummy", name + "_Mesh");
        EXPECT_EQ(Run("Me = Units:AddUnit('" + name + "_Dummy', '" + name + "_Mesh', '" + name + "', 'AI') " +
                      "return tostring(Me):sub(1, 4)"),
                  "Unit");
        return name;
    }

    // The entries into the scripts while the program's timer reads the same are one frame.
    static void NextFrame()
    {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(static_cast<float>(timer->GetTime()) + 1);
    }

    // Runs `script` through the entry, in a frame of its own, and returns what was logged meanwhile.
    std::string RunThrough(Entry entry, const std::string& script)
    {
        const std::string unit = AddUnit();
        Run("function Hostile() " + script + "\nend");
        NextFrame();
        const LogWatch log;
        switch (entry) {
        case Entry::kTopLevel:
            // As the host runs a script of its own: a failure is logged.
            LogPrintf(&g_Log, "%s\n", Run(script).c_str());
            break;
        case Entry::kRender:
            proxy->Render(state);
            break;
        case Entry::kUnit:
            manager->Update(state);
            break;
        }
        const std::string logged = log.PlainText();
        if (manager->FindUnit(unit))
            manager->DeleteUnit(unit);
        return logged;
    }

    // Every entry runs a script that works, the next frame.
    void ExpectHostIntact(const std::string& context)
    {
        Run("Vector = nil Ran = 0 function Hostile() Ran = Ran + 1 end");
        EXPECT_EQ(Run("return 1 + 1"), "2") << context;
        NextFrame();
        proxy->Render(state);
        const std::string unit = AddUnit();
        manager->Update(state);
        manager->DeleteUnit(unit);
        // Render and the new unit at least (units a script cloned run too).
        EXPECT_EQ(Run("return Ran >= 2"), "true") << context;
        EXPECT_EQ(lua_gettop(state), 0) << context;
    }

    WalkableSurface surface;
    GeomObject* ground = nullptr;
    UnitManager* manager = nullptr;
    int managerReference = LUA_NOREF;
};

}  // namespace

TEST_F(ScriptLimitsTest, HostileScriptsEndInAnErrorThroughEveryEntry)
{
    struct Case {
        const char* name;
        const char* script;
        const char* logged;
    };
    const Case cases[] = {
        {"endless loop", "while true do end", "instruction limit reached"},
        {"pcall retry loop", "while true do pcall(function() while true do end end) end", "instruction limit reached"},
        {"sort loop",
         "local t = {} for i = 1, 100 do t[i] = i end "
         "while true do table.sort(t, function(a, b) return a > b end) end",
         "instruction limit reached"},
        {"Vector not a table, unit", "Vector = 'x' Me:GetPosition()", "the global Vector is a string"},
        {"Vector not a table, object", "Vector = 7 Proxy:GetScene():GetObject('Rock'):GetPosition()",
         "the global Vector is a number"},
        {"gsub recursion", "local function f() return string.gsub('a', 'a', f) end f()", "stack"},
        // Each coroutine takes memory too: a smaller memory cap may end it first.
        {"nested coroutine.wrap", "local function f() return coroutine.wrap(f)() end f()", "stack|memory"},
        {"skeletal animation without a scene", "Unit():AddSkeletalAnimation('Walk', 'Root', 'Body', 0, 10)",
         "there is no scene"},
        {"unit deletes itself", "Units:DeleteUnit(Me:GetName()) Me:GetPosition() Me:SetSpeed(2)",
         "called on a Unit that was deleted"},
        {"memory bomb of small objects", "local t = {} while true do t[#t + 1] = {} end", "not enough memory"},
        {"path search over many points",
         "for i = 1, 20000 do Units:AddCustomPathPoint(i % 4, 0, 0) end Units:BuildCustomPath('Long', 'PointsSurface')",
         "instruction limit reached"},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::kTopLevel, Entry::kRender, Entry::kUnit}) {
            const std::string context = std::string(c.name) + " through " + EntryName(entry);
            const std::string logged = RunThrough(entry, c.script);
            EXPECT_TRUE(Contains(logged, c.logged)) << context << ":\n" << logged.substr(0, 1000);
            ExpectHostIntact(context);
        }
    }
    EXPECT_EQ(manager->GetCustomPath("Long"), nullptr);
}

// A script that catches its own errors in a loop ends by the frame's budget whichever entry runs it: in
// one update the first of three such units spends it and the two others are not started (their coroutines
// wait for the next frame), a render callback ends alike, and so does a frame of both entries, whether the
// host opens one budget around them or not. The next frame, well-behaved scripts run.
TEST_F(ScriptLimitsTest, ScriptsCatchingTheirOwnErrorsEndByTheFramesBudget)
{
    const char* const loops[] = {
        "while true do pcall(error) end",
        "while true do xpcall(error, function() error('again') end) end",
    };
    const auto ExpectEndedByTheBudget = [&](const std::string& context, int calls, int refused) {
        const LuaSandbox::BudgetUsage& usage = sandbox->GetBudgetUsage();
        EXPECT_STREQ(usage.exhausted, "instruction limit reached") << context;
        EXPECT_EQ(usage.calls, calls) << context;
        EXPECT_EQ(usage.refusedCalls, refused) << context;
    };
    for (const char* loop : loops) {
        const auto start = std::chrono::steady_clock::now();
        Run(std::string("function Hostile() ") + loop + " end");
        const std::string units[] = {AddUnit(), AddUnit(), AddUnit()};
        NextFrame();
        LogWatch log;
        manager->Update(state);
        ExpectEndedByTheBudget(std::string(loop) + " in units", 1, 2);
        EXPECT_EQ(Count(log.PlainText(), "LUA: instruction limit reached"), 3u) << log.PlainText();

        NextFrame();
        proxy->Render(state);
        ExpectEndedByTheBudget(std::string(loop) + " in Render", 1, 0);
        NextFrame();
        proxy->Render(state);
        manager->Update(state);
        // The first unit's coroutine, dead since the first update, is still asked for.
        ExpectEndedByTheBudget(std::string(loop) + " in Render and units", 1, 3);
        NextFrame();
        {
            const LuaSandbox::FrameBudget frame(*sandbox);
            proxy->Render(state);
            manager->Update(state);
            ExpectEndedByTheBudget(std::string(loop) + " in Render and units of the host's frame", 1, 3);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << loop;

        Run("Ran = 0 function Hostile() Ran = Ran + 1 end");
        NextFrame();
        proxy->Render(state);
        manager->Update(state);
        // Render and the two units whose coroutines were never cut off.
        EXPECT_EQ(Run("return Ran"), "3") << loop;
        EXPECT_EQ(sandbox->GetBudgetUsage().exhausted, nullptr) << loop;
        for (const std::string& unit : units)
            manager->DeleteUnit(unit);
    }
}

// A frame's entries share one budget whoever drives them: a render callback that runs away spends the
// frame's time, and the unit update after it (a unit's honest coroutine and its runaway one) is not
// started, so the frame ends within about the time limit; the honest coroutine is not cut off, and the next
// frame it goes on.
class ScriptFrameTest : public ScriptLimitsTest {
protected:
    ScriptFrameTest()
    {
        limits.instructions = int64_t{1} << 40;
        limits.time = std::chrono::milliseconds(500);
    }
};

TEST_F(ScriptFrameTest, EntriesOfOneFrameShareItsTimeAndAnHonestUnitWaitsForTheNext)
{
    Run("Ran = 0 function Hostile() local n = 0 for i = 1, 10000 do n = n + i end Ran = Ran + 1 end "
        "function Unit:Runaway() while true do end end "
        "function Proxy:Render() while true do end end");
    const std::string honest = AddUnit();
    Run("Me:AddCoroutine('Runaway')");
    NextFrame();
    const auto start = std::chrono::steady_clock::now();
    proxy->Render(state);
    manager->Update(state);
    const auto frame = std::chrono::steady_clock::now() - start;
    const LuaSandbox::BudgetUsage& usage = sandbox->GetBudgetUsage();
    EXPECT_STREQ(usage.exhausted, "time limit reached");
    EXPECT_EQ(usage.calls, 1);
    EXPECT_EQ(usage.refusedCalls, 2);
    // Generous for a loaded machine: two entries of a full budget each would take twice the limit.
    EXPECT_LT(frame, limits.time * 9 / 5);
    EXPECT_EQ(Run("return Ran"), "0");
    EXPECT_EQ(manager->FindUnit(honest)->GetCoroutineCount(), 2u);

    Run("function Proxy:Render() Hostile() end");
    NextFrame();
    proxy->Render(state);
    manager->Update(state);
    // Render and the honest unit, each once; the runaway coroutine spent this frame's budget after them.
    EXPECT_EQ(Run("return Ran"), "2");
}

// A copy the scene refuses (its name is taken) gives back what it was counted for: refused copies by the
// thousand, through each way a script copies objects, leave the state's memory where it was, and scripts
// go on working.
TEST_F(ScriptLimitsTest, RefusedCopiesGiveBackTheirMemory)
{
    const std::string unit = AddUnit();
    Run("Mesh = Me:GetGeomObjectName()");
    const char* const copies[] = {
        "for i = 1, Copies do Units:Clone(Me:GetName(), '_again', 'AI') Units:DeleteUnit(Me:GetName() .. '_again') "
        "end",
        "local rock = Proxy:GetScene():GetObject('Rock') for i = 1, Copies do rock:Clone('_again') end",
        "local mesh = Proxy:GetScene():GetGeomObject(Mesh) for i = 1, Copies do mesh:Clone('_again', '') end",
        "local scene = Proxy:GetScene() for i = 1, Copies do scene:CloneUnitObject(Mesh, '_again') end",
    };
    for (const char* copy : copies) {
        // The first copy is made.
        EXPECT_EQ(Run(std::string("Copies = 1 ") + copy), "") << copy;
        Run("collectgarbage() collectgarbage()");
        const size_t before = sandbox->GetMemoryUsed();
        const LogWatch log;
        for (int round = 0; round < 5; ++round) {
            // A frame each, for the log allowance.
            NextFrame();
            EXPECT_EQ(Run(std::string("Copies = 200 ") + copy), "") << copy;
            Run("collectgarbage() collectgarbage()");
        }
        EXPECT_LE(sandbox->GetMemoryUsed(), before + (size_t{16} << 10)) << copy;
        EXPECT_FALSE(Contains(log.PlainText(), "memory limit is reached")) << copy;
        EXPECT_EQ(Run("return 1 + 1"), "2") << copy;
    }
}

// A script that keeps all the memory it can get leaves every later script without any: they fail, and the
// host goes on.
TEST_F(ScriptLimitsTest, AStateWithoutMemoryFailsItsScriptsAndTheHostGoesOn)
{
    AddUnit();
    const LogWatch log;
    EXPECT_TRUE(Contains(Run("Keep = {} while true do Keep[#Keep + 1] = {} end"), "not enough memory"));
    Run("function Hostile() Ran = true end");
    for (int frame = 0; frame < 3; ++frame) {
        proxy->Render(state);
        manager->Update(state);
        Run("return 1");
    }
    EXPECT_LE(sandbox->GetMemoryUsed(), limits.memoryBytes);
    EXPECT_TRUE(Contains(log.PlainText(), "not enough memory"));
}

// The host's own reference aside, a script may drop its manager from inside the manager's update: the
// update finishes, then the manager goes with its units.
TEST_F(ScriptLimitsTest, AManagerCollectedDuringItsUpdateGoesWhenTheUpdateEnds)
{
    luaL_unref(state, LUA_REGISTRYINDEX, managerReference);
    AddUnit();
    AddUnit();
    Run("Updates = 0 function Hostile() Updates = Updates + 1 Units = nil Me = nil collectgarbage() "
        "collectgarbage() After = true end");
    const LogWatch log;
    manager->Update(state);
    EXPECT_EQ(Run("return Updates, After"), "1,true");
    EXPECT_TRUE(Contains(log.PlainText(), "Unit manager deleted."));
    EXPECT_EQ(Run("return Case1, type(Units)"), "nil,nil");
}

// Every coroutine of every unit is resumed each frame: a script that adds them without end is held to a
// bound per unit and per manager, and each counts against the memory cap, so that later updates stay short.
TEST_F(ScriptLimitsTest, CoroutinesAreBoundedPerUnitAndPerManager)
{
    Run("function Unit:Idle() while true do coroutine.yield() end end");
    const std::string first = AddUnit();
    const size_t before = sandbox->GetMemoryUsed();
    LogWatch log;
    Run("for i = 1, 100000 do Me:AddCoroutine('Idle') end");
    EXPECT_EQ(manager->FindUnit(first)->GetCoroutineCount(), CUnit::kMaxCoroutines);
    EXPECT_TRUE(Contains(log.PlainText(), "Error in CUnit::AddCoroutine (unit: " + first +
                                              ", coroutine: Idle).\n"
                                              "\tThe unit runs 16 coroutines, the most a unit may run.\n"))
        << log.PlainText().substr(0, 1000);
    EXPECT_GE(sandbox->GetMemoryUsed(), before + (CUnit::kMaxCoroutines - 1) * kScriptEntryBytes);

    // Through a unit's own AI too, and over all the manager's units together.
    Run("function Hostile(self) for i = 2, CUnitBound do self:AddCoroutine('Idle') end end");
    Run("CUnitBound = " + std::to_string(CUnit::kMaxCoroutines));
    for (size_t unit = 1; unit * CUnit::kMaxCoroutines <= UnitManager::kMaxCoroutines + CUnit::kMaxCoroutines; ++unit)
        AddUnit();
    // A new frame, with a new log allowance.
    CTimer* timer = GetGlobalTimer();
    timer->SetTime(static_cast<float>(timer->GetTime()) + 1);
    manager->Update(state);
    EXPECT_EQ(manager->GetCoroutineCount(), UnitManager::kMaxCoroutines);
    EXPECT_TRUE(Contains(log.PlainText(), "the most they may run"));
    const std::string later = AddUnit();
    EXPECT_EQ(manager->FindUnit(later)->GetCoroutineCount(), 0u);
    manager->DeleteUnit(later);
    ExpectHostIntact("after the bounds");
}

// The sandbox's allocator, which ScribblingAllocate stands in front of.
lua_Alloc g_SandboxAllocate = nullptr;

// Freed blocks of the state are overwritten before they go, so that a later use of one (of a collected
// coroutine's state, say) reads garbage at once instead of what happened to stay there.
void* ScribblingAllocate(void* sandbox, void* block, size_t oldSize, size_t newSize)
{
    if (block != nullptr && newSize == 0)
        std::memset(block, 0xA5, oldSize);
    return g_SandboxAllocate(sandbox, block, oldSize, newSize);
}

// A manager or proxy that a script makes inside a coroutine (Proxy:Render, a unit's AI, coroutine.wrap)
// outlives the coroutine: its calls, its units and its collection still work once the coroutine is gone.
TEST_F(ScriptLimitsTest, ObjectsMadeInsideACoroutineOutliveIt)
{
    void* sandboxData = nullptr;
    g_SandboxAllocate = lua_getallocf(state, &sandboxData);
    lua_setallocf(state, ScribblingAllocate, sandboxData);
    AddUnitObjects("Kept_Dummy", "Kept_Mesh");
    Run("function Unit:Still() while true do coroutine.yield() end end");
    const char* const make = "Made = UnitManager() Proxied = lua_Proxy() Proxied:GetScene()";
    for (Entry entry : {Entry::kTopLevel, Entry::kRender, Entry::kUnit}) {
        SCOPED_TRACE(EntryName(entry));
        if (entry == Entry::kTopLevel)
            Run(std::string("local wrapped = coroutine.wrap(function() ") + make + " coroutine.yield() end) wrapped()");
        else
            RunThrough(entry, make);
        // Every coroutine that ran the script is gone: the wrapped one, Render's and the deleted unit's.
        Run("Proxy_Coroutine = nil for name in pairs(_G) do "
            "if type(name) == 'string' and name:match('_coroutine%d*$') then _G[name] = nil end end "
            "collectgarbage() collectgarbage()");
        lua_getglobal(state, "Made");
        UnitManager* made = LuaBinding<UnitManager>::Check(state, -1);
        lua_pop(state, 1);
        EXPECT_EQ(made->GetLuaState(), state);
        made->SetScene(scene.get());
        EXPECT_EQ(Run("Made:AddCustomPathPoint(1, 2, 3) Made:AddCustomPathPoint(4, 5, 6) "
                      "Made:BuildCustomPath('Line', 'Polyline') "
                      "return Made:GetCustomPathLength('Line') > 0, Made:Clone('Nobody', '_2', 'AI'), "
                      "tostring(Made:AddUnit('Kept_Dummy', 'Kept_Mesh', 'Kept', 'Still')):sub(1, 4), "
                      "tostring(Proxied:GetScene()):sub(1, 9)"),
                  "true,false,Unit,lua_Scene");
        made->Update(state);
        const LogWatch log;
        Run("Made = nil Proxied = nil Kept = nil collectgarbage() collectgarbage()");
        EXPECT_TRUE(Contains(log.PlainText(), "Unit manager deleted."));
        EXPECT_TRUE(Contains(log.PlainText(), "Lua proxy deleted."));
        ExpectHostIntact(EntryName(entry));
    }
    lua_setallocf(state, g_SandboxAllocate, sandboxData);
}

// What scripts write to the log and to standard output is cut per line and capped per frame, whoever
// writes it and through whichever entry.
TEST_F(ScriptLimitsTest, LogAndPrintFloodsAreCutPerLineAndCappedPerFrame)
{
    const char* const floods[] = {
        "for i = 1, 1000 do Units:GetUnit(string.rep('x', 2000) .. i) end",
        "for i = 1, 1000 do Unit():SetSpeed(string.rep('y', 2000) .. i) end",
        "error(string.rep('z', 1000000))",
    };
    CTimer* timer = GetGlobalTimer();
    for (const char* flood : floods) {
        for (Entry entry : {Entry::kRender, Entry::kUnit}) {
            timer->SetTime(static_cast<float>(timer->GetTime()) + 1);
            const std::string logged = RunThrough(entry, flood);
            EXPECT_LE(logged.size(), limits.logBytes + 2 * limits.logLineBytes) << flood << " " << EntryName(entry);
            EXPECT_GT(logged.size(), 0u) << flood;
        }
    }
    // The allowance is the frame's: a new frame logs again.
    timer->SetTime(static_cast<float>(timer->GetTime()) + 1);
    const std::string logged = RunThrough(Entry::kRender, "Units:GetUnit('Nobody')");
    EXPECT_TRUE(Contains(logged, "no unit with name Nobody")) << logged;

    testing::internal::CaptureStdout();
    Run("for i = 1, 1000 do print(string.rep('p', 100000), i) end");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_LE(printed.size(), limits.logBytes + limits.logLineBytes);
    EXPECT_EQ(printed.substr(0, 3), "ppp");
}

// Scene content names objects and units; a name that is one of the host's globals does not replace it,
// and the scripts still reach the object under its name through the scene.
TEST_F(ScriptLimitsTest, SceneNamesDoNotShadowTheHostsGlobals)
{
    AddPlain("coroutine");
    AddPlain("Proxy");
    AddGeom("string");
    AddUnitObjects("Unit", "lua_Object");
    Run("Seen = 0 function Proxy:Render() Seen = Seen + 1 coroutine.yield() end "
        "function Unit:AI() coroutine.yield() end");
    EXPECT_EQ(Run("local scene = Proxy:GetScene() local o = scene:GetObject('coroutine') "
                  "local p = scene:GetObject('Proxy') local s = scene:GetGeomObject('string') "
                  "return o:GetName(), p:GetName(), s:GetName(), o == scene:GetObject('coroutine')"),
              "coroutine,Proxy,string,true");
    EXPECT_EQ(Run("local u = Units:AddUnit('Unit', 'lua_Object', 'table', 'AI') "
                  "return u:GetName(), Units:GetUnit('table') == u"),
              "table,true");
    EXPECT_EQ(Run("return type(coroutine.create), tostring(Proxy):sub(1, 9), type(string.rep), type(table.concat)"),
              "function,lua_Proxy,function,function");
    proxy->Render(state);
    manager->Update(state);
    proxy->Render(state);
    EXPECT_EQ(Run("return Seen"), "2");
    EXPECT_EQ(Run("Units:DeleteUnit('table') return type(table.concat)"), "function");
}

// What the bindings keep for a script counts against its memory cap: kept up frame after frame, each kind
// of growth is refused at the cap, with the memory of the state within it.
class ScriptGrowthTest : public ScriptLimitsTest, public testing::WithParamInterface<const char*> {
protected:
    ScriptGrowthTest() { limits.memoryBytes = size_t{2} << 20; }
};

TEST_P(ScriptGrowthTest, IsRefusedAtTheMemoryCap)
{
    AddUnit();
    Run("Mesh = Me:GetGeomObjectName() Frame = 0 Kept = {}");
    const LogWatch log;
    for (int frame = 0; frame < 40 && !Contains(log.PlainText(), "memory limit is reached"); ++frame)
        Run("Frame = Frame + 1 " + std::string(GetParam()));
    EXPECT_TRUE(Contains(log.PlainText(), "memory limit is reached"));
    EXPECT_LE(sandbox->GetMemoryUsed(), limits.memoryBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bindings, ScriptGrowthTest,
    testing::Values(
        "for i = 1, 20000 do Units:AddCustomPathPoint(i, 0, 0) end",
        "for i = 1, 200 do Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(i, 0, 0) "
        "Units:BuildCustomPath('P' .. Frame .. '_' .. i, 'Polyline') end",
        "for i = 1, 2000 do Units:AddNodesToCollectionByPosition(i .. '_' .. Frame .. string.rep('c', 2e4), 0, 0, 0, "
        "100) end",
        "for i = 1, 2000 do Units:AddNodesToCollectionByPosition('Same', 0, 0, 0, 100) end",
        "for i = 1, 200 do Units:Clone(Me:GetName(), '_' .. Frame .. '_' .. i, 'AI') end",
        "for i = 1, 200 do Proxy:GetScene():CloneUnitObject(Mesh, '_c' .. Frame .. '_' .. i) end",
        "for i = 1, 200 do Proxy:GetScene():GetGeomObject(Mesh):Clone('_g' .. Frame .. '_' .. i, '') end",
        "for i = 1, 200 do Proxy:GetScene():GetObject('Rock'):Clone('_' .. Frame .. '_' .. i .. string.rep('x', 5e4)) "
        "end",
        "local big = string.rep('v', 1e5) for i = 1, 200 do Me:SetVariable(Frame .. '_' .. i, big) end",
        "local big = string.rep('d', 1e5) for i = 1, 2000 do Me:AddDebugString(big) end",
        "local big = string.rep('a', 1e5) for i = 1, 200 do Me:AddMatrixAnimation(big .. i, 0, 1) end",
        "for i = 1, 5000 do Kept = {Unit(), Kept} end"));

// Every method of every class, on objects a script made itself (which belong to no scene or manager) and on
// the host's own, with arguments of every sort: each call ends, at worst in a Lua error.
TEST_F(ScriptLimitsTest, EveryMethodTakesAnyArgumentsWithoutCrashing)
{
    AddUnit();
    const std::string calls = Run(R"(
        local argumentLists = {
            {}, {'Rock'}, {1}, {'a', 'b'}, {1, 2, 3}, {'a', 1, 2}, {'a', 'b', 'c', 1, 2}, {true}, {'a', true},
            {0/0, 1/0, -1/0}, {'a', 'b', 'c', 'd'}, {1, 2, 3, 4, 5, 6}, {'a', 1, 2, true, false}, {{}, 'x'},
            {Me}, {Proxy, Me, 'Ground'}, {'Ground', 'Rock', -1e30, 1e30},
        }
        local function objects(class)
            local made = {_G[class]()}
            if class == 'Unit' then made[2] = Me end
            if class == 'UnitManager' then made[2] = Units end
            if class == 'lua_Scene' then made[2] = Proxy:GetScene() end
            if class == 'lua_Object' then made[2] = Proxy:GetScene():GetObject('Rock') end
            if class == 'lua_GeomObject' then made[2] = Proxy:GetScene():GetGeomObject('Ground') end
            return made
        end
        local calls = 0
        for _, class in ipairs({'Unit', 'UnitManager', 'lua_Object', 'lua_GeomObject', 'lua_Scene', 'lua_Proxy'}) do
            local names = {}
            for name, method in pairs(_G[class]) do
                if type(method) == 'function' and name ~= 'new' then names[#names + 1] = name end
            end
            table.sort(names)
            for _, name in ipairs(names) do
                for _, arguments in ipairs(argumentLists) do
                    for _, object in ipairs(class == 'lua_Proxy' and {Proxy} or objects(class)) do
                        pcall(object[name], object, unpack(arguments))
                        calls = calls + 1
                    end
                end
            end
        end
        return calls)");
    EXPECT_GT(std::stoi(calls), 3000) << calls;
    ExpectHostIntact("after every method");
}

// Scene scripts come with scene content: whatever one does, through whichever entry the host runs it, it
// ends with a logged error at worst, the program goes on and the next script runs.
#include <gtest/gtest.h>

#include <lua.hpp>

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

    // Runs `script` through the entry and returns what was logged meanwhile.
    std::string RunThrough(Entry entry, const std::string& script)
    {
        const std::string unit = AddUnit();
        Run("function Hostile() " + script + "\nend");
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

    // Every entry runs a script that works.
    void ExpectHostIntact(const std::string& context)
    {
        Run("Vector = nil Ran = 0 function Hostile() Ran = Ran + 1 end");
        EXPECT_EQ(Run("return 1 + 1"), "2") << context;
        proxy->Render(state);
        const std::string unit = AddUnit();
        manager->Update(state);
        manager->DeleteUnit(unit);
        EXPECT_EQ(Run("return Ran"), "2") << context;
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

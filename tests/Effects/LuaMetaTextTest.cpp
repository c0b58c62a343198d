/*
 * Tests a splitter that cuts text into literal pieces and <lua>…</lua> blocks, and a sandboxed
 * host that runs the blocks and splices what each prints back into the text. The call order is
 * always SetText, SetHost when scripts should run, Parse, then Update with the variable values,
 * then GetResultText. Update returns the names that scripts read but that the value map lacks. The
 * host's budget and caps are shared by all blocks of one run and renewed for the next run.
 * ScriptStorage serves `require` from memory so that loading can be checked without files.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <clocale>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Effects/EffectLuaHost.h"
#include "Effects/LuaMetaText.h"
#include "Support/LogWatch.h"
#include "Utils/Storage.h"

using TestSupport::LogWatch;

namespace {

// The pieces of a parsed text in order: literals as they stand, blocks as "{script}".
std::vector<std::string> Pieces(const std::string& text)
{
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    std::vector<std::string> pieces;
    // Each entry of the piece order indexes either the script blocks or the literal pieces, as
    // isScript says, so rebuilding the pieces in this order gives back the text's sequence.
    for (const CLuaMetaText::PieceRef& piece : meta.GetPieceOrder()) {
        pieces.push_back(piece.isScript ? "{" + meta.GetScriptBlocks()[piece.index].script + "}"
                                        : meta.GetLiteralPieces()[piece.index]);
    }
    return pieces;
}

}  // namespace

TEST(LuaMetaText, ParseSplitsLiteralsAndTheShortestBlocks)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // A block ends at the first closing tag; an unclosed block stays literal; tags are matched
    // case-sensitively; adjacent blocks leave no empty literal between them; empty text gives no
    // pieces.
    const Case cases[] = {
        {"A<lua>print('x')</lua>B<lua>print(1)\nprint(2)</lua>C",
         {"A", "{print('x')}", "B", "{print(1)\nprint(2)}", "C"}},
        {"<lua>a</lua><lua>b</lua>", {"{a}", "{b}"}},
        {"A<lua>never closed", {"A<lua>never closed"}},
        {"<LUA>upper</LUA>", {"<LUA>upper</LUA>"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pieces(c.text), c.pieces) << c.text;
}

TEST(LuaMetaText, UpdateWithoutAHostSplicesEmptyOutputs)
{
    const std::string text = "A<lua>print('x')</lua>B";
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    EXPECT_FALSE(meta.IsUpdated());
    // With no host the block yields nothing, so "A<lua>print('x')</lua>B" becomes "AB", and no
    // names are reported.
    EXPECT_TRUE(meta.Update({}).empty());
    EXPECT_TRUE(meta.IsUpdated());
    EXPECT_EQ(meta.GetResultText(), "AB");
    meta.ClearResult();
    EXPECT_FALSE(meta.IsUpdated());
    EXPECT_EQ(meta.GetResultText(), "");
}

namespace {

// Scripts for `require`, held in memory; FindFiles matches the pattern as the program's storages do.
class ScriptStorage : public Storage::IStorage {
public:
    // Keyed by exact name; OpenFile finds only an exact key, while FindFiles ignores case.
    std::map<std::string, std::string> files;

    Storage::IStorageFile* OpenFile(const char* name) override
    {
        const auto found = files.find(name);
        if (found == files.end())
            return nullptr;
        // The caller owns the new file and hands it back to CloseFile, which deletes it.
        return new Storage::CSSSFile(std::vector<uint8_t>(found->second.begin(), found->second.end()));
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override
    {
        // The pattern is read as a regular expression, must match the whole name, and ignores
        // case; the result is true even when nothing matched.
        const std::regex match(pattern, std::regex::icase);
        for (const auto& [name, text] : files) {
            if (std::regex_match(name, match))
                names->push_back(name);
        }
        return true;
    }
};

class LuaMetaTextRun : public ::testing::Test {
protected:
    // The fixture's meta and host are reused by every call, and the names Update returns are kept
    // in `accessed` for the test to check.
    std::string Run(const std::string& text, const CLuaMetaText::ValueMap& values = {})
    {
        meta.SetText(text.data(), text.size());
        meta.SetHost(&host);
        meta.Parse();
        accessed = meta.Update(values);
        return meta.GetResultText();
    }

    // The host's limits but for the clock, so that each failure meets its own limit: filling the memory cap
    // may take a loaded machine longer than a run's time.
    static LuaSandboxLimits Limits()
    {
        LuaSandboxLimits limits = EffectLuaHost::DefaultLimits();
        limits.time = std::chrono::minutes(1);
        return limits;
    }

    EffectLuaHost host{Limits()};
    CLuaMetaText meta;
    CLuaMetaText::NameSet accessed;
};

}  // namespace

TEST_F(LuaMetaTextRun, SplicesWhatEachBlockPrints)
{
    struct Case {
        std::string text;
        std::string result;
    };
    // print joins its arguments with nothing between them and adds no line end. A lone "\n" in
    // printed text becomes "\r\n" while an existing "\r\n" and literal text stay as they are. A
    // print of no values adds nothing.
    const Case cases[] = {
        {"A<lua>print('x')</lua>B<lua>print(1, 2)</lua>C", "AxB12C"},
        {"A<lua>print('x')</lua>B<lua>print(1) print(2)</lua>C", "AxB12C"},
        {"a\nb<lua>print('c\\nd\\r\\ne')</lua>", "a\nbc\r\nd\r\ne"},
        {"<lua>print('only')</lua>", "only"},
        {"<lua>print(string.format('%d', 7))</lua><lua>local function none() end print(none())</lua>", "7"},
        {"A<lua>print('x')", "A<lua>print('x')"},
        {"<LUA>print('x')</LUA>", "<LUA>print('x')</LUA>"},
        {"<lua>print(('ab'):rep(2), math.floor(2.5), table.concat({1, 2}, ','))</lua>", "abab21,2"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(Run(text), c.result) << text;
    }
}

TEST_F(LuaMetaTextRun, GlobalsLastForOneRunOnly)
{
    const std::string text = "<lua>if not f then function f() return 'f' end print('defined') end</lua>"
                             "<lua>print(f())</lua>";
    // Within a run the second block sees f from the first; the second run prints "defined" again,
    // so f did not survive.
    EXPECT_EQ(Run(text), "definedf");
    EXPECT_EQ(Run(text), "definedf");
}

TEST_F(LuaMetaTextRun, VariablesReadTheValuesAndReportMissingNames)
{
    int32_t power = 8;
    // A name with no value reads as 0 and is reported; in the next run an entry holding nullptr
    // also reads as 0 but, being present, is not reported.
    EXPECT_EQ(Run("<lua>print(Variable.SpecularPow, Variable['Other'])</lua>"), "00");
    EXPECT_EQ(accessed, (CLuaMetaText::NameSet{"Other", "SpecularPow"}));
    EXPECT_EQ(
        Run("<lua>print(Variable.SpecularPow, Variable.Null)</lua>", {{"SpecularPow", &power}, {"Null", nullptr}}),
        "80");
    EXPECT_TRUE(accessed.empty());
}

// The blocks of a run share its budget: after a block that spent it, the later ones fail unstarted; after
// any other failure they run.
TEST_F(LuaMetaTextRun, ABlockErrorIsLoggedAndLaterBlocksRunWhileTheBudgetLasts)
{
    struct Case {
        std::string block;
        std::string message;
        bool spendsBudget = false;
    };
    // Only the instruction limit spends the shared budget; it is reached even when the loop is
    // inside pcall and when pattern matching backtracks. Memory and output failures leave the next
    // block free to run.
    const Case cases[] = {
        {"print('a') error('broken')", "broken"},
        {"print('a') print({})", "incorrect argument"},
        {"print('a') while true do end", "instruction limit", true},
        {"print('a') while true do pcall(function() while true do end end) end", "instruction limit", true},
        {"print('a') string.find(('a'):rep(50000), '.-.-.-.-b')", "instruction limit", true},
        {"print('a') local x, t = ('x'):rep(1e6), {} while true do t[#t + 1] = x .. #t end", "not enough memory"},
        {"print('a') local s = ('x'):rep(1000) while true do print(s) end", "output too large"},
        {"print('a') if then", "Error message:"},
    };
    for (const Case& c : cases) {
        LogWatch log;
        const std::string text = "<lua>" + c.block + "</lua>|<lua>print('b')</lua>";
        const std::string result = Run(text);
        // "a|" means the output printed before the failure is kept and the second block produced
        // nothing; "|b" means the second block ran.
        EXPECT_EQ(result.substr(result.size() - 2), c.spendsBudget ? "a|" : "|b") << c.block;
        // The log names the failing block by its full script text.
        EXPECT_NE(log.PlainText().find("Error CLuaMetaText::Update in block:\n" + c.block + "\n"), std::string::npos)
            << c.block;
        EXPECT_NE(log.PlainText().find(c.message), std::string::npos) << log.Text();
    }
}

TEST_F(LuaMetaTextRun, TheSandboxOffersNoFilesProcessesOrLoaders)
{
    const std::string text =
        "<lua>print(type(io), type(package), type(debug), type(jit), type(ffi), type(dofile), type(loadfile),"
        " type(loadstring), type(os.execute), type(os.remove), type(os.getenv), type(string.dump))</lua>"
        "<lua>print(type(os.clock()), type(os.time()), type(os.date('%Y')))</lua>";
    std::string nils;
    // Twelve nils, one per type() call in the first block; the second block shows that os.clock,
    // os.time and os.date remain.
    for (int i = 0; i < 12; ++i)
        nils += "nil";
    EXPECT_EQ(Run(text), nils + "numbernumberstring");
    // os.setlocale inside the sandbox must leave the process's C locale unchanged.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    Run("<lua>os.setlocale('de_DE.UTF-8')</lua>");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(LuaMetaTextRun, PrintToLogPrefixesEachArgument)
{
    LogWatch log;
    host.SetEffectFileName("Basic.fx");
    Run("<lua></lua><lua>PrintToLog('one', 2)</lua>");
    // Each argument gets its own line with the effect file name prefix and a trailing space.
    EXPECT_NE(log.PlainText().find("Basic.fx(1) - one \nBasic.fx(1) - 2 \n"), std::string::npos) << log.Text();
}

TEST_F(LuaMetaTextRun, WhatABlockLogsIsCapped)
{
    LogWatch log;
    // Unchecked, the script would log 100000 lines of 100 bytes, about 10 MB; the log must stay
    // under 200 << 10 = 204800 bytes, and the next block still runs.
    EXPECT_EQ(Run("<lua>for i = 1, 100000 do PrintToLog(('x'):rep(100)) end</lua>|<lua>print('b')</lua>"), "|b");
    EXPECT_LT(log.Text().size(), size_t{200} << 10);
    EXPECT_NE(log.PlainText().find("log output of the script capped"), std::string::npos);
}

TEST_F(LuaMetaTextRun, RequireRunsResourceScriptsOncePerRun)
{
    ScriptStorage storage;
    storage.files["BUMPVS.LUA"] = "count = (count or 0) + 1 function Bump() return 'bump' end";
    storage.files["MATH.LUA"] = "function Twice(x) return 2 * x end";
    storage.files["BROKEN.LUA"] = "this is not lua";
    storage.files["SECRET.TXT"] = "print('leaked')";
    storage.files["ANYLUA"] = "print('pattern')";
    host.SetRequireStorage(&storage);

    // Names match regardless of case; count of 1 shows BUMPVS.LUA ran once although it was
    // required three times across two blocks.
    EXPECT_EQ(Run("<lua>require('BumpVS') require('bumpvs')</lua><lua>require('BumpVS') print(Bump(), count)</lua>"),
              "bump1");
    // An explicit ".lua" suffix finds the same file as the bare name.
    EXPECT_EQ(Run("<lua>require('Math.lua') print(Twice(3))</lua>"), "6");
    EXPECT_EQ(Run("<lua>print(count)</lua>"), "");  // a new run forgets the scripts
    // Names are compared literally, never as patterns, and only scripts are read.
    EXPECT_EQ(Run("<lua>require('SECRET.TXT', '.*', 'ANY', 'B.*') print(type(Bump))</lua>"), "nil");
    LogWatch log;
    EXPECT_EQ(Run("<lua>require('Broken') print('after')</lua>"), "after");
    // A script that fails to load is logged and `require` returns, so the block goes on to print.
    EXPECT_NE(log.PlainText().find("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \n"), std::string::npos);
}

// Blocks that catch their own errors in a loop end by the run's budget, which the blocks of one run share:
// the first spends it, the next is not started, and the next run has a budget of its own.
TEST(EffectLuaHost, BlocksCatchingTheirOwnErrorsEndByTheRunsBudget)
{
    const char* const loops[] = {
        "print('a') while true do pcall(error) end",
        "print('a') while true do xpcall(error, function() error('again') end) end",
    };
    EffectLuaHost host;
    for (const char* loop : loops) {
        const LogWatch log;
        const auto start = std::chrono::steady_clock::now();
        // The first block prints 'a' and then spends the budget; the second and third are refused
        // unstarted, so both give "", and the three-second bound shows the loop ended by the
        // limit.
        EXPECT_EQ(host.Run({loop, loop, "print('c')"}, {}), (std::vector<std::string>{"a", "", ""})) << loop;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << loop;
        const LuaSandbox::BudgetUsage& usage = host.GetSandbox().GetBudgetUsage();
        EXPECT_STREQ(usage.exhausted, "instruction limit reached") << loop;
        EXPECT_GE(usage.instructions, EffectLuaHost::kInstructionLimit) << loop;
        EXPECT_EQ(usage.calls, 1) << loop;
        EXPECT_EQ(usage.refusedCalls, 2) << loop;
        // A new run starts with a budget of its own.
        EXPECT_EQ(host.Run({"print('next')"}, {}), std::vector<std::string>{"next"}) << loop;
    }
}

TEST(EffectLuaHost, APatternTakesTheNameForEveryQuestionMark)
{
    struct Case {
        std::string pattern;
        std::string expanded;
    };
    const Case cases[] = {
        {"?.lua", "BumpVS.lua"}, {"?", "BumpVS"}, {"lib/?_?.lua", "lib/BumpVS_BumpVS.lua"}, {"x", "x"}};
    for (const Case& c : cases)
        EXPECT_EQ(EffectLuaHost::ExpandPattern(c.pattern, "BumpVS"), c.expanded) << c.pattern;
}

namespace {

// A C function that pushes 7 and reports one result to Lua.
int Seven(lua_State* state)
{
    lua_pushnumber(state, 7);
    return 1;
}

}  // namespace

TEST_F(LuaMetaTextRun, RegisteredFunctionsTheVariableTableAndSearchPatternsHoldForEveryRun)
{
    host.RegisterFunction(Seven, "Seven");
    EXPECT_EQ(Run("<lua>print(Seven())</lua>"), "7");
    // Reset keeps registered functions and the host's own globals.
    host.Reset();
    EXPECT_EQ(Run("<lua>print(Seven(), type(print), type(require), type(PrintToLog))</lua>"),
              "7functionfunctionfunction");

    int32_t gloss = 5;
    host.SetVariableTableName("Material");
    // After renaming, the table answers only to its new name and Variable is nil.
    EXPECT_EQ(Run("<lua>print(Material.Gloss, Material.Missing, type(Variable))</lua>", {{"Gloss", &gloss}}), "50nil");
    EXPECT_EQ(host.GetAccessedVariables(), (CLuaMetaText::NameSet{"Missing"}));
    EXPECT_EQ(accessed, host.GetAccessedVariables());
    host.SetVariableTableName("");
    // With no table name the table is gone, yet the index function is still a global and reads an
    // unsupplied name as 0.
    EXPECT_EQ(Run("<lua>print(type(Material), __variable_index(nil, 'Gloss'))</lua>"), "nil0");

    ScriptStorage storage;
    storage.files["TOOLS.LUA"] = "count = (count or 0) + 1 function Tool() return 'tool' end";
    host.SetRequireStorage(&storage);
    // No search pattern turns "Tool" into TOOLS.LUA, so nothing loads.
    EXPECT_EQ(Run("<lua>require('Tool') print(type(Tool))</lua>"), "nil");
    // "?s.lua" expands "Tool" to "Tools.lua", which matches TOOLS.LUA.
    host.AddSearchPattern("?s.lua");
    // Each of the two runs loads the script once, so count is 1 both times.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Run("<lua>require('Tool') require('TOOL') print(Tool(), count)</lua>"), "tool1") << run;
}

// The sandbox's own pattern functions, and its budget-charged string and table functions, give what
// LuaJIT's library gives: every case runs both in a bare LuaJIT state with the library's own functions and
// in the sandbox, and the two must agree on results and messages alike.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "Support/LuaRun.h"
#include "Utils/LuaSandbox.h"

using TestSupport::RunLua;

namespace {

// A byte as a Lua string escape ("\0" for NUL).
std::string EscapedByte(char c)
{
    char escaped[8];
    snprintf(escaped, sizeof(escaped), "\\%u", static_cast<unsigned char>(c));
    return escaped;
}

// The values from `first` to the top as text, bytes other than the printable ones escaped, so that a
// difference in a NUL byte shows.
std::string DescribeLuaValues(lua_State* state, int first)
{
    std::string text;
    for (int i = first; i <= lua_gettop(state); ++i) {
        if (i > first)
            text += ',';
        if (lua_type(state, i) != LUA_TSTRING && lua_type(state, i) != LUA_TNUMBER) {
            text += lua_isboolean(state, i) ? (lua_toboolean(state, i) ? "true" : "false") : luaL_typename(state, i);
            continue;
        }
        size_t length = 0;
        const char* value = lua_tolstring(state, i, &length);
        for (const char c : std::string_view(value, length))
            text += c >= ' ' && c < 0x7f && c != '\\' ? std::string(1, c) : EscapedByte(c);
    }
    return text;
}

}  // namespace

// The same chunk in a bare LuaJIT state and in the sandbox. Each expression is called where its error
// names it and its line, as in a script; "error: " and the message stand for a failure.
class LuaLibraryComparison : public ::testing::Test {
protected:
    LuaLibraryComparison() { luaL_openlibs(m_reference); }
    ~LuaLibraryComparison() override { lua_close(m_reference); }

    std::string RunReference(const std::string& chunk)
    {
        lua_settop(m_reference, 0);
        if (luaL_loadbuffer(m_reference, chunk.data(), chunk.size(), "test") != 0) {
            ADD_FAILURE() << "the case does not compile: " << lua_tostring(m_reference, -1);
            return "error";
        }
        if (lua_pcall(m_reference, 0, LUA_MULTRET, 0) != 0)
            return "error: " + DescribeLuaValues(m_reference, lua_gettop(m_reference));
        return DescribeLuaValues(m_reference, 1);
    }

    std::string RunSandbox(const std::string& chunk)
    {
        lua_State* state = m_sandbox.GetState();
        lua_settop(state, 0);
        std::string error;
        if (!m_sandbox.Load(chunk, "test") || !m_sandbox.Call(0, LUA_MULTRET, &error)) {
            if (error.empty())
                error = DescribeLuaValues(state, lua_gettop(state));
            lua_settop(state, 0);
            return "error: " + error;
        }
        const std::string results = DescribeLuaValues(state, 1);
        lua_settop(state, 0);
        return results;
    }

    // Runs the expression after the prelude both ways, with the count of its results first; false once
    // the two differ.
    bool Agree(const std::string& expression, const std::string& prelude = "")
    {
        const std::string chunk =
            prelude + " local function all(...) return select('#', ...), ... end return all(" + expression + ")";
        const std::string expected = RunReference(chunk);
        const std::string actual = RunSandbox(chunk);
        EXPECT_EQ(actual, expected) << chunk;
        return actual == expected;
    }

    lua_State* m_reference = luaL_newstate();
    LuaSandbox m_sandbox;
};

TEST(LuaPatterns, PositionCaptureReferencesAndPrintableClassMatchAsTheLibrarysOwn)
{
    struct Case {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        // Nothing matches a reference to a position capture; the match never starts before the subject.
        {"('hello'):find('()%1.')", "nil"},         {"('hello'):match('(h)()%2')", "nil"},
        {"('hello'):gsub('()%1', 'x')", "hello,0"}, {"('aa'):find('(a)%1')", "1,2,a"},
        {"('a b\\tc'):match('%g+')", "a"},          {"('a b\\tc\\1'):gsub('%G', '_')", "a_b_c_,3"},
        {"('x y~'):match('[%g]+$')", "y~"},         {"('\\t\\n '):find('%g')", "nil"},
    };
    LuaSandbox sandbox;
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    for (const Case& c : cases) {
        const std::string chunk = std::string("return ") + c.expression;
        EXPECT_EQ(RunLua(sandbox, chunk), c.result) << c.expression;
        ASSERT_EQ(luaL_dostring(reference, chunk.c_str()), 0) << c.expression;
        EXPECT_EQ(DescribeLuaValues(reference, 1), c.result) << c.expression;
        lua_settop(reference, 0);
    }
    lua_close(reference);
}

// Where a script can tell the two apart: a NUL byte in a pattern (the library's matcher ends the pattern
// there, its plain search does not), positions and counts past 32 bits (the library reads them as 32-bit
// integers), malformed patterns and replacements, and concat's bounds at their extremes.
TEST_F(LuaLibraryComparison, NulBytesPositionsCountsAndMalformedPatternsAsTheLibrarysOwn)
{
    const char* const expressions[] = {
        // A NUL byte in a pattern.
        R"lua(("ab"):gsub("\0", "-"))lua",
        R"lua(("a\0b"):gsub("\0", "<%0>"))lua",
        R"lua(("a\0b"):gsub("a\0b", "-"))lua",
        R"lua(("a\0b"):gsub("%z", "<%0>"))lua",
        R"lua(("a\0b"):find("\0"))lua",
        R"lua(("a\0b"):find("\0", 1, true))lua",
        R"lua(("a\0b"):find("\0b"))lua",
        R"lua(("a\0b"):find("b\0"))lua",
        R"lua(("a\0b"):find("a\0."))lua",
        R"lua(("a\0b"):find("a\0.", 1, true))lua",
        R"lua(("a\0b"):find(".\0b"))lua",
        R"lua(("a\0b"):find("[%z]"))lua",
        R"lua(("a\0b"):match("a\0b"))lua",
        R"lua(("a\0b"):match("(a)\0(b)"))lua",
        R"lua(("abc"):match("c$\0x"))lua",
        R"lua(("abc"):match("a$\0"))lua",
        R"lua(("abc"):find("(\0"))lua",
        R"lua(("abc"):find(")\0"))lua",
        R"lua(("abc"):find("(\0)"))lua",
        R"lua(("abc"):find("[\0]"))lua",
        R"lua(("abc"):find("%\0"))lua",
        R"lua(("abc"):find("%b\0"))lua",
        R"lua(("abc"):find("%ba\0b"))lua",
        R"lua(("abc"):find("%f\0"))lua",
        R"lua(("abc"):find("%f[\0]"))lua",
        R"lua((function() local t = {} for w in ("a\0b"):gmatch("\0") do t[#t + 1] = "<" .. w .. ">" end
           return table.concat(t) end)())lua",
        R"lua((function() local t = {} for w in ("a\0b\0"):gmatch("%w\0x") do t[#t + 1] = w end
           return table.concat(t, ",") end)())lua",
        // Start positions past 32 bits, negative, fractional, infinite, not a number, or text.
        R"lua(("abcdef"):find("c", 2^32 + 4))lua",
        R"lua(("abcdef"):find("c", 2^32 + 4, true))lua",
        R"lua(("abcdef"):find("c.", 2^32 + 4))lua",
        R"lua(("abcdef"):find("c", 2^31))lua",
        R"lua(("abcdef"):find("f", 2^31 - 1))lua",
        R"lua(("abcdef"):find("", 2^31 - 1))lua",
        R"lua(("abcdef"):find("c", -2^31))lua",
        R"lua(("abcdef"):find("c", -2^31 - 1))lua",
        R"lua(("abcdef"):find("c", 2^53))lua",
        R"lua(("abcdef"):find("c", -2^53))lua",
        R"lua(("abcdef"):find("c", 2^63))lua",
        R"lua(("abcdef"):find("c", -2^63))lua",
        R"lua(("abcdef"):find("c", 1e300))lua",
        R"lua(("abcdef"):find("c", 1/0))lua",
        R"lua(("abcdef"):find("c", -1/0))lua",
        R"lua(("abcdef"):find("c", 0/0))lua",
        R"lua(("abcdef"):find("c", 3.9))lua",
        R"lua(("abcdef"):find("c", -4.9))lua",
        R"lua(("abcdef"):find("e", -2))lua",
        R"lua(("abcdef"):find("", 0))lua",
        R"lua(("abcdef"):find("", 10))lua",
        R"lua(("abcdef"):find("c", "4"))lua",
        R"lua(("abcdef"):find("c", "0x3"))lua",
        R"lua(("abcdef"):find("c", {}))lua",
        R"lua(("abcdef"):find("c", "x"))lua",
        R"lua(("abcdef"):match("()", 2^32 + 3))lua",
        R"lua(("abcdef"):match(".", -2^32 + 2))lua",
        R"lua(("abcdef"):match("^.", 2^32 + 4))lua",
        R"lua(("abcdef"):match(".", 1/0))lua",
        // Counts of gsub past 32 bits and at the extremes.
        R"lua(("abcdef"):gsub("", "-", 2^32 + 1))lua",
        R"lua(("abcdef"):gsub("", "-", 2^32))lua",
        R"lua(("abcdef"):gsub("", "-", 2^31))lua",
        R"lua(("abcdef"):gsub("", "-", 2^53))lua",
        R"lua(("abcdef"):gsub("", "-", -2^53))lua",
        R"lua(("abcdef"):gsub("", "-", 2^63))lua",
        R"lua(("abcdef"):gsub("", "-", 2^64 + 3))lua",
        R"lua(("abcdef"):gsub("", "-", 1/0))lua",
        R"lua(("abcdef"):gsub("", "-", -1/0))lua",
        R"lua(("abcdef"):gsub("", "-", 0/0))lua",
        R"lua(("abcdef"):gsub("", "-", 2.9))lua",
        R"lua(("abcdef"):gsub("", "-", -1))lua",
        R"lua(("abcdef"):gsub("", "-", "2"))lua",
        R"lua(("abcdef"):gsub("", "-", {}))lua",
        R"lua(("abcdef"):gsub("", {}, 1))lua",
        R"lua(("abcdef"):gsub("", true))lua",
        // Malformed patterns and replacements.
        R"lua(("abc"):find("%b"))lua",
        R"lua(("abc"):find("%ba"))lua",
        R"lua(("abc"):gsub("%b", ""))lua",
        R"lua(("abc"):match("%b()"))lua",
        R"lua(("abc"):find("("))lua",
        R"lua(("abc"):find("(()"))lua",
        R"lua(("abc"):find("a)"))lua",
        R"lua(("abc"):find("a)."))lua",
        R"lua(("abc"):find("[a"))lua",
        R"lua(("abc"):find("[^"))lua",
        R"lua(("abc"):find("[]"))lua",
        R"lua(("abc"):find("[%"))lua",
        R"lua(("abc"):find("%fa"))lua",
        R"lua(("abc"):find("%f"))lua",
        R"lua(("abc"):find("%f[a"))lua",
        R"lua(("abc"):find("%1"))lua",
        R"lua(("abc"):find("(a)%2"))lua",
        R"lua(("abc"):find("(a%1)"))lua",
        R"lua(("abc"):find("%"))lua",
        R"lua(("abc"):find(string.rep("(", 33)))lua",
        R"lua(("abc"):find(string.rep("a?", 300)))lua",
        R"lua(("abc"):gsub("b", "x%"))lua",
        R"lua(("abc"):gsub("b", "%"))lua",
        R"lua(("abc"):gsub("b", "%2"))lua",
        R"lua(("abc"):gsub("(b)", "%2"))lua",
        R"lua(("abc"):gsub("b", "%1"))lua",
        R"lua(("abc"):gsub("b", "%x%%"))lua",
        R"lua(("abc"):gsub("(b)", {b = {}}))lua",
        R"lua(("abc"):gsub("(b)", function() return {} end))lua",
        R"lua(pcall(string.find, "abc", "%b"))lua",
        R"lua(pcall(string.gsub, "abc", "(", ""))lua",
        // Bytes past ASCII in classes and sets.
        R"lua(("\200\233A"):gsub("%a", "."))lua",
        R"lua(("\200\233 "):gsub("%W", "."))lua",
        R"lua(("\200\233\255"):gsub("[\200-\240]", "."))lua",
    };
    for (const char* expression : expressions)
        Agree(expression);
}

// The functions charged after the library's own ran: their positions, counts and bounds at the extremes,
// and the errors of concat's values.
TEST_F(LuaLibraryComparison, ChargedFunctionsAtTheirExtremesAsTheLibrarysOwn)
{
    const char* const expressions[] = {
        R"lua(("abcdef"):sub(2^32 + 2))lua",
        R"lua(("abcdef"):sub(2^31))lua",
        R"lua(("abcdef"):sub(2^31 - 1))lua",
        R"lua(("abcdef"):sub(-2^31 - 1))lua",
        R"lua(("abcdef"):sub(2^53))lua",
        R"lua(("abcdef"):sub(-2^53))lua",
        R"lua(("abcdef"):sub(1/0))lua",
        R"lua(("abcdef"):sub(-1/0))lua",
        R"lua(("abcdef"):sub(0/0))lua",
        R"lua(("abcdef"):sub(2.7))lua",
        R"lua(("abcdef"):sub(-2.7))lua",
        R"lua(("abcdef"):sub(2, 2^32 + 3))lua",
        R"lua(("abcdef"):sub(2, -2^63))lua",
        R"lua(("ab"):rep(2^32 + 2))lua",
        R"lua(("ab"):rep(2^31))lua",
        R"lua(("ab"):rep(-2^31))lua",
        R"lua(("ab"):rep(1/0))lua",
        R"lua(("ab"):rep(-1/0))lua",
        R"lua(("ab"):rep(0/0))lua",
        R"lua(("ab"):rep(2^53 + 2))lua",
        R"lua(("ab"):rep(2.9, ","))lua",
        R"lua(("ab"):rep(2^32 + 2, ","))lua",
        R"lua(table.concat({1, 2, 3}, ",", -1/0, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1/0, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, 1/0))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, -1/0))lua",
        R"lua(table.concat({1, 2, 3}, ",", -2^63, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, 2^63))lua",
        R"lua(table.concat({1, 2, 3}, ",", 2^53, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, 2^53))lua",
        R"lua(table.concat({1, 2, 3}, ",", -2^53, 2^53))lua",
        R"lua(table.concat({1, 2, 3}, ",", 0/0, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, 0/0))lua",
        R"lua(table.concat({1, 2, 3}, ",", 2^32 + 1, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, 2^32 + 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 2^31 - 1, 2^31 - 1))lua",
        R"lua(table.concat({1, 2, 3}, ",", -2^31, -2^31))lua",
        R"lua(table.concat({[2^31 - 1] = "x"}, ",", 2^31 - 1, 2^31 - 1))lua",
        R"lua(table.concat({1, 2, 3}, ",", 3, 2^31 - 1))lua",
        R"lua(table.concat({1, 2, 3}, ",", 2.5, 3.5))lua",
        R"lua(table.concat({1, 2, 3}, ",", "2", "3"))lua",
        R"lua(table.concat({1, 2, 3}, ",", {}, 3))lua",
        R"lua(table.concat({1, 2, 3}, ",", 1, {}))lua",
        R"lua(table.concat({1, {}, 3}, ","))lua",
        R"lua(table.concat({1, 2, 3}, {}))lua",
        R"lua(table.concat("abc"))lua",
        R"lua(table.concat())lua",
    };
    for (const char* expression : expressions)
        Agree(expression);
}

// Patterns and subjects drawn from a small alphabet of the pattern language's own characters, NUL and
// bytes past ASCII among them, catch a difference that no listed case foresaw. The seed is fixed, so a
// failure repeats.
TEST_F(LuaLibraryComparison, PatternsOfAnyBytesAsTheLibrarysOwn)
{
    const std::string patternAlphabet = std::string("ab().%[]^$*+-?fz1AwW0 \200\377") + '\0';
    const std::string subjectAlphabet = std::string("ab() A1\200\377") + '\0';
    const char* const calls[] = {"s:find(p, i)", "s:match(p, i)", "s:gsub(p, '<%0>', n)",
                                 "(function() local t = {} for a, b in s:gmatch(p) do t[#t + 1] = tostring(a) .. "
                                 "tostring(b) if #t > 20 then break end end return table.concat(t, ',') end)()"};
    std::mt19937 generator(105);
    auto quoted = [](const std::string& text) {
        std::string result = "\"";
        for (const char c : text)
            result += EscapedByte(c);
        return result + "\"";
    };
    auto draw = [&](const std::string& alphabet, size_t longest) {
        std::string text(std::uniform_int_distribution<size_t>(0, longest)(generator), ' ');
        for (char& c : text)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(generator)];
        return text;
    };
    int differences = 0;
    for (int i = 0; i < 3000 && differences < 5; ++i) {
        const std::string pattern = draw(patternAlphabet, 8);
        const std::string subject = draw(subjectAlphabet, 10);
        const int start = std::uniform_int_distribution<int>(-10, 10)(generator);
        const std::string prelude = "local s, p, i, n = " + quoted(subject) + ", " + quoted(pattern) + ", " +
                                    std::to_string(start) + ", " + std::to_string(start + 5);
        for (const char* call : calls)
            differences += !Agree(call, prelude);
    }
}

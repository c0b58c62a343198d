// The sandbox's own pattern functions where they once parted from the library's: a back-reference to a
// position capture, and the class of printable characters other than the blank.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "Support/LuaRun.h"
#include "Utils/LuaSandbox.h"

using TestSupport::RunLua;

namespace {

// The chunk's results in a plain state with the library's own string functions, joined as RunLua joins them.
std::string RunReferenceLua(const std::string& text)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    std::string result;
    if (luaL_dostring(state, text.c_str()) != 0) {
        result = "error";
    } else {
        for (int i = 1; i <= lua_gettop(state); ++i) {
            const char* value = lua_tostring(state, i);
            result += (i > 1 ? "," : "") + std::string(value ? value : luaL_typename(state, i));
        }
    }
    lua_close(state);
    return result;
}

}  // namespace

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
    for (const Case& c : cases) {
        const std::string chunk = std::string("return ") + c.expression;
        EXPECT_EQ(RunLua(sandbox, chunk), c.result) << c.expression;
        EXPECT_EQ(RunReferenceLua(chunk), c.result) << c.expression;
    }
}

// The sandbox's own pattern functions (find, match, gmatch, gsub) on any pattern (the first line) and any
// subject (the rest), as a script may call them: a result or a Lua error, within the sandbox's budget, and
// the same result or message as LuaJIT's own functions give wherever the budget did not end the call.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FirstLine.h"
#include "Utils/LuaSandbox.h"

namespace {

// Every call's outcome, joined: what the two states give must agree byte for byte.
const char* const kScript = R"(
local subject, pattern = ...
local out = {}
local function add(...)
  for i = 1, select('#', ...) do out[#out + 1] = tostring((select(i, ...))) end
end
add(pcall(string.find, subject, pattern))
add(pcall(string.find, subject, pattern, -3))
add(pcall(string.match, subject, pattern))
add(pcall(function()
  local n = 0
  for a, b in string.gmatch(subject, pattern) do
    add(a, b)
    n = n + 1
    if n > 64 then break end
  end
end))
add(pcall(string.gsub, subject, pattern, "%0"))
return table.concat(out, "\0")
)";

std::string Outcome(lua_State* state)
{
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    return text ? std::string(text, length) : std::string("(no text)");
}

// A bare LuaJIT state with the library's own functions, loaded with the same script.
lua_State* Reference()
{
    static lua_State* const state = [] {
        lua_State* created = luaL_newstate();
        luaL_openlibs(created);
        return created;
    }();
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const SFirstLine input = SplitFirstLine(data, size);
    const std::string& pattern = input.line;
    const std::string& subject = input.rest;
    // One state for every input, as a host keeps one for its scripts (each call starts its budget afresh);
    // a small budget ends a pattern that backtracks for long, as in a script.
    static LuaSandbox sandbox(LuaSandboxLimits{2'000'000});
    lua_State* state = sandbox.GetState();
    if (state == nullptr || !sandbox.Load(kScript, "fuzz"))
        return 0;
    lua_pushlstring(state, subject.data(), subject.size());
    lua_pushlstring(state, pattern.data(), pattern.size());
    std::string error;
    const bool finished = sandbox.Call(2, 1, &error);
    // Only a call that ran to its end did no more work than the budget allows, and so bounds the
    // reference's run of the same matching.
    if (!finished) {
        if (sandbox.GetBudgetUsage().exhausted == nullptr) {
            fprintf(stderr, "the script failed outside its budget: %s\n", error.c_str());
            abort();
        }
        return 0;
    }
    const std::string bounded = Outcome(state);
    lua_pop(state, 1);
    lua_State* reference = Reference();
    if (luaL_loadbuffer(reference, kScript, strlen(kScript), "fuzz") != 0)
        abort();
    lua_pushlstring(reference, subject.data(), subject.size());
    lua_pushlstring(reference, pattern.data(), pattern.size());
    if (lua_pcall(reference, 2, 1, 0) != 0)
        abort();
    const std::string expected = Outcome(reference);
    lua_pop(reference, 1);
    if (bounded != expected) {
        fputs("the sandbox gave\n", stderr);
        fwrite(bounded.data(), 1, bounded.size(), stderr);
        fputs("\nwhere the library gives\n", stderr);
        fwrite(expected.data(), 1, expected.size(), stderr);
        fputc('\n', stderr);
        abort();
    }
    return 0;
}

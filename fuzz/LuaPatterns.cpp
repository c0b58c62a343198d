// The sandbox's own pattern functions (find, match, gmatch, gsub) on any pattern (the first line) and any
// subject (the rest), as a script may call them: a result or a Lua error, within the sandbox's budget.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FirstLine.h"
#include "Utils/LuaSandbox.h"

namespace {

const char* const kScript = R"(
local subject, pattern = ...
string.find(subject, pattern)
string.match(subject, pattern)
local n = 0
for _ in string.gmatch(subject, pattern) do
  n = n + 1
  if n > 64 then break end
end
string.gsub(subject, pattern, "%0")
)";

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
    sandbox.Call(2, 0, nullptr);
    return 0;
}

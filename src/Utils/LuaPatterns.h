// The pattern functions of the Lua string library (find, match, gmatch, gsub) with the standard pattern
// language, written so that their matching steps count against the sandbox's instruction budget: the
// library's own functions run inside C, where no instruction hook reaches, and a backtracking pattern can
// keep them busy for ever.
#pragma once

struct lua_State;

// Replaces the four functions in the table on top of the stack. The state must belong to a LuaSandbox.
void OpenBoundedPatterns(lua_State* state);

// The library functions whose work grows with their input (table.sort and table.concat; string.upper,
// lower, reverse, rep, sub and format) wrapped so that the work counts against the sandbox's instruction
// budget. One such call runs inside C as a single instruction, where the hook neither counts its work nor
// reads the clock; after each wrapped call the budget is charged by what the call handled, which also
// checks the deadline, so that a loop of them ends within the time limit but for one call. A sort counts
// its comparisons as it goes: a sort of an unlucky order compares far more often than its size tells.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Wraps the functions in the state's global "string" and "table" libraries. Results and errors stay the
// library's own. The state must belong to a LuaSandbox.
void OpenChargedLibraries(lua_State* state);

// Charges the work of a native function that searched or copied `bytes` in one piece; once the budget is
// spent, raises its error.
void ChargeBytes(lua_State* state, size_t bytes);

// A number as LuaJIT's own string and table functions read an integer argument (find's start, sub's
// positions, rep's count, concat's bounds): cut towards zero to 32 bits, where a number outside that range,
// or not a number, becomes the smallest 32-bit integer, as the processor's conversion gives it.
int32_t LibraryInteger(double number);

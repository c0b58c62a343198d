#include "Utils/LuaCharges.h"

#include <lua.hpp>

#include <cstdint>
#include <iterator>

#include "Utils/LuaSandbox.h"

namespace {

// Measured against the interpreter, so that a charge tracks time like the instructions it stands for.
constexpr int64_t kBytesPerInstruction = 1;
constexpr int64_t kInstructionsPerElement = 6;
constexpr int64_t kInstructionsPerComparison = 60;
// Comparisons of a sort counted before they are charged (each charge reads the clock).
constexpr int64_t kComparisonsPerCharge = 256;

void ChargeOrFail(lua_State* state, int64_t instructions)
{
    LuaSandbox& sandbox = LuaSandbox::From(state);
    if (!sandbox.Charge(instructions))
        luaL_error(state, "%s", sandbox.GetExhaustedReason());
}

int64_t ForBytes(size_t bytes)
{
    return static_cast<int64_t>(bytes) / kBytesPerInstruction;
}

// The string functions that LuaJIT runs as fast functions have no C entry to call in place: the wrapper
// calls them through Lua, and so first checks their arguments as they do. An argument error then comes
// from the wrapper, which the script called, and names the function and the script's line as before.
void CheckString(lua_State* state)
{
    luaL_checkstring(state, 1);
}

void CheckRep(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkinteger(state, 2);
    luaL_optstring(state, 3, "");
}

void CheckSub(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkinteger(state, 2);
    luaL_optinteger(state, 3, -1);
}

struct FastFunction {
    const char* name;
    void (*check)(lua_State*);
};

const FastFunction kFastFunctions[] = {
    {"upper", CheckString}, {"lower", CheckString}, {"reverse", CheckString}, {"rep", CheckRep}, {"sub", CheckSub}};

// Each of these makes one string, whose size tells its work.
int CallFastFunction(lua_State* state)
{
    kFastFunctions[lua_tointeger(state, lua_upvalueindex(2))].check(state);
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, arguments, 1);
    ChargeOrFail(state, ForBytes(lua_objlen(state, -1)));
    return 1;
}

lua_CFunction Original(lua_State* state)
{
    return lua_tocfunction(state, lua_upvalueindex(1));
}

// The C functions run in the wrapper's place, so that their errors stay as they were.
int Format(lua_State* state)
{
    const int results = Original(state)(state);
    ChargeOrFail(state, ForBytes(lua_objlen(state, -1) + lua_objlen(state, 1)));
    return results;
}

// Concat's bounds as the library reads them, or no elements where it would fail on them. The library
// raises its own errors, in its own order, so nothing here raises one.
int64_t ConcatElements(lua_State* state)
{
    if (!lua_istable(state, 1))
        return 0;
    const int64_t first = lua_isnoneornil(state, 3) ? 1 : LibraryInteger(lua_tonumber(state, 3));
    const int64_t last =
        lua_isnoneornil(state, 4) ? static_cast<int32_t>(lua_objlen(state, 1)) : LibraryInteger(lua_tonumber(state, 4));
    return last >= first ? last - first + 1 : 0;
}

int Concat(lua_State* state)
{
    const int64_t elements = ConcatElements(state);
    const int results = Original(state)(state);
    ChargeOrFail(state, elements * kInstructionsPerElement + ForBytes(lua_objlen(state, -1)));
    return results;
}

struct Comparisons {
    int64_t uncharged = 0;
};

void CountComparison(lua_State* state, Comparisons& comparisons)
{
    if (++comparisons.uncharged < kComparisonsPerCharge)
        return;
    comparisons.uncharged = 0;
    ChargeOrFail(state, kComparisonsPerCharge * kInstructionsPerComparison);
}

Comparisons& CountedComparisons(lua_State* state)
{
    return *static_cast<Comparisons*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// The library's own order, as the sort applies it without an order function.
int LessThan(lua_State* state)
{
    CountComparison(state, CountedComparisons(state));
    lua_pushboolean(state, lua_lessthan(state, 1, 2));
    return 1;
}

// The script's order function: its own instructions count as ever, the sort's work around each call here.
int CallOrder(lua_State* state)
{
    CountComparison(state, CountedComparisons(state));
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

int Sort(lua_State* state)
{
    Comparisons comparisons;
    if (lua_istable(state, 1) && (lua_isnoneornil(state, 2) || lua_isfunction(state, 2))) {
        const bool ordered = lua_isfunction(state, 2);
        lua_settop(state, 2);
        lua_pushlightuserdata(state, &comparisons);
        if (ordered) {
            lua_insert(state, 2);
            lua_pushcclosure(state, CallOrder, 2);
        } else {
            lua_replace(state, 2);
            lua_pushcclosure(state, LessThan, 1);
        }
    }
    const int results = Original(state)(state);
    ChargeOrFail(state, comparisons.uncharged * kInstructionsPerComparison);
    return results;
}

void Wrap(lua_State* state, const char* name, lua_CFunction wrapper, int index = -1)
{
    lua_getfield(state, -1, name);
    int upvalues = 1;
    if (index >= 0) {
        lua_pushinteger(state, index);
        ++upvalues;
    }
    lua_pushcclosure(state, wrapper, upvalues);
    lua_setfield(state, -2, name);
}

}  // namespace

int32_t LibraryInteger(double number)
{
    constexpr double kBelow = -2147483649.0;
    constexpr double kAbove = 2147483648.0;
    if (number > kBelow && number < kAbove)
        return static_cast<int32_t>(number);
    return INT32_MIN;
}

void ChargeBytes(lua_State* state, size_t bytes)
{
    ChargeOrFail(state, ForBytes(bytes));
}

void OpenChargedLibraries(lua_State* state)
{
    lua_getglobal(state, LUA_STRLIBNAME);
    for (int i = 0; i < static_cast<int>(std::size(kFastFunctions)); ++i)
        Wrap(state, kFastFunctions[i].name, CallFastFunction, i);
    Wrap(state, "format", Format);
    lua_pop(state, 1);
    lua_getglobal(state, LUA_TABLIBNAME);
    Wrap(state, "concat", Concat);
    Wrap(state, "sort", Sort);
    lua_pop(state, 1);
}

// The argument readers and the stack-size check that bound script methods use. Methods take their
// arguments from the top of the stack downwards (the last argument first); a reader that refuses a value
// leaves it on the stack.
#pragma once

#include <string>

struct lua_State;

// The string or number at `index` as text, removed from the stack.
bool GetLuaString(lua_State* state, int index, std::string& text);
// The number (or numeric string) on top, popped; otherwise logs the type found.
bool GetLuaNumber(lua_State* state, float& value);
// The boolean on top, popped; nil and every other type are refused without a log line.
bool GetLuaBoolean(lua_State* state, bool& value);

// Globals of the right kind, read without changing the stack.
bool GetGlobalString(lua_State* state, const char* name, std::string& text);
bool GetGlobalNumber(lua_State* state, const char* name, double& value);
bool GetGlobalBoolean(lua_State* state, const char* name, bool& value);

// Replaces the method's arguments by a new table {x, y, z} whose metatable is the scripts' global "Vector";
// a "Vector" that is neither a table nor nil raises a Lua error, since no other value can be a metatable.
void PushLuaVector(lua_State* state, float x, float y, float z);

// Logs a method whose stack does not have the size it should have on return; repairs nothing.
void LuaStackCheck(const char* function, int expected, int actual);

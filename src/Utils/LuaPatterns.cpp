/*
 * Reimplements the pattern functions of the Lua string library as a recursive backtracking
 * matcher, whose steps are charged to the state's LuaSandbox as it goes. Match walks the pattern
 * item by item and hands each item to MatchItem, MatchBalance, MatchFrontier or MatchCapture;
 * quantifiers and captures recurse back into Match for the rest of the pattern. MatchState carries
 * what they all share: the subject and pattern bounds, the capture slots, the recursion depth, the
 * steps not yet charged and the first error. Errors are recorded rather than raised, and Attempt
 * raises them once the recursion has unwound. The entry points Prepare a state, call Attempt at
 * each start position, then push captures or build a replacement.
 */
#include "Utils/LuaPatterns.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Utils/LuaCharges.h"
#include "Utils/LuaSandbox.h"

namespace {

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;
// Sentinel lengths for a capture slot: one opened whose ')' has not matched yet, and one made by
// "()", which records only a position. Both are negative, so neither can be mistaken for a real
// length.
constexpr ptrdiff_t kUnfinished = -1;
constexpr ptrdiff_t kPosition = -2;
// Nesting of the matcher's recursion, which follows the pattern's items.
constexpr int kMaxDepth = 200;
// Steps counted locally before they are charged to the sandbox.
constexpr int64_t kChargeStep = 1024;
// Instructions one matching step counts for: a step does several times the work of one instruction.
constexpr int64_t kStepCost = 4;

// Reads the byte as unsigned, so bytes above 127 give 128..255. The ctype functions and the range
// tests in sets need that, where a plain char could be negative.
int Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

// The matcher keeps no object with a destructor: a failure is recorded in `error`, the match unwinds by
// returning null, and the calling library function raises the Lua error.
struct MatchState {
    const char* sourceStart;
    const char* sourceEnd;
    const char* patternEnd;
    lua_State* state;
    LuaSandbox* sandbox;
    // The first failure message. Fail keeps it, so a later failure met while unwinding does not
    // replace it.
    const char* error;
    int depth;
    // Steps not yet charged to the sandbox. Attempt does not reset it, so the count carries from
    // one start position to the next within a call.
    int64_t steps;
    // Capture slots in use, whether open or closed.
    int level;
    struct {
        const char* start;
        ptrdiff_t length;
    } capture[kMaxCaptures];
};

// Returns false so that callers can write `return Fail(...), nullptr` in one statement.
bool Fail(MatchState& ms, const char* message)
{
    if (!ms.error)
        ms.error = message;
    return false;
}

// Flushes in batches: with 1020 steps pending, Step(ms, 10) reaches 1030, charges 1030 * 4 = 4120
// instructions and starts again from 0. It returns false once any error is recorded, so every loop
// that calls it stops soon after a failure.
bool Step(MatchState& ms, int64_t count = 1)
{
    ms.steps += count;
    if (ms.steps < kChargeStep)
        return !ms.error;
    const int64_t charged = ms.steps;
    ms.steps = 0;
    return ms.sandbox->Charge(charged * kStepCost) ? !ms.error : Fail(ms, ms.sandbox->GetExhaustedReason());
}

// A lowercase class letter picks the test, and the uppercase letter complements it, so %D matches
// any non-digit. Any other byte after '%' matches only itself, exactly as written.
bool MatchClass(int c, int cls)
{
    bool result;
    switch (tolower(cls)) {
    case 'a':
        result = isalpha(c);
        break;
    case 'c':
        result = iscntrl(c);
        break;
    case 'd':
        result = isdigit(c);
        break;
    case 'g':
        result = isgraph(c);
        break;
    case 'l':
        result = islower(c);
        break;
    case 'p':
        result = ispunct(c);
        break;
    case 's':
        result = isspace(c);
        break;
    case 'u':
        result = isupper(c);
        break;
    case 'w':
        result = isalnum(c);
        break;
    case 'x':
        result = isxdigit(c);
        break;
    case 'z':
        result = c == 0;
        break;
    default:
        return cls == c;
    }
    return isupper(cls) ? !result : result;
}

// `p` is at the '[' of a set whose ']' is at `end`.
bool MatchSet(int c, const char* p, const char* end)
{
    // '^' flips the answer. The loop's first increment moves past '[' or '^' before any member is
    // read.
    bool found = true;
    if (p[1] == '^') {
        found = false;
        ++p;
    }
    while (++p < end) {
        if (*p == kEscape) {
            ++p;
            if (MatchClass(c, Byte(p)))
                return found;
        } else if (p[1] == '-' && p + 2 < end) {
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p))
                return found;
        } else if (Byte(p) == c) {
            return found;
        }
    }
    return !found;
}

// The end of the single-character class that starts at `p`, or null for a malformed one.
const char* ClassEnd(MatchState& ms, const char* p)
{
    const char c = *p++;
    if (c == kEscape) {
        if (p >= ms.patternEnd)
            return Fail(ms, "malformed pattern (ends with '%')"), nullptr;
        return p + 1;
    }
    // The byte right after '[' or '[^' is consumed before the ']' test runs, so "[]]" is a set
    // holding ']'. An escaped byte is skipped the same way, so "%]" does not close the set.
    if (c == '[') {
        if (p < ms.patternEnd && *p == '^')
            ++p;
        do {
            if (p >= ms.patternEnd)
                return Fail(ms, "malformed pattern (missing ']')"), nullptr;
            if (*p++ == kEscape && p < ms.patternEnd)
                ++p;
        } while (p >= ms.patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

bool SingleMatch(const MatchState& ms, const char* s, const char* p, const char* classEnd)
{
    // At the end of the subject nothing matches, not even '.'.
    if (s >= ms.sourceEnd)
        return false;
    const int c = Byte(s);
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return MatchClass(c, Byte(p + 1));
    case '[':
        // MatchSet is given the position of the closing ']', which is one before classEnd.
        return MatchSet(c, p, classEnd - 1);
    default:
        return Byte(p) == c;
    }
}

const char* Match(MatchState& ms, const char* s, const char* p);

const char* MatchBalance(MatchState& ms, const char* s, const char* p)
{
    // `p` points at the two bytes after "%b", and both must be present.
    if (p + 1 >= ms.patternEnd)
        return Fail(ms, "unbalanced pattern"), nullptr;
    if (s >= ms.sourceEnd || *s != *p)
        return nullptr;
    const char open = p[0];
    const char close = p[1];
    int count = 1;
    // The count starts at 1 for the opening byte. In "(a(b))c" with %b() it rises to 2 at the
    // second '(' and falls back to 0 at the second ')', so the match ends just past it. The close
    // test comes first, so when both bytes are the same the next one closes.
    while (++s < ms.sourceEnd) {
        if (!Step(ms))
            return nullptr;
        if (*s == close) {
            if (--count == 0)
                return s + 1;
        } else if (*s == open) {
            ++count;
        }
    }
    return nullptr;
}

// A class is tried against a character in time that grows with its length: a long set counts as many steps.
bool StepClass(MatchState& ms, const char* p, const char* classEnd)
{
    return Step(ms, classEnd - p);
}

// Greedy repetition: it counts how many bytes match, then tries the rest of the pattern from the
// longest run, backing off one byte at a time down to none. Each try is a recursive Match, which
// charges its own steps.
const char* MaxExpand(MatchState& ms, const char* s, const char* p, const char* classEnd)
{
    ptrdiff_t count = 0;
    while (SingleMatch(ms, s + count, p, classEnd)) {
        if (!StepClass(ms, p, classEnd))
            return nullptr;
        ++count;
    }
    for (; count >= 0; --count) {
        if (const char* result = Match(ms, s + count, classEnd + 1))
            return result;
        if (ms.error)
            return nullptr;
    }
    return nullptr;
}

// Lazy repetition: the rest of the pattern is tried first, and one more byte is taken only when
// that fails.
const char* MinExpand(MatchState& ms, const char* s, const char* p, const char* classEnd)
{
    for (;;) {
        if (const char* result = Match(ms, s, classEnd + 1))
            return result;
        if (ms.error || !StepClass(ms, p, classEnd) || !SingleMatch(ms, s, p, classEnd))
            return nullptr;
        ++s;
    }
}

// `p` is already past "(" or "()". When the rest fails, the slot is released, so backtracking
// leaves `level` as it found it.
const char* StartCapture(MatchState& ms, const char* s, const char* p, ptrdiff_t what)
{
    if (ms.level >= kMaxCaptures)
        return Fail(ms, "too many captures"), nullptr;
    ms.capture[ms.level].start = s;
    ms.capture[ms.level].length = what;
    ++ms.level;
    const char* result = Match(ms, s, p);
    if (!result)
        --ms.level;
    return result;
}

const char* EndCapture(MatchState& ms, const char* s, const char* p)
{
    // Closes the innermost capture still open, the highest slot marked unfinished, so nested
    // parentheses pair correctly. On failure the slot is reopened for the next try.
    int open = ms.level - 1;
    while (open >= 0 && ms.capture[open].length != kUnfinished)
        --open;
    if (open < 0)
        return Fail(ms, "invalid pattern capture"), nullptr;
    ms.capture[open].length = s - ms.capture[open].start;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.capture[open].length = kUnfinished;
    return result;
}

const char* MatchCapture(MatchState& ms, const char* s, int digit)
{
    // %1 to %9 name slots 0 to 8. %0 gives -1 and is rejected here.
    const int index = digit - '1';
    if (index < 0 || index >= ms.level || ms.capture[index].length == kUnfinished)
        return Fail(ms, "invalid capture index"), nullptr;
    const ptrdiff_t length = ms.capture[index].length;
    // A position capture holds no text, so nothing matches a reference to it (as in the library's own).
    if (length == kPosition)
        return nullptr;
    // Charged by the capture's length, since the comparison reads that many bytes.
    if (!Step(ms, length))
        return nullptr;
    if (ms.sourceEnd - s >= length && memcmp(ms.capture[index].start, s, static_cast<size_t>(length)) == 0)
        return s + length;
    return nullptr;
}

// A frontier %f[set]: the character before s is outside the set and the one at s inside it.
const char* MatchFrontier(MatchState& ms, const char* s, const char* p, const char** next)
{
    if (p >= ms.patternEnd || *p != '[')
        return Fail(ms, "missing '[' after '%f' in pattern"), nullptr;
    const char* end = ClassEnd(ms, p);
    if (!end || !StepClass(ms, p, end))
        return nullptr;
    // Both ends of the subject read as byte 0, so %f[%w] matches before a word that starts the
    // subject. No byte is consumed.
    const int before = s == ms.sourceStart ? 0 : Byte(s - 1);
    const int at = s < ms.sourceEnd ? Byte(s) : 0;
    if (MatchSet(before, p, end - 1) || !MatchSet(at, p, end - 1))
        return nullptr;
    *next = end;
    return s;
}

// One item with its quantifier; the rest of the pattern follows at classEnd (+1 past a quantifier).
const char* MatchItem(MatchState& ms, const char* s, const char* p, const char** next)
{
    // The item is charged by the length of its class before it is tested. '*', '+' and '-' finish
    // the match themselves and leave `next` null. '?' tries the rest with the byte taken and then
    // without it. A plain item takes one byte and lets Match's loop go on.
    const char* classEnd = ClassEnd(ms, p);
    if (!classEnd || !StepClass(ms, p, classEnd))
        return nullptr;
    const bool matched = SingleMatch(ms, s, p, classEnd);
    const char quantifier = classEnd < ms.patternEnd ? *classEnd : '\0';
    switch (quantifier) {
    case '?':
        if (matched) {
            if (const char* result = Match(ms, s + 1, classEnd + 1))
                return result;
            if (ms.error)
                return nullptr;
        }
        *next = classEnd + 1;
        return s;
    case '*':
        return MaxExpand(ms, s, p, classEnd);
    case '+':
        return matched ? MaxExpand(ms, s + 1, p, classEnd) : nullptr;
    case '-':
        return MinExpand(ms, s, p, classEnd);
    default:
        if (!matched)
            return nullptr;
        *next = classEnd;
        return s + 1;
    }
}

// Matches the pattern from p against the subject from s: the end of the match, or null. Items that go on
// with the rest of the pattern set `next`; the others finish the match themselves.
const char* Match(MatchState& ms, const char* s, const char* p)
{
    // Items that continue the match loop here instead of recursing, so depth grows only with
    // quantifiers, '?' and captures. Past 200 levels the match fails with "pattern too complex".
    if (++ms.depth > kMaxDepth) {
        --ms.depth;
        return Fail(ms, "pattern too complex"), nullptr;
    }
    const char* result = nullptr;
    for (;;) {
        if (!Step(ms))
            break;
        if (p == ms.patternEnd) {
            result = s;
            break;
        }
        const char* next = nullptr;
        const char* at = nullptr;
        if (*p == '(') {
            result = p + 1 < ms.patternEnd && p[1] == ')' ? StartCapture(ms, s, p + 2, kPosition)
                                                          : StartCapture(ms, s, p + 1, kUnfinished);
            break;
        }
        if (*p == ')') {
            result = EndCapture(ms, s, p + 1);
            break;
        }
        // '$' anchors only as the pattern's last byte; anywhere else it is an ordinary item.
        if (*p == '$' && p + 1 == ms.patternEnd) {
            result = s == ms.sourceEnd ? s : nullptr;
            break;
        }
        if (*p == kEscape && p + 1 < ms.patternEnd && p[1] == 'b') {
            at = MatchBalance(ms, s, p + 2);
            // Skips "%b" and its two bytes.
            next = p + 4;
        } else if (*p == kEscape && p + 1 < ms.patternEnd && p[1] == 'f') {
            at = MatchFrontier(ms, s, p + 2, &next);
        } else if (*p == kEscape && p + 1 < ms.patternEnd && isdigit(Byte(p + 1))) {
            at = MatchCapture(ms, s, Byte(p + 1));
            next = p + 2;
        } else {
            at = MatchItem(ms, s, p, &next);
        }
        // A null `at` is a failure. A null `next` means the item finished the whole match, and
        // `at` is already its end.
        if (!at || !next) {
            result = at;
            break;
        }
        s = at;
        p = next;
    }
    --ms.depth;
    return ms.error ? nullptr : result;
}

// The library's matcher reads a pattern as C text, which ends at its first NUL byte; so does this one,
// since scripts see the difference.
MatchState Prepare(lua_State* state, const char* source, size_t sourceLength, const char* pattern, size_t patternLength)
{
    // Value-initialised, so the error, depth, steps, level and capture slots all start at zero.
    MatchState ms{};
    ms.sourceStart = source;
    ms.sourceEnd = source + sourceLength;
    ms.patternEnd = pattern + strnlen(pattern, patternLength);
    ms.state = state;
    ms.sandbox = &LuaSandbox::From(state);
    return ms;
}

// Runs one match attempt; raises the recorded error as a Lua error.
const char* Attempt(MatchState& ms, const char* s, const char* p)
{
    // Resets the captures and the depth for each start position.
    ms.level = 0;
    ms.depth = 0;
    const char* result = Match(ms, s, p);
    if (ms.error)
        luaL_error(ms.state, "%s", ms.error);
    return result;
}

void PushCapture(MatchState& ms, int index, const char* s, const char* e)
{
    // Past the captures, only index 0 is allowed, and it stands for the whole match from s to e.
    if (index >= ms.level) {
        if (index != 0)
            luaL_error(ms.state, "invalid capture index");
        lua_pushlstring(ms.state, s, static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t length = ms.capture[index].length;
    if (length == kUnfinished)
        luaL_error(ms.state, "unfinished capture");
    // Pushed as a 1-based position: "()" at offset 4 of the subject gives 5.
    if (length == kPosition)
        lua_pushinteger(ms.state, ms.capture[index].start - ms.sourceStart + 1);
    else
        lua_pushlstring(ms.state, ms.capture[index].start, static_cast<size_t>(length));
}

// Pushes the captures, or the whole match when there are none (s null: nothing then).
int PushCaptures(MatchState& ms, const char* s, const char* e)
{
    // find passes a null `s`, so a pattern with no captures adds nothing after the two positions.
    const int count = ms.level == 0 && s ? 1 : ms.level;
    luaL_checkstack(ms.state, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(ms, i, s, e);
    return count;
}

// The offset where a search starts: the position counts from the end when negative and is taken into the
// subject.
ptrdiff_t StartIndex(lua_State* state, int argument, size_t length)
{
    // For a subject of length 5: position 1 gives offset 0, -2 gives 3, 0 gives -1 which is
    // clamped to 0, and 10 gives 9 which is clamped to 5. An offset equal to the length stays
    // allowed, so an empty match can still happen at the end.
    const int64_t position = LibraryInteger(luaL_optnumber(state, argument, 1));
    const int64_t offset = position < 0 ? position + static_cast<int64_t>(length) : position - 1;
    return static_cast<ptrdiff_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(length)));
}

bool HasSpecials(const char* pattern, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // strchr also finds the terminator when it is given a NUL byte, so NUL is ruled out
        // separately.
        if (strchr("^$*+?.([%-", pattern[i]) && pattern[i] != '\0')
            return true;
    }
    return false;
}

int FindOrMatch(lua_State* state, bool find)
{
    size_t sourceLength = 0;
    size_t patternLength = 0;
    const char* source = luaL_checklstring(state, 1, &sourceLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const ptrdiff_t start = StartIndex(state, 3, sourceLength);
    // A plain search is used when the fourth argument is true or the pattern has no special bytes.
    // The positions it returns are 1-based and inclusive.
    if (find && (lua_toboolean(state, 4) || !HasSpecials(pattern, patternLength))) {
        // Never underflows, because StartIndex keeps `start` at or below the length.
        const size_t searched = sourceLength - static_cast<size_t>(start);
        const void* found = memmem(source + start, searched, pattern, patternLength);
        // A plain search, like the copying of gsub's result, is work past the matcher's steps.
        ChargeBytes(state, searched);
        if (!found) {
            lua_pushnil(state);
            return 1;
        }
        const ptrdiff_t at = static_cast<const char*>(found) - source;
        lua_pushinteger(state, at + 1);
        lua_pushinteger(state, at + static_cast<ptrdiff_t>(patternLength));
        return 2;
    }
    MatchState ms = Prepare(state, source, sourceLength, pattern, patternLength);
    // An anchored pattern is tried once, at `start`, without its '^'.
    const bool anchor = patternLength > 0 && *pattern == '^';
    const char* p = anchor ? pattern + 1 : pattern;
    const char* s = source + start;
    do {
        if (const char* e = Attempt(ms, s, p)) {
            if (!find)
                return PushCaptures(ms, s, e);
            lua_pushinteger(state, s - source + 1);
            lua_pushinteger(state, e - source);
            return PushCaptures(ms, nullptr, nullptr) + 2;
        }
    } while (s++ < ms.sourceEnd && !anchor);
    lua_pushnil(state);
    return 1;
}

int Find(lua_State* state)
{
    return FindOrMatch(state, true);
}

int MatchFunction(lua_State* state)
{
    return FindOrMatch(state, false);
}

int GmatchNext(lua_State* state)
{
    size_t sourceLength = 0;
    size_t patternLength = 0;
    const char* source = lua_tolstring(state, lua_upvalueindex(1), &sourceLength);
    const char* pattern = lua_tolstring(state, lua_upvalueindex(2), &patternLength);
    MatchState ms = Prepare(state, source, sourceLength, pattern, patternLength);
    // Upvalue 3 holds the offset where the next search starts.
    for (const char* s = source + lua_tointeger(state, lua_upvalueindex(3)); s <= ms.sourceEnd; ++s) {
        const char* e = Attempt(ms, s, pattern);
        if (!e)
            continue;
        // An empty match moves on by one, so that the iteration ends.
        lua_pushinteger(state, e - source + (e == s ? 1 : 0));
        lua_replace(state, lua_upvalueindex(3));
        return PushCaptures(ms, s, e);
    }
    return 0;
}

int Gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Extra arguments are dropped, so the closure's three upvalues are the subject, the pattern
    // and a starting offset of 0.
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, GmatchNext, 3);
    return 1;
}

void AddReplacementText(MatchState& ms, luaL_Buffer* buffer, const char* s, const char* e)
{
    size_t length = 0;
    // A number replacement is turned into a string in place here.
    const char* text = lua_tolstring(ms.state, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kEscape) {
            luaL_addchar(buffer, text[i]);
        } else if (++i == length) {
            // The library reads the replacement as C text: a '%' at its end escapes the NUL that ends it.
            luaL_addchar(buffer, '\0');
        } else if (!isdigit(Byte(text + i))) {
            luaL_addchar(buffer, text[i]);
        } else if (text[i] == '0') {
            luaL_addlstring(buffer, s, static_cast<size_t>(e - s));
        } else {
            PushCapture(ms, text[i] - '1', s, e);
            luaL_addvalue(buffer);
        }
    }
}

void AddReplacement(MatchState& ms, luaL_Buffer* buffer, const char* s, const char* e)
{
    lua_State* state = ms.state;
    switch (lua_type(state, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        AddReplacementText(ms, buffer, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(state, 3);
        const int count = PushCaptures(ms, s, e);
        lua_call(state, count, 1);
        break;
    }
    default:
        PushCapture(ms, 0, s, e);
        // A table is indexed by the first capture, or by the whole match when there are no
        // captures.
        lua_gettable(state, 3);
        break;
    }
    // A nil or false result keeps the matched text unchanged.
    if (!lua_toboolean(state, -1)) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(buffer);
}

int Gsub(lua_State* state)
{
    size_t sourceLength = 0;
    size_t patternLength = 0;
    const char* source = luaL_checklstring(state, 1, &sourceLength);
    const char* pattern = luaL_checklstring(state, 2, &patternLength);
    const int replacementType = lua_type(state, 3);
    // The library takes the count as a C int, keeping the low 32 bits of a larger one.
    const int maxCount = luaL_optint(state, 4, static_cast<int>(sourceLength + 1));
    luaL_argcheck(state,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    MatchState ms = Prepare(state, source, sourceLength, pattern, patternLength);
    const bool anchor = patternLength > 0 && *pattern == '^';
    const char* p = anchor ? pattern + 1 : pattern;
    const char* s = source;
    int count = 0;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    while (count < maxCount) {
        const char* e = Attempt(ms, s, p);
        if (e) {
            ++count;
            AddReplacement(ms, &buffer, s, e);
        }
        // After an empty match the next byte is copied and the search moves on. Replacing "" in
        // "ab" with "-" gives "-a-b-" and a count of 3.
        if (e && e > s)
            s = e;
        else if (s < ms.sourceEnd)
            luaL_addchar(&buffer, *s++);
        else
            break;
        if (anchor)
            break;
    }
    luaL_addlstring(&buffer, s, static_cast<size_t>(ms.sourceEnd - s));
    luaL_pushresult(&buffer);
    // Charged by the length of the result, for the copying that built it.
    ChargeBytes(state, lua_objlen(state, -1));
    lua_pushinteger(state, count);
    return 2;
}

}  // namespace

// Sets the four fields in the table on top of the stack and leaves that table there.
void OpenBoundedPatterns(lua_State* state)
{
    const std::pair<const char*, lua_CFunction> functions[] = {
        {"find", Find}, {"match", MatchFunction}, {"gmatch", Gmatch}, {"gsub", Gsub}};
    for (const auto& [name, function] : functions) {
        lua_pushcfunction(state, function);
        lua_setfield(state, -2, name);
    }
}

#pragma once

struct lua_State;

// Lua's string pattern functions (find, match, gmatch, gsub) over a matcher
// that counts its steps. The string library's own matcher backtracks without
// bound and never reaches the instruction hook, so one call such as
// string.rep("a", 30000):find(".-.-.-b") could run for hours. A restricted
// state uses these instead: they behave as the library's, and every step of
// matching or scanning is charged to the run through LuaLimits::charge,
// which stops the run at its limit.
class LuaPattern {
public:
    // Replaces the four functions in the state's string table; that table is
    // the strings' metatable index, so method calls (s:find) change too.
    static void install(lua_State* state);
};

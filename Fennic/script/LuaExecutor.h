#pragma once

#include "UScriptExecutor.h"

#include <cstddef>

struct lua_State;
class LuaLimits;

// The Lua 5.3 executor. The ordinary executor opens every standard library: it serves the
// user's own script console, which keeps its full power. Scripts that do not come from the
// user run in a restricted executor (createRestricted): no io, os, package, debug, load,
// loadfile, dofile or require, text chunks only, and limits that no script can get past:
// the work of each run or call, counted in instructions (library work included), and the
// state's memory (see LuaLimits).
class LuaExecutor : public UScriptExecutor {
public:
    LuaExecutor();
    ~LuaExecutor() override;

    static constexpr long kDefaultInstructionLimit = 10000000;
    static constexpr size_t kDefaultMemoryLimit = size_t(64) << 20;
    static uptr<LuaExecutor> createRestricted(long instructionLimit = kDefaultInstructionLimit,
                                              size_t memoryLimit = kDefaultMemoryLimit);

    UValue loadFile(const UString& path) override;
    UValue loadString(const UString& script) override;
    UValue run() override;
    UValue call(const UString& function, const std::vector<UValue>& arguments) override;

    bool isRestricted() const { return m_limits != nullptr; }

    // The conversions between Lua values and UValues of results and arguments.
    // A Lua value: boolean -> bool, integer -> int64, float or a string that
    // reads as a number -> double, other string -> string; anything else, and an
    // index past the top, -> an empty string.
    static UValue toValue(lua_State* state, int index);
    // A UValue: null -> nil, bool -> boolean, int32 -> integer, double -> float,
    // any other kind -> its text.
    static void pushValue(lua_State* state, const UValue& value);

protected:
    // A restricted executor (see createRestricted), for subclasses that add
    // their own functions to one; limits of 0 or less take the defaults.
    LuaExecutor(long instructionLimit, size_t memoryLimit);

    // Called once, right after the interpreter is made; subclasses register their functions.
    virtual void onStateCreated() {}

    lua_State* state() const { return m_state; }

private:
    bool ensureState();
    UValue callOnStack(int arguments, int base);
    UValue errorValue(int status);

    // Null for the user's own state: no limits, all libraries.
    uptr<LuaLimits> m_limits;
    lua_State* m_state = nullptr;
    UString m_scriptPath;
};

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

protected:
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

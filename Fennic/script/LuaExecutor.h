#pragma once

#include "UScriptExecutor.h"

struct lua_State;
struct lua_Debug;

// The Lua 5.3 executor. The ordinary executor opens every standard library: it serves the
// user's own script console. Scripts that do not come from the user run in a restricted
// executor (createRestricted): no io, os, package, debug, load, loadfile, dofile or require,
// text chunks only, and a limit on the instructions of each run or call.
class LuaExecutor : public UScriptExecutor {
public:
    LuaExecutor();
    ~LuaExecutor() override;

    static constexpr long kDefaultInstructionLimit = 10000000;
    static uptr<LuaExecutor> createRestricted(long instructionLimit = kDefaultInstructionLimit);

    UValue loadFile(const UString& path) override;
    UValue loadString(const UString& script) override;
    UValue run() override;
    UValue call(const UString& function, const std::vector<UValue>& arguments) override;

    bool isRestricted() const { return m_instructionLimit > 0; }

protected:
    // Called once, right after the interpreter is made; subclasses register their functions.
    virtual void onStateCreated() {}

    lua_State* state() const { return m_state; }

private:
    bool ensureState();
    UValue callOnStack(int arguments, int base);
    UValue errorValue(int status);
    static void countHook(lua_State* state, lua_Debug* debug);

    lua_State* m_state = nullptr;
    UString m_scriptPath;
    long m_instructionLimit = 0; // 0: no limit, all libraries
    long m_instructionsUsed = 0;
};

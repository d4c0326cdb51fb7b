#pragma once

#include "LuaExecutor.h"

#include <chrono>
#include <cstddef>

struct lua_Debug;

// The program's script executor: a Lua executor whose every state holds the
// program's bindings (ScriptBindings.cpp):
// - "UObject()" makes a property-bag object with obj:setAttribute(key, value)
//   and obj:getAttribute(key, default);
// - "execCommand(text)" runs a command line of the program, as one handed to
//   the running program, and answers its integer;
// - the table "ox_appmanager" with :findApp(id), an installed app as an object
//   with app:getName() and app:setName(name), and :clearAppCache(request).
// Methods check their self: a value that no binding made, a freed object or an
// app no longer installed raise a Lua error. Work on the shell and the apps
// runs on the UI thread, whichever thread runs the script.
//
// The class is the default executor (UScriptExecutor::create with an empty
// name), which gives the script console its executor: the user's own scripts,
// with every library, except what would hold or end the program from inside
// the UI thread: os.exit raises an error, standard input cannot be read
// (io.read, io.lines(), reads of io.stdin), and a run or call that lasts past
// its time limit (30 s) is stopped with the error "script stopped after 30 s".
//
// createRestricted gives the form for scripts that are not the user's (task
// messages): the foundation's restricted state (instruction and memory limits,
// no io, os, package, debug or load) with the same bindings and no time limit
// of its own. Its commands are handled as requests from outside the program
// are (the app manager asks before an install or import and starts only the
// user's apps); a command that does more (MainController::actsBeyondRequests)
// and app:setName ask the user first, in the workspace's question box, while
// the script waits: refused, execCommand answers -1 and setName false. Such a
// script runs off the UI thread; on it, every question is a No.
class OrvexScriptExecutor : public LuaExecutor {
    U_DECLARE_CLASS(OrvexScriptExecutor)
public:
    static constexpr int kDefaultTimeLimitMs = 30000;

    // The console form, with the default time limit.
    OrvexScriptExecutor();
    ~OrvexScriptExecutor() override;

    static uptr<OrvexScriptExecutor> createRestricted(long instructionLimit = kDefaultInstructionLimit,
                                                      size_t memoryLimit = kDefaultMemoryLimit);

    // The console form's limit for each run and call, in milliseconds; 0 or
    // less: none.
    void setTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }
    int getTimeLimit() const { return m_timeLimitMs; }

    UValue run() override;
    UValue call(const UString& function, const std::vector<UValue>& arguments) override;

    // Adds the bindings to the state (once per state).
    static void registerBindings(lua_State* state);

protected:
    void onStateCreated() override;

private:
    OrvexScriptExecutor(long instructionLimit, size_t memoryLimit);

    // The console's guards: os.exit, standard input and the time limit's hook.
    void installConsoleGuards();
    // Runs the work under the time limit (the console form).
    template <typename Work>
    UValue timed(Work work);
    static void timeHook(lua_State* state, lua_Debug* debug);

    int m_timeLimitMs = kDefaultTimeLimitMs;
    // Set while a timed run goes on.
    bool m_timing = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
};

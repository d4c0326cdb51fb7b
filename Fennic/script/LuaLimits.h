#pragma once

#include <cstddef>

struct lua_State;
struct lua_Debug;

// The limits of a restricted Lua state, the one that runs scripts which are not
// the user's. They hold whatever the script does:
// - work: a run may do so much, counted in instructions. Pattern matching counts
//   its steps and every byte allocated counts too, so time spent inside library
//   functions is counted as well. Once a run is over its limit no script can go
//   on: pcall, xpcall and coroutine.resume pass the error on instead of catching
//   it, message handlers are skipped, and every later hook call fails again,
//   until the run ends;
// - memory: the allocator refuses to grow the state past a cap while a script runs;
// - finalizers: metatables with "__gc" are refused, as the collector runs
//   finalizers with hooks off, out of reach of every limit.
// The state is made with `allocate` and this object as the allocator's data,
// which is how the hook and the library functions find the limits.
class LuaLimits {
public:
    static constexpr const char* kMessage = "instruction limit exceeded";

    LuaLimits(long instructionLimit, size_t memoryLimit);

    LuaLimits(const LuaLimits&) = delete;
    LuaLimits& operator=(const LuaLimits&) = delete;

    // The allocator of the state; `limits` is this object.
    static void* allocate(void* limits, void* block, size_t oldSize, size_t newSize);
    // The limits of a state made with `allocate`, else null.
    static LuaLimits* of(lua_State* state);

    // Sets the hook and replaces the library functions a script could escape by.
    void install(lua_State* state);

    // Around each run or call: a fresh count, then whether the run went over its
    // limit (whatever the script made of the error on its way out).
    void beginRun();
    bool endRun();
    bool isStopped() const { return m_stopped; }

    // Counts work done inside a library function; past the limit the run stops
    // (the error leaves the function).
    static void charge(lua_State* state, long units);

private:
    static void countHook(lua_State* state, lua_Debug* debug);
    // Marks the run stopped, arms every later hook call to fail, raises the error.
    [[noreturn]] void stop(lua_State* thread);

    lua_State* m_main = nullptr;
    const long m_instructionLimit;
    long m_instructionsUsed = 0;
    const size_t m_memoryLimit;
    size_t m_memoryUsed = 0;
    bool m_running = false;
    bool m_stopped = false;
};

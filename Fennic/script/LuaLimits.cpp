#include "LuaLimits.h"

#include "LuaPattern.h"

#include <cstdlib>
#include <lua5.3/lua.hpp>

// Errors leave the functions below by longjmp through the Lua library: nothing
// here owns anything with a destructor.
namespace {

// Instructions between two looks at the limit.
constexpr int kHookInterval = 1000;
// Bytes allocated during a run that count as one instruction: copying them
// takes about as long as running one.
constexpr size_t kBytesPerInstruction = 16;

bool stopped(lua_State* state)
{
    const LuaLimits* limits = LuaLimits::of(state);
    return limits && limits->isStopped();
}

// The base library's pcall and xpcall, except that a stopped run's error is
// passed on instead of answered as false.
int finishProtectedCall(lua_State* state, int status, lua_KContext extra)
{
    if (status != LUA_OK && status != LUA_YIELD) {
        if (stopped(state))
            return lua_error(state);
        lua_pushboolean(state, 0);
        lua_pushvalue(state, -2);
        return 2;
    }
    return lua_gettop(state) - static_cast<int>(extra);
}

int protectedCall(lua_State* state)
{
    luaL_checkany(state, 1);
    lua_pushboolean(state, 1);
    lua_insert(state, 1);
    const int status = lua_pcallk(state, lua_gettop(state) - 2, LUA_MULTRET, 0, 0, finishProtectedCall);
    return finishProtectedCall(state, status, 0);
}

// Stands in for the script's message handler: a stopped run's error may have
// been raised by the hook, which runs the handler with hooks off.
int handlerUnlessStopped(lua_State* state)
{
    if (stopped(state))
        return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

int protectedCallWithHandler(lua_State* state)
{
    const int arguments = lua_gettop(state);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_pushvalue(state, 2);
    lua_pushcclosure(state, handlerUnlessStopped, 1);
    lua_replace(state, 2);
    lua_pushboolean(state, 1);
    lua_pushvalue(state, 1);
    lua_rotate(state, 3, 2);
    const int status = lua_pcallk(state, arguments - 2, LUA_MULTRET, 2, 2, finishProtectedCall);
    return finishProtectedCall(state, status, 2);
}

// The coroutine library's resume, except that a stopped run's error is passed on.
int resumeCoroutine(lua_State* state)
{
    lua_State* coroutine = lua_tothread(state, 1);
    luaL_argcheck(state, coroutine, 1, "coroutine expected");
    const int arguments = lua_gettop(state) - 1;
    if (!lua_checkstack(coroutine, arguments)) {
        lua_pushboolean(state, 0);
        lua_pushliteral(state, "too many arguments to resume");
        return 2;
    }
    if (lua_status(coroutine) == LUA_OK && lua_gettop(coroutine) == 0) {
        lua_pushboolean(state, 0);
        lua_pushliteral(state, "cannot resume dead coroutine");
        return 2;
    }
    lua_xmove(state, coroutine, arguments);
    const int status = lua_resume(coroutine, state, arguments);
    if (status == LUA_OK || status == LUA_YIELD) {
        const int results = lua_gettop(coroutine);
        if (!lua_checkstack(state, results + 1)) {
            lua_pop(coroutine, results);
            lua_pushboolean(state, 0);
            lua_pushliteral(state, "too many results to resume");
            return 2;
        }
        lua_pushboolean(state, 1);
        lua_xmove(coroutine, state, results);
        return results + 1;
    }
    lua_xmove(coroutine, state, 1);
    if (stopped(state))
        return lua_error(state);
    lua_pushboolean(state, 0);
    lua_insert(state, -2);
    return 2;
}

// The base library's setmetatable, refusing a metatable with a "__gc" field.
int setMetatableWithoutFinalizer(lua_State* state)
{
    const int type = lua_type(state, 2);
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_argcheck(state, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(state, 1, "__metatable") != LUA_TNIL)
        return luaL_error(state, "cannot change a protected metatable");
    if (type == LUA_TTABLE) {
        lua_pushliteral(state, "__gc");
        if (lua_rawget(state, 2) != LUA_TNIL)
            return luaL_error(state, "finalizers (__gc) are not allowed here");
    }
    lua_settop(state, 2);
    lua_setmetatable(state, 1);
    return 1;
}

} // namespace

LuaLimits::LuaLimits(long instructionLimit, size_t memoryLimit)
    : m_instructionLimit(instructionLimit)
    , m_memoryLimit(memoryLimit)
{
}

void* LuaLimits::allocate(void* limits, void* block, size_t oldSize, size_t newSize)
{
    auto* self = static_cast<LuaLimits*>(limits);
    // Without a block, the old size names the kind of object instead.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        self->m_memoryUsed -= held;
        return nullptr;
    }
    // The cap binds the script's runs only: the executor's own work between runs
    // (loading, pushing arguments, reading results) never fails outside a protected call.
    if (newSize > held && self->m_running) {
        // A stopped run gets no more memory: whatever it is doing fails at once.
        if (self->m_stopped)
            return nullptr;
        const size_t growth = newSize - held;
        if (self->m_memoryUsed + growth > self->m_memoryLimit) {
            // Lua answers a refusal with a full collection before it gives up:
            // that walk over the whole state is work of the run too.
            self->m_instructionsUsed += static_cast<long>(self->m_memoryUsed / kBytesPerInstruction);
            self->m_stopped = self->m_instructionsUsed > self->m_instructionLimit;
            return nullptr;
        }
        self->m_instructionsUsed += static_cast<long>(growth / kBytesPerInstruction);
        if (self->m_instructionsUsed > self->m_instructionLimit) {
            self->m_stopped = true;
            return nullptr;
        }
    }
    void* grown = std::realloc(block, newSize);
    if (grown)
        self->m_memoryUsed = self->m_memoryUsed - held + newSize;
    return grown;
}

LuaLimits* LuaLimits::of(lua_State* state)
{
    void* data = nullptr;
    return lua_getallocf(state, &data) == allocate ? static_cast<LuaLimits*>(data) : nullptr;
}

void LuaLimits::install(lua_State* state)
{
    m_main = state;
    lua_register(state, "pcall", protectedCall);
    lua_register(state, "xpcall", protectedCallWithHandler);
    lua_register(state, "setmetatable", setMetatableWithoutFinalizer);
    lua_getglobal(state, LUA_COLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushcfunction(state, resumeCoroutine);
        lua_setfield(state, -2, "resume");
    }
    lua_pop(state, 1);
    LuaPattern::install(state);
    lua_sethook(state, countHook, LUA_MASKCOUNT, kHookInterval);
}

void LuaLimits::beginRun()
{
    m_instructionsUsed = 0;
    m_stopped = false;
    m_running = true;
}

bool LuaLimits::endRun()
{
    m_running = false;
    const bool wasStopped = m_stopped;
    if (m_stopped) {
        m_stopped = false;
        lua_sethook(m_main, countHook, LUA_MASKCOUNT, kHookInterval);
    }
    return wasStopped;
}

void LuaLimits::charge(lua_State* state, long units)
{
    LuaLimits* limits = of(state);
    if (!limits)
        return;
    limits->m_instructionsUsed += units;
    if (limits->m_stopped || limits->m_instructionsUsed > limits->m_instructionLimit)
        limits->stop(state);
}

void LuaLimits::countHook(lua_State* state, lua_Debug*)
{
    LuaLimits* limits = of(state);
    if (limits->m_stopped)
        limits->stop(state);
    if (lua_gethookcount(state) != kHookInterval) {
        // A coroutine still armed by an earlier run that was stopped.
        lua_sethook(state, countHook, LUA_MASKCOUNT, kHookInterval);
        return;
    }
    limits->m_instructionsUsed += kHookInterval;
    if (limits->m_instructionsUsed > limits->m_instructionLimit)
        limits->stop(state);
}

void LuaLimits::stop(lua_State* thread)
{
    m_stopped = true;
    // A count of 1 runs the hook before every instruction: should anything catch
    // the error below, its next instruction meets it again.
    lua_sethook(thread, countHook, LUA_MASKCOUNT, 1);
    if (thread != m_main)
        lua_sethook(m_main, countHook, LUA_MASKCOUNT, 1);
    luaL_error(thread, "%s", kMessage);
    std::abort(); // luaL_error never returns
}

// The executor's two forms and the console form's guards: os.exit refused,
// standard input refused, and the time limit of each run or call.
#include "OrvexScriptExecutor.h"

#include <cstdio>
#include <lua5.3/lua.hpp>

U_IMPLEMENT_CLASS(OrvexScriptExecutor, LuaExecutor)

// Errors leave the C functions below by longjmp through the Lua library:
// nothing in them owns anything with a destructor.
namespace {

// Instructions between two looks at the clock.
constexpr int kTimeHookInterval = 1000;

OrvexScriptExecutor*& executorOf(lua_State* state)
{
    // Lua copies the main state's extra space into every thread it makes, so
    // coroutines find the executor too.
    return *static_cast<OrvexScriptExecutor**>(lua_getextraspace(state));
}

int refuseExit(lua_State* state)
{
    return luaL_error(state, "os.exit cannot end the program from the script console");
}

int refuseInput(lua_State* state)
{
    return luaL_error(state, "standard input cannot be read in the script console");
}

bool isStandardInput(lua_State* state, int index)
{
    const auto* stream = static_cast<luaL_Stream*>(luaL_testudata(state, index, LUA_FILEHANDLE));
    return stream && stream->closef && stream->f == stdin;
}

// The io library's default input, kept in the registry under this name.
bool defaultInputIsStandard(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "_IO_input");
    const bool standard = isStandardInput(state, -1);
    lua_pop(state, 1);
    return standard;
}

// Calls the function in upvalue 1 with the arguments and answers its results.
int forward(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// io.read(...): reads the default input.
int guardedRead(lua_State* state)
{
    if (defaultInputIsStandard(state))
        return refuseInput(state);
    return forward(state);
}

// io.lines(name, ...): without a name, the lines of the default input.
int guardedLines(lua_State* state)
{
    if (lua_isnoneornil(state, 1) && defaultInputIsStandard(state))
        return refuseInput(state);
    return forward(state);
}

// file:read(...) and file:lines(...).
int guardedFileMethod(lua_State* state)
{
    if (isStandardInput(state, 1))
        return refuseInput(state);
    return forward(state);
}

// Replaces the function field of the table on top of the stack by the guard,
// which calls the original.
void wrapField(lua_State* state, const char* name, lua_CFunction guard)
{
    if (lua_getfield(state, -1, name) != LUA_TFUNCTION) {
        lua_pop(state, 1);
        return;
    }
    lua_pushcclosure(state, guard, 1);
    lua_setfield(state, -2, name);
}

} // namespace

OrvexScriptExecutor::OrvexScriptExecutor() = default;

OrvexScriptExecutor::OrvexScriptExecutor(long instructionLimit, size_t memoryLimit)
    : LuaExecutor(instructionLimit, memoryLimit)
{
}

OrvexScriptExecutor::~OrvexScriptExecutor() = default;

uptr<OrvexScriptExecutor> OrvexScriptExecutor::createRestricted(long instructionLimit, size_t memoryLimit)
{
    return uptr<OrvexScriptExecutor>(new OrvexScriptExecutor(instructionLimit, memoryLimit));
}

void OrvexScriptExecutor::onStateCreated()
{
    registerBindings(state());
    if (!isRestricted())
        installConsoleGuards();
}

void OrvexScriptExecutor::installConsoleGuards()
{
    lua_State* lua = state();
    executorOf(lua) = this;

    if (lua_getglobal(lua, LUA_OSLIBNAME) == LUA_TTABLE) {
        lua_pushcfunction(lua, refuseExit);
        lua_setfield(lua, -2, "exit");
    }
    lua_pop(lua, 1);

    if (lua_getglobal(lua, LUA_IOLIBNAME) == LUA_TTABLE) {
        wrapField(lua, "read", guardedRead);
        wrapField(lua, "lines", guardedLines);
    }
    lua_pop(lua, 1);
    // The methods of every file, io.stdin's among them.
    if (luaL_getmetatable(lua, LUA_FILEHANDLE) == LUA_TTABLE) {
        wrapField(lua, "read", guardedFileMethod);
        wrapField(lua, "lines", guardedFileMethod);
    }
    lua_pop(lua, 1);

    lua_sethook(lua, timeHook, LUA_MASKCOUNT, kTimeHookInterval);
}

void OrvexScriptExecutor::timeHook(lua_State* state, lua_Debug*)
{
    OrvexScriptExecutor* self = executorOf(state);
    if (!self || !self->m_timing)
        return;
    if (!self->m_timedOut) {
        if (std::chrono::steady_clock::now() < self->m_deadline) {
            // A coroutine still armed by an earlier run that was stopped.
            if (lua_gethookcount(state) != kTimeHookInterval)
                lua_sethook(state, timeHook, LUA_MASKCOUNT, kTimeHookInterval);
            return;
        }
        self->m_timedOut = true;
    }
    // A count of 1 meets the next instruction again: whatever catches the
    // error below cannot go on.
    lua_sethook(state, timeHook, LUA_MASKCOUNT, 1);
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%g", self->m_timeLimitMs / 1000.0);
    luaL_error(state, "script stopped after %s s", seconds);
}

template <typename Work>
UValue OrvexScriptExecutor::timed(Work work)
{
    if (isRestricted() || m_timeLimitMs <= 0 || !state())
        return work();
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeLimitMs);
    m_timedOut = false;
    m_timing = true;
    UValue result = work();
    m_timing = false;
    lua_sethook(state(), timeHook, LUA_MASKCOUNT, kTimeHookInterval);
    if (m_timedOut && result.kind() != UValue::Error)
        result.setError(LUA_ERRRUN, UString::format("script stopped after %g s", m_timeLimitMs / 1000.0));
    return result;
}

UValue OrvexScriptExecutor::run()
{
    return timed([this] { return LuaExecutor::run(); });
}

UValue OrvexScriptExecutor::call(const UString& function, const std::vector<UValue>& arguments)
{
    return timed([&] { return LuaExecutor::call(function, arguments); });
}

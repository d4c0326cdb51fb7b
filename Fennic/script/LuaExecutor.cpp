/*
 * Loads and runs Lua scripts and converts values and errors between Lua and UValue. The state is
 * created on first load; loadFile and loadString leave the compiled chunk on the Lua stack, run
 * consumes it, and call then reaches the global functions it defined. Both run and call finish in
 * callOnStack, which applies the limits and restores the stack. An executor that has m_limits is
 * restricted: it gets fewer libraries, a capped allocator and text chunks only.
 */
#include "LuaExecutor.h"

#include "Log.h"
#include "LuaLimits.h"

#include <algorithm>
#include <cstring>
#include <lua5.3/lua.hpp>
#include <string>

namespace {

// Lua calls this for an error outside a protected call and aborts the program once it returns, so
// the log entry is the last trace.
int onPanic(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    ULOG_FATAL("Lua panic: %s", message ? message : "");
    return 0;
}

} // namespace

void LuaExecutor::pushValue(lua_State* state, const UValue& argument)
{
    UValue value(argument);
    switch (value.kind()) {
    case UValue::Null:
        lua_pushnil(state);
        break;
    case UValue::Bool:
        lua_pushboolean(state, value.toInt() != 0);
        break;
    case UValue::Int:
        lua_pushinteger(state, value.toInt());
        break;
    case UValue::Double:
        lua_pushnumber(state, value.toDouble());
        break;
    default:
        lua_pushstring(state, value.toString().c_str());
        break;
    }
}

// Text that reads as a number comes back as a double: the string "42" gives 42.0, whereas the
// integer 42 stays an integer. Nil, tables and other types give an empty string.
UValue LuaExecutor::toValue(lua_State* state, int index)
{
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
        return UValue(lua_toboolean(state, index) != 0);
    case LUA_TNUMBER:
        if (lua_isinteger(state, index))
            return UValue(static_cast<int64_t>(lua_tointeger(state, index)));
        return UValue(static_cast<double>(lua_tonumber(state, index)));
    case LUA_TSTRING:
        if (lua_isnumber(state, index))
            return UValue(static_cast<double>(lua_tonumber(state, index)));
        return UValue(UString(lua_tostring(state, index)));
    default:
        return UValue(UString());
    }
}

namespace {

// Lua names a long script file by "..." and the tail of its path, which may
// still hold the end of the folder: such a tail becomes the bare file name.
void dropShortenedFolder(std::string& message, const std::string& path, size_t nameLength)
{
    const std::string name = path.substr(path.size() - nameLength);
    size_t at = message.find("...");
    while (at != std::string::npos) {
        const size_t tailStart = at + 3;
        // The longest tail of the path standing right behind the dots.
        size_t length = std::min(path.size(), message.size() - tailStart);
        // Take the path "/home/u/scripts/main.lua" and the message "...scripts/main.lua:3: x". The
        // length starts at 21 and shrinks to 16, where "scripts/main.lua" matches the path's end.
        // That exceeds the 8 of the bare name, so dots and tail become "main.lua".
        while (length > nameLength && message.compare(tailStart, length, path, path.size() - length, length) != 0)
            --length;
        if (length > nameLength) {
            message.replace(at, 3 + length, name);
            at += name.size();
        } else {
            // Nothing beyond the bare name matched, so these dots stay and the search moves past
            // them.
            at += 3;
        }
        at = message.find("...", at);
    }
}

} // namespace

LuaExecutor::LuaExecutor() = default;

// A limit of zero or less selects the default.
LuaExecutor::LuaExecutor(long instructionLimit, size_t memoryLimit)
    : m_limits(std::make_unique<LuaLimits>(instructionLimit > 0 ? instructionLimit : kDefaultInstructionLimit,
                                           memoryLimit > 0 ? memoryLimit : kDefaultMemoryLimit))
{
}

LuaExecutor::~LuaExecutor()
{
    // Closing the state frees its memory through the allocator, which uses m_limits. This body
    // runs before the members are destroyed, so the limits still exist.
    if (m_state)
        lua_close(m_state);
}

uptr<LuaExecutor> LuaExecutor::createRestricted(long instructionLimit, size_t memoryLimit)
{
    return uptr<LuaExecutor>(new LuaExecutor(instructionLimit, memoryLimit));
}

bool LuaExecutor::ensureState()
{
    if (m_state)
        return true;
    m_state = m_limits ? lua_newstate(LuaLimits::allocate, m_limits.get()) : luaL_newstate();
    if (!m_state)
        return false;
    lua_atpanic(m_state, onPanic);

    struct Library {
        const char* name;
        lua_CFunction open;
        bool trusted; // opened only for the user's own scripts
    };
    static const Library libraries[] = {
        {"_G", luaopen_base, false},          {LUA_LOADLIBNAME, luaopen_package, true},
        {LUA_COLIBNAME, luaopen_coroutine, false}, {LUA_TABLIBNAME, luaopen_table, false},
        {LUA_IOLIBNAME, luaopen_io, true},    {LUA_OSLIBNAME, luaopen_os, true},
        {LUA_STRLIBNAME, luaopen_string, false}, {LUA_MATHLIBNAME, luaopen_math, false},
        {LUA_UTF8LIBNAME, luaopen_utf8, false}, {LUA_DBLIBNAME, luaopen_debug, true},
    };
    for (const Library& library : libraries) {
        if (library.trusted && isRestricted())
            continue;
        // The last argument also stores the library as a global. The call leaves a copy on the
        // stack, which is popped because run treats a non-empty stack as a loaded script.
        luaL_requiref(m_state, library.name, library.open, 1);
        lua_pop(m_state, 1);
    }
    if (isRestricted()) {
        // The base library's ways to reach files or compile code of unknown origin.
        for (const char* name : {"load", "loadfile", "dofile", "require"}) {
            lua_pushnil(m_state);
            lua_setglobal(m_state, name);
        }
        m_limits->install(m_state);
    }
    // Comes last, so the hook finds the libraries and the limits in place.
    onStateCreated();
    return true;
}

UValue LuaExecutor::errorValue(int status)
{
    std::string message;
    const int type = lua_type(m_state, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        message = lua_tostring(m_state, -1);

    // File names show without their folder.
    const std::string path = m_scriptPath.c_str();
    const size_t slash = path.find_last_of("/\\");
    // For "/a/b/main.lua" the folder "/a/b/" is cut from the message, leaving "main.lua:3:". A
    // slash at index 0 is excluded, since the folder would then be "/" and each slash in the
    // message would vanish.
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash + 1);
        for (size_t at = message.find(folder); at != std::string::npos; at = message.find(folder, at))
            message.erase(at, folder.size());
        dropShortenedFolder(message, path, path.size() - slash - 1);
    }
    const size_t close = message.find("]:");
    if (message.rfind("[string ", 0) == 0 && close != std::string::npos)
        message = "Error occur at line " + message.substr(close + 2);

    UValue error;
    error.setError(status, UString(message.c_str()));
    return error;
}

UValue LuaExecutor::loadFile(const UString& path)
{
    if (!ensureState()) {
        UValue error;
        error.setError(LUA_ERRMEM, UString("not enough memory"));
        return error;
    }
    m_scriptPath = path;
    // The mode "t" refuses precompiled chunks; null accepts both text and binary.
    const int status = luaL_loadfilex(m_state, path.c_str(), isRestricted() ? "t" : nullptr);
    if (status != LUA_OK)
        return errorValue(status);
    return UValue(0);
}

UValue LuaExecutor::loadString(const UString& script)
{
    if (!ensureState()) {
        UValue error;
        error.setError(LUA_ERRMEM, UString("not enough memory"));
        return error;
    }
    const char* text = script.c_str();
    // The script text doubles as the chunk name, which Lua normally shows in the [string "..."]
    // form that errorValue rewrites.
    const int status = luaL_loadbufferx(m_state, text, strlen(text), text,
                                        isRestricted() ? "t" : nullptr);
    if (status != LUA_OK)
        return errorValue(status);
    return UValue(0);
}

// Calls the function lying below its arguments and cuts the stack back to base. The caller
// measures base without the function and arguments.
UValue LuaExecutor::callOnStack(int arguments, int base)
{
    if (m_limits)
        m_limits->beginRun();
    const int status = lua_pcall(m_state, arguments, 1, 0);
    UValue result;
    // endRun is asked before the status, so a run it reports as over the limit becomes an error
    // even if the script caught the Lua error itself and returned normally.
    if (m_limits && m_limits->endRun())
        result.setError(LUA_ERRRUN, UString(LuaLimits::kMessage));
    else
        result = status == LUA_OK ? toValue(m_state, -1) : errorValue(status);
    // The result or message is read from the stack top, so the stack is cut after the conversion.
    lua_settop(m_state, base);
    return result;
}

UValue LuaExecutor::run()
{
    if (!m_state || lua_gettop(m_state) == 0) {
        UValue error;
        error.setError(LUA_ERRRUN, UString("no script loaded"));
        return error;
    }
    // The chunk itself is not part of base: with one chunk loaded, base is 0 and the stack ends
    // empty. Running again needs another load.
    return callOnStack(0, lua_gettop(m_state) - 1);
}

UValue LuaExecutor::call(const UString& function, const std::vector<UValue>& arguments)
{
    if (!m_state) {
        UValue error;
        error.setError(LUA_ERRRUN, UString("no script loaded"));
        return error;
    }
    const int base = lua_gettop(m_state);
    // Room for the arguments and the function itself, so two arguments ask for three slots.
    if (!lua_checkstack(m_state, static_cast<int>(arguments.size()) + 1)) {
        UValue error;
        error.setError(LUA_ERRMEM, UString("stack overflow"));
        return error;
    }
    // An unknown name pushes nil; the protected call then fails and the caller gets an error
    // value.
    lua_getglobal(m_state, function.c_str());
    for (const UValue& argument : arguments)
        pushValue(m_state, argument);
    return callOnStack(static_cast<int>(arguments.size()), base);
}

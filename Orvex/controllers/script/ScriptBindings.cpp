// The program's bindings in every state of OrvexScriptExecutor: "UObject",
// "execCommand" and "ox_appmanager" (see the class comment).
//
// Two rules hold in every function here:
// - Lua raises its errors by longjmp, which skips C++ destructors. So each
//   function first reads and checks its arguments (which may raise), then does
//   its C++ work in a block whose objects are gone when it ends, and pushes
//   its result last, from thread-local storage (a push may raise too: a
//   restricted state refuses memory past its cap).
// - A method takes its self only from a value the bindings made: every such
//   value is recorded, with its type, in a weak-keyed registry table. A value
//   given another metatable (debug.setmetatable) is still what it was made as.
// - In a restricted state (a task message's script) a command that does more
//   than hand requests on, and a rename, wait for the user's Yes on the
//   script's thread; refused, execCommand answers -1 and setName false.
#include "OrvexScriptExecutor.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "LuaLimits.h"
#include "MainController.h"
#include "ShellQuestions.h"
#include "ULocalization.h"
#include "UObject.h"
#include "UTask.h"
#include "UTaskManager.h"
#include "Util.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <lua5.3/lua.hpp>
#include <string>

namespace {

constexpr const char* kObjectType = "UObject";
constexpr const char* kAppType = "App";
constexpr const char* kAppManagerTable = "AppManager";
// Registry table of the values the bindings made: value -> its type name.
constexpr const char* kMadeValues = "OrvexScriptValues";
// Bytes a binding copies out of the state that count as one instruction of a
// restricted run, as the state's own allocations do.
constexpr size_t kBytesPerInstruction = 16;
// What execCommand answers when the user refused a task's command.
constexpr lua_Integer kRefusedCommand = -1;

// An "App" value: the app's id, looked up again at every call.
struct AppRef {
    size_t length;
    char id[1];
};

// --- Results, kept outside the C function's frame until they are pushed ---

struct Result {
    enum Kind { Nil, Boolean, Integer, Number, Text } kind = Nil;
    bool flag = false;
    lua_Integer integer = 0;
    lua_Number number = 0;
    std::string text;
};
thread_local Result t_result;

// A value as the executor gives values back to Lua: null -> nil, bool ->
// boolean, int32 -> integer, double -> float, anything else -> its text.
void keep(const UValue& value, Result& result = t_result)
{
    switch (value.kind()) {
    case UValue::Null:
        result.kind = Result::Nil;
        break;
    case UValue::Bool:
        result.kind = Result::Boolean;
        result.flag = value.toInt() != 0;
        break;
    case UValue::Int:
        result.kind = Result::Integer;
        result.integer = value.toInt();
        break;
    case UValue::Double:
        result.kind = Result::Number;
        result.number = value.toDouble();
        break;
    default:
        result.kind = Result::Text;
        result.text = value.toString().str();
        break;
    }
}

void pushKept(lua_State* state)
{
    const Result& result = t_result;
    switch (result.kind) {
    case Result::Nil:
        lua_pushnil(state);
        break;
    case Result::Boolean:
        lua_pushboolean(state, result.flag);
        break;
    case Result::Integer:
        lua_pushinteger(state, result.integer);
        break;
    case Result::Number:
        lua_pushnumber(state, result.number);
        break;
    case Result::Text:
        lua_pushlstring(state, result.text.data(), result.text.size());
        break;
    }
}

// An argument as a value: nil given explicitly is null, a missing argument an
// empty text, the rest as the executor converts results.
UValue argumentValue(lua_State* state, int index)
{
    if (lua_isnone(state, index))
        return UValue(UString());
    if (lua_isnil(state, index))
        return UValue::null();
    return LuaExecutor::toValue(state, index);
}

// A key, name or command text: a string, a number as its text, else empty.
// Called before any C++ object of the caller exists (it may convert in place).
const char* textArgument(lua_State* state, int index, size_t& length)
{
    const char* text = lua_type(state, index) == LUA_TSTRING || lua_type(state, index) == LUA_TNUMBER
        ? lua_tolstring(state, index, &length)
        : nullptr;
    if (!text) {
        length = 0;
        return "";
    }
    return text;
}

// Copies made out of a restricted state cost its run as its own allocations do.
void chargeCopy(lua_State* state, size_t bytes)
{
    LuaLimits::charge(state, static_cast<long>(bytes / kBytesPerInstruction) + 1);
}

// Runs the work on the UI thread, waiting for it; false when the UI thread is
// gone (the program is closing).
bool onUIThread(const std::function<void()>& work)
{
    if (BaseUI::isUIThread()) {
        work();
        return true;
    }
    return BaseUI::post(work, true);
}

// --- Values the bindings made ---

void pushMadeValues(lua_State* state)
{
    if (lua_getfield(state, LUA_REGISTRYINDEX, kMadeValues) == LUA_TTABLE)
        return;
    lua_pop(state, 1);
    lua_newtable(state);
    lua_createtable(state, 0, 1);
    lua_pushliteral(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_pushvalue(state, -1);
    lua_setfield(state, LUA_REGISTRYINDEX, kMadeValues);
}

void markMade(lua_State* state, int index, const char* type)
{
    index = lua_absindex(state, index);
    pushMadeValues(state);
    lua_pushvalue(state, index);
    lua_pushstring(state, type);
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

// The block of the value at the index when the bindings made it as the type,
// else null.
void* madeBlock(lua_State* state, int index, const char* type)
{
    bool made = false;
    if (lua_type(state, index) == LUA_TUSERDATA) {
        pushMadeValues(state);
        lua_pushvalue(state, index);
        lua_rawget(state, -2);
        const char* madeType = lua_tostring(state, -1);
        made = madeType && std::strcmp(madeType, type) == 0;
        lua_pop(state, 2);
    }
    return made ? lua_touserdata(state, index) : nullptr;
}

// As madeBlock, raising the argument error instead of answering null.
void* checkMade(lua_State* state, int index, const char* type)
{
    void* block = madeBlock(state, index, type);
    if (!block)
        luaL_argerror(state, index, lua_pushfstring(state, "%s expected, got %s", type, luaL_typename(state, index)));
    return block;
}

// Leaves the metatable of the type on the stack, filled when it is new: the
// methods behind "__index" (the metatable itself stays out of the script's
// reach), the finalizer when there is one, and "__metatable".
void pushMetatable(lua_State* state, const char* type, const luaL_Reg* methods, lua_CFunction finalizer)
{
    if (!luaL_newmetatable(state, type))
        return;
    lua_newtable(state);
    luaL_setfuncs(state, methods, 0);
    lua_setfield(state, -2, "__index");
    if (finalizer) {
        lua_pushcfunction(state, finalizer);
        lua_setfield(state, -2, "__gc");
    }
    lua_pushstring(state, type);
    lua_setfield(state, -2, "__metatable");
}

// Gives the new value on top of the stack its type's metatable and records it
// as made by the bindings.
void dressValue(lua_State* state, const char* type, const luaL_Reg* methods, lua_CFunction finalizer)
{
    pushMetatable(state, type, methods, finalizer);
    lua_setmetatable(state, -2);
    markMade(state, -1, type);
}

// --- UObject ---

UObject* liveObject(lua_State* state)
{
    auto** slot = static_cast<UObject**>(checkMade(state, 1, kObjectType));
    if (!*slot)
        luaL_error(state, "the UObject has been freed");
    return *slot;
}

int luaUObjectGc(lua_State* state)
{
    // The collector runs finalizers with collection paused; an error raised
    // then would surface at whatever line collects next. So only a call the
    // script makes itself (the debug library reaches the finalizer) learns
    // that the value is no live object, for instance one freed already.
    const bool byCollector = lua_gc(state, LUA_GCISRUNNING, 0) == 0;
    auto** slot = static_cast<UObject**>(byCollector ? madeBlock(state, 1, kObjectType)
                                                     : checkMade(state, 1, kObjectType));
    if (!slot || !*slot)
        return byCollector ? 0 : luaL_error(state, "the UObject has been freed");
    delete *slot;
    *slot = nullptr;
    // Freed once: without its metatable the collector does not call this again,
    // and a method called on it raises an error.
    lua_pushnil(state);
    lua_setmetatable(state, 1);
    return 0;
}

int luaUObjectSetAttribute(lua_State* state)
{
    UObject* object = liveObject(state);
    size_t keyLength = 0;
    const char* key = textArgument(state, 2, keyLength);
    size_t valueLength = 0;
    if (lua_type(state, 3) == LUA_TSTRING)
        lua_tolstring(state, 3, &valueLength);
    chargeCopy(state, keyLength + valueLength);
    object->setAttribute(UString(key, keyLength), argumentValue(state, 3));
    lua_pushboolean(state, 1);
    return 1;
}

int luaUObjectGetAttribute(lua_State* state)
{
    UObject* object = liveObject(state);
    size_t keyLength = 0;
    const char* key = textArgument(state, 2, keyLength);
    keep(object->getAttribute(UString(key, keyLength), argumentValue(state, 3)));
    pushKept(state);
    return 1;
}

const luaL_Reg objectMethods[] = {
    {"setAttribute", luaUObjectSetAttribute},
    {"getAttribute", luaUObjectGetAttribute},
    {nullptr, nullptr},
};

int luaNewUObject(lua_State* state)
{
    // The value is complete, and recorded, before it holds an object: a raise
    // on the way leaves nothing behind.
    auto** slot = static_cast<UObject**>(lua_newuserdata(state, sizeof(UObject*)));
    *slot = nullptr;
    dressValue(state, kObjectType, objectMethods, luaUObjectGc);
    *slot = new UObject();
    return 1;
}

// --- execCommand ---

// A restricted state runs a script that is not the user's (a task message's,
// from the service): what it asks of the program on the user's behalf is
// asked of the user first.
bool isRestricted(lua_State* state)
{
    return LuaLimits::of(state) != nullptr;
}

int luaExecCommand(lua_State* state)
{
    size_t length = 0;
    const char* text = textArgument(state, 1, length);
    lua_Integer answer = 0;
    bool ran = false;
    bool refused = false;
    {
        const UString line(text, length);
        // Its requests go as any request from outside: the app manager asks
        // before it installs or imports and starts only the user's own apps.
        // The rest waits for the user's Yes.
        if (isRestricted(state) && MainController::actsBeyondRequests(line)) {
            refused = !askConsent(ULocalization::tr(UString("ScriptCommandConfirm")) + "\n"
                                  + Util::hideLoginTokens(line));
            if (refused)
                ULOG_WARN("A task's command was refused by the user");
        }
        if (!refused) {
            onUIThread([&] {
                if (MainController* controller = g_mainController) {
                    answer = controller->processCommandLine(line, false);
                    ran = true;
                }
            });
        }
    }
    if (refused) {
        lua_pushinteger(state, kRefusedCommand);
        return 1;
    }
    if (!ran)
        return luaL_error(state, "execCommand: the program's shell is not running");
    lua_pushinteger(state, answer);
    return 1;
}

// --- Apps ---

enum class AppCall { Done, Gone, Closing };

// Runs the work with the app of the value at index 1, on the UI thread, while
// the app cannot leave the app list; raises when there is none.
template <typename Work>
void withLiveApp(lua_State* state, Work work)
{
    const auto* ref = static_cast<const AppRef*>(checkMade(state, 1, kAppType));
    AppCall outcome = AppCall::Closing;
    {
        const UString id(ref->id, ref->length);
        onUIThread([&] {
            AppManager::getInstance()->withApp(id, [&](App* app) {
                outcome = app ? AppCall::Done : AppCall::Gone;
                if (app)
                    work(app);
            });
        });
    }
    if (outcome == AppCall::Gone)
        luaL_error(state, "the app %s is no longer installed", ref->id);
    else if (outcome == AppCall::Closing)
        luaL_error(state, "the program is closing");
}

int luaAppGetName(lua_State* state)
{
    // The name is read on the UI thread and kept for this one.
    Result& result = t_result;
    withLiveApp(state, [&result](App* app) { keep(UValue(app->getLocalizedName()), result); });
    pushKept(state);
    return 1;
}

int luaAppSetName(lua_State* state)
{
    checkMade(state, 1, kAppType);
    size_t length = 0;
    const char* name = textArgument(state, 2, length);
    chargeCopy(state, length);
    if (isRestricted(state)) {
        // The app's name as the user knows it, read on the UI thread.
        Result& current = t_result;
        withLiveApp(state, [&current](App* app) { keep(UValue(app->getLocalizedName()), current); });
        bool allowed = false;
        {
            const std::string wanted(name, length);
            allowed = askConsent(UString::format(ULocalization::tr(UString("ScriptRenameConfirm")).c_str(),
                                                 current.text.c_str(), wanted.c_str()));
        }
        if (!allowed) {
            lua_pushboolean(state, 0);
            return 1;
        }
    }
    bool changed = false;
    withLiveApp(state, [&](App* app) { changed = app->setLocalizedName(UString(name, length)); });
    lua_pushboolean(state, changed);
    return 1;
}

const luaL_Reg appMethods[] = {
    {"getName", luaAppGetName},
    {"setName", luaAppSetName},
    {nullptr, nullptr},
};

int luaFindApp(lua_State* state)
{
    size_t length = 0;
    const char* id = textArgument(state, 2, length);
    bool found = false;
    {
        const UString appId(id, length);
        onUIThread([&] { found = AppManager::getInstance()->findApp(appId, UString()) != nullptr; });
    }
    if (!found) {
        lua_pushnil(state);
        return 1;
    }
    // Each lookup makes a new value for the app.
    auto* ref = static_cast<AppRef*>(lua_newuserdata(state, offsetof(AppRef, id) + length + 1));
    ref->length = length;
    std::memcpy(ref->id, id, length);
    ref->id[length] = '\0';
    dressValue(state, kAppType, appMethods, nullptr);
    return 1;
}

int luaClearAppCache(lua_State* state)
{
    size_t length = 0;
    const char* request = textArgument(state, 2, length);
    // Cleared in the background, on the task manager's thread; the script hears
    // nothing of the outcome.
    const UString key(std::string(request, length));
    if (UTaskManager* tasks = UTaskManager::getInstance())
        tasks->addTask(std::make_unique<UTask>([key](UTask*) {
            return static_cast<UTask::TaskStatus>(AppManager::getInstance()->clearAppCacheByKey(key));
        }));
    lua_pushnil(state);
    return 1;
}

} // namespace

void OrvexScriptExecutor::registerBindings(lua_State* state)
{
    lua_pushcfunction(state, luaNewUObject);
    lua_setglobal(state, "UObject");
    lua_pushcfunction(state, luaExecCommand);
    lua_setglobal(state, "execCommand");
    if (!luaL_newmetatable(state, kAppManagerTable)) {
        // Bound already: the table stays as it is.
        lua_pop(state, 1);
        return;
    }
    lua_pushcfunction(state, luaFindApp);
    lua_setfield(state, -2, "findApp");
    lua_pushcfunction(state, luaClearAppCache);
    lua_setfield(state, -2, "clearAppCache");
    lua_setglobal(state, "ox_appmanager");
}

#include "LuaExecutor.h"
#include "UClass.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string scriptFile(const char* name, const char* text)
{
    const char* root = getenv("ORVEX_TEST_SANDBOX");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "scripts";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    std::ofstream(path) << text;
    return path;
}

UValue runText(UScriptExecutor& executor, const char* script)
{
    const UValue loaded = executor.loadString(UString(script));
    if (loaded.kind() == UValue::Error)
        return loaded;
    return executor.run();
}

// An executor class of the application's kind, registered with base "LuaExecutor".
class ConsoleExecutor : public LuaExecutor {
    U_DECLARE_CLASS(ConsoleExecutor)
protected:
    void onStateCreated() override { ++hookCalls; }

public:
    int hookCalls = 0;
};
U_IMPLEMENT_CLASS(ConsoleExecutor, LuaExecutor)

} // namespace

TEST(UScriptExecutorCreate, LanguageNamePicksTheEngine)
{
    EXPECT_NE(dynamic_cast<LuaExecutor*>(UScriptExecutor::create(UString("LUA")).get()), nullptr);
    EXPECT_NE(dynamic_cast<LuaExecutor*>(UScriptExecutor::create(UString("lua")).get()), nullptr);
    EXPECT_EQ(UScriptExecutor::create(UString("javascript")), nullptr);
    EXPECT_EQ(UScriptExecutor::create(UString("python")), nullptr);

    ASSERT_EQ(UScriptExecutor::defaultClass(), nullptr);
    auto plain = UScriptExecutor::create(UString());
    EXPECT_NE(dynamic_cast<LuaExecutor*>(plain.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ConsoleExecutor*>(plain.get()), nullptr);

    UScriptExecutor::setDefaultClass(ConsoleExecutor::staticClass());
    auto console = UScriptExecutor::create(UString());
    UScriptExecutor::setDefaultClass(nullptr);
    auto* made = dynamic_cast<ConsoleExecutor*>(console.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->hookCalls, 0);
    runText(*made, "return 1");
    runText(*made, "return 2");
    EXPECT_EQ(made->hookCalls, 1); // once, when the state is made
}

TEST(LuaExecutorResults, LuaValuesConvertToValues)
{
    struct Case {
        const char* script;
        UValue::Kind kind;
        const char* text;
    } const cases[] = {
        {"return 1 + 2", UValue::Int64, "3"},
        {"return 1.5", UValue::Double, "1.5"},
        {"return '42'", UValue::Double, "42."},
        {"return 'hello'", UValue::String, "hello"},
        {"return true", UValue::Bool, "true"},
        {"return {}", UValue::String, ""},
        {"return nil", UValue::String, ""},
        {"return print", UValue::String, ""},
    };
    LuaExecutor executor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const UValue result = runText(executor, c.script);
        EXPECT_EQ(result.kind(), c.kind);
        EXPECT_STREQ(result.toString().c_str(), c.text);
    }
}

TEST(LuaExecutorErrors, SyntaxErrorNamesTheLine)
{
    LuaExecutor executor;
    const UValue result = executor.loadString(UString("return 1 +"));
    ASSERT_EQ(result.kind(), UValue::Error);
    EXPECT_EQ(result.toInt(), 3);
    EXPECT_EQ(result.errorMessage().str().rfind("Error occur at line 1:", 0), 0u) << result.errorMessage().c_str();
}

TEST(LuaExecutorErrors, RunTimeErrorsAndUndefinedFunctionsAnswerCodeTwo)
{
    LuaExecutor executor;
    const UValue raised = runText(executor, "error('boom')");
    ASSERT_EQ(raised.kind(), UValue::Error);
    EXPECT_EQ(raised.toInt(), 2);
    EXPECT_STREQ(raised.errorMessage().c_str(), "Error occur at line 1: boom");

    const UValue missing = executor.call(UString("noSuchFunction"), {});
    ASSERT_EQ(missing.kind(), UValue::Error);
    EXPECT_EQ(missing.toInt(), 2);

    const UValue thrownTable = runText(executor, "error({})");
    EXPECT_EQ(thrownTable.kind(), UValue::Error);
    EXPECT_TRUE(thrownTable.errorMessage().isEmpty());
}

TEST(LuaExecutorErrors, FileErrorNamesTheScriptWithoutItsFolder)
{
    const std::string path = scriptFile("failing.lua", "local x = 1\nerror('bad value')\n");
    LuaExecutor executor;
    ASSERT_EQ(executor.loadFile(UString(path)).toInt(), 0);
    const UValue result = executor.run();
    ASSERT_EQ(result.kind(), UValue::Error);
    EXPECT_STREQ(result.errorMessage().c_str(), "failing.lua:2: bad value");

    const UValue missing = executor.loadFile(UString(path + ".none"));
    EXPECT_EQ(missing.kind(), UValue::Error);
}

TEST(LuaExecutorErrors, FileErrorDropsTheFolderWhateverTheLengthOfThePath)
{
    // Lua shortens long chunk names to "..." and their tail; the folder must go all the same.
    const std::string longName = std::string(70, 'n') + ".lua";
    const struct {
        std::string folder;
        std::string name;
        std::string message;
    } cases[] = {
        {"short", "failing.lua", "failing.lua:2: bad value"},
        {std::string(80, 'f'), "failing.lua", "failing.lua:2: bad value"},
        {std::string(40, 'f') + "/" + std::string(40, 'g'), "failing.lua", "failing.lua:2: bad value"},
        {"short", longName, "..." + longName.substr(longName.size() - 56) + ":2: bad value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const char* root = getenv("ORVEX_TEST_SANDBOX");
        const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "long" / c.folder;
        std::filesystem::create_directories(folder);
        const std::string path = (folder / c.name).string();
        std::ofstream(path) << "local x = 1\nerror('bad value')\n";
        LuaExecutor executor;
        ASSERT_EQ(executor.loadFile(UString(path)).toInt(), 0);
        const UValue result = executor.run();
        ASSERT_EQ(result.kind(), UValue::Error);
        EXPECT_EQ(result.errorMessage().str(), c.message);
    }
}

TEST(LuaExecutorCall, ArgumentsCrossAsTheirLuaKindsAndGlobalsStay)
{
    LuaExecutor executor;
    ASSERT_EQ(runText(executor, "function kinds(...) local t = {} "
                                "for i = 1, select('#', ...) do t[#t + 1] = math.type(select(i, ...)) or type(select(i, ...)) end "
                                "return table.concat(t, ',') end "
                                "function add(a, b) return a + b end").kind(),
              UValue::String);
    const UValue kinds = executor.call(UString("kinds"),
        {UValue(), UValue(true), UValue(7), UValue(2.5), UValue(static_cast<int64_t>(9)), UValue("s")});
    EXPECT_STREQ(kinds.toString().c_str(), "nil,boolean,integer,float,string,string");
    const UValue sum = executor.call(UString("add"), {UValue(2), UValue(3)});
    EXPECT_EQ(sum.kind(), UValue::Int64);
    EXPECT_EQ(sum.toInt64(), 5);
}

TEST(LuaExecutorCall, RunOrCallBeforeAnyLoadAnswersAnError)
{
    LuaExecutor executor;
    EXPECT_EQ(executor.run().kind(), UValue::Error);
    EXPECT_EQ(executor.call(UString("print"), {}).kind(), UValue::Error);
}

TEST(LuaExecutorRestricted, FilesProcessesAndCodeLoadingAreOutOfReach)
{
    const std::string secret = scriptFile("secret.txt", "secret");
    auto executor = LuaExecutor::createRestricted();
    ASSERT_TRUE(executor->isRestricted());
    const std::string attempts[] = {
        "return io.open('" + secret + "'):read('a')",
        "return os.execute('true')",
        "return require('os')",
        "return dofile('" + secret + "')",
        "return loadfile('" + secret + "')",
        "return load('return 1')()",
        "return debug.getinfo(1)",
        "return package.loadlib",
    };
    for (const std::string& attempt : attempts) {
        SCOPED_TRACE(attempt);
        const UValue result = runText(*executor, attempt.c_str());
        EXPECT_EQ(result.kind(), UValue::Error);
        EXPECT_EQ(result.toInt(), 2);
    }
    // The safe libraries stay.
    EXPECT_STREQ(runText(*executor, "return string.upper('ok') .. math.floor(2.5)").toString().c_str(), "OK2");
}

TEST(LuaExecutorRestricted, EndlessLoopStopsAtTheInstructionLimit)
{
    auto executor = LuaExecutor::createRestricted(100000);
    const UValue result = runText(*executor, "while true do end");
    ASSERT_EQ(result.kind(), UValue::Error);
    EXPECT_NE(result.errorMessage().str().find("instruction limit exceeded"), std::string::npos);
    // Coroutines count too.
    const UValue inCoroutine = runText(*executor, "return coroutine.wrap(function() while true do end end)()");
    ASSERT_EQ(inCoroutine.kind(), UValue::Error);
    EXPECT_NE(inCoroutine.errorMessage().str().find("instruction limit exceeded"), std::string::npos);
    // The limit is per run: the next script starts with a fresh count.
    EXPECT_EQ(runText(*executor, "local n = 0 for i = 1, 1000 do n = n + i end return n").toInt64(), 500500);
}

TEST(LuaExecutorRestricted, CompiledChunksAreRefused)
{
    LuaExecutor full;
    const UValue dumped = runText(full, "return string.dump(function() return 1 end)");
    ASSERT_EQ(dumped.kind(), UValue::String);
    auto executor = LuaExecutor::createRestricted();
    // A binary chunk starts with ESC; text mode refuses it at load.
    EXPECT_EQ(executor->loadString(UString("\x1bLua")).kind(), UValue::Error);
}

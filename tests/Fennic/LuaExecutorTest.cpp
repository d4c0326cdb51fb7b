/*
 * Covers running Lua scripts through an executor: choosing the engine, converting values both
 * ways, reporting errors and enforcing limits. A script is loaded first and then run, and global
 * functions it defines can be called afterwards. Failures come back as a value of kind Error with
 * a code and a message, not as an exception. An ordinary executor has the full Lua libraries,
 * while one from createRestricted() lacks those for files, processes and code loading and is held
 * to an instruction count and a memory cap.
 */
#include "LuaExecutor.h"
#include "UClass.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes a script below the sandbox folder, or below /tmp if the variable is unset, and returns
// its path. A file of the same name is overwritten.
std::string scriptFile(const char* name, const char* text)
{
    const char* root = getenv("ORVEX_TEST_SANDBOX");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "scripts";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path) << text;
    return path;
}

// Loads and runs in one step. A load error is returned as it is and nothing is run, so callers
// check syntax and run-time errors in the same way.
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
    // Counts the calls, so that a test can tell when the Lua state is made and how often.
    void onStateCreated() override { ++hookCalls; }

public:
    int hookCalls = 0;
};
U_IMPLEMENT_CLASS(ConsoleExecutor, LuaExecutor)

} // namespace

TEST(UScriptExecutorCreate, LanguageNamePicksTheEngine)
{
    // The language name is matched without regard to case. An unknown language gives null and not
    // a default engine.
    EXPECT_NE(dynamic_cast<LuaExecutor*>(UScriptExecutor::create(UString("LUA")).get()), nullptr);
    EXPECT_NE(dynamic_cast<LuaExecutor*>(UScriptExecutor::create(UString("lua")).get()), nullptr);
    EXPECT_EQ(UScriptExecutor::create(UString("javascript")), nullptr);
    EXPECT_EQ(UScriptExecutor::create(UString("python")), nullptr);

    // The default class is shared by the whole process, so the checks for an empty name make sense
    // only while none is set.
    ASSERT_EQ(UScriptExecutor::defaultClass(), nullptr);
    auto plain = UScriptExecutor::create(UString());
    EXPECT_NE(dynamic_cast<LuaExecutor*>(plain.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ConsoleExecutor*>(plain.get()), nullptr);

    UScriptExecutor::setDefaultClass(ConsoleExecutor::staticClass());
    auto console = UScriptExecutor::create(UString());
    // Taken back before any assertion can leave the test, so that later tests do not get this
    // class by default.
    UScriptExecutor::setDefaultClass(nullptr);
    auto* made = dynamic_cast<ConsoleExecutor*>(console.get());
    ASSERT_NE(made, nullptr);
    // Creating the executor does not yet make a Lua state; the first script does, and the second
    // one uses the same state.
    EXPECT_EQ(made->hookCalls, 0);
    runText(*made, "return 1");
    runText(*made, "return 2");
    EXPECT_EQ(made->hookCalls, 1); // once, when the state is made
}

TEST(LuaExecutorResults, LuaValuesConvertToValues)
{
    // Expected kind and text of the value a script returns.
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
    // 3 is Lua's own status for a syntax error, while run-time errors carry 2.
    EXPECT_EQ(result.toInt(), 3);
    // rfind() with position 0 tests only the start of the message, since the rest is Lua's
    // wording.
    EXPECT_EQ(result.errorMessage().str().rfind("Error occur at line 1:", 0), 0u) << result.errorMessage().c_str();
}

TEST(LuaExecutorErrors, RunTimeErrorsAndUndefinedFunctionsAnswerCodeTwo)
{
    LuaExecutor executor;
    const UValue raised = runText(executor, "error('boom')");
    ASSERT_EQ(raised.kind(), UValue::Error);
    EXPECT_EQ(raised.toInt(), 2);
    // For a script loaded from a string the position is given as a line number only, as there is
    // no file to name.
    EXPECT_STREQ(raised.errorMessage().c_str(), "Error occur at line 1: boom");

    // The run above has already made the state, so this error is about the undefined function and
    // not about a missing state.
    const UValue missing = executor.call(UString("noSuchFunction"), {});
    ASSERT_EQ(missing.kind(), UValue::Error);
    EXPECT_EQ(missing.toInt(), 2);

    // An error value may be a table, which has no text. The result is still an Error, only with an
    // empty message.
    const UValue thrownTable = runText(executor, "error({})");
    EXPECT_EQ(thrownTable.kind(), UValue::Error);
    EXPECT_TRUE(thrownTable.errorMessage().isEmpty());
}

TEST(LuaExecutorErrors, FileErrorNamesTheScriptWithoutItsFolder)
{
    const std::string path = scriptFile("failing.lua", "local x = 1\nerror('bad value')\n");
    LuaExecutor executor;
    // A successful load answers a value that reads as 0.
    ASSERT_EQ(executor.loadFile(UString(path)).toInt(), 0);
    const UValue result = executor.run();
    ASSERT_EQ(result.kind(), UValue::Error);
    // The folder is removed from the position, and the line is that of the error() call in the
    // file.
    EXPECT_STREQ(result.errorMessage().c_str(), "failing.lua:2: bad value");

    // A file that cannot be opened is reported by the load itself.
    const UValue missing = executor.loadFile(UString(path + ".none"));
    EXPECT_EQ(missing.kind(), UValue::Error);
}

TEST(LuaExecutorErrors, FileErrorDropsTheFolderWhateverTheLengthOfThePath)
{
    // Lua shortens long chunk names to "..." and their tail; the folder must go all the same.
    const std::string longName = std::string(70, 'n') + ".lua";
    // Lua keeps at most 59 characters of a chunk name, "..." and the last 56. In the third case
    // those 56 are "fff/", forty "g" and "/failing.lua", so the cut must be at the last slash, not
    // the first. In the last case the file name alone has 74 characters, so no slash is left in
    // the tail and the dots stay in the message.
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
    // The functions are globals, so they outlive this run and can be called below. The script
    // returns nothing, which converts to an empty String. Within kinds(), select('#') also counts
    // nil arguments, and math.type() answers nil for anything but a number, which lets type() take
    // over.
    ASSERT_EQ(runText(executor, "function kinds(...) local t = {} "
                                "for i = 1, select('#', ...) do t[#t + 1] = math.type(select(i, ...)) or type(select(i, ...)) end "
                                "return table.concat(t, ',') end "
                                "function add(a, b) return a + b end").kind(),
              UValue::String);
    const UValue kinds = executor.call(UString("kinds"),
        {UValue(), UValue(true), UValue(7), UValue(2.5), UValue(static_cast<int64_t>(9)), UValue("s")});
    // An int arrives as a Lua integer, but a 64-bit value arrives as a string; a script that needs
    // a number must convert it.
    EXPECT_STREQ(kinds.toString().c_str(), "nil,boolean,integer,float,string,string");
    const UValue sum = executor.call(UString("add"), {UValue(2), UValue(3)});
    // In the other direction a Lua integer does come back as Int64.
    EXPECT_EQ(sum.kind(), UValue::Int64);
    EXPECT_EQ(sum.toInt64(), 5);
}

TEST(LuaExecutorCall, RunOrCallBeforeAnyLoadAnswersAnError)
{
    LuaExecutor executor;
    // Without a load there is no chunk to run, and the answer is an Error and not a crash.
    EXPECT_EQ(executor.run().kind(), UValue::Error);
    EXPECT_EQ(executor.call(UString("print"), {}).kind(), UValue::Error);
}

TEST(LuaExecutorRestricted, FilesProcessesAndCodeLoadingAreOutOfReach)
{
    // The file really exists, so an attempt on it cannot fail merely because there is nothing to
    // open.
    const std::string secret = scriptFile("secret.txt", "secret");
    auto executor = LuaExecutor::createRestricted();
    ASSERT_TRUE(executor->isRestricted());
    // Each attempt uses a library or loading function that the restricted state does not offer.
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
        // Code 2 shows that the script was loaded and failed while running, so the refusal does
        // not come from a syntax error.
        EXPECT_EQ(result.toInt(), 2);
    }
    // The safe libraries stay.
    EXPECT_STREQ(runText(*executor, "return string.upper('ok') .. math.floor(2.5)").toString().c_str(), "OK2");
}

TEST(LuaExecutorRestricted, EndlessLoopStopsAtTheInstructionLimit)
{
    // The argument is the number of instructions one run may use.
    auto executor = LuaExecutor::createRestricted(100000);
    const UValue result = runText(*executor, "while true do end");
    ASSERT_EQ(result.kind(), UValue::Error);
    EXPECT_NE(result.errorMessage().str().find("instruction limit exceeded"), std::string::npos);
    // Coroutines count too.
    const UValue inCoroutine = runText(*executor, "return coroutine.wrap(function() while true do end end)()");
    // A loop inside a coroutine counts against the same run, so moving work there gains nothing.
    // The short sum after it, 1000 * 1001 / 2 = 500500, needs only a small part of a fresh limit.
    ASSERT_EQ(inCoroutine.kind(), UValue::Error);
    EXPECT_NE(inCoroutine.errorMessage().str().find("instruction limit exceeded"), std::string::npos);
    // The limit is per run: the next script starts with a fresh count.
    EXPECT_EQ(runText(*executor, "local n = 0 for i = 1, 1000 do n = n + i end return n").toInt64(), 500500);
}

TEST(LuaExecutorRestricted, NoScriptGetsPastItsLimits)
{
    // Each script would run for hours, or take all memory, without limits that hold.
    const struct {
        const char* script;
        int code;
        const char* message; // null: any message
    } cases[] = {
        {"while true do pcall(function() while true do end end) end", 2, "instruction limit exceeded"},
        {"local ok = pcall(function() while true do end end) return 'escaped'", 2, "instruction limit exceeded"},
        {"while true do xpcall(function() while true do end end, function() while true do end end) end", 2,
         "instruction limit exceeded"},
        {"while true do coroutine.resume(coroutine.create(function() while true do end end)) end", 2,
         "instruction limit exceeded"},
        {"while true do pcall(error, 'again') end", 2, "instruction limit exceeded"},
        {"return string.rep('a', 30000):find('.-.-.-b')", 2, "instruction limit exceeded"},
        {"while true do pcall(string.find, string.rep('a', 30000), '.-.-.-b') end", 2, "instruction limit exceeded"},
        {"return (string.rep('(', 20000)):gsub('%b()x', '')", 2, "instruction limit exceeded"},
        {"local s = string.rep('a', 1000000) for i = 1, 1000000 do s:find('b', 1, true) end", 2,
         "instruction limit exceeded"},
        {"for i = 1, 1000000 do local s = string.rep('x', 4000000) end", 2, "instruction limit exceeded"},
        {"local t = {} while true do pcall(function() t[#t + 1] = string.rep('x', 1000) end) end", 2,
         "instruction limit exceeded"},
        {"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A new executor for each case, with two million instructions and 16 MiB, so that no case
        // inherits garbage or a used-up count.
        auto executor = LuaExecutor::createRestricted(2000000, 16 << 20);
        const UValue result = runText(*executor, c.script);
        ASSERT_EQ(result.kind(), UValue::Error);
        EXPECT_EQ(result.toInt(), c.code);
        // Comparing the whole message also shows that no position or other text is added to it.
        if (c.message) {
            EXPECT_STREQ(result.errorMessage().c_str(), c.message);
        }
        // The executor stays usable, with a fresh count and its memory back.
        EXPECT_EQ(runText(*executor, "collectgarbage() return #string.rep('x', 1000)").toInt64(), 1000);
    }
}

TEST(LuaExecutorRestricted, MemoryStaysUnderItsCap)
{
    // Work enough for any of these: only the cap can stop them.
    const size_t cap = 8 << 20;
    // The scripts reach the cap in different ways: many small tables, one request for two billion
    // bytes, a string that doubles, and many short strings. Doubling from one byte would give a
    // string of 8388608 bytes after 23 steps, which fills the cap by itself.
    const char* scripts[] = {
        "t = {} for i = 1, 1e9 do t[i] = {} end",
        "t = string.rep('ab', 1000000000)",
        "t = 'x' while true do t = t .. t end",
        "t = {} for i = 1, 1e9 do t[i] = tostring(i) end",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        auto executor = LuaExecutor::createRestricted(1000000000, cap);
        const UValue result = runText(*executor, script);
        ASSERT_EQ(result.kind(), UValue::Error);
        EXPECT_NE(result.errorMessage().str().find("not enough memory"), std::string::npos) << result.errorMessage().c_str();
        // Caught in the script, the failure leaves the state below its cap.
        const std::string caught = std::string("local ok = pcall(function() ") + script + " end) "
                                   "return collectgarbage('count') * 1024";
        // The temporary executor lives until the end of this statement, long enough for the run.
        // The count is in KiB and may have a fraction, so times 1024 it is a Double in bytes.
        const UValue used = runText(*LuaExecutor::createRestricted(1000000000, cap), caught.c_str());
        ASSERT_EQ(used.kind(), UValue::Double) << used.errorMessage().c_str();
        EXPECT_LE(used.toDouble(), static_cast<double>(cap));
    }
}

TEST(LuaExecutorRestricted, PatternFunctionsAnswerAsTheLibraryDoes)
{
    // The restricted state's counted matcher against the string library of the full state.
    const char* expressions[] = {
        "('hello world'):find('o w')",
        "('hello world'):find('o', 6)",
        "('hello world'):find('l', -3)",
        "('hello'):find('', 10)",
        "('hello'):find('', 6)",
        "('a.b'):find('.', 1, true)",
        "('a+b'):find('+', 1, true)",
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')",
        "('  trim me  '):match('^%s*(.-)%s*$')",
        "('x = 12.5e3'):match('(%d+%.?%d*)')",
        "('THE (quick) fox'):find('%((%a+)%)')",
        "('f(a(b)c)d'):match('%b()')",
        "('THE (quick) fox'):find('%f[%a]%a+%f[%A]', 5)",
        "('hello'):match('()ll()')",
        "('abcabc'):match('(a)(b)(c)%1%2%3')",
        "('[[x]]'):match('%[(%[?)(.-)%]%1')",
        "('a-b-c'):match('[%a-]+')",
        "('A1b2'):match('[^%d]+')",
        "('x^y'):match('[%^x]+')",
        "('end$'):match('end$')",
        "('a$b'):match('a$b')",
        "('abc'):match('.-$')",
        "('abc'):match('a?b?c?d?')",
        "('aaa'):match('a-b')",
        "('\\0a\\0'):find('%z')",
        "('x'):find('[a')",
        "('x'):find('%')",
        "('x'):find('(()')",
        "('x'):find('%1')",
        "('x'):find('x)')",
        "('x'):find('%bx')",
        "('x'):find('%f')",
        "('hello world from lua'):gsub('(%w+)', '<%1>')",
        "('hello world'):gsub('o', {o = '0'})",
        "('hello world'):gsub('%w+', function(w) return w:upper() end)",
        "('hello world'):gsub('%w+', function(w) return nil end)",
        "('abc'):gsub('', '-')",
        "('abc'):gsub('%w*', '-')",
        "('abc'):gsub('b*', 'X')",
        "('abc'):gsub('.', '%0%0', 2)",
        "('abc'):gsub('^.', '*')",
        "('abc'):gsub('(b)', '%%%1%%')",
        "('abc'):gsub('b', '%2')",
        "('abc'):gsub('b', '%x')",
        "('abc'):gsub('b', true)",
        "('abc'):gsub('(b)', {b = {}})",
        "('abc'):gsub('()', '%1')",
    };
    // Iterators are listed apart because they need a loop to show their results, including empty
    // matches and position captures.
    const char* gmatches[] = {
        "('one two  three'):gmatch('%a+')",
        "('k1=v1, k2=v2'):gmatch('(%w+)=(%w+)')",
        "('abc'):gmatch('')",
        "('abc'):gmatch('b*')",
        "('a,b,,c'):gmatch('([^,]*)')",
        "('x1y22z333'):gmatch('()%d+()')",
    };
    // Both executors are reused for every script, so the two states differ only in being
    // restricted or not.
    LuaExecutor full;
    auto restricted = LuaExecutor::createRestricted();
    // Runs one script in both states and compares the texts. Two empty answers would also be equal
    // and prove nothing, hence the second check.
    const auto both = [&](const std::string& script) {
        const std::string fullText = runText(full, script.c_str()).toString().c_str();
        const std::string restrictedText = runText(*restricted, script.c_str()).toString().c_str();
        EXPECT_EQ(restrictedText, fullText) << script;
        EXPECT_FALSE(fullText.empty()) << script;
    };
    for (const char* expression : expressions) {
        // pcall turns a malformed pattern such as '[a' into a message, so the wording of errors is
        // compared as well. table.pack keeps the count in n, so nil results are not lost, and
        // tostring is needed because concat refuses nil and booleans.
        both(std::string("local r = table.pack(pcall(function() return ") + expression + " end)) "
             "for i = 1, r.n do r[i] = tostring(r[i]) end return table.concat(r, '|', 1, r.n)");
    }
    for (const char* iterator : gmatches) {
        // Two loop variables take up to two captures, and a missing second one shows as nil: 'one
        // two  three' gives [one,nil;two,nil;three,nil]. The brackets keep the text from being
        // empty when there is no match.
        both(std::string("local out = {} for a, b in ") + iterator + " do out[#out + 1] = tostring(a) .. ',' .. tostring(b) end "
             "return '[' .. table.concat(out, ';') .. ']'");
    }
}

TEST(LuaExecutorConsole, TheUsersOwnStateKeepsItsFullPower)
{
    LuaExecutor executor;
    // Twenty million rounds and, below, a string of 80 MiB would go far beyond the limits used for
    // the restricted states above.
    EXPECT_EQ(runText(executor, "local n = 0 for i = 1, 20000000 do n = n + 1 end return n").toInt64(), 20000000);
    EXPECT_EQ(runText(executor, "return #string.rep('a', 80 * 1024 * 1024)").toInt64(), 80 * 1024 * 1024);
    // Setting a finalizer and forcing a collection must be allowed here; the kind Bool shows that
    // the script reached its return.
    EXPECT_EQ(runText(executor, "local ran = false setmetatable({}, {__gc = function() ran = true end}) "
                                "collectgarbage() return ran").kind(), UValue::Bool);
    // A true result reads as 1, so this holds only if all three names exist.
    EXPECT_EQ(runText(executor, "return io ~= nil and os ~= nil and load ~= nil").toInt(), 1);
}

TEST(LuaExecutorRestricted, CompiledChunksAreRefused)
{
    LuaExecutor full;
    // Shows that a full state can turn a function into a compiled chunk and return it as a string.
    const UValue dumped = runText(full, "return string.dump(function() return 1 end)");
    ASSERT_EQ(dumped.kind(), UValue::String);
    // The text loaded below is only the four-byte mark that opens a compiled chunk. That is
    // enough, because the refusal comes at load, before anything runs.
    auto executor = LuaExecutor::createRestricted();
    // A binary chunk starts with ESC; text mode refuses it at load.
    EXPECT_EQ(executor->loadString(UString("\x1bLua")).kind(), UValue::Error);
}

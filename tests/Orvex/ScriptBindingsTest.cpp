// The program's script executor in-process: the values that cross the
// bindings, the checks of every method's self, apps looked up at each call,
// execCommand through the main controller, the console's guards (os.exit,
// standard input, the time limit) and the restricted form of task scripts.
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "MainController.h"
#include "OrvexScriptExecutor.h"
#include "ScriptedBoxBackend.h"
#include "ThreadPool.h"
#include "UGroup.h"
#include "UIWindowSupport.h"
#include "ULocalization.h"
#include "UShellHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The text of a run: its value's text, or "error: " and the message.
std::string runScript(UScriptExecutor& executor, const std::string& script)
{
    UValue result = executor.loadString(UString(script));
    if (result.kind() != UValue::Error)
        result = executor.run();
    if (result.kind() == UValue::Error)
        return "error: " + result.errorMessage().str();
    return result.toString().str();
}

class ScriptBindingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(BaseUI::isUIThread());
        executor = std::make_unique<OrvexScriptExecutor>();
    }
    void TearDown() override
    {
        executor.reset();
        for (const char* id : {"ledger", "crm"})
            AppManager::getInstance()->removeApp(UString(id));
    }

    // An app listed in the catalogue with the id, the appid and the name of
    // the current language.
    static void listApp(const char* id, const char* appid, const char* name)
    {
        auto app = std::make_unique<App>();
        app->setId(UString(id));
        app->setAppid(UString(appid));
        app->setLocalizedName(UString(name));
        uptr<App> listed = std::move(app);
        ASSERT_TRUE(AppManager::getInstance()->addApp(listed, true));
    }

    std::unique_ptr<OrvexScriptExecutor> executor;
};

} // namespace

TEST_F(ScriptBindingsTest, ValuesComeBackAsTheTableSays)
{
    const struct {
        const char* value;     // Lua expression stored under "k"
        const char* fetch;     // the getAttribute call
        const char* expected;  // type ":" value of what came back
    } cases[] = {
        {"42", "o:getAttribute('k')", "string:42"},
        {"1.5", "o:getAttribute('k')", "float:1.5"},
        {"true", "o:getAttribute('k')", "boolean:true"},
        {"'12'", "o:getAttribute('k')", "float:12.0"},
        {"'hello'", "o:getAttribute('k')", "string:hello"},
        {"{}", "o:getAttribute('k')", "string:"},
        {"print", "o:getAttribute('k')", "string:"},
        {"nil", "o:getAttribute('k', 'fallback')", "string:fallback"},
        {"'x'", "o:getAttribute('other')", "string:"},
        {"'x'", "o:getAttribute('other', nil)", "nil:nil"},
        {"'x'", "o:getAttribute('other', 7)", "string:7"},
    };
    for (const auto& c : cases) {
        const std::string script = std::string("local o = UObject(); o:setAttribute('k', ") + c.value +
            "); local v = " + c.fetch + "; return (math.type(v) or type(v)) .. ':' .. tostring(v)";
        EXPECT_EQ(runScript(*executor, script), c.expected) << c.value << " / " << c.fetch;
    }
}

TEST_F(ScriptBindingsTest, SetAttributeAnswersTrueAndObjectsAreIndependent)
{
    EXPECT_EQ(runScript(*executor, "local o = UObject(); o:setAttribute('k', 1); "
                                   "return tostring(o:setAttribute('k', 1))"),
              "true");
    EXPECT_EQ(runScript(*executor, "a = UObject(); b = UObject(); a:setAttribute('k', 'A'); "
                                   "b:setAttribute('k', 'B'); a = nil; collectgarbage(); "
                                   "return b:getAttribute('k')"),
              "B");
    // A key given as a number is its text.
    EXPECT_EQ(runScript(*executor, "local o = UObject(); o:setAttribute(5, 'five'); return o:getAttribute('5')"),
              "five");
}

TEST_F(ScriptBindingsTest, MethodsRaiseErrorsOnValuesNoBindingMade)
{
    listApp("ledger", "", "Ledger");
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"UObject().setAttribute({}, 'k', 1)", "UObject expected, got table"},
        {"local o = UObject(); o.getAttribute(io.stdout, 'k')", "UObject expected, got userdata"},
        {"local o = UObject(); o.getAttribute(nil, 'k')", "UObject expected, got nil"},
        // A file given the object's metatable is still a file.
        {"local o = UObject(); debug.setmetatable(io.stdout, debug.getmetatable(o)); io.stdout:getAttribute('k')",
         "UObject expected"},
        // An app value given the object's metatable is still an app.
        {"local a = ox_appmanager:findApp('ledger'); debug.setmetatable(a, debug.getmetatable(UObject())); "
         "a:getAttribute('k')",
         "UObject expected, got userdata"},
        {"local a = ox_appmanager:findApp('ledger'); a.getName(UObject())", "App expected"},
        // Freed once by hand, an object raises instead of being freed again.
        {"local o = UObject(); local gc = debug.getmetatable(o).__gc; gc(o); gc(o)", "the UObject has been freed"},
        {"local o = UObject(); debug.getmetatable(o).__gc(o); o:getAttribute('k')", "attempt to index"},
    };
    for (const auto& c : cases) {
        const std::string result = runScript(*executor, c.script);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.script << " -> " << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << c.script << " -> " << result;
    }
    // The metatables are out of the script's reach; the methods are the values'.
    EXPECT_EQ(runScript(*executor, "return getmetatable(UObject())"), "UObject");
    EXPECT_EQ(runScript(*executor, "return tostring(UObject().__gc) .. tostring(UObject().__index)"), "nilnil");
    EXPECT_EQ(runScript(*executor, "return getmetatable(ox_appmanager:findApp('ledger'))"), "App");
    // After all that the state still works, and closing it frees what is left.
    EXPECT_EQ(runScript(*executor, "collectgarbage(); return 'alive'"), "alive");
}

TEST_F(ScriptBindingsTest, AppsAreLookedUpByIdAtEveryCall)
{
    listApp("ledger", "ERP-1", "Ledger");
    EXPECT_EQ(runScript(*executor, "return ox_appmanager:findApp('ledger'):getName()"), "Ledger");
    // Only the id counts; a dot call reads the id from the missing argument.
    EXPECT_EQ(runScript(*executor, "return tostring(ox_appmanager:findApp('ERP-1'))"), "nil");
    EXPECT_EQ(runScript(*executor, "return tostring(ox_appmanager.findApp('ledger'))"), "nil");
    // Two lookups, two values of one app.
    EXPECT_EQ(runScript(*executor, "return tostring(ox_appmanager:findApp('ledger') ~= "
                                   "ox_appmanager:findApp('ledger'))"),
              "true");
    EXPECT_EQ(runScript(*executor, "app = ox_appmanager:findApp('ledger'); return tostring(app:setName('Books'))"),
              "true");
    App* app = AppManager::getInstance()->findApp(UString("ledger"));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getLocalizedName(), UString("Books"));

    // The app goes; the value the script kept raises instead of reaching it.
    ASSERT_TRUE(AppManager::getInstance()->removeApp(UString("ledger")));
    const std::string gone = runScript(*executor, "return app:getName()");
    EXPECT_NE(gone.find("the app ledger is no longer installed"), std::string::npos) << gone;
    // A new app of that id is found again by the same value.
    listApp("ledger", "", "Ledger II");
    EXPECT_EQ(runScript(*executor, "return app:getName()"), "Ledger II");
    // Clearing a cache answers nothing, whatever the request.
    EXPECT_EQ(runScript(*executor, "return tostring(ox_appmanager:clearAppCache('ledger'))"), "nil");
}

TEST_F(ScriptBindingsTest, ExecCommandAnswersTheCommandLinesInteger)
{
    // Without the shell there is nothing to run the command.
    EXPECT_NE(runScript(*executor, "return execCommand('/-c')").find("shell is not running"), std::string::npos);

    ui_test::ScopedScriptedBoxes boxes;
    auto controller = std::make_unique<MainController>();
    controller->runningState = MainController::AppsLoaded;
    EXPECT_EQ(runScript(*executor, "return math.type(execCommand('/-c')) .. execCommand('/-c')"), "integer0");
    EXPECT_TRUE(controller->autoUpdateOff);
    EXPECT_EQ(runScript(*executor, "return execCommand('/?')"), "1");
    ASSERT_EQ(boxes->messageCount(), 1u);
    EXPECT_EQ(boxes->messages[0].text, ULocalization::tr(UString("OrvexCmdHelp")));
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
}

TEST_F(ScriptBindingsTest, ConsoleScriptsCannotEndTheProgramOrReadStandardInput)
{
    const char* refused[] = {
        "os.exit(0)",
        "os.exit(true, true)",
        "return io.read()",
        "return io.read('n')",
        "for line in io.lines() do end",
        "return io.stdin:read('a')",
        "for line in io.stdin:lines() do end",
        "return io.input():read()",
        "return debug.getregistry()._IO_input:read()",
    };
    for (const char* script : refused) {
        const std::string result = runScript(*executor, script);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << script << " -> " << result;
    }
    // Files other than standard input read as before.
    const std::string path = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/lines.txt";
    EXPECT_EQ(runScript(*executor, "local f = io.open('" + path + "', 'w'); f:write('one\\ntwo\\n'); f:close(); "
                                   "local seen = {}; for l in io.lines('" + path + "') do seen[#seen + 1] = l end; "
                                   "io.input('" + path + "'); seen[#seen + 1] = io.read(); "
                                   "return table.concat(seen, ',')"),
              "one,two,one");
    // The other libraries stay.
    EXPECT_EQ(runScript(*executor, "return tostring(os.time() > 0 and type(require) == 'function' and "
                                   "type(debug.traceback) == 'function' and type(load) == 'function')"),
              "true");
}

TEST_F(ScriptBindingsTest, AnEndlessRunIsStoppedAtTheTimeLimitEvenWhenItCatchesTheError)
{
    executor->setTimeLimit(200);
    const struct {
        const char* script;
    } cases[] = {
        {"while true do end"},
        {"local n = 0\nwhile true do n = n + 1 end"},
        {"while true do pcall(function() while true do end end) end"},
        {"local co = coroutine.wrap(function() while true do end end)\nco()"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string result = runScript(*executor, c.script);
        EXPECT_NE(result.find("script stopped after 0.2 s"), std::string::npos) << c.script << " -> " << result;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.script;
    }
    // The state goes on: the next run has its own time.
    EXPECT_EQ(runScript(*executor, "return 'next'"), "next");
    EXPECT_EQ(runScript(*executor, "local t = os.clock() + 0.01 while os.clock() < t do end return 'short'"), "short");
    // The default limit is 30 s.
    EXPECT_EQ(OrvexScriptExecutor().getTimeLimit(), 30000);
}

TEST_F(ScriptBindingsTest, RestrictedScriptsHaveTheBindingsWithinTheirLimits)
{
    listApp("crm", "", "CRM");
    auto restricted = OrvexScriptExecutor::createRestricted(200000, 8u << 20);
    EXPECT_TRUE(restricted->isRestricted());
    EXPECT_EQ(runScript(*restricted, "local o = UObject(); o:setAttribute('k', 42); "
                                     "return o:getAttribute('k') .. ox_appmanager:findApp('crm'):getName()"),
              "42CRM");
    EXPECT_EQ(runScript(*restricted, "return tostring(io) .. tostring(os) .. tostring(load) .. tostring(debug)"),
              "nilnilnilnil");
    // Copies into objects count as work: a loop of them stops at the limit.
    const std::string copies = runScript(*restricted, "local o = UObject(); local s = string.rep('x', 65536); "
                                                      "for i = 1, 1e9 do o:setAttribute(i, s) end");
    EXPECT_NE(copies.find("instruction limit exceeded"), std::string::npos) << copies;
    const std::string endless = runScript(*restricted, "while true do UObject() end");
    EXPECT_NE(endless.find("instruction limit exceeded"), std::string::npos) << endless;
    EXPECT_EQ(runScript(*restricted, "return 'after'"), "after");
}

namespace {

// Task scripts run off the UI thread: their bindings wait for it, which takes
// the program's window.
class ScriptTaskThreadWindowTest : public ScriptBindingsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::openFocusedWindow(wnd, URect(100, 100, 500, 400)));
        ScriptBindingsTest::SetUp();
    }
    void TearDown() override
    {
        ScriptBindingsTest::TearDown();
        wnd.destroyWindow();
    }
    UWnd wnd;
};

} // namespace

TEST_F(ScriptTaskThreadWindowTest, ARestrictedScriptOnAnotherThreadReachesTheShellOnTheUIThread)
{
    listApp("crm", "", "CRM");
    auto controller = std::make_unique<MainController>();
    controller->runningState = MainController::AppsLoaded;
    auto restricted = OrvexScriptExecutor::createRestricted();
    std::string result;
    std::atomic<bool> done {false};
    std::thread task([&] {
        result = runScript(*restricted, "return execCommand('/?') .. ox_appmanager:findApp('crm'):getName()");
        done = true;
    });
    ASSERT_TRUE(ui_test::pumpUntil([&] { return done.load(); }));
    task.join();
    EXPECT_EQ(result, "1CRM");
    // The help went to the program's window, on the UI thread.
    EXPECT_NE(wnd.getRootGroup()->findChild(UString("#U_INFO"), false), nullptr);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
}

namespace {

// What a task's script gets from execCommand or setName, run on a thread of its
// own while this thread shows the questions, and the questions the user saw.
struct TaskRun {
    std::string result;
    std::vector<std::string> questions;
};

} // namespace

// A task's script is not the user's: its commands go as requests from outside
// the program, and what they would do beyond that, or a rename, waits for the
// user's Yes, asked in the workspace's question box.
TEST_F(ScriptTaskThreadWindowTest, ATasksCommandsAndRenamesWaitForTheUsersYes)
{
    listApp("crm", "", "CRM");
    auto controller = std::make_unique<MainController>();
    controller->runningState = MainController::AppsLoaded;
    // The user's apps are loaded: requests go on at once instead of waiting for the load.
    controller->endAppsLoad();
    // A descriptor on the disk, as a task would hand on for install.
    const std::string descriptor = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/task-client.esc";
    std::ofstream(descriptor) << "<client/>";
    const std::string commandQuestion = ULocalization::tr(UString("ScriptCommandConfirm")).str();
    const std::string installQuestion = ULocalization::tr(UString("InstallRequestConfirm")).str();

    // Runs the script in a restricted executor off the UI thread; the user
    // answers every question but the uninstall one (always No) with `yes`.
    const auto runTask = [&](const std::string& script, bool yes) {
        TaskRun run;
        std::mutex lock;    // guards run.questions
        UShellHooks::setQuestionBox([&](const UString& text, UShellHooks::AnswerCallback callback) {
            {
                std::lock_guard hold(lock);
                run.questions.push_back(ULocalization::tr(text).str());
            }
            callback(text == "AppUnInstall" || !yes ? UShellHooks::AnswerNo : UShellHooks::AnswerYes);
        });
        auto restricted = OrvexScriptExecutor::createRestricted();
        std::atomic<bool> done {false};
        std::thread task([&] {
            run.result = runScript(*restricted, script);
            done = true;
        });
        EXPECT_TRUE(ui_test::pumpUntil([&] { return done.load(); }));
        task.join();
        // The requests handed on are asked about on the worker pool.
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        EXPECT_TRUE(ui_test::pumpUntil([pool] { return pool->pendingCount() == 0 && pool->busyCount() == 0; }));
        UShellHooks::setQuestionBox(nullptr);
        return run;
    };
    const auto asks = [](const TaskRun& run, const std::string& question) {
        return std::any_of(run.questions.begin(), run.questions.end(),
                           [&](const std::string& seen) { return seen.rfind(question, 0) == 0; });
    };

    const struct {
        std::string command;
        bool yes;
        const char* result;
        bool askedFirst;         // the task's own question came
        const char* question;    // another question that came, or null
    } cases[] = {
        // A switch of the command line runs as from outside.
        {"/-c", false, "0", false, nullptr},
        // A page opens only with the user's Yes.
        {"orvex://starturl/http://example.test/", false, "-1", true, nullptr},
        {"orvex://starturl/http://example.test/", true, "0", true, nullptr},
        // So does the uninstall question come.
        {"/u", false, "-1", true, nullptr},
        {"/u", true, "1", true, "AppUnInstall"},
        {"orvex://register:http://example.test/r", false, "-1", true, nullptr},
        {"orvex://register:http://example.test/r", true, "0", true, nullptr},
        // An install is asked by the app manager, as for any request from outside.
        {descriptor, false, "0", false, "InstallRequestConfirm"},
        {descriptor, true, "0", false, "InstallRequestConfirm"},
        // A start of the user's app needs no question.
        {"orvex://start/crm", false, "0", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + (c.yes ? " / Yes" : " / No"));
        const std::string startUrlBefore = controller->startUrl.str();
        const bool registerBefore = controller->registerInstall;
        const TaskRun run = runTask("return execCommand('" + c.command + "')", c.yes);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(asks(run, commandQuestion), c.askedFirst);
        if (c.askedFirst && !run.questions.empty()) {
            EXPECT_NE(run.questions.front().find(c.command), std::string::npos) << run.questions.front();
        }
        if (c.question) {
            EXPECT_TRUE(asks(run, ULocalization::tr(UString(c.question)).str()));
        }
        if (!c.question || std::string(c.question) != "InstallRequestConfirm") {
            EXPECT_FALSE(asks(run, installQuestion));
        }
        if (c.askedFirst && !c.yes) {
            // Refused, nothing of the line ran.
            EXPECT_EQ(controller->startUrl.str(), startUrlBefore);
            EXPECT_EQ(controller->registerInstall, registerBefore);
            EXPECT_EQ(run.questions.size(), 1u);
        }
        if (c.command.rfind("orvex://register:", 0) == 0) {
            EXPECT_EQ(controller->registerInstall, c.yes);
        }
    }
    EXPECT_EQ(controller->startUrl, UString("http://example.test/"));
    EXPECT_TRUE(controller->autoUpdateOff);

    // A rename waits for the user's Yes too; the question names both names.
    const char* rename = "return tostring(ox_appmanager:findApp('crm'):setName('Books'))";
    TaskRun refused = runTask(rename, false);
    EXPECT_EQ(refused.result, "false");
    EXPECT_EQ(refused.questions.size(), 1u);
    if (!refused.questions.empty()) {
        EXPECT_NE(refused.questions[0].find("CRM"), std::string::npos) << refused.questions[0];
        EXPECT_NE(refused.questions[0].find("Books"), std::string::npos) << refused.questions[0];
    }
    EXPECT_EQ(AppManager::getInstance()->findApp(UString("crm"))->getLocalizedName(), UString("CRM"));
    EXPECT_EQ(runTask(rename, true).result, "true");
    EXPECT_EQ(AppManager::getInstance()->findApp(UString("crm"))->getLocalizedName(), UString("Books"));

    // The user's own script in the console is asked nothing.
    bool asked = false;
    UShellHooks::setQuestionBox([&asked](const UString&, UShellHooks::AnswerCallback callback) {
        asked = true;
        callback(UShellHooks::AnswerNo);
    });
    EXPECT_EQ(runScript(*executor, "return execCommand('orvex://starturl/http://example.test/own')"), "0");
    EXPECT_EQ(controller->startUrl, UString("http://example.test/own"));
    EXPECT_EQ(runScript(*executor, "return tostring(ox_appmanager:findApp('crm'):setName('Ledger'))"), "true");
    EXPECT_FALSE(asked);
    UShellHooks::setQuestionBox(nullptr);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
}

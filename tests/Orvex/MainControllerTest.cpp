// The main controller in-process: the command line's switches and arguments,
// the hand-over's replies, the requests the running instance answers, the
// app-manager events it takes, and the application's work folder and client
// text.
#include "AppContext.h"
#include "AppManager.h"
#include "KeyLoginProbe.h"
#include "BaseUI.h"
#include "MPUtil.h"
#include "MainController.h"
#include "OrvexApplication.h"
#include "Plugin.h"
#include "UProcessCommImpl.h"
#include "UITestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Needs ORVEX_TEST_SANDBOX in the environment: getenv answers null for a missing variable, and no
// path can be built from null.
std::filesystem::path sandbox()
{
    return std::filesystem::path(std::getenv("ORVEX_TEST_SANDBOX"));
}

// Plain strings let a whole list be compared with a literal one in a single expectation. Order and
// duplicates are kept, so both count in the comparison.
std::vector<std::string> texts(const std::vector<UString>& values)
{
    std::vector<std::string> out;
    for (const UString& value : values)
        out.push_back(value.str());
    return out;
}

class MainControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        // The context is shared by the tests of the process, and some of them leave "0" or "1"
        // here. Emptying the setting gives every test the same start, whichever ran before.
        AppContext::getInstance(true)->setSetting(UString("noAutoStart"), UValue(UString()));
        controller = std::make_unique<MainController>();
    }
    void TearDown() override
    {
        // The registrations a command line asked for run on a worker: they end
        // before the test does.
        ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
        // Reached only when the wait above succeeded. After a timeout the assertion leaves
        // TearDown first, and the controller goes with the fixture instead.
        controller.reset();
    }

    std::unique_ptr<MainController> controller;
};

// A listener after the main controller's, recording what reaches it.
class LaterListener : public AppManagerListener {
public:
    // Ignores the event's data and records just the ID, so events can be sent with an empty bag.
    bool onAppManagerEvent(int eventId, UBag) override
    {
        seen.push_back(eventId);
        return true;
    }
    std::vector<int> seen;
};

} // namespace

TEST_F(MainControllerTest, SwitchesSetTheStartFlagsInTheirOrder)
{
    // Switches work from left to right, and the last word on a flag wins: "/-c" turns both kinds
    // of update off, "/ca" turns just the app updates on again, and "/c" turns on both. That is
    // why "/-c /ca" ends as true, false and "/-c /c" as false, false.
    const struct {
        const char* line;
        bool autoUpdateOff;
        bool appAutoUpdateOff;
        bool silentStart;
        bool loginFirst;
        bool withShortcut;
    } cases[] = {
        {"/-c", true, true, false, false, false},
        // "/ca" first keeps the app updates on; after "/-c" it turns them on again.
        {"/ca /-c", true, false, false, false, false},
        {"/-c /ca", true, false, false, false, false},
        {"/-c /c", false, false, false, false, false},
        {"/s /login /ic", false, false, true, true, true},
        // A part beginning with "-" ends the reading: "/c" is not read.
        {"/-c -foo /c /s", true, true, false, false, false},
        {"-upgrade", false, false, false, false, false},
        {"/i /t /zz", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // A new controller for each row, since the flags of the row before would otherwise carry
        // over. The new one is built before the assignment destroys the old one.
        controller = std::make_unique<MainController>();
        // The second argument tells the line of the program's own start (true) from a line that
        // comes later (false). Some switches count only in the first kind.
        EXPECT_EQ(controller->processCommandLine(UString(c.line), true), 0) << c.line;
        EXPECT_EQ(controller->autoUpdateOff, c.autoUpdateOff) << c.line;
        EXPECT_EQ(controller->appAutoUpdateOff, c.appAutoUpdateOff) << c.line;
        EXPECT_EQ(controller->silentStart, c.silentStart) << c.line;
        EXPECT_EQ(controller->loginFirst, c.loginFirst) << c.line;
        EXPECT_EQ(controller->withShortcut, c.withShortcut) << c.line;
    }
}

TEST_F(MainControllerTest, StartOnlySwitchesDoNothingInALaterLine)
{
    EXPECT_EQ(controller->processCommandLine(UString("/s /-s /-c"), false), 0);
    // Autostart is applied on a worker, so reading it before this wait could still show the former
    // state.
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
    EXPECT_FALSE(controller->silentStart);
    // "/-c" is no start-only switch: it counts in a later line too, unlike the "/s" and "/-s"
    // around it.
    EXPECT_TRUE(controller->autoUpdateOff);
    // "/-s" did not count: autostart was asked for.
    EXPECT_EQ(AppContext::getInstance(true)->getSetting(UString("noAutoStart")).toString(), UString("0"));
    EXPECT_TRUE(MPUtil::isAutoStart());
}

TEST_F(MainControllerTest, UpdateIdsAfterTheUpdateSwitchStopAtTheFirstStopWord)
{
    // After "/f", parts are read as update IDs until a stop word, here a switch, an ".esc" or
    // ".vpk" name or a web address. The stop word adds "--all--" and is then handled as usual. In
    // "/f a1 /s b2", a1 is an ID, "/s" stops the list and sets the silent start, and b2 is an
    // ordinary request. A line that ends while IDs are still being read gets no "--all--", so a
    // lone "/f" leaves the list empty.
    const struct {
        const char* line;
        std::vector<std::string> pending;
        std::vector<std::string> requests;
        bool silent;
    } cases[] = {
        {"/f a1 b2", {"a1", "b2"}, {}, false},
        {"/f", {}, {}, false},
        {"/f /s", {"--all--"}, {}, true},
        {"/f a1 x.esc", {"a1", "--all--"}, {"x.esc"}, false},
        {"/f http://h.example/app p.vpk", {"--all--"}, {"http://h.example/app", "p.vpk"}, false},
        {"/f a1 /s b2", {"a1", "--all--"}, {"b2"}, true},
        {"x.escr /f", {}, {"x.escr"}, false},
    };
    for (const auto& c : cases) {
        controller = std::make_unique<MainController>();
        controller->processCommandLine(UString(c.line), true);
        EXPECT_EQ(texts(controller->pendingUpdates), c.pending) << c.line;
        // Parts before "/f" or after the stop word must land here and not among the updates, as
        // "x.escr" does in "x.escr /f".
        EXPECT_EQ(texts(controller->startAppArgs), c.requests) << c.line;
        EXPECT_EQ(controller->silentStart, c.silent) << c.line;
    }
}

TEST_F(MainControllerTest, ArgumentsFollowTheCommandLineRules)
{
    // The blank in the folder's name is the point: split at blanks, the path would arrive as two
    // arguments.
    const std::filesystem::path folder = sandbox() / "my apps";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete on the disk
    // before a line names it. It has to exist: the quoted path to a missing file in the table
    // gives no request at all.
    std::ofstream(folder / "x.esc") << "<app/>";
    const std::string existing = (folder / "x.esc").string();
    const struct {
        std::string line;
        std::vector<std::string> requests;
    } cases[] = {
        // A path with blanks arrives whole, with or without quotes around it.
        {"\"" + existing + "\" /s", {existing}},
        {"\"/no such/x.esc\"", {}},
        {"/zz app1 \"orvex://start/app2\"", {"app1", "orvex://start/app2"}},
        // "/d" as the last part has no copy target: it names no path and goes.
        {"a.zip /d", {"a.zip"}},
        {"orvex://sso:t0ken/app1 orvex://silencestart", {"orvex://sso:t0ken/app1", "orvex://silencestart"}},
    };
    for (const auto& c : cases) {
        controller = std::make_unique<MainController>();
        controller->processCommandLine(UString(c.line), true);
        EXPECT_EQ(texts(controller->startAppArgs), c.requests) << c.line;
    }
    EXPECT_TRUE(controller->reverseLogin);
    EXPECT_TRUE(controller->silentStart);
}

TEST_F(MainControllerTest, HowALinesRequestsGoOnIsThatLinesAlone)
{
    // The state is set by hand, so the lines are handled as in an instance whose apps are loaded,
    // with no window opened.
    controller->runningState = MainController::AppsLoaded;
    controller->processCommandLine(UString("orvex://register:http://example.test/r"), false);
    EXPECT_TRUE(controller->registerInstall);
    controller->processCommandLine(UString("/login wiki"), false);
    EXPECT_FALSE(controller->registerInstall);
    EXPECT_TRUE(controller->loginFirst);
    // The same request as before without "/login": the flag must fall back to false and not linger
    // from the line before.
    controller->processCommandLine(UString("wiki"), false);
    EXPECT_FALSE(controller->registerInstall);
    EXPECT_FALSE(controller->loginFirst);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
}

TEST_F(MainControllerTest, AStartAddressWaitsForTheMainWindow)
{
    controller->processCommandLine(UString("orvex://starturl/https://www.example.com/a b"), true);
    EXPECT_EQ(controller->startUrl, UString("https://www.example.com/a"));
    // The size is tested first, so element 0 is not read from an empty list.
    EXPECT_TRUE(controller->startAppArgs.size() == 1 && controller->startAppArgs[0] == "b");
}

TEST_F(MainControllerTest, NoAutoStartKeepsAutostartOffWhateverTheSwitchesSay)
{
    AppContext* context = AppContext::getInstance(true);
    // "1" is the value that outranks the switches: "/c" neither turns autostart on nor changes the
    // setting.
    context->setSetting(UString("noAutoStart"), UValue(UString("1")));
    controller->processCommandLine(UString("/c"), true);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
    EXPECT_FALSE(MPUtil::isAutoStart());
    EXPECT_EQ(context->getSetting(UString("noAutoStart")).toString(), UString("1"));

    // Emptied by hand, because "1" would keep autostart off for the lines that follow. With the
    // setting empty, even an empty command line turns autostart on.
    context->setSetting(UString("noAutoStart"), UValue(UString()));
    controller->processCommandLine(UString(""), true);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
    EXPECT_TRUE(MPUtil::isAutoStart());
    controller->processCommandLine(UString("/-s"), true);
    ASSERT_TRUE(ui_test::pumpUntil(MainController::isDesktopIntegrationApplied));
    EXPECT_FALSE(MPUtil::isAutoStart());
    // "0" does not tell whether autostart is on. It stands here with autostart off, and also after
    // a later line that left autostart on.
    EXPECT_EQ(context->getSetting(UString("noAutoStart")).toString(), UString("0"));
}

TEST_F(MainControllerTest, RequestsOfALaterLineWaitUntilTheAppsHaveLoaded)
{
    // The case holds only before the apps have loaded, so the state is checked before the lines
    // are read.
    ASSERT_EQ(controller->runningState, MainController::Starting);
    controller->processCommandLine(UString("app1"), true);
    controller->processCommandLine(UString("app2 \"with blank.esc\""), false);
    // The start's list is not replaced by the later line's.
    EXPECT_EQ(texts(controller->startAppArgs), std::vector<std::string> {"app1"});
}

TEST_F(MainControllerTest, RepliesOfTheRunningInstanceBecomeTheExitCode)
{
    // A whole number other than 0 is passed on, blanks around it ignored, so " 9 " gives 9. Other
    // replies, such as "OK:0", "4x" or an empty one, give 1, and so does "0": the result 0 is kept
    // for a hand-over that did not happen, as with the greeting "Nope".
    const struct {
        const char* greeting;
        const char* reply;
        int code;
    } cases[] = {
        {"Orvex", "OK:0", 1},
        {"Orvex", "OK", 1},
        {"Orvex", "7", 7},
        {"Orvex", " 9 ", 9},
        {"Orvex", "0", 1},
        {"Orvex", "", 1},
        {"Orvex", "4x", 1},
        {"Nope", "7", 0},
    };
    for (const auto& c : cases) {
        UProcessCommImpl server;
        std::vector<std::string> requests;
        // One handler plays both steps: a request with "hello" in it gets the greeting, any other
        // gets the reply.
        server.requestHandler = [&](const UString& request) {
            requests.push_back(request.str());
            return UString(request.str().find("hello") != std::string::npos ? c.greeting : c.reply);
        };
        ASSERT_TRUE(server.bind(controller->pipeName()));
        // A command line that is not empty makes the second request a "command"; an empty one
        // would make it "open".
        controller->commandLine = UString("/s");
        UProcessCommImpl client;
        EXPECT_EQ(controller->requestOtherOrvex(client), c.code) << c.greeting << " " << c.reply;
        ASSERT_GE(requests.size(), 1u);
        EXPECT_EQ(requests[0], "{\"identifier\": \"hello\"}");
        // With a greeting that is not accepted there may be no second request, so its text is
        // checked only if it came.
        if (requests.size() > 1) {
            EXPECT_EQ(requests[1], "{\"identifier\": \"command\", \"commandLine\": \"/s\"}");
        }
    }
    // The servers of the loop went out of scope with their rows, so this client finds no one. The
    // result is the same 0 as for a wrong greeting.
    UProcessCommImpl client;
    EXPECT_EQ(controller->requestOtherOrvex(client), 0) << "nobody listens";
}

TEST_F(MainControllerTest, ALaterStartHandsTheStartUpIdItWasStartedWithOver)
{
    // The launcher's id in DESKTOP_STARTUP_ID (the activation token where there is none)
    // goes with the request; without one the requests are the fixed texts.
    const struct {
        const char* variable;
        const char* id;
        const char* commandLine;
        const char* request;
    } cases[] = {
        {nullptr, nullptr, "", "{\"identifier\": \"open\"}"},
        {nullptr, nullptr, "/s", "{\"identifier\": \"command\", \"commandLine\": \"/s\"}"},
        {"DESKTOP_STARTUP_ID", "launcher-7_TIME42", "", "{\"identifier\": \"open\", \"startupId\": \"launcher-7_TIME42\"}"},
        {"DESKTOP_STARTUP_ID", "id \"quoted\"", "/s",
         "{\"identifier\": \"command\", \"commandLine\": \"/s\", \"startupId\": \"id \\\"quoted\\\"\"}"},
        {"XDG_ACTIVATION_TOKEN", "token-1", "", "{\"identifier\": \"open\", \"startupId\": \"token-1\"}"},
    };
    for (const auto& c : cases) {
        // Both variables are cleared first. Otherwise an ID of the row before, or of the desktop
        // session running the tests, would get into the request.
        unsetenv("DESKTOP_STARTUP_ID");
        unsetenv("XDG_ACTIVATION_TOKEN");
        if (c.variable)
            setenv(c.variable, c.id, 1);
        UProcessCommImpl server;
        std::vector<std::string> requests;
        server.requestHandler = [&](const UString& request) {
            requests.push_back(request.str());
            return UString(request.str().find("hello") != std::string::npos ? "Orvex" : "OK");
        };
        ASSERT_TRUE(server.bind(controller->pipeName()));
        controller->commandLine = UString(c.commandLine);
        UProcessCommImpl client;
        EXPECT_EQ(controller->requestOtherOrvex(client), 1) << c.request;
        // Stops here when the second request is missing, as the next line reads it by index.
        ASSERT_EQ(requests.size(), 2u) << c.request;
        EXPECT_EQ(requests[1], c.request);
    }
    // The environment belongs to the whole process, so the last row's token must not stay for
    // other tests.
    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
}

// A running instance's pipe that takes each request and answers after the time
// its row says (on the test's clock), or never: then the client gives up when
// its wait is over.
class SlowInstance : public UProcessComm {
public:
    // Keeps a reference to the caller's clock, which must outlive this object and be the one the
    // controller reads.
    explicit SlowInstance(int64_t& clock)
        : m_clock(clock)
    {
    }
    bool bind(const UString&) override { return false; }
    bool connect(const UString&) override { return true; }
    // Notes the wait allowed for this request, then moves the clock on instead of sleeping. An
    // answer that comes within the wait costs its own time, while a missing or late one costs the
    // whole wait and returns an empty text. An answer exactly at the limit still counts.
    UString request(const UString& text) override
    {
        waits.push_back(replyTimeoutMs);
        const size_t index = waits.size() - 1;
        // A request beyond the end of the list counts as never answered, so an empty list means a
        // silent instance.
        const int answerAfter = index < answerAfterMs.size() ? answerAfterMs[index] : -1;
        if (answerAfter < 0 || answerAfter > replyTimeoutMs) {
            m_clock += replyTimeoutMs;
            return UString();
        }
        m_clock += answerAfter;
        return UString(text.str().find("hello") != std::string::npos ? "Orvex" : "5");
    }
    void close() override {}

    std::vector<int> answerAfterMs;    // per request; -1 never
    std::vector<int> waits;            // the reply waits the client was given

private:
    int64_t& m_clock;
};

TEST_F(MainControllerTest, TheRepliesOfTheRunningInstanceShareOneBudgetOfTenSeconds)
{
    int64_t clock = 1000000;
    // The function is shared by all controllers and refers to a local variable. It must be taken
    // back before this test ends.
    MainController::setClockFunction([&clock] { return clock; });
    // The second row in numbers: the greeting takes 3000 of the 10000 ms, so the command may wait
    // 7000; its answer after 6000 is "5", the result. In the third row the greeting uses up all
    // 10000, the command gets a wait of 0 and no answer, and the result is 1, because the greeting
    // had been accepted.
    const struct {
        const char* what;
        std::vector<int> answerAfterMs;
        std::vector<int> waits;    // of the requests of two hand-over attempts
        int firstResult;
    } rows[] = {
        {"silent: the first wait takes the budget, a retry waits no more", {}, {10000, 0}, 0},
        {"a slow greeting leaves the rest for the command", {3000, 6000}, {10000, 7000}, 5},
        {"a greeting at the end of the budget leaves nothing", {10000}, {10000, 0}, 1},
    };
    for (const auto& row : rows) {
        // A new start each: the budget begins with the first attempt.
        controller.reset();
        controller = std::make_unique<MainController>();
        SlowInstance instance(clock);
        instance.answerAfterMs = row.answerAfterMs;
        EXPECT_EQ(controller->requestOtherOrvex(instance), row.firstResult) << row.what;
        // Only 0, no hand-over, leads to another attempt. It runs on the same controller, as a new
        // one would begin a new budget.
        if (row.firstResult == 0) {
            // The start tries again; the budget it had is spent.
            controller->requestOtherOrvex(instance);
        }
        EXPECT_EQ(instance.waits, row.waits) << row.what;
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so this line is reached
    // even after a failed row.
    MainController::setClockFunction(nullptr);
}

TEST_F(MainControllerTest, TheRunningInstanceAnswersOnlyRequestsItKnows)
{
    // Names must match in case as well, so "Hello" gets nothing. The word has to be the identifier
    // of a JSON object: in an array or as bare text it gets an empty reply too.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"{\"identifier\": \"hello\"}", "Orvex"},
        {"{\"identifier\": \"Hello\"}", ""},
        {"{\"identifier\": \"format\"}", ""},
        {"[\"hello\"]", ""},
        {"hello", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller->onProcessRequest(UString(c.request)).str(), c.reply) << c.request;
}

TEST_F(MainControllerTest, ThePipeAndTheLockAreTheSessionsOwn)
{
    // The session's ID wins over the display. Without one the display's text is used with colons
    // and slashes dropped and the dot kept, so "localhost:10.0" becomes "localhost10.0".
    EXPECT_EQ(MainController::sessionName(UString("c2"), UString(":0")), UString("c2"));
    EXPECT_EQ(MainController::sessionName(UString(), UString("localhost:10.0")), UString("localhost10.0"));
    EXPECT_EQ(MainController::sessionName(UString(), UString("/tmp/x:1")), UString("tmpx1"));
    controller->sessionIdText = UString("7");
    EXPECT_EQ(controller->pipeName(), UString("Quarrin_Orvex_7"));
    // Only the end is compared, since the folder of the lock depends on the machine.
    EXPECT_TRUE(controller->instanceLockPath().endsWith("/XXX_051730C4-C823-4BA5-965D-F768C1E1FBBB_7.lock"));
    // With no session text the underscore before it goes as well.
    controller->sessionIdText = UString();
    EXPECT_EQ(controller->pipeName(), UString("Quarrin_Orvex"));
}

TEST_F(MainControllerTest, TheShellTakesItsEventsAndLaterListenersSeeTheRest)
{
    LaterListener later;
    AppManager* manager = AppManager::getInstance();
    // The fixture has already built the controller, so this listener comes after it and receives
    // only what the controller lets pass.
    manager->addListener(&later);
    for (int id : {1, 2, 3, 5, 9, 10, 11, 14, 17, 18, 19})
        manager->notifyListeners(id, UBag());
    // The listener lives on this test's stack while the manager lives on, so it must be taken out
    // before the test returns.
    manager->removeListener(&later);
    // The controller keeps 1, 3, 5, 9, 10, 17 and 18 to itself. The rest arrive in the order they
    // were sent.
    EXPECT_EQ(later.seen, (std::vector<int> {2, 11, 14, 19}));
}

TEST_F(MainControllerTest, ARemovedAppIsAnnouncedOnlyOnItsSuccessfulEnd)
{
    std::vector<std::string> events;
    controller->setEventHandler([&](UController*, const UString& name, const UValue& value) {
        events.push_back(name.str() + ":" + value.toString().str());
        return 1;
    });
    const auto record = [](int stage, bool result) {
        UBag bag;
        bag["stage"] = UValue(stage);
        bag["result"] = UValue(result);
        bag["appid"] = UValue(UString("app7"));
        return bag;
    };
    // Three events that must stay silent: an earlier stage although its result is true, the end
    // stage with a failure, and a bag with no data. They come before the good one, so the empty
    // list proves that each was dropped.
    controller->dispatchAppEvent(9, record(0, true));
    controller->dispatchAppEvent(9, record(1, false));
    controller->dispatchAppEvent(9, UBag());
    EXPECT_TRUE(events.empty());
    controller->dispatchAppEvent(9, record(1, true));
    EXPECT_EQ(events, std::vector<std::string> {"removeApp_OK:app7"});
}

TEST_F(MainControllerTest, KeyLoginStartsASessionOnlyWhenThePluginLoadsAndItsKeyIsReady)
{
    // Without a login plug-in there is nothing to ask.
    EXPECT_EQ(controller->ukeyLogin(nullptr), 0);

    // The plug-in's own answer becomes the result. Only the answer 1 leads to the question whether
    // the key is ready, and only a ready key starts a session. So "key-absent" still returns 1
    // with no session, and "init-failed" returns 5 without asking.
    const struct {
        const char* id;
        bool library;
        int answer;
        bool ready;
        int result;
        int readyCalls;
        int sessions;
    } cases[] = {
        {"key-ready", true, 1, true, 1, 1, 1},
        {"key-absent", true, 1, false, 1, 1, 0},
        {"init-failed", true, 5, true, 5, 0, 0},
        {"no-library", false, 1, true, -1, 0, 0},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = std::filesystem::path(AppManager::getExtsPath().str()) / c.id;
        std::filesystem::create_directories(folder / "KeyLogin");
        // The "no-library" row gets the folder but no library in it, which makes loading fail.
        // Overwriting lets the test run again on a folder that was kept.
        if (c.library)
            std::filesystem::copy_file(std::string(ORVEX_PEER_DIR) + "/orvex_test_plugin_keylogin.so",
                                       folder / "KeyLogin" / "KeyLogin.so",
                                       std::filesystem::copy_options::overwrite_existing);
        auto plugin = std::make_unique<Plugin>();
        plugin->setId(UString(c.id));
        plugin->setNameHans(UString("KeyLogin"));
        plugin->setPath(UString(folder.string()));
        plugin->setEntryPoint(UString("login"));
        ASSERT_TRUE(AppManager::getInstance()->addPlugin(plugin)) << c.id;

        KeyLoginProbe probe;
        probe.answer = c.answer;
        probe.ready = c.ready;
        EXPECT_EQ(controller->ukeyLogin(&probe), c.result) << c.id;
        EXPECT_EQ(probe.readyCalls, c.readyCalls) << c.id;
        EXPECT_EQ(probe.sessions, c.sessions) << c.id;
        // The manager outlives the row. A plug-in left in it could be the one the next row's login
        // finds.
        AppManager::getInstance()->removePlugin(UString(c.id));
    }
}

TEST(OrvexApplication, TheWorkFolderIsBesideAPortableProgramElseTheUsersDataFolder)
{
    const std::filesystem::path root = sandbox() / "programs";
    for (const char* folder : {"file", "folder", "plain", "renamed"})
        std::filesystem::create_directories(root / folder);
    // Writes no bytes; opening the stream is what creates the file, and its presence is all that
    // counts.
    std::ofstream(root / "file" / "setting.cfg") << "";
    // A folder named "setting.cfg" marks a portable program just as a file does.
    std::filesystem::create_directories(root / "folder" / "setting.cfg");
    std::ofstream(root / "renamed" / "setting.cfg") << "";
    std::map<std::string, std::string> environment;
    // Reads the map by reference, so the later assignments to it take effect here. A name that is
    // not in the map reads as an empty text.
    const auto read = [&](const char* name) { return UString(environment[name]); };

    environment = {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/x/home"}};
    // A portable program's folder comes back with a slash at its end, the data folder without one.
    // The "renamed" row has the marker file too, but its program is called "orvex2", so it gets
    // the data folder.
    const struct {
        std::string program;
        std::string work;
    } cases[] = {
        {(root / "file" / "orvex").string(), (root / "file").string() + "/"},
        {(root / "folder" / "orvex").string(), (root / "folder").string() + "/"},
        {(root / "plain" / "orvex").string(), "/x/data/Orvex"},
        {(root / "renamed" / "orvex2").string(), "/x/data/Orvex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrvexApplication::workPathFor(UString(c.program), read).str(), c.work) << c.program;

    // Without XDG_DATA_HOME the path is built from HOME and ".local/share"; without either it is
    // empty, not a folder relative to the current one.
    environment = {{"HOME", "/x/home"}};
    EXPECT_EQ(OrvexApplication::workPathFor(UString("/usr/bin/orvex"), read).str(), "/x/home/.local/share/Orvex");
    environment = {};
    EXPECT_EQ(OrvexApplication::workPathFor(UString("/usr/bin/orvex"), read).str(), "");
}

TEST(OrvexApplication, TheClientTextNamesTheSystemAndItsWidth)
{
    // In these rows "WOW64" goes with names that hold "64" in one piece: "6x4" has both digits but
    // gets "WOW32". The blank before the closing bracket is part of the expected text.
    const struct {
        const char* arch;
        const char* text;
    } cases[] = {
        {"amd64", "Orvex (Debian; amd64; WOW64 )"},
        {"ia64", "Orvex (Debian; ia64; WOW64 )"},
        {"arm64", "Orvex (Debian; arm64; WOW64 )"},
        {"x86", "Orvex (Debian; x86; WOW32 )"},
        {"6x4", "Orvex (Debian; 6x4; WOW32 )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrvexApplication::buildClientText(UString("Debian"), UString(c.arch)).str(), c.text);
}

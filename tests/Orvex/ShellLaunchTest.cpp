// The shell's launch in-process: the app manager's operations as home-view
// events, the built-in apps' addresses and install records, the after-load
// commands and the token link's parts, the timed tasks on an injected clock,
// and the keep-alive tick.
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "MainController.h"
#include "ScriptedBoxBackend.h"
#include "ServerInvoker.h"
#include "ServiceTestSupport.h"
#include "UITestSupport.h"
#include "ULocalization.h"
#include "UOnceTimer.h"
#include "UPeriodTimer.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The service addresses, the timer hooks and the wall clock are shared by the whole process, while
// each test has its own controller. SetUp points the addresses at the loopback again, so a test
// may change them without restoring them.
class ShellLaunchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        // No service answers: nothing leaves the loopback.
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
        controller = std::make_unique<MainController>();
        // Writes an event as name:value and spells a missing value "null", so that it cannot be
        // mistaken for an empty text.
        controller->setEventHandler([this](UController*, const UString& name, const UValue& value) {
            events.push_back(name.str() + ":" + (value.kind() == UValue::Null ? "null" : value.toString().str()));
            return 1;
        });
    }
    void TearDown() override
    {
        // The hooks are static and a test's functions may refer to its local variables, as the
        // timer test's poster does with its vector. Left in place, they would be called after
        // those variables are gone.
        MainController::setTimerPoster(nullptr);
        MainController::setTimerClock(nullptr);
        MainController::setWallClock(nullptr);
        controller.reset();
    }

    // Builds the data of an app manager event. In the rows below stage 0 is the start of an
    // operation and stage 1 its end, so the result is added only for stage 1. The app id and the
    // error code are left out when not given, so their absence can be tested too.
    static UBag record(int eventId, int stage, const char* appId, bool result = false, int errorCode = 0)
    {
        UBag bag;
        bag["eventID"] = UValue(eventId);
        bag["stage"] = UValue(stage);
        if (appId)
            bag["appid"] = UValue(UString(appId));
        if (stage == 1)
            bag["result"] = UValue(result);
        if (errorCode != 0)
            bag["errorCode"] = UValue(errorCode);
        return bag;
    }

    // Boxes answer at once: no test waits on a dialog.
    ui_test::ScopedScriptedBoxes boxes;
    std::unique_ptr<MainController> controller;
    std::vector<std::string> events;
};

// A timer the shell posted: its delay from the injected clock, whether it
// repeats, and its task.
struct PostedTimer {
    // Counted from the injected start time, so it is an exact number and not a measurement.
    std::chrono::milliseconds due;
    bool periodic;
    std::function<void()> task;
};

} // namespace

TEST_F(ShellLaunchTest, OperationsOfTheAppManagerBecomeHomeViewEvents)
{
    // Events 5, 17 and 18 share the install messages and carry the app id. 6 is a batch and needs
    // no id, and 7 is heard of only when it fails, under the batch's name. 8 names its app at the
    // start but reports 0 at the end, and sends nothing when the id is missing. An install without
    // an id or with stage 2 is silent as well.
    const struct {
        int eventId;
        UBag bag;
        std::vector<std::string> expected;
    } cases[] = {
        {5, record(5, 0, "a1"), {"installApp_Start:a1"}},
        {5, record(5, 1, "a1", true), {"installApp_OK:a1"}},
        {5, record(5, 1, "a1", false, -5), {"installApp_Fail:a1"}},
        {5, record(5, 1, "a1", false, -2), {"installApp_Fail:a1"}},
        {5, record(5, 2, "a1"), {}},
        {5, record(5, 0, nullptr), {}},
        {17, record(17, 0, "j1"), {"installApp_Start:j1"}},
        {18, record(18, 1, "b1", true), {"installApp_OK:b1"}},
        {6, record(6, 0, nullptr), {"updateApps_Start:null"}},
        {6, record(6, 1, nullptr, true), {"updateApps_OK:0"}},
        {6, record(6, 1, nullptr, false), {"updateApps_Fail:0"}},
        {7, record(7, 0, nullptr), {}},
        {7, record(7, 1, nullptr, true), {}},
        {7, record(7, 1, nullptr, false), {"updateApps_Fail:0"}},
        {8, record(8, 0, "u1"), {"updateApp_Start:u1"}},
        {8, record(8, 1, "u1", true), {"updateApp_OK:0"}},
        {8, record(8, 1, "u1", false), {"updateApp_Fail:0"}},
        {8, record(8, 1, nullptr, true), {}},
        {9, record(9, 1, "r1", true), {"removeApp_OK:r1"}},
        {10, record(10, 1, "s1", true), {}},
        {12, record(12, 1, "x1", true), {}},
    };
    for (const auto& c : cases) {
        events.clear();
        controller->dispatchAppEvent(c.eventId, c.bag);
        EXPECT_EQ(events, c.expected) << c.eventId << " " << c.bag.get(UString("stage")).toInt();
    }
    // Only the failed installs of codes -5 and -2 told the user, in that order.
    std::vector<std::string> texts;
    // The boxes were not cleared between the rows, so this list covers the whole table. The
    // failures of 6, 7 and 8 carry no error code and must not have added a box.
    for (const auto& message : boxes->messages)
        texts.push_back(message.text.str());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], ULocalization::tr(UString("NetworkUnreachable")).str());
    EXPECT_EQ(texts[1], ULocalization::tr(UString("AppNotDeploy")).str());
}

TEST_F(ShellLaunchTest, TheEndOfABatchUpdateAllowsANewCheck)
{
    controller->pendingAppUpdates = 3;
    // The start alone keeps the 3 known updates, since nothing has been installed yet.
    controller->dispatchAppEvent(6, record(6, 0, nullptr));
    EXPECT_EQ(controller->pendingAppUpdates, 3);
    // The end clears the count even though the batch failed. A count left at 3 would no longer
    // describe the apps.
    controller->dispatchAppEvent(6, record(6, 1, nullptr, false));
    EXPECT_EQ(controller->pendingAppUpdates, 0);
}

TEST_F(ShellLaunchTest, BuiltInDescriptorsLieOnTheServicesBase)
{
    const struct {
        const char* base;
        const char* address;
    } cases[] = {
        {"http://svc.example:8080", "http://svc.example:8080/app/internals/agent/app.esc"},
        {"http://svc.example:8080/", "http://svc.example:8080/app/internals/agent/app.esc"},
        {"HTTP://SVC.Example:8080/", "http://svc.example:8080/app/internals/agent/app.esc"},
        // Only one "/" goes.
        {"http://svc.example//", "http://svc.example//app/internals/agent/app.esc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainController::builtinDescriptorUrl(UString(c.base), UString("/app/internals/agent/app.esc")).str(),
                  c.address)
            << c.base;
    // The base is given with capitals and a closing slash while the requests have neither, so they
    // match only if the base is brought to the same form first.
    ServerInvoker::getInstance()->setCloudUrl(UString("http://Svc.Example/"));
    EXPECT_TRUE(MainController::isBuiltinRequest(UString("http://svc.example/app/internals/Skiff/app.esc")));
    EXPECT_TRUE(MainController::isBuiltinRequest(UString("http://svc.example/app/internals/agent/app.esc")));
    EXPECT_FALSE(MainController::isBuiltinRequest(UString("http://other.example/app/internals/Skiff/app.esc")));
    // The address has to match as a whole, so even a short query at the end makes it an ordinary
    // request.
    EXPECT_FALSE(MainController::isBuiltinRequest(UString("http://svc.example/app/internals/Skiff/app.esc?x")));
}

TEST_F(ShellLaunchTest, BrowserInstallRecordsShowTheOverlayAndStartTheWaitingAppOnce)
{
    // The install's end below is written to the user's app records, which need their table.
    ASSERT_TRUE(UserAppDao().createTable());
    UBag begin;
    begin["eventID"] = UValue(5);
    begin["stage"] = UValue(0);
    begin["id"] = UValue(UString("skiff"));
    // The flag tells an install the user started by hand from an automatic one, and it shows only
    // in the event's name.
    controller->onSkiffInstallEvent(begin, false);
    controller->onSkiffInstallEvent(begin, true);
    controller->onSkiffFlashInstallEvent(begin);
    controller->onBrindleStartEvent(begin);
    EXPECT_EQ(events, (std::vector<std::string> {"installSkiff:skiff", "installSkiffByHand:skiff",
                                                 "installSkiffFlash:skiff", "installBrindle:skiff"}));

    events.clear();
    // Both progress codes are sent, yet only one event may come out, so the overlay is told to
    // hide once.
    for (int code : {2, 3}) {
        UBag progress;
        progress["stage"] = UValue(2);
        progress["result"] = UValue(code);
        controller->onSkiffInstallEvent(progress, false);
    }
    EXPECT_EQ(events, std::vector<std::string> {"hideInstallView:1"});

    // The waiting app is started by the end of the install and then forgotten:
    // a later install's end starts nothing.
    controller->pendingStartAppId = UString("waiting-app");
    UBag end;
    end["eventID"] = UValue(5);
    end["stage"] = UValue(1);
    end["result"] = UValue(true);
    end["id"] = UValue(UString("skiff"));
    // The end of the install does two things: it uses up the waiting app's id and it records the
    // browser as an app of the user, here "anonymous" because nobody is signed in.
    controller->onSkiffInstallEvent(end, false);
    EXPECT_TRUE(controller->pendingStartAppId.isEmpty());
    EXPECT_TRUE(UserAppManager::getInstance()->isUserApp(UString("skiff"), UString("anonymous")));

    UBag failed = end;
    failed["result"] = UValue(false);
    failed["id"] = UValue(UString("skiffflash"));
    // The app is recorded first, so the removed mark checked below can only come from the failed
    // end.
    UserAppManager::getInstance()->addUserApp(UString("skiffflash"), UString("anonymous"));
    controller->onSkiffFlashInstallEvent(failed);
    EXPECT_TRUE(UserAppManager::getInstance()->isRemovedUserApp(UString("skiffflash"), getUserFolderName()));
}

TEST_F(ShellLaunchTest, AWebAppWhoseInstalledBrowserLacksItsProgramFileFailsWithABoxAndALogLine)
{
    // The browser program installed as an app (its descriptor's folder names it),
    // its program file gone; a web app that opens in it.
    const std::string work = AppContext::getInstance(true)->getWorkPath().str();
    // Writes a descriptor and loads the app from its folder. The body is placed behind an open
    // name element and has to close it itself. The stream is a temporary, so the file is complete
    // before it is loaded. The assertion leaves only this function, not the test, on failure.
    const auto place = [&](const std::string& id, const std::string& body) {
        const std::string folder = work + "/apps/" + id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/client.esc") << "<app><name>" << body << "</app>";
        ASSERT_TRUE(AppManager::getInstance()->loadAppFromPath(UString(folder))) << id;
    };
    // The descriptor names its program relative to the app's folder. "Skiff/Skiff" below
    // apps/Skiff gives apps/Skiff/Skiff/Skiff, the path expected in the log line. Only the
    // descriptor is written, never the program.
    place("Skiff", "Skiff</name><id>Skiff</id><start><profile><exe main=\"Skiff/Skiff\"/></profile></start>");
    place("wiki", "Team Wiki</name><id>wiki</id><openMode>embed</openMode><start><profile>"
                  "<url main=\"http://wiki.test/\" browser=\"chrome\"/></profile></start>");
    const std::string program = work + "/apps/Skiff/Skiff/Skiff";
    ASSERT_FALSE(std::filesystem::exists(program));
    // The browser counts as installed although its program file is absent. This is the state under
    // test, and without it the call would take the install path.
    ASSERT_TRUE(MainController::isBrowserBuildInstalled(false));

    // The box comes on the UI thread, this test's.
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    // Has to exist before the call, so that the line logged during it is caught.
    LogCapture capture;
    UString key;
    EXPECT_EQ(controller->ensureBrowserInstalled(UString("wiki"), UString(), 0, key), 0);
    // The box is shown through the UI thread's queue, so that queue must be run until the box
    // arrives.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return boxes->messages.size() == 1; }));
    EXPECT_EQ(boxes->messages[0].text.str(), "[Team Wiki]" + ULocalization::tr(UString("AppStartFail")).str());
    EXPECT_NE(capture.text().find("the browser program " + program + " is missing"), std::string::npos);
    // No install of the browser, which would find its app and do nothing.
    EXPECT_TRUE(events.empty()) << testing::PrintToString(events);
    // Nothing may be left waiting for an install that will not come, or the end of some later
    // install would start this app.
    EXPECT_TRUE(controller->pendingStartAppId.isEmpty());
}

TEST_F(ShellLaunchTest, AfterLoadCommandsActivateTheAppTheyName)
{
    // Both link forms lose their prefix, and a bare id passes unchanged. An address is looked up
    // among the installed apps and gives an empty id when none matches, as does a link that names
    // nothing.
    const struct {
        const char* command;
        const char* activated;
    } cases[] = {
        {"orvex://rstart/app42", "app42"},
        {"orvex://start/app42", "app42"},
        // No installed app serves the address.
        {"orvex://start/http://host.example/start/page", ""},
        {"app42", "app42"},
        {"orvex://rstart/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainController::afterLoadActivationId(UString(c.command)).str(), c.activated) << c.command;
}

TEST_F(ShellLaunchTest, ATokenLinkSplitsIntoTokenAndAppPart)
{
    // The token ends at the first slash after "sso:", and the rest is handed on untouched, so an
    // address keeps its own slashes. "T0K@@3N/app1/more" splits into "T0K@@3N" and "app1/more".
    // Without a slash the app part is empty.
    const struct {
        const char* request;
        const char* token;
        const char* appPart;
    } cases[] = {
        {"orvex://sso:T0K3N", "T0K3N", ""},
        {"orvex://sso:T0K3N/app1", "T0K3N", "app1"},
        {"orvex://sso:T0K3N/http://host.example/a/b", "T0K3N", "http://host.example/a/b"},
        {"orvex://sso:T0K@@3N/app1/more", "T0K@@3N", "app1/more"},
        {"orvex://sso:", "", ""},
    };
    for (const auto& c : cases) {
        UString token, appPart;
        MainController::splitSsoRequest(UString(c.request), token, appPart);
        EXPECT_EQ(token.str(), c.token) << c.request;
        EXPECT_EQ(appPart.str(), c.appPart) << c.request;
    }
}

TEST_F(ShellLaunchTest, RegistrationGoesOnlyToTheServicesHosts)
{
    ServerInvoker::getInstance()->setCloudUrl(UString("http://svc.example:8080"));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString("https://backup.example"));
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"http://svc.example:8080/service/ssoRegServlet?id=1", true},
        {"https://backup.example/reg", true},
        {"http://evil.example/reg", false},
        {"http://svc.example@evil.example/reg", false},
        {"ftp://svc.example/reg", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainController::isRegistrationAddress(UString(c.address)), c.taken) << c.address;
}

TEST_F(ShellLaunchTest, TheLoadedAppsScheduleTheirTimersFromTheClock)
{
    const auto start = UTimer::Clock::time_point(1000h);
    std::vector<PostedTimer> posted;
    // The clock stands still, so the delays compared below come out exact however long the test
    // takes.
    MainController::setTimerClock([start] { return start; });
    // Takes the timers in place of the real queue, so none of them fires by itself. The test
    // decides which task runs and when.
    MainController::setTimerPoster([&posted, start](uptr<UTimer> timer, std::function<void()> task) {
        const bool periodic = dynamic_cast<UPeriodTimer*>(timer.get()) != nullptr;
        posted.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(timer->dueTime() - start), periodic,
                          std::move(task)});
        return true;
    });
    // Delays in milliseconds, in the order in which the timers are posted. "/-c" leaves out the
    // one of 300000, which is 5 minutes, but not when "/ca" is given as well.
    const struct {
        const char* line;
        std::vector<int64_t> delays;
    } cases[] = {
        {"", {300000, 6000, 2000}},
        {"/-c", {6000, 2000}},
        {"/ca /-c", {300000, 6000, 2000}},
    };
    for (const auto& c : cases) {
        posted.clear();
        // A new controller for each row, so that the switches of one command line do not carry
        // over to the next.
        controller = std::make_unique<MainController>();
        controller->processCommandLine(UString(c.line), true);
        controller->silentStart = true;
        controller->onAppsLoaded(true);
        std::vector<int64_t> delays;
        for (const PostedTimer& timer : posted) {
            delays.push_back(timer.due.count());
            EXPECT_FALSE(timer.periodic) << c.line;
        }
        EXPECT_EQ(delays, c.delays) << c.line;
    }
    // The 5-minute timer posts the app check: at once, then every 4 hours
    // counted from its first due time.
    ASSERT_EQ(posted.size(), 3u);
    // Copied before the list is cleared, because a reference to the front element would not
    // survive that.
    const PostedTimer first = posted.front();
    posted.clear();
    // Run by hand in place of the 5-minute wait. It must post one periodic timer that is due at
    // once, which is where the repeated app check begins.
    first.task();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].periodic);
    EXPECT_EQ(posted[0].due.count(), 0);
    // Lets the desktop integration finish, so it is not still pending when TearDown drops the
    // controller.
    ASSERT_TRUE(ui_test::pumpUntil([] { return MainController::isDesktopIntegrationApplied(); }));
}

TEST(ShellTimers, APeriodicTimerKeepsItsGridWhateverTheRunsTake)
{
    const auto start = UTimer::Clock::time_point(5h);
    // 7200000 ms are 2 hours. The second argument is the first due time itself, so the first run
    // comes at the start and not one interval later.
    UPeriodTimer timer(7200000, start);
    EXPECT_EQ(timer.dueTime(), start);
    std::unique_ptr<UTimer> next = timer.next();
    // The successor counts from the due time, not from when it was asked for.
    EXPECT_EQ(next->dueTime(), start + 2h);
    // Two steps give start + 4h. Counting from the due time means that a slow run does not push
    // the later ones back.
    EXPECT_EQ(next->next()->dueTime(), start + 4h);
    // A one-time timer is the other way round: its due time is the start plus the delay, and it
    // has no successor, which ends the chain.
    UOnceTimer once(600001, start);
    EXPECT_EQ(once.dueTime(), start + 600001ms);
    EXPECT_EQ(once.next(), nullptr);
}

TEST_F(ShellLaunchTest, AKeepAliveTickWithNobodySignedInChangesNothing)
{
    // The whole test rests on this, as a user left signed in would make the tick do real work.
    ASSERT_TRUE(ServerInvoker::getInstance()->getUserId().isEmpty());
    // The wall clock stands far beyond the last refreshes at 5 and 7, and the intervals are 1, so
    // both look long overdue. Only the missing user can be the reason that nothing is refreshed.
    MainController::setWallClock([] { return int64_t(10) * 86400000; });
    controller->lastTokenRefresh = 5;
    controller->lastStatusRefresh = 7;
    controller->tokenInterval = 1;
    controller->statusInterval = 1;
    EXPECT_TRUE(controller->keepLoginAlive());
    EXPECT_EQ(controller->lastTokenRefresh, 5);
    EXPECT_EQ(controller->lastStatusRefresh, 7);
    EXPECT_EQ(controller->keepAliveCounters->token.load(), 10);
}

TEST_F(ShellLaunchTest, OnlyAWebAddressOfTheServiceBecomesTheStartPageOfNewTabs)
{
    const UString builtIn = controller->startPageUrl;
    // Shows that the built-in page is a full address, so the rows that keep it cannot pass by
    // comparing empty texts.
    ASSERT_TRUE(builtIn.startsWith("https://"));
    // An answer is taken only if the code is 0 and the text, with blanks and line ends trimmed,
    // begins as an http or https address. A host without a scheme is refused, and code 7 refuses
    // even a good address.
    const struct {
        int code;
        const char* answer;
        UString expected;
    } cases[] = {
        {0, "http://127.0.0.1:8080/demo/pages/start.html", UString("http://127.0.0.1:8080/demo/pages/start.html")},
        {0, "  https://portal.example.test/start \n", UString("https://portal.example.test/start")},
        // The navigation data of a service that names no page, and other texts.
        {0, "{\"navigation\":[]}", builtIn},
        {0, "portal.example.test", builtIn},
        {0, "javascript:alert(1)", builtIn},
        {0, "", builtIn},
        {7, "https://portal.example.test/start", builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Put back for each row, since a page taken from an earlier answer would otherwise look
        // like the result of this one.
        controller->startPageUrl = builtIn;
        controller->takeStartPage(c.code, UString(c.answer));
        EXPECT_EQ(controller->startPageUrl, c.expected);
    }
}

TEST_F(ShellLaunchTest, TheNetworkWatchersReportsAreTakenOnlyForKnownStates)
{
    // Four reports, a negative one among them, return 0 and send the home view nothing.
    for (int state : {1, 0, 2, -1})
        EXPECT_EQ(controller->onNetworkChanged(state), 0) << state;
    EXPECT_TRUE(events.empty());
}

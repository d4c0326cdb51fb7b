// The update tasks: one program check and one all-apps check at a time, the records
// each task reports (to the listeners, then the callback), and the upgrade jobs of the
// user's apps and the internal apps over scripted upgrade installers.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "UpgradeTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using install_test::RecordLog;

namespace {

const char kRelease[] = "1000.0";

// An app whose process runs, as far as the catalogue can tell.
class RunningApp : public App {
public:
    // Stands in for a live process, so the internal-apps test needs no real program to get the
    // branch that runs no upgrade.
    bool hasProcess() override { return true; }
};

class UpdateTasks : public install_test::InstallTest {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        InstallTest::SetUp();
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(server.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(service.base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(service.base("backup")));
        // The key must belong to the pair that signs the served program: cases signed with "rsa"
        // expect a downloaded file, and a case without a signature expects none.
        AppContext::getInstance(true)->setSetting(UString("UpgradePublicKey"),
                                                  UValue(UString(upgrade_test::publicKey("rsa"))));
        // Answers true for every app and user, so no listed app drops out of a check or job for
        // want of an owner.
        AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
        announce("0.1");
    }
    void TearDown() override
    {
        // Lets go of held answers before the base class tears down, because a test that stopped at
        // a failed ASSERT may not have reached its own release.
        service.command("release");
        InstallTest::TearDown();
        AppContext::getInstance(true)->setSetting(UString("UpgradePublicKey"), UValue(UString()));
    }

    // Replaces the answer for update.xml. The link always names n.bin on the release server over
    // https, whether or not a test has put a file there.
    void announce(const std::string& version)
    {
        service.answer("update.xml", "<m><release><version>" + version + "</version><resource href=\""
                                         + server.url("n.bin") + "\"/></release></m>");
    }
    int requestsFor(const std::string& path)
    {
        int count = 0;
        // Adds 1 for each log line that contains the path anywhere, so pass a text that no other
        // request shares.
        for (const std::string& line : service.log())
            count += line.find(path) != std::string::npos;
        return count;
    }
    // Lists an app with the Status; internal when asked.
    App* listWithStatus(const char* id, int status, bool internal = false, uptr<App> app = nullptr)
    {
        // Callers that need a special kind of app, such as RunningApp, pass it in; the others get
        // a plain App.
        if (!app)
            app = std::make_unique<App>();
        app->setId(UString(id));
        app->setStatus(status);
        app->setInternal(internal);
        // Taken before addApp, which receives the owning pointer by reference and may empty it.
        // The returned pointer is good only while the catalogue keeps the app.
        App* listed = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return listed;
    }
    static std::vector<std::string> described(RecordLog& log, int eventId) { return log.described(eventId); }

    ServiceTestPeer service;
    upgrade_test::ReleaseServer server {test_files::freshFolder() / "served"};
};

} // namespace

// Starts a program check, holds its answer, then asks for a second program check and a check of
// everything. Both later requests share one callback, so its single record with event 4 proves
// that the second program check reported nothing.
TEST_F(UpdateTasks, ASecondProgramCheckPostsNothingWhileTheFirstWaits)
{
    service.fail("*", "hold", "path=update.xml");
    RecordLog first, second;
    manager()->asyncCheckClientUpdate(1, first.callback());
    // Waits until the request is logged: only then is the first check sure to be running when the
    // others are asked for.
    ASSERT_TRUE(eventually([&] { return requestsFor("update.xml") == 1; }));
    manager()->asyncCheckClientUpdate(3, second.callback());
    manager()->asyncCheckAll(second.callback());
    // The check of everything decides when it runs: the held check must still wait then.
    ASSERT_TRUE(second.waitFor([](const UBag& record) { return record.get(UString("eventID")).toInt() == 4; }));
    service.command("release");
    ASSERT_TRUE(first.waitFor([](const UBag& record) { return record.get(UString("eventID")).toInt() == 1; }));
    // A surplus record would come late, so the counts below mean something only once the pool has
    // nothing left to do.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(first.records().size(), 1u);
    // The check of everything still ran its apps part, and the program part was left
    // to the running check.
    ASSERT_EQ(second.records().size(), 1u);
    EXPECT_EQ(second.records()[0].get(UString("eventID")).toInt(), 4);
    EXPECT_EQ(requestsFor("update.xml"), 1);
    EXPECT_FALSE(manager()->checkingClient);
}

// The reverse overlap: the apps check is held on its descriptor while the check of everything
// runs. Event 4 has to arrive before the release, which shows that it does not wait for the held
// check.
TEST_F(UpdateTasks, CheckAllBesideCheckAppsRunsOnlyTheProgramPart)
{
    uptr<App> ledger = manager()->createAppFromXml(
        UString(catalogue_test::descriptor("ledger", "  <version>1</version>\n", " byversion=\"true\"")));
    ASSERT_TRUE(ledger);
    // Directs this app's check to held/app.esc, the path that the hold rule below matches.
    ledger->setAddress(UString(service.base("primary") + "/held/"));
    ASSERT_TRUE(manager()->addApp(ledger, false));
    service.fail("*", "hold", "path=held/app.esc");

    RecordLog apps, all;
    manager()->asyncCheckApps(1, apps.callback());
    ASSERT_TRUE(eventually([&] { return requestsFor("held/app.esc") == 1; }));
    // Both checks running: the check of everything posts nothing.
    manager()->asyncCheckAll(all.callback());
    ASSERT_TRUE(all.waitFor([](const UBag& record) { return record.get(UString("eventID")).toInt() == 4; }));
    EXPECT_TRUE(manager()->checkingApps);
    EXPECT_TRUE(apps.records().empty());
    EXPECT_EQ(requestsFor("update.xml"), 1);

    service.command("release");
    ASSERT_TRUE(apps.waitFor([](const UBag& record) { return record.get(UString("eventID")).toInt() == 3; }));
    ASSERT_TRUE(app_test::waitForIdlePool());
    // Still one request after both tasks ended, so the check of everything did not fetch the
    // descriptor a second time.
    EXPECT_EQ(requestsFor("held/app.esc"), 1);
    EXPECT_EQ(all.records().size(), 1u);
    EXPECT_FALSE(manager()->checkingApps);
}

TEST_F(UpdateTasks, TheChecksReportTheirRecordsToListenersThenCallbacks)
{
    // One app with the update bit and one without: each record that counts apps must say
    // updatedApps 1.
    listWithStatus("pending", 0x2);
    listWithStatus("current", 0);
    // For release 1000.0 this is temp/Orvex_1000.0.bin in the work folder.
    const std::string programFile = (work / "temp" / (std::string("Orvex_") + kRelease + ".bin")).string();
    struct Case {
        const char* name;
        const char* signer;    // of the served program; "" none, so that its download fails
        int eventId;
        std::vector<std::pair<std::string, std::string>> texts;
        int prompt;
    };
    const std::string url = server.url("n.bin");
    // The prompt passed in comes back unchanged for events 1 and 3. The check of everything takes
    // no prompt, and its record carries 2.
    const Case cases[] = {
        {"program ready", "rsa", 1,
         {{"latestVer", kRelease}, {"downloadUrl", url}, {"newBundle", programFile}, {"newExe", programFile}}, 5},
        {"program refused", "", 1, {{"latestVer", ""}, {"downloadUrl", ""}, {"newBundle", ""}, {"newExe", ""}}, 5},
        {"apps", "rsa", 3, {}, 7},
        {"everything ready", "rsa", 4,
         {{"oxVer", kRelease}, {"oxUrl", url}, {"oxBundle", programFile}, {"oxExe", programFile}}, 2},
        {"everything refused", "", 4, {{"oxVer", ""}, {"oxUrl", ""}, {"oxBundle", ""}, {"oxExe", ""}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file a former case downloaded, so that each case has to fetch the program
        // itself.
        fs::remove_all(work / "temp");
        // An empty signer also deletes the .sig file of the case before, which is what makes the
        // download fail.
        server.put("n.bin", upgrade_test::program(kRelease), c.signer);
        announce(kRelease);
        // Empties what the listeners have heard so far, so the comparison below sees this case
        // alone.
        heard.take();
        RecordLog log;
        if (c.eventId == 1)
            manager()->asyncCheckClientUpdate(c.prompt, log.callback());
        else if (c.eventId == 3)
            manager()->asyncCheckApps(c.prompt, log.callback());
        else
            manager()->asyncCheckAll(log.callback());
        ASSERT_TRUE(app_test::waitForIdlePool());
        ASSERT_EQ(log.records().size(), 1u);
        const UBag record = log.records()[0];
        EXPECT_EQ(record.get(UString("eventID")).toInt(), c.eventId);
        EXPECT_EQ(record.get(UString("prompt")).toInt(), c.prompt);
        for (const auto& [key, value] : c.texts)
            EXPECT_EQ(record.get(UString(key)).toString(), value) << key;
        if (c.eventId != 1) {
            EXPECT_EQ(record.get(UString("updatedApps")).toInt(), 1);
        }
        EXPECT_EQ(heard.take(), std::vector<std::string> {std::to_string(c.eventId) + ":"});
        // A refused download drops the release: the next check asks the service again.
        const int asked = requestsFor("update.xml");
        manager()->getLatestRelease(false);
        // The cases share one manager, so a release kept or dropped in one case carries over to
        // the next; mind this when reordering them.
        EXPECT_EQ(requestsFor("update.xml") - asked, std::string(c.signer).empty() ? 1 : 0);
    }
}

// The job reports "6:0" when it starts and one "6:1" record at its end, whose flag is true only if
// no upgrade failed. With no user app pending it reports nothing.
TEST_F(UpdateTasks, TheUserAppsJobEndsOnceAfterItsLastUpgrade)
{
    struct Case {
        const char* name;
        std::vector<std::string> pending;    // user apps with an update pending
        const char* failing;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"every upgrade works", {"u1", "u2", "u3"}, "", {"6:0", "6:1:true"}},
        {"one upgrade fails", {"u1", "u2", "u3"}, "u2", {"6:0", "6:1:false"}},
        {"one app", {"u1"}, "", {"6:0", "6:1:true"}},
        {"only internal apps pending", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the catalogue, and with it the apps listed by the case before.
        AppManager::release();
        install_test::ScriptedInstallers installers({InstallerKind::Upgrade});
        if (*c.failing)
            installers.fail(c.failing);
        // Closed before the job starts, so every upgrade stays running until the gate opens.
        installers.closeGate();
        for (const std::string& id : c.pending)
            listWithStatus(id.c_str(), 0x2);
        listWithStatus("internal", 0x2, true);
        listWithStatus("current", 0);
        RecordLog log;
        manager()->asyncUpdateApps(log.callback());
        // Waits for all pending upgrades to be running together: with u1, u2 and u3 the job must
        // have three under way at once.
        if (!c.pending.empty()) {
            ASSERT_TRUE(installers.waitForRunning(static_cast<int>(c.pending.size())));
        }
        // Nothing ends while an upgrade runs.
        EXPECT_EQ(log.described(6).size(), c.pending.empty() ? 0u : 1u);
        installers.openGate();
        ASSERT_TRUE(app_test::waitForIdlePool());
        EXPECT_EQ(log.described(6), c.records);
        std::vector<std::string> upgraded;
        for (const install_test::InstallerRun& run : installers.runs())
            upgraded.push_back(run.appId);
        // Parallel upgrades may be recorded in any order. The failing u2 is expected in the list
        // too, since one failure does not keep the others from running.
        std::sort(upgraded.begin(), upgraded.end());
        EXPECT_EQ(upgraded, c.pending);
    }
}

// The status starts as 0x42. A running app gets no installer run and ends at 0x40, with the update
// bit cleared; an app that does not run is upgraded and ends at 0. Both jobs still end with true.
TEST_F(UpdateTasks, TheInternalAppsJobLeavesARunningAppAlone)
{
    struct Case {
        const char* name;
        bool running;
        std::vector<std::string> records;
        int statusAfter;
        size_t upgrades;
    };
    const Case cases[] = {
        {"a running app", true, {"7:0", "7:1:true"}, 0x40, 0},
        {"an app that does not run", false, {"7:0", "7:1:true"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppManager::release();
        install_test::ScriptedInstallers installers({InstallerKind::Upgrade});
        App* app = listWithStatus("tool", 0x2 | 0x40, true,
                                  c.running ? std::make_unique<RunningApp>() : std::make_unique<App>());
        listWithStatus("user", 0x2);
        RecordLog log;
        manager()->asyncUpdateInternalApps(log.callback());
        ASSERT_TRUE(app_test::waitForIdlePool());
        EXPECT_EQ(log.described(7), c.records);
        EXPECT_EQ(app->getStatus(), c.statusAfter);
        // The pending user app is listed as well, so a count of 0 or 1 also shows that this job
        // passed it over.
        EXPECT_EQ(installers.runs().size(), c.upgrades);
    }
    // Nothing internal pending: nothing posted.
    RecordLog none;
    // In the catalogue of the last case the internal app is now at 0, and only the user app still
    // has the update bit.
    manager()->asyncUpdateInternalApps(none.callback());
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_TRUE(none.records().empty());
}

TEST_F(UpdateTasks, TheCheckOfOneAppAnswersItsCallback)
{
    listWithStatus("pending", 0x2);
    for (const auto& [id, expected] : std::vector<std::pair<std::string, bool>> {{"pending", true}, {"missing", false}}) {
        SCOPED_TRACE(id);
        // Starts at -1, so a callback that was not called differs from both answers.
        std::atomic<int> answer {-1};
        // The answer is read with no wait, so the callback must have run before this call returns.
        // An id that is not listed still gets an answer, false.
        manager()->doCheckAppUpdate(UString(id), [&answer](bool pending) { answer = pending ? 1 : 0; });
        EXPECT_EQ(answer, expected ? 1 : 0);
    }
}

// Starting a listed app by its id through the catalogue: the two records of a start
// for the listeners and the caller, the browser check before a start is posted, the
// last started app and the usage records; the sign-on argument of Kirra clients
// against the service stand-in; and the Chrome check of web apps.
#include "AppProcessSupport.h"
#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "JavaTestSupport.h"
#include "ServiceTestSupport.h"

#include "KirraApp.h"
#include "LightApp.h"

#include <mutex>
#include <regex>

using namespace process_test;

namespace {

namespace fs = std::filesystem;

// The sign-on tests set this as the prefix setting and later search the log for it. The shorter
// "4711-0815" in the table below is not taken as a prefix and leads to the server's key instead.
const char kPrefix[] = "4711471147114-000000000815";

// A record as one line: its keys in order with their values.
std::string describe(const UBag& record)
{
    std::string text;
    // The first key gets no blank before it, the later ones do, which gives for example
    // "appid=ledger eventID=10 stage=0". The expected texts in the tests depend on the order in
    // which entries() yields the keys.
    for (const auto& [key, value] : record.entries())
        text += (text.empty() ? "" : " ") + key.str() + "=" + value.toString().str();
    return text;
}

// Every record of the start operations, from the listeners ("L ") and the callbacks
// ("C "), in the order heard.
class Heard : public AppManagerListener {
public:
    // Events other than 10 and 11 are dropped, so a test can count on exactly two listener lines
    // per start even if the manager sends other notices.
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        if (eventId == 10 || eventId == 11)
            add("L " + describe(record));
        return true;
    }
    // The callback holds a bare pointer to this object, so the object has to outlive the starts
    // posted with it.
    AppEventCallback callback()
    {
        return [this](UBag& record) { add("C " + describe(record)); };
    }
    // The count is a minimum, not an exact number. The result is false when 60 seconds pass first,
    // so a lost record fails the test instead of hanging it.
    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return lines.size() >= count; });
    }
    // Swapping empties the list under the lock, so the next case counts from zero and needs no
    // separate clearing.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }

private:
    // Records can arrive on a worker thread while the test thread waits, hence the lock around the
    // list and the notification after the line is in.
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }

    std::mutex mutex;    // guards lines
    std::condition_variable changed;
    std::vector<std::string> lines;
};

// A work folder of the test's own, the service stand-in, and apps the catalogue lists.
class StartById : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        ASSERT_TRUE(peer.ok());
        context = AppContext::getInstance(true);
        // Saved before the path is changed below, because the context is shared by the whole
        // process and has to get its old folder back in TearDown.
        oldWork = context->getWorkPath();
        root = test_files::freshFolder();
        context->setWorkPath(test_files::u(root / "work"));
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(peer.base("backup")));
        peer.answer(catalogue_test::kUsagePath, catalogue_test::kUsageAccepted);
        manager()->addListener(&heard);
    }
    void TearDown() override
    {
        // The listener is a member of this fixture and the browser check captures locals of a
        // test, so both are taken out of the manager before those objects go. The work path is
        // restored last, so the base class still tears down with the test's own folder in place.
        manager()->removeListener(&heard);
        AppManager::setBrowserCheck(nullptr);
        ProcessTest::TearDown();
        context->setSetting(UString(AppManager::kSignOnPrefixSetting), UValue());
        context->setWorkPath(oldWork);
    }

    // Lists the app; its programs end with the test.
    template <class Kind>
    Kind* list(uptr<Kind> app)
    {
        // The raw pointer is taken before release() empties the owner. Tests go on using it after
        // addApp, when the object belongs to the catalogue. Kinds that are not a ProcessApp are
        // listed as well, but do not enter the apps list.
        Kind* raw = app.get();
        if (auto* processApp = dynamic_cast<ProcessApp*>(raw))
            apps.push_back(processApp);
        uptr<App> owned(app.release());
        EXPECT_TRUE(manager()->addApp(owned, false));
        return raw;
    }

    ServiceTestPeer peer;
    AppContext* context = nullptr;
    fs::path root;
    Heard heard;

private:
    UString oldWork;
};

// Keeps the peer program alive while a test looks at its process; the process apps here and the
// running Kirra client share it.
const std::string kSleeper = "--sleep 120000";

} // namespace

// One start makes two records, stage 0 and stage 1, and each is heard by the listener and then by
// the callback: four lines in the order L, C, L, C.
TEST_F(StartById, EachStartIsHeardTwiceByTheListenersThenTheCallerAndUsersStartsAreCounted)
{
    list(makeApp("ledger", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    // The trailing 1 in the process entry is what sets this app apart from "ledger"; only "warmed"
    // is expected among the warm apps at the end.
    list(makeApp("warmed", {{"exe", peerPath("orvex-process-peer"), kSleeper, 1}}, "disembed"));
    // Flag 2 turns event 10 into event 11. The last column stays "ledger" through all rows:
    // neither the warm start nor the failed starts of "ghost" replace the app started in the first
    // row.
    const struct {
        const char* id;
        int flags;
        std::string first, last;
        const char* lastStarted;
    } cases[] = {
        {"ledger", 0, "appid=ledger eventID=10 stage=0", "appid=ledger code=1 eventID=10 result=true stage=1", "ledger"},
        {"warmed", 2, "appid=warmed eventID=11 stage=0", "appid=warmed code=1 eventID=11 result=true stage=1", "ledger"},
        // An id that names no app is no app started.
        {"ghost", 0, "appid=ghost eventID=10 stage=0", "appid=ghost code=-3 eventID=10 result=false stage=1", "ledger"},
        {"ghost", 2, "appid=ghost eventID=11 stage=0", "appid=ghost code=-3 eventID=11 result=false stage=1", "ledger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " with flags " + std::to_string(c.flags));
        manager()->asyncStartApp(UString(c.id), UString(), c.flags, UString(), -1, heard.callback());
        // Taking the lines before all four are there would cut the sequence short and leave the
        // rest to the next case.
        ASSERT_TRUE(heard.waitFor(4));
        EXPECT_EQ(heard.take(), (std::vector<std::string> {"L " + c.first, "C " + c.first, "L " + c.last, "C " + c.last}));
        EXPECT_EQ(manager()->getLastStartedAppId(), c.lastStarted);
    }
    // The usage records may still be on their way when the last callback has run, so the peer is
    // asked only once the pool is idle. The two starts with flags 0 are reported, the failed one
    // of "ghost" included; the two with flags 2 are not.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(catalogue_test::sentUsageIds(peer, 14), (std::vector<std::string> {"ledger", "ghost"}));
    EXPECT_EQ(manager()->getWarmAppIds(), std::vector<UString> {UString("warmed")});
}

// The app "ghost" is not listed, yet the check is still asked about it, so the check does not
// depend on the catalogue knowing the app.
TEST_F(StartById, TheBrowserCheckComesBeforeAStartInATabAndItsZeroPostsNothing)
{
    struct Asked {
        std::string appId, arguments, pageKey;
        int flags;
    };
    std::vector<Asked> asked;
    // The check is asked for embed modes -1 and 1, but not for mode 0 or for flag 2. Only the
    // answer 0 stops the start; 1 and 2 both let it through.
    const struct {
        const char* name;
        bool installed;
        int answer;
        int flags;
        int embedMode;
        bool checked;
        bool posted;
    } cases[] = {
        {"no check installed yet", false, 0, 0, -1, false, true},
        {"the browser program is missing", true, 0, 0, -1, true, false},
        {"a start in a tab, browser missing", true, 0, 4, 1, true, false},
        {"the browser program is there", true, 1, 0, -1, true, true},
        {"an app outside the tabs", true, 2, 0, -1, true, true},
        {"a warm start is not checked", true, 0, 2, -1, false, true},
        {"a start in the app's own window is not checked", true, 0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        // Takes out the check of the previous row, so a row without one does not meet an old
        // answer, whatever order the rows stand in.
        AppManager::setBrowserCheck(nullptr);
        if (c.installed)
            AppManager::setBrowserCheck([&asked, &c](const UString& appId, const UString& arguments, int startFlags,
                                                     UString& pageKey) {
                asked.push_back({appId.str(), arguments.str(), pageKey.str(), startFlags});
                return c.answer;
            });
        manager()->asyncStartApp(UString("ghost"), UString("a=1"), c.flags, UString("tab-1"), c.embedMode,
                                 heard.callback());
        // A row may expect no records at all, so there is nothing to wait for by count; an idle
        // pool shows that none will follow.
        ASSERT_TRUE(app_test::waitForIdlePool());
        // A posted start of an unknown app still sends both of its records to both hearers, which
        // makes four lines. A start stopped by the check sends none, not even a failure.
        EXPECT_EQ(heard.take().size(), c.posted ? 4u : 0u);
        ASSERT_EQ(asked.size(), c.checked ? 1u : 0u);
        if (c.checked) {
            EXPECT_EQ(asked[0].appId, "ghost");
            EXPECT_EQ(asked[0].arguments, "a=1");
            EXPECT_EQ(asked[0].pageKey, "tab-1");
            EXPECT_EQ(asked[0].flags, c.flags);
        }
    }
}

// --- The sign-on argument of Kirra clients ---

namespace {

// A Kirra client whose starts are only noted: what the catalogue hands App::warm.
class NotedKirra : public KirraApp {
public:
    // No process is started. The arguments arrive here with the sign-on already worked out, and
    // the returned 1 is what startApp is expected to pass on to its caller.
    int warm(int startFlags, const UString& arguments, const UString&, const UString&, int) override
    {
        std::lock_guard lock(mutex);
        starts.emplace_back(startFlags, arguments.str());
        return 1;
    }
    std::vector<std::pair<int, std::string>> takeStarts()
    {
        std::lock_guard lock(mutex);
        std::vector<std::pair<int, std::string>> taken;
        taken.swap(starts);
        return taken;
    }

private:
    std::mutex mutex;    // guards starts
    std::vector<std::pair<int, std::string>> starts;
};

uptr<NotedKirra> notedKirra(const std::string& id, const std::string& codebase)
{
    auto app = std::make_unique<NotedKirra>();
    uptr<UXmlDocument> document = UXmlDocument::create();
    EXPECT_TRUE(document->parse(UString("<app netenv=\"0\" codebase=\"" + codebase + "\"><id>" + id
                                        + "</id><productVersion>6.3</productVersion><category>Kirra</category>"
                                          "<start><profile><java main=\"erp.Main\" warmable=\"0\"/></profile></start></app>")));
    EXPECT_TRUE(app->load(document->getRoot()));
    return app;
}

} // namespace

TEST_F(StartById, KirraClientsSignOnWithTheUsersFileElseTheirServersKey)
{
    // The capture spans all cases, so the check at the end covers the log of every start in the
    // table.
    LogCapture capture;
    NotedKirra* app = list(notedKirra("erp", peer.base("primary")));
    const fs::path install = app->getInstallDir().str();
    const std::string mobile = "13800000000.unc", email = "demo@example.test.unc";
    const std::string loader = "&uiloader=plinth.orvex.kvo.uiloader.OrvexUILoader&username=";
    // The per-user argument is spelled "ssoKey=", the server's one "ssokey=". The patterns are
    // case-sensitive, so a match also tells which of the two ways was taken. Between the prefix
    // and the loader, one or more digits must stand.
    const std::string perUser = std::string("ssoKey=") + kPrefix + "([0-9]+)" + loader;
    const std::string login = "user/loginwithca.rest";
    // The stand-in's login answer for another user.
    std::string fixture = test_files::readBytes(std::string(ORVEX_SOURCE_DIR)
                                                + "/tests/peers/servicepeer/fixtures/user/loginwithca.rest.json");
    // Drops line breaks at the end: in "{}\n" the last other character is at index 1, so
    // everything from index 2 on is erased.
    fixture.erase(fixture.find_last_not_of("\r\n") + 1);
    const auto userAnswer = [&fixture](const std::string& code, const std::string& mobile, const std::string& email) {
        std::string text = fixture;
        for (const auto& [from, to] : {std::pair<std::string, std::string> {"\"U0001\"", "\"" + code + "\""},
                                       {"\"13800000000\"", "\"" + mobile + "\""},
                                       {"\"demo@example.test\"", "\"" + email + "\""}})
            text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A sign-on file counts only with a signed-in user, a valid prefix, no flag 1 and empty
    // arguments. Where it does not count, the server's key is asked for once, except when
    // arguments were given or nobody is signed in: then no request is made. In the last row the
    // file does exist below "sub", yet it is passed over because the number contains a slash.
    const struct {
        const char* name;
        std::vector<std::string> files;
        int flags;
        const char* arguments;
        bool signedIn;
        std::string prefix;
        std::string loginAnswer;    // empty: the stand-in's own
        bool keyRefused;
        std::string expected;       // a pattern
        int keyRequests;
    } cases[] = {
        {"the mobile number's file", {mobile}, 0, "", true, kPrefix, "", false, perUser + "13800000000", 0},
        {"the e-mail address's file", {email}, 0, "", true, kPrefix, "", false, perUser + "demo@example\\.test", 0},
        {"both files: the mobile number", {mobile, email}, 0, "", true, kPrefix, "", false, perUser + "13800000000", 0},
        {"no per-user sign-on (0x1): the server's key", {mobile}, 1, "", true, kPrefix, "", false,
         "ssokey=sso-registered", 1},
        {"no file: the server's key", {}, 0, "", true, kPrefix, "", false, "ssokey=sso-registered", 1},
        {"given arguments stay as they are", {mobile}, 0, "open 42", true, kPrefix, "", false, "open 42", 0},
        {"nobody signed in", {mobile, email}, 0, "", false, kPrefix, "", false, "", 0},
        {"the server registers no key", {}, 0, "", true, kPrefix, "", true, "", 1},
        {"no valid prefix is set", {mobile}, 0, "", true, "4711-0815", "", false, "ssokey=sso-registered", 1},
        {"no mobile number: the e-mail address", {email}, 0, "", true, kPrefix,
         userAnswer("U0002", "", "demo@example.test"), false, perUser + "demo@example\\.test", 0},
        {"a mobile number that is no plain file name", {"sub/13800000000.unc"}, 0, "", true, kPrefix,
         userAnswer("U0003", "sub/13800000000", ""), false, "ssokey=sso-registered", 1},
    };
    ServerInvoker* invoker = ServerInvoker::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice depends on which files lie in this folder, so files of the previous case must
        // be gone.
        fs::remove_all(install);
        fs::create_directories(install);
        for (const std::string& file : c.files)
            test_files::writeBytes(install / file, "");
        context->setSetting(UString(AppManager::kSignOnPrefixSetting), UValue(UString(c.prefix)));
        // The usage answer is given again after each clear, and the special answers of the case
        // follow it, so that one case's login answer or refusal does not reach the next.
        peer.command("clear");
        peer.answer(catalogue_test::kUsagePath, catalogue_test::kUsageAccepted);
        if (!c.loginAnswer.empty())
            peer.answer(login, c.loginAnswer);
        if (c.keyRefused)
            peer.fail("*", "status", "path=service/ssoRegServlet");
        // Ends the session of the previous case; the row with nobody signed in relies on it, and
        // the others sign in afresh with their own login answer.
        invoker->logout();
        if (c.signedIn) {
            ASSERT_TRUE(signInToStandIn(peer));
        }
        // Forgets the requests of the sign-in, so the counts below see only what the start itself
        // sends.
        peer.command("clearlog");

        EXPECT_EQ(manager()->startApp(UString("erp"), UString(c.arguments), UString(), c.flags, UString(), -1), 1);
        const auto starts = app->takeStarts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].first, c.flags);
        // The whole argument has to match, not a part of it. An empty pattern therefore accepts
        // nothing but empty arguments, as in the row where the server registers no key.
        EXPECT_TRUE(std::regex_match(starts[0].second, std::regex(c.expected))) << starts[0].second;
        int keyRequests = 0;
        for (const std::string& line : peer.log())
            if (line.find("service/ssoRegServlet") != std::string::npos)
                ++keyRequests;
        EXPECT_EQ(keyRequests, c.keyRequests);
        // Without a key request there is none to look up. Of the rows with their own login answer
        // only the one for U0003 asks for a key, so two user codes are enough here.
        if (c.keyRequests) {
            EXPECT_EQ(peer.lastRequest("service/ssoRegServlet").query,
                      (std::map<std::string, std::string> {{"userCode", c.loginAnswer.empty() ? "U0001" : "U0003"}}));
        }
    }
    // Work left in the pool could still write to the log; it has to end before the log is searched
    // for the prefix.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(capture.text().find(kPrefix), std::string::npos);
}

// Whether the client is closed is decided by its last command line: a running one without the
// -javaagent entry is closed, one with it is left alone, and one that is not running needs no
// closing.
TEST_F(StartById, ARunningClientWithoutTheAgentIsClosedForItsNewSignOn)
{
    // A Kirra client whose "java" entry runs a sleeper: its process is real, its last
    // command line is what the case says.
    class RunningKirra : public NotedKirra {
    public:
        std::string lastCommand;
        std::atomic<int> closed {0};
        uptr<LaunchCommand> buildLaunchCommand(int, const UString&, const UString&, int) override
        {
            auto command = std::make_unique<LaunchCommand>();
            command->program = UString(peerPath("orvex-process-peer"));
            command->arguments = UString(kSleeper);
            command->kind = "java";
            return command;
        }
        UString getLastCommand() override { return UString(lastCommand); }
        // Counts the call and still runs the real closing, since the test also expects the process
        // to be gone.
        void closeProcesses() override
        {
            ++closed;
            KirraApp::closeProcesses();
        }
        // Copies the records out under the lock that guards the map, so the test can look at them
        // after the start has closed the client.
        std::vector<AppProcessPtr> records()
        {
            std::lock_guard lock(processMutex);
            std::vector<AppProcessPtr> list;
            for (const auto& entry : processes)
                list.push_back(entry.second);
            return list;
        }
    };
    ASSERT_TRUE(signInToStandIn(peer));
    context->setSetting(UString(AppManager::kSignOnPrefixSetting), UValue(UString(kPrefix)));
    const struct {
        const char* name;
        bool running;
        const char* lastCommand;
        bool closed;
    } cases[] = {
        {"not running", false, "java -cp x erp.Main", false},
        {"running without the agent", true, "java -cp x erp.Main", true},
        {"running with the agent", true, "java -javaagent:/a/Didovedo.jar -cp x erp.Main", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The apps stay listed until the test ends, so each case needs an id of its own: "erp1",
        // "erp2", "erp3".
        const std::string id = "erp" + std::to_string(++n);
        auto made = std::make_unique<RunningKirra>();
        uptr<UXmlDocument> document = UXmlDocument::create();
        ASSERT_TRUE(document->parse(UString("<app><id>" + id + "</id><start><profile><java main=\"erp.Main\" "
                                            "warmable=\"0\"/></profile></start></app>")));
        ASSERT_TRUE(made->load(document->getRoot()));
        made->lastCommand = c.lastCommand;
        RunningKirra* app = list(std::move(made));
        // The signed-in user's file gives the start below a per-user sign-on, the reason for which
        // a running client may have to be closed.
        test_files::writeBytes(fs::path(app->getInstallDir().str()) / "13800000000.unc", "");
        if (c.running) {
            // The qualified call passes by the override that only notes starts and launches the
            // real sleeper. The startApp below goes through the override again, so it adds no
            // second process.
            ASSERT_EQ(app->KirraApp::warm(0, UString(), UString(), UString(), 0), 1);
            ASSERT_EQ(app->records().size(), 1u);
        }
        // Taken before the start, which may close the client. When nothing runs the list is empty,
        // and only the count of closings is checked.
        const std::vector<AppProcessPtr> before = app->records();
        EXPECT_EQ(manager()->startApp(UString(id), UString(), UString(), 0, UString(), 0), 1);
        EXPECT_EQ(app->closed.load(), c.closed ? 1 : 0);
        for (const AppProcessPtr& record : before) {
            if (c.closed)
                EXPECT_TRUE(waitUntil([&] { return processGone(pidOf(record)); }));
            else
                EXPECT_TRUE(record->isProcessRunning());
            // Ends the sleeper of the case that was left running; a record may also hold no
            // process any more.
            if (std::shared_ptr<UProcess> process = record->process.get())
                process->terminate();
        }
    }
}

// A real Kirra client on the machine's Java runtime: it gets its sign-on argument,
// while the last command line and the log show the key masked.
TEST_F(StartById, TheSignOnKeyReachesTheClientButNeitherItsLastCommandNorTheLog)
{
    LogCapture capture;
    ASSERT_TRUE(signInToStandIn(peer));
    context->setSetting(UString(AppManager::kSignOnPrefixSetting), UValue(UString(kPrefix)));
    const java_test::StandIns& jars = java_test::standIns();
    java_test::installResources(root / "resources", test_files::readBytes(jars.launcherJar));
    const UString launcher = AppManager::extractGJar();
    ASSERT_FALSE(launcher.isEmpty());
    fs::copy_file(jars.launcherJar, launcher.str(), fs::copy_options::overwrite_existing);

    // Passed to the client as a JVM property. The client writes its record to this name with
    // ".JStarter" added, which is where the test reads it.
    const std::string out = (root / "client").string();
    auto made = std::make_unique<KirraApp>();
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(
        "<app netenv=\"0\"><id>erp</id><productVersion>6.3</productVersion><category>Kirra</category><start><profile>"
        "<java main=\"kirra.starter.test.JStarter\" warmable=\"0\"><classpath resource=\"KirraLogin.jar\"/>"
        "<args jvm=\"-Dstandin.out=" + out + "\"/></java></profile></start></app>")));
    ASSERT_TRUE(made->load(document->getRoot()));
    KirraApp* app = list(std::move(made));
    const fs::path install = app->getInstallDir().str();
    fs::create_directories(install);
    // The class path in the descriptor names this jar, so it must be in the install folder before
    // the start, as must the user's sign-on file.
    fs::copy_file(jars.clientJar, install / "KirraLogin.jar");
    test_files::writeBytes(install / "13800000000.unc", "");

    ASSERT_EQ(manager()->startApp(UString("erp"), UString(), UString(), 0, UString(), 0), 1);
    // startApp returns before the client has necessarily written anything, so the record is polled
    // for, with a long limit to allow for the start of the Java runtime.
    ASSERT_TRUE(waitUntil([&] { return !java_test::readRecord(out + ".JStarter").empty(); }, 120000));
    std::vector<std::string> args;
    for (const auto& [key, value] : java_test::readRecord(out + ".JStarter"))
        if (key == "arg")
            args.push_back(value);
    // The sign-on must arrive as one argument; if it were split, for instance at an ampersand, the
    // count would differ.
    ASSERT_EQ(args.size(), 1u);
    EXPECT_TRUE(std::regex_match(args[0], std::regex(std::string("ssoKey=") + kPrefix
                                                     + "[0-9]+&uiloader=plinth\\.orvex\\.kvo\\.uiloader\\."
                                                       "OrvexUILoader&username=13800000000")))
        << args[0];
    const std::string last = app->getLastCommand().str();
    // The key is replaced by "***" while the rest of the argument stays readable, so both are
    // checked: the mask is there and the prefix is not.
    EXPECT_NE(last.find("ssoKey=***&uiloader="), std::string::npos) << last;
    EXPECT_EQ(last.find(kPrefix), std::string::npos) << last;
    EXPECT_EQ(capture.text().find(kPrefix), std::string::npos);
}

// --- The Chrome check of web apps ---

TEST_F(StartById, AWebAppForChromeHasItsUpdateCheckedWhenNoChromeIsInstalled)
{
    // A web app whose starts are only noted.
    class NotedWebApp : public LightApp {
    public:
        // Reports success without opening a browser, so the case shows only what startApp does
        // around the start.
        int warm(int, const UString&, const UString&, const UString&, int) override { return 1; }
    };
    catalogue_test::DescriptorServer server;
    ASSERT_TRUE(server.ok());
    browser_test::BrowserStandIns browsers(root / "browsers");
    // Only a request for "chrome" with nothing installed leads to the update check. An installed
    // Chromium is enough to avoid it, and another browser name avoids it even with nothing
    // installed.
    const struct {
        const char* name;
        const char* browser;
        const char* installed;    // on the search path; null: nothing
        bool checked;
    } cases[] = {
        {"Chrome asked for, none installed", "chrome", nullptr, true},
        {"Chrome asked for, Chromium installed", "chrome", "chromium", false},
        {"another browser asked for", "ie", nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "web" + std::to_string(++n);
        // Removes what the second case installed, so the third really finds nothing. Removing a
        // file that does not exist is no error for fs::remove.
        fs::remove(browsers.binFolder() + "/chromium");
        if (c.installed)
            browsers.install(c.installed);
        auto made = std::make_unique<NotedWebApp>();
        uptr<UXmlDocument> document = UXmlDocument::create();
        ASSERT_TRUE(document->parse(UString("<app><id>" + id + "</id><start><profile><url main=\"http://w.test/\" "
                                            "browser=\"" + c.browser + "\"/></profile></start></app>")));
        ASSERT_TRUE(made->load(document->getRoot()));
        // The descriptor address on the local server is where an update check would ask, which
        // makes the check visible as a request.
        made->setAddress(UString(server.url(id)));
        made->setByversion(true);
        list(std::move(made));
        // The server keeps its requests across the cases. Counting after the app is listed leaves
        // out earlier cases and anything the listing itself asked for.
        const size_t before = server.targets().size();
        EXPECT_EQ(manager()->startApp(UString(id), UString(), UString(), 0, UString(), -1), 1);
        // The update check may run in the pool after startApp has returned; an absent request
        // means something only once the pool is idle.
        ASSERT_TRUE(app_test::waitForIdlePool());
        bool asked = false;
        const std::vector<std::string> targets = server.targets();
        for (size_t i = before; i < targets.size(); ++i)
            asked = asked || targets[i].find("/" + id + "/app.esc") != std::string::npos;
        EXPECT_EQ(asked, c.checked);
    }
}

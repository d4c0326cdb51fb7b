// Starting apps with real programs: the embedding arguments, the placeholders, the
// browser program's start through shared memory and over a running browser, exit
// watching, and what the last command and the log keep of a start.
#include "AppProcessSupport.h"
#include "ServiceTestSupport.h"

#include "AppContext.h"
#include "AppIpc.h"
#include "AppManager.h"
#include "ExeApp.h"
#include "IPCConnectMgr.h"
#include "PageEntry.h"
#include "ServerInvoker.h"

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>

using namespace process_test;

namespace {

// Runs apps against real child processes. A start without a page key is looked up in the app's
// started list, and a start with one in its page map, so the tests check both counts.
class AppStart : public ProcessTest {};

// Keeps a program alive long enough for its command line to be read from the running process. Its
// last word also matters: the sign-on tests expect "120000" as the final argument when nothing is
// appended.
const std::string kSleeper = "--sleep 120000";

std::filesystem::path sandbox()
{
    return std::getenv("ORVEX_TEST_SANDBOX");
}

int64_t channelNumber(const UString& name)
{
    // Drops the three characters of "UK_", so "UK_9" gives 9. The rest must begin with a number,
    // since stoll throws otherwise.
    return std::stoll(name.str().substr(3));
}

// An executable app of the test, whose records can be looked at: its programs are
// not watched.
class ExeProcessApp : public ExeApp {
public:
    size_t startedCount()
    {
        // The map is read under the app's own mutex, because starts and terminations change it.
        std::lock_guard lock(processMutex);
        return processes.size();
    }
    size_t watcherCount()
    {
        std::lock_guard lock(processMutex);
        return processWatchers.size();
    }
    AppProcessPtr onlyStarted()
    {
        std::lock_guard lock(processMutex);
        // Null for no record and also for more than one, so a test that asserts the result checks
        // the count as well.
        return processes.size() == 1 ? processes.begin()->second : nullptr;
    }
};

} // namespace

// An embed value of -1 leaves the choice to the open mode. Any other value overrides it: 1 embeds
// even a "disembed" app, while 0 and 2 keep an "embed" app out of a tab.
TEST_F(AppStart, TheEmbedValueAndTheOpenModeDecideTheEmbeddingArguments)
{
    const struct {
        const char* id;
        const char* openMode;
        int embed;
        bool embedded;
        bool pipeArgument;
    } cases[] = {
        {"ledger", "embed", -1, true, true},
        {"ledger", "disembed", -1, false, false},
        {"ledger", "", -1, true, true},    // only "disembed" keeps an app out of a tab
        {"ledger", "disembed", 1, true, true},
        {"ledger", "embed", 0, false, false},
        {"ledger", "embed", 2, false, false},
        {"brindle", "embed", 1, true, false},    // the social app gets no channel argument
        {"brindle-xp", "embed", -1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.openMode + " " + std::to_string(c.embed));
        ProcessApp* app = keep(makeApp(c.id, {{"exe", peerPath("orvex-process-peer"), kSleeper}}, c.openMode));
        // Started without a page key, so the record lands in the started list, where onlyStarted
        // finds it.
        ASSERT_EQ(app->start(0, UString(), UString(), c.embed), 1);
        AppProcessPtr record = app->onlyStarted();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->embedded, c.embedded);
        EXPECT_EQ(record->kind, UString("exe"));
        EXPECT_EQ(record->appId, UString(c.id));
        ASSERT_TRUE(record->ipcName.startsWith("UK_"));
        // Read from the live process, which shows what the program really received and not what
        // the app meant to pass.
        const std::vector<std::string> arguments = commandLineOf(pidOf(record));
        EXPECT_EQ(hasArgument(arguments, "-Dpipe.name=" + record->ipcName.str()), c.pipeArgument);
        // Holds for all rows: where the channel argument is left out, its placeholder must not
        // remain in the recorded command either.
        EXPECT_EQ(app->getLastCommand().str().find("{pipe.name}"), std::string::npos);
        // A channel listens only for a program that was told its name: no other could
        // ever connect, and an open channel keeps its thread for the program's life.
        std::shared_ptr<IPCConnectMgr> channels = IPCConnectMgr::getInstance();
        ASSERT_TRUE(channels);
        EXPECT_EQ(channels->getConnect(record->ipcName.str()) != nullptr, c.pipeArgument);
        app->killAll();
    }
}

// Compares the built text exactly, doubled blanks included. The page window 0x1a2b appears in hex
// for "url" but in decimal, 6699, for "java" and "exe". The "java" text still holds {pipe.name},
// although the page already has the channel UK_9: that placeholder is filled in at a later step of
// the start.
TEST_F(AppStart, EmbeddingArgumentsFollowTheLaunchKind)
{
    const struct {
        const char* kind;
        const char* expected;
    } cases[] = {
        {"url", "0x1a2b 0x51  tab-7 UK_9"},
        {"java", " -Dparent.window=6699  -Dpipe.name={pipe.name}  -Dprocess.tabid=tab-7 "},
        {"exe", " --parentwindow=6699 "},
        {"native", ""},
    };
    PageEntry page;
    page.key = UString("tab-7");
    page.pageWindow = 0x1a2b;
    page.mainWindow = 0x51;
    page.setIpcName(UString("UK_9"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The program named here is not run; the test only asks for the argument text.
        ProcessApp* app = keep(makeApp("kinds", {{c.kind, "/bin/true"}}));
        EXPECT_EQ(app->buildEmbedArgs(0, &page).str(), c.expected);
        // Without a page there is no window or key to pass, so the text is empty for each launch
        // kind.
        EXPECT_TRUE(app->buildEmbedArgs(0, nullptr).isEmpty());
    }
    // An app with no launch entry gives empty text even when a page is supplied.
    ProcessApp* none = keep(makeApp("none", {}));
    EXPECT_TRUE(none->buildEmbedArgs(0, &page).isEmpty());
}

TEST_F(AppStart, AStartForAPageGivesTheProgramThePageAndItsChannel)
{
    auto page = tabs().addPage("tab-1", 0x2b3c);
    ProcessApp* app =
        keep(makeApp("ledger", {{"java", peerPath("orvex_ipc_peer"), "--report"}}, "embed"));
    int startedPid = 0;
    // Set before the start, because the callback has run by the time warm returns: the pid is
    // compared without waiting. It writes to a local variable, which must outlive the second start
    // below as well.
    page->processStarted = [&startedPid](unsigned pid) { startedPid = static_cast<int>(pid); };
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-1"), -1), 1);
    AppProcessPtr record = app->findProcess(UString("tab-1"));
    ASSERT_TRUE(record);
    // A start for a page is kept under the page's key and does not count as a started program of
    // the app.
    EXPECT_EQ(app->startedCount(), 0u);
    EXPECT_EQ(startedPid, static_cast<int>(pidOf(record)));
    // The page keeps the channel the program was given.
    EXPECT_EQ(page->getIpcName(), record->ipcName);
    // The same window reaches the program in decimal: 0x2b3c is 11068, the value expected in
    // -Dparent.window below.
    EXPECT_EQ(record->pageWindow.load(), 0x2b3cu);
    const std::vector<std::string> arguments = commandLineOf(pidOf(record));
    EXPECT_TRUE(hasArgument(arguments, "-Dparent.window=11068"));
    EXPECT_TRUE(hasArgument(arguments, "-Dpipe.name=" + record->ipcName.str()));
    EXPECT_TRUE(hasArgument(arguments, "-Dprocess.tabid=tab-1"));
    // The program reaches the tab manager on that channel.
    ASSERT_TRUE(tabs().waitReady(record->ipcName));
    EXPECT_TRUE(AppProcess::sendAppMessage(record->ipcName, UString(), 1));
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appactive\", \"hwnd\":\"1\"}"));

    // A later start for the same page uses the page's channel again.
    app->killAll();
    // The records go some time after the kill. Waiting for the page map to empty makes sure that
    // findProcess below returns the record of the second start and not the old one.
    ASSERT_TRUE(waitUntil([&] { return app->pageCount() == 0; }));
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-1"), -1), 1);
    EXPECT_EQ(app->findProcess(UString("tab-1"))->ipcName, page->getIpcName());
}

// The command is split into arguments with its quotes respected, and a replaced value stays within
// its argument. "{skiffcloud}/a b" therefore arrives as one argument despite the blank, and is
// quoted again in the last command.
TEST_F(AppStart, PlaceholdersAreReplacedInsideTheArgumentThatHoldsThem)
{
    // Fixes the value that {skiffcloud} is replaced by, so it has to be set before the start.
    ServerInvoker::getInstance()->setCloudUrl(UString("https://cloud.example.test"));
    ProcessApp* app = keep(makeApp(
        "holders", {{"exe", peerPath("orvex-process-peer"), kSleeper + " --print \"{skiffcloud}/a b\" --print {userId}"}},
        "disembed"));
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    const std::vector<std::string> arguments = commandLineOf(pidOf(app->onlyStarted()));
    EXPECT_TRUE(hasArgument(arguments, "https://cloud.example.test/a b"));
    // Nobody is signed in: the user id is empty, and stays an argument of its own.
    EXPECT_EQ(arguments.back(), "");
    EXPECT_NE(app->getLastCommand().str().find("\"https://cloud.example.test/a b\""), std::string::npos)
        << app->getLastCommand().str();
}

TEST_F(AppStart, TheLastCommandQuotesAProgramPathWithABlank)
{
    const std::filesystem::path folder = sandbox() / "peer folder";
    std::filesystem::create_directories(folder);
    // A copy of a program; other tests look through the sandbox's files.
    struct RemoveFolder {
        std::filesystem::path folder;
        // Runs on every way out of the test, including an ASSERT that returns early. The program
        // may still be running then, which is no obstacle: Linux lets the file of a running
        // program be unlinked.
        ~RemoveFolder() { std::filesystem::remove_all(folder); }
    } removeFolder {folder};
    std::filesystem::copy_file(peerPath("orvex-process-peer"), folder / "process peer",
                               std::filesystem::copy_options::overwrite_existing);
    ProcessApp* app = keep(makeApp("blank", {{"exe", (folder / "process peer").string(), kSleeper}}, "disembed"));
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    // The quotes go round the program path alone; the arguments follow as they were configured.
    EXPECT_EQ(app->getLastCommand().str(), "\"" + (folder / "process peer").string() + "\" --sleep 120000");
}

TEST_F(AppStart, SignOnSecretsReachTheProgramButNeitherTheLastCommandNorTheLog)
{
    // Created before the start, so that the log lines written during it are captured.
    LogCapture capture;
    ProcessApp* app = keep(makeApp("secret", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    const UString arguments("--sleep 120000 --print orvexKey=TICKET-123&usercode=13800000000 --print ssoKey=K-77");
    ASSERT_EQ(app->warm(0, arguments, UString(), UString(), -1), 1);
    const std::vector<std::string> received = commandLineOf(pidOf(app->onlyStarted()));
    // The program must get the real values; the masking applies to the copies kept for display and
    // logging.
    EXPECT_TRUE(hasArgument(received, "orvexKey=TICKET-123&usercode=13800000000"));
    EXPECT_TRUE(hasArgument(received, "ssoKey=K-77"));
    const std::string last = app->getLastCommand().str();
    // The mask replaces the value up to the next "&", so the user code behind it stays readable.
    EXPECT_NE(last.find("orvexKey=***&usercode=13800000000"), std::string::npos) << last;
    EXPECT_NE(last.find("ssoKey=***"), std::string::npos) << last;
    const std::string log = capture.text();
    // Shows that the start was logged at all. Without this check, the two searches for the secrets
    // below would also pass on an empty log.
    EXPECT_NE(log.find("Start app by commandline: "), std::string::npos) << log;
    EXPECT_EQ(log.find("TICKET-123"), std::string::npos) << log;
    EXPECT_EQ(log.find("K-77"), std::string::npos) << log;
}

// The result -2 means that there is no usable launch command. It differs from -1, which the tests
// below expect when a launch was tried and failed or when a needed page is absent.
TEST_F(AppStart, WithoutALaunchCommandNothingStarts)
{
    LogCapture capture;
    ProcessApp* none = keep(makeApp("empty", {}));
    EXPECT_EQ(none->warm(0, UString(), UString(), UString(), -1), -2);
    EXPECT_EQ(none->start(0, UString(), UString(), -1), -2);
    EXPECT_NE(capture.text().find("start app empty error, app config error"), std::string::npos);
    // A web entry without its browser arguments cannot be opened either.
    App web;
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(
        "<app><id>web</id><name>web</name><start><profile><url main=\"https://x.test/\"/></profile></start></app>")));
    ASSERT_TRUE(web.load(document->getRoot()));
    // The entry itself was loaded, so the -2 below comes from its missing browser arguments and
    // not from an app without entries. The embed value makes no difference.
    ASSERT_NE(web.getExecuteInfo(0), nullptr);
    EXPECT_EQ(web.start(0, UString(), UString(), 0), -2);
    EXPECT_EQ(web.start(0, UString(), UString(), 1), -2);
}

TEST_F(AppStart, AProgramThatCannotStartLeavesNoRecord)
{
    LogCapture capture;
    ProcessApp* app = keep(makeApp("missing", {{"exe", (sandbox() / "no-such-program").string()}}, "disembed"));
    // The entry is complete and only its file is missing, hence -1 and not -2.
    EXPECT_EQ(app->start(0, UString(), UString(), -1), -1);
    EXPECT_EQ(app->startedCount(), 0u);
    EXPECT_FALSE(app->hasProcess());
    EXPECT_NE(capture.text().find("App id: missing, name: start error: missing"), std::string::npos);
}

// A program that is gone right after its start did not start: the start answers -1
// and keeps no record. The wait after the start is the test's: the program's end.
TEST_F(AppStart, AProgramGoneRightAfterItsStartLeavesNoRecord)
{
    // Replaces the wait between launching a program and checking that it still runs. Blocking here
    // until the program has ended makes the outcome certain instead of a race with its exit. The
    // handle can be null, so it is checked first.
    App::setStartSettle([](const UProcessHandlePtr& handle) {
        if (handle)
            handle->wait(30000);
    });
    ProcessApp* quick = keep(makeApp("quick", {{"exe", peerPath("orvex-process-peer"), "--exit 0"}}, "disembed"));
    EXPECT_EQ(quick->start(0, UString(), UString(), -1), -1);
    EXPECT_EQ(quick->startedCount(), 0u);
    EXPECT_FALSE(quick->hasProcess());

    // One still running then is started, and recorded.
    App::setStartSettle([](const UProcessHandlePtr&) {});
    // With a wait that does nothing, the check follows the launch at once and finds the sleeper
    // running.
    ProcessApp* staying = keep(makeApp("staying", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    EXPECT_EQ(staying->start(0, UString(), UString(), -1), 1);
    EXPECT_EQ(staying->startedCount(), 1u);
    // The hook is static and would carry over into later tests. The checks above are all EXPECT,
    // which do not leave the test early, so this line is reached even when one of them fails.
    App::setStartSettle(nullptr);
}

// Covers both places a record can be in: the first start has no page and goes to the started list,
// the second belongs to "tab-k" and goes to the page map.
TEST_F(AppStart, AKilledProgramsRecordsGoWithItsExit)
{
    auto page = tabs().addPage("tab-k", 0);
    ProcessApp* app = keep(makeApp("killed", {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed"));
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    ASSERT_EQ(app->start(0, UString(), UString("tab-k"), -1), 1);
    ASSERT_EQ(app->startedCount(), 1u);
    ASSERT_EQ(app->pageCount(), 1u);
    EXPECT_TRUE(app->hasProcess());
    ::kill(static_cast<pid_t>(pidOf(app->onlyStarted())), SIGKILL);
    ::kill(static_cast<pid_t>(pidOf(app->findProcess(UString("tab-k")))), SIGKILL);
    // The kill returns before the exit has been noticed and the records removed, so both counts
    // are polled.
    EXPECT_TRUE(waitUntil([&] { return app->startedCount() == 0 && app->pageCount() == 0; }));
    EXPECT_FALSE(app->hasProcess());
}

TEST_F(AppStart, AnExitWithAnErrorCodeIsLogged)
{
    LogCapture capture;
    // The sleep before the exit lets the start succeed. A program that is gone at once would be
    // answered with -1 and leave no record to watch.
    ProcessApp* app = keep(makeApp("failing", {{"exe", peerPath("orvex-process-peer"), "--sleep 300 --exit 3"}},
                                   "disembed"));
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    EXPECT_TRUE(waitUntil([&] { return app->startedCount() == 0; }));
    // Looked for once the record is gone, so this relies on the exit being logged before the
    // record is removed.
    EXPECT_NE(capture.text().find("App id: failing, name: failing, exited with code: 3 "), std::string::npos);
}

TEST_F(AppStart, AnExecutableAppsRecordOutlivesItsProgram)
{
    auto owned = std::make_unique<ExeProcessApp>();
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString("<app><id>calc</id><name>calc</name><start><profile><exe main=\""
                                        + peerPath("orvex-process-peer") + "\" commandline=\"--sleep 120000\"/>"
                                        + "</profile></start></app>")));
    // Loaded directly from XML, because makeApp builds a ProcessApp and this test needs the
    // executable kind of app.
    ASSERT_TRUE(owned->load(document->getRoot()));
    // It runs in its install folder.
    std::filesystem::create_directories(owned->getInstallDir().str());
    ASSERT_EQ(owned->start(0, UString(), UString(), -1), 1);
    // No watcher means that nobody removes the record when the program ends, which is what the
    // rest of the test shows.
    EXPECT_EQ(owned->watcherCount(), 0u);
    AppProcessPtr record = owned->onlyStarted();
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->embedded);    // the executable kind is never embedded of itself
    const unsigned pid = pidOf(record);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Wait for the real end of the program first; otherwise the count below could be read while it
    // still runs and would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !record->isProcessRunning(); }));
    EXPECT_EQ(owned->startedCount(), 1u);
    // For this kind of app the answer follows the record, not the program: it is still true
    // although the program has been killed.
    EXPECT_TRUE(owned->hasProcess());
    // Terminating the app drops it.
    owned->terminate();
    EXPECT_EQ(owned->startedCount(), 0u);
}

TEST_F(AppStart, ChannelNamesCountUpAndNeverRepeat)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const UString first = newIpcChannelName();
    const UString second = newIpcChannelName();
    // Holds as long as no other thread takes a name between the two calls, so the threads below
    // start only after this check.
    EXPECT_EQ(channelNumber(second), channelNumber(first) + 1);
    // The number is compared with the current time in seconds and may lie at most a day behind it.
    EXPECT_GT(channelNumber(first), now - 24 * 3600);
    // Several threads at once still get names of their own.
    std::mutex mutex;
    // A set drops duplicates, so 4 threads with 25 names each leave 100 entries only if no name
    // was given out twice.
    std::set<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const std::string name = newIpcChannelName().str();
                // Taken after the name was made. Locking before the call would let one thread at a
                // time ask for a name, and the test would no longer try concurrent calls.
                std::lock_guard lock(mutex);
                names.insert(name);
            }
        });
    // All threads must have ended before the set is read without the lock.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(names.size(), 100u);
}

// --- The web kind: the browser program, its shared memory block and shared pages ---

class WebStart : public ProcessTest {
protected:
    ProcessApp* webApp(const char* id, const char* browser, const char* options = "", const char* flash = "false")
    {
        ProcessApp* app = keep(makeApp(id, {{"url", "https://portal.example.test/crm/index.html?a=1&b=2", "",
                                             -1, std::string("browser=\"") + browser + "\" options=\"" + options
                                                 + "\" flash=\"" + flash + "\""}}));
        app->browserProgram = UString(peerPath("orvex_ipc_peer"));
        return app;
    }

    // The fields of the block, as the browser program read them.
    static std::map<std::string, std::string> blockFields(const std::string& notice)
    {
        std::map<std::string, std::string> fields;
        std::string rest = notice.substr(notice.find(':') + 1);
        size_t start = 0;
        // The last field has no "|" behind it, so its end is the end of the text. The start then
        // moves one past the size and the loop stops.
        while (start <= rest.size()) {
            size_t end = rest.find('|', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string field = rest.substr(start, end - start);
            // Split at the first "=", so a value may hold more of them, such as the query of an
            // address. A piece without "=" is skipped.
            const size_t equals = field.find('=');
            if (equals != std::string::npos)
                fields[field.substr(0, equals)] = field.substr(equals + 1);
            start = end + 1;
        }
        return fields;
    }
};

TEST_F(WebStart, AWebAppOutsideATabGetsItsOwnCacheFolderInChrome)
{
    const struct {
        const char* browser;
        bool cacheFolder;
    } cases[] = {{"chrome", true}, {"Chrome", true}, {"ie", false}, {"edge", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        ProcessApp* app = webApp("portal", c.browser);
        // The embed value 0 keeps the page out of a tab, so the browser gets the address on its
        // command line and no shared memory block is used.
        ASSERT_EQ(app->start(0, UString(), UString(), 0), 1);
        const std::vector<std::string> arguments = commandLineOf(pidOf(app->onlyStarted()));
        ASSERT_FALSE(arguments.empty());
        const std::string cache = "--user-data-dir=" + sandbox().string() + "/cef_cache";
        // The browser name is matched without regard to case: "Chrome" gets the folder just as
        // "chrome" does.
        EXPECT_EQ(hasArgument(arguments, cache), c.cacheFolder);
        EXPECT_EQ(arguments.back(), "https://portal.example.test/crm/index.html?a=1&b=2");
        app->killAll();
    }
}

TEST_F(WebStart, AnEmbeddedPageReachesTheBrowserThroughItsSharedMemoryBlock)
{
    // Both settings have to be in place before the start, since the block read by the browser
    // carries them in its "access" and "proxy" fields.
    AppContext::getInstance(true)->setSetting(UString("NetworkAccessType"), UValue(UString("2")));
    AppContext::getInstance(true)->setSetting(UString("NetworkProxy"), UValue(UString("proxy.example.test:3128")));
    auto page = tabs().addPage("tab-web", 0x3c4d);
    ProcessApp* app = webApp("portal", "chrome", "--disable-web-security");
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-web"), -1), 1);
    AppProcessPtr record = app->findProcess(UString("tab-web"));
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->sharedBrowser);
    EXPECT_TRUE(record->embedded);
    EXPECT_EQ(page->getIpcName(), record->ipcName);

    // Only the block's name (and the cors switch) is on the command line.
    const std::vector<std::string> arguments = commandLineOf(pidOf(record));
    // The program itself, the block's name and the cors switch. The page address must not appear
    // among them.
    ASSERT_EQ(arguments.size(), 3u);
    ASSERT_EQ(arguments[1].rfind("--shm=/QVTM.", 0), 0u);
    EXPECT_EQ(arguments[2], "--cors=1");
    // Skips the seven characters of "--shm=/". On Linux a POSIX shared memory object is a file of
    // that name in /dev/shm, so its mode and its removal can be checked there.
    const std::filesystem::path block = "/dev/shm/" + arguments[1].substr(7);
    struct stat info;
    ASSERT_EQ(stat(block.c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write the block, and nobody
    // else may open it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The last command shows the page address, although the real command line holds the block's
    // name in its place.
    EXPECT_EQ(app->getLastCommand().str(),
              peerPath("orvex_ipc_peer") + " https://portal.example.test/crm/index.html?a=1&b=2");

    // Sent by the program after reading the block, so the fields below are what arrived and not
    // what was written.
    const std::string notice = tabs().waitMessage("shm:");
    ASSERT_FALSE(notice.empty());
    const std::map<std::string, std::string> fields = blockFields(notice);
    EXPECT_EQ(fields.at("wnd"), "0x3c4d");
    EXPECT_EQ(fields.at("url"), "https://portal.example.test/crm/index.html?a=1&b=2");
    EXPECT_EQ(fields.at("key"), "tab-web");
    EXPECT_EQ(fields.at("ipc"), record->ipcName.str());
    EXPECT_EQ(fields.at("workdir"), sandbox().string());
    EXPECT_EQ(fields.at("access"), "2");
    EXPECT_EQ(fields.at("proxy"), "proxy.example.test:3128");

    // The cors slot names the browser; the block goes when the browser ends.
    EXPECT_EQ(AppManager::getInstance()->getSharedBrowser(1), record);
    ::kill(static_cast<pid_t>(pidOf(record)), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return app->pageCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !AppManager::getInstance()->getSharedBrowser(1); }));
    // The test's own reference is dropped before the file is looked for, so that it cannot keep
    // the record and what belongs to it alive.
    record.reset();
    EXPECT_FALSE(std::filesystem::exists(block));
}

TEST_F(WebStart, ARunningSharedBrowserOpensFurtherPagesOverItsChannel)
{
    auto first = tabs().addPage("tab-a", 0x10);
    ProcessApp* app = webApp("portal", "chrome");
    ASSERT_EQ(app->warm(0, UString(), UString(), UString("tab-a"), -1), 1);
    // The first browser has read its block and is on its channel from here on, so it can take the
    // message for the second page.
    ASSERT_FALSE(tabs().waitMessage("shm:").empty());
    // Slot 0 is for a browser with neither the cors switch nor flash; the test above, with web
    // security disabled, finds its browser in slot 1.
    ASSERT_EQ(AppManager::getInstance()->getSharedBrowser(0), app->findProcess(UString("tab-a")));

    // The second page talks to the same browser.
    auto second = tabs().addPage("tab-b", 0x20);
    // Both pages now name one channel, which leads the second app to the browser already running.
    // This has to happen before its start.
    second->setIpcName(first->getIpcName());
    ProcessApp* other = webApp("wiki", "chrome");
    const UString address("https://wiki.example.test/{userId}");
    ASSERT_EQ(other->warm(0, address, UString(), UString("tab-b"), -1), 1);
    // The whole message is compared character by character. The {userId} in the address is sent as
    // it stands: this way of opening a page does not fill it in.
    const std::string expected = "{\"identifier\":\"openpage\", \"url\":\"https://wiki.example.test/{userId}\", "
                                 "\"id\":\"tab-b\", \"wnd\":\"0x20\",\"workdir\":\""
        + sandbox().string() + "\"}";
    EXPECT_TRUE(tabs().waitExact("got:" + expected));
    EXPECT_EQ(other->getLastCommand().str(), "IPC: " + expected);
    // Nothing was launched for the second app, so it keeps no record; the browser stays with the
    // app that started it.
    EXPECT_EQ(other->pageCount(), 0u);
    EXPECT_EQ(other->startedCount(), 0u);
    EXPECT_EQ(tabs().messagesWith("got:{\"identifier\":\"openpage\"").size(), 1u);

    // Without a page there is nothing to open.
    EXPECT_EQ(other->warm(0, address, UString(), UString("tab-none"), -1), -1);
}

TEST_F(WebStart, OnlyChromiumBrowsersTakeASharedBrowserSlot)
{
    const struct {
        const char* browser;
        const char* flash;
        bool shared;
        int slot;
    } cases[] = {
        {"ie", "false", false, -1},
        {"edge", "false", true, 0},
        {"chrome", "true", true, 2},
    };
    int pageNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.browser);
        // A page key of its own for each row keeps the lookup from meeting the page of the row
        // before.
        const std::string key = "tab-" + std::to_string(++pageNumber);
        tabs().addPage(key, 0x40);
        ProcessApp* app = webApp("portal", c.browser, "", c.flash);
        ASSERT_EQ(app->warm(0, UString(), UString(), UString(key), 1), 1);
        AppProcessPtr record = app->findProcess(UString(key));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->sharedBrowser, c.shared);
        // Checks each slot in both directions: the record must be in the expected one and in no
        // other. A slot of -1 matches no index, so the "ie" browser must be in none.
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(AppManager::getInstance()->getSharedBrowser(index) == record, index == c.slot) << index;
        EXPECT_EQ(commandLineOf(pidOf(record)).size(), 2u);    // no cors switch
        app->killAll();
        // The next row starts only when this browser's record is gone.
        ASSERT_TRUE(waitUntil([&] { return app->pageCount() == 0; }));
    }
    // A shared-memory start needs a page.
    ProcessApp* app = webApp("portal", "edge");
    EXPECT_EQ(app->warm(0, UString(), UString(), UString(), 1), -1);
}

// --- Sign-on of Tallis Cloud apps, against the service stand-in ---

class SignedInStart : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        ASSERT_TRUE(peer.ok());
        ServerInvoker* service = ServerInvoker::getInstance();
        service->setCloudUrl(UString(peer.base("primary")));
        service->setCloudBackupUrl(UString(peer.base("backup")));
        UString challenge;
        ASSERT_EQ(service->loginWithPassword("demo", "pw", challenge), 0);
    }

    ProcessApp* tallisApp(const char* id, const char* signField, const char* category = "TALLIS C")
    {
        const std::string more = std::string("<category>") + category + "</category><sso>true</sso><signField>"
            + signField + "</signField>";
        ProcessApp* app =
            keep(makeApp(id, {{"exe", peerPath("orvex-process-peer"), kSleeper}}, "disembed", more));
        app->setCodebase(UString(peer.base("backup_tls")));
        return app;
    }

    std::string startedWith(ProcessApp* app, const char* arguments)
    {
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(app->warm(0, UString(arguments), UString(), UString(), -1), 1);
        const std::vector<std::string> received = commandLineOf(pidOf(app->onlyStarted()));
        app->killAll();
        // Sign-on arguments are added at the end, so the last argument tells whether there were
        // any. The list was read before the kill and stays valid after it.
        return received.empty() ? std::string() : received.back();
    }

    ServiceTestPeer peer;
};

TEST_F(SignedInStart, PlaceholdersNameTheSignedInUser)
{
    ProcessApp* app = keep(makeApp(
        "holders", {{"exe", peerPath("orvex-process-peer"), kSleeper + " --print {userId} --print {username}"}},
        "disembed"));
    ASSERT_EQ(app->start(0, UString(), UString(), -1), 1);
    const std::vector<std::string> arguments = commandLineOf(pidOf(app->onlyStarted()));
    // The seven are the program, "--sleep", "120000", "--print", the user id, "--print" and the
    // user name. Third from the end is therefore the id.
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments[arguments.size() - 3], "10001");
    EXPECT_EQ(arguments.back(), "demo");
}

// With no sign field the user code is the mobile number; with "email" it is the mail address, and
// the ticket is a different one. A report argument or the other category leaves the command
// without a ticket, so its own last argument is the one found.
TEST_F(SignedInStart, TallisCloudAppsSignOnWithATicketForTheUser)
{
    const struct {
        const char* name;
        const char* signField;
        const char* category;
        const char* arguments;
        const char* lastArgument;    // what the program gets last
    } cases[] = {
        {"mobile first", "", "TALLIS C", "--sleep 120000", "orvexKey=signed-TC-ticket-0001&usercode=13800000000"},
        {"by e-mail", "email", "TALLIS C", "--sleep 120000",
         "orvexKey=signed-email-TC-ticket-0001&usercode=demo@example.test"},
        {"a report needs none", "", "TALLIS C", "--sleep 120000 --print RepType=2", "RepType=2"},
        {"the Corbel cloud needs none", "", "Tallis Corbel Cloud", "--sleep 120000", "120000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessApp* app = tallisApp("tallis", c.signField, c.category);
        EXPECT_EQ(startedWith(app, c.arguments), c.lastArgument);
        // The program received the ticket, but the recorded command must not show it.
        EXPECT_EQ(app->getLastCommand().str().find("ticket-0001"), std::string::npos) << app->getLastCommand().str();
    }
}

TEST_F(SignedInStart, NoTicketMeansNoSignOnArguments)
{
    ProcessApp* app = tallisApp("tallis", "");
    // Ten failures cover both the direct request for the arguments and the one made during the
    // start below.
    peer.fail("backup", "status", "path=service/orvexServlet count=10");
    EXPECT_TRUE(app->getTallisCloudSignOnArgs().isEmpty());
    // A missing ticket does not stop the start: the program runs, with its configured arguments
    // and nothing added.
    EXPECT_EQ(startedWith(app, "--sleep 120000"), "120000");
}

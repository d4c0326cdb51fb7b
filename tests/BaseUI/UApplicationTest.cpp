/*
 * Runs a whole application through UApplication::run and checks the order in which services come
 * and go. A recording application and a catalogue hook append to one shared list of steps, each
 * noting which services exist at that moment, and the tests compare that list or the log file.
 * Work given to launchWork runs inside launch(), while the services are up. Several tests let
 * tasks or threads reach into the exit, to see that run() lets go of them.
 */
#include "UApplication.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "LoggerManager.h"
#include "ScriptedBoxBackend.h"
#include "ThreadPool.h"
#include "UITestSupport.h"
#include "ULocalization.h"
#include "UResourceStore.h"
#include "UTaskManager.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ui_test::ScopedScriptedBoxes;
using ui_test::ScopedWindowHandle;

namespace {

// What happened, in order, with what each step could see of the services.
std::vector<std::string> g_steps;

// The question itself must not create the manager, or the steps would change what they record;
// null is the answer before the UI service starts and after it ends.
bool taskManagerExists()
{
    return UTaskManager::getInstance() != nullptr;
}

class RecordingApplication : public UApplication {
public:
    // With runs set to false, run() gives up before any service is made.
    explicit RecordingApplication(std::string workPath, bool runs = true)
        : m_workPath(std::move(workPath))
        , m_runs(runs)
    {
    }
    ~RecordingApplication() override { g_steps.push_back("deleted"); }

    bool canRun() override { return m_runs; }
    UString getWorkPath() override { return UString(m_workPath); }
    UString getAppName() override { return UString("OrvexTest"); }
    uptr<UResourceStore> createResourceStore() override
    {
        g_steps.push_back("resources");
        return UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    }
    int launch() override
    {
        g_steps.push_back(std::string("launch ui=") + (BaseUI::isUIThread() ? "1" : "0")
                          + " tasks=" + (taskManagerExists() ? "1" : "0"));
        if (launchWork)
            launchWork();
        // Differs from the 1 that run() returns for an application that may not run, so the two
        // endings can't be mistaken for each other.
        return 7;
    }
    void onExit() override
    {
        // The false asks for the context without making one, so the step sees only what is really
        // left.
        g_steps.push_back(std::string("onExit tasks=") + (taskManagerExists() ? "1" : "0")
                          + " context=" + (AppContext::getInstance(false) ? "1" : "0"));
    }

    // May be empty. It can capture a test's locals by reference, because run() calls it and
    // returns before they go.
    std::function<void()> launchWork;

private:
    std::string m_workPath;
    bool m_runs;
};

// Every service starts from nothing, as in a fresh process; the catalogue
// hook records when it is called and what exists then.
class ApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_steps.clear();
        // The UI service goes first, then the context, then the logger. Deleting a null context
        // does nothing, so this also works when an earlier test left none.
        BaseUI::destroyInstance();
        delete AppContext::getInstance(false);
        LoggerManager::destroyInstance();
        // A folder for each test, so that the log read back holds only this test's lines. The
        // environment variable must be set, as a string can't be built from null.
        workPath = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/appdata-"
            + testing::UnitTest::GetInstance()->current_test_info()->name();
        UApplication::setCatalogueHook(UApplication::CatalogueHook {
            [] {
                AppContext* context = AppContext::getInstance(false);
                // Reports 1 only when the context, its store and the store's archive all exist.
                const bool store = context && context->getResourceStore() && context->getResourceStore()->getArchive();
                g_steps.push_back(std::string("catalogue create store=") + (store ? "1" : "0")
                                  + " tasks=" + (taskManagerExists() ? "1" : "0"));
            },
            [] {
                g_steps.push_back(std::string("catalogue release tasks=") + (taskManagerExists() ? "1" : "0")
                                  + " context=" + (AppContext::getInstance(false) ? "1" : "0"));
            }});
    }
    void TearDown() override
    {
        // The hook belongs to the class, not to one run, so it would stay in place for later
        // tests.
        UApplication::setCatalogueHook(UApplication::CatalogueHook {});
        // Later tests of this program find their services made again on use.
        AppContext::getInstance();
        ui_test::pumpPending();
    }

    // Gives an empty text when the file is not there, so a search in it fails instead of crashing.
    std::string readLog()
    {
        std::ifstream in(workPath + "/log/main.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string workPath;
};

TEST_F(ApplicationTest, StartsAndEndsInItsFixedOrder)
{
    const int code = UApplication::run(std::make_unique<RecordingApplication>(workPath));
    EXPECT_EQ(code, 7);
    // The catalogue is made before the task manager and released after it, so tasks read 0 on both
    // sides. The context is still there in onExit, and the application object goes last.
    const std::vector<std::string> expected = {
        "resources",
        "catalogue create store=1 tasks=0",
        "launch ui=1 tasks=1",
        "catalogue release tasks=0 context=1",
        "onExit tasks=0 context=1",
        "deleted",
    };
    EXPECT_EQ(g_steps, expected);
    EXPECT_EQ(AppContext::getInstance(false), nullptr);
    // Logged after the UI service and the catalogue were gone, before the
    // logger went.
    EXPECT_NE(readLog().find("Orvex closed!"), std::string::npos);
}

TEST_F(ApplicationTest, ContextComesFromTheWorkFolderAndKeepsItsLanguage)
{
    // Only compared with null after the run, since run() deletes the context; language and path
    // are copied out while it still exists.
    AppContext* seen = nullptr;
    UString language;
    UString path;
    // A context made before init is kept, and its language survives the new
    // localization.
    new AppContext(UString(workPath), UString("OrvexTest"));
    AppContext::getInstance()->getLocalization()->setLanguage("English");
    auto application = std::make_unique<RecordingApplication>(workPath);
    application->launchWork = [&] {
        seen = AppContext::getInstance(false);
        language = seen->getLocalization()->getLanguage();
        path = seen->getWorkPath();
    };
    UApplication::run(std::move(application));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(language, UString("English"));
    EXPECT_EQ(path, UString(workPath));
}

TEST_F(ApplicationTest, ApplicationThatMayNotRunEndsWithOne)
{
    EXPECT_EQ(UApplication::run(std::make_unique<RecordingApplication>(workPath, false)), 1);
    // No resources or catalogue step: the refusal comes before them, yet the application object is
    // still deleted.
    const std::vector<std::string> expected = {"deleted"};
    EXPECT_EQ(g_steps, expected);
}

// Sleeps without pumping messages, so nothing sent to the UI thread is served while that thread
// waits here. The last call of done() counts a success that comes right at the deadline.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST_F(ApplicationTest, TaskBoxWithoutAWindowIsAnsweredAndTheTaskFinishes)
{
    ScopedScriptedBoxes boxes;
    // Zero stands for not answered yet, which the wait below relies on.
    std::atomic<int> answer {0};
    auto application = std::make_unique<RecordingApplication>(workPath);
    application->launchWork = [&] {
        UTaskManager::getInstance()->addTask(std::make_unique<UTask>([&](UTask* task) {
            answer = task->askBox("Install the update?");
            return UTask::Finished;
        }));
        EXPECT_TRUE(waitFor([&] { return answer != 0; }));
    };
    UApplication::run(std::move(application));
    EXPECT_EQ(answer, 8);
    // The scripted boxes saw no message, so the answer 8 came without a box being shown.
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(ApplicationTest, AThreadThatLogsAfterTheExitStillWritesToTheProgramsLog)
{
    // A thread of the program that outlives its exit, as a process watcher or
    // detached work may.
    std::atomic<bool> exited {false};
    std::thread late;
    LoggerManager* during = nullptr;
    auto application = std::make_unique<RecordingApplication>(workPath);
    application->launchWork = [&] {
        // Kept to compare after the run: the exit must leave this same logger in place for threads
        // that still log.
        during = LoggerManager::instance();
        late = std::thread([&] {
            while (!exited)
                std::this_thread::yield();
            ULOG_ERROR("a line after the exit");
        });
    };
    UApplication::run(std::move(application));
    exited = true;
    // The join comes before the log is read, so the line has been handed to the logger by then.
    late.join();
    EXPECT_EQ(LoggerManager::instance(), during);
    EXPECT_NE(readLog().find("a line after the exit"), std::string::npos) << readLog();
}

TEST_F(ApplicationTest, ExitReleasesWorkWaitingForTheUIThread)
{
    ScopedScriptedBoxes boxes;
    // A main window, so requests go to the UI thread; its loop has ended by
    // the time exit runs, so nothing there answers them.
    ScopedWindowHandle window;
    std::atomic<int> answer {0};
    std::atomic<bool> poolAsked {false};
    // -1 until the pool's request returns, then 1 if it was run or 0 if it was given up.
    std::atomic<int> poolAnswer {-1};
    auto application = std::make_unique<RecordingApplication>(workPath);
    application->launchWork = [&] {
        UTaskManager::getInstance()->addTask(std::make_unique<UTask>([&](UTask* task) {
            answer = task->askBox("Restart now?");
            return UTask::Finished;
        }));
        AppContext::getInstance()->getThreadPool()->post([&] {
            poolAsked = true;
            // The true makes the call wait for the UI thread, which sits in waitFor and then
            // leaves for the exit, so only the exit can release it.
            poolAnswer = BaseUI::post([] {}, true) ? 1 : 0;
        });
        EXPECT_TRUE(waitFor([&] { return poolAsked.load(); }));
    };
    UApplication::run(std::move(application));
    // Both answers are read straight after run(), with no further wait, so run() may not return
    // before the task and the pool's work have ended.
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(poolAnswer, 0);
    EXPECT_EQ(boxes->messageCount(), 0u);
}

} // namespace

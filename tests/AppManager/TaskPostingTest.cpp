// The app manager's long operations as tasks of the worker pool: what a post does
// while the pool stops (nothing, and no word), the records of a posted operation
// reaching the listeners before the caller's callback on the worker, an empty
// callback, and two posts for one app running side by side.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "BaseUI.h"
#include "CatalogueTestSupport.h"
#include "ThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using app_test::WorkFolderTest;

namespace {

// Every record heard, by the listeners and by the callbacks, as
// "<who>:<event>:<stage>" with the thread that heard it; an installer's progress
// notices ("stage" 2) are left out.
class Journal : public AppManagerListener {
public:
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        if (record.get(UString("stage")).toInt() != 2)
            add("L:" + std::to_string(eventId) + ":" + record.get(UString("stage")).toString().str());
        return true;
    }
    AppEventCallback callback()
    {
        return [this](UBag& record) {
            if (record.get(UString("stage")).toInt() != 2)
                add("C:" + record.get(UString("eventID")).toString().str() + ":"
                    + record.get(UString("stage")).toString().str());
        };
    }
    template <class Arg>
    std::function<void(Arg)> resultCallback(const std::string& name)
    {
        return [this, name](Arg) { add("C:" + name); };
    }
    bool waitForLines(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return lines.size() >= count; });
    }
    std::vector<std::string> heard()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::vector<std::thread::id> threadsHeard()
    {
        std::lock_guard lock(mutex);
        return threads;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        lines.clear();
        threads.clear();
    }

private:
    void add(const std::string& line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }

    std::mutex mutex;    // guards the lists
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

class TaskPosting : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        manager()->addListener(&journal);
        AppManager::setRequestConsent([](const UString&) { return true; });
    }
    void TearDown() override
    {
        AppManager::setRequestConsent(nullptr);
        manager()->removeListener(&journal);
        WorkFolderTest::TearDown();
    }

    // A new app "name" of the test, not listed.
    static uptr<App> newApp(const std::string& id)
    {
        return manager()->createAppFromXml(UString(catalogue_test::descriptor(id)));
    }

    Journal journal;
};

} // namespace

TEST_F(TaskPosting, PostsMadeWhileThePoolStopsAreDroppedWithoutAWord)
{
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context->getThreadPool();
    ASSERT_NE(pool, nullptr);
    // A task that is still running when the stop begins, as at the program's exit.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> blocking {false};
    ASSERT_TRUE(pool->post([&] {
        blocking = true;
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    }));
    ASSERT_TRUE(eventually([&] { return blocking.load(); }));
    std::thread stopper([context] { context->stopThreadPool(); });
    ASSERT_TRUE(eventually([&] { return pool->isStopping(); }));

    uptr<App> offered = newApp("offered");
    const App* offeredObject = offered.get();
    ASSERT_TRUE(BaseUI::isObjectAlive(offeredObject, BaseUI::KindApp));
    const std::string folder = test_files::u(root / "folder").str();
    manager()->asyncStartApp(UString("ledger"), UString(), 0, UString(), -1, journal.callback());
    manager()->asyncStartPlugin(UString("tool"), UString(), 0, journal.callback());
    manager()->asyncInstallApp(std::move(offered), journal.callback());
    manager()->asyncInstallAppByUrl(UString(folder + "/app.esc"), journal.callback());
    manager()->asyncLoadApps(journal.resultCallback<bool>("loadApps"));
    manager()->asyncLoadPlugins(journal.resultCallback<bool>("loadPlugins"));
    manager()->asyncDynamicProcessApp({UString(folder)}, journal.callback());
    manager()->asyncDynamicProcessAppWithShortcut({UString(folder)}, journal.callback());
    manager()->asyncActivateApp(UString("ledger"), 0, journal.resultCallback<bool>("activate"));
    manager()->asyncRemoveApp(UString("ledger"), journal.resultCallback<bool>("removeApp"));
    manager()->asyncRemovePlugin(UString("tool"), journal.resultCallback<bool>("removePlugin"));
    manager()->asyncLoadUserApps(journal.resultCallback<bool>("loadUserApps"));
    manager()->asyncWarmApps();
    manager()->asyncExtractGJar();
    manager()->asyncBindKvoUser(UString("ledger"));
    // The stopping pool is still the one asked for: no new pool takes the posts.
    EXPECT_EQ(context->getThreadPool(), pool);
    // The refused install freed its app at once.
    EXPECT_FALSE(BaseUI::isObjectAlive(offeredObject, BaseUI::KindApp));

    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    stopper.join();
    EXPECT_EQ(context->getThreadPool(), pool);
    EXPECT_TRUE(journal.heard().empty());
    // The stopped pool goes; the rest of the tests get a new one.
    context->takeThreadPool().reset();
}

TEST_F(TaskPosting, ListenersHearEachRecordBeforeTheCallbackOnTheWorker)
{
    test_files::writeBytes(root / "offered-by-address/app.esc", catalogue_test::descriptor("byaddress"));
    const struct {
        const char* name;
        std::function<void(AppEventCallback)> post;
        std::vector<std::string> heard;
    } cases[] = {
        {"a start of an app that is not listed",
         [](AppEventCallback callback) {
             manager()->asyncStartApp(UString("ledger"), UString(), 0, UString(), -1, std::move(callback));
         },
         {"L:10:0", "C:10:0", "L:10:1", "C:10:1"}},
        {"a warm start", [](AppEventCallback callback) {
             manager()->asyncStartApp(UString("ledger"), UString(), 2, UString(), -1, std::move(callback));
         },
         {"L:11:0", "C:11:0", "L:11:1", "C:11:1"}},
        {"a plug-in start", [](AppEventCallback callback) {
             manager()->asyncStartPlugin(UString("tool"), UString(), 0, std::move(callback));
         },
         {"L:0:", "C::"}},
        {"an install of an app object", [](AppEventCallback callback) {
             manager()->asyncInstallApp(newApp("offered"), std::move(callback));
         },
         {"L:5:0", "C:5:0", "L:5:1", "C:5:1"}},
        {"an install from an address", [this](AppEventCallback callback) {
             manager()->asyncInstallAppByUrl(test_files::u(root / "offered-by-address/app.esc"), std::move(callback));
         },
         {"L:5:0", "C:5:0", "L:5:1", "C:5:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool withCallback : {true, false}) {
            SCOPED_TRACE(withCallback ? "with a callback" : "with an empty callback");
            manager()->removeApp(UString("offered"));
            manager()->removeApp(UString("byaddress"));
            journal.clear();
            std::vector<std::string> expected;
            for (const std::string& line : c.heard)
                if (withCallback || line[0] == 'L')
                    expected.push_back(line);
            c.post(withCallback ? journal.callback() : AppEventCallback());
            ASSERT_TRUE(journal.waitForLines(expected.size()));
            ASSERT_TRUE(app_test::waitForIdlePool());
            EXPECT_EQ(journal.heard(), expected);
            // All on one worker, which is not this thread.
            const std::vector<std::thread::id> threads = journal.threadsHeard();
            for (const std::thread::id& thread : threads) {
                EXPECT_EQ(thread, threads.front());
                EXPECT_NE(thread, std::this_thread::get_id());
            }
        }
    }
    // The app object went to the catalogue.
    EXPECT_NE(manager()->findApp(UString("byaddress")), nullptr);
}

TEST_F(TaskPosting, TwoPostsForOneAppRunSideBySide)
{
    // Each start's first record waits until both starts have sent theirs: run one
    // after the other, the first would wait in vain.
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    std::atomic<int> met {0};
    std::atomic<int> done {0};
    const AppEventCallback barrier = [&](UBag& record) {
        if (record.get(UString("stage")).toInt() != 0) {
            ++done;
            return;
        }
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        if (arrived.wait_for(lock, std::chrono::seconds(60), [&] { return waiting >= 2; }))
            ++met;
    };
    manager()->asyncStartApp(UString("ledger"), UString(), 0, UString(), -1, barrier);
    manager()->asyncStartApp(UString("ledger"), UString(), 0, UString(), -1, barrier);
    ASSERT_TRUE(eventually([&] { return done.load() == 2; }, std::chrono::seconds(90)));
    EXPECT_EQ(met, 2);
}

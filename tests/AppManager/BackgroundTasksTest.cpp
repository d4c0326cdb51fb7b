// The manager's background tasks: clearing an app's cache through the UI task manager
// and the test for apps at work that the shell asks before it quits.
#include "AppTestSupport.h"
#include "UITestSupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// An app whose start state and cache clearing the test decides.
class ScriptedApp : public App {
public:
    bool clearCache() override
    {
        // The call is counted whatever the answer is, so a test can tell a clearing that failed
        // from one that never reached the app.
        ++cleared;
        return clearAnswer;
    }
    bool isStarting() override { return starting; }

    bool clearAnswer = true;
    bool starting = false;
    // Atomic because a background task may raise it while the test is polling it. The two plain
    // fields above are set before the task or query that reads them is started.
    std::atomic<int> cleared {0};
};

} // namespace

class BackgroundTasksWindowTest : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        BaseUI* ui = BaseUI::getInstance();
        ASSERT_NE(ui, nullptr);
        ui->init();    // the task manager
        // Held as a member so that the window lasts for the whole test and not just for the
        // set-up.
        window = std::make_unique<ui_test::ScopedWindowHandle>();
    }

    ScriptedApp* listScripted(const char* id)
    {
        auto app = std::make_unique<ScriptedApp>();
        app->setId(UString(id));
        // The pointer is taken while the type is still known. addApp is given a uptr<App>
        // variable, so the ownership moves over through release(), and the caller gets a borrowed
        // pointer that it must not delete.
        ScriptedApp* raw = app.get();
        uptr<App> listed(app.release());
        EXPECT_TRUE(manager()->addApp(listed, false));
        return raw;
    }

    // Clears the id's cache and pumps the UI thread until the answer came.
    struct Answer {
        int calls = 0;
        bool result = false;
        bool onUIThread = false;
    };
    Answer clear(const char* id)
    {
        // The callback shares the answer, so one that arrives after the pump has given up still
        // writes to live memory. In that case the caller gets the defaults, with calls at 0.
        auto answer = std::make_shared<Answer>();
        manager()->asyncClearAppCache(UString(id), [answer](bool result) {
            ++answer->calls;
            answer->result = result;
            answer->onUIThread = BaseUI::isUIThread();
        });
        EXPECT_TRUE(ui_test::pumpUntil([answer] { return answer->calls > 0; }));
        return *answer;
    }

    uptr<ui_test::ScopedWindowHandle> window;
};

TEST_F(BackgroundTasksWindowTest, ClearingACacheAnswersTheAppsResultOnTheUIThread)
{
    ScriptedApp* keeps = listScripted("keeps");
    keeps->clearAnswer = false;
    ScriptedApp* clears = listScripted("clears");
    // An id that is not listed must still be answered, with false, or a caller waiting for the
    // callback would hang.
    const struct {
        const char* id;
        bool result;
    } cases[] = {{"clears", true}, {"keeps", false}, {"nobody", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Answer answer = clear(c.id);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_TRUE(answer.onUIThread);
    }
    // Exactly one each after three requests: the unknown id reached neither app, and the refused
    // clearing was not tried again.
    EXPECT_EQ(clears->cleared.load(), 1);
    EXPECT_EQ(keeps->cleared.load(), 1);
}

TEST_F(BackgroundTasksWindowTest, AnAppRemovedMeanwhileStillClearsAndAnEmptyCallbackIsSkipped)
{
    ScriptedApp* app = listScripted("gone");
    // With no callback there is no answer to wait for, so the app's own counter shows that the
    // task ran.
    manager()->asyncClearAppCache(UString("gone"), {});
    EXPECT_TRUE(ui_test::pumpUntil([app] { return app->cleared.load() == 1; }));
    // Removed apps are retired, so the task that found one before the removal may
    // still use it; a task that comes after finds none.
    EXPECT_TRUE(manager()->removeApp(UString("gone")));
    // The app's clearAnswer is still true, so the false comes from the id no longer being found.
    EXPECT_FALSE(clear("gone").result);
}

class ActiveApps : public app_test::CatalogueTest {};

TEST_F(ActiveApps, OnlyAnAppThatIsNotInternalAndStartingOrBusyCounts)
{
    // The three last columns are the returned answer and the two flags. An app that is both
    // starting and busy reports only running, so starting is decided first, and an internal app
    // counts for neither. Status 0x0002 alone does not make an app busy, unlike 0x0100, 0x0200 and
    // 0x8000.
    const struct {
        const char* what;
        bool internal;
        bool starting;
        int status;
        bool active;
        bool running;
        bool busy;
    } cases[] = {
        {"idle", false, false, 0, false, false, false},
        {"starting", false, true, 0, true, true, false},
        {"installing", false, false, 0x0100, true, false, true},
        {"plug-in removal", false, false, 0x0200, true, false, true},
        {"high bit", false, false, 0x8000, true, false, true},
        {"update pending only", false, false, 0x0002, false, false, false},
        {"starting and busy", false, true, 0x0100, true, true, false},
        {"internal, starting and busy", true, true, 0x0100, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case lists its app under the same id, so the manager is released first. An active
        // app left from the case before would also spoil the answer.
        AppManager::release();
        auto app = std::make_unique<ScriptedApp>();
        app->setId(UString("a"));
        app->setInternal(c.internal);
        app->starting = c.starting;
        app->setStatus(c.status);
        uptr<App> listed(app.release());
        ASSERT_TRUE(manager()->addApp(listed, false));
        bool running = false, busy = false;
        EXPECT_EQ(manager()->hasActiveApps(&running, &busy), c.active);
        EXPECT_EQ(running, c.running);
        EXPECT_EQ(busy, c.busy);
        // Both flag pointers may be left out without changing the answer.
        EXPECT_EQ(manager()->hasActiveApps(), c.active);
    }
}

TEST_F(ActiveApps, TheFirstActiveAppInListOrderSetsItsFlag)
{
    // The list order is the point here: internal, idle, busy, starting. The first is skipped in
    // spite of its status, the second is not active, and the third ends the search, so the
    // starting app behind it never sets the running flag.
    App* internal = listApp("internal");
    internal->setInternal(true);
    internal->setStatus(0x0100);
    listApp("idle");
    listApp("busy")->setStatus(0x0400);
    auto starting = std::make_unique<ScriptedApp>();
    starting->setId(UString("starting"));
    starting->starting = true;
    uptr<App> listed(starting.release());
    ASSERT_TRUE(manager()->addApp(listed, false));
    bool running = false, busy = false;
    EXPECT_TRUE(manager()->hasActiveApps(&running, &busy));
    EXPECT_FALSE(running);
    EXPECT_TRUE(busy);
}

class TaskAdapters : public app_test::CatalogueTest {};

TEST_F(TaskAdapters, ResultsReachTheCallbackUnchangedAndAnEmptyCallbackIsSkipped)
{
    struct Seen {
        std::mutex lock;    // guards results
        std::vector<int> results;
        std::condition_variable arrived;
    };
    // Shared with the callbacks, so that one arriving after a timed-out wait does not touch a dead
    // local.
    auto seen = std::make_shared<Seen>();
    auto keep = [seen](int result) {
        std::lock_guard hold(seen->lock);
        seen->results.push_back(result);
        seen->arrived.notify_all();
    };
    // An id that names nothing: the shortcut answers -4, the removals report it removed.
    manager()->asyncCreateAppShortcut(UString("nobody"), {});
    manager()->asyncCreateAppShortcut(UString("nobody"), keep);
    // The bool is turned into 1 or 0 to fit the same list as the shortcut's int.
    manager()->asyncRemoveApp(UString("nobody"), [keep](bool result) { keep(result ? 1 : 0); });
    manager()->asyncRemovePlugin(UString("nobody"), {});
    std::unique_lock hold(seen->lock);
    // Two of the four calls carry a callback, hence the two results. The wait lets go of the lock
    // so the callbacks can store theirs, and its condition is tested first, so results that came
    // earlier are not missed.
    ASSERT_TRUE(seen->arrived.wait_for(hold, std::chrono::seconds(60), [&] { return seen->results.size() == 2; }));
    // The two tasks may finish in either order, so the results are sorted before they are
    // compared.
    std::sort(seen->results.begin(), seen->results.end());
    EXPECT_EQ(seen->results, (std::vector<int> {-4, 1}));
}

TEST_F(TaskAdapters, TheSelfUpgradeHandsOnItsAnswerAndTheTwoPaths)
{
    // The service answers nothing here, so no release is found.
    struct Seen {
        std::mutex lock;    // guards the fields
        std::condition_variable arrived;
        int calls = 0;
        // This and the "(unset)" texts differ from what is expected below, so the checks pass only
        // if the callback really wrote the fields.
        bool ready = true;
        std::string bundle = "(unset)", exe = "(unset)";
    };
    auto seen = std::make_shared<Seen>();
    // The same request without a callback must be harmless. It cannot raise the count, so the wait
    // below is for the second request alone.
    manager()->asyncUpgradeClient(true, UString("https://127.0.0.1:1/orvex.zip"), {});
    manager()->asyncUpgradeClient(true, UString("https://127.0.0.1:1/orvex.zip"),
                                  [seen](bool ready, const UString& bundle, const UString& exe) {
                                      std::lock_guard hold(seen->lock);
                                      ++seen->calls;
                                      seen->ready = ready;
                                      // The paths arrive as references, so they are copied for use
                                      // after the callback has returned.
                                      seen->bundle = bundle.str();
                                      seen->exe = exe.str();
                                      seen->arrived.notify_all();
                                  });
    std::unique_lock hold(seen->lock);
    ASSERT_TRUE(seen->arrived.wait_for(hold, std::chrono::seconds(60), [&] { return seen->calls == 1; }));
    EXPECT_FALSE(seen->ready);
    EXPECT_EQ(seen->bundle, "");
    EXPECT_EQ(seen->exe, "");
}

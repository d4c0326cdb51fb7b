/*
 * Checks how the UI service runs work on its thread, and its registries, timers and theme loading.
 * The test's own thread plays the UI thread: workers hand it calls, and a queued call runs when
 * the test pumps the message loop. Queuing needs a main window, which a scoped handle stands in
 * for, while a waiting call made on the UI thread runs in place. The service and its registries
 * are static state shared by the tests, so a test removes what it registered, and those that
 * destroy the service let a later request create it again.
 */
#include "BaseUI.h"

#include "AppContext.h"
#include "TestFiles.h"
#include "UITestSupport.h"
#include "UJsonDocument.h"
#include "UResourceStore.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using ui_test::pumpPending;
using ui_test::pumpUntil;
using ui_test::ScopedWindowHandle;

namespace {

class BaseUIPost : public testing::Test {
protected:
    // Asked for here, before a worker starts, because a thread other than the UI thread gets null
    // when no service exists.
    void SetUp() override { ASSERT_NE(BaseUI::getInstance(), nullptr); }
    // This runs after the locals of the test body are gone, so a test must itself wait for a
    // queued call that captures them by reference.
    void TearDown() override { pumpPending(); }
};

TEST_F(BaseUIPost, WaitingCallOnTheUIThreadRunsBeforeReturning)
{
    bool ran = false;
    // Run in place: if the UI thread queued the call and then waited, it would block the one
    // thread that could run it. No window is set up here.
    EXPECT_TRUE(BaseUI::getInstance()->runOnUIThread([&] { ran = true; }, true));
    EXPECT_TRUE(ran);
}

TEST_F(BaseUIPost, NonWaitingCallOnTheUIThreadRunsOnlyFromTheLoop)
{
    // Stands for the main window; without one the queued call would be refused with false.
    ScopedWindowHandle window;
    bool ran = false;
    EXPECT_TRUE(BaseUI::getInstance()->runOnUIThread([&] { ran = true; }, false));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(pumpUntil([&] { return ran; }));
}

TEST_F(BaseUIPost, WaitingCallFromAWorkerReturnsAfterItRanOnTheUIThread)
{
    ScopedWindowHandle window;
    std::atomic<bool> ranOnUIThread {false};
    // -1 means no answer yet, so the loop below can tell a finished worker from one that answered
    // 0.
    std::atomic<int> answer {-1};
    std::thread worker([&] {
        const bool result = BaseUI::getInstance()->runOnUIThread([&] { ranOnUIThread = BaseUI::isUIThread(); }, true);
        // The function has run by now, not merely been queued.
        answer = result && ranOnUIThread ? 1 : 0;
    });
    // Pump before joining: the worker is blocked until this thread runs its call, so joining first
    // would deadlock.
    EXPECT_TRUE(pumpUntil([&] { return answer >= 0; }));
    worker.join();
    EXPECT_EQ(answer, 1);
}

TEST_F(BaseUIPost, EightThreadsKeepTheirOrderAndLoseNothing)
{
    ScopedWindowHandle window;
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::vector<int>> seen(threads);    // filled on the UI thread only
    std::atomic<int> refused {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied, since the loop goes on changing it while the worker runs.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Every tenth call waits, so waiting and queued calls interleave.
                const bool wait = i % 10 == 9;
                // The number and index are copied because a queued call may run after the worker
                // has moved on. Calls 9, 19 up to 499 wait, which is 50 of a thread's 500.
                if (!BaseUI::post([&seen, t, i] { seen[t].push_back(i); }, wait))
                    ++refused;
            }
        });
    }
    // Reads the lists without a lock, which works because both this and the calls that fill them
    // run on the UI thread.
    const auto total = [&] {
        size_t n = 0;
        for (const auto& s : seen)
            n += s.size();
        return n;
    };
    // Waits for 8 * 500 = 4000 calls, and has to come before the joins because waiting workers
    // depend on this loop.
    EXPECT_TRUE(pumpUntil([&] { return total() == size_t(threads * perThread); }));
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(refused, 0);
    for (int t = 0; t < threads; ++t) {
        // Checked first so that the indexing below stays in range.
        ASSERT_EQ(seen[t].size(), size_t(perThread)) << "thread " << t;
        for (int i = 0; i < perThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(BaseUIPost, WithoutAMainWindowCallsAreDroppedAndAnswerFalse)
{
    ASSERT_EQ(BaseUI::getMainWndHandle(), UWndHandle(0));
    std::atomic<int> ran {0};
    // Even on the UI thread a call that does not wait needs the window, as it has to be queued.
    EXPECT_FALSE(BaseUI::getInstance()->runOnUIThread([&] { ++ran; }, false));
    std::atomic<int> workerAnswers {0};
    std::thread worker([&] {
        workerAnswers += BaseUI::post([&] { ++ran; }, true) ? 1 : 0;
        workerAnswers += BaseUI::post([&] { ++ran; }, false) ? 1 : 0;
    });
    // Joining without pumping works here because a refused waiting call returns at once.
    worker.join();
    pumpPending();
    EXPECT_EQ(workerAnswers, 0);
    EXPECT_EQ(ran, 0);
    // A waiting call on the UI thread needs no window: it runs at once.
    EXPECT_TRUE(BaseUI::getInstance()->runOnUIThread([&] { ++ran; }, true));
    EXPECT_EQ(ran, 1);
}

TEST_F(BaseUIPost, CallbackOfAnObjectThatDiedBeforeItsTurnIsNotCalled)
{
    ScopedWindowHandle window;
    int controller = 0;
    int view = 0;
    BaseUI::registerObject(&controller, BaseUI::KindController);
    BaseUI::registerObject(&view, BaseUI::KindControllerView);
    bool controllerCalled = false;
    bool viewCalled = false;
    // True means the call was accepted; whether the object still lives is decided when its turn
    // comes.
    EXPECT_TRUE(BaseUI::postIfAlive(&controller, BaseUI::KindController, [&] { controllerCalled = true; }, false));
    EXPECT_TRUE(BaseUI::postIfAlive(&view, BaseUI::KindControllerView, [&] { viewCalled = true; }, false));
    // Registering with KindNone takes the object out while its callback is still queued.
    BaseUI::registerObject(&view, BaseUI::KindNone);
    // The controller's call was queued first, so the view's turn may still be ahead; the extra
    // pump gives it that turn before the check.
    EXPECT_TRUE(pumpUntil([&] { return controllerCalled; }));
    pumpPending();
    EXPECT_FALSE(viewCalled);
    // The address belongs to a local and may be reused, so it must not stay registered as alive.
    BaseUI::registerObject(&controller, BaseUI::KindNone);
}

TEST_F(BaseUIPost, QuitEndsTheLoopAfterWhatWasPostedBefore)
{
    ScopedWindowHandle window;
    std::vector<int> order;
    BaseUI* service = BaseUI::getInstance();
    service->runOnUIThread([&] { order.push_back(1); }, false);
    // The quit request lets 3 run, as it was queued earlier, but ends the loop before 4, which is
    // queued after it. Hence 1, 2, 3.
    service->runOnUIThread([&] {
        order.push_back(2);
        BaseUI::getInstance()->quitMessageLoop();
        BaseUI::getInstance()->runOnUIThread([&] { order.push_back(4); }, false);
    }, false);
    service->runOnUIThread([&] { order.push_back(3); }, false);
    EXPECT_EQ(service->runMessageLoop(), 0);
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
    // Call 4 outlived the loop and is still queued. It has to run here, while the vector it refers
    // to exists.
    pumpUntil([&] { return order.size() == 4; });
    EXPECT_EQ(order.back(), 4);
}

TEST_F(BaseUIPost, QuitBeforeTheLoopRunsEndsItAtOnce)
{
    // The request is remembered although no loop runs, and the pump in between does not use it up;
    // otherwise the loop below would not return.
    BaseUI::getInstance()->quitMessageLoop();
    pumpPending();
    EXPECT_EQ(BaseUI::getInstance()->runMessageLoop(), 0);
}

// Shutting the service down while calls wait: they are released with false,
// and later posts answer false without touching the old service.
TEST(BaseUIShutdown, WaitingCallerIsReleasedAndLaterPostsAnswerFalse)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ScopedWindowHandle window;
    std::atomic<bool> queued {false};
    std::atomic<int> answer {-1};
    bool ran = false;
    std::thread worker([&] {
        queued = true;
        answer = BaseUI::post([&] { ran = true; }, true) ? 1 : 0;
    });
    // The worker either is waiting on its call or has not queued it yet; either
    // way it must come back with false once the service is gone.
    while (!queued)
        std::this_thread::yield();
    // Nothing has pumped since the worker started, so its call cannot have run before the service
    // goes.
    BaseUI::destroyInstance();
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(ran);

    std::thread late([&] { answer = BaseUI::post([&] { ran = true; }, false) ? 1 : 0; });
    late.join();
    EXPECT_EQ(answer, 0);

    // Another thread can never start a new UI; the UI thread can.
    std::atomic<bool> gotService {true};
    std::thread other([&] { gotService = BaseUI::getInstance() != nullptr; });
    other.join();
    EXPECT_FALSE(gotService);
    EXPECT_NE(BaseUI::getInstance(), nullptr);
    EXPECT_FALSE(ran);
}

TEST(BaseUIRegistry, LiveObjectAnswersOnlyForItsOwnKind)
{
    int object = 0;
    BaseUI::registerObject(&object, BaseUI::KindController);
    EXPECT_TRUE(BaseUI::isObjectAlive(&object, BaseUI::KindController));
    EXPECT_FALSE(BaseUI::isObjectAlive(&object, BaseUI::KindControllerView));
    // An address has one kind at a time: the new kind replaces the old one.
    BaseUI::registerObject(&object, BaseUI::KindApp);
    EXPECT_TRUE(BaseUI::isObjectAlive(&object, BaseUI::KindApp));
    EXPECT_FALSE(BaseUI::isObjectAlive(&object, BaseUI::KindController));
    BaseUI::registerObject(&object, BaseUI::KindNone);
    EXPECT_FALSE(BaseUI::isObjectAlive(&object, BaseUI::KindApp));
    // KindNone stands for absence, so asking for it does not match an unregistered object.
    EXPECT_FALSE(BaseUI::isObjectAlive(&object, BaseUI::KindNone));
}

TEST(BaseUIRegistry, FirstWindowIsMainUntilItGoesThenTheNextOneCreated)
{
    // Made-up addresses: the registry calls below have to work without looking into the windows.
    auto* first = reinterpret_cast<UWnd*>(0x100);
    auto* second = reinterpret_cast<UWnd*>(0x200);
    auto* third = reinterpret_cast<UWnd*>(0x300);
    BaseUI::registerWnd(1, first);
    BaseUI::registerWnd(2, second);
    EXPECT_EQ(BaseUI::getMainWnd(), first);
    EXPECT_EQ(BaseUI::findWnd(2), second);
    BaseUI::unregisterWnd(2);
    EXPECT_EQ(BaseUI::getMainWnd(), first);
    EXPECT_EQ(BaseUI::findWnd(2), nullptr);
    // Window 2 has gone already, so no window is left to take over and the main window is null
    // until 3 is registered.
    BaseUI::unregisterWnd(1);
    EXPECT_EQ(BaseUI::getMainWnd(), nullptr);
    EXPECT_EQ(BaseUI::getMainWndHandle(), UWndHandle(0));
    BaseUI::registerWnd(3, third);
    EXPECT_EQ(BaseUI::getMainWnd(), third);
    BaseUI::unregisterWnd(0);    // ignored
    BaseUI::unregisterWnd(3);
    EXPECT_EQ(BaseUI::getMainWnd(), nullptr);
}

class BaseUITimer : public testing::Test {
protected:
    BaseUI* service = BaseUI::getInstance();
};

TEST_F(BaseUITimer, RepeatsWhileTheCallbackAnswersTrueThenNeverAgain)
{
    int calls = 0;
    // The callback's answer decides on the next round: 1 < 3 and 2 < 3 are true, 3 < 3 is false,
    // so it stops after three calls.
    const uint32_t id = service->setTimer(5, [&] { return ++calls < 3; });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(pumpUntil([&] { return calls == 3; }));
    // Another timer proves the loop went on; the stopped one stays at 3.
    int later = 0;
    service->setTimer(15, [&] { return ++later < 3; });
    EXPECT_TRUE(pumpUntil([&] { return later == 3; }));
    EXPECT_EQ(calls, 3);
    service->killTimer(id);    // already gone: harmless
}

TEST_F(BaseUITimer, KilledTimerDoesNotFireAgainAlsoWhenKilledFromItsOwnCallback)
{
    int calls = 0;
    uint32_t id = 0;
    // The id is captured by reference because it is known only once setTimer returns. The callback
    // answers true, so the kill alone must stop it.
    id = service->setTimer(5, [&] {
        ++calls;
        service->killTimer(id);
        return true;
    });
    int other = 0;
    const uint32_t otherId = service->setTimer(5, [&] { return ++other < 10; });
    EXPECT_TRUE(pumpUntil([&] { return other == 10; }));
    EXPECT_EQ(calls, 1);
    service->killTimer(otherId);

    bool fired = false;
    // The assignment is also the answer, true, so nothing but the kill below keeps this timer from
    // firing.
    const uint32_t never = service->setTimer(5, [&] { return fired = true; });
    service->killTimer(never);
    int marker = 0;
    // Two rounds of 20 leave ample time for a timer of 5 to fire if it were still there.
    service->setTimer(20, [&] { return ++marker < 2; });
    EXPECT_TRUE(pumpUntil([&] { return marker == 2; }));
    EXPECT_FALSE(fired);
}

// The theme is read from the application context's resource store; each case
// starts a fresh service so that it loads again.
class BaseUITheme : public testing::Test {
protected:
    void SetUp() override
    {
        folder = test_files::freshFolder();
        std::filesystem::create_directories(folder / "theme");
        AppContext::getInstance()->setResourceStore(std::make_unique<UResourceStore>(UString(folder.string())));
        // Comes after the store is set, so that the next service has no theme loaded and reads
        // from the new folder.
        BaseUI::destroyInstance();
    }
    void TearDown() override
    {
        // The service that read the test's folder goes first, then the archive store is put back
        // for later tests.
        BaseUI::destroyInstance();
        AppContext::getInstance()->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    }
    void writeTheme(const std::string& bytes) { test_files::writeBytes((folder / "theme/theme.json").string(), bytes); }

    std::filesystem::path folder;
};

TEST_F(BaseUITheme, ThemeWithAByteOrderMarkIsParsed)
{
    // The first three bytes are the UTF-8 byte order mark. The brace after them is no hex digit,
    // so it ends the last escape.
    writeTheme("\xEF\xBB\xBF{\"UWnd\": {\"CaptionHeight\": 41}}");
    UJsonObject* root = BaseUI::getInstance()->loadTheme();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->get("UWnd").kind(), UValue::Pointer);
}

TEST_F(BaseUITheme, MissingOrInvalidThemeAnswersNullAndIsTriedAgain)
{
    BaseUI* service = BaseUI::getInstance();
    // The folder holds no theme file yet. This failure and the one on cut-off JSON below are not
    // kept, so the valid file is still picked up.
    EXPECT_EQ(service->loadTheme(), nullptr);
    EXPECT_EQ(service->getThemeTable(), nullptr);
    writeTheme("{\"UWnd\": ");
    EXPECT_EQ(service->loadTheme(), nullptr);
    writeTheme("{\"UWnd\": {\"BackColor\": \"white\"}}");
    ASSERT_NE(service->loadTheme(), nullptr);
    const UThemeTable* table = service->getThemeTable();
    ASSERT_NE(table, nullptr);
    // Loaded once: a later change of the file is not seen.
    writeTheme("{}");
    EXPECT_EQ(service->getThemeTable(), table);
}

} // namespace

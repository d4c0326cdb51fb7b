#include "UTaskManager.h"

#include "BaseUI.h"
#include "ScriptedBoxBackend.h"
#include "UGroup.h"
#include "UICallback.h"
#include "UITestSupport.h"
#include "UInfoBox.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using ui_test::FakeWnd;
using ui_test::pumpPending;
using ui_test::pumpUntil;
using ui_test::ScopedScriptedBoxes;
using ui_test::ScopedWindowHandle;

namespace {

// A latch a body waits on, so that a test decides when it returns.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_condition.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_lock);
        m_condition.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_condition;
    bool m_open = false;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The UI service exists and the global task manager is a fresh one, so ids
// start at 1; boxes answer from a script.
class TaskTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(BaseUI::getInstance(), nullptr);
        UTaskManager::shutdown();
        BaseUI::getInstance()->init();
        ASSERT_NE(UTaskManager::getInstance(), nullptr);
    }
    void TearDown() override
    {
        UTaskManager::shutdown();
        pumpPending();
    }

    UTaskManager* manager() { return UTaskManager::getInstance(); }

    ScopedScriptedBoxes boxes;
};

TEST_F(TaskTest, IdsCountFromOneAndEachBodyStartsAtOnce)
{
    Gate gate;
    std::atomic<int> started {0};
    auto body = [&](UTask*) {
        ++started;
        gate.wait();
        return UTask::Finished;
    };
    EXPECT_EQ(manager()->addTask(std::make_unique<UTask>(body)), 1);
    EXPECT_EQ(manager()->addTask(std::make_unique<UTask>(body)), 2);
    // Both run side by side: neither waits for the other to end.
    EXPECT_TRUE(waitFor([&] { return started == 2; }));
    EXPECT_EQ(manager()->findTask(1)->getStatus(), UTask::Running);
    gate.open();
    // Both bodies are out of the gate before it goes with this test; a body woken
    // but not yet run would otherwise wait on it for ever. A reaped task had returned.
    const auto returned = [&](int32_t id) {
        UTask* task = manager()->findTask(id);
        return !task || task->getStatus() == UTask::Finished;
    };
    EXPECT_TRUE(waitFor([&] { return returned(1) && returned(2); }));
}

TEST_F(TaskTest, TaskWithoutBodyFailsAndTheManagerTakesItsTask)
{
    EXPECT_EQ(UTask().run(), UTask::Failed);
    auto task = std::make_unique<UTask>();
    UTask* added = task.get();
    EXPECT_EQ(manager()->addTask(task), 1);
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(added->getId(), 1);
    EXPECT_EQ(added->getManager(), manager());
    EXPECT_TRUE(waitFor([&] { return added->getStatus() == UTask::Failed; }));
}

TEST_F(TaskTest, TitleChangesAreAnnouncedOnce)
{
    class TitledTask : public UTask {
    public:
        void onPropertyEvent(const UString& name) override { events.push_back(name); }
        std::vector<UString> events;
    } task;
    task.setTitle("Downloading");
    task.setTitle("Downloading");
    EXPECT_EQ(task.getTitle(), UString("Downloading"));
    ASSERT_EQ(task.events.size(), 1u);
    EXPECT_EQ(task.events[0], UString("Title"));
}

TEST_F(TaskTest, CancelIsSeenByTheBodyAndWaitsForItsAnswer)
{
    std::atomic<bool> sawCancel {false};
    auto task = std::make_unique<UTask>([&](UTask* self) {
        while (self->getStatus() != UTask::Cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
        return UTask::Failed;
    });
    UTask* running = task.get();
    manager()->addTask(task);
    ASSERT_TRUE(waitFor([&] { return running->getStatus() == UTask::Running; }));
    EXPECT_TRUE(running->cancel());
    // Back only after the body returned, whose answer replaced the 3.
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(running->getStatus(), UTask::Failed);
}

TEST_F(TaskTest, FinishedTasksAreReapedAfterTheIdleInterval)
{
    UTaskManager quick(20);
    Gate gate;
    quick.addTask(std::make_unique<UTask>([](UTask*) { return UTask::Finished; }));
    quick.addTask(std::make_unique<UTask>([&](UTask*) {
        gate.wait();
        return UTask::Finished;
    }));
    // The running one stays; the finished one goes.
    EXPECT_TRUE(waitFor([&] { return quick.getTaskCount() == 1; }));
    EXPECT_NE(quick.findTask(2), nullptr);
    gate.open();
    EXPECT_TRUE(waitFor([&] { return quick.getTaskCount() == 0; }));
}

TEST_F(TaskTest, RunningCountFollowsTheBodiesNotTheReaping)
{
    // The idle interval is long: finished tasks stay, only their bodies end.
    UTaskManager slow(60000);
    Gate first;
    Gate second;
    for (Gate* gate : {&first, &second})
        slow.addTask(std::make_unique<UTask>([gate](UTask*) {
            gate->wait();
            return UTask::Finished;
        }));
    EXPECT_EQ(slow.getRunningCount(), 2u);
    first.open();
    EXPECT_TRUE(waitFor([&] { return slow.getRunningCount() == 1; }));
    second.open();
    EXPECT_TRUE(waitFor([&] { return slow.getRunningCount() == 0; }));
    EXPECT_EQ(slow.getTaskCount(), 2u);
}

// Bodies run on the threads of a pool: a body started while another runs has
// a thread of its own at once; one started after a body ended takes a thread
// that waits idle instead of a new one.
TEST_F(TaskTest, BodiesTakeAnIdleThreadAndNeverWaitForEachOther)
{
    UTaskManager tasks(60000);
    std::mutex lock;
    std::vector<std::thread::id> threads;
    const auto body = [&](Gate* gate) {
        return std::make_unique<UTask>([&, gate](UTask*) {
            {
                std::lock_guard hold(lock);
                threads.push_back(std::this_thread::get_id());
            }
            if (gate)
                gate->wait();
            return UTask::Finished;
        });
    };
    Gate held;
    tasks.addTask(body(&held));
    tasks.addTask(body(nullptr));
    // The second ends while the first still waits.
    ASSERT_TRUE(waitFor([&] { return tasks.getRunningCount() == 1; }));
    held.open();
    ASSERT_TRUE(waitFor([&] { return tasks.getRunningCount() == 0 && UTask::idleBodyThreads() >= 2; }));
    const size_t idle = UTask::idleBodyThreads();
    Gate third;
    tasks.addTask(body(&third));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard hold(lock);
        return threads.size() == 3;
    }));
    // The third body runs on one of the idle threads: no thread was added.
    EXPECT_EQ(UTask::idleBodyThreads(), idle - 1);
    third.open();
    ASSERT_TRUE(waitFor([&] { return tasks.getRunningCount() == 0; }));
    std::lock_guard hold(lock);
    EXPECT_NE(threads[0], threads[1]);
}

TEST_F(TaskTest, CancelledTaskWhoseBodyStillRunsIsNotReaped)
{
    UTaskManager quick(20);
    Gate gate;
    std::atomic<bool> inBody {false};
    quick.addTask(std::make_unique<UTask>([&](UTask*) {
        inBody = true;
        gate.wait();
        return UTask::Finished;
    }));
    ASSERT_TRUE(waitFor([&] { return inBody.load(); }));
    UTask* task = quick.findTask(1);
    std::atomic<bool> cancelled {false};
    // cancel sets 3 and then waits for the body, which the gate holds.
    std::thread canceller([&] {
        task->cancel();
        cancelled = true;
    });
    ASSERT_TRUE(waitFor([&] { return task->getStatus() == UTask::Cancelled; }));
    // Several idle intervals pass: a final status alone does not free it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(quick.getTaskCount(), 1u);
    EXPECT_FALSE(cancelled);
    gate.open();
    canceller.join();
    EXPECT_EQ(task->getStatus(), UTask::Finished);
    EXPECT_TRUE(waitFor([&] { return quick.getTaskCount() == 0; }));
}

// --- Box requests ---

struct BoxCase {
    const char* request;
    int scriptedAnswer;    // what the platform box answers
    int expected;
};

class TaskBoxWithoutToolkitWindow : public TaskTest, public testing::WithParamInterface<BoxCase> {
};

// A main window exists (so the UI thread can be reached) but no toolkit
// window: the platform box shows, and its answer reaches the body.
TEST_P(TaskBoxWithoutToolkitWindow, PlatformBoxAnswerReachesTheBody)
{
    const BoxCase c = GetParam();
    ScopedWindowHandle window;
    boxes->answers.push_back(c.scriptedAnswer);
    std::atomic<int> answer {0};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        const UString name(c.request);
        answer = name == "askBox" ? task->askBox("Delete it?") : name == "errBox" ? task->errBox("Broken") : task->msgBox("Done");
        return UTask::Finished;
    }));
    EXPECT_TRUE(pumpUntil([&] { return answer != 0; }));
    EXPECT_EQ(answer, c.expected);
    ASSERT_EQ(boxes->messageCount(), 1u);
    EXPECT_EQ(boxes->messages[0].caption, UString("Orvex"));
    EXPECT_EQ(boxes->messages[0].kind, UString(c.request) == "askBox" ? 3 : UString(c.request) == "errBox" ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, TaskBoxWithoutToolkitWindow,
                         testing::Values(BoxCase {"askBox", 4, 4}, BoxCase {"askBox", 8, 8}, BoxCase {"askBox", 2, 2},
                                         BoxCase {"errBox", 1, 1}, BoxCase {"msgBox", 1, 1}));

TEST_F(TaskTest, BoxWithoutAnyMainWindowAnswersItsDefaultAndTheTaskFinishes)
{
    ASSERT_EQ(BaseUI::getMainWndHandle(), 0u);
    std::atomic<int> question {0};
    std::atomic<int> message {0};
    std::atomic<bool> done {false};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        question = task->askBox("Install?");
        message = task->msgBox("Installed");
        done = true;
        return UTask::Finished;
    }));
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(question, 8);
    EXPECT_EQ(message, 1);
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(TaskTest, RequestHandlerAnswersBeforeTheBoxes)
{
    ScopedWindowHandle window;
    std::atomic<int> answer {0};
    auto task = std::make_unique<UTask>([&](UTask* self) {
        answer = self->askBox("Overwrite?");
        return UTask::Finished;
    });
    UString seenText;
    task->setRequestHandler([&](const UString& request, const std::map<UString, UValue>& data) {
        seenText = request + ":" + data.at(UString("text")).toString();
        return 4;
    });
    manager()->addTask(task);
    EXPECT_TRUE(pumpUntil([&] { return answer != 0; }));
    EXPECT_EQ(answer, 4);
    EXPECT_EQ(seenText, UString("askBox:Overwrite?"));
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(TaskTest, UnknownRequestIsAnsweredMinusOne)
{
    class AskingTask : public UTask {
    public:
        using UTask::UTask;
        int ask() { return request(UString("colourBox"), UString("red")); }
    };
    ScopedWindowHandle window;
    std::atomic<int> answer {0};
    manager()->addTask(std::make_unique<AskingTask>([&](UTask* self) {
        answer = static_cast<AskingTask*>(self)->ask();
        return UTask::Finished;
    }));
    EXPECT_TRUE(pumpUntil([&] { return answer != 0; }));
    EXPECT_EQ(answer, -1);
}

class TaskBoxInWindow : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        window = std::make_unique<FakeWnd>();
        ASSERT_EQ(BaseUI::getMainWnd(), window.get());
    }
    void TearDown() override
    {
        window.reset();
        TaskTest::TearDown();
    }
    UInfoBox* box(const char* id)
    {
        return dynamic_cast<UInfoBox*>(window->getRootGroup()->findChild(UString("#") + id, false));
    }

    std::unique_ptr<FakeWnd> window;
};

TEST_F(TaskBoxInWindow, QuestionWaitsForTheUsersAnswer)
{
    std::atomic<int> answer {0};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        answer = task->askBox("Remove the app?");
        return UTask::Finished;
    }));
    ASSERT_TRUE(pumpUntil([&] { return box("U_QUESTION") != nullptr; }));
    EXPECT_EQ(answer, 0);
    box("U_QUESTION")->answer(BaseUI::BoxYes);
    EXPECT_TRUE(waitFor([&] { return answer != 0; }));
    EXPECT_EQ(answer, 4);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
}

TEST_F(TaskBoxInWindow, MessageAndErrorGoOnOnceTheBoxShows)
{
    std::atomic<int> message {0};
    std::atomic<int> error {0};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        message = task->msgBox("Saved");
        error = task->errBox("Disk full");
        return UTask::Finished;
    }));
    EXPECT_TRUE(pumpUntil([&] { return error != 0; }));
    EXPECT_EQ(message, 1);
    EXPECT_EQ(error, 1);
    // The second box replaced the first: one information box, the error.
    ASSERT_NE(box("U_INFO"), nullptr);
    EXPECT_EQ(box("U_INFO")->getText(), UString("Disk full"));
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(TaskBoxInWindow, QuestionBoxReplacedUnansweredAnswersNo)
{
    std::atomic<int> answer {0};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        answer = task->askBox("Update now?");
        return UTask::Finished;
    }));
    ASSERT_TRUE(pumpUntil([&] { return box("U_QUESTION") != nullptr; }));
    // Another question takes its place; the first is gone unanswered.
    BaseUI::getInstance()->showBox("Restart?", 3, nullptr, nullptr);
    EXPECT_TRUE(waitFor([&] { return answer != 0; }));
    EXPECT_EQ(answer, 8);
}

TEST_F(TaskBoxInWindow, CancelAnswersTheOpenQuestionWithNo)
{
    std::atomic<int> answer {0};
    auto task = std::make_unique<UTask>([&](UTask* self) {
        answer = self->askBox("Continue?");
        return UTask::Cancelled;
    });
    UTask* asking = task.get();
    manager()->addTask(task);
    ASSERT_TRUE(pumpUntil([&] { return box("U_QUESTION") != nullptr; }));
    // On the UI thread, which the body's question is waiting for.
    asking->cancel();
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(asking->getStatus(), UTask::Cancelled);
}

TEST_F(TaskBoxInWindow, ShutdownWithAQuestionOpenReturnsAndTheBodyGetsNo)
{
    std::atomic<int> answer {0};
    std::atomic<bool> returned {false};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        answer = task->askBox("Keep going?");
        // Asked again after the manager began stopping: answered at once.
        task->msgBox("Bye");
        returned = true;
        return UTask::Finished;
    }));
    ASSERT_TRUE(pumpUntil([&] { return box("U_QUESTION") != nullptr; }));
    UTaskManager::shutdown();
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(UTaskManager::getInstance(), nullptr);
}

TEST_F(TaskTest, ShutdownWhileARequestIsQueuedForTheUIThreadDoesNotHang)
{
    // Whether the request is still queued, posted to the UI thread or not yet
    // made, the UI thread never runs it before the shutdown.
    ScopedWindowHandle window;
    std::atomic<int> answer {0};
    manager()->addTask(std::make_unique<UTask>([&](UTask* task) {
        answer = task->askBox("Proceed?");
        return UTask::Finished;
    }));
    ASSERT_TRUE(waitFor([&] { return manager()->findTask(1)->getStatus() == UTask::Running; }));
    UTaskManager::shutdown();
    EXPECT_EQ(answer, 8);
    pumpPending();    // the relayed handler, if it runs now, finds the request answered
    EXPECT_EQ(boxes->messageCount(), 0u);
}

// --- Background work and UI callbacks ---

TEST_F(TaskTest, RunInBackgroundCompletesOnTheUIThreadWithTheResult)
{
    struct Case {
        UValue result;
        UTask::TaskStatus status;
    };
    const Case cases[] = {{UValue(true), UTask::Finished}, {UValue(int32_t(0)), UTask::Failed}};
    ScopedWindowHandle window;
    int32_t id = 0;
    for (const Case& c : cases) {
        ++id;
        std::atomic<bool> completed {false};
        UValue seen;
        bool onUIThread = false;
        runInBackground([&] { return c.result; },
                        [&](const UValue& value) {
                            seen = value;
                            onUIThread = BaseUI::isUIThread();
                            completed = true;
                        });
        EXPECT_TRUE(pumpUntil([&] { return completed.load(); }));
        EXPECT_TRUE(onUIThread);
        EXPECT_EQ(seen.toBool(), c.result.toBool());
        UTask* task = manager()->findTask(id);
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(waitFor([&] { return task->getStatus() == c.status; }));
    }
}

TEST_F(TaskTest, WaitingUICallbackFromAWorkerReturnsAfterItRan)
{
    ScopedWindowHandle window;
    std::atomic<int> seen {0};
    std::atomic<bool> ranOnUIThread {false};
    auto callback = makeUICallback<int>(
        [&](int value) {
            seen = value;
            ranOnUIThread = BaseUI::isUIThread();
        },
        false);
    std::atomic<int> afterCall {-1};
    std::thread worker([&] {
        callback(42);
        afterCall = seen.load();
    });
    EXPECT_TRUE(pumpUntil([&] { return afterCall >= 0; }));
    worker.join();
    EXPECT_EQ(afterCall, 42);
    EXPECT_TRUE(ranOnUIThread);
}

TEST_F(TaskTest, AsyncUICallbackReturnsAtOnceAndRunsLaterWithACopy)
{
    ScopedWindowHandle window;
    std::map<UString, UValue> seen;
    auto callback = makeUICallback<const std::map<UString, UValue>&>(
        [&](const std::map<UString, UValue>& record) { seen = record; }, true);
    std::map<UString, UValue> record {{UString("eventID"), UValue(int32_t(7))}};
    std::thread worker([&] { callback(record); });
    worker.join();    // returned without the UI thread running anything
    record.clear();    // the caller's record may go at once
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[UString("eventID")].toInt(), 7);
}

TEST_F(TaskTest, PostedCodeAndTextCallbackOnTheUIThreadRunsAfterItsCallerReturned)
{
    ScopedWindowHandle window;
    std::vector<std::string> seen;
    auto posted = makeUiThreadCallback(
        [&](int code, const UString& text) { seen.push_back(std::to_string(code) + ":" + text.str()); }, true);
    auto sent = makeUiThreadCallback(
        [&](int code, const UString& text) { seen.push_back(std::to_string(code) + ":" + text.str()); }, false);
    {
        UString text("challenge");
        posted(0, text);
        text = UString("changed");    // the callback has its own copy
        EXPECT_TRUE(seen.empty()) << "queued, never run inside the caller";
        sent(34, text);
        EXPECT_EQ(seen, std::vector<std::string> {"34:changed"}) << "waiting: run at once on the UI thread";
    }
    EXPECT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), "0:challenge");
}

TEST_F(TaskTest, WrappedCallbackOnTheUIThreadRunsAtOnceWhenWaiting)
{
    ScopedWindowHandle window;
    bool ran = false;
    wrapForUiThread([&] { ran = true; }, false)();
    EXPECT_TRUE(ran);
    ran = false;
    wrapForUiThread([&] { ran = true; }, true)();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(pumpUntil([&] { return ran; }));
}

} // namespace

namespace {

TEST_F(TaskBoxInWindow, BoxAskedOnTheUIThreadNeverWaitsForItself)
{
    auto added = std::make_unique<UTask>([](UTask*) { return UTask::Finished; });
    UTask* task = added.get();
    manager()->addTask(added);
    ASSERT_TRUE(waitFor([&] { return task->getStatus() == UTask::Finished; }));
    // Asked from the UI thread (as a body run there would): the boxes show,
    // and the question, which only the user can answer, counts as No.
    EXPECT_EQ(task->msgBox("Copied"), 1);
    EXPECT_EQ(task->askBox("Again?"), 8);
    EXPECT_NE(box("U_QUESTION"), nullptr);
    EXPECT_NE(box("U_INFO"), nullptr);
}

} // namespace

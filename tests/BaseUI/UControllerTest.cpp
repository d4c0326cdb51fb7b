/*
 * Exercises UController by its parts: action tables with filters and listeners, the bound model,
 * the finish callback, showing a child, and calls from other threads. Small controllers with
 * chained tables write each handler into a journal, so both the result and the path through the
 * chain can be compared. An action goes to the filters first, then to listeners and tables. In the
 * thread tests the test's own thread is the UI thread, and it serves the workers only while it
 * pumps, so the order of pumping and joining matters.
 */
#include "UController.h"

#include "BaseUI.h"
#include "UITestSupport.h"
#include "UModel.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every handler writes its name into the journal of the controller it runs on.
class BaseTestController : public UController {
    U_DECLARE_ACTIONS()
public:
    // Declared once here and shared by the derived controllers, so one journal shows the order
    // across all levels.
    std::vector<std::string> ran;
    int onOpen()
    {
        ran.push_back("base.Open");
        return 5;
    }
    // Its 6 and its journal line must not turn up for a derived controller, whose own handler ends
    // the chain.
    int onClose()
    {
        ran.push_back("base.Close");
        return 6;
    }
    int onBaseOnly()
    {
        ran.push_back("base.BaseOnly");
        return 3;
    }
};

// These handlers hide those of the base class and are not virtual; the base's version runs only
// when the chain reaches the base's table.
class DerivedTestController : public BaseTestController {
    U_DECLARE_ACTIONS()
public:
    int onOpen()
    {
        ran.push_back("derived.Open");
        return 0;    // lets the base class's Open run as well
    }
    int onClose()
    {
        ran.push_back("derived.Close");
        // Not zero, so the search ends here and the base's handler for the same name does not run.
        return 7;
    }
};

// Two levels down, with an entry that the middle table does not name.
class LeafTestController : public DerivedTestController {
    U_DECLARE_ACTIONS()
public:
    int onOpen()
    {
        ran.push_back("leaf.Open");
        return 0;
    }
};

// The second name is the class whose table is searched next, so it has to be the direct base for
// no level to be skipped.
U_BEGIN_ACTIONS(BaseTestController, UController)
U_ACTION("Open", BaseTestController::onOpen)
U_ACTION("Close", BaseTestController::onClose)
U_ACTION("BaseOnly", BaseTestController::onBaseOnly)
U_END_ACTIONS()

U_BEGIN_ACTIONS(DerivedTestController, BaseTestController)
U_ACTION("Open", DerivedTestController::onOpen)
U_ACTION("Close", DerivedTestController::onClose)
U_END_ACTIONS()

U_BEGIN_ACTIONS(LeafTestController, DerivedTestController)
U_ACTION("Open", LeafTestController::onOpen)
U_END_ACTIONS()

struct ActionCase {
    const char* action;
    int expected;
    std::vector<std::string> ran;
};

TEST(UControllerActions, TablesChainThroughTheirDotDotEntries)
{
    // For "Open" the derived handler returns 0, the walk goes on to the base, and its 5 is the
    // result. For ".." the answer is 1 although no handler runs, and a name that no table holds
    // gives 0.
    const ActionCase cases[] = {
        {"Open", 5, {"derived.Open", "base.Open"}},
        {"Close", 7, {"derived.Close"}},
        {"BaseOnly", 3, {"base.BaseOnly"}},
        {"..", 1, {}},
        {"open", 0, {}},    // names compare byte for byte
        {"Unknown", 0, {}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.action);
        // A new controller for each case, so the journal starts empty.
        DerivedTestController controller;
        std::vector<std::string> told;
        controller.addActionListener([&](const UString& name) {
            told.push_back(name.str());
            return false;
        });
        EXPECT_EQ(controller.execAction(c.action), c.expected);
        EXPECT_EQ(controller.ran, c.ran);
        // Listeners hear every action, handled or not.
        EXPECT_EQ(told, std::vector<std::string> {c.action});
    }
}

TEST(UControllerActions, ChainWalksTwoLevelsDown)
{
    LeafTestController controller;
    EXPECT_EQ(controller.execAction("Open"), 5);
    EXPECT_EQ(controller.ran, (std::vector<std::string> {"leaf.Open", "derived.Open", "base.Open"}));
    controller.ran.clear();
    // The leaf's table has no "Close", so the derived one is found a level up; its 7 ends the walk
    // before the base.
    EXPECT_EQ(controller.execAction("Close"), 7);
    EXPECT_EQ(controller.ran, std::vector<std::string> {"derived.Close"});
}

TEST(UControllerActions, PlainControllerAnswersZeroForEverything)
{
    UController controller;
    EXPECT_EQ(controller.execAction("Open"), 0);
    // Here ".." gives 0, not the 1 of the derived controllers, as a plain controller has no table
    // of its own with that entry.
    EXPECT_EQ(controller.execAction(".."), 0);
}

TEST(UControllerActions, FilterTakesTheActionOverBeforeTableAndListeners)
{
    DerivedTestController controller;
    std::vector<std::string> calls;
    controller.addActionFilter([&](const UString& name) {
        calls.push_back("filter1:" + name.str());
        return true;
    });
    // Consulted although the first filter already took the action.
    controller.addActionFilter([&](const UString& name) {
        calls.push_back("filter2:" + name.str());
        return false;
    });
    controller.addActionListener([&](const UString& name) {
        calls.push_back("listener:" + name.str());
        return false;
    });
    // The 0 is the same answer an unknown action gets, so a caller can't tell from the result that
    // a filter took it.
    EXPECT_EQ(controller.execAction("Open"), 0);
    EXPECT_TRUE(controller.ran.empty());
    EXPECT_EQ(calls, (std::vector<std::string> {"filter1:Open", "filter2:Open"}));
}

TEST(UControllerActions, ARemovedFilterIsNotAskedAgainNotEvenLaterInTheRunThatRemovedIt)
{
    DerivedTestController controller;
    std::vector<std::string> calls;
    // Declared ahead of the first filter, whose lambda holds it by reference: its number is known
    // only once the second filter is added.
    int second = 0;
    const int first = controller.addActionFilter([&](const UString& name) {
        calls.push_back("first:" + name.str());
        // The module of the second filter goes while the first is asked.
        controller.removeActionFilter(second);
        return false;
    });
    second = controller.addActionFilter([&](const UString& name) {
        calls.push_back("second:" + name.str());
        return true;
    });
    // The second filter would have returned true and made this 0. The 7 shows that it was skipped
    // although it was registered when the run began.
    EXPECT_EQ(controller.execAction("Close"), 7);
    EXPECT_EQ(calls, std::vector<std::string> {"first:Close"});

    calls.clear();
    // Removing the same number twice, or a number never given out, has no effect.
    controller.removeActionFilter(first);
    controller.removeActionFilter(first);
    controller.removeActionFilter(12345);
    EXPECT_EQ(controller.execAction("Close"), 7);
    EXPECT_TRUE(calls.empty());
}

// Records the events its "view" receives and the model notices it hears.
class RecordingController : public UController {
public:
    std::vector<std::string> notices;
    std::vector<std::thread::id> noticeThreads;
    // Raised after both vectors have their entry, so a test that waits for a count finds that many
    // entries.
    std::atomic<int> noticeCount {0};
    void onModelChanged(UModel* model, const UString& key) override
    {
        (void)model;
        notices.push_back(key.str());
        noticeThreads.push_back(std::this_thread::get_id());
        ++noticeCount;
    }
};

TEST(UControllerModel, BindingTheBoundModelAgainSendsNothing)
{
    UModel shared;    // outlives the controller that shares it
    std::vector<std::string> events;
    RecordingController controller;
    controller.setEventHandler([&](UController*, const UString& name, const UValue&) {
        events.push_back(name.str());
        return 0;
    });
    controller.bindModel(&shared, false);
    // The second call neither sends the event again nor adds a second listener, which would make
    // "Name" arrive twice below.
    controller.bindModel(&shared, false);
    EXPECT_EQ(events, std::vector<std::string> {"MODEL_BINDED"});
    shared.setAttribute("Name", UValue("x"));
    EXPECT_EQ(controller.notices, std::vector<std::string> {"Name"});
}

TEST(UControllerModel, RebindingAnnouncesAndDeletesTheOwnedModelButLeavesASharedOne)
{
    UModel shared;
    UModel other;
    RecordingController controller;
    auto* owned = new UModel;
    std::vector<std::string> heardByOwned;
    owned->addListener(2, [&](UModel*, const UString& key) {
        heardByOwned.push_back(key.str());
        return true;
    });
    // With true the controller takes the model over; the test must not use or delete it after the
    // next bind.
    controller.bindModel(owned, true);
    controller.bindModel(&shared, false);
    EXPECT_EQ(heardByOwned, std::vector<std::string> {"MODEL-DESTROY"});
    EXPECT_EQ(controller.getModel(false), &shared);

    // A shared model let go of no longer reaches the controller.
    controller.bindModel(&other, false);
    // Drops what the binds themselves may have reported, so only the change that follows can fill
    // the list.
    controller.notices.clear();
    shared.setAttribute("Name", UValue("x"));
    EXPECT_TRUE(controller.notices.empty());
}

TEST(UControllerModel, DeletingTheControllerAnnouncesItsOwnedModel)
{
    // Outside the block, because the listener writes to it while the controller is being
    // destroyed.
    std::vector<std::string> heard;
    {
        UController controller;
        // The true asks for a model to be made when there is none, and the controller then owns
        // it; false only looks.
        UModel* model = controller.getModel(true);
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(controller.ownsModel());
        model->addListener(3, [&](UModel*, const UString& key) {
            heard.push_back(key.str());
            return true;
        });
    }
    EXPECT_EQ(heard, std::vector<std::string> {"MODEL-DESTROY"});
}

TEST(UControllerModel, SharedModelThatGoesIsForgotten)
{
    RecordingController controller;
    auto* shared = new UModel;
    controller.bindModel(shared, false);
    // The controller hears the announcement like any other notice and also lets go of its pointer,
    // so it can't reach a model that is going away.
    shared->notifyDestroy();
    EXPECT_EQ(controller.getModel(false), nullptr);
    EXPECT_EQ(controller.notices, std::vector<std::string> {"MODEL-DESTROY"});
}

TEST(UControllerModel, ModelCommandStoresOnlyChangedTexts)
{
    UController controller;
    // No model is bound yet; the first command makes one.
    controller.onModelCommand("Count", UValue(3));
    UModel* model = controller.getModel(false);
    ASSERT_NE(model, nullptr);
    // Saved before the first change: the model was empty then.
    ASSERT_NE(controller.getSavedValues(), nullptr);
    EXPECT_TRUE(controller.getSavedValues()->empty());
    EXPECT_EQ(model->getAttribute("Count").toInt(), 3);
    // Tracking is off: the change is stored, the data is not marked.
    EXPECT_FALSE(controller.isDataModified());

    // Setting the state turns tracking on, and clearing the model's mark lets the next checks see
    // new changes only.
    controller.setEditState(UController::Unchanged);
    model->setModified(false);
    // Values are compared by their text: "3" equals the stored number 3, so nothing is written and
    // the value keeps its Int kind.
    controller.onModelCommand("Count", UValue("3"));    // same text
    EXPECT_FALSE(model->isModified());
    EXPECT_FALSE(controller.isDataModified());
    EXPECT_EQ(model->getAttribute("Count").kind(), UValue::Int);

    // The text differs now, so the value is stored as given and the data counts as modified.
    controller.onModelCommand("Count", UValue("4"));
    EXPECT_TRUE(controller.isDataModified());
    EXPECT_EQ(model->getAttribute("Count").toString(), UString("4"));
}

TEST(UControllerLifecycle, FinishCallbackGetsTheResultOfGoBack)
{
    int code = 0;
    UString data;
    // The callback is called when the controller is destroyed, so the block sets the moment;
    // results are kept outside it.
    std::vector<std::string> events;
    {
        UController controller;
        controller.setFinishCallback([&](int resultCode, const UValue& resultData) {
            code = resultCode;
            data = resultData.toString();
        });
        controller.setEventHandler([&](UController*, const UString& name, const UValue& value) {
            events.push_back(name.str() + (value.kind() == UValue::Null ? ":null" : ":set"));
            return 1;
        });
        // Only stores code and data for later, as the 0 below shows. The event it sends carries a
        // null value, not the data.
        controller.goBack(1, UValue("chosen"));
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(data, UString("chosen"));
    EXPECT_EQ(events, std::vector<std::string> {"goBack:null"});
}

TEST(UControllerLifecycle, FinishCallbackGetsDefaultsWithoutGoBack)
{
    int code = 0;
    bool dataNull = false;
    {
        UController controller;
        controller.setFinishCallback([&](int resultCode, const UValue& resultData) {
            code = resultCode;
            dataNull = resultData.kind() == UValue::Null;
        });
    }
    // Without goBack the code is 2 and the data Null; code starts at 0, so the 2 must have come
    // from the callback.
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(dataNull);
}

TEST(UControllerLifecycle, LiveWhileItExists)
{
    // Kept only to ask about; it is not read through after the controller has gone.
    const void* address = nullptr;
    {
        UController controller;
        address = &controller;
        EXPECT_TRUE(BaseUI::isObjectAlive(address, BaseUI::KindController));
    }
    EXPECT_FALSE(BaseUI::isObjectAlive(address, BaseUI::KindController));
}

TEST(UControllerShow, WithoutShowHandlerTheCallerKeepsTheChild)
{
    UController parent;
    uptr<UController> child = std::make_unique<UController>();
    // The child is passed as a reference to its owning pointer, so a refusal leaves it with the
    // caller, with no parent set.
    EXPECT_EQ(parent.showController(child, "AppInfo", 1), 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST(UControllerShow, ShowHandlerGetsTheChildWithItsParentSet)
{
    UController parent;
    // Declared after the parent, so it is destroyed first and the child never outlives the parent
    // it points to.
    uptr<UController> taken;
    std::string seen;
    parent.setShowHandler([&](uptr<UController>& child, const UString& name, int mode) {
        seen = name.str() + ":" + std::to_string(mode);
        EXPECT_EQ(child->getParent(), &parent);
        // Moving out of the reference is what takes the child over; the caller's pointer is null
        // afterwards. The value returned is handed on by showController.
        taken = std::move(child);
        return 1;
    });
    uptr<UController> child = std::make_unique<UController>();
    EXPECT_EQ(parent.showController(child, "AppInfo", 2), 1);
    EXPECT_EQ(child, nullptr);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(seen, "AppInfo:2");
}

// Threads.

TEST(UControllerThreads, EventHandlerMayWaitForTheUIThreadWhileItInstallsAHandler)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ui_test::ScopedWindowHandle window;
    UController controller;
    std::atomic<bool> handlerBlocked {false};
    std::atomic<int> answer {0};
    // Runs on the worker, inside sendEvent, and waits there until the UI thread has run the posted
    // work.
    controller.setEventHandler([&](UController*, const UString&, const UValue&) {
        handlerBlocked = true;
        int result = 0;
        BaseUI::post([&] { result = 42; }, true);
        return result;
    });
    std::thread worker([&] { answer = controller.sendEvent("progress", UValue(1)); });
    // Returns only once the handler is running. This thread does not pump here, so the worker
    // can't get past its request yet.
    while (!handlerBlocked)
        std::this_thread::yield();
    // The UI thread takes the controller's lock before it serves the worker:
    // a handler called under that lock would deadlock here.
    controller.setEventHandler(nullptr);
    // Pumping serves the request. The handler was taken out while still running, yet it finishes
    // and its 42 comes back.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(controller.sendEvent("progress", UValue(2)), 0);
}

TEST(UControllerThreads, NoticesFromAWorkerArriveOnTheUIThread)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ui_test::ScopedWindowHandle window;
    UModel shared;
    RecordingController controller;
    controller.bindModel(&shared, false);
    std::thread worker([&] {
        shared.setAttribute("A", UValue(1));
        shared.setAttribute("B", UValue(2));
    });
    // Can be joined before any pumping, because a changed attribute does not wait for the UI
    // thread; the notices stay queued in their order.
    worker.join();
    EXPECT_TRUE(ui_test::pumpUntil([&] { return controller.noticeCount.load() == 2; }));
    EXPECT_EQ(controller.notices, (std::vector<std::string> {"A", "B"}));
    for (const std::thread::id& id : controller.noticeThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(UControllerThreads, SharedModelDestroyedByAWorkerIsForgottenBeforeItGoes)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ui_test::ScopedWindowHandle window;
    RecordingController controller;
    auto* shared = new UModel;
    controller.bindModel(shared, false);
    std::atomic<bool> done {false};
    std::thread worker([&] {
        shared->notifyDestroy();
        done = true;
    });
    // The worker waits for the UI thread to hear the announcement.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(controller.getModel(false), nullptr);
    EXPECT_EQ(controller.notices, std::vector<std::string> {"MODEL-DESTROY"});
}

// A worker keeps changing a shared model while the UI thread deletes the
// controller that listens to it: nothing reaches the controller afterwards.
TEST(UControllerThreads, ControllerDeletedWhileAWorkerChangesItsModelHearsNothingMore)
{
    ASSERT_NE(BaseUI::getInstance(), nullptr);
    ui_test::ScopedWindowHandle window;
    UModel shared;
    std::atomic<bool> stop {false};
    std::atomic<int> afterDeath {0};
    std::atomic<bool> dead {false};

    // Counts the notices that arrive once the test has declared the controller dead. Both flags
    // live in the test, so the count can be read after the controller has gone.
    struct Watched : RecordingController {
        std::atomic<bool>* dead;
        std::atomic<int>* afterDeath;
        void onModelChanged(UModel* model, const UString& key) override
        {
            if (dead->load())
                ++*afterDeath;
            RecordingController::onModelChanged(model, key);
        }
    };
    auto controller = std::make_unique<Watched>();
    controller->dead = &dead;
    controller->afterDeath = &afterDeath;
    controller->bindModel(&shared, false);

    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i)
            shared.setAttribute("Counter", UValue(i));
    });
    // Waits for more than ten notices, so that the deletion falls into a steady flow of them.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return controller->noticeCount.load() > 10; }));
    // Set before the deletion, so that a notice delivered while the controller is being destroyed
    // counts as well.
    dead = true;
    controller.reset();
    // Delivers what was queued around the deletion while the worker is still changing the model;
    // the pump after the join takes the last ones.
    ui_test::pumpPending();
    stop = true;
    worker.join();
    ui_test::pumpPending();
    EXPECT_EQ(afterDeath.load(), 0);
}

} // namespace

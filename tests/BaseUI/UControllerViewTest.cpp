/*
 * Exercises the link between a view, its controller and its model: controls fill from model
 * attributes of the same ID, user changes are written back, and buttons run the controller's
 * actions. FormView and FormController record what reaches them, so a test compares lists of
 * events, notices and actions. Wiring, focus changes and page pops are posted, so a test must turn
 * the message loop with pumpUntil or pumpPending before it looks for their effect. One base
 * fixture supplies a plain root group; a second adds a fake window for the unsaved-changes bar,
 * clicks and focus, and a third adds a stack of pages for navigation.
 */
#include "UControllerView.h"

#include "BaseUI.h"
#include "UClass.h"
#include "UController.h"
#include "UITestSupport.h"
#include "UInfoBox.h"
#include "UMenu.h"
#include "UModel.h"
#include "UNavigationView.h"
#include "UText.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The view of the child controller "Probe", created by name.
class ProbeView : public UControllerView {
    U_DECLARE_CLASS(ProbeView)
};
// Registers the class so that it can be made by name. The navigation tests ask for "Probe" and get
// a ProbeView, so the lookup appends "View"; renaming this class would break them.
U_IMPLEMENT_CLASS(ProbeView, UControllerView)

namespace {

// A new control of the class made by its name, as a window description makes it,
// with the ID; null when the class is unknown.
UShape* createControl(const char* className, const UString& id = UString())
{
    // The smart pointer holds the new object until the cast has succeeded. If the class exists but
    // is not a UShape, the object is destroyed on the early return instead of leaking.
    uptr<UObject> object = UClass::createObject(className);
    auto* shape = dynamic_cast<UShape*>(object.get());
    if (!shape)
        return nullptr;
    (void)object.release();
    // An empty ID is not set at all, so the control keeps whatever ID it was made with.
    if (!id.isEmpty())
        shape->setID(id);
    // Ownership passes to the caller, which has to add the shape to a group or hold it in a smart
    // pointer.
    return shape;
}

// A form: a name edit, a plan radio group, a check box inside a nested plain
// view, a button, and a nested controller view with a controller of its own,
// whose edit of the same ID fills from and writes into its own model.
class FormView : public UControllerView {
public:
    // Builds the control tree. The IDs given here must match the attribute names openForm puts
    // into the model and, for the button, an entry in FormController's action table.
    void onCreated() override
    {
        UControllerView::onCreated();
        name = createControl("UEdit", "Name");
        plan = createControl("URadio", "Plan");
        addChild(name);
        addChild(plan);
        // The check box sits one level down in a view without a controller, so filling it proves
        // that the search for controls goes through plain groups.
        auto* box = new UView;
        notify = createControl("UCheckBox", "Notify");
        box->addChild(notify);
        addChild(box);
        save = createControl("UButton", "SaveForm");
        addChild(save);
        // The nested view owns a separate controller and model. Its edit is also called "Name", so
        // any mix-up of the two models shows as "Ann" where "Inner" is expected, or the other way
        // round.
        nested = new UControllerView;
        auto* nestedController = new UController;
        nestedModel = nestedController->getModel(true);
        nestedModel->setAttribute("Name", UValue("Inner"));
        nested->setController(nestedController, true);
        nestedName = createControl("UEdit", "Name");
        nested->addChild(nestedName);
        addChild(nested);
    }
    // Records each event before handling it. "ping" answers 40 plus its value, so even a value of
    // 0 gives 40, which a test can tell from the 0 that sendEvent returns when no view is
    // attached.
    int onEvent(const UString& event, const UValue& value) override
    {
        events.push_back(event.str());
        if (event == "ping")
            return 40 + value.toInt();
        // Everything else has to reach the base class, which does the real work for events such as
        // "DATA_RESET"; without this call the controls would not be refilled.
        return UControllerView::onEvent(event, value);
    }
    // Notes the key and the thread that delivered it, and nothing more. The model itself is
    // ignored, so the tests tell models apart by using different keys.
    void onModelChanged(UModel* model, const UString& key) override
    {
        (void)model;
        notices.push_back(key.str());
        noticeThreads.push_back(std::this_thread::get_id());
    }

    // These pointers are null until onCreated has run. They only refer to controls in the tree,
    // and FormView never deletes them itself.
    UShape* name = nullptr;
    UShape* plan = nullptr;
    UShape* notify = nullptr;
    UShape* save = nullptr;
    UControllerView* nested = nullptr;
    UShape* nestedName = nullptr;
    UModel* nestedModel = nullptr;
    std::vector<std::string> events;
    std::vector<std::string> notices;
    // Runs parallel to notices: entry i is the thread on which notice i arrived.
    std::vector<std::thread::id> noticeThreads;
};

// A controller that logs the actions run on it and gives answers the test has chosen beforehand.
// Through saveAnswer a test can have a save refused, and through menuItems it decides what a
// context menu offers.
class FormController : public UController {
    U_DECLARE_ACTIONS()
public:
    int onSaveForm()
    {
        actions.push_back("SaveForm");
        return 1;
    }
    int onRename()
    {
        actions.push_back("Rename");
        return 1;
    }
    // Counts the call even when the answer is false, so a refused save can be told from one that
    // was never asked for.
    bool save() override
    {
        ++saves;
        return saveAnswer;
    }
    // Remembers the item the menu was requested for and hands out a copy of the prepared list.
    // With no items prepared it returns false, and then no menu is opened.
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override
    {
        menuAskedFor = item;
        items = menuItems;
        return !menuItems.empty();
    }
    std::vector<std::string> actions;
    std::vector<UMenuItem> menuItems;
    UShape* menuAskedFor = nullptr;
    int saves = 0;
    bool saveAnswer = true;
};

// Ties action names to methods. A button is matched by its ID, so "SaveForm" here must be spelled
// exactly like the ID FormView gives its button.
U_BEGIN_ACTIONS(FormController, UController)
U_ACTION("SaveForm", FormController::onSaveForm)
U_ACTION("Rename", FormController::onRename)
U_END_ACTIONS()

class UControllerViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root.setBounds(URect(0, 0, 400, 300));
    }
    // A form bound to a controller over a model with a name, a plan and the
    // notify flag, added to the host (the root by default); its controls are
    // wired and filled.
    FormView* openForm(FormController* controller, UGroup* host = nullptr)
    {
        // The model is created and filled before the form is attached, so the values are already
        // there when the posted wiring comes to read them.
        UModel* model = controller->getModel(true);
        model->setAttribute("Name", UValue("Ann"));
        model->setAttribute("Plan", UValue("pro"));
        model->setAttribute("Notify", UValue(1));
        auto* form = new FormView;
        // The form takes ownership of the controller. The pointer the test holds is therefore
        // valid only as long as the form lives.
        form->setController(controller, true);
        (host ? host : &root)->addChild(form);
        // Wiring and filling come one loop turn later.
        EXPECT_TRUE(ui_test::pumpUntil(
            [&] { return form->name->getValue() == "Ann" && form->nestedName->getValue() == "Inner"; }));
        return form;
    }
    // The user types into an edit and leaves it.
    static void type(UShape* edit, const char* text)
    {
        // Setting the value alone is not enough: the write into the model hangs on the "endEdit"
        // event, which a real edit sends when the user leaves it.
        edit->setValue(text);
        edit->fireEvent("endEdit", nullptr);
    }
    // Does the same for controls that are clicked rather than typed into, such as the radio group
    // and the check box; those report a choice with "itemclick".
    static void pick(UShape* control, const char* value)
    {
        control->setValue(value);
        control->fireEvent("itemclick", nullptr);
    }

    ui_test::ScopedWindowHandle window;    // posts need a main window
    // Declared after the window handle, so it is destroyed first and its views go while the handle
    // still exists.
    UGroup root;
};

TEST_F(UControllerViewTest, ControlsAreFilledFromTheModelByTheirIDs)
{
    auto* controller = new FormController;
    FormView* form = openForm(controller);
    EXPECT_EQ(form->plan->getValue(), UString("pro"));
    EXPECT_EQ(form->notify->getValue(), UString("1"));    // inside a nested plain view
    // A nested controller view fills its own controls from its own model.
    EXPECT_EQ(form->nestedName->getValue(), UString("Inner"));
}

TEST_F(UControllerViewTest, ChangedControlsWriteIntoTheModel)
{
    auto* controller = new FormController;
    FormView* form = openForm(controller);
    // Switches change tracking on after the model was filled, so the starting values do not count
    // as a change. This controller was given no window by the test, which looks only at the
    // modified flag.
    controller->setEditState(UController::Unchanged);
    UModel* model = controller->getModel(false);

    type(form->name, "Ann");    // the same text changes nothing
    EXPECT_FALSE(controller->isDataModified());

    type(form->name, "Bob");
    pick(form->plan, "free");
    pick(form->notify, "0");
    // The edit, the radio group and the nested check box are checked separately because each is a
    // different kind of control.
    EXPECT_EQ(model->getAttribute("Name").toString(), UString("Bob"));
    EXPECT_EQ(model->getAttribute("Plan").toString(), UString("free"));
    EXPECT_EQ(model->getAttribute("Notify").toString(), UString("0"));
    EXPECT_TRUE(controller->isDataModified());

    // The nested controller view's edit writes into its own model only.
    type(form->nestedName, "Zed");
    // Both edits have the ID "Name", so the outer model must still say "Bob" after "Zed" was typed
    // into the nested one.
    EXPECT_EQ(model->getAttribute("Name").toString(), UString("Bob"));
    EXPECT_EQ(form->nestedModel->getAttribute("Name").toString(), UString("Zed"));
}

TEST_F(UControllerViewTest, EditThatAsksNotToNotifyKeepsItsTextToItself)
{
    auto* controller = new FormController;
    FormView* form = openForm(controller);
    // The attribute is set on the edit after wiring, so it has to be looked at when the edit ends
    // and not just when the handlers are attached.
    form->name->setAttribute("NoEndNotify", UValue(true));
    type(form->name, "Bob");
    EXPECT_EQ(controller->getModel(false)->getAttribute("Name").toString(), UString("Ann"));
}

TEST_F(UControllerViewTest, DataResetRefillsEveryBoundControl)
{
    auto* controller = new FormController;
    FormView* form = openForm(controller);
    type(form->name, "Bob");
    pick(form->notify, "0");
    type(form->nestedName, "Zed");
    UModel* model = controller->getModel(false);
    // Writing straight into the model leaves the controls with their old text; the "DATA_RESET"
    // below is what makes them read it again.
    model->setAttribute("Name", UValue("Cy"));
    model->setAttribute("Notify", UValue("true"));
    EXPECT_EQ(controller->sendEvent("DATA_RESET", UValue::null()), 1);
    EXPECT_EQ(form->name->getValue(), UString("Cy"));
    // The model holds the text "true" while the check box reports "1", so filling turns a boolean
    // text into the control's own value.
    EXPECT_EQ(form->notify->getValue(), UString("1"));
    // The nested edit answers to its own model, which has held "Zed" since it was typed. Had the
    // outer model filled it, it would show "Cy".
    EXPECT_EQ(form->nestedName->getValue(), UString("Zed"));
}

TEST_F(UControllerViewTest, ButtonsRunTheActionOfTheirIDUnlessTheyHaveTheirOwnHandler)
{
    // Does not use openForm, because the extra button has to be in the form before the form is
    // added to the root and its wiring is posted.
    auto* controller = new FormController;
    controller->getModel(true)->setAttribute("Name", UValue("x"));
    auto* form = new FormView;
    form->setController(controller, true);
    // A button added before wiring with a handler of its own keeps it.
    UShape* own = createControl("UButton", "Rename");
    int ownClicks = 0;
    // The handler captures a local by reference, so the button must not be clicked once this test
    // has returned.
    own->addEventHandler("click", [&](UShape*, void*) {
        ++ownClicks;
        return 1;
    });
    form->addChild(own);
    root.addChild(form);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return form->name->getValue() == "x"; }));
    form->save->fireEvent("click", nullptr);
    own->fireEvent("click", nullptr);
    // "Rename" is a known action of this controller, so its absence from the list shows that
    // wiring left the button's own handler alone.
    EXPECT_EQ(controller->actions, std::vector<std::string> {"SaveForm"});
    EXPECT_EQ(ownClicks, 1);
}

TEST_F(UControllerViewTest, ControllerFoundThroughTheParentView)
{
    auto* controller = new FormController;
    auto* parent = new UControllerView;
    parent->setController(controller, true);
    auto* plain = new UView;
    auto* child = new UControllerView;
    plain->addChild(child);
    parent->addChild(plain);
    root.addChild(parent);
    // With true the search climbs through the plain view to the parent's controller; with false
    // only the view's own controller counts, and the child has none.
    EXPECT_EQ(child->getController(true), controller);
    EXPECT_EQ(child->getController(false), nullptr);
    auto* lonely = new UControllerView;
    root.addChild(lonely);
    EXPECT_EQ(lonely->getController(true), nullptr);
    // With neither a controller of its own nor one above it, a view answers null to wiring and
    // loading and does not fail.
    EXPECT_EQ(lonely->wireChildren(nullptr), nullptr);
    EXPECT_EQ(lonely->loadFromModel(nullptr), nullptr);
}

// h = h * 33 + each byte as a signed value, 32 bits.
std::string titleHash(const std::string& title)
{
    // Unsigned arithmetic makes the overflow wrap modulo 2 to the 32nd, as the expected hash
    // needs. For "Help" the steps are 72, 72 * 33 + 101 = 2477, 2477 * 33 + 108 = 81849 and 81849
    // * 33 + 112 = 2701129, which prints as 293749.
    uint32_t h = 0;
    for (const char c : title)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    // A 32-bit value needs at most 8 hex digits and the closing zero, so 16 bytes are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%x", h);
    return text;
}

TEST_F(UControllerViewTest, IdentityComesFromTheIDOrElseTheTitle)
{
    struct Case {
        const char* id;
        const char* title;
        std::string expected;
    };
    // The rows cover neither ID nor title, a title only, a title with bytes above 127, and both. A
    // byte 0xE8, for instance, is added as -24, so hashing unsigned bytes would give a different
    // ID. An explicit ID wins over the title.
    const Case cases[] = {
        {"", "", ""},
        {"", "Settings", "T_" + titleHash("Settings")},
        {"", "设置", "T_" + titleHash("设置")},    // bytes above 127 count as negative
        {"apps", "Settings", "apps"},
    };
    for (const Case& c : cases) {
        UControllerView view;
        view.setID(c.id);
        view.setTitle(c.title);
        EXPECT_EQ(view.getID().str(), c.expected) << c.title;
    }
    UControllerView a;
    UControllerView b;
    a.setTitle("Help");
    b.setTitle("Help");
    // The hash depends on the title alone, so two views with the same title share an ID. Views
    // that must be told apart need an ID of their own.
    EXPECT_EQ(a.getID(), b.getID());
}

TEST_F(UControllerViewTest, EventFromAWorkerAnswersWhatTheViewAnsweredOnTheUIThread)
{
    auto* controller = new FormController;
    FormView* form = openForm(controller);
    // Starts at 0 and the expected answer is 40 + 2 = 42, so any non-zero value means that the
    // worker has its reply.
    std::atomic<int> answer {0};
    std::thread worker([&] { answer = controller->sendEvent("ping", UValue(2)); });
    // The loop has to turn before the join: the worker's call returns what the view answered, and
    // joining first would stop this thread from handling the event the worker waits for.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(form->events.back(), "ping");
}

TEST_F(UControllerViewTest, ModelNoticesReachTheViewOnTheUIThread)
{
    UModel shared;
    auto* controller = new FormController;
    auto* form = new FormView;
    // The model is on the stack and is bound without ownership, so neither the controller nor the
    // form may delete it.
    controller->bindModel(&shared, false);
    form->setController(controller, true);
    std::thread worker([&] { shared.setAttribute("Name", UValue("Dee")); });
    // Here the worker can be joined before the loop turns, since setting an attribute does not
    // wait for the view to hear of it.
    worker.join();
    EXPECT_TRUE(ui_test::pumpUntil([&] { return !form->notices.empty(); }));
    EXPECT_EQ(form->notices, std::vector<std::string> {"Name"});
    EXPECT_EQ(form->noticeThreads.front(), std::this_thread::get_id());
    delete form;    // takes its listener out of the shared model
    // Changes the model once more after the form has gone. A listener left behind would now be
    // called on a deleted view when the pending posts run.
    shared.setAttribute("Name", UValue("Eve"));
    ui_test::pumpPending();
}

TEST_F(UControllerViewTest, ModelDestroyedByAWorkerIsHeardBeforeItGoes)
{
    auto* shared = new UModel;
    auto* controller = new FormController;
    auto* form = new FormView;
    controller->bindModel(shared, false);
    form->setController(controller, true);
    std::atomic<bool> done {false};
    std::thread worker([&] {
        shared->notifyDestroy();
        done = true;
    });
    // The worker sets done only after notifyDestroy has returned. The notice must already be
    // recorded at that point, so the worker is held until the view has heard it; the loop must
    // therefore turn before the join.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(form->notices, std::vector<std::string> {"MODEL-DESTROY"});
    EXPECT_EQ(controller->getModel(false), nullptr);
    delete form;
}

TEST_F(UControllerViewTest, RebindingTheModelMovesTheViewsListener)
{
    UModel first;
    UModel second;
    auto* controller = new FormController;
    auto* form = new FormView;
    controller->bindModel(&first, false);
    form->setController(controller, true);
    controller->bindModel(&second, false);
    // Only one event is expected: the first model was bound before the form was attached, so the
    // form hears of the second binding alone.
    EXPECT_EQ(form->events, std::vector<std::string> {"MODEL_BINDED"});
    first.setAttribute("A", UValue(1));
    second.setAttribute("B", UValue(1));
    EXPECT_TRUE(ui_test::pumpUntil([&] { return !form->notices.empty(); }));
    // Runs whatever is still queued after "B" has arrived, so that a late notice about "A" from
    // the first model would show up in the list.
    ui_test::pumpPending();
    EXPECT_EQ(form->notices, std::vector<std::string> {"B"});
    delete form;
}

TEST_F(UControllerViewTest, DeletingTheViewDeletesTheControllerItOwns)
{
    int finished = 0;
    auto* controller = new FormController;
    controller->setFinishCallback([&](int, const UValue&) { ++finished; });
    auto* form = new FormView;
    form->setController(controller, true);
    // Kept only as a key for the lookup after the delete; it must not be dereferenced.
    const void* address = controller;
    delete form;
    // Deleting an owned controller also ends it: the finish callback runs once although nobody
    // called goBack.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(BaseUI::isObjectAlive(address, BaseUI::KindController));
}

TEST_F(UControllerViewTest, RebindingLeavesASharedControllerWithoutTheView)
{
    UModel shared;
    FormController first;
    first.bindModel(&shared, false);
    auto* form = new FormView;
    form->setController(&first, false);
    form->setController(new FormController, true);
    // The answer 0 means no view is attached. A form still linked to the first controller would
    // have answered 40.
    EXPECT_EQ(first.sendEvent("ping", UValue(0)), 0);
    shared.setAttribute("Name", UValue("x"));
    ui_test::pumpPending();
    EXPECT_TRUE(form->notices.empty());
    EXPECT_EQ(form->getController(false)->sendEvent("ping", UValue(1)), 41);
    delete form;
}

TEST_F(UControllerViewTest, ViewHearsTheEndOfAModelItsControllerTakesAlong)
{
    auto* controller = new FormController;
    controller->getModel(true)->setAttribute("Name", UValue("Ann"));
    auto* form = new FormView;
    form->setController(controller, false);
    delete controller;
    // Checked without turning the loop, so on the UI thread the notice has to arrive during the
    // delete itself.
    EXPECT_EQ(form->notices, std::vector<std::string> {"MODEL-DESTROY"});
    // The view does not reach for the controller that went before it.
    delete form;
}

TEST_F(UControllerViewTest, SharedControllerOutlivesTheViewAndForgetsIt)
{
    FormController controller;
    auto* form = new FormView;
    form->setController(&controller, false);
    EXPECT_EQ(controller.sendEvent("ping", UValue(0)), 40);
    delete form;
    // Drops from 40 to 0: deleting the view clears the link the shared controller holds to it, and
    // later events find no view.
    EXPECT_EQ(controller.sendEvent("ping", UValue(0)), 0);
}

// In a window.

class ControllerViewInAWindow : public UControllerViewTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as it prepares the theme. The window's root group
        // then gets a size, without which a click could hit nothing.
        UControllerViewTest::SetUp();
        wnd.getRootGroup()->setBounds(URect(0, 0, 400, 300));
    }
    void click(int x, int y)
    {
        // Sends the two messages Windows sends for a click. The button flag is set on the press
        // and already cleared on the release.
        wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y));
        wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y));
    }
    // The unsaved-changes bar at the bottom of the window, or null.
    UInfoBox* bar() { return dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild("UInfoBox", false)); }
    // Presses the bar's button of that position, as the user does.
    void press(UInfoBox* box, int index)
    {
        for (int32_t i = 0; i < box->getChildCount(); ++i) {
            UShape* child = box->getChild(i);
            // Children without an "index" attribute are skipped explicitly, so they can't be
            // mistaken for button 0.
            if (child->getAttribute("index").kind() != UValue::Null && child->getAttribute("index").toInt() == index) {
                child->fireEvent("click", nullptr);
                // Leaves the loop at once, because the click can take the bar out of the window
                // and the box must not be used after that.
                return;
            }
        }
        ADD_FAILURE() << "no button " << index;
    }
    // A form in the window whose controller tracks changes.
    FormView* openTrackedForm(FormController* controller)
    {
        // Window and tracking are set before the form opens. The values openForm then puts into
        // the model still count as saved data: the tests restore to "Ann".
        controller->setWindow(&wnd);
        controller->setEditState(UController::Unchanged);
        return openForm(controller, wnd.getRootGroup());
    }
    ui_test::FakeWnd wnd;
};

TEST_F(ControllerViewInAWindow, FirstChangeShowsTheBarAndRestorePutsTheSavedDataBack)
{
    auto* controller = new FormController;
    FormView* form = openTrackedForm(controller);
    UModel* model = controller->getModel(false);
    type(form->name, "Ann");
    EXPECT_EQ(bar(), nullptr) << "an unchanged text is no change";

    type(form->name, "Bob");
    UInfoBox* box = bar();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), UString("DataChanged"));
    EXPECT_EQ(box->getIconName(), UString("icon_save"));
    EXPECT_EQ(box->getButtons(), (std::vector<UString> {"Save", "Restore"}));
    pick(form->plan, "free");
    pick(form->notify, "0");
    // A key the saved data did not have, from a control the view binds itself.
    uptr<UShape> extra(createControl("UEdit", "Extra"));
    extra->setValue("x");
    // The extra edit is not a child of the form, so no wiring has reached it. Calling the handler
    // directly shows that it needs only the control's ID and value.
    EXPECT_EQ(form->onControlChanged(extra.get(), nullptr), 1);
    EXPECT_EQ(model->getAttribute("Extra").toString(), UString("x"));
    EXPECT_EQ(bar(), box) << "one bar for all changes";

    // Button 0 is "Save" and button 1 is "Restore", following the order of the list above.
    press(box, 1);    // "Restore"
    EXPECT_EQ(bar(), nullptr);
    EXPECT_FALSE(controller->isDataModified());
    EXPECT_EQ(controller->saves, 0);
    EXPECT_EQ(model->getAttribute("Name").toString(), UString("Ann"));
    EXPECT_EQ(model->getAttribute("Plan").toString(), UString("pro"));
    EXPECT_EQ(model->getAttribute("Notify").toString(), UString("1"));
    // The saved data had no "Extra", so restoring has to clear that key as well as put the old
    // values back.
    EXPECT_EQ(model->getAttribute("Extra").toString(), UString(""));
    // "DATA_RESET" filled the controls again.
    EXPECT_EQ(form->name->getValue(), UString("Ann"));
    EXPECT_EQ(form->plan->getValue(), UString("pro"));
    EXPECT_EQ(form->notify->getValue(), UString("1"));
}

TEST_F(ControllerViewInAWindow, SaveMakesTheCurrentDataTheOneRestoreGoesBackTo)
{
    auto* controller = new FormController;
    FormView* form = openTrackedForm(controller);
    type(form->name, "Bob");
    ASSERT_NE(bar(), nullptr);
    press(bar(), 0);    // "Save"
    EXPECT_EQ(controller->saves, 1);
    EXPECT_EQ(bar(), nullptr);
    EXPECT_FALSE(controller->isDataModified());

    // The saved value is now "Bob". Going on to "Cy" and restoring must therefore give "Bob", not
    // the "Ann" the form started with.
    type(form->name, "Cy");
    ASSERT_NE(bar(), nullptr);
    press(bar(), 1);
    EXPECT_EQ(form->name->getValue(), UString("Bob"));
    EXPECT_EQ(controller->getModel(false)->getAttribute("Name").toString(), UString("Bob"));
}

TEST_F(ControllerViewInAWindow, RefusedSaveKeepsTheDataChanged)
{
    auto* controller = new FormController;
    controller->saveAnswer = false;
    FormView* form = openTrackedForm(controller);
    type(form->name, "Bob");
    ASSERT_NE(bar(), nullptr);
    press(bar(), 0);
    EXPECT_EQ(controller->saves, 1);
    EXPECT_TRUE(controller->isDataModified());
    // A refused save must not move the restore point: the saved copy still says "Ann" while the
    // model holds "Bob".
    EXPECT_EQ(controller->getSavedValues()->at("Name").toString(), UString("Ann"));
}

TEST_F(ControllerViewInAWindow, NoBarWithoutTrackingOrWhenTheControllerAsksForNone)
{
    // Both rounds expect the write into the model and no bar. They differ in the modified flag: it
    // stays false without tracking, but is true when only the question to the user was turned off.
    for (const bool tracked : {false, true}) {
        auto* controller = new FormController;
        FormView* form = openTrackedForm(controller);
        if (tracked)
            controller->setAskToSave(false);
        else
            controller->setEditState(UController::NotTracked);
        type(form->name, "Bob");
        EXPECT_EQ(controller->getModel(false)->getAttribute("Name").toString(), UString("Bob"));
        EXPECT_EQ(bar(), nullptr);
        EXPECT_EQ(controller->isDataModified(), tracked);
        // Taken out of the window before the delete, so the next round starts with no form left in
        // the root group.
        form->removeFromParent();
        delete form;
    }
}

TEST_F(ControllerViewInAWindow, BarAnsweredAfterTheControllerWentDoesNothing)
{
    auto* controller = new FormController;
    FormView* form = openTrackedForm(controller);
    type(form->name, "Bob");
    UInfoBox* box = bar();
    ASSERT_NE(box, nullptr);
    // The form (and its controller) go; the bar stays in the window.
    form->removeFromParent();
    delete form;
    ASSERT_EQ(bar(), box);
    // The bar has outlived the controller it asks about. Pressing "Restore" has to notice this,
    // touch no model and still close the bar.
    press(box, 1);
    EXPECT_EQ(bar(), nullptr);
}

TEST_F(ControllerViewInAWindow, ClickOnAWiredButtonRunsItsAction)
{
    auto* controller = new FormController;
    controller->getModel(true)->setAttribute("Name", UValue("x"));
    auto* form = new FormView;
    form->setController(controller, true);
    wnd.getRootGroup()->addChild(form);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return form->name->getValue() == "x"; }));
    // The click at (340, 265) is the centre of this rectangle. It goes through the window's mouse
    // handling, unlike the tests that fire "click" on the button directly.
    form->save->setBounds(URect(300, 250, 380, 280));
    click(340, 265);
    EXPECT_EQ(controller->actions, std::vector<std::string> {"SaveForm"});
}

TEST_F(ControllerViewInAWindow, ActivationFocusesTheFirstEditWhenItIsUsable)
{
    struct Case {
        const char* name;
        bool disabled;
        bool hidden;
        bool focused;
    };
    const Case cases[] = {
        {"usable", false, false, true},
        {"disabled", true, false, false},
        {"hidden", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new UControllerView;
        auto* box = new UView;
        UShape* first = createControl("UEdit", "First");
        UShape* second = createControl("UEdit", "Second");
        // Direct children come before those of nested groups.
        box->addChild(second);
        view->addChild(box);
        // Added after the box and still expected to be found first, since direct children are
        // searched before nested groups.
        view->addChild(first);
        first->setDisabled(c.disabled);
        first->setHidden(c.hidden);
        wnd.getRootGroup()->addChild(view);
        // Clears what the previous round left, so the null checked right after onActivated proves
        // that the focus change is posted.
        wnd.setFocusShape(nullptr);
        view->onActivated();
        EXPECT_EQ(wnd.getFocusShape(), nullptr);    // on the next loop turn
        ui_test::pumpPending();
        // Only the first edit is ever considered.
        EXPECT_EQ(wnd.getFocusShape(), c.focused ? first : nullptr);
        // Drops the focus before the view is deleted, so the window does not keep a pointer to a
        // destroyed edit.
        wnd.setFocusShape(nullptr);
        view->removeFromParent();
        delete view;
    }
}

// Navigation.

class ProbeController : public UController {
public:
    // The journal is optional and only borrowed. When given, it must outlive the controller,
    // because the destructor writes to it.
    explicit ProbeController(std::vector<std::string>* journal = nullptr)
        : journal(journal)
    {
    }
    ~ProbeController() override
    {
        if (journal)
            journal->push_back("controller gone");
    }
    // Keeps the view made for this controller. The mode 3 test needs it, since nothing else there
    // refers to that view.
    void onViewCreated(UControllerView* view) override { createdView = view; }
    std::vector<std::string>* journal;
    UControllerView* createdView = nullptr;
};

class NavigationTest : public UControllerViewTest {
protected:
    void SetUp() override
    {
        UControllerViewTest::SetUp();
        UShape* shape = createControl("UNavigationView");
        ASSERT_NE(shape, nullptr);
        // The control is made by class name and then used through UViewStack. If either step gives
        // null, the fatal assertion ends the set-up and googletest does not run the test body.
        navigation = dynamic_cast<UViewStack*>(shape);
        ASSERT_NE(navigation, nullptr);
        root.addChild(shape);
        home = new UControllerView;
        home->setTitle("Home");
        home->setController(homeController = new FormController, true);
        // The stack takes ownership of home, and the member stays as a plain pointer. This is the
        // root page, so the view count is 1 when a test starts.
        navigation->pushView(uptr<UView>(home), false);
    }
    uptr<UController> probe(std::vector<std::string>* journal = nullptr)
    {
        return std::make_unique<ProbeController>(journal);
    }
    UViewStack* navigation = nullptr;
    UControllerView* home = nullptr;
    FormController* homeController = nullptr;
};

TEST_F(NavigationTest, ShowingAChildPushesTheViewNamedAfterIt)
{
    struct Case {
        int mode;
        const char* name;
        int answer;
        bool pushed;
        bool animated;
    };
    // Modes 1 and 2 push the view, with and without animation. Mode 0 answers 1 but pushes
    // nothing, an unknown name or mode answers 0, and in those three cases the child stays with
    // the caller.
    const Case cases[] = {
        {1, "Probe", 1, true, true},
        {2, "Probe", 1, true, false},
        {1, "Unknown", 0, false, false},
        {0, "Probe", 1, false, false},
        {7, "Probe", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const int before = navigation->getViewCount();
        uptr<UController> child = probe();
        UController* raw = child.get();
        // The smart pointer is passed by reference: it comes back empty when the new view took the
        // controller and unchanged when it did not.
        EXPECT_EQ(homeController->showController(child, c.name, c.mode), c.answer);
        EXPECT_EQ(navigation->getViewCount(), before + (c.pushed ? 1 : 0));
        if (c.pushed) {
            EXPECT_EQ(child, nullptr);
            auto* top = dynamic_cast<ProbeView*>(navigation->getTopView());
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->getController(false), raw);
            EXPECT_TRUE(top->ownsController());
            EXPECT_EQ(raw->getParent(), homeController);
            // A page remembers whether it was pushed animated, to pop it alike.
            EXPECT_EQ(top->getParent()->getAttribute("animation").toBool(), c.animated);
            // Deletes the popped page, so each round starts again with home alone on the stack.
            navigation->popViews(1).reset();
        } else {
            // The caller keeps the child.
            EXPECT_EQ(child.get(), raw);
        }
    }
}

TEST_F(NavigationTest, ModeThreeLetsTheChildPlaceItsView)
{
    uptr<UController> child = probe();
    auto* raw = static_cast<ProbeController*>(child.get());
    EXPECT_EQ(homeController->showController(child, "Probe", 3), 1);
    ASSERT_NE(raw->createdView, nullptr);
    EXPECT_NE(dynamic_cast<ProbeView*>(raw->createdView), nullptr);
    EXPECT_EQ(raw->createdView->getController(false), raw);
    // Unlike modes 1 and 2, this one pushes nothing: the view is made and bound, then handed to
    // the child through onViewCreated.
    EXPECT_EQ(navigation->getViewCount(), 1);
    delete raw->createdView;    // nobody placed it
}

TEST_F(NavigationTest, GoBackPopsAndDeletesTheChildsView)
{
    std::vector<std::string> journal;
    uptr<UController> child = probe(&journal);
    UController* raw = child.get();
    int result = 0;
    raw->setFinishCallback([&](int code, const UValue&) { result = code; });
    ASSERT_EQ(homeController->showController(child, "Probe", 1), 1);
    ASSERT_EQ(navigation->getViewCount(), 2);
    // The pop destroys this very controller, as the journal shows. Being posted, it runs only
    // after goBack has returned, and raw must not be used once the loop has turned.
    raw->goBack(1, UValue("done"));
    // The pop is posted.
    EXPECT_EQ(navigation->getViewCount(), 2);
    EXPECT_TRUE(ui_test::pumpUntil([&] { return navigation->getViewCount() == 1; }));
    EXPECT_EQ(journal, std::vector<std::string> {"controller gone"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(navigation->getTopView(), home);
    EXPECT_FALSE(home->isHidden());
}

TEST_F(NavigationTest, GoHomePopsEverythingButTheRoot)
{
    std::vector<std::string> journal;
    uptr<UController> first = probe(&journal);
    UController* firstRaw = first.get();
    ASSERT_EQ(homeController->showController(first, "Probe", 2), 1);
    uptr<UController> second = probe(&journal);
    UController* secondRaw = second.get();
    // The second child is shown by the first, not by home, so this makes a chain of three pages:
    // home, first, second.
    ASSERT_EQ(firstRaw->showController(second, "Probe", 2), 1);
    ASSERT_EQ(navigation->getViewCount(), 3);
    secondRaw->sendEvent("goHome", UValue::null());
    EXPECT_TRUE(ui_test::pumpUntil([&] { return navigation->getViewCount() == 1; }));
    EXPECT_EQ(journal, (std::vector<std::string> {"controller gone", "controller gone"}));
    EXPECT_EQ(navigation->getTopView(), home);
    // The root never goes.
    homeController->sendEvent("goBack", UValue::null());
    ui_test::pumpPending();
    EXPECT_EQ(navigation->getViewCount(), 1);
}

TEST_F(NavigationTest, NavigateToBringsAStackedViewBackWithItsTitle)
{
    uptr<UController> child = probe();
    ASSERT_EQ(homeController->showController(child, "Probe", 2), 1);
    auto* top = dynamic_cast<UControllerView*>(navigation->getTopView());
    ASSERT_NE(top, nullptr);
    top->setTitle("Details");
    // The child's page goes with its parent's: home is reached through it.
    top->navigateTo(home->getID());
    EXPECT_EQ(navigation->getTopView(), top);

    // Another view on top; going to home brings home's run back up, the
    // child's page on top with its title.
    auto* other = new UControllerView;
    other->setID("Other");
    // This controller has no parent controller, so its page does not belong to home's run and is
    // hidden when that run comes back up.
    other->setController(new FormController, true);
    navigation->pushView(uptr<UView>(other), false);
    EXPECT_EQ(navigation->getTopView(), other);
    top->navigateTo(home->getID());
    EXPECT_EQ(navigation->getTopView(), top);
    EXPECT_TRUE(other->getParent()->isHidden());
    auto* title = dynamic_cast<UText*>(top->getParent()->findChild("#TITLE_TEXT", true));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Details");
}

TEST_F(NavigationTest, WithoutANavigationViewTheChildsViewGoesAtOnce)
{
    std::vector<std::string> journal;
    // Declared before the group, so it is destroyed after it: the shared controller outlives the
    // view that refers to it.
    FormController lonelyController;
    auto* lonely = new UControllerView;
    lonely->setController(&lonelyController, false);
    UGroup elsewhere;
    elsewhere.addChild(lonely);
    uptr<UController> child = probe(&journal);
    // The answer is still 1 and the child is still taken, but with no stack to hold the page the
    // view is deleted at once together with its controller.
    EXPECT_EQ(lonelyController.showController(child, "Probe", 1), 1);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(journal, std::vector<std::string> {"controller gone"});
}

TEST_F(NavigationTest, NavigationViewIsFoundFromANestedViewAndFromASiblingTree)
{
    auto* inner = new UControllerView;
    home->addChild(inner);
    EXPECT_EQ(inner->findNavigationView(), navigation);
    // Outside the navigation view, but in the same tree.
    auto* beside = new UControllerView;
    root.addChild(beside);
    // The view has no navigation view among its parents, so the search has to look through the
    // rest of the tree from the root down.
    EXPECT_EQ(beside->findNavigationView(), navigation);
    // In no tree and no window.
    UControllerView alone;
    EXPECT_EQ(alone.findNavigationView(), nullptr);
}

// Context menus.

TEST_F(UControllerViewTest, ContextMenuStaysInsideTheRootAndRunsTheChosenAction)
{
    struct Case {
        URect rootRect;
        UPoint point;
        UPoint expected;
    };
    // A menu is 150 wide and 20 plus 24 per row high, so two rows make 68. At (10, 10) it fits as
    // it is. In the last row moving it left would give 100 - 150 - 5 = -55, so the point is left
    // alone.
    const Case cases[] = {
        {URect(0, 0, 400, 300), UPoint(10, 10), UPoint(10, 10)},
        {URect(0, 0, 400, 300), UPoint(390, 10), UPoint(245, 10)},       // 400 - 150 - 5
        {URect(0, 0, 400, 300), UPoint(10, 280), UPoint(10, 227)},       // 300 - (20 + 2 rows of 24) - 5
        {URect(0, 0, 100, 300), UPoint(90, 10), UPoint(90, 10)},         // would pass the left edge
    };
    for (const Case& c : cases) {
        UGroup host;
        host.setBounds(c.rootRect);
        auto* controller = new FormController;
        controller->menuItems = {{"Rename", "", ""}, {"SaveForm", "Save it", ""}};
        auto* view = new UControllerView;
        view->setController(controller, true);
        host.addChild(view);
        UPoint point = c.point;
        // The point is passed by reference and comes back as the place actually used; the menu's
        // own position is compared with the same numbers.
        view->showContextMenu(view, point);
        EXPECT_EQ(point.x, c.expected.x);
        EXPECT_EQ(point.y, c.expected.y);
        EXPECT_EQ(controller->menuAskedFor, view);
        // The search does not descend, so the menu must be a direct child of the root group and
        // not of the view that asked for it.
        auto* menu = dynamic_cast<UMenu*>(host.findChild("UMenu", false));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getX(), c.expected.x);
        EXPECT_EQ(menu->getY(), c.expected.y);
        EXPECT_TRUE(menu->isPopup());
        EXPECT_FALSE(menu->isScrollable());
        EXPECT_EQ(menu->getStyleName(), UString("menu"));
        // The ID stands in for an empty text.
        std::vector<std::string> labels;
        for (const uptr<UMenuItem>& item : menu->getItems())
            labels.push_back(static_cast<UText*>(item->row)->getText().str());
        EXPECT_EQ(labels, (std::vector<std::string> {"Rename", "Save it"}));
        // A click on the second row runs its action, and the menu goes.
        EXPECT_EQ(menu->getItems()[1]->row->fireEvent("click", nullptr), 1);
        EXPECT_EQ(controller->actions, std::vector<std::string> {"SaveForm"});
        EXPECT_EQ(host.findChild("UMenu", false), nullptr);
    }
}

TEST_F(UControllerViewTest, NoMenuWhenTheControllerOffersNone)
{
    auto* controller = new FormController;
    auto* view = new UControllerView;
    view->setController(controller, true);
    root.addChild(view);
    UPoint point(390, 10);
    view->showContextMenu(nullptr, point);
    EXPECT_EQ(root.findChild("UMenu", true), nullptr);
    // The point would have become 245 if a menu had been placed, so an unchanged 390 shows that
    // the method stopped before working out a position.
    EXPECT_EQ(point.x, 390);
}

} // namespace

// The window's input rules on sent messages: hover, press, click and drag,
// boxes closed by a press outside, keyboard focus and Tab. Real windows and
// GDK's events are UWndWindowTest's.
#include "UITestSupport.h"

#include "UAnimationManager.h"
#include "UGroup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;

// The window here is a FakeWnd and messages are sent to it directly, so each call is fully handled
// before the next line runs. What the shapes were told is read from the journal in order.
class UWndInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        BaseUI::getInstance();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 400, 300));
    }

    // A shape that writes its events into the journal as "id:event".
    UShape* probe(const std::string& id, const URect& bounds, UGroup* parent = nullptr)
    {
        // The bounds count from the parent's corner, and the parent is the root when none is
        // given.
        auto* shape = new UShape;
        shape->setBounds(bounds);
        shape->setID(UString(id));
        for (const char* name : {"mousein", "mouseout", "press", "click", "dragstart", "dragging", "dragend", "mousemove"}) {
            // The id is copied into the handler, because the caller's string may be gone by the
            // time an event arrives.
            shape->addEventHandler(name, [this, id, name](UShape*, void*) {
                journal.push_back(id + ":" + name);
                return 0;
            });
        }
        (parent ? parent : root)->addChild(shape);
        return shape;
    }

    // The four helpers differ in message and button flag. A move without MK_LBUTTON tells the
    // window that the button is up, even if it never saw the release.
    void down(int x, int y) { wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y)); }
    void drag(int x, int y) { wnd.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, makePointParam(x, y)); }
    void hover(int x, int y) { wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(x, y)); }
    void up(int x, int y) { wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y)); }

    // The journal without the shapes' own mouse-move events.
    std::vector<std::string> gestures() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : journal) {
            // A plain move over a shape adds such entries too, and they would hide the few that
            // tell a click from a drag.
            if (!entry.ends_with(":mousemove"))
                out.push_back(entry);
        }
        return out;
    }

    FakeWnd wnd;
    UGroup* root = nullptr;
    std::vector<std::string> journal;
};

struct GestureCase {
    const char* name;
    std::vector<std::pair<char, UPoint>> steps;    // 'd' down, 'm' move with the button, 'u' up, 'h' move without
    std::vector<std::string> expected;
};

TEST_F(UWndInputTest, PressMoveAndReleaseMakeClicksOrDrags)
{
    // A move of 7 pixels from the press starts a drag, one of 6 does not. Without a move, the
    // release decides, each axis on its own: 7 across and 7 down still clicks, 8 across does not.
    // A press reports no "mousein", although the drag's "mouseout" shows that it set the hover.
    const GestureCase cases[] = {
        {"six pixels still clicks", {{'d', {20, 20}}, {'m', {26, 20}}, {'u', {26, 20}}}, {"a:press", "a:click"}},
        // The drag has no hit test: the pressed shape loses its hover.
        {"seven pixels drag",
         {{'d', {20, 20}}, {'m', {27, 20}}, {'u', {27, 20}}},
         {"a:press", "a:dragstart", "a:mouseout", "a:dragend"}},
        {"later moves are dragging",
         {{'d', {20, 20}}, {'m', {20, 30}}, {'m', {20, 35}}, {'u', {20, 35}}},
         {"a:press", "a:dragstart", "a:mouseout", "a:dragging", "a:dragend"}},
        {"release seven away without a move clicks", {{'d', {20, 20}}, {'u', {27, 27}}}, {"a:press", "a:click"}},
        {"release eight away does not click", {{'d', {20, 20}}, {'u', {28, 20}}}, {"a:press"}},
        {"a release missed outside ends the press at the next move",
         {{'d', {20, 20}}, {'h', {22, 22}}},
         {"a:press", "a:click"}},
        {"hovering enters and leaves", {{'h', {20, 20}}, {'h', {200, 200}}}, {"a:mousein", "a:mouseout"}},
        {"a press elsewhere held over the shape is no hover", {{'d', {200, 200}}, {'m', {20, 20}}}, {}},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the shapes also makes the window forget its hover and press.
        root->removeAllChildren(true);
        // Cleared after the old shapes are gone, so nothing written by their removal or by the
        // last round's closing release counts.
        journal.clear();
        probe("a", URect(10, 10, 60, 60));
        for (const auto& [kind, p] : c.steps) {
            switch (kind) {
            case 'd': down(p.x, p.y); break;
            case 'm': drag(p.x, p.y); break;
            case 'u': up(p.x, p.y); break;
            default: hover(p.x, p.y); break;
            }
        }
        EXPECT_EQ(gestures(), c.expected);
        // A release over empty ground ends a press that the case left open, as the last one does;
        // without it the next case would begin with the button held.
        up(390, 290);
    }
}

TEST_F(UWndInputTest, DragFromOneShapeOntoAnotherBelongsToTheFirst)
{
    probe("a", URect(10, 10, 60, 60));
    probe("b", URect(100, 10, 160, 60));
    down(20, 20);
    drag(110, 20);    // starts the drag: still hit-tested, so b sees the move
    drag(120, 20);
    up(120, 20);
    // The first move is still hit-tested and finds b, so a loses the hover before its drag starts.
    // The second only drags. From then on b hears nothing until the release, though the pointer is
    // over it.
    EXPECT_EQ(journal, (std::vector<std::string> {"a:press", "b:mousemove", "a:mouseout", "a:dragstart", "a:dragging",
                                                  "a:dragend"}));
    journal.clear();
    hover(121, 20);
    // With the drag over, an ordinary move gives b the hover at last.
    EXPECT_EQ(journal, (std::vector<std::string> {"b:mousemove", "b:mousein"}));
    // Child 1 is b, the second shape added.
    EXPECT_EQ(wnd.getHoverShape(), root->getChild(1));
}

TEST_F(UWndInputTest, PressFocusesTheShapeAndSetsItsStyleState)
{
    UShape* a = probe("a", URect(10, 10, 60, 60));
    down(20, 20);
    EXPECT_EQ(wnd.getPressedShape(), a);
    // The press state is set by the window without any handler's help; the release below moves it
    // on to hover, and leaving the shape makes it normal again.
    EXPECT_EQ(a->getStyleState(), UStyleObject::StatePress);
    up(20, 20);
    EXPECT_EQ(wnd.getPressedShape(), nullptr);
    EXPECT_EQ(a->getStyleState(), UStyleObject::StateHover);    // "click" shows the hover state
    hover(300, 200);
    EXPECT_EQ(a->getStyleState(), UStyleObject::StateNormal);
}

TEST_F(UWndInputTest, ShapeDeletedByItsMouseDownHandlerIsNotTouchedAgain)
{
    auto* doomed = new UShape;
    doomed->setBounds(URect(10, 10, 60, 60));
    doomed->addEventHandler("mousedown", [](UShape* shape, void*) {
        // Runs while the window is still handling the press, so the window must not rely on the
        // shape once the handler has returned.
        shape->deleteLater(0);
        return 0;
    });
    root->addChild(doomed);
    down(20, 20);
    up(20, 20);
    // No message loop runs in between: by the end of the release the shape has left the tree, and
    // neither the press nor the hover may still point at it.
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(wnd.getPressedShape(), nullptr);
    EXPECT_EQ(wnd.getHoverShape(), nullptr);
}

TEST_F(UWndInputTest, PressOutsideAnEventInfoBoxRemovesIt)
{
    auto* panel = new UGroup;
    panel->setBounds(URect(100, 100, 300, 200));
    root->addChild(panel);
    // The box is known by this id. Its bounds count from the panel, so in the window it covers
    // 110,110 to 160,160.
    probe("U_EVENTINFO", URect(10, 10, 60, 60), panel);
    down(150, 140);    // inside (panel origin 100, 100): stays
    up(150, 140);
    EXPECT_EQ(panel->getChildCount(), 1);
    down(110, 110);    // on the edge counts as inside
    up(110, 110);
    EXPECT_EQ(panel->getChildCount(), 1);
    // Outside the box and the panel as well; the box goes, the panel stays.
    down(20, 20);
    up(20, 20);
    EXPECT_EQ(panel->getChildCount(), 0);
}

// A shape that can take the focus, and can refuse to give it up.
class Focusable : public UShape {
public:
    bool isEditable() override { return true; }
    // Takes the focus without conditions and notes it, so that tests can see which shape is being
    // edited.
    bool beginEdit(const URect&) override
    {
        editing = true;
        return true;
    }
    bool isEditing() override { return editing; }
    bool endEdit(bool cancel) override
    {
        // Refuses before anything is changed, so after a refusal the shape is still editing.
        if (keepFocus)
            return false;
        editing = false;
        return UShape::endEdit(cancel);
    }
    bool editing = false;
    bool keepFocus = false;
};

// The shape gets no bounds, as these tests reach it by Tab or by a direct call and not by
// position.
Focusable* focusable(UGroup* parent, const char* id)
{
    auto* shape = new Focusable;
    shape->setID(id);
    parent->addChild(shape);
    return shape;
}

TEST_F(UWndInputTest, TabVisitsAGroupsChildrenAndStaysInsideIt)
{
    Focusable* a = focusable(root, "a");
    auto* group = new UGroup;
    root->addChild(group);
    Focusable* b = focusable(group, "b");
    Focusable* c = focusable(group, "c");
    Focusable* hidden = focusable(root, "hidden");
    hidden->setHidden(true);
    auto* plain = new UShape;
    root->addChild(plain);

    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        // Tab goes through the window's message handling here, while the next test calls onKey
        // itself.
        wnd.sendMessage(WM_KEYDOWN, VK_TAB, 1);
        // A lost focus is written as "none", so it shows up as a difference in the list and not as
        // a crash.
        order.push_back(wnd.getFocusShape() ? wnd.getFocusShape()->getID().str() : "none");
    }
    // A group is entered at its second child; then Tab never leaves it.
    EXPECT_EQ(order, (std::vector<std::string> {"a", "c", "b", "c", "b"}));
    // The fifth Tab ended on b, so b alone is being edited.
    EXPECT_TRUE(b->editing);
    EXPECT_FALSE(c->editing);    // its edit ended when the focus left
    EXPECT_FALSE(a->editing);
    EXPECT_FALSE(hidden->editing);
}

TEST_F(UWndInputTest, TabKeepsTheFocusWhenNothingElseCanTakeIt)
{
    Focusable* only = focusable(root, "only");
    root->addChild(new UShape);
    // The answer 0 means that the key was taken. The first Tab finds the only candidate; the
    // second goes round the plain shape and comes back to it.
    EXPECT_EQ(wnd.onKey(VK_TAB, true), 0);
    EXPECT_EQ(wnd.getFocusShape(), only);
    EXPECT_EQ(wnd.onKey(VK_TAB, true), 0);
    EXPECT_EQ(wnd.getFocusShape(), only);
    EXPECT_EQ(wnd.onKey(VK_TAB, false), 0);    // key-up does nothing but is taken
    // Any other key is left to whoever comes next, which the test of the message table below
    // builds on.
    EXPECT_EQ(wnd.onKey(VK_RETURN, true), E_NOTIMPL);
}

TEST_F(UWndInputTest, FocusShapeThatCannotEndItsEditKeepsTheFocus)
{
    Focusable* first = focusable(root, "first");
    Focusable* second = focusable(root, "second");
    ASSERT_TRUE(wnd.setFocusShape(first));
    first->keepFocus = true;
    // The old shape is asked to end its edit before the new one is tried; its refusal makes the
    // whole call fail and leaves the focus where it was.
    EXPECT_FALSE(wnd.setFocusShape(second));
    EXPECT_EQ(wnd.getFocusShape(), first);
    first->keepFocus = false;
    EXPECT_TRUE(wnd.setFocusShape(second));
    EXPECT_EQ(wnd.getFocusShape(), second);
    EXPECT_FALSE(first->editing);
}

TEST_F(UWndInputTest, FocusGoesNowhereForShapesThatCannotTakeIt)
{
    Focusable* taken = focusable(root, "taken");
    ASSERT_TRUE(wnd.setFocusShape(taken));
    auto* plain = new UShape;
    root->addChild(plain);
    // True although nothing has the focus afterwards: the answer says that the old shape let go,
    // not that the new one took over.
    EXPECT_TRUE(wnd.setFocusShape(plain));
    EXPECT_EQ(wnd.getFocusShape(), nullptr);
}

TEST_F(UWndInputTest, ContainsShapeLooksIntoNestedGroups)
{
    auto* outer = new UGroup;
    auto* inner = new UGroup;
    auto* deep = new UShape;
    inner->addChild(deep);
    outer->addChild(inner);
    root->addChild(outer);
    // The shape sought comes first, the group searched second; the third check swaps them and has
    // to fail.
    EXPECT_TRUE(wnd.containsShape(deep, root));
    EXPECT_TRUE(wnd.containsShape(inner, outer));
    EXPECT_FALSE(wnd.containsShape(outer, inner));
    UGroup empty;
    EXPECT_FALSE(wnd.containsShape(deep, &empty));
}

TEST_F(UWndInputTest, UnhandledMessagesGoToTheDerivedTableThenAnswerTheDefault)
{
    // Static, because the table holds plain function pointers: its lambdas may not capture, and a
    // local struct cannot reach the ordinary variables of the function around it.
    static int seen = 0;
    struct TableWnd : FakeWnd {
        // A handle number of its own, so that this window can exist beside the fixture's.
        TableWnd()
            : FakeWnd(0x7ab1e)
        {
        }
        const MessageEntry* getMessageTable() override
        {
            // Static, as the pointer outlives the call that returns it. The entry with message 0
            // marks the end of the table.
            static const MessageEntry table[] = {
                {WM_USER + 111, [](UWnd*, uintptr_t wParam, intptr_t) { return int(wParam) * 2; }},
                {WM_KEYDOWN,
                 [](UWnd*, uintptr_t, intptr_t) {
                     ++seen;
                     return 7;
                 }},
                {0, nullptr},
            };
            return table;
        }
    } table;
    EXPECT_EQ(table.sendMessage(WM_USER + 111, 21), 42);
    EXPECT_EQ(table.sendMessage(WM_KEYDOWN, VK_RETURN), 7);    // onKey leaves it
    EXPECT_EQ(table.sendMessage(WM_KEYDOWN, VK_TAB), 0);       // onKey takes Tab first
    // Only Return reached the table's key entry. Tab was answered by onKey, so the count stays at
    // 1.
    EXPECT_EQ(seen, 1);
    // Neither the window nor the table knows this message, so the default answer is 0.
    EXPECT_EQ(table.sendMessage(WM_USER + 5), 0);
    bool ran = false;
    // Travels as a plain number in the message, so it is made on the heap, and the test does not
    // touch the pointer again after sending it.
    auto* function = new std::function<void()>([&] { ran = true; });
    EXPECT_EQ(table.sendMessage(WM_USER_RUN, 0, reinterpret_cast<intptr_t>(function)), 1);
    EXPECT_TRUE(ran);
    // A message without a function is accepted too and still answers 1.
    EXPECT_EQ(table.sendMessage(WM_USER_RUN, 0, 0), 1);
}

TEST_F(UWndInputTest, CloseThatIsRefusedAnswersMinusOne)
{
    struct StubbornWnd : FakeWnd {
        StubbornWnd()
            : FakeWnd(0x57b)
        {
        }
        bool onClose() override { return false; }
    } stubborn;
    EXPECT_EQ(stubborn.sendMessage(WM_CLOSE), -1);
    // The refused window is still registered under its handle: nothing of the closing was carried
    // out.
    EXPECT_NE(BaseUI::findWnd(0x57b), nullptr);
}

TEST_F(UWndInputTest, ClickOnALinkOpensOnlyWebAddressesWithoutAShell)
{
    // A browser opener of the test's own, first on the path: it writes down
    // the arguments it was started with.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("ORVEX_TEST_SANDBOX")) / "opener";
    // The folder lies in the sandbox named by ORVEX_TEST_SANDBOX, which has to be set for this
    // test to run.
    std::filesystem::create_directories(folder);
    const std::filesystem::path log = folder / "opened.txt";
    {
        // The inner block closes the file at its end, so the script is fully written before it is
        // made executable and started.
        std::ofstream script(folder / "xdg-open");
        // Each argument goes on a line of its own in brackets, so a split address would show as
        // several lines. Writing to a second name and renaming at the end means that the log, once
        // it exists, is complete.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" << log.string() << ".tmp'\n"
               << "mv '" << log.string() << ".tmp' '" << log.string() << "'\n";
    }
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    // The first folder on the path wins, so this script is started instead of an installed browser
    // opener.
    const std::string path = folder.string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    int handled = 0;
    // Two addresses of other schemes and one web address. Its blank, semicolon and $( ) would each
    // change the command if a shell read them.
    const char* links[] = {"file:///etc/passwd", "javascript:alert(1)", "https://example.com/a b;$(touch x)"};
    for (int i = 0; i < 3; ++i) {
        auto* shape = new UShape;
        // Side by side: 10 to 60, 70 to 120, 130 to 180. The clicks at 20, 80 and 140 each land 10
        // pixels inside their shape.
        shape->setBounds(URect(10 + 60 * i, 10, 60 + 60 * i, 60));
        shape->setLinkTo(links[i]);
        EXPECT_EQ(shape->getCursor(), IDC_HAND);
        // The shape's own handler runs as well.
        shape->addEventHandler("click", [&](UShape*, void*) { return ++handled; });
        root->addChild(shape);
        down(20 + 60 * i, 20);
        up(20 + 60 * i, 20);
    }
    // The handler ran for the refused addresses as well: only the opening is withheld, not the
    // click.
    EXPECT_EQ(handled, 3);
    // The opener is a process of its own and may finish later than the click, so its file is
    // awaited.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return std::filesystem::exists(log); }));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The web address alone, as one argument (blanks escaped), no shell
    // around it; the other two were never handed to anything.
    EXPECT_EQ(text.str(), "[https://example.com/a%20b;$(touch%20x)]\n");
}

// Scrolling by the wheel, with the animation clock in the test's hand.
class UWndScrollTest : public UWndInputTest {
protected:
    void SetUp() override
    {
        // Has to come first, as it sets the root that the list is added to.
        UWndInputTest::SetUp();
        BaseUI::getInstance()->init();
        // The clock reads a member of this fixture, so TearDown must put it back before the
        // fixture goes.
        UAnimationManager::setClock([this] { return now; });
        list = new UGroup;
        list->setBounds(URect(0, 0, 100, 200));
        list->setScrollable(true);
        root->addChild(list);
        text = new UShape;
        text->setBounds(URect(0, 0, 100, 500));
        list->addChild(text);
        // Taller than the list: 300 pixels to scroll.
        list->setContentSize(100, 500);
    }
    void TearDown() override
    {
        UAnimationManager::setClock({});
        UAnimationManager::destroyInstance();
    }
    // Lets the animations run to their end.
    void settle()
    {
        // Moves the clock on and ticks once; no real time passes.
        now += 1000;
        UAnimationManager::getInstance()->tick();
    }
    // The pointer is at 50,10, over the text inside the list, so the list gets the wheel only by
    // way of its child.
    void wheel(int delta) { wnd.sendMessage(WM_MOUSEWHEEL, makeWheelParam(delta, 0), makePointParam(50, 10)); }

    int64_t now = 5000000;
    UGroup* list = nullptr;
    UShape* text = nullptr;
};

TEST_F(UWndScrollTest, WheelOverAShapeThatDoesNotScrollScrollsItsScrollableParent)
{
    wheel(-WHEEL_DELTA);
    settle();
    // One notch down scrolls by WHEEL_DELTA, 120 pixels. The step of 40 below adds to it and gives
    // 160, within the 300 that can be scrolled, so no bounce is set up.
    EXPECT_EQ(list->getVScrollPos(), 120);
    EXPECT_EQ(list->getBounceTimer(), 0u);
    wheel(-40);    // a finer step
    settle();
    EXPECT_EQ(list->getVScrollPos(), 160);
}

TEST_F(UWndScrollTest, PulledPastTheTopItBouncesBackAndReportsIt)
{
    // The overscroll itself does not depend on this call: the tests below go past both ends
    // without it.
    list->setOutScrollable(true);
    int outs = 0;
    list->addEventHandler("scrollout", [&](UShape*, void* data) {
        EXPECT_EQ(data, nullptr);
        return ++outs;
    });
    wheel(WHEEL_DELTA);
    EXPECT_EQ(outs, 1);
    // The bounce is set up by the wheel message itself, before the scrolling has run.
    ASSERT_NE(list->getBounceTimer(), 0u);
    settle();
    EXPECT_EQ(list->getVScrollPos(), -60);    // -120 cut to the overscroll
    // Two clocks are at work. The bounce waits on a real timer, so the message loop has to run;
    // the way back is an animation on the test's clock, hence the second settle().
    ASSERT_TRUE(ui_test::pumpUntil([&] { return list->getBounceTimer() == 0; }));
    settle();
    EXPECT_EQ(list->getVScrollPos(), 0);
}

TEST_F(UWndScrollTest, PulledPastTheEndItBouncesBackToTheEnd)
{
    // Starts 20 short of the end, so a single notch is enough to pass it.
    list->setVScrollPos(280);
    wheel(-WHEEL_DELTA);
    settle();
    EXPECT_EQ(list->getVScrollPos(), 360);    // 400 cut to the end (300) + 60
    ASSERT_TRUE(ui_test::pumpUntil([&] { return list->getBounceTimer() == 0; }));
    settle();
    EXPECT_EQ(list->getVScrollPos(), 300);
}

TEST_F(UWndScrollTest, BounceOfAShapeThatLeftTheWindowDoesNothing)
{
    wheel(WHEEL_DELTA);
    settle();
    const uint32_t timer = list->getBounceTimer();
    ASSERT_NE(timer, 0u);
    // Out of the window's tree (kept alive by the test) before the bounce.
    root->removeChild(list);
    // Owns the list from here on, since the root no longer does; taken only after the removal, or
    // both would delete it.
    const uptr<UGroup> kept(list);
    // Waits for the timer's source to leave the main loop, which shows that it has fired. The
    // list's own field would not tell, as it keeps the number.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return g_main_context_find_source_by_id(nullptr, timer) == nullptr; }));
    settle();
    // The timer found the list outside the window and left it alone: still pulled 60 past the top,
    // with its timer number unchanged.
    EXPECT_EQ(list->getVScrollPos(), -60);
    EXPECT_EQ(list->getBounceTimer(), timer);
}

TEST_F(UWndScrollTest, ShapeWaitingForItsBounceAfterTheServiceWentStartsNoNewService)
{
    wheel(WHEEL_DELTA);
    ASSERT_NE(list->getBounceTimer(), 0u);
    root->removeChild(list);
    uptr<UGroup> kept(list);
    // The program's end: the service goes before the last shapes do.
    BaseUI::destroyInstance();
    // The list is deleted with its bounce still pending and the service gone. Its cleanup must not
    // ask for the service in a way that creates one.
    kept.reset();
    // current() only looks, whereas getInstance() below makes a new service if there is none, so
    // the order of the two checks matters.
    EXPECT_EQ(BaseUI::current(), nullptr);
    // The next test finds its service again.
    EXPECT_NE(BaseUI::getInstance(), nullptr);
}

} // namespace

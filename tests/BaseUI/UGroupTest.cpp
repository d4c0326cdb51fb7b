/*
 * Checks how a group shape treats its children when it paints, hit-tests, searches, lays out, adds
 * and removes them. Most cases build a small tree by hand, run one operation on its root and
 * compare pixels, pointers or counters with values worked out from the rectangles. Paint order and
 * skipped children show in a journal that the probe shapes write, which the fixture owns. Cases
 * that need a window use a fake one and join the root to it by handle. Children are made with new
 * and handed to a group, while roots live on the stack.
 */
#include "UGroup.h"

#include "UITestSupport.h"
#include "ULayout.h"
#include "ULine.h"
#include "UMemDC.h"
#include "UPainter.h"

#include <string>
#include <vector>

using ui_test::Canvas;
using ui_test::FakeWnd;

namespace {

// Colours are 0xAARRGGBB and fully opaque, so pixels compare exactly without blending. White also
// stands for "nothing painted here" in the canvas checks.
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t blue = 0xFF0000FFu;

// A filled shape that writes its name into a journal when it paints, and
// counts its hooks.
struct Probe : UShape {
    // The journal may be null, in which case painting leaves no record. setFill takes a signed
    // value, so the cast keeps the colour's bits, although an opaque colour turns negative.
    Probe(std::vector<std::string>* journal, std::string name, URect bounds, uint32_t color)
        : journal(journal)
        , name(std::move(name))
    {
        setBounds(bounds);
        setFill(int32_t(color));
    }
    // The name is recorded on the call itself, whether or not a pixel reached the canvas. A
    // missing name therefore means that the group never called paint, not that clipping hid the
    // result.
    void paint(UPainter& painter) override
    {
        UShape::paint(painter);
        if (journal)
            journal->push_back(name);
    }
    void onCreated() override
    {
        ++created;
        UShape::onCreated();
    }
    void onAdded() override
    {
        ++added;
        UShape::onAdded();
    }
    void onRemoved() override { ++removed; }

    // Borrowed: the vector must outlive the probe's last paint.
    std::vector<std::string>* journal;
    std::string name;
    int created = 0;
    int added = 0;
    int removed = 0;
};

// GoogleTest makes a new fixture object for each test, so the journal starts empty every time.
class UGroupTest : public testing::Test {
protected:
    void SetUp() override { ui_test::useShippedTheme(); }
    std::vector<std::string> journal;
    // The raw pointer is meant to go straight into addChild. A probe later taken out with
    // removeChild has to be deleted by the test.
    Probe* probe(const char* name, URect bounds, uint32_t color = red)
    {
        return new Probe(&journal, name, bounds, color);
    }
};

TEST_F(UGroupTest, PaintsChildrenInOrderOverItsBackgroundAtItsContentOrigin)
{
    UGroup group;
    group.setBounds(URect(20, 20, 120, 120));
    group.setPaddingLeft(10);
    group.setFill(int32_t(blue));
    group.addChild(probe("a", URect(0, 0, 30, 30), red));
    group.addChild(probe("b", URect(20, 20, 50, 50), green));
    Canvas canvas;
    group.paint(canvas.painter);
    EXPECT_EQ(journal, (std::vector<std::string> {"a", "b"}));
    // Children sit at the content origin (30, 20); the later one is on top.
    EXPECT_EQ(canvas.at(35, 25), red);
    // In canvas pixels a covers 30 to 60 across and 20 to 50 down, and b covers 50 to 80 and 40 to
    // 70. (55, 45) lies in both, so green proves that b was painted later.
    EXPECT_EQ(canvas.at(55, 45), green);
    // The sums give (50, 40), where b's bounds begin: 30 + 20 across and 20 + 20 down. The left
    // padding moves the children but not the background.
    EXPECT_EQ(canvas.at(29 + 20 + 1, 19 + 20 + 1), green);
    EXPECT_EQ(canvas.at(100, 100), blue);
    EXPECT_EQ(canvas.at(130, 130), white);
}

TEST_F(UGroupTest, NestedScrollableGroupsClipTheirChildrenToTheirBounds)
{
    UGroup root;
    root.setBounds(URect(0, 0, 200, 200));
    auto* outer = new UGroup;
    outer->setBounds(URect(10, 10, 110, 110));
    outer->setScrollable(true);
    auto* inner = new UGroup;
    inner->setBounds(URect(50, 50, 150, 150));    // reaches past outer
    inner->setScrollable(true);
    inner->setVScrollPos(10);
    auto* wide = probe("wide", URect(0, 0, 300, 300), red);
    inner->addChild(wide);
    outer->addChild(inner);
    root.addChild(outer);
    Canvas canvas;
    root.paint(canvas.painter);
    // The clip is each scrollable group's bounds grown by one pixel: outer's
    // ends at 110 (+1), whatever inner and its child reach.
    EXPECT_EQ(canvas.at(100, 100), red);
    EXPECT_EQ(canvas.at(110, 100), red);
    EXPECT_EQ(canvas.at(111, 100), white);
    EXPECT_EQ(canvas.at(100, 112), white);
    // Inner's window origin is (60, 50): scrolled up by 10.
    EXPECT_EQ(inner->getWindowOrigin(), (UPoint {60, 50}));
    // The child starts at inner's origin, x = 60, and its fill reaches 59, so 58 is the first
    // column left white.
    EXPECT_EQ(canvas.at(58, 100), white);
    EXPECT_EQ(canvas.at(59, 100), red);    // fill reaches one pixel left

    // Not scrollable: no clip, the child spills past its group.
    outer->setScrollable(false);
    inner->setScrollable(false);
    // A fresh canvas, so that red left by the clipped paint cannot pass for the new result. (150,
    // 150) is 40 pixels past outer's edge at 110, where the first paint was cut off.
    Canvas open;
    root.paint(open.painter);
    EXPECT_EQ(open.at(150, 150), red);
}

TEST_F(UGroupTest, HiddenChildrenAndHiddenGroupsPaintNothing)
{
    UGroup group;
    group.setBounds(URect(0, 0, 100, 100));
    auto* hidden = probe("hidden", URect(0, 0, 50, 50));
    hidden->setHidden(true);
    group.addChild(hidden);
    group.addChild(probe("shown", URect(50, 50, 60, 60)));
    Canvas canvas;
    group.paint(canvas.painter);
    EXPECT_EQ(journal, (std::vector<std::string> {"shown"}));
    // Without this the name from the first paint would still be there and the emptiness check
    // below would fail.
    journal.clear();
    group.setHidden(true);
    group.paint(canvas.painter);
    EXPECT_TRUE(journal.empty());
}

TEST_F(UGroupTest, OnlyTheLastActivedChildPaintsAndItPaintsLast)
{
    UGroup group;
    group.setBounds(URect(0, 0, 100, 100));
    group.addChild(probe("a", URect(0, 0, 10, 10)));
    auto* first = probe("firstActived", URect(0, 0, 10, 10));
    first->setActived(true);
    group.addChild(first);
    auto* second = probe("secondActived", URect(0, 0, 10, 10));
    second->setActived(true);
    group.addChild(second);
    // Added after both actived shapes, yet expected before secondActived: the actived child is
    // held back until the ordinary ones are done. firstActived drops out altogether because a
    // later child is actived too.
    group.addChild(probe("d", URect(0, 0, 10, 10)));
    Canvas canvas;
    group.paint(canvas.painter);
    EXPECT_EQ(journal, (std::vector<std::string> {"a", "d", "secondActived"}));
}

TEST_F(UGroupTest, ChildrenOutsideTheWindowsDirtyRectangleAreSkipped)
{
    // Locals are destroyed in reverse order, so declaring the window first lets it outlive the
    // group that holds its handle. The other windowed tests keep the same order.
    FakeWnd window;
    UGroup root;
    root.setWindow(window.getHandle(), false);
    root.setBounds(URect(0, 0, 200, 200));
    root.addChild(probe("left", URect(0, 0, 50, 50)));
    root.addChild(probe("right", URect(100, 0, 150, 50)));
    // Lies wholly within right, which spans 100 to 150, and 70 pixels clear of left, which ends at
    // 50.
    window.setDirtyRect(URect(120, 10, 130, 20));
    Canvas canvas;
    root.paint(canvas.painter);
    EXPECT_EQ(journal, (std::vector<std::string> {"right"}));
}

TEST_F(UGroupTest, PaintToBufferRendersTheDirtyAreaAndReusesItsBuffer)
{
    FakeWnd window;
    UGroup root;
    root.setBounds(URect(0, 0, 100, 80));
    EXPECT_EQ(root.paintToBuffer(nullptr), nullptr);    // in no window yet
    root.setWindow(window.getHandle(), false);
    root.addChild(probe("box", URect(10, 10, 20, 20)));
    // A null rectangle asks for the whole group, and the window's dirty area is then the group's
    // full bounds.
    UMemDC* buffer = root.paintToBuffer(nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getRect(), URect(0, 0, 100, 80));
    EXPECT_EQ(window.getDirtyRect(), URect(0, 0, 100, 80));
    EXPECT_EQ(buffer->getPixel(15, 15), red);
    EXPECT_EQ(buffer->getPixel(50, 50), white);
    const URect inside(5, 5, 25, 25);
    EXPECT_EQ(root.paintToBuffer(&inside), buffer);
    // Reaches 20 pixels past the right edge and 10 past the bottom. The buffer still measures 100
    // x 80, so the request does not stretch it beyond the group.
    const URect beyond(90, 70, 120, 90);
    UMemDC* bigger = root.paintToBuffer(&beyond);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(bigger->getRect(), URect(0, 0, 100, 80));
}

TEST_F(UGroupTest, HitTestFindsTheTopmostChildAndSkipsWhatCannotBeHit)
{
    UGroup root;
    root.setBounds(URect(0, 0, 100, 100));
    auto* below = probe("below", URect(0, 0, 50, 50));
    auto* above = probe("above", URect(0, 0, 50, 50));
    root.addChild(below);
    root.addChild(above);
    EXPECT_EQ(root.hitTest({10, 10}), above);
    above->setPointerEvents(UShape::PointerNone);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    // Made hittable again before it is hidden, so that each check has a single reason for skipping
    // it. The same goes for showing it before it is disabled.
    above->setPointerEvents(UShape::PointerSelf);
    above->setHidden(true);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    above->setHidden(false);
    above->setDisabled(true);
    EXPECT_EQ(root.hitTest({10, 10}), below);
    // Nothing hit: a group with PointerEvents 2 answers null, with 1 itself.
    EXPECT_EQ(root.hitTest({80, 80}), nullptr);
    root.setPointerEvents(UShape::PointerSelf);
    EXPECT_EQ(root.hitTest({80, 80}), &root);
    // Outside its own bounds a group answers null, children or not.
    auto* spill = probe("spill", URect(90, 90, 200, 200));
    root.addChild(spill);
    EXPECT_EQ(root.hitTest({150, 150}), nullptr);
}

TEST_F(UGroupTest, NestedGroupHitTestUsesWindowCoordinates)
{
    UGroup root;
    root.setBounds(URect(0, 0, 300, 300));
    auto* inner = new UGroup;
    inner->setBounds(URect(100, 100, 200, 200));
    inner->setPaddingTop(10);
    auto* target = probe("target", URect(0, 0, 20, 20));
    inner->addChild(target);
    root.addChild(inner);
    // The target sits at 100 to 120 across and, below the padding of 10, at 110 to 130 down. (110,
    // 105) falls in the padding strip, where neither group answers for itself.
    EXPECT_EQ(root.hitTest({110, 115}), target);
    EXPECT_EQ(root.hitTest({110, 105}), nullptr);
}

TEST_F(UGroupTest, FindChildBySelector)
{
    UGroup root;
    auto* first = new UShape;
    first->setID("first");
    root.addChild(first);
    auto* line = new ULine;
    line->setID("AppName");
    root.addChild(line);
    auto* inner = new UGroup;
    auto* grandchild = new UShape;
    grandchild->setID("userName");
    inner->addChild(grandchild);
    root.addChild(inner);

    struct Case {
        const char* selector;
        bool recursive;
        UShape* expected;
    };
    // A selector is a class name, then "#" and an ID, and either part can stand alone. Anything
    // after a second "#" is ignored. Without recursion only root's direct children are looked at,
    // which is why userName is found in one case and not in the other.
    const Case cases[] = {
        {"", false, first},
        {"#first", false, first},
        {"#userName", false, nullptr},
        {"#userName", true, grandchild},
        {"ULine#AppName", false, line},
        // Classes compare exactly: a ULine is no "UShape" here.
        {"UShape#AppName", false, nullptr},
        {"UGroup", false, inner},
        {"ULine", false, line},
        {"UShape#userName#ignored", true, grandchild},
        {"#nobody", true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root.findChild(c.selector, c.recursive), c.expected) << c.selector;
}

TEST_F(UGroupTest, AddingCallsOnCreatedOnlyForShapesWithoutAWindow)
{
    FakeWnd window;
    UGroup windowed;
    windowed.setWindow(window.getHandle(), false);
    UGroup other;
    other.setWindow(window.getHandle(), false);
    UGroup detached;

    auto* fresh = probe("fresh", URect());
    detached.addChild(fresh);    // detached parent: onCreated at once
    EXPECT_EQ(fresh->created, 1);
    EXPECT_EQ(fresh->added, 1);
    detached.addChild(fresh);    // already there: nothing
    EXPECT_EQ(fresh->added, 1);

    auto* shape = probe("shape", URect());
    windowed.addChild(shape);
    EXPECT_EQ(shape->created, 1);
    EXPECT_EQ(shape->getWindowHandle(), window.getHandle());
    // addChild takes the shape out of its old parent first, hence one onRemoved and a second
    // onAdded. It already has a window, so onCreated does not run again.
    other.addChild(shape);    // moved between windowed groups
    EXPECT_EQ(shape->created, 1);
    EXPECT_EQ(shape->added, 2);
    EXPECT_EQ(shape->removed, 1);
    EXPECT_EQ(windowed.getChildCount(), 0);
    EXPECT_EQ(shape->getParent(), &other);

    // A group joining a window hands the handle down its subtree.
    auto* subtree = new UGroup;
    auto* leaf = probe("leaf", URect());
    subtree->addChild(leaf);
    EXPECT_EQ(leaf->getWindowHandle(), UWndHandle(0));
    windowed.addChild(subtree);
    EXPECT_EQ(leaf->getWindowHandle(), window.getHandle());
}

// A group that counts its relayouts.
struct CountingGroup : UGroup {
    // Counts and then runs the real relayout, so the groups still behave normally while they are
    // watched.
    void relayout() override
    {
        ++relayouts;
        UGroup::relayout();
    }
    int relayouts = 0;
};

TEST_F(UGroupTest, ALayoutTakenAsDoneIsNotRunAgainAtTheSameRectangle)
{
    FakeWnd window;
    UGroup root;
    root.setWindow(window.getHandle(), false);
    root.setBounds(URect(0, 0, 200, 100));
    // Built in place: each group placed at its rectangle before it joins.
    auto* outer = new CountingGroup;
    outer->setLayoutRect(URect(0, 0, 200, 100));
    root.addChild(outer);
    auto* inner = new CountingGroup;
    inner->setLayoutRect(URect(10, 10, 90, 40));
    outer->addChild(inner);
    // Called once on outer, after inner has joined. It covers the subtree: inner's count stays 0
    // too, though nothing is called on inner itself.
    outer->takeLayoutAsDone();

    Canvas canvas;
    root.paint(canvas.painter);
    outer->setLayoutRect(URect(0, 0, 200, 100));
    inner->setLayoutRect(URect(10, 10, 90, 40));
    EXPECT_EQ(outer->relayouts, 0);
    EXPECT_EQ(inner->relayouts, 0);

    // Another rectangle is laid out as ever.
    inner->setLayoutRect(URect(10, 10, 120, 40));
    EXPECT_EQ(inner->relayouts, 1);
    outer->setLayoutRect(URect(0, 0, 180, 100));
    EXPECT_EQ(outer->relayouts, 1);

    // Without it the first paint lays each group out.
    auto* fresh = new CountingGroup;
    fresh->setLayoutRect(URect(0, 50, 100, 100));
    root.addChild(fresh);
    root.paint(canvas.painter);
    EXPECT_EQ(fresh->relayouts, 1);
}

TEST_F(UGroupTest, InsertBeforeAndRemoveHandsTheChildBack)
{
    UGroup group;
    auto* a = probe("a", URect());
    auto* c = probe("c", URect());
    group.addChild(a);
    group.addChild(c);
    auto* b = probe("b", URect());
    // The second argument names the child to insert before, giving the order a, b, c. Valid
    // indexes are then 0 to 2, and those on either side answer null.
    group.addChild(b, c);
    EXPECT_EQ(group.getChild(1), b);
    EXPECT_EQ(group.getChild(-1), nullptr);
    EXPECT_EQ(group.getChild(3), nullptr);
    group.removeChild(b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->removed, 1);
    EXPECT_EQ(group.getChildCount(), 2);
    delete b;    // the caller's again
}

TEST_F(UGroupTest, RemoveAllChildrenDeletesThemAndTheWindowForgetsEach)
{
    FakeWnd window;
    UGroup group;
    group.setWindow(window.getHandle(), false);
    group.addChild(new UShape);
    group.addChild(new UShape);
    group.setVScrollPos(30);
    ULayout* layout = group.getLayout(true, "ULayout", "");
    ASSERT_NE(layout, nullptr);
    // False keeps the layout object, and true further down drops it as well. The scroll position
    // goes back to 0 even when the layout stays.
    group.removeAllChildren(false);
    EXPECT_EQ(group.getChildCount(), 0);
    // At least one notice for each of the two children; the check allows more.
    EXPECT_GE(window.removedCount, 2);
    EXPECT_EQ(group.getLayout(false), layout);
    EXPECT_EQ(group.getVScrollPos(), 0);
    group.removeAllChildren(true);
    EXPECT_EQ(group.getLayout(false), nullptr);
}

TEST_F(UGroupTest, GroupWithoutGeometryFillsItsParent)
{
    UGroup root;
    root.setBounds(URect(40, 40, 340, 240));
    auto* inner = new UGroup;
    root.addChild(inner);
    // The rectangle is relative to the parent, so it starts at 0, 0 and takes root's size: 340 -
    // 40 by 240 - 40.
    EXPECT_EQ(inner->getRect(), URect(0, 0, 300, 200));
}

TEST_F(UGroupTest, ContentSizeIsTheChildrensUnionWithAMarginWhenItOverflows)
{
    UGroup group;
    group.setBounds(URect(0, 0, 100, 100));
    group.addChild(new UShape);
    group.getChild(0)->setBounds(URect(10, 10, 60, 70));
    // Measured from the group's origin, not from the children's left and top edges: the shape
    // itself is only 50 x 60, but its far corner is at (60, 70).
    EXPECT_EQ(group.getContentSize(), (USize {60, 70}));
    auto* wide = new UShape;
    wide->setBounds(URect(0, 0, 110, 20));    // 10 past the client width
    group.addChild(wide);
    // The union now ends at (110, 70). Overflowing the width of 100 adds a margin of 10 to both
    // sides, even though the height would still fit.
    EXPECT_EQ(group.getContentSize(), (USize {120, 80}));
}

TEST_F(UGroupTest, LayoutIsMadeOnceAndUnknownClassesGetAPlainOne)
{
    UGroup group;
    EXPECT_EQ(group.getLayout(false), nullptr);
    ULayout* layout = group.getLayout(true, "UNoSuchLayout", "dialog");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getClass(), ULayout::staticClass());
    EXPECT_EQ(layout->getOwner(), &group);
    EXPECT_EQ(layout->getStyleName(), UString("dialog"));
    // Once a layout exists, the class and style arguments are ignored and the first object comes
    // back.
    EXPECT_EQ(group.getLayout(true, "UCascadeLayout", "other"), layout);
}

TEST_F(UGroupTest, PlainLayoutPlacesEachChildAtItsOwnGeometry)
{
    UGroup group;
    group.setBounds(URect(0, 0, 100, 100));
    ULayout* layout = group.getLayout(true, "ULayout", "");
    layout->setMarginLeft(5);
    layout->setMarginTop(6);
    EXPECT_EQ(layout->getContentRect(), URect(5, 6, 100, 100));
    auto* shape = new UShape;
    shape->setLeft(3)->setTop(4)->setWidth(10)->setHeight(10);
    layout->addItem(shape);
    EXPECT_EQ(shape->getParent(), &group);
    // The margins shrink the content rectangle but do not shift the item: it stays at 3, 4 and
    // ends at 3 + 10, 4 + 10.
    EXPECT_EQ(shape->getLayoutRect(), URect(3, 4, 13, 14));
    // Bounds change: the group lays its children out again.
    shape->setLeft(30);
    group.setBounds(URect(0, 0, 120, 120));
    EXPECT_EQ(shape->getLayoutRect(), URect(30, 4, 40, 14));
}

TEST_F(UGroupTest, FocusNoticesBubbleToTheRoot)
{
    struct Root : UGroup {
        std::vector<UShape*> focused;
        void onChildFocused(UShape* child, UShape*) override { focused.push_back(child); }
    } root;
    auto* middle = new UGroup;
    auto* leaf = new UShape;
    middle->addChild(leaf);
    root.addChild(middle);
    middle->onChildFocused(leaf, leaf);
    // A group passes the notice up with itself as the child, so root hears of middle, its own
    // direct child, and not of leaf.
    EXPECT_EQ(root.focused, (std::vector<UShape*> {middle}));
}

} // namespace

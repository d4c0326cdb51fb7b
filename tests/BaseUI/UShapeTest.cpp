/*
 * Checks how UShape derives its rectangle and window position, answers hit tests, paints, tracks
 * its state, announces changes and gets deleted, using small trees of UGroup parents. A test sets
 * properties or bounds and reads a derived result: a rectangle, a pixel of a Canvas, or the dirty
 * rectangle of a FakeWnd. Several tests read a value, change the shape or an ancestor, and read
 * again, because answers are kept between reads and a stale one shows up only that way. Shapes
 * made with new belong to the group they are added to, so a test holds the root and may use the
 * plain pointers only while the shape is alive.
 */
#include "UShape.h"

#include "UGroup.h"
#include "UITestSupport.h"
#include "UPainter.h"

#include <string>
#include <vector>

using ui_test::Canvas;
using ui_test::FakeWnd;

namespace {

// Opaque colours as 0xAARRGGBB, the form in which canvas.at answers; white is also what an
// untouched canvas pixel reads.
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;

class UShapeTest : public testing::Test {
protected:
    // The tests on theme values need the shipped entries, such as "UEllipse$app" and
    // "UEllipse$pageind".
    void SetUp() override { ui_test::useShippedTheme(); }

    // A parent group of the size at (0, 0), holding the shape.
    static uptr<UGroup> parentOf(UShape* shape, int width, int height)
    {
        auto group = std::make_unique<UGroup>();
        group->setBounds(URect(0, 0, width, height));
        // The group takes ownership and deletes the shape with itself, so a caller must keep the
        // returned group for as long as it uses the shape.
        group->addChild(shape);
        return group;
    }
};

// Geometry from the properties, as one table: each row sets properties on a
// child of a 300 x 200 parent (padded where said) and expects its rectangle.
struct GeometryCase {
    const char* what;
    std::vector<std::pair<const char*, int>> properties;
    // Goes to the left and right paddings only, so it can affect horizontal results but not
    // vertical ones.
    int parentPadding;
    URect expected;
};

TEST_F(UShapeTest, GeometryFromTheProperties)
{
    // Rectangles are left, top, right, bottom. Right-anchored: right = 300 - 10 = 290, left = 290
    // - 50 = 240, and without a height top and bottom stay 0. Stretched in the padded parent: the
    // client width is 300 - 10 - 10 = 280, so the shape is 280 - 20 - 10 = 250 wide and ends at
    // 270. The bottom-anchored row works the same way on the height: 200 - 20 = 180, then 180 - 30
    // = 150.
    const GeometryCase cases[] = {
        {"right-anchored", {{"ToRight", 10}, {"Width", 50}}, 0, URect(240, 0, 290, 0)},
        {"stretched between", {{"Left", 20}, {"ToRight", 10}}, 0, URect(20, 0, 290, 0)},
        // Position by the parent's bounds, size by its client rectangle.
        {"stretched in a padded parent", {{"Left", 20}, {"ToRight", 10}}, 10, URect(20, 0, 270, 0)},
        {"right-anchored in a padded parent", {{"ToRight", 10}, {"Width", 50}}, 10, URect(240, 0, 290, 0)},
        {"bottom-anchored", {{"ToBottom", 20}, {"Height", 30}}, 0, URect(0, 150, 0, 180)},
        {"stretched vertically", {{"Top", 5}, {"ToBottom", 5}}, 0, URect(0, 5, 0, 195)},
        {"plain", {{"Left", 1}, {"Top", 2}, {"Width", 3}, {"Height", 4}}, 0, URect(1, 2, 4, 6)},
        // No width and no natural size: 0 wide whatever the paddings.
        {"padded without size", {{"PaddingLeft", 5}, {"PaddingRight", 5}}, 0, URect(0, 0, 0, 0)},
    };
    for (const GeometryCase& c : cases) {
        auto* shape = new UShape;
        for (const auto& [name, value] : c.properties)
            shape->setAttribute(name, UValue(int32_t(value)));
        auto parent = parentOf(shape, 300, 200);
        // The padding changes after the shape has joined, so the rectangle read below must take in
        // a parent that changed later.
        parent->setPaddingLeft(c.parentPadding);
        parent->setPaddingRight(c.parentPadding);
        EXPECT_EQ(shape->getRect(), c.expected) << c.what;
    }
}

TEST_F(UShapeTest, WindowOriginSumsBoundsPaddingAndScrollUpTheTree)
{
    auto* inner = new UGroup;
    inner->setBounds(URect(10, 20, 110, 120));
    inner->setPaddingLeft(3);
    inner->setPaddingTop(4);
    // Scrolling down moves the content up, so this is subtracted from the origin.
    inner->setVScrollPos(15);
    auto* shape = new UShape;
    shape->setBounds(URect(5, 6, 25, 26));
    inner->addChild(shape);
    auto root = std::make_unique<UGroup>();
    root->setBounds(URect(100, 200, 400, 400));
    root->setPaddingLeft(1);
    root->addChild(inner);
    // root content origin (101, 200); inner's (101+10+3, 200+20+4-15).
    EXPECT_EQ(inner->getWindowOrigin(), (UPoint {114, 209}));
    // The shape's rectangle is relative to its parent's content, so inner's origin is added: 5 +
    // 114 = 119, 6 + 209 = 215, 25 + 114 = 139, 26 + 209 = 235.
    EXPECT_EQ(shape->toWindowRect(shape->getRect()), URect(119, 215, 139, 235));
    // Root is two levels up, so the search must go past the direct parent.
    EXPECT_TRUE(shape->hasAncestor(root.get()));
    EXPECT_FALSE(root->hasAncestor(shape));
}

TEST_F(UShapeTest, HitTestIncludesTheEdgesAndThePaddingOnlyForMinusOne)
{
    auto* shape = new UShape;
    shape->setBounds(URect(10, 10, 50, 50));
    shape->setPaddingLeft(5);
    auto root = parentOf(shape, 100, 100);
    EXPECT_EQ(shape->hitTest({50, 50}), shape);    // right and bottom edges hit
    // x = 10 + 5 = 15 is the first column after the left padding.
    EXPECT_EQ(shape->hitTest({15, 10}), shape);
    EXPECT_EQ(shape->hitTest({51, 30}), nullptr);
    EXPECT_EQ(shape->hitTest({12, 30}), nullptr);   // inside the padding
    // With PointerBounds the padding counts as part of the shape, so the point that missed above
    // now hits.
    shape->setPointerEvents(UShape::PointerBounds);
    EXPECT_EQ(shape->hitTest({12, 30}), shape);
}

TEST_F(UShapeTest, FillReachesOnePixelFurtherLeftAndUpThanTheStroke)
{
    Canvas canvas;
    UShape shape;
    shape.setBounds(URect(10, 10, 30, 30));
    // The setter takes a signed value, and the cast keeps the bits of a colour whose alpha sets
    // the top bit.
    shape.setFill(int32_t(red));
    shape.setStroke(int32_t(blue));
    shape.paint(canvas.painter);
    EXPECT_EQ(canvas.at(9, 9), red);
    EXPECT_EQ(canvas.at(9, 20), red);
    EXPECT_EQ(canvas.at(8, 20), white);
    EXPECT_EQ(canvas.at(10, 10), blue);
    EXPECT_EQ(canvas.at(10, 20), blue);
    EXPECT_EQ(canvas.at(30, 20), blue);    // the outline's right column
    EXPECT_EQ(canvas.at(20, 30), blue);
    // Just inside the outline at 30, the fill shows again.
    EXPECT_EQ(canvas.at(29, 29), red);
    EXPECT_EQ(canvas.at(31, 20), white);
    // The recorded bounds leave out the extra fill pixel at 9. A redraw grows its area by 2, which
    // covers it.
    EXPECT_EQ(shape.getPaintedBounds(), URect(10, 10, 30, 30));
}

TEST_F(UShapeTest, ShadowFadesOutBelowAndRight)
{
    Canvas canvas;
    UShape shape;
    shape.setBounds(URect(10, 10, 50, 50));
    // A shadow of 4 takes the rows and columns 50 to 53; 54 is the first one left white.
    shape.paintShadow(canvas.painter, 4);
    // Grey over white: the row next to the shape darkest, the outermost lightest.
    const auto greyness = [&](int x, int y) { return 255 - int(canvas.at(x, y) & 0xFF); };
    EXPECT_GT(greyness(30, 50), greyness(30, 53));
    EXPECT_GT(greyness(30, 53), 0);
    EXPECT_EQ(greyness(30, 54), 0);
    EXPECT_GT(greyness(50, 30), greyness(53, 30));
    EXPECT_EQ(greyness(54, 30), 0);
    EXPECT_EQ(greyness(30, 49), 0);    // nothing under the shape itself
}

TEST_F(UShapeTest, StateChangesFollowActiveAndDisabled)
{
    UShape shape;
    shape.setStyleState(UStyleObject::StateHover);
    shape.setDisabled(false);    // unchanged: the state stays
    EXPECT_EQ(shape.getStyleState(), UStyleObject::StateHover);
    // Becoming active replaces the hover state at once.
    shape.setActive(true);
    EXPECT_EQ(shape.getStyleState(), UStyleObject::StateActive);
    shape.setStyleState(UStyleObject::StateNormal);    // normal shows as active
    EXPECT_EQ(shape.getStyleState(), UStyleObject::StateActive);
    // Disabling replaces the state even though the shape was made active before.
    shape.setDisabled(true);
    EXPECT_EQ(shape.getStyleState(), UStyleObject::StateDisable);
    EXPECT_TRUE(shape.isDisabled());
}

TEST_F(UShapeTest, HiddenAndDisabledAreInheritedFromAncestors)
{
    auto* shape = new UShape;
    auto root = parentOf(shape, 10, 10);
    // Asked once before the change, so that an answer kept from here would be caught below.
    EXPECT_FALSE(shape->isHidden());
    root->setHidden(true);
    root->setDisabled(true);
    // The shape's own flags were never set; both answers come from the root.
    EXPECT_TRUE(shape->isHidden());
    EXPECT_TRUE(shape->isDisabled());
}

// Whether a shape is hidden is kept between changes: each change of an
// ancestor, or of the tree above it, is seen by a shape deep below.
TEST_F(UShapeTest, HiddenFollowsAncestorsAndMovesOnceAsked)
{
    // The tree is root > middle > inner > shape, with hiddenGroup as a second child of the root.
    auto root = std::make_unique<UGroup>();
    auto* middle = new UGroup;
    root->addChild(middle);
    auto* inner = new UGroup;
    middle->addChild(inner);
    auto* shape = new UShape;
    inner->addChild(shape);
    auto* hiddenGroup = new UGroup;
    hiddenGroup->setHidden(true);
    root->addChild(hiddenGroup);

    // This first question lets the answer be kept; each change below must make it stale.
    EXPECT_FALSE(shape->isHidden());
    middle->setHidden(true);
    EXPECT_TRUE(shape->isHidden());
    middle->setHidden(false);
    EXPECT_FALSE(shape->isHidden());
    // The shape's parent moves under a hidden group, and back out of it.
    hiddenGroup->addChild(inner);
    EXPECT_TRUE(shape->isHidden());
    // Adding a child that already has a parent moves it, along with everything below it.
    middle->addChild(inner);
    EXPECT_FALSE(shape->isHidden());
    // Switching the root's styling off must not stop its hidden flag from reaching the shape three
    // levels below.
    root->setStyleEnabled(false);
    root->setHidden(true);
    EXPECT_TRUE(shape->isHidden());
}

TEST_F(UShapeTest, ChangingLeftOrTopMovesTheLayoutRectangle)
{
    UShape shape;
    // The rectangle is 50 wide and 30 high. A new top of 25 gives the bottom 25 + 30 = 55, and a
    // new left of 0 gives the right 0 + 50 = 50: the shape moves and keeps its size.
    shape.setLayoutRect(URect(10, 10, 60, 40));
    shape.setTop(25);
    EXPECT_EQ(shape.getRect(), URect(10, 25, 60, 55));
    shape.setLeft(0);
    EXPECT_EQ(shape.getRect(), URect(0, 25, 50, 55));
}

TEST_F(UShapeTest, MemberPropertiesAnnounceOnlyChangesAndTablePropertiesRepaint)
{
    // Records the two notification paths apart: onPropertyEvent for properties held in members,
    // onAttributeChanged for those held in the attribute table.
    struct Watcher : UShape {
        std::vector<std::string> events;
        int changes = 0;
        void onPropertyEvent(const UString& name) override { events.push_back(name.str()); }
        void onAttributeChanged(const UString& name) override
        {
            ++changes;
            // The base handler still runs, so the shape reacts to the change as it would without
            // the watcher.
            UShape::onAttributeChanged(name);
        }
    } shape;
    shape.setMaxWidth(200);
    shape.setMaxWidth(200);
    shape.setActived(true);
    EXPECT_EQ(shape.events, (std::vector<std::string> {"MaxWidth", "Actived"}));
    // Member properties do not pass through the table's handler.
    EXPECT_EQ(shape.changes, 0);
    shape.setPaddingLeft(4);
    shape.setPaddingLeft(4);
    // Setting the same padding twice counts as one change.
    EXPECT_EQ(shape.changes, 1);
}

TEST_F(UShapeTest, GettersConvertWhatTheTableHolds)
{
    UShape shape;
    EXPECT_EQ(shape.getLinkTo(), UString(""));
    shape.setAttribute("Scrollable", UValue("false"));
    // The text "false" is read by its meaning; being non-empty does not make it true.
    EXPECT_FALSE(shape.getScrollable());
    shape.setFill(int32_t(0x80FF0000u));
    // An alpha of 0x80 makes the signed value negative; cast back, all 32 bits must have survived.
    EXPECT_EQ(uint32_t(shape.getFill()), 0x80FF0000u);
    shape.setAttribute("Stroke", UValue("red"));
    EXPECT_EQ(uint32_t(shape.getStroke()), red);
}

TEST_F(UShapeTest, ThemeFillWinsOverTheShapesOwn)
{
    // The shipped "UEllipse$app" entry fills with "red".
    UShape shape("app");
    shape.setStyleClass("UEllipse");
    // The name is set after the class because a new class takes effect only at the next
    // setStyleName, here even with the name already given.
    shape.setStyleName("app");
    shape.setFill(int32_t(blue));
    EXPECT_EQ(uint32_t(shape.getFill()), 0xFFFF0000u);
    // The theme only covered the shape's own fill: with styling off, blue is still there.
    shape.setStyleEnabled(false);
    EXPECT_EQ(uint32_t(shape.getFill()), blue);
}

TEST_F(UShapeTest, RedrawAsksTheWindowForTheOldAndNewBoundsGrownByTwo)
{
    // Declared before the root so that it is destroyed after it, and the window outlives the
    // shapes that hold its handle.
    FakeWnd window;
    auto root = std::make_unique<UGroup>();
    root->setWindow(window.getHandle(), false);
    root->setBounds(URect(0, 0, 300, 300));
    auto* group = new UGroup;
    group->setBounds(URect(100, 100, 200, 200));
    root->addChild(group);
    auto* shape = new UShape;
    group->addChild(shape);
    shape->setBounds(URect(10, 10, 20, 20));
    Canvas canvas;
    root->paint(canvas.painter);    // records the painted bounds
    // Drops what the setup asked for, so that only the next change is measured.
    window.setDirtyRect(URect());
    shape->setBounds(URect(30, 10, 40, 20));
    // Old (110..120) and new (130..140) bounds in window coordinates, grown by 2.
    EXPECT_EQ(window.getDirtyRect(), URect(108, 108, 142, 122));

    window.setDirtyRect(URect());
    // This switch is static and acts on every shape, so it must be turned on again before the test
    // goes on.
    UShape::setRedrawEnabled(false);
    shape->setFill(int32_t(red));
    UShape::setRedrawEnabled(true);
    EXPECT_TRUE(window.getDirtyRect().isNull());
    group->setHidden(true);
    // Hiding the group may itself ask for a redraw; clearing afterwards leaves only the fill
    // change, which must ask for nothing under a hidden ancestor.
    window.setDirtyRect(URect());
    shape->setFill(int32_t(blue));
    EXPECT_TRUE(window.getDirtyRect().isNull());
}

TEST_F(UShapeTest, DeletedShapeIsForgottenByItsWindow)
{
    FakeWnd window;
    auto root = std::make_unique<UGroup>();
    root->setWindow(window.getHandle(), false);
    auto* shape = new UShape;
    root->addChild(shape);
    // The one shape takes all three roles, so its deletion has to clear every pointer the window
    // keeps.
    window.setShapes(shape, shape, shape);
    // With no delay and no paint running, the shape is gone when this returns and must not be used
    // again.
    shape->deleteLater(0);
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(window.getFocusShape(), nullptr);
    EXPECT_EQ(window.getHoverShape(), nullptr);
    EXPECT_EQ(window.getPressedShape(), nullptr);
}

// A shape that counts its deletion.
struct Mortal : UShape {
    explicit Mortal(int* deaths)
        : deaths(deaths)
    {
    }
    // The counter belongs to the test; the destructor only writes to it.
    ~Mortal() override { ++*deaths; }
    int* deaths;
};

TEST_F(UShapeTest, SecondDelayedDeletionWhileOneWaitsHappensAtOnce)
{
    FakeWnd window;
    auto root = std::make_unique<UGroup>();
    root->setWindow(window.getHandle(), false);
    int firstDeaths = 0;
    int secondDeaths = 0;
    auto* first = new Mortal(&firstDeaths);
    auto* second = new Mortal(&secondDeaths);
    root->addChild(first);
    root->addChild(second);
    first->deleteLater(100);
    // The first is still waiting, so the second does not queue behind it but goes at once; the
    // first keeps its own delay.
    second->deleteLater(100);
    EXPECT_EQ(secondDeaths, 1);
    EXPECT_EQ(firstDeaths, 0);
    EXPECT_EQ(root->getChildCount(), 1);
    // The delay runs on a timer, so messages must be pumped for it to fire.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return firstDeaths == 1; }));
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(UShapeTest, WaitingShapeDeletedByOtherMeansTakesItsTimerAlong)
{
    FakeWnd window;
    auto root = std::make_unique<UGroup>();
    root->setWindow(window.getHandle(), false);
    int deaths = 0;
    auto* shape = new Mortal(&deaths);
    root->addChild(shape);
    shape->deleteLater(20);
    // Deletes the waiting shape through its parent, before its delay is over.
    root.reset();
    EXPECT_EQ(deaths, 1);
    // The next shape to wait must wait its own time, not the old timer's.
    int laterDeaths = 0;
    auto other = std::make_unique<UGroup>();
    other->setWindow(window.getHandle(), false);
    auto* next = new Mortal(&laterDeaths);
    other->addChild(next);
    // Far longer than the test runs, so a deletion seen below could come only from the old timer.
    next->deleteLater(600000);
    int ticks = 0;
    // The timer repeats while the callback returns true and stops at the third tick. That is 3 x
    // 50 = 150, well past the old delay of 20, so a leftover timer would have fired by then.
    BaseUI::getInstance()->setTimer(50, [&] { return ++ticks < 3; });
    EXPECT_TRUE(ui_test::pumpUntil([&] { return ticks == 3; }));
    EXPECT_EQ(laterDeaths, 0);
    EXPECT_EQ(other->getChildCount(), 1);
    // A delay of 0 deletes at once, even a shape that is already waiting.
    next->deleteLater(0);
    EXPECT_EQ(laterDeaths, 1);
    EXPECT_EQ(deaths, 1);
}

// A shape that asks for its own deletion (or a sibling's) while it paints; the
// deletion must wait until the paint is over.
struct SelfDeleting : UShape {
    SelfDeleting(std::vector<std::string>* log, UShape* victim)
        : log(log)
        , victim(victim)
    {
    }
    ~SelfDeleting() override { log->push_back("deleted"); }
    void paint(UPainter& painter) override
    {
        // Asked before the base paint, so the object is still in use on the next two lines;
        // deleting it here would leave them running on a destroyed shape.
        victim->deleteLater(0);
        UShape::paint(painter);
        log->push_back("painted");
    }
    std::vector<std::string>* log;
    UShape* victim;
};

TEST_F(UShapeTest, ShapeDeletedWhileStillPaintingGoesAfterThePaint)
{
    std::vector<std::string> log;
    auto root = std::make_unique<UGroup>();
    root->setBounds(URect(0, 0, 100, 100));
    auto* shape = new SelfDeleting(&log, nullptr);
    // The shape is its own victim, and its address is known only after construction.
    shape->victim = shape;
    shape->setBounds(URect(0, 0, 10, 10));
    auto* after = new UShape;
    after->setBounds(URect(20, 20, 30, 30));
    after->setFill(int32_t(red));
    root->addChild(shape);
    root->addChild(after);
    Canvas canvas;
    root->paint(canvas.painter);
    EXPECT_EQ(log, (std::vector<std::string> {"painted", "deleted"}));
    // The child list shrinks only once the paint is over, so the group's walk over its children
    // reaches the next sibling.
    EXPECT_EQ(root->getChildCount(), 1);
    EXPECT_EQ(root->getChild(0), after);
    EXPECT_EQ(canvas.at(25, 25), red);    // the sibling after it still painted
}

} // namespace

namespace {

// Geometry and paint properties are cached between changes; every kind of
// change must be seen at the next read.
TEST_F(UShapeTest, CachedGeometryFollowsEveryKindOfChange)
{
    auto root = std::make_unique<UGroup>();
    root->setBounds(URect(0, 0, 300, 200));
    auto* group = new UGroup;
    group->setBounds(URect(10, 10, 110, 110));
    root->addChild(group);
    auto* shape = new UShape;
    // In a parent 100 wide, right = 100 - 10 = 90 and left = 90 - 20 = 70. The window origin adds
    // the group's position: 10 + 70 = 80.
    shape->setToRight(10)->setWidth(20)->setTop(0)->setHeight(10);
    group->addChild(shape);
    EXPECT_EQ(shape->getRect(), URect(70, 0, 90, 10));
    EXPECT_EQ(shape->getWindowOrigin(), (UPoint {80, 10}));

    group->setWidth(200);    // the parent's size moves a right-anchored child
    EXPECT_EQ(shape->getRect(), URect(170, 0, 190, 10));
    root->setPaddingTop(5);    // an ancestor's padding moves the origin
    EXPECT_EQ(shape->getWindowOrigin(), (UPoint {180, 15}));
    group->setVScrollPos(3);
    EXPECT_EQ(shape->getWindowOrigin(), (UPoint {180, 12}));
    // A layout rectangle takes precedence over the anchors and sizes set as properties.
    shape->setLayoutRect(URect(1, 2, 3, 4));
    EXPECT_EQ(shape->getClientRect(), URect(1, 2, 3, 4));
    shape->setPaddingLeft(1);
    EXPECT_EQ(shape->getClientRect(), URect(2, 2, 3, 4));
    // An empty layout rectangle hands the geometry back to the properties, which were kept: right
    // = 200 - 10 = 190.
    shape->setLayoutRect(URect());
    EXPECT_EQ(shape->getRect(), URect(170, 0, 190, 10));

    // Moved to another parent of another width.
    auto* other = new UGroup;
    other->setBounds(URect(0, 0, 50, 50));
    root->addChild(other);
    other->addChild(shape);
    // The new parent is 50 wide: right = 50 - 10 = 40, left = 40 - 20 = 20.
    EXPECT_EQ(shape->getRect(), URect(20, 0, 40, 10));

    shape->setFill(int32_t(red));
    EXPECT_EQ(uint32_t(shape->getFill()), red);
    shape->removeAttribute("Fill");
    EXPECT_EQ(shape->getFill(), 0);
    shape->setHidden(true);
    EXPECT_TRUE(shape->isHidden());
    // Clears the geometry properties along with the hidden flag, so the rectangle falls to zero as
    // well.
    shape->clearAttributes();
    EXPECT_FALSE(shape->isHidden());
    EXPECT_EQ(shape->getRect(), URect(0, 0, 0, 0));

    // Theme values per state: "UEllipse$pageind" is 8 x 8 in every state and
    // fills differently on hover.
    UShape themed("pageind");
    themed.setStyleClass("UEllipse");
    themed.setStyleName("pageind");
    EXPECT_EQ(themed.getRect(), URect(0, 0, 8, 8));
    const int32_t normal = themed.getFill();
    themed.setStyleState(UStyleObject::StateHover);
    EXPECT_NE(themed.getFill(), normal);
    themed.setStyleEnabled(false);
    // The 8 x 8 size came from the theme alone; with styling off the shape has no size or fill of
    // its own.
    EXPECT_EQ(themed.getRect(), URect(0, 0, 0, 0));
    EXPECT_EQ(themed.getFill(), 0);
}

} // namespace

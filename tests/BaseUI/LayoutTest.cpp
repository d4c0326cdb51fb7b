/*
 * Checks where flow, row and cascade layouts put the children of a group, and how layouts read
 * their settings. A table drives the main test: a case builds a fresh group, gives its layout the
 * non-zero settings, adds shapes in order, and compares rectangles before and after a second
 * arrange, then the painted pixels. The remaining tests build small groups by hand to cover
 * creating layouts by class name, rereading of metrics, stored placement hints and continued flow.
 * The group needs its bounds before shapes are added, because flow places a shape as it is added.
 */
#include "UCascadeLayout.h"
#include "UFlowLayout.h"
#include "UGroup.h"
#include "UHBoxLayout.h"
#include "UITestSupport.h"
#include "USpace.h"

#include <functional>
#include <string>
#include <vector>

using ui_test::Canvas;

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;

// One child of a case: its size, its hints, and where the layout must put it
// (the null rectangle: nowhere, it is hidden).
struct Item {
    int32_t width = 0;
    int32_t height = 0;
    // Read only for flow cases: 1 starts a new line before the item, 2 keeps it on the current
    // line and narrows it to the width left.
    int32_t newline = 0;
    // The meaning depends on the layout: in the flow cases 1 centres and 2 right-aligns, while in
    // the row cases 16 puts the child at the top and 32 at the bottom.
    int32_t position = 0;
    bool hidden = false;
    bool space = false;
    // Zero sets no maximum on the shape.
    int32_t maxWidth = 0;
    URect expected;
    // Zero-based line number in the flow; compared only when the layout class is "UFlowLayout".
    int32_t line = 0;
};

// A zero here means "not given": the setter is skipped, so a value from the theme stays in force.
// A case therefore cannot ask for an explicit zero.
struct Settings {
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t marginRight = 0;
    int32_t marginBottom = 0;
    int32_t itemSpace = 0;
    int32_t lineSpace = 0;
    int32_t itemWidth = 0;
};

struct Case {
    const char* name;
    const char* layoutClass;
    // Style name handed to getLayout; "apps" makes the flow take its metrics from the theme.
    const char* layoutName;
    Settings settings;
    // 1 packs the row from the left edge, 2 against the right edge.
    int direction;    // row layouts only
    URect group;
    std::vector<Item> items;
};

Item at(int32_t w, int32_t h, URect expected, int32_t line = 0)
{
    Item item;
    item.width = w;
    item.height = h;
    item.expected = expected;
    item.line = line;
    return item;
}

Item hinted(int32_t w, int32_t h, int32_t newline, int32_t position, URect expected, int32_t line = 0)
{
    Item item = at(w, h, expected, line);
    item.newline = newline;
    item.position = position;
    return item;
}

// Keeps a real size so that a layout wrongly counting the hidden child would shift its neighbours.
// The null rectangle is never compared, as the check skips hidden items.
Item hidden(int32_t w, int32_t h)
{
    Item item = at(w, h, URect());
    item.hidden = true;
    return item;
}

// With zero width and height neither setter is called, so the row alone decides the size of the
// spacer.
Item space(URect expected)
{
    Item item = at(0, 0, expected);
    item.space = true;
    return item;
}

// The width stays unset, which lets the row stretch the child; the height of 20 is fixed, so in a
// row 40 high it is centred at 10 to 30.
Item capped(int32_t maxWidth, URect expected)
{
    Item item = at(0, 20, expected);
    item.maxWidth = maxWidth;
    return item;
}

// A distinct opaque colour per child.
uint32_t colourOf(size_t index)
{
    // Colours repeat after six children, so a case with more could not tell a hidden child from a
    // visible one.
    const uint32_t palette[] = {0xFFE60012u, 0xFF0052CCu, 0xFF36B37Eu, 0xFFFFAB00u, 0xFF6554C0u, 0xFF00B8D9u};
    return palette[index % 6];
}

// Row cases expect a gap of itemSpace plus 1: with itemSpace 4, a child ending at 30 is followed
// by one at 35. For the spacers, 300 - 100 - 2 gaps leaves 198, so 99 each. From right to left the
// children keep their order but end at the right edge: the last takes 160 to 200, the one before
// it 129 to 159.
const std::vector<Case>& cases()
{
    // In the first case two items and a gap reach 210; the third would end at 320, beyond 250, so
    // it wraps to y = 40 (tallest item) + 5 = 45. With margins, the second item ends at 109 = 114
    // - 5, an exact fit that must not wrap. Beside a right-aligned item at 200, an item of 100
    // starting at 150 is cut to 50. The "apps" case expects 114 by 104 for shapes of 10 by 10, so
    // its numbers must change along with the shipped theme.
    static const std::vector<Case> table = {
        {"flow wraps the third item", "UFlowLayout", "", {.itemSpace = 10, .lineSpace = 5}, 0, URect(0, 0, 250, 200),
         {at(100, 40, URect(0, 0, 100, 40)), at(100, 30, URect(110, 0, 210, 30)),
          at(100, 20, URect(0, 45, 100, 65), 1)}},
        {"flow inside its margins", "UFlowLayout", "", {.marginLeft = 7, .marginTop = 3, .marginRight = 5, .itemSpace = 2},
         0, URect(0, 0, 114, 100),
         {at(50, 20, URect(7, 3, 57, 23)), at(50, 20, URect(59, 3, 109, 23)), at(50, 20, URect(7, 23, 57, 43), 1)}},
        {"flow never wraps newline 2 and narrows it", "UFlowLayout", "", {}, 0, URect(0, 0, 250, 100),
         {at(200, 30, URect(0, 0, 200, 30)), hinted(100, 30, 2, 0, URect(200, 0, 250, 30))}},
        {"flow newline 1 breaks the line", "UFlowLayout", "", {.lineSpace = 4}, 0, URect(0, 0, 250, 100),
         {at(50, 30, URect(0, 0, 50, 30)), hinted(50, 20, 1, 0, URect(0, 34, 50, 54), 1)}},
        {"flow squeezes an item into the gap right-aligned items left", "UFlowLayout", "", {}, 0,
         URect(0, 0, 300, 100),
         {hinted(100, 30, 0, 2, URect(200, 0, 300, 30)), at(150, 30, URect(0, 0, 150, 30)),
          at(100, 20, URect(150, 0, 200, 20))}},
        {"flow right-aligns items from the right edge", "UFlowLayout", "", {.itemSpace = 5}, 0, URect(0, 0, 300, 100),
         {hinted(60, 30, 0, 2, URect(240, 0, 300, 30)), hinted(40, 20, 0, 2, URect(195, 0, 235, 20))}},
        {"flow centres an item in the free width", "UFlowLayout", "", {}, 0, URect(0, 0, 200, 100),
         {hinted(60, 30, 0, 1, URect(70, 0, 130, 30))}},
        {"flow gives hidden items no place", "UFlowLayout", "", {.itemSpace = 10}, 0, URect(0, 0, 300, 100),
         {at(50, 20, URect(0, 0, 50, 20)), hidden(80, 20), at(50, 20, URect(60, 0, 110, 20))}},
        {"flow cuts an item to the height left", "UFlowLayout", "", {}, 0, URect(0, 0, 100, 50),
         {at(100, 30, URect(0, 0, 100, 30)), at(100, 30, URect(0, 30, 100, 50), 1)}},
        {"flow takes its settings from the theme", "UFlowLayout", "apps", {}, 0, URect(0, 0, 400, 400),
         {at(10, 10, URect(50, 46, 164, 150)), at(10, 10, URect(186, 46, 300, 150))}},
        {"row shares the rest between spacers", "HBoxLayout", "", {}, 1, URect(0, 0, 300, 50),
         {space(URect(0, 0, 99, 50)), at(100, 20, URect(100, 15, 200, 35)), space(URect(201, 0, 300, 50))}},
        {"row caps a stretching child at its maximum", "HBoxLayout", "", {}, 1, URect(0, 0, 502, 40),
         {capped(50, URect(0, 10, 50, 30)), capped(0, URect(51, 10, 501, 30))}},
        {"row skips hidden children", "HBoxLayout", "", {.itemSpace = 4}, 1, URect(0, 0, 200, 40),
         {at(30, 40, URect(0, 0, 30, 40)), hidden(50, 40), at(30, 40, URect(35, 0, 65, 40))}},
        {"row from right to left", "HBoxLayout", "", {}, 2, URect(0, 0, 200, 40),
         {at(30, 20, URect(129, 10, 159, 30)), at(40, 20, URect(160, 10, 200, 30))}},
        {"row aligns by the hint", "HBoxLayout", "", {}, 1, URect(0, 0, 200, 40),
         {hinted(30, 20, 0, 16, URect(0, 0, 30, 20)), hinted(30, 20, 0, 32, URect(31, 20, 61, 40))}},
        {"cascade fills the group whatever the margins", "UCascadeLayout", "", {.marginLeft = 10, .marginTop = 10},
         0, URect(0, 0, 120, 80),
         {at(20, 20, URect(0, 0, 120, 80)), at(10, 10, URect(0, 0, 120, 80))}},
    };
    return table;
}

class LayoutTest : public testing::Test {
protected:
    // Runs before each test; the "apps" and "searchitem" expectations rely on this theme being
    // loaded.
    void SetUp() override { ui_test::useShippedTheme(); }
};

// Each case lays its children out in a group, checks their rectangles, then
// paints the group on an image and finds each child's colour at its place.
TEST_F(LayoutTest, LayoutsPlaceTheirChildren)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        UGroup group;
        group.setBounds(c.group);
        ULayout* layout = group.getLayout(true, c.layoutClass, c.layoutName);
        ASSERT_NE(layout, nullptr);
        // The cast gives null for the other layouts, so their direction value has no effect.
        if (auto* row = dynamic_cast<UHBoxLayout*>(layout))
            row->setDirection(c.direction);
        const Settings& s = c.settings;
        if (s.marginLeft)
            layout->setMarginLeft(s.marginLeft);
        if (s.marginTop)
            layout->setMarginTop(s.marginTop);
        if (s.marginRight)
            layout->setMarginRight(s.marginRight);
        if (s.marginBottom)
            layout->setMarginBottom(s.marginBottom);
        if (s.itemSpace)
            layout->setItemSpace(s.itemSpace);
        if (s.lineSpace)
            layout->setLineSpace(s.lineSpace);

        // Kept parallel to c.items: index i is the same child in both, and also selects its
        // colour.
        std::vector<UShape*> shapes;
        for (size_t i = 0; i < c.items.size(); ++i) {
            const Item& item = c.items[i];
            UShape* shape = item.space ? new USpace : new UShape;
            // Zero leaves the width unset rather than setting it to 0, which is what makes a
            // capped child stretch.
            if (item.width)
                shape->setWidth(item.width);
            if (item.height)
                shape->setHeight(item.height);
            if (item.maxWidth)
                shape->setMaxWidth(item.maxWidth);
            shape->setHidden(item.hidden);
            if (!item.space)
                shape->setFill(int32_t(colourOf(i)));
            shapes.push_back(shape);
            // Only a flow takes hints while placing; elsewhere the newline hint is dropped.
            if (auto* flow = dynamic_cast<UFlowLayout*>(layout))
                flow->placeItem(shape, item.newline, item.position);
            else
                layout->addItem(shape);
            // A row's hint is given after it took the child (addItem sets 64).
            if (item.position && !dynamic_cast<UFlowLayout*>(layout)) {
                shape->setAttribute("position", UValue(item.position));
                layout->arrange();
            }
        }

        // Laid out again from the stored hints, the same places.
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass sees the places given while adding, the second those computed by the
            // arrange at the end of the first.
            SCOPED_TRACE(pass == 0 ? "as added" : "arranged again");
            for (size_t i = 0; i < shapes.size(); ++i) {
                const Item& item = c.items[i];
                EXPECT_EQ(shapes[i]->getParent(), &group);
                // A hidden child must still belong to the group, so its parent is checked before
                // this skip.
                if (item.hidden)
                    continue;
                EXPECT_EQ(shapes[i]->getRect(), item.expected) << "item " << i;
                if (std::string(c.layoutClass) == "UFlowLayout") {
                    EXPECT_EQ(shapes[i]->getLayoutLine(), item.line) << "item " << i;
                }
            }
            layout->arrange();
        }

        // Case groups start at the origin, so expected rectangles serve directly as canvas
        // coordinates.
        Canvas canvas(c.group.width() + 10, c.group.height() + 10);
        group.paint(canvas.painter);
        // The last child on top wins where children overlap (the cascade).
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Item& item = c.items[i];
            if (item.hidden || item.space)
                continue;
            bool coveredLater = false;
            // Any overlap with a later visible child drops the check, even if the centre itself
            // would stay uncovered. In the cascade case only the last child is probed.
            for (size_t j = i + 1; j < shapes.size(); ++j)
                coveredLater = coveredLater || (!c.items[j].hidden && !c.items[j].expected.intersected(item.expected).isNull());
            if (coveredLater)
                continue;
            const URect& r = item.expected;
            EXPECT_EQ(canvas.at((r.left + r.right) / 2, (r.top + r.bottom) / 2), colourOf(i)) << "item " << i;
        }
        // Nothing of a hidden child shows anywhere.
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (!c.items[i].hidden)
                continue;
            // Probing every second pixel is enough, since any painted area at least 2 by 2
            // contains a probed point.
            for (int y = 0; y < c.group.height(); y += 2) {
                for (int x = 0; x < c.group.width(); x += 2)
                    ASSERT_NE(canvas.at(x, y), colourOf(i));
            }
        }
    }
}

// The requested name and the resulting class can differ: "HBoxLayout" yields UHBoxLayout, and an
// unknown name yields a plain ULayout instead of null.
TEST_F(LayoutTest, GroupMakesItsLayoutsByClassName)
{
    struct Named {
        const char* className;
        const char* record;
    };
    const Named names[] = {
        {"UFlowLayout", "UFlowLayout"},
        {"UCascadeLayout", "UCascadeLayout"},
        {"HBoxLayout", "UHBoxLayout"},
        {"Unknown", "ULayout"},
    };
    for (const Named& n : names) {
        UGroup group;
        ULayout* layout = group.getLayout(true, n.className);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->getClass()->getName(), n.record);
        EXPECT_EQ(layout->getOwner(), &group);
    }
    uptr<UObject> byName = UClass::createObject("UFlowLayout");
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(byName->isKindOf(ULayout::staticClass()));
}

// A layout keeps the metrics it read; every change of its own properties or
// of its style is read again.
TEST_F(LayoutTest, MetricsReadOnceFollowEveryChangeOfTheLayout)
{
    // Each change starts from an own margin of 3. Setting the style name makes the theme's 10 win
    // over it, yet the 3 is kept and returns once styling is off.
    const struct {
        const char* name;
        std::function<void(ULayout&)> change;
        int32_t marginLeft;
    } cases[] = {
        {"own value", [](ULayout& l) { l.setMarginLeft(7); }, 7},
        {"removed", [](ULayout& l) { l.removeAttribute("MarginLeft"); }, 0},
        {"cleared", [](ULayout& l) { l.clearAttributes(); }, 0},
        // The theme's "UFlowLayout$searchitem" has MarginLeft 10.
        {"style name", [](ULayout& l) { l.setStyleName("searchitem"); }, 10},
        {"styling off", [](ULayout& l) {
             l.setStyleName("searchitem");
             // This read makes the layout hold the styled 10, so the test shows that turning
             // styling off discards it.
             l.getMarginLeft();
             l.setStyleEnabled(false);
         }, 3},
    };
    for (const auto& c : cases) {
        UFlowLayout layout;
        layout.setMarginLeft(3);
        // Reading before the change fills the kept metrics; without it the later read would be the
        // first and prove nothing.
        EXPECT_EQ(layout.getMarginLeft(), 3) << c.name;
        c.change(layout);
        EXPECT_EQ(layout.getMarginLeft(), c.marginLeft) << c.name;
    }
}

TEST_F(LayoutTest, FlowLayoutOfAGroupIsMadeOnceAndAnotherLayoutIsNoFlow)
{
    UGroup group;
    UFlowLayout* flow = group.getFlowLayout();
    ASSERT_NE(flow, nullptr);
    // A different name neither makes a second layout nor replaces the first.
    EXPECT_EQ(group.getFlowLayout("other"), flow);

    UGroup row;
    row.getLayout(true, "HBoxLayout");
    // The existing row is left in place and null returned, so callers must check the result.
    EXPECT_EQ(row.getFlowLayout(), nullptr);
}

// A flow notes how an item was placed, for its arrange, only when it was
// placed other than plainly: a plain add leaves the item's table as it was.
TEST_F(LayoutTest, FlowNotesOnlyPlacementsThatAreNotPlain)
{
    UGroup group;
    group.setBounds(URect(0, 0, 300, 300));
    UFlowLayout* flow = group.getFlowLayout();
    // Collects just the two placement hints, so other attributes of the shape, such as its size,
    // do not disturb the comparison.
    const auto namesOf = [](UShape* shape) {
        std::string names;
        for (const UString& name : shape->getAttributeNames())
            if (name == "newline" || name == "position")
                names += name.str() + " ";
        return names;
    };
    auto* plain = new UShape;
    plain->setWidth(20)->setHeight(20);
    flow->addItem(plain);
    EXPECT_EQ(namesOf(plain), "");
    auto* right = new UShape;
    right->setWidth(20)->setHeight(20);
    flow->placeItem(right, 1, 2);
    EXPECT_EQ(right->getAttribute("newline").toInt(), 1);
    EXPECT_EQ(right->getAttribute("position").toInt(), 2);
    flow->arrange();
    // Arranging must not write hints onto plain items either.
    EXPECT_EQ(namesOf(plain), "");
}

// Items added one by one continue the flow; removing the children starts it
// again at the origin.
TEST_F(LayoutTest, FlowContinuesBetweenAddsAndStartsAgainAfterRemoval)
{
    UGroup group;
    group.setBounds(URect(0, 0, 300, 300));
    UFlowLayout* flow = group.getFlowLayout();
    flow->setItemSpace(10);
    auto add = [flow](int32_t width) {
        auto* shape = new UShape;
        shape->setWidth(width);
        shape->setHeight(20);
        flow->addItem(shape);
        return shape;
    };
    add(100);
    flow->addSpace(40);
    // 100 + 10 + 40 + 10 = 160: the space advances the flow like an item, with itemSpace on both
    // sides.
    EXPECT_EQ(add(50)->getRect(), URect(160, 0, 210, 20));
    EXPECT_EQ(group.getChildCount(), 3);
    // addSpace puts a real child into the group, so it shifts the indexes of later children.
    EXPECT_EQ(group.getChild(1)->getClass()->getName(), "USpace");

    group.removeAllChildren(false);
    // The false argument asks for the layout without making one, showing that removal kept the
    // same object.
    EXPECT_EQ(group.getLayout(false), flow);
    EXPECT_EQ(add(50)->getRect(), URect(0, 0, 50, 20));
}

// A shape with a position of its own keeps its own geometry in a flow.
TEST_F(LayoutTest, FlowLeavesAPositionedShapeAtItsOwnGeometry)
{
    UGroup group;
    group.setBounds(URect(0, 0, 300, 300));
    UFlowLayout* flow = group.getFlowLayout();
    auto* pinned = new UShape;
    pinned->setBounds(URect(100, 100, 150, 120));
    // Set before the shape is added, as the flow decides on placement at that moment.
    pinned->setPosition(1);
    flow->addItem(pinned);
    auto* flowing = new UShape;
    flowing->setWidth(30);
    flowing->setHeight(30);
    flow->addItem(flowing);
    EXPECT_EQ(pinned->getRect(), URect(100, 100, 150, 120));
    // The pinned shape takes no room: the next item still starts at the origin, on the first line.
    EXPECT_EQ(flowing->getRect(), URect(0, 0, 30, 30));
}

} // namespace

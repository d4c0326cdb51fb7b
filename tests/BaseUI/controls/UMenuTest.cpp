/*
 * Drives a menu control through its layout, painting, item clicks, focus loss and scrolling,
 * sending input to a test window and reading back rectangles, pixels and focus. The fixture builds
 * a popup whose handler appends item IDs to a shared list, which the tests then compare. Rows
 * exist only once a menu has been created in a parent, so the tests show the menu before they
 * touch its rows. Other cases build the menu directly, to vary its handler, its flags or the
 * moment items are added.
 */
#include "UMenu.h"

#include "ControlTestSupport.h"
#include "UEdit.h"
#include "UScrollView.h"
#include "UText.h"

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

constexpr uint32_t menuFill = 0xFFFBFCFDu;
constexpr uint32_t darkGray = 0xFFA9A9A9u;

// Over an opaque background, a translucent colour as the painter blends it.
uint32_t over(uint32_t top, uint32_t under)
{
    // The top byte is alpha: 0x80 gives 128 / 255, about 0.502. Blending 0x8096D9F9 over
    // 0xFFFBFCFD gives a red of 150 * 0.502 + 251 * 0.498, about 200.3, stored as 200.
    const double a = (top >> 24) / 255.0;
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = ((top >> shift) & 0xFF) * a + ((under >> shift) & 0xFF) * (1 - a);
        // Adding 0.5 makes the cast round to nearest instead of truncating.
        result |= static_cast<uint32_t>(c + 0.5) << shift;
    }
    return result;
}

class UMenuTest : public ControlTest {
protected:
    // A "menu" popup with the items (an empty ID a separator) at (x, y) of
    // the root; it records the IDs its "itemclick" handler read.
    UMenu* popup(const std::vector<const char*>& ids, int x = 30, int y = 40)
    {
        auto* menu = new UMenu;
        for (const char* id : ids)
            menu->addItem(id, UString("Item ") + id);
        // The ID is copied into a std::string at once, so the record outlives the menu, which a
        // choice removes.
        menu->addEventHandler("itemclick", [this](UShape* shape, void*) {
            chosen.push_back(shape->getValue().str());
            return 1;
        });
        menu->popup(x, y, root);
        return menu;
    }
    // Separators count in the index: with a, b, separator, c the item c is 3. The row is null
    // until the menu has been shown.
    UShape* rowOf(UMenu* menu, size_t index) { return menu->getItems()[index]->row; }
    // The middle of a row in window coordinates.
    UPoint centreOf(UShape* row)
    {
        const URect r = row->toWindowRect(row->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void clickRow(UShape* row)
    {
        const UPoint at = centreOf(row);
        click(at.x, at.y);
    }
    bool inRoot(UMenu* menu) { return root->indexOf(menu) >= 0; }

    std::vector<std::string> chosen;
};

struct HeightCase {
    const char* name;
    std::vector<const char*> ids;
    int height;
};

TEST_F(UMenuTest, PopupIsAsTallAsItsItemsAndSeparators)
{
    // Each height is 20 for the top and bottom margins, 24 per item and 7 per separator, so the
    // first case comes to 20 + 72 + 7 = 99.
    const HeightCase cases[] = {
        {"three items and a separator", {"a", "b", "", "c"}, 20 + 3 * 24 + 7},
        {"one item", {"a"}, 20 + 24},
        {"no items", {}, 20},
        {"separators only", {"", ""}, 20 + 2 * 7},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        UMenu* menu = popup(c.ids);
        EXPECT_EQ(menu->getContentHeight(), c.height);
        EXPECT_EQ(menu->getRect(), URect(30, 40, 30 + 150, 40 + c.height));
        // Empties the root so that the next case's popup is its only menu.
        root->removeAllChildren(true);
    }
}

TEST_F(UMenuTest, RowsFollowEachOtherInsideTheMargins)
{
    UMenu* menu = popup({"a", "b", "", "c"});
    // Coordinates are relative to the menu. Each top is the previous bottom, starting at the 10 px
    // margin; the last bottom, 89, plus 10 gives the full height of 99.
    const URect expected[] = {URect(4, 10, 146, 34), URect(4, 34, 146, 58), URect(4, 58, 146, 65),
                              URect(4, 65, 146, 89)};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rowOf(menu, i)->getRect(), expected[i]);
    }
    EXPECT_EQ(rowOf(menu, 0)->getID(), UString("a"));
    EXPECT_EQ(rowOf(menu, 0)->getStyleName(), UString("menu"));
    EXPECT_EQ(static_cast<UText*>(rowOf(menu, 3))->getText(), UString("Item c"));
    EXPECT_EQ(menu->getContentGroup(), menu);
    // A popup takes the focus once it is in the window.
    EXPECT_EQ(wnd.getFocusShape(), menu);
}

TEST_F(UMenuTest, ClickOnAnItemReportsItOnceAndTheMenuGoes)
{
    UMenu* menu = popup({"a", "b", "", "c"});
    clickRow(rowOf(menu, 1));
    EXPECT_EQ(chosen, std::vector<std::string> {"b"});
    // Looked up by class name, because the menu pointer must not be followed after the click.
    EXPECT_EQ(root->findChild("UMenu", true), nullptr);
    EXPECT_EQ(wnd.getFocusShape(), nullptr);
    EXPECT_EQ(wnd.getPressedShape(), nullptr);
}

TEST_F(UMenuTest, FocusMovingOutsideRemovesThePopupWithoutAChoice)
{
    auto* edit = new UEdit;
    edit->setBounds(URect(250, 200, 390, 240));
    root->addChild(edit);

    struct Case {
        const char* name;
        UPoint press;
        bool stays;
    };
    // With the popup at (30, 40), row a spans y 50 to 74, so the first press hits it. The release
    // at (140, 100) falls below row b, which ends at 98, so no row is clicked.
    const Case cases[] = {
        {"on a row, released elsewhere", {100, 60}, true},
        {"on the bare background", {300, 100}, false},
        {"on an edit", {300, 220}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops focus left by the previous case, such as on the edit.
        wnd.setFocusShape(nullptr);
        UMenu* menu = popup({"a", "b"});
        down(c.press.x, c.press.y);
        up(c.press.x + 40, c.press.y + 40);
        EXPECT_EQ(inRoot(menu), c.stays);
        EXPECT_TRUE(chosen.empty());
        // The comma keeps both steps under the if. The menu leaves the root before it is deleted,
        // so the root holds no dangling child.
        if (c.stays)
            root->removeChild(menu), delete menu;
    }
}

TEST_F(UMenuTest, SeparatorTakesNoClick)
{
    UMenu* menu = popup({"a", "", "b"});
    clickRow(rowOf(menu, 1));
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(inRoot(menu));
    EXPECT_FALSE(menu->isHidden());
}

TEST_F(UMenuTest, ItemsAppearWhenTheMenuIsCreatedOrAtOnceAfterwards)
{
    auto* menu = new UMenu;
    menu->addItem("early", "Early");
    EXPECT_EQ(menu->getItems()[0]->row, nullptr);
    menu->popup(30, 40, root);
    ASSERT_NE(menu->getItems()[0]->row, nullptr);
    menu->addItem("late", "Late");
    UShape* late = menu->getItems()[1]->row;
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->getRect(), URect(4, 34, 146, 58));
    EXPECT_EQ(menu->getHeight(), 20 + 2 * 24);
    EXPECT_EQ(menu->getContentGroup()->getChild(1), late);
}

TEST_F(UMenuTest, HandlerMayDeleteTheMenuOrMoveTheFocusAway)
{
    auto* other = new UEdit;
    other->setBounds(URect(250, 200, 390, 240));
    root->addChild(other);
    struct Case {
        const char* name;
        std::function<void(UShape*)> act;
    };
    const Case cases[] = {
        {"deletes it", [](UShape* menu) { menu->deleteLater(0); }},
        {"focuses another shape", [other](UShape*) { other->setFocus(); }},
        {"removes every child of the root", [this](UShape*) { root->removeAllChildren(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (root->indexOf(other) < 0) {
            other = new UEdit;
            other->setBounds(URect(250, 200, 390, 240));
            root->addChild(other);
        }
        auto* menu = new UMenu;
        menu->addItem("a", "A");
        int calls = 0;
        menu->addEventHandler("itemclick", [&calls, &c](UShape* shape, void*) {
            ++calls;
            c.act(shape);
            return 1;
        });
        menu->popup(30, 40, root);
        // Clicked without a press, so that the popup still has the focus.
        ASSERT_EQ(wnd.getFocusShape(), menu);
        // The handler runs inside this call, so its captured references are still valid. The call
        // must return the handler's 1 even though the handler may have taken the menu out of the
        // root.
        EXPECT_EQ(menu->getItems()[0]->row->fireEvent("click", nullptr), 1);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(root->findChild("UMenu", true), nullptr);
    }
}

TEST_F(UMenuTest, PaintsItsBoxAndTheHoveredRow)
{
    UMenu* menu = popup({"a", "b"});
    UMemDC& buffer = paint();
    // y 45 lies in the top margin, above the first row at 50; x 30 in the next check is the menu's
    // left edge, where the border is drawn.
    EXPECT_EQ(buffer.getPixel(100, 45), menuFill);
    EXPECT_EQ(buffer.getPixel(30, 60), darkGray);
    const UPoint b = centreOf(rowOf(menu, 1));
    hover(b.x, b.y);
    UMemDC& hovered = paint();
    EXPECT_TRUE(ui_test::nearColor(hovered.getPixel(b.x + 40, b.y + 5), over(0x8096D9F9u, menuFill)))
        << std::hex << hovered.getPixel(b.x + 40, b.y + 5);
    // 20 px above row b's centre is row a, which must keep the plain fill.
    EXPECT_EQ(hovered.getPixel(b.x + 40, b.y - 20), menuFill);
}

TEST_F(UMenuTest, SetUpByNameAsControllerViewsDo)
{
    uptr<UObject> object = UClass::createObject("UMenu");
    auto* menu = dynamic_cast<UMenu*>(object.get());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isPopup());
    EXPECT_EQ(menu->getStyleName(), UString("menu"));
    EXPECT_EQ(menu->getWidth(), 150);
    EXPECT_EQ(menu->getHeight(), 200);
    // The arguments follow the constructor's order: popup flag, style name, scrollable flag.
    menu->setup(0, "nativemenu", 1);
    EXPECT_FALSE(menu->isPopup());
    EXPECT_TRUE(menu->isScrollable());
    EXPECT_EQ(menu->getStyleName(), UString("nativemenu"));
}

// A menu whose items need more height than its box: the rows scroll.
TEST_F(UMenuTest, ScrollableMenuScrollsRowsTallerThanItsBox)
{
    auto* menu = new UMenu(false, "menu", true);
    for (int i = 0; i < 30; ++i)
        menu->addItem(UString("id") + std::to_string(i), UString("Row ") + std::to_string(i));
    menu->addEventHandler("itemclick", [this](UShape* shape, void*) {
        chosen.push_back(shape->getValue().str());
        return 1;
    });
    // The box is 260 px high while thirty rows need 30 * 24 = 720.
    menu->setBounds(URect(20, 20, 170, 280));
    root->addChild(menu);
    UScrollView* view = menu->getScrollView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(menu->getContentGroup(), view->getContentView());
    EXPECT_GT(view->getMaxScroll(), 0);
    // Rows below the box are out of sight until the wheel brings them up.
    UShape* last = menu->getItems()[29]->row;
    EXPECT_GT(last->toWindowRect(last->getRect()).top, 280);
    // The limit of 20 turns makes a view that never reaches its end fail the checks below instead
    // of looping forever. Settling after each turn lets the position update before it is read
    // again.
    for (int i = 0; i < 20 && view->getVScrollPos() < view->getMaxScroll(); ++i) {
        wheel(90, 150, -WHEEL_DELTA);
        settle();
    }
    // Pulled past the end, it bounces back to it.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return view->getBounceTimer() == 0; }));
    settle();
    EXPECT_EQ(view->getVScrollPos(), view->getMaxScroll());
    const URect seen = last->toWindowRect(last->getRect());
    // The last row must be within the box before it is clicked, since the click goes to a window
    // position.
    EXPECT_LE(seen.bottom, 280);
    clickRow(last);
    EXPECT_EQ(chosen, std::vector<std::string> {"id29"});
    // An embedded menu stays.
    EXPECT_TRUE(inRoot(menu));
}

} // namespace

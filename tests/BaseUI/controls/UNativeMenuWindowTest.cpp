#include "UNativeMenu.h"

#include "UGroup.h"
#include "UIWindowSupport.h"
#include "UNativeMenuHandler.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using ui_test::pumpUntil;

// What the menu told its owner, in order.
struct Journal : UNativeMenuHandler {
    void onMenuCommand(const UString& id, const UString& context) override
    {
        entries.push_back("command " + id.str() + " " + context.str());
        clickedInside = menu ? menu->getClickedId().str() : std::string();
    }
    void onMenuClosed() override { entries.push_back("closed"); }

    UNativeMenu* menu = nullptr;
    std::vector<std::string> entries;
    std::string clickedInside;
};

// The tab strip's menu: four items and a separator after the first, over a
// focused main window.
class UNativeMenuWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::openFocusedWindow(main, URect(100, 100, 500, 400)))
            << "no focused window on the X server of the tests";
        journal.menu = &menu;
        menu.addItem("CloseTab", "CloseCurTab");
        menu.addItem("", "");
        menu.addItem("CloseTabOther", "CloseOtherTabs");
        menu.addItem("CloseTabLeft", "CloseLeftTabs");
        menu.addItem("CloseTabRight", "CloseRightTabs");
    }
    void TearDown() override
    {
        menu.destroyWindow();
        main.destroyWindow();
        ui_test::pumpPending();
    }

    // Creates the window as the tab strip does and pops the menu up at the
    // screen point; waits until it shows there with the keyboard focus.
    void show(int x, int y, const UString& context = "tab-3")
    {
        menu.contextText = context;
        menu.setScrollable(false);
        ASSERT_TRUE(menu.create(WS_POPUP | WS_THICKFRAME, 0, nullptr));
        menu.popup(x, y);
        ASSERT_TRUE(pumpUntil([&] {
            return menu.isVisible() && UWnd::getActiveWindowHandle() == menu.getHandle() &&
                   menu.getWindowRect() == expectedRect(x, y);
        })) << menu.getWindowRect().left << "," << menu.getWindowRect().top;
    }
    // Where the menu popped up at the point lies: there, or where a window
    // manager keeps it on the screen.
    static URect expectedRect(int x, int y)
    {
        if (!ui_test::underWindowManager())
            return URect(x, y, x + 196, y + 153);
        const int left = std::min(x, 1280 - 196);
        const int top = std::min(y, 1024 - 153);
        return URect(left, top, left + 196, top + 153);
    }
    UShape* row(const char* id)
    {
        for (const uptr<UMenuItem>& item : menu.getItems()) {
            if (item->id == id)
                return item->row;
        }
        return nullptr;
    }
    // The X server's pointer clicks the screen point, each step seen by the
    // program before the next is made.
    static void clickScreen(int x, int y)
    {
        ui_test::XPointerSteps pointer;
        EXPECT_TRUE(pointer.click(x, y)) << "a step of the click at " << x << "," << y << " not seen";
    }
    // The middle of a row on the screen.
    UPoint centreOf(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        return menu.clientToScreen(UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    UWnd main;
    Journal journal;
    UNativeMenu menu {&journal};
};

TEST_F(UNativeMenuWindowTest, PopsUpAtThePointAsTallAsItsRows)
{
    show(620, 200);
    // 4 rows of 36 and a separator of 9; the rows fill the client width.
    const URect client = menu.getClientRect();
    ASSERT_TRUE(pumpUntil([&] { return row("CloseTab")->getRect().width() == client.width(); }));
    EXPECT_EQ(row("CloseTab")->getRect(), URect(0, 0, client.width(), 36));
    EXPECT_EQ(row("CloseTabOther")->getRect().top, 45);
    EXPECT_EQ(static_cast<UText*>(row("CloseTabOther"))->getText(), UString("CloseOtherTabs"));
    EXPECT_EQ(menu.getContentGroup(), menu.getRootGroup());
    EXPECT_TRUE(menu.getStyleName() == "nativemenu");
    // Placed as asked even where it runs off the screen (a window manager
    // keeps it on the screen).
    menu.destroyWindow();
    show(1200, 950);
    EXPECT_EQ(menu.getWindowRect(), expectedRect(1200, 950));
}

TEST_F(UNativeMenuWindowTest, ClickOnAnItemReportsItAndCloses)
{
    show(620, 200);
    const UPoint at = centreOf(row("CloseTabOther"));
    clickScreen(at.x, at.y);
    ASSERT_TRUE(pumpUntil([&] { return journal.entries.size() == 2; })) << ::testing::PrintToString(journal.entries);
    EXPECT_EQ(journal.entries, (std::vector<std::string> {"command CloseTabOther tab-3", "closed"}));
    EXPECT_EQ(journal.clickedInside, "CloseTabOther");
    EXPECT_EQ(menu.getHandle(), 0u);
    EXPECT_EQ(menu.getClickedId(), UString("CloseTabOther"));
    // The rows went with the window.
    for (const uptr<UMenuItem>& item : menu.getItems())
        EXPECT_EQ(item->row, nullptr);
    EXPECT_EQ(menu.getContentGroup(), nullptr);
}

TEST_F(UNativeMenuWindowTest, ClickOutsideClosesWithoutACommand)
{
    show(620, 200);
    const UPoint inMain = main.clientToScreen(UPoint {200, 150});
    clickScreen(inMain.x, inMain.y);
    ASSERT_TRUE(pumpUntil([&] { return !journal.entries.empty(); }));
    EXPECT_EQ(journal.entries, (std::vector<std::string> {"closed"}));
    EXPECT_EQ(menu.getHandle(), 0u);
    EXPECT_EQ(menu.getClickedId(), UString());
}

TEST_F(UNativeMenuWindowTest, KeysLeaveItOpenAndAnotherWindowActivatedClosesIt)
{
    show(620, 200);
    // The menu has no keys of its own: Escape and Enter close nothing and
    // choose nothing.
    ui_test::SyntheticInput keys {menu};
    for (const guint key : {GDK_KEY_Escape, GDK_KEY_Down, GDK_KEY_Return})
        keys.key(key);
    ui_test::pumpPending();
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_TRUE(menu.isVisible());
    // The focus leaves for another window, without any click.
    main.activate();
    ASSERT_TRUE(pumpUntil([&] { return !journal.entries.empty(); }));
    EXPECT_EQ(journal.entries, (std::vector<std::string> {"closed"}));
    EXPECT_EQ(menu.getHandle(), 0u);
    for (const uptr<UMenuItem>& item : menu.getItems())
        EXPECT_EQ(item->row, nullptr);
}

TEST_F(UNativeMenuWindowTest, DisabledItemShowsGreyAndTakesNoClick)
{
    menu.contextText = "tab-1";
    menu.setScrollable(false);
    ASSERT_TRUE(menu.create(WS_POPUP | WS_THICKFRAME, 0, nullptr));
    menu.setItemDisabled("CloseTabLeft", true);
    menu.setItemDisabled("NoSuchItem", true);
    menu.popup(620, 200);
    ASSERT_TRUE(pumpUntil([&] {
        return UWnd::getActiveWindowHandle() == menu.getHandle() && menu.getWindowRect() == expectedRect(620, 200);
    }));
    UShape* left = row("CloseTabLeft");
    EXPECT_TRUE(left->isDisabled());
    EXPECT_EQ(static_cast<UText*>(left)->getTextColor(), static_cast<int32_t>(0xD9C1C7D0u));
    EXPECT_EQ(static_cast<UText*>(row("CloseTabRight"))->getTextColor(), static_cast<int32_t>(0xFF424242u));
    const UPoint at = centreOf(left);
    clickScreen(at.x, at.y);
    // Nothing happens: the menu stays open and says nothing.
    ui_test::pumpPending();
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_NE(menu.getHandle(), 0u);
    EXPECT_TRUE(menu.isVisible());
    // An enabled item still works.
    const UPoint right = centreOf(row("CloseTabRight"));
    clickScreen(right.x, right.y);
    ASSERT_TRUE(pumpUntil([&] { return journal.entries.size() == 2; })) << ::testing::PrintToString(journal.entries);
    EXPECT_EQ(journal.entries.front(), "command CloseTabRight tab-1");
}

TEST_F(UNativeMenuWindowTest, HoveredRowShowsItsHoverFill)
{
    show(620, 200);
    const UPoint at = centreOf(row("CloseTabRight"));
    ui_test::xPointerMove(at.x, at.y);
    ui_test::xSettle();
    ASSERT_TRUE(pumpUntil([&] { return ui_test::screenPixel(at.x + 60, at.y + 10) == 0xFFEBECF0u; }))
        << std::hex << ui_test::screenPixel(at.x + 60, at.y + 10);
    // The other rows stay on the window's white.
    const UPoint other = centreOf(row("CloseTab"));
    EXPECT_EQ(ui_test::screenPixel(other.x + 60, other.y + 10), 0xFFFFFFFFu);
}

TEST_F(UNativeMenuWindowTest, EveryShowingBuildsOneRowPerItem)
{
    show(620, 200);
    menu.destroyWindow();
    // Between two showings: stored only, nothing of the old window touched.
    menu.addItem("Reload", "Reload");
    menu.setItemDisabled("CloseTab", true);
    EXPECT_EQ(menu.getItems().back()->row, nullptr);
    menu.contextText = "tab-2";
    ASSERT_TRUE(menu.create(WS_POPUP | WS_THICKFRAME, 0, nullptr));
    EXPECT_EQ(menu.getRootGroup()->getChildCount(), 6);
    for (const uptr<UMenuItem>& item : menu.getItems()) {
        ASSERT_NE(item->row, nullptr);
        EXPECT_EQ(item->row->getParent(), menu.getRootGroup());
    }
    // A fresh window: nothing stays disabled from before.
    EXPECT_FALSE(row("CloseTab")->isDisabled());
    menu.popup(620, 200);
    ASSERT_TRUE(pumpUntil([&] { return menu.getWindowRect().height() == 153 + 36; }));
}

TEST_F(UNativeMenuWindowTest, PopupWithoutAWindowShowsNothing)
{
    menu.popup(620, 200);
    EXPECT_EQ(menu.getHandle(), 0u);
    EXPECT_TRUE(journal.entries.empty());
    for (const uptr<UMenuItem>& item : menu.getItems())
        EXPECT_EQ(item->row, nullptr);
}

TEST_F(UNativeMenuWindowTest, ScrollableMenuHoldsItsRowsInAScrollView)
{
    // The default form: rows in a view inside a scroll view.
    ASSERT_TRUE(menu.create(WS_POPUP | WS_THICKFRAME, 0, nullptr));
    ASSERT_NE(menu.getContentGroup(), nullptr);
    EXPECT_NE(menu.getContentGroup(), menu.getRootGroup());
    EXPECT_EQ(menu.getContentGroup()->getParent()->getParent(), menu.getRootGroup());
    menu.popup(620, 200);
    ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == menu.getHandle(); }));
    const UPoint centre = centreOf(row("CloseTabLeft"));
    clickScreen(centre.x, centre.y);
    ASSERT_TRUE(pumpUntil([&] { return journal.entries.size() == 2; })) << ::testing::PrintToString(journal.entries);
    EXPECT_EQ(journal.entries.front(), "command CloseTabLeft ");
}

} // namespace

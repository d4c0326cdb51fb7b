#include "UList.h"
#include "UMenu.h"

#include "ControlTestSupport.h"
#include "UAnimationManager.h"
#include "UIWindowSupport.h"
#include "UScrollView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ui_test::pumpUntil;

// Menus and lists in a real window at (100, 100) with a 400 x 300 client
// area, driven by GDK's pointer events.
class UMenuWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::openFocusedWindow(wnd, URect(100, 100, 500, 400)))
            << "no focused window on the X server of the tests";
        origin = wnd.clientToScreen(UPoint {0, 0});
    }
    void TearDown() override
    {
        UAnimationManager::setClock({});
        wnd.getRootGroup()->removeAllChildren(true);
        wnd.destroyWindow();
        ui_test::pumpPending();
    }
    void clickAt(const UPoint& at)
    {
        input.move(at.x, at.y);
        input.press(at.x, at.y);
        input.release(at.x, at.y);
    }
    static UPoint centreOf(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    uint32_t pixel(const UPoint& at) { return ui_test::screenPixel(origin.x + at.x, origin.y + at.y); }

    UWnd wnd;
    ui_test::SyntheticInput input {wnd};
    UPoint origin;
    std::vector<std::string> chosen;
    int64_t clock = 0;
};

TEST_F(UMenuWindowTest, MenuTallerThanTheWindowScrollsItsRows)
{
    // Forty items need 980 px; the owner keeps the popup inside the window.
    auto* menu = new UMenu(true, "menu", true);
    for (int i = 0; i < 40; ++i)
        menu->addItem(UString("id") + std::to_string(i), UString("Row ") + std::to_string(i));
    menu->addEventHandler("itemclick", [this](UShape* shape, void*) {
        chosen.push_back(shape->getValue().str());
        return 1;
    });
    menu->popup(40, 10, wnd.getRootGroup());
    EXPECT_EQ(menu->getHeight(), 20 + 40 * 24);
    menu->setHeight(280);
    UScrollView* view = menu->getScrollView();
    ASSERT_NE(view, nullptr);
    // The rows are laid out in the new box when the window next paints; a
    // wheel turned before that would scroll against the old height.
    ASSERT_TRUE(pumpUntil([&] { return std::abs(view->getRect().height()) == 280 - 20; }));
    ASSERT_GT(view->getMaxScroll(), 0);
    EXPECT_EQ(wnd.getFocusShape(), menu);

    // Hovering a row far down is impossible until the wheel brings it up.
    UShape* target = menu->getItems()[25]->row;
    EXPECT_GT(centreOf(target).y, 300);
    // Each scroll step ends at its first animation tick.
    UAnimationManager::setClock([this] { return clock += 100000; });
    input.move(100, 150);
    for (int notch = 0; notch < 20 && centreOf(target).y > 200; ++notch) {
        const int32_t before = view->getVScrollPos();
        input.wheel(100, 150, -1);
        ASSERT_TRUE(pumpUntil([&] { return view->getVScrollPos() > before; })) << "notch " << notch << " pos " << before;
    }
    ASSERT_LT(centreOf(target).y, 280);
    // The hovered row shows its hover fill on the screen.
    const UPoint at = centreOf(target);
    // The X server's own pointer from here on, as a user moves it.
    ui_test::xPointerMove(origin.x + at.x, origin.y + at.y);
    ui_test::xSettle();
    ASSERT_TRUE(pumpUntil([&] { return wnd.getHoverShape() == target; }));
    ASSERT_TRUE(pumpUntil([&] { return pixel(UPoint {at.x + 30, at.y + 6}) != 0xFFFBFCFDu; }))
        << std::hex << pixel(UPoint {at.x + 30, at.y + 6});
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    ASSERT_TRUE(pumpUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string> {"id25"});
    EXPECT_EQ(wnd.getRootGroup()->findChild("UMenu", true), nullptr);
}

TEST_F(UMenuWindowTest, ListIsFilteredAndClicked)
{
    auto* list = new UList("list", false);
    for (const char* site : {"intranet.example", "mail.example", "wiki.internal", "intranet.other"})
        list->addItem(site);
    list->setWidth(250);
    list->addEventHandler("itemclick", [this, list](UShape*, void*) {
        chosen.push_back(list->getSelectedRow()->getValue().str());
        return 1;
    });
    list->popup(20, 20, wnd.getRootGroup());
    list->filter("intranet");
    ASSERT_EQ(list->getVisibleRowCount(), 2);
    EXPECT_EQ(list->getRect(), URect(20, 20, 270, 20 + 8 + 2 * 24));
    // The second row shown is the fourth added, right under the first.
    UShape* other = list->getItems()[3]->row;
    EXPECT_EQ(centreOf(other).y, 20 + 4 + 24 + 12);
    clickAt(centreOf(other));
    ASSERT_TRUE(pumpUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string> {"intranet.other"});
    EXPECT_EQ(other->getStyleName(), UString("selected"));
    // The selected fill on the screen, the window's white below the list.
    ASSERT_TRUE(pumpUntil([&] { return ui_test::nearColor(pixel(UPoint {200, centreOf(other).y + 6}), 0xFFBEE7FBu); }))
        << std::hex << pixel(UPoint {200, centreOf(other).y + 6});
    EXPECT_EQ(pixel(UPoint {200, 120}), 0xFFFFFFFFu);
}

} // namespace

// Tab headers: their parts for title, icon, status and close button, how a
// narrow tab gives up its icon or button, and the mouse reaching the tab strip
// and the main controller.
#include "UITestSupport.h"

#include "UController.h"
#include "UImage.h"
#include "UShellHooks.h"
#include "UTab.h"
#include "UTabStrip.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;

// The tab strip as a tab sees it, writing down what it is asked.
class RecordingStrip : public UTabStrip {
public:
    UString getCurrentTabKey() override { return current; }
    void selectTab(const UString& key) override
    {
        calls.push_back("select:" + key.str());
        current = key;
    }
    void showContextMenu(const UString& key) override { calls.push_back("menu:" + key.str()); }
    bool hasTabEventCallback() override { return withCallback; }
    void raiseTabEvent(int event, const UString& key, const UString* second) override
    {
        calls.push_back("event" + std::to_string(event) + ":" + key.str() + (second ? "+" : ""));
    }

    UString current;
    bool withCallback = true;
    std::vector<std::string> calls;
};

class UTabTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 600, 100));
        UTabStrip::setProvider([this] { return &strip; });
        main.setEventHandler([this](UController*, const UString& name, const UValue& value) {
            hovers.push_back(name.str() + ":" + value.toString().str());
            return 1;
        });
        UShellHooks::setMainController(&main);
    }
    void TearDown() override
    {
        UTabStrip::setProvider(nullptr);
        UShellHooks::setMainController(nullptr);
    }

    // A tab made as the strip makes it: properties first, then into the tree,
    // then sized.
    UTab* addTab(const char* key, int left, int width, const char* title, const char* icon, bool activated)
    {
        auto tab = UClass::createObject("UTab");
        auto* made = dynamic_cast<UTab*>(tab.get());
        EXPECT_NE(made, nullptr);
        (void)tab.release();
        made->setID(key);
        made->setTabID(key);
        if (*title)
            made->setTitle(title);
        if (*icon)
            made->setIcon(icon);
        made->setActivated(activated);
        made->setBounds(URect(left, 0, left + width, 30));
        root->addChild(made);
        made->setLayoutRect(URect(left, 0, left + width, 30));
        made->relayout();
        return made;
    }

    void send(uint32_t message, int x, int y, uintptr_t keys = 0)
    {
        wnd.sendMessage(message, keys, makePointParam(x, y));
    }
    void click(int x, int y)
    {
        send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        send(WM_LBUTTONUP, x, y);
    }

    FakeWnd wnd;
    UGroup* root = nullptr;
    RecordingStrip strip;
    UController main;
    std::vector<std::string> hovers;
};

struct LayoutCase {
    const char* name;
    int width;
    const char* icon;
    bool activated;
    bool narrow;
    bool iconShown;
    bool closeShown;
    int titleLeft;
    int titleWidth;
    int closeLeft;
};

TEST_F(UTabTest, PartsMakeRoomForTheTitleByWidthAndSelection)
{
    const LayoutCase cases[] = {
        // room 160 - 36 - 18 - 16 = 90: icon at 18, button at 160 - 14 - 18.
        {"wide", 160, "app.png", false, false, true, true, 36, 94, 128},
        {"wide and selected", 160, "app.png", true, false, true, true, 36, 94, 128},
        // room 20: the unselected tab drops its button, the title reaches 14 further.
        {"narrow", 90, "app.png", false, true, true, false, 36, 38, 58},
        // The selected one drops its icon, the title starts at 18.
        {"narrow and selected", 90, "app.png", true, true, false, true, 20, 40, 58},
        // Without an icon the title starts at the left edge.
        {"no icon", 160, "", false, false, false, true, 2, 128, 128},
    };
    int left = 0;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        UTab* tab = addTab(c.name, left, c.width, "Orders", c.icon, c.activated);
        left += 170;
        EXPECT_EQ(tab->isNarrow(), c.narrow);
        ASSERT_NE(tab->getTitleShape(), nullptr);
        ASSERT_NE(tab->getCloseButton(), nullptr);
        if (*c.icon) {
            ASSERT_NE(tab->getIconShape(), nullptr);
            EXPECT_EQ(tab->getIconShape()->isHidden(), !c.iconShown);
            EXPECT_EQ(tab->getIconShape()->getRect(), URect(18, 7, 34, 23));
        } else {
            EXPECT_EQ(tab->getIconShape(), nullptr);
        }
        EXPECT_EQ(tab->getCloseButton()->isHidden(), !c.closeShown);
        EXPECT_EQ(tab->getCloseButton()->getRect(), URect(c.closeLeft, 8, c.closeLeft + 14, 22));
        EXPECT_EQ(tab->getTitleShape()->getRect().left, c.titleLeft);
        EXPECT_EQ(tab->getTitleShape()->getRect().width(), c.titleWidth);
        // The close button answers to the tab strip's selector.
        EXPECT_EQ(tab->findChild(UString("UImage#") + c.name, false), tab->getCloseButton());
        // The background spans the tab.
        EXPECT_EQ(tab->getBackground()->getRect().width(), c.width);
        EXPECT_EQ(tab->getBackground()->getSrc(), c.activated ? "tab_bk_select" : "tab_bk_normal");
    }
}

TEST_F(UTabTest, SelectingANarrowTabSwapsIconAndButtonAtOnce)
{
    UTab* tab = addTab("t1", 0, 90, "Orders", "app.png", false);
    ASSERT_TRUE(tab->isNarrow());
    EXPECT_FALSE(tab->getIconShape()->isHidden());
    EXPECT_TRUE(tab->getCloseButton()->isHidden());
    tab->setActivated(true);
    EXPECT_TRUE(tab->getIconShape()->isHidden());
    EXPECT_FALSE(tab->getCloseButton()->isHidden());
    EXPECT_EQ(tab->getBackground()->getSrc(), "tab_bk_select");
    tab->setTitle("Invoices");
    EXPECT_EQ(tab->getTitleShape()->getText(), "Invoices");
}

TEST_F(UTabTest, StatusShowsTheWaitingPictureUntilReady)
{
    UTab* tab = addTab("t1", 0, 160, "Orders", "app.png", true);
    UImage* icon = tab->getIconShape();
    int status = 1;
    tab->updateStatus(status);
    EXPECT_EQ(icon->getSrc(), "waiting.gif");
    EXPECT_EQ(icon->getAnchor(), 8);
    status = 0;
    tab->updateStatus(status);
    EXPECT_EQ(icon->getSrc(), "app.png");
    EXPECT_EQ(icon->getAnchor(), 2);
    // A page without its own icon shows the green dot when ready.
    tab->setIcon(UString());
    tab->updateStatus(status);
    EXPECT_EQ(icon->getSrc(), "icon_green.png");

    // A tab made without an icon has no status to show.
    UTab* plain = addTab("t2", 200, 160, "Orders", "", false);
    status = 1;
    plain->updateStatus(status);
    EXPECT_EQ(plain->getIconShape(), nullptr);
}

TEST_F(UTabTest, MouseSelectsPassesDoubleClicksAndOpensTheMenu)
{
    addTab("a", 0, 160, "Orders", "app.png", true);
    UTab* b = addTab("b", 200, 160, "Stock", "app.png", false);
    strip.current = "a";

    click(260, 15);    // on b's background, beside its title
    EXPECT_EQ(strip.calls, (std::vector<std::string> {"select:b"}));
    EXPECT_TRUE(b->getActiveState());
    click(260, 15);    // b is current now: no second selection
    EXPECT_EQ(strip.calls.size(), 1u);

    strip.calls.clear();
    send(WM_LBUTTONDBLCLK, 260, 15, MK_LBUTTON);    // the current tab
    send(WM_LBUTTONDBLCLK, 60, 15, MK_LBUTTON);     // not the current tab
    strip.withCallback = false;
    send(WM_LBUTTONDBLCLK, 260, 15, MK_LBUTTON);    // the strip has no callback
    send(WM_RBUTTONDOWN, 60, 15, MK_RBUTTON);
    EXPECT_EQ(strip.calls, (std::vector<std::string> {"event2:b", "menu:a"}));

    // Without a tab strip the tabs leave it all alone.
    UTabStrip::setProvider(nullptr);
    UTab* c = addTab("c", 400, 160, "Notes", "", false);
    strip.calls.clear();
    click(460, 15);
    send(WM_RBUTTONDOWN, 460, 15, MK_RBUTTON);
    EXPECT_TRUE(strip.calls.empty());
    EXPECT_FALSE(c->getActiveState());
}

TEST_F(UTabTest, HoverTellsTheMainControllerTheTitle)
{
    addTab("a", 0, 160, "Orders", "app.png", false);
    send(WM_MOUSEMOVE, 100, 15);    // background (the title lets the mouse through)
    send(WM_MOUSEMOVE, 120, 15);    // still the background: nothing new
    send(WM_MOUSEMOVE, 25, 15);     // onto the icon
    send(WM_MOUSEMOVE, 300, 60);    // off the tab
    EXPECT_EQ(hovers, (std::vector<std::string> {"hoverTab:Orders", "hoverTab:", "hoverTab:Orders", "hoverTab:"}));

    // Without a main controller nothing is sent, and nothing breaks.
    UShellHooks::setMainController(nullptr);
    hovers.clear();
    send(WM_MOUSEMOVE, 100, 15);
    EXPECT_TRUE(hovers.empty());
}

TEST_F(UTabTest, PaintsTheSelectedAndTheHoveredBackground)
{
    addTab("a", 0, 160, "Orders", "", true);
    addTab("b", 200, 160, "Stock", "", false);
    UMemDC* picture = root->paintToBuffer(nullptr);
    ASSERT_NE(picture, nullptr);
    const uint32_t selected = picture->getPixel(80, 26);
    const uint32_t normal = picture->getPixel(280, 26);
    EXPECT_EQ(selected, 0xFFFFFFFFu);
    EXPECT_NE(normal, selected);
    EXPECT_EQ(normal & 0xFF000000u, 0xFF000000u);
    // The grey title: some pixel of its line is darker than the background.
    bool text = false;
    for (int x = 2; x < 120 && !text; ++x) {
        for (int y = 8; y < 22 && !text; ++y)
            text = (picture->getPixel(x, y) & 0xFFu) < 0xC0u;
    }
    EXPECT_TRUE(text);
    // A hovered unselected tab shows the selected background.
    send(WM_MOUSEMOVE, 280, 26);
    picture = root->paintToBuffer(nullptr);
    EXPECT_EQ(picture->getPixel(280, 26), selected);
}

} // namespace

// The main window in-process, as a real window on an X server of the test's
// own: its frame and caption, activation, closing and the exit question, the
// page area driven through a scripted tab bar and tab manager, the side panel,
// and the badge and mark views at their pixels.
#include "AppContext.h"
#include "AppManager.h"
#include "BadgeView.h"
#include "FloatBarView.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainView.h"
#include "MainWnd.h"
#include "MarkView.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "SidebarView.h"
#include "TabbarView.h"
#include "UEllipse.h"
#include "UIWindowSupport.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UNavigationView.h"
#include "UShellHooks.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ui_test::pumpUntil;

// Both windows created in this file get this style. Its WS_THICKFRAME bit is the one that the
// activation test expects to be cleared once the window is maximized.
constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The main window's tab manager, scripted: it records what the window asks.
class ScriptedTabManager : public MainTabManager {
public:
    // A key that was not added gives null. Selecting the home area means an empty key, so
    // currentPage() is null there too, as no test adds a page under an empty key.
    std::shared_ptr<PageEntry> findPage(const UString& key) override
    {
        const auto found = pages.find(key.str());
        return found == pages.end() ? nullptr : found->second;
    }
    // The bar is kept as a plain pointer, not owned. The frame test compares it with the window's
    // own bar, and currentPage() reads the current key through it.
    void setTabbar(TabbarView* bar) override { tabbar = bar; }
    // Keeps a copy of the parameters and reports 1, but adds nothing to pages: a page "opened"
    // here is still unknown to findPage().
    int openPage(tabParams& params) override
    {
        opened.push_back(params);
        return 1;
    }
    // Both flags become words after the key, so one string comparison checks the whole call:
    // closePage("web", true, true) is recorded as "close web select ask", and with both flags
    // false as "close web".
    void closePage(const UString& key, bool selectAnother, bool pageMayRefuse) override
    {
        calls.push_back("close " + key.str() + (selectAnother ? " select" : "") + (pageMayRefuse ? " ask" : ""));
    }
    void hideAllPages() override { calls.push_back("hideAll"); }
    // The key follows the verb and a space even when it is empty. Hiding the page of the home area
    // is therefore recorded as "hide " with its trailing blank, which the expected lists have to
    // spell out.
    void showPage(const UString& key, bool show) override
    {
        calls.push_back(std::string(show ? "show " : "hide ") + key.str());
    }
    // The current page is derived from the tab bar's key and not stored here, so a test changes it
    // by selecting a tab whose key it has added. Before setTabbar() there is no current page.
    std::shared_ptr<PageEntry> currentPage() override
    {
        return tabbar ? findPage(tabbar->getCurrentKey()) : nullptr;
    }
    // The whole history is kept. The last entry is the place the pages have now, which the tests
    // compare with the window's pageRect.
    void placePages(const URect& rect) override { placed.push_back(rect); }

    // Registers the entry without selecting it or telling the window. The map shares the entry
    // with whoever looks it up, so a change the window makes to floatBarShown can be read back
    // through pages. Adding a key again replaces its entry.
    std::shared_ptr<PageEntry> addPage(const std::string& key, bool hasFloatBar, bool shown, const std::string& appId)
    {
        auto page = std::make_shared<PageEntry>();
        page->key = UString(key);
        page->hasFloatBar = hasFloatBar;
        page->floatBarShown = shown;
        page->appId = UString(appId);
        pages[key] = page;
        return page;
    }

    TabbarView* tabbar = nullptr;
    std::map<std::string, std::shared_ptr<PageEntry>> pages;
    std::vector<std::string> calls;
    std::vector<tabParams> opened;
    std::vector<URect> placed;
};

// Drives a real MainWnd by its handlers and by events raised on its tab bar, then reads what
// ScriptedTabManager recorded and the window's own state. Much of the window's work is posted to
// the message loop, so tests pump it before they look. The settings, the tab manager instance, the
// exiting flag and the question box are shared by the process, which is why SetUp and TearDown set
// them again around each test.
class MainWndWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. That
        // is why TearDown checks wnd before it uses it.
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        // An empty value makes the close box minimize without a question, as the table of the
        // close test shows. Each test starts from this, whatever the one before it left in the
        // setting.
        AppContext::getInstance(true)->setSetting(UString("CloseExit"), UValue(UString()));
        // The launch asks the service and the push server: nobody answers here.
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
        AppContext::getInstance(true)->setSetting(UString("PushServer"), UValue(UString("ws://127.0.0.1:1")));
        controller = std::make_unique<MainController>();
        // The scripted manager must be in place before the window is built, since the window takes
        // the current instance as its own: the frame test expects wnd->tabManager to be &tabs.
        TabUIManager::setInstance(&tabs);
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
    }
    void TearDown() override
    {
        // Waits for the desktop integration to be reported as applied, with the loop running
        // meanwhile, before the window and the controller are taken down.
        ASSERT_TRUE(pumpUntil(MainController::isDesktopIntegrationApplied));
        // A test may have destroyed the window itself, and after a failed SetUp there may be no
        // window at all.
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        // Withdrawn after the window has gone and before the fixture is destroyed, because tabs is
        // a member of the fixture and the instance pointer would otherwise dangle into the next
        // test.
        TabUIManager::setInstance(nullptr);
        controller.reset();
        // The exit test answers yes, which sets this flag on the one AppManager of the process.
        // Left on, it would carry over into the tests that follow.
        AppManager::getInstance()->exiting = false;
        // The close test installs a callback that captures its local variables by reference. Those
        // are gone by now, so the callback must not stay installed.
        UShellHooks::setQuestionBox(nullptr);
    }

    TabbarView* tabbar() { return wnd->getTabbar(); }
    // Slot 0 of the further items holds the drop box and slot 1 the float bar's toggle. The cast
    // gives null if the slot holds another kind of shape, which the frame test checks before the
    // others rely on it.
    UImage* toggle() { return dynamic_cast<UImage*>(wnd->getCaptionItems()->furtherItems[1]); }
    // A float bar that does not exist and one that is hidden both count as not shown, so tests can
    // ask before a page has brought one up.
    bool floatBarShown() { return wnd->floatBar && !wnd->floatBar->isHidden(); }

    // Declared first so that it is destroyed last: the window and, through the instance, other
    // code hold plain pointers to it.
    ScriptedTabManager tabs;
    std::unique_ptr<MainController> controller;
    std::unique_ptr<MainWnd> wnd;
};

} // namespace

// Checks the state right after creation, before the loop has run: no tab is selected, so there is
// no float bar and its toggle is hidden, and the side panel is closed.
TEST_F(MainWndWindowTest, TheFrameHasItsCaptionBoxesLogoHomeAreaSidePanelAndStatusBar)
{
    UWnd::CaptionItems* items = wnd->getCaptionItems();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->closeButton->getStyleName(), UString("mclosebox"));
    EXPECT_EQ(items->maxButton->getStyleName(), UString("mmaxbox"));
    EXPECT_EQ(items->minButton->getStyleName(), UString("mminbox"));
    ASSERT_NE(items->separator, nullptr);
    ASSERT_NE(items->furtherItems[0], nullptr);
    EXPECT_EQ(items->furtherItems[0]->getStyleName(), UString("mdropbox"));
    ASSERT_NE(toggle(), nullptr);
    EXPECT_TRUE(toggle()->isHidden());
    EXPECT_EQ(toggle()->getSrc(), UString("floatbar_hide"));
    EXPECT_TRUE(items->title->isHidden()) << "the logo takes the title's place";
    ASSERT_NE(tabbar(), nullptr);
    EXPECT_TRUE(tabbar()->hasTabEventCallback());
    // The link goes both ways: the window handed its tab bar to the manager and keeps the manager
    // for its own calls.
    EXPECT_EQ(tabs.tabbar, tabbar());
    EXPECT_EQ(wnd->tabManager, &tabs);

    auto* logo = dynamic_cast<UImage*>(wnd->getCaptionGroup()->findChild(UString("UImage#logoimage"), false));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->getSrc(), UString("app_name"));
    // The box runs from x = 12 to 71, so it is 59 wide, exactly the width of the program's own
    // logo. It starts 10 below the top and ends at the caption's lower edge.
    EXPECT_EQ(logo->getRect(), URect(12, 10, 71, wnd->getCaptionHeight(true)));

    const URect client = wnd->getClientRect();
    // The status bar takes the lowest 30 pixels and the home area all the rest. For a client area
    // 600 high, the home area ends at 570 and the status bar covers 570 to 600.
    EXPECT_EQ(wnd->navigationView->getRect(), URect(0, 0, client.right, client.bottom - 30));
    EXPECT_TRUE(wnd->sidebar->isHidden());
    EXPECT_EQ(wnd->getStatusBar()->getID(), UString("statusbar"));
    EXPECT_EQ(wnd->getStatusBar()->getRect(), URect(0, client.bottom - 30, client.right, client.bottom));
    // With neither float bar, side panel nor box showing, the pages would get the same rectangle
    // as the home area. Later tests measure their changes against this one.
    EXPECT_EQ(wnd->pageRect, URect(0, 0, client.right, client.bottom - 30));
    ASSERT_EQ(wnd->navigationView->getViewCount(), 1);
    EXPECT_NE(dynamic_cast<MainView*>(UNavigationView::controllerViewOf(wnd->navigationView->getTopView())), nullptr);
}

// The box must stay the same for any image, because the tab strip begins beside it; a logo that
// widened it would run into the first tab. One window goes through all cases in turn, so each
// setLogo() also has to replace what the one before it left.
TEST_F(MainWndWindowTest, TheLogoKeepsItsBoxClearOfTheEdgeShrinksWhatIsTooLargeAndTheTabsBeginRightOfIt)
{
    const std::string images = std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures/images/";
    const struct {
        const char* what;
        std::string image;
        // The expected anchor tells the two ways of drawing apart: 0 for an image that fits the
        // box of width 59, and 8 for the one of 320 x 80, which does not.
        int anchor;
    } cases[] = {
        {"the program's own logo (59 x 21)", "app_name", 0},
        {"an enterprise logo that fits (56 x 22)", std::string(ORVEX_SOURCE_DIR) + "/demo/service/images/logo.png", 0},
        {"a tiny enterprise logo (2 x 2)", images + "logo.png", 0},
        {"an enterprise logo far larger than the box (320 x 80)", images + "product-green.png", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wnd->setLogo(UString(c.image));
        auto* logo = dynamic_cast<UImage*>(wnd->getCaptionGroup()->findChild(UString("UImage#logoimage"), false));
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->getSrc(), UString(c.image));
        EXPECT_EQ(logo->getAnchor(), c.anchor);
        const URect box = logo->getRect();
        EXPECT_EQ(box, URect(12, 10, 71, wnd->getCaptionHeight(true)));
        // The tab strip's leftmost shapes (its first tab, the new-tab button beside no
        // tab) reach left of the bar by its overhang: still right of the logo.
        const int barLeft = tabbar()->getRect().left;
        // Compares the leftmost pixel that is drawn, not the bar's own edge. With an overhang of
        // 10, a bar starting at 80 would draw from 70 and fail against the box's right edge of 71.
        EXPECT_GT(barLeft - TabbarView::leftOverhang, box.right);
        // The button's Left attribute is relative to the bar, so the bar's left edge is added
        // before comparing with the logo, which is measured in the caption.
        EXPECT_GT(barLeft + tabbar()->getNewTabButton()->getAttribute(UString("Left")).toInt(), box.right);
    }
    // An empty name is the program's own logo again, as at the logout.
    wnd->setLogo(UString());
    // Looked up afresh after the change, so the check does not depend on whether setLogo() keeps
    // the shape or builds another.
    auto* logo = dynamic_cast<UImage*>(wnd->getCaptionGroup()->findChild(UString("UImage#logoimage"), false));
    EXPECT_EQ(logo->getSrc(), UString("app_name"));
}

TEST_F(MainWndWindowTest, TheFirstStartMessageFinishesTheLaunchOnce)
{
    // Two start-up messages were posted by the creation; a third does nothing.
    ASSERT_TRUE(pumpUntil([&] { return controller->runningState == MainController::AppsLoaded; }));
    // Sent by hand after the launch has reached its last state. If the message ran the launch
    // again, the state would leave AppsLoaded.
    wnd->postMessage(WM_USER_AFTER_CREATE);
    ui_test::pumpPending();
    EXPECT_EQ(controller->runningState, MainController::AppsLoaded);
}

TEST_F(MainWndWindowTest, TheFirstActivationBeforeAnyPaintMaximizesWithoutASizingFrame)
{
    // The window has not been painted yet, so maximizeOnFirstShow is still set and this activation
    // is the one that maximizes.
    wnd->activate();
    ASSERT_TRUE(pumpUntil([&] { return wnd->isMaximized(); }));
    // A maximized window has no edge to drag, so the sizing bit of mainStyle must be gone although
    // the window was created with it.
    EXPECT_EQ(wnd->getStyle() & WS_THICKFRAME, 0u);
    ASSERT_TRUE(pumpUntil([&] { return !wnd->maximizeOnFirstShow; })) << "the first paint ends it";

    // A window painted before its first activation keeps its size (without the
    // controller, whose launch would bring it forward first).
    wnd->destroyWindow();
    controller.reset();
    // The new object is built before the assignment deletes the old one, so for a moment both
    // exist. The old one's window is already destroyed by then, and the controller has been
    // released.
    wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
    ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
    wnd->showWindow(SW_SHOW);
    // The first paint clears the flag, so the order here is the point: shown and painted first,
    // activated afterwards. Activating before this wait would maximize as in the first half.
    ASSERT_TRUE(pumpUntil([&] { return !wnd->maximizeOnFirstShow; }));
    wnd->activate();
    ui_test::pumpPending();
    EXPECT_FALSE(wnd->isMaximized());
    // The width the window was created with, unchanged by the activation.
    EXPECT_EQ(wnd->getWindowRect().width(), 900);
}

TEST_F(MainWndWindowTest, TheCloseBoxClosesToTheTaskBarOrAsksToExitByTheSetting)
{
    std::vector<std::string> questions;
    UShellHooks::AnswerCallback answer;
    // Stores the question instead of answering it, so the close handler returns at once and the
    // test can look at the window while the question is open. The callback is kept in answer for
    // the end of the test.
    UShellHooks::setQuestionBox([&](const UString& key, UShellHooks::AnswerCallback callback) {
        questions.push_back(key.str());
        answer = std::move(callback);
    });
    // The launch brings the window forward once the apps have loaded: that is
    // over before the window is closed.
    ASSERT_TRUE(pumpUntil([&] { return controller->runningState == MainController::AppsLoaded; }));
    ui_test::pumpPending();
    UShape* close = wnd->getCaptionItems()->closeButton;
    // A setting without a value, an empty one, "0" and "false" in either case mean no question.
    // Other text asks, even "no": the value is not read as a yes or no word.
    const struct {
        const char* value;
        bool asks;
    } cases[] = {
        {nullptr, false}, {"", false}, {"false", false}, {"FALSE", false}, {"0", false},
        {"no", true}, {"1", true}, {"true", true},
    };
    for (const auto& c : cases) {
        AppContext::getInstance(true)->setSetting(UString("CloseExit"), c.value ? UValue(UString(c.value)) : UValue());
        questions.clear();
        // The case before may have left the window minimized, and the checks below tell the two
        // outcomes apart by just that, so the window is brought back first.
        wnd->showWindow(SW_RESTORE);
        ASSERT_TRUE(pumpUntil([&] { return wnd->isVisible() && !wnd->isMinimized(); }));
        // Calls the handler directly with the close box as the sender, in place of a mouse click.
        wnd->onCaptionButton(close, nullptr);
        ui_test::pumpPending();
        EXPECT_EQ(questions.size(), c.asks ? 1u : 0u) << (c.value ? c.value : "(none)");
        if (c.asks) {
            EXPECT_EQ(questions[0], "OrvexExitConfirm");
            EXPECT_TRUE(wnd->isVisible() && !wnd->isMinimized());
        } else {
            // No tray here: the window goes to the task bar and lives on.
            EXPECT_TRUE(pumpUntil([&] { return wnd->isMinimized(); })) << (c.value ? c.value : "(none)");
            EXPECT_NE(wnd->getHandle(), 0u);
        }
    }
    // The last case asks, so its callback is the one kept. It is called twice on purpose: No must
    // leave the controller as it was, so that the Yes after it is what starts the closing.
    ASSERT_TRUE(answer);
    answer(UShellHooks::AnswerNo);
    EXPECT_NE(controller->runningState, MainController::Closing);
    answer(UShellHooks::AnswerYes);
    EXPECT_EQ(controller->runningState, MainController::Closing);
    EXPECT_TRUE(AppManager::getInstance()->exiting);
}

// Follows the page area through a session: web page, app page, a page whose float bar is switched
// off, the toggle, and at last no tab at all. Each step starts from the state the one before it
// left.
TEST_F(MainWndWindowTest, TabEventsSwitchBetweenTheHomeAreaAndThePages)
{
    tabs.addPage("web", true, true, "");
    tabs.addPage("app", true, true, "app1");
    // This page has a float bar but does not show it, which differs from having none: the toggle
    // stays available and can bring the bar up.
    tabs.addPage("quiet", true, false, "");

    bool noOther = false;
    // The close event goes out once without a result pointer and once with one. Both must lead to
    // the same request to the manager.
    tabbar()->raiseTabEvent(TabbarView::EventClose, UString("web"), nullptr);
    tabbar()->raiseTabEvent(TabbarView::EventClose, UString("app"), &noOther);
    EXPECT_EQ(tabs.calls, (std::vector<std::string> {"close web select ask", "close app ask"}));

    tabs.calls.clear();
    tabbar()->selectTab(UString("web"));
    EXPECT_TRUE(wnd->navigationView->isHidden());
    // The page of the key before, here the empty key of the home area, is hidden before the new
    // one is shown.
    EXPECT_EQ(tabs.calls, (std::vector<std::string> {"hide ", "show web"}));
    ASSERT_TRUE(floatBarShown());
    // 31 has the five lowest bits set. The same value is expected below for the page that belongs
    // to an app.
    EXPECT_EQ(wnd->floatBar->flags, 31);
    EXPECT_EQ(wnd->floatBar->pageKey, UString("web"));
    EXPECT_FALSE(toggle()->isHidden());
    EXPECT_EQ(toggle()->getSrc(), UString("floatbar_hide"));
    // The float bar takes a strip of barHeight off the top of the page area, and the page starts
    // below it. With the bar hidden the top is 0 again.
    EXPECT_EQ(wnd->pageRect.top, FloatBarView::barHeight);

    // An app's page takes typed text as well.
    tabbar()->selectTab(UString("app"));
    EXPECT_EQ(wnd->floatBar->flags, 31);
    tabbar()->selectTab(UString("quiet"));
    EXPECT_FALSE(floatBarShown());
    EXPECT_EQ(toggle()->getSrc(), UString("floatbar_show"));
    EXPECT_EQ(wnd->pageRect.top, 0);

    // The toggle shows the float bar of the current page again.
    wnd->onFloatBarToggleClick(toggle(), nullptr);
    EXPECT_TRUE(floatBarShown());
    // The toggle must also write the choice to the page's entry. Otherwise the bar would vanish
    // again the next time this tab is selected.
    EXPECT_TRUE(tabs.pages["quiet"]->floatBarShown);
    EXPECT_EQ(toggle()->getSrc(), UString("floatbar_hide"));

    // The event passes the number of tabs left by pointer. Two left must change nothing; zero
    // hides all pages and brings the home area back, with the float bar and its toggle gone.
    int left = 2;
    tabs.calls.clear();
    tabbar()->raiseTabEvent(TabbarView::EventCount, UString(), &left);
    EXPECT_TRUE(tabs.calls.empty());
    left = 0;
    tabbar()->raiseTabEvent(TabbarView::EventCount, UString(), &left);
    EXPECT_EQ(tabs.calls, std::vector<std::string> {"hideAll"});
    EXPECT_FALSE(wnd->navigationView->isHidden());
    EXPECT_FALSE(floatBarShown());
    EXPECT_TRUE(toggle()->isHidden());
}

TEST_F(MainWndWindowTest, NewTabsOpenTheStartPageUnderFreshKeysAndUpdatedPagesShowTheirFloatBar)
{
    controller->startPageUrl = UString("https://start.example.test/");
    tabbar()->raiseTabEvent(TabbarView::EventNewTab, UString(), nullptr);
    tabbar()->raiseTabEvent(TabbarView::EventNewTab, UString(), nullptr);
    // The pages are opened through the message loop, so the two events are raised first and the
    // results awaited together.
    ASSERT_TRUE(pumpUntil([&] { return tabs.opened.size() == 2; }));
    // Cuts the 13 characters of the prefix and reads the number, so "navigatePage#7" gives 7. The
    // counter may have moved on earlier in the process, so the first number is taken as found and
    // only the step of one to the second is fixed.
    const int first = std::atoi(tabs.opened[0].tabKey.str().substr(std::string("navigatePage#").size()).c_str());
    EXPECT_EQ(tabs.opened[0].tabKey, UString::format("navigatePage#%d", first));
    EXPECT_EQ(tabs.opened[1].tabKey, UString::format("navigatePage#%d", first + 1));
    EXPECT_EQ(tabs.opened[0].url, UString("https://start.example.test/"));
    EXPECT_TRUE(tabs.opened[0].hasFloatBar && tabs.opened[0].floatBarShown);

    // No page is registered under "p9", so findPage() knows nothing of it and the window has to
    // take the float bar's state from the parameters that come with the event.
    tabParams params;
    params.appId = UString("app9");
    params.hasFloatBar = true;
    params.floatBarShown = true;
    tabbar()->raiseTabEvent(TabbarView::EventUpdated, UString("p9"), &params);
    ASSERT_TRUE(floatBarShown());
    EXPECT_EQ(wnd->floatBar->flags, 31);
    params.floatBarShown = false;
    tabbar()->raiseTabEvent(TabbarView::EventUpdated, UString("p9"), &params);
    EXPECT_FALSE(floatBarShown());
    EXPECT_EQ(toggle()->getSrc(), UString("floatbar_show"));
}

TEST_F(MainWndWindowTest, GoingHomeKeepsTheTabToComeBackToFromTheNextView)
{
    tabs.addPage("web", true, false, "");
    tabbar()->selectTab(UString("web"));
    // Going home empties the current key but remembers it as the previous one. The two keys
    // together decide what happens when the next view is left.
    wnd->goHome();
    EXPECT_FALSE(wnd->navigationView->isHidden());
    EXPECT_TRUE(tabbar()->getCurrentKey().isEmpty());
    EXPECT_EQ(tabbar()->getPreviousKey(), UString("web"));

    // Back from a second-level view: the tab that was current comes again.
    wnd->navigationView->pushView(std::make_unique<UView>(), false);
    wnd->navigationView->goBack();
    EXPECT_EQ(tabbar()->getCurrentKey(), UString("web"));
    EXPECT_TRUE(tabbar()->getPreviousKey().isEmpty());

    // The logo brings the home view and forgets the tab.
    wnd->onLogoClick(nullptr, nullptr);
    EXPECT_TRUE(tabbar()->getCurrentKey().isEmpty());
    EXPECT_TRUE(tabbar()->getPreviousKey().isEmpty());
    EXPECT_FALSE(wnd->navigationView->isHidden());
}

TEST_F(MainWndWindowTest, APlugInBringsThePreviousTabBackOnceAndOnlyWhileItIsThere)
{
    tabs.addPage("web", true, false, "");
    tabs.addPage("other", true, false, "");
    tabbar()->selectTab(UString("web"));
    // A tab is current: nothing to bring back.
    EXPECT_FALSE(wnd->restorePreviousTab());
    wnd->goHome();
    EXPECT_TRUE(wnd->restorePreviousTab());
    EXPECT_EQ(tabbar()->getCurrentKey(), UString("web"));
    EXPECT_FALSE(wnd->restorePreviousTab()) << "forgotten, and a tab is current";
    // The remembered tab closed meanwhile.
    wnd->goHome();
    // The tab is taken from the bar and its page from the manager, as both go when a tab is really
    // closed. The remembered key must then not bring back a tab that no longer exists.
    tabbar()->removeTab(UString("web"));
    tabs.pages.erase("web");
    EXPECT_FALSE(wnd->restorePreviousTab());
    EXPECT_TRUE(tabbar()->getCurrentKey().isEmpty());
}

// A page's window would cover the boxes docked over the status bar: the pages
// end above them while they show, and take the room back when they go.
TEST_F(MainWndWindowTest, TheBoxesOverTheStatusBarShortenThePagesWhileTheyShow)
{
    // Taken before any box shows. Each later expectation is this rectangle with its bottom raised,
    // and the last one is the rectangle itself.
    const URect full = wnd->pageRect;
    BaseUI* service = BaseUI::getInstance();
    service->showBox(UString("ExecOK"), BaseUI::BoxInformation, nullptr, nullptr);
    auto* info = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#U_INFO"), false));
    ASSERT_NE(info, nullptr);
    // The pages lose exactly the box's height, and the next two checks see that the manager was
    // told and that the page does not reach under the box.
    EXPECT_EQ(wnd->pageRect.bottom, full.bottom - info->getHeight());
    EXPECT_EQ(tabs.placed.back(), wnd->pageRect);
    EXPECT_LE(wnd->pageRect.bottom, info->getRect().top);

    // A question as well: the taller of the two counts.
    int answered = 0;
    // The lambda writes to a local variable, which is fine because the question is answered
    // further down in the same test.
    service->showBox(UString("CommitConfirmInfo"), BaseUI::BoxQuestion, [&answered](int answer) { answered = answer; },
                     nullptr);
    auto* question = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#U_QUESTION"), false));
    ASSERT_NE(question, nullptr);
    // The boxes share the strip above the status bar, so their heights are not added: with 40 and
    // 60 the pages end 60 higher, not 100.
    EXPECT_EQ(wnd->pageRect.bottom, full.bottom - std::max(info->getHeight(), question->getHeight()));

    // Answered, the question goes; the information goes when it is closed.
    question->answer(BaseUI::BoxYes);
    EXPECT_EQ(answered, BaseUI::BoxYes);
    EXPECT_EQ(wnd->pageRect.bottom, full.bottom - info->getHeight());
    // An empty text closes the information box, and that alone must give the pages their full room
    // again.
    service->showBox(UString(), BaseUI::BoxInformation, nullptr, nullptr);
    EXPECT_EQ(wnd->pageRect, full);
    EXPECT_EQ(tabs.placed.back(), full);
}

TEST_F(MainWndWindowTest, TheSidePanelNarrowsThePagesAndGivesItsContentBack)
{
    const int width = wnd->pageRect.width();
    // Created with new and kept by the test: the side panel shows a content shape without owning
    // it, so both views are deleted at the end.
    auto* first = new UView();
    wnd->showSidebar(first);
    EXPECT_FALSE(wnd->sidebar->isHidden());
    // The open panel takes 260 pixels from the right, for the pages and for the home area alike.
    // The left edge of both stays where it is.
    EXPECT_EQ(wnd->pageRect.width(), width - 260);
    EXPECT_EQ(tabs.placed.back(), wnd->pageRect);
    EXPECT_EQ(wnd->navigationView->getRect().right, wnd->getClientRect().right - 260);
    ASSERT_EQ(first->getParent(), wnd->sidebar);

    // A new content shape replaces the old one, which lives on; the slide
    // button stays on top.
    auto* second = new UView();
    wnd->showSidebar(second);
    EXPECT_EQ(first->getParent(), nullptr);
    // The last child lies on top. The slide button is a UImage, so finding one at the end after
    // the swap shows that the new content was put in below it.
    EXPECT_EQ(wnd->sidebar->getChild(wnd->sidebar->getChildCount() - 1)->getClass()->getName(), UString("UImage"));
    EXPECT_LT(wnd->sidebar->indexOf(second), wnd->sidebar->getChildCount() - 1);

    wnd->hideSidebar();
    EXPECT_TRUE(wnd->sidebar->isHidden());
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(wnd->pageRect.width(), width);
    // Both must be without a parent at this point, which the checks above establish. Deleting a
    // view that still hangs in the panel would leave the panel with a dangling child.
    delete first;
    delete second;
}

TEST_F(MainWndWindowTest, TheFloatBarOfTheNextWebTabStaysClearOfTheOpenSidePanel)
{
    tabs.addPage("one", true, true, "");
    tabs.addPage("two", true, true, "");
    wnd->showWindow(SW_SHOW);
    // The activation after showing may maximize the window and change its width. Once the first
    // paint has ended that, the client width read below holds still.
    ASSERT_TRUE(pumpUntil([&] { return !wnd->maximizeOnFirstShow; }));
    // The order matters: the panel opens under the first tab and the second tab is selected
    // afterwards. The page area is then the same for both tabs, so the bar's new place cannot come
    // from a change of that area.
    tabbar()->selectTab(UString("one"));
    auto* panel = new UView();
    wnd->showSidebar(panel);
    // The pages keep their place from one web tab to the next: only the bar moves.
    tabbar()->selectTab(UString("two"));
    ASSERT_TRUE(floatBarShown());
    const int client = wnd->getClientRect().right;
    EXPECT_EQ(wnd->floatBar->getRect().right, client - MainWnd::sidebarWidth);
    // On the screen: the bar's bottom line ends where the panel begins.
    const auto lineAcrossPanel = [&] {
        const UPoint from = wnd->clientToScreen(UPoint {client - MainWnd::sidebarWidth + 10, FloatBarView::barHeight - 1});
        return ui_test::countScreenPixels(URect(from.x, from.y, from.x + MainWnd::sidebarWidth - 20, from.y + 1),
                                          [](uint32_t pixel) { return pixel == 0xFFD3D3D3u; });
    };
    // The counterpart over the page: 200 pixels starting at x = 20, all of which must have the
    // line's colour.
    const auto lineUnderBar = [&] {
        const UPoint from = wnd->clientToScreen(UPoint {20, FloatBarView::barHeight - 1});
        return ui_test::countScreenPixels(URect(from.x, from.y, from.x + 200, from.y + 1),
                                          [](uint32_t pixel) { return pixel == 0xFFD3D3D3u; });
    };
    // Waits until the bar is on the screen before the panel is checked. A count of zero over the
    // panel would otherwise also come from a window that has not been painted.
    EXPECT_TRUE(pumpUntil([&] { return lineUnderBar() == 200; }));
    EXPECT_EQ(lineAcrossPanel(), 0);

    wnd->hideSidebar();
    EXPECT_EQ(wnd->floatBar->getRect().right, client);
    delete panel;
}

TEST_F(MainWndWindowTest, ATextOfAnotherProgramIsACommandLineUnlessItIsAPageNotice)
{
    const struct {
        const char* text;
        bool read;
    } cases[] = {
        {"", false},
        {"NewPage-1234", false},
        {"NewPag", true},
        {"/-c", true},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a flag left on by "/-c" cannot pass for the effect of
        // another text.
        controller->autoUpdateOff = false;
        const UString text(c.text);
        // The message carries the address of a local string. That works because sendMessage()
        // returns after the window has handled it, while the string still exists.
        EXPECT_EQ(wnd->sendMessage(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&text)), 0);
        if (std::string(c.text) == "/-c") {
            EXPECT_TRUE(controller->autoUpdateOff);
        }
    }
}

TEST_F(MainWndWindowTest, APipeRequestOfAnotherProgramReachesTheWindowAsItsText)
{
    // The request comes on the pipe's thread, which waits while the UI thread runs it.
    UString reply;
    // Set after reply has been written, so once the UI thread sees true the answer is complete.
    std::atomic<bool> done {false};
    std::thread pipe([&] {
        // The text is escaped twice, for C++ and for JSON. After both are undone the window gets
        // /-c "a b.esc", a switch followed by a quoted name with a blank in it.
        reply = controller->onProcessRequest(UString("{\"identifier\": \"copydata\", \"text\": \"/-c \\\"a b.esc\\\"\"}"));
        done = true;
    });
    // The loop has to run before the join. Joining at once would block the UI thread, on which the
    // pipe's thread is waiting, and neither would go on.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    pipe.join();
    EXPECT_EQ(reply, UString("0"));
    EXPECT_TRUE(controller->autoUpdateOff);
}

namespace {

// A badge that counts its refreshes.
class CountingBadge : public BadgeView {
public:
    using BadgeView::BadgeView;
    // Counts calls made after construction. A refresh from the base constructor would not come
    // here, as the override is not in effect yet.
    void refresh() override
    {
        ++refreshes;
        BadgeView::refresh();
    }
    int refreshes = 0;
};

// Paints into memory through a FakeWnd, without a display. The root group has a fixed size of 100
// x 40 and lays out nothing for the tests, so they place and size their badges by hand.
class BadgeViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 100, 40));
    }
    // The badge and mark tests create their shapes with new and do not delete them; they leave
    // that to this call, made while wnd still exists.
    void TearDown() override { root->removeAllChildren(true); }

    // Paints the whole root again on each call, so the colour is that of the present state. The
    // offsets count from the badge's top-left corner. Without a buffer the result is 0, which is
    // not near any of the colours looked for.
    uint32_t pixel(BadgeView* badge, int dx, int dy)
    {
        UMemDC* buffer = root->paintToBuffer(nullptr);
        const URect r = badge->getRect();
        return buffer ? buffer->getPixel(r.left + dx, r.top + dy) : 0;
    }

    ui_test::FakeWnd wnd;
    UGroup* root = nullptr;
};

} // namespace

TEST_F(BadgeViewTest, TheCountColoursTheDiscAndSizesTheBadge)
{
    auto* badge = new CountingBadge(0);
    badge->setLeft(10)->setTop(10);
    root->addChild(badge);
    const int refreshesAtStart = badge->refreshes;
    EXPECT_EQ(badge->getNaturalSize(), (USize {16, 16}));
    // The point (3, 8) is near the left edge at half the height of 16, inside the disc but left of
    // the digits. The tolerance of 60 allows for the smoothed edge.
    EXPECT_TRUE(ui_test::nearColor(pixel(badge, 3, 8), 0xFF008000u, 60)) << std::hex << pixel(badge, 3, 8);

    const struct {
        const char* value;
        int count;
        int width;
        uint32_t disc;
    } cases[] = {
        {"7", 7, 16, 0xFFFF0000u}, {"12", 12, 26, 0xFFFF0000u}, {" -3", -3, 16, 0xFF008000u},
        {"0", 0, 16, 0xFF008000u}, {"abc", 0, 16, 0xFF008000u}, {"9x", 9, 16, 0xFFFF0000u},
    };
    // Leading blanks and a sign are read, and reading stops at the first character that is no
    // digit: " -3" gives -3, "9x" gives 9 and "abc" gives 0. Counts above zero are red, the others
    // green. Two digits widen the badge from 16 to 26.
    for (const auto& c : cases) {
        badge->setValue(UString(c.value));
        EXPECT_EQ(badge->getCount(), c.count) << c.value;
        EXPECT_EQ(badge->getNaturalSize().width, c.width) << c.value;
        auto* disc = badge->findChild(UString("UEllipse"), false);
        ASSERT_NE(disc, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(disc->getFill()), c.disc) << c.value;
        // The disc's edge near the top-left, clear of the white digits.
        badge->setWidth(badge->getNaturalSize().width)->setHeight(16);
        EXPECT_TRUE(ui_test::nearColor(pixel(badge, 3, 8), c.disc, 60)) << c.value << " " << std::hex << pixel(badge, 3, 8);
    }
    const int refreshes = badge->refreshes;
    // The last case, "9x", left the count at 9. "9" is another text but the same count, so the
    // comparison must be made on the number.
    badge->setValue(UString("9"));
    EXPECT_EQ(badge->refreshes, refreshes) << "the same count again redraws nothing";
    EXPECT_GT(refreshes, refreshesAtStart);
}

TEST_F(BadgeViewTest, TheMarkIsAGreyDiscWithItsText)
{
    auto* mark = new MarkView(UString("En"));
    // Sized 22 x 22 by hand, which is neither the mark size of 24 nor the natural size of 16. The
    // pixel probe below uses (3, 11), half of this height.
    mark->setLeft(10)->setTop(10)->setWidth(22)->setHeight(22);
    root->addChild(mark);
    EXPECT_EQ(mark->getMarkSize(), (USize {24, 24}));
    EXPECT_EQ(mark->getNaturalSize(), (USize {16, 16}));
    auto* text = dynamic_cast<UText*>(mark->findChild(UString("UText"), false));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getText(), UString("En"));
    EXPECT_TRUE(ui_test::nearColor(pixel(mark, 3, 11), 0xFF808080u, 60)) << std::hex << pixel(mark, 3, 11);
    mark->setValue(UString("简"));
    EXPECT_EQ(text->getText(), UString("简"));
    // A mark's text is not read as a number, so the count it has from the badge stays 0.
    EXPECT_EQ(mark->getCount(), 0);
}

// Goes through both ways a panel can leave: taken out by itself and then deleted, and removed by
// its parent together with all children. Either way the content must be without a parent
// afterwards, because its owner still holds and uses it.
TEST_F(BadgeViewTest, TheSidePanelLeavesItsContentAliveWhenItGoes)
{
    auto* panel = new SidebarView();
    root->addChild(panel);
    auto* content = new UView();
    panel->setContent(content);
    // The content sits at index 0, below the button, although it was added after it.
    EXPECT_EQ(panel->getChild(0), content) << "under the slide button";
    EXPECT_EQ(content->getPosition(), 1);
    panel->removeFromParent();
    EXPECT_EQ(content->getParent(), nullptr);
    delete panel;
    auto* again = new SidebarView();
    root->addChild(again);
    // The same content goes into a second panel, which works only if the first one let go of it
    // completely.
    again->setContent(content);
    root->removeAllChildren(true);
    EXPECT_EQ(content->getParent(), nullptr);
    delete content;
}

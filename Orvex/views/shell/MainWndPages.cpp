// The main window's page area: the switch between the home area and the tab
// pages, the tab bar's events, where page windows go, the float bar over web
// pages and the side panel beside the pages.
#include "MainWnd.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "FloatBarView.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "SidebarView.h"
#include "ThreadPool.h"
#include "UBag.h"
#include "Util.h"
#include "TabbarView.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "ULayout.h"
#include "UMenu.h"
#include "UNavigationView.h"
#include "UView.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Float-bar flags of every web page: all four controls, the address editable.
constexpr int webPageFlags = 31;

// The counter of the new-tab keys "navigatePage#n".
std::atomic<int> g_newTabCounter {1};

} // namespace

// The argument tells whether the page belongs to an app; callers still work it out from the page's
// appId, but both cases get the same flags.
int MainWnd::floatBarFlags(bool)
{
    // An app's page takes typed text as a plain page's does (an app to start, an
    // address, words to search): a read-only field there, grey like a placeholder,
    // ignored the user.
    return webPageFlags;
}

// Null until showTabArea has made the tab bar, and also when the caption has no items or holds
// some other content, so callers test the answer before use.
TabbarView* MainWnd::getTabbar() const
{
    CaptionItems* items = getCaptionItems();
    return items ? dynamic_cast<TabbarView*>(items->contentItem) : nullptr;
}

// The flag is set by showSidebar and hideSidebar: it tells whether the home area was hidden when
// its right margin last changed. A margin changed behind the pages needs a fresh layout once the
// home area's visibility changes.
void MainWnd::relayoutIfHomeHidden()
{
    if (homeHiddenAtSidebarChange)
        getRootGroup()->relayout();
}

void MainWnd::arrangeRoot()
{
    getRootGroup()->getLayout(true, UString("ULayout"))->arrange();
}

// Builds the tab bar and the tab manager on the first call and reuses them afterwards. The tab bar
// comes first because the manager is given it right after it is obtained. With showPages false the
// home area comes to the front instead.
void MainWnd::showTabArea(bool showPages, bool activateWindow)
{
    CaptionItems* items = getCaptionItems();
    if (items && !items->contentItem) {
        auto* tabbar = new TabbarView();
        // The callback holds a bare `this`, so the tab bar must not report events once the window
        // is gone.
        tabbar->setTabEventCallback(
            [this](int event, const UString& key, void* data) { onTabEvent(event, key, data); });
        items->contentItem = tabbar;
        getCaptionGroup()->addChild(tabbar);
        layoutCaption();
    }
    // A manager that is already registered is adopted; otherwise the window makes one, owns it and
    // registers it. Either way it gets the tab bar once, while the field is still null.
    if (!tabManager) {
        tabManager = MainTabManager::getInstance();
        if (!tabManager) {
            // The window's own; the channels to the browser program reach it.
            m_ownTabManager = std::make_unique<MainTabManager>();
            TabUIManager::setInstance(m_ownTabManager.get());
            tabManager = m_ownTabManager.get();
        }
        tabManager->setTabbar(getTabbar());
    }
    setTabAreaShown(showPages);
    if (activateWindow)
        activate();
}

// With showPages true this only clears the home area out of the way; bringing up a particular page
// is left to the tab manager. With false the pages are hidden before the home area appears.
void MainWnd::setTabAreaShown(bool showPages)
{
    if (tabManager && !showPages)
        tabManager->hideAllPages();
    if (!navigationView)
        return;
    navigationView->setHidden(showPages);
    relayoutIfHomeHidden();
}

// An empty current key means that no tab is in front, so there is nothing to leave. Unlike
// onLogoClick, this keeps the tab bar's previous key, which lets restorePreviousTab return to that
// tab later.
void MainWnd::goHome()
{
    TabbarView* tabbar = getTabbar();
    if (!tabbar || tabbar->getCurrentKey().isEmpty())
        return;
    if (navigationView) {
        hideFloatBar();
        navigationView->goHome();
        navigationView->setHidden(false);
        arrangeRoot();
    }
    tabbar->dropCurrentTab();
    if (tabManager)
        tabManager->hideAllPages();
}

// Goes home whether or not a tab is current, and looks the navigation view up in the root group
// instead of using the field.
int MainWnd::onLogoClick(UShape*, void*)
{
    if (auto* navigation = dynamic_cast<UNavigationView*>(getRootGroup()->findChild(UString("UNavigationView"), true))) {
        hideFloatBar();
        updateFloatBarToggle(false, false);
        navigation->goHome();
        navigation->setHidden(false);
        arrangeRoot();
    }
    TabbarView* tabbar = getTabbar();
    if (tabManager) {
        if (tabbar)
            tabbar->dropCurrentTab();
        tabManager->hideAllPages();
    }
    // Going home by the logo is final: without this, a later onNavigationEvent could bring the old
    // tab back.
    if (tabbar)
        tabbar->forgetPreviousTab();
    return 1;
}

void MainWnd::onNavigationEvent(int value)
{
    // Only leaving the last pushed view brings back the tab that was current.
    if (!navigationView || navigationView->getViewCount() > 2)
        return;
    // restorePreviousTab clears the remembered key only when it succeeds. The second call clears
    // it after a failure too, so that a key refused now is not restored by a later event.
    if (value == 1) {
        restorePreviousTab();
        forgetPreviousTab();
    }
}

// Works only from the home area, that is while no tab is current, and answers true only when a tab
// was brought back. On false the remembered key stays as it was.
bool MainWnd::restorePreviousTab()
{
    TabbarView* tabbar = getTabbar();
    if (!tabbar || !tabbar->getCurrentKey().isEmpty())
        return false;
    const UString previous = tabbar->getPreviousKey();
    // The tab, or its page, must still be there: a closed tab is not brought back.
    if (previous.isEmpty() || (!tabbar->findTab(previous) && !(tabManager && tabManager->findPage(previous))))
        return false;
    tabbar->restorePreviousTab();
    tabbar->forgetPreviousTab();
    return true;
}

void MainWnd::forgetPreviousTab()
{
    if (TabbarView* tabbar = getTabbar())
        tabbar->forgetPreviousTab();
}

// What `data` points to depends on the event: a bool for EventClose, an int for EventCount, a
// UString for EventSelect and a tabParams for EventUpdated. The casts are unchecked, so the sender
// must pass exactly that type; each of these cases also accepts null.
void MainWnd::onTabEvent(int event, const UString& key, void* data)
{
    switch (event) {
    case TabbarView::EventClose:
        if (tabManager) {
            // Without data, closing a page selects another one.
            const bool selectAnother = data ? *static_cast<bool*>(data) : true;
            tabManager->closePage(key, selectAnother, true);
        }
        break;
    case TabbarView::EventCount:
        // Other counts need no work here, since a page can still be in front.
        if (data && *static_cast<int*>(data) == 0) {
            // The last tab closed: the home area comes back.
            if (tabManager)
                tabManager->hideAllPages();
            if (navigationView) {
                navigationView->setHidden(false);
                relayoutIfHomeHidden();
            }
            hideFloatBar();
            updateFloatBarToggle(false, false);
            arrangeRoot();
        }
        break;
    case TabbarView::EventSelect: {
        if (navigationView) {
            navigationView->setHidden(true);
            relayoutIfHomeHidden();
        }
        if (!tabManager)
            break;
        const UString previous = data ? *static_cast<UString*>(data) : UString();
        // The page being left is hidden before the new one appears. Without data, the previous key
        // is empty.
        tabManager->showPage(previous, false);
        if (std::shared_ptr<PageEntry> page = tabManager->findPage(key)) {
            // The bar is settled before the page is shown, so pageRect already has the right top
            // edge. Going from tab "a" to "b" resets the bar's load state and address; selecting
            // "b" again while it is the previous key leaves them alone.
            if (page->hasFloatBar && page->floatBarShown)
                showFloatBar(key, floatBarFlags(!page->appId.isEmpty()), key != previous, nullptr);
            else
                hideFloatBar();
            updateFloatBarToggle(page->hasFloatBar, page->floatBarShown);
        }
        tabManager->showPage(key, true);
        if (navigationView) {
            navigationView->setNavigationCode(1);
            navigationView->setHidden(true);
        }
        break;
    }
    case TabbarView::EventNewTab:
        if (MainController* controller = g_mainController) {
            tabParams params;
            // fetch_add answers the value before the increment, so the first new tab is
            // "navigatePage#1" and the next "navigatePage#2"; no two requests share a key.
            params.tabKey = UString::format("navigatePage#%d", g_newTabCounter.fetch_add(1));
            params.url = controller->startPageUrl;
            params.browserKind = -1;
            params.hasFloatBar = true;
            params.floatBarShown = true;
            // The -1 asks for no login, but still lets openPage sign the address on when the user
            // is logged in.
            openPage(-1, params);
        }
        break;
    case TabbarView::EventMenu:
        // An open in-window menu closes.
        if (dynamic_cast<UMenu*>(getFocusShape()))
            setFocusShape(nullptr);
        break;
    case TabbarView::EventUpdated:
        // An update that does not select its tab leaves the float bar alone, as the bar belongs to
        // the page in front.
        if (const auto* params = static_cast<const tabParams*>(data); params && params->selectTab) {
            if (params->hasFloatBar && params->floatBarShown)
                showFloatBar(key, floatBarFlags(!params->appId.isEmpty()), true, params);
            else
                hideFloatBar();
            updateFloatBarToggle(params->hasFloatBar, params->floatBarShown);
        }
        break;
    default:
        break;
    }
}

// Serves one bar for the web pages, made on first use and then moved from page to page by its
// pageKey. `reset` refreshes the load state and the address, the latter from `params` when given;
// without it both stay as they are.
void MainWnd::showFloatBar(const UString& pageKey, int flags, bool reset, const tabParams* params)
{
    if (!floatBar) {
        floatBar = new FloatBarView();
        getRootGroup()->getLayout(true, UString("ULayout"))->addItem(floatBar);
    }
    floatBar->pageKey = pageKey;
    // The bar must be visible before layoutPages runs, because that method reads the bar's hidden
    // state to decide whether the pages start below it.
    floatBar->setHidden(false);
    floatBar->setActive(true);
    if (flags != floatBar->flags) {
        floatBar->flags = flags;
        floatBar->updateButtons();
    }
    // A first width only: layoutPages narrows the bar to the width of the pages.
    floatBar->setBounds(URect(0, 0, getClientRect().width(), FloatBarView::barHeight));
    layoutPages();
    if (reset) {
        floatBar->updateLoadState();
        floatBar->syncAddress(pageKey, params);
    }
    getRootGroup()->relayout();
}

// The hidden state is set before layoutPages, which then gives the bar's strip back to the pages.
// A bar that is missing or already hidden costs no layout.
void MainWnd::hideFloatBar()
{
    if (!floatBar || floatBar->isHidden())
        return;
    floatBar->pageKey = UString();
    floatBar->setHidden(true);
    getRootGroup()->relayout();
    layoutPages();
}

// `available` tells whether the page can have a bar at all, `shown` whether it is visible now. The
// caption is laid out again because the button may have appeared or gone.
void MainWnd::updateFloatBarToggle(bool available, bool shown)
{
    if (!m_floatBarToggle)
        return;
    m_floatBarToggle->setHidden(!available);
    // The picture shows what a click does.
    m_floatBarToggle->setSrc(UString(shown ? "floatbar_hide" : "floatbar_show"));
    layoutCaption();
    invalidateCaption();
}

// The user's choice is stored in the page's entry, so EventSelect finds it again when the tab is
// next selected. With no current page the click does nothing.
int MainWnd::onFloatBarToggleClick(UShape*, void*)
{
    std::shared_ptr<PageEntry> page = tabManager ? tabManager->currentPage() : nullptr;
    if (!page)
        return 1;
    const bool wasShown = page->floatBarShown;
    page->floatBarShown = !wasShown;
    if (!page->hasFloatBar || wasShown)
        hideFloatBar();
    else
        showFloatBar(page->key, floatBarFlags(!page->appId.isEmpty()), true, nullptr);
    updateFloatBarToggle(page->hasFloatBar, page->floatBarShown);
    return 1;
}

// The panel is made visible before layoutPages runs, since the width is taken from the pages only
// while the panel is not hidden. The home area gets its room separately, through its right margin.
void MainWnd::showSidebar(UShape* content)
{
    if (!sidebar)
        return;
    if (navigationView) {
        navigationView->setToRight(sidebarWidth);
        homeHiddenAtSidebarChange = navigationView->isHidden();
    }
    sidebar->setContent(content);
    sidebar->setHidden(false);
    getRootGroup()->relayout();
    layoutPages();
}

// Undoes showSidebar in the same order and records the home area's state anew, because the margin
// changes here as well.
void MainWnd::hideSidebar()
{
    if (!sidebar)
        return;
    if (navigationView) {
        navigationView->setToRight(0);
        homeHiddenAtSidebarChange = navigationView->isHidden();
    }
    sidebar->setContent(nullptr);
    sidebar->setHidden(true);
    getRootGroup()->relayout();
    layoutPages();
}

void MainWnd::onBoxesChanged()
{
    layoutPages();
}

// Works out the rectangle of the page windows from the current state of the boxes, the side panel
// and the float bar. Whoever shows or hides one of them must do so first and then call this;
// nothing is passed in.
void MainWnd::layoutPages()
{
    URect rect = getClientRect();
    rect.bottom -= statusBarHeight;
    // The boxes of the UI service lie along the bottom, over the status bar.
    int boxes = 0;
    // The tallest visible box counts, not the sum: boxes of 40 and 60 take 60 from the pages.
    UGroup* root = getRootGroup();
    for (int32_t i = 0; root && i < root->getChildCount(); ++i) {
        auto* box = dynamic_cast<UInfoBox*>(root->getChild(i));
        if (box && !box->isHidden())
            boxes = std::max(boxes, box->getHeight());
    }
    rect.bottom -= boxes;
    // A window wider than the desktop keeps its pages within the desktop's width.
    const int desktopWidth = getWorkArea(nullptr).width();
    // With a client width of 2000 and a desktop of 1920, half is 40: the pages run from 40 to
    // 1960, which is 1920 wide. The side panel's width comes off after this.
    if (desktopWidth > 0 && rect.width() > desktopWidth) {
        const int half = (rect.width() - desktopWidth) / 2;
        rect.left += half;
        rect.right -= half;
    }
    if (sidebar && !sidebar->isHidden())
        rect.right -= sidebarWidth;
    const bool floatBarShown = floatBar && !floatBar->isHidden();
    if (floatBarShown)
        rect.top = FloatBarView::barHeight;
    // Page windows are moved only when the rectangle really changed, so repeated calls are cheap.
    if (rect != pageRect) {
        pageRect = rect;
        if (tabManager)
            tabManager->placePages(pageRect);
    }
    // The bar follows the pages even when they stay where they are: showing it
    // for another page gave it the whole client width, over an open side panel.
    if (floatBarShown) {
        floatBar->setBounds(URect(0, 0, pageRect.width(), FloatBarView::barHeight));
        floatBar->relayout();
    }
}

// The page can always have a float bar; the stored setting only decides whether it starts visible,
// and the caption button can still bring it up. An empty address opens nothing.
void MainWnd::openUrlPage(const UString& address, const UString& tabKey, const UString& pageKey, int browserKind,
                          int loginNeed)
{
    if (address.isEmpty())
        return;
    tabParams params;
    params.url = address;
    params.tabKey = tabKey;
    params.pageKey = pageKey;
    params.browserKind = browserKind;
    params.hasFloatBar = true;
    params.floatBarShown = AppContext::getInstance(true)->isShowFloatBar();
    openPage(loginNeed, params);
}

// Returns before anything is opened. A loginNeed of 1 asks a logged-out user to log in first, 0
// opens the address as it is, and another value such as -1 signs the address on if the user is
// logged in and opens it unchanged if not.
void MainWnd::openPage(int loginNeed, const tabParams& params)
{
    // Run on the UI thread by whatever main window there is then.
    BaseUI::post(
        [loginNeed, params] {
            MainWnd* wnd = getMainWnd();
            if (!wnd || params.url.isEmpty())
                return;
            MainController* controller = g_mainController;
            const bool loggedIn = ServerInvoker::getInstance()->isLoggedIn();
            // The page is requested again with -1, so the login is asked for once at most. If the
            // user is still logged out then, the page opens without sign-on.
            if (loginNeed == 1 && controller && !loggedIn) {
                controller->showLogin([params](int) {
                    if (MainWnd* main = getMainWnd())
                        main->openPage(-1, params);
                });
                return;
            }
            // Takes its own copy of the request, as the tab manager writes into it (openAppPage
            // reads pageKey back). The window is looked up again because it may have gone while
            // the sign-on ran.
            const auto open = [](tabParams request) {
                MainWnd* main = getMainWnd();
                if (!main)
                    return;
                main->showTabArea(true, true);
                if (main->tabManager)
                    main->tabManager->openPage(request);
            };
            if (loginNeed == 0 || !loggedIn) {
                open(params);
                return;
            }
            // The sign-on address asks the service for a token: not on the UI
            // thread. A token goes only to the service's own hosts.
            ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
            // `mutable` lets the task replace the address in its own copy. An address that may not
            // receive the identity keeps its form and opens all the same.
            const auto signOn = [request = tabParams(params), open]() mutable {
                ServerInvoker* service = ServerInvoker::getInstance();
                if (service->mayReceiveIdentity(request.url))
                    request.url = service->getCasLoginUrl(request.url);
                BaseUI::post([request, open] { open(request); }, false);
            };
            // With no pool, or one that refuses the task, the page still opens, just without
            // sign-on.
            if (!pool || !pool->post(signOn))
                open(params);
        },
        false);
}

// Works at once, unlike openPage, so it belongs on the UI thread. It answers 0 for an unknown or
// empty app id or without a tab manager, else the manager's result. pageKey goes in as the wanted
// page and comes back as the manager left it.
int MainWnd::openAppPage(const UString& appId, UString& pageKey, const UString& startArgs, int startFlags, bool show)
{
    bool known = false;
    if (AppManager* manager = AppManager::getInstance())
        manager->withApp(appId, [&](App* app) { known = app && !appId.isEmpty(); });
    if (!known)
        return 0;
    showTabArea(show, true);
    if (!tabManager)
        return 0;
    tabParams params;
    params.appId = appId;
    // The lowest bit picks a separate tab: for the app "crm", startFlags 1 or 3 gives "crm_admin",
    // while 0 or 2 gives "crm". Both tabs can be open side by side.
    params.tabKey = (startFlags & 1) ? appId + "_admin" : appId;
    params.createTab = true;
    params.showPage = show;
    params.startArgs = startArgs;
    params.startFlags = startFlags;
    params.pageKey = pageKey;
    const int result = tabManager->openPage(params);
    pageKey = params.pageKey;
    return result;
}

// The text is encoded so that its characters cannot split the query: "a&b" is sent as "a%26b".
UString MainWnd::searchAddress(const UString& text)
{
    return UString("http://www.baidu.com/s?wd=#key#").replace(UString("#key#"), Util::urlEncode(text));
}

// Typed text is tried first as an app to start, then as an address and last as words to search. An
// app that matches therefore wins over an address spelled the same way.
void MainWnd::openAddressInput(const UString& pageKey, const UString& text)
{
    if (text.isEmpty())
        return;
    std::vector<App*> matches;
    UString firstId;
    if (AppManager* manager = AppManager::getInstance()) {
        manager->forEachApp([&](App* app) { return AppManager::matchSearchText(app, text, matches); });
        if (!matches.empty())
            firstId = matches.front()->getId();
    }
    // The first match is started. An app without an id cannot be, so the text then goes on as an
    // address or a search.
    if (!firstId.isEmpty()) {
        AppManager::getInstance()->asyncStartApp(
            firstId, UString(), 0, UString(), -1, [](UBag& event) {
                // Retired pages are closed at stage 1 of the start and at no other; the work is
                // posted because it touches the window's pages.
                if (event.get(UString("stage")).toInt() != 1)
                    return;
                BaseUI::post(
                    [] {
                        if (MainWnd* wnd = getMainWnd(); wnd && wnd->tabManager)
                            wnd->tabManager->closeRetiredPages();
                    },
                    false);
            });
        return;
    }
    const int dot = text.lastIndexOf('.');
    UString address;
    if (dot > 0) {
        address = text;
        if (!text.startsWith("http://") && !text.startsWith("https://") && !text.startsWith("file://"))
            address = "http://" + text;
    } else {
        address = searchAddress(text);
    }
    // The 0 for loginNeed means that a typed address is opened without a login and without
    // sign-on.
    openUrlPage(address, UString(), pageKey, 0, 0);
}

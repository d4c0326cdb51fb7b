// The main window's page area: the switch between the home area and the tab
// pages, the tab bar's events, where page windows go, the float bar over web
// pages and the side panel beside the pages.
#include "MainWnd.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "FloatBarView.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "SidebarView.h"
#include "TabbarView.h"
#include "UImage.h"
#include "ULayout.h"
#include "UMenu.h"
#include "UNavigationView.h"
#include "UView.h"

#include <atomic>

namespace {

// Float-bar flags: an app's web page and a plain web page.
constexpr int appPageFlags = 543;
constexpr int webPageFlags = 31;

// The counter of the new-tab keys "navigatePage#n".
std::atomic<int> g_newTabCounter {1};

} // namespace

int MainWnd::floatBarFlags(bool hasAppId)
{
    return hasAppId ? appPageFlags : webPageFlags;
}

TabbarView* MainWnd::getTabbar() const
{
    CaptionItems* items = getCaptionItems();
    return items ? dynamic_cast<TabbarView*>(items->contentItem) : nullptr;
}

void MainWnd::relayoutIfHomeHidden()
{
    if (homeHiddenAtSidebarChange)
        getRootGroup()->relayout();
}

void MainWnd::arrangeRoot()
{
    getRootGroup()->getLayout(true, UString("ULayout"))->arrange();
}

void MainWnd::showTabArea(bool showPages, bool activateWindow)
{
    CaptionItems* items = getCaptionItems();
    if (items && !items->contentItem) {
        auto* tabbar = new TabbarView();
        tabbar->setTabEventCallback(
            [this](int event, const UString& key, void* data) { onTabEvent(event, key, data); });
        items->contentItem = tabbar;
        getCaptionGroup()->addChild(tabbar);
        layoutCaption();
    }
    if (!tabManager) {
        tabManager = MainTabManager::getInstance();
        if (tabManager)
            tabManager->setTabbar(getTabbar());
    }
    setTabAreaShown(showPages);
    if (activateWindow)
        activate();
}

void MainWnd::setTabAreaShown(bool showPages)
{
    if (tabManager && !showPages)
        tabManager->hideAllPages();
    if (!navigationView)
        return;
    navigationView->setHidden(showPages);
    relayoutIfHomeHidden();
}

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
    if (tabbar)
        tabbar->forgetPreviousTab();
    return 1;
}

void MainWnd::onNavigationEvent(int value)
{
    // Only leaving the last pushed view brings back the tab that was current.
    if (!navigationView || navigationView->getViewCount() > 2)
        return;
    if (value == 1) {
        restorePreviousTab();
        forgetPreviousTab();
    }
}

void MainWnd::restorePreviousTab()
{
    if (TabbarView* tabbar = getTabbar())
        tabbar->restorePreviousTab();
}

void MainWnd::forgetPreviousTab()
{
    if (TabbarView* tabbar = getTabbar())
        tabbar->forgetPreviousTab();
}

void MainWnd::onTabEvent(int event, const UString& key, void* data)
{
    switch (event) {
    case TabbarView::EventClose:
        if (tabManager) {
            const bool selectAnother = data ? *static_cast<bool*>(data) : true;
            tabManager->closePage(key, selectAnother, true);
        }
        break;
    case TabbarView::EventCount:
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
        tabManager->showPage(previous, false);
        if (std::shared_ptr<PageEntry> page = tabManager->findPage(key)) {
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
            params.tabKey = UString::format("navigatePage#%d", g_newTabCounter.fetch_add(1));
            params.url = controller->startPageUrl;
            params.browserKind = -1;
            params.hasFloatBar = true;
            params.floatBarShown = true;
            openPage(-1, params);
        }
        break;
    case TabbarView::EventMenu:
        // An open in-window menu closes.
        if (dynamic_cast<UMenu*>(getFocusShape()))
            setFocusShape(nullptr);
        break;
    case TabbarView::EventUpdated:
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

void MainWnd::showFloatBar(const UString& pageKey, int flags, bool reset, const tabParams* params)
{
    if (!floatBar) {
        floatBar = new FloatBarView();
        getRootGroup()->getLayout(true, UString("ULayout"))->addItem(floatBar);
    }
    floatBar->pageKey = pageKey;
    floatBar->setHidden(false);
    floatBar->setActive(true);
    if (flags != floatBar->flags) {
        floatBar->flags = flags;
        floatBar->updateButtons();
    }
    floatBar->setBounds(URect(0, 0, getClientRect().width(), FloatBarView::barHeight));
    layoutPages();
    if (reset) {
        floatBar->updateLoadState();
        floatBar->syncAddress(pageKey, params);
    }
    getRootGroup()->relayout();
}

void MainWnd::hideFloatBar()
{
    if (!floatBar || floatBar->isHidden())
        return;
    floatBar->pageKey = UString();
    floatBar->setHidden(true);
    getRootGroup()->relayout();
    layoutPages();
}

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

void MainWnd::layoutPages()
{
    URect rect = getClientRect();
    rect.bottom -= statusBarHeight;
    // A window wider than the desktop keeps its pages within the desktop's width.
    const int desktopWidth = getWorkArea(nullptr).width();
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
    if (rect == pageRect)
        return;
    pageRect = rect;
    if (tabManager)
        tabManager->placePages(pageRect);
    if (floatBarShown) {
        floatBar->setBounds(URect(0, 0, pageRect.width(), FloatBarView::barHeight));
        floatBar->relayout();
    }
}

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

void MainWnd::openPage(int loginNeed, const tabParams& params)
{
    // Run on the UI thread by whatever main window there is then.
    BaseUI::post(
        [loginNeed, params] {
            MainWnd* wnd = getMainWnd();
            if (!wnd)
                return;
            MainController* controller = g_mainController;
            if (loginNeed == 1 && controller && !ServerInvoker::getInstance()->isLoggedIn()) {
                controller->showLogin([params](int) {
                    if (MainWnd* main = getMainWnd())
                        main->openPage(0, params);
                });
                return;
            }
            if (!wnd->tabManager && (wnd->tabManager = MainTabManager::getInstance()))
                wnd->tabManager->setTabbar(wnd->getTabbar());
            if (wnd->tabManager) {
                tabParams request = params;
                wnd->tabManager->openPage(request);
            }
        },
        false);
}

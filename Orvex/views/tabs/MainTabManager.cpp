/*
 * Keeps the table of open pages, each an entry with the page's state and the window that shows it,
 * and connects it with the tab bar, the apps and the browser channels. openPage and openNativePage
 * add a tab first and then a page under the key the tab received; closePage takes the page out
 * first and removes the tab once the page has agreed. The UI thread changes the table, holding
 * m_pagesLock for the change itself, and may read it without the lock; lookups on other threads
 * take the lock. Entries are shared and can outlive their page, while windows belong to the table.
 */
#include "MainTabManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "BrowserPageWnd.h"
#include "ExecutablePageWnd.h"
#include "FloatBarView.h"
#include "IPCConnectInterface.h"
#include "IPCConnectMgr.h"
#include "JavaPageWnd.h"
#include "JsonText.h"
#include "LaunchCommand.h"
#include "Log.h"
#include "MainWnd.h"
#include "NativePageWnd.h"
#include "TabbarView.h"
#include "UControllerView.h"
#include "UController.h"
#include "UTab.h"
#include "UView.h"
#include "Util.h"
#include "WideText.h"

#include <cstdlib>
#include <thread>

namespace {

// "exit" at the end waits this long for each browser program.
constexpr int exitTimeoutMs = 2000;

// Gives null also for a manager without its table, so callers need to test only the pointer.
std::shared_ptr<IPCConnectMgr> connections()
{
    std::shared_ptr<IPCConnectMgr> manager = IPCConnectMgr::getInstance();
    return manager && manager->hasTable() ? manager : nullptr;
}

MainWnd* mainWindow()
{
    return dynamic_cast<MainWnd*>(BaseUI::getMainWnd());
}

} // namespace

MainTabManager::MainTabManager()
{
    // Channels made without a handler of their own reach the pages too.
    if (std::shared_ptr<IPCConnectMgr> manager = connections(); manager && !manager->defaultHandler) {
        manager->defaultHandler = this;
        // Remembers that the handler was set here, so that the destructor clears only its own
        // registration.
        m_defaultHandler = true;
    }
}

MainTabManager::~MainTabManager()
{
    // Other threads look no page up in it from here on; those that do now are
    // waited for.
    if (TabUIManager::getInstance() == this)
        TabUIManager::setInstance(nullptr);
    // The browsers end below; their watchdogs must not act on that while the
    // program takes down the connections and the app manager.
    BrowserPageWnd::stopBrowserWatchdogs();
    if (std::shared_ptr<IPCConnectMgr> manager = connections()) {
        std::u16string reply;
        // Sent while the channels are still open, since closeAll follows. The replies are not
        // looked at.
        manager->sendSyncToAllW(utf8ToWide("{\"identifier\":\"exit\"}"), reply, exitTimeoutMs);
        manager->closeAll();
        if (m_defaultHandler && manager->defaultHandler == this)
            manager->defaultHandler = nullptr;
    }
    // Their channels are closed: a page opened later (a new main window) starts
    // a browser of its own rather than one that can no longer hear it.
    if (AppManager* apps = AppManager::getInstance()) {
        // The two loops cover slots 0, 1, 2 and 3, for example flash with cors is 2 + 1 = 3. The
        // condition accepts whatever browser is in the slot.
        for (bool flash : {false, true})
            for (bool cors : {false, true})
                apps->takeSharedBrowserIf(BrowserPageWnd::slotIndex(cors, flash), [](AppProcess&) { return true; });
    }
    // The windows go before their records; nothing is asked any more.
    for (auto& [key, page] : m_pages)
        page.window.reset();
    for (Page& page : m_retired)
        page.window.reset();
}

MainTabManager* MainTabManager::getInstance()
{
    return dynamic_cast<MainTabManager*>(TabUIManager::getInstance());
}

void MainTabManager::setTabbar(TabbarView* tabbar)
{
    m_tabbar = tabbar;
}

// Completes the request from its app and tells whether the app is known. A launch kind of -1 is
// resolved through the app's launch command; a kind the caller has set stays, and so do its float
// bar settings. A command of some other kind leaves -1, for which createPageWnd makes a browser
// page.
bool MainTabManager::prepareAppPage(tabParams& params)
{
    bool found = false;
    UString title;
    UString icon("waiting.gif");
    if (AppManager* manager = AppManager::getInstance()) {
        manager->withApp(params.appId, [&](App* app) {
            if (!app || params.appId.isEmpty())
                return;
            found = true;
            title = app->getLocalizedName();
            icon = app->getIconPath(false);
            if (params.launchKind == -1) {
                // Built here only to learn its kind; nothing is started with it.
                uptr<LaunchCommand> command = app->buildLaunchCommand(params.startFlags, params.startArgs, UString(), -1);
                const UString kind = command ? command->kind : UString();
                if (kind == "java") {
                    params.launchKind = 1;
                    params.hasFloatBar = params.floatBarShown = false;
                } else if (kind == "url") {
                    params.launchKind = 0;
                    params.hasFloatBar = true;
                    params.floatBarShown = AppContext::getInstance(true)->isShowFloatBar();
                } else if (kind == "exe") {
                    params.launchKind = 3;
                    params.hasFloatBar = params.floatBarShown = false;
                }
            }
            if (params.url.isEmpty())
                params.url = app->getLocalizedName();
        });
    }
    // Both are replaced even when no app was found: the title is then empty and the icon is the
    // waiting picture.
    params.title = title;
    params.icon = icon;
    return found;
}

// Returns 1 for a new page, 2 when the tab was already there but its page was started with other
// arguments, and 3 when a page left under the key was sent to the new address. 0 means that no
// page was opened, either because it could not be or because the existing one was told to reopen.
int MainTabManager::openPage(tabParams& params)
{
    if (!m_tabbar || !params.createTab)
        return 0;
    const bool appFound = prepareAppPage(params);
    // The result 1 means the tab already exists. The call also fills in params.pageKey, so the key
    // must not be used before it.
    if (m_tabbar->addTab(params) == 1) {
        std::shared_ptr<PageEntry> entry = findPage(params.pageKey);
        if (!entry)
            return 0;
        if (entry->startArgs == params.startArgs) {
            postToBrowser(entry->getIpcName(), UString::format("{\"identifier\":\"reopen\", \"hwnd\":\"0x%x\"}",
                                                               static_cast<unsigned>(entry->pageWindow)));
            return 0;
        }
        return 2;
    }
    auto found = m_pages.find(params.pageKey.str());
    if (found != m_pages.end()) {
        // The tab is new but a page is still stored under its key. For an app the old page is
        // hidden and set aside, so the key is free for a fresh start; closeRetiredPages closes it
        // later.
        if (appFound) {
            if (found->second.window)
                found->second.window->showPage(false);
            found->second.entry->hidden = true;
            std::lock_guard lock(m_pagesLock);
            m_retired.push_back(std::move(found->second));
            m_pages.erase(found);
        } else if (found->second.window) {
            // The tab took the request's picture, the one of a page still loading;
            // an app's page keeps its app's icon, which no page icon replaces.
            restoreAppIcon(*found->second.entry);
            found->second.window->navigate(params.url);
            return 3;
        }
    }
    PageWnd* window = createPageWnd(params, params.pageKey, UString(), appFound);
    window->params = params;
    std::shared_ptr<PageEntry> entry = window->createPageEntry(params);
    // The table's users read the entry without a null test, so a page that supplies none gets an
    // empty one.
    if (!entry)
        entry = std::make_shared<PageEntry>();
    entry->appId = params.appId;
    entry->tabKey = params.tabKey;
    entry->startArgs = params.startArgs;
    if (!params.showPage && window->getHandle())
        window->showWindow(SW_HIDE);
    std::lock_guard lock(m_pagesLock);
    // The table owns the window from here on. A record left under this key without a window is
    // replaced.
    m_pages[params.pageKey.str()] = Page {entry, std::unique_ptr<PageWnd>(window)};
    return 1;
}

// Kind 1 gives a Java page, 3 a native program's page, and the rest, -1 included, a browser page.
// The caller owns the result; m_lastPage only points to it and is cleared when the page is closed
// or detached. Without a main window, or when the window cannot be created, the page is still
// returned but has no handle to rely on.
PageWnd* MainTabManager::createPageWnd(const tabParams& params, const UString& pageKey, const UString& peer,
                                       bool launchedByApp)
{
    PageWnd* page = nullptr;
    if (params.launchKind == 1) {
        page = new JavaPageWnd(pageKey, peer);
    } else if (params.launchKind == 3) {
        page = new ExecutablePageWnd(pageKey, peer);
    } else {
        auto* browser = new BrowserPageWnd(pageKey, peer);
        browser->browserKind = params.browserKind;
        browser->useChromium = true;
        page = browser;
    }
    page->launchedByApp = launchedByApp;
    page->params = params;
    MainWnd* wnd = mainWindow();
    if (wnd && page->createWindow(wnd->getHandle())) {
        const URect& rect = wnd->pageRect;
        // The size is taken without its sign: a width of -200 places the page 200 wide, starting
        // at the left edge.
        page->moveWindow(URect(rect.left, rect.top, rect.left + std::abs(rect.width()),
                               rect.top + std::abs(rect.height())));
    }
    m_lastPage = page;
    return page;
}

// On another thread this is a plain lookup under the lock. On the UI thread it also brings the
// address of an app's page up to date from the app's codebase, without holding the lock while the
// app manager is called. The result stays valid after the page closes, but by then it describes a
// page that is gone.
std::shared_ptr<PageEntry> MainTabManager::findPage(const UString& key)
{
    if (key.isEmpty())
        return nullptr;
    if (!BaseUI::isUIThread()) {
        std::lock_guard lock(m_pagesLock);
        auto found = m_pages.find(key.str());
        return found == m_pages.end() ? nullptr : found->second.entry;
    }
    auto found = m_pages.find(key.str());
    if (found == m_pages.end())
        return nullptr;
    std::shared_ptr<PageEntry> entry = found->second.entry;
    if (entry->kind == PageEntry::kAppPage) {
        if (AppManager* manager = AppManager::getInstance()) {
            manager->withApp(entry->appId, [&](App* app) {
                if (app && !entry->appId.isEmpty() && !app->getCodebase().isEmpty())
                    entry->address = app->getCodebase();
            });
        }
    }
    return entry;
}

std::shared_ptr<PageEntry> MainTabManager::findPageOfTab(const UString& tabKey)
{
    if (tabKey.isEmpty())
        return nullptr;
    // Held for the whole walk, so this lookup may be called from any thread.
    std::lock_guard lock(m_pagesLock);
    for (const auto& [key, page] : m_pages)
        if (page.entry->tabKey == tabKey)
            return page.entry;
    return nullptr;
}

std::shared_ptr<PageEntry> MainTabManager::currentPage()
{
    return m_tabbar ? findPage(m_tabbar->getCurrentKey()) : nullptr;
}

// For the UI thread only: it takes no lock, and the pointer is good only until the page is closed
// or detached.
PageWnd* MainTabManager::findPageWnd(const UString& key)
{
    auto found = m_pages.find(key.str());
    return found == m_pages.end() ? nullptr : found->second.window.get();
}

std::shared_ptr<PageEntry> MainTabManager::findPageByHandle(UWndHandle handle)
{
    // A page whose window could not be created may carry handle 0, so 0 must not match anything.
    if (!handle)
        return nullptr;
    for (auto& [key, page] : m_pages) {
        if (page.entry->pageWindow == handle)
            return page.entry;
    }
    return nullptr;
}

std::vector<std::string> MainTabManager::pageKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, page] : m_pages)
        keys.push_back(key);
    return keys;
}

// Changes this one page only; the others are hidden through hideAllPages. A page that is shown
// also gets the focus.
void MainTabManager::showPage(const UString& key, bool show)
{
    if (!m_tabbar)
        return;
    auto found = m_pages.find(key.str());
    if (found == m_pages.end())
        return;
    // hideAllPages and placePages go by this flag and do not ask the window, so it has to change
    // together with the window.
    found->second.entry->hidden = !show;
    if (PageWnd* window = found->second.window.get()) {
        window->showPage(show);
        if (show)
            window->setFocus();
    }
}

void MainTabManager::hideAllPages()
{
    for (auto& [key, page] : m_pages) {
        if (page.window && page.window->getHandle() && !page.entry->hidden) {
            page.entry->hidden = true;
            page.window->showPage(false);
        }
    }
}

// Hidden pages are skipped and keep their old place, so a page shown after a resize has to be
// placed again.
void MainTabManager::placePages(const URect& rect)
{
    for (auto& [key, page] : m_pages) {
        if (page.window && page.window->getHandle() && !page.entry->hidden)
            page.window->moveWindow(rect);
    }
}

// Runs the closing steps in order: the page's consent, its release action, its process, its
// window. It returns false only when ask is set and the page refuses; none of the later steps has
// run then, and the caller can put the page back. With ask false a refusal is ignored.
bool MainTabManager::closePageEntry(Page& page, bool ask)
{
    PageWnd* window = page.window.get();
    // The page is out of the table while it closes: one whose channel only its
    // entry names (an app's page, its program started by the app) takes that
    // name, so that its program still hears the close and takes its window back.
    if (window && window->peer.isEmpty())
        window->peer = page.entry->getIpcName();
    if (window && !window->closePage(ask) && ask)
        return false;
    if (page.entry->onRelease) {
        // Moved out and cleared before the call, so the action runs once even if it leads back to
        // this entry.
        std::function<void()> release = std::move(page.entry->onRelease);
        page.entry->onRelease = nullptr;
        release();
    }
    AppProcessPtr record;
    if (AppManager* manager = AppManager::getInstance()) {
        manager->withApp(page.entry->appId, [&](App* app) {
            if (app && !page.entry->appId.isEmpty() && app->isInstalled())
                record = app->findProcess(page.entry->key);
        });
    }
    // An installed app's process is closed on a thread of its own, so the UI thread does not wait
    // for it. The thread holds the record itself and needs neither the page nor this object.
    // Without a record the window releases its process here.
    if (record)
        std::thread([record]() mutable { closePageProcess(std::move(record)); }).detach();
    else if (window)
        window->releaseProcess(true);
    if (m_lastPage == window)
        m_lastPage = nullptr;
    page.window.reset();
    return true;
}

void MainTabManager::closeRetiredPages()
{
    // The list is moved aside first, so a page retired while these close goes into the emptied
    // member and does not disturb the loop.
    std::vector<Page> retired = std::move(m_retired);
    m_retired.clear();
    for (Page& page : retired)
        closePageEntry(page, false);
}

// Closes the page and then removes its tab. A key without a page still has its tab removed.
void MainTabManager::closePage(const UString& key, bool selectAnother, bool pageMayRefuse)
{
    if (!m_tabbar)
        return;
    auto found = m_pages.find(key.str());
    if (found != m_pages.end()) {
        // Out of the table first: a page that closes asks nothing of it again.
        Page page;
        {
            std::lock_guard lock(m_pagesLock);
            page = std::move(found->second);
            m_pages.erase(found);
        }
        if (!closePageEntry(page, pageMayRefuse)) {
            std::lock_guard lock(m_pagesLock);
            // A refusal puts the page back under the same key and leaves the tab and the selection
            // untouched.
            m_pages[key.str()] = std::move(page);
            return;
        }
    }
    // Read before the tab goes, since removing it may change the current key. When a background
    // tab is closed this is false and the selection stays.
    const bool wasCurrent = m_tabbar->getCurrentKey() == key;
    const UString next = m_tabbar->removeTab(key);
    m_tabbar->relayout();
    int left = m_tabbar->tabCount();
    m_tabbar->raiseTabEvent(TabbarView::EventCount, key, &left);
    if (selectAnother && wasCurrent && !next.isEmpty())
        m_tabbar->selectTab(next);
}

void MainTabManager::closeTab(const UString& tabKey)
{
    if (!m_tabbar)
        return;
    const UString key = m_tabbar->getPageKey(tabKey);
    if (!key.isEmpty())
        closePage(key, true, true);
}

// Hands the window over to live on its own. It is released from the record before the erase, which
// would otherwise delete it, and setAutoDelete makes it responsible for its own end. The steps of
// closePageEntry do not run and the tab is left to the caller. Null means that no page with a
// window has this handle.
PageWnd* MainTabManager::detachPage(UWndHandle handle)
{
    if (!handle)
        return nullptr;
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->second.entry->pageWindow == handle && it->second.window) {
            PageWnd* window = it->second.window.release();
            if (m_lastPage == window)
                m_lastPage = nullptr;
            std::lock_guard lock(m_pagesLock);
            m_pages.erase(it);
            window->setAutoDelete(true);
            return window;
        }
    }
    return nullptr;
}

// False means that nothing was sent: no connections, an empty name, no channel of that name or a
// failed send. "ALL" addresses each open channel and succeeds if at least one send did.
bool MainTabManager::postToBrowser(const UString& peer, const UString& text)
{
    std::shared_ptr<IPCConnectMgr> manager = connections();
    if (!manager || peer.isEmpty())
        return false;
    const std::u16string message = utf8ToWide(text.str());
    if (peer == "ALL") {
        bool sent = false;
        // The send stands before the "or": the other way round, the first success would keep the
        // message from the remaining browsers.
        manager->forEach([&](IPCConnectMgr::ConnectPtr connect) { sent = connect->sendW(message) || sent; });
        return sent;
    }
    IPCConnectMgr::ConnectPtr connect = manager->getConnect(peer.str());
    return connect && connect->sendW(message);
}

// Waits on the calling thread for the answer. The reply is cleared first, so no old text survives
// a failure. For "ALL" the result is false even if an answer came, so look at the reply itself
// there.
bool MainTabManager::requestFromBrowser(const UString& peer, const UString& text, UString& reply, int timeoutMs)
{
    reply = UString();
    std::shared_ptr<IPCConnectMgr> manager = connections();
    if (!manager || peer.isEmpty())
        return false;
    const std::u16string request = utf8ToWide(text.str());
    std::u16string answer;
    bool answered = false;
    if (peer == "ALL") {
        manager->sendSyncToAllW(request, answer, timeoutMs);
        answered = false;
    } else if (IPCConnectMgr::ConnectPtr connect = manager->getConnect(peer.str())) {
        answered = connect->sendSyncW(request, answer, timeoutMs);
    }
    reply = UString(wideToUtf8(answer));
    return answered;
}

// Sends the address to the first page that matches both the tab id and the index, and stops there.
// An empty tab id matches nothing, since pages without an association may have an empty one too.
void MainTabManager::navigate(const UString& associationTabId, const UString& associationIndex,
                              const UString& address)
{
    if (associationTabId.isEmpty())
        return;
    for (auto& [key, page] : m_pages) {
        if (page.window && page.entry->associationIndex == associationIndex
            && page.entry->associationTabId == associationTabId) {
            postToBrowser(page.entry->getIpcName(),
                          mapToJsonString({{UString("identifier"), UString("navigate_url")}, {UString("url"), address}}));
            return;
        }
    }
}

void MainTabManager::restoreAppIcon(const PageEntry& entry)
{
    UTab* tab = m_tabbar ? m_tabbar->findTab(entry.key) : nullptr;
    if (!tab || entry.appId.isEmpty())
        return;
    if (AppManager* manager = AppManager::getInstance()) {
        manager->withApp(entry.appId, [&](App* app) {
            if (app)
                tab->setIcon(app->getIconPath(false));
        });
    }
}

// For text on its way to the screen, such as tab titles and the address field. The entry keeps the
// full address, so what is shown must not be read back as the address to open.
UString MainTabManager::shownText(const UString& text)
{
    return LaunchCommand::redact(text);
}

// An empty report leaves the title as it is. An address reported by a page without an app becomes
// the title, after shownText.
void MainTabManager::setPageTitle(const PageEntry& entry, const UString& reported)
{
    UTab* tab = m_tabbar ? m_tabbar->findTab(entry.key) : nullptr;
    if (!tab || reported.isEmpty())
        return;
    UString title = reported;
    // A browser names a page without a title of its own by its address; an app's
    // page keeps its app's name then.
    if (Util::isUrl(title) && !entry.appId.isEmpty()) {
        if (AppManager* manager = AppManager::getInstance()) {
            manager->withApp(entry.appId, [&](App* app) {
                if (app)
                    title = app->getLocalizedName();
            });
        }
    }
    tab->setTitle(shownText(title));
    tab->relayout();
}

void MainTabManager::updateLoadState(UWndHandle handle, int canGoBack, int canGoForward, int loading)
{
    std::shared_ptr<PageEntry> entry = findPageByHandle(handle);
    if (!entry)
        return;
    // Stored before the float bar is told, because the bar reads these values from the entry. The
    // bar refreshes the page it is tied to, which need not be this one.
    entry->canGoBack = canGoBack;
    entry->canGoForward = canGoForward;
    entry->loading = loading;
    MainWnd* wnd = mainWindow();
    if (wnd && wnd->floatBar && !wnd->floatBar->isHidden())
        wnd->floatBar->updateLoadState();
    if (m_tabbar) {
        if (UTab* tab = m_tabbar->findTab(entry->key)) {
            int status = loading;
            tab->updateStatus(status);
        }
    }
}

// Returns 1 when the tab was already there or a page was made, else 0. For an existing tab the
// given view is not used, so 1 does not mean that this view is on screen. The view stays the
// caller's in each case; openOwnedNativePage passes it on afterwards.
int MainTabManager::openNativePage(UView* view, const UString& tabName, const UString& title, UString& pageKey)
{
    pageKey = UString();
    if (!m_tabbar || !view)
        return 0;
    tabParams params;
    // The name decides the tab: "settings" gives "Native#settings", and opening the same name
    // again meets the same tab key.
    params.tabKey = "Native#" + tabName;
    params.title = title;
    if (params.title.isEmpty()) {
        if (auto* controllerView = dynamic_cast<UControllerView*>(view))
            params.title = controllerView->getTitle();
    }
    params.icon = UString("icon_orvex");
    params.showPage = true;
    params.launchKind = 2;
    const int added = m_tabbar->addTab(params);
    pageKey = params.pageKey;
    if (added == 1)
        return 1;
    if (m_pages.count(params.pageKey.str()))
        return 0;
    hideAllPages();
    PageWnd* window = createNativePageWnd(view, params.pageKey);
    if (!window)
        return 0;
    auto entry = std::make_shared<PageEntry>();
    entry->key = params.pageKey;
    entry->pageWindow = window->getHandle();
    entry->mainWindow = BaseUI::getMainWndHandle();
    entry->kind = PageEntry::kNativePage;
    entry->tabKey = params.tabKey;
    // A view whose controller works on an App ties the page to that app, whose process
    // closePageEntry then looks up on closing.
    if (auto* controllerView = dynamic_cast<UControllerView*>(view)) {
        if (UController* controller = controllerView->getController(false)) {
            if (App* app = dynamic_cast<App*>(controller->getModel(false)))
                entry->appId = app->getId();
        }
    }
    std::lock_guard lock(m_pagesLock);
    m_pages[params.pageKey.str()] = Page {entry, std::unique_ptr<PageWnd>(window)};
    return 1;
}

// Settles who owns the view after openNativePage. A page that already shows it takes it over, an
// existing page takes it in exchange for its old view if replace is set, and otherwise it is
// deleted.
int MainTabManager::openOwnedNativePage(uptr<UView> view, const UString& tabName, bool replace, UString& pageKey)
{
    // Kept because release empties the owner, while the view is still compared and asked for its
    // title afterwards.
    UView* shown = view.get();
    const int opened = openNativePage(shown, tabName, UString(), pageKey);
    auto found = m_pages.find(pageKey.str());
    auto* page = found != m_pages.end() ? dynamic_cast<NativePageWnd*>(found->second.window.get()) : nullptr;
    // Only a page just made for this view can be showing it. Until now the page used the view
    // without owning it; the second setView hands it over.
    if (page && page->getView() == shown) {
        page->setView(view.release(), true);
        return opened;
    }
    if (opened == 1 && page && replace) {
        page->replaceView(view.release(), true);
        UTab* tab = m_tabbar ? m_tabbar->findTab(pageKey) : nullptr;
        auto* controllerView = dynamic_cast<UControllerView*>(shown);
        if (tab && controllerView && !controllerView->getTitle().isEmpty())
            tab->setTitle(controllerView->getTitle());
        return 1;
    }
    // Nobody shows it. The caller (its own controller, often) may still be
    // running: the view goes on the next turn of the loop.
    std::shared_ptr<UView> unshown(view.release());
    BaseUI::post([unshown]() mutable { unshown.reset(); }, false);
    return opened;
}

// When the window cannot be made, the page object is deleted on return and null is given back; the
// view still belongs to the caller. On success the caller owns the returned page.
PageWnd* MainTabManager::createNativePageWnd(UView* view, const UString& pageKey)
{
    auto page = std::make_unique<NativePageWnd>(pageKey, UString());
    page->setView(view);
    MainWnd* wnd = mainWindow();
    if (!wnd || !page->createWindow(wnd->getHandle()))
        return nullptr;
    page->showWindow(SW_SHOW);
    if (!wnd->pageRect.isEmpty())
        page->moveWindow(wnd->pageRect);
    page->setNativeFocus();
    return page.release();
}

// Pages can share one browser, so the walk goes on after a match and each page of that browser
// shows the notice. The channel name may be known to the entry or only to the window, so both are
// compared.
void MainTabManager::onBrowserEnded(const UString& ipcName)
{
    for (auto& [key, page] : m_pages) {
        auto* web = dynamic_cast<BrowserPageWnd*>(page.window.get());
        if (web && (page.entry->getIpcName() == ipcName || web->peer == ipcName))
            web->showBrowserEnded();
    }
}

void MainTabManager::onMessage(const std::string& data, std::string& reply, bool)
{
    // The handler touches no window here: it posts its work to the UI thread.
    if (BaseUI::getMainWnd())
        reply = MainWnd::handleBrowserRequest(UString(data)).str();
}

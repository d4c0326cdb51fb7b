#pragma once

#include "TabUIManager.h"
#include "URect.h"
#include "tabParams.h"
#include "uptr.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MainWnd;
class PageWnd;
class TabbarView;
class UView;

// The main window's tab manager, the one owner of the pages shown in tabs: it
// keeps every open page under its page key (ordered by the key's bytes), opens
// a page for a tabParams request in the page window its launch kind asks for,
// opens the page of a tab that exists again or reuses it, shows, hides and
// closes pages, and forwards notices to the browser program. It is also the
// handler of every IPC channel to the browser program: requests arrive on the
// channel's thread (onMessage) and go to the main window's request handler.
//
// The main window makes it with its tab area and installs it as the process's
// tab manager; destroying it tells every browser program "exit", closes every
// channel and drops the pages. Without a tab bar, opening, closing, showing
// and navigating do nothing.
//
// UI thread only, but for onMessage.
class MainTabManager : public TabUIManager {
public:
    // One page: its record and its window.
    struct Page {
        std::shared_ptr<PageEntry> entry;
        std::unique_ptr<PageWnd> window;
    };

    MainTabManager();
    ~MainTabManager() override;

    // The installed tab manager when it is the main window's, else null.
    static MainTabManager* getInstance();

    virtual void setTabbar(TabbarView* tabbar);
    TabbarView* getTabbar() const { return m_tabbar; }
    // 0 nothing opened (also after a re-open notice), 1 a page was made, 2 the
    // tab exists with other start arguments, 3 a web page was sent the address.
    // The request's pageKey holds the page's key afterwards.
    virtual int openPage(tabParams& params);
    // The page of the request's kind (1 Java, 3 executable, else browser), its
    // window a child of the main window in its page rectangle.
    PageWnd* createPageWnd(const tabParams& params, const UString& pageKey, const UString& peer, bool launchedByApp);
    // Title and icon from the app; the launch kind and float-bar flags from its
    // launch command when the kind is -1. True when the app id names an app.
    bool prepareAppPage(tabParams& params);
    // For a Java page, the entry's address becomes its app's codebase. Other
    // threads get the entry alone.
    std::shared_ptr<PageEntry> findPage(const UString& key) override;
    // Any thread.
    std::shared_ptr<PageEntry> findPageOfTab(const UString& tabKey) override;
    virtual std::shared_ptr<PageEntry> currentPage();
    PageWnd* findPageWnd(const UString& key);
    // The first page whose window is the handle; null for 0.
    std::shared_ptr<PageEntry> findPageByHandle(UWndHandle handle);
    virtual void showPage(const UString& key, bool show);
    virtual void hideAllPages();
    // Closes the page and its tab; selects the next tab when asked and the page
    // was current; the page may refuse when asked.
    virtual void closePage(const UString& key, bool selectAnother, bool pageMayRefuse);
    void closeTab(const UString& tabKey);
    // Closes the page (its release action, its process) and deletes its window;
    // false when the page refused.
    bool closePageEntry(Page& page, bool ask);
    // Closes the pages that newer pages of the same key displaced.
    void closeRetiredPages();
    // Takes the page out of the table without closing it; its window deletes
    // itself once it is destroyed (the browser program's "closed").
    PageWnd* detachPage(UWndHandle handle);
    // To the peer's channel without waiting; "ALL" sends to every channel. False
    // when nothing could be sent.
    bool postToBrowser(const UString& peer, const UString& text);
    // A request to the peer's channel, waiting at most the time; false without a
    // reply.
    bool requestFromBrowser(const UString& peer, const UString& text, UString& reply, int timeoutMs);
    void navigate(const UString& associationTabId, const UString& associationIndex, const UString& address);
    // The title the browser reports on the page's tab: its app's name instead of
    // a bare address, and never a sign-on key (see shownText).
    void setPageTitle(const PageEntry& entry, const UString& reported);
    // A page's address or title as the window shows it: the values of sign-on
    // keys ("token=", "ticket=", ...) masked, so that a ticket never shows.
    static UString shownText(const UString& text);
    void updateLoadState(UWndHandle handle, int canGoBack, int canGoForward, int loading);
    // A controller's view in the tab "Native#" + name: 1 open (or was), else 0.
    int openNativePage(UView* view, const UString& tabName, const UString& title, UString& pageKey);
    // The same for a view given to the page, which deletes it (and the
    // controller it owns) when it closes. When the tab is open already, the
    // view takes the place of the one shown there (replace), or else goes
    // once the caller's turn of the loop is over, and the tab is selected.
    int openOwnedNativePage(uptr<UView> view, const UString& tabName, bool replace, UString& pageKey);
    // Moves every page window that exists and shows to the rectangle (client
    // coordinates of the main window), without repainting.
    virtual void placePages(const URect& rect);
    // The page windows of the table, in key order.
    std::vector<std::string> pageKeys() const;
    size_t retiredCount() const { return m_retired.size(); }
    PageWnd* getLastPage() const { return m_lastPage; }

    // The pages the ended browser served (their channel's name) say so.
    void onBrowserEnded(const UString& ipcName) override;

    // Requests of the browser programs, on their channels' threads.
    void onMessage(const std::string& data, std::string& reply, bool isSync) override;

private:
    PageWnd* createNativePageWnd(UView* view, const UString& pageKey);
    // The tab of an app's page shows its app's icon again.
    void restoreAppIcon(const PageEntry& entry);

    TabbarView* m_tabbar = nullptr;
    PageWnd* m_lastPage = nullptr;
    // Changed on the UI thread only, under m_pagesLock, which the lookups of other
    // threads take; the UI thread reads it without.
    std::map<std::string, Page> m_pages;
    mutable std::mutex m_pagesLock;
    std::vector<Page> m_retired;
    bool m_defaultHandler = false;
};

#pragma once

#include "PageWnd.h"

#include <functional>
#include <map>

// The page of a web page, shown by the browser program ("Skiff"), a process of
// its own that draws into the page window. For each new page it picks the
// browser process: the running shared browser of the page's variant (cross-
// origin, Flash), the opener's browser of an IE-kind popup that asks for it, or
// a browser of the page's own. It then sends that browser "openpage", or starts
// one with a shared memory block holding the page's data ("--shm=" and the
// block's number). A page of an installed app leaves both to the app's own
// start.
//
// F12 asks the browser for its developer tools; closing with ask lets the
// browser close the page itself ("tryCloseBrowser" answered "hanlde_msg").
//
// UI thread only; the browser start runs on the worker pool.
class BrowserPageWnd : public PageWnd {
    U_DECLARE_CLASS(BrowserPageWnd)
public:
    // The browser's options for the page's address: by its app's launch
    // arguments when the tab key names an app.
    struct BrowserOptions {
        UString address;
        bool cors = false;
        bool flash = false;
    };

    BrowserPageWnd();
    BrowserPageWnd(const UString& pageKey, const UString& peer);
    ~BrowserPageWnd() override;

    std::shared_ptr<PageEntry> createPageEntry(tabParams& request) override;
    void refreshContent() override;
    bool closePage(bool ask) override;
    void setFocus() override;
    void navigate(const UString& address) override;
    UString getLoadingText() override;
    int onKey(uint32_t virtualKey, bool down) override;
    int onSetFocus(uintptr_t wParam, intptr_t lParam) override;

    // The browser that showed the page has ended: in place of the waiting
    // animation, the page says so.
    void showBrowserEnded();

    // Sets useChromium from the app's launch arguments.
    BrowserOptions getAppBrowserOptions(const UString& tabKey, const UString& url);
    // The block for a browser of the page's own; its number ("" on failure) and
    // the action that releases it.
    std::function<void()> createBrowserShm(const UString& key, const UString& address, UString& number);

    // Stops the watchdogs of the browsers started for pages and waits for their
    // threads: none acts on a browser's end afterwards. Called when the pages go,
    // before the connections and the app manager they reach go.
    static void stopBrowserWatchdogs();
    // How many of those watchdogs still watch their browser.
    static int watchingBrowsers();

    // The program of a variant, relative to the work folder.
    static UString browserProgram(bool flash);
    // The slot of a variant among the app manager's shared browsers.
    static int slotIndex(bool cors, bool flash) { return (flash ? 2 : 0) + (cors ? 1 : 0); }

    // -1 by the app; 1 Chromium-based; any other the IE-based browser.
    int browserKind = -1;
    bool useChromium = true;

private:
    void sendOpenPage(const UString& address);
    void startBrowser(const UString& address, const UString& number, bool cors, bool flash);
};

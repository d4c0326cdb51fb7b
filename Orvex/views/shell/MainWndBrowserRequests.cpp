// The browser program's requests to the main window: each arrives on the IPC
// thread of its channel as a JSON object named by "identifier", and is carried
// out on the UI thread. Only "askWnd", "popupPage" and "OpenUrlInNewTab" wait
// for the UI thread, and never longer than two seconds: a busy UI thread must
// not hold the browser's channel without end.
#include "MainWnd.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "PageEntry.h"
#include "PageWnd.h"
#include "FloatBarView.h"
#include "TabbarView.h"
#include "UJsonDocument.h"
#include "UTab.h"
#include "UWndMessages.h"
#include "Util.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr int uiWaitMs = 2000;

// A value as text: strings as they are, numbers and booleans in their text form.
UString textOf(const UJsonObject* object, const char* key)
{
    const UValue value = object->get(UString(key));
    switch (value.kind()) {
    // A null value becomes an empty text, which the handlers that refuse empty fields then treat
    // as not given.
    case UValue::Null:
        return UString();
    case UValue::Bool:
        return UString(value.toBool() ? "true" : "false");
    case UValue::Int:
    case UValue::Int64:
        return UString(std::to_string(value.toInt64()));
    case UValue::Double: {
        // JSON numbers may arrive as doubles, so a whole one is written without a fraction: 3.0
        // gives "3", while 2.5 goes to toString. Below 9.0e15 a double holds whole numbers exactly
        // and the cast fits int64_t; NaN and infinity fail the test and also go to toString.
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 9.0e15)
            return UString(std::to_string(static_cast<int64_t>(number)));
        return value.toString();
    }
    default:
        return value.toString();
    }
}

// Reads a window handle in base 16, with or without the "0x" that the "askWnd" reply carries:
// "0x1f" and "1f" both give 31. Zero stands for no handle.
UWndHandle hexHandle(const UString& text)
{
    const std::string digits = text.str();
    if (digits.empty())
        return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, 16);
    // The whole text must be a number: after "12g" the end pointer rests on the g and the result
    // is 0.
    return end && *end == '\0' ? static_cast<UWndHandle>(value) : 0;
}

// The base 10 counterpart for "askSize". Zero, negative numbers and texts with anything left over,
// such as "0x10", all give 0.
UWndHandle decimalHandle(const UString& text)
{
    const std::string digits = text.str();
    if (digits.empty())
        return 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    return end && *end == '\0' && value > 0 ? static_cast<UWndHandle>(value) : 0;
}

// Called inside the posted tasks, not before posting: the window or its tab manager may be gone by
// the time a task runs, so each task looks them up again and does nothing on null.
MainTabManager* currentTabs()
{
    MainWnd* wnd = getMainWnd();
    return wnd ? wnd->tabManager : nullptr;
}

void postToUi(std::function<void()> task)
{
    BaseUI::post(std::move(task), false);
}

// Runs the task on the UI thread and waits for it, at most uiWaitMs; false when
// it did not run in time (it may still run later, on its own copies).
bool runOnUiWithin(std::function<void()> task)
{
    // On the UI thread the task runs directly; posting it and then waiting would block the very
    // thread that has to run it.
    if (BaseUI::isUIThread()) {
        task();
        return true;
    }
    // Held by shared pointer from both sides, because after a timeout the caller returns while the
    // posted task may still have to set the flag.
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    const bool posted = BaseUI::post(
        [state, task = std::move(task)] {
            // The task runs before the mutex is taken. The waiter needs that mutex to return from
            // wait_for, so a slow task holding it would stretch the wait past its limit.
            task();
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->done.notify_all();
        },
        false);
    // Nothing would ever set the flag, so waiting the two seconds would be pointless.
    if (!posted)
        return false;
    std::unique_lock lock(state->mutex);
    // The predicate covers a task that finished before the wait began as well as spurious
    // wake-ups; at the timeout its value is the result.
    return state->done.wait_for(lock, std::chrono::milliseconds(uiWaitMs), [&] { return state->finished; });
}

void closePageOfKey(const UString& key)
{
    postToUi([key] {
        if (MainTabManager* tabs = currentTabs())
            tabs->closePage(key, true, false);
    });
}

} // namespace

// Picks the handler by "identifier" through a chain of tests. Fields are read from the JSON before
// anything is posted, and the tasks capture copies, since the document is destroyed on return and
// most tasks run later. Only "askWnd" can give a reply with content; the other paths, malformed
// JSON included, answer an empty text.
UString MainWnd::handleBrowserRequest(const UString& request)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document || !document->parse(request))
        return UString();
    const UJsonObject* object = document->getRootObject(false);
    if (!object)
        return UString();
    const UString identifier = textOf(object, "identifier");
    const auto text = [object](const char* key) { return textOf(object, key); };

    // Accepted without any action.
    if (identifier == "askurl" || identifier == "browserwnd" || identifier == "exit")
        return UString();
    if (identifier == "newpage") {
        tabParams params;
        // The one id serves as both app id and tab key.
        params.appId = params.tabKey = text("id");
        postToUi([params]() mutable {
            if (MainTabManager* tabs = currentTabs())
                tabs->openPage(params);
        });
        return UString();
    }
    if (identifier == "askWnd") {
        const UString key = text("id");
        // The answer and its lock are shared with the task, which may still write after the wait
        // was given up; a reference to a local would dangle then.
        auto answer = std::make_shared<UString>();
        auto lock = std::make_shared<std::mutex>();
        const bool ran = runOnUiWithin([key, answer, lock] {
            MainTabManager* tabs = currentTabs();
            std::shared_ptr<PageEntry> entry = tabs ? tabs->findPage(key) : nullptr;
            if (entry && entry->pageWindow) {
                std::lock_guard hold(*lock);
                *answer = UString::format("0x%x", static_cast<unsigned>(entry->pageWindow));
            }
        });
        // A late task may be writing at this moment, so the lock is needed for the copy. A page
        // window of 6699 is answered as "0x1a2b"; a timeout or an unknown key gives an empty text.
        std::lock_guard hold(*lock);
        return ran ? *answer : UString();
    }
    if (identifier == "popupPage") {
        tabParams params;
        params.url = text("url");
        // Only the type "IE" selects kind 2; other texts leave -1.
        params.browserKind = text("type") == "IE" ? 2 : -1;
        params.openerSize = object->get(UString("opener_size")).toInt();
        params.openerName = text("opener_name");
        params.sessionId = text("JSESSIONID");
        params.workDir = text("workdir");
        params.parentBrowser = text("parentBrowser");
        params.isCors = object->get(UString("isCors")).toInt();
        params.withFlash = object->get(UString("WithFlash")).toInt();
        params.launchKind = 0;
        params.hasFloatBar = true;
        params.floatBarShown = AppContext::getInstance(true)->isShowFloatBar();
        // The wait lets the reply follow the opening of the page. Its result is not used: after a
        // timeout the task may still open the page from its own copy.
        runOnUiWithin([params]() mutable {
            if (MainTabManager* tabs = currentTabs())
                tabs->openPage(params);
        });
        return UString();
    }
    if (identifier == "setTitle") {
        const UWndHandle handle = hexHandle(text("hWnd"));
        const UString title = text("title");
        // An empty title leaves the tab's title as it is, whereas "setUrl" below stores an empty
        // address too.
        if (!handle || title.isEmpty())
            return UString();
        postToUi([handle, title] {
            MainTabManager* tabs = currentTabs();
            std::shared_ptr<PageEntry> entry = tabs ? tabs->findPageByHandle(handle) : nullptr;
            if (entry && !entry->key.isEmpty())
                tabs->setPageTitle(*entry, title);
        });
        return UString();
    }
    if (identifier == "setUrl") {
        const UWndHandle handle = hexHandle(text("hWnd"));
        const UString url = text("url");
        if (!handle)
            return UString();
        postToUi([handle, url] {
            MainWnd* wnd = getMainWnd();
            MainTabManager* tabs = wnd ? wnd->tabManager : nullptr;
            std::shared_ptr<PageEntry> entry = tabs ? tabs->findPageByHandle(handle) : nullptr;
            if (!entry)
                return;
            // The entry takes the new address even while the float bar is hidden; the bar itself
            // is synchronized only when it is showing.
            entry->address = url;
            if (wnd->floatBar && !wnd->floatBar->isHidden())
                wnd->floatBar->syncAddress(entry->key, nullptr);
        });
        return UString();
    }
    if (identifier == "closed") {
        const UWndHandle handle = hexHandle(text("hWnd"));
        // WM_CLOSE is posted, not sent, so the page window handles it after this task has returned
        // and the page is already detached.
        postToUi([handle] {
            MainTabManager* tabs = currentTabs();
            // Only a page window of the table: the handle comes from outside.
            if (PageWnd* page = tabs ? tabs->detachPage(handle) : nullptr)
                page->postMessage(WM_CLOSE);
        });
        return UString();
    }
    if (identifier == "loadState") {
        const UWndHandle handle = hexHandle(text("hWnd"));
        const int back = object->get(UString("canGoBack")).toInt();
        const int forward = object->get(UString("canGoForward")).toInt();
        const int loading = object->get(UString("loading")).toInt();
        postToUi([handle, back, forward, loading] {
            if (MainTabManager* tabs = currentTabs())
                tabs->updateLoadState(handle, back, forward, loading);
        });
        return UString();
    }
    // Only logged; no page is closed here.
    if (identifier == "exited") {
        ULOG_DEBUG("skiff exited!");
        return UString();
    }
    // Both notices name the page by its tab key, not by a window handle.
    if (identifier == "pageClosedSelf" || identifier == "confirmclose") {
        closePageOfKey(text("tabId"));
        return UString();
    }
    if (identifier == "command") {
        const UString commandLine = text("commandLine");
        if (!g_mainController)
            return UString();
        // A web page must not remove the program; the installs a command line
        // names ask the user's consent in the app manager.
        for (const UString& part : Util::splitCommandLine(commandLine, false)) {
            // One such part refuses the whole command line, so nothing else on it runs either.
            if (part == "/u") {
                ULOG_WARN("The browser program's command line is refused: it asks to uninstall");
                return UString();
            }
        }
        // The controller is read again inside the task, as it may have gone since the test above.
        postToUi([commandLine] {
            if (MainController* controller = g_mainController)
                controller->processCommandLine(commandLine, false);
        });
        return UString();
    }
    if (identifier == "askSize") {
        // This request writes its handle in decimal, unlike the others: "4660" here is the window
        // that "setTitle" would call "1234".
        const UWndHandle handle = decimalHandle(text("hWnd"));
        postToUi([handle] {
            MainTabManager* tabs = currentTabs();
            std::shared_ptr<PageEntry> entry = tabs ? tabs->findPageByHandle(handle) : nullptr;
            // A null entry ends the lookup before tabs is used, so tabs cannot be null in
            // findPageWnd.
            if (PageWnd* page = entry ? tabs->findPageWnd(entry->key) : nullptr)
                page->sendResize();
        });
        return UString();
    }
    if (identifier == "navigate_url") {
        const UString url = text("url");
        const UString tabId = text("AssociationTabId");
        const UString index = text("AssociationIndex");
        postToUi([url, tabId, index] {
            if (MainTabManager* tabs = currentTabs())
                tabs->navigate(tabId, index, url);
        });
        return UString();
    }
    if (identifier == "OpenUrlInNewTab") {
        tabParams params;
        params.url = text("url");
        // A login need of 0 opens the page without signing in first.
        runOnUiWithin([params] {
            if (MainWnd* wnd = getMainWnd())
                wnd->openPage(0, params);
        });
        return UString();
    }
    if (identifier == "setFaviconIcon") {
        const UString icon = text("ico");
        const UString key = text("tabId");
        if (icon.isEmpty() || key.isEmpty())
            return UString();
        postToUi([icon, key] {
            MainTabManager* tabs = currentTabs();
            std::shared_ptr<PageEntry> entry = tabs ? tabs->findPage(key) : nullptr;
            // Pages of an app, those with an app id, keep their icon; only pages without one take
            // the icon of the site.
            if (!entry || !entry->appId.isEmpty() || !tabs->getTabbar())
                return;
            if (UTab* tab = tabs->getTabbar()->findTab(key)) {
                tab->setIcon(icon);
                tab->relayout();
            }
        });
        return UString();
    }
    return UString();
}

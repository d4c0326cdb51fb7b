/*
 * Shows a web page whose contents are drawn by a separate browser process, which is told what to
 * do through JSON messages over IPC. createPageEntry picks that process: a running shared browser
 * for the same cors and flash choice, the opener's browser, or a new one, which gets its start
 * data in a shared memory block. startBrowser runs on a worker, attaches a watchdog to the process
 * and offers the browser for sharing. The remaining methods turn window actions such as closing,
 * focus and keys into messages to the chosen peer. Watchdogs are shared by all pages and guarded
 * by g_watchdogLock, while page objects are touched only on the UI thread.
 */
#include "BrowserPageWnd.h"

#include "App.h"
#include "AppContext.h"
#include "AppIpc.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "BrowserShmData.h"
#include "DaemonThread.h"
#include "JsonText.h"
#include "LightApp.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MPTool.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "ThreadPool.h"
#include "UNavigationView.h"
#include "UImage.h"
#include "UProcess.h"
#include "UText.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counted from the failed attempt, not from the moment a worker picks up the retry.
constexpr int openPageRetryMs = 1000;

// Whether the process still runs; its window is not looked for (that costs a
// walk of the X server's windows, on every page opened).
bool isAlive(const AppProcess& record)
{
    return record.isProcessRunning();
}

// A shared browser that no longer runs leaves its slot.
void dropDeadBrowser(AppManager* manager, int index)
{
    AppProcessPtr dead = manager->takeSharedBrowserIf(index, [](AppProcess& record) { return !isAlive(record); });
    closeAppProcess(dead);
}

// The one watchdog of the browsers started for pages: a newer one replaces it,
// and the older one no longer acts on its browser's end.
// The watchdogs stay until the tab manager goes (stopBrowserWatchdogs): one may
// be running its own callback, which must not delete it.
std::mutex g_watchdogLock;
uint64_t g_watchdogGeneration = 0;    // guarded by g_watchdogLock
// Also guarded by g_watchdogLock. The vector is not deleted, so no static destructor runs on its
// threads at exit; stopBrowserWatchdogs empties it.
std::vector<std::unique_ptr<DaemonThread>>* g_watchdogs = new std::vector<std::unique_ptr<DaemonThread>>;

// Null without an application context; callers then skip their work.
ThreadPool* workers()
{
    AppContext* context = AppContext::getInstance(true);
    return context ? context->getThreadPool() : nullptr;
}

} // namespace

U_IMPLEMENT_CLASS(BrowserPageWnd, PageWnd)

BrowserPageWnd::BrowserPageWnd()
    : PageWnd(UString(), UString())
{
}

BrowserPageWnd::BrowserPageWnd(const UString& key, const UString& peerName)
    : PageWnd(key, peerName)
{
}

BrowserPageWnd::~BrowserPageWnd() = default;

UString BrowserPageWnd::browserProgram(bool flash)
{
    // The IE-based edition has no build here: its pages go to the plain one.
    return UString(flash ? "/apps/SkiffFlash/Skiff/Skiff" : "/apps/Skiff/Skiff/Skiff");
}

UString BrowserPageWnd::getLoadingText()
{
    // Both are text keys; the choice follows who starts the browser.
    return UString(launchedByApp ? "LaunchingApp" : "LoadingWebContents");
}

// Reads the app's settings inside withApp's callback and, besides returning options, sets
// useChromium. Without a manager or an app the given url and the default options come back and
// useChromium keeps its value.
BrowserPageWnd::BrowserOptions BrowserPageWnd::getAppBrowserOptions(const UString& tabKey, const UString& url)
{
    BrowserOptions options;
    options.address = url;
    AppManager* manager = AppManager::getInstance();
    if (!manager)
        return options;
    manager->withApp(tabKey, [&](App* app) {
        if (!app)
            return;
        ExecuteInfo* entry = app->getExecuteInfo(0);
        auto* arguments = dynamic_cast<LightArgsInfo*>(app->getArgsInfo(0, false));
        const UString browser = arguments ? arguments->browser : UString();
        // An app without light arguments has an empty browser name here, so it gets Chromium as
        // well.
        useChromium = browser != "ie";
        if (useChromium && arguments) {
            options.cors = arguments->options.indexOf(UString("disable-web-security")) >= 0;
            options.flash = arguments->useFlash;
        }
        // For a light app the address made from its entry replaces the url of the request.
        if (auto* light = dynamic_cast<LightApp*>(app))
            options.address = light->getSsoUrl(entry ? entry->main : UString());
    });
    return options;
}

std::shared_ptr<PageEntry> BrowserPageWnd::createPageEntry(tabParams& request)
{
    const BrowserOptions options = getAppBrowserOptions(request.tabKey, request.url);
    // -1 in the request means no wish, and the app's option counts. Any other value overrides it:
    // isCors 0 turns cors off even where the app asks for it.
    const bool cors = request.isCors != -1 ? request.isCors == 1 : options.cors;
    const bool flash = request.withFlash != -1 ? request.withFlash == 1 : options.flash;
    // A browserKind other than -1 overrides the choice that getAppBrowserOptions made from the
    // app.
    if (browserKind != -1)
        useChromium = browserKind == 1;

    std::function<void()> releaseBlock;
    bool startOwn = false;
    if (useChromium) {
        AppProcessPtr shared;
        if (AppManager* manager = AppManager::getInstance()) {
            // Cleared first, so that the lookup that follows does not return a browser that has
            // ended.
            dropDeadBrowser(manager, slotIndex(cors, flash));
            shared = manager->getSharedBrowser(slotIndex(cors, flash));
        }
        if (shared) {
            peer = shared->ipcName;
            // A page launched by its app only takes over the peer's name; here and below it sends
            // no open request.
            if (!launchedByApp)
                sendOpenPage(options.address);
        } else {
            startOwn = true;
        }
    } else if (request.sessionId == "1") {
        // This session id stands for the browser of the page that opened this one, so the peer is
        // the opener and no process is started.
        peer = request.openerName;
        if (!launchedByApp)
            sendOpenPage(options.address);
    } else {
        startOwn = true;
    }
    if (startOwn && !launchedByApp) {
        // A new channel of its own, listening, with the tab manager as handler.
        peer = newIpcChannelName(true);
        UString number;
        // If the data does not fit, number stays empty and startBrowser returns at once; the entry
        // is still made, with no release function.
        releaseBlock = createBrowserShm(request.pageKey, options.address, number);
        startBrowser(options.address, number, cors, flash);
    }

    auto entry = std::make_shared<PageEntry>();
    entry->key = request.pageKey;
    entry->pageWindow = getHandle();
    entry->mainWindow = BaseUI::getMainWndHandle();
    entry->hidden = !request.showPage;
    entry->kind = PageEntry::kWebPage;
    entry->setIpcName(peer);
    // Hands the function that frees the block to the entry; it is empty unless a block was made
    // above.
    entry->onRelease = std::move(releaseBlock);
    entry->hasFloatBar = request.hasFloatBar;
    entry->floatBarShown = request.floatBarShown;
    entry->address = request.url;
    if (MainWnd* wnd = dynamic_cast<MainWnd*>(BaseUI::getMainWnd()); wnd && wnd->navigationView)
        wnd->navigationView->setNavigationCode(1);
    return entry;
}

void BrowserPageWnd::sendOpenPage(const UString& address)
{
    const UString text = mapToJsonString({{UString("identifier"), UString("openpage")},
                                          {UString("url"), address},
                                          {UString("id"), pageKey},
                                          {UString("wnd"), handleText()},
                                          {UString("JSESSIONID"), params.sessionId},
                                          {UString("workdir"), params.workDir},
                                          {UString("parentBrowser"), params.parentBrowser}});
    // The retry below is made only when this first attempt reports failure.
    if (postNotice(text))
        return;
    ULOG_DEBUG("send message fail");
    // Once more a second after the first attempt, unless the page has closed.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(openPageRetryMs);
    ThreadPool* pool = workers();
    if (!pool)
        return;
    // The worker just carries the pointer. It is used again on the UI thread, and only if
    // postIfAlive still finds the page.
    PageWnd* page = this;
    pool->post([page, text, due] {
        // Time spent waiting in the pool counts: a task that starts 700 ms late sleeps for 300 ms,
        // and one with 10 ms or less to go does not sleep.
        const auto left = due - std::chrono::steady_clock::now();
        if (left > std::chrono::milliseconds(10))
            std::this_thread::sleep_for(left);
        BaseUI::postIfAlive(page, objectKind, [page, text] { page->postNotice(text); }, false);
    });
}

std::function<void()> BrowserPageWnd::createBrowserShm(const UString& key, const UString& address, UString& number)
{
    // Emptied first, because an empty number is how startBrowser learns that there is no block.
    number = UString();
    AppContext* context = AppContext::getInstance(true);
    BrowserShmData block;
    block.setPageWindow(getHandle());
    block.setOpenerSize(params.openerSize);
    const UString workPath = context ? context->getWorkPath() : UString();
    const auto setting = [context](const char* name) {
        // A missing context gives empty settings, not a failure.
        return context ? context->getSetting(UString(name)).toString() : UString();
    };
    // A text cut to its field would send the browser elsewhere: such a page gets
    // no block.
    const bool fits = block.setAddress(address) && block.setPageKey(key) && block.setIpcName(peer)
        && block.setOpenerName(params.openerName) && block.setSessionId(params.sessionId)
        && block.setWorkDir(workPath + "/apps/Skiff/cache") && block.setAccessType(setting("NetworkAccessType"))
        && block.setProxy(setting("NetworkProxy"));
    if (!fits) {
        ULOG_ERROR("The page %s does not fit the browser's shared memory block", key.c_str());
        return {};
    }
    return MPTool::instance()->createSharedMemory(block.data(), number);
}

void BrowserPageWnd::startBrowser(const UString& address, const UString& number, bool cors, bool flash)
{
    // No block was made, so a browser would have nothing to start from.
    if (number.isEmpty())
        return;
    ThreadPool* pool = workers();
    if (!pool)
        return;
    PageWnd* page = this;
    // Copied on the UI thread, because the page may close while the worker is still starting the
    // process.
    const bool chromium = useChromium;
    const UString ipcName = peer;
    const UWndHandle window = getHandle();
    pool->post([page, address, number, cors, flash, chromium, ipcName, window] {
        AppContext* context = AppContext::getInstance(true);
        const UString workPath = context ? context->getWorkPath() : UString();
        auto record = std::make_shared<AppProcess>();
        record->kind = UString("url");
        record->ipcName = ipcName;
        record->pageWindow = window;
        uptr<UProcess> process = UProcess::create();
        // The flash program is used only together with Chromium.
        process->setFile(workPath + browserProgram(flash && chromium));
        // For number 42 with cors this gives "--shm=42 --cors=1".
        process->setArguments("--shm=" + number + (cors ? " --cors=1" : ""));
        process->setWorkDir(workPath);
        uint64_t generation = 0;
        {
            std::lock_guard lock(g_watchdogLock);
            // Each start takes the next number, which makes this watchdog the current one and
            // retires those before it.
            generation = ++g_watchdogGeneration;
        }
        const int index = slotIndex(cors, flash);
        // The callback holds only values, no page and no record, so it can run after the page has
        // closed.
        auto watchdog = std::make_unique<DaemonThread>(process.get(), [generation, index, ipcName](
                                                                          const UProcessHandlePtr&, unsigned, bool ended) {
            // Its pages say so, whichever watchdog is the current one.
            if (ended)
                TabUIManager::tellBrowserEnded(ipcName);
            {
                std::lock_guard lock(g_watchdogLock);
                if (generation != g_watchdogGeneration)
                    return;
            }
            AppManager* manager = AppManager::getInstance();
            if (!manager)
                return;
            dropDeadBrowser(manager, index);
            manager->takeSharedBrowserIf(index, [](AppProcess&) { return true; });
        });
        // Attached before the process runs, and before the move below, after which watchdog.get()
        // would be null.
        process->setDaemon(watchdog.get());
        {
            std::lock_guard lock(g_watchdogLock);
            // The list owns the watchdog from here on; the process keeps a plain pointer to it.
            g_watchdogs->push_back(std::move(watchdog));
        }
        if (!process->shellRun(0)) {
            ULOG_ERROR("The browser program %s did not start", (workPath + browserProgram(flash)).c_str());
            // The process is destroyed on return while its watchdog stays in the list, so the link
            // between them is cut first.
            process->setDaemon(nullptr);
            return;
        }
        // Read before the move in the next line, which leaves process empty.
        record->processHandle = process->getHandle();
        record->process = std::move(process);
        bool shared = false;
        if (chromium) {
            if (AppManager* manager = AppManager::getInstance()) {
                dropDeadBrowser(manager, index);
                // Two pages opened close together can each find the slot empty and start a
                // browser. The first to get here fills the slot; the other browser stays unshared
                // and belongs to its own page.
                record->sharedBrowser = shared = manager->setSharedBrowserIfEmpty(index, record);
            }
        }
        if (shared)
            return;
        // An unshared browser is handed to its page on the UI thread. If the page has closed by
        // then, the assignment does not happen.
        BaseUI::postIfAlive(page, objectKind, [page, record] { page->process = record; }, false);
    });
}

void BrowserPageWnd::stopBrowserWatchdogs()
{
    std::vector<std::unique_ptr<DaemonThread>> stopping;
    {
        std::lock_guard lock(g_watchdogLock);
        // A watchdog that wakes from now on finds itself replaced and does nothing.
        ++g_watchdogGeneration;
        // Leaves the common list empty, so that a second call finds nothing to stop.
        stopping.swap(*g_watchdogs);
    }
    // Each waits for its thread, including a callback already under way; the
    // callbacks take the lock above only briefly, so it is not held here.
    for (const std::unique_ptr<DaemonThread>& watchdog : stopping)
        watchdog->stopDaemon();
    // Deleted only after every one of them has been stopped.
    stopping.clear();
}

// Watchdogs stay in the list after their browser has ended, so the size of the list would count
// too many; the status is asked instead.
int BrowserPageWnd::watchingBrowsers()
{
    std::lock_guard lock(g_watchdogLock);
    int watching = 0;
    for (const std::unique_ptr<DaemonThread>& watchdog : *g_watchdogs)
        watching += watchdog->get_status() == 1 ? 1 : 0;
    return watching;
}

void BrowserPageWnd::showBrowserEnded()
{
    // Either widget may be missing, so each is tested on its own.
    if (loadingText)
        loadingText->setText(UString("BrowserEnded"));
    if (waitingImage)
        waitingImage->setHidden(true);
    invalidate();
}

void BrowserPageWnd::refreshContent()
{
    postNotice("{\"identifier\":\"showpage\", \"hwnd\":\"" + handleText() + "\", \"value\":\"1\"}");
}

// With ask set, the browser is consulted first and can keep the page open; without it the page
// closes with no question.
bool BrowserPageWnd::closePage(bool ask)
{
    if (ask) {
        UString reply;
        sendRequest(mapToJsonString({{UString("identifier"), UString("tryCloseBrowser")},
                                     {UString("hwnd"), handleText()},
                                     {UString("tabid"), pageKey}}),
                    reply);
        // Only this exact text stops the close. Any other reply, an empty one included, lets it go
        // on.
        if (reply == "hanlde_msg")
            return false;
    }
    return PageWnd::closePage(ask);
}

void BrowserPageWnd::setFocus()
{
    // The window takes the native focus itself only when the request for focus fails.
    if (!requestFocus())
        setNativeFocus();
}

int BrowserPageWnd::onSetFocus(uintptr_t, intptr_t)
{
    // Focus that arrives from the window system is passed on in the same way, but the fallback is
    // a show message, not another native focus call.
    if (!requestFocus())
        sendShowFrame(true);
    return 0;
}

void BrowserPageWnd::navigate(const UString& address)
{
    // Goes to the browser that already holds the page, and is not repeated on failure as
    // sendOpenPage is.
    postNotice(mapToJsonString({{UString("identifier"), UString("navigate_url")},
                                {UString("hwnd"), handleText()},
                                {UString("url"), address}}));
}

int BrowserPageWnd::onKey(uint32_t virtualKey, bool down)
{
    // Other keys are reported as not handled.
    if (virtualKey != VK_F12)
        return E_NOTIMPL;
    // The message goes out on the press only; the release is still reported as handled.
    if (down)
        postNotice(mapToJsonString({{UString("identifier"), UString("showDevTools")},
                                    {UString("hwnd"), handleText()},
                                    {UString("tabid"), pageKey}}));
    return 0;
}

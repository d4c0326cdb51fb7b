// Finding an app by a web or descriptor address, and bringing a started app's window
// to the front.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppProcess.h"
#include "Log.h"
#include "TabUIManager.h"
#include "ThreadPool.h"
#include "UBag.h"
#include "Util.h"
#include "WindowEmbedder.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool containsText(const UString& text, const char* part)
{
    return text.str().find(part) != std::string::npos;
}

// Where the page of a web client is named in an address, the address stands for the
// client's Corbel app.
bool dropClientPage(UString& address, const char* page)
{
    const UString lower = address.toLower();
    if (!containsText(lower, page))
        return false;
    address = lower.replace(UString(page), UString());
    return true;
}

} // namespace

UString AppManager::getAppIdByUrl(UString address, bool rstart, bool corbel)
{
    const bool isWeb = Util::isUrl(address);
    if (!isWeb && !address.endsWith(".esc")) {
        ULOG_ERROR("Get App ID by url, Bad request web url: %s", Util::addressForLog(address).c_str());
        return UString();
    }
    if (isWeb && address.endsWith(".esc")) {
        // The descriptor's own name goes: the app is known by its folder's address.
        const size_t slash = address.str().rfind('/');
        address = UString(address.str().substr(0, slash));
    }
    ULOG_DEBUG("Get App id by url: to find app: %s", Util::addressForLog(address).c_str());
    if (address.isEmpty())
        return UString();
    if (dropClientPage(address, "/talliscloudapp.jsp"))
        corbel = true;
    if (dropClientPage(address, "/corbelapp.jsp"))
        corbel = true;

    AddressQuery query;
    query.byCodebase = isWeb;
    query.requested = address;
    query.corbelOnly = corbel;
    query.noCorbelCloud = rstart;
    forEachApp([&query](App* app) { return matchAppAddress(app, query); });
    if (!query.result.isEmpty())
        ULOG_DEBUG("Get App id by url: existed appid: %s", query.result.c_str());
    return query.result;
}

bool AppManager::matchAppAddress(App* app, AddressQuery& query)
{
    const std::string& requested = query.requested.str();
    const size_t slash = requested.rfind('/');
    const UString tail = slash == std::string::npos ? UString() : UString(requested.substr(slash + 1));
    const UString id = app->getId();
    // An empty tail (an address ending in '/') names no app: only a real last
    // segment is compared with the id.
    const bool candidate = (query.byCodebase && app->matchesCodebase(query.requested)) || id == query.requested
                           || (!tail.isEmpty() && id == tail);
    if (!candidate)
        return true;
    const UString category = app->getCategory().toLower();
    if (query.corbelOnly && !containsText(category, "corbel"))
        return true;
    if (!query.corbelOnly && query.noCorbelCloud && containsText(category, "corbel") && containsText(category, "cloud"))
        return true;
    // A candidate of another discriminator leaves its id, which a later app may
    // replace; the caller tells by `found`.
    query.result = id;
    if (!query.discriminator.isEmpty() && app->getDiscriminator() != query.discriminator)
        return true;
    query.found = true;
    return false;
}

void AppManager::asyncActivateApp(const UString& idOrAddress, int startFlags, std::function<void(bool)> callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    pool->post([this, idOrAddress, startFlags, callback = std::move(callback)] {
        doActivateApp(idOrAddress, startFlags, callback);
    });
}

bool AppManager::startInPageSettled(App* app, const UString& id, int startFlags, bool& pageSeen)
{
    // A program in a page of the main window shows no window of its own on the
    // desktop: the page is its window. The activation ends once the page holds
    // what the start put there, or once the page has closed.
    std::shared_ptr<PageEntry> page = TabUIManager::findAppPageOf(id, (startFlags & 1) != 0);
    if (page && page->pageWindow) {
        pageSeen = true;
        return !WindowEmbedder::isWindow(page->pageWindow) || WindowEmbedder::firstChild(page->pageWindow) != 0;
    }
    if (pageSeen)
        return true;
    // A program that was put into a page that has gone already.
    std::lock_guard processes(app->processMutex);
    AppProcess* record = app->getRunningProcess(startFlags);
    return record && record->embedded && record->pageWindow != 0;
}

AppEventCallback AppManager::activateOnStart(const UString& idOrAddress, int startFlags,
                                            std::function<void(bool)> done)
{
    auto activated = std::make_shared<std::atomic<bool>>(false);
    return [activated, idOrAddress, startFlags, done = std::move(done)](UBag&) {
        if (activated->exchange(true))
            return;
        if (AppManager* manager = AppManager::getInstance())
            manager->asyncActivateApp(idOrAddress, startFlags, done);
    };
}

void AppManager::setActivationPause(std::function<void(int32_t)> pause)
{
    activationPause = std::move(pause);
}

void AppManager::doActivateApp(const UString& idOrAddress, int startFlags, const std::function<void(bool)>& callback)
{
    UString id = idOrAddress;
    if (Util::isUrl(id))
        id = getAppIdByUrl(id, false, false);

    bool outcome = true;
    if (!findApp(id, UString())) {
        ULOG_ERROR("App id: %s,  error: can't found app.", id.c_str());
        outcome = false;
    } else {
        // About two minutes of attempts, 100 ms apart: a started app may take long to
        // show its window.
        int counter = 1200;
        bool pageSeen = false;
        while (true) {
            if (exiting)
                break;
            bool done = false;
            {
                // Held for the whole attempt, so that the app is not removed while it is
                // activated.
                std::lock_guard removal(removalMutex);
                if (App* app = findApp(id, UString()))
                    done = app->activateProcess(startFlags) || startInPageSettled(app, id, startFlags, pageSeen);
                else
                    done = true;
            }
            if (activationPause)
                activationPause(100);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (counter == 0) {
                // The window never showed: the process no longer counts as waiting for
                // its activation.
                std::lock_guard removal(removalMutex);
                if (App* app = findApp(id, UString())) {
                    std::lock_guard processes(app->processMutex);
                    AppProcess* record = app->getRunningProcess(startFlags);
                    if (record && record->process)
                        record->process->setUserData(-1);
                }
                break;
            }
            --counter;
            if (done)
                break;
        }
    }
    if (callback)
        callback(outcome);
}

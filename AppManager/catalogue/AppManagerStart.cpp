// Starting apps and plug-ins by id on the worker pool, with their event records, and
// the desktop shortcut of an app: what the catalogue's requests need of the running
// side. The running side's own start (sign-on arguments, the browser check, warm-use
// records) extends these bodies.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "Plugin.h"
#include "ThreadPool.h"
#include "UResourceStore.h"
#include "UtilSystem.h"

#include <memory>

void AppManager::asyncStartApp(const UString& appId, const UString& arguments, int startFlags,
                               const UString& pageKey, int embedMode, AppEventCallback callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, appId, arguments, startFlags, pageKey, embedMode, callback = std::move(callback)] {
            doStartApp(appId, arguments, startFlags, pageKey, embedMode, callback);
        });
}

void AppManager::doStartApp(const UString& appId, const UString& arguments, int startFlags, const UString& pageKey,
                            int embedMode, const AppEventCallback& callback)
{
    const bool warmStart = (startFlags & 2) != 0;
    const int eventId = warmStart ? 11 : 10;
    UBag record;
    record["eventID"] = UValue(eventId);
    record["appid"] = UValue(appId);
    record["stage"] = UValue(0);
    relayEvent(record, callback);
    const int result = startApp(appId, arguments, UString(), startFlags, pageKey, embedMode);
    record["result"] = UValue(result >= 0);
    record["code"] = UValue(result);
    record["stage"] = UValue(1);
    relayEvent(record, callback);
    if (!warmStart)
        addAppUsageRecord(14, appId, 0, 0);
}

int AppManager::startApp(const UString& appId, const UString& arguments, const UString& passThrough, int startFlags,
                         const UString& pageKey, int embedMode)
{
    ULOG_DEBUG("App %s start time: %llu ", appId.c_str(), static_cast<unsigned long long>(Util::steadyTimeMillis()));
    App* app = findApp(appId);
    if (!app) {
        ULOG_ERROR("try to start not existed app: %s", appId.c_str());
        return -3;
    }
    if ((startFlags & 2) == 0) {
        // Starts run on several workers at once.
        std::lock_guard lock(lastUseMutex);
        lastStartedAppId = appId;
    }
    return app->warm(startFlags, arguments, passThrough, pageKey, embedMode);
}

void AppManager::asyncStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                                  AppEventCallback callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, pluginId, arguments, startFlags, callback = std::move(callback)] {
            doStartPlugin(pluginId, arguments, startFlags, callback);
        });
}

void AppManager::doStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                               const AppEventCallback& callback)
{
    UBag record;
    record["id"] = UValue(pluginId);
    const int result = startPlugin(pluginId, arguments, startFlags);
    record["result"] = UValue(result >= 0);
    record["code"] = UValue(result);
    relayEvent(record, callback);
}

int AppManager::startPlugin(const UString& pluginId, const UString&, int startFlags)
{
    Plugin* plugin = findPlugin(pluginId);
    if (!plugin) {
        ULOG_ERROR("try to start not existed app: %s", pluginId.c_str());
        return -3;
    }
    // A plug-in's launch arguments come from its descriptor.
    return plugin->warm(startFlags, UString(), UString(), UString(), -1);
}

int AppManager::createAppShortcut(const UString& appId)
{
    if (appId.isEmpty() || !findApp(appId))
        return -4;
    // The shortcut starts the app through a copy of the launcher program.
    UResourceStore* store = AppContext::getInstance(true)->getResourceStore();
    std::unique_ptr<char[]> launcher;
    if (!store || store->read(UString("misc/orvex-launcher"), launcher) <= 0)
        return -2;
    ULOG_ERROR("shortcut of app %s not saved: desktop shortcuts come with the desktop integration", appId.c_str());
    return -3;
}

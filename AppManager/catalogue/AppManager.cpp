#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "IconTasks.h"
#include "ULocalization.h"
#include "Log.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "UserAppManager.h"
#include "UHttpClient.h"
#include "Util.h"

namespace {

std::atomic<AppManager*> s_instance {nullptr};

// Guards creation and release of the instance. Recursive: the pattern registrations
// made during creation reach the instance through getInstance again. Never destroyed,
// as apps may be released during static destruction.
std::recursive_mutex& instanceLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

bool isSocialApp(const UString& id)
{
    return id == "brindle" || id == "brindle-xp";
}

} // namespace

AppManager* AppManager::getInstance()
{
    if (AppManager* manager = s_instance.load(std::memory_order_acquire))
        return manager;
    std::lock_guard lock(instanceLock());
    if (AppManager* manager = s_instance.load())
        return manager;
    // Stored before the patterns are registered: their registration reaches the
    // instance through this accessor.
    auto* manager = new AppManager;
    s_instance.store(manager, std::memory_order_release);
    manager->registerPatterns();
    installListParser();
    return manager;
}

AppManager* AppManager::instance()
{
    if (AppManager* manager = s_instance.load(std::memory_order_acquire))
        return manager;
    AppContext::getInstance(true)->getWorkPath();
    return getInstance();
}

void AppManager::release()
{
    AppContext::getInstance(true);
    ULOG_INFO("AppManager release start!");
    AppManager* manager = s_instance.load();
    if (manager) {
        manager->releasing = true;
        // No icon load may run while the apps go.
        IconTasks::shutdown();
        manager->releaseApps();
        UserAppManager::release();
        {
            std::lock_guard lock(manager->appListMutex);
            for (const uptr<Plugin>& plugin : manager->plugins)
                plugin->terminate();
            manager->plugins.clear();
        }
        // The records of this run still go out, on this thread.
        manager->uploadUsageRecords();
        {
            // Cleared first: anything that asks during the teardown gets a new, empty
            // manager rather than one being destroyed.
            std::lock_guard lock(instanceLock());
            s_instance.store(nullptr);
        }
        delete manager;
    }
    ServerInvoker::releaseInstance();
}

AppManager::AppManager() = default;

AppManager::~AppManager() = default;

App* AppManager::findApp(const UString& id, const UString& appId)
{
    std::lock_guard lock(appListMutex);
    if (appId.isEmpty())
        return firstAppWithId(id);
    for (const uptr<App>& app : apps) {
        if (app->getId() == id)
            return app.get();
        if (app->getAppid() == appId)
            return app.get();
    }
    return nullptr;
}

App* AppManager::findUserApp(const UString& id, const UString& appId)
{
    std::lock_guard lock(appListMutex);
    if (appId.isEmpty()) {
        // Only the first app of the id counts: the user test's answer is the same for all.
        App* app = firstAppWithId(id);
        return app && isUserApp(id) ? app : nullptr;
    }
    // Asked once, at the first app with the id: the answer is the same for all.
    int userApp = -1;
    for (const uptr<App>& app : apps) {
        if (app->getId() == id) {
            if (userApp < 0)
                userApp = isUserApp(id) ? 1 : 0;
            if (userApp == 1)
                return app.get();
        }
        if (app->getAppid() == appId)
            return app.get();
    }
    return nullptr;
}

App* AppManager::findUserAppByCodebase(const UString& codebase)
{
    const UString userKey = getUserFolderName();
    std::lock_guard lock(appListMutex);
    for (const uptr<App>& app : apps)
        if (app->getCodebase() == codebase && isUserAppOf(app->getId(), userKey))
            return app.get();
    return nullptr;
}

App* AppManager::getAppAt(int32_t index)
{
    std::lock_guard lock(appListMutex);
    if (index < 0 || static_cast<size_t>(index) >= apps.size())
        return nullptr;
    return apps[static_cast<size_t>(index)].get();
}

Plugin* AppManager::findPlugin(const UString& id)
{
    std::lock_guard lock(appListMutex);
    for (const uptr<Plugin>& plugin : plugins)
        if (plugin->getId() == id)
            return plugin.get();
    return nullptr;
}

Plugin* AppManager::findPluginByName(const UString& name, const UString& entryPoint)
{
    const UString wanted = name.toLower();
    std::lock_guard lock(appListMutex);
    for (const uptr<Plugin>& plugin : plugins) {
        if (plugin->getLocalizedName().toLower() != wanted)
            continue;
        if (entryPoint.isEmpty() || plugin->getEntryPoint() == entryPoint)
            return plugin.get();
    }
    return nullptr;
}

Plugin* AppManager::findPluginByEntryPoint(const UString& entryPoint)
{
    std::lock_guard lock(appListMutex);
    for (const uptr<Plugin>& plugin : plugins)
        if (plugin->getEntryPoint() == entryPoint)
            return plugin.get();
    return nullptr;
}

Plugin* AppManager::findPluginByEntry(const UString& entryPoint, const UString& category)
{
    std::lock_guard lock(appListMutex);
    for (const uptr<Plugin>& plugin : plugins)
        if (plugin->getEntryPoint() == entryPoint && plugin->getExtCategory() == category)
            return plugin.get();
    return nullptr;
}

void AppManager::forEachApp(const std::function<bool(App*)>& function)
{
    std::lock_guard lock(appListMutex);
    for (size_t i = 0; i < apps.size(); ++i)
        if (!function(apps[i].get()))
            return;
}

std::shared_ptr<const AppDirectory> AppManager::getDirectory()
{
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    const UString language = localization ? localization->getLanguage() : UString();
    std::lock_guard lock(appListMutex);
    // Read before the apps: a change made while they are read is seen next time.
    const uint64_t changes = appChanges.load();
    if (directory && directory->changeCount == changes && directory->language == language)
        return directory;
    auto made = std::make_shared<AppDirectory>();
    made->changeCount = changes;
    made->language = language;
    made->apps.reserve(apps.size());
    made->firstOfId.reserve(apps.size());
    for (const uptr<App>& app : apps) {
        AppBrief brief;
        brief.app = app.get();
        brief.id = app->getId();
        brief.localizedName = app->getLocalizedName();
        brief.category = app->getCategory();
        brief.internal = app->getInternal();
        brief.firstOfItsId = made->firstOfId.emplace(brief.id, made->apps.size()).second;
        made->apps.push_back(std::move(brief));
    }
    directory = made;
    return directory;
}

void AppManager::forEachUserApp(const std::function<bool(App*)>& function)
{
    // The user's test resolved once for the whole walk, not once per app.
    const auto isUserApp = userAppFilter(getUserFolderName());
    std::lock_guard lock(appListMutex);
    for (size_t i = 0; i < apps.size(); ++i) {
        App* app = apps[i].get();
        if (isUserApp(app->getId()) && !function(app))
            return;
    }
}

void AppManager::forEachPlugin(const std::function<bool(Plugin*)>& function)
{
    std::lock_guard lock(appListMutex);
    for (size_t i = 0; i < plugins.size(); ++i)
        if (!function(plugins[i].get()))
            return;
}

void AppManager::withApp(const UString& appId, const std::function<void(App*)>& function)
{
    std::lock_guard lock(appListMutex);
    function(findApp(appId, UString()));
}

void AppManager::terminateApps()
{
    std::lock_guard lock(appListMutex);
    for (const uptr<App>& app : apps)
        app->terminate();
}

int32_t AppManager::checkAddress(const UString& address)
{
    if (Util::isUrl(address)) {
        // Only the scheme, host and port are asked for: the server answers, whatever the path.
        const std::string text = address.trim().str();
        const size_t hostStart = text.find("://") + 3;
        const size_t slash = text.find('/', hostStart);
        uptr<UHttpClient> client = UHttpClient::create();
        client->setUrl(UString(slash == std::string::npos ? text : text.substr(0, slash)));
        return client->getNoHeaders();
    }
    if (address.isEmpty())
        return 1;
    return Util::getPathType(address) == Util::PATH_NONE ? 1 : 0;
}

bool AppManager::addApp(uptr<App>& app, bool replace)
{
    if (!app)
        return false;
    std::lock_guard lock(appListMutex);
    App* listed = firstAppWithId(app->getId());
    if (!listed) {
        appendApp(std::move(app));
        return true;
    }
    if (!replace)
        return false;
    // Views may still show the old object: it is retired, not deleted. The new one
    // takes its place in the list; the index follows at the next lookup.
    for (uptr<App>& slot : apps) {
        if (slot.get() != listed)
            continue;
        listed->idChangeFlag.store(nullptr);
        listed->changeCount.store(nullptr);
        app->idChangeFlag.store(&appIdsChanged);
        app->changeCount.store(&appChanges);
        appChanges.fetch_add(1);
        retiredApps.push_back(std::move(slot));
        slot = std::move(app);
        appIdsChanged.store(true);
        break;
    }
    return true;
}

bool AppManager::addPlugin(uptr<Plugin>& plugin)
{
    if (!plugin)
        return false;
    const UString id = plugin->getId();
    std::lock_guard lock(appListMutex);
    for (const uptr<Plugin>& listed : plugins)
        if (listed->getId() == id)
            return false;
    plugins.push_back(std::move(plugin));
    return true;
}

int AppManager::getAppCount()
{
    std::lock_guard lock(appListMutex);
    return static_cast<int>(apps.size());
}

int AppManager::getUpdatableAppCount()
{
    const UString userKey = getUserFolderName();
    std::lock_guard lock(appListMutex);
    int count = 0;
    for (const uptr<App>& app : apps)
        if ((app->getStatus() & 0x2) && !app->getInternal() && isUserAppOf(app->getId(), userKey)
            && !app->getAutoUpdate())
            ++count;
    return count;
}

int AppManager::getUpdatableInternalAppCount()
{
    std::lock_guard lock(appListMutex);
    int count = 0;
    for (const uptr<App>& app : apps)
        if ((app->getStatus() & 0x2) && app->getInternal())
            ++count;
    return count;
}

void AppManager::releaseApps()
{
    std::lock_guard lock(appListMutex);
    for (const uptr<App>& app : apps)
        if (!isSocialApp(app->getId()))
            app->terminate();
    apps.clear();
    appsById.clear();
    appsIndexed = 0;
    appChanges.fetch_add(1);
    directory.reset();
}

App* AppManager::firstAppWithId(const UString& id)
{
    if (appIdsChanged.load() || appsIndexed != apps.size())
        rebuildAppIndex();
    const auto found = appsById.find(id);
    return found == appsById.end() ? nullptr : found->second;
}

void AppManager::appendApp(uptr<App> app)
{
    if (appIdsChanged.load() || appsIndexed != apps.size())
        rebuildAppIndex();
    // Watched before its id is read: a change from now on is seen.
    app->idChangeFlag.store(&appIdsChanged);
    app->changeCount.store(&appChanges);
    appChanges.fetch_add(1);
    appsById.emplace(app->getId(), app.get());
    apps.push_back(std::move(app));
    appsIndexed = apps.size();
}

void AppManager::retireApp(std::vector<uptr<App>>::iterator position)
{
    (*position)->idChangeFlag.store(nullptr);
    (*position)->changeCount.store(nullptr);
    appChanges.fetch_add(1);
    retiredApps.push_back(std::move(*position));
    apps.erase(position);
    // A later app of the same id may now be the first: the next lookup rebuilds.
    appIdsChanged.store(true);
}

void AppManager::rebuildAppIndex()
{
    // Lowered first: a change made while the list is read raises it again.
    appIdsChanged.store(false);
    appsById.clear();
    for (const uptr<App>& app : apps) {
        app->idChangeFlag.store(&appIdsChanged);
        app->changeCount.store(&appChanges);
        appsById.emplace(app->getId(), app.get());
    }
    appsIndexed = apps.size();
}

void AppManager::addListener(AppManagerListener* listener)
{
    if (!listener)
        return;
    std::lock_guard lock(listenerMutex);
    listeners.push_back(listener);
}

void AppManager::removeListener(AppManagerListener* listener)
{
    std::lock_guard lock(listenerMutex);
    std::erase(listeners, listener);
}

void AppManager::notifyListeners(int eventId, const UBag& record)
{
    std::lock_guard lock(listenerMutex);
    // By position, so that a listener may remove itself (or add one) while it runs.
    for (size_t i = 0; i < listeners.size();) {
        AppManagerListener* listener = listeners[i];
        if (!listener->onAppManagerEvent(eventId, record))
            return;
        if (i < listeners.size() && listeners[i] == listener)
            ++i;
    }
}

void AppManager::relayEvent(UBag& record, const AppEventCallback& callback)
{
    notifyListeners(record.get(UString("eventID")).toInt(), record);
    if (callback)
        callback(record);
}

AppEventCallback AppManager::makeRelay(AppEventCallback callback)
{
    return [this, callback = std::move(callback)](UBag& record) { relayEvent(record, callback); };
}

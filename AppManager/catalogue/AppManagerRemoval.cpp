// Removing (uninstalling) an app or a plug-in: its processes, folders, the user's row,
// desktop shortcuts, the removal event, the usage record and the service's notice.
// Removals run one at a time under removalMutex. A removed object is retired, not
// deleted, so that a task or view that still holds it stays safe until release.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "MPUtil.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UserAppDao.h"
#include "UserAppManager.h"
#include "Util.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Now, in milliseconds since 1970 counted from whole seconds.
int64_t wholeSecondsNow()
{
    return Util::currentTimeMillis() / 1000 * 1000;
}

bool somethingAt(const UString& path)
{
    std::error_code error;
    return fs::symlink_status(path.str(), error).type() != fs::file_type::not_found;
}

// Deletes an app's folder, but only one that is a plain name directly below its root;
// a link there is removed itself, never what it points to. True when nothing is left
// at the path; a folder that is not below its root is kept and counts as left.
bool removeAppFolder(const UString& folder, const UString& root)
{
    if (folder.isEmpty())
        return true;
    const UString name = Util::getFileName(folder);
    if (!Util::isPlainFileName(name)
        || fs::path(folder.str()).lexically_normal() != (fs::path(root.str()) / name.str()).lexically_normal()) {
        ULOG_ERROR("The app folder %s is not one name below %s: it is kept", folder.c_str(), root.c_str());
        return false;
    }
    if (!somethingAt(folder))
        return true;
    Util::removeDirectory(folder);
    if (!somethingAt(folder))
        return true;
    ULOG_ERROR("The app folder %s could not be deleted whole", folder.c_str());
    return false;
}

// The record of a removal: "eventID" 9, "stage" 1, "appid", and "result".
UBag removalRecord(const UString& id, bool result)
{
    UBag record;
    record["eventID"] = UValue(9);
    record["stage"] = UValue(1);
    record["appid"] = UValue(id);
    record["result"] = UValue(result);
    return record;
}

} // namespace

bool AppManager::removeApp(const UString& id)
{
    std::lock_guard removal(removalMutex);
    const int64_t startTime = wholeSecondsNow();
    App* app = findApp(id);
    if (!app) {
        ULOG_DEBUG("Remove app %s: no such app", id.c_str());
        notifyListeners(9, removalRecord(id, true));
        return true;
    }
    app->setStatus((app->getStatus() & 0xFF) | 0x200);
    app->terminate();

    const UString userKey = getUserFolderName();
    const bool anonymous = userKey == "anonymous";
    const UString shortcutKey = anonymous && !app->isTallisCloud() ? UString() : userKey;
    bool complete = removeAppFolder(app->getDownloadDir(), getDownloadsPath());
    if (!anonymous)
        complete = removeAppFolder(app->getUserDataDir(), getUserAppsPath()) && complete;

    const UString appId = app->getId();
    UserAppManager::getInstance()->removeUserApp(appId, userKey);
    std::vector<UserAppRecord> rows;
    UserAppDao().queryByApp(appId, rows);
    bool keptByOthers = false;
    for (const UserAppRecord& row : rows)
        keptByOthers = keptByOthers || row.userid != userKey;

    if (keptByOthers) {
        app->setStatus(app->getStatus() & 0xFF);
    } else {
        complete = removeAppFolder(app->getUserInstallDir(), getAppsPath()) && complete;
        // Views let go of the app first, with the list unlocked: a view hears
        // it on this thread and waits for the UI thread, which may be looking
        // an app up in the list meanwhile. The removal lock keeps the app
        // listed until it is retired below.
        app->notifyListeners(UString("MODEL-DESTROY"));
        std::lock_guard lock(appListMutex);
        for (auto it = apps.begin(); it != apps.end(); ++it) {
            if (it->get() != app)
                continue;
            // The object itself lives on, retired.
            retireApp(it);
            break;
        }
    }

    MPUtil::removeAppShortcuts(id, shortcutKey);
    finishRemoval(id, complete, startTime);
    ServerInvoker::getInstance()->asyncDeleteApp(id, getMacAddress(), {});
    return complete;
}

bool AppManager::removePlugin(const UString& id)
{
    std::lock_guard removal(removalMutex);
    const int64_t startTime = wholeSecondsNow();
    Plugin* plugin = findPlugin(id);
    if (!plugin) {
        ULOG_DEBUG("Remove plug-in %s: no such plug-in", id.c_str());
        notifyListeners(9, removalRecord(id, true));
        return true;
    }
    plugin->setStatus((plugin->getStatus() & 0xFF) | 0x200);
    plugin->terminate();
    const bool complete = removeAppFolder(plugin->getInstallDir(), getExtsPath());
    // As for an app: views let go of the plug-in with the list unlocked.
    plugin->notifyListeners(UString("MODEL-DESTROY"));
    {
        std::lock_guard lock(appListMutex);
        for (auto it = plugins.begin(); it != plugins.end(); ++it) {
            if (it->get() != plugin)
                continue;
            retiredApps.push_back(std::move(*it));
            plugins.erase(it);
            break;
        }
    }
    finishRemoval(id, complete, startTime);
    return complete;
}

void AppManager::finishRemoval(const UString& id, bool complete, int64_t startTime)
{
    notifyListeners(9, removalRecord(id, complete));
    addAppUsageRecord(13, id, startTime, wholeSecondsNow());
}

void AppManager::asyncRemoveApp(const UString& id, std::function<void(bool)> callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, id, callback = std::move(callback)] {
            const bool result = removeApp(id);
            if (callback)
                callback(result);
        });
}

void AppManager::asyncRemovePlugin(const UString& id, std::function<void(bool)> callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, id, callback = std::move(callback)] {
            const bool result = removePlugin(id);
            if (callback)
                callback(result);
        });
}

// Removing (uninstalling) an app or a plug-in: its processes, folders, the user's row,
// desktop shortcuts, the removal event, the usage record and the service's notice.
// Removals run one at a time under removalMutex. A removed object is retired, not
// deleted, so that a task or view that still holds it stays safe until release.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "ULocalization.h"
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
// a link there is removed itself, never what it points to. A folder that is still
// there afterwards (not below its root, or with content that could not be deleted)
// is logged and added to `left`.
void removeAppFolder(const UString& folder, const UString& root, std::vector<UString>& left)
{
    if (folder.isEmpty())
        return;
    const UString name = Util::getFileName(folder);
    if (!Util::isPlainFileName(name)
        || fs::path(folder.str()).lexically_normal() != (fs::path(root.str()) / name.str()).lexically_normal()) {
        ULOG_ERROR("The app folder %s is not one name below %s: it is kept", folder.c_str(), root.c_str());
        left.push_back(folder);
        return;
    }
    if (!somethingAt(folder))
        return;
    Util::removeDirectory(folder);
    if (!somethingAt(folder))
        return;
    ULOG_ERROR("The app folder %s could not be deleted whole", folder.c_str());
    left.push_back(folder);
}

// Names on the UI thread what a removal could not delete.
void tellLeftFolders(const std::vector<UString>& left)
{
    if (left.empty())
        return;
    UString names;
    for (const UString& folder : left)
        names += (names.isEmpty() ? UString() : UString(", ")) + folder;
    const UString text = UString::format(ULocalization::tr(UString("AppRemoveLeftover")).c_str(), names.c_str());
    BaseUI::post([text] {
        if (BaseUI* service = BaseUI::current())
            service->showBox(text, BaseUI::BoxWarning, nullptr, nullptr);
    }, false);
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
    std::vector<UString> left;
    removeAppFolder(app->getDownloadDir(), getDownloadsPath(), left);
    if (!anonymous)
        removeAppFolder(app->getUserDataDir(), getUserAppsPath(), left);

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
        removeAppFolder(app->getUserInstallDir(), getAppsPath(), left);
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
    // The app is gone from the list and the table whatever stayed on disk: the
    // removal happened, and the user is told what is left.
    finishRemoval(id, left, startTime);
    ServerInvoker::getInstance()->asyncDeleteApp(id, getMacAddress(), {});
    return true;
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
    std::vector<UString> left;
    removeAppFolder(plugin->getInstallDir(), getExtsPath(), left);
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
    finishRemoval(id, left, startTime);
    return true;
}

void AppManager::finishRemoval(const UString& id, const std::vector<UString>& left, int64_t startTime)
{
    notifyListeners(9, removalRecord(id, true));
    addAppUsageRecord(13, id, startTime, wholeSecondsNow());
    tellLeftFolders(left);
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

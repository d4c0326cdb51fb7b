// Installing an app from a descriptor address, listing an installed app, and the
// apps of a package: what the catalogue's requests need of the installation side.
// The install pipeline (resources, progress records, upgrades) takes the place of
// AppLocalInstaller here.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppLocalInstaller.h"
#include "AppsPackage.h"
#include "Log.h"
#include "Plugin.h"
#include "ThreadPool.h"
#include "UZipFile.h"
#include "UserAppManager.h"
#include "Util.h"

#include <memory>

void AppManager::asyncInstallAppByUrl(const UString& address, AppEventCallback callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    // Listeners see every record; the caller's callback follows.
    AppEventCallback relay = makeRelay(std::move(callback));
    pool->post([this, address, relay] { installAppByUrl(address, relay); });
}

void AppManager::asyncInstallApp(uptr<App> app, AppEventCallback callback)
{
    if (!app)
        return;
    app->setStatus((app->getStatus() & 0xFF) | 0x100);
    app->setAttribute(UString("owner"), UValue(getUserFolderName()));
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    // A queued task is copied: the app, not listed yet, travels shared and is freed
    // with the last copy when the pool refuses the post or installApp leaves it.
    auto owned = std::make_shared<uptr<App>>(std::move(app));
    pool->post([this, owned, relay = makeRelay(std::move(callback))] { installApp(std::move(*owned), relay); });
}

void AppManager::installAppByUrl(UString address, const AppEventCallback& callback)
{
    uptr<App> app = loadAppFromDescriptor(address, true);
    if (app) {
        app->setAttribute(UString("owner"), UValue(getUserFolderName()));
        installApp(std::move(app), callback);
        return;
    }
    UBag record;
    record["eventID"] = UValue(5);
    record["url"] = UValue(address);
    record["stage"] = UValue(1);
    record["result"] = UValue(false);
    int code = -1;
    if (releasing)
        code = -3;
    else if (Util::isUrl(address))
        code = checkAddress(address) == 0 ? -2 : -5;
    ULOG_DEBUG("Install app, load app failed:url=%s , code=%d ", Util::addressForLog(address).c_str(), code);
    record["errorCode"] = UValue(code);
    if (callback)
        callback(record);
}

bool AppManager::installApp(uptr<App> app, const AppEventCallback& callback)
{
    const UString id = app ? app->getId() : UString();
    const bool plugin = dynamic_cast<Plugin*>(app.get()) != nullptr;
    if (!addInstalledApp(app, callback))
        return false;
    App* listed = plugin ? findPlugin(id) : findApp(id);
    return listed && AppLocalInstaller(listed, callback, 11).run();
}

bool AppManager::addInstalledApp(uptr<App>& app, const AppEventCallback& callback)
{
    UBag record;
    record["eventID"] = UValue(5);
    record["stage"] = UValue(1);
    record["result"] = UValue(false);
    if (!app) {
        if (callback)
            callback(record);
        return false;
    }
    const UString id = app->getId();
    bool taken = false;
    if (auto* plugin = dynamic_cast<Plugin*>(app.get())) {
        uptr<Plugin> owned(plugin);
        app.release();
        taken = addPlugin(owned);
        if (!taken)
            app.reset(owned.release());
    } else if (!isUserApp(id)) {
        app->setStatus(app->getStatus() | 0x100);
        taken = addApp(app, false);
    }
    if (!taken) {
        record["appid"] = UValue(id);
        record["errorCode"] = UValue(-6);
        if (callback)
            callback(record);
        return false;
    }
    UserAppManager::getInstance()->addUserApp(id, getUserFolderName());
    return true;
}

void AppManager::installAppPackages(const std::vector<ManifestAppInfo>& apps, const UString& packagePath,
                                    const AppEventCallback& callback)
{
    UString folder = getImportFolder(packagePath);
    if (!folder.isEmpty() && folder != packagePath) {
        std::unique_ptr<UZipFile> archive = UZipFile::create();
        Util::removeDirectory(folder, false);
        if (!archive->openFile(packagePath) || !archive->extractAll(folder))
            folder = UString();
    }
    for (const ManifestAppInfo& info : apps) {
        const UString appFolder = folder + "/apps/" + info.id;
        if (folder.isEmpty() || !App::isSafeFolderName(info.id)
            || Util::getPathType(appFolder) != Util::PATH_DIRECTORY) {
            UBag record;
            record["eventID"] = UValue(15);
            record["appid"] = UValue(info.id);
            record["stage"] = UValue(1);
            record["result"] = UValue(false);
            record["errorCode"] = UValue(-10);
            relayEvent(record, callback);
            continue;
        }
        processAppFolder(appFolder, callback);
    }
}

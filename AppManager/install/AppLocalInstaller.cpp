/*
 * Adapts the steps of AppInstaller to an app imported from a folder on disk. The steps work on the
 * shared app, serverApp and resources: readInstallParams() fills serverApp, which finish() later
 * merges into the app or lists in its place. download() brings the files over before the base
 * class looks for packages, and installIcons() marks the resources so that setup() can pass over
 * those already in place.
 */
#include "AppLocalInstaller.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Plugin.h"
#include "Util.h"

AppLocalInstaller::AppLocalInstaller(App* app, AppEventCallback callback)
    : AppInstaller(app, std::move(callback))
{
}

bool AppLocalInstaller::readInstallParams()
{
    const UString installDir = app->getInstallDir();
    const UString path = app->getPath();
    // Matches the install folder itself and paths below it: with "/apps/a1" both "/apps/a1" and
    // "/apps/a1/data" are refused.
    if (!installDir.isEmpty() && path.indexOf(installDir) >= 0) {
        ULOG_ERROR("应用已经安装，不需要进行导入, 目录: %s", path.c_str());
        // The folder is the installed app's own: the failure must not delete it.
        madeInstallDir = false;
        return false;
    }
    // Without a server record the import goes on with the local descriptor alone.
    serverApp = AppManager::getInstance()->createAppFromServerRecord(app);
    if (serverApp) {
        const UString id = app->getId();
        if (!id.isEmpty())
            serverApp->setId(id);
        // Carried over because finish() merges this record into the app or lists it instead; the
        // values of the import would otherwise give way to the record's.
        for (const char* key : {"owner", "installParams"})
            serverApp->setAttribute(UString(key), app->getAttribute(UString(key)));
        const UString icon = serverApp->getIcon();
        if (icon != app->getIcon() && !icon.isEmpty()) {
            ULOG_DEBUG("fetchLatest iconfile: %s", serverApp->getIconPath(false).c_str());
            app->setIcon(icon);
        }
    }
    return true;
}

bool AppLocalInstaller::download()
{
    // The copy takes a while, and the folder is the app's: an app that left the list
    // (removed, or replaced by another install) is not copied.
    AppManager* manager = AppManager::getInstance();
    const UString id = app->getId();
    // Plug-ins are looked up separately from apps. Comparing pointers, not ids, also catches
    // another object listed under the same id.
    App* listed = dynamic_cast<Plugin*>(app) ? manager->findPlugin(id) : manager->findApp(id);
    if (listed != app) {
        ULOG_WARN("install app %s stopped: it is no longer listed", id.c_str());
        return false;
    }
    const UString source = app->getPath();
    const UString target = app->getInstallDir();
    if (!source.isEmpty() && source != target)
        Util::copyDirectory(source, target);
    return AppInstaller::download();
}

bool AppLocalInstaller::installIcons()
{
    AppInstaller::installIcons();
    // Has to follow the base call, which fills the list.
    for (DownloadItem& resource : resources)
        resource.located = true;
    return true;
}

void AppLocalInstaller::reportToManager()
{
    AppManager* manager = AppManager::getInstance();
    manager->addAppUsageRecord(usageOperation(), app->getId(), startTime, endTime);
    manager->registerInstalledApp(app->getId());
}

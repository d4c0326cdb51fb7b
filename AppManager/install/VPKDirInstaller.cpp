/*
 * Redirects the lookup of each resource into an unpacked package. The constructor derives the
 * package's folders from the app's path, and getPackagePath probes them before it falls back to
 * the base installer.
 */
#include "VPKDirInstaller.h"

#include "App.h"
#include "Util.h"

VPKDirInstaller::VPKDirInstaller(App* app, AppEventCallback callback)
    : AppLocalInstaller(app, std::move(callback))
{
    packageAppFolder = app ? app->getPath() : UString();
    // Two levels up from the app's folder: "/pkg/apps/42" gives "/pkg". Without an app the path
    // starts out empty.
    packageRoot = parentOf(parentOf(packageAppFolder));
    packageShareFolder = Util::resolvePath(packageRoot, UString("share"));
    packageDownloadsFolder = Util::resolvePath(packageRoot, UString("downloads"));
    packageDownloadsShareFolder = Util::resolvePath(packageDownloadsFolder, UString("share"));
}

UString VPKDirInstaller::getPackagePath(DownloadItem& resource)
{
    UString path = Util::resolvePath(resource.sharable ? packageShareFolder : packageAppFolder, resource.setupName);
    if (exists(path))
        return path;
    path = Util::resolvePath(resource.sharable ? packageDownloadsShareFolder : packageDownloadsFolder,
                             resource.fileName);
    if (exists(path))
        return path;
    return AppInstaller::getPackagePath(resource);
}

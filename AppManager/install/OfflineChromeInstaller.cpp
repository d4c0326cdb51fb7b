/*
 * Supplies the base installer with a single resource, the Chrome runtime, whose version and
 * address come from AppManager. The file names are derived from those two values, and unless both
 * are plain names installIcons answers false and adds no resource.
 */
#include "OfflineChromeInstaller.h"

#include "AppManager.h"
#include "Util.h"

OfflineChromeInstaller::OfflineChromeInstaller(App* app, AppEventCallback callback)
    : AppInstaller(app, std::move(callback))
{
    setEventId(18);
}

bool OfflineChromeInstaller::installIcons()
{
    UString version, address;
    AppManager::getChromeRuntimeInfo(version, address);
    DownloadItem resource;
    resource.kind = "chrome";
    resource.href = address;
    resource.version = version;
    resource.fileName = makeVersionedFileName(version, address);
    resource.setupName = Util::getFileName(address, false);
    resource.sharable = true;
    resource.optional = true;
    resource.located = true;
    if (!Util::isPlainFileName(resource.fileName) || !Util::isPlainFileName(resource.setupName))
        return false;
    resources.push_back(std::move(resource));
    return true;
}

/*
 * Writes an installed app into an export folder with the subfolders apps, share and downloads, by
 * running the AppInstaller steps with their sources and targets redirected. A resource is taken
 * from its installed copy if there is one, else from a downloaded package, else from where the
 * base class finds it. With includeAppData the download step first copies the app's whole folder;
 * without it, finish adds the descriptors. The completion is told of the outcome by finish or
 * cleanUp.
 */
#include "AppExporter.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Util.h"

namespace {

// A sign-on marker of the app's user: a file named by a mobile number or an e-mail
// address with ".unc". It belongs to this machine's sign-on and never leaves it.
bool isSignOnMarker(const UString& path)
{
    // The marker counts anywhere in the name, so "a.unc.bak" stays behind as well.
    return Util::getFileName(path, true).indexOf(UString(".unc")) >= 0;
}

} // namespace

AppExporter::AppExporter(App* app, const UString& exportFolder, bool includeAppData, AppEventCallback callback,
                         Completion onAppExported)
    : AppInstaller(app, std::move(callback))
    , exportFolder(exportFolder)
    , includeAppData(includeAppData)
    , onAppExported(std::move(onAppExported))
{
    // Two levels up from the install folder: "/data/apps/x" gives "/data", below which share and
    // downloads are looked up.
    dataRoot = app ? parentOf(parentOf(app->getInstallDir())) : UString();
    setEventId(13);
}

UString AppExporter::installedCopy(const DownloadItem& resource)
{
    return Util::resolvePath(resource.sharable ? Util::resolvePath(dataRoot, UString("share")) : app->getPath(),
                             resource.setupName);
}

UString AppExporter::getShareDir(DownloadItem& resource)
{
    const UString base = resource.sharable
        ? Util::resolvePath(exportFolder, UString("share"))
        : Util::resolvePath(Util::resolvePath(exportFolder, UString("apps")), app->getId());
    return Util::resolvePath(base, resource.setupName);
}

UString AppExporter::getDownloadFile(DownloadItem& resource)
{
    // An installed resource goes to its final place in the export under its setupName; one without
    // an installed copy goes to downloads as a package under its fileName.
    if (exists(installedCopy(resource)))
        return getShareDir(resource);
    const UString downloads = Util::resolvePath(exportFolder, UString("downloads"));
    return Util::resolvePath(resource.sharable ? downloads + "/share" : downloads, resource.fileName);
}

UString AppExporter::getPackagePath(DownloadItem& resource)
{
    if (resource.kind == "j2se") {
        const UString found = findInstalledJre(resource);
        if (exists(found))
            return found;
    } else {
        const UString copy = installedCopy(resource);
        if (exists(copy))
            return copy;
        const UString downloads = Util::resolvePath(dataRoot, UString("downloads"));
        const UString file =
            Util::resolvePath(resource.sharable ? downloads + "/share" : downloads, resource.fileName);
        if (exists(file))
            return file;
    }
    return AppInstaller::getPackagePath(resource);
}

bool AppExporter::prepare()
{
    app->setStatus((app->getStatus() & 0xFF) | 0x300);
    UBag record;
    record["stage"] = UValue(0);
    reportEvent(record);
    // The app is ended before download copies its folder, since a running app could still be
    // writing there.
    app->terminate();
    return true;
}

bool AppExporter::installIcons()
{
    AppInstaller::installIcons();
    for (DownloadItem& resource : resources)
        resource.located = true;
    return true;
}

void AppExporter::checkResources()
{
    AppInstaller::checkResources();
    if (!includeAppData)
        return;
    // The folder copy in download brings these files along, so they count as present. Sharable
    // resources lie outside the app's folder and keep the state the base gave them, which is why
    // this runs after it.
    for (DownloadItem& resource : resources)
        if (!resource.sharable && exists(Util::resolvePath(app->getPath(), resource.setupName)))
            resource.state = 1;
}

bool AppExporter::locateResource(DownloadItem& resource)
{
    // Sharable targets carry no app id, so a second app exported to the same folder finds what the
    // first one left in share.
    if (!exists(getShareDir(resource)))
        return false;
    resource.state = 1;
    return true;
}

bool AppExporter::setupJreResource(DownloadItem& resource)
{
    return exists(getShareDir(resource));
}

bool AppExporter::prepareJre(DownloadItem& resource)
{
    return exists(getDownloadFile(resource));
}

bool AppExporter::download()
{
    if (includeAppData)
        Util::copyDirectory(app->getPath(), exportFolder + "/apps/" + app->getId(), isSignOnMarker);
    return AppInstaller::download();
}

bool AppExporter::finish()
{
    const UString id = app->getId();
    if (!includeAppData) {
        const UString folder = exportFolder + "/apps/" + id;
        Util::createDirectory(folder);
        const UString userFolder = app->getUserInstallDir();
        if (Util::getPathType(userFolder + "/app.esc") == Util::PATH_FILE)
            Util::copyFile(userFolder + "/app.esc", folder + "/app.esc");
        // The user's own descriptor is preferred; the app writes one out only when that file does
        // not exist.
        if (Util::getPathType(userFolder + "/client.esc") == Util::PATH_FILE)
            Util::copyFile(userFolder + "/client.esc", folder + "/client.esc");
        else
            app->saveClientDescriptor(folder + "/client.esc");
    }
    // The completion's answer becomes the result of the step; without a completion the export
    // counts as done.
    return onAppExported ? onAppExported(id, true) : true;
}

void AppExporter::cleanUp()
{
    // Files already written to the export folder are left there; only the status is reset and the
    // failure passed on.
    app->setStatus(app->getStatus() & 0xFF);
    if (onAppExported)
        onAppExported(app->getId(), false);
}

void AppExporter::reportToManager()
{
    AppManager::getInstance()->addAppUsageRecord(15, app->getId(), startTime, endTime);
}

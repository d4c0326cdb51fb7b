/*
 * Copies the folder of an installed app into the folder of its clone, running as an AppInstaller
 * whose app is the clone. The setup step does the copying and turns the bytes seen into install
 * progress. The prepare step puts a mark above the low byte of the source's status; finish and
 * cleanUp take it off again, so one of them has to follow.
 */
#include "AppCloner.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Util.h"

AppCloner::AppCloner(App* clone, AppEventCallback callback, App* sourceApp)
    : AppInstaller(clone, std::move(callback)), sourceApp(sourceApp)
{
}

bool AppCloner::prepare()
{
    sourceApp->setStatus((sourceApp->getStatus() & 0xFF) | 0x500);
    return AppInstaller::prepare();
}

bool AppCloner::setup()
{
    const UString sourceFolder = sourceApp->getInstallDir();
    const UString cloneFolder = app->getInstallDir();
    // A tenth is added so that progress stops short of the end: 1000 bytes give 1100 here, and the
    // last file reaches 1000 * 100 / 1100 = 90.9, which times 0.9 shows as 81.
    const int64_t expected = static_cast<int64_t>(static_cast<double>(Util::getFileSize(sourceFolder)) * 1.1);
    int64_t copied = 0;
    const UString user = getUserFolderName();
    const bool copiedAll = Util::copyDirectory(sourceFolder, cloneFolder, [&](const UString& path) {
        if (path.isEmpty() || Util::getPathType(path) != Util::PATH_FILE)
            return false;
        copied += Util::getFileSize(path);
        // A source of no bytes gives no percentage to show.
        if (expected <= 0)
            return false;
        double percent = static_cast<double>(copied) * 100.0 / static_cast<double>(expected);
        // A tiny share is raised so that the first bytes already show: 0.5 becomes 2, then 1.8,
        // shown as 1.
        if (percent > 0.001 && percent < 2)
            percent = 2;
        percent *= 0.9;
        app->setInstallProgress(percent > 90 ? 90 : static_cast<int>(percent));
        return false;
    });
    if (!copiedAll) {
        ULOG_ERROR("clone of %s: the folder %s could not be copied whole", sourceApp->getId().c_str(),
                   sourceFolder.c_str());
        return false;
    }
    if (user == "anonymous")
        return true;
    const UString from = getInstallDir(sourceApp->getId());
    const UString to = getInstallDir(app->getId());
    Util::createDirectory(to);
    // This copy alone decides the result; a missing logo or icon does not fail the clone.
    const bool result = Util::copyFile(from + "/client.esc", to + "/client.esc");
    Util::copyFile(from + "/logo.png", to + "/logo.png");
    const UString icon = Util::getFileName(app->getIcon(), true);
    if (Util::isPlainFileName(icon))
        Util::copyFile(from + "/" + icon, to + "/" + icon);
    return result;
}

bool AppCloner::finish()
{
    const bool finished = AppInstaller::finish();
    sourceApp->setStatus(sourceApp->getStatus() & 0xFF);
    return finished;
}

void AppCloner::cleanUp()
{
    if (madeInstallDir)
        Util::removeDirectory(app->getInstallDir());
    app->setStatus((app->getStatus() & 0xFF) | 0x1);
    sourceApp->setStatus(sourceApp->getStatus() & 0xFF);
}

void AppCloner::reportToManager()
{
    AppManager::getInstance()->addAppUsageRecord(17, app->getId(), startTime, endTime);
}

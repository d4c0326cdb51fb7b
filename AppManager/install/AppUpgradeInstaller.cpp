#include "AppUpgradeInstaller.h"

#include "App.h"
#include "AppManager.h"

AppUpgradeInstaller::AppUpgradeInstaller(App* app, AppEventCallback callback)
    : AppInstaller(app, std::move(callback))
{
    setEventId(8);
}

bool AppUpgradeInstaller::readInstallParams()
{
    app->setOnbuild(true);
    const bool read = AppInstaller::readInstallParams();
    app->setOnbuild(false);
    return read;
}

void AppUpgradeInstaller::cleanUp()
{
    // The installed app stays as it was, "Status" included: the mark of the upgrade
    // under way goes with the bits above the low byte.
    app->setStatus(statusBefore & 0xFF);
}

void AppUpgradeInstaller::reportToManager()
{
    AppManager::getInstance()->addAppUsageRecord(12, app->getId(), startTime, endTime);
}

// The app manager's operations as the home view announces them: installs,
// runtime switches and the browser runtime (5, 17, 18), the batch and internal
// updates (6, 7) and the upgrade of one app (8). UI thread; each record is a
// copy the dispatch owns.
#include "MainController.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"

namespace {

int stageOf(const UBag& record)
{
    return record.get(UString("stage")).toInt();
}

UString appIdOf(const UBag& record)
{
    const UValue id = record.get(UString("appid"));
    return id.kind() == UValue::String ? id.toString() : UString();
}

bool resultOf(const UBag& record)
{
    const UValue result = record.get(UString("result"));
    return result.kind() == UValue::Bool && result.toBool();
}

int32_t updatableCount()
{
    return AppManager::getInstance()->getUpdatableAppCount();
}

} // namespace

bool MainController::dispatchOperationEvent(int eventId, const UBag& record)
{
    switch (eventId) {
    case 5:
    case 17:
    case 18:
        onInstallEvent(record);
        return true;
    case 6:
        onAppsUpdateEvent(record);
        return true;
    case 7:
        onInternalAppsUpdateEvent(record);
        return true;
    case 8:
        onAppUpgradeEvent(record);
        return true;
    default:
        return false;
    }
}

void MainController::onAppUpgradeEvent(const UBag& record)
{
    const UString appId = appIdOf(record);
    if (appId.isEmpty())
        return;
    const int stage = stageOf(record);
    if (stage == 0) {
        sendEvent(UString("updateApp_Start"), UValue(appId));
    } else if (stage == 1) {
        const int32_t count = updatableCount();
        sendEvent(UString(resultOf(record) ? "updateApp_OK" : "updateApp_Fail"), UValue(count));
        // Whatever the upgrade did, the client caches of a cloud app are
        // dropped, so that it never runs on files of another version.
        AppManager* manager = AppManager::getInstance();
        bool cloud = false;
        manager->withApp(appId, [&cloud](App* app) { cloud = app && app->isTallisCloud(); });
        if (cloud)
            manager->asyncClearAppCache(appId, nullptr);
    }
}

void MainController::onAppsUpdateEvent(const UBag& record)
{
    const int stage = stageOf(record);
    if (stage == 0) {
        sendEvent(UString("updateApps_Start"), UValue::null());
    } else if (stage == 1) {
        // The next "UpdatedApps" starts a new check.
        pendingAppUpdates = 0;
        sendEvent(UString(resultOf(record) ? "updateApps_OK" : "updateApps_Fail"), UValue(updatableCount()));
    }
}

void MainController::onInternalAppsUpdateEvent(const UBag& record)
{
    // Only a failure of the internal apps is told.
    if (stageOf(record) == 1 && !resultOf(record))
        sendEvent(UString("updateApps_Fail"), UValue(updatableCount()));
}

void MainController::onInstallEvent(const UBag& record)
{
    const UString appId = appIdOf(record);
    if (appId.isEmpty())
        return;
    const int stage = stageOf(record);
    if (stage == 0) {
        sendEvent(UString("installApp_Start"), UValue(appId));
        return;
    }
    if (stage != 1)
        return;
    const bool ok = resultOf(record);
    sendEvent(UString(ok ? "installApp_OK" : "installApp_Fail"), UValue(appId));
    if (ok)
        return;
    const int code = record.get(UString("errorCode")).toInt();
    const char* box = code == -2 ? "AppNotDeploy" : code == -5 ? "NetworkUnreachable" : nullptr;
    if (box) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString(box), BaseUI::BoxError, nullptr, nullptr);
    }
}

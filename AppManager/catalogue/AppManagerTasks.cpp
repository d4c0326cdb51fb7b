// Task bodies that run one manager operation away from its caller and hand the
// result back: the self-upgrade, the clear-cache task, and the test for apps at work.
#include "AppManager.h"

#include "App.h"
#include "BaseUI.h"
#include "AppContext.h"
#include "Log.h"
#include "ThreadPool.h"
#include "UTask.h"
#include "UTaskManager.h"

void AppManager::asyncClearAppCache(const UString& appId, std::function<void(bool)> callback)
{
    UTaskManager* tasks = UTaskManager::getInstance();
    if (!tasks) {
        ULOG_DEBUG("cache of app %s not cleared: no task manager", appId.c_str());
        return;
    }
    uptr<UTask> task = std::make_unique<UTask>([this, appId, callback = std::move(callback)](UTask*) {
        // A removed app is retired, not deleted: the pointer stays valid while it clears.
        App* app = findApp(appId);
        const bool result = app ? app->clearCache() : false;
        if (!app)
            ULOG_DEBUG("cache of app %s not cleared: no such app", appId.c_str());
        if (callback)
            BaseUI::post([callback, result] { callback(result); }, false);
        return UTask::Finished;
    });
    // A refused task stays here and goes unrun.
    tasks->addTask(task);
}

bool AppManager::hasActiveApps(bool* running, bool* busy)
{
    bool active = false;
    forEachApp([&](App* app) {
        if (app->getInternal())
            return true;
        if (app->isStarting()) {
            if (running)
                *running = true;
        } else if ((static_cast<uint32_t>(app->getStatus()) & 0xFF00u) != 0) {
            if (busy)
                *busy = true;
        } else {
            return true;
        }
        active = true;
        return false;
    });
    return active;
}

void AppManager::asyncUpgradeClient(bool recheck, const UString& downloadUrl, UpgradeCallback callback)
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this, recheck, downloadUrl, callback = std::move(callback)] {
            UString newBundle, newExe;
            const bool ready = upgradeClient(recheck, downloadUrl, newBundle, newExe);
            if (callback)
                callback(ready, newBundle, newExe);
        });
}

// The update tasks: the program's check and download, the check of every app, both
// together, and the upgrade of every app with an update pending. Each poster runs on
// the caller's thread and posts its body to the worker pool; the bodies report
// app-event records to the listeners and then to the caller's callback.
//
// One program check and one all-apps check run at a time. A body takes its part's
// flag by an atomic exchange, so that of two bodies starting at once only one runs
// the part; a request made while the part runs is dropped, not deferred.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "ThreadPool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kUpdatePending = 0x2;

ThreadPool* pool()
{
    return AppContext::getInstance(true)->getThreadPool();
}

// Clears a taken flag when its part ends, also when the part throws: a flag left set
// would refuse every later check of the run.
class FlagHold {
public:
    explicit FlagHold(std::atomic<bool>& flag)
        : m_flag(flag)
    {
    }
    ~FlagHold() { m_flag = false; }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    std::atomic<bool>& m_flag;
};

UBag stageRecord(int eventId, int stage)
{
    UBag record;
    record["eventID"] = UValue(eventId);
    record["stage"] = UValue(stage);
    return record;
}

// What the user-app upgrade job knows of the upgrades it started. The walk holds one
// share of `open` itself, so that the end cannot be reported before the last upgrade
// has even been started.
struct UpgradeJob {
    std::atomic<int> open {1};
    std::atomic<bool> failed {false};
};

} // namespace

// --- The program check ---

void AppManager::asyncCheckClientUpdate(int prompt, AppEventCallback callback)
{
    if (checkingClient)
        return;
    if (ThreadPool* workers = pool())
        workers->post([this, prompt, callback = std::move(callback)] { doCheckClientUpdate(prompt, callback); });
}

void AppManager::doCheckClientUpdate(int prompt, const AppEventCallback& callback)
{
    if (checkingClient.exchange(true))
        return;
    FlagHold hold(checkingClient);
    UString latestVer, downloadUrl, newBundle, newExe;
    if (checkClientUpdate(latestVer, downloadUrl) && !upgradeClient(false, downloadUrl, newBundle, newExe)) {
        latestVer = downloadUrl = newBundle = newExe = UString();
        // The next check reads the manifest again.
        dropLatestRelease();
    }
    UBag record;
    record["prompt"] = UValue(prompt);
    record["eventID"] = UValue(1);
    record["latestVer"] = UValue(latestVer);
    record["downloadUrl"] = UValue(downloadUrl);
    record["newBundle"] = UValue(newBundle);
    record["newExe"] = UValue(newExe);
    relayEvent(record, callback);
}

// --- The check of every app ---

void AppManager::asyncCheckApps(int prompt, AppEventCallback callback)
{
    if (checkingApps)
        return;
    ULOG_DEBUG("start check apps");
    if (ThreadPool* workers = pool())
        workers->post([this, prompt, callback = std::move(callback)] { doCheckApps(prompt, callback); });
}

void AppManager::checkEveryApp()
{
    std::vector<UString> ids;
    {
        std::lock_guard lock(appListMutex);
        for (int32_t index = 0; App* app = getAppAt(index); ++index)
            ids.push_back(app->getId());
    }
    // One after another, without the lock: each check asks the network.
    for (const UString& id : ids)
        checkAppUpdate(id);
}

void AppManager::doCheckApps(int prompt, const AppEventCallback& callback)
{
    if (exiting || checkingApps.exchange(true))
        return;
    {
        FlagHold hold(checkingApps);
        checkEveryApp();
        UBag record;
        record["prompt"] = UValue(prompt);
        record["eventID"] = UValue(3);
        record["updatedApps"] = UValue(getUpdatableAppCount());
        relayEvent(record, callback);
    }
    ULOG_DEBUG("end check apps");
}

// --- Both checks ---

void AppManager::asyncCheckAll(AppEventCallback callback)
{
    if (checkingApps && checkingClient)
        return;
    if (ThreadPool* workers = pool())
        workers->post([this, callback = std::move(callback)] { doCheckAll(2, callback); });
}

void AppManager::doCheckAll(int prompt, const AppEventCallback& callback)
{
    if (checkingApps && checkingClient)
        return;
    // A part that another task runs is left to it, with its flag.
    if (!checkingApps.exchange(true)) {
        FlagHold hold(checkingApps);
        checkEveryApp();
    }
    UString version, address, bundle, program;
    if (!checkingClient.exchange(true)) {
        FlagHold hold(checkingClient);
        if (checkClientUpdate(version, address) && !upgradeClient(false, address, bundle, program)) {
            version = address = bundle = program = UString();
            dropLatestRelease();
        }
    }
    UBag record;
    record["eventID"] = UValue(4);
    record["prompt"] = UValue(prompt);
    record["updatedApps"] = UValue(getUpdatableAppCount());
    record["oxVer"] = UValue(version);
    record["oxUrl"] = UValue(address);
    record["oxBundle"] = UValue(bundle);
    record["oxExe"] = UValue(program);
    relayEvent(record, callback);
}

// --- Upgrading the apps with an update pending ---

void AppManager::asyncUpdateApps(AppEventCallback callback)
{
    if (getUpdatableAppCount() == 0)
        return;
    if (ThreadPool* workers = pool())
        workers->post([this, callback = std::move(callback)] { doUpdateApps(callback); });
}

void AppManager::doUpdateApps(const AppEventCallback& callback)
{
    if (getUpdatableAppCount() == 0)
        return;
    UBag begin = stageRecord(6, 0);
    relayEvent(begin, callback);

    auto job = std::make_shared<UpgradeJob>();
    // The end, once: after the walk and the last upgrade it started have ended.
    const auto release = [this, job, callback] {
        if (job->open.fetch_sub(1) != 1)
            return;
        UBag end = stageRecord(6, 1);
        end["result"] = UValue(!job->failed.load());
        relayEvent(end, callback);
    };
    const int32_t count = getAppCount();
    for (int32_t index = 0; index < count; ++index) {
        App* app = getAppAt(index);
        if (!app)
            break;
        if (app->getInternal()) {
            ULOG_DEBUG("internal app update skipped id:%s", app->getId().c_str());
            continue;
        }
        if (!(app->getStatus() & kUpdatePending))
            continue;
        ++job->open;
        // Each upgrade reports exactly one end record ("stage" 1).
        auto ended = std::make_shared<std::atomic<bool>>(false);
        asyncUpgradeApp(app->getId(), [job, ended, release](UBag& record) {
            if (record.get(UString("stage")).toInt() != 1 || ended->exchange(true))
                return;
            if (!record.get(UString("result")).toBool())
                job->failed = true;
            release();
        });
    }
    release();
}

void AppManager::asyncUpdateInternalApps(AppEventCallback callback)
{
    if (getUpdatableInternalAppCount() == 0)
        return;
    if (ThreadPool* workers = pool())
        workers->post([this, callback = std::move(callback)] { doUpdateInternalApps(callback); });
}

void AppManager::doUpdateInternalApps(const AppEventCallback& callback)
{
    if (getUpdatableInternalAppCount() == 0)
        return;
    UBag begin = stageRecord(7, 0);
    relayEvent(begin, callback);
    const auto endWhenNonePending = [this, callback] {
        if (getUpdatableInternalAppCount() != 0)
            return;
        UBag end = stageRecord(7, 1);
        end["result"] = UValue(true);
        relayEvent(end, callback);
    };
    bool acted = false;
    const int32_t count = getAppCount();
    for (int32_t index = 0; index < count; ++index) {
        App* app = getAppAt(index);
        if (!app)
            break;
        if (!(app->getStatus() & kUpdatePending) || !app->getInternal())
            continue;
        acted = true;
        if (app->hasProcess()) {
            // A running app is not replaced under its process: it waits for the next
            // check, and only its pending mark goes.
            app->setStatus(app->getStatus() & ~kUpdatePending);
            endWhenNonePending();
            ULOG_DEBUG("internal app update skipped because of being running, id:%s", app->getId().c_str());
            continue;
        }
        asyncUpgradeApp(app->getId(), [endWhenNonePending](UBag&) { endWhenNonePending(); });
    }
    if (!acted) {
        UBag end = stageRecord(7, 1);
        end["result"] = UValue(true);
        relayEvent(end, callback);
    }
}

// --- One app ---

void AppManager::doCheckAppUpdate(const UString& appId, const std::function<void(bool)>& callback)
{
    const bool pending = checkAppUpdate(appId);
    if (callback)
        callback(pending);
}

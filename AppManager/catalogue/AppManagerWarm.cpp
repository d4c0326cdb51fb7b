// Warm apps: apps whose warmable entry is pre-started in the background, so that the
// user's start only brings the running program forward. The manager remembers when
// each was last started, keeps at most maxWarmApps of them running hidden, warms the
// recent ones again after the program starts or the user changes, and carries the
// choice to the next run in the setting "WarmApps".
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "ThreadPool.h"
#include "Util.h"

#include <algorithm>
#include <utility>

namespace {

using WarmUse = std::pair<UString, int64_t>;

} // namespace

void AppManager::recordWarmUse(const UString& appId)
{
    std::vector<WarmUse> uses;
    {
        std::lock_guard lock(lastUseMutex);
        lastUseTimes[appId] = warmClock ? warmClock() : Util::steadyTimeMillis();
        if (lastUseTimes.size() <= static_cast<size_t>(maxWarmApps))
            return;
        uses.assign(lastUseTimes.begin(), lastUseTimes.end());
    }
    std::stable_sort(uses.begin(), uses.end(), [](const WarmUse& a, const WarmUse& b) { return a.second < b.second; });
    int over = static_cast<int>(uses.size()) - maxWarmApps;

    // Oldest first: an app gone from the list is forgotten without counting; one that
    // only runs hidden is stopped; one the user has in front stays, however old.
    std::vector<UString> dropped;
    for (const WarmUse& use : uses) {
        App* app = findApp(use.first);
        if (!app) {
            dropped.push_back(use.first);
            continue;
        }
        if (app->getId() == appId)
            continue;
        if (app->isRunning() && !app->hasLiveProcess()) {
            app->terminate();
            dropped.push_back(use.first);
            if (--over == 0)
                break;
        }
    }
    std::lock_guard lock(lastUseMutex);
    for (const UString& id : dropped)
        lastUseTimes.erase(id);
}

std::vector<UString> AppManager::getWarmAppIds()
{
    std::vector<WarmUse> uses;
    {
        std::lock_guard lock(lastUseMutex);
        uses.assign(lastUseTimes.begin(), lastUseTimes.end());
    }
    std::stable_sort(uses.begin(), uses.end(), [](const WarmUse& a, const WarmUse& b) { return a.second > b.second; });
    std::vector<UString> ids;
    for (const WarmUse& use : uses)
        ids.push_back(use.first);
    return ids;
}

void AppManager::setMemoryStatus(MemoryStatus status)
{
    std::lock_guard lock(lastUseMutex);
    memoryStatus = std::move(status);
}

void AppManager::setWarmClock(std::function<int64_t()> clock)
{
    std::lock_guard lock(lastUseMutex);
    warmClock = std::move(clock);
}

void AppManager::warmApps()
{
    MemoryStatus status;
    {
        std::lock_guard lock(lastUseMutex);
        status = memoryStatus;
    }
    // Memory that cannot be read counts as none available.
    uint32_t available = 0;
    const uint32_t total = status ? status(&available) : Util::getMemoryStatus(&available);
    ULOG_DEBUG("PhyMemory: %lu", static_cast<unsigned long>(total));
    const uint32_t gigabytes = available / 1024;
    uint32_t fitting = gigabytes <= 6 ? gigabytes : gigabytes / 2;
    if (fitting == 0)
        fitting = 1;
    const int warmCount = std::min(maxWarmApps, static_cast<int>(fitting));

    // The recent apps first, then the configured ones, each once.
    std::vector<UString> candidates;
    const auto consider = [this, &candidates](const UString& id) {
        if (!id.isEmpty() && candidates.size() < static_cast<size_t>(maxWarmApps)
            && std::find(candidates.begin(), candidates.end(), id) == candidates.end())
            candidates.push_back(id);
    };
    for (const UString& id : getWarmAppIds())
        consider(id);
    for (const UString& id : AppContext::getInstance(true)->getSetting(UString("WarmApps")).toString().split(','))
        consider(id.trim());
    {
        std::lock_guard lock(lastUseMutex);
        pendingWarmIds.clear();
    }
    const auto warmStart = [this](const UString& id) {
        return startApp(id, UString(), UString(), 2, UString(), -1) >= 0;
    };

    int started = 0;
    if (candidates.empty()) {
        // No history: the first warmable apps of the user, chosen under the list lock
        // and started after it, so that list readers do not wait for the starts.
        std::vector<UString> chosen;
        forEachApp([&chosen](App* app) {
            const UString id = app->getId();
            if (isUserApp(id) && app->isWarmable())
                chosen.push_back(id);
            return true;
        });
        for (const UString& id : chosen) {
            if (started >= warmCount)
                break;
            if (warmStart(id))
                ++started;
        }
        return;
    }

    std::vector<UString> pending;
    for (const UString& id : candidates) {
        App* app = findApp(id);
        if (!app) {
            pending.push_back(id);
            continue;
        }
        if (started >= warmCount)
            break;
        if (app->isRunning() && !app->hasLiveProcess()) {
            ++started;    // already warm
            continue;
        }
        if (!isUserApp(id)) {
            pending.push_back(id);
            continue;
        }
        if (!app->isWarmable() || !app->isAutoWarm())
            continue;
        if (warmStart(id))
            ++started;
    }
    std::lock_guard lock(lastUseMutex);
    pendingWarmIds = std::move(pending);
}

void AppManager::asyncWarmApps()
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([this] { warmApps(); });
}

void AppManager::setWarmApps()
{
    const std::vector<UString> recent = getWarmAppIds();
    if (recent.empty())
        return;
    UString text;
    int written = 0;
    for (size_t i = 0; i < recent.size(); ++i) {
        text += recent[i] + ",";
        ++written;
        if (static_cast<int>(i) > maxWarmApps)
            break;
    }
    {
        std::lock_guard lock(lastUseMutex);
        for (const UString& id : pendingWarmIds) {
            if (written >= maxWarmApps)
                break;
            text += id + ",";
            ++written;
        }
    }
    AppContext::getInstance(true)->setSetting(UString("WarmApps"), UValue(text.substring(0, text.length() - 1)));
}

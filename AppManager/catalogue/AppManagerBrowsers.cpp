// The slots of the shared browser programs: the browser processes that embedded web
// pages of the same options share. Starts and exit callbacks of any app read and
// change them from their own threads.
#include "AppManager.h"

namespace {

bool isSlot(int index)
{
    return index >= 0 && index < 4;
}

} // namespace

AppProcessPtr AppManager::getSharedBrowser(int index)
{
    if (!isSlot(index))
        return nullptr;
    std::lock_guard lock(sharedBrowserMutex);
    return sharedBrowsers[index];
}

AppProcessPtr AppManager::takeSharedBrowserIf(int index, const std::function<bool(AppProcess&)>& test)
{
    if (!isSlot(index))
        return nullptr;
    std::lock_guard lock(sharedBrowserMutex);
    AppProcessPtr& slot = sharedBrowsers[index];
    if (!slot || !test(*slot))
        return nullptr;
    return std::move(slot);
}

bool AppManager::setSharedBrowserIfEmpty(int index, const AppProcessPtr& record)
{
    if (!isSlot(index) || !record)
        return false;
    std::lock_guard lock(sharedBrowserMutex);
    if (sharedBrowsers[index])
        return false;
    sharedBrowsers[index] = record;
    return true;
}

#include "TabUIManager.h"

#include "BaseUI.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

std::atomic<TabUIManager*> s_instance {nullptr};
// Held shared by the lookups of other threads while the manager answers them, and
// exclusively by its replacement: a manager that goes waits for them.
std::shared_mutex s_lookupLock;

} // namespace

TabUIManager* TabUIManager::getInstance()
{
    return s_instance.load(std::memory_order_acquire);
}

void TabUIManager::setInstance(TabUIManager* manager)
{
    std::unique_lock lock(s_lookupLock);
    s_instance.store(manager, std::memory_order_release);
}

std::shared_ptr<PageEntry> TabUIManager::findPageOf(const UString& key)
{
    if (key.isEmpty())
        return nullptr;
    std::shared_lock lock(s_lookupLock);
    TabUIManager* manager = getInstance();
    return manager ? manager->findPage(key) : nullptr;
}

std::shared_ptr<PageEntry> TabUIManager::findAppPageOf(const UString& appId, bool admin)
{
    if (appId.isEmpty())
        return nullptr;
    std::shared_lock lock(s_lookupLock);
    TabUIManager* manager = getInstance();
    return manager ? manager->findPageOfTab(admin ? appId + "_admin" : appId) : nullptr;
}

void TabUIManager::tellBrowserEnded(const UString& ipcName)
{
    if (ipcName.isEmpty())
        return;
    // Looked up on the UI thread, where the tab manager lives and goes.
    BaseUI::post(
        [ipcName] {
            if (TabUIManager* manager = getInstance())
                manager->onBrowserEnded(ipcName);
        },
        false);
}

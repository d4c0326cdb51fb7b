#include "TabUIManager.h"

#include "BaseUI.h"

#include <atomic>

namespace {

std::atomic<TabUIManager*> s_instance {nullptr};

} // namespace

TabUIManager* TabUIManager::getInstance()
{
    return s_instance.load(std::memory_order_acquire);
}

void TabUIManager::setInstance(TabUIManager* manager)
{
    s_instance.store(manager, std::memory_order_release);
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

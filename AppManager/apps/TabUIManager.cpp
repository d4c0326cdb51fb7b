#include "TabUIManager.h"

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

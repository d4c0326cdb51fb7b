/*
 * Keeps one process-wide stack of callbacks: registration pushes onto the current manager, and
 * draining, by direct call or in that manager's destructor, pops until the stack is empty.
 */
#include "base/AtExitManager.h"

namespace base {

namespace {

std::mutex g_currentLock;    // guards g_current
AtExitManager* g_current = nullptr;

} // namespace

AtExitManager::AtExitManager()
{
    std::lock_guard hold(g_currentLock);
    if (!g_current) {
        g_current = this;
        active_ = true;
    }
}

AtExitManager::~AtExitManager()
{
    if (!active_)
        return;
    ProcessCallbacksNow();
    std::lock_guard hold(g_currentLock);
    g_current = nullptr;
}

bool AtExitManager::RegisterCallback(Callback callback)
{
    std::lock_guard hold(g_currentLock);
    if (!g_current || !callback)
        return false;
    // Taken while g_currentLock is still held, so the destructor cannot clear g_current between
    // the check above and the push.
    std::lock_guard list(g_current->lock_);
    g_current->callbacks_.push_back(std::move(callback));
    return true;
}

void AtExitManager::ProcessCallbacksNow()
{
    AtExitManager* manager = nullptr;
    {
        std::lock_guard hold(g_currentLock);
        manager = g_current;
    }
    if (!manager)
        return;
    for (;;) {
        Callback next;
        {
            std::lock_guard list(manager->lock_);
            if (manager->callbacks_.empty())
                return;
            // Taken from the back, one per round: with A then B registered, B runs first, and a C
            // that B registers runs before A.
            next = std::move(manager->callbacks_.back());
            manager->callbacks_.pop_back();
        }
        // Run without the list's lock, so that a callback may register another.
        next();
    }
}

} // namespace base

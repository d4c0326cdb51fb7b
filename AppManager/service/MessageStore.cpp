/*
 * Opens message stores through one installed factory, passing it the hashed key of an account
 * instead of its name.
 */
#include "MessageStore.h"

#include "UtilText.h"

#include <mutex>

namespace {

std::mutex g_factoryLock;  // guards g_factory
MessageStore::Factory g_factory;

} // namespace

void MessageStore::setFactory(Factory factory)
{
    std::lock_guard<std::mutex> hold(g_factoryLock);
    g_factory = std::move(factory);
}

UString MessageStore::keyOf(const UString& account)
{
    return account.empty() ? UString() : Util::nameHashText(account);
}

uptr<MessageStore> MessageStore::openForAccount(const UString& account)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> hold(g_factoryLock);
        factory = g_factory;
    }
    // Called on a copy, outside the lock, so a slow factory holds up no setFactory call.
    return factory ? factory(keyOf(account)) : nullptr;
}

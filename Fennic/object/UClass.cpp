#include "UClass.h"

#include "UObject.h"

#include <map>
#include <mutex>

namespace {

using Registry = std::map<UString, UClass*>;

// Created by the first registration and never freed: records of other sources may be
// registered and looked up during static initialisation and destruction in any order.
Registry* s_registry = nullptr;
std::once_flag s_registryOnce;

// Registrations normally all happen during static initialisation on one thread; a
// plug-in loaded later registers under this lock. Lookups take none.
// Never destroyed: records are also destroyed during static destruction.
std::mutex& registrationLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace

UClass::UClass(const char* name, Factory factory, const char* baseName)
    : m_name(name)
    , m_baseName(baseName)
    , m_factory(factory)
{
    std::call_once(s_registryOnce, [] { s_registry = new Registry; });
    std::lock_guard lock(registrationLock());
    // The first record of a name stays reachable; a later one exists but is never found.
    s_registry->emplace(m_name, this);
}

UClass::~UClass()
{
    // A record that goes away (process exit, an unloaded plug-in) must not stay reachable.
    if (!s_registry)
        return;
    std::lock_guard lock(registrationLock());
    auto found = s_registry->find(m_name);
    if (found != s_registry->end() && found->second == this)
        s_registry->erase(found);
}

UClass* UClass::forName(const UString& name)
{
    if (!s_registry)
        return nullptr;
    auto found = s_registry->find(name);
    return found == s_registry->end() ? nullptr : found->second;
}

uptr<UObject> UClass::createObject(const UString& name)
{
    UClass* record = forName(name);
    if (!record || !record->m_factory)
        return nullptr;
    return uptr<UObject>(record->m_factory());
}

std::vector<UString> UClass::getClassNames()
{
    std::vector<UString> names;
    if (!s_registry)
        return names;
    std::lock_guard lock(registrationLock());
    for (const auto& entry : *s_registry)
        names.push_back(entry.first);
    return names;
}

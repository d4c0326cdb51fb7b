/*
 * Stores named values in a table made on demand, and uses class records to clone objects and test
 * their kind. Writes compare before they store, and call the change hook only for a real change.
 * UObjectMT does the same work under its mutex but calls the hook after unlocking. Cloning and
 * copying both go through the virtual copyTable, so a guarded source is locked while its table is
 * copied.
 */
#include "UObject.h"

#include "UtilText.h"

#include <algorithm>

namespace {

// A class whose base names one of its subclasses would make the kind test walk forever.
constexpr int maxClassDepth = 1000;

} // namespace

// The base argument is left empty, which gives the record a base name of length zero; isKindOf
// ends its walk there.
U_IMPLEMENT_CLASS_WITH(UObject, , []() -> UObject* { return new UObject; })
U_IMPLEMENT_CLASS(UModule, UObject)

size_t UPropertyNameHash::operator()(const UString& name) const
{
    return Util::nameHash(name);
}

UObject::~UObject() = default;

uptr<UPropertyTable> UObject::newTable(size_t count)
{
    auto table = std::make_unique<UPropertyTable>();
    table->max_load_factor(1.0f);
    // With a load factor of 1 there is a bucket for each expected entry: a count of 20 gives at
    // least 20 buckets, so copying 20 entries never rehashes. Smaller counts get at least 8.
    table->rehash(std::max<size_t>(8, count));
    return table;
}

bool UObject::setAttribute(const UString& name, const UValue& value)
{
    if (!m_properties)
        m_properties = newTable();
    UValue& stored = (*m_properties)[name];
    if (stored != value) {
        stored = value;
        onAttributeChanged(name);
    }
    return true;
}

UValue UObject::getAttribute(const UString& name, const UValue& defaultValue)
{
    if (!m_properties)
        return defaultValue;
    const UValue& stored = (*m_properties)[name];
    return stored.kind() != UValue::Null ? stored : defaultValue;
}

UValue UObject::findAttribute(const UString& name, const UValue& defaultValue) const
{
    if (!m_properties)
        return defaultValue;
    const auto found = m_properties->find(name);
    return found != m_properties->end() && found->second.kind() != UValue::Null ? found->second : defaultValue;
}

bool UObject::clearAttributes()
{
    if (m_properties)
        m_properties->clear();
    return true;
}

bool UObject::removeAttribute(const UString& name)
{
    if (m_properties && m_properties->erase(name) > 0)
        onAttributeChanged(name);
    return true;
}

std::vector<UString> UObject::getAttributeNames()
{
    std::vector<UString> names;
    if (m_properties) {
        names.reserve(m_properties->size());
        for (const auto& entry : *m_properties)
            names.push_back(entry.first);
    }
    return names;
}

uptr<UPropertyTable> UObject::copyTable()
{
    if (!m_properties)
        return nullptr;
    auto copy = newTable(m_properties->size());
    copy->insert(m_properties->begin(), m_properties->end());
    return copy;
}

uptr<UObject> UObject::clone()
{
    const UClass* record = getClass();
    if (!record || !record->getFactory())
        return nullptr;
    uptr<UObject> object(record->getFactory()());
    if (!object)
        return nullptr;
    auto table = copyTable();
    // The table is put in place directly, so the new object's change hook is not called. A source
    // without a table still gives the clone an empty one.
    object->m_properties = table ? std::move(table) : newTable();
    return object;
}

void UObject::copyProperties(UObject* other)
{
    if (!other)
        return;
    // Working from a copy means the other object's lock is not held while this one is written, and
    // copying an object onto itself does not disturb the iteration. Names that only this object
    // has are kept.
    const auto table = other->copyTable();
    if (!table)
        return;
    for (const auto& [name, value] : *table)
        setAttribute(name, value);
}

void UObject::onAttributeChanged(const UString&)
{
}

void UObject::onPropertyEvent(const UString&)
{
}

// Follows base names through the registry, comparing record addresses. For a UModule asked about
// UObject's record, the first step compares UModule's own record and the second finds UObject. A
// base name that is not registered ends the walk with false.
bool UObject::isKindOf(const UClass* record) const
{
    const UClass* current = getClass();
    for (int depth = 0; current && depth < maxClassDepth; ++depth) {
        if (current == record)
            return true;
        if (current->getBaseName().byteLength() == 0)
            return false;
        current = UClass::forName(current->getBaseName());
    }
    return false;
}

bool UObjectMT::setAttribute(const UString& name, const UValue& value)
{
    // The base method is not reused here because it would call the hook with the mutex held.
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_properties)
            m_properties = newTable();
        UValue& stored = (*m_properties)[name];
        if (stored != value) {
            stored = value;
            changed = true;
        }
    }
    if (changed)
        onAttributeChanged(name);
    return true;
}

UValue UObjectMT::getAttribute(const UString& name, const UValue& defaultValue)
{
    std::lock_guard lock(m_lock);
    return UObject::getAttribute(name, defaultValue);
}

UValue UObjectMT::findAttribute(const UString& name, const UValue& defaultValue)
{
    std::lock_guard lock(m_lock);
    return UObject::findAttribute(name, defaultValue);
}

bool UObjectMT::clearAttributes()
{
    bool removed = false;
    {
        std::lock_guard lock(m_lock);
        if (m_properties && !m_properties->empty()) {
            m_properties->clear();
            removed = true;
        }
    }
    if (removed)
        onAttributeChanged(UString("*"));
    return true;
}

bool UObjectMT::removeAttribute(const UString& name)
{
    bool existed;
    {
        std::lock_guard lock(m_lock);
        existed = m_properties && m_properties->erase(name) > 0;
    }
    if (existed)
        onAttributeChanged(name);
    return true;
}

std::vector<UString> UObjectMT::getAttributeNames()
{
    std::lock_guard lock(m_lock);
    return UObject::getAttributeNames();
}

uptr<UPropertyTable> UObjectMT::copyTable()
{
    std::lock_guard lock(m_lock);
    return UObject::copyTable();
}

int UModule::initModule()
{
    return 0;
}

int UModule::releaseModule()
{
    return 0;
}

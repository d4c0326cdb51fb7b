/*
 * Turns the theme document into hash tables once, so that later reads need no walk through the
 * JSON. The constructor fills the entries, and from then on only the cache of state lookups
 * changes, under its lock. Pointers to entries and values can therefore be handed out and kept as
 * long as the table lives.
 */
#include "UThemeTable.h"

#include "UJsonDocument.h"

namespace {

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// An object item of the document, or null for any other value.
UJsonObject* objectOf(const UValue& value)
{
    // Objects arrive as untyped pointers to document items, so the item's own type is checked
    // before the cast.
    if (value.kind() != UValue::Pointer)
        return nullptr;
    auto* item = static_cast<UJsonItem*>(value.toPointer());
    return item && item->getType() == 1 ? static_cast<UJsonObject*>(item) : nullptr;
}

} // namespace

size_t UThemeNameHash::operator()(const UString& name) const noexcept
{
    // The hash folds case just as the comparison does; names that compare equal must hash alike.
    // "A" and "a" both give 5381 * 33 + 97 = 177670.
    size_t hash = 5381;
    for (const char* p = name.c_str(); *p; ++p)
        hash = hash * 33 + fold(static_cast<unsigned char>(*p));
    return hash;
}

bool UThemeNameEqual::operator()(const UString& a, const UString& b) const noexcept
{
    // Folding changes no length, so names of different byte length cannot be equal.
    if (a.byteLength() != b.byteLength())
        return false;
    for (const char *p = a.c_str(), *q = b.c_str(); *p; ++p, ++q) {
        if (fold(static_cast<unsigned char>(*p)) != fold(static_cast<unsigned char>(*q)))
            return false;
    }
    return true;
}

const UValue* UThemeEntry::find(const UString& name) const
{
    const auto it = m_values.find(name);
    return it != m_values.end() && it->second.kind() != UValue::Null ? &it->second : nullptr;
}

UThemeTable::UThemeTable(UJsonObject& root)
{
    // Where two names differ only in case the first one wins, as a lookup in
    // the document would find it.
    for (const UString& key : root.getMemberNames()) {
        UJsonObject* object = objectOf(root.get(key));
        if (!object || m_entries.count(key))
            continue;
        UThemeEntry& entry = m_entries[key];
        for (const UString& name : object->getMemberNames())
            entry.m_values.emplace(name, object->get(name));
    }
}

const UThemeEntry* UThemeTable::findEntry(const UString& key) const
{
    const auto it = m_entries.find(key);
    return it != m_entries.end() ? &it->second : nullptr;
}

UThemeTable::StateEntries UThemeTable::findStateEntries(const UString& key) const
{
    static const char* const suffixes[5] = {"", "_hover", "_press", "_active", "_disable"};
    // Held over both the search and the insertion, as an insertion may rehash the map under
    // another reader. The result is returned by value, so nobody refers into the map after the
    // lock is released.
    std::lock_guard lock(m_statesLock);
    const auto known = m_states.find(key);
    if (known != m_states.end())
        return known->second;
    StateEntries entries {};
    // Missing states are stored as null too, so a key without entries is not searched again.
    for (size_t state = 0; state < entries.size(); ++state)
        entries[state] = findEntry(key + suffixes[state]);
    m_states.emplace(key, entries);
    return entries;
}

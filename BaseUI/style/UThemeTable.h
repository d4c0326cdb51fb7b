#pragma once

#include "UString.h"
#include "UValue.h"

#include <array>
#include <mutex>
#include <unordered_map>

class UJsonObject;

// Names of the theme table compare as its JSON reader compares member names:
// without regard to ASCII letter case.
struct UThemeNameHash {
    size_t operator()(const UString& name) const noexcept;
};
struct UThemeNameEqual {
    bool operator()(const UString& a, const UString& b) const noexcept;
};

// One style entry of the theme table ("UButton$minor_hover"): property names
// and their values as the JSON reader gives them (texts, numbers, booleans, and
// objects such as fonts as pointers to the document's items).
class UThemeEntry {
public:
    // The property's value; null when the entry has none or holds JSON null.
    const UValue* find(const UString& name) const;
    int size() const { return static_cast<int>(m_values.size()); }

private:
    friend class UThemeTable;
    std::unordered_map<UString, UValue, UThemeNameHash, UThemeNameEqual> m_values;
};

// The theme table read once into entries by key, so that a property read while
// painting costs one hash lookup. Built from the theme document's root, which
// must outlive it (object values point into the document). Its entries do not
// change after construction, so any thread may read it.
class UThemeTable {
public:
    explicit UThemeTable(UJsonObject& root);

    // The entry under the key; null when the table has none or the member is
    // not a JSON object.
    const UThemeEntry* findEntry(const UString& key) const;
    int size() const { return static_cast<int>(m_entries.size()); }

    // The entries of the five style states of a key ("UButton$minor"): the
    // key itself, then with "_hover", "_press", "_active" and "_disable";
    // null where there is none. Looked up once per key, however many objects
    // share the key.
    using StateEntries = std::array<const UThemeEntry*, 5>;
    StateEntries findStateEntries(const UString& key) const;

private:
    std::unordered_map<UString, UThemeEntry, UThemeNameHash, UThemeNameEqual> m_entries;
    // The state entries looked up so far, by key.
    mutable std::mutex m_statesLock;
    mutable std::unordered_map<UString, StateEntries, UThemeNameHash, UThemeNameEqual> m_states;
};

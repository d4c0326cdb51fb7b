#pragma once

#include "UClass.h"
#include "UString.h"
#include "UValue.h"
#include "uptr.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class UBaseObject {
public:
    virtual ~UBaseObject() = default;
};

// Names of properties are hashed with h = h * 33 + each byte read as signed, in 32 bits.
// Not declared noexcept on purpose: the standard library then keeps each entry's hash
// in its node, so a lookup does not hash every name it passes in a bucket again (shapes
// read their properties many times per paint).
struct UPropertyNameHash {
    size_t operator()(const UString& name) const;
};

using UPropertyTable = std::unordered_map<UString, UValue, UPropertyNameHash>;

// An object with a string-keyed property table of UValues and a class record by which it
// can be created by name and asked for its kind. The table exists only once the first
// property is set. Not thread-safe: see UObjectMT.
class UObject : public UBaseObject {
public:
    UObject() = default;
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;
    ~UObject() override;

    // Announces the name through onAttributeChanged when the stored value changed.
    virtual bool setAttribute(const UString& name, const UValue& value);
    // A copy of the stored value unless it is null, else the default. The lookup leaves a
    // null entry for an absent name once the table exists.
    virtual UValue getAttribute(const UString& name, const UValue& defaultValue = UValue::null());
    virtual bool clearAttributes();
    virtual bool removeAttribute(const UString& name);
    virtual std::vector<UString> getAttributeNames();
    // A new object of this object's class holding a copy of the table; null when the class
    // cannot be created.
    virtual uptr<UObject> clone();
    virtual void copyProperties(UObject* other);
    virtual void onAttributeChanged(const UString& name);
    virtual void onPropertyEvent(const UString& name);
    virtual UClass* getClass() const;

    bool isKindOf(const UClass* record) const;

    static UClass* staticClass();

protected:
    // A copy of the whole table (null entries included), or null without a table.
    virtual uptr<UPropertyTable> copyTable();
    static uptr<UPropertyTable> newTable(size_t count = 0);
    // As getAttribute, but an absent name leaves no null entry behind.
    UValue findAttribute(const UString& name, const UValue& defaultValue = UValue::null()) const;

    uptr<UPropertyTable> m_properties;
};

// A UObject whose table is guarded by a recursive mutex. Change hooks run after the
// mutex is released, so a hook may read properties or take other locks.
class UObjectMT : public UObject {
public:
    bool setAttribute(const UString& name, const UValue& value) override;
    UValue getAttribute(const UString& name, const UValue& defaultValue = UValue::null()) override;
    bool clearAttributes() override;
    bool removeAttribute(const UString& name) override;
    std::vector<UString> getAttributeNames() override;

protected:
    uptr<UPropertyTable> copyTable() override;
    // As getAttribute, but an absent name leaves no null entry behind: for readers of a
    // fixed set of properties that most objects never set, which would otherwise each
    // grow the table by every name they ask for.
    UValue findAttribute(const UString& name, const UValue& defaultValue = UValue::null());

    std::recursive_mutex m_lock;    // guards m_properties
};

// A loadable part of the program: registers its views and handlers in initModule and
// releases them in releaseModule.
class UModule : public UObject {
public:
    UClass* getClass() const override;
    virtual int initModule();
    virtual int releaseModule();

    static UClass* staticClass();
};

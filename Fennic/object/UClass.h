#pragma once

#include "UString.h"
#include "uptr.h"

#include <vector>

class UObject;

// The run-time record of a class: its name, its base class's name and a factory. Records
// are static objects; constructing one registers it by name for the whole process (the
// first record of a name wins). Kind tests compare record addresses.
class UClass {
public:
    using Factory = UObject* (*)();

    UClass(const char* name, Factory factory, const char* baseName);
    UClass(const UClass&) = delete;
    UClass& operator=(const UClass&) = delete;
    virtual ~UClass();

    const UString& getName() const { return m_name; }
    const UString& getBaseName() const { return m_baseName; }
    Factory getFactory() const { return m_factory; }

    // The record registered under the name, or null.
    static UClass* forName(const UString& name);
    // A new object of the named class, or null when the name is unknown or the class
    // cannot be created.
    static uptr<UObject> createObject(const UString& name);
    // The names of every registered class, in byte order.
    static std::vector<UString> getClassNames();

private:
    UString m_name;
    UString m_baseName;
    Factory m_factory;
};

// Class records for UObject subclasses:
//   in the class:  U_DECLARE_CLASS(Widget)   (leaves the access at public)
//   in its source: U_IMPLEMENT_CLASS(Widget, UObject)   or   U_IMPLEMENT_ABSTRACT_CLASS(...)
// A created class needs a public default constructor.
#define U_DECLARE_CLASS(Class)             \
public:                                    \
    UClass* getClass() const override;     \
    static UClass* staticClass();

#define U_IMPLEMENT_CLASS_WITH(Class, Base, factory)    \
    namespace {                                         \
    UClass Class##_record(#Class, factory, #Base);      \
    }                                                   \
    UClass* Class::getClass() const { return &Class##_record; } \
    UClass* Class::staticClass() { return &Class##_record; }

#define U_IMPLEMENT_CLASS(Class, Base) \
    U_IMPLEMENT_CLASS_WITH(Class, Base, []() -> UObject* { return new Class; })

#define U_IMPLEMENT_ABSTRACT_CLASS(Class, Base) U_IMPLEMENT_CLASS_WITH(Class, Base, nullptr)

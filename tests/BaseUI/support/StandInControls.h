#pragma once

// The least controls that a controller view wires and fills:
// they carry an ID and a value as the real controls do, and register under
// the controls' class names, but only while the real controls are not built.
// Tests make controls by class name (createControl), so that they run against
// the real ones once those exist.
#include "UClass.h"
#include "UGroup.h"
#include "UView.h"

#include <memory>
#include <string>
#include <vector>

namespace ui_test {

// A radio group: its value is the ID of the picked item.
struct StandInRadio : UGroup {
    static inline UClass* record = nullptr;
    UClass* getClass() const override { return record; }
    UString getValue() override { return m_selected; }
    void setValue(const UString& value) override { m_selected = value; }
    UString m_selected;
};

// A check box: "1" when checked; "1" or "true" check it, anything else not.
struct StandInCheckBox : UGroup {
    static inline UClass* record = nullptr;
    UClass* getClass() const override { return record; }
    UString getValue() override { return UString(m_checked ? "1" : "0"); }
    void setValue(const UString& value) override { m_checked = value == "1" || value == "true"; }
    bool m_checked = false;
};

// A button: takes the mouse itself, as a button does.
struct StandInButton : UGroup {
    static inline UClass* record = nullptr;
    UClass* getClass() const override { return record; }
    StandInButton() { setPointerEvents(PointerSelf); }
};

// Registers every stand-in whose real class is not there.
inline void installStandInControls()
{
    static std::vector<uptr<UClass>>* records = [] {
        auto* made = new std::vector<uptr<UClass>>;
        const auto add = [made](UClass*& record, const char* name, UClass::Factory factory, const char* base) {
            if (UClass::forName(name))
                return;
            made->push_back(std::make_unique<UClass>(name, factory, base));
            record = made->back().get();
        };
        add(StandInRadio::record, "URadio", [] { return static_cast<UObject*>(new StandInRadio); }, "UGroup");
        add(StandInCheckBox::record, "UCheckBox", [] { return static_cast<UObject*>(new StandInCheckBox); },
            "UGroup");
        add(StandInButton::record, "UButton", [] { return static_cast<UObject*>(new StandInButton); }, "UGroup");
        return made;
    }();
    (void)records;
}

// A new control of the class, with the ID; null when the class is unknown.
inline UShape* createControl(const char* className, const UString& id = UString())
{
    installStandInControls();
    uptr<UObject> object = UClass::createObject(className);
    auto* shape = dynamic_cast<UShape*>(object.get());
    if (!shape)
        return nullptr;
    (void)object.release();
    if (!id.isEmpty())
        shape->setID(id);
    return shape;
}

} // namespace ui_test

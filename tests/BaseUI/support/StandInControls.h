#pragma once

// The least controls that a controller view wires and fills:
// they carry an ID and a value as the real controls do, and register under
// the controls' class names, but only while the real controls are not built.
// Tests make controls by class name (createControl), so that they run against
// the real ones once those exist.
#include "UClass.h"
#include "UGroup.h"
#include "UPopupMenu.h"
#include "UText.h"
#include "UView.h"

#include <memory>
#include <string>
#include <vector>

namespace ui_test {

// An edit: its value is its text; the user's edit ends with "endEdit". It
// takes the keyboard focus without opening a native field.
struct StandInEdit : UText {
    static inline UClass* record = nullptr;
    UClass* getClass() const override { return record; }
    bool canFocus() override { return true; }
};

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

// A popup menu whose rows answer their item IDs; clickRow raises "itemclick"
// on the menu with the row.
struct StandInMenu : UGroup, UPopupMenu {
    static inline UClass* record = nullptr;
    UClass* getClass() const override { return record; }

    struct Row : UShape {
        UString id;
        UString getValue() override { return id; }
    };

    StandInMenu()
    {
        setWidth(150);
        setHeight(200);
        setPointerEvents(PointerChildren);
    }
    void setup(int32_t menuType, const UString& menuName, int32_t menuValue) override
    {
        type = menuType;
        name = menuName;
        value = menuValue;
    }
    void addItem(const UString& id, const UString& label) override
    {
        auto* row = new Row;
        row->id = id;
        row->setBounds(URect(0, rowHeight * getChildCount(), 150, rowHeight * (getChildCount() + 1)));
        labels.push_back(label.str());
        addChild(row);
    }
    int32_t getContentHeight() override { return rowHeight * getChildCount(); }
    void popup(int32_t x, int32_t y, UGroup* host) override
    {
        setLeft(x)->setTop(y)->setHeight(getContentHeight());
        host->addChild(this);
    }
    UShape* addEventHandler(const UString& event, EventHandler handler) override
    {
        if (event == "itemclick" && !itemClick)
            itemClick = handler;
        return UGroup::addEventHandler(event, std::move(handler));
    }
    int clickRow(int index) { return itemClick ? itemClick(getChild(index), nullptr) : 0; }

    static constexpr int32_t rowHeight = 24;
    int32_t type = 0;
    UString name;
    int32_t value = 0;
    std::vector<std::string> labels;
    EventHandler itemClick;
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
        add(StandInEdit::record, "UEdit", [] { return static_cast<UObject*>(new StandInEdit); }, "UText");
        add(StandInRadio::record, "URadio", [] { return static_cast<UObject*>(new StandInRadio); }, "UGroup");
        add(StandInCheckBox::record, "UCheckBox", [] { return static_cast<UObject*>(new StandInCheckBox); },
            "UGroup");
        add(StandInButton::record, "UButton", [] { return static_cast<UObject*>(new StandInButton); }, "UGroup");
        add(StandInMenu::record, "UMenu", [] { return static_cast<UObject*>(static_cast<UGroup*>(new StandInMenu)); },
            "UGroup");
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

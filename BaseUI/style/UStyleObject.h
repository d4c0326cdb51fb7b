#pragma once

#include "UObject.h"

#include <cstdint>

class UThemeEntry;

// The base of every styled object of the toolkit (windows, shapes, layouts).
// While styling is on, getAttribute answers the theme table's value first: the
// entry chosen by the style class, the "$" style name and the state suffix
// ("UButton$minor_hover"); only where the theme has no value does the object's
// own property table answer.
//
// States: -1 styling off; 0 normal, 1 hover, 2 press, 3 active, 4 disable. A
// state without an entry of its own falls back: press to hover to normal,
// active to press, hover, normal; disable only to normal.
//
// UI thread only; the resolved entries are cached per object and style name.
class UStyleObject : public UObject {
    U_DECLARE_CLASS(UStyleObject)
public:
    enum State : int16_t {
        StyleOff = -1,
        StateNormal = 0,
        StateHover = 1,
        StatePress = 2,
        StateActive = 3,
        StateDisable = 4,
    };

    // A non-empty style name switches styling on (state normal).
    explicit UStyleObject(const UString& styleName = UString(), const UString& styleClass = UString());
    ~UStyleObject() override;

    UValue getAttribute(const UString& name, const UValue& defaultValue = UValue::null()) override;
    // The object's own value of the name, whatever the theme says; the
    // default when its table holds none (and nothing is entered for it).
    UValue getOwnAttribute(const UString& name, const UValue& defaultValue = UValue::null()) const;

    // True: state normal; false: styling off.
    virtual void setStyleEnabled(bool enabled);
    // Stores the state as it is (no range check).
    virtual void setStyleState(int state);
    // The entry for the state, or for the current state with -1, falling back
    // through the lower states; null when styling is off or nothing matches.
    virtual const UThemeEntry* findStyle(int state = -1);
    // The "Active" property as bool.
    virtual bool isActive();
    // When it differs: stores "Active", then the normal state.
    virtual void setActive(bool active);
    // Stores the name and resolves the entries again at the next lookup; a
    // non-empty name also sets the normal state.
    virtual void setStyleName(const UString& name);
    virtual UString getStyleName();
    // Takes effect at the next resolution (after a style-name change).
    virtual void setStyleClass(const UString& styleClass);
    // The style class, or the name of the object's class record when empty.
    virtual UString getStyleClass();

    int getStyleState() const { return m_styleState; }

protected:
    int16_t m_styleState = StyleOff;
    UString m_styleName;
    UString m_styleClass;

private:
    void buildStyleCache();

    // The resolved entries for states 0 to 4; not owned (the theme table owns
    // them, and lives as long as the UI service).
    const UThemeEntry* m_styleCache[5] = {};
    bool m_styleCacheBuilt = false;
};

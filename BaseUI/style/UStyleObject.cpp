/*
 * Answers property reads from the theme first and from the object's own table second. The style
 * class and name form a key, whose five state entries are fetched from the theme table at the
 * first lookup and kept until the style name changes. Each read then only picks an entry by the
 * current state and looks the name up in it.
 */
#include "UStyleObject.h"

#include "BaseUI.h"
#include "UThemeTable.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UStyleObject, UObject)

UStyleObject::UStyleObject(const UString& styleName, const UString& styleClass)
{
    if (!styleName.isEmpty()) {
        m_styleName = styleName;
        m_styleState = StateNormal;
    }
    if (!styleClass.isEmpty())
        m_styleClass = styleClass;
}

UStyleObject::~UStyleObject() = default;

void UStyleObject::buildStyleCache()
{
    m_styleCacheBuilt = true;
    BaseUI* service = BaseUI::getInstance();
    const UThemeTable* table = service ? service->getThemeTable() : nullptr;
    if (!table) {
        for (auto& entry : m_styleCache)
            entry = nullptr;
        return;
    }
    // Class "UButton" with style "minor" gives the key "UButton$minor"; without a style name the
    // key is the class alone.
    UString base = getStyleClass();
    const UString style = getStyleName();
    if (!style.isEmpty()) {
        base += "$";
        base += style;
    }
    const UThemeTable::StateEntries entries = table->findStateEntries(base);
    std::copy(entries.begin(), entries.end(), m_styleCache);
}

const UThemeEntry* UStyleObject::findStyle(int state)
{
    if (!m_styleCacheBuilt)
        buildStyleCache();
    int start;
    int lowest;
    // Only -1 walks down the states: in state 3 it tries 3, 2, 1, 0 and takes the first entry
    // present. A state given explicitly is tried alone, because start and lowest are then equal.
    if (state == -1) {
        start = m_styleState;
        lowest = 0;
        // A disabled object without an entry of its own goes straight to normal, so that it does
        // not pick up the active, press or hover look.
        if (start == StateDisable && !m_styleCache[StateDisable])
            start = 0;
    } else {
        start = lowest = state;
    }
    // Reached with styling off: start is -1 and lowest is 0.
    if (start < lowest)
        return nullptr;
    for (int s = start; s >= lowest; --s) {
        if (s >= 0 && s <= 4 && m_styleCache[s])
            return m_styleCache[s];
    }
    return nullptr;
}

UValue UStyleObject::getAttribute(const UString& name, const UValue& defaultValue)
{
    // An entry that lacks the name does not lead on to a lower state's entry; the own table
    // answers next.
    if (m_styleState >= 0) {
        if (const UThemeEntry* entry = findStyle(-1)) {
            if (const UValue* value = entry->find(name))
                return *value;
        }
    }
    // The own table answers only what it holds: a styled object reads dozens of
    // names the theme or nobody sets, on every shape a view builds, and none of
    // them is left behind as an empty entry.
    return getOwnAttribute(name, defaultValue);
}

UValue UStyleObject::getOwnAttribute(const UString& name, const UValue& defaultValue) const
{
    return findAttribute(name, defaultValue);
}

void UStyleObject::setStyleEnabled(bool enabled)
{
    m_styleState = enabled ? StateNormal : StyleOff;
}

void UStyleObject::setStyleState(int state)
{
    m_styleState = static_cast<int16_t>(state);
}

bool UStyleObject::isActive()
{
    return getAttribute("Active").toBool();
}

void UStyleObject::setActive(bool active)
{
    if (active == isActive())
        return;
    setAttribute("Active", UValue(active));
    // This also switches styling on if it was off, since the normal state is 0.
    setStyleState(StateNormal);
}

void UStyleObject::setStyleName(const UString& name)
{
    m_styleName = name;
    // The kept entries belong to the old key and are fetched again at the next lookup.
    m_styleCacheBuilt = false;
    if (!name.isEmpty())
        m_styleState = StateNormal;
}

UString UStyleObject::getStyleName()
{
    return m_styleName;
}

void UStyleObject::setStyleClass(const UString& styleClass)
{
    m_styleClass = styleClass;
}

UString UStyleObject::getStyleClass()
{
    if (!m_styleClass.isEmpty())
        return m_styleClass;
    const UClass* record = getClass();
    return record ? record->getName() : UString();
}

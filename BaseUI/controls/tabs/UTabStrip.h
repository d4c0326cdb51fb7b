#pragma once

#include "UString.h"

#include <functional>

// What a tab header needs of the main window's tab strip, which lives in a
// unit above the toolkit: the strip implements this interface, and its owner
// (the tab manager) installs a provider at start-up. Until one is installed
// the tabs find no strip and leave selection, double clicks and the context
// menu alone.
//
// UI thread only.
class UTabStrip {
public:
    // Tab event of a double click on the current tab.
    static constexpr int TabDoubleClicked = 2;

    virtual ~UTabStrip() = default;

    // The key of the current tab.
    virtual UString getCurrentTabKey() = 0;
    // Makes the tab current (the old one loses "Activated", the new one gets
    // it) and tells the owner.
    virtual void selectTab(const UString& key) = 0;
    // Pops up the tab context menu for the tab at the cursor.
    virtual void showContextMenu(const UString& key) = 0;
    // True when the owner gave the strip a tab-event callback.
    virtual bool hasTabEventCallback() = 0;
    // Calls the owner's tab-event callback (event code, tab key, second key or
    // none).
    virtual void raiseTabEvent(int event, const UString& key, const UString* secondKey) = 0;

    // The strip of the process's tab manager: whatever the installed provider
    // answers, null without one.
    static UTabStrip* current();
    // Installs the provider; an empty function removes it.
    static void setProvider(std::function<UTabStrip*()> provider);
};

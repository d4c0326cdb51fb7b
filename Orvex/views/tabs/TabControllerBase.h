#pragma once

#include "UString.h"

class UObject;

// The second base of the controllers that live in a tab (settings, help, the
// script console, login and the other tab controllers): it opens the
// controller's view as a native page of the main window, in the tab
// "Native#" + getTabKey, which a second call selects again.
//
// UI thread only.
class TabControllerBase {
public:
    virtual ~TabControllerBase() = default;

    // The controller's tab name: its class name unless it is one of several.
    virtual UString getTabKey() = 0;
    // Shows the main window's tab area and the view (a UView) in its tab.
    void showViewInTab(UObject* view);
};

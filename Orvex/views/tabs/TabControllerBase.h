#pragma once

#include "UString.h"

class UObject;

// The second base of the controllers that live in a tab (settings, help, the
// script console, login and the other tab controllers): it opens the
// controller's view as a native page of the main window, in the tab
// "Native#" + getTabKey, which a second call selects again.
//
// The view made for the controller (which owns the controller) belongs to the
// page from then on and goes when its tab closes. A view for a tab that is
// open already replaces the view shown there when replacesOpenView says so
// (the old view goes with its controller), and otherwise goes itself; so does
// a view with no main window to show it.
//
// UI thread only.
class TabControllerBase {
public:
    virtual ~TabControllerBase() = default;

    // The controller's tab name: its class name unless it is one of several.
    virtual UString getTabKey() = 0;
    // Whether a second view for the tab key takes the place of the open one.
    virtual bool replacesOpenView() { return false; }
    // Shows the main window's tab area and the view (a UView) in its tab.
    void showViewInTab(UObject* view);
};

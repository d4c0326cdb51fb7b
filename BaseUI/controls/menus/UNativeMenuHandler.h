#pragma once

#include "UString.h"

// What the owner of a native popup menu hears from it (the owner implements
// it as a further base and hands itself to the menu).
class UNativeMenuHandler {
public:
    virtual ~UNativeMenuHandler() = default;
    // An item was clicked: its ID and the context text the owner set before
    // showing the menu.
    virtual void onMenuCommand(const UString& id, const UString& context) = 0;
    // The menu's window closed because it lost the focus.
    virtual void onMenuClosed() {}
};

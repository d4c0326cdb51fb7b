#pragma once

#include "UString.h"

#include <cstdint>

class UGroup;

// What controller views need of an in-window popup menu (the controls' menu,
// registered as "UMenu", implements it). A click on a row raises "itemclick"
// on the menu with the row, whose getValue answers the row's item ID.
class UPopupMenu {
public:
    virtual ~UPopupMenu() = default;
    // The menu's kind, style name and value, as its constructor takes them.
    virtual void setup(int32_t type, const UString& name, int32_t value) = 0;
    // Appends a row.
    virtual void addItem(const UString& id, const UString& label) = 0;
    // The height all rows need.
    virtual int32_t getContentHeight() = 0;
    // Places the menu at (x, y), as tall as its rows, and adds it to the host
    // group, which owns it from then on.
    virtual void popup(int32_t x, int32_t y, UGroup* host) = 0;
};

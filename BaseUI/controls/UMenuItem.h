#pragma once

#include "UString.h"

class UShape;

// One entry of a menu or list: a controller's context-menu entry, a row of an
// in-window menu or list, an item of a native popup menu. The ID is what the
// owner learns when the entry is chosen (a controller's action name); the text
// is shown translated (controllers show the ID when the text is empty). An
// entry with an empty ID is a separator.
struct UMenuItem {
    UMenuItem() = default;
    UMenuItem(const UString& itemId, const UString& itemText)
        : id(itemId)
        , text(itemText)
    {
    }
    UMenuItem(const UString& itemId, const UString& itemText, const UString& itemExtra)
        : id(itemId)
        , text(itemText)
        , extra(itemExtra)
    {
    }

    bool isSeparator() const { return id.isEmpty(); }

    UString id;
    UString text;
    // Kept for the owner; menus do not read it.
    UString extra;
    // The row a menu built for the entry (owned by the menu's shape tree), or
    // null while none is built or after the tree holding it went away.
    UShape* row = nullptr;
};

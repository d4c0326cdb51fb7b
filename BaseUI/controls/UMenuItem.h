#pragma once

#include "UString.h"

// One entry of a context menu, as a controller describes it. The ID is the
// action that the controller's execAction receives when the entry is chosen;
// the text is shown translated (the ID when the text is empty). An entry with
// an empty ID is a separator.
struct UMenuItem {
    UString id;
    UString text;
    // Kept for the menus themselves; the toolkit core does not read it.
    UString extra;
};

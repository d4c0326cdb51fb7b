#pragma once

#include "UString.h"

// One category of the app store pages.
struct CategoryInfo {
    UString id;    // the category key: the id of its page and of its tab
    UString name;  // the tab's text
    // Two further texts of the store's category record; nothing fills or reads them.
    UString reserved1;
    UString reserved2;
};

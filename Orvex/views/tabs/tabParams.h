#pragma once

#include "UString.h"

// The request to open a page in a tab: the main window, the browser program's
// requests, the root controller and the tab bar fill it; the tab manager, the
// page windows and the float bar read it. A plain value, copied whole.
struct tabParams {
    // The id of the app whose page this is; empty for a plain web page.
    UString appId;
    // The key by which the tab bar finds an open tab of the same page.
    UString tabKey;
    // The page's address; a request without one opens nothing.
    UString url;
    UString title;
    UString icon;
    bool createTab = true;
    // False creates the page in the background.
    bool showPage = true;
    // 2 for a popup page of type "IE", otherwise the caller's value.
    int browserKind = -1;
    UString openerName;
    int openerSize = 0;
    UString sessionId;
    UString workDir;
    UString parentBrowser;
    UString startArgs;
    // Bit 0 as administrator, bit 1 in the background.
    int startFlags = 0;
    bool hasFloatBar = false;
    bool floatBarShown = false;
    // The page table's key; the tab bar makes one when it is empty.
    UString pageKey;
    bool selectTab = true;
    // 0 web page, 1 Java app, 3 executable; -1 from the app's launch command.
    int launchKind = -1;
    int isCors = -1;
    int withFlash = -1;
};

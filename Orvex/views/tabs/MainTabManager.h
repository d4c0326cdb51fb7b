#pragma once

#include "TabUIManager.h"
#include "URect.h"
#include "tabParams.h"

#include <memory>

class TabbarView;

// The main window's tab manager: it keeps the open pages under their keys, one
// tab of the caption's tab bar each, and shows the current page's window in the
// main window's page area. The main window reaches it through the process's
// installed tab manager (TabUIManager::getInstance) and works without one.
//
// UI thread only.
class MainTabManager : public TabUIManager {
public:
    // The installed tab manager when it is the main window's, else null.
    static MainTabManager* getInstance();

    // The caption's tab bar, whose tabs the pages get.
    virtual void setTabbar(TabbarView* tabbar) = 0;
    // Opens the page of the request: 0 none opened, else the manager's result.
    virtual int openPage(tabParams& params) = 0;
    // Closes the page of the key and its tab; selects another tab afterwards when
    // asked; the page may refuse when asked (a question of its own).
    virtual void closePage(const UString& key, bool selectAnother, bool pageMayRefuse) = 0;
    virtual void hideAllPages() = 0;
    // Shows or hides the page window of the key.
    virtual void showPage(const UString& key, bool show) = 0;
    // The page of the tab bar's current tab, or null.
    virtual std::shared_ptr<PageEntry> currentPage() = 0;
    // Moves every page window that exists and shows to the rectangle (client
    // coordinates of the main window), without repainting.
    virtual void placePages(const URect& rect) = 0;
};

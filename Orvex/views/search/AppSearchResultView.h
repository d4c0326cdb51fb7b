#pragma once

#include "UDynaPageView.h"

#include <vector>

class App;

// The found apps of the add-app dialog as pages of one column: each app an
// installable card (AppInfoView named "searchitem") followed by a separator
// line. A page holds as many rows (card and line) as its height allows, one
// at least.
//
// Every app in the list is the list's own; a card takes its app out of its
// slot when it is made and owns it from then on (a copy of one of the user's
// installed apps gives way to the catalogue's object, which the card only
// refers to). Apps still in their slots go with the list or when new results
// replace them.
//
// UI thread only.
class AppSearchResultView : public UDynaPageView {
public:
    // The natural height of a card.

    AppSearchResultView();
    ~AppSearchResultView() override;

    // The apps replace those still in their slots (which are freed); the
    // vector is left empty. The cards shown go at the next reloadPages.
    void setResults(std::vector<uptr<App>>& apps);
    // The slots, emptied as cards take their apps.
    const std::vector<uptr<App>>& getResults() const { return m_results; }

    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    int32_t getItemCount() override { return static_cast<int32_t>(m_results.size()); }
    // |height| / (separator height + the card's height).
    int32_t countItemsPerPage(const URect& content) override;
    void addPageItem(int32_t pageIndex, UGroup* page, int32_t position, UShape* item) override;

    // The theme's separator height ("ULine$separator"), read once.
    static int32_t separatorHeight();

private:
    std::vector<uptr<App>> m_results;
};

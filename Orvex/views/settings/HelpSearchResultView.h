#pragma once

#include "HelpInfo.h"
#include "UController.h"
#include "UControllerView.h"
#include "UDynaPageView.h"

#include <vector>

// The help's hits as pages of rows (HelpInfoItemView, 80 high), each followed
// by a separator line; a click on a row opens its article through the list's
// controller (HelpSearchResultController). A page of any height holds at
// least one row.
//
// UI thread only.
class HelpSearchResultView : public UDynaPageView {
public:
    HelpSearchResultView();
    ~HelpSearchResultView() override;

    // The list's controller (owned when `owns`); its view is this list.
    void setController(UController* controller, bool owns);
    UController* getController() const { return m_controller; }
    // The new hits replace the shown ones (which are freed).
    void setHits(std::vector<uptr<HelpInfo>>&& hits);
    const std::vector<uptr<HelpInfo>>& getHits() const { return m_hits; }

    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    int32_t getItemCount() override { return static_cast<int32_t>(m_hits.size()); }
    // The page's height / 80 less one, and one at least.
    int32_t countItemsPerPage(const URect& content) override;
    void addPageItem(int32_t pageIndex, UGroup* page, int32_t position, UShape* item) override;

private:
    std::vector<uptr<HelpInfo>> m_hits;
    UController* m_controller = nullptr;
    uptr<UController> m_ownedController;
};

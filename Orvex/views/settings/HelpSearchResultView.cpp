/*
 * Makes the rows of the help hits on demand, by their index in m_hits, and passes a clicked hit to
 * the controller. Rows are cleared before m_hits changes or goes, since their click handlers index
 * into it.
 */
#include "HelpSearchResultView.h"

#include "BaseUI.h"
#include "HelpInfoItemView.h"
#include "UFlowLayout.h"
#include "ULine.h"

#include <algorithm>
#include <cstdlib>

HelpSearchResultView::HelpSearchResultView() = default;

HelpSearchResultView::~HelpSearchResultView()
{
    // The rows go before the hits they show.
    clearItems();
}

void HelpSearchResultView::setController(UController* controller, bool owns)
{
    m_controller = controller;
    // m_controller is used in both cases; this only decides who frees it. A controller owned
    // before is freed here.
    m_ownedController.reset(owns ? controller : nullptr);
}

void HelpSearchResultView::setHits(std::vector<uptr<HelpInfo>>&& hits)
{
    clearItems();
    m_hits = std::move(hits);
}

uptr<UGroup> HelpSearchResultView::createPage(int32_t)
{
    auto page = std::make_unique<UControllerView>();
    page->getFlowLayout(UString("searchresult"));
    return page;
}

uptr<UShape> HelpSearchResultView::createItem(int32_t index)
{
    if (index < 0 || index >= getItemCount() || !m_hits[static_cast<size_t>(index)])
        return nullptr;
    const HelpInfo& hit = *m_hits[static_cast<size_t>(index)];
    auto item = std::make_unique<HelpInfoItemView>(hit);
    item->addEventHandler(UString("click"), [this, index](UShape*, void*) {
        // The hit is looked up at the click and stays the list's own: the pointer sent holds until
        // the next setHits.
        if (m_controller && index < getItemCount() && BaseUI::isObjectAlive(m_controller, BaseUI::KindController))
            m_controller->onNotify(UString("openHelpInfo"),
                                   UValue(static_cast<const void*>(m_hits[static_cast<size_t>(index)].get())));
        return 1;
    });
    return item;
}

// A height of 400 gives 400 / 80 - 1 = 4 rows, which leaves 80 for the separators; 100 gives 0,
// raised to 1.
int32_t HelpSearchResultView::countItemsPerPage(const URect& content)
{
    // A page lower than two rows still shows one.
    return std::max(1, std::abs(content.bottom - content.top) / 80 - 1);
}

void HelpSearchResultView::addPageItem(int32_t, UGroup* page, int32_t, UShape* item)
{
    addRowWithSeparator(page, item, UString("searchresult"));
}

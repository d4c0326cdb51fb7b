/*
 * Builds one row of the help's hit list from its own copy of the hit; both texts ignore the
 * pointer, so that a click reaches the row itself.
 */
#include "HelpInfoItemView.h"

#include "UFlowLayout.h"
#include "UText.h"

HelpInfoItemView::HelpInfoItemView(const HelpInfo& hit)
    : m_hit(hit)
{
}

HelpInfoItemView::~HelpInfoItemView() = default;

void HelpInfoItemView::onCreated()
{
    UView::onCreated();
    setPointerEvents(1);
    // Title (20) and description (60) fill it. HelpSearchResultView::countItemsPerPage divides by
    // the same 80.
    setHeight(80);
    UFlowLayout* flow = getFlowLayout();
    auto* title = new UText(m_hit.title);
    title->setPointerEvents(0);
    title->setHeight(20);
    title->setFontSize(12);
    flow->placeItem(title, 2, 0);
    auto* description = new UText(m_hit.description);
    description->setPointerEvents(0);
    description->setHeight(60);
    description->setPaddingBottom(3);
    description->setLeft(0)->setToRight(0);
    description->setLineAnchor(UString("start"));
    description->setTextColor(static_cast<int32_t>(0xFF808080));
    flow->placeItem(description, 1, 0);
}

/*
 * Builds a tab head wired to a page view, and reloads the current page by searching it for a
 * controller view. The panel keeps no pointer to the list, so a new page works with refreshData if
 * it is a controller view or directly holds one.
 */
#include "InboxView.h"

#include "MessagesController.h"
#include "MessagesView.h"
#include "UFlowLayout.h"
#include "UPageView.h"
#include "URadio.h"
#include "MessagesScrollView.h"

namespace {

// URadio type 1: the items as texts.
constexpr int32_t textItems = 1;

} // namespace

InboxView::InboxView()
    : UView(UString())
{
}

InboxView::~InboxView() = default;

void InboxView::onCreated()
{
    UView::onCreated();
    // The page view doubles as the sign that the panel is built; a second call must not add
    // another head and list.
    if (m_pageView)
        return;
    UFlowLayout* flow = getFlowLayout(UString("sidebar"));

    m_radio = new URadio(textItems);
    m_radio->setTextStyle(UString("sidebarhead"));
    m_radio->setSelectedTextStyle(UString("sidebarhead1"));
    m_radio->addItem(UString("messages"), UString("Messages"));
    m_radio->setValue(UString("messages"));
    flow->addItem(m_radio);

    m_pageView = new UPageView();
    m_pageView->setPageRadio(m_radio);
    m_pageView->setPageIndicatorHidden(true);
    m_pageView->setPageAnimation(0);
    flow->placeItem(m_pageView, 1, 0);

    auto* scroll = new MessagesScrollView();
    m_pageView->addPage(scroll);
    auto* list = new MessagesView();
    list->setController(new MessagesController(), true);
    scroll->setContentView(list);
}

void InboxView::refreshData()
{
    if (!m_pageView)
        return;
    UShape* page = m_pageView->layoutCurrentPage();
    auto* view = dynamic_cast<UControllerView*>(page);
    // A page that is no controller view holds one (the scroll view its list).
    if (auto* group = dynamic_cast<UGroup*>(page); !view && group) {
        // Looks one level deep and stops at the first controller view; here that is the list set
        // as the scroll view's content.
        for (int32_t i = 0; i < group->getChildCount() && !view; ++i)
            view = dynamic_cast<UControllerView*>(group->getChild(i));
    }
    if (!view)
        return;
    if (UController* controller = view->getController(true))
        controller->execAction(UString("refreshData"));
}

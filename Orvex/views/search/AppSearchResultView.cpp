#include "AppSearchResultView.h"

#include "App.h"
#include "AppInfoView.h"
#include "UImage.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "ULine.h"

#include <algorithm>
#include <cstdlib>

AppSearchResultView::AppSearchResultView() = default;

AppSearchResultView::~AppSearchResultView()
{
    // The cards (and the apps they own) go before the apps left in the slots.
    clearItems();
}

void AppSearchResultView::setResults(std::vector<uptr<App>>& apps)
{
    m_results = std::move(apps);
    apps.clear();
}

int32_t AppSearchResultView::separatorHeight()
{
    static const int32_t height = [] {
        ULine probe {UString("separator")};
        return std::max(0, probe.getHeight());
    }();
    return height;
}

uptr<UGroup> AppSearchResultView::createPage(int32_t)
{
    auto page = std::make_unique<UControllerView>();
    page->getFlowLayout(UString("searchresult"));
    return page;
}

uptr<UShape> AppSearchResultView::createItem(int32_t index)
{
    if (index < 0 || index >= getItemCount())
        return nullptr;
    uptr<App>& slot = m_results[static_cast<size_t>(index)];
    if (!slot)
        return nullptr;
    auto card = std::make_unique<AppInfoView>(UString("searchitem"));
    card->setInstallable(true);
    // Owned from now on; a copy of one of the user's apps makes way for the
    // catalogue's object there.
    card->setApp(slot.release(), true);
    return card;
}

int32_t AppSearchResultView::countItemsPerPage(const URect& content)
{
    return std::abs(content.bottom - content.top) / (separatorHeight() + AppInfoView::blockHeights().card);
}

void AppSearchResultView::addPageItem(int32_t, UGroup* page, int32_t, UShape* item)
{
    addRowWithSeparator(page, item, UString("searchresult"));
    // The right button on a card's icon (made once the card is placed) opens
    // the search controller's menu for the card's app.
    auto* card = dynamic_cast<AppInfoView*>(item);
    if (UShape* icon = card ? static_cast<UShape*>(card->getIcon()) : nullptr)
        icon->addEventHandler(UString("rmousedown"), [card](UShape* shape, void*) {
            UPoint point = shape->getWindowOrigin();
            card->showContextMenu(shape, point);
            return 1;
        });
}

/*
 * Spreads a long list of items over pages that are made and filled on demand. A layout pass goes
 * through recount, which measures the current page, works out the items per page and the page
 * count, and drops the valid mark of the cached pages when either count changed. validatePage then
 * refills a page from the item cache, calling createItem just for the indexes not cached yet. Both
 * caches hold plain pointers, so an item must leave the item cache before it is deleted.
 */
#include "UDynaPageView.h"

#include "UFlowLayout.h"
#include "ULine.h"

#include <algorithm>
#include <unordered_set>

U_IMPLEMENT_ABSTRACT_CLASS(UDynaPageView, UPageView)

namespace {

const UString pageValid(UDynaPageView::pageValidName);
const UString itemPrefix("PV_");

} // namespace

UDynaPageView::UDynaPageView(const UString& name)
    : UPageView(name)
{
}

UDynaPageView::~UDynaPageView()
{
    clearItems();
    m_pageCache.clear();
}

UShape* UDynaPageView::getCachedItem(int32_t index) const
{
    const auto it = m_itemCache.find(index);
    return it == m_itemCache.end() ? nullptr : it->second;
}

UShape* UDynaPageView::getPage(int32_t index)
{
    if (index < 0 || index >= m_pageCount)
        return nullptr;
    const auto cached = m_pageCache.find(index);
    if (cached != m_pageCache.end())
        return cached->second;
    uptr<UGroup> made = createPage(index);
    if (!made)
        return nullptr;
    UGroup* page = made.release();
    page->setHidden(true);
    page->setPageNumber(index);
    addChild(page);
    m_pageCache[index] = page;
    return page;
}

void UDynaPageView::validatePage(int32_t index)
{
    auto* page = dynamic_cast<UGroup*>(getPage(index));
    if (!page)
        return;
    // The size is set before the valid mark is looked at, so a page that keeps its items still
    // follows a resize.
    const URect client = getClientRect();
    page->setLayoutRect(URect(0, 0, client.width(), client.height()));
    if (page->getAttribute(pageValid).toBool())
        return;

    // The items on the page stay alive in the cache: they are only taken off
    // (whatever their class, so that no cached item is ever deleted here);
    // everything else the page holds is deleted, and its layout starts again.
    // A page made just now holds nothing: the cache, as long as the list,
    // is then not looked through at every switch.
    if (page->getChildCount() > 0) {
        std::unordered_set<const UShape*> items;
        for (const auto& [k, item] : m_itemCache)
            items.insert(item);
        // Runs backwards because taking a child off shifts the ones after it.
        for (int32_t i = page->getChildCount() - 1; i >= 0; --i) {
            UShape* child = page->getChild(i);
            if (items.count(child))
                page->removeChild(child);
        }
    }
    page->removeAllChildren(false);

    // With 8 items per page, page 1 asks for the items 8 to 15, and item 8 gets position 0.
    const int32_t first = index * m_itemsPerPage;
    for (int32_t k = first; k < first + m_itemsPerPage; ++k) {
        if (UShape* item = getCachedItem(k)) {
            addPageItem(index, page, k - first, item);
            continue;
        }
        uptr<UShape> made = createItem(k);
        // A null item leaves its position empty, which is how the last page ends up partly filled.
        if (!made)
            continue;
        UShape* item = made.release();
        item->setPageNumber(page->getPageNumber());
        m_itemCache[k] = item;
        addPageItem(index, page, k - first, item);
    }
    page->setAttribute(pageValid, UValue(true));
}

void UDynaPageView::addPageItem(int32_t, UGroup* page, int32_t, UShape* item)
{
    // A cached item may still sit on the page it had before the counts changed: going from 10 to 8
    // per page moves item 8 from page 0 to page 1.
    item->removeFromParent();
    item->setPageNumber(page->getPageNumber());
    if (ULayout* layout = page->getLayout(true, "UFlowLayout", UString()))
        layout->addItem(item);
    // Covers a page without a layout as well as a layout that has not given the item a parent.
    if (!item->getParent())
        page->addChild(item);
}

void UDynaPageView::addRowWithSeparator(UGroup* page, UShape* item, const UString& flowName)
{
    item->removeFromParent();
    item->setPageNumber(page->getPageNumber());
    UFlowLayout* flow = page->getFlowLayout(flowName);
    // A 300 px page with margins of 10 and 10 gives rows of 280; a 90 px page would give 70 and
    // gets 100.
    const int32_t width = std::max(100, page->getRect().width() - flow->getMarginLeft() - flow->getMarginRight());
    item->setWidth(width);
    flow->placeItem(item, 1, 0);
    auto* separator = new ULine(UString("separator"));
    separator->setWidth(width);
    flow->placeItem(separator, 1, 0);
}

bool UDynaPageView::setCurrentPage(int32_t index)
{
    // Filled before the base class switches, because a slide takes its picture of the new page
    // there. An index out of range does nothing in either call.
    validatePage(index);
    return UPageView::setCurrentPage(index);
}

int32_t UDynaPageView::findItem(const UString& id)
{
    const UString wanted = itemPrefix + id;
    for (const auto& [k, item] : m_itemCache) {
        if (item->getID() == wanted)
            return k;
    }
    return -1;
}

void UDynaPageView::clearItems()
{
    // Out of the cache first, so that nothing reaches an item being deleted.
    std::map<int32_t, UShape*> items;
    items.swap(m_itemCache);
    for (const auto& [k, item] : items)
        item->deleteLater(0);
}

bool UDynaPageView::recount()
{
    URect content;
    // Laying the page out first makes the content rectangle match the view's present size.
    if (auto* page = dynamic_cast<UGroup*>(layoutCurrentPage())) {
        if (ULayout* layout = page->getLayout(true, "UFlowLayout", UString()))
            content = layout->getContentRect();
    } else {
        const URect client = getClientRect();
        content = URect(0, 0, client.width(), client.height());
    }
    const int32_t perPage = std::max(1, countItemsPerPage(content));
    const int32_t count = getItemCount();
    if (perPage == m_itemsPerPage && count == m_itemCount)
        return false;
    m_itemsPerPage = perPage;
    m_itemCount = count;
    // Rounds up: 25 items at 10 per page give 34 / 10 = 3 pages. An empty list still has one page.
    m_pageCount = std::max(1, (count + perPage - 1) / perPage);
    // Read after the new page count is stored, since getCurrentIndex pulls the index back into
    // range.
    const int32_t current = getCurrentIndex();
    for (const auto& [index, page] : m_pageCache) {
        if (index != current)
            page->setHidden(true);
        page->removeAttribute(pageValid);
    }
    validatePage(current);
    updatePageIndicator();
    return true;
}

void UDynaPageView::relayout()
{
    recount();
    UPageView::relayout();
}

void UDynaPageView::reloadPages()
{
    UShape::setRedrawEnabled(false);
    // recount gets at least 1 item per page, so 0 never matches and the refill is forced even when
    // the counts are the same.
    m_itemsPerPage = 0;
    clearItems();
    relayout();
    UShape::setRedrawEnabled(true);
    redraw(nullptr);
}

void UDynaPageView::rebuildPages()
{
    m_itemsPerPage = 0;
    clearItems();
    if (recount()) {
        // Pages cached beyond the new page count are skipped, as getPage returns null for them.
        for (const auto& [index, page] : m_pageCache)
            validatePage(index);
    }
    UPageView::relayout();
}

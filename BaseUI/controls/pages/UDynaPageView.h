#pragma once

#include "UPageView.h"

#include <map>

class UGroup;

// The page view for long lists of items: a subclass says how many items there
// are, how many fit on a page, and how to make a page and an item. Pages are
// made only when asked for, filled with their items only when shown after an
// invalidation (their property "page_valid"), and every item made is kept in
// a cache by item index, so that re-flowing the pages after a resize moves the
// same item shapes instead of making new ones.
//
// Pages and items are children (of the view and of their page) and carry the
// page index in their page number. Subclasses give their items the ID "PV_"
// and an identifier of their own, by which findItem finds them. The page list
// of the plain page view stays empty: pages are reached through getPage.
//
// Ownership: pages are the view's children; an item belongs to the page it is
// placed on while it is in the item cache, and leaves the cache before it is
// deleted (clearItems), never the other way round.
//
// UI thread only.
class UDynaPageView : public UPageView {
    U_DECLARE_CLASS(UDynaPageView)
public:
    static constexpr const char* pageValidName = "page_valid";

    explicit UDynaPageView(const UString& name = UString());
    // Deletes the items; the pages go with the children.
    ~UDynaPageView() override;

    // Recounts items per page and pages when the content rectangle or the
    // item count changed, refilling the current page, then lays out.
    void relayout() override;
    // Fills the page first.
    bool setCurrentPage(int32_t index) override;
    int32_t getPageCount() override { return m_pageCount; }
    // The cached page, or a new one from createPage (hidden, cached, a child).
    UShape* getPage(int32_t index) override;

    // Makes every item anew (the pages stay) without repainting meanwhile.
    virtual void reloadPages();
    virtual int32_t getItemsPerPage() { return m_itemsPerPage; }
    // The item index of the cached item with the ID "PV_" + id, or -1.
    virtual int32_t findItem(const UString& id);

    // A new page group (the subclass gives it its own flow layout, whose
    // margins decide the content rectangle), or null.
    virtual uptr<UGroup> createPage(int32_t index) = 0;
    // A new item shape, or null for an index at or past the end.
    virtual uptr<UShape> createItem(int32_t index) = 0;
    virtual int32_t getItemCount() = 0;
    // How many items fit in the content rectangle of a page; below 2 counts
    // as 1.
    virtual int32_t countItemsPerPage(const URect& content) = 0;

    // Fills the page with its items unless it is still valid.
    virtual void validatePage(int32_t index);
    // Moves the item onto the page's flow.
    virtual void addPageItem(int32_t pageIndex, UGroup* page, int32_t position, UShape* item);

    // For one-column lists: moves the item onto the page's flow of that name as
    // a row as wide as the flow's margins leave (at least 100), followed by a
    // "separator" line of the same width.
    void addRowWithSeparator(UGroup* page, UShape* item, const UString& flowName);

    // As relayout after dropping every item, refilling every cached page.
    void rebuildPages();
    // Deletes every cached item; the pages stay.
    void clearItems();

    int32_t getCachedPageCount() const { return static_cast<int32_t>(m_pageCache.size()); }
    int32_t getCachedItemCount() const { return static_cast<int32_t>(m_itemCache.size()); }
    // The cached item of the index, or null.
    UShape* getCachedItem(int32_t index) const;
    // The item cache in key order. Subclasses may keep shapes of their own
    // (one per page, say) under negative keys, which no item index uses.
    const std::map<int32_t, UShape*>& getItemCache() const { return m_itemCache; }
    // Puts the shape into the cache under the key; a shape cached there before
    // leaves the cache without being deleted.
    void setCachedItem(int32_t key, UShape* item) { m_itemCache[key] = item; }

private:
    // Recounts from the current page's content rectangle; true when the
    // counts changed (the pages were invalidated and the current one refilled).
    bool recount();

    int32_t m_pageCount = 1;
    int32_t m_itemsPerPage = 0;
    int32_t m_itemCount = 0;
    // Children of the view; entries are never removed.
    std::map<int32_t, UGroup*> m_pageCache;
    // Children of their pages.
    std::map<int32_t, UShape*> m_itemCache;
};

/*
 * Fills a paged grid from the app order store and writes drags of tiles back into it. Pages ask
 * createItem for tiles by ascending index; a cursor into the store remembers where the last tile
 * came from and which groups were shown, so it has to be reset whenever the store or the pages are
 * built anew. Tiles live in the base class's item cache, item tiles under their index and add
 * tiles under negative keys. A drag ends in dropTile, which changes store records but no tiles;
 * onTileDrag then has the grid rebuilt, through the controller's action or directly when the drop
 * is refused.
 */
#include "AppsPageView.h"

#include "App.h"
#include "AppController.h"
#include "AppGroupController.h"
#include "AppGroupView.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppView.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UValue.h"

#include <algorithm>
#include <cstdlib>
#include <map>

U_IMPLEMENT_CLASS(AppsPageView, UDynaPageView)

namespace {

// Tiles are recognised by these ID prefixes: findItem puts this one before an app's id, and
// groupIdOfTile strips the next one to get a group's number back. Building and searching have to
// use the same text.
const UString tilePrefix("PV_");
const UString groupTilePrefix("GROUP_APP_");
const UString addTileId("ADD_APP");
constexpr int32_t addTileTextColor = static_cast<int32_t>(0xFF808080);

// A drag this near the grid's right edge, or at most this far from its left
// edge, turns the page.
constexpr int32_t nextPageBand = 50;
constexpr int32_t previousPageLimit = 34;
// A tile is dropped onto another when its left edge lands within this band
// around the other's left edge (from left - 20 to right - 80, both open).
constexpr int32_t dropBandBefore = 20;
constexpr int32_t dropBandAfterRight = 80;
constexpr int32_t lastRowSearched = 99;

// The add tile of page p is cached under -(p + 1).
int32_t addTileKey(int32_t page)
{
    // Page 0 gives -1 and page 2 gives -3. Without the added 1, page 0 would share key 0 with the
    // first item. Loops over item tiles rely on the sign: they skip negative keys or start at
    // lower_bound(0).
    return -(page + 1);
}

} // namespace

void requestCloseGroupView()
{
    // Without a main controller there is nobody to tell, and the request is dropped.
    if (UController* main = UShellHooks::getMainController())
        main->sendEvent(UString("closeGroupView"), UValue::null());
}

AppsPageView::AppsPageView()
    : UDynaPageView(UString())
{
}

AppManager* AppsPageView::getAppManager() const
{
    return m_manager ? m_manager : AppManager::getInstance();
}

const AppsPageView::Metrics& AppsPageView::metrics()
{
    static Metrics cached;
    // Read again while the theme gave nothing (no theme yet).
    if (cached.itemWidth == 0) {
        // A temporary flow of the same name as the one createPage gives its pages, so the numbers
        // match the cells that the tiles are laid out in.
        UFlowLayout flow(UString("apps"));
        cached.itemWidth = flow.getItemWidth();
        cached.itemHeight = flow.getItemHeight();
        cached.itemSpace = flow.getItemSpace();
        cached.lineSpace = flow.getLineSpace();
    }
    return cached;
}

void AppsPageView::resetCursor()
{
    // The three belong together: if the groups stayed marked as seen while the cursor went back to
    // 0, the next fill would take their first entries for repeats and leave the group tiles out.
    m_cursor = 0;
    m_nextItem = 0;
    m_groupsSeen.clear();
}

void AppsPageView::relayout()
{
    for (const auto& [key, item] : getItemCache()) {
        if (key < 0)
            continue;
        if (auto* tile = dynamic_cast<AppView*>(item))
            tile->refreshName();
    }
    getCurrentIndex();
    // The cached tiles flow again; only a changed page size or item count
    // refills the pages (UDynaPageView::relayout). Making every tile anew at
    // each layout would delete a tile inside its own event handler.
    UDynaPageView::relayout();
}

int AppsPageView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshView") {
        // Has to come before the rebuild: a fill that happens to ask for the index in m_nextItem
        // would otherwise go on from a position in the old order.
        resetCursor();
        rebuildPages();
        return 1;
    }
    return UDynaPageView::onEvent(name, value);
}

void AppsPageView::reloadPages()
{
    requestCloseGroupView();
    resetCursor();
    if (UController* controller = getController(true))
        controller->execAction(UString("refreshApps"));
    // A second time, because a tile made while the action ran would have moved the cursor on,
    // perhaps over a store that was still changing.
    resetCursor();
    rebuildPages();
}

int32_t AppsPageView::findItem(const UString& id)
{
    const UString wanted = id.startsWith(UString("PV")) ? id : tilePrefix + id;
    // Only cached tiles are searched, so an app whose tile has not been made yet gives -1 as well.
    // The loop does not stop at a match: with two tiles of the same ID the later key wins.
    int32_t found = -1;
    for (const auto& [key, item] : getItemCache()) {
        if (key >= 0 && item && item->getID() == wanted)
            found = key;
    }
    return found;
}

uptr<UGroup> AppsPageView::createPage(int32_t)
{
    auto page = std::make_unique<UControllerView>(UString());
    page->getFlowLayout(UString("apps"));
    return page;
}

int32_t AppsPageView::getItemCount()
{
    // Counts records, not tiles: apps are not looked up here, so an entry whose app is not in the
    // catalogue still counts. The count can thus exceed the tiles that can be made, and createItem
    // answers null for indexes left over at the end. Grouped entries are left out because their
    // group has been counted already.
    AppOrderStore* store = AppOrderStore::getInstance();
    int32_t count = 0;
    store->forEachGroup([&count](const AppGroupInfoPtr& group) {
        if (group && group->groupid != 0)
            ++count;
        return true;
    });
    store->forEachOrder([&count](const OrderInfoPtr& entry) {
        if (entry && entry->groupid == 0)
            ++count;
        return true;
    });
    return count;
}

int32_t AppsPageView::countItemsPerPage(const URect& content)
{
    const Metrics& m = metrics();
    if (m.itemWidth == 0 || m.itemHeight == 0)
        return 0;
    // n cells need n sizes but only n - 1 gaps, so one gap is added to the extent before dividing.
    // With cells 100 wide and gaps of 10, a width of 430 gives 440 / 110 = 4 columns, while 420
    // gives 3. With 3 rows and 4 columns the page holds 11 items. A page smaller than one cell
    // still counts as one row and one column, which leaves 0 items beside the add tile.
    const int32_t rows = std::max(1, (std::abs(content.bottom - content.top) + m.lineSpace) / (m.lineSpace + m.itemHeight));
    const int32_t columns =
        std::max(1, (std::abs(content.right - content.left) + m.itemSpace) / (m.itemSpace + m.itemWidth));
    // The last cell of a page is the add tile's.
    return rows * columns - 1;
}

App* AppsPageView::tileAppAt(int entryIndex)
{
    OrderInfoPtr entry = AppOrderStore::getInstance()->getOrderAt(entryIndex);
    if (!entry || entry->groupid > 0 || entry->id.isEmpty())
        return nullptr;
    return getAppManager()->findApp(entry->id, UString());
}

uptr<UController> AppsPageView::makeTileController(App* app)
{
    if (!app)
        return nullptr;
    // An app of class "Foo" looks for "FooController". The object stays owned by made until the
    // cast has shown it to be an AppController; one of another type is destroyed on return and the
    // plain controller is used, as it is when nothing was created.
    uptr<UObject> made = UClass::createObject(app->getClass()->getName() + "Controller");
    if (auto* controller = dynamic_cast<AppController*>(made.get())) {
        made.release();
        controller->bindApp(app, false);
        return uptr<UController>(controller);
    }
    return std::make_unique<AppController>(app);
}

AppView* AppsPageView::buildAppTile(int entryIndex)
{
    App* app = tileAppAt(entryIndex);
    // Checked before anything is allocated, so an entry without an app leaves nothing behind. The
    // tile is returned as a raw pointer that the caller has to own; createItem wraps it.
    if (!app)
        return nullptr;
    uptr<UController> controller = makeTileController(app);
    auto* tile = new AppView(false);
    tile->setID(tilePrefix + app->getId());
    tile->setController(controller.release(), true);
    return tile;
}

UShape* AppsPageView::buildGroupTile(int entryIndex)
{
    AppOrderStore* store = AppOrderStore::getInstance();
    OrderInfoPtr entry = store->getOrderAt(entryIndex);
    if (!entry || entry->groupid < 1)
        return nullptr;
    AppGroupInfoPtr group = store->getGroup(entry->groupid);
    if (!group || group->groupid < 1)
        return nullptr;
    auto controller = std::make_unique<AppGroupController>(group->groupid);
    auto* model = new UModel();
    model->setAttribute(UString("AppGroupId"), UValue(static_cast<int32_t>(group->groupid)));
    controller->bindModel(model, true);
    auto* tile = new AppGroupView(group->groupid);
    // The pattern passes through the translation table, while groupIdOfTile and addAppTile search
    // for the literal prefix. A translation has to keep "GROUP_APP_" and the single %d, or group
    // tiles are no longer recognised.
    tile->setID(UString::format(ULocalization::tr(UString("GROUP_APP_%d")).c_str(), group->groupid));
    tile->setController(controller.release(), true);
    return tile;
}

bool AppsPageView::yieldsTile(const OrderInfoPtr& entry, std::set<int>& groupsSeen)
{
    size_t hint = 0;
    return yieldsTile(entry, groupsSeen, *getAppManager()->getDirectory(), hint);
}

bool AppsPageView::yieldsTile(const OrderInfoPtr& entry, std::set<int>& groupsSeen, const AppDirectory& apps,
                              size_t& hint)
{
    // Has to decide as tileForEntry does, including marking a group as seen before checking that
    // it exists. If the two drifted apart, a page reached by its dot would start at another entry
    // than the same page reached by paging.
    if (!entry)
        return false;
    if (entry->groupid >= 1) {
        // One tile per group, at the place of its first entry.
        if (!groupsSeen.insert(entry->groupid).second)
            return false;
        AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(entry->groupid);
        return group && group->groupid >= 1;
    }
    return !entry->id.isEmpty() && apps.find(entry->id, hint);
}

UShape* AppsPageView::tileForEntry(int entryIndex, std::set<int>& groupsSeen)
{
    OrderInfoPtr entry = AppOrderStore::getInstance()->getOrderAt(entryIndex);
    if (!entry)
        return nullptr;
    if (entry->groupid >= 1) {
        // One tile per group, at the place of its first entry.
        if (!groupsSeen.insert(entry->groupid).second)
            return nullptr;
        return buildGroupTile(entryIndex);
    }
    if (AppView* tile = buildAppTile(entryIndex))
        return tile;
    return nullptr;
}

uptr<UShape> AppsPageView::createItem(int32_t index)
{
    AppOrderStore* store = AppOrderStore::getInstance();
    // Held for the whole call, so that the count, the cursor and the entries read belong to one
    // state of the store.
    std::lock_guard hold(store->lock);
    const int count = store->getOrderCount();
    if (index != m_nextItem) {
        // Out of order (a page reached by its dot): count from the start, so
        // the page shows what paging there would have shown.
        resetCursor();
        // The shared pointer keeps one directory alive for the whole count, and hint is carried
        // from entry to entry for the lookups.
        const std::shared_ptr<const AppDirectory> apps = getAppManager()->getDirectory();
        size_t hint = 0;
        int32_t made = 0;
        while (m_cursor < count && made < index) {
            if (yieldsTile(store->getOrderAt(m_cursor++), m_groupsSeen, *apps, hint))
                ++made;
        }
        if (made < index)
            return nullptr;
        m_nextItem = index;
    }
    // Goes on until an entry yields a tile. For the entries A, group 1, group 1, B, index 0 takes
    // A and index 1 the group; index 2 passes over the repeated group entry and takes B, leaving
    // the cursor at 4. Asked for index 2 directly, the count above stops at cursor 2 after two
    // tiles, and this loop finds the same B.
    while (m_cursor < count) {
        UShape* tile = tileForEntry(m_cursor++, m_groupsSeen);
        if (tile) {
            m_nextItem = index + 1;
            return uptr<UShape>(tile);
        }
    }
    return nullptr;
}

void AppsPageView::validatePage(int32_t index)
{
    // The base class goes first, so that the page has its items before the add tile is put behind
    // them.
    UDynaPageView::validatePage(index);
    if (auto* page = dynamic_cast<UGroup*>(getPage(index)))
        addTileToPage(page, index);
}

void AppsPageView::addTileToPage(UGroup* page, int32_t pageIndex)
{
    if (UShape* present = page->findChild(UString("#") + addTileId, false)) {
        // A validation puts it back at the end.
        if (page->getChild(page->getChildCount() - 1) != present)
            present->removeFromParent();
        // A tile taken out here stays in the cache under its page's key, and the next validation
        // finds none on the page and adds that same tile again.
        return;
    }
    UShape* tile = getCachedItem(addTileKey(pageIndex));
    if (!tile) {
        auto* made = new UControllerView(UString());
        made->setID(addTileId);
        setCachedItem(addTileKey(pageIndex), made);
        auto* icon = new UImage(UString("icon_add"), UString("app"));
        icon->setID(UString("AppAdd"));
        icon->addEventHandler("click", [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
        made->addChild(icon);
        auto* text = new UText(UString("AddApp"), UString("app"));
        made->addChild(text);
        // The rectangle is read before the style name is replaced and set again afterwards, so the
        // caption stays where its first style placed it while colour and anchor are set by hand.
        const URect placed = text->getRect();
        text->setStyleName(UString());
        text->setBounds(placed);
        text->setTextColor(addTileTextColor);
        text->setTextAnchor(UString("middle"));
        tile = made;
    }
    // A cached tile may still hang on an earlier page object, so it is detached before it joins
    // this one.
    tile->removeFromParent();
    tile->setPageNumber(pageIndex);
    page->getLayout(true, UString("ULayout"))->addItem(tile);
    // Covers a layout that took the item without making it a child of the page.
    if (!tile->getParent())
        page->addChild(tile);
}

void AppsPageView::addAppTile(const UString& appId)
{
    App* app = getAppManager()->findUserApp(appId, UString());
    if (!app)
        return;
    int32_t oldKey = -1;
    UShape* oldTile = nullptr;
    UShape* nextTile = nullptr;
    const auto& cache = getItemCache();
    // Starts at key 0 to pass over the add tiles. Only a tile with a parent is replaced, since the
    // parent is the page that the new tile goes into.
    for (auto it = cache.lower_bound(0); it != cache.end(); ++it) {
        UShape* item = it->second;
        if (!item || item->getID().indexOf(groupTilePrefix) != -1)
            continue;
        auto* tile = dynamic_cast<AppView*>(item);
        if (!oldTile && tile && tile->getParent() && tile->getAppId() == appId) {
            oldKey = it->first;
            oldTile = tile;
            auto next = std::next(it);
            nextTile = next == cache.end() ? nullptr : next->second;
            break;
        }
    }
    if (!oldTile)
        return;
    uptr<UController> controller = makeTileController(app);
    auto* tile = new AppView(false);
    tile->setLayoutRect(oldTile->getRect());
    tile->setController(controller.release(), true);
    // The new tile takes over the old one's key, so item indexes do not shift. The old tile is
    // still read below, so this relies on setCachedItem leaving the replaced tile alive.
    setCachedItem(oldKey, tile);
    tile->setID(tilePrefix + appId);
    UGroup* page = oldTile->getParent();
    // The tile of the next key may stand on another page: with 11 items per page, key 10 ends page
    // 0 and key 11 begins page 1. The add tile is then the one to insert before, so that it
    // remains last.
    UShape* before = nextTile && nextTile->getParent() == page ? nextTile
                                                               : page->findChild(UString("#") + addTileId, false);
    page->addChild(tile, before);
    // Deferred, because one of the old tile's own handlers may still be running when the install
    // is reported.
    oldTile->deleteLater(0);
}

int AppsPageView::groupIdOfTile(UShape* tile)
{
    if (!tile)
        return 0;
    const UString id = tile->getID();
    if (id.indexOf(groupTilePrefix) == -1)
        return 0;
    // "GROUP_APP_12" becomes "12" and then 12. Callers treat results below 1 as an app tile.
    return UValue(id.replace(groupTilePrefix, UString())).toInt();
}

int32_t AppsPageView::rowOfTop(int32_t top)
{
    const Metrics& m = metrics();
    const int32_t pitch = m.itemHeight + m.lineSpace;
    // A top on a boundary counts for the row above it: with a pitch of 110, tops up to 110 give
    // row 0 and 111 gives row 1. Negative tops give row 0 too, as does a top below the last row
    // searched.
    for (int32_t i = 1; i <= lastRowSearched; ++i) {
        if (top <= i * pitch)
            return i - 1;
    }
    return 0;
}

void AppsPageView::onTileDrag(const UString& name, const UString& tileId, const UPoint& point)
{
    if (name == "dragging") {
        turnPageWhileDragging(tileId, point);
        return;
    }
    if (name != "dragend")
        return;
    // Both rebuild every tile from the store, the dragged one included:
    // nothing of this grid's tiles is touched after them.
    if (!dropTile(tileId, point)) {
        // The tile goes back to its place; the files stay as they are.
        resetCursor();
        rebuildPages();
        return;
    }
    // Also reached when dropTile found no such tile or app and wrote nothing; only a refused drop
    // takes the branch above.
    if (UController* controller = getController(true))
        controller->execAction(UString("dragApp"));
}

void AppsPageView::turnPageWhileDragging(const UString& tileId, const UPoint& point)
{
    if (getPageCount() < 2)
        return;
    const int32_t idx = findItem(tileId);
    UShape* tile = idx < 0 ? nullptr : getCachedItem(idx);
    if (!tile)
        return;
    const URect grid = toWindowRect(getRect());
    const int32_t width = std::abs(grid.right - grid.left);
    // The pointer comes in window coordinates and is made relative to the grid. In a grid 800
    // wide, x from 751 turns forward and x up to 34 turns back, one page per event; on the first
    // page there is no turning back.
    const int32_t x = point.x - grid.left;
    const int32_t current = getCurrentIndex();
    int32_t next = current;
    if (x > width - nextPageBand)
        next = current + 1;
    else if (x <= previousPageLimit && current > 0)
        next = current - 1;
    if (next == current)
        return;
    setCurrentPage(next);
    // Past the last page as well: the tile then sorts behind every other.
    tile->setPageNumber(next);
    // The tile goes along onto the page shown, or it would be hidden with its
    // old page; it stays out of that page's flow.
    if (auto* page = dynamic_cast<UGroup*>(getPage(next))) {
        // Read before the tile changes parent and set again after, so that it stays under the
        // pointer on the new page.
        const URect place = tile->getRect();
        page->addChild(tile);
        tile->setLayoutRect(place);
    }
}

AppsPageView::GridPlace AppsPageView::placeOfItem(int32_t item)
{
    const Metrics& m = metrics();
    // The limits of 1 here and below guard the divisions while the grid has no size or the theme
    // no metrics.
    const int32_t perPage = std::max(1, getItemsPerPage());
    URect content;
    // The columns are measured on the page now shown and applied to every item, whichever page it
    // falls on. Without a page the content is empty and one column results.
    if (auto* page = dynamic_cast<UGroup*>(getPage(getCurrentIndex()))) {
        if (ULayout* layout = page->getLayout(true, UString("UFlowLayout")))
            content = layout->getContentRect();
    }
    const int32_t pitch = m.itemWidth + m.itemSpace;
    const int32_t columns = std::max(1, (std::abs(content.right - content.left) + m.itemSpace) / std::max(1, pitch));
    // With 11 items per page, 4 columns, a pitch of 110 and a content left of 10, item 17 is cell
    // 6 of page 1: column 2, so x is 10 + 220 = 230, on row 1.
    const int32_t cell = item % perPage;
    return GridPlace {content.left + (cell % columns) * pitch, cell / columns, item / perPage};
}

void AppsPageView::placeEntriesAsShown()
{
    AppOrderStore* store = AppOrderStore::getInstance();
    std::map<int, GridPlace> groupPlaces;
    std::set<int> groupsSeen;
    GridPlace last;
    int32_t item = 0;
    const std::shared_ptr<const AppDirectory> apps = getAppManager()->getDirectory();
    size_t hint = 0;
    // The walk goes by index over a count taken once, so setOrder has to replace a record where it
    // stands and not shift the others. dropTile holds the store's lock around this.
    const int count = store->getOrderCount();
    for (int i = 0; i < count; ++i) {
        OrderInfoPtr entry = store->getOrderAt(i);
        if (!entry)
            continue;
        GridPlace place = last;
        const bool isGroup = entry->groupid >= 1;
        // A group that was seen but has no tile, because its record is gone, is not in
        // groupPlaces; its entries keep the place of the tile before them.
        if (isGroup && groupsSeen.count(entry->groupid)) {
            const auto found = groupPlaces.find(entry->groupid);
            if (found != groupPlaces.end())
                place = found->second;
        } else if (yieldsTile(entry, groupsSeen, *apps, hint)) {
            // The number advances only for entries that yield a tile, in the order createItem
            // fills the grid, so it equals the tile's cache key. For A, an entry without an app,
            // then B, A is item 0, the middle entry shares A's place and B is item 1.
            place = placeOfItem(item++);
            last = place;
            if (isGroup)
                groupPlaces[entry->groupid] = place;
        }
        if (entry->x == place.x && entry->line == place.line && entry->page == place.page)
            continue;
        // A copy: a group's member list may share the entry, and keeps its
        // own place within the group.
        auto moved = std::make_shared<OrderInfo>(*entry);
        moved->x = place.x;
        moved->line = place.line;
        moved->page = place.page;
        store->setOrder(moved);
    }
}

bool AppsPageView::dropTile(const UString& tileId, const UPoint&)
{
    const int32_t idx = findItem(tileId);
    auto* dragged = dynamic_cast<AppView*>(idx < 0 ? nullptr : getCachedItem(idx));
    if (!dragged)
        return true;
    AppManager* manager = getAppManager();
    App* app = manager->findApp(dragged->getAppId(), UString());
    if (!app)
        return true;
    AppOrderStore* store = AppOrderStore::getInstance();
    // Held from reading the neighbours to the last write, so that no other holder of the lock can
    // change groups or order in between.
    std::lock_guard hold(store->lock);

    const URect r = dragged->getRect();
    auto dropped = std::make_shared<OrderInfo>();
    dropped->id = dragged->getAppId();
    dropped->type = categorySortRank(app);
    dropped->name = app->getLocalizedName();
    // The raw left edge, not that of a cell, so the tile can fall between two neighbours: 180 lies
    // between cells at 120 and 230.
    dropped->x = r.left;
    dropped->line = rowOfTop(r.top);
    dropped->page = dragged->getPageNumber();

    // A tile other than the dragged one, with a new record of its place. groupId is 0 for an app
    // tile, and target marks the tile that was dropped onto. They are all gathered before the
    // first write, so a refused drop can still return with the store untouched.
    struct Neighbour {
        OrderInfoPtr record;
        int groupId = 0;
        bool target = false;
    };
    std::vector<Neighbour> neighbours;
    for (auto it = getItemCache().lower_bound(0); it != getItemCache().end(); ++it) {
        UShape* tile = it->second;
        if (!tile || tile == dragged || tile->getID() == tileId)
            continue;
        const int g = groupIdOfTile(tile);
        // For a target from 100 to 200, the dragged left edge has to lie from 81 to 119, on the
        // same row and page.
        const URect t = tile->getRect();
        // Only a tile the user sees: one left on a hidden page by another
        // width is no target.
        const bool onto = r.left + dropBandBefore > t.left && r.left < t.right - dropBandAfterRight &&
                          dropped->line == tile->getLayoutLine() && dropped->page == tile->getPageNumber() &&
                          !tile->isHidden();
        auto record = std::make_shared<OrderInfo>();
        if (g < 1) {
            auto* appTile = dynamic_cast<AppView*>(tile);
            UController* controller = appTile ? appTile->getController(false) : nullptr;
            App* other = controller ? dynamic_cast<App*>(controller->getModel(false)) : nullptr;
            if (!other)
                continue;
            record->id = other->getId();
            record->type = categorySortRank(other);
            record->name = other->getLocalizedName();
        } else {
            AppGroupInfoPtr group = store->getGroup(g);
            // Dropped onto a group that has gone: nothing moves.
            if (!group && onto)
                return false;
            if (!group)
                continue;
            record->groupid = g;
            // Returning false ends the walk at the first member, whose id stands for the whole
            // group; syncGroupPosition later spreads the place to the others.
            group->forEachApp([&record](const OrderInfoPtr& member) {
                if (member)
                    record->id = member->id;
                return false;
            });
            // A group without members has no entry to carry its place.
            if (record->id.isEmpty())
                continue;
        }
        // Where the grid shows the tile now: a tile still standing on a page
        // laid out for another width would carry that width's place.
        const GridPlace place = placeOfItem(it->first);
        record->x = place.x;
        record->line = place.line;
        record->page = place.page;
        neighbours.push_back({record, g, onto});
    }

    placeEntriesAsShown();
    // After placeEntriesAsShown, which has just given the dragged app's own entry its old cell;
    // the other way round the drop would be overwritten.
    store->setOrder(dropped);
    for (const Neighbour& n : neighbours) {
        if (n.target) {
            int32_t groupId = n.groupId;
            if (groupId < 1) {
                // Dropping an app onto an app opens a new group numbered one above the largest:
                // groups 1 and 4 lead to 5, and no groups to 1.
                int32_t largest = 0;
                store->forEachGroup([&largest](const AppGroupInfoPtr& group) {
                    if (group)
                        largest = std::max(largest, group->groupid);
                    return true;
                });
                groupId = largest + 1;
            }
            // The same record is written again on later passes of the loop, and from here on it
            // carries the group with it.
            dropped->groupid = groupId;
            n.record->groupid = groupId;
            store->setOrder(dropped);
            store->addToGroup(dropped);
            if (n.groupId >= 1) {
                // Every member, the dropped app included, takes the group tile's place.
                store->syncGroupPosition(n.record);
            } else {
                // The target was a single app until now, so it has to join the new group as well;
                // an existing group already has its members.
                store->setOrder(n.record);
                store->addToGroup(n.record);
            }
            continue;
        }
        store->setOrder(dropped);
        store->setOrder(n.record);
        if (n.groupId >= 1)
            store->syncGroupPosition(n.record);
    }
    return true;
}

#include "AppsPageView.h"

#include "App.h"
#include "AppController.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppView.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UValue.h"

#include <algorithm>
#include <cstdlib>

U_IMPLEMENT_CLASS(AppsPageView, UDynaPageView)

namespace {

const UString tilePrefix("PV_");
const UString groupTilePrefix("GROUP_APP_");
const UString addTileId("ADD_APP");
constexpr int32_t addTileTextColor = static_cast<int32_t>(0xFF808080);

// The add tile of page p is cached under -(p + 1).
int32_t addTileKey(int32_t page)
{
    return -(page + 1);
}

} // namespace

void requestCloseGroupView()
{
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
    resetCursor();
    rebuildPages();
}

int32_t AppsPageView::findItem(const UString& id)
{
    const UString wanted = id.startsWith(UString("PV")) ? id : tilePrefix + id;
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
    // Group tiles come with the group views; until then a group has no tile.
    (void)entryIndex;
    return nullptr;
}

bool AppsPageView::yieldsTile(const OrderInfoPtr& entry, std::set<int>& groupsSeen)
{
    if (!entry)
        return false;
    if (entry->groupid >= 1) {
        groupsSeen.insert(entry->groupid);
        // No group tile is made yet (buildGroupTile).
        return false;
    }
    return !entry->id.isEmpty() && getAppManager()->findApp(entry->id, UString());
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
    std::lock_guard hold(store->lock);
    const int count = store->getOrderCount();
    if (index != m_nextItem) {
        // Out of order (a page reached by its dot): count from the start, so
        // the page shows what paging there would have shown.
        resetCursor();
        int32_t made = 0;
        while (m_cursor < count && made < index) {
            if (yieldsTile(store->getOrderAt(m_cursor++), m_groupsSeen))
                ++made;
        }
        if (made < index)
            return nullptr;
        m_nextItem = index;
    }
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
        const URect placed = text->getRect();
        text->setStyleName(UString());
        text->setBounds(placed);
        text->setTextColor(addTileTextColor);
        text->setTextAnchor(UString("middle"));
        tile = made;
    }
    tile->removeFromParent();
    tile->setPageNumber(pageIndex);
    page->getLayout(true, UString("ULayout"))->addItem(tile);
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
    setCachedItem(oldKey, tile);
    tile->setID(tilePrefix + appId);
    UGroup* page = oldTile->getParent();
    UShape* before = nextTile && nextTile->getParent() == page ? nextTile
                                                               : page->findChild(UString("#") + addTileId, false);
    page->addChild(tile, before);
    oldTile->deleteLater(0);
}

int AppsPageView::groupIdOfTile(UShape* tile)
{
    if (!tile)
        return 0;
    const UString id = tile->getID();
    if (id.indexOf(groupTilePrefix) == -1)
        return 0;
    return UValue(id.replace(groupTilePrefix, UString())).toInt();
}

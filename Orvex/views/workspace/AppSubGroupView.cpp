/*
 * Shows the members of one app group as pages of draggable tiles and writes the result of a drag
 * back to the order store. The group id is the link that lasts: the item count, the member lookup
 * and the drop each ask AppOrderStore for the group afresh, so a group removed meanwhile counts as
 * empty. createItem() turns a member index into a tile through appAt(), and onTileDrag() goes the
 * other way, reading the tiles' rectangles to place members or take one out.
 */
#include "AppSubGroupView.h"

#include "App.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppView.h"
#include "AppsPageView.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UModel.h"

#include <cstdlib>

U_IMPLEMENT_CLASS_WITH(AppSubGroupView, UDynaPageView, []() -> UObject* { return new AppSubGroupView(0); })

AppSubGroupView::AppSubGroupView(int32_t groupId)
    : UDynaPageView(UString())
    , m_groupId(groupId)
{
}

AppSubGroupView::~AppSubGroupView() = default;

int AppSubGroupView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshView") {
        // Goes straight to the base class, because the override would also send "refreshApps" to
        // the controller, and a refresh is not meant to ask for another.
        UDynaPageView::reloadPages();
        return 1;
    }
    return UDynaPageView::onEvent(name, value);
}

void AppSubGroupView::reloadPages()
{
    if (UController* controller = getController(true))
        controller->execAction(UString("refreshApps"));
    UDynaPageView::reloadPages();
}

int32_t AppSubGroupView::findItem(const UString&)
{
    return -1;
}

uptr<UGroup> AppSubGroupView::createPage(int32_t)
{
    auto page = std::make_unique<UControllerView>(UString());
    page->getFlowLayout(UString("groupapps"));
    return page;
}

int32_t AppSubGroupView::getItemCount()
{
    AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(m_groupId);
    if (!group)
        return 0;
    std::lock_guard hold(group->lock);
    return static_cast<int32_t>(group->apps.size());
}

int32_t AppSubGroupView::countItemsPerPage(const URect&)
{
    return tilesPerPage;
}

App* AppSubGroupView::appAt(int32_t index)
{
    AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(m_groupId);
    if (!group)
        return nullptr;
    // Only the id is copied under the group's lock. The catalogue is searched after the lock is
    // released, so the two are not tied together.
    UString id;
    {
        std::lock_guard hold(group->lock);
        if (index >= 0 && index < static_cast<int32_t>(group->apps.size()) && group->apps[index])
            id = group->apps[index]->id;
    }
    if (id.isEmpty())
        return nullptr;
    return AppManager::getInstance()->findApp(id, UString());
}

uptr<UShape> AppSubGroupView::createItem(int32_t index)
{
    if (index < 0 || index >= getItemCount())
        return nullptr;
    // appAt() checks the range again under the lock, as the group may have shrunk since it was
    // counted. A member the catalogue does not know gets no tile.
    App* app = appAt(index);
    if (!app)
        return nullptr;
    uptr<UController> controller = AppsPageView::makeTileController(app);
    auto tile = std::make_unique<AppView>(true);
    // AppView hands this id back as tileId during a drag, and onTileDrag() compares the two
    // strings to find the dragged tile.
    tile->setID(UString("PV_") + app->getId());
    tile->setController(controller.release(), true);
    return tile;
}

void AppSubGroupView::onTileDrag(const UString& name, const UString& tileId)
{
    // Only the release writes to the store; the start and the moves of a drag change nothing here.
    if (name != "dragend")
        return;
    UController* controller = getController(false);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    // The model's group id comes first; the member is used only when there is no model.
    const int32_t groupId = model ? model->getAttribute(UString("AppGroupId")).toInt() : m_groupId;
    AppOrderStore* store = AppOrderStore::getInstance();
    UString action("dragApp");
    {
        // Held over the whole walk, so that reading the places, changing the group and saving
        // belong to one step.
        std::lock_guard hold(store->lock);
        AppGroupInfoPtr group = store->getGroup(groupId);
        const int32_t width = getWidth();
        // The group went while it was open: there is nothing to place the
        // tile in and nothing is written; the pages are only made anew.
        for (auto it = getItemCache().lower_bound(0); group && it != getItemCache().end(); ++it) {
            auto* tile = dynamic_cast<AppView*>(it->second);
            UController* tileController = tile ? tile->getController(false) : nullptr;
            if (!tileController || !tileController->getModel(false))
                continue;
            const URect r = tile->getRect();
            auto entry = std::make_shared<OrderInfo>();
            entry->id = tile->getAppId();
            entry->x = r.left;
            bool out = false;
            // The dragged tile has left its layout line, so its row is worked out from where it
            // was dropped. The others still stand in theirs.
            if (tile->getID() == tileId) {
                entry->line = AppsPageView::rowOfTop(r.top);
                const int32_t centre = r.left + std::abs(r.right - r.left) / 2;
                // Only the horizontal centre decides. A tile 80 wide at left -50 has its centre at
                // -10 and leaves the group; at left -30 the centre is 10 and it stays.
                out = centre < 0 || centre > width;
            } else {
                entry->line = tile->getLayoutLine();
            }
            entry->page = tile->getPageNumber();
            // Every tile reached that stays is written with its measured place, not just the
            // dragged one, because the members are then sorted by position.
            if (!out) {
                entry->groupid = groupId;
                store->addToGroup(entry);
                continue;
            }
            entry->groupid = 0;
            // Where the group's tile stands on the grid, for an app the group
            // leaves behind.
            OrderInfoPtr groupPlace;
            // Noted before removeGroup() can take the group away, since the last member may need
            // this place.
            store->forEachOrder([&](const OrderInfoPtr& order) {
                if (order && order->groupid == groupId) {
                    groupPlace = order;
                    return false;
                }
                return true;
            });
            group->removeApp(entry);
            store->setOrder(entry);
            OrderInfoPtr last;
            int left = 0;
            group->forEachApp([&](const OrderInfoPtr& member) {
                ++left;
                last = member;
                return true;
            });
            if (left == 1 && last) {
                // A group of one is no group: its last app takes the group tile's
                // place on the grid.
                auto alone = std::make_shared<OrderInfo>();
                alone->id = last->id;
                if (groupPlace) {
                    alone->x = groupPlace->x;
                    alone->line = groupPlace->line;
                    alone->page = groupPlace->page;
                }
                store->setOrder(alone);
                group->removeApp(alone);
                left = 0;
            }
            // From a group of two, dragging one out leaves one, which moves to the grid and brings
            // the count to 0, so the group is removed. A group of three keeps two members and
            // stays.
            if (left == 0)
                store->removeGroup(groupId);
            store->saveOrders();
            store->saveGroups();
            action = UString("dragremove");
            // The group may be gone by now, so the walk over the remaining tiles ends here.
            break;
        }
    }
    // May delete this view (a reload of the grid closes the overlay): last.
    if (controller)
        controller->execAction(action);
}

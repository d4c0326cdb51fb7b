/*
 * Every reordering of the group takes one path: the two sort commands, and a drop reported as
 * "dragApp", call sortAndRefresh with their kind. That records the kind, has sortGroup reorder and
 * save the group, and then sends the view "refreshView". "dragremove" leaves this path and asks
 * the main controller for a reload, since the app's move concerns the whole grid.
 */
#include "AppSubGroupController.h"

#include "AppOrderStore.h"
#include "UShellHooks.h"

U_BEGIN_ACTIONS(AppSubGroupController, UController)
    U_ACTION("SortByName", AppSubGroupController::sortByName)
    U_ACTION("SortByType", AppSubGroupController::sortByType)
U_END_ACTIONS()

namespace {

constexpr int sortByNameKind = 0;
constexpr int sortByTypeKind = 1;
constexpr int sortByPositionKind = 2;

} // namespace

AppSubGroupController::AppSubGroupController(int32_t groupId)
    : m_groupId(groupId)
{
}

bool AppSubGroupController::getContextMenuItems(UShape*, std::vector<UMenuItem>& items)
{
    items.emplace_back(UString("SortByName"), UString());
    items.emplace_back(UString("SortByType"), UString());
    return true;
}

int AppSubGroupController::execAction(const UString& name)
{
    if (name == "refreshApps")
        return 1;
    if (name == "dragApp") {
        sortAndRefresh(sortByPositionKind);
        return 1;
    }
    if (name == "dragremove") {
        // The grid reloads from the store, which closes this group's overlay.
        if (UController* main = UShellHooks::getMainController())
            main->sendEvent(UString("refreshApps"), UValue::null());
        return 1;
    }
    return UController::execAction(name);
}

int AppSubGroupController::sortByName()
{
    sortAndRefresh(sortByNameKind);
    return 1;
}

int AppSubGroupController::sortByType()
{
    sortAndRefresh(sortByTypeKind);
    return 1;
}

void AppSubGroupController::sortAndRefresh(int kind)
{
    m_sortKind = kind;
    sortGroup(kind);
    // Sent after sortGroup has released the store's lock, so the view's handler does not run under
    // it.
    sendEvent(UString("refreshView"), UValue::null());
}

void AppSubGroupController::sortGroup(int kind)
{
    AppOrderStore* store = AppOrderStore::getInstance();
    // Held over lookup, sort and save together, so that no other holder of the lock changes the
    // group between them.
    std::lock_guard hold(store->lock);
    AppGroupInfoPtr group = store->getGroup(m_groupId);
    if (!group)
        return;
    group->sort(kind);
    // The grid's order is untouched: only the group's own order changed.
    store->saveGroups();
}

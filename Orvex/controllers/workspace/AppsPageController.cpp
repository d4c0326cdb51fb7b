/*
 * Keeps the stored order of the grid in step with the catalogue and the user's sorting. A reload
 * runs rebuildStore, which ends in sortAndSave; the sort commands and a drop call sortAndSave
 * directly. Both files are therefore written after every change, and only the direct calls send
 * "refreshView".
 */
#include "AppsPageController.h"

#include "App.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "UShellHooks.h"

U_BEGIN_ACTIONS(AppsPageController, UController)
    U_ACTION("SortByName", AppsPageController::sortByName)
    U_ACTION("SortByType", AppsPageController::sortByType)
    U_ACTION("AppAdd", AppsPageController::addApp)
U_END_ACTIONS()

bool AppsPageController::getContextMenuItems(UShape*, std::vector<UMenuItem>& items)
{
    items.emplace_back(UString("SortByName"), UString());
    items.emplace_back(UString("SortByType"), UString());
    return true;
}

int AppsPageController::execAction(const UString& name)
{
    if (name == "refreshApps") {
        rebuildStore();
        return 1;
    }
    if (name == "dragApp") {
        sortAndSave(SortByPosition, true);
        return 1;
    }
    return UController::execAction(name);
}

int AppsPageController::sortByName()
{
    sortAndSave(SortByName, true);
    return 1;
}

int AppsPageController::sortByType()
{
    sortAndSave(SortByType, true);
    return 1;
}

int AppsPageController::addApp()
{
    if (UController* main = UShellHooks::getMainController())
        main->execAction(UString("AppAdd"));
    return 1;
}

void AppsPageController::rebuildStore()
{
    AppOrderStore* store = AppOrderStore::getInstance();
    store->clearOrders();
    store->clearGroups();
    store->loadOrders();
    // Runs after loadOrders, since only then is it known which apps the saved order lacks.
    store->addMissingApps();
    if (store->ordersLoaded())
        store->loadGroups();
    // Files that disagree (a run ended between its two saves, a group file
    // lost) hide no app behind a group that does not show it.
    store->matchGroupsToOrders();
    // The store's sort type wins over the one held here: with 2 here and 0 in the store, the grid
    // is sorted by name.
    if (store->getSortType() != m_sortType)
        m_sortType = store->getSortType();
    // No event is sent, because this call answers a reload that the grid itself asked for.
    sortAndSave(m_sortType, false);
}

void AppsPageController::sortAndSave(int kind, bool tellGrid)
{
    m_sortType = kind;
    AppOrderStore* store = AppOrderStore::getInstance();
    {
        // The block ends the lock before "refreshView" goes out, so the grid's handler does not
        // run under it.
        std::lock_guard hold(store->lock);
        store->sortOrders(kind);
        // A failed save is not reported: the grid shows the sorted store.
        store->saveOrders();
        store->saveGroups();
    }
    if (tellGrid)
        sendEvent(UString("refreshView"), UValue::null());
}

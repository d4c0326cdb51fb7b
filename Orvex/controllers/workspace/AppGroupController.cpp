#include "AppGroupController.h"

#include "AppOrderStore.h"

U_BEGIN_ACTIONS(AppGroupController, UController)
    U_ACTION("AppRename", AppGroupController::onAppRename)
U_END_ACTIONS()

AppGroupController::AppGroupController(int32_t groupId)
    : m_groupId(groupId)
{
}

bool AppGroupController::getContextMenuItems(UShape*, std::vector<UMenuItem>& items)
{
    items.emplace_back(UString("AppRename"), UString());
    return true;
}

int AppGroupController::onNotify(const UString& name, const UValue& value)
{
    if (name != "GroupNewName")
        return 0;
    // A name of blanks shows as no name at all on the tile.
    const UString newName = value.toString().trim();
    if (newName.isEmpty())
        return 0;
    AppOrderStore* store = AppOrderStore::getInstance();
    std::lock_guard hold(store->lock);
    AppGroupInfoPtr group = store->getGroup(m_groupId);
    // Reporting success for a group that is gone would show a name that no
    // file keeps.
    if (!group)
        return 0;
    group->name = newName;
    // Grouped entries of the order file carry their group's name too.
    store->saveOrders();
    store->saveGroups();
    return 1;
}

int AppGroupController::onAppRename()
{
    sendEvent(UString("renameGroup_Edit"), UValue::null());
    return 1;
}

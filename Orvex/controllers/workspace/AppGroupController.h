#pragma once

#include "UController.h"

#include <cstdint>

// The controller of one group tile on the apps grid: it offers the tile's menu
// (rename) and applies the name typed in the tile. It keeps no pointer to the
// group: every operation looks the group up by id in the app order store, so
// a group removed meanwhile is simply not found. Owned by its tile; its model
// (owned, made by the grid) carries "AppGroupId".
class AppGroupController : public UController {
    U_DECLARE_ACTIONS()
public:
    explicit AppGroupController(int32_t groupId = 0);

    // One item, "AppRename".
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
    // "GroupNewName" from the tile's rename edit: 1 renamed and both files
    // saved; 0 for a blank name or a group that is gone, which change nothing.
    int onNotify(const UString& name, const UValue& value) override;

    // Asks the tile to edit the name in place.
    int onAppRename();

    int32_t getGroupId() const { return m_groupId; }

private:
    int32_t m_groupId;
};

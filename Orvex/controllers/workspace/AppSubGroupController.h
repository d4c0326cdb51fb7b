#pragma once

#include "UController.h"

#include <cstdint>

// The controller of an opened group (the overlay's AppSubGroupView): it offers
// the group's menu (sort by name, by type), sorts the group's members and
// keeps the group file, and answers the end of a drag inside the group. Like
// the tile's controller it looks the group up by id at every use. Owned by
// the opened group's view; its model carries "AppGroupId".
class AppSubGroupController : public UController {
    U_DECLARE_ACTIONS()
public:
    explicit AppSubGroupController(int32_t groupId = 0);

    // "SortByName", "SortByType".
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
    // "refreshApps" (the view's reload: nothing to rebuild), "dragApp" (a drop
    // inside the group: sorted by position) and "dragremove" (an app dragged
    // out: the main view reloads the grid) before the table.
    int execAction(const UString& name) override;

    int sortByName();
    int sortByType();
    // Sorts the members by the kind and saves the group file only; nothing
    // when the group is gone.
    void sortGroup(int kind);

    int32_t getGroupId() const { return m_groupId; }
    int getSortKind() const { return m_sortKind; }

private:
    void sortAndRefresh(int kind);

    int m_sortKind = 2;
    int32_t m_groupId;
};

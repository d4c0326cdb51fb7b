#pragma once

#include "UController.h"

// The controller of the apps grid: it rebuilds the app order store before
// every reload of the grid ("refreshApps"), sorts and keeps the store after a
// sort command or a drop ("dragApp") and tells the grid to rebuild its pages
// ("refreshView"), offers the grid's menu (sort by name, by type) and passes
// the add tile's "AppAdd" on to the main controller. Owned by the grid.
class AppsPageController : public UController {
    U_DECLARE_ACTIONS()
public:
    // Sort kinds: by name, by type, by the user's own placing.
    static constexpr int SortByName = 0;
    static constexpr int SortByType = 1;
    static constexpr int SortByPosition = 2;

    AppsPageController() = default;

    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
    // "refreshApps" and "dragApp" here, every other name through the table.
    int execAction(const UString& name) override;

    int sortByName();
    int sortByType();
    int addApp();

    int getSortType() const { return m_sortType; }

private:
    // The store emptied and filled again from the catalogue, then sorted.
    void rebuildStore();
    // Sorts the store by the kind, keeps it, and tells the grid.
    void sortAndSave(int kind, bool tellGrid);

    int m_sortType = SortByPosition;
};

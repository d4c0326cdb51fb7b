#pragma once

#include "UDynaPageView.h"

#include <cstdint>

class App;

// An opened app group, in the panel the main view lays over the apps grid: a
// paged grid of the group's apps, four to a page, in the group's own order.
// Its tiles start, rename and drag their apps as on the grid. A tile dropped
// inside the panel takes its new place in the group ("dragApp": sorted by
// position); a tile dragged out of the panel leaves the group for the grid
// ("dragremove": the grid reloads, which closes the overlay). Its controller
// (AppSubGroupController, owned) carries the group id in "AppGroupId".
class AppSubGroupView : public UDynaPageView {
    U_DECLARE_CLASS(AppSubGroupView)
public:
    static constexpr int32_t tilesPerPage = 4;

    explicit AppSubGroupView(int32_t groupId = 0);
    ~AppSubGroupView() override;

    int32_t getGroupId() const { return m_groupId; }
    void setGroupId(int32_t groupId) { m_groupId = groupId; }

    // "refreshView" (after a sort or a drop) makes the tiles anew from the
    // store.
    int onEvent(const UString& name, const UValue& value) override;
    // Tells the controller ("refreshApps"), then makes the tiles anew.
    void reloadPages() override;
    // The opened group keeps no index of its tiles: -1 for every id.
    int32_t findItem(const UString& id) override;
    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    // The members of the group, 0 when it is gone.
    int32_t getItemCount() override;
    // Four, whatever the page's size.
    int32_t countItemsPerPage(const URect& content) override;

    // A tile's drag events; the release places the tile in the group or takes
    // its app out of it.
    void onTileDrag(const UString& name, const UString& tileId);
    // The app of the group's member at the index, or null.
    App* appAt(int32_t index);

private:
    int32_t m_groupId;
};

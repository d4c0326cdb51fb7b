#pragma once

#include "UDynaPageView.h"

#include <memory>
#include <set>

struct AppDirectory;
struct OrderInfo;

class App;
class AppManager;
class AppView;
class UController;

// The home page's apps grid: a paged grid with one tile per app of the
// signed-in user that is in no group ("PV_" + the app's id), one per group,
// and an add tile ("ADD_APP", its icon runs "AppAdd") as the last tile of
// every page. Tiles stand in the order of the app order store, which the
// grid's controller (AppsPageController, owned) rebuilds before each reload
// ("refreshApps"). Pages and tiles are made when a page is shown; a page
// reached by its dot shows the same tiles as one reached page by page.
//
// The home view drives it: reloadPages after the apps changed, findItem and
// setCurrentPage to show a tile, addAppTile when an install finished.
class AppsPageView : public UDynaPageView {
    U_DECLARE_CLASS(AppsPageView)
public:
    AppsPageView();

    // The catalogue whose apps the tiles show (not owned); the process-wide
    // one until set.
    void setAppManager(AppManager* manager) { m_manager = manager; }
    AppManager* getAppManager() const;

    // Captions follow the apps' names; the cached tiles flow onto the pages
    // again.
    void relayout() override;
    // "refreshView" (after a sort or a drop) rebuilds the pages from the store.
    int onEvent(const UString& name, const UValue& value) override;
    // Closes an open group, rebuilds the store through the controller, then
    // the pages.
    void reloadPages() override;
    // The item index of the tile "PV_" + id (an id that begins with "PV" as it
    // is), -1 when none.
    int32_t findItem(const UString& id) override;

    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    // The groups and the ungrouped entries of the store.
    int32_t getItemCount() override;
    // The cells of the page area, less the add tile's.
    int32_t countItemsPerPage(const URect& content) override;
    void validatePage(int32_t index) override;

    // Swaps the app's tile for a fresh one in its place (after an install).
    void addAppTile(const UString& appId);

    // The store entry's tile, or null when it yields none.
    AppView* buildAppTile(int entryIndex);
    UShape* buildGroupTile(int entryIndex);
    // The app of an ungrouped store entry, or null.
    App* tileAppAt(int entryIndex);
    void addTileToPage(UGroup* page, int32_t pageIndex);
    // The group id in a group tile's ID, 0 for any other tile.
    static int groupIdOfTile(UShape* tile);

    // A dragged app tile's events ("dragging", "dragend") with the pointer in
    // window coordinates: a drag near the grid's left or right edge turns the
    // page, a release places the tile and has the grid rebuilt ("dragApp").
    void onTileDrag(const UString& name, const UString& tileId, const UPoint& point);
    // Writes the drop of the tile into the store: its new place, or a group
    // with the tile it was dropped onto. Nothing for a tile the grid does not
    // know; false for a drop onto a group that has gone, which writes nothing
    // and is not kept.
    bool dropTile(const UString& tileId, const UPoint& point);
    // The row of a page whose top edge (page coordinates) lies at top.
    static int32_t rowOfTop(int32_t top);
    // The tile's controller: the app's class name followed by "Controller"
    // from the class registry, else a plain app controller; the app is bound
    // without ownership.
    static uptr<UController> makeTileController(App* app);

    // The cell metrics of the "apps" flow, read once per process.
    struct Metrics {
        int32_t itemWidth = 0;
        int32_t itemHeight = 0;
        int32_t itemSpace = 0;
        int32_t lineSpace = 0;
    };
    static const Metrics& metrics();

private:
    // The tile of the entry, or null (no app, no group, a group shown before).
    UShape* tileForEntry(int entryIndex, std::set<int>& groupsSeen);
    // Whether tileForEntry would make a tile, without making it.
    bool yieldsTile(const std::shared_ptr<OrderInfo>& entry, std::set<int>& groupsSeen);
    // The same with the catalogue's directory and a place to look first (see
    // AppDirectory::find).
    bool yieldsTile(const std::shared_ptr<OrderInfo>& entry, std::set<int>& groupsSeen, const AppDirectory& apps,
                    size_t& hint);
    // Forgets where the ascending fill stood.
    void resetCursor();
    // Turns the page while a tile is dragged into the band at either edge.
    void turnPageWhileDragging(const UString& tileId, const UPoint& point);
    // Every store entry takes the place its tile has on the grid as it is
    // laid out now (a grouped entry its group tile's, an entry without a tile
    // the place of the tile before it), so that the sort after a drop moves
    // the dropped tile alone, whatever width the places were taken at.
    void placeEntriesAsShown();
    // Where the item of the index stands on the grid laid out as it is now:
    // its left edge within its page, its row and its page.
    struct GridPlace {
        int32_t x = 0;
        int32_t line = 0;
        int32_t page = 0;
    };
    GridPlace placeOfItem(int32_t item);

    AppManager* m_manager = nullptr;
    // The store entry the ascending fill goes on from, the item index it
    // makes next, and the groups it has shown.
    int m_cursor = 0;
    int32_t m_nextItem = 0;
    std::set<int> m_groupsSeen;
};

// Asks the main view to close the open group.
void requestCloseGroupView();

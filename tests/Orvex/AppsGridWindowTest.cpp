// The apps grid in a real window: its page size from the theme's cells, the
// add tile at the end of every page, a page reached by its dot showing what
// paging shows, a tile swapped in its place after an install, the grid's
// actions reaching its controller and the main controller, and tiles dragged
// with the X server's pointer onto their new place, onto another tile (a
// group) or across pages.
#include "WorkspaceTestSupport.h"

#include "AppsPageController.h"
#include "AppManagerListener.h"
#include "UImage.h"

#include <atomic>
#include <cstdio>

using namespace workspace_test;

namespace {

class AppsGridWindowTest : public WindowFixture {
protected:
    AppsPageView* showGrid() { return addGrid(true); }
    void listApps(int count)
    {
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "app%02d", i);
            listExe(id, id);
        }
    }
    // The IDs of the tiles of every page, in grid order, the add tiles left out.
    static std::vector<std::string> gridIds(AppsPageView* grid)
    {
        std::vector<std::string> ids;
        for (int page = 0; page < grid->getPageCount(); ++page) {
            grid->validatePage(page);
            for (const std::string& id : pageIds(grid, page))
                if (id != "ADD_APP")
                    ids.push_back(id);
        }
        return ids;
    }
    static std::vector<std::string> appIds(int from, int to)
    {
        std::vector<std::string> ids;
        for (int i = from; i < to; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "PV_app%02d", i);
            ids.push_back(id);
        }
        return ids;
    }
    // The centre of the tile's icon, window coordinates.
    static UPoint iconCentre(AppsPageView* grid, const std::string& id)
    {
        auto* tile = dynamic_cast<AppView*>(grid->getCachedItem(grid->findItem(UString(id))));
        EXPECT_NE(tile, nullptr) << id;
        if (!tile)
            return UPoint {0, 0};
        const URect icon = tile->getIcon()->toWindowRect(tile->getIcon()->getRect());
        return UPoint {(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
    }
    // The pointer that puts a dragged tile's top left corner at (left, top) of
    // the grid's page: the tile is centred on it.
    static UPoint pointerFor(int left, int top) { return UPoint {left + 57, top + 52}; }
    // Drags the tile by its icon and lets it go with its corner at (left, top).
    void dropAt(AppsPageView* grid, const std::string& id, int left, int top)
    {
        const UPoint from = iconCentre(grid, id);
        xDrag({from, UPoint {from.x + 10, from.y + 10}, pointerFor(left, top)});
    }
    // Puts the store in the given order (ids with their group, 0 for none) and
    // has the grid show it without reading the files.
    static void arrange(AppsPageView* grid, const std::vector<std::pair<std::string, int>>& entries)
    {
        AppOrderStore* store = AppOrderStore::getInstance();
        store->clearOrders();
        store->clearGroups();
        for (const auto& [id, group] : entries) {
            auto entry = std::make_shared<OrderInfo>();
            entry->id = UString(id);
            entry->groupid = group;
            store->setOrder(entry);
            if (group > 0)
                store->addToGroup(entry);
        }
        grid->onEvent(UString("refreshView"), UValue::null());
    }
    static int groupOf(const std::string& id)
    {
        int group = -1;
        AppOrderStore::getInstance()->forEachOrder([&](const OrderInfoPtr& entry) {
            if (entry->id.str() == id)
                group = entry->groupid;
            return group < 0;
        });
        return group;
    }
    bool isIconColour(int x, int y) { return ui_test::nearColor(pixel(x, y), 0xFF5B6B7F, 24); }

    // The IDs of the page's children in their order.
    static std::vector<std::string> pageIds(AppsPageView* grid, int page)
    {
        std::vector<std::string> ids;
        auto* group = dynamic_cast<UGroup*>(grid->getPage(page));
        for (int i = 0; group && i < group->getChildCount(); ++i)
            ids.push_back(group->getChild(i)->getID().str());
        return ids;
    }
};

} // namespace

TEST_F(AppsGridWindowTest, APageHoldsSevenTilesAndTheAddTile)
{
    listApps(9);
    AppsPageView* grid = showGrid();
    EXPECT_EQ(grid->countItemsPerPage(URect(0, 0, 600, 300)), 7);
    EXPECT_EQ(grid->getItemsPerPage(), 7);
    EXPECT_EQ(grid->getPageCount(), 2);
    EXPECT_EQ(pageIds(grid, 0), (std::vector<std::string> {"PV_app00", "PV_app01", "PV_app02", "PV_app03", "PV_app04",
                                                           "PV_app05", "PV_app06", "ADD_APP"}));
    // The eighth cell: second row, fourth column.
    UShape* add = dynamic_cast<UGroup*>(grid->getPage(0))->findChild(UString("#ADD_APP"), false);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toWindowRect(add->getRect()).left, 50 + 3 * 136);
    EXPECT_EQ(add->toWindowRect(add->getRect()).top, 46 + 144);
    settle();
    // The add tile's light square with its grey cross, at its icon's place.
    UShape* addIcon = dynamic_cast<UGroup*>(add)->findChild(UString("#AppAdd"), false);
    ASSERT_NE(addIcon, nullptr);
    const URect icon = addIcon->toWindowRect(addIcon->getRect());
    EXPECT_EQ(icon.width(), 74);
    EXPECT_TRUE(ui_test::nearColor(pixel(icon.left + 8, icon.top + 37), 0xFFF4F4F4, 8))
        << std::hex << pixel(icon.left + 8, icon.top + 37);
    EXPECT_TRUE(ui_test::nearColor(pixel(icon.left + 37, icon.top + 37), 0xFFA0A0A0, 8));
    // Its icon runs "AppAdd" on the grid's controller, which hands it on.
    input.move(icon.left + 37, icon.top + 37);
    input.press(icon.left + 37, icon.top + 37);
    input.release(icon.left + 37, icon.top + 37);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !root.actions.empty(); }));
    EXPECT_EQ(root.actions, std::vector<std::string> {"AppAdd"});
}

TEST_F(AppsGridWindowTest, AnEmptyGridHasOnePageWithTheAddTile)
{
    AppsPageView* grid = showGrid();
    EXPECT_EQ(grid->getPageCount(), 1);
    EXPECT_EQ(pageIds(grid, 0), std::vector<std::string> {"ADD_APP"});
    EXPECT_EQ(grid->findItem(UString("app00")), -1);
}

TEST_F(AppsGridWindowTest, TheThirdPageByItsDotShowsWhatPagingShows)
{
    listApps(20);
    AppsPageView* byDot = showGrid();
    ASSERT_EQ(byDot->getPageCount(), 3);
    ASSERT_NE(byDot->getIndicator(), nullptr);
    ASSERT_GE(byDot->getIndicator()->getChildCount(), 3);
    UShape* dot = byDot->getIndicator()->getChild(2);
    const URect r = dot->toWindowRect(dot->getRect());
    input.move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    input.press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    input.release((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return byDot->getCurrentIndex() == 2 && !byDot->isSliding(); }));
    const std::vector<std::string> seenByDot = pageIds(byDot, 2);
    EXPECT_EQ(seenByDot, (std::vector<std::string> {"PV_app14", "PV_app15", "PV_app16", "PV_app17", "PV_app18",
                                                    "PV_app19", "ADD_APP"}));
    byDot->deleteLater(0);

    AppsPageView* paged = showGrid();
    for (int page = 1; page <= 2; ++page)
        ASSERT_TRUE(paged->setCurrentPage(page));
    EXPECT_EQ(pageIds(paged, 2), seenByDot);
    EXPECT_EQ(paged->findItem(UString("app15")), 15);
    EXPECT_EQ(paged->findItem(UString("PV_app15")), 15);
    EXPECT_EQ(paged->findItem(UString("PVapp15")), -1);
}

TEST_F(AppsGridWindowTest, AnInstalledAppsTileIsSwappedInItsPlace)
{
    listApps(5);
    AppsPageView* grid = showGrid();
    const int key = grid->findItem(UString("app02"));
    ASSERT_EQ(key, 2);
    UShape* old = grid->getCachedItem(key);
    const URect place = old->getRect();
    grid->addAppTile(UString("app02"));
    UShape* fresh = grid->getCachedItem(key);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->getID(), UString("PV_app02"));
    EXPECT_EQ(fresh->getRect(), place);
    EXPECT_EQ(pageIds(grid, 0), (std::vector<std::string> {"PV_app00", "PV_app01", "PV_app02", "PV_app03", "PV_app04",
                                                           "ADD_APP"}));
    // An app that is not listed, or has no tile, changes nothing.
    grid->addAppTile(UString("ghost"));
    EXPECT_EQ(grid->getCachedItem(key), fresh);
}

TEST_F(AppsGridWindowTest, AClickOnATileStartsItsAppAndTheKindsGetTheirControllers)
{
    App* plain = listExe("ledger", "Ledger");
    listExe("java", "Java", "JavaApp");
    listExe("kirra", "Kirra", "KirraApp");
    AppsPageView* grid = showGrid();
    const struct {
        const char* id;
        const char* controllerClass;
    } cases[] = {{"ledger", "UObject"}, {"java", "JavaAppController"}, {"kirra", "KirraAppController"}};
    for (const auto& c : cases) {
        auto* tile = dynamic_cast<AppView*>(grid->getCachedItem(grid->findItem(UString(c.id))));
        ASSERT_NE(tile, nullptr) << c.id;
        auto* controller = dynamic_cast<AppController*>(tile->getController(false));
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->getClass()->getName(), UString(c.controllerClass)) << c.id;
        EXPECT_TRUE(tile->ownsController());
    }
    auto* tile = dynamic_cast<AppView*>(grid->getCachedItem(grid->findItem(UString("ledger"))));
    const URect icon = tile->getIcon()->toWindowRect(tile->getIcon()->getRect());
    std::atomic<int> starts {0};
    struct Counter : AppManagerListener {
        std::atomic<int>* n;
        bool onAppManagerEvent(int eventId, UBag record) override
        {
            if (eventId == 10 && record.get(UString("stage")).toInt() == 1 && record.get(UString("result")).toBool())
                ++*n;
            return true;
        }
    } counter;
    counter.n = &starts;
    manager()->addListener(&counter);
    input.move((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    input.press((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    input.release((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    // The click's action runs on the UI thread, the start on a worker.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return starts.load() == 1; }));
    EXPECT_TRUE(app_test::waitForIdlePool());
    manager()->removeListener(&counter);
    (void)plain;
}

TEST_F(AppsGridWindowTest, ATileDroppedJustLeftOfAnotherMakesAGroupAndFartherRightDoesNot)
{
    listApps(6);
    // app01's tile stands at 186 of the first row; its band for a drop reaches
    // from 166 to 220 (right - 80), both open.
    const struct {
        int left;
        bool grouped;
        std::vector<std::string> shown;
    } cases[] = {
        {186 - 10, true, {"PV_app00", "GROUP_APP_1", "PV_app02", "PV_app04", "PV_app05"}},
        {186 + 40, false, {"PV_app00", "PV_app01", "PV_app03", "PV_app02", "PV_app04", "PV_app05"}},
    };
    for (const auto& c : cases) {
        AppsPageView* grid = showGrid();
        dropAt(grid, "PV_app03", c.left, 46);
        EXPECT_EQ(gridIds(grid), c.shown) << c.left;
        EXPECT_EQ(groupOf("app03"), c.grouped ? 1 : 0) << c.left;
        EXPECT_EQ(groupOf("app01"), c.grouped ? 1 : 0) << c.left;
        const std::vector<std::string> members = c.grouped ? std::vector<std::string> {"app03", "app01"}
                                                           : std::vector<std::string> {};
        EXPECT_EQ(membersOf(1), members) << c.left;
        settle();
        // The group tile's two quarters at its top, with the frame's white
        // between them; a plain tile's icon is whole there.
        EXPECT_TRUE(isIconColour(186 + 15 + 18, 46 + 2 + 18)) << c.left;
        EXPECT_TRUE(isIconColour(186 + 62 + 18, 46 + 2 + 18)) << c.left;
        EXPECT_EQ(isIconColour(186 + 15 + 37 + 5, 46 + 2 + 18), !c.grouped)
            << c.left << std::hex << " " << pixel(186 + 15 + 37 + 5, 46 + 2 + 18);
        grid->deleteLater(0);
        AppOrderStore::getInstance()->clearOrders();
        AppOrderStore::getInstance()->clearGroups();
        forgetArrangementFiles();
    }
}

TEST_F(AppsGridWindowTest, ATileDroppedOntoAGroupTileJoinsTheGroupInItsPlace)
{
    listApps(5);
    AppsPageView* grid = showGrid();
    arrange(grid, {{"app00", 0}, {"app01", 4}, {"app02", 4}, {"app03", 0}, {"app04", 0}});
    ASSERT_EQ(gridIds(grid), (std::vector<std::string> {"PV_app00", "GROUP_APP_4", "PV_app03", "PV_app04"}));
    dropAt(grid, "PV_app04", 186 - 10, 46);
    EXPECT_EQ(gridIds(grid), (std::vector<std::string> {"PV_app00", "GROUP_APP_4", "PV_app03"}));
    EXPECT_EQ(membersOf(4), (std::vector<std::string> {"app01", "app02", "app04"}));
    EXPECT_EQ(groupOf("app04"), 4);
    // Every member stands where the group's tile stands.
    AppOrderStore::getInstance()->forEachOrder([](const OrderInfoPtr& entry) {
        if (entry->groupid == 4) {
            EXPECT_EQ(entry->x, 186) << entry->id.str();
            EXPECT_EQ(entry->line, 0) << entry->id.str();
            EXPECT_EQ(entry->page, 0) << entry->id.str();
        }
        return true;
    });
}

TEST_F(AppsGridWindowTest, TheRowOfADropChangesOneRowPitchBelowThePageTop)
{
    listApps(5);
    // Right of the first row's last tile (458), out of its band.
    const struct {
        int top;
        int line;
        std::vector<std::string> shown;
    } cases[] = {
        {144, 0, {"PV_app01", "PV_app02", "PV_app03", "PV_app00", "PV_app04"}},
        {145, 1, {"PV_app01", "PV_app02", "PV_app03", "PV_app04", "PV_app00"}},
    };
    for (const auto& c : cases) {
        AppsPageView* grid = showGrid();
        dropAt(grid, "PV_app00", 530, c.top);
        OrderInfoPtr dropped;
        AppOrderStore::getInstance()->forEachOrder([&](const OrderInfoPtr& entry) {
            if (entry->id == "app00")
                dropped = entry;
            return !dropped;
        });
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->line, c.line) << c.top;
        EXPECT_EQ(dropped->x, 530) << c.top;
        EXPECT_EQ(gridIds(grid), c.shown) << c.top;
        grid->deleteLater(0);
        forgetArrangementFiles();
    }
}

TEST_F(AppsGridWindowTest, ADraggedTileTurnsThePageOnlyInTheBandsAtTheEdges)
{
    // The grid is 700 wide: the right band begins past 650.
    const struct {
        int apps;
        int startPage;
        int x;
        int pageWhileDragged;
    } cases[] = {
        {20, 1, 35, 1}, {20, 1, 34, 0}, {20, 0, 650, 0}, {20, 0, 651, 1}, {20, 0, 34, 0},
        {5, 0, 651, 0}, {5, 0, 34, 0},
    };
    for (const auto& c : cases) {
        listApps(c.apps);
        AppsPageView* grid = showGrid();
        ASSERT_TRUE(c.startPage == 0 || grid->setCurrentPage(c.startPage));
        ASSERT_TRUE(ui_test::pumpUntil([&] { return !grid->isSliding(); }));
        char id[16];
        std::snprintf(id, sizeof id, "PV_app%02d", c.startPage * 7);
        const UPoint from = iconCentre(grid, id);
        int seen = -1;
        xDrag({from, UPoint {from.x + 10, from.y + 10}, UPoint {c.x, 150}}, [&] { seen = grid->getCurrentIndex(); });
        EXPECT_EQ(seen, c.pageWhileDragged) << c.apps << " apps, page " << c.startPage << ", x " << c.x;
        grid->deleteLater(0);
        for (int i = 0; i < c.apps; ++i) {
            std::snprintf(id, sizeof id, "app%02d", i);
            manager()->removeApp(UString(id));
        }
        forgetArrangementFiles();
    }
}

TEST_F(AppsGridWindowTest, ATileDraggedPastTheLastPageEndsTheGrid)
{
    listApps(20);
    AppsPageView* grid = showGrid();
    ASSERT_EQ(grid->getPageCount(), 3);
    const UPoint from = iconCentre(grid, "PV_app00");
    // Each move in the band turns one page; the fourth finds no page left.
    xDrag({from, UPoint {from.x + 10, from.y + 10}, UPoint {660, 150}, UPoint {661, 150}, UPoint {662, 150},
           UPoint {663, 150}});
    std::vector<std::string> expected = appIds(1, 20);
    expected.push_back("PV_app00");
    EXPECT_EQ(gridIds(grid), expected);
}

TEST_F(AppsGridWindowTest, ADropOnTheFirstPageMovesOnlyTheDroppedTile)
{
    listApps(20);
    // Places the entries had before: none yet (pages never shown), or those of
    // a grid 1100 wide (13 tiles to a page in rows of 7).
    const struct {
        const char* what;
        int seedWidth;    // 0: as the apps were listed
        int width;
    } cases[] = {{"pages never shown, then widened", 0, 900}, {"places of a wider grid", 1100, 700}};
    for (const auto& c : cases) {
        AppsPageView* grid = showGrid();
        ASSERT_EQ(grid->getPageCount(), 3);
        if (c.seedWidth) {
            AppOrderStore::getInstance()->forEachOrder([](const OrderInfoPtr& entry) {
                const int item = std::atoi(entry->id.str().c_str() + 3);
                entry->page = item / 13;
                entry->line = item % 13 / 7;
                entry->x = 50 + item % 13 % 7 * 136;
                return true;
            });
        }
        grid->setBounds(URect(0, 0, c.width, 366));
        wnd.getRootGroup()->relayout();
        settle();
        // Between app01 (186) and app02 (322), in neither's band.
        dropAt(grid, "PV_app00", 260, 46);
        std::vector<std::string> expected = appIds(0, 20);
        std::swap(expected[0], expected[1]);
        EXPECT_EQ(gridIds(grid), expected) << c.what;
        grid->deleteLater(0);
        forgetArrangementFiles();
    }
}

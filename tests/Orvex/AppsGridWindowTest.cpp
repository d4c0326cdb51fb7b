// The apps grid in a real window: its page size from the theme's cells, the
// add tile at the end of every page, a page reached by its dot showing what
// paging shows, a tile swapped in its place after an install, and the grid's
// actions reaching its controller and the main controller.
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
    // A grid whose page area (inside the flow's margins 50, 50, 46, 20) is
    // 600 x 300: 4 columns of 136 px, 2 rows of 144 px.
    AppsPageView* showGrid()
    {
        auto* grid = new AppsPageView();
        grid->setController(new AppsPageController(), true);
        grid->setID(UString("AppsPageView"));
        grid->setBounds(URect(0, 0, 700, 366));
        wnd.getRootGroup()->addChild(grid);
        grid->reloadPages();
        settle();
        return grid;
    }
    void listApps(int count)
    {
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "app%02d", i);
            listExe(id, id);
        }
    }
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

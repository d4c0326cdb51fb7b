// The home page's tile order and groups in memory: entries replaced in place,
// groups made and reported in id order, category ranks, the three sorts (the
// position order on wide pages, equal entries keeping their places, Chinese
// names by their GB18030 bytes), and the rebuild of the apps page controller.
#include "AppOrderStore.h"
#include "AppTestSupport.h"
#include "AppsPageController.h"

#include <gtest/gtest.h>

namespace {

// Builds an entry that is not yet in any list. The defaults leave it ungrouped at the first page's
// origin, so a test names just the fields its sort or lookup reads.
OrderInfoPtr entry(const char* id, int groupid = 0, const char* name = "", int page = 0, int line = 0, int x = 0)
{
    auto made = std::make_shared<OrderInfo>();
    made->id = UString(id);
    made->name = UString(name);
    made->groupid = groupid;
    made->page = page;
    made->line = line;
    made->x = x;
    return made;
}

std::vector<std::string> orderIds()
{
    std::vector<std::string> ids;
    // The callback returns true for each entry, and the tests count on the walk then going on to
    // the last one.
    AppOrderStore::getInstance()->forEachOrder([&ids](const OrderInfoPtr& e) {
        ids.push_back(e->id.str());
        return true;
    });
    return ids;
}

// The controller's rebuild reads and writes the work folder's order files: a
// folder of the test's own.
class AppOrderStoreTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The store is one instance shared by the whole process, so entries of an earlier test
        // would otherwise show up in the ids compared here.
        store()->clearOrders();
        store()->clearGroups();
        store()->setSortType(2);
        // Accepts each app as the user's own, so that the controller's rebuild leaves an app out
        // for being internal and for no reason of ownership.
        AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
    }
    void TearDown() override
    {
        store()->clearOrders();
        store()->clearGroups();
        WorkFolderTest::TearDown();
    }
    static AppOrderStore* store() { return AppOrderStore::getInstance(); }

    App* listNamed(const char* id, const char* name, const char* category, bool internal = false)
    {
        App* app = listApp(id);
        app->setLocalizedName(UString(name));
        app->setCategory(UString(category));
        app->setInternal(internal);
        return app;
    }
};

} // namespace

TEST_F(AppOrderStoreTest, OutOfRangeLookupsGiveNothing)
{
    store()->setOrder(entry("a"));
    // The grouped entry goes to group 3 and not into the order list: index 1 below still finds
    // nothing. Groups are looked up by id, so 4 is unknown although a group exists.
    store()->addToGroup(entry("b", 3));
    EXPECT_FALSE(store()->getOrderAt(-1));
    EXPECT_FALSE(store()->getOrderAt(1));
    EXPECT_TRUE(store()->getOrderAt(0));
    EXPECT_FALSE(store()->getGroup(-1));
    EXPECT_FALSE(store()->getGroup(4));
    EXPECT_TRUE(store()->getGroup(3));
}

TEST_F(AppOrderStoreTest, AnEntryOfAListedAppReplacesItInItsPlace)
{
    store()->setOrder(entry("a", 0, "first"));
    store()->setOrder(entry("b"));
    // The id alone decides that this is the same entry. The new name arrives at index 0 and "b"
    // stays behind it, where removing and appending would give b, a.
    store()->setOrder(entry("a", 0, "second"));
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(store()->getOrderAt(0)->name, UString("second"));
}

TEST_F(AppOrderStoreTest, AMissingGroupIsNamedAfterItsAppsCategoryOrItsNumber)
{
    listNamed("ledger", "Ledger", "JAVA");
    store()->addToGroup(entry("ledger", 2));
    // No app is listed under "ghost", so there is no category to take and the number gives the
    // name. The second entry for 3 finds the group already made and joins it.
    store()->addToGroup(entry("ghost", 3));
    store()->addToGroup(entry("other", 3));
    ASSERT_TRUE(store()->getGroup(2));
    EXPECT_EQ(store()->getGroup(2)->name, UString("JAVA"));
    EXPECT_EQ(store()->getGroup(3)->name, UString("GROUP 3"));
    EXPECT_EQ(store()->getGroup(3)->apps.size(), 2u);
}

TEST_F(AppOrderStoreTest, GroupsAreReportedInIdOrderWithoutNegativeIds)
{
    // Added as 7, -2, 1, 4, so neither insertion order nor a plain listing of what was added would
    // give the 1, 4, 7 expected below.
    for (int id : {7, -2, 1, 4})
        store()->addToGroup(entry(("m" + std::to_string(id)).c_str(), id));
    std::vector<int> seen;
    store()->forEachGroup([&seen](const AppGroupInfoPtr& group) {
        seen.push_back(group->groupid);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int> {1, 4, 7}));
}

TEST_F(AppOrderStoreTest, CategoryRanksAreExact)
{
    const struct {
        const char* category;
        // Lower-case "java" and an empty category both fall to 5, the rank of whatever matches no
        // name exactly, and so does a null app. Rank 4 is missing because it belongs to grouped
        // entries, as the test of refreshed names shows.
        int rank;
    } cases[] = {{"Plinth", 0}, {"JAVA", 1}, {"LIGHT", 2}, {"GREEN", 3}, {"java", 5}, {"", 5}};
    for (const auto& c : cases) {
        // The category is part of the id, so each case lists an app of its own.
        App* app = listNamed(("app-" + std::string(c.category)).c_str(), "n", c.category);
        EXPECT_EQ(categorySortRank(app), c.rank) << c.category;
    }
    EXPECT_EQ(categorySortRank(nullptr), 5);
}

TEST_F(AppOrderStoreTest, ThePositionOrderIsPageLineThenXOnAFourteenColumnPage)
{
    // Column 8 of a 136 px grid starts beyond x 1000.
    store()->setOrder(entry("line1", 0, "", 0, 1, 0));
    // Here x is 13 * 136 = 1768, and 1088 for col8. A single sort key that weighed a line as 1000
    // would put line1 (1000) ahead of both; the line has to be compared before x is looked at.
    store()->setOrder(entry("col13", 0, "", 0, 0, 13 * 136));
    store()->setOrder(entry("page1", 0, "", 1, 0, 0));
    store()->setOrder(entry("col8", 0, "", 0, 0, 8 * 136));
    store()->setOrder(entry("col0", 0, "", 0, 0, 900));
    store()->sortOrders(2);
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"col0", "col8", "col13", "line1", "page1"}));
    EXPECT_EQ(store()->getSortType(), 2);
}

TEST_F(AppOrderStoreTest, SortsKeepEqualEntriesInTheirPlaces)
{
    // Name, category and position are the same for all four, so each sort sees them as equal. The
    // order d, a, c, b follows no id order, which would betray a sort that falls back on the id.
    for (const char* id : {"d", "a", "c", "b"})
        listNamed(id, "Same", "LIGHT");
    for (const char* id : {"d", "a", "c", "b"})
        store()->setOrder(entry(id));
    for (int kind : {0, 1, 2, 0}) {
        store()->sortOrders(kind);
        EXPECT_EQ(orderIds(), (std::vector<std::string> {"d", "a", "c", "b"})) << kind;
    }
}

TEST_F(AppOrderStoreTest, NamesSortByTheirGb18030BytesShorterFirst)
{
    // GB18030 orders the common Chinese characters by their pinyin: an (安)
    // before bei (北) before zhong (中); Latin letters before all of them.
    const char* names[][2] = {{"z", "中文"}, {"b", "北京"}, {"a", "安"}, {"aa", "安装"}, {"l", "Ledger"}};
    for (const auto& n : names) {
        listNamed(n[0], n[1], "LIGHT");
        store()->setOrder(entry(n[0]));
    }
    store()->sortOrders(0);
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"l", "a", "aa", "b", "z"}));
    // Entries 1 and 2 are "a" and "aa", where the first name is the beginning of the second: the
    // shorter one comes first. A missing right-hand entry makes the comparison false instead of
    // being read.
    EXPECT_TRUE(compareOrderByName(store()->getOrderAt(1), store()->getOrderAt(2)));
    EXPECT_FALSE(compareOrderByName(store()->getOrderAt(1), OrderInfoPtr()));
}

TEST_F(AppOrderStoreTest, RefreshedNamesGiveGroupedEntriesRankFourAndKeepAGonesGroupsName)
{
    listNamed("ledger", "Ledger", "JAVA");
    store()->setOrder(entry("ledger", 0, "old"));
    // This entry has no listed app, so its stored name survives the refresh, and its group id
    // gives it type 4. The ungrouped one takes its app's present name and the rank of JAVA, 1.
    store()->setOrder(entry("member", 5, "kept"));
    store()->refreshNames();
    EXPECT_EQ(store()->getOrderAt(0)->name, UString("Ledger"));
    EXPECT_EQ(store()->getOrderAt(0)->type, 1);
    EXPECT_EQ(store()->getOrderAt(1)->name, UString("kept"));
    EXPECT_EQ(store()->getOrderAt(1)->type, 4);
}

TEST_F(AppOrderStoreTest, AGroupSortOfAnUnknownKindLeavesItsOrder)
{
    store()->addToGroup(entry("b", 1, "B"));
    store()->addToGroup(entry("a", 1, "A"));
    AppGroupInfoPtr group = store()->getGroup(1);
    // Kind 3 leaves the order of adding, b before a. Kind 0 then sorts by name and turns them
    // round.
    group->sort(3);
    EXPECT_EQ(group->apps[0]->id, UString("b"));
    group->sort(0);
    EXPECT_EQ(group->apps[0]->id, UString("a"));
    // The entry passed is a new object with the same id, so removal goes by id and not by pointer.
    group->removeApp(entry("a"));
    ASSERT_EQ(group->apps.size(), 1u);
    EXPECT_EQ(group->apps[0]->id, UString("b"));
}

TEST_F(AppOrderStoreTest, TheControllersRebuildListsTheUsersVisibleAppsAndKeepsTheSortType)
{
    listNamed("zeta", "Zeta", "LIGHT");
    listNamed("hidden", "Hidden", "LIGHT", true);
    listNamed("alpha", "Alpha", "JAVA");
    AppsPageController controller;
    // No order file: the load leaves ordersLoaded as an earlier one left it.
    const bool loadedBefore = store()->ordersLoaded();
    ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"zeta", "alpha"}));
    EXPECT_EQ(store()->ordersLoaded(), loadedBefore);

    int views = 0;
    // Set after the first refresh, so the count starts with the sorts. The comparison adds 1 for a
    // refreshView event and 0 for others.
    controller.setEventHandler([&views](UController*, const UString& name, const UValue&) {
        views += name == "refreshView";
        return 1;
    });
    ASSERT_EQ(controller.execAction(UString("SortByName")), 1);
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"alpha", "zeta"}));
    // By type, alpha (JAVA, 1) still precedes zeta (LIGHT, 2), so the order looks the same as by
    // name. The Plinth app added below, rank 0, tells the two apart: by name it would stand
    // between them.
    ASSERT_EQ(controller.execAction(UString("SortByType")), 1);
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"alpha", "zeta"}));
    EXPECT_EQ(views, 2);
    // A reload keeps the type order until a drop sets the position order.
    listNamed("beta", "Beta", "Plinth");
    controller.execAction(UString("refreshApps"));
    EXPECT_EQ(orderIds(), (std::vector<std::string> {"beta", "alpha", "zeta"}));
    EXPECT_EQ(controller.getSortType(), 1);
    // The drop changes the sort type in the controller and in the store alike. The reload and the
    // drop together add one refreshView to the two from the sorts.
    controller.execAction(UString("dragApp"));
    EXPECT_EQ(controller.getSortType(), 2);
    EXPECT_EQ(store()->getSortType(), 2);
    EXPECT_EQ(views, 3);

    std::vector<UMenuItem> items;
    EXPECT_TRUE(controller.getContextMenuItems(nullptr, items));
    // The menu offers the two sorts that can be asked for by name; the position order has no item,
    // since dragging brings it about.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, UString("SortByName"));
    EXPECT_EQ(items[1].id, UString("SortByType"));
}

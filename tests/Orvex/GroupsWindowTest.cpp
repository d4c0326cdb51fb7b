// App groups in a real window: the group tile with its members' icons in
// their quarters, its click and its rename in place; the group controllers'
// renames and sorts and the files they write; and the opened group over the
// home view, its pages, its cover and the tiles dragged inside it and out of
// it with the X server's pointer.
#include "WorkspaceTestSupport.h"

#include "AppGroupController.h"
#include "AppGroupView.h"
#include "AppSubGroupController.h"
#include "AppSubGroupView.h"
#include "AppsPageController.h"
#include "CoverView.h"
#include "MainView.h"
#include "UEdit.h"
#include "UImage.h"
#include "UText.h"

#include <cstdio>
#include <set>

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

// Both names are compared with bare file names, whatever folder the file lies in.
const char* const orderFile = "apporder.xml";
const char* const groupFile = "appgroup.xml";

// One app's place in an arrangement. Group 0 means that the app stands alone on the grid, since
// arrange puts just the entries with a group above 0 into a group. The defaults let a test name
// only the fields it is about.
struct Entry {
    std::string id;
    int group = 0;
    int type = 5;
    int x = 0;
};

// The store is a singleton, so an arrangement outlives the code that made it. A test first lists
// its apps, then calls arrange to replace what the store holds, and then builds the view that
// reads it.
class GroupsWindowTest : public WindowFixture {
protected:
    void listApps(int count)
    {
        for (int i = 0; i < count; ++i)
            listExe(appId(i), appId(i));
    }
    // The number is padded to two digits, so that the order of the names is the order of the
    // numbers: app02 comes before app10, while app2 would come after it. The sort by name relies
    // on this.
    static std::string appId(int i)
    {
        char id[16];
        std::snprintf(id, sizeof id, "app%02d", i);
        return id;
    }
    // The store in the given order, with its groups named.
    static void arrange(const std::vector<Entry>& entries, const std::map<int, std::string>& names = {})
    {
        // Orders and groups are cleared separately, because a group left from an earlier case
        // would otherwise still be found by its number.
        AppOrderStore* store = AppOrderStore::getInstance();
        store->clearOrders();
        store->clearGroups();
        for (const Entry& e : entries) {
            auto entry = std::make_shared<OrderInfo>();
            entry->id = UString(e.id);
            entry->name = UString(e.id);
            entry->groupid = e.group;
            entry->type = e.type;
            entry->x = e.x;
            // The same shared entry goes to the order list and then to its group. Entries join
            // their group in the order of the list, which gives the member order that the tests
            // start from.
            store->setOrder(entry);
            if (e.group > 0)
                store->addToGroup(entry);
        }
        // A group exists here only if an entry above joined it. The result of getGroup is used
        // without a check, so a name for a group with no entry must not be passed.
        for (const auto& [group, name] : names)
            store->getGroup(group)->name = UString(name);
    }
    // Gives null when the store has no entry with the id; callers that go on to read the entry
    // have to be sure that it is there.
    static OrderInfoPtr orderOf(const std::string& id)
    {
        OrderInfoPtr found;
        AppOrderStore::getInstance()->forEachOrder([&](const OrderInfoPtr& entry) {
            if (entry->id.str() == id)
                found = entry;
            // False ends the walk at the first match; until then the answer is true and the walk
            // goes on.
            return !found;
        });
        return found;
    }

    // The order and group files found in the work folder, a user's folder
    // included.
    static std::set<std::string> filesWritten()
    {
        // A set holds a name once, so a file found both in the work folder and in a user's folder
        // counts as one. The result tells which kinds of file exist, not how many or where.
        std::set<std::string> names;
        std::error_code ignored;
        const fs::path work(AppContext::getInstance(true)->getWorkPath().str());
        // The error code forms of the iterator do not throw. A work folder that does not exist
        // yet, or a step that fails, ends the loop and leaves the names found so far.
        for (fs::recursive_directory_iterator it(work, ignored), end; !ignored && it != end; it.increment(ignored)) {
            const std::string name = it->path().filename().string();
            if (name == orderFile || name == groupFile)
                names.insert(name);
        }
        return names;
    }
    // Whether this build's store keeps the arrangement in files at all.
    static bool storeWritesFiles()
    {
        // The answer comes from a trial: the old files go, the groups are saved, and the folder is
        // searched for a trace. The files are removed again afterwards, so that the trial's own
        // output is not taken for that of the code under test.
        forgetArrangementFiles();
        AppOrderStore::getInstance()->saveGroups();
        const bool writes = !filesWritten().empty();
        forgetArrangementFiles();
        return writes;
    }

    AppsPageView* showGrid() { return addGrid(false); }
    static AppGroupView* groupTile(AppsPageView* grid, int groupId)
    {
        // Searches the items the grid has cached, so a tile has to be built before it can be
        // found. Null means that no cached item is a tile of this group.
        for (const auto& [key, item] : grid->getItemCache())
            if (auto* tile = dynamic_cast<AppGroupView*>(item); tile && tile->getGroupId() == groupId)
                return tile;
        return nullptr;
    }
    // The member icons of a group tile, in their order (the hit image left out).
    static std::vector<URect> memberIcons(AppGroupView* tile)
    {
        std::vector<URect> rects;
        // The icons lie in the tile's first child. If that is not a group, the loop does not run
        // and the list comes back empty, which the comparison in the test then reports.
        auto* container = dynamic_cast<UGroup*>(tile->getChild(0));
        for (int i = 0; container && i < container->getChildCount(); ++i) {
            auto* image = dynamic_cast<UImage*>(container->getChild(i));
            if (image && image->getID() != "AppGroup")
                rects.push_back(image->getRect());
        }
        return rects;
    }
    void click(const URect& r)
    {
        // The rectangle is in window coordinates, and the click goes to its centre. The pointer
        // moves there before the button goes down, and settle lets the events take effect before
        // the caller checks anything.
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        input.move(x, y);
        input.press(x, y);
        input.release(x, y);
        settle();
    }

    // The home view in the window, the root controller's events reaching it
    // as they do in the program (the names in `kept` are only heard).
    MainView* showHome(const std::set<std::string>& kept = {})
    {
        auto* view = new MainView(nullptr);
        view->setBounds(URect(0, 0, 800, 600));
        wnd.getRootGroup()->addChild(view);
        // An event is recorded before it is either held back or passed on, so root.count sees both
        // kinds. The set is captured by copy because the handler outlives this call; the view is
        // captured as a bare pointer and must live as long as events can arrive.
        root.setEventHandler([this, view, kept](UController*, const UString& name, const UValue& value) {
            root.events.emplace_back(name.str(),
                                     value.kind() == UValue::Null ? std::string("null") : value.toString().str());
            // The answer 1 reports the event as handled although the view has not seen it.
            if (kept.count(name.str()))
                return 1;
            return view->onEvent(name, value);
        });
        wnd.getRootGroup()->relayout();
        view->getAppsPage()->onEvent(UString("refreshView"), UValue::null());
        settle();
        // The drag helpers find the opened group through this pointer.
        home = view;
        return view;
    }
    static std::vector<std::string> pageIds(UDynaPageView* view, int page)
    {
        std::vector<std::string> ids;
        // The page is validated before its children are read, so that a page not yet on show, such
        // as the second one of a group, has its tiles too.
        view->validatePage(page);
        auto* group = dynamic_cast<UGroup*>(view->getPage(page));
        for (int i = 0; group && i < group->getChildCount(); ++i)
            ids.push_back(group->getChild(i)->getID().str());
        return ids;
    }
    // The window point of the opened group's tile of the app, at its icon.
    UPoint groupIconCentre(const std::string& id)
    {
        // A group must be open at this point: the pointer is used without a check.
        AppSubGroupView* opened = home->getSubGroupView();
        for (const auto& [key, item] : opened->getItemCache())
            if (auto* tile = dynamic_cast<AppView*>(item); tile && tile->getAppId().str() == id) {
                const URect r = tile->getIcon()->toWindowRect(tile->getIcon()->getRect());
                return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            }
        // This records a failure without leaving the test, as a function that returns a value
        // cannot use the fatal assertions. The drag then starts from the window's corner and its
        // later checks fail as well.
        ADD_FAILURE() << "no tile of " << id << " in the opened group";
        return UPoint {0, 0};
    }
    // Drags the opened group's tile of the app to the window point.
    void dragInGroup(const std::string& id, const UPoint& to)
    {
        const UPoint from = groupIconCentre(id);
        // The pointer first makes a short step of 10 pixels each way beside the icon and then goes
        // to the target, so the drag begins near the tile and not with one jump.
        xDrag({from, UPoint {from.x + 10, from.y + 10}, to});
    }

    // Null until showHome has run, so showHome has to come before groupIconCentre and dragInGroup.
    MainView* home = nullptr;
};

} // namespace

TEST_F(GroupsWindowTest, AGroupTileShowsItsFirstFourAppsInTheirQuarters)
{
    listApps(6);
    // The quarters are 37 pixels square. The columns begin at 15 and 62, which leaves 10 pixels
    // between them, and the rows at 2 and 44, which leaves 5.
    const URect quarters[] = {URect(15, 2, 52, 39), URect(62, 2, 99, 39), URect(15, 44, 52, 81),
                              URect(62, 44, 99, 81)};
    const struct {
        const char* what;
        std::vector<std::string> members;
        // Counted from 0, left to right and then down. In the last case "ghost" is in the store
        // but is no listed app: its quarter 1 stays empty and app02 keeps quarter 2 instead of
        // moving up.
        std::vector<int> drawn;    // the quarters with an icon
    } cases[] = {
        {"one app", {"app00"}, {0}},
        {"six apps", {"app00", "app01", "app02", "app03", "app04", "app05"}, {0, 1, 2, 3}},
        {"the second app gone", {"app00", "ghost", "app02", "app03"}, {0, 2, 3}},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        for (const std::string& id : c.members)
            entries.push_back({id, 2});
        arrange(entries, {{2, "Tools"}});
        AppsPageView* grid = showGrid();
        AppGroupView* tile = groupTile(grid, 2);
        ASSERT_NE(tile, nullptr) << c.what;
        EXPECT_EQ(tile->getID(), UString("GROUP_APP_2"));
        std::vector<URect> expected;
        for (int q : c.drawn)
            expected.push_back(quarters[q]);
        EXPECT_EQ(memberIcons(tile), expected) << c.what;
        // On the screen: each drawn quarter shows the app's icon, the others
        // the tile's white.
        const URect place = tile->toWindowRect(tile->getRect());
        for (int q = 0; q < 4; ++q) {
            const bool drawn = std::find(c.drawn.begin(), c.drawn.end(), q) != c.drawn.end();
            // The middle of the quarter, moved to the tile's place in the window. For the first
            // quarter that is 33 to the right, from (15 + 52) / 2, and 20 down, from (2 + 39) / 2.
            const int x = place.left + (quarters[q].left + quarters[q].right) / 2;
            const int y = place.top + (quarters[q].top + quarters[q].bottom) / 2;
            // The comparison with drawn checks both directions at once: a missing icon fails, and
            // so does an icon in a quarter that should be empty.
            EXPECT_EQ(ui_test::nearColor(pixel(x, y), 0xFF5B6B7F, 24), drawn)
                << c.what << ", quarter " << q + 1 << ": " << std::hex << pixel(x, y);
        }
        // The name below the icons, in grey letters.
        auto* caption = dynamic_cast<UText*>(tile->findChild(UString("UText"), true));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->getText(), UString("Tools"));
        EXPECT_TRUE(hasDarkPixel(URect(place.left, place.top + 80, place.right, place.bottom), 0xC0)) << c.what;
        // The grid of this case goes before the next case builds its own, which would otherwise
        // share the window with it.
        grid->deleteLater(0);
    }
}

TEST_F(GroupsWindowTest, AClickOnAGroupTileClosesTheOpenGroupAndOpensItsOwn)
{
    listApps(2);
    arrange({{"app00", 3}, {"app01", 3}});
    AppsPageView* grid = showGrid();
    AppGroupView* tile = groupTile(grid, 3);
    ASSERT_NE(tile, nullptr);
    click(tile->toWindowRect(tile->getRect()));
    // The vectors are compared in order, so the close has to come before the open. The other way
    // round, the group just opened would be closed again at once.
    EXPECT_EQ(root.events, (std::vector<std::pair<std::string, std::string>> {{"closeGroupView", "null"},
                                                                               {"openAppGroup", "3"}}));

    // A tile without a group of its own only closes the open group.
    root.events.clear();
    auto* page = new UView(UString());
    page->setBounds(URect(0, 400, 300, 520));
    wnd.getRootGroup()->addChild(page);
    // Both the view and its controller get group 0, the number of an app without a group, so there
    // is nothing to open after the close.
    auto* orphan = new AppGroupView(0);
    orphan->setController(new AppGroupController(0), true);
    orphan->setBounds(URect(0, 0, 114, 104));
    page->addChild(orphan);
    settle();
    click(orphan->toWindowRect(orphan->getRect()));
    EXPECT_EQ(root.events, (std::vector<std::pair<std::string, std::string>> {{"closeGroupView", "null"}}));
}

TEST_F(GroupsWindowTest, ARenameKeepsATrimmedNameAndRefusesABlankOneOrAGroupThatIsGone)
{
    listApps(2);
    const bool files = storeWritesFiles();
    const struct {
        const char* typed;
        int groupId;
        int answer;
        const char* name;    // the group's name afterwards
    } cases[] = {
        {"", 5, 0, "Tools"},
        {"   ", 5, 0, "Tools"},
        {"  Office apps ", 5, 1, "Office apps"},
        {"Office", 6, 0, "Tools"},
    };
    // The arrangement is made anew for each case, so an accepted name does not reach the next one
    // and "Tools" is the name that a refusal has to leave.
    for (const auto& c : cases) {
        arrange({{"app00", 5}, {"app01", 5}}, {{5, "Tools"}});
        forgetArrangementFiles();
        // In the last case the controller belongs to group 6, which the store does not have. The
        // check on group 5 shows that the rename did not fall on another group.
        AppGroupController controller(c.groupId);
        EXPECT_EQ(controller.onNotify(UString("GroupNewName"), UValue(UString(c.typed))), c.answer) << c.typed;
        EXPECT_EQ(AppOrderStore::getInstance()->getGroup(5)->name.str(), c.name) << c.typed;
        if (files) {
            // An accepted rename writes both files, a refused one neither. The files were removed
            // just before, so whatever is found comes from this call.
            const std::set<std::string> written =
                c.answer == 1 ? std::set<std::string> {orderFile, groupFile} : std::set<std::string> {};
            EXPECT_EQ(filesWritten(), written) << c.typed;
        }
    }
    AppGroupController controller(5);
    // A notification of another name is answered with 0, even for a group that exists and with a
    // usable text.
    EXPECT_EQ(controller.onNotify(UString("AppNewName"), UValue(UString("x"))), 0);
    std::vector<UMenuItem> items;
    EXPECT_TRUE(controller.getContextMenuItems(nullptr, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, UString("AppRename"));
    // The skip stands at the end so that all the other checks have run by then. A check that
    // failed earlier still makes the test fail, as a failure outweighs a skip.
    if (!files)
        GTEST_SKIP() << "the store of this build writes no files: which files a rename writes is not checked";
}

TEST_F(GroupsWindowTest, TheTileRenamesItsGroupInPlace)
{
    listApps(2);
    arrange({{"app00", 3}, {"app01", 3}}, {{3, "GROUP 3"}});
    AppsPageView* grid = showGrid();
    AppGroupView* tile = groupTile(grid, 3);
    ASSERT_NE(tile, nullptr);
    auto* caption = dynamic_cast<UText*>(tile->findChild(UString("UText"), true));
    ASSERT_EQ(caption->getText(), UString("GROUP 3"));
    UController* controller = tile->getController(false);
    // The rename is started through the tile's controller, as a choice from its context menu names
    // the same action.
    EXPECT_EQ(controller->execAction(UString("AppRename")), 1);
    auto* edit = dynamic_cast<UEdit*>(tile->findChild(UString("UEdit"), true));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getID(), UString("GroupName"));
    EXPECT_EQ(edit->getText(), UString("GROUP 3"));
    EXPECT_TRUE(caption->isHidden());
    // A second request while the edit is open changes nothing.
    controller->execAction(UString("AppRename"));
    // The edits among the tile's direct children are counted, because findChild would return the
    // first one and hide a second.
    int edits = 0;
    for (int i = 0; i < tile->getChildCount(); ++i)
        edits += dynamic_cast<UEdit*>(tile->getChild(i)) != nullptr;
    EXPECT_EQ(edits, 1);
    // The edit takes the keyboard a moment later; cancelled, the name stays.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return edit->isEditing(); }));
    // True cancels the edit; the cases below pass false to accept the typed text.
    edit->endEdit(true);
    EXPECT_FALSE(caption->isHidden());
    EXPECT_EQ(caption->getText(), UString("GROUP 3"));
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !tile->findChild(UString("UEdit"), true); }));

    // Names typed and the edit ended before it took the keyboard.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{" ", "GROUP 3"}, {"Finance ", "Finance"}};
    // The order of the cases matters: the blank name must leave "GROUP 3" in place, and then
    // "Finance " is stored without its trailing blank.
    for (const auto& c : cases) {
        controller->execAction(UString("AppRename"));
        edit = dynamic_cast<UEdit*>(tile->findChild(UString("UEdit"), true));
        ASSERT_NE(edit, nullptr) << c.typed;
        edit->setText(UString(c.typed));
        edit->endEdit(false);
        // The caption is right as soon as the edit ends, while the edit itself goes a little
        // later. The wait that follows keeps the next round from finding the old edit in place of
        // its own.
        EXPECT_EQ(caption->getText(), UString(c.shown)) << c.typed;
        EXPECT_FALSE(caption->isHidden());
        ASSERT_TRUE(ui_test::pumpUntil([&] { return !tile->findChild(UString("UEdit"), true); })) << c.typed;
    }
    EXPECT_EQ(AppOrderStore::getInstance()->getGroup(3)->name, UString("Finance"));
}

TEST_F(GroupsWindowTest, TheOpenedGroupsControllerSortsTheGroupAndKeepsOnlyTheGroupFile)
{
    listApps(3);
    const bool files = storeWritesFiles();
    // The types are 3, 1 and 2, so a sort by type gives app01, app02, app00. The members start in
    // the order of their names, which is why the sort by type runs first: a sort by name at the
    // start would change nothing and prove nothing.
    arrange({{"app00", 7, 3, 300}, {"app01", 7, 1, 100}, {"app02", 7, 2, 200}});
    AppSubGroupController controller(7);
    std::vector<std::string> events;
    // This handler hears what the controller sends by itself. The request to reload the grid is
    // looked for at the root controller instead, further down.
    controller.setEventHandler([&](UController*, const UString& name, const UValue&) {
        events.push_back(name.str());
        return 1;
    });
    const struct {
        const char* action;
        std::vector<std::string> members;
        int sortKind;
    } cases[] = {
        {"SortByType", {"app01", "app02", "app00"}, 1},
        {"SortByName", {"app00", "app01", "app02"}, 0},
    };
    for (const auto& c : cases) {
        forgetArrangementFiles();
        events.clear();
        EXPECT_EQ(controller.execAction(UString(c.action)), 1) << c.action;
        EXPECT_EQ(membersOf(7), c.members) << c.action;
        // The kind is 0 for a sort by name, 1 by type and 2 by place.
        EXPECT_EQ(controller.getSortKind(), c.sortKind);
        EXPECT_EQ(events, std::vector<std::string> {"refreshView"}) << c.action;
        if (files) {
            EXPECT_EQ(filesWritten(), std::set<std::string> {groupFile}) << c.action;
        }
    }
    // A drop inside the group sorts it by place: page, then line, then x.
    AppOrderStore::getInstance()->getGroup(7)->forEachApp([](const OrderInfoPtr& member) {
        // As page and line, app02 gets 0 and 0, app01 gets 0 and 1, and app00 gets 1 and 0. The
        // page counts before the line, so app00 comes last although its line is lower than that of
        // app01.
        member->page = member->id == "app00" ? 1 : 0;
        member->line = member->id == "app01" ? 1 : 0;
        return true;
    });
    EXPECT_EQ(controller.execAction(UString("dragApp")), 1);
    EXPECT_EQ(membersOf(7), (std::vector<std::string> {"app02", "app01", "app00"}));
    EXPECT_EQ(controller.getSortKind(), 2);

    // The view's reload asks nothing of it; a drag out of the group has the
    // grid reloaded by the main view.
    events.clear();
    root.events.clear();
    EXPECT_EQ(controller.execAction(UString("refreshApps")), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(controller.execAction(UString("dragremove")), 1);
    EXPECT_EQ(root.count("refreshApps"), 1);

    // A group that is gone is not sorted, and nothing is written.
    AppOrderStore::getInstance()->removeGroup(7);
    forgetArrangementFiles();
    // The sort is called directly, as no action is needed to reach it. It has to cope with a group
    // that the store no longer knows, since a group can go while its view is open.
    controller.sortGroup(1);
    EXPECT_TRUE(filesWritten().empty());
    std::vector<UMenuItem> items;
    EXPECT_TRUE(controller.getContextMenuItems(nullptr, items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, UString("SortByName"));
    EXPECT_EQ(items[1].id, UString("SortByType"));
    if (!files)
        GTEST_SKIP() << "the store of this build writes no files: which files a sort writes is not checked";
}

TEST_F(GroupsWindowTest, AnOpenedGroupShowsFourTilesAPageInACentredPanelOverTheCover)
{
    listApps(6);
    // Five members fill one page of four and leave one for a second page. The app outside the
    // group must not show up on either.
    arrange({{"app05", 0}, {"app00", 1}, {"app01", 1}, {"app02", 1}, {"app03", 1}, {"app04", 1}}, {{1, "Tools"}});
    MainView* view = showHome();
    view->onEvent(UString("openAppGroup"), UValue(int32_t(1)));
    settle();
    AppSubGroupView* opened = view->getSubGroupView();
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(view->getCoverView(), nullptr);
    auto* controller = dynamic_cast<AppSubGroupController*>(opened->getController(false));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getGroupId(), 1);
    // The group's number is also kept as an attribute of the controller's model and has to agree
    // with the controller's own.
    EXPECT_EQ(controller->getModel(false)->getAttribute(UString("AppGroupId")).toInt(), 1);
    // The opened group answers -1 even for a member it shows, unlike the grid, which finds a tile
    // by the same id. This is why groupIconCentre walks the item cache.
    EXPECT_EQ(opened->findItem(UString("app00")), -1);

    const URect panel = view->getGroupPanel()->getRect();
    // 180 is half of the panel's width of 360, so the panel's middle lies on the middle of the
    // apps page. On a page 800 wide it would begin at 220.
    EXPECT_EQ(panel.left, view->getAppsPage()->getRect().width() / 2 - 180);
    EXPECT_EQ(panel.width(), 360);
    EXPECT_EQ(opened->getPageCount(), 2);
    EXPECT_EQ(pageIds(opened, 0), (std::vector<std::string> {"PV_app00", "PV_app01", "PV_app02", "PV_app03"}));
    EXPECT_EQ(pageIds(opened, 1), std::vector<std::string> {"PV_app04"});
    for (const auto& [key, item] : opened->getItemCache())
        EXPECT_TRUE(dynamic_cast<AppView*>(item)->isInGroup()) << key;

    // The panel's white between its tiles, the cover's dark picture beside it.
    const URect shown = view->getGroupPanel()->toWindowRect(panel);
    const URect cover = view->getCoverView()->toWindowRect(view->getCoverView()->getRect());
    const int y = (shown.top + shown.bottom) / 2;
    EXPECT_TRUE(ui_test::nearColor(pixel(shown.left + 20, y), 0xFFFFFFFF, 8)) << std::hex << pixel(shown.left + 20, y);
    // One dark pixel in the patch of 10 by 10 is enough, so the check does not hang on a single
    // point of the picture.
    EXPECT_TRUE(hasDarkPixel(URect(cover.left + 10, y, cover.left + 20, y + 10), 0x70))
        << std::hex << pixel(cover.left + 10, y);

    // The cover's click closes the group; its parts go once that click's
    // handler has returned.
    root.events.clear();
    // The click lands 10 pixels from the cover's left edge, beside the panel. It settles before it
    // returns, so the delayed removal is over when the checks below run.
    click(URect(cover.left + 5, y, cover.left + 15, y + 10));
    EXPECT_EQ(root.count("closeGroupView"), 1);
    EXPECT_EQ(view->getSubGroupView(), nullptr);
    EXPECT_EQ(view->getCoverView(), nullptr);
    EXPECT_EQ(view->getGroupPanel(), nullptr);
    // The view's own pointers could be null while the object still hangs in the tree, so the tree
    // is searched too.
    EXPECT_EQ(view->findChild(UString("CoverView"), true), nullptr);
    // A group that is not in the store opens nothing.
    view->onEvent(UString("openAppGroup"), UValue(int32_t(9)));
    EXPECT_EQ(view->getSubGroupView(), nullptr);
}

TEST_F(GroupsWindowTest, TheOpenedGroupsTitleKeepsItsDescenders)
{
    listApps(2);
    // The name is full of letters that reach below the line, so a title box that is too low would
    // cut their ink.
    arrange({{"app00", 2}, {"app01", 2}}, {{2, "Gypsy jumps: pgqjy"}});
    MainView* view = showHome();
    view->onEvent(UString("openAppGroup"), UValue(int32_t(2)));
    settle();
    ASSERT_NE(view->getGroupPanel(), nullptr);
    auto* title = dynamic_cast<UText*>(view->getGroupPanel()->findChild(UString("UText"), false));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->getText(), UString("Gypsy jumps: pgqjy"));
    // The ink as the panel shows it, against the same text with nothing to
    // clip it; the group's tiles begin below the title.
    const URect shown = title->toWindowRect(title->getRect());
    // The search goes 10 rows beyond the title's box, so that ink drawn below the box is counted
    // as well.
    const std::pair<int, int> rows = inkRows(URect(shown.left, shown.top, shown.right, shown.bottom + 10));
    ASSERT_GE(rows.first, 0);
    // The first and last row both carry ink, hence the 1: rows 5 to 18 are 14 rows.
    EXPECT_EQ(rows.second - rows.first + 1, freeInkHeight(title));
    EXPECT_LE(shown.bottom, view->getSubGroupView()->toWindowRect(view->getSubGroupView()->getRect()).top);
}

TEST_F(GroupsWindowTest, ATileDraggedOutOfTheGroupLeavesItForTheGrid)
{
    listApps(4);
    const bool files = storeWritesFiles();
    const struct {
        const char* what;
        std::vector<std::string> members;
        std::vector<std::string> left;    // members afterwards
    } cases[] = {
        {"a group of three", {"app00", "app01", "app02"}, {"app01", "app02"}},
        {"a group of two", {"app00", "app01"}, {}},
    };
    // The reload the drag asks for is only heard: the store stays as the drop
    // left it.
    MainView* view = showHome({"refreshApps"});
    for (const auto& c : cases) {
        // The group's tile at the grid's second place.
        std::vector<Entry> entries {{"app03", 0, 5, 50}};
        // The lone app stands at 50 and the members share 186, one tile step of 136 further on.
        // The second case looks for this 186 again.
        for (const std::string& id : c.members)
            entries.push_back({id, 2, 5, 186});
        arrange(entries);
        view->getAppsPage()->onEvent(UString("refreshView"), UValue::null());
        view->onEvent(UString("openAppGroup"), UValue(int32_t(2)));
        settle();
        ASSERT_NE(view->getSubGroupView(), nullptr) << c.what;
        // Files and events are cleared after the group has opened, so what is found later comes
        // from the drag alone.
        forgetArrangementFiles();
        root.events.clear();
        // Left out of the panel: the tile's centre left of the group's view.
        const UPoint origin = view->getSubGroupView()->getWindowOrigin();
        dragInGroup("app00", UPoint {origin.x - 40, origin.y + 80});

        EXPECT_EQ(root.count("refreshApps"), 1) << c.what;
        EXPECT_EQ(membersOf(2), c.left) << c.what;
        // A group of three goes on with two members. A group of two would be left with one, so it
        // is dissolved and the store no longer has it.
        EXPECT_EQ(AppOrderStore::getInstance()->getGroup(2) != nullptr, !c.left.empty()) << c.what;
        ASSERT_NE(orderOf("app00"), nullptr);
        EXPECT_EQ(orderOf("app00")->groupid, 0) << c.what;
        if (c.left.empty()) {
            // The app left behind stands where the group's tile stood.
            OrderInfoPtr alone = orderOf("app01");
            ASSERT_NE(alone, nullptr);
            EXPECT_EQ(alone->groupid, 0);
            EXPECT_EQ(alone->x, 186) << c.what;
        }
        if (files) {
            // The dragged app's own entry changes and so does the group's list of members, so both
            // files are written.
            EXPECT_EQ(filesWritten(), (std::set<std::string> {orderFile, groupFile})) << c.what;
        }
        // With the reload held back nothing else closes the overlay, so it is closed here before
        // the next case opens its own.
        view->onEvent(UString("closeGroupView"), UValue::null());
        settle();
    }
}

TEST_F(GroupsWindowTest, ATileDroppedInsideThePanelTakesItsPlaceInTheGroup)
{
    listApps(3);
    arrange({{"app00", 2}, {"app01", 2}, {"app02", 2}});
    MainView* view = showHome();
    view->onEvent(UString("openAppGroup"), UValue(int32_t(2)));
    settle();
    AppSubGroupView* opened = view->getSubGroupView();
    ASSERT_NE(opened, nullptr);
    // Behind the second tile on the same line.
    const UPoint second = groupIconCentre("app01");
    // The drop is 30 pixels right of the middle of app01's icon, past its centre, so app00 goes
    // behind it and app02 stays last.
    dragInGroup("app00", UPoint {second.x + 30, second.y});
    EXPECT_EQ(membersOf(2), (std::vector<std::string> {"app01", "app00", "app02"}));
    // The group is still open and shows its new order.
    ASSERT_EQ(view->getSubGroupView(), opened);
    // The page is read again after the drop, which shows that the view was rebuilt from the store
    // and not just the store reordered.
    EXPECT_EQ(pageIds(opened, 0), (std::vector<std::string> {"PV_app01", "PV_app00", "PV_app02"}));
}

TEST_F(GroupsWindowTest, AGroupDraggedApartClosesItsOverlayAfterTheDragHasEnded)
{
    listApps(3);
    arrange({{"app00", 2}, {"app01", 2}});
    // Every event reaches the home view: the reload closes the overlay while
    // the dragged tile's own handler and its group's controller still run.
    MainView* view = showHome();
    view->onEvent(UString("openAppGroup"), UValue(int32_t(2)));
    settle();
    ASSERT_NE(view->getSubGroupView(), nullptr);
    const UPoint origin = view->getSubGroupView()->getWindowOrigin();
    // The panel is 360 wide, so 400 to the right of the group's origin lies outside it. One app of
    // two would be left, and the group is dissolved.
    dragInGroup("app01", UPoint {origin.x + 400, origin.y + 80});
    EXPECT_EQ(root.count("refreshApps"), 1);
    EXPECT_EQ(root.count("closeGroupView"), 1);
    EXPECT_EQ(view->getSubGroupView(), nullptr);
    // The tree is searched by name, because a pointer set to null does not show that the overlay
    // itself has gone.
    EXPECT_EQ(view->findChild(UString("AppSubGroupView"), true), nullptr);
    EXPECT_EQ(view->findChild(UString("CoverView"), true), nullptr);
    // Both apps are tiles of the grid again.
    EXPECT_NE(view->getAppsPage()->findItem(UString("app00")), -1);
    EXPECT_NE(view->getAppsPage()->findItem(UString("app01")), -1);
}

TEST_F(GroupsWindowTest, ADropOntoAGroupThatIsGoneOrHasNoMembersWritesNoSuchGroup)
{
    listApps(4);
    const bool files = storeWritesFiles();
    // A row reads id/group/x/line/page, so two equal snapshots mean the same apps in the same
    // order, groups and places.
    const auto snapshot = [] {
        std::vector<std::string> rows;
        AppOrderStore::getInstance()->forEachOrder([&rows](const OrderInfoPtr& e) {
            rows.push_back(e->id.str() + "/" + std::to_string(e->groupid) + "/" + std::to_string(e->x) + "/" +
                           std::to_string(e->line) + "/" + std::to_string(e->page));
            return true;
        });
        return rows;
    };
    const struct {
        const char* what;
        bool groupRemoved;    // else the group stays without members
        bool storeKept;
    } cases[] = {{"the group removed", true, true}, {"the group without members", false, false}};
    for (const auto& c : cases) {
        arrange({{"app00", 0}, {"app01", 4}, {"app02", 4}, {"app03", 0}});
        AppsPageView* grid = showGrid();
        // The grid is built while the group is whole. Its tile stays on the screen when the group
        // goes from the store, which gives the drop a target that is out of date.
        ASSERT_NE(groupTile(grid, 4), nullptr) << c.what;
        if (c.groupRemoved) {
            AppOrderStore::getInstance()->removeGroup(4);
        } else {
            AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(4);
            // The lock is held while the members are cleared and let go at the end of this block,
            // before the snapshot and the drag use the store.
            std::lock_guard hold(group->lock);
            group->apps.clear();
        }
        const std::vector<std::string> before = snapshot();
        forgetArrangementFiles();
        // Onto the group's tile at the second place of the first row.
        const UPoint from = [&] {
            auto* tile = dynamic_cast<AppView*>(grid->getCachedItem(grid->findItem(UString("app03"))));
            const URect r = tile->getIcon()->toWindowRect(tile->getIcon()->getRect());
            return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        }();
        // The target is the middle of the group's tile: its corner is at 176 and 46, and half of
        // its size of 114 by 104 is 57 and 52, which gives 233 and 98.
        xDrag({from, UPoint {from.x + 10, from.y + 10}, UPoint {186 - 10 + 57, 46 + 52}});
        ASSERT_NE(orderOf("app03"), nullptr);
        EXPECT_EQ(orderOf("app03")->groupid, 0) << c.what;
        EXPECT_EQ(AppOrderStore::getInstance()->getGroup(4) != nullptr, !c.groupRemoved) << c.what;
        EXPECT_EQ(orderOf(""), nullptr) << c.what << ": an entry without an app";
        // With the group removed the drop must change nothing at all. With an empty group the
        // dragged app may get a new place, so just the checks above apply.
        if (c.storeKept) {
            EXPECT_EQ(snapshot(), before) << c.what;
            if (files) {
                EXPECT_TRUE(filesWritten().empty()) << c.what;
            }
        }
        grid->deleteLater(0);
    }
}

TEST_F(GroupsWindowTest, ADragInAGroupThatWentWhileItWasOpenWritesNothing)
{
    listApps(2);
    const bool files = storeWritesFiles();
    arrange({{"app00", 2}, {"app01", 2}});
    MainView* view = showHome({"refreshApps"});
    view->onEvent(UString("openAppGroup"), UValue(int32_t(2)));
    settle();
    ASSERT_NE(view->getSubGroupView(), nullptr);
    // The group goes from the store behind the open view, whose tiles are still there to be
    // dragged.
    AppOrderStore::getInstance()->removeGroup(2);
    forgetArrangementFiles();
    const UPoint origin = view->getSubGroupView()->getWindowOrigin();
    dragInGroup("app00", UPoint {origin.x - 40, origin.y + 80});
    EXPECT_EQ(root.count("refreshApps"), 0);
    // The entry keeps the number of its former group, because neither the removal nor the drop has
    // touched it. A 0 here would mean that the drop had gone through.
    EXPECT_EQ(orderOf("app00")->groupid, 2);
    if (files) {
        EXPECT_TRUE(filesWritten().empty());
    }
    // The opened group shows what is left of it: nothing.
    ASSERT_NE(view->getSubGroupView(), nullptr);
    // The view stays open but its tiles are gone, so no further drag can start from one.
    EXPECT_EQ(view->getSubGroupView()->getCachedItemCount(), 0);
}

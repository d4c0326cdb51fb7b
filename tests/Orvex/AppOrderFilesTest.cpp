// The home page's order and group files: what the loaders take from
// "apporder.xml" and "appgroup.xml" and what they drop, the element layout the
// savers write (texts escaped, Chinese kept), broken files moved aside before
// anything replaces them, a lost order file whose groups survive, a load that
// decides for itself whether the groups follow, and signed-in users with
// files of their own, seeded from the work folder's.
#include "AppOrderStore.h"
#include "AppTestSupport.h"
#include "AppsPageController.h"
#include "ServiceTestPeer.h"
#include "UXmlDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* element;    // "AppOrder_0", or any other name
    const char* id;
    int groupid;
    const char* name;
    int type;
    int x;
    int line;
    int page;
};

std::string entryXml(const Row& r)
{
    return std::string("<") + r.element + "><id>" + r.id + "</id><groupid>" + std::to_string(r.groupid) +
           "</groupid><name>" + r.name + "</name><type>" + std::to_string(r.type) + "</type><x>" +
           std::to_string(r.x) + "</x><line>" + std::to_string(r.line) + "</line><page>" + std::to_string(r.page) +
           "</page></" + r.element + ">";
}

std::string orderXml(const std::string& count, int sortType, const std::vector<Row>& rows)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AppsOrder count=\"" + count +
                       "\" sort_type=\"" + std::to_string(sortType) + "\">";
    for (const Row& r : rows)
        text += entryXml(r);
    return text + "</AppsOrder>\n";
}

struct GroupXml {
    const char* element;    // "Group_0", ...
    std::string count;      // the group's "count"
    int groupid;
    const char* name;
    std::vector<Row> members;
};

std::string groupXml(const std::string& count, const std::vector<GroupXml>& groups)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AppsGroup count=\"" + count +
                       "\" sort_type=\"2\">";
    for (const GroupXml& g : groups) {
        text += std::string("<") + g.element + " count=\"" + g.count + "\"><groupid>" + std::to_string(g.groupid) +
                "</groupid><name>" + g.name + "</name><sort>7</sort>";
        for (const Row& r : g.members)
            text += entryXml(r);
        text += std::string("</") + g.element + ">";
    }
    return text + "</AppsGroup>\n";
}

std::string describe(const OrderInfoPtr& e)
{
    return e->id.str() + " g" + std::to_string(e->groupid) + " " + e->name.str() + " t" + std::to_string(e->type) +
           " " + std::to_string(e->x) + "/" + std::to_string(e->line) + "/" + std::to_string(e->page);
}

std::vector<std::string> listed()
{
    std::vector<std::string> out;
    AppOrderStore::getInstance()->forEachOrder([&out](const OrderInfoPtr& e) {
        out.push_back(describe(e));
        return true;
    });
    return out;
}

// "id:name[members]" per group, in id order.
std::vector<std::string> grouped()
{
    std::vector<std::string> out;
    AppOrderStore::getInstance()->forEachGroup([&out](const AppGroupInfoPtr& group) {
        std::string line = std::to_string(group->groupid) + ":" + group->name.str() + "[";
        group->forEachApp([&line](const OrderInfoPtr& member) {
            line += describe(member) + ";";
            return true;
        });
        out.push_back(line + "]");
        return true;
    });
    return out;
}

bool documentParses(const std::string& text)
{
    return UXmlDocument::create()->parse(UString(text));
}

class AppOrderFilesTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        clearStore();
        store()->setSortType(2);
        AppManager::setUserAppTest([](const UString& id, const UString&) { return id != UString("foreign"); });
        listNamed("ledger", "Ledger", "JAVA");
        listNamed("web", "Web", "LIGHT");
        listNamed("foreign", "Foreign", "LIGHT");
    }
    void TearDown() override
    {
        clearStore();
        ServerInvoker::getInstance()->clearAccount();
        WorkFolderTest::TearDown();
    }
    static AppOrderStore* store() { return AppOrderStore::getInstance(); }
    static void clearStore()
    {
        store()->clearOrders();
        store()->clearGroups();
    }
    App* listNamed(const char* id, const char* name, const char* category)
    {
        App* app = listApp(id);
        app->setLocalizedName(UString(name));
        app->setCategory(UString(category));
        return app;
    }
    fs::path orderFile() const { return work / "apporder.xml"; }
    fs::path groupFile() const { return work / "appgroup.xml"; }

    // Signs the user in at the stand-in under that user id; its folder below
    // the work folder's "users".
    fs::path signIn(const std::string& userId)
    {
        if (!peer)
            peer = std::make_unique<ServiceTestPeer>();
        EXPECT_TRUE(peer->ok());
        ServerInvoker* invoker = ServerInvoker::getInstance();
        invoker->clearAccount();
        invoker->setCloudUrl(UString(peer->base("primary")));
        invoker->setCloudBackupUrl(UString(peer->base("backup")));
        peer->answer("user/loginwithca.rest",
                     R"({"flag":true,"errCode":0,"errMsg":"","sessionid":"s","accesstoken":"a","refreshtoken":"r",)"
                     R"("expires":7200,"extinfo":{"id":")" + userId + R"(","username":"demo"}})");
        UString challenge;
        EXPECT_EQ(invoker->loginWithPassword(UString("demo"), UString("pw"), challenge), 0);
        EXPECT_NE(getUserFolderName(), UString("anonymous"));
        return work / "users" / getUserFolderName().str();
    }

    std::unique_ptr<ServiceTestPeer> peer;
};

} // namespace

TEST_F(AppOrderFilesTest, TheOrderLoaderTakesTheIndexesBelowItsCountAndDropsWhatIsNotTheUsers)
{
    const Row ledger {"AppOrder_0", "ledger", 0, "file name", 3, 136, 1, 2};
    const Row web {"AppOrder_1", "web", 0, "", 0, 272, 0, 0};
    const struct {
        const char* what;
        std::string text;
        bool loaded;
        std::vector<std::string> entries;
        int sortType;    // the store's afterwards; it starts at 2
        bool decides;    // a count of 1 or more was read: ordersLoaded follows this load
    } cases[] = {
        {"two entries", orderXml("2", 1, {ledger, web}), true,
         {"ledger g0 Ledger t1 136/1/2", "web g0 Web t2 272/0/0"}, 1, true},
        {"count 0 holds no <id>: not parsed", orderXml("0", 0, {}), false, {}, 2, false},
        {"a count below the elements", orderXml("1", 0, {ledger, web}), true, {"ledger g0 Ledger t1 136/1/2"}, 0,
         true},
        {"only dropped entries", orderXml("1", 2, {{"AppOrder_0", "gone", 0, "", 0, 0, 0, 0}}), false, {}, 2, true},
        {"a text without the markers", "<AppsOrder count=\"1\"><AppOrder_0/></AppsOrder>", false, {}, 2, false},
        {"a count above them skips the missing indexes",
         orderXml("9", 2, {{"AppOrder_4", "web", 0, "", 0, 5, 0, 0}, ledger}), true,
         {"ledger g0 Ledger t1 136/1/2", "web g0 Web t2 5/0/0"}, 2, true},
        {"no count", "<AppsOrder><AppOrder_0><id>web</id></AppOrder_0></AppsOrder>", false, {}, 2, false},
        {"a count of 2,000,000,000", orderXml("2000000000", 2, {ledger, web}), true,
         {"ledger g0 Ledger t1 136/1/2", "web g0 Web t2 272/0/0"}, 2, true},
        {"a later entry of an id replaces the earlier in its place",
         orderXml("3", 2, {ledger, web, {"AppOrder_2", "ledger", 0, "", 0, 9, 9, 9}}), true,
         {"ledger g0 Ledger t1 9/9/9", "web g0 Web t2 272/0/0"}, 2, true},
        {"names other than the index's own",
         orderXml("3", 2, {{"AppOrder_01", "web", 0, "", 0, 0, 0, 0}, {"Other_1", "web", 0, "", 0, 0, 0, 0}, ledger}),
         true, {"ledger g0 Ledger t1 136/1/2"}, 2, true},
        {"apps not installed and not the user's are dropped",
         orderXml("3", 2, {{"AppOrder_0", "gone", 0, "Gone", 1, 0, 0, 0}, {"AppOrder_1", "foreign", 0, "", 0, 0, 0, 0},
                           {"AppOrder_2", "web", 3, "", 0, 0, 0, 0}}),
         true, {"web g3 Web t2 0/0/0"}, 2, true},
        {"an empty file", "", false, {}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearStore();
        store()->setSortType(2);
        const bool loadedBefore = store()->ordersLoaded();
        test_files::writeBytes(orderFile(), c.text);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(store()->loadOrders(), c.loaded);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(store()->ordersLoaded(), c.decides ? c.loaded : loadedBefore);
        EXPECT_EQ(listed(), c.entries);
        EXPECT_EQ(store()->getSortType(), c.sortType);
        // A file that is sound is never moved aside.
        EXPECT_EQ(test_files::readBytes(orderFile()), c.text);
        EXPECT_FALSE(fs::exists(work / "apporder.xml.broken"));
    }
}

TEST_F(AppOrderFilesTest, TheFilesNumbersAreDecimalAndAnyOtherTextTakesTheFieldsValueOfANewEntry)
{
    // The found input: an order file whose page is "#", which the colour
    // reading of texts took for 0xFF000000. Its harness packs one input
    // between a leading selector byte and a closing 0xFF.
    const std::string packed = test_files::readBytes(fs::path(ORVEX_SOURCE_DIR) / "tests/Orvex/fixtures/apporder-colour-int.bin");
    ASSERT_GT(packed.size(), 2u);
    const std::string found = packed.substr(1, packed.find('\xFF') - 1);
    listNamed("app1", "App 1", "LIGHT");
    test_files::writeBytes(orderFile(), found);
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    ASSERT_NE(store()->getOrderAt(0), nullptr);
    EXPECT_EQ(store()->getOrderAt(0)->page, 0);
    // Load, save, load keeps the arrangement.
    ASSERT_TRUE(store()->saveOrders());
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    EXPECT_EQ(store()->getOrderAt(0)->page, 0);

    const struct {
        const char* text;
        int value;       // as x, line, page and groupid
        int type;        // as type
    } cases[] = {
        {"12", 12, 12},
        {" 7\n", 7, 7},
        {"-5", -5, -5},
        {"+3", 3, 3},
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483648, -2147483648},
        {"", 0, 0},
        {"#", 0, 5},
        {"#FF0000", 0, 5},
        {"red", 0, 5},
        {"4294967295", 0, 5},
        {"2147483648", 0, 5},
        {"1.5", 0, 5},
        {"0x10", 0, 5},
        {"3 4", 0, 5},
    };
    // Signed in: the entry keeps the file's type.
    const fs::path mine = signIn("10001") / "apporder.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const std::string entry = std::string("<AppOrder_0><id>ledger</id><groupid>") + c.text + "</groupid><name>L</name><type>" +
                                  c.text + "</type><x>" + c.text + "</x><line>" + c.text + "</line><page>" + c.text +
                                  "</page></AppOrder_0>";
        test_files::writeBytes(mine, "<AppsOrder count=\"1\" sort_type=\"1\">" + entry + "</AppsOrder>");
        clearStore();
        ASSERT_TRUE(store()->loadOrders());
        const OrderInfoPtr e = store()->getOrderAt(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->groupid, c.value);
        EXPECT_EQ(e->x, c.value);
        EXPECT_EQ(e->line, c.value);
        EXPECT_EQ(e->page, c.value);
        EXPECT_EQ(e->type, c.type);
        // The counts and the sort kind are read the same way.
        test_files::writeBytes(mine, std::string("<AppsOrder count=\"") + c.text + "\" sort_type=\"" + c.text +
                                                "\"><AppOrder_0><id>ledger</id></AppOrder_0></AppsOrder>");
        clearStore();
        store()->setSortType(2);
        EXPECT_EQ(store()->loadOrders(), c.value >= 1);
        EXPECT_EQ(store()->getSortType(), c.value >= 1 ? c.value : 2);
    }
}

TEST_F(AppOrderFilesTest, AReloadLeavesTheEntriesOthersHoldAsTheyWereAndTakesWhatChangedSince)
{
    const Row ledger {"AppOrder_0", "ledger", 0, "", 0, 136, 0, 0};
    const Row web {"AppOrder_1", "web", 0, "", 0, 272, 0, 0};
    test_files::writeBytes(orderFile(), orderXml("2", 2, {ledger, web}));
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    const OrderInfoPtr held = store()->getOrderAt(0);
    ASSERT_TRUE(held);

    // Between two reloads the app is renamed, and the file moves both tiles.
    AppManager::getInstance()->findApp(UString("ledger"))->setLocalizedName(UString("Ledger 2"));
    test_files::writeBytes(orderFile(),
                           orderXml("2", 2, {{"AppOrder_0", "ledger", 0, "", 0, 9, 1, 0}, {"AppOrder_1", "web", 0, "", 0, 5, 2, 0}}));
    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(reload);
        clearStore();
        ASSERT_TRUE(store()->loadOrders());
        EXPECT_EQ(listed(), (std::vector<std::string> {"ledger g0 Ledger 2 t1 9/1/0", "web g0 Web t2 5/2/0"}));
        EXPECT_NE(store()->getOrderAt(0), held);
    }
    // The entry held over the reloads is the one the first load made.
    EXPECT_EQ(describe(held), "ledger g0 Ledger t1 136/0/0");
}

TEST_F(AppOrderFilesTest, TheGroupLoaderKeepsTheFirstGroupOfAnIdAndGivesMembersTheirGroupsId)
{
    const Row ledger {"AppOrder_0", "ledger", 9, "x", 0, 1, 2, 3};
    const Row web {"AppOrder_1", "web", 0, "x", 0, 4, 5, 6};
    const Row gone {"AppOrder_0", "gone", 0, "x", 0, 0, 0, 0};
    const Row foreign {"AppOrder_1", "foreign", 0, "x", 0, 0, 0, 0};
    const struct {
        const char* what;
        std::string text;
        bool parsed;
        std::vector<std::string> groups;
    } cases[] = {
        {"members take their group's id, names and ranks the apps'",
         groupXml("1", {{"Group_0", "2", 4, "Tools", {ledger, web}}}), true,
         {"4:Tools[ledger g4 Ledger t1 1/2/3;web g4 Web t2 4/5/6;]"}},
        {"a group of count 0 is skipped", groupXml("1", {{"Group_0", "0", 4, "Tools", {ledger}}}), true, {}},
        {"a group whose members are all dropped stays, empty",
         groupXml("1", {{"Group_0", "2", 4, "Tools", {gone, foreign}}}), true, {"4:Tools[]"}},
        {"the first group of an id stays",
         groupXml("2", {{"Group_0", "1", 4, "First", {ledger}}, {"Group_1", "1", 4, "Second", {web}}}), true,
         {"4:First[ledger g4 Ledger t1 1/2/3;]"}},
        {"counts of 2,000,000,000",
         groupXml("2000000000", {{"Group_1", "2000000000", 2, "A&amp;B &lt;中文&gt;", {web}}}), true,
         {"2:A&B <中文>[web g2 Web t2 4/5/6;]"}},
        {"groups in id order, whatever their elements' order",
         groupXml("2", {{"Group_0", "1", 8, "Eight", {ledger}}, {"Group_1", "2", 3, "Three", {web}}}), true,
         {"3:Three[web g3 Web t2 4/5/6;]", "8:Eight[ledger g8 Ledger t1 1/2/3;]"}},
        {"a text without the markers", "<AppsGroup count=\"1\"/>", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearStore();
        test_files::writeBytes(groupFile(), c.text);
        EXPECT_EQ(store()->loadGroups(), c.parsed);
        EXPECT_EQ(grouped(), c.groups);
        EXPECT_EQ(store()->getGroup(4) ? store()->getGroup(4)->sortValue : 7, 7);
    }
}

TEST_F(AppOrderFilesTest, TheSavedFilesHoldEveryValueInTheirOrderAndReadBack)
{
    listNamed("odd", "R&D <中文>", "GREEN");
    store()->setSortType(1);
    for (const Row& r : std::vector<Row> {{"", "odd", 0, "R&D <中文>", 3, 136, 1, 0}, {"", "ledger", 5, "Ledger", 4, 0, 0, 1}}) {
        auto e = std::make_shared<OrderInfo>();
        e->id = UString(r.id);
        e->groupid = r.groupid;
        e->name = UString(r.name);
        e->type = r.type;
        e->x = r.x;
        e->line = r.line;
        e->page = r.page;
        store()->setOrder(e);
        if (r.groupid)
            store()->addToGroup(e);
    }
    store()->getGroup(5)->name = UString("A&B <组>");
    store()->getGroup(5)->sortValue = 3;
    // Counted by the root, never written.
    store()->addToGroup(std::make_shared<OrderInfo>(OrderInfo {UString("web"), UString(), 5, -1, 0, 0, 0}));
    ASSERT_TRUE(store()->saveOrders());
    ASSERT_TRUE(store()->saveGroups());

    const std::string order = test_files::readBytes(orderFile());
    // The XML layer's byte-order mark, then the declaration.
    EXPECT_EQ(order.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << order;
    EXPECT_NE(order.find("R&amp;D &lt;中文&gt;"), std::string::npos) << order;
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(order)));
    UXmlNode* root = document->getRoot();
    EXPECT_EQ(root->getName(), UString("AppsOrder"));
    EXPECT_EQ(root->getAttribute(UString("count")).toInt(), 2);
    EXPECT_EQ(root->getAttribute(UString("sort_type")).toInt(), 1);
    std::vector<std::string> names;
    UXmlNode* entry = root->getChild(UString("AppOrder_1"));
    ASSERT_NE(entry, nullptr);
    uptr<std::vector<UXmlNode*>> children = entry->getChildren(UString("*"));
    ASSERT_TRUE(children);
    for (UXmlNode* child : *children)
        names.push_back(child->getName().str() + "=" + child->getText().toString().str());
    EXPECT_EQ(names, (std::vector<std::string> {"id=ledger", "groupid=5", "name=Ledger", "type=4", "x=0", "line=0",
                                                "page=1"}));

    const std::string groups = test_files::readBytes(groupFile());
    ASSERT_TRUE(document->parse(UString(groups)));
    root = document->getRoot();
    EXPECT_EQ(root->getName(), UString("AppsGroup"));
    EXPECT_EQ(root->getAttribute(UString("count")).toInt(), 2);
    EXPECT_EQ(root->getChild(UString("Group_1")), nullptr);
    UXmlNode* group = root->getChild(UString("Group_0"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getAttribute(UString("count")).toInt(), 1);
    names.clear();
    children = group->getChildren(UString("*"));
    ASSERT_TRUE(children);
    for (UXmlNode* child : *children)
        names.push_back(child->getName().str());
    EXPECT_EQ(names, (std::vector<std::string> {"groupid", "name", "sort", "AppOrder_0"}));
    EXPECT_EQ(group->getChildText(UString("name")).toString(), UString("A&B <组>"));
    EXPECT_EQ(group->getChildText(UString("sort")).toInt(), 3);

    // Read back (the anonymous user's names and ranks are the apps').
    clearStore();
    EXPECT_TRUE(store()->loadOrders());
    EXPECT_EQ(listed(), (std::vector<std::string> {"odd g0 R&D <中文> t3 136/1/0", "ledger g5 Ledger t1 0/0/1"}));
    EXPECT_TRUE(store()->loadGroups());
    EXPECT_EQ(grouped(), (std::vector<std::string> {"5:A&B <组>[ledger g5 Ledger t1 0/0/1;]"}));
}

TEST_F(AppOrderFilesTest, ABrokenFileIsMovedAsideBeforeTheRebuildWritesANewOne)
{
    const std::string good = orderXml("2", 2, {{"AppOrder_0", "web", 0, "", 0, 0, 0, 0},
                                               {"AppOrder_1", "ledger", 0, "", 0, 136, 0, 0}});
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"not XML", "<AppsOrder count=\"1\"><id>web</id>"},
    };
    AppsPageController controller;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        fs::create_directories(work);
        test_files::writeBytes(orderFile(), c.text);
        const bool loadedBefore = store()->ordersLoaded();
        ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
        EXPECT_EQ(store()->ordersLoaded(), loadedBefore);
        // The catalogue's order, written anew; the old file kept aside whole.
        EXPECT_EQ(listed(), (std::vector<std::string> {"ledger g0 Ledger t1 0/0/0", "web g0 Web t2 0/0/0"}));
        EXPECT_EQ(test_files::readBytes(work / "apporder.xml.broken"), c.text);
        clearStore();
        EXPECT_TRUE(store()->loadOrders()) << test_files::readBytes(orderFile());
        EXPECT_EQ(listed().size(), 2u);
    }
    // A second broken file gets a name of its own.
    test_files::writeBytes(orderFile(), "<AppsOrder count=\"1\"><id>");
    controller.execAction(UString("refreshApps"));
    EXPECT_EQ(test_files::readBytes(work / "apporder.xml.broken.2"), "<AppsOrder count=\"1\"><id>");
    EXPECT_EQ(test_files::readBytes(work / "apporder.xml.broken"), cases[1].text);

    // A broken group file is kept aside too, whatever the order file did.
    test_files::writeBytes(groupFile(), "<AppsGroup count=\"1\"><groupid>");
    controller.execAction(UString("refreshApps"));
    EXPECT_EQ(test_files::readBytes(work / "appgroup.xml.broken"), "<AppsGroup count=\"1\"><groupid>");
    EXPECT_TRUE(documentParses(test_files::readBytes(groupFile())));
}

TEST_F(AppOrderFilesTest, AFileThatCannotBeReadStaysAndNeitherFileIsWrittenInThatRun)
{
    const std::string order = orderXml("2", 2, {{"AppOrder_0", "web", 3, "", 0, 136, 0, 0},
                                                {"AppOrder_1", "ledger", 3, "", 0, 136, 0, 0}});
    const std::string groups = groupXml("1", {{"Group_0", "2", 3, "Work", {{"AppOrder_0", "web", 3, "", 0, 0, 0, 0},
                                                                         {"AppOrder_1", "ledger", 3, "", 0, 0, 0, 0}}}});
    // Two ways a read fails as root too: the path is a folder, or a link that
    // leads to itself.
    const auto folderAt = [](const fs::path& p) { fs::create_directories(p / "inside"); };
    const auto loopAt = [](const fs::path& p) { fs::create_symlink(p.filename(), p); };
    const struct {
        const char* what;
        const char* unreadable;    // which file
        std::function<void(const fs::path&)> spoil;
        bool folder;                         // what stays there is a folder
        std::vector<std::string> entries;    // what the grid is given
        std::vector<std::string> groups;
    } cases[] = {
        // The catalogue's apps, back in the groups the group file gives them.
        {"the order file is a folder", "apporder.xml", folderAt, true,
         {"ledger g3 Ledger t4 0/0/0", "web g3 Web t4 0/0/0"}, {"3:Work[web g3 Web t2 0/0/0;ledger g3 Ledger t1 0/0/0;]"}},
        {"the order file is a link to itself", "apporder.xml", loopAt, false,
         {"ledger g3 Ledger t4 0/0/0", "web g3 Web t4 0/0/0"}, {"3:Work[web g3 Web t2 0/0/0;ledger g3 Ledger t1 0/0/0;]"}},
        // The order file's entries, in a group made again for them.
        {"the group file is a folder", "appgroup.xml", folderAt, true,
         {"web g3 Web t2 136/0/0", "ledger g3 Ledger t1 136/0/0"},
         {"3:LIGHT[web g3 Web t2 136/0/0;ledger g3 Ledger t1 136/0/0;]"}},
    };
    // An order file loaded earlier in the run: the groups follow every reload.
    test_files::writeBytes(orderFile(), order);
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    AppsPageController controller;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root / ("case" + std::to_string(++n));
        fs::create_directories(folder);
        AppContext::getInstance(true)->setWorkPath(test_files::u(folder));
        test_files::writeBytes(folder / "apporder.xml", order);
        test_files::writeBytes(folder / "appgroup.xml", groups);
        const fs::path spoilt = folder / c.unreadable;
        const fs::path other = folder / (std::string(c.unreadable) == "apporder.xml" ? "appgroup.xml" : "apporder.xml");
        const std::string otherBytes = test_files::readBytes(other);
        fs::remove(spoilt);
        c.spoil(spoilt);
        store()->setSortType(2);

        ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
        // The grid shows every app.
        EXPECT_EQ(listed(), c.entries);
        EXPECT_EQ(grouped(), c.groups);
        // A sort and a rename later in the run write nothing either.
        controller.execAction(UString("SortByName"));
        if (AppGroupInfoPtr group = store()->getGroup(3)) {
            group->name = UString("Renamed");
            EXPECT_FALSE(store()->saveGroups());
        }
        EXPECT_FALSE(store()->saveOrders());
        controller.execAction(UString("refreshApps"));
        // Nothing was moved aside or written over, neither file.
        EXPECT_TRUE(fs::exists(fs::symlink_status(spoilt)));
        EXPECT_EQ(fs::is_directory(fs::symlink_status(spoilt)), c.folder);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(c.unreadable) + ".broken"))));
        EXPECT_EQ(test_files::readBytes(other), otherBytes);
    }
    AppContext::getInstance(true)->setWorkPath(test_files::u(work));
}

TEST_F(AppOrderFilesTest, ACountZeroOrderFileLeavesOrdersLoadedAsItWasAndTheGroupsWithIt)
{
    const std::string groups =
        groupXml("1", {{"Group_0", "2", 3, "Work", {{"AppOrder_0", "web", 0, "", 0, 0, 0, 0},
                                                    {"AppOrder_1", "ledger", 0, "", 0, 0, 0, 0}}}});
    AppsPageController controller;
    // A load whose entries are all dropped sets ordersLoaded false, as in a
    // process that has loaded no order file yet: a count-0 file then leaves
    // it false, and the group file is not read (nor written over).
    test_files::writeBytes(orderFile(), orderXml("1", 2, {{"AppOrder_0", "gone", 0, "", 0, 0, 0, 0}}));
    clearStore();
    EXPECT_FALSE(store()->loadOrders());
    ASSERT_FALSE(store()->ordersLoaded());
    test_files::writeBytes(orderFile(), orderXml("0", 2, {}));
    test_files::writeBytes(groupFile(), groups);
    ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
    EXPECT_FALSE(store()->ordersLoaded());
    EXPECT_EQ(grouped(), std::vector<std::string> {});
    EXPECT_EQ(listed(), (std::vector<std::string> {"ledger g0 Ledger t1 0/0/0", "web g0 Web t2 0/0/0"}));
    EXPECT_EQ(test_files::readBytes(groupFile()), groups);

    // After a good load the flag stays true through a count-0 file, so the
    // groups are read, and the apps the order file no longer lists go back
    // into them.
    test_files::writeBytes(orderFile(), orderXml("1", 2, {{"AppOrder_0", "web", 0, "", 0, 0, 0, 0}}));
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    test_files::writeBytes(orderFile(), orderXml("0", 2, {}));
    ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
    EXPECT_TRUE(store()->ordersLoaded());
    EXPECT_EQ(grouped(), (std::vector<std::string> {"3:Work[web g3 Web t2 0/0/0;ledger g3 Ledger t1 0/0/0;]"}));
    EXPECT_EQ(listed(), (std::vector<std::string> {"ledger g3 Ledger t4 0/0/0", "web g3 Web t4 0/0/0"}));
}

TEST_F(AppOrderFilesTest, ANewUserStartsFromTheWorkFoldersFilesAndEachUserKeepsItsOwn)
{
    // The anonymous user's arrangement in the work folder.
    test_files::writeBytes(orderFile(), orderXml("3", 0, {{"AppOrder_0", "gone", 0, "Gone &amp; 中文", 1, 0, 0, 1},
                                                         {"AppOrder_1", "web", 0, "Web &lt;file&gt;", 2, 136, 0, 0},
                                                         {"AppOrder_2", "ledger", 2, "Ledger", 4, 0, 0, 0}}));
    test_files::writeBytes(groupFile(), groupXml("1", {{"Group_0", "1", 2, "Mine", {{"AppOrder_0", "ledger", 0,
                                                                                     "Ledger", 1, 0, 0, 0}}}}));
    const std::string workOrder = test_files::readBytes(orderFile());

    const fs::path first = signIn("10001");
    EXPECT_TRUE(store()->loadOrders());
    // Copied, then read from the user's folder; a signed-in user's entries
    // keep the file's names and ranks, also of an app no longer installed.
    EXPECT_EQ(test_files::readBytes(first / "apporder.xml"), workOrder);
    EXPECT_EQ(listed(), (std::vector<std::string> {"gone g0 Gone & 中文 t1 0/0/1", "web g0 Web <file> t2 136/0/0",
                                                   "ledger g2 Ledger t4 0/0/0"}));
    EXPECT_EQ(store()->getSortType(), 0);
    EXPECT_TRUE(store()->loadGroups());
    EXPECT_TRUE(fs::exists(first / "appgroup.xml"));
    EXPECT_EQ(grouped(), (std::vector<std::string> {"2:Mine[ledger g2 Ledger t1 0/0/0;]"}));
    store()->getOrderAt(1)->x = 999;
    ASSERT_TRUE(store()->saveOrders());
    EXPECT_EQ(test_files::readBytes(orderFile()), workOrder) << "the work folder's file is not the user's";

    // A second user: seeded from the work folder too, not from the first.
    clearStore();
    const fs::path second = signIn("20002");
    ASSERT_NE(first, second);
    EXPECT_TRUE(store()->loadOrders());
    EXPECT_EQ(store()->getOrderAt(1)->x, 136);
    clearStore();
    signIn("10001");
    EXPECT_TRUE(store()->loadOrders());
    EXPECT_EQ(store()->getOrderAt(1)->x, 999);

    // Signed out, the anonymous user's order is the work folder's, with the
    // apps' own names; another user's sort type does not carry over.
    ServerInvoker::getInstance()->clearAccount();
    fs::remove(orderFile());
    clearStore();
    store()->setSortType(0);
    EXPECT_FALSE(store()->loadOrders());
    EXPECT_EQ(store()->getSortType(), 2);
    EXPECT_FALSE(fs::exists(orderFile())) << "nothing is copied for the anonymous user";
}

TEST_F(AppOrderFilesTest, ASignInDuringAReloadLeavesTheArrangementWithTheUserItWasLoadedFor)
{
    const std::string order = orderXml("2", 2, {{"AppOrder_0", "web", 3, "", 0, 0, 0, 0},
                                                {"AppOrder_1", "ledger", 3, "", 0, 0, 0, 0}});
    const std::string groups = groupXml("1", {{"Group_0", "2", 3, "Work", {{"AppOrder_0", "web", 3, "", 0, 0, 0, 0},
                                                                         {"AppOrder_1", "ledger", 3, "", 0, 0, 0, 0}}}});
    test_files::writeBytes(orderFile(), order);
    test_files::writeBytes(groupFile(), groups);
    // The anonymous user's files are loaded; the sign-in ends on its worker
    // before the groups are loaded and the reload saves.
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    const fs::path user = signIn("10001");
    ASSERT_TRUE(store()->loadGroups());
    EXPECT_EQ(grouped().size(), 1u);
    store()->getGroup(3)->name = UString("Renamed");
    ASSERT_TRUE(store()->saveOrders());
    ASSERT_TRUE(store()->saveGroups());
    // Written where they came from; the new user's folder gets none of it.
    EXPECT_NE(test_files::readBytes(groupFile()).find("Renamed"), std::string::npos);
    EXPECT_FALSE(fs::exists(user / "apporder.xml"));
    EXPECT_FALSE(fs::exists(user / "appgroup.xml"));

    // The next reload is the signed-in user's: seeded from the work folder.
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    ASSERT_TRUE(store()->loadGroups());
    store()->getGroup(3)->name = UString("Mine");
    ASSERT_TRUE(store()->saveGroups());
    EXPECT_NE(test_files::readBytes(user / "appgroup.xml").find("Mine"), std::string::npos);
    EXPECT_NE(test_files::readBytes(groupFile()).find("Renamed"), std::string::npos);
}

TEST_F(AppOrderFilesTest, AFileChangedBehindTheStoresBackIsReadAndWrittenAnew)
{
    AppsPageController controller;
    ASSERT_EQ(controller.execAction(UString("refreshApps")), 1);
    const std::string written = test_files::readBytes(orderFile());
    ASSERT_NE(written.find("<id>web</id>"), std::string::npos);

    // Another order in the file: the next load reads it, not what was written.
    test_files::writeBytes(orderFile(), orderXml("2", 2, {{"AppOrder_0", "web", 0, "", 0, 0, 0, 0},
                                                         {"AppOrder_1", "ledger", 0, "", 0, 136, 0, 0}}));
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    EXPECT_EQ(listed(), (std::vector<std::string> {"web g0 Web t2 0/0/0", "ledger g0 Ledger t1 136/0/0"}));

    // The store unchanged, the file changed: the save writes the store again.
    ASSERT_TRUE(store()->saveOrders());
    const std::string again = test_files::readBytes(orderFile());
    test_files::writeBytes(orderFile(), orderXml("1", 2, {{"AppOrder_0", "ledger", 0, "", 0, 0, 0, 0}}));
    ASSERT_TRUE(store()->saveOrders());
    EXPECT_EQ(test_files::readBytes(orderFile()), again);
    clearStore();
    ASSERT_TRUE(store()->loadOrders());
    EXPECT_EQ(listed(), (std::vector<std::string> {"web g0 Web t2 0/0/0", "ledger g0 Ledger t1 136/0/0"}));
}

/*
 * Checks the calls that read and change the catalogue: categories, apps by type, search, market
 * lists and details, default apps, plugins, deletion and update. A test scripts the peer's answer,
 * calls the invoker and compares the result code, the caller's list, the request sent and, where
 * there is one, the cache file. App and plugin lists are read through a parser installed for the
 * whole program, so the fixture puts one in before a test and takes it out afterwards. Lists are
 * often filled before a call to show whether it replaces, extends or keeps them. The last two
 * tests point the invoker at a second peer that serves the demo's data.
 */
#include "ServiceTestSupport.h"
#include "ServiceTestParser.h"

#include "App.h"
#include "AppListParser.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "UJsonDocument.h"
#include "UtilSystem.h"
#include "UtilText.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Serves apps and plugins alike, as both have getId. The order is kept, so comparing the result
// with a list also checks the order.
template <typename T>
std::vector<std::string> idsOf(const std::vector<uptr<T>>& list)
{
    std::vector<std::string> ids;
    for (const auto& item : list)
        ids.push_back(item->getId().str());
    return ids;
}

// Makes an app that is nothing but an id, used to mark what a list held before a call: whether
// "stale" is gone or "kept" is still there tells what the call did to the list.
uptr<App> appWithId(const char* id)
{
    auto app = std::make_unique<App>();
    app->setId(id);
    return app;
}

// A missing file gives an empty string, so an unchanged cache is proved only if the text compared
// with was read from a file known to exist.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A failed assertion leaves only this helper: the failure is recorded, but the calling test runs
// on without a session. The helper returns void because fatal assertions require it.
void signIn(TestInvoker& invoker)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
}

} // namespace

// Adds the list parser to the service fixture. The parser is shared by the whole program and not
// held by the invoker, so it has to be set and removed around each test.
class CatalogueTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        AppListParser::install(std::make_shared<service_test::TestParser>());
    }
    // Without this the parser would stay in place for whatever test runs next in the same program.
    void TearDown() override { AppListParser::install(nullptr); }
};

TEST_F(CatalogueTest, AppTypesBecomeCategoriesOfTheStore)
{
    std::vector<uptr<CategoryInfo>> types;
    // An empty category put in beforehand: the size of 2 after the call, and not 3, shows that the
    // list is replaced.
    types.push_back(std::make_unique<CategoryInfo>());
    ASSERT_EQ(invoker.getAppTypeExt(types), 0);
    EXPECT_EQ(peer.lastRequest("app/apptypeext.rest").method, "GET");
    ASSERT_EQ(types.size(), 2u);  // the text between the objects is no category
    EXPECT_EQ(types[0]->id, UString("7"));
    EXPECT_EQ(types[0]->name, UString("Office"));
    EXPECT_TRUE(types[0]->reserved1.empty() && types[0]->reserved2.empty());
    EXPECT_EQ(types[1]->id, UString("dev"));

    peer.answer("app/apptypeext.rest", R"({"flag":false,"errCode":0,"errMsg":"store closed"})");
    // The service refuses but gives 0 as its code, which would read as success, so the call
    // returns -3 instead. The two categories from the good call stay in the list.
    EXPECT_EQ(invoker.getAppTypeExt(types), -3);
    EXPECT_EQ(types.size(), 2u);
    EXPECT_EQ(invoker.getLastErrorText(), UString("store closed"));
}

TEST_F(CatalogueTest, AppsOfATypeWithoutAnAddressAreFoundUnderTheService)
{
    signIn(invoker);
    std::vector<uptr<App>> apps;
    apps.push_back(appWithId("stale"));
    // The 0 and the 30 do not appear in the request, whose body holds just the type and the
    // session.
    ASSERT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    const PeerRequest request = peer.lastRequest("app/listappbytype.rest");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, R"({"apptype":"LIGHT","sessionid":"demo-session-0001"})");
    ASSERT_EQ(idsOf(apps), (std::vector<std::string>{"a1", "a2", "a3"}));
    // An app that comes with neither an address nor an origin address nor a codebase gets one made
    // of the service's base, a fixed folder and its id. The other two apps of this answer show
    // what prevents that.
    EXPECT_EQ(apps[0]->getAddress(), UString(peer.base("primary") + "/userdata/apps/a1"));
    EXPECT_EQ(apps[0]->getLocalizedName(), UString("Mail"));
    EXPECT_TRUE(apps[1]->getAddress().empty());  // it has an origin address
    EXPECT_EQ(apps[2]->getAddress(), UString("https://notes.example.test/"));

    peer.answer("app/listappbytype.rest",
                R"({"flag":true,"extinfo":[{"id":"c1","codebase":"https://c.example.test/"}]})");
    ASSERT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    ASSERT_EQ(idsOf(apps), (std::vector<std::string>{"c1"}));
    // The codebase alone is enough to keep the address empty; no address under the service is made
    // up for it.
    EXPECT_TRUE(apps[0]->getAddress().empty());

    peer.answer("app/listappbytype.rest", R"({"flag":true,"extinfo":"none"})");
    // An accepted answer whose extinfo is no array counts as an empty list: the result is 0 and
    // the app from the call before is removed.
    ASSERT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    EXPECT_TRUE(apps.empty());

    apps.push_back(appWithId("kept"));
    peer.answer("app/listappbytype.rest", R"({"flag":false,"errCode":404,"errMsg":"no such type"})");
    // A code other than 0 is handed on as the service gave it, and a refusal leaves the caller's
    // list alone.
    EXPECT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 404);
    EXPECT_EQ(idsOf(apps), (std::vector<std::string>{"kept"}));
}

TEST_F(CatalogueTest, TheTypeAllAsksNothingAndWritesTheEmptyCategory)
{
    std::vector<uptr<App>> apps;
    apps.push_back(appWithId("mine"));
    peer.command("clearlog");
    // No request goes out and the caller's list is not touched; the one effect is the file checked
    // below.
    ASSERT_EQ(invoker.listAppByType("ALL", 0, 30, apps), 0);
    EXPECT_TRUE(peer.log().empty());
    EXPECT_EQ(idsOf(apps), (std::vector<std::string>{"mine"}));
    const fs::path cache = invoker.getCategoryCachePath("ALL").str();
    EXPECT_EQ(cache, fs::path(context->getWorkPath().str()) / "temp/store/category11e99.json");
    const std::string empty = readAll(cache);
    // The exact layout counts, blanks included: 18 bytes up to the end of the flag line, 17 for
    // each of the next two lines and 1 for the closing brace make 53.
    EXPECT_EQ(empty.size(), 53u);
    EXPECT_EQ(empty, "{\n\t\"flag\": true, \n\t \"errCode\": 0, \n\t \"extinfo\": [] \n}");

    // Only exactly "ALL" is the store's own page.
    ASSERT_EQ(invoker.listAppByType("all", 0, 30, apps), 0);
    // In lower case it is an ordinary type, which is sent to the service like any other.
    EXPECT_EQ(peer.lastRequest("app/listappbytype.rest").body, R"({"apptype":"all","sessionid":""})");
}

TEST_F(CatalogueTest, SearchAddsTheMarketAppsNotListedYet)
{
    std::vector<uptr<App>> apps;
    apps.push_back(appWithId("a1"));
    // The codebase keeps this app from being given an address, which the check after the search
    // relies on.
    apps[0]->setCodebase("https://mine.example.test/");
    apps.push_back(appWithId("own"));
    ASSERT_EQ(invoker.searchApps("pl an", apps), 0);
    EXPECT_EQ(peer.lastRequest("app/searchkey.rest").body, R"({"key":"pl an","sessionid":""})");
    // The search extends the list instead of replacing it: both of the caller's apps keep their
    // places and new ones follow. The id decides what is new, so a1 appears once.
    ASSERT_EQ(idsOf(apps), (std::vector<std::string>{"a1", "own", "m2"}));
    EXPECT_TRUE(apps[0]->getAddress().empty());
    // The caller's apps get an address as well as the new ones.
    EXPECT_EQ(apps[1]->getAddress(), UString(peer.base("primary") + "/userdata/apps/own"));
    EXPECT_EQ(apps[2]->getAddress(), UString(peer.base("primary") + "/userdata/apps/m2"));
    // Apps added by a search are market apps and not plain ones, which a caller can find out by a
    // cast.
    EXPECT_NE(dynamic_cast<MarketApp*>(apps[2].get()), nullptr);
}

TEST_F(CatalogueTest, AMarketCategoryIsCachedOnlyFromAnAcceptedAnswer)
{
    const std::string cache = invoker.getCategoryCachePath("dev").str();
    std::vector<uptr<App>> apps;
    apps.push_back(appWithId("m3"));
    ASSERT_EQ(invoker.listMarketAppType("dev", UString(cache), apps), 0);
    const PeerRequest request = peer.lastRequest("app/listmarketapptype.rest");
    EXPECT_EQ(request.query.at("typeId"), "dev");
    EXPECT_EQ(request.body, R"({"sessionid":""})");
    // The answer holds two apps, as the cached copy below shows, and the list already had one. Two
    // and not three come out, because m3 is not added a second time.
    EXPECT_EQ(idsOf(apps), (std::vector<std::string>{"m3", "m2"}));

    // The cache file is the answer printed again: read back, it lists the same.
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->load(UString(cache)));
    UJsonObject* root = document->getRootObject();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->get("flag").toBool());
    UJsonArray* listed = UJsonItem::asArray(root->get("extinfo"));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2);
    // The file keeps the service's own members, such as this one, and not merely the ids that the
    // list is compared by.
    EXPECT_EQ(UJsonItem::asObject(listed->get(1))->get("slogan").toString(), UString("Books in order"));
    const std::string good = readAll(cache);

    // Exactly one of answer and failure is set in a case. A refusal returns 0 here, unlike in
    // listAppByType, so the result alone does not show that the category was not read.
    const struct {
        const char* name;
        const char* answer;
        const char* failure;
        int result;
    } cases[] = {
        {"refused", R"({"flag":false,"errCode":5,"errMsg":"later"})", nullptr, 0},
        {"not JSON", nullptr, "notjson", -1},
        {"an array", nullptr, "array", -2},
        {"an error status", nullptr, "status", 52},
    };
    for (const auto& c : cases) {
        peer.command("clear");
        if (c.answer)
            peer.answer("app/listmarketapptype.rest", c.answer);
        else
            peer.fail("primary", c.failure, "path=app/listmarketapptype.rest");
        // A new list for each case, since this call adds to what it is given and leftovers would
        // hide that nothing was read.
        std::vector<uptr<App>> none;
        EXPECT_EQ(invoker.listMarketAppType("dev", UString(cache), none), c.result) << c.name;
        EXPECT_TRUE(none.empty()) << c.name;
        EXPECT_EQ(readAll(cache), good) << c.name;
    }
}

TEST_F(CatalogueTest, RemovedAndEditedAppsAreReported)
{
    signIn(invoker);
    EXPECT_EQ(invoker.deleteApp("a1", "00:11:22:33:44:55"), 0);
    EXPECT_EQ(peer.lastRequest("app/delete.rest").body,
              R"({"appid":"a1","mac":"00:11:22:33:44:55","sessionid":"demo-session-0001"})");
    peer.answer("app/delete.rest", R"({"flag":false,"errMsg":"not yours"})");
    // The refusal names no code at all, which is treated like a code of 0 and becomes -3.
    EXPECT_EQ(invoker.deleteApp("a1", "00:11:22:33:44:55"), -3);
    EXPECT_EQ(invoker.getLastErrorText(), UString("not yours"));

    App app;
    app.setId("a1");
    // The quotes in the name must reach the service escaped; the expected body below has them with
    // backslashes.
    app.setLocalizedName("Mail \"2\"");
    app.setIcon("https://img.example.test/mail.png");
    app.setEnterprise("E1");
    app.setProject("P9");
    app.setProductVersion("1.2");
    EXPECT_EQ(invoker.updateAppData(app), 0);
    const PeerRequest update = peer.lastRequest("app/updateappdata.rest");
    EXPECT_EQ(update.method, "POST");
    // Here the invoker supplies this machine's own address, whereas deleteApp sends the one its
    // caller passes. The body is compared as text, so the order of the members is fixed as well.
    EXPECT_EQ(update.body, R"({"sessionid":"demo-session-0001","mac":")" + Util::getMacAddress().str()
                               + R"(","orvexApp":{"appid":"a1","appname":"Mail \"2\"",)"
                               + R"("applogo":"https://img.example.test/mail.png","enterprise":"E1","project":"P9",)"
                               + R"("productVersion":"1.2"}})");
    peer.answer("app/updateappdata.rest", R"({"flag":false,"errCode":77,"errMsg":"read only"})");
    EXPECT_EQ(invoker.updateAppData(app), 77);
}

TEST_F(CatalogueTest, DefaultAppsGiveTheirAddresses)
{
    // Must exist before the calls, as the messages looked for below are written while they run.
    LogCapture capture;
    signIn(invoker);
    std::vector<UString> addresses {"stale"};
    ASSERT_EQ(invoker.fetchDefaultEnterpriseApps(addresses), 0);
    EXPECT_EQ(peer.lastRequest("app/fetchdefaultenapps.rest").body,
              R"({"sessionid":"demo-session-0001","system":"linux","userId":"10001"})");
    // The old entry is gone and the order of the answer is kept.
    EXPECT_EQ(addresses,
              (std::vector<UString>{"https://portal.example.test/app.esc", "https://wiki.example.test/app.esc"}));
    const std::string log = capture.text();
    EXPECT_NE(log.find("Get App from Cloud url = https://portal.example.test/app.esc "), std::string::npos) << log;
    // An entry without an address is logged and skipped; it neither fails the call nor leaves an
    // empty string among the addresses.
    EXPECT_NE(log.find("Fetch en default app error, url is empty!"), std::string::npos) << log;

    peer.answer("app/fetchdefaultenapps.rest", R"({"flag":false,"errCode":12,"errMsg":"no enterprise"})");
    EXPECT_EQ(invoker.fetchDefaultEnterpriseApps(addresses), 12);
    // A refusal keeps the two addresses of the good call, while the accepted empty answer that
    // follows clears them.
    EXPECT_EQ(addresses.size(), 2u);
    peer.answer("app/fetchdefaultenapps.rest", R"({"flag":true,"extinfo":[]})");
    EXPECT_EQ(invoker.fetchDefaultEnterpriseApps(addresses), 0);
    EXPECT_TRUE(addresses.empty());
}

TEST_F(CatalogueTest, AMarketAppsDetailIsItsAnswerObject)
{
    const std::string cache = (fs::path(context->getWorkPath().str()) / "temp/store/detail/m2.json").string();
    // This call returns the app itself and no result code, so a null pointer is the one sign of
    // failure.
    uptr<App> app = invoker.getMarketAppDetail("m2", UString(cache));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->getId(), UString("m2"));
    EXPECT_NE(dynamic_cast<MarketApp*>(app.get()), nullptr);
    EXPECT_EQ(peer.lastRequest("app/listmarketappdetail.rest").body, R"({"key":"m2","sessionid":""})");
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->load(UString(cache)));
    // The answer is the app's object itself, without a flag or an extinfo around it, and it is
    // cached in that form.
    EXPECT_EQ(document->getRootObject()->get("vendor").toString(), UString("Quarrin"));
    const std::string good = readAll(cache);

    // No app and no change to the cache without an object.
    peer.fail("primary", "array", "count=1");
    // The answer is valid JSON but an array where an object is needed; the case after it is not
    // JSON at all. Both end the same way.
    EXPECT_FALSE(invoker.getMarketAppDetail("m2", UString(cache)));
    peer.fail("primary", "notjson", "count=1");
    EXPECT_FALSE(invoker.getMarketAppDetail("m2", UString(cache)));
    EXPECT_EQ(readAll(cache), good);
}

TEST_F(CatalogueTest, PackagesBecomePlugins)
{
    LogCapture capture;
    std::vector<uptr<Plugin>> packages;
    ASSERT_EQ(invoker.loadAllExtPackages(packages), 0);
    EXPECT_EQ(idsOf(packages), (std::vector<std::string>{"p1", "p2"}));
    const PeerRequest all = peer.lastRequest("ext/loadallextpkgs.rest");
    EXPECT_EQ(all.method, "POST");
    // The body of this request is the plain address of the call and not a JSON object.
    EXPECT_EQ(all.body, invoker.apiUrl("ext/loadallextpkgs.rest").str());

    ASSERT_EQ(invoker.searchExtPackageByName("Trans lator", packages), 0);
    // The list held p1 and p2 from the call before, so p2 alone shows that the plugin calls
    // replace the list, unlike the app search.
    EXPECT_EQ(idsOf(packages), (std::vector<std::string>{"p2"}));
    const PeerRequest search = peer.lastRequest("ext/searchextpkgbyname.rest");
    EXPECT_EQ(search.method, "GET");
    // The name travels in the query, and its blank must survive the encoding there.
    EXPECT_EQ(search.query.at("name"), "Trans lator");

    ASSERT_EQ(invoker.loadExtPackageById("p1", packages), 0);
    EXPECT_EQ(idsOf(packages), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(peer.lastRequest("ext/loadextpkgbyid.rest").body, R"({"extId":"p1"})");

    peer.answer("ext/loadextpkgbyid.rest", R"({"flag":true,"extinfo":{"id":"p1"}})");
    ASSERT_EQ(invoker.loadExtPackageById("p1", packages), 0);
    // A single object where an array is expected is not read as a list of one: the result is 0 and
    // the list is emptied.
    EXPECT_TRUE(packages.empty());

    // A plugin without an id is enough here, since only the length of the list is checked after
    // the failures.
    packages.push_back(std::make_unique<Plugin>());
    peer.answer("ext/searchextpkgbyname.rest", R"({"flag":false,"errCode":7,"errMsg":"no"})");
    EXPECT_EQ(invoker.searchExtPackageByName("x", packages), 7);
    EXPECT_EQ(packages.size(), 1u);

    // The request is announced before it is made, also when it then fails.
    peer.command("down primary");
    // A request that cannot be made leaves the list alone, just as a refusal does.
    EXPECT_EQ(invoker.loadAllExtPackages(packages), 34);
    EXPECT_EQ(packages.size(), 1u);
    const std::string log = capture.text();
    size_t lines = 0;
    for (size_t at = log.find("load all pluging infor from server."); at != std::string::npos;
         at = log.find("load all pluging infor from server.", at + 1))
        ++lines;
    // One line for the good call at the start and one for the failed call just now. The calls that
    // search by name and by id do not write this message.
    EXPECT_EQ(lines, 2u) << log;
}

// A list answered while no parser is in place is no empty list: the call says so and
// leaves the caller's list as it was.
TEST_F(CatalogueTest, WithoutTheCataloguesParserAListIsNotRead)
{
    std::vector<uptr<App>> apps;
    apps.push_back(appWithId("stale"));
    // Undoes what the fixture set up. Removing the parser again at the end of the test does no
    // harm.
    AppListParser::install(nullptr);
    // A result of its own, needed because the peer's answer is good: 0 with an unchanged list
    // could not be told from success.
    EXPECT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), ServerInvoker::NoCatalogue);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps.front()->getId(), "stale");
    EXPECT_EQ(invoker.searchApps("demo", apps), ServerInvoker::NoCatalogue);
    EXPECT_EQ(apps.size(), 1u);
    std::vector<UString> addresses {"stale"};
    EXPECT_EQ(invoker.fetchDefaultEnterpriseApps(addresses), ServerInvoker::NoCatalogue);
    EXPECT_EQ(addresses, std::vector<UString> {"stale"});
    std::vector<uptr<Plugin>> packages;
    EXPECT_EQ(invoker.loadAllExtPackages(packages), ServerInvoker::NoCatalogue);
    // There is no result code to return here, so a missing parser shows as a null pointer.
    EXPECT_FALSE(invoker.getMarketAppDetail("m2", invoker.getCategoryCachePath("detail")));
}

// Needs no fixture, because the path is worked out by a static function without an invoker or a
// peer.
TEST(CategoryCache, TheFileIsNamedByTheSignedByteHashOfTheId)
{
    // The hash starts at 0, and each byte adds itself to 33 times the value so far. For "ALL" that
    // gives 65, then 65 * 33 + 76 = 2221, then 2221 * 33 + 76 = 73369, which is 11e99 in
    // hexadecimal. Leading zeros are not written, as the file for "a" shows.
    const struct {
        const char* id;
        const char* file;
    } cases[] = {
        {"ALL", "category11e99.json"},
        {"a", "category61.json"},
        // The byte 0xC3 counts as -61: ((0 * 33) - 61) * 33 + (0xA9 - 256) in 32 bits.
        {"\xC3\xA9", "categoryfffff7cc.json"},
    };
    for (const auto& c : cases) {
        const std::string path = ServerInvoker::getCategoryCachePath(c.id).str();
        // Compares the part after the last slash, since the folders above it depend on the work
        // path.
        EXPECT_EQ(path.substr(path.rfind('/') + 1), c.file) << c.id;
        EXPECT_NE(path.find("/temp/store/category"), std::string::npos);
    }
}

TEST_F(CatalogueTest, TheDemoMarketListsTwoAppsForEachOfItsThreeCategories)
{
    // The demo's data set before the shared fixtures, as scripts/run starts the stand-in.
    ServiceTestPeer demo(fs::path(ORVEX_SOURCE_DIR) / "demo/service");
    ASSERT_TRUE(demo.ok());
    // From here on the requests go to the demo's peer; the fixture's own peer keeps running but is
    // not asked.
    invoker.setCloudUrl(UString(demo.base("primary")));
    std::vector<uptr<CategoryInfo>> types;
    ASSERT_EQ(invoker.getAppTypeExt(types), 0);
    std::vector<std::string> typeIds;
    for (const auto& type : types)
        typeIds.push_back(type->id.str());
    // Assertion and not expectation, because the cases below are built on these three categories.
    ASSERT_EQ(typeIds, (std::vector<std::string>{"office", "finance", "service"}));

    const struct {
        const char* typeId;
        std::vector<std::string> ids;
    } cases[] = {
        {"office", {"mk-planner", "mk-minutes"}},
        {"finance", {"mk-expenses", "mk-invoices"}},
        {"service", {"mk-helpdesk", "mk-visitors"}},
        // A category the market does not have: the list of all its apps.
        {"other", {"mk-planner", "mk-minutes", "mk-expenses", "mk-invoices", "mk-helpdesk", "mk-visitors"}},
    };
    for (const auto& c : cases) {
        // The list must be empty for each case, as the call would add to the apps of the category
        // before.
        std::vector<uptr<App>> apps;
        const std::string cache = invoker.getCategoryCachePath(c.typeId).str();
        ASSERT_EQ(invoker.listMarketAppType(c.typeId, UString(cache), apps), 0) << c.typeId;
        EXPECT_EQ(idsOf(apps), c.ids) << c.typeId;
    }
    // An answer set for the list wins over the categories' files.
    demo.answer("app/listmarketapptype.rest", R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"set"}]})");
    std::vector<uptr<App>> apps;
    ASSERT_EQ(invoker.listMarketAppType("office", invoker.getCategoryCachePath("office"), apps), 0);
    // One app instead of the two that this same category listed in the loop above.
    EXPECT_EQ(idsOf(apps), (std::vector<std::string>{"set"}));
}

TEST_F(CatalogueTest, TheDemoSearchListsTheMarketAppsWhoseNameHoldsTheKey)
{
    ServiceTestPeer demo(fs::path(ORVEX_SOURCE_DIR) / "demo/service");
    ASSERT_TRUE(demo.ok());
    // Switches the peer from its fixed answer to matching by name; an empty reply means that the
    // command was accepted.
    EXPECT_EQ(demo.command("searchbyname on"), "");
    invoker.setCloudUrl(UString(demo.base("primary")));
    // The key may stand anywhere in the name and its case does not matter: "HELP" finds the help
    // desk and "in" finds two apps. A key that matches nothing is a result of 0 with an empty
    // list.
    const struct {
        const char* key;
        std::vector<std::string> ids;
    } cases[] = {
        {"Planner", {"mk-planner"}},
        {"in", {"mk-minutes", "mk-invoices"}},
        {"HELP", {"mk-helpdesk"}},
        {"Ledger", {}},
    };
    for (const auto& c : cases) {
        std::vector<uptr<App>> apps;
        ASSERT_EQ(invoker.searchApps(UString(c.key), apps), 0) << c.key;
        EXPECT_EQ(idsOf(apps), c.ids) << c.key;
    }
    // Off again: the whole list, as the tests' fixtures answer.
    EXPECT_EQ(demo.command("searchbyname off"), "");
    std::vector<uptr<App>> apps;
    ASSERT_EQ(invoker.searchApps(UString("Planner"), apps), 0);
    // Three categories of two apps each make the 6: the key is still sent, but the peer no longer
    // filters by it.
    EXPECT_EQ(apps.size(), 6u);
}

// The service's app, plug-in and market lists as the catalogue builds them, through
// the service client's calls against the service stand-in.
#include "ServiceTestSupport.h"

#include "App.h"
#include "AppListParser.h"
#include "AppManager.h"
#include "MarketApp.h"
#include "Plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The catalogue in place, so that the client's list calls build their objects there.
class ServerListsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The order matters: drop the catalogue of an earlier test, take away the installed
        // parser, then make a new catalogue. The assertion shows that making it installs a parser
        // again; clearing the parser last would leave the list calls without one.
        AppManager::release();
        AppListParser::install(nullptr);
        AppManager::getInstance();
        ASSERT_NE(AppListParser::installed(), nullptr);
    }
    // Releases the catalogue so that plug-ins added by one test do not count as installed in the
    // next.
    void TearDown() override { AppManager::release(); }

    // Finds an entry by id. A missing id records a failure but still returns an object, a blank
    // one kept for each Kind, so callers can use the result without a null check. Other results
    // belong to the list and last only as long as its entries.
    template <class Kind>
    static Kind* byId(const std::vector<uptr<Kind>>& list, const char* id)
    {
        for (const uptr<Kind>& entry : list)
            if (entry->getId() == id)
                return entry.get();
        ADD_FAILURE() << "no entry " << id;
        static Kind none;
        return &none;
    }
    template <class Kind>
    static std::vector<std::string> ids(const std::vector<uptr<Kind>>& list)
    {
        std::vector<std::string> all;
        for (const uptr<Kind>& entry : list)
            all.push_back(entry->getId().str());
        return all;
    }
    // Whether the app holds a value for the property at all.
    static bool isSet(App& app, const char* property)
    {
        // An unset property returns the given default, a null value. The plain getters cannot show
        // this: getSso is false both for an app without the value and for one set to false.
        return app.getAttribute(UString(property), UValue()).kind() != UValue::Null;
    }
    // An accepted answer with the list, on one line as the stand-in takes answers.
    static std::string envelope(std::string list)
    {
        // The raw literals in the tests span several lines, and the peer would take only a single
        // line as the answer. The list is passed by value so that it can be changed here.
        std::replace(list.begin(), list.end(), '\n', ' ');
        return R"({"flag":true,"errCode":0,"errMsg":"","extinfo":)" + list + "}";
    }
};

} // namespace

TEST_F(ServerListsTest, AppsOfATypeComeFromTheirRecords)
{
    std::vector<uptr<App>> apps;
    ASSERT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    // Records keep the order of the answer.
    ASSERT_EQ(ids(apps), (std::vector<std::string>{"a1", "a2", "a3"}));
    App* mail = apps[0].get();
    EXPECT_EQ(mail->getClass()->getName(), "App");
    EXPECT_EQ(mail->getNameEng(), "Mail");
    EXPECT_EQ(mail->getDescriptionEng(), "Web mail");
    EXPECT_EQ(mail->getCategory(), "office");    // "category" before "type"
    EXPECT_EQ(mail->getProductVersion(), "1.0");
    EXPECT_EQ(mail->getVersion(), "3");
    EXPECT_EQ(mail->getIcon(), "https://img.example.test/mail.png");
    EXPECT_EQ(mail->getEnterprise(), "E1");
    EXPECT_TRUE(mail->getOnbuild());
    // A listed app knows its manager even though, as checked at the end, the manager does not know
    // the app.
    EXPECT_EQ(mail->getAppManager(), AppManager::getInstance());
    EXPECT_EQ(apps[1]->getCategory(), "KIRRA");
    EXPECT_EQ(apps[1]->getOriginAddress(), "https://erp.example.test/app.esc");
    EXPECT_EQ(apps[2]->getAddress(), "https://notes.example.test/");
    // Nothing of a list reaches the catalogue.
    EXPECT_EQ(AppManager::getInstance()->findApp(UString("a1")), nullptr);
}

TEST_F(ServerListsTest, AppRecordKeysFollowTheirConversionRules)
{
    // Four elements that are no objects lead the list, followed by fourteen records, each trying
    // one rule. The last has no id on purpose.
    peer.answer("app/listappbytype.rest", envelope(R"([1, "text", null, [], {"id":"first","name":"A"},
        {"id":"both","originAddress":"o1","originalAddress":"o2","type":"T"},
        {"id":"nullOrigin","originAddress":null,"originalAddress":"o2","category":"C","type":"T"},
        {"id":"numbers","version":2,"productVersion":2.5,"internal":"False"},
        {"id":"zero","internal":"0"},{"id":"yes","internal":"yes"},{"id":"one","internal":1},
        {"id":"kvo","isKVO":true},{"id":"tallis","category":"TallisC"},{"id":"plain"},
        {"id":"kvoButNo","isKVO":true,"sso":false},{"id":"ssoText","sso":"true"},
        {"id":"ipv6","ipv6":"1"},
        {"name":"Nameless","address":"http://n.test/"}])"));
    std::vector<uptr<App>> apps;
    ASSERT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    ASSERT_EQ(apps.size(), 14u);    // the elements before the first object are no records
    EXPECT_EQ(apps[0]->getId(), "first");

    // "originAddress" wins over "originalAddress" whenever the key is there. In "nullOrigin" it is
    // null and still wins, giving an empty address instead of "o2".
    EXPECT_EQ(byId(apps, "both")->getOriginAddress(), "o1");
    EXPECT_EQ(byId(apps, "both")->getCategory(), "T");
    EXPECT_EQ(byId(apps, "nullOrigin")->getOriginAddress(), "");
    EXPECT_EQ(byId(apps, "nullOrigin")->getCategory(), "C");
    // Numbers are taken as text: 2 becomes "2", without a decimal part.
    EXPECT_EQ(byId(apps, "numbers")->getVersion(), "2");
    EXPECT_EQ(byId(apps, "numbers")->getProductVersion(), "2.5");

    // The texts "False" and "0" count as false, while "yes" and the number 1 count as true. A
    // missing key reads as false.
    const struct {
        const char* id;
        bool internal;
    } internals[] = {{"numbers", false}, {"zero", false}, {"yes", true}, {"one", true}, {"plain", false}};
    for (const auto& c : internals)
        EXPECT_EQ(byId(apps, c.id)->getInternal(), c.internal) << c.id;

    // Without "sso" an app of the identity service or of the Tallis cloud signs on;
    // any other keeps the default, unset.
    const struct {
        const char* id;
        bool set;
        bool sso;
    } ssos[] = {{"kvo", true, true}, {"tallis", true, true}, {"plain", false, false},
                {"kvoButNo", true, false}, {"ssoText", true, true}};
    // "plain" and "kvoButNo" both read as false but for different reasons: the first has no value,
    // the second an explicit one that beats its "isKVO". Checking set and value separately keeps
    // them apart.
    for (const auto& c : ssos) {
        App* app = byId(apps, c.id);
        EXPECT_EQ(isSet(*app, "Sso"), c.set) << c.id;
        EXPECT_EQ(app->getSso(), c.sso) << c.id;
    }
    // "isKVO" switches on this second property besides the sign-on.
    EXPECT_TRUE(byId(apps, "kvo")->getKvorand());

    // "ipv6" is set in every case.
    EXPECT_TRUE(isSet(*byId(apps, "plain"), "Ipv6"));
    EXPECT_FALSE(byId(apps, "plain")->getIpv6());
    EXPECT_TRUE(byId(apps, "ipv6")->getIpv6());

    // A record without "id" gets one from its name and address.
    App* nameless = apps.back().get();
    EXPECT_EQ(nameless->getNameEng(), "Nameless");
    // Only its presence is checked, so the way the id is formed stays open.
    EXPECT_FALSE(nameless->getId().isEmpty());
}

TEST_F(ServerListsTest, PluginRecordsBecomePluginsThatKnowWhetherTheyAreInstalled)
{
    // The first record has both "icon" and "imgAddress", and the checks below expect the icon to
    // win. The last element is no record and must leave no entry.
    peer.answer("ext/loadallextpkgs.rest", envelope(R"([
        {"id":"p1","name":"Screen capture","type":"dll","version":2,"icon":"i.png","imgAddress":"x.png",
         "address":"https://ext.example.test/p1/ext.esc","appid":"A1","productVersion":"1.2","description":"d"},
        {"id":"p2","name":"Translator","category":"","type":"java"},
        {"id":"p3","name":"Notes"},
        {"name":"No id"}, "not a record"])"));
    // A plug-in counts as installed when the catalogue holds one with the same id, so p1 has to be
    // added before the list is loaded.
    auto listed = std::make_unique<Plugin>();
    listed->setId(UString("p1"));
    ASSERT_TRUE(AppManager::getInstance()->addPlugin(listed));

    std::vector<uptr<Plugin>> plugins;
    ASSERT_EQ(invoker.loadAllExtPackages(plugins), 0);
    // The record without an id is kept with an empty one; unlike an app record, it gets none made
    // up for it.
    ASSERT_EQ(ids(plugins), (std::vector<std::string>{"p1", "p2", "p3", ""}));
    Plugin* capture = plugins[0].get();
    EXPECT_EQ(capture->getClass()->getName(), "Plugin");
    EXPECT_EQ(capture->getNameEng(), "Screen capture");
    EXPECT_EQ(capture->getAttribute(UString("Category"), UValue()).toString(), "dll");
    EXPECT_EQ(capture->getVersion(), "2");
    EXPECT_EQ(capture->getIcon(), "i.png");
    EXPECT_EQ(capture->getAddress(), "https://ext.example.test/p1/ext.esc");
    EXPECT_EQ(capture->getAppid(), "A1");
    EXPECT_EQ(capture->getProductVersion(), "1.2");
    EXPECT_EQ(capture->getDescriptionEng(), "d");
    EXPECT_TRUE(capture->getOnbuild());
    EXPECT_TRUE(capture->getInternal());
    EXPECT_TRUE(capture->isInstalled());
    EXPECT_FALSE(plugins[1]->isInstalled());
    // An empty category, or none at all, reads as "Plugin"; a "type" alone is taken.
    EXPECT_EQ(plugins[1]->getAttribute(UString("Category"), UValue()).toString(), "Plugin");
    EXPECT_EQ(plugins[2]->getAttribute(UString("Category"), UValue()).toString(), "Plugin");
    peer.answer("ext/loadallextpkgs.rest", envelope(R"([{"id":"p4","type":"java"}])"));
    // This load replaces the entries, so index 0 is now p4. The capture pointer from the first
    // load must not be used after this point.
    ASSERT_EQ(invoker.loadAllExtPackages(plugins), 0);
    EXPECT_EQ(plugins[0]->getAttribute(UString("Category"), UValue()).toString(), "java");
}

TEST_F(ServerListsTest, MarketRecordsBecomeMarketAppsWithoutRepeatedIds)
{
    // Six elements, of which two are added: the second m1 and "listed" repeat known ids, both
    // records without an id share the empty one so that only the first stays, and 5 is no record.
    peer.answer("app/listmarketapptype.rest", envelope(R"([
        {"id":"m1","name":"Planner","isMarketApp":true,"appURL":"https://m.test/p","detail":"D","vendor":"V",
         "slogan":"S","canTry":"0","canDirectTry":1,"appesc":"https://m.test/p/app.esc","recommend":"7",
         "recommendCode":"R","caseScreenshotList":["a.png","","c.png"],"productImgList":"one.png",
         "sso":true,"ipv6":true,"category":"OA","icon":"p.png"},
        {"id":"m1","name":"Planner again"},
        {"id":"listed","name":"Known"},
        {"name":"No id 1"},{"name":"No id 2"}, 5])"));
    std::vector<uptr<App>> apps;
    // The list is filled beforehand to show that market records are added behind what is there,
    // and that ids already in it count as repeats too.
    auto known = std::make_unique<App>();
    known->setId(UString("listed"));
    apps.push_back(std::move(known));
    ASSERT_EQ(invoker.listMarketAppType("7", invoker.getCategoryCachePath("7"), apps), 0);
    ASSERT_EQ(ids(apps), (std::vector<std::string>{"listed", "m1", ""}));

    // The list holds App pointers, so the cast is what proves that the record became a MarketApp.
    auto* planner = dynamic_cast<MarketApp*>(apps[1].get());
    ASSERT_NE(planner, nullptr);
    // The first record of an id wins: "Planner again" does not overwrite it.
    EXPECT_EQ(planner->getNameEng(), "Planner");
    EXPECT_TRUE(planner->getMarketApp());
    EXPECT_EQ(planner->getAttribute(UString("AppURL"), UValue()).toString(), "https://m.test/p");
    EXPECT_EQ(planner->getAttribute(UString("Detail"), UValue()).toString(), "D");
    EXPECT_EQ(planner->getAttribute(UString("Vendor"), UValue()).toString(), "V");
    EXPECT_EQ(planner->getAttribute(UString("Slogan"), UValue()).toString(), "S");
    // The text "0" has to read as false, though it is not empty; the number 1 in the next field
    // reads as true.
    EXPECT_FALSE(planner->getAttribute(UString("CanTry"), UValue()).toBool());
    EXPECT_TRUE(planner->getAttribute(UString("CanDirectTry"), UValue()).toBool());
    EXPECT_EQ(planner->getAttribute(UString("AppEsc"), UValue()).toString(), "https://m.test/p/app.esc");
    // The single key "appesc" fills two properties, this one and AppEsc above.
    EXPECT_EQ(planner->getCodebase(), "https://m.test/p/app.esc");
    EXPECT_EQ(planner->getAttribute(UString("Recommend"), UValue()).toInt(), 7);
    EXPECT_EQ(planner->getAttribute(UString("RecommendCode"), UValue()).toString(), "R");
    // The empty name in the middle is dropped, so the positions in the list do not match those in
    // the answer.
    EXPECT_EQ(planner->caseScreenshots, (std::vector<UString>{"a.png", "c.png"}));
    // "productImgList" is a single string here; only an array gives images, and nothing is taken
    // from the text.
    EXPECT_TRUE(planner->productImages.empty());
    EXPECT_EQ(planner->getCategory(), "OA");
    EXPECT_EQ(planner->getIcon(), "p.png");
    EXPECT_TRUE(planner->getOnbuild());
    // A market record's "sso" and "ipv6" are not read.
    EXPECT_FALSE(isSet(*planner, "Sso"));
    EXPECT_FALSE(isSet(*planner, "Ipv6"));

    // One market app from the details of one.
    peer.answer("app/listmarketappdetail.rest", R"({"id":"m9","name":"Ledger","isMarketApp":1})");
    // The details come as a bare object, without the "flag" and "extinfo" wrapping that the lists
    // have.
    uptr<App> detail = invoker.getMarketAppDetail("m9", invoker.getCategoryCachePath("detail"));
    ASSERT_NE(dynamic_cast<MarketApp*>(detail.get()), nullptr);
    EXPECT_EQ(detail->getId(), "m9");
    EXPECT_TRUE(detail->getMarketApp());
}

TEST_F(ServerListsTest, AnEmptyListAddsNothing)
{
    peer.answer("app/listappbytype.rest", envelope("[]"));
    std::vector<uptr<App>> apps;
    EXPECT_EQ(invoker.listAppByType("LIGHT", 0, 30, apps), 0);
    EXPECT_TRUE(apps.empty());
    // A null list counts as an empty one and parses successfully, and a null record still gives a
    // market app.
    EXPECT_TRUE(AppManager::getInstance()->parseAppList(nullptr, apps));
    EXPECT_NE(AppManager::createMarketApp(nullptr), nullptr);
}

// At start-up nothing has made the catalogue yet, and a list call reads its list
// already: a process of its own shows it as the program starts.
TEST(ServerListsAtStart, AListAnsweredBeforeTheCatalogueIsMadeIsRead)
{
    // In this style the death test starts the test program afresh to run its statement, so no
    // catalogue made by earlier tests exists there. The test stays outside the fixture for the
    // same reason, since its SetUp makes one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes when the child exits with 0 and its error output matches the pattern, which asks for
    // at least one app. _Exit skips destructors and exit handlers and need not flush streams,
    // hence the explicit flush before it.
    EXPECT_EXIT(
        {
            ServiceTestPeer peer;
            ServerInvoker* invoker = ServerInvoker::getInstance();
            invoker->setCloudUrl(UString(peer.base("primary")));
            std::vector<uptr<App>> apps;
            const int code = invoker->listAppByType(UString("LIGHT"), 0, 30, apps);
            std::fprintf(stderr, "code %d, %zu apps\n", code, apps.size());
            std::fflush(stderr);
            // The catalogue the call made and the peer are left to the process's end.
            std::_Exit(code == 0 && !apps.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "code 0, [1-9][0-9]* apps");
}

// The app store of the add-app dialog in a real window on the test's X
// server, against the service stand-in: the category tabs from their cache
// file and the service (fresh, stale, renamed, changed, failing, names with
// the file's separators), the "Mine" page with the user's local apps, market
// pages filled from their cache and the service ("VELLUM" as "LIGHT"), the
// plug-in page with the service's packages and the local plug-ins through
// resizes, and the category cards' tags probed on screenshots.
#include "WorkspaceTestSupport.h"

#include "AppCategoryItemView.h"
#include "AppCategoryPageView.h"
#include "AppCategoryView.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "TestFiles.h"
#include "ThreadPool.h"
#include "UNaviRadio.h"
#include "UFlowLayout.h"
#include "UPageView.h"
#include "UText.h"

#include <chrono>
#include <filesystem>
#include <memory>

using namespace workspace_test;
namespace fs = std::filesystem;

namespace {

// The service client's count of calls still on their way (a protected member).
struct InvokerCalls : ServerInvoker {
    using ServerInvoker::pendingAsyncCalls;
};

int pendingCalls()
{
    const auto calls = &InvokerCalls::pendingAsyncCalls;
    return (ServerInvoker::getInstance()->*calls)();
}

bool poolIdle()
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0);
}

// One market app record of the service.
std::string marketRecord(const std::string& id, const std::string& name, bool canTry = true)
{
    return R"({"id":")" + id + R"(","name":")" + name + R"(","isMarketApp":true,"category":"finance",)"
           R"("vendor":"Vendor )" + id + R"(","version":"1","canTry":)" + (canTry ? "true" : "false") + "}";
}

std::string envelope(const std::string& records)
{
    return R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[)" + records + "]}";
}

class AppStoreWindowTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ui_test::useShippedTheme();
        work = fs::path(AppContext::getInstance(true)->getWorkPath().str());
        fixtures = work.parent_path() / "service";
        fs::create_directories(fixtures / "app");
        peer = std::make_unique<ServiceTestPeer>(fixtures);
        ASSERT_TRUE(peer->ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(peer->base("primary")));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString(peer->base("backup")));
    }
    void TearDown() override
    {
        quiet();
        WindowFixture::TearDown();
        peer.reset();
    }

    // Nothing queued on the pool, with the service or for the UI thread, a
    // few turns in a row (each may start the next).
    void quiet()
    {
        int calm = 0;
        ui_test::pumpUntil([&] {
            ui_test::pumpPending();
            calm = poolIdle() && pendingCalls() == 0 ? calm + 1 : 0;
            return calm >= 3;
        });
        settle();
    }

    fs::path storeFile(const std::string& name) const { return work / "temp/store" / name; }
    // A file of the store's folder, last written `age` seconds ago.
    void writeStoreFile(const std::string& name, const std::string& text, long age)
    {
        test_files::writeBytes(storeFile(name), text);
        setAge(storeFile(name), age);
    }
    static void setAge(const fs::path& path, long age)
    {
        const auto when = std::chrono::system_clock::now() - std::chrono::seconds(age);
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                      std::chrono::time_point_cast<std::chrono::system_clock::duration>(when)));
    }
    static long ageOf(const fs::path& path)
    {
        const auto written = fs::file_time_type::clock::to_sys(fs::last_write_time(path));
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - written).count());
    }
    void serviceAnswers(const std::string& path, const std::string& text)
    {
        test_files::writeBytes(fixtures / (path + ".json"), text);
    }
    int requestsFor(const std::string& path)
    {
        int n = 0;
        for (const std::string& line : peer->log())
            n += line.find("/api/" + path) != std::string::npos;
        return n;
    }

    // The store as the add-app dialog places it, over the whole window.
    AppCategoryView* showStore()
    {
        auto* store = new AppCategoryView();
        store->setBounds(URect(0, 0, 800, 600));
        wnd.getRootGroup()->addChild(store);
        wnd.getRootGroup()->relayout();
        settle();
        return store;
    }
    // "id:text" of every tab, joined with "|".
    static std::string tabsOf(AppCategoryView* store)
    {
        std::string tabs;
        UNaviRadio* row = store->getTabRow();
        for (int32_t i = 0; row && i < row->getItemCount(); ++i)
            tabs += (i ? "|" : "") + row->getItem(i)->id.str() + ":" + row->getItem(i)->text.str();
        return tabs;
    }
    // The ids of the page area's pages, joined with "|".
    static std::string pagesOf(AppCategoryView* store)
    {
        std::string pages;
        UPageView* area = store->getPageArea();
        for (int32_t i = 0; area && i < area->getPageCount(); ++i)
            pages += (i ? "|" : "") + area->getPage(i)->getID().str();
        return pages;
    }
    static AppCategoryPageView* pageOf(AppCategoryView* store, const char* id)
    {
        UPageView* area = store->getPageArea();
        for (int32_t i = 0; area && i < area->getPageCount(); ++i)
            if (area->getPage(i)->getID() == id)
                return dynamic_cast<AppCategoryPageView*>(area->getPage(i));
        return nullptr;
    }
    // Shows the page of the tab, as a click on the tab does.
    AppCategoryPageView* openTab(AppCategoryView* store, const char* id)
    {
        UPageView* area = store->getPageArea();
        for (int32_t i = 0; i < area->getPageCount(); ++i)
            if (area->getPage(i)->getID() == id)
                area->setCurrentPage(i);
        // The slide paints pictures of the pages until it ends.
        EXPECT_TRUE(ui_test::pumpUntil([area] { return !area->isSliding(); }));
        settle();
        return pageOf(store, id);
    }
    // The cards the page made so far, by item index.
    static std::vector<AppCategoryItemView*> cardsOf(AppCategoryPageView* page)
    {
        std::vector<AppCategoryItemView*> cards;
        for (const auto& [index, item] : page->getItemCache())
            if (auto* card = dynamic_cast<AppCategoryItemView*>(item))
                cards.push_back(card);
        return cards;
    }
    // "id name" of every card of the page, joined with "|".
    static std::string cardNames(AppCategoryPageView* page)
    {
        std::string names;
        for (AppCategoryItemView* card : cardsOf(page)) {
            auto* name = dynamic_cast<UText*>(card->findChild(UString("#AppName"), true));
            names += (names.empty() ? "" : "|") + card->getAppId().str() + " " +
                     (name ? name->getText().str() : std::string("?"));
        }
        return names;
    }
    static std::string textOf(UShape* shape)
    {
        auto* text = dynamic_cast<UText*>(shape);
        return text ? text->getText().str() : std::string();
    }
    App* listLocal(const char* id, const char* name, bool internal = false)
    {
        App* app = listApp(id);
        app->setLocalizedName(UString(name));
        app->setCategory(UString("JAVA"));
        app->setInternal(internal);
        return app;
    }
    Plugin* listPlugin(const char* id, const char* name)
    {
        uptr<Plugin> plugin(new Plugin());
        plugin->setId(UString(id));
        plugin->setLocalizedName(UString(name));
        plugin->setCategory(UString("Plugin"));
        Plugin* raw = plugin.get();
        EXPECT_TRUE(manager()->addPlugin(plugin));
        return raw;
    }

    fs::path work;
    fs::path fixtures;
    std::unique_ptr<ServiceTestPeer> peer;
};

const long hour = 3600;

} // namespace

TEST_F(AppStoreWindowTest, TheCategoryTabsComeFromTheirFileAndTheService)
{
    const char* none = nullptr;
    const char* failing = "fail";
    const struct {
        const char* name;
        const char* cache;     // none: no file
        long age;
        const char* answer;    // the service's "extinfo" records, or failing
        const char* tabs;
        const char* file;      // the file afterwards; none: no file
        bool asked;
        bool renewed;          // the file was written by this view
    } cases[] = {
        {"a fresh file alone", "A1,Finance;B2,Office;", 11 * hour, R"({"id":"Z9","name":"Other"})",
         "Mine:Mine|A1:Finance|B2:Office", "A1,Finance;B2,Office;", false, false},
        {"a stale file and the same answer", "A1,Finance;B2,Office;", 13 * hour,
         R"({"id":"A1","name":"Finance"},{"id":"B2","name":"Office"})", "Mine:Mine|A1:Finance|B2:Office",
         "A1,Finance;B2,Office;", true, true},
        {"the same ids with other names", "A1,Finance;B2,Office;", 13 * hour,
         R"({"id":"A1","name":"Money"},{"id":"B2","name":"Office"})", "Mine:Mine|A1:Money|B2:Office",
         "A1,Money;B2,Office;", true, true},
        {"other ids", "A1,Finance;B2,Office;", 13 * hour,
         R"({"id":"A1","name":"Finance"},{"id":"C3","name":"Travel"})", "Mine:Mine|A1:Finance|C3:Travel",
         "A1,Finance;C3,Travel;", true, true},
        {"a stale file and a failing service", "A1,Finance;", 13 * hour, failing, "Mine:Mine|A1:Finance",
         "A1,Finance;", true, false},
        {"no file and a failing service", none, 0, failing, "Mine:Mine", none, true, false},
        {"an empty file and an empty answer", "", 13 * hour, "", "Mine:Mine", "", true, true},
        {"entries of other than two fields", "X;A1,Finance;B2,Office,Extra;", hour, "", "Mine:Mine|A1:Finance",
         "X;A1,Finance;B2,Office,Extra;", false, false},
        {"names with the file's separators", none, 0,
         R"({"id":"k1","name":"R&D, Labs"},{"id":"k;2","name":"50%; off"})",
         "Mine:Mine|k1:R&D, Labs|k;2:50%; off", "k1,R&D%2C Labs;k%3B2,50%25%3B off;", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(work / "temp/store", ignored);
        if (c.cache)
            writeStoreFile("category", c.cache, c.age);
        peer->command("clear");
        peer->command("clearlog");
        if (c.answer == failing)
            peer->fail("*", "status", "path=app/apptypeext.rest");
        else
            serviceAnswers("app/apptypeext.rest", envelope(c.answer));

        AppCategoryView* store = showStore();
        EXPECT_TRUE(ui_test::pumpUntil([&] { return tabsOf(store) == c.tabs; })) << tabsOf(store);
        quiet();
        EXPECT_EQ(tabsOf(store), c.tabs);
        // One page per tab, keyed as its tab; "Mine" is the selected one.
        std::string ids;
        for (int32_t i = 0; i < store->getTabRow()->getItemCount(); ++i)
            ids += (i ? "|" : "") + store->getTabRow()->getItem(i)->id.str();
        EXPECT_EQ(pagesOf(store), ids);
        EXPECT_EQ(store->getTabRow()->getValue(), UString("Mine"));
        EXPECT_EQ(store->getPageArea()->getCurrentIndex(), 0);
        EXPECT_EQ(requestsFor("app/apptypeext.rest"), c.asked ? 1 : 0);
        if (c.file) {
            EXPECT_EQ(test_files::readBytes(storeFile("category")), c.file);
            const long age = ageOf(storeFile("category"));
            if (c.renewed) {
                EXPECT_LT(age, hour);
            } else if (c.cache) {
                EXPECT_GE(age, c.age);
            }
        } else {
            EXPECT_FALSE(fs::exists(storeFile("category")));
        }
        store->deleteLater(0);
        settle();
    }
}

TEST_F(AppStoreWindowTest, NamesWithTheFilesSeparatorsReadBackAsWritten)
{
    std::vector<uptr<CategoryInfo>> written;
    for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>> {
             {"a,b", "x;y"}, {"100%", "%2C stays"}, {"plain", "Office"}, {"", ""}}) {
        auto category = std::make_unique<CategoryInfo>();
        category->id = id;
        category->name = name;
        written.push_back(std::move(category));
    }
    const UString text = AppCategoryView::formatCategories(written);
    EXPECT_EQ(text.str(), "a%2Cb,x%3By;100%25,%252C stays;plain,Office;,;");
    const std::vector<uptr<CategoryInfo>> read = AppCategoryView::parseCategories(text);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i]->id, written[i]->id);
        EXPECT_EQ(read[i]->name, written[i]->name);
    }
    // A file of the unescaped form reads as it always did; a lone "%" stays.
    const std::vector<uptr<CategoryInfo>> old = AppCategoryView::parseCategories(UString("A1,50% off;B2,%;"));
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[0]->name, UString("50% off"));
    EXPECT_EQ(old[1]->name, UString("%"));
}

TEST_F(AppStoreWindowTest, MineListsTheUsersLocalAppsThatAreNotInternal)
{
    listLocal("ledger", "Ledger");
    listLocal("agent", "Agent", true);
    listLocal("books", "Books");
    // An old answer in the cache of "ALL": its apps show until the service's
    // (always empty) answer comes and is written over it.
    writeStoreFile("category11e99.json", envelope(R"({"id":"books","name":"Books of the service"})"), hour);
    writeStoreFile("category", "A1,Finance;", hour);

    AppCategoryView* store = showStore();
    AppCategoryPageView* mine = nullptr;
    ASSERT_TRUE(ui_test::pumpUntil([&] {
        mine = pageOf(store, "Mine");
        return mine && mine->getLoadedCount() >= 0;
    }));
    quiet();
    EXPECT_EQ(cardNames(mine), "ledger Ledger|books Books");
    EXPECT_EQ(mine->getLoadedCount(), 2);
    const std::string cache = test_files::readBytes(storeFile("category11e99.json"));
    EXPECT_NE(cache.find("\"extinfo\": []"), std::string::npos) << cache;
    // The cards are the catalogue's objects, which they never own.
    for (AppCategoryItemView* card : cardsOf(mine)) {
        EXPECT_EQ(card->getApp(), manager()->findApp(card->getAppId(), UString()));
        EXPECT_FALSE(card->ownsApp());
        EXPECT_EQ(card->getPurchaseShape(), nullptr);
        EXPECT_EQ(textOf(card->getActionShape()), "Open");
    }

    // A list of the service's: its entry stands for a local app of the same
    // id, once; the page keeps the service's objects.
    std::vector<uptr<App>> listed;
    uptr<App> served = std::make_unique<App>();
    served->setId(UString("books"));
    served->setLocalizedName(UString("Books of the service"));
    listed.push_back(std::move(served));
    mine->setMineApps(std::move(listed));
    settle();
    ASSERT_EQ(cardsOf(mine).size(), 2u);
    EXPECT_EQ(cardsOf(mine)[0]->getAppId(), UString("books"));
    EXPECT_EQ(cardsOf(mine)[1]->getAppId(), UString("ledger"));
    for (AppCategoryItemView* card : cardsOf(mine))
        EXPECT_FALSE(card->ownsApp());
}

TEST_F(AppStoreWindowTest, MineShowsWhenTheServiceFailsWithoutAFile)
{
    listLocal("ledger", "Ledger");
    peer->fail("*", "status", "path=app/apptypeext.rest");
    AppCategoryView* store = showStore();
    AppCategoryPageView* mine = nullptr;
    ASSERT_TRUE(ui_test::pumpUntil([&] {
        mine = pageOf(store, "Mine");
        return mine && mine->getLoadedCount() == 1;
    }));
    quiet();
    EXPECT_EQ(tabsOf(store), "Mine:Mine");
    EXPECT_EQ(cardNames(mine), "ledger Ledger");
}

TEST_F(AppStoreWindowTest, AMarketPageIsFilledFromItsFileAndAStaleOneFromTheServiceToo)
{
    const struct {
        const char* tab;
        const char* type;    // the type the service is asked for
        const char* file;    // the name of the page's cache file, when checked
        long age;
        bool asked;
    } cases[] = {
        {"finance", "finance", nullptr, 11 * hour, false},
        {"finance", "finance", nullptr, 13 * hour, true},
        {"VELLUM", "LIGHT", "category5888598.json", 13 * hour, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(c.age / hour) + " h");
        std::error_code ignored;
        fs::remove_all(work / "temp/store", ignored);
        const std::string file = ServerInvoker::getCategoryCachePath(UString(c.type)).str();
        if (c.file) {
            EXPECT_EQ(file, storeFile(c.file).string());
        }
        test_files::writeBytes(file, envelope(marketRecord("m1", "Cached one") + "," + marketRecord("m2", "Cached two")));
        setAge(file, c.age);
        writeStoreFile("category", std::string(c.tab) + ",Tab;", hour);
        peer->command("clear");
        peer->command("clearlog");
        serviceAnswers(std::string("app/listmarketapptype.rest/") + c.type,
                       envelope(marketRecord("m3", "New one") + "," + marketRecord("m1", "Cached one") + "," +
                                marketRecord("m4", "New two")));
        // The answer waits, so that the page is seen filled from its file first.
        peer->fail("*", "hold", "path=app/listmarketapptype.rest");

        AppCategoryView* store = showStore();
        ASSERT_TRUE(ui_test::pumpUntil([&] { return pageOf(store, c.tab) != nullptr; }));
        AppCategoryPageView* page = openTab(store, c.tab);
        ASSERT_TRUE(ui_test::pumpUntil([&] { return page->getLoadedCount() == 2; }));
        settle();
        EXPECT_EQ(cardNames(page), "m1 Cached one|m2 Cached two");
        if (c.asked) {
            ASSERT_TRUE(ui_test::pumpUntil([&] { return requestsFor("app/listmarketapptype.rest") == 1; }));
            EXPECT_EQ(peer->lastRequest("app/listmarketapptype.rest").query["typeId"], c.type);
            peer->command("release");
            ASSERT_TRUE(ui_test::pumpUntil([&] { return page->getLoadedCount() == 3; }));
            settle();
            EXPECT_EQ(cardNames(page), "m3 New one|m1 Cached one|m4 New two");
            // The answer is the file now, renewed.
            EXPECT_NE(test_files::readBytes(file).find("New two"), std::string::npos);
            EXPECT_LT(ageOf(file), hour);
        }
        quiet();
        EXPECT_EQ(requestsFor("app/listmarketapptype.rest"), c.asked ? 1 : 0);
        // Market cards own their apps.
        for (AppCategoryItemView* card : cardsOf(page))
            EXPECT_TRUE(card->ownsApp());
        store->deleteLater(0);
        settle();
    }
}

TEST_F(AppStoreWindowTest, ThePluginPageListsThePackagesAndEveryLocalPluginThroughResizes)
{
    listPlugin("p2", "Translator here");
    listPlugin("lp", "Local only");
    writeStoreFile("category", "Plugin,Plug-ins;", hour);
    AppCategoryView* store = showStore();
    ASSERT_TRUE(ui_test::pumpUntil([&] { return pageOf(store, "Plugin") != nullptr; }));
    AppCategoryPageView* page = openTab(store, "Plugin");
    ASSERT_TRUE(ui_test::pumpUntil([&] { return page->getLoadedCount() == 4; }));
    settle();
    // The service's packages (p1, p2 of the shared fixture), then every local
    // plug-in, p2 once more; a package installed here shows the local one.
    const std::string expected = "p1 Screen capture|p2 Translator here|p2 Translator here|lp Local only";
    EXPECT_EQ(cardNames(page), expected);
    std::vector<std::string> actions;
    for (AppCategoryItemView* card : cardsOf(page)) {
        EXPECT_FALSE(card->ownsApp());
        EXPECT_EQ(card->getPurchaseShape(), nullptr);
        actions.push_back(textOf(card->getActionShape()));
    }
    EXPECT_EQ(actions, (std::vector<std::string> {"P_Add", "Remove", "Remove", "Remove"}));

    // Narrower (one column, fewer cards a page) and back: the cards are made
    // again from the objects the page keeps.
    for (const URect& bounds : {URect(0, 0, 300, 260), URect(0, 0, 800, 600)}) {
        store->setBounds(bounds);
        wnd.getRootGroup()->relayout();
        page->rebuildPages();
        settle();
        for (int32_t p = 0; p < page->getPageCount(); ++p) {
            page->setCurrentPage(p);
            settle();
        }
        page->setCurrentPage(0);
        settle();
        EXPECT_EQ(cardNames(page), expected);
    }
    EXPECT_GT(page->getPageCount(), 0);
}

TEST_F(AppStoreWindowTest, CardsShareARowButNeverGetNarrowerThanTheMinimum)
{
    const struct {
        int width;
        int height;
        int apps;
        int itemWidth;    // the flow's
        int cardWidth;    // as placed, at most the content's width
        int perPage;
    } cases[] = {
        // A content area of 1000 x 300 inside the flow's margins (10, 10, 30, 10).
        {1020, 340, 9, 313, 313, 9},
        {1020, 340, 2, 480, 480, 6},
        {1020, 340, 20, 313, 313, 9},
        {250, 100, 5, 240, 230, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.apps));
        auto* area = new UPageView();
        area->setBounds(URect(0, 0, c.width, c.height));
        wnd.getRootGroup()->addChild(area);
        auto* page = new AppCategoryPageView();
        page->setID(UString("finance"));
        page->setAttribute(UString("market"), UValue(true));
        page->setSinglePage(false);
        // Loaded before it shows: no service is asked.
        std::vector<uptr<App>> apps;
        for (int i = 0; i < c.apps; ++i) {
            auto app = std::make_unique<MarketApp>();
            app->setId(UString("m") + UString(std::to_string(i)));
            app->setMarketApp(true);
            apps.push_back(std::move(app));
        }
        page->setMarketApps(std::move(apps));
        area->addPage(page);
        area->relayout();
        settle();
        EXPECT_EQ(page->getItemsPerPage(), c.perPage);
        auto* shown = dynamic_cast<UGroup*>(page->getPage(0));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getFlowLayout(UString("appcategory"))->getItemWidth(), c.itemWidth);
        ASSERT_FALSE(cardsOf(page).empty());
        EXPECT_EQ(cardsOf(page)[0]->getRect().width(), c.cardWidth);
        area->deleteLater(0);
        settle();
    }
}

TEST_F(AppStoreWindowTest, MarketCardsShowPurchaseAboveTheirActionTag)
{
    writeStoreFile("category", "finance,Finance;", hour);
    const std::string file = ServerInvoker::getCategoryCachePath(UString("finance")).str();
    test_files::writeBytes(file, envelope(marketRecord("try", "Triable") + "," + marketRecord("buy", "Only bought", false)));
    setAge(file, hour);
    AppCategoryView* store = showStore();
    ASSERT_TRUE(ui_test::pumpUntil([&] { return pageOf(store, "finance") != nullptr; }));
    AppCategoryPageView* page = openTab(store, "finance");
    ASSERT_TRUE(ui_test::pumpUntil([&] { return page->getLoadedCount() == 2; }));
    settle();
    std::vector<AppCategoryItemView*> cards = cardsOf(page);
    ASSERT_EQ(cards.size(), 2u);

    AppCategoryItemView* triable = cards[0];
    UShape* purchase = triable->getPurchaseShape();
    UShape* action = triable->getActionShape();
    ASSERT_NE(purchase, nullptr);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(triable->getTrialShape(), nullptr);
    EXPECT_EQ(textOf(purchase), "Purchase");
    EXPECT_EQ(textOf(action), "Trial");
    EXPECT_EQ(action->getAttribute(UString("ACTION_FLAG")).toInt(), AppInfoView::FlagNone);
    // Both pinned 10 px from the right of the 40 px column, the action 24 px lower.
    auto* column = dynamic_cast<UShape*>(triable->findChild(UString("#infoRight"), true));
    ASSERT_NE(column, nullptr);
    const URect columnRect = column->toWindowRect(column->getRect());
    const URect purchaseRect = purchase->toWindowRect(purchase->getRect());
    const URect actionRect = action->toWindowRect(action->getRect());
    EXPECT_EQ(columnRect.width(), 40);
    EXPECT_EQ(purchaseRect.right, columnRect.right - 10);
    EXPECT_EQ(actionRect.right, columnRect.right - 10);
    EXPECT_EQ(purchaseRect.top, columnRect.top);
    EXPECT_EQ(actionRect.top - purchaseRect.top, 24);

    // On screen: the green purchase tag, the light grey tag of the style.
    settle();
    const auto inside = [&](const URect& r) { return UPoint {r.left + 1, r.top + 1}; };
    const UPoint green = inside(purchaseRect);
    EXPECT_TRUE(ui_test::nearColor(pixel(green.x, green.y), 0xFF008000, 8))
        << std::hex << pixel(green.x, green.y);
    const UPoint grey = inside(actionRect);
    EXPECT_TRUE(ui_test::nearColor(pixel(grey.x, grey.y), 0xFFECEFF1, 8)) << std::hex << pixel(grey.x, grey.y);
    // The dark text of the action tag, the white text of the purchase tag.
    EXPECT_TRUE(hasDarkPixel(actionRect, 0x60));
    EXPECT_GT(ui_test::countScreenPixels(
                  URect(origin.x + purchaseRect.left, origin.y + purchaseRect.top, origin.x + purchaseRect.right,
                        origin.y + purchaseRect.bottom),
                  [](uint32_t p) { return ui_test::nearColor(p, 0xFFFFFFFF, 40); }),
              0);

    // An offer that cannot be tried shows the purchase tag alone.
    AppCategoryItemView* bought = cards[1];
    EXPECT_NE(bought->getPurchaseShape(), nullptr);
    EXPECT_EQ(bought->getActionShape(), nullptr);

    // After a successful operation the action tag turns grey.
    triable->showProgress();
    triable->finishProgress(true);
    EXPECT_EQ(action->UObject::getAttribute(UString("Fill")).toInt(), static_cast<int>(0xFFD3D3D3));
}

TEST_F(AppStoreWindowTest, AddingAPackageFromThePluginPageEndsOnItsCard)
{
    writeStoreFile("category", "Plugin,Plug-ins;", hour);
    AppCategoryView* store = showStore();
    ASSERT_TRUE(ui_test::pumpUntil([&] { return pageOf(store, "Plugin") != nullptr; }));
    AppCategoryPageView* page = openTab(store, "Plugin");
    ASSERT_TRUE(ui_test::pumpUntil([&] { return page->getLoadedCount() == 2; }));
    settle();
    AppCategoryItemView* card = cardsOf(page)[0];
    ASSERT_EQ(card->getAppId(), UString("p1"));
    UShape* tag = card->getActionShape();
    ASSERT_EQ(textOf(tag), "P_Add");
    EXPECT_EQ(card->onActionClicked(tag, nullptr), 1);
    EXPECT_EQ(textOf(tag), "Installing");
    EXPECT_TRUE(tag->isDisabled());
    // Once installed, the card, which only referred to the page's package,
    // follows the catalogue's plug-in.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return textOf(tag) != "Installing"; }, 60000)) << textOf(tag);
    EXPECT_EQ(textOf(tag), "Remove");
    ASSERT_NE(manager()->findPlugin(UString("p1")), nullptr);
    EXPECT_EQ(card->getApp(), manager()->findPlugin(UString("p1")));
    EXPECT_FALSE(card->ownsApp());
    quiet();
}

// The market app page in a real main window against the service stand-in:
// the detail from the cache file and from the service by the cache's age
// (requests counted in the stand-in's log), the header, the recommend line
// and the pictures probed on screenshots, the trial button doing what it
// reads, the install it starts followed on the page, and a tab that outlives
// the dialog that opened it while its answers are still on their way.
#include "TabPageFixture.h"

#include "BrowserStandIns.h"
#include "CatalogueTestSupport.h"
#include "MarketApp.h"
#include "MarketAppInfoController.h"
#include "MarketAppInfoView.h"
#include "ProgressView.h"
#include "ThreadPool.h"
#include "UJsonDocument.h"
#include "UPageView.h"
#include "UScrollView.h"
#include "UserAppDao.h"
#include "UtilFile.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using login_test::countLines;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

namespace {

const char* const detailPath = "/api/app/listmarketappdetail.rest";

// A market record as the service's lists give it.
uptr<MarketApp> offer(const std::string& record)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    EXPECT_TRUE(document->parse(UString(record))) << record;
    return document->getRootObject() ? AppManager::createMarketApp(document->getRootObject()) : nullptr;
}

// The extra fields are put in right before the closing brace, so they must be empty or start with
// a comma, such as ,"recommend":1. The slogan differs from the served one, so the tests can tell
// from it which of the two a page shows.
std::string offerRecord(const std::string& id, const std::string& extra = "")
{
    return R"({"id":")" + id + R"(","name":"Offer )" + id +
           R"(","isMarketApp":true,"type":"LIGHT","description":"What the offer does","slogan":"Listed slogan")" +
           extra + "}";
}

class MarketAppPageWindowTest : public TabPageFixture {
protected:
    void SetUp() override
    {
        TabPageFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that method. Without this check the
        // set-up would go on with a window that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(UserAppDao().createTable());
        // Only listed apps are the user's.
        AppManager::setUserAppTest([](const UString& id, const UString&) {
            return AppManager::getInstance()->findApp(id, UString()) != nullptr;
        });
        // An empty function in place of the pause, so that activations do not wait.
        AppManager::getInstance()->setActivationPause([](int32_t) {});
        // The base set-up may have asked the service already. The counts of the tests start from
        // an empty log.
        peer.command("clearlog");
    }
    void TearDown() override
    {
        // Must come first. A test that failed halfway may have left answers held, and the pool
        // would not get empty while its workers wait for them.
        peer.command("release");
        // Work on the pool may wait for the UI thread: the loop runs while it empties.
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        EXPECT_TRUE(pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                              60000));
        pumpPending();
        // Deleting the view also deletes its controller and the controller's result, as
        // openSearch() passed ownership down that way.
        for (UControllerView* search : searches)
            delete search;
        searches.clear();
        if (wnd && wnd->tabManager)
            for (const std::string& key : wnd->tabManager->pageKeys())
                if (key.rfind("Native#mk-", 0) == 0)
                    wnd->tabManager->closeTab(UString(key));
        pumpPending();
        TabPageFixture::TearDown();
        // The replaced test looks into the AppManager, so it is withdrawn before the manager is
        // released.
        AppManager::setUserAppTest(nullptr);
        AppManager::release();
        // A folder that was not created, as no app was installed, is no failure. The error code
        // keeps remove_all from throwing.
        std::error_code ignored;
        fs::remove_all(fs::path(AppManager::getAppsPath().str()), ignored);
    }

    // The add-app dialog's search as far as the page meets it: a controller
    // owning its result, whose view shows child controllers by name.
    UController* openSearch(uptr<MarketApp> result)
    {
        auto* view = new UControllerView();
        auto* search = new UController();
        search->bindModel(result.release(), true);
        view->setController(search, true);
        searches.push_back(view);
        return search;
    }
    // The result's page, as the search opens it, in its tab.
    MarketAppInfoView* openPage(UController* search)
    {
        // The record stays with the search and is only borrowed here. Its id is copied into key
        // before the page opens, because the page is looked up by it.
        auto* result = dynamic_cast<MarketApp*>(search->getModel(false));
        EXPECT_NE(result, nullptr);
        if (!result)
            return nullptr;
        const std::string key = result->getId().str();
        uptr<UController> page = std::make_unique<MarketAppInfoController>(result, false);
        // showController() takes the controller through the reference and leaves the pointer null,
        // which the next check confirms. A pointer still set would delete a controller that the
        // page uses.
        EXPECT_EQ(search->showController(page, UString("MarketAppInfo"), UController::PlaceByController), 1);
        EXPECT_EQ(page, nullptr) << "the page took its controller";
        MarketAppInfoView* view = nullptr;
        EXPECT_TRUE(pumpUntil([&] {
            // The view is assigned inside the condition, so the pointer returned is the one from
            // the last look. A page counts as open when its window is visible as well.
            return (view = shownView<MarketAppInfoView>(key)) && view->getWindow() && view->getWindow()->isVisible();
        }));
        pumpPending();
        return view;
    }
    // The search stays in searches until TearDown, so the dialog outlives the page unless a test
    // deletes it.
    MarketAppInfoView* open(const std::string& record) { return openPage(openSearch(offer(record))); }
    // Waits until the view is really gone. Tests open the next page, often under the same id, and
    // must not find the old view.
    void closePage(const std::string& id)
    {
        wnd->tabManager->closeTab(UString("Native#" + id));
        EXPECT_TRUE(pumpUntil([&] { return shownView<MarketAppInfoView>(id) == nullptr; }));
    }

    // The record that the page works on. It is the tab's own copy and not the one the search
    // holds. A missing view or controller gives null instead of a crash.
    static MarketApp* modelOf(MarketAppInfoView* view)
    {
        UController* controller = view ? view->getController(false) : nullptr;
        return controller ? dynamic_cast<MarketApp*>(controller->getModel(false)) : nullptr;
    }
    // Gives a text that no slogan equals while the page is still loading, so it can be polled
    // before the header has been built.
    std::string slogan(MarketAppInfoView* view)
    {
        auto* text = child<UText>(view, "appSlogan");
        return text ? text->getText().str() : std::string("<not built>");
    }
    bool sloganBecomes(MarketAppInfoView* view, const std::string& text)
    {
        return pumpUntil([&] { return slogan(view) == text; }, 30000);
    }
    // Built, and every picture of the build fetched.
    bool settled(MarketAppInfoView* view)
    {
        return pumpUntil([&] { return view->getHeader() && view->pendingPictures() == 0; }, 30000);
    }
    size_t detailRequests() { return countLines(peer.log(), detailPath); }
    // Holds the detail answers (and the pictures) until release.
    void holdDetails() { peer.fail("*", "hold", "path=app/listmarketappdetail.rest"); }
    // No task is running and none is queued. Tests use it to show that something did not happen,
    // since a request that was still to come would have to pass through the pool. The loop runs
    // while waiting, as tasks may call back to the UI thread.
    bool poolIdle()
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        return pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); }, 30000);
    }

    // The app the user has installed: listed, with its category and status.
    App* listInstalled(const std::string& id, int status)
    {
        auto app = std::make_unique<App>();
        app->setId(UString(id));
        app->setCategory(UString("LIGHT"));
        app->setLocalizedName(UString("Installed " + id));
        app->setStatus(status);
        // The plain pointer is taken before the app is handed to the manager, which owns it
        // afterwards. It is good for comparing and for adding a listener as long as the manager
        // keeps this app.
        App* raw = app.get();
        uptr<App> owned(app.release());
        EXPECT_TRUE(AppManager::getInstance()->addApp(owned, false));
        return raw;
    }

    // The cache file of the id holding a detail with the slogan, last written
    // `age` seconds ago (negative: in the future).
    static void writeCache(const std::string& id, const std::string& sloganText, long age)
    {
        const UString path = MarketAppInfoController::cachePathFor(UString(id));
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(Util::writeFile(UString(R"({"id":")" + id + R"(","name":"Cached","slogan":")" + sloganText +
                                            R"(","caseScreenshotList":[],"productImgList":[]})"),
                                    path));
        // Sets the time back by the age instead of waiting. An age of 3600 dates the file an hour
        // ago, and -3600 an hour ahead.
        ASSERT_TRUE(Util::setFileModifyTime(path, Util::unixTimeToFileTime(std::time(nullptr) - age)));
    }

    // Forces a repaint and lets it reach the screen before counting, because the count is taken
    // from what is displayed and a change may not have been painted yet.
    int pixelsIn(UShape* shape, const std::function<bool(int, int, int)>& test)
    {
        shape->getWindow()->getRootGroup()->repaintNow();
        pumpPending();
        return countPixels(shape, test);
    }

    // The dialogs still open. A test that deletes one itself has to take it out of this list, or
    // TearDown would delete it again.
    std::vector<UControllerView*> searches;
};

} // namespace

// Both times are fixed and the present is passed in, so the limit can be tested to the second.
// Twelve hours are 43200 seconds: that age is still fresh and 43201 is stale. A file dated even
// one second ahead is stale, since a clock set back could keep it fresh for a long time.
TEST(MarketAppCache, AFileIsFreshForTwelveHoursAndNeverFromTheFuture)
{
    const fs::path folder = test_files::freshFolder();
    const UString file = test_files::u(folder / "detail.json");
    ASSERT_TRUE(Util::writeFile(UString("{}"), file));
    const std::time_t written = 1700000000;
    ASSERT_TRUE(Util::setFileModifyTime(file, Util::unixTimeToFileTime(written)));
    const struct {
        const char* name;
        UString path;
        long nowAfterWrite;
        bool stale;
    } cases[] = {
        {"no path", UString(), 0, true},
        {"no file", test_files::u(folder / "missing.json"), 0, true},
        {"just written", file, 0, false},
        {"eleven hours", file, 11 * 3600, false},
        {"exactly twelve hours", file, 43200, false},
        {"a second past twelve hours", file, 43201, true},
        {"thirteen hours", file, 13 * 3600, true},
        {"a second in the future", file, -1, true},
        {"a day in the future", file, -86400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarketAppInfoController::isCacheFileExpired(c.path, written + c.nowAfterWrite), c.stale);
    }
}

// The id becomes part of a file name, so one that could lead out of the store folder or name a
// drive gets an empty path. The freshness test treats an empty path as stale, so such an app is
// simply not served from the cache.
TEST(MarketAppCache, OnlyASafeIdNamesACacheFile)
{
    const UString store = AppContext::getInstance(true)->getWorkPath() + "/temp/store/";
    EXPECT_EQ(MarketAppInfoController::cachePathFor(UString("mk-1")), store + "mk-1.json");
    for (const char* id : {"", "..", "../escape", "a/b", "a\\b", "c:x"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MarketAppInfoController::cachePathFor(UString(id)), UString());
    }
}

TEST_F(MarketAppPageWindowTest, TheCachesAgeDecidesWhetherTheServiceIsAsked)
{
    const struct {
        const char* name;
        bool cached;
        long age;
        size_t requests;
        // One build comes from the cache and one from the answer. A stale file therefore gives
        // two, a fresh one or none at all gives one.
        uint64_t builds;
    } cases[] = {
        {"written 11 hours ago", true, 11 * 3600, 0, 1},
        {"written 13 hours ago", true, 13 * 3600, 1, 2},
        {"written in the future", true, -3600, 1, 2},
        {"none", false, 0, 1, 1},
    };
    // Answers are held so that the state before the answer lasts long enough to be checked. A held
    // request is in the log already, so the waits for detailRequests() end before any answer is
    // given.
    holdDetails();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UString path = MarketAppInfoController::cachePathFor(UString("mk-plain"));
        // The case before leaves a file, written by the test or by the page from the answer. It
        // has to go, above all for the case without a cache.
        Util::deletePath(path);
        if (c.cached)
            writeCache("mk-plain", "Cached slogan", c.age);
        peer.command("clearlog");
        MarketAppInfoView* view = open(offerRecord("mk-plain"));
        ASSERT_NE(view, nullptr);
        if (c.cached) {
            ASSERT_TRUE(sloganBecomes(view, "Cached slogan"));
        } else {
            // Once the request has arrived the page is certainly waiting, so the loading view and
            // the missing header are no longer a matter of timing.
            ASSERT_TRUE(pumpUntil([&] { return detailRequests() == 1; }));
            pumpPending();
            EXPECT_NE(child<UView>(view, "loading"), nullptr) << "the page waits for the service";
            EXPECT_EQ(view->getHeader(), nullptr);
        }
        if (c.requests == 0) {
            // With a fresh cache nothing signals that no request will come. An idle pool does, and
            // the count is read after that.
            ASSERT_TRUE(poolIdle());
        } else {
            // The page shows what it has while the service is asked.
            ASSERT_TRUE(pumpUntil([&] { return detailRequests() == 1; }));
            if (c.cached) {
                // A stale cache is shown all the same until the answer replaces it; being stale
                // leads to a request, not to an empty page.
                EXPECT_EQ(slogan(view), "Cached slogan");
            }
            peer.command("release");
            ASSERT_TRUE(sloganBecomes(view, "Served slogan"));
            ASSERT_TRUE(poolIdle());
            // Read after the pool has become idle, so that the file is looked at once its writing
            // is over.
            EXPECT_NE(test_files::readBytes(fs::path(path.str())).find("Served slogan"), std::string::npos)
                << "the answer is the new cache";
        }
        pumpPending();
        // Counted again at the very end, so a second request sent after the answer would be
        // noticed.
        EXPECT_EQ(detailRequests(), c.requests);
        EXPECT_EQ(view->getBuildCount(), c.builds);
        closePage("mk-plain");
    }
}

TEST_F(MarketAppPageWindowTest, TheHeaderTheRecommendLineAndTheCarouselOnScreen)
{
    MarketAppInfoView* view =
        open(offerRecord("mk-shots", R"(,"recommend":1,"canTry":true,"canDirectTry":true)"));
    ASSERT_NE(view, nullptr);
    // The served slogan shows that the page was built from the service's detail and not merely
    // from the listed record.
    ASSERT_TRUE(sloganBecomes(view, "Served slogan"));
    ASSERT_TRUE(settled(view));
    pumpPending();

    // Two of the five addresses load (a broken file, a missing one and a file
    // address leave nothing); the product image is not shown beside them.
    UPageView* carousel = view->getCarousel();
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->getPageCount(), 2);
    // The carousel is as high as its tallest picture, here 150, and 20 more, so 170 in all.
    EXPECT_EQ(carousel->getHeight(), 150 + 20) << "the tallest picture and 20";
    EXPECT_EQ(child<UImage>(view, "productImg"), nullptr);
    const auto red = [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; };
    // More than 10000 red pixels can come only from the picture itself, not from a line or an
    // icon. The test reads the screen, so it also shows that the first page is the one in view.
    EXPECT_GT(pixelsIn(carousel, red), 100 * 100) << "the first screenshot shows";

    auto* name = child<UText>(view, "appNameInfo");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getText(), UString("Offer mk-shots"));
    const auto dark = [](int r, int g, int b) { return r < 110 && g < 110 && b < 110; };
    EXPECT_GT(pixelsIn(name, dark), 20) << "the name is painted";
    auto* icon = child<UImage>(view, "appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getParent(), view->getHeader());
    EXPECT_EQ(child<UButton>(view, "purchase")->getText(), UString("Purchase"));
    ASSERT_NE(view->getTrialButton(), nullptr);
    EXPECT_EQ(view->getTrialButton()->getText(), UString("Trial"));
    EXPECT_FALSE(view->getTrialButton()->isDisabled());
    EXPECT_TRUE(child<UButton>(view, "consult")->isHidden());

    auto* recommend = child<UText>(view, "recommendCode");
    ASSERT_NE(recommend, nullptr);
    // The text is translated before comparing, since the label may hold a key with its values
    // rather than the finished sentence.
    EXPECT_EQ(ULocalization::tr(recommend->getText()), UString("You can use Orvex recommend code (QX-7) to purchase"));
    const auto grey = [](int r, int g, int b) { return r > 90 && r < 200 && std::abs(r - g) < 12 && std::abs(g - b) < 12; };
    EXPECT_GT(pixelsIn(recommend, grey), 20) << "the grey recommend line is painted";
    // Both rectangles are turned into window coordinates first, because the label and the button
    // may lie in different groups and their own coordinates would not compare.
    const URect line = recommend->toWindowRect(recommend->getRect());
    const URect purchase = child<UButton>(view, "purchase")->toWindowRect(child<UButton>(view, "purchase")->getRect());
    EXPECT_GE(line.top, purchase.bottom) << "the recommend line lies below the buttons";

    // The line follows the language.
    AppContext::getInstance(true)->getLocalization()->setLanguage("zh-Hans");
    view->relayout();
    EXPECT_EQ(recommend->getText(), UString("您可以使用 Orvex 推荐码（QX-7）购买"));
    AppContext::getInstance(true)->getLocalization()->setLanguage("English");
    view->relayout();
}

TEST_F(MarketAppPageWindowTest, PicturesThatDoNotLoadLeaveNothingBehind)
{
    // A carousel whose pictures all fail stays, with no pages and a height of 0 + 20. Product
    // images that fail leave no shape at all, and a detail without any pictures gets neither.
    const struct {
        const char* id;
        bool carousel;
        int32_t carouselHeight;
        int products;
    } cases[] = {
        // Product images when there are no screenshots: the green one loads,
        // a broken file and an ftp address do not.
        {"mk-products", false, 0, 1},
        {"mk-dead", true, 20, 0},
        {"mk-plain", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        MarketAppInfoView* view = open(offerRecord(c.id));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(sloganBecomes(view, "Served slogan"));
        ASSERT_TRUE(settled(view));
        pumpPending();
        EXPECT_EQ(view->getCarousel() != nullptr, c.carousel);
        if (view->getCarousel()) {
            EXPECT_EQ(view->getCarousel()->getHeight(), c.carouselHeight);
            EXPECT_EQ(view->getCarousel()->getPageCount(), 0);
        }
        // Counted by hand over the content's children, as a look-up by name gives one shape and
        // could not tell one image from two.
        int products = 0;
        for (UShape* shape : {static_cast<UShape*>(view->getContentView())})
            for (int32_t i = 0; i < static_cast<UGroup*>(shape)->getChildCount(); ++i)
                products += static_cast<UGroup*>(shape)->getChild(i)->getID() == "productImg";
        EXPECT_EQ(products, c.products);
        if (c.products > 0) {
            auto* image = child<UImage>(view, "productImg");
            const auto green = [](int r, int g, int b) { return g > 140 && r < 60 && b < 80; };
            // At least 8000 green pixels: the image is painted at a real size and not just present
            // as an empty shape.
            EXPECT_GT(pixelsIn(image, green), 200 * 40) << "the product image shows";
        }
        // Not recommended and no trial: neither the line nor the button.
        EXPECT_EQ(child<UText>(view, "recommendCode"), nullptr);
        EXPECT_EQ(view->getTrialButton(), nullptr);
        closePage(c.id);
    }
}

TEST_F(MarketAppPageWindowTest, TheTrialButtonDoesWhatItReads)
{
    const fs::path folder = test_files::freshFolder();
    browser_test::BrowserStandIns browsers(folder);
    browsers.install("xdg-open");
    // What a click must lead to. The checks after the click compare each visible effect with this
    // value in both directions, so an effect that belongs to another case fails too.
    enum Does { Starts, Upgrades, Installs, OpensPage, Nothing };
    // Three different actions stand behind the same text "Trial": installing, opening a web page,
    // and nothing when the address is not a web one. The last row keeps a file address from
    // reaching the browser.
    const struct {
        const char* name;
        const char* id;
        bool direct;
        const char* url;
        int listedStatus;    // -1: not installed
        const char* reads;
        Does does;
    } cases[] = {
        {"direct and installed", "mk-t1", true, "", 0, "Open", Starts},
        {"direct, installed, an update waiting", "mk-t2", true, "", 0x2, "Upgrade", Upgrades},
        {"direct and not installed", "mk-t3", true, "", -1, "Trial", Installs},
        {"not direct", "mk-t4", false, "https://market.example.test/try?id=4&x=1", -1, "Trial", OpensPage},
        {"not direct, no web address", "mk-t5", false, "file:///etc/passwd", -1, "Trial", Nothing},
    };
    // The number of browser starts so far, over all cases. The cases that open no page must leave
    // it unchanged.
    size_t starts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The statuses the installed app goes through.
        std::vector<int> statuses;
        std::mutex statusLock;
        App* listed = c.listedStatus >= 0 ? listInstalled(c.id, c.listedStatus) : nullptr;
        // The listener records every status on the way, since an upgrade may have finished and
        // reset the status before the test looks. It captures variables of this round by
        // reference, so it has to be removed before the round ends. The lock covers a status set
        // on another thread.
        const int32_t listenerId = !listed ? 0 : listed->addListener(3, [&](UModel* model, const UString& key) {
                if (key == "Status") {
                    std::lock_guard hold(statusLock);
                    statuses.push_back(static_cast<App*>(model)->getStatus());
                }
                return true;
            });
        const std::string extra = R"(,"canTry":true,"canDirectTry":)" + std::string(c.direct ? "true" : "false") +
                                  R"(,"appURL":")" + c.url + R"(")";
        MarketAppInfoView* view = open(offerRecord(c.id, extra));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return view->getTrialButton() != nullptr; }));
        EXPECT_EQ(view->getTrialButton()->getText(), UString(c.reads));
        clickOn(view->getTrialButton());
        if (c.does == Installs) {
            // A copy of the offer is installed; the tab keeps its own.
            EXPECT_TRUE(pumpUntil([&] { return AppManager::getInstance()->findApp(UString(c.id)) != nullptr; }));
            // Two objects with the same id: the list owns the one being installed and the page
            // keeps its own, so closing the tab cannot take the installed app away.
            EXPECT_NE(AppManager::getInstance()->findApp(UString(c.id)), modelOf(view));
        }
        ASSERT_TRUE(poolIdle());
        pumpPending();
        // An equality of two conditions: the id must be the last started one in the first case and
        // must not be in the others. The ids differ, so what an earlier case started does not
        // matter.
        EXPECT_EQ(AppManager::getInstance()->getLastStartedAppId() == UString(c.id), c.does == Starts);
        {
            std::lock_guard hold(statusLock);
            // Any bit in 0xFF00 marks an operation in progress here. A status of 0x101 counts, as
            // 0x101 & 0xFF00 is 0x100; the waiting update with 0x2 does not.
            const bool ran = std::any_of(statuses.begin(), statuses.end(), [](int s) { return (s & 0xFF00) != 0; });
            EXPECT_EQ(ran, c.does == Upgrades) << "an operation ran on the installed app";
        }
        if (c.does == OpensPage) {
            // The browser is a separate process, so its start is awaited. The total must then be
            // exactly one more, which also rules out a second start.
            const std::vector<browser_test::Start> all = browsers.waitForStarts(starts + 1);
            ASSERT_EQ(all.size(), starts + 1);
            EXPECT_EQ(all.back().args, std::vector<std::string> {c.url}) << "one argument, the address";
            starts = all.size();
        } else {
            EXPECT_EQ(browsers.starts().size(), starts) << "no browser for this trial";
        }
        if (!c.direct) {
            EXPECT_EQ(AppManager::getInstance()->findApp(UString(c.id)), nullptr) << "nothing installed";
        }
        closePage(c.id);
        // The upgrade may have replaced the app in the list by another object. The listener is on
        // the first one, so it is removed only if the app found is still that one.
        AppManager::getInstance()->withApp(UString(c.id), [&](App* app) {
            if (listed && app == listed)
                app->removeListener(listenerId);
        });
    }
}

TEST_F(MarketAppPageWindowTest, ATrialInstallShowsOnThePageUntilTheAppOpens)
{
    catalogue_test::DescriptorServer server;
    ASSERT_TRUE(server.ok());
    // The descriptor carries the id of the offer. The page follows the install by that id, and its
    // button turns to "Open" when an app with it has been installed.
    server.put("trial/app.esc", "<app><id>mk-install</id><name>Installed trial</name><category>LIGHT</category>"
                                "<openMode>disembed</openMode><start><profile><url main=\"http://127.0.0.1:9/p\"/>"
                                "</profile></start></app>");
    MarketAppInfoView* view = open(offerRecord(
        "mk-install", R"(,"canTry":true,"canDirectTry":true,"appesc":")" + server.url("trial/app.esc") + R"(")"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settled(view));
    clickOn(view->getTrialButton());
    ASSERT_TRUE(pumpUntil([&] { return view->getProgressView() != nullptr; }));
    {
        // The overlay lies over the icon.
        const URect icon = view->getIcon()->toWindowRect(view->getIcon()->getRect());
        const URect overlay = view->getProgressView()->toWindowRect(view->getProgressView()->getRect());
        // The centre of the icon must fall inside the overlay. That allows the overlay another
        // size than the icon but not another place.
        const int x = (icon.left + icon.right) / 2, y = (icon.top + icon.bottom) / 2;
        EXPECT_TRUE(x >= overlay.left && x < overlay.right && y >= overlay.top && y < overlay.bottom)
            << "icon " << icon.left << "," << icon.top << " overlay " << overlay.left << "," << overlay.top;
    }
    // While the install runs (a quick one on a loaded machine may already have
    // ended, its overlay staying a second longer).
    if (view->getTrialButton()->getText() != UString("Open")) {
        EXPECT_EQ(view->getTrialButton()->getText(), UString("Installing"));
        EXPECT_TRUE(view->getTrialButton()->isDisabled());
    }
    ASSERT_TRUE(pumpUntil([&] { return view->getTrialButton()->getText() == UString("Open"); }, 60000))
        << view->getTrialButton()->getText().str() << " " << pageBox(view, "U_INFO");
    EXPECT_FALSE(view->getTrialButton()->isDisabled());
    // The overlay goes some time after the button has changed, so this is a wait of its own and
    // not a check at the same moment.
    EXPECT_TRUE(pumpUntil([&] { return view->getProgressView() == nullptr; }, 10000)) << "the overlay goes";
    EXPECT_EQ(pageBox(view, "U_INFO"), "");
}

TEST_F(MarketAppPageWindowTest, AFailedTrialInstallLeavesTheOverlayFailedAndSaysSoOnce)
{
    catalogue_test::DescriptorServer server;
    ASSERT_TRUE(server.ok());
    MarketAppInfoView* view = open(offerRecord(
        "mk-broken", R"(,"canTry":true,"canDirectTry":true,"appesc":")" + server.url("none/app.esc") + R"(")"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settled(view));
    clickOn(view->getTrialButton());
    ASSERT_TRUE(pumpUntil([&] { return view->getTrialButton()->getText() == UString("SetupFail"); }, 60000))
        << view->getTrialButton()->getText().str();
    EXPECT_TRUE(view->getTrialButton()->isDisabled());
    ASSERT_NE(view->getProgressView(), nullptr) << "the overlay stays, failed";
    // The message is put together from the offer's name and the error kept in the page's own
    // record, so this also checks that the error reached that copy.
    EXPECT_TRUE(boxSays(view, "The app [Offer mk-broken] setup failed! " +
                                  modelOf(view)->getInstallError().str(), "U_INFO"))
        << pageBox(view, "U_INFO");
    ASSERT_TRUE(poolIdle());
    // A later notice of the same failure says nothing more.
    BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, view->getWindow());
    // Plays a failure through once more: 0x101 still has a bit of the operation range 0xFF00, and
    // 0x1 is what remains without it. The page must have noted that this failure was already
    // reported.
    for (int status : {0x101, 0x1}) {
        modelOf(view)->setStatus(status);
        pumpPending();
    }
    EXPECT_EQ(pageBox(view, "U_INFO"), "");
    EXPECT_NE(view->getProgressView(), nullptr);
}

TEST_F(MarketAppPageWindowTest, ThePageOutlivesTheDialogThatOpenedItWhileAnswersArePending)
{
    holdDetails();
    UController* search = openSearch(offer(offerRecord("mk-shots", R"(,"canTry":true,"canDirectTry":true)")));
    MarketAppInfoView* view = openPage(search);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return detailRequests() == 1; }));
    // The dialog goes, with its controller and its results.
    delete searches.back();
    searches.pop_back();
    pumpPending();
    ASSERT_NE(modelOf(view), nullptr) << "the tab keeps its own copy";
    EXPECT_EQ(modelOf(view)->getId(), UString("mk-shots"));
    // The pictures are held too, and the tab goes while they are on their way.
    peer.fail("*", "hold", "path=images/shot-blue.png");
    peer.command("release");
    ASSERT_TRUE(sloganBecomes(view, "Served slogan"));
    ASSERT_TRUE(pumpUntil([&] { return view->getHeader() && view->pendingPictures() == 1; }, 30000));
    ASSERT_NE(view->getCarousel(), nullptr);
    EXPECT_EQ(view->getCarousel()->getPageCount(), 1) << "the first screenshot came";
    // The held picture has reached the service before it is let go: a release
    // before its arrival would leave it held.
    ASSERT_TRUE(pumpUntil([&] { return countLines(peer.log(), "/images/shot-blue.png") == 1; }));
    // The tab closes with one picture still under way. The release after it lets the picture
    // arrive for a view that no longer exists, and the idle pool shows that this has been worked
    // through.
    closePage("mk-shots");
    peer.command("release");
    ASSERT_TRUE(poolIdle());
    pumpPending();

    // A second page goes while its detail is still asked for.
    holdDetails();
    // The log is not cleared in this test, so the second page's request is counted from the
    // present number.
    const size_t before = detailRequests();
    MarketAppInfoView* second = open(offerRecord("mk-plain"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return detailRequests() == before + 1; }));
    // This time the tab goes before its detail has come, so the answer finds neither a view nor a
    // record to fill.
    closePage("mk-plain");
    peer.command("release");
    ASSERT_TRUE(poolIdle());
    pumpPending();
    EXPECT_EQ(shownView<MarketAppInfoView>(), nullptr);
}

// The demo's market as `scripts/run` serves it (demo/service before the shared
// fixtures): each app of each category opens a page with its own detail and
// every picture it names, and its trial installs it and then reads "Open".
TEST_F(MarketAppPageWindowTest, EachAppOfTheDemoMarketShowsItsPicturesAndItsTrialInstallsIt)
{
    ServiceTestPeer demo(fs::path(ORVEX_SOURCE_DIR) / "demo/service");
    ASSERT_TRUE(demo.ok());
    ServerInvoker* invoker = ServerInvoker::getInstance();
    invoker->setCloudUrl(UString(demo.base("primary")));
    invoker->setCloudBackupUrl(UString(demo.base("backup")));
    const struct {
        const char* category;
        const char* id;
        const char* code;
        int screenshots;    // the carousel's pages; without any, the product images
        int products;
    } cases[] = {
        {"office", "mk-planner", "PLAN-2024", 3, 0},
        {"office", "mk-minutes", "MIN-77", 2, 0},
        {"finance", "mk-expenses", "EXP-10", 3, 0},
        {"finance", "mk-invoices", "INV-5", 0, 2},
        {"service", "mk-helpdesk", "HELP-1", 2, 0},
        {"service", "mk-visitors", "VIS-3", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<uptr<App>> listed;
        ASSERT_EQ(invoker->listMarketAppType(UString(c.category), ServerInvoker::getCategoryCachePath(c.category),
                                             listed),
                  0);
        uptr<MarketApp> offered;
        for (uptr<App>& app : listed)
            if (app->getId() == UString(c.id) && dynamic_cast<MarketApp*>(app.get()))
                offered.reset(static_cast<MarketApp*>(app.release()));
        ASSERT_NE(offered, nullptr) << "listed in its category";
        // Copied now, because the record is moved into the search on the next line.
        const std::string listedSlogan = offered->getSlogan().str();
        MarketAppInfoView* view = openPage(openSearch(std::move(offered)));
        ASSERT_NE(view, nullptr);
        // The listed and the served slogan are the same in the demo, so the slogan cannot show
        // that the detail has arrived. The detail text can: it is empty until then.
        ASSERT_TRUE(pumpUntil([&] { return !modelOf(view)->getDetail().isEmpty(); }, 30000)) << "the detail came";
        ASSERT_TRUE(settled(view));
        pumpPending();
        EXPECT_EQ(slogan(view), listedSlogan);
        EXPECT_FALSE(modelOf(view)->getVendor().isEmpty());
        auto* recommend = child<UText>(view, "recommendCode");
        ASSERT_NE(recommend, nullptr);
        // The code is searched for together with its parentheses, so a code that is merely part of
        // a longer one does not match.
        EXPECT_NE(ULocalization::tr(recommend->getText()).str().find(std::string("(") + c.code + ")"),
                  std::string::npos);
        UPageView* carousel = view->getCarousel();
        // A page without screenshots has no carousel, which counts as zero pages. Its product
        // images are then counted below instead.
        EXPECT_EQ(carousel ? carousel->getPageCount() : 0, c.screenshots) << "every screenshot loads";
        int products = 0;
        UView* content = view->getContentView();
        for (int32_t i = 0; content && i < content->getChildCount(); ++i)
            products += content->getChild(i)->getID() == "productImg";
        EXPECT_EQ(products, c.products) << "every product image loads";

        ASSERT_NE(view->getTrialButton(), nullptr);
        EXPECT_EQ(view->getTrialButton()->getText(), UString("Trial"));
        clickOn(view->getTrialButton());
        ASSERT_TRUE(pumpUntil([&] { return view->getTrialButton()->getText() == UString("Open"); }, 60000))
            << view->getTrialButton()->getText().str() << " " << pageBox(view, "U_INFO");
        // Asks for the user's app and not just for a listed one, so the install must also have
        // made it the user's.
        EXPECT_NE(AppManager::getInstance()->findUserApp(UString(c.id)), nullptr) << "installed, the user's";
        ASSERT_TRUE(poolIdle());
        closePage(c.id);
    }
}

// The page is opened by its class name, so the class must be found by that name and its factory
// must yield the right type. The object made here is owned by the test and has neither controller
// nor window, so the title must not depend on them.
TEST(MarketAppInfoViewClass, IsRegisteredWithItsTitle)
{
    UClass* record = UClass::forName(UString("MarketAppInfoView"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getBaseName(), UString("UControllerView"));
    uptr<UObject> made(record->getFactory()());
    auto* view = dynamic_cast<MarketAppInfoView*>(made.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), UString("AppDetail"));
}

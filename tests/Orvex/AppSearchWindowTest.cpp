// The add-app dialog in a real main window against the service stand-in and
// the HTTP stand-in: what a typed text searches, keyword and address searches
// with their failures, quick searches of which only the last is shown,
// package imports of ZIPs made here, results that come before the page is
// built, the pages of the result list and what they own, the cards' progress
// on activation, and a dialog closed while its answers and its detail tab
// are still open.
#include "AppEditController.h"
#include "AppEditView.h"
#include "AppInfoView.h"
#include "AppSearchController.h"
#include "AppSearchResultView.h"
#include "AppSearchView.h"
#include "AppTestSupport.h"
#include "AppsPageView.h"
#include "CatalogueTestSupport.h"
#include "LoopbackListener.h"
#include "ProgressView.h"
#include "ScriptedBoxBackend.h"
#include "SearchPageSupport.h"
#include "TestFiles.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UProgressBar.h"
#include "UZipFile.h"
#include "TabPageFixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using search_test::cardIds;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

// A successful answer with an empty list, which leads to the "not found" outcome and not to the
// one for a failing service.
const char* const noHits = R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[]})";

// The smallest descriptor these tests use. Id and name go in unescaped, so callers must pass text
// without XML markup.
std::string descriptor(const std::string& id, const std::string& name)
{
    return "<app><id>" + id + "</id><name>" + name + "</name><category>Tools</category><version>1.0</version>"
           "<start><profile><exe main=\"/bin/true\"/></profile></start></app>";
}

// A loopback port on which nobody listens any more.
int closedPort()
{
    int port = 0;
    // A real listener holds the port first and is then closed, so a connection to it is refused at
    // once and the test need not wait for a timeout.
    const int fd = test_support::listenOnLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

class AppSearchWindowTest : public TabPageFixture {
protected:
    void TearDown() override
    {
        // Held answers must be let go before the wait: a pool task still waiting for one would
        // keep the pool busy until the time limit. The window is taken down last, when no answer
        // can reach it any more.
        peer.command("release");
        settleAnswers();
        // The user app test is set for the whole process, so one left behind by a test would
        // decide for the tests after it.
        AppManager::setUserAppTest(nullptr);
        TabPageFixture::TearDown();
    }

    // The dialog as the add tile opens it.
    AppSearchView* openDialog()
    {
        // Runs the same action as a click on the tile. The wait can end without a page, so callers
        // check the pointer.
        controller->execAction(UString("AppAdd"));
        return waitForPage<AppSearchView>();
    }
    static AppSearchController* controllerOf(AppSearchView* view)
    {
        return dynamic_cast<AppSearchController*>(view->getController(false));
    }
    // Searches as the user does: the text into the edit's model key, then Enter.
    static void search(AppSearchView* view, const std::string& text)
    {
        view->getSearchEdit()->setText(UString(text));
        // The model key is set directly because text put into the edit by code has not gone
        // through the end of an edit, and the search reads the model. Key code 13 is Enter.
        view->getController(false)->onModelCommand(UString("searchText"), UValue(UString(text)));
        EXPECT_TRUE(view->onSearchKeyDown(13));
    }
    // The page of results a search in the main window's dialog pushes.
    AppSearchView* resultsPage(AppSearchView* dialog)
    {
        AppSearchView* page = nullptr;
        // The dialog is itself an AppSearchView, so the type of the top view is not enough and the
        // pointer must differ too. A timeout records a failure but still returns, which is why
        // callers check the result before using it.
        EXPECT_TRUE(pumpUntil([&] { return (page = topView<AppSearchView>()) && page != dialog; }, 15000))
            << boxText();
        return page;
    }
    // Counts over the whole log, so a test either clears the log first or remembers the count from
    // before its search. Address searches do not add to it.
    size_t searchRequests() { return login_test::countLines(peer.log(), "/api/app/searchkey.rest"); }
    // Waits for the pool, whose answers wait for the UI thread, to be idle.
    void settleAnswers()
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        // The wait has to pump messages: pool tasks hand their answers to this thread, and
        // blocking here would leave both sides waiting. Queued tasks count as well as running
        // ones, and no pool at all counts as idle.
        ASSERT_TRUE(pumpUntil([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                              15000));
        // The last task may have posted work just before the pool became idle; this runs it.
        pumpPending();
    }
    // Empty when no wait box is shown, which the tests use to see that a search has ended or been
    // dropped.
    std::string waitBox() { return boxText("U_WAIT"); }
};

} // namespace

TEST(AppSearchTexts, TheTypedTextDecidesTheSearchAndItsRetry)
{
    const struct {
        const char* name;
        const char* typed;
        const char* searched;
        bool byAddress;    // an address search first
        bool retried;      // a keyword search that finds nothing tries the address
    } cases[] = {
        {"four numbers with blanks", "  10.1.2.3 \t\n", "http://10.1.2.3", true, false},
        {"four numbers and a port", "10.1.2.3:8080", "http://10.1.2.3:8080", true, false},
        {"numbers and stars", "10.*.2.*", "http://10.*.2.*", true, false},
        {"a full-width colon before a port", "10.1.2.3\xEF\xBC\x9A" "8080", "http://10.1.2.3:8080", true, false},
        {"a word and a port", "mail:8080", "mail:8080", false, false},
        {"three letters after the last dot", "mail.example.com", "mail.example.com", false, true},
        {"two letters after the last dot", "mail.example.cn", "mail.example.cn", false, false},
        {"a leading dot only", ".comx", ".comx", false, false},
        {"http and a full-width colon", "http\xEF\xBC\x9A//x", "http://x", true, false},
        {"http and a full-width colon alone", "http\xEF\xBC\x9A", "http:", false, false},
        {"a web address", " https://host/app ", "https://host/app", true, false},
        {"an empty part between dots", "10..3", "10..3", false, false},
        {"a plain word", "ledger", "ledger", false, false},
        {"nothing but blanks", " \t ", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Blanks are cut from both ends, and a full-width colon becomes a plain one before the
        // text is judged. Text of blanks alone becomes empty.
        const UString searched = AppSearchController::normalizeSearchText(UString(c.typed));
        EXPECT_EQ(searched, UString(c.searched));
        EXPECT_EQ(Util::isUrl(searched), c.byAddress);
        // Only a keyword search tries again.
        EXPECT_EQ(!Util::isUrl(searched) && AppSearchController::mayRetryAsAddress(searched), c.retried);
    }
}

TEST(AppSearchResultPages, APageHoldsItsHeightInRowsOfCardAndSeparator)
{
    // The card height is worked out from text heights, so the theme has to be in place before the
    // row is measured.
    ui_test::useShippedTheme();
    AppSearchResultView list;
    EXPECT_EQ(AppSearchResultView::separatorHeight(), 10);
    // A row: the separator and a card as high as its texts need (74 at least).
    const int row = 10 + AppInfoView::blockHeights().card;
    EXPECT_GE(row, 84);
    // With a row of 84 the heights are 272, 168, 167, 83 and -252, giving 3, 2, 1, 0 and 3. A row
    // that lacks one pixel does not count, and a negative height counts by its size.
    const std::pair<int, int> cases[] = {{3 * row + 20, 3}, {2 * row, 2}, {2 * row - 1, 1}, {row - 1, 0}, {-3 * row, 3}};
    for (const auto& [height, rows] : cases)
        EXPECT_EQ(list.countItemsPerPage(URect {0, 0, 300, height}), rows) << height;
}

TEST_F(AppSearchWindowTest, TheAddTileOpensTheDialogWithTheStore)
{
    auto* grid = child<AppsPageView>(mainView, "AppsPageView");
    ASSERT_NE(grid, nullptr);
    UShape* add = grid->findChild(UString("#AppAdd"), true);
    ASSERT_NE(add, nullptr);
    click(add);
    AppSearchView* view = waitForPage<AppSearchView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), UString("AddApp"));
    // A dialog opened from the tile shows the store and has no result list yet; a page of results
    // is the other way round.
    EXPECT_NE(view->getStoreView(), nullptr);
    EXPECT_EQ(view->getResultView(), nullptr);
    ASSERT_NE(controllerOf(view), nullptr);
    EXPECT_TRUE(controllerOf(view)->isOpenedFromMainWnd());
    EXPECT_EQ(controllerOf(view)->getTabKey(), UString("AppSearchController"));
    // The class record lets the view be found by name, and its base name has to match the real
    // base class.
    UClass* record = UClass::forName(UString("AppSearchView"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getBaseName(), UString("UControllerView"));
    // The search line: the button at the right, the edit beside it.
    auto* button = child<UButton>(view, "Search");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->getAttribute(UString("Default")).toBool());
    // Both rectangles are brought into window coordinates, since each one is otherwise relative to
    // its own parent and the two could not be compared.
    const URect buttonRect = button->toWindowRect(button->getRect());
    const URect editRect = view->getSearchEdit()->toWindowRect(view->getSearchEdit()->getRect());
    EXPECT_LT(editRect.right, buttonRect.left);
    EXPECT_EQ(editRect.height(), 30);
}

TEST_F(AppSearchWindowTest, AKeywordSearchOpensAPageOfResultsWhoseSearchesShowInPlace)
{
    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Typed as a user: the text reaches the model when Enter ends the edit.
    fill(dialog->getSearchEdit(), "Mail");
    AppSearchView* page = resultsPage(dialog);
    ASSERT_NE(page, nullptr);
    // Home, dialog and results page. The dialog stays below, so going back leads to the store.
    EXPECT_EQ(wnd->navigationView->getViewCount(), 3);
    const PeerRequest request = peer.lastRequest("app/searchkey.rest");
    EXPECT_NE(request.body.find("\"key\":\"Mail\""), std::string::npos) << request.body << " " << request.target;
    EXPECT_EQ(waitBox(), "");
    EXPECT_EQ(page->getStoreView(), nullptr);
    EXPECT_EQ(cardIds(page), (std::vector<std::string> {"a1", "m2"}));
    EXPECT_FALSE(controllerOf(page)->isOpenedFromMainWnd());
    // The pushed page has a model of its own and must carry the searched text over, or its edit
    // would start without it.
    EXPECT_EQ(controllerOf(page)->getModel(true)->getAttribute(UString("searchText")).toString(), UString("Mail"));
    EXPECT_TRUE(controllerOf(page)->getResults().empty()) << "the page took them";
    // The dialog keeps what the store shows; no results reached it.
    EXPECT_NE(dialog->getStoreView(), nullptr);
    EXPECT_EQ(dialog->getResultView(), nullptr);

    // The history file holds the text, newest first.
    const std::string history =
        (AppContext::getInstance(true)->getUserTempPath(getUserFolderName()) + "/history/history/app_search").str();
    std::ifstream in(history);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "Mail") << history;

    // A search in the results page replaces its cards in place.
    peer.answer("app/searchkey.rest", R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"z9","name":"Zeta","isMarketApp":true}]})");
    search(page, "Zeta");
    // No new page appears to wait for, so the wait is for the cards themselves; the view count
    // stays at 3.
    EXPECT_TRUE(pumpUntil([&] { return cardIds(page) == std::vector<std::string> {"z9"}; })) << boxText();
    EXPECT_EQ(wnd->navigationView->getViewCount(), 3);
}

TEST_F(AppSearchWindowTest, FailuresAreToldInTheErrorBox)
{
    catalogue_test::DescriptorServer server;
    ASSERT_TRUE(server.ok());
    // A host name first, so that the text is no address of numbers.
    const std::string hostPort = server.localhostBase().substr(std::string("http://").size());
    const struct {
        const char* name;
        std::string text;
        std::string serviceFails;    // a fail mode of the stand-in for the keyword search
        const char* box;
        size_t keywordSearches;
    } cases[] = {
        {"nothing found", "zzz", "", "The app you are searching has not been found.", 1},
        {"the service fails", "zzz", "status", "App search failed! Please check your network.", 1},
        {"an address that serves no app", server.url("nothing/"), "",
         "The app seem to be not deployed, please ask the administrator to confirm.", 0},
        {"an address nobody answers", "http://127.0.0.1:" + std::to_string(closedPort()) + "/app", "",
         "The server is unreachable, please be sure to spell the URL correctly.", 0},
        {"a keyword with a dot retried as an address", hostPort + "/files/none.esc", "",
         "The app seem to be not deployed, please ask the administrator to confirm.", 1},
        {"the same with two letters after the dot", hostPort + "/files/none.es", "",
         "The app you are searching has not been found.", 1},
    };
    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes first so that a fail mode of the previous case does not reach this one;
        // the answer is set after it for the same reason. The log is emptied last, so the count
        // below holds this case's searches alone.
        peer.command("clear");
        quietInbox();
        peer.answer("app/searchkey.rest", noHits);
        if (!c.serviceFails.empty())
            peer.fail("*", c.serviceFails, "path=app/searchkey.rest");
        peer.command("clearlog");
        search(dialog, c.text);
        // Checked before any messages are pumped: the wait box has to be up by the time the key
        // handler returns.
        EXPECT_EQ(waitBox(), "Searching, please wait ...");
        EXPECT_TRUE(pumpUntil([&] { return boxText() == c.box; }, 20000)) << boxText();
        EXPECT_EQ(waitBox(), "");
        EXPECT_EQ(searchRequests(), c.keywordSearches);
        EXPECT_EQ(wnd->navigationView->getViewCount(), 2) << "no page of results";
        // An empty text takes the error box down, so the next case waits for a box of its own and
        // does not match the old one.
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
    }
}

TEST_F(AppSearchWindowTest, AnAddressSearchListsTheAppsServedThere)
{
    catalogue_test::DescriptorServer server;
    ASSERT_TRUE(server.ok());
    // The descriptor lies at app.esc inside the folder, while the typed address names just the
    // folder: the search has to look below it.
    server.put("tools/app.esc", descriptor("served-tool", "Served Tool"));
    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    search(dialog, "  " + server.url("tools") + "  ");
    AppSearchView* page = resultsPage(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(cardIds(page), (std::vector<std::string> {"served-tool"}));
    // An address goes straight to its server; the keyword service is not asked even once.
    EXPECT_EQ(searchRequests(), 0u);
}

TEST_F(AppSearchWindowTest, OfTwoQuickSearchesOnlyTheLastIsShown)
{
    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // With count=1 the first request is held and the second is answered at once, so the answers
    // come in the opposite order to the searches.
    peer.fail("*", "hold", "path=app/searchkey.rest count=1");
    const size_t before = searchRequests();
    search(dialog, "first");
    // The first search has to be at the service before the second starts; otherwise it might never
    // have been running, and nothing would be overtaken.
    ASSERT_TRUE(requestArrived("/api/app/searchkey.rest", before));
    search(dialog, "second");
    AppSearchView* page = resultsPage(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(controllerOf(page)->getModel(true)->getAttribute(UString("searchText")).toString(), UString("second"));
    // The first one's answer, were it shown, would say that nothing was found.
    peer.answer("app/searchkey.rest", noHits);
    peer.command("release");
    // The absence of a box proves something only after the late answer has passed through the pool
    // and the UI thread.
    settleAnswers();
    EXPECT_EQ(boxText(), "");
    EXPECT_EQ(waitBox(), "");
    EXPECT_EQ(topView<AppSearchView>(), page);
    EXPECT_EQ(wnd->navigationView->getViewCount(), 3);

    // A blank search voids a running one and takes its wait box away.
    peer.fail("*", "hold", "path=app/searchkey.rest count=1");
    const size_t held = searchRequests();
    search(page, "third");
    ASSERT_TRUE(requestArrived("/api/app/searchkey.rest", held));
    EXPECT_EQ(waitBox(), "Searching, please wait ...");
    // Three blanks are normalized to an empty text, so no request follows. The wait box must go at
    // once, since the answer of the search it belonged to will be ignored.
    search(page, "   ");
    EXPECT_EQ(waitBox(), "");
    peer.command("release");
    settleAnswers();
    EXPECT_EQ(boxText(), "") << "the void search's answer is dropped";
    // A voided search leaves the cards of the last shown one in place.
    EXPECT_EQ(cardIds(page), (std::vector<std::string> {"a1", "m2"}));
}

TEST_F(AppSearchWindowTest, APackageGivesItsAppOrTheFailureBox)
{
    const fs::path folder = test_files::freshFolder();
    const auto makeZip = [&](const std::string& name, const std::string& entry, const std::string& content) {
        // The content is written to a file first, in a block of its own, so that the stream is
        // closed and flushed before the ZIP reads it. The file stays in the folder, and the case
        // without a ZIP uses the one left by "none".
        const fs::path source = folder / ("content-" + name);
        { std::ofstream(source, std::ios::binary) << content; }
        const fs::path zipPath = folder / (name + ".zip");
        std::unique_ptr<UZipFile> zip = UZipFile::create();
        EXPECT_TRUE(zip->createFile(UString(zipPath.string())));
        EXPECT_TRUE(zip->addFile(UString(source.string()), UString(entry)));
        zip->close();
        return zipPath.string();
    };
    // A descriptor padded past the limit with a comment stays a descriptor.
    const std::string padded = descriptor("big", "Big") + "<!--" + std::string(2 * 1024 * 1024, 'x') + "-->";
    const struct {
        const char* name;
        std::string path;
        bool imported;
    } cases[] = {
        {"no client.esc", makeZip("none", "readme.txt", descriptor("x", "X")), false},
        {"an entry of 2 MiB", makeZip("big", "client.esc", padded), false},
        {"no descriptor XML", makeZip("bad", "client.esc", "<app><id>broken</id>"), false},
        {"no ZIP at all", (folder / "content-none").string(), false},
        {"a good package", makeZip("good", "client.esc", descriptor("pkg-app", "Packaged")), true},
    };
    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog's "Import" button, beside "Search", runs the action.
    auto* importButton = child<UButton>(dialog, "Import");
    ASSERT_NE(importButton, nullptr);
    // Scripted boxes answer the file dialog with the chosen path and record each request, so no
    // real dialog waits for a user.
    ui_test::ScopedScriptedBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.scripted->chosenPath = UString(c.path);
        // The count from before the click lets the wait below recognise this click's request among
        // those of earlier cases.
        const size_t asked = boxes.scripted->fileRequests.size();
        click(importButton);
        ASSERT_TRUE(pumpUntil([&] { return boxes.scripted->fileRequests.size() > asked; }));
        const auto& filters = boxes.scripted->fileRequests.back().filters;
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters.front().pattern, UString("*.zip"));
        if (!c.imported) {
            EXPECT_EQ(boxText(), "import app failed!");
            EXPECT_EQ(wnd->navigationView->getViewCount(), 2);
            // Each failing case shows the same text, so a box left standing would make the next
            // case pass without showing anything.
            BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
            continue;
        }
        // The good package comes last because it pushes a page over the dialog, whose button the
        // other cases need to click.
        AppSearchView* page = resultsPage(dialog);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(cardIds(page), (std::vector<std::string> {"pkg-app"}));
    }
    // Nothing chosen: nothing happens.
    boxes.scripted->chosenPath = UString();
    EXPECT_EQ(controllerOf(dialog)->execAction(UString("Import")), 1);
    EXPECT_EQ(boxText(), "");
}

TEST_F(AppSearchWindowTest, ResultsThatComeBeforeThePageIsBuiltAreShownWithoutTheStore)
{
    std::vector<uptr<App>> apps;
    for (const char* id : {"early-1", "early-2"})
        apps.push_back(app_test::appFromText(descriptor(id, id)));
    auto view = std::make_unique<AppSearchView>();
    // The view is moved into the navigation further down; this pointer keeps it within reach for
    // the checks.
    AppSearchView* raw = view.get();
    auto* page = new AppSearchController(std::move(apps));
    // The controller already has its results and announces them when it is attached, before the
    // view has any list to put them in. The view must keep them until it is built.
    view->setController(page, true);
    // The event came at once: the apps wait in the view, not in the sender's list.
    EXPECT_EQ(raw->getPendingResults().size(), 2u);
    EXPECT_TRUE(page->getResults().empty());
    wnd->navigationView->pushView(std::move(view), false);
    ASSERT_EQ(waitForPage<AppSearchView>(), raw);
    EXPECT_EQ(raw->getStoreView(), nullptr);
    ASSERT_NE(raw->getResultView(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return cardIds(raw) == std::vector<std::string> {"early-1", "early-2"}; }));
    // Once the list is built the waiting apps move into it. Left here as well, they would have two
    // holders.
    EXPECT_TRUE(raw->getPendingResults().empty());
}

TEST_F(AppSearchWindowTest, TheListOwnsCopiesAndCardsReferToTheUsersAppsAndFollowTheirInstalls)
{
    // Of the two ids used here, just "ledger" counts as the user's app, which decides what each
    // card refers to.
    AppManager::setUserAppTest([](const UString& id, const UString&) { return id == UString("ledger"); });
    uptr<App> listedApp = app_test::appFromText(descriptor("ledger", "Ledger"));
    // The pointer is taken before addApp, which receives the owning pointer and may empty it.
    App* listed = listedApp.get();
    ASSERT_TRUE(AppManager::getInstance()->addApp(listedApp, false));

    std::vector<uptr<App>> apps;
    // Same id as the catalogue's app but another name and another object: the card has to go by
    // the id and show the listed app, not this copy.
    apps.push_back(app_test::appFromText(descriptor("ledger", "Ledger copy")));
    apps.push_back(app_test::appFromText(descriptor("stranger", "Stranger")));
    uptr<UController> page = std::make_unique<AppSearchController>(std::move(apps));
    controller->showController(page, UString("AppSearch"), UController::Push);
    AppSearchView* view = waitForPage<AppSearchView>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return cardIds(view).size() == 2; }));
    AppInfoView* ledgerCard = nullptr;
    AppInfoView* strangerCard = nullptr;
    // Cards are told apart by app id and not by index, and cached items that are no cards are
    // skipped.
    for (const auto& [index, item] : view->getResultView()->getItemCache())
        if (auto* card = dynamic_cast<AppInfoView*>(item))
            (card->getAppId() == UString("ledger") ? ledgerCard : strangerCard) = card;
    ASSERT_NE(ledgerCard, nullptr);
    ASSERT_NE(strangerCard, nullptr);
    EXPECT_EQ(ledgerCard->getApp(), listed);
    EXPECT_FALSE(ledgerCard->ownsApp());
    // No app of the user's matches this id, so the card keeps the copy from the results and is the
    // one to free it.
    EXPECT_TRUE(strangerCard->ownsApp());
    EXPECT_TRUE(ledgerCard->isInstallable());

    // The stranger is installed meanwhile: on activation its card shows the
    // install with its progress.
    uptr<App> installing = app_test::appFromText(descriptor("stranger", "Stranger"));
    installing->setStatus(0x100);
    // The card's bar should show this same 40 after activation, read from the catalogue's app and
    // not from the copy.
    installing->setInstallProgress(40);
    App* installed = installing.get();
    ASSERT_TRUE(AppManager::getInstance()->addApp(installing, false));
    // Activation is what makes the cards look at the catalogue again. The stranger's card drops
    // its own copy and refers to the listed app, although the user app test still refuses that id.
    // The ledger card has no install running and gets no progress view.
    view->onActivated();
    EXPECT_EQ(strangerCard->getApp(), installed);
    EXPECT_FALSE(strangerCard->ownsApp());
    ASSERT_NE(strangerCard->getProgressView(), nullptr);
    EXPECT_EQ(strangerCard->getProgressView()->getBar()->getPercent(), 40);
    EXPECT_EQ(ledgerCard->getProgressView(), nullptr);
    installed->setStatus(0);

    // Closing the page leaves the catalogue's apps alone.
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    // Lets views that are released later really go, so the checks below run after the cards are
    // destroyed. A card that freed an app it does not own would show here.
    pumpPending();
    EXPECT_TRUE(listed->isAlive());
    EXPECT_EQ(AppManager::getInstance()->findApp(UString("ledger")), listed);
    EXPECT_EQ(AppManager::getInstance()->findApp(UString("stranger")), installed);
}

TEST_F(AppSearchWindowTest, ADetailTabKeepsItsCopyWhenTheDialogClosesWithAnAnswerPending)
{
    AppManager::setUserAppTest([](const UString& id, const UString&) { return id == UString("ledger"); });
    uptr<App> listedApp = app_test::appFromText(descriptor("ledger", "Ledger"));
    App* listed = listedApp.get();
    ASSERT_TRUE(AppManager::getInstance()->addApp(listedApp, false));
    // The service finds nothing, so the card that appears below comes from the user's own listed
    // app.
    peer.answer("app/searchkey.rest", noHits);

    AppSearchView* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    search(dialog, "Ledger");
    AppSearchView* page = resultsPage(dialog);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(cardIds(page), (std::vector<std::string> {"ledger"}));
    auto* card = dynamic_cast<AppInfoView*>(page->getResultView()->getItemCache().begin()->second);
    ASSERT_NE(card, nullptr);
    click(card->getIcon());
    AppEditView* tab = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (tab = shownView<AppEditView>("ledger")) != nullptr; }));
    auto* edit = dynamic_cast<AppEditController*>(tab->getController(false));
    ASSERT_NE(edit, nullptr);
    // The tab gets neither the catalogue's app nor one that the results page would free: it owns a
    // separate copy, which is what lets it outlive the page.
    App* copy = edit->getApp();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, listed);
    EXPECT_TRUE(edit->ownsModel());

    // A search left waiting, then the dialog goes with its results.
    peer.fail("*", "hold", "path=app/searchkey.rest count=1");
    const size_t before = searchRequests();
    search(page, "Ledger");
    // Going home before the request has arrived could leave no answer pending, and the case this
    // test is about would not occur.
    ASSERT_TRUE(requestArrived("/api/app/searchkey.rest", before));
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    pumpPending();
    // The closed page takes its wait box with it; no later answer would come to remove it.
    EXPECT_EQ(waitBox(), "");
    peer.command("release");
    // The held answer now comes back for a page that no longer exists. It has to be dropped
    // without a box and without touching the destroyed view.
    settleAnswers();
    EXPECT_EQ(boxText(), "");

    // The tab still stands on its own copy; its parent is gone.
    ASSERT_EQ(shownView<AppEditView>("ledger"), tab);
    EXPECT_EQ(edit->getApp(), copy);
    EXPECT_EQ(copy->getId(), UString("ledger"));
    // The parent controller went with the dialog. Asking for the live parent gives null, so the
    // tab does not follow a pointer to a destroyed object.
    EXPECT_EQ(edit->getLiveParent(), nullptr);
    EXPECT_TRUE(listed->isAlive());
}

// The help search with its articles, and the about and upgrade pages, in tabs
// of a real main window against the service stand-in.
#include "ClientRelease.h"
#include "HelpController.h"
#include "HelpInfo.h"
#include "HelpInfoController.h"
#include "HelpInfoView.h"
#include "HelpSearchResultView.h"
#include "HelpView.h"
#include "MarkdownLines.h"
#include "MPTool.h"
#include "OrvexInfoController.h"
#include "OrvexInfoView.h"
#include "OrvexUpgradeController.h"
#include "UMarkdown.h"
#include "TabPageFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

// The release package the stand-in serves: 12.5 MB.
constexpr size_t packageBytes = 13107200;

// Common ground for the window tests here. The app manager is one instance for the whole process,
// so a release it holds would carry over from one test into the next. It is dropped both before
// and after each test, which also leaves the manager without this test's release for whatever runs
// later in the process.
class InfoPagesWindowTest : public TabPageFixture {
protected:
    void SetUp() override
    {
        TabPageFixture::SetUp();
        AppManager::getInstance()->dropLatestRelease();
    }
    void TearDown() override
    {
        // The release goes first, while the fixture below still stands, in the reverse order of
        // SetUp.
        AppManager::getInstance()->dropLatestRelease();
        TabPageFixture::TearDown();
    }

    std::string textOf(UGroup* view, const char* id)
    {
        auto* text = dynamic_cast<UText*>(view->findChild(UString("UText#") + id, true));
        return text ? ULocalization::tr(text->getText()).str() : std::string("<none>");
    }
    // True as soon as one channel is below 230. Shades close to white do not count: (235, 240,
    // 250) is taken as white, (255, 255, 200) is not.
    static bool notWhite(int r, int g, int b) { return r < 230 || g < 230 || b < 230; }

    HelpView* openHelp()
    {
        return show<HelpView>(std::make_unique<HelpController>(), "Help");
    }
    // Searches as the user does: the text, then Enter in the search edit.
    void search(HelpView* view, const std::string& text)
    {
        auto* edit = dynamic_cast<UEdit*>(view->findChild(UString("UEdit#searchText"), true));
        // An ASSERT in a helper leaves only the helper. The calling test runs on after a failure
        // here, so callers still need their own checks on the results.
        ASSERT_NE(edit, nullptr);
        edit->setText(UString(text));
        // Besides setting the edit's text, the controller is handed the same text as the
        // "searchText" command, so that both agree before the key arrives. Key code 13 is Enter.
        view->getController(false)->onModelCommand(UString("searchText"), UValue(UString(text)));
        EXPECT_TRUE(view->onSearchKeyDown(13));
    }
};

// A second stand-in serves the release package from a folder of the test's own.
class UpgradePageTest : public InfoPagesWindowTest {
protected:
    void TearDown() override
    {
        InfoPagesWindowTest::TearDown();
        // Removes the package after each test, so packageFolder() writes it afresh for the next
        // one. A folder that is already gone is no error for remove_all.
        fs::remove_all(packageFolder());
    }
    // Returns the folder with the package and creates both on the first call; later calls find the
    // file and write nothing. It is static and needs no member, because it already runs while
    // packagePeer is being initialised, before SetUp. The process id in the name keeps test
    // processes that run side by side out of each other's folders.
    static fs::path packageFolder()
    {
        const fs::path folder = fs::temp_directory_path() / ("orvex-upgrade-package-" + std::to_string(::getpid()));
        if (!fs::exists(folder / packageName)) {
            fs::create_directories(folder);
            std::ofstream out((folder / packageName).string(), std::ios::binary);
            // Only the length of the file matters to the tests, so it is filled with zero bytes.
            // The stream closes at the end of this block, so the file is complete before the
            // folder is returned.
            out << std::string(packageBytes, '\0');
        }
        return folder;
    }
    // A manifest whose release is newer than anything, with the package at the
    // second stand-in.
    void serveRelease(const std::string& version)
    {
        const std::string href = packagePeer.base("primary") + "/" + packageName;
        peer.answer("update.xml", "<m><release><version>" + version + "</version><description>中文说明</description>"
                                      "<enDescription>English notes line</enDescription><feature>中文特性</feature>"
                                      "<enFeature>### What is new\\nFaster starts</enFeature><resource href=\""
                                      + href + "\"/></release></m>");
    }

    static constexpr const char* packageName = "orvex-package.png";
    ServiceTestPeer packagePeer {packageFolder()};
};

} // namespace

// The cases fit rows of 80: a height of 480 gives 480 / 80 - 1 = 5, and 800 gives 9. A height of
// 100 holds one whole row, and 1 - 1 = 0 is raised to 1; a height of 0 ends at 1 as well.
TEST(HelpResultPages, APageHoldsItsHeightInRowsLessOneAndOneAtLeast)
{
    HelpSearchResultView list;
    const std::pair<int, int> cases[] = {{480, 5}, {160, 1}, {100, 1}, {40, 1}, {0, 1}, {800, 9}};
    for (const auto& [height, rows] : cases)
        EXPECT_EQ(list.countItemsPerPage(URect {0, 0, 300, height}), rows) << height;
}

TEST(AboutPageTexts, SizesInMegabytesAndDatesFromTheBuildStamp)
{
    // A megabyte is 1048576 bytes here: 13107200 / 1048576 = 12.5, shown with two decimals.
    const std::pair<int64_t, const char*> sizes[] = {
        {13107200, "Size : 12.50 M"}, {0, "Size : 0.00 M"}, {1048576, "Size : 1.00 M"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(ULocalization::tr(OrvexInfoView::formatSize(bytes)), UString(text)) << bytes;
    // The date is read from the first eight digits after the plus sign: 202410170948 gives
    // 2024-10-17. With no stamp, or one too short for a date such as 2024, the fixed date
    // 2016-01-01 is expected.
    const std::pair<const char*, const char*> versions[] = {
        {"2.0.0-build+202410170948", "Update Time:  2024-10-17"},
        {"2.0.0", "Update Time:  2016-01-01"},
        {"2.0.0+2024", "Update Time:  2016-01-01"},
    };
    // The replace turns the key UpdateTime, where the result holds it, into the words of the
    // expected text, so the comparison is about the date.
    for (const auto& [version, text] : versions)
        EXPECT_EQ(OrvexInfoView::formatUpdateTime(UString(version)).replace(UString("UpdateTime"), UString("Update Time")),
                  UString(text))
            << version;
}

TEST_F(InfoPagesWindowTest, HelpFindsArticlesAndKeepsThemWhenALaterSearchFindsNothing)
{
    HelpView* view = openHelp();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), "Help");
    search(view, "sign");
    // The result view can be null until the answer is in, so it is tested before its count is
    // read.
    ASSERT_TRUE(pumpUntil([&] { return view->getResultView() && view->getResultView()->getItemCount() == 2; }));
    const PeerRequest request = peer.lastRequest("history/question.rest");
    EXPECT_NE(request.body.find("sign"), std::string::npos) << request.body;
    EXPECT_EQ(view->getResultView()->getHits()[1]->title, "Printing");

    // From here the service answers with success and an empty list. This must give the "Not found"
    // box and leave the two earlier hits in place.
    peer.answer("history/question.rest", R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[]})");
    search(view, "");
    EXPECT_TRUE(pumpUntil([&] { return pageBox(view) == "Not found the help information"; })) << pageBox(view);
    EXPECT_EQ(view->getResultView()->getItemCount(), 2);

    // Now the request itself fails with status 500. The box must carry a different text from the
    // one for an empty answer, so this wait cannot be met by the box of the search before.
    peer.fail("*", "status", "path=history/question.rest status=500");
    search(view, "x");
    EXPECT_TRUE(pumpUntil([&] { return pageBox(view) == "Failed to search the help information"; })) << pageBox(view);
    EXPECT_EQ(view->getResultView()->getItemCount(), 2);
    // Only Enter searches.
    EXPECT_FALSE(view->onSearchKeyDown(65));
}

TEST_F(InfoPagesWindowTest, AClickOnAHitOpensItsArticleInATabOfItsOwn)
{
    HelpView* view = openHelp();
    ASSERT_NE(view, nullptr);
    search(view, "sign");
    // Waits for a cached item, not just for a hit: the click below needs the row's shape, which
    // getCachedItem() hands out.
    ASSERT_TRUE(pumpUntil([&] { return view->getResultView() && view->getResultView()->getCachedItemCount() > 0; }));
    UShape* row = view->getResultView()->getCachedItem(0);
    ASSERT_NE(row, nullptr);
    row->fireEvent(UString("click"), nullptr);
    HelpInfoView* article = nullptr;
    // The tab's key is the controller's name, a # and the article's id. The tab can be there
    // before its text, so the wait goes on until a piece of the article's body shows.
    ASSERT_TRUE(pumpUntil([&] {
        article = shownView<HelpInfoView>("HelpInfoController#h1");
        return article && article->getMarkdown()
            && article->getMarkdown()->getText().indexOf(UString("1. Restart")) >= 0;
    }));
    const UString text = article->getMarkdown()->getText();
    // The two spaces before a line feed are Markdown's hard line break: they keep the company's
    // line apart from the heading. The empty line after it starts the article's own text.
    EXPECT_TRUE(text.startsWith("## Cannot sign in  \n![](icon_ask.png) Quarrin     Service desk  \n\n"))
        << text.str();
    EXPECT_EQ(article->getTitle(), "Cannot sign in");
    // The same article again selects its tab.
    const size_t tabs = wnd->tabManager->pageKeys().size();
    row->fireEvent(UString("click"), nullptr);
    pumpPending();
    EXPECT_TRUE(pumpUntil([&] { return peer.log().size() > 0; }));
    // The count has not grown, so the second click led to the tab with the key of this article
    // instead of adding one.
    EXPECT_EQ(wnd->tabManager->pageKeys().size(), tabs);
}

// The demo's three articles read as their texts say: the heading, the
// company's line with its picture, the question, the numbered answers, and
// nothing between them but empty lines.
TEST_F(InfoPagesWindowTest, TheDemosArticlesShowAsTheirTextsSay)
{
    // Each case names an article file of the demo and the lines it must show, top to bottom.
    // "[picture]" stands where a line has an image, and an empty string is an empty line.
    const struct {
        const char* pk;
        std::vector<std::string> lines;
    } cases[] = {
        {"demo-signin",
         {"How do I sign in?", "[picture] Quarrin     Service desk", "",
          "Sign in with your phone number or e-mail address and your password, by an SMS code, or with a QR code.", "",
          "1. Type your account under Phone / Mail and your password, then press Login.",
          "2. No password at hand? Quick login sends a code to your phone.",
          "3. QR Code Login shows a code to scan with the mobile app.", "",
          "Check Auto Login to be signed in at the next start."}},
        {"demo-apps",
         {"Starting an app from the workspace", "[picture] Quarrin     Service desk", "",
          "Every tile of the home view is an app: a click starts it, the right button offers its actions.", "",
          "1. Click a tile once: the app starts, a web app in a tab of its own.",
          "2. The right button offers the app's actions, such as renaming it.",
          "3. The status bar tells when every app is loaded.", "", "The logo at the top left brings the home view back."}},
        {"demo-inbox",
         {"Where do new messages come from?", "[picture] Quarrin     Service desk", "",
          "Notices, tasks and forms arrive in the inbox under \"Trends\" as soon as the service sends them.", "",
          "1. The badge beside Trends counts the unread messages.", "2. Trends opens the inbox at the right, newest first.",
          "3. A click opens a message; the cross at its bottom right deletes it.", "",
          "New messages come over the push connection, without a refresh."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pk);
        std::ifstream in(fs::path(ORVEX_SOURCE_DIR) / "demo/service/history/articles" / (std::string(c.pk) + ".json"));
        std::string article((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Drops the line feeds that lay out the JSON file, so the answer is one line. Breaks
        // inside the article's text are not touched, as JSON writes them as escapes.
        article.erase(std::remove(article.begin(), article.end(), '\n'), article.end());
        peer.answer("history/detail.rest", article);
        HelpInfo hit;
        hit.id = UString(c.pk);
        // The hit's title is deliberately not the article's: the heading expected as the first
        // line can then only come from the loaded article.
        hit.title = UString("?");
        auto page = std::make_unique<HelpInfoController>();
        page->load(hit);
        // The key ends in the article's id, so each case is looked up under its own tab.
        HelpInfoView* view = show<HelpInfoView>(std::move(page), "HelpInfo", std::string("HelpInfoController#") + c.pk);
        ASSERT_NE(view, nullptr);
        // Every article here has a third numbered answer near its end, so finding "3. " tells that
        // the body has been loaded and not just the head.
        ASSERT_TRUE(pumpUntil([&] {
            return view->getMarkdown() && view->getMarkdown()->getText().indexOf(UString("3. ")) >= 0;
        }));
        settlePage(view);
        EXPECT_EQ(ui_test::markdownLines(view->getMarkdown()).lines, c.lines);
        // Every line of it shows in the page. A new width lays the view out
        // anew: its shapes are read again at every look.
        const auto allInked = [&] {
            for (UText* text : ui_test::markdownLines(view->getMarkdown()).texts) {
                const auto dark = [](int r, int g, int b) { return r < 128 && g < 128 && b < 128; };
                // A text passes with more than 20 dark pixels, dark meaning all three channels
                // below 128. Blank texts are skipped, as they have nothing to draw.
                if (!text->getText().trim().isEmpty() && countPixels(text, dark) <= 20)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(pumpUntil(allInked));
    }
}

TEST_F(InfoPagesWindowTest, TheAboutPageShowsTheProgramsIconVersionAndNotice)
{
    auto page = std::make_unique<OrvexInfoController>();
    // The title is put into the model before the page is shown; the view is expected to take its
    // own title from there.
    page->getModel(true)->setAttribute(UString("title"), UValue(UString("AboutOrvex")));
    OrvexInfoView* view = show<OrvexInfoView>(std::move(page), "OrvexInfo");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), "AboutOrvex");
    EXPECT_EQ(textOf(view, "OrvexName"), "Quarrin Skiff");
    EXPECT_EQ(textOf(view, "OrvexVersion"), "Version:  " + MPTool::instance()->getProductVersion().str());
    // The about and the upgrade page share one view class. Here the upgrade button and the size
    // must be absent; the upgrade page's test expects both.
    EXPECT_EQ(view->findChild(UString("#upgrade"), true), nullptr);
    EXPECT_EQ(textOf(view, "OrvexSize"), "<none>");
    EXPECT_TRUE(view->getMarkdown()->getText().startsWith("### Skiff Introduce  \r\n  \r\nSkiff is next-generation"));
    EXPECT_NE(view->getMarkdown()->getText().indexOf(UString("- **Cloud ecology, application mall**    \r\n")), -1);
    auto* icon = dynamic_cast<UImage*>(view->findChild(UString("UImage"), true));
    ASSERT_NE(icon, nullptr);
    // Lays the window out and handles what is pending first, so that the pixels are counted on the
    // icon in its final place.
    view->getWindow()->getRootGroup()->relayout();
    pumpPending();
    EXPECT_GT(countPixels(icon, notWhite), 200);
    // The introduction: its heading, then each item's title and text, with
    // empty lines between and no line of a lone full stop.
    const ui_test::MarkdownLines shown = ui_test::markdownLines(view->getMarkdown());
    // An ASSERT, because the checks below read the lines up to index 4.
    ASSERT_GE(shown.lines.size(), 5u);
    EXPECT_EQ(shown.lines[0], ULocalization::tr(UString("OrvexProfile")).str());
    EXPECT_EQ(shown.lines[1], "");
    EXPECT_EQ(shown.lines[2], ULocalization::tr(UString("OrvexInfo")).str());
    EXPECT_EQ(shown.lines[3], "");
    EXPECT_EQ(shown.lines[4], "- " + ULocalization::tr(UString("AboutInfo_1")).str());
    for (const std::string& line : shown.lines)
        EXPECT_NE(line, ".");
}

TEST_F(UpgradePageTest, TheUpgradePageShowsTheReleaseAndItsSizeWithoutWaitingForIt)
{
    serveRelease("99.0.0+202501020304");
    // The package's size comes slowly: the page is there before it.
    packagePeer.fail("*", "slow", std::string("path=") + packageName + " ms=3000");
    const auto start = std::chrono::steady_clock::now();
    OrvexInfoView* view = show<OrvexInfoView>(std::make_unique<OrvexUpgradeController>(), "OrvexInfo");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isSizeKnown());
    // The limit lies below the 3000 ms by which the size is held back: a page that waited for the
    // size could not be shown within 2500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(view->getTitle(), "OXUpgrade");
    EXPECT_EQ(textOf(view, "OrvexVersion"), "Version:  99.0.0+202501020304");
    // Taken from the version's stamp: 202501020304 gives 2025-01-02.
    EXPECT_EQ(textOf(view, "OrvexTime"), "Update Time:  2025-01-02");
    EXPECT_EQ(textOf(view, "OrvexDescription"), "English notes line");
    EXPECT_NE(view->findChild(UString("UButton#upgrade"), true), nullptr);
    // The view is shown without the size and learns it later, so the size text is read only after
    // this wait.
    ASSERT_TRUE(pumpUntil([&] { return view->isSizeKnown(); }));
    EXPECT_EQ(textOf(view, "OrvexSize"), "Size : 12.50 M");
    EXPECT_NE(view->getMarkdown()->getText().indexOf(UString("Faster starts")), -1);

    // An update check meanwhile replaces the app manager's release; the page
    // keeps the one it shows, and its size is not asked again.
    const size_t heads = login_test::countLines(packagePeer.log(), packageName);
    serveRelease("99.0.1+202502020304");
    // Makes the app manager take in the new manifest. Without it, the checks below would pass
    // simply because nothing had changed.
    ASSERT_TRUE(AppManager::getInstance()->getLatestRelease(true));
    view->getWindow()->getRootGroup()->relayout();
    pumpPending();
    EXPECT_EQ(view->getRelease()->version, "99.0.0+202501020304");
    EXPECT_EQ(textOf(view, "OrvexVersion"), "Version:  99.0.0+202501020304");
    // The number of log lines that name the package is the same as before the new release, so
    // neither the update check nor the relayout asked for it again.
    EXPECT_EQ(login_test::countLines(packagePeer.log(), packageName), heads);
    // Each click on "Upgrade" asks the shell for the self-upgrade once. The
    // shell's own upgrade is kept from running: its download of this package
    // fails, and its error box would wait for an answer.
    int upgrades = 0;
    // Returning true holds the action back, and other actions pass with false. The comparison adds
    // 1 to the count for each request for the self-upgrade and 0 for anything else.
    controller->addActionFilter([&upgrades](const UString& name) {
        upgrades += name == "startSelfUpgrade";
        return name == "startSelfUpgrade";
    });
    // Two clicks must make two requests, so the button has to work again after its first click.
    clickOn(view->findChild(UString("UButton#upgrade"), true));
    clickOn(view->findChild(UString("UButton#upgrade"), true));
    EXPECT_TRUE(pumpUntil([&] { return upgrades == 2; })) << upgrades;
    // The about page and the upgrade page live in tabs of their own.
    EXPECT_NE(shownView<OrvexInfoView>("OrvexUpgradeController"), nullptr);
}

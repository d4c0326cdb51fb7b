// The home view offscreen: the banner file read into a banner set, the
// carousel's pages and texts, the banner area folded and expanded, and the
// events of the root controller as the status bar shows them.
#include "AppContext.h"
#include "BadgeView.h"
#include "BannerView.h"
#include "MPTool.h"
#include "MainController.h"
#include "MainView.h"
#include "ServerInvoker.h"
#include "UImage.h"
#include "UITestSupport.h"
#include "UText.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Needs ORVEX_TEST_SANDBOX in the environment, since the result of getenv goes unchecked into the
// path. The files written by bannerFile and bannerImage land below it, in "banners" and "images".
fs::path sandbox()
{
    return fs::path(std::getenv("ORVEX_TEST_SANDBOX"));
}

// A banner file with the text.
UString bannerFile(const std::string& name, const std::string& text)
{
    const fs::path path = sandbox() / "banners" / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed when this statement ends and the
    // returned path names a complete file. Opening it also truncates what an earlier run left
    // under the same name.
    std::ofstream(path) << text;
    return UString(path.string());
}

// A published banner image the image cache can load.
std::string bannerImage(const char* name)
{
    const fs::path path = sandbox() / "images" / name;
    fs::create_directories(path.parent_path());
    // Several tests copy to the same target name, and without overwrite_existing copy_file would
    // fail on the second copy. The images differ in path only, not in content, so tests tell
    // banners apart by path.
    fs::copy_file(fs::path(ORVEX_SOURCE_DIR) / "tests/peers/servicepeer/fixtures/images/banner-a.png", path,
                  fs::copy_options::overwrite_existing);
    return path.string();
}

// Gives the image sources in banner order and keeps duplicates, so a test can compare order and
// count in one go.
std::vector<std::string> imagesOf(const BannerConfig& config)
{
    std::vector<std::string> images;
    for (const auto& banner : config.banners)
        images.push_back(banner->imageFile.str());
    return images;
}

class HomeViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        // The registry outlives a single test, and one test here sets this flag to "1" and then
        // "0". Writing an empty value first makes each test independent of the order they run in.
        MPTool::instance()->writeRegistry(UString("BannerFlag"), UValue(), UString("Orvex"));
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 1000, 700));
    }

    ui_test::FakeWnd wnd;
    UGroup* root = nullptr;
};

} // namespace

// Each case parses into a fresh config, so what the text doesn't set shows the defaults: show
// true, style "none", not forbidden, no banners. A show of false, 0, "0", "" or "false" in any
// letter case hides the banners, while other text such as "no" counts as true. Once show is false,
// the style and banners are not taken over, but forbiddenSystem still is: "show zero" expects it
// true, and "show false text" expects "none" although the file says "collapse".
TEST_F(HomeViewTest, TheBannerFileBecomesABannerSet)
{
    const struct {
        const char* name;
        std::string text;
        bool show;
        const char* style;
        bool forbidden;
        std::vector<std::string> titles;
    } cases[] = {
        {"two", R"({"control":{"show":true,"defaultStyle":"extend"},"banners":[{"id":"b1","maintitle":"A"},{"id":"b2","maintitle":"B"}]})",
         true, "extend", false, {"A", "B"}},
        {"forbidden", R"({"control":{"forbiddenSystem":"1"},"banners":[{"maintitle":"A"}]})", true, "none", true, {"A"}},
        {"show false text", R"({"control":{"show":"FaLsE","defaultStyle":"collapse"},"banners":[{"maintitle":"A"}]})",
         false, "none", false, {}},
        {"show zero", R"({"control":{"show":"0","forbiddenSystem":true}})", false, "none", true, {}},
        {"show empty", R"({"control":{"show":""}})", false, "none", false, {}},
        {"show no", R"({"control":{"show":"no","defaultStyle":7}})", true, "7", false, {}},
        {"show number", R"({"control":{"show":0}})", false, "none", false, {}},
        {"no control", R"({"banners":[{"maintitle":"A","bannerurl":"https://x.example"}]})", true, "none", false, {"A"}},
        // An element that is no object is no banner.
        {"non-object element", R"({"banners":[5,"x",{"maintitle":"A"}]})", true, "none", false, {"A"}},
        {"no banners", R"({"control":{"show":true},"banners":{}})", true, "none", false, {}},
        {"not an object", R"([1,2])", true, "none", false, {}},
        {"not json", "show me", true, "none", false, {}},
    };
    for (const auto& c : cases) {
        BannerConfig config;
        parseBannerConfig(bannerFile(c.name, c.text), &config);
        EXPECT_EQ(config.show, c.show) << c.name;
        EXPECT_EQ(config.defaultStyle.str(), c.style) << c.name;
        EXPECT_EQ(config.forbiddenSystem, c.forbidden) << c.name;
        std::vector<std::string> titles;
        for (const auto& banner : config.banners)
            titles.push_back(banner->maintitle.str());
        EXPECT_EQ(titles, c.titles) << c.name;
    }
    BannerConfig kept;
    // Starts from the opposite of the default, so a parser that reset the field instead of leaving
    // it alone would be noticed. The same config then goes through a path where no file exists,
    // which must leave it alone too.
    kept.show = false;
    parseBannerConfig(bannerFile("keeps", R"({"control":{}})"), &kept);
    EXPECT_FALSE(kept.show) << "a missing \"show\" keeps the value";
    parseBannerConfig(UString((sandbox() / "none.json").string()), &kept);
    EXPECT_FALSE(kept.show);
}

// Builds one view per case from a config made by hand and compares the image sources of its pages,
// in order. The built-in banner has the source "banner" and gets a page only when nothing is
// published and it isn't forbidden. A banner whose image can't be loaded gets no page, so
// "unloadable" ends with no pages and the inner loop doesn't run.
TEST_F(HomeViewTest, TheCarouselGivesEachLoadableBannerAPage)
{
    const std::string a = bannerImage("a.png");
    const std::string b = bannerImage("b.png");
    const struct {
        const char* name;
        bool forbidden;
        std::vector<std::string> images;
        std::vector<std::string> paged;
        bool texts;
    } cases[] = {
        {"none", false, {}, {"banner"}, false},
        // The built-in banner stands in only for itself.
        {"two", false, {a, b}, {a, b}, false},
        // Without the built-in banner the first published one keeps its page.
        {"two, forbidden", true, {a, b}, {a, b}, true},
        {"one, forbidden", true, {a}, {a}, true},
        {"unloadable", true, {"/no/such.png"}, {}, false},
    };
    for (const auto& c : cases) {
        auto* view = new BannerView();
        view->setBounds(URect(0, 0, 1000, 210));
        root->addChild(view);
        auto config = std::make_shared<BannerConfig>();
        config->forbiddenSystem = c.forbidden;
        for (const std::string& image : c.images) {
            auto banner = std::make_shared<Banner>();
            banner->imageFile = UString(image);
            banner->maintitle = UString("Title");
            config->banners.push_back(banner);
        }
        view->setConfig(config);
        view->rebuild();
        std::vector<std::string> paged;
        bool texts = false;
        for (int32_t i = 0; i < view->getPageCount(); ++i) {
            auto* page = dynamic_cast<UGroup*>(view->getPage(i));
            ASSERT_NE(page, nullptr);
            // The image must be the first child of a page, as the texts are recognised by being
            // further children.
            auto* image = dynamic_cast<UImage*>(page->getChild(0));
            ASSERT_NE(image, nullptr);
            paged.push_back(image->getSrc().str());
            // One page with more than its image is enough to set this. All banners carry a title,
            // yet the table expects texts only in cases that forbid the built-in banner and have a
            // loadable image.
            texts = texts || page->getChildCount() > 1;
        }
        EXPECT_EQ(paged, c.paged) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
        // Taken out of the root before it is deleted, so the root holds no pointer to a dead view
        // when the next case adds its own.
        root->removeChild(view);
        delete view;
    }
}

TEST_F(HomeViewTest, TheBannerSwitchOfTheRegistryLeavesOnlyTheBuiltInBanner)
{
    const std::string a = bannerImage("a.png");
    // This is the file loadBanners reads, so writing it stands in for a download.
    const UString path = ServerInvoker::getInstance()->getBannerCachePath();
    fs::create_directories(fs::path(path.str()).parent_path());
    // The image path goes into the JSON unescaped, so it must hold no quotes or backslashes. Both
    // banners use the same image, and both must survive loading.
    std::ofstream(path.str()) << R"({"banners":[{"imageFile":")" << a << R"("},{"imageFile":")" << a << R"("}]})";
    EXPECT_EQ(imagesOf(*BannerView::loadBanners()).size(), 2u);
    MPTool::instance()->writeRegistry(UString("BannerFlag"), UValue(UString("1")), UString("Orvex"));
    EXPECT_TRUE(BannerView::loadBanners()->banners.empty());

    auto* view = new BannerView();
    view->setBounds(URect(0, 0, 1000, 210));
    root->addChild(view);
    view->reloadBanners(true);
    EXPECT_EQ(imagesOf(*view->getConfig()), std::vector<std::string> {"banner"});
    EXPECT_EQ(view->getPageCount(), 1);

    // A file that cannot be read keeps the banners shown last.
    MPTool::instance()->writeRegistry(UString("BannerFlag"), UValue(UString("0")), UString("Orvex"));
    view->reloadBanners(true);
    // The config holds three banners, the built-in one and two published, but only the published
    // ones get pages.
    EXPECT_EQ(view->getPageCount(), 2);
    // Cuts the JSON off inside the array. The reload must then keep the config and pages from the
    // previous one instead of falling back to the built-in banner alone.
    std::ofstream(path.str()) << "{\"banners\": [";
    view->reloadBanners(true);
    EXPECT_EQ(view->getPageCount(), 2);
    // The extra parentheses keep the preprocessor from taking the commas in the braces as macro
    // argument separators.
    EXPECT_EQ(imagesOf(*view->getConfig()), (std::vector<std::string> {"banner", a, a}));
    root->removeChild(view);
    delete view;
}

TEST_F(HomeViewTest, AHiddenCarouselDoesNotSwitchAndAClickMovesOnInACircle)
{
    const std::string a = bannerImage("a.png");
    auto* view = new BannerView();
    view->setBounds(URect(0, 0, 1000, 210));
    root->addChild(view);
    auto config = std::make_shared<BannerConfig>();
    // Leaves the two published banners as the only ones, so the last page has index 1 and the next
    // step must wrap.
    config->forbiddenSystem = true;
    for (int i = 0; i < 2; ++i) {
        auto banner = std::make_shared<Banner>();
        banner->imageFile = UString(a);
        config->banners.push_back(banner);
    }
    view->setConfig(config);
    view->rebuild();
    ASSERT_EQ(view->getPageCount(), 2);
    view->setHidden(true);
    // While hidden, the call must report false and leave the index at 0; the same call succeeds
    // below once the view is shown.
    EXPECT_FALSE(view->setCurrentPage(1));
    EXPECT_EQ(view->getCurrentIndex(), 0);
    view->setHidden(false);
    EXPECT_TRUE(view->setCurrentPage(1));
    // The slide goes on after setCurrentPage returns, so events are pumped until it ends and the
    // click meets a carousel at rest.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !view->isSliding(); }));
    // From index 1 of two pages the next would be 2, which wraps to 0.
    view->fireEvent(UString("click"), nullptr);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !view->isSliding(); }));
    EXPECT_EQ(view->getCurrentIndex(), 0) << "from the last page to the first";
    root->removeChild(view);
    delete view;
}

TEST_F(HomeViewTest, TheStatusBarFollowsTheRootControllersEvents)
{
    MainController controller;
    auto* statusBar = new UView(UString("statusbar"));
    statusBar->setBounds(URect(0, 670, 1000, 700));
    root->addChild(statusBar);
    // The status bar is passed in empty. The view fills it on construction, which is why the
    // upgrade image can be looked up in it right after.
    auto* view = new MainView(statusBar);
    view->setBounds(URect(0, 0, 1000, 670));
    root->addChild(view);
    ASSERT_NE(view->getStatusText(), nullptr);
    UShape* upgrade = statusBar->findChild(UString("UImage#OrvexVer"), false);
    ASSERT_NE(upgrade, nullptr);
    const int32_t grey = Util::parseColor(UString("#505050"));
    EXPECT_TRUE(upgrade->isHidden());
    EXPECT_EQ(view->getVersionText()->getTextColor(), grey);

    // The result of a full check travels as a pointer to this bag, so it must live until the loop
    // below is done. Its empty version means no upgrade, which hides the image again.
    UBag check;
    check["updatedApps"] = UValue(4);
    check["orvexVer"] = UValue(UString());
    // The rows run in order on one view, and each builds on the state left by those before. For
    // example, checkApps_OK with 3 sets the count to 3, the text "7" is no number and leaves it at
    // 3, and updateApps_OK then makes it 1. Likewise checkAll_OK with 9 instead of a bag still
    // changes the status text but keeps the 4. Moving a row changes what later rows must expect.
    const struct {
        const char* event;
        UValue value;
        const char* status;    // null: unchanged
        int updatable;
        bool upgradeShown;
    } cases[] = {
        {"checkOrvex_Start", UValue::null(), "CheckStarting", 0, false},
        {"checkOrvex_OK", UValue(UString("9.1")), "CheckCompleted", 0, true},
        {"checkApps_OK", UValue(int32_t(3)), "CheckCompleted", 3, true},
        {"checkApps_OK", UValue(UString("7")), "CheckCompleted", 3, true},
        {"updateApps_Start", UValue::null(), "AppsUpdating", 3, true},
        {"updateApps_OK", UValue(int32_t(1)), "AppsUpdateFinish", 1, true},
        {"updateApp_Fail", UValue(int32_t(2)), "", 2, true},
        {"checkAll_OK", UValue(static_cast<const void*>(&check)), "CheckCompleted", 4, false},
        {"checkAll_OK", UValue(int32_t(9)), "CheckCompleted", 4, false},
        {"hoverTab", UValue(UString("a tab")), "a tab", 4, false},
        {"hoverApp", UValue(UString("no-such-app")), "", 4, false},
        {"loadApps_Fail", UValue::null(), "LoadAppsFail", 4, false},
        {"loadApps_OK", UValue::null(), "LoadAppsOK", 4, false},
    };
    for (const auto& c : cases) {
        view->onEvent(UString(c.event), c.value);
        if (c.status) {
            EXPECT_EQ(view->getStatusText()->getText().str(), c.status) << c.event;
        }
        EXPECT_EQ(view->getUpdatableCount(), c.updatable) << c.event;
        EXPECT_EQ(!upgrade->isHidden(), c.upgradeShown) << c.event;
        // The version text changes colour together with the upgrade image. The cast matches the
        // signed type of the colour, as the literal is unsigned.
        EXPECT_EQ(view->getVersionText()->getTextColor(), c.upgradeShown ? int32_t(0xFFFF0000) : grey) << c.event;
    }

    // A value of zero or more replaces the count and a negative one is subtracted from it, never
    // going below 0. In order: 3 gives 3, -1 gives 2, 5 gives 5 and not 7, and -9 gives 0 and not
    // -4.
    const struct {
        int32_t value;
        int unread;
    } unread[] = {{3, 3}, {-1, 2}, {5, 5}, {-9, 0}};
    for (const auto& c : unread) {
        view->onEvent(UString("updateUnreadMessages"), UValue(c.value));
        EXPECT_EQ(view->getUnreadCount(), c.unread) << c.value;
    }
    view->onEvent(UString("logout_OK"), UValue::null());
    EXPECT_EQ(view->getUnreadCount(), 0);
    root->removeChild(view);
    delete view;
}

TEST_F(HomeViewTest, TheBannerAreaStartsAsTheConfigurationSaysAndFolds)
{
    MainController controller;
    auto* view = new MainView(nullptr);
    view->setBounds(URect(0, 0, 1000, 670));
    root->addChild(view);
    // The configs are applied one after another to the same view, so each must also undo the last.
    // "none" stays expanded without a toggle, "collapse" starts folded with the app grid at 0, and
    // "extend" starts expanded with the grid at 210, below the carousel.
    const struct {
        const char* style;
        bool show;
        bool toggle;
        bool expanded;
        int appsTop;
    } cases[] = {
        {"none", true, false, true, 210},
        {"collapse", true, true, false, 0},
        {"extend", true, true, true, 210},
        {"extend", false, false, true, 210},
    };
    for (const auto& c : cases) {
        auto* config = new BannerConfig();
        config->defaultStyle = UString(c.style);
        config->show = c.show;
        view->applyBannerConfig(config);
        ASSERT_NE(view->getBannerView(), nullptr) << c.style;
        // The toggle may be absent or present but hidden; both count as not shown.
        const bool toggleShown = view->getBannerToggle() && !view->getBannerToggle()->isHidden();
        EXPECT_EQ(toggleShown, c.toggle) << c.style << c.show;
        // With show false only the toggle is checked, so the last two columns of that row are not
        // compared.
        if (!c.show)
            continue;
        EXPECT_EQ(view->isBannerShown(), c.expanded) << c.style;
        EXPECT_EQ(view->getAppsTop(), c.appsTop) << c.style;
    }
    // The last row left the banners switched off, so a shown, expanded area is set up again before
    // folding.
    auto* extended = new BannerConfig();
    extended->defaultStyle = UString("extend");
    view->applyBannerConfig(extended);
    // Folding hides the carousel and moves the grid up; expanding undoes it.
    view->onBannerToggle(nullptr, nullptr);
    EXPECT_TRUE(view->getBannerView()->isHidden());
    EXPECT_EQ(view->getAppsTop(), 0);
    // The toggle carries the image for the opposite action: expanding while folded, folding while
    // expanded.
    EXPECT_EQ(view->getBannerToggle()->getSrc().str(), "banner_btn_expanse");
    view->onBannerToggle(nullptr, nullptr);
    EXPECT_FALSE(view->getBannerView()->isHidden());
    EXPECT_EQ(view->getAppsTop(), 210);
    EXPECT_EQ(view->getBannerToggle()->getSrc().str(), "banner_btn_fold");
    root->removeChild(view);
    delete view;
}

// The home view in the real main window on an X server of the test's own, as
// the launch builds it: the banner carousel and the apps grid probed on
// screenshots, the root controller's events as the status bar and the install
// overlay show them, and the window that comes up before the apps are in.
#include "AppContext.h"
#include "AppManager.h"
#include "AppTestSupport.h"
#include "AppsPageView.h"
#include "BadgeView.h"
#include "BannerView.h"
#include "BrindleInstallView.h"
#include "MainController.h"
#include "MainView.h"
#include "MainWnd.h"
#include "ServerInvoker.h"
#include "UIWindowSupport.h"
#include "UImage.h"
#include "UNavigationView.h"
#include "UText.h"
#include "UTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ui_test::pumpUntil;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// The fixture banners: 4 x 2 images of one colour each.
constexpr uint32_t bannerRed = 0xFFC81E1E;
constexpr uint32_t bannerGreen = 0xFF1EC81E;
// The status bar's fill ("UView$statusbar").
constexpr uint32_t statusBarFill = 0xFFF8F8F8;

fs::path fixtureImage(const char* name)
{
    return fs::path(ORVEX_SOURCE_DIR) / "tests/peers/servicepeer/fixtures/images" / name;
}

// A web app in the work folder's apps, as the launch finds it.
void placeWebApp(const std::string& id, const std::string& name)
{
    const fs::path folder = fs::path(AppManager::getAppsPath().str()) / id;
    fs::create_directories(folder);
    std::ofstream(folder / "client.esc") << "<app><name>" << name << "</name><id>" << id
                                         << "</id><start><profile><url main=\"http://" << id
                                         << ".example.test/\" browser=\"chrome\"/></profile></start></app>";
}

// The cached banner file of the anonymous user.
void placeBanners(const std::string& text)
{
    const fs::path path = ServerInvoker::getInstance()->getBannerCachePath().str();
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string twoBanners(bool forbiddenSystem)
{
    return std::string(R"({"control":{"show":true,"defaultStyle":"extend","forbiddenSystem":)")
           + (forbiddenSystem ? "true" : "false") + R"(},"banners":[{"id":"a","imageFile":")"
           + fixtureImage("banner-a.png").string() + R"(","maintitle":"Quarterly figures","subtitle":"Now open"},)"
           + R"({"id":"b","imageFile":")" + fixtureImage("banner-b.png").string() + R"("}]})";
}

// The root controller's events, with whether the main window was on the
// screen when each came, handed on to the home view.
struct EventProbe {
    std::vector<std::string> names;
    std::vector<bool> windowShown;
    bool shownAt(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return windowShown[i];
        return false;
    }
    bool heard(const std::string& name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
};

class HomeViewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        app_test::setLanguage("English");
        BaseUI::getInstance()->init();
        AppContext::getInstance(true)->setSetting(UString("CloseExit"), UValue(UString()));
        // The launch asks the service and the push server: nobody answers here.
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
        AppContext::getInstance(true)->setSetting(UString("PushServer"), UValue(UString("ws://127.0.0.1:1")));
        // The built-in installs and update checks the timers would start are not
        // part of these tests.
        MainController::setTimerPoster([](uptr<UTimer>, std::function<void()>) { return true; });
    }
    void TearDown() override
    {
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        controller.reset();
        MainController::setTimerPoster(nullptr);
        app_test::waitForIdlePool();
    }

    // The program's launch in-process: the command line, the main window, its
    // start message and the apps loaded. The events reach the home view through
    // the probe.
    void launch(const char* commandLine = "")
    {
        controller = std::make_unique<MainController>();
        controller->processCommandLine(UString(commandLine), true);
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        view = dynamic_cast<MainView*>(UNavigationView::controllerViewOf(wnd->navigationView->getTopView()));
        ASSERT_NE(view, nullptr);
        controller->setEventHandler([this](UController*, const UString& name, const UValue& value) {
            probe.names.push_back(name.str());
            probe.windowShown.push_back(wnd && wnd->isVisible());
            return view->onEvent(name, value);
        });
        ASSERT_TRUE(pumpUntil([&] { return probe.heard("loadApps_OK"); }));
        ASSERT_TRUE(pumpUntil(MainController::isDesktopIntegrationApplied));
    }

    // The window is up, painted and every queued step has run.
    void settle()
    {
        ui_test::pumpPending();
        wnd->getRootGroup()->repaintNow();
        ui_test::xSettle();
    }
    // Waits until the window is on the screen at its full size.
    bool shown()
    {
        return pumpUntil([&] {
            return wnd->isVisible() && !wnd->maximizeOnFirstShow && wnd->getClientRect().width() > 800;
        });
    }
    // A pixel of the window's client area as the X server shows it.
    uint32_t pixel(int x, int y)
    {
        const UPoint origin = wnd->clientToScreen(UPoint {0, 0});
        return ui_test::screenPixel(origin.x + x, origin.y + y);
    }
    URect windowRectOf(UShape* shape) { return shape->toWindowRect(shape->getRect()); }
    uint32_t pixelIn(UShape* shape, int dx, int dy)
    {
        const URect r = windowRectOf(shape);
        return pixel(r.left + dx, r.top + dy);
    }
    // How many pixels of the shape's rectangle pass the test.
    int countPixels(UShape* shape, const std::function<bool(uint32_t)>& test)
    {
        const URect r = windowRectOf(shape);
        const UPoint origin = wnd->clientToScreen(UPoint {r.left, r.top});
        return ui_test::countScreenPixels(URect(origin.x, origin.y, origin.x + r.width(), origin.y + r.height()), test);
    }
    static bool dark(uint32_t p)
    {
        return ((p >> 16) & 0xFF) < 0x90 && ((p >> 8) & 0xFF) < 0x90 && (p & 0xFF) < 0x90;
    }
    static bool reddish(uint32_t p)
    {
        return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
    }
    UShape* statusItem(const char* selector) { return wnd->getStatusBar()->findChild(UString(selector), false); }

    std::unique_ptr<MainController> controller;
    std::unique_ptr<MainWnd> wnd;
    MainView* view = nullptr;
    EventProbe probe;
};

} // namespace

TEST_F(HomeViewWindowTest, TheCarouselAndTheTilesOfTheLoadedAppsAreOnTheScreen)
{
    placeWebApp("ledger", "Ledger");
    placeWebApp("atlas", "Atlas");
    placeBanners(twoBanners(true));
    launch();
    ASSERT_TRUE(shown());
    settle();

    BannerView* banner = view->getBannerView();
    ASSERT_NE(banner, nullptr);
    ASSERT_EQ(banner->getPageCount(), 2);
    EXPECT_EQ(windowRectOf(banner).height(), MainView::bannerHeight);
    // The narrow image is tiled and its edge colour fills the strip: red from
    // edge to edge, and the headline's white letters in the text box.
    const int width = windowRectOf(banner).width();
    for (int x : {5, width / 2, width - 5})
        EXPECT_TRUE(ui_test::nearColor(pixelIn(banner, x, 190), bannerRed, 8)) << x << " " << std::hex
                                                                                << pixelIn(banner, x, 190);
    const auto white = [](uint32_t p) { return (p & 0xFFFFFF) > 0xE0E0E0 && ((p >> 8) & 0xFF) > 0xE0; };
    auto* page = dynamic_cast<UGroup*>(banner->getPage(0));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getChildCount(), 2) << "the image and the text box";
    EXPECT_GT(countPixels(page->getChild(1), white), 20) << "the headline";

    // A click on a banner without a link slides to the next one.
    banner->fireEvent(UString("click"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !banner->isSliding() && banner->getCurrentIndex() == 1; }));
    settle();
    EXPECT_TRUE(ui_test::nearColor(pixelIn(banner, width / 2, 100), bannerGreen, 8)) << std::hex
                                                                                     << pixelIn(banner, width / 2, 100);

    // Below the strip, a tile per loaded app, each with its drawn icon.
    AppsPageView* grid = view->getAppsPage();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(windowRectOf(grid).top, windowRectOf(banner).bottom);
    for (const char* id : {"ledger", "atlas"}) {
        auto* firstPage = dynamic_cast<UGroup*>(grid->getPage(0));
        ASSERT_NE(firstPage, nullptr);
        UShape* tile = firstPage->findChild(UString("#PV_") + id, false);
        ASSERT_NE(tile, nullptr) << id;
        EXPECT_GE(windowRectOf(tile).top, windowRectOf(grid).top) << id;
        const auto coloured = [](uint32_t p) {
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            return std::max({r, g, b}) - std::min({r, g, b}) > 60;
        };
        EXPECT_GT(countPixels(tile, coloured), 200) << id << ": the icon";
    }
}

TEST_F(HomeViewWindowTest, TheBuiltInBannerStandsAloneAndFoldingMovesTheGridUp)
{
    // Two published banners beside the built-in one: the built-in gets no page.
    placeBanners(twoBanners(false));
    launch();
    ASSERT_TRUE(shown());
    settle();
    BannerView* banner = view->getBannerView();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->getConfig()->banners.size(), 3u);
    ASSERT_EQ(banner->getPageCount(), 2);
    EXPECT_TRUE(ui_test::nearColor(pixelIn(banner, 300, 100), bannerRed, 8)) << std::hex << pixelIn(banner, 300, 100);

    UImage* toggle = view->getBannerToggle();
    ASSERT_NE(toggle, nullptr);
    ASSERT_FALSE(toggle->isHidden());
    toggle->fireEvent(UString("click"), nullptr);
    settle();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(windowRectOf(view->getAppsPage()).top, windowRectOf(view).top);
    EXPECT_FALSE(ui_test::nearColor(pixelIn(view, 300, 100), bannerRed, 40)) << "the strip is gone";
    toggle->fireEvent(UString("click"), nullptr);
    settle();
    EXPECT_TRUE(ui_test::nearColor(pixelIn(banner, 300, 100), bannerRed, 8)) << std::hex << pixelIn(banner, 300, 100);
}

TEST_F(HomeViewWindowTest, TheRootControllersEventsShowInTheStatusBarAndTheOverlay)
{
    placeWebApp("ledger", "Ledger");
    launch();
    ASSERT_TRUE(shown());
    settle();
    UShape* upgrade = statusItem("UImage#OrvexVer");
    UText* version = view->getVersionText();
    BadgeView* badge = view->getUpdatesBadge();
    UText* status = view->getStatusText();
    ASSERT_TRUE(upgrade && version && badge && status);
    EXPECT_EQ(status->getText().str(), "LoadAppsOK");
    EXPECT_GT(countPixels(status, dark), 10) << "the load's message";

    UBag noNewVersion;
    noNewVersion["updatedApps"] = UValue(int32_t(0));
    noNewVersion["orvexVer"] = UValue(UString());
    const struct {
        const char* event;
        UValue value;
        bool upgradeShown;  // the upgrade icon, and the version number in red
        bool badgeRed;      // apps to update
        bool statusText;    // any message in the status line
    } cases[] = {
        {"checkOrvex_Start", UValue::null(), false, false, true},
        {"checkOrvex_OK", UValue(UString("9.1.0")), true, false, true},
        {"checkApps_OK", UValue(int32_t(3)), true, true, true},
        {"updateApp_OK", UValue(int32_t(0)), true, false, false},
        {"refreshUpdatedApps", UValue(int32_t(2)), true, true, false},
        {"checkAll_OK", UValue(static_cast<const void*>(&noNewVersion)), false, false, true},
        {"hoverTab", UValue(UString()), false, false, false},
        {"hoverApp", UValue(UString("ledger")), false, false, true},
        {"loadApps_Fail", UValue::null(), false, false, true},
    };
    for (const auto& c : cases) {
        controller->sendEvent(UString(c.event), c.value);
        settle();
        EXPECT_EQ(!upgrade->isHidden(), c.upgradeShown) << c.event;
        const int iconPixels = countPixels(upgrade, [](uint32_t p) { return !ui_test::nearColor(p, statusBarFill, 6); });
        if (c.upgradeShown) {
            EXPECT_GT(iconPixels, 10) << c.event << ": the upgrade icon is drawn";
        }
        EXPECT_EQ(countPixels(version, reddish) > 5, c.upgradeShown) << c.event << ": the version number's colour";
        EXPECT_TRUE(ui_test::nearColor(pixelIn(badge, 3, 8), c.badgeRed ? 0xFFFF0000u : 0xFF008000u, 60))
            << c.event << " " << std::hex << pixelIn(badge, 3, 8);
        EXPECT_EQ(countPixels(status, dark) > 10, c.statusText) << c.event << " " << status->getText().c_str();
    }

    // The install overlay of a built-in app over the grid, and its end.
    controller->sendEvent(UString("installBrindle"), UValue(UString("ledger")));
    settle();
    BrindleInstallView* overlay = view->getInstallView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(windowRectOf(overlay).top - windowRectOf(view).top, MainView::overlayTop);
    EXPECT_EQ(windowRectOf(overlay).left, (view->getRect().width() - BrindleInstallView::viewWidth) / 2);
    EXPECT_GT(countPixels(overlay, dark), 10) << "the overlay's content is drawn";
    const URect overlayRect = windowRectOf(overlay);
    controller->sendEvent(UString("installDone"), UValue::null());
    settle();
    EXPECT_EQ(view->getInstallView(), nullptr);
    // What lay under the overlay's middle is the empty grid again.
    EXPECT_TRUE(ui_test::nearColor(pixel(overlayRect.left + overlayRect.width() / 2, overlayRect.bottom - 4),
                                   pixel(overlayRect.left - 40, overlayRect.bottom - 4), 6));
    // An app the catalogue does not know gets no overlay.
    controller->sendEvent(UString("installBrindle"), UValue(UString("no-such-app")));
    EXPECT_EQ(view->getInstallView(), nullptr);
}

TEST_F(HomeViewWindowTest, TheSignedInUsersNameShowsUpToItsAt)
{
    launch();
    ASSERT_TRUE(shown());
    settle();
    auto* name = dynamic_cast<UText*>(statusItem("UText#Login"));
    auto* icon = dynamic_cast<UImage*>(statusItem("UImage#Login"));
    auto* logout = dynamic_cast<UText*>(statusItem("UText#Logout"));
    ASSERT_TRUE(name && icon && logout);
    EXPECT_EQ(countPixels(logout, dark), 0) << "no logout link while nobody is signed in";

    const struct {
        const char* displayName;
        const char* shown;
    } cases[] = {
        {"alice@example.com", "alice"},
        {"bob", "bob"},
        {"@lead", ""},
    };
    for (const auto& c : cases) {
        UString challenge;
        ASSERT_EQ(ServerInvoker::getInstance()->parseLoginResponse(
                      UString(std::string(R"({"flag":true,"errCode":0,"sessionid":"s-1","accesstoken":"a",)")
                              + R"("extinfo":{"id":"10001","username":")" + c.displayName + R"("}})"),
                      challenge),
                  0)
            << c.displayName;
        controller->sendEvent(UString("login_OK"), UValue::null());
        settle();
        EXPECT_EQ(name->getText().str(), c.shown) << c.displayName;
        EXPECT_EQ(icon->getSrc().str(), "user_login") << c.displayName;
        EXPECT_EQ(countPixels(name, dark) > 10, *c.shown != 0) << c.displayName;
        EXPECT_GT(countPixels(logout, dark), 10) << c.displayName << ": the logout link";
    }
    controller->sendEvent(UString("logout_OK"), UValue::null());
    settle();
    EXPECT_EQ(name->getText().str(), "Login");
    EXPECT_EQ(icon->getSrc().str(), "user_notlogin");
    EXPECT_EQ(countPixels(logout, dark), 0);
    ServerInvoker::getInstance()->clearAccount();
}

TEST_F(HomeViewWindowTest, AStartThatShowsTheWindowShowsItBeforeTheAppsAreIn)
{
    placeWebApp("ledger", "Ledger");
    const struct {
        const char* line;
        bool shown;
    } cases[] = {
        {"", true},
        {"/s", false},
        {"orvex://silencestart", false},
    };
    for (const auto& c : cases) {
        probe = {};
        launch(c.line);
        // "initExModules" comes once the apps have loaded, before the load
        // would bring the window forward.
        EXPECT_EQ(probe.shownAt("initExModules"), c.shown) << c.line;
        EXPECT_EQ(probe.shownAt("loadApps_OK"), c.shown) << c.line;
        // Brought forward once: the end of the load leaves the window as it is.
        EXPECT_EQ(std::count(probe.names.begin(), probe.names.end(), "open"), c.shown ? 1 : 0) << c.line;
        ui_test::pumpPending();
        EXPECT_EQ(wnd->isVisible(), c.shown) << c.line;
        wnd->destroyWindow();
        wnd.reset();
        controller.reset();
        app_test::waitForIdlePool();
    }
}

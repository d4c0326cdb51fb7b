// The main window's menus, tray and the shell's login commands in a real
// window against the service stand-in: every menu command posted as the menu
// posts it (the window brought forward first or not), the main menu with Login
// and Logout swapped and no script items, the tray's clicks and its menu in the
// current language, and what a login and a logout leave behind.
// Before the fixture: its X11 headers define names the registry uses.
#include "MPTool.h"

#include "LoginWindowFixture.h"

#include "OrvexImp.h"
#include "ScriptedBoxBackend.h"
#include "ServiceTestSupport.h"
#include "ShellMenus.h"
#include "TabbarView.h"
#include "UWndMessages.h"

#include <filesystem>
#include <sstream>

namespace {

using namespace login_test;

class ShellMenusWindowTest : public LoginWindowFixture {
protected:
    void signIn()
    {
        peer.command("account demo demo");
        LoginView* view = openLoginPage();
        ASSERT_NE(view, nullptr);
        auto* page = dynamic_cast<LoginController*>(view->getController(false));
        ASSERT_NE(page, nullptr);
        page->getModel(true)->setAttribute(UString("userName"), UValue(UString("demo")));
        page->getModel(true)->setAttribute(UString("password"), UValue(UString("demo")));
        const size_t before = afterLogins.size();
        page->execAction(UString("Login"));
        ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == before + 1; }));
        ASSERT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
    }
    // Posts the command as a menu item does and lets it run.
    void post(uint16_t command)
    {
        wnd->postMessage(WM_COMMAND, command, 0);
        pumpPending();
    }
    std::vector<std::string> texts(const std::vector<UString>& values)
    {
        std::vector<std::string> out;
        for (const UString& value : values)
            out.push_back(value.str());
        return out;
    }
};

} // namespace

TEST_F(ShellMenusWindowTest, EveryCommandRunsAndOnlyTheFrontFirstOnesRaiseTheWindow)
{
    ui_test::ScopedScriptedBoxes boxes;
    // Commands whose own work shows the window are left out: Login and Work
    // bench, About (its page opens in a tab) and the switches to another
    // language (the home view lays the window out anew, shown).
    const struct {
        uint16_t command;
        bool frontFirst;
    } cases[] = {
        {ShellMenus::Open, true},           {ShellMenus::CheckUpdates, true}, {ShellMenus::LastCommandLine, true},
        {ShellMenus::SystemSettings, true}, {ShellMenus::English, false},     {ShellMenus::ExportApps, true},
        {ShellMenus::ImportApps, false},    {ShellMenus::Logout, false},      {ShellMenus::NewScript, true},
        {ShellMenus::OpenScript, false},    {ShellMenus::Help, true},         {ShellMenus::SetupViaCloud, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        wnd->navigationView->goHome();
        ASSERT_TRUE(homeShown());
        wnd->showWindow(SW_HIDE);
        pumpPending();
        ASSERT_FALSE(wnd->isVisible());
        EXPECT_EQ(wnd->onMenuCommand(c.command, 0), 1);
        pumpPending();
        EXPECT_EQ(wnd->isVisible(), c.frontFirst);
    }
    const struct {
        const char* language;
        uint16_t command;
    } languages[] = {{"zh-Hant", ShellMenus::TraditionalChinese}, {"zh-Hans", ShellMenus::SimplifiedChinese},
                     {"English", ShellMenus::English}};
    for (const auto& c : languages) {
        post(c.command);
        EXPECT_EQ(AppContext::getInstance(true)->getLocalization()->getLanguage(), UString(c.language));
    }
    // Accelerators and commands of no item are not the menu's.
    EXPECT_EQ(wnd->onMenuCommand((1u << 16) | ShellMenus::Open, 0), E_NOTIMPL);
    EXPECT_EQ(wnd->onMenuCommand(104, 0), E_NOTIMPL);
    // "Setup via cloud" without a user asks for a login.
    post(ShellMenus::SetupViaCloud);
    EXPECT_EQ(boxText(), "Please login first...");
    // Any command takes a pending message of the status bar away.
    post(ShellMenus::About);
    EXPECT_EQ(boxText(), "");
}

TEST_F(ShellMenusWindowTest, TheMainMenuSwapsLoginAndLogoutInPlaceAndNeverShowsTheScriptItems)
{
    const std::vector<std::string> signedOut = {"Check Updates", "Last Command Line", "Export Apps", "Import Apps",
                                                "-", "Language", "System Settings", "Work bench",
                                                "Setup via cloud", "-", "Login", "About", "Help"};
    std::vector<std::string> signedInMenu = signedOut;
    signedInMenu[10] = "Logout";
    wnd->onDropBoxClick(nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([] { return !shownShellMenuTexts().empty(); }));
    EXPECT_EQ(texts(shownShellMenuTexts()), signedOut);
    closeShellMenu();

    signIn();
    wnd->onDropBoxClick(nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([] { return !shownShellMenuTexts().empty(); }));
    EXPECT_EQ(texts(shownShellMenuTexts()), signedInMenu);
    // Chosen from the menu, "Logout" signs out.
    ASSERT_TRUE(activateShownShellMenuItem(ShellMenus::Logout));
    ASSERT_TRUE(pumpUntil([] { return !ServerInvoker::getInstance()->isLoggedIn(); }));
    EXPECT_EQ(texts(wnd->mainMenu().texts()), signedOut);
    // The script console's commands still run when posted.
    post(ShellMenus::NewScript);
    EXPECT_TRUE(pumpUntil([&] { return wnd->navigationView->getViewCount() == 2; }));
}

TEST_F(ShellMenusWindowTest, TheTrayRaisesTheWindowAndShowsItsMenuInTheCurrentLanguage)
{
    wnd->showWindow(SW_HIDE);
    pumpPending();
    wnd->onTrayNotify(32, WM_LBUTTONUP);
    ASSERT_TRUE(pumpUntil([&] { return wnd->isVisible(); })) << "\"Open\" was posted";

    const struct {
        const char* language;
        std::vector<std::string> items;
        int checked;
    } cases[] = {
        {"zh-Hant", {"打開", "檢查更新", "語言", "關於", "退出"}, 1},
        {"English", {"Open", "Check Updates", "Language", "About", "Exit"}, 2},
        {"zh-Hans", {"打开", "检查更新", "语言", "关于", "退出"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        controller->setLanguage(UString(c.language));
        wnd->onTrayNotify(32, WM_RBUTTONDOWN);
        ASSERT_TRUE(pumpUntil([] { return !shownShellMenuTexts().empty(); }));
        EXPECT_EQ(texts(shownShellMenuTexts()), c.items);
        const ShellMenuItem& language = wnd->trayMenu().items[2];
        ASSERT_EQ(language.children.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(language.children[size_t(i)].checked, i == c.checked) << i;
        closeShellMenu();
        pumpPending();
    }
    controller->setLanguage(UString("English"));
}

TEST_F(ShellMenusWindowTest, ALoginStartsOneKeepAliveAndALogoutLeavesNoDigestsNorTimer)
{
    AppContext* context = AppContext::getInstance(true);
    signIn();
    const uint32_t first = controller->keepAliveTimer;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(controller->tokenInterval, 1'000'000'000ull) << "\"expires\" 7200 of the stand-in";
    EXPECT_EQ(controller->statusInterval, 64'800'000ull);
    EXPECT_EQ(context->getSetting(UString("LastLoginId")).toString(), UString("10001"));
    EXPECT_EQ(std::filesystem::path(removedAppsPath().str()).filename(),
              "app_rm_" + Util::nameHashText(UString("10001")).str());
    // A second login replaces the keep-alive.
    controller->onLoginChanged(false, nullptr);
    EXPECT_NE(controller->keepAliveTimer, 0u);
    EXPECT_NE(controller->keepAliveTimer, first);

    // A busy app keeps the user signed in.
    uptr<App> app = std::make_unique<App>();
    app->setId(UString("busy-app"));
    app->setStatus(0x100);
    ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
    controller->execAction(UString("Logout"));
    EXPECT_EQ(boxText(), "Please close all Apps before you log in or log out!");
    EXPECT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
    AppManager::getInstance()->removeApp(UString("busy-app"));

    // Digests an older version left in the settings go with the logout.
    context->setSetting(UString("LoginString"), UValue(UString("{old-md5}")));
    context->setSetting(UString("LoginShaString"), UValue(UString("{old-sha}")));
    controller->execAction(UString("Logout"));
    ASSERT_TRUE(pumpUntil([&] { return controller->keepAliveTimer == 0; }));
    EXPECT_FALSE(ServerInvoker::getInstance()->isLoggedIn());
    EXPECT_EQ(context->getSetting(UString("LoginString")).kind(), UValue::Null);
    EXPECT_EQ(context->getSetting(UString("LoginShaString")).kind(), UValue::Null);
    EXPECT_EQ(std::filesystem::path(removedAppsPath().str()).filename(), "app_rm");
}

TEST_F(ShellMenusWindowTest, PlugInsReachTheWindowThroughTheHost)
{
    OrvexImp* host = OrvexImp::obtain();
    ASSERT_EQ(host->getWindow(), static_cast<OrvexWndInterface*>(wnd.get()));
    // 1: a null view is refused; a view is pushed, whatever the flag.
    EXPECT_FALSE(host->pushView(nullptr, 0));
    EXPECT_EQ(wnd->navigationView->getViewCount(), 1);
    EXPECT_TRUE(host->pushView(new UView(), 7));
    EXPECT_TRUE(pumpUntil([&] { return wnd->navigationView->getViewCount() == 2; }));
    // 2 and 3: no tab, nothing remembered.
    EXPECT_FALSE(host->restorePreviousTab());
    host->forgetPreviousTab();
    // 4: internal apps never count as busy.
    class Starting : public App {
    public:
        bool isStarting() override { return true; }
    };
    const struct {
        bool internal;
        bool busy;
    } apps[] = {{true, false}, {false, true}};
    for (const auto& c : apps) {
        uptr<App> app = std::make_unique<Starting>();
        app->setId(UString("plugin-probe-app"));
        app->setInternal(c.internal);
        ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
        EXPECT_EQ(host->isAppBusy(nullptr), c.busy) << c.internal;
        AppManager::getInstance()->removeApp(UString("plugin-probe-app"));
    }
    // 9: the service client's text.
    EXPECT_EQ(host->formatErrorText(UString("LoginFail"), 5),
              ServerInvoker::getInstance()->formatErrorText(UString("LoginFail"), 5));
    // 8: the answer reaches the callback on the UI thread.
    bool onUiThread = false;
    int code = -99;
    host->callRestAsync(UString("user/pushserver.rest"), {}, [&](int result, UString) {
        onUiThread = BaseUI::isUIThread();
        code = result;
    });
    ASSERT_TRUE(pumpUntil([&] { return code != -99; }));
    EXPECT_TRUE(onUiThread);
}

TEST_F(ShellMenusWindowTest, PushedBannerChangesFetchTheBannersUnlessTheRegistrySwitchesThemOff)
{
    const auto fetches = [this] { return countLines(peer.log(), "/api/orvex/orvexcustomize.rest"); };
    MPTool* tool = MPTool::instance();
    // The launch's change check names banners: its fetch comes first.
    ASSERT_TRUE(pumpUntil([&] { return fetches() >= 1; }));
    pumpPending();
    const struct {
        const char* text;
        const char* bannerFlag;    // null: none
        bool fetched;
    } cases[] = {
        {"{\"category\": 2}", nullptr, true},
        {"{\"category\": 2}", "0", true},
        {"{\"category\": 2}", "1", false},
        {"{\"category\": 5}", nullptr, false},
        {"not json", nullptr, false},
        {"[2]", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        tool->writeRegistry(UString("BannerFlag"), c.bannerFlag ? UValue(UString(c.bannerFlag)) : UValue::null(),
                            UString("Orvex"));
        const size_t before = fetches();
        controller->pushCallback(1, UString(c.text));
        // The notice reaches the controller on the UI thread; only a fetch goes on
        // in the background.
        pumpPending();
        if (c.fetched) {
            EXPECT_TRUE(pumpUntil([&] { return fetches() == before + 1; }));
        } else {
            EXPECT_EQ(fetches(), before);
        }
    }
    tool->writeRegistry(UString("BannerFlag"), UValue::null(), UString("Orvex"));
}

// The server decides what a notice holds: its log line is one line of bounded length.
TEST_F(ShellMenusWindowTest, APushedNoticeIsLoggedOnOneBoundedLine)
{
    LogCapture capture;
    const std::string notice = "{\"category\": 5,\n\"message\": \"" + std::string(5000, 'x') + "\"}";
    controller->pushCallback(1, UString(notice));
    pumpPending();
    std::istringstream lines(capture.text());
    std::string line, logged;
    while (std::getline(lines, line)) {
        if (line.find("get message") != std::string::npos)
            logged = line;
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_LT(logged.size(), 400u) << logged;
    EXPECT_NE(logged.find("{\"category\": 5, \"message\": \"xxx"), std::string::npos) << logged;
    EXPECT_NE(logged.find("... (" + std::to_string(notice.size()) + " bytes)"), std::string::npos) << logged;
}

TEST_F(ShellMenusWindowTest, TheDefaultAppsSkipTheRemovedOnesOnlyAfterALogin)
{
    const auto requested = [this](const char* name) {
        return countLines(peer.log(), std::string("/defaults/") + name + "/app.esc");
    };
    // Without a user nothing is asked of the service.
    controller->setupEnDefaultApps(false);
    EXPECT_EQ(boxText(), "Please login first...");
    signIn();
    const std::string base = peer.base("primary");
    peer.answer("app/fetchdefaultenapps.rest",
                R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"b","address":"{{base}}/defaults/removed/app.esc"},)"
                R"({"id":"a","address":"{{base}}/defaults/kept/app.esc"}]})");
    peer.answer("defaults/kept/app.esc", R"(<app><name>Kept</name><id>kept-app</id><version>1.0</version>)"
                                         R"(<start><profile><url main="{{base}}/defaults/kept.html"/></profile></start></app>)");
    addToRemovedApps(UString(base + "/defaults/removed/app.esc"));
    addToRemovedApps(UString("http://elsewhere.example/x/app.esc"));

    // After a login: the removed app, first in the list, is left out; the
    // install of the next one has ended meanwhile.
    controller->setupEnDefaultApps(true);
    ASSERT_TRUE(pumpUntil([&] { return AppManager::getInstance()->findApp(UString("kept-app")) != nullptr; }));
    EXPECT_EQ(requested("removed"), 0u);
    EXPECT_GE(requested("kept"), 1u);

    // "Setup via cloud": the removed one is asked for again.
    controller->setupEnDefaultApps(false);
    EXPECT_TRUE(pumpUntil([&] { return requested("removed") >= 1; }));
    // The list stays as the user made it.
    EXPECT_TRUE(controller->isRemovedApp(UString(base + "/defaults/removed/app.esc")));
    AppManager::getInstance()->removeApp(UString("kept-app"));
}

TEST_F(ShellMenusWindowTest, TheDefaultAppsWaitForTheUsersAppsAndAnInstallUnderWayIsNotStartedAgain)
{
    const auto requested = [this](const char* name) {
        return countLines(peer.log(), std::string("/defaults/") + name + "/app.esc");
    };
    signIn();
    ASSERT_TRUE(pumpUntil([&] { return !controller->appsLoading(); }));
    peer.answer("app/fetchdefaultenapps.rest",
                R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"a","address":"{{base}}/defaults/quick/app.esc"},)"
                R"({"id":"b","address":"{{base}}/defaults/slow/app.esc"}]})");
    for (const char* name : {"quick", "slow"})
        peer.answer(std::string("defaults/") + name + "/app.esc",
                    std::string("<app><name>") + name + "</name><id>" + name + "-app</id><version>1.0</version>"
                        + "<start><profile><url main=\"{{base}}/defaults/" + name + ".html\"/></profile></start></app>");
    // The slow one's descriptor takes its time, as over a real network.
    peer.fail("*", "slow", "path=defaults/slow/app.esc ms=1500");
    LogCapture capture;
    // A setup whose list is in while the user's apps load (as after a login): its check
    // waits for them, and runs as the load ends.
    const auto setupDuringALoad = [&] {
        controller->beginAppsLoad();
        controller->setupEnDefaultApps(false);
        const bool waited = pumpUntil([&] { return controller->waitingForApps() == 1; });
        controller->endAppsLoad();
        return waited;
    };

    // The first: without the wait it would find none of the user's apps.
    controller->beginAppsLoad();
    controller->setupEnDefaultApps(false);
    ASSERT_TRUE(pumpUntil([&] { return controller->waitingForApps() == 1; }));
    EXPECT_EQ(requested("quick") + requested("slow"), 0u);
    controller->endAppsLoad();
    // The second, while the slow install waits for its descriptor: left be.
    ASSERT_TRUE(setupDuringALoad());
    ASSERT_TRUE(pumpUntil([&] {
        AppManager* manager = AppManager::getInstance();
        return manager->findApp(UString("quick-app")) && manager->findApp(UString("slow-app"));
    }));
    // The third, once both are in: they are the user's.
    ASSERT_TRUE(setupDuringALoad());

    const std::string log = capture.text();
    EXPECT_NE(log.find("App install under way url " + peer.base("primary") + "/defaults/slow/app.esc"), std::string::npos);
    EXPECT_NE(log.find("existApp=quick-app"), std::string::npos);
    EXPECT_NE(log.find("existApp=slow-app"), std::string::npos);
    size_t installs = 0;
    for (size_t at = log.find("check for install App"); at != std::string::npos; at = log.find("check for install App", at + 1))
        ++installs;
    EXPECT_EQ(installs, 2u) << "one install for each app";
    for (const char* id : {"quick-app", "slow-app"})
        AppManager::getInstance()->removeApp(UString(id));
}

TEST_F(ShellMenusWindowTest, RequestsOfAnotherStartWaitWhileTheAppsLoadAndThenGoOnInTheirOrder)
{
    ASSERT_TRUE(pumpUntil([&] { return !controller->appsLoading(); }));
    LogCapture capture;
    controller->beginAppsLoad();
    controller->processCommandLine(UString("orvex://start/first"), false);
    controller->processCommandLine(UString("orvex://start/second"), false);
    EXPECT_EQ(controller->waitingForApps(), 2u);
    controller->endAppsLoad();
    EXPECT_EQ(controller->waitingForApps(), 0u);
    // Once the apps are in, a request goes on at once.
    controller->processCommandLine(UString("orvex://start/third"), false);
    EXPECT_EQ(controller->waitingForApps(), 0u);
    // The app manager took them in their order.
    const std::string log = capture.text();
    const size_t first = log.find("first app: orvex://start/first");
    const size_t second = log.find("first app: orvex://start/second");
    const size_t third = log.find("first app: orvex://start/third");
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

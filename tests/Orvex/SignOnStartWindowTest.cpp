// A sign-on app's tile pressed while nobody is signed in, in the real main
// window against the service stand-in: the login page opens and nothing
// starts; once the user has signed in on that page the app starts, and the
// shell sets up the enterprise's default apps.
#include "LoginWindowFixture.h"

#include "AppController.h"
#include "AppTestSupport.h"
#include "TestFiles.h"
#include "UXmlDocument.h"

#include <filesystem>

namespace {

using namespace login_test;

class SignOnStartWindowTest : public LoginWindowFixture {
protected:
    void SetUp() override
    {
        // The apps this test installs stay in a work folder of its own.
        oldWork = AppContext::getInstance(true)->getWorkPath();
        AppContext::getInstance(true)->setWorkPath(test_files::u(test_files::freshFolder() / "work"));
        AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
        LoginWindowFixture::SetUp();
        // The start brings no window forward: its activation does not wait for one.
        AppManager::getInstance()->setActivationPause([](int32_t) {});
    }
    void TearDown() override
    {
        if (App* app = AppManager::getInstance()->findApp(UString("cloud")))
            app->terminate();
        AppManager::getInstance()->removeApp(UString("kept-app"));
        LoginWindowFixture::TearDown();
        AppManager::setUserAppTest(nullptr);
        AppContext::getInstance(true)->setWorkPath(oldWork);
    }

    UString oldWork;
};

} // namespace

TEST_F(SignOnStartWindowTest, TheLoginPageOpensAndAfterTheLoginTheAppStartsAndTheDefaultAppsFollow)
{
    peer.command("account demo demo");
    peer.answer("app/fetchdefaultenapps.rest",
                R"({"flag":true,"errCode":0,"errMsg":"","extinfo":[{"id":"a","address":"{{base}}/defaults/kept/app.esc"}]})");
    peer.answer("defaults/kept/app.esc", R"(<app><name>Kept</name><id>kept-app</id><version>1.0</version>)"
                                         R"(<start><profile><url main="{{base}}/defaults/kept.html"/></profile></start></app>)");
    const std::string descriptor =
        "<app><id>cloud</id><name>Cloud</name><openMode>disembed</openMode><start><profile><exe main=\"" +
        std::string(ORVEX_PEER_DIR) + "/orvex-process-peer\" commandline=\"--sleep 120000\"/></profile></start></app>";
    uptr<UXmlDocument> document = UXmlDocument::create();
    ASSERT_TRUE(document->parse(UString(descriptor)));
    uptr<App> made(new App);
    ASSERT_TRUE(made->load(document->getRoot()));
    App* app = made.get();
    app->setSso(true);
    app->setCategory(UString("CORBEL"));
    app->setAddress(UString("http://h/talliscloudapp.jsp"));
    std::filesystem::create_directories((AppManager::getAppsPath() + "/cloud").str());
    ASSERT_TRUE(AppManager::getInstance()->addApp(made, false));
    ASSERT_FALSE(ServerInvoker::getInstance()->isLoggedIn());

    AppController tile(app);
    EXPECT_EQ(tile.execAction(UString("AppStart")), 1);
    LoginView* login = waitForPage<LoginView>();
    ASSERT_NE(login, nullptr) << "the login page opens";
    auto* page = dynamic_cast<LoginController*>(login->getController(false));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->getSetupDefaultApps()) << "the start sets them up, not the login";
    EXPECT_FALSE(app->isRunning()) << "nothing starts before the login";

    page->getModel(true)->setAttribute(UString("userName"), UValue(UString("demo")));
    page->getModel(true)->setAttribute(UString("password"), UValue(UString("demo")));
    page->execAction(UString("Login"));
    ASSERT_TRUE(pumpUntil([] { return ServerInvoker::getInstance()->isLoggedIn(); })) << boxText();
    ASSERT_TRUE(pumpUntil([this] { return mainView->getStatusText()->getText() == UString("LoadAppsOK"); }))
        << mainView->getStatusText()->getText();
    ASSERT_TRUE(pumpUntil([] {
        App* started = AppManager::getInstance()->findUserApp(UString("cloud"), UString());
        return started && started->isRunning();
    }, 30000)) << "the app starts once the user has signed in";
    // Set up by the start (the login page itself was told not to): the
    // enterprise's list is asked for and its app fetched.
    ASSERT_TRUE(pumpUntil([this] { return countLines(peer.log(), "/defaults/kept/app.esc") >= 1; }, 30000));
    EXPECT_GE(countLines(peer.log(), "/api/app/fetchdefaultenapps.rest"), 1u);
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {false});
    EXPECT_TRUE(app_test::waitForIdlePool());
}

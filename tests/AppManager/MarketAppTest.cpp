// Market offers: the properties a market record gives them, and the address their
// web page opens with, signed on through the identity service of the service
// stand-in and handed to the stand-in of the desktop's opener.
#include "MarketApp.h"

#include "AppListParser.h"
#include "Eventually.h"
#include "AppTestSupport.h"
#include "BrowserStandIns.h"
#include "ServerInvoker.h"
#include "ServiceTestSupport.h"
#include "TestFiles.h"
#include "Util.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using browser_test::BrowserStandIns;

namespace {

class MarketAppTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(peer.ok());
        // The catalogue builds the service's market apps.
        AppListParser::install(nullptr);
        AppManager::getInstance();
        browsers = std::make_unique<BrowserStandIns>(root);
        browsers->install("xdg-open");
        ServerInvoker* invoker = ServerInvoker::getInstance();
        invoker->clearAccount();
        invoker->setCloudUrl(UString(peer.base("primary")));
        invoker->setCloudBackupUrl(UString(peer.base("backup")));
    }
    void TearDown() override
    {
        ServerInvoker::getInstance()->clearAccount();
        browsers.reset();
        WorkFolderTest::TearDown();
    }

    // Signs the demo user in with the identity server the login answer names ("": the
    // stand-in's own answer).
    void signIn(const std::string& identityServer)
    {
        std::string login = test_files::readBytes(std::string(ORVEX_SOURCE_DIR)
                                                  + "/tests/peers/servicepeer/fixtures/user/loginwithca.rest.json");
        while (!login.empty() && (login.back() == '\n' || login.back() == '\r'))
            login.pop_back();
        if (!identityServer.empty()) {
            const std::string key = "\"kvoServer\":\"https://id.example.test/kvo/rest\"";
            const size_t at = login.find(key);
            ASSERT_NE(at, std::string::npos);
            login.replace(at, key.size(), "\"kvoServer\":\"" + identityServer + "\"");
        }
        peer.answer("user/loginwithca.rest", login);
        UString challenge;
        ASSERT_EQ(ServerInvoker::getInstance()->loginWithPassword(UString("demo"), UString("pw"), challenge), 0);
    }

    // What the desktop's opener is given when the offer opens; empty when it is not run.
    std::vector<std::string> opened(const std::string& appUrl)
    {
        MarketApp app;
        app.setId("offer");
        app.setAppURL(UString(appUrl));
        const size_t before = browsers->starts().size();
        app.openSsoUrl();
        // An opener it started is a child of this process until it has written its
        // record and ended.
        EXPECT_TRUE(eventually([] { return !openerRunning(); }, std::chrono::seconds(60)));
        const std::vector<browser_test::Start> starts = browsers->starts();
        std::vector<std::string> result;
        for (size_t i = before; i < starts.size(); ++i)
            result.insert(result.end(), starts[i].args.begin(), starts[i].args.end());
        return result;
    }

    // A child of this process runs as "xdg-open" (ended ones wait to be reaped as zombies).
    static bool openerRunning()
    {
        const std::string parent = std::to_string(getpid());
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = test_files::readBytes(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(close + 1));
            std::string state, ppid;
            fields >> state >> ppid;
            const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
            if (ppid == parent && name == "xdg-open" && state != "Z" && state != "X")
                return true;
        }
        return false;
    }

    ServiceTestPeer peer;
    std::unique_ptr<BrowserStandIns> browsers;
};

std::string signOn(const std::string& server, const std::string& appUrl)
{
    return server + "/cas/login?sysid=kvo&service=" + Util::urlEncode(UString(appUrl)).str() + "&token=TGT-demo-token";
}

} // namespace

TEST_F(MarketAppTest, TheGettersReadWhatAMarketRecordGave)
{
    peer.answer("app/listmarketappdetail.rest",
                R"({"id":"m1","name":"Planner","isMarketApp":true,"appURL":"https://m.test/p","detail":"D",)"
                R"("vendor":"V","slogan":"S","canTry":true,"canDirectTry":"1","appesc":"https://m.test/p/app.esc",)"
                R"("recommend":"7","recommendCode":"R"})");
    uptr<App> record = ServerInvoker::getInstance()->getMarketAppDetail("m1", ServerInvoker::getCategoryCachePath("m"));
    auto* planner = dynamic_cast<MarketApp*>(record.get());
    ASSERT_NE(planner, nullptr);
    EXPECT_EQ(planner->getAppURL(), "https://m.test/p");
    EXPECT_EQ(planner->getDetail(), "D");
    EXPECT_EQ(planner->getVendor(), "V");
    EXPECT_EQ(planner->getSlogan(), "S");
    EXPECT_EQ(planner->getAppEsc(), "https://m.test/p/app.esc");
    EXPECT_TRUE(planner->getCanTry());
    EXPECT_TRUE(planner->getCanDirectTry());
    EXPECT_EQ(planner->getRecommend(), 7);
    EXPECT_EQ(planner->getRecommendCode(), "R");

    // The stand-in's own record names neither address, trial nor recommendation.
    peer.command("clear");
    record = ServerInvoker::getInstance()->getMarketAppDetail("m2", ServerInvoker::getCategoryCachePath("m"));
    auto* plain = dynamic_cast<MarketApp*>(record.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getSlogan(), "Plan the week");
    EXPECT_EQ(plain->getAppURL(), "");
    EXPECT_FALSE(plain->getCanTry());
    EXPECT_FALSE(plain->getCanDirectTry());
    EXPECT_EQ(plain->getRecommend(), 0);
    EXPECT_EQ(plain->getRecommendCode(), "");

    // A setter answers what the property store answers, and the getter reads it back.
    MarketApp app;
    EXPECT_TRUE(app.setRecommend(-3));
    EXPECT_EQ(app.getRecommend(), -3);
    EXPECT_TRUE(app.setCanTry(false));
    EXPECT_FALSE(app.getCanTry());
}

TEST_F(MarketAppTest, AnOfferOpensThroughTheIdentityServiceForASignedInUser)
{
    const std::string page = "https://market.example.test/apps/planner/";
    const std::string query = "https://market.example.test/open?id=7&lang=zh/x";
    const struct {
        const char* name;
        std::string identityServer;    // "-": nobody signed in; "": the stand-in's own
        bool token;
        std::string appUrl;
        std::vector<std::string> opened;
    } cases[] = {
        {"a server whose address ends in a path segment", "", true, page,
         {signOn("https://id.example.test/kvo", page)}},
        {"a server whose address ends in '/'", "https://id.example.test/kvo/", true, page,
         {signOn("https://id.example.test/kvo", page)}},
        {"a server without a path", "https://id.example.test", true, page, {signOn("https://id.example.test", page)}},
        {"an address with '?', '&' and '='", "", true, query, {signOn("https://id.example.test/kvo", query)}},
        {"no token", "", false, page, {page}},
        {"nobody signed in", "-", true, page, {page}},
        // Only web pages are opened.
        {"no address", "", true, "", {}},
        {"a file", "-", true, "file:///etc/passwd", {}},
        {"another scheme", "-", true, "ftp://market.example.test/p", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerInvoker::getInstance()->clearAccount();
        peer.command("clear");
        if (c.identityServer != "-")
            signIn(c.identityServer);
        if (!c.token)
            peer.answer("user/token.rest", "");
        EXPECT_EQ(opened(c.appUrl), c.opened);
    }
    // The signed-in user's token went to the service once per signed-in case.
    EXPECT_EQ(peer.lastRequest("user/token.rest").query.at("accessToken"), "demo-access-token");
}

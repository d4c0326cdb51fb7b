// The password login page in a real main window against the stand-in's
// accounts: every outcome of a login with its boxes, the system's prompts
// (answered by the scripted box backend), the pages the browser was asked to
// open (a stand-in opener on PATH), what is remembered in a private keyring
// and in "setting.cfg", and what the shell was told. Then the dialog itself:
// its layout on the screen, its focus, Enter, its links, a second click.
#include "LoginWindowFixture.h"

#include "KeyringSupport.h"
#include "RememberedLogin.h"
#include "ScriptedBoxBackend.h"
#include "UCheckBox.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UserActiveView.h"
#include "UserRegisterView.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace login_test;

namespace fs = std::filesystem;

// The folder every helper here reads or writes under. ORVEX_TEST_SANDBOX must be set before a test
// starts, because getenv gives null otherwise and a path cannot be made from null.
fs::path sandbox()
{
    return fs::path(std::getenv("ORVEX_TEST_SANDBOX"));
}

// A file that does not exist reads as "": the stream fails to open and nothing is copied. opened()
// relies on this until the opener has run for the first time. Binary mode keeps the bytes as they
// are, which the scan for secrets needs.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at '\n', and a newline at the very end adds no empty element: "a\nb\n" gives {"a", "b"}
// and "" gives an empty list. As the opener's echo ends each run with a newline, the size of the
// list is the number of runs.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

const char* const loginPath = "/api/user/loginwithca.rest";
const char* const activationCheckPath = "/api/user/iskvouseractivate.rest";
const char* const changePage = "https://id.example.test/updatepass";
// Only the beginning of the box's text. The error code and the service's own message follow it, so
// tests either append these or compare the beginning alone.
const char* const loginFailed = "Login failed! Please ensure your user id and password are correct.";
const char* const realName = "Your account is not yet authenticated by real name, please finish it quickly.";
const char* const weak = "The current password is weak. Please change the password quickly";

// A login answer of the service that signs "demo" in, with its own
// "noAuthLoginTimes" and "updatepassurl".
std::string signedInAnswer(int loginsLeft, const std::string& changeAddress)
{
    // The count goes in as a bare number and the address between quotes without escaping, so the
    // address must hold no quote or backslash. signedInAnswer(0, "") gives "noAuthLoginTimes":0
    // and "updatepassurl":"", an answer that signs in and leads to the real-name question alone.
    return R"({"flag":true,"errCode":0,"errMsg":"","noAuthLoginTimes":)" + std::to_string(loginsLeft)
           + R"(,"updatepassurl":")" + changeAddress
           + R"(","sessionid":"s-1","accesstoken":"a","refreshtoken":"r","userCode":"U1","expires":7200,)"
             R"("extinfo":{"id":"10001","username":"demo"}})";
}

// Each test drives a login page through its model, its shapes or the shell's actions, then
// compares four traces: the boxes on the screen, the opener's record, the keyring with the
// settings, and the counters the fixture keeps for the shell.
class PasswordLoginWindowTest : public LoginWindowFixture {
protected:
    void SetUp() override
    {
        // The desktop's opener: a stand-in that appends its arguments to a file.
        const fs::path bin = sandbox() / "opener-bin";
        // The folder comes first in PATH, so "xdg-open" is found here before the desktop's own.
        // This happens before the fixture's set-up, so whatever that set-up starts already
        // inherits the changed PATH.
        fs::create_directories(bin);
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete before it is made executable. The record's path stands unquoted in the script
        // and so must hold no blanks.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> " << openedRecord().string() << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
        LoginWindowFixture::SetUp();
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves the test's body at once and skips the clean-up at the end of
        // its loop. The app manager is shared by the tests of the process, so a busy app left in
        // it would make later logins refuse.
        AppManager::getInstance()->removeApp(UString("busy-app"));
        LoginWindowFixture::TearDown();
    }

    static fs::path openedRecord() { return sandbox() / "opened.txt"; }
    // The addresses the opener was started with, in order.
    static std::vector<std::string> opened() { return lines(readText(openedRecord())); }

    // Gives null for a null view as well as for a controller of another type, so startLogin()
    // needs a single check.
    LoginController* pageOf(LoginView* view)
    {
        return view ? dynamic_cast<LoginController*>(view->getController(false)) : nullptr;
    }
    // A new login page on which "Login" runs with the account and password.
    LoginController* startLogin(const char* account, const char* password)
    {
        // The values go straight into the page's model, past the edits, and the two boxes stay as
        // the page set them. The returned pointer is good only while the page is open: once the
        // window has gone home it may only be handed to isObjectAlive().
        LoginController* page = pageOf(openLoginPage());
        if (!page)
            return nullptr;
        page->getModel(true)->setAttribute(UString("userName"), UValue(UString(account)));
        page->getModel(true)->setAttribute(UString("password"), UValue(UString(password)));
        page->execAction(UString("Login"));
        return page;
    }
    static UString setting(const char* key)
    {
        return AppContext::getInstance(true)->getSetting(UString(key)).toString();
    }
    // The digests the keyring keeps for the account, "" when none.
    static std::string remembered(const char* account)
    {
        // Joins the two digests in the form digestsOf() builds, "{md5} {sha1}", so that a kept
        // login compares with a password by plain string equality. An account with nothing kept
        // gives "", which no kept pair can equal because of the blank.
        UString md5, sha1;
        return serviceDigestStore()->load(UString(account), md5, sha1) ? (md5 + " " + sha1).str()
                                                                              : std::string();
    }
    static std::string digestsOf(const char* password)
    {
        // The braces belong to the kept form only. The request to the service carries the same
        // digests without them.
        return "{" + UCryptMD5().digest(UString(password)).str() + "} {" + UCryptSha1().digest(UString(password)).str()
               + "}";
    }
    // The message boxes shown so far, each "caption|kind|text".
    std::vector<std::string> prompts()
    {
        // The kind is written as its number, so the tables show 3 for the questions answered with
        // Yes or No and 1 for the one answered with OK.
        std::vector<std::string> out;
        for (const auto& message : boxes->messages)
            out.push_back(message.caption.str() + "|" + std::to_string(message.kind) + "|" + message.text.str());
        return out;
    }
    // The shape's rectangle in the view's coordinates.
    static URect placeIn(UShape* view, UShape* shape)
    {
        // Both rectangles are taken to window coordinates first, then the view's corner is
        // subtracted. A view at (370, 200) with a shape at (520, 240, 720, 270) gives (150, 40,
        // 350, 70), wherever the window places the view.
        const URect outer = view->toWindowRect(view->getRect());
        const URect inner = shape->toWindowRect(shape->getRect());
        return URect(inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
                     inner.bottom - outer.top);
    }

    // As a member it exists before SetUp and until after TearDown, so a message box raised during
    // either one meets the scripted backend too.
    ui_test::ScopedScriptedBoxes boxes;
};

} // namespace

// ---- What a login does -------------------------------------------------------------

TEST_F(PasswordLoginWindowTest, EveryOutcomeOfALoginShowsRemembersAndTellsTheShellAsItShould)
{
    if (!keyringDaemonsInstalled())
        GTEST_SKIP() << "no keyring daemon on this machine";
    const std::unique_ptr<PrivateKeyring> keyring = startPrivateKeyring();
    ASSERT_NE(keyring, nullptr);
    uptr<LoginDigestStore> store = serviceDigestStore();
    // A pair that no password's digests can equal. After a case it tells three results apart:
    // still planted means the keyring was not touched, demoDigests means it was replaced, and ""
    // means it was removed.
    const std::string planted = "{old-md5} {old-sha1}";
    const std::string demoDigests = digestsOf("demo");
    const std::string realNamePage = "https://127.0.0.1/usercenter/usermng";

    // Each row is one complete login, and the fields are filled by position, so a new field has to
    // be added at the same place in every row. The order of the rows matters too: the row without
    // an error code expects the service's text from the row before it.
    const struct {
        const char* name;
        std::vector<std::string> commands;   // for the stand-in, after "clear" and "identity on"
        const char* user;
        const char* password;
        bool remember;
        bool automatic;
        int direct;                          // not 0: this result handed to the page, no request
        bool busy;
        std::vector<int> answers;            // of the message boxes, in turn
        // What follows.
        std::string box;                     // the information or error box
        std::vector<std::string> prompts;    // "caption|kind|text"
        std::vector<std::string> opened;     // addresses given to the browser
        bool signedIn;
        bool asked;                          // the service was asked anything
        // After a login that succeeds the name is kept when either box is checked and emptied when
        // both are off. A login that fails leaves the "demo" set before the row.
        const char* lastUser;
        // Only a login that succeeds changes this: with "autoLogin" checked the new digests
        // replace the planted ones, without it they are removed, even when the user's name is
        // remembered.
        std::string digests;                 // kept for "demo"
    } cases[] = {
        {"remember and auto", {"account demo demo"}, "demo", "demo", true, true, 0, false, {}, "Login succeeded.", {},
         {}, true, true, "demo", demoDigests},
        {"remember only", {"account demo demo"}, "demo", "demo", true, false, 0, false, {}, "Login succeeded.", {}, {},
         true, true, "demo", ""},
        {"auto only", {"account demo demo"}, "demo", "demo", false, true, 0, false, {}, "Login succeeded.", {}, {},
         true, true, "demo", demoDigests},
        {"neither", {"account demo demo"}, "demo", "demo", false, false, 0, false, {}, "Login succeeded.", {}, {},
         true, true, "", ""},
        {"a certificate demanded", {"account demo demo ca"}, "demo", "demo", true, true, 0, false, {},
         "Please insert CA USB key", {}, {}, false, true, "demo", planted},
        // A server that is down logs nothing of what it was asked.
        {"service unreachable", {"account demo demo", "down *"}, "demo", "demo", true, true, 0, false, {},
         "Orvex server is unreachable, please check your network.", {}, {}, false, false, "demo", planted},
        {"wrong password", {"account demo demo"}, "demo", "wrong", true, true, 0, false, {},
         std::string(loginFailed) + " (Error code: -2)\r\nWrong user name or password", {}, {}, false, true, "demo",
         planted},
        // The result alone, after the refusal above: its text stays the service's last.
        {"refused without an error code", {"account demo demo"}, "demo", "demo", true, true, -3, false, {},
         std::string(loginFailed) + " (Error code: -3)\r\nWrong user name or password", {}, {}, false, false, "demo",
         planted},
        {"weak password, signed in, Yes", {"account demo demo weak"}, "demo", "demo", true, false, 0, false,
         {BaseUI::BoxYes}, "Login succeeded.",
         {"Weak Password Hint|3|" + std::string(weak)
          + "You will not allow to login after August 15th, 2024.\r\nAre you want to mofidy password ?"},
         {changePage}, true, true, "demo", ""},
        {"weak password, signed in, No", {"account demo demo weak"}, "demo", "demo", true, false, 0, false,
         {BaseUI::BoxNo}, "Login succeeded.",
         {"Weak Password Hint|3|" + std::string(weak)
          + "You will not allow to login after August 15th, 2024.\r\nAre you want to mofidy password ?"},
         {}, true, true, "demo", ""},
        {"weak password, refused", {"account demo demo weak=refused"}, "demo", "demo", true, true, 0, false,
         {BaseUI::BoxOk}, std::string(loginFailed) + " (Error code: -2)\r\n" + weak,
         {"Weak Password Hint|1|" + std::string(weak) + "\r\nClick OK and modify password"}, {changePage}, false,
         true, "demo", planted},
        {"a change page that is no web address", {"account demo demo"}, "demo", "demo", true, false, 0, false,
         {BaseUI::BoxYes}, "Login succeeded.",
         {"Weak Password Hint|3|" + std::string(weak)
          + "You will not allow to login after August 15th, 2024.\r\nAre you want to mofidy password ?"},
         {}, true, true, "demo", ""},
        {"real name: no count", {"account demo demo realname=-1"}, "demo", "demo", true, false, 0, false, {},
         "Login succeeded.", {}, {}, true, true, "demo", ""},
        {"real name: refused at 0", {"account demo demo realname=0"}, "demo", "demo", true, true, 0, false, {},
         std::string(loginFailed) + " (Error code: -2)\r\n" + realName + "left login times:0", {}, {}, false, true,
         "demo", planted},
        {"real name: 0 left, signed in", {"account demo demo"}, "demo", "demo", true, false, 0, false, {BaseUI::BoxNo},
         "Login succeeded.",
         {"No Authenticate Hint|3|" + std::string(realName) + "\r\nleft login times:0\r\ndo you want to finish it?"},
         {}, true, true, "demo", ""},
        {"real name: 3 left, Yes", {"account demo demo realname=3"}, "demo", "demo", true, false, 0, false,
         {BaseUI::BoxYes}, "Login succeeded.",
         {"No Authenticate Hint|3|" + std::string(realName) + "\r\nleft login times:3\r\ndo you want to finish it?"},
         {realNamePage}, true, true, "demo", ""},
        {"real name: uncounted, then a weak password", {"account demo demo realname=10000 weak"}, "demo", "demo",
         true, false, 0, false, {BaseUI::BoxNo, BaseUI::BoxNo}, "Login succeeded.",
         {"No Authenticate Hint|3|" + std::string(realName) + "\r\ndo you want to finish it?",
          "Weak Password Hint|3|" + std::string(weak)
              + "You will not allow to login after August 15th, 2024.\r\nAre you want to mofidy password ?"},
         {}, true, true, "demo", ""},
        {"a busy app", {"account demo demo"}, "demo", "demo", true, true, 0, true, {},
         "Please close all Apps before you log in or log out!", {}, {}, false, false, "demo", planted},
        {"no password", {"account demo demo"}, "demo", "", true, true, 0, false, {},
         "Username or password should not empty", {}, {}, false, false, "demo", planted},
        {"no account name", {"account demo demo"}, " ", "demo", true, true, 0, false, {},
         "Username or password should not empty", {}, {}, false, false, "demo", planted},
    };
    // The opener's record is never emptied between rows, so the expected list grows with it. An
    // unwanted address that arrives late still shows up in the comparison of a later row.
    std::vector<std::string> expectedOpened;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the row's own commands, as it would otherwise take the row's
        // account away again.
        peer.command("clear");
        peer.command("identity on");
        quietInbox();
        for (const std::string& command : c.commands)
            peer.command(command);
        // These two rows need an answer that the account commands do not give, and they are found
        // by name: renaming a row means renaming it here as well. The -1 stands for no count, so
        // only the password question is asked.
        if (std::string(c.name) == "a change page that is no web address")
            peer.answer("user/loginwithca.rest", signedInAnswer(-1, "javascript:alert(1)"));
        if (std::string(c.name) == "real name: 0 left, signed in")
            peer.answer("user/loginwithca.rest", signedInAnswer(0, ""));
        // The login remembered before.
        AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString("demo")));
        // Written anew for every row, because a row that signs in replaces or removes it. Together
        // with the name just set it makes the page open with "autoLogin" checked.
        ASSERT_TRUE(store->save("demo", "{old-md5}", "{old-sha1}"));
        // The answers are used up in the order of the questions: in the row with both prompts the
        // first belongs to the real name and the second to the weak password.
        boxes->answers.assign(c.answers.begin(), c.answers.end());
        boxes->messages.clear();
        // An app that is still busy makes the page refuse before it asks the service anything,
        // which is why this row expects no request and the planted digests.
        if (c.busy) {
            uptr<App> app = std::make_unique<StartingApp>();
            app->setId(UString("busy-app"));
            ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
        }
        // The counters run on through all the rows, so each row compares the growth since here and
        // not the totals.
        const int changesBefore = controller->loginChanges;
        const size_t callsBefore = afterLogins.size();
        // What the login asks the service (the inbox and others ask their own).
        const auto loginRequests = [&] {
            // Counts both steps of a login, the activation check and the login itself, so a row
            // that is stopped after the first step still counts as having asked.
            const std::vector<std::string> log = peer.log();
            return countLines(log, activationCheckPath) + countLines(log, loginPath);
        };
        const size_t requestsBefore = loginRequests();

        LoginView* view = openLoginPage();
        ASSERT_NE(view, nullptr);
        LoginController* page = pageOf(view);
        UModel* model = page->getModel(true);
        // Read before the row overwrites it: this is what the page made of the kept name and
        // digests on its own.
        EXPECT_EQ(model->getAttribute(UString("autoLogin")).toBool(), true) << "a login is remembered";
        model->setAttribute(UString("userName"), UValue(UString(c.user)));
        model->setAttribute(UString("password"), UValue(UString(c.password)));
        // The boxes' values are the strings "1" and "0", the same that a click on the check box
        // leaves in the model.
        model->setAttribute(UString("rememberUser"), UValue(UString(c.remember ? "1" : "0")));
        model->setAttribute(UString("autoLogin"), UValue(UString(c.automatic ? "1" : "0")));
        if (c.direct != 0)
            LoginController::onLoginResult({page, "demo", "demo", false, nullptr}, c.direct, UString());
        else
            page->execAction(UString("Login"));
        // Both conditions are needed. The result box alone could be seen while the wait box still
        // stands, and the absence of a wait box says nothing about whether the login has ended.
        // Pumping also lets the scripted answers reach the prompts.
        ASSERT_TRUE(pumpUntil([&] { return boxText() == c.box && boxText("U_WAIT").empty(); }))
            << "box: " << boxText() << " wait box: " << boxText("U_WAIT");
        if (c.signedIn) {
            ASSERT_TRUE(homeShown());
            // The after-login function runs later than the return to the home page, since the apps
            // are loaded in between, so it gets a wait of its own.
            ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == callsBefore + 1; }));
            EXPECT_EQ(afterLogins.back(), "0:LoadAppsOK") << "called once the apps were loaded again";
            EXPECT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
        } else {
            EXPECT_EQ(topView<LoginView>(), view) << "the page stays";
            // The flag has to fall on every way out. While it is set the page ignores "Login", and
            // the user could not try again.
            EXPECT_FALSE(page->isLoginInProgress());
        }
        EXPECT_EQ(controller->loginChanges, changesBefore + (c.signedIn ? 1 : 0));
        EXPECT_EQ(prompts(), c.prompts);
        EXPECT_EQ(setting("LastLoginUser"), UString(c.lastUser));
        EXPECT_EQ(remembered("demo"), c.digests);
        EXPECT_EQ(loginRequests() > requestsBefore, c.asked);
        // Rows refused before a request keep what was typed, and a row with a result handed in
        // never sent anything. A row that signed in is left out because the home page has taken
        // the place of its view by now.
        if (c.asked && c.direct == 0 && !c.signedIn) {
            // The request took the password with it.
            EXPECT_TRUE(model->getAttribute(UString("password"), UValue(UString())).toString().isEmpty());
            // The edit follows the model only while messages are pumped, so the model is checked
            // at once and the edit is waited for.
            EXPECT_TRUE(pumpUntil([&] { return child<UEdit>(view, "password")->getValue().isEmpty(); }));
        }
        expectedOpened.insert(expectedOpened.end(), c.opened.begin(), c.opened.end());
        // The opener is a process of its own and may write its line after the box is already up,
        // so a row that expects an address waits until the record has grown.
        if (!c.opened.empty()) {
            EXPECT_TRUE(pumpUntil([&] { return opened().size() == expectedOpened.size(); }));
        }
        EXPECT_EQ(opened(), expectedOpened);

        // Leaves the next row signed out, on the home page and without a busy app. Removing the
        // app is done for every row, also for those that added none.
        AppManager::getInstance()->removeApp(UString("busy-app"));
        ServerInvoker::getInstance()->clearAccount();
        wnd->navigationView->goHome();
        ASSERT_TRUE(homeShown());
    }
    // Each login sent the digests of its password only.
    const PeerRequest last = peer.lastRequest("user/loginwithca.rest");
    // The last row that reached the service signed "demo" in. Its body holds the bare digests,
    // without the braces that the kept ones have.
    EXPECT_EQ(member(last.body, "password"), UCryptMD5().digest(UString("demo")).str());
    EXPECT_EQ(member(last.body, "shaPwd"), UCryptSha1().digest(UString("demo")).str());
}

// The activation check comes before the login. When it finds the account inactive the login
// request is not sent at all, and the account name is carried over to the activation page.
TEST_F(PasswordLoginWindowTest, AnAccountThatNeedsActivationLeadsToTheActivationPageWithoutALogin)
{
    peer.command("account 13900000000 start123 inactive");
    LoginController* page = startLogin("13900000000", "start123");
    ASSERT_NE(page, nullptr);
    UserActiveView* activation = waitForPage<UserActiveView>();
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(child<UEdit>(activation, "userName")->getValue(), UString("13900000000"));
    EXPECT_EQ(boxText(), "The user need active before login");
    EXPECT_EQ(boxText("U_WAIT"), "");
    EXPECT_FALSE(page->isLoginInProgress());
    EXPECT_EQ(member(peer.lastRequest("user/iskvouseractivate.rest").body, "username"), "13900000000");
    // Zero login requests is the point here: the password must not leave the page for an account
    // that cannot sign in yet.
    EXPECT_EQ(countLines(peer.log(), loginPath), 0u);
    EXPECT_EQ(controller->loginChanges, 0);
}

TEST_F(PasswordLoginWindowTest, WhileALoginRunsASecondOneSendsNothingAndAFailedCheckLetsTheLoginGoOn)
{
    peer.command("account demo demo");
    // The activation check fails: the login goes on.
    peer.fail("*", "status", "path=user/iskvouseractivate.rest count=1 status=500");
    // The first login request stays unanswered until "release", which gives the test a login that
    // is certainly still running while it clicks.
    peer.fail("*", "hold", "path=user/loginwithca.rest count=1");
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    fill(child<UEdit>(view, "userName"), "demo");
    // fill() ends with Enter, and Enter in the password starts the login, so no click on the
    // button is needed before the request arrives.
    fill(child<UEdit>(view, "password"), "demo");
    ASSERT_TRUE(requestArrived(loginPath, 0));
    EXPECT_EQ(boxText("U_WAIT"), "Signing on, please wait ...");
    LoginController* page = pageOf(view);
    EXPECT_TRUE(page->isLoginInProgress());
    // The password is typed again and "Login" clicked twice.
    page->getModel(true)->setAttribute(UString("password"), UValue(UString("demo")));
    // The running request has emptied the password, so without typing it again these attempts
    // would be refused as empty and would prove nothing about the running login. The button and
    // the action are both tried, as either one can start a login.
    for (int i = 0; i < 2; ++i) {
        click(child<UButton>(view, "Login"));
        EXPECT_EQ(page->execAction(UString("Login")), 0);
    }
    // Lets whatever the clicks queued run first. Counting straight away would miss a second
    // request that was only about to start.
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), activationCheckPath), 1u);
    EXPECT_EQ(countLines(peer.log(), loginPath), 1u);
    EXPECT_EQ(boxText("U_WAIT"), "Signing on, please wait ...") << "the wait box stays until the result";
    peer.command("release");
    ASSERT_TRUE(homeShown());
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(controller->loginChanges, 1);
    // Counted again after the end: the ignored clicks were not kept and carried out once the first
    // login was over.
    EXPECT_EQ(countLines(peer.log(), loginPath), 1u);
}

TEST_F(PasswordLoginWindowTest, ASuccessAfterThePageClosedChangesNothingButReachesTheShell)
{
    peer.command("account demo demo");
    // A name other than the one that signs in, so that a write by the closed page would show as
    // "demo".
    AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString("someone")));
    peer.fail("*", "hold", "path=user/loginwithca.rest count=1");
    LoginController* page = startLogin("demo", "demo");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(requestArrived(loginPath, 0));
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    // Makes sure that the result really meets a page that is gone. With the controller still alive
    // the rest of the test would pass without trying that case.
    ASSERT_FALSE(BaseUI::isObjectAlive(page, BaseUI::KindController));
    peer.command("release");
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(controller->loginChanges, 1);
    // The page can no longer be asked for its flag or its after-login function, so both must have
    // travelled with the request.
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {false}) << "the pair of the request";
    EXPECT_EQ(setting("LastLoginUser"), UString("someone"));
    EXPECT_NE(boxText(), "Login succeeded.");
    EXPECT_TRUE(boxes->messages.empty());
}

// The pair is the flag for the default apps and the after-login function. A page from
// openLoginPage() has false and a function, the shell's own page has true and none. The two logins
// therefore leave {false, true} in setupFlags and a single entry in afterLogins.
TEST_F(PasswordLoginWindowTest, EachPageHandsTheShellItsOwnPairAndTheLoginActionSetsTheDefaultAppsUp)
{
    peer.command("account demo demo");
    // Only the first login is held, so the second page's login further down gets its answer
    // without another release.
    peer.fail("*", "hold", "path=user/loginwithca.rest count=1");
    // A page that asks before an operation; it is left while its login runs.
    ASSERT_NE(startLogin("demo", "demo"), nullptr);
    ASSERT_TRUE(requestArrived(loginPath, 0));
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    // The shell's own "Login" makes a newer page.
    controller->execAction(UString("Login"));
    LoginView* second = waitForPage<LoginView>();
    ASSERT_NE(second, nullptr);
    LoginController* secondPage = pageOf(second);
    EXPECT_TRUE(secondPage->getSetupDefaultApps());

    // The first page's login ends: its own pair goes to the shell.
    peer.command("release");
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {false});
    EXPECT_EQ(topView<LoginView>(), second) << "the newer page stays";

    // The first page's login has signed the account in, so it is cleared to let the second page
    // start from a signed-out state.
    ServerInvoker::getInstance()->clearAccount();
    secondPage->getModel(true)->setAttribute(UString("userName"), UValue(UString("demo")));
    secondPage->getModel(true)->setAttribute(UString("password"), UValue(UString("demo")));
    secondPage->execAction(UString("Login"));
    ASSERT_TRUE(pumpUntil([&] { return controller->loginChanges == 2; }));
    EXPECT_EQ(controller->setupFlags, (std::vector<bool> {false, true}));
    ASSERT_TRUE(homeShown());
    pumpPending();
    EXPECT_EQ(afterLogins.size(), 1u) << "the shell's own page has no after-login function";
}

// Keeping the login can fail without failing the login itself: the user is signed in and the name
// goes to the settings, while the digests are dropped with a line in the log.
TEST_F(PasswordLoginWindowTest, AKeyringThatRefusesKeepsNothingAndTheNextPageStartsWithoutAutoLogin)
{
    // The test's session bus does not exist: no keyring answers.
    peer.command("account demo demo");
    // Has to exist before the login runs, since the lines searched for below are written while it
    // does.
    LogCapture capture;
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    LoginController* page = pageOf(view);
    UModel* model = page->getModel(true);
    model->setAttribute(UString("userName"), UValue(UString("demo")));
    model->setAttribute(UString("password"), UValue(UString("demo")));
    model->setAttribute(UString("autoLogin"), UValue(UString("1")));
    page->execAction(UString("Login"));
    ASSERT_TRUE(homeShown());
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(boxText(), "Login succeeded.");
    EXPECT_EQ(setting("LastLoginUser"), UString("demo"));
    const std::string log = capture.text();
    EXPECT_NE(log.find("login not remembered"), std::string::npos) << log;
    EXPECT_NE(log.find("the automatic login of the next start is off"), std::string::npos) << log;

    ServerInvoker::getInstance()->clearAccount();
    LoginView* next = openLoginPage();
    ASSERT_NE(next, nullptr);
    UModel* nextModel = pageOf(next)->getModel(true);
    // The two boxes have different sources: "autoLogin" needs digests in the keyring,
    // "rememberUser" only needs the name in the settings. That is why one is off and the other on
    // after the same login.
    EXPECT_FALSE(nextModel->getAttribute(UString("autoLogin")).toBool());
    EXPECT_TRUE(nextModel->getAttribute(UString("rememberUser")).toBool());
    EXPECT_EQ(nextModel->getAttribute(UString("userName")).toString(), UString("demo"));
    EXPECT_EQ(child<UCheckBox>(next, "autoLogin")->getValue(), UString("0"));
    EXPECT_EQ(child<UCheckBox>(next, "rememberUser")->getValue(), UString("1"));
}

TEST_F(PasswordLoginWindowTest, NeitherThePasswordNorItsDigestsReachALogTheSettingsOrAnyOtherFile)
{
    if (!keyringDaemonsInstalled())
        GTEST_SKIP() << "no keyring daemon on this machine";
    const std::unique_ptr<PrivateKeyring> keyring = startPrivateKeyring();
    ASSERT_NE(keyring, nullptr);
    // Unlike "demo", this text appears nowhere else, neither as a user name nor in a file name or
    // message, so a match can only come from the password itself.
    const std::string password = "Pa55word-of-the-scan";
    // A weak password and an open real name lead the login through both prompts, so the texts and
    // log lines of those paths are searched as well.
    peer.command("account scanner " + password + " weak realname=3");
    boxes->answers = {BaseUI::BoxNo, BaseUI::BoxNo};
    LogCapture capture;
    // A wrong try first, then the right one with every remembering on.
    for (const std::string& typed : {password + "x", password}) {
        LoginView* view = openLoginPage();
        ASSERT_NE(view, nullptr);
        fill(child<UEdit>(view, "userName"), "scanner");
        // A click toggles the box. It turns it on both times, because the failed first try has
        // kept nothing and the second page opens with the box off again.
        click(child<UCheckBox>(view, "autoLogin"));
        fill(child<UEdit>(view, "password"), typed);
        if (typed != password) {
            // rfind() with position 0 only matches at the beginning, which leaves out the error
            // code and the service's message that follow.
            ASSERT_TRUE(pumpUntil([&] { return boxText().rfind(loginFailed, 0) == 0; })) << boxText();
            wnd->navigationView->goHome();
        }
        ASSERT_TRUE(homeShown());
    }
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(remembered("scanner"), digestsOf(password.c_str())) << "remembered in the keyring";

    const std::string log = capture.text();
    // An empty capture would pass every search below, so a line that each login writes must be
    // found first.
    EXPECT_NE(log.find("ServerInvoker login start"), std::string::npos) << "the log was read";
    // Three forms of each of the two typed passwords, six strings in all. The digests are taken
    // without braces, so the braced form is found as well.
    std::vector<std::string> secrets;
    for (const std::string& typed : {password + "x", password}) {
        secrets.push_back(typed);
        secrets.push_back(UCryptMD5().digest(UString(typed)).str());
        secrets.push_back(UCryptSha1().digest(UString(typed)).str());
    }
    for (const std::string& secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Every file the run wrote: settings, logs, input histories, databases.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox())) {
        // Folders, sockets and other special entries have no content to read.
        if (!entry.is_regular_file())
            continue;
        const std::string content = readText(entry.path());
        for (const std::string& secret : secrets)
            EXPECT_EQ(content.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
    // The account name may be kept in the settings. Only the password and its digests may not.
    EXPECT_EQ(setting("LastLoginUser"), UString("scanner"));
}

// ---- The dialog ----------------------------------------------------------------------

TEST_F(PasswordLoginWindowTest, TheDialogIsLaidOutAsAFormAndShowsOnTheScreen)
{
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTitle(), UString("Login"));
    EXPECT_EQ(view->getRect().width(), 540);
    EXPECT_EQ(view->getRect().height(), 280);
    // The edges are left, top, right, bottom. The rows start at 40, 90, 140 and 190, so 50 apart;
    // the first three are 30 high and the buttons 40. The name's edit is 350 - 150 = 200 wide.
    const struct {
        const char* id;
        URect rect;   // in the view
    } places[] = {
        {"userName", URect(150, 40, 350, 70)},
        {"Register", URect(360, 40, 500, 70)},
        {"password", URect(150, 90, 350, 120)},
        {"ForgetPassword", URect(360, 90, 500, 120)},
        {"rememberUser", URect(40, 140, 280, 170)},
        {"autoLogin", URect(290, 140, 410, 170)},
        {"DynamicLogin", URect(40, 190, 200, 230)},
        {"QRCodeLogin", URect(210, 190, 310, 230)},
        {"Login", URect(320, 190, 480, 230)},
    };
    for (const auto& place : places) {
        UShape* shape = child<UShape>(view, place.id);
        ASSERT_NE(shape, nullptr) << place.id;
        EXPECT_EQ(placeIn(view, shape), place.rect) << place.id;
    }
    EXPECT_TRUE(child<UEdit>(view, "password")->getPasswordMode());
    EXPECT_TRUE(child<UButton>(view, "Login")->isDefault());

    // On the screen: the white card, the orange default button within its
    // paddings, the grey minor buttons, the blue links.
    const auto orange = [](int r, int g, int b) { return r > 240 && g > 70 && g < 100 && b > 30 && b < 70; };
    // The three colour tests take ranges, as smoothed edges and the drawing itself can shift a
    // value a little. Their ranges do not overlap, and none of them takes in pure white.
    const auto grey = [](int r, int g, int b) { return r > 230 && r < 240 && g > 234 && g < 243 && b > 236; };
    const auto blue = [](int r, int g, int b) { return b > 200 && r < 120 && g > 100 && g < 170; };
    UButton* login = child<UButton>(view, "Login");
    // The button's rectangle is 160 x 40, or 6400 pixels, but its coloured face is at most 100 x
    // 30 = 3000. More than half of that, 1500, shows that it is painted while leaving room for the
    // caption's letters; the upper limit next shows that the colour does not reach into the
    // paddings.
    ASSERT_TRUE(pumpUntil([&] { return countPixels(login, orange) > 100 * 30 / 2; })) << "the sign-in button";
    EXPECT_LT(countPixels(login, orange), 100 * 30 + 1) << "its paddings stay clear";
    EXPECT_GT(countPixels(child<UButton>(view, "DynamicLogin"), grey), 100 * 30 / 2);
    EXPECT_GT(countPixels(child<UText>(view, "Register"), blue), 20);
    EXPECT_GT(countPixels(child<UText>(view, "ForgetPassword"), blue), 20);
    // Half of the card, 75600 of its 151200 pixels, is enough to prove the white ground with all
    // the shapes lying on it.
    EXPECT_GT(countPixels(view, [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; }),
              540 * 280 / 2);
}

// The labels are laid out for one language and must be laid out again by the switch itself, on the
// page that is already open.
TEST_F(PasswordLoginWindowTest, ASwitchToEnglishLaysTheOpenPageOutForItsLongerTexts)
{
    // The page laid out for the shorter Chinese texts.
    controller->setLanguage(UString("zh-Hans"));
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    // The label of a box shows its whole text: it is as wide as the text needs.
    const auto labelsFit = [&] {
        // Compares the width each label was given with the width its current text asks for. A
        // missing label counts as not fitting, so the wait goes on until it is there.
        for (const char* id : {"rememberUser", "autoLogin"}) {
            UText* label = child<UCheckBox>(view, id)->getLabel();
            if (!label || label->getRect().width() < label->getNaturalSize().width)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(pumpUntil(labelsFit));
    UText* remember = child<UCheckBox>(view, "rememberUser")->getLabel();
    // Copied as a number, because the label's rectangle is changed by the switch that follows.
    const int chineseWidth = remember->getRect().width();

    controller->setLanguage(UString("English"));
    ASSERT_EQ(AppContext::getInstance(true)->getLocalization()->getLanguage(), UString("English"));
    // Checked without pumping: the new layout has to be finished when setLanguage() returns. The
    // label fetched before the switch is used again, so the layout must also keep the same
    // objects.
    EXPECT_TRUE(labelsFit()) << remember->getRect().width() << " for " << remember->getNaturalSize().width;
    EXPECT_GT(remember->getRect().width(), chineseWidth);
}

TEST_F(PasswordLoginWindowTest, TheFocusGoesToThePasswordForARememberedUserElseToTheName)
{
    // The empty name stands for no remembered user. *remembered is then the closing zero
    // character, which selects the name's edit below.
    for (const char* remembered : {"", "demo"}) {
        AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString(remembered)));
        LoginView* view = openLoginPage();
        ASSERT_NE(view, nullptr);
        UEdit* expected = child<UEdit>(view, *remembered ? "password" : "userName");
        // Waited for, since the focus may be set only after the page is shown.
        EXPECT_TRUE(pumpUntil([&] { return wnd->getFocusShape() == expected; })) << remembered;
        EXPECT_EQ(child<UEdit>(view, "userName")->getValue(), UString(remembered));
        wnd->navigationView->goHome();
        ASSERT_TRUE(homeShown());
    }
}

// fill() ends with Enter in both edits, so the same helper shows both behaviours: nothing is asked
// after the name, and the whole login runs after the password.
TEST_F(PasswordLoginWindowTest, EnterInThePasswordSignsInAndInTheNameDoesNot)
{
    peer.command("account demo demo");
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    fill(child<UEdit>(view, "userName"), "demo");
    // A login wrongly started by Enter would only be queued at this point. Pumping gives it the
    // chance to show in the log before the zero is checked.
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), activationCheckPath), 0u) << "Enter in the name only ends its editing";
    EXPECT_EQ(boxText(), "");
    fill(child<UEdit>(view, "password"), "demo");
    ASSERT_TRUE(homeShown()) << boxText();
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(member(peer.lastRequest("user/loginwithca.rest").body, "username"), "demo");
}

// The first link opens a page inside the window, and going back must bring up the same view object
// again. The second has to ask the service for an address first, and the window must stay usable
// meanwhile.
TEST_F(PasswordLoginWindowTest, TheLinksOpenTheRegistrationAndAskForTheForgottenPasswordPage)
{
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    click(child<UText>(view, "Register"));
    UserRegisterView* registration = waitForPage<UserRegisterView>();
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->getTitle(), UString("UserRegister"));
    wnd->navigationView->goBack();
    ASSERT_TRUE(pumpUntil([&] { return topView<LoginView>() == view; }));

    // The page's address comes from the service, asked in the background.
    peer.fail("*", "hold", "path=user/getKVOServer.rest count=1");
    click(child<UText>(view, "ForgetPassword"));
    // The request has arrived and is still held here, so the check that follows looks at the
    // window while the answer is missing.
    ASSERT_TRUE(requestArrived("/api/user/getKVOServer.rest", 0));
    EXPECT_EQ(topView<LoginView>(), view) << "the window did not wait";
    // Ends the held request within the test, so that it does not stay open into the tear-down.
    peer.command("release");
    pumpPending();
}

TEST_F(PasswordLoginWindowTest, UncheckingBothBoxesLeavesNoRememberedUser)
{
    peer.command("account demo demo");
    AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString("demo")));
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    // One click is enough to have both boxes off: the remembered name makes this one start
    // checked, while the other starts unchecked because no keyring holds any digests.
    click(child<UCheckBox>(view, "rememberUser"));
    EXPECT_EQ(pageOf(view)->getModel(true)->getAttribute(UString("rememberUser")).toString(), UString("0"));
    fill(child<UEdit>(view, "password"), "demo");
    ASSERT_TRUE(homeShown()) << boxText();
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_TRUE(setting("LastLoginUser").isEmpty());
}

// ---- The automatic login at start ----------------------------------------------------

TEST_F(PasswordLoginWindowTest, TheAutomaticLoginSignsInWithTheKeyringsDigestsAndOpensThePageOnlyWhenItFails)
{
    if (!keyringDaemonsInstalled())
        GTEST_SKIP() << "no keyring daemon on this machine";
    const std::unique_ptr<PrivateKeyring> keyring = startPrivateKeyring();
    ASSERT_NE(keyring, nullptr);
    uptr<LoginDigestStore> store = serviceDigestStore();
    AppContext::getInstance(true)->setSetting(UString("UseVellumFirst"), UValue(UString("1")));
    // A failure opens the page only when there is no follow-up. With one, the follow-up is called
    // and the page stays away. A success calls the follow-up if there is one and never opens the
    // page.
    const struct {
        const char* name;
        const char* command;       // for the stand-in, after "account demo demo"
        const char* remembered;    // the password whose digests the keyring keeps; null: none
        bool followUp;
        // What follows.
        bool signedIn;
        const char* box;
        bool pageOpens;
        bool followedUp;
    } cases[] = {
        {"remembered", nullptr, "demo", false, true, "", false, false},
        {"remembered, with a follow-up", nullptr, "demo", true, true, "", false, true},
        {"a changed password", nullptr, "old", false, false,
         "Login failed! Please ensure your user id and password are correct. (Error code: -2)\r\n"
         "Wrong user name or password",
         true, false},
        {"a changed password, with a follow-up", nullptr, "old", true, false,
         "Login failed! Please ensure your user id and password are correct. (Error code: -2)\r\n"
         "Wrong user name or password",
         false, true},
        {"service unreachable", "down *", "demo", false, false,
         "Orvex server is unreachable, please check your network.", true, false},
        {"a certificate demanded", "account demo demo ca", "demo", false, false, "Please insert CA USB key", true,
         false},
        {"nothing remembered", nullptr, nullptr, false, false, "", true, false},
        {"nothing remembered, with a follow-up", nullptr, nullptr, true, false, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.command("clear");
        peer.command("identity on");
        quietInbox();
        peer.command("account demo demo");
        if (c.command)
            peer.command(c.command);
        AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString("demo")));
        if (c.remembered) {
            const std::string digests = digestsOf(c.remembered);
            // Takes "{md5} {sha1}" apart at its blank, which appears only once, into the two
            // values that the keyring keeps.
            const size_t blank = digests.find(' ');
            ASSERT_TRUE(store->save("demo", UString(digests.substr(0, blank)), UString(digests.substr(blank + 1))));
        } else {
            // In the last row nothing is left to remove, and that must count as success too.
            ASSERT_TRUE(store->remove("demo"));
        }
        // Empties the box left by the row before. Two neighbouring rows expect the very same error
        // text, and the second would otherwise be satisfied by the first one's box.
        BaseUI::getInstance()->showBox(UString(), BaseUI::BoxError, nullptr, nullptr);
        const int changesBefore = controller->loginChanges;
        int followedUp = 0;
        // Stays an empty function for rows without a follow-up, which is how autoLogin() learns
        // that there is none. The other one refers to this row's counter, so it must have run
        // before the row ends.
        std::function<void(int)> followUp;
        if (c.followUp)
            followUp = [&followedUp](int) { ++followedUp; };
        controller->autoLogin(followUp);
        if (c.signedIn) {
            ASSERT_TRUE(pumpUntil([&] { return controller->loginChanges == changesBefore + 1; }));
            EXPECT_EQ(controller->setupFlags.back(), true);
            EXPECT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
            // No password was typed in this test, so these digests can only come from the keyring.
            // They are kept in braces and sent without them.
            const PeerRequest login = peer.lastRequest("user/loginwithca.rest");
            EXPECT_EQ(member(login.body, "password"), UCryptMD5().digest(UString("demo")).str());
        } else if (*c.box) {
            ASSERT_TRUE(pumpUntil([&] { return boxText() == c.box; })) << boxText();
        }
        if (c.pageOpens) {
            EXPECT_NE(waitForPage<LoginView>(), nullptr);
        }
        if (c.followedUp) {
            EXPECT_TRUE(pumpUntil([&] { return followedUp == 1; }));
        }
        // The waits above stop at the first call or login. Pumping on before the exact comparison
        // brings out a second one, and also a page that should not have opened.
        pumpPending();
        EXPECT_EQ(followedUp, c.followedUp ? 1 : 0);
        EXPECT_EQ(controller->loginChanges, changesBefore + (c.signedIn ? 1 : 0));
        if (!c.pageOpens) {
            EXPECT_EQ(topView<LoginView>(), nullptr);
        }
        // The next row needs a signed-out account and no open login page, as it may expect that no
        // page opens at all.
        ServerInvoker::getInstance()->clearAccount();
        wnd->navigationView->goHome();
        ASSERT_TRUE(homeShown());
    }
}

// Signing out takes the digests from the keyring but leaves the name in the settings, so the next
// start asks for the password with the name already filled in.
TEST_F(PasswordLoginWindowTest, ALogoutEndsTheAutomaticLoginOfTheNextStart)
{
    if (!keyringDaemonsInstalled())
        GTEST_SKIP() << "no keyring daemon on this machine";
    const std::unique_ptr<PrivateKeyring> keyring = startPrivateKeyring();
    ASSERT_NE(keyring, nullptr);
    uptr<LoginDigestStore> store = serviceDigestStore();
    peer.command("account demo demo");
    LoginView* view = openLoginPage();
    ASSERT_NE(view, nullptr);
    LoginController* page = pageOf(view);
    page->getModel(true)->setAttribute(UString("userName"), UValue(UString("demo")));
    page->getModel(true)->setAttribute(UString("password"), UValue(UString("demo")));
    page->getModel(true)->setAttribute(UString("autoLogin"), UValue(UString("1")));
    page->execAction(UString("Login"));
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    // Shows that there was something to remove. Without it, finding nothing after the logout would
    // prove nothing.
    EXPECT_EQ(remembered("demo"), digestsOf("demo"));
    controller->execAction(UString("Logout"));
    // The account and the kept digests need not go at the same moment, so the wait asks for both
    // at once.
    ASSERT_TRUE(pumpUntil([&] { return !ServerInvoker::getInstance()->isLoggedIn() && remembered("demo").empty(); }));
    EXPECT_EQ(setting("LastLoginUser"), UString("demo")) << "the name stays for the page";
}

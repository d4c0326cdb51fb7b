// The registration and the activation pages in a real main window against the
// stand-in's accounts and identity side: their input rules, then the whole
// road of each, typed as a user types, through the verification page (or the
// activation's own code) to an account that signs in. The stand-in receives the
// password's MD5 (registration) or SHA-1 (activation), never the password.
#include "LoginWindowFixture.h"

#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UserActiveController.h"
#include "UserActiveView.h"
#include "UserRegisterController.h"
#include "UserRegisterView.h"

namespace {

using namespace login_test;

const char* const registerPath = "/api/user/register.rest";
const char* const activatePath = "/api/user/activekvouser.rest";
const char* const smsPath = "/api/user/kvosmscode.rest";

// Adds to the login fixture the ways into the two account pages, direct access to a page's model,
// and a complete sign-in. The helpers that open a page return null when it does not appear, so a
// test asserts the view before it goes on.
class AccountPagesWindowTest : public LoginWindowFixture {
protected:
    UserRegisterView* openRegistration()
    {
        LoginView* login = openLoginPage();
        if (!login)
            return nullptr;
        // The page is reached by its link on the login page, as a user would reach it, so the
        // registration page has the login page behind it.
        click(child<UText>(login, "Register"));
        return waitForPage<UserRegisterView>();
    }
    // The password login of an account that needs activation.
    UserActiveView* openActivation(const std::string& account, const std::string& password)
    {
        LoginView* login = openLoginPage();
        if (!login)
            return nullptr;
        fill(child<UEdit>(login, "userName"), account);
        fill(child<UEdit>(login, "password"), password);
        // No button is clicked here: filling in the password is the last input, and the login that
        // follows it is refused for an inactive account and leads to the activation page.
        return waitForPage<UserActiveView>();
    }
    template <class Page>
    Page* pageOf(UControllerView* view)
    {
        // The cast is dynamic, so the result is null for a missing view and also for a view whose
        // controller is of another class.
        return view ? dynamic_cast<Page*>(view->getController(false)) : nullptr;
    }
    static void setModel(UController* page, const char* key, const std::string& value)
    {
        // Writes past the edit fields into the model that the page's actions read. Tests of the
        // input rules use it with execAction to run many inputs quickly; tests of the whole road
        // fill in the fields instead.
        page->getModel(true)->setAttribute(UString(key), UValue(UString(value)));
    }
    // Signs in from the password login page as a user does whose account
    // name is remembered: the password typed, then Enter.
    bool signIn(const std::string& account, const std::string& password)
    {
        // Has to be stored before the login page opens, because the name is not typed below and
        // the page takes it from this setting.
        AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString(account)));
        LoginView* login = openLoginPage();
        if (!login)
            return false;
        // Earlier sign-ins of the same test may already be counted, so success means one more than
        // now, not a fixed number.
        const size_t before = afterLogins.size();
        fill(child<UEdit>(login, "password"), password);
        // The wait ends on either outcome, so a refused login returns without using up the time
        // limit. The count is compared again afterwards because the wait alone is also true for
        // the "Login failed" box.
        return pumpUntil([&] { return afterLogins.size() == before + 1 || boxText().rfind("Login failed", 0) == 0; })
            && afterLogins.size() == before + 1;
    }
};

} // namespace

// ---- Registration --------------------------------------------------------------------

TEST_F(AccountPagesWindowTest, RegistrationChecksTheNameThenThePasswordsInOrder)
{
    // The first broken rule decides the result: an empty password with a filled confirmation gives
    // -2, not the -3 of a mismatch. The lengths sit on both sides of the bounds: 7 characters are
    // refused and 8 accepted, "pass word 123456" has 16 and passes with its blanks, and 17 are
    // refused. For the mobile number, 10 and 12 digits fail where 11 pass.
    const struct {
        const char* userName;
        const char* password;
        const char* confirmation;
        int result;
        const char* box;   // "" when the verification page opens
    } cases[] = {
        {"1380000000", "abc12345", "abc12345", -1, "Please input valid mobile number or valid email address as user name."},
        {"13800000000", "abc12345", "abc12345", 1, ""},
        {"138000000001", "abc12345", "abc12345", -1,
         "Please input valid mobile number or valid email address as user name."},
        {"User@example.com", "abc12345", "abc12345", -1,
         "Please input valid mobile number or valid email address as user name."},
        {"user@example.com", "abc12345", "abc12345", 1, ""},
        {"13800000000", "", "", -2, "Password cannot be empty!"},
        {"13800000000", "", "abc12345", -2, "Password cannot be empty!"},
        // The comparison comes before the strength rule.
        {"13800000000", "abc", "abd", -3, "The two passwords you typed do not match!"},
        {"13800000000", "abc1234", "abc1234", -4, "Password must be set to 8 to 16, and contains numbers and letters!"},
        {"13800000000", "abcdefgh123456789", "abcdefgh123456789", -4,
         "Password must be set to 8 to 16, and contains numbers and letters!"},
        {"13800000000", "abcdefgh", "abcdefgh", -4, "Password must be set to 8 to 16, and contains numbers and letters!"},
        {"13800000000", "12345678", "12345678", -4, "Password must be set to 8 to 16, and contains numbers and letters!"},
        {"13800000000", "pass word 123456", "pass word 123456", 1, ""},
    };
    UserRegisterView* view = openRegistration();
    ASSERT_NE(view, nullptr);
    auto* page = pageOf<UserRegisterController>(view);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userName) + " / " + c.password + " / " + c.confirmation);
        // One page serves all the rows, so each row sets all three fields and nothing from the row
        // before it remains in them.
        setModel(page, "userName", c.userName);
        setModel(page, "password", c.password);
        setModel(page, "confirmPassword", c.confirmation);
        EXPECT_EQ(page->execAction(UString("Next")), c.result);
        if (c.result != 1) {
            EXPECT_EQ(boxText(), c.box);
            EXPECT_EQ(topView<UserRegisterView>(), view);
            continue;
        }
        // The verification page for the name; going back from it sends nothing.
        SmsCodeView* verification = waitForPage<SmsCodeView>();
        ASSERT_NE(verification, nullptr);
        EXPECT_EQ(pageOf<SmsCodeController>(verification)->account, UString(c.userName));
        // The same registration view has to be on top again before the next row runs its action on
        // it.
        wnd->navigationView->goBack();
        ASSERT_TRUE(pumpUntil([&] { return topView<UserRegisterView>() == view; }));
    }
    // Events still waiting are handled before the log is read, so a registration request set off
    // late by one of the rows would be counted too.
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), registerPath), 0u);
}

TEST_F(AccountPagesWindowTest, ARegistrationGoesThroughTheVerificationPageAndTheNewAccountSignsIn)
{
    peer.command("account demo demo");
    // The stand-in's codes are looked up by their contact as one word.
    peer.command("smscode 135790");
    // Ten digits and a blank: a mobile number by the rule, the code asked for
    // it as typed, the account registered trimmed.
    const std::string typed = "1381234567 ";
    const std::string name = "1381234567";
    const std::string password = "new-Pass1";
    UserRegisterView* view = openRegistration();
    ASSERT_NE(view, nullptr);
    fill(child<UEdit>(view, "userName"), typed);
    fill(child<UEdit>(view, "password"), password);
    fill(child<UEdit>(view, "confirmPassword"), password);
    click(child<UButton>(view, "Next"));
    SmsCodeView* verification = waitForPage<SmsCodeView>();
    ASSERT_NE(verification, nullptr);

    fill(child<UEdit>(verification, "imagecode"), captchaOf(waitForImageCode(verification)));
    click(child<UButton>(verification, "Resend"));
    // The button going disabled is the sign that the code was sent. If that does not happen, the
    // text of the message box is printed to tell why.
    ASSERT_TRUE(pumpUntil([&] { return child<UButton>(verification, "Resend")->isDisabled(); })) << boxText();
    EXPECT_EQ(member(peer.lastRequest("user/kvosmscode.rest").body, "userconnect"), typed);
    // The answer of the code request proves the name to the registration.
    const std::string ticket = pageOf<SmsCodeController>(verification)->lastSmsAnswer.str();
    EXPECT_EQ(ticket.rfind("sms-ticket-", 0), 0u) << ticket;
    // The hold has to be in place before the code is typed, because filling in that field starts
    // the registration without another click. Holding the one request keeps the waiting box open
    // long enough to be checked; "release" then lets the answer through.
    peer.fail("*", "hold", "path=user/register.rest count=1");
    fill(child<UEdit>(verification, "verificationCode"), "135790");
    ASSERT_TRUE(requestArrived(registerPath, 0)) << boxText();
    EXPECT_EQ(boxText("U_WAIT"), "Registering, please wait ...");
    peer.command("release");
    ASSERT_TRUE(pumpUntil([&] { return topView<LoginView>() != nullptr; })) << boxText();
    EXPECT_EQ(boxText(), "User register succeeded.");
    EXPECT_EQ(boxText("U_WAIT"), "");

    const std::string body = peer.lastRequest("user/register.rest").body;
    // The code request carried the eleven characters as typed, with the blank at the end, while
    // the registration and the later sign-in use the ten digits alone.
    EXPECT_EQ(member(body, "username"), name);
    EXPECT_EQ(member(body, "password"), UCryptMD5().digest(UString(password)).str());
    EXPECT_EQ(member(body, "smscode"), ticket);
    EXPECT_EQ(body.find(password), std::string::npos) << body;

    // The sign-in helper opens the login page anew, so the window is first brought back to its
    // home page.
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    EXPECT_TRUE(signIn(name, password)) << boxText();
    EXPECT_EQ(ServerInvoker::getInstance()->getAccount(), UString(name));
}

TEST_F(AccountPagesWindowTest, ARefusedRegistrationKeepsThePageAndNextOpensAFreshVerificationPage)
{
    peer.command("account demo demo");
    UserRegisterView* view = openRegistration();
    ASSERT_NE(view, nullptr);
    auto* page = pageOf<UserRegisterController>(view);
    // The two expected texts differ in their error code, so a box left over from the first round
    // cannot satisfy the wait of the second.
    const struct {
        const char* name;
        const char* command;   // for the stand-in first
        const char* box;
    } cases[] = {
        {"service unreachable", "down *", "User register failed! (Error code: 34)"},
        {"refused", nullptr, "User register failed! (Error code: 20010)\r\nThe user name cannot be registered"},
    };
    // Filled in once, before the loop: the second round presses "Next" on what the first one left,
    // which shows that the kept input still passes the rules.
    fill(child<UEdit>(view, "userName"), "user@example.com");
    fill(child<UEdit>(view, "password"), "abc12345");
    fill(child<UEdit>(view, "confirmPassword"), "abc12345");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click(child<UButton>(view, "Next"));
        ASSERT_NE(waitForPage<SmsCodeView>(), nullptr) << boxText();
        if (c.command)
            peer.command(c.command);
        // The verification page closes with an answer the service does not know.
        page->registerAccount(UString("user@example.com"), UString("abc12345"), UString("no-such-ticket"));
        ASSERT_TRUE(pumpUntil([&] { return boxText() == c.box; })) << boxText();
        EXPECT_EQ(boxText("U_WAIT"), "");
        peer.command("up *");
        // A failed registration does not leave the verification page by itself, so the test goes
        // back, and it must find the same view object and not a new page.
        wnd->navigationView->goBack();
        ASSERT_TRUE(pumpUntil([&] { return topView<UserRegisterView>() == view; }));
        EXPECT_EQ(child<UEdit>(view, "userName")->getValue(), UString("user@example.com")) << "the input stays";
    }
}

// ---- Activation ----------------------------------------------------------------------

TEST_F(AccountPagesWindowTest, ActivationChecksItsInputOnBothButtons)
{
    peer.command("account 13900000000 start123 inactive");
    // No image code arrives while its picture is held.
    peer.fail("*", "hold", "path=cas/images/getValiImage count=1");
    // The hold is set before the page opens, because the page asks for its picture without being
    // told to.
    UserActiveView* view = openActivation("13900000000", "start123");
    ASSERT_NE(view, nullptr);
    auto* page = pageOf<UserActiveController>(view);
    EXPECT_EQ(boxText(), "The user need active before login");
    setModel(page, "imagecode", "ABCD");
    setModel(page, "smsCode", "123456");
    setModel(page, "password", "abc12345");
    // Every field filled, but no image code was ever shown.
    for (const char* action : {"Next", "fetchSmsCode"}) {
        // The result is 1 although the input is refused, so 1 by itself does not prove that a
        // request went out; the text in the box tells the two apart.
        EXPECT_EQ(page->execAction(UString(action)), 1) << action;
        EXPECT_EQ(boxText(), "Username or password should not empty") << action;
    }
    peer.command("release");
    // Both actions refuse their input until a picture is shown, so the rows below can start only
    // after it has arrived.
    waitForImageCode(view);

    // Each row runs both buttons on the same input. "Next" judges the name and the password,
    // "fetchSmsCode" the name alone: with an empty password the first gives -2 while the second
    // still sends its request. The kind of name chooses the type, "mobile" for the digits and
    // "email" for the address.
    const struct {
        const char* userName;
        const char* password;
        int next;            // the result of "Next"
        const char* box;     // after "Next"; "" when the activation started
        int fetch;           // the result of "fetchSmsCode"
        const char* type;    // sent with the code request, "" when refused
    } cases[] = {
        {"13900000000", "abc12345", 1, "", 1, "mobile"},
        {"user@example.com", "abc12345", 1, "", 1, "email"},
        {"139000000001", "abc12345", -1, "Please input valid mobile number or valid email address as user name.", -1,
         ""},
        {"User@example.com", "abc12345", -1, "Please input valid mobile number or valid email address as user name.",
         -1, ""},
        {"13900000000", "", -2, "Password cannot be empty!", 1, "mobile"},
        {"13900000000", "abc1234", -4, "Password must be set to 8 to 16, and contains numbers and letters!", 1,
         "mobile"},
        {"13900000000", "abcdefgh123456789", -4, "Password must be set to 8 to 16, and contains numbers and letters!",
         1, "mobile"},
        {"13900000000", "abcdefgh", -4, "Password must be set to 8 to 16, and contains numbers and letters!", 1,
         "mobile"},
        {"13900000000", "12345678", -4, "Password must be set to 8 to 16, and contains numbers and letters!", 1,
         "mobile"},
        {"13900000000", "pass word 123456", 1, "", 1, "mobile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userName) + " / " + c.password);
        setModel(page, "userName", c.userName);
        setModel(page, "password", c.password);
        // Counted before the action, so that the wait below is for this row's request and is not
        // met by one from an earlier row.
        const size_t activations = countLines(peer.log(), activatePath);
        EXPECT_EQ(page->execAction(UString("Next")), c.next);
        if (*c.box) {
            EXPECT_EQ(boxText(), c.box);
        } else {
            EXPECT_EQ(boxText("U_WAIT"), "Activating, please wait ...");
            ASSERT_TRUE(requestArrived(activatePath, activations));
            // How the activation ends does not matter here. The row only waits for the waiting box
            // to close, so that the answer does not fall into the code request that follows.
            ASSERT_TRUE(pumpUntil([&] { return boxText("U_WAIT").empty(); }));
        }

        const size_t requests = countLines(peer.log(), smsPath);
        setModel(page, "imagecode", "WRONG");
        EXPECT_EQ(page->execAction(UString("fetchSmsCode")), c.fetch);
        if (*c.type) {
            ASSERT_TRUE(requestArrived(smsPath, requests));
            const std::string body = peer.lastRequest("user/kvosmscode.rest").body;
            EXPECT_EQ(member(body, "type"), c.type);
            EXPECT_EQ(member(body, "validateuser"), "1");
            EXPECT_EQ(member(body, "userconnect"), c.userName);
            ASSERT_TRUE(pumpUntil([&] { return boxText().find("20001") != std::string::npos; })) << boxText();
        } else {
            EXPECT_EQ(boxText(), "Please input valid mobile number or valid email address as user name.");
        }
    }
    // The activation never sent the image code.
    EXPECT_EQ(peer.lastRequest("user/activekvouser.rest").body.find("icode"), std::string::npos);
}

TEST_F(AccountPagesWindowTest, AnInactiveAccountIsActivatedWithANewPasswordAndThenSignsIn)
{
    ImageCodeView::resendTickMs = 40;
    peer.command("account 13900000000 start123 inactive");
    const std::string password = "fresh-Pass9";
    UserActiveView* view = openActivation("13900000000", "start123");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(child<UEdit>(view, "userName")->getValue(), UString("13900000000"));
    // The refused login that led here does not count as a login change. The count is still
    // expected to be 1 at the end, so the failed attempt with the old password must not add to it
    // either.
    EXPECT_EQ(controller->loginChanges, 0);

    // A failed code request first: the button is usable again, the box says why.
    fill(child<UEdit>(view, "imagecode"), "WRONG");
    auto* fetch = child<UButton>(view, "fetchSmsCode");
    // The click has to wait for the picture; before it is shown the page would refuse the input
    // itself and send no request.
    waitForImageCode(view);
    click(fetch);
    ASSERT_TRUE(pumpUntil([&] { return boxText().find("20001") != std::string::npos; })) << boxText();
    EXPECT_EQ(boxText(), "Verification code send failed! (Error code: 20001)\r\nThe image code is wrong");
    EXPECT_FALSE(fetch->isDisabled());

    // The key is asked for again after the failed request, so that the solution belongs to the
    // picture shown now.
    const UString key = waitForImageCode(view);
    fill(child<UEdit>(view, "imagecode"), captchaOf(key));
    click(fetch);
    // A disabled button means the code was sent, in contrast to the failed request above, which
    // leaves it usable. The countdown is checked at its first value, 60.
    ASSERT_TRUE(pumpUntil([&] { return fetch->isDisabled(); })) << boxText();
    EXPECT_EQ(boxText(), "Verification code has been sent to:13900000000");
    EXPECT_EQ(fetch->getText(), UString("60 Seconds To Resend"));
    const std::string code = smsOf("13900000000");
    ASSERT_EQ(code.size(), 6u);
    fill(child<UEdit>(view, "smsCode"), code);
    fill(child<UEdit>(view, "password"), password);
    // Set before the click, so that the request is caught and the waiting box can be seen before
    // the answer closes it.
    peer.fail("*", "hold", "path=user/activekvouser.rest count=1");
    click(child<UButton>(view, "Next"));
    ASSERT_TRUE(requestArrived(activatePath, 0));
    EXPECT_EQ(boxText("U_WAIT"), "Activating, please wait ...");
    peer.command("release");
    // A successful activation leads to the login page without signing in; the new password has to
    // be typed there.
    LoginView* login = waitForPage<LoginView>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(boxText("U_WAIT"), "");

    const std::string body = peer.lastRequest("user/activekvouser.rest").body;
    EXPECT_EQ(member(body, "username"), "13900000000");
    // The activation sends the SHA-1 of the new password, and the code from the message goes along
    // as `code`. The image code served just to request that message.
    EXPECT_EQ(member(body, "password"), UCryptSha1().digest(UString(password)).str());
    EXPECT_EQ(member(body, "code"), code);
    EXPECT_EQ(body.find(password), std::string::npos) << body;
    EXPECT_EQ(peerLine("accounts"), "13900000000 sha1");

    // Back at the password login: the old password no longer signs in, the new one does.
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    EXPECT_FALSE(signIn("13900000000", "start123"));
    EXPECT_EQ(boxText(), "Login failed! Please ensure your user id and password are correct. (Error code: -2)\r\n"
                         "Wrong user name or password");
    // The failed attempt leaves the login page open, so the window goes home again before the
    // helper opens the page for the next try.
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    EXPECT_TRUE(signIn("13900000000", password)) << boxText();
    EXPECT_EQ(controller->loginChanges, 1);
}

TEST_F(AccountPagesWindowTest, AFailedActivationSaysWhyAndThePageStays)
{
    peer.command("account 13900000000 start123 inactive");
    UserActiveView* view = openActivation("13900000000", "start123");
    ASSERT_NE(view, nullptr);
    auto* page = pageOf<UserActiveController>(view);
    waitForImageCode(view);
    const struct {
        const char* name;
        const char* command;   // for the stand-in first
        const char* answer;    // of the activation, when set
        const char* box;
    } cases[] = {
        {"service unreachable", "down *", nullptr, "Orvex server is unreachable, please check your network."},
        {"refused without a code", nullptr, R"({"flag":false,"errCode":0,"errMsg":""})",
         "User activate failed! (Error code: -3)"},
        {"a wrong code", nullptr, nullptr,
         "User activate failed! (Error code: 20011)\r\nThe account cannot be activated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This text need not match the picture, since the activation does not send the image code;
        // the field is filled so that the input counts as complete.
        setModel(page, "imagecode", "ABCD");
        setModel(page, "smsCode", "000000");
        setModel(page, "password", "abc12345");
        if (c.command)
            peer.command(c.command);
        if (c.answer)
            peer.answer("user/activekvouser.rest", c.answer);
        EXPECT_EQ(page->execAction(UString("Next")), 1);
        // Both conditions are waited for together, as the message and the closing of the waiting
        // box need not be seen in the same step.
        ASSERT_TRUE(pumpUntil([&] { return boxText() == c.box && boxText("U_WAIT").empty(); })) << boxText();
        EXPECT_EQ(topView<UserActiveView>(), view);
        peer.command("clear");
        peer.command("identity on");
        quietInbox();
        peer.command("account 13900000000 start123 inactive");
    }
}

// The quick login, the QR-code login and the verification page in a real main
// window, on an X server of the test's own, against the identity side of the
// service stand-in: clicks, typing and Enter synthesized, the pages' images
// probed on the screen, the requests read back from the stand-in.
#include "LoginWindowFixture.h"

namespace {

using namespace login_test;

const char* const qrPath = "/api/user/loginwithqrcode.rest";

// Holds the polling thread at one pause until the UI thread lets it go on.
class PauseGate {
public:
    // Called at every pause of the polling thread.
    void pause()
    {
        // A unique_lock is needed here, since wait_for gives the mutex up while it waits and the
        // lock is dropped by hand before the sleep.
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_pauses;
        // Pauses count from 1, so holdAt(3) stops the thread in its third pause. The comparison is
        // for equality: a number already passed holds nothing, and neither does the initial -1.
        if (m_pauses == m_holdAt) {
            m_held = true;
            // The predicate covers a release that came before the wait as well as a spurious
            // wakeup. The 30 second limit lets the thread go on when a test never reaches its
            // release.
            m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_released; });
        }
        // The length is copied under the lock and the lock dropped before sleeping, so held(),
        // pauses() and release() on the UI thread need not wait for the sleep to end.
        const int sleepMs = m_sleepMs;
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    // The length of the polling's second.
    void setSleep(int ms)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sleepMs = ms;
    }
    void holdAt(int pause)
    {
        // Arming must come before the count reaches the given pause. Both flags are cleared along
        // with it, because a release left over from an earlier hold would let the thread straight
        // through.
        std::lock_guard<std::mutex> hold(m_lock);
        m_holdAt = pause;
        m_held = m_released = false;
    }
    // Tells whether the chosen pause has been reached. It stays true after release() and is reset
    // by the next holdAt(), so it means "has been held" rather than "is waiting now".
    bool held()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_held;
    }
    void release()
    {
        {
            // The flag changes under the mutex, so the waiting thread cannot miss it between
            // testing the predicate and going to sleep. The notification comes after the inner
            // scope has dropped the lock, so the woken thread can take it at once.
            std::lock_guard<std::mutex> hold(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    // Counts the pauses of all the runs that share the gate, which is how a test notices a second
    // run polling beside the first.
    int pauses()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_pauses;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pauses = 0;
    int m_holdAt = -1;
    // One millisecond in place of a second lets the 110 polls of a whole code lifetime pass
    // quickly.
    int m_sleepMs = 1;
    bool m_held = false;
    bool m_released = false;
};

// Adds to the common login window a gate that can stand in for the wait between two polls. Tests
// that leave it out poll with whatever pause is set up already.
class LoginPagesWindowTest : public LoginWindowFixture {
protected:
    // A test that stopped at a failed assertion may have left the polling thread held. The release
    // here lets it go on instead of sitting out the 30 seconds, and it also opens a hold that is
    // armed but not reached yet.
    void TearDown() override
    {
        LoginWindowFixture::TearDown();
        gate->release();
    }

    // The polling's clock, when a test puts it in place (usePauseGate); shared
    // with the polling thread, which may outlive the test by a cycle.
    std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
    // Must be called before the page is opened, since the run starts with the page and the tests
    // count its pauses from the first one.
    void usePauseGate()
    {
        // The lambda captures a copy of the shared pointer and not the fixture, so the gate
        // outlives the test for as long as the function is kept. The requested pause length is
        // ignored in favour of the gate's own.
        ServerInvoker::getInstance()->setPauseFunction([gate = gate](int32_t) { gate->pause(); });
    }
};

} // namespace

// ---- The verification page -------------------------------------------------------

TEST_F(LoginPagesWindowTest, TheVerificationPageSendsEachAccountWithItsTypeUncheckedByTheUser)
{
    // The type follows from the form of the account alone: a well-formed address gives "email",
    // and anything else falls to "mobile", even text that is no number at all.
    const struct {
        const char* account;
        const char* type;
    } cases[] = {
        {"user@example.com", "email"},
        {"13800000000", "mobile"},
        // Capitals are no part of a well-formed address here.
        {"User@example.com", "mobile"},
        {"anything else", "mobile"},
    };
    for (const auto& c : cases) {
        SmsCodeView* view = openSmsCodePage(c.account);
        ASSERT_NE(view, nullptr) << c.account;
        const UString key = waitForImageCode(view);
        const std::string code = captchaOf(key);
        ASSERT_FALSE(code.empty());
        fill(child<UEdit>(view, "imagecode"), code);
        auto* resend = child<UButton>(view, "Resend");
        click(resend);
        // The button is disabled once the code has gone out and its countdown runs, so this is the
        // sign that the answer has been handled. The box text is printed in case the request was
        // refused instead.
        ASSERT_TRUE(pumpUntil([&] { return resend->isDisabled(); })) << c.account << " " << boxText();
        const std::string body = peer.lastRequest("user/kvosmscode.rest").body;
        EXPECT_EQ(member(body, "userconnect"), c.account);
        EXPECT_EQ(member(body, "type"), c.type) << c.account;
        // This page asks for a code without having the user checked; the quick login sends "1" in
        // the same member.
        EXPECT_EQ(member(body, "validateuser"), "0") << c.account;
        EXPECT_EQ(member(body, "key"), key.str());
        EXPECT_EQ(member(body, "icode"), code);
        EXPECT_EQ(child<UText>(view, "hasSendTo")->getText(), UString("Verification code has been sent to:") + c.account);
        EXPECT_EQ(boxText("U_WAIT"), "") << "the wait box went with the answer";
        // Going back without finishing is part of the test: each round adds one result to the list
        // compared after the loop, so a new row in the table changes the expected count of 4.
        wnd->navigationView->goBack();
        ASSERT_TRUE(homeShown());
    }
    // Each page left by its back button gave the opener (2, null).
    EXPECT_EQ(results, (std::vector<std::pair<int, std::string>>(4, {2, "null"})));
}

TEST_F(LoginPagesWindowTest, AnEmptyOrWrongImageCodeIsSentAndRefusedWithTheServiceCode)
{
    SmsCodeView* view = openSmsCodePage("13800000000");
    ASSERT_NE(view, nullptr);
    const UString key = waitForImageCode(view);
    auto* resend = child<UButton>(view, "Resend");
    // The order matters: the empty case leaves the field as the page opened it, which works only
    // before "WRONG" has been typed. Both rounds use the same page and the same button.
    for (const char* typed : {"", "WRONG"}) {
        if (*typed)
            fill(child<UEdit>(view, "imagecode"), typed);
        // The wait box shows while the request is held.
        peer.fail("*", "hold", "path=user/kvosmscode.rest count=1");
        // Counted before the click, because the second round finds the first round's request
        // already in the log and has to wait for one more.
        const size_t before = countLines(peer.log(), "/api/user/kvosmscode.rest");
        click(resend);
        ASSERT_TRUE(requestArrived("/api/user/kvosmscode.rest", before)) << typed;
        EXPECT_EQ(boxText("U_WAIT"), "Verification code sending, please wait ...") << typed;
        peer.command("release");
        ASSERT_TRUE(pumpUntil([&] { return boxText().find("20001") != std::string::npos; })) << typed;
        EXPECT_EQ(boxText(), "Verification code send failed! (Error code: 20001)\r\nThe image code is wrong") << typed;
        EXPECT_EQ(member(peer.lastRequest("user/kvosmscode.rest").body, "icode"), typed);
        EXPECT_EQ(ULocalization::tr(child<UText>(view, "hasSendTo")->getText()), UString("Verification code send failed!"));
        // A refusal starts no countdown. The button has to stay usable, and the second round
        // relies on that when it clicks it again.
        EXPECT_FALSE(resend->isDisabled());
        EXPECT_EQ(boxText("U_WAIT"), "");
    }
}

TEST_F(LoginPagesWindowTest, TheCodeButtonCountsDownAndThenOffersResendWithANewImageCode)
{
    // At 40 ms a step the 60 steps take about 2.4 seconds instead of a minute. The value is static
    // and has to be set before the countdown starts.
    ImageCodeView::resendTickMs = 40;
    SmsCodeView* view = openSmsCodePage("13800000000");
    ASSERT_NE(view, nullptr);
    const UString key = waitForImageCode(view);
    const UString firstImage = view->imageCodeImage->getSrc();
    // For a picture of 120 by 40 pixels the limit is 1600 of 4800: more than a third must show the
    // ground colour, which a blank or missing picture would not.
    EXPECT_TRUE(pumpUntil([&] { return countPixels(view->imageCodeImage, captchaGround) > 120 * 40 / 3; }))
        << "the image code on the screen";
    fill(child<UEdit>(view, "imagecode"), captchaOf(key));
    auto* resend = child<UButton>(view, "Resend");
    click(resend);
    // Every text the button shows, read at each turn of the loop.
    std::vector<std::string> texts;
    // The predicate also does the recording. It runs at each turn of the loop, keeps a text only
    // if it differs from the last one kept, and ends when the button reads "Resend" again.
    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = resend->getText().str();
        if (resend->isDisabled() && (texts.empty() || texts.back() != text))
            texts.push_back(text);
        return text == "Resend";
    }, 30000));
    // The countdown shows 60 first and 1 last. A "0 Seconds" text would make the lists differ, as
    // would a skipped second.
    std::vector<std::string> expected;
    for (int second = 60; second >= 1; --second)
        expected.push_back(std::to_string(second) + " Seconds To Resend");
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(resend->isDisabled());
    auto* page = static_cast<SmsCodeController*>(view->getController(false));
    // The old key belongs to the code already used, so the page must fetch another one by itself.
    // The wait is needed because the new key arrives with a later answer.
    ASSERT_TRUE(pumpUntil([&] { return page->captchaKey != key; })) << "a new image code for the next request";
    EXPECT_NE(view->imageCodeImage->getSrc(), firstImage);
}

TEST_F(LoginPagesWindowTest, FinishIsCheckedInTheBackgroundAndGivesTheOpenerTheAnswer)
{
    const struct {
        const char* name;
        bool send;            // a code is sent first
        bool rightCode;       // the code typed is the one sent
        const char* answer;   // the stand-in's own answer to the check, if any
        int result;           // -1: the page stays
        const char* value;
    } cases[] = {
        {"accepted", true, true, nullptr, 1, "sms-ticket-"},
        {"rejected", true, false, nullptr, -1, ""},
        {"before any request", false, false, R"({"flag":true,"extinfo":""})", 1, ""},
    };
    for (const auto& c : cases) {
        // The opener's results pile up over the rounds; clearing them lets each round expect
        // exactly one entry, or none while the page stays.
        results.clear();
        SmsCodeView* view = openSmsCodePage("user@example.com");
        ASSERT_NE(view, nullptr) << c.name;
        if (c.send) {
            // Only rows that send a code go through the image code and the button. The last row
            // goes straight to the check, and its prepared answer accepts a code that was never
            // requested.
            fill(child<UEdit>(view, "imagecode"), captchaOf(waitForImageCode(view)));
            click(child<UButton>(view, "Resend"));
            ASSERT_TRUE(pumpUntil([&] { return child<UButton>(view, "Resend")->isDisabled(); })) << c.name;
        }
        if (c.answer)
            peer.answer("user/validatekvosmscode.rest", c.answer);
        peer.fail("*", "hold", "path=user/validatekvosmscode.rest count=1");
        // Taken before the code is typed, so that the wait below is for this round's check and not
        // for an earlier line of the log.
        const size_t before = countLines(peer.log(), "/api/user/validatekvosmscode.rest");
        // Enter in the code's field finishes, as the default button does.
        fill(child<UEdit>(view, "verificationCode"), c.rightCode ? smsOf("user@example.com") : "000000");
        ASSERT_TRUE(requestArrived("/api/user/validatekvosmscode.rest", before)) << c.name;
        EXPECT_EQ(boxText("U_WAIT"), "Checking the verification code, please wait ...") << c.name;
        // The held answer keeps the check open long enough to see that the page reports it as
        // running and that the wait box is up, while the UI thread still turns.
        EXPECT_TRUE(static_cast<SmsCodeController*>(view->getController(false))->isChecking());
        peer.command("release");
        // A rejected code must leave the opener without any result. The (2, "null") that follows
        // comes from going back, which shows that the page was still able to give its one answer.
        if (c.result < 0) {
            ASSERT_TRUE(pumpUntil([&] { return !boxText().empty(); })) << c.name;
            EXPECT_EQ(boxText(), "The verification code you typed do not match!") << c.name;
            EXPECT_EQ(topView<SmsCodeView>(), view) << "the page stays";
            EXPECT_TRUE(results.empty());
            wnd->navigationView->goBack();
            ASSERT_TRUE(homeShown());
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0], std::make_pair(2, std::string("null")));
        } else {
            ASSERT_TRUE(homeShown()) << c.name << " " << boxText();
            ASSERT_EQ(results.size(), 1u) << c.name;
            EXPECT_EQ(results[0].first, c.result) << c.name;
            // Only the beginning is compared, as the rest of the ticket varies. For the row with
            // an empty value this compares nothing with nothing, so the next line checks
            // separately that the result is empty exactly when the expected value is.
            EXPECT_EQ(results[0].second.substr(0, std::string(c.value).size()), c.value) << c.name;
            EXPECT_EQ(results[0].second.empty(), !*c.value) << c.name;
        }
        EXPECT_EQ(boxText("U_WAIT"), "") << c.name;
        const std::string check = peer.lastRequest("user/validatekvosmscode.rest").body;
        EXPECT_EQ(member(check, "type"), "email") << c.name;
        EXPECT_EQ(member(check, "userconnect"), "user@example.com") << c.name;
        peer.command("clear");
        peer.command("identity on");
        quietInbox();
    }
}

// ---- The quick login ---------------------------------------------------------------

TEST_F(LoginPagesWindowTest, TheQuickLoginRefusesMissingInputAndABusyAppWithoutARequest)
{
    // No image code arrives while its picture is held.
    peer.fail("*", "hold", "path=cas/images/getValiImage count=1");
    DynamicLoginView* view = openQuickLogin();
    ASSERT_NE(view, nullptr);
    auto* page = static_cast<DynamicLoginController*>(view->getController(false));
    UModel* model = page->getModel(true);
    // The fields are set in the model, so that nothing is missing but the key of the image code,
    // whose picture is still held. The two refusals below can then come only from that key.
    model->setAttribute("mobile", UValue(UString("13800000000")));
    model->setAttribute("imagecode", UValue(UString("ABCD")));
    model->setAttribute("smsCode", UValue(UString("123456")));
    ASSERT_TRUE(page->captchaKey.isEmpty());
    const struct {
        const char* name;
        const char* action;
        const char* box;
    } beforeTheImage[] = {
        {"sign-in before the first image", "Login", "Username or password should not empty"},
        {"code request before the first image", "fetchSmsCode", "Mobile or image code should not empty"},
    };
    // The actions are run directly and the box is read without turning the loop: the refusal has
    // to come at once, before any request could be answered.
    for (const auto& c : beforeTheImage) {
        page->execAction(UString(c.action));
        EXPECT_EQ(boxText(), c.box) << c.name;
    }
    peer.command("release");
    waitForImageCode(view);

    // With the key in place, one field at a time is emptied: first the image code for the code
    // request, then, with that restored, the SMS code for the sign-in.
    model->setAttribute("imagecode", UValue(UString()));
    page->execAction(UString("fetchSmsCode"));
    EXPECT_EQ(boxText(), "Mobile or image code should not empty");
    model->setAttribute("imagecode", UValue(UString("ABCD")));
    model->setAttribute("smsCode", UValue(UString()));
    page->execAction(UString("Login"));
    EXPECT_EQ(boxText(), "Username or password should not empty");

    // An app that is starting keeps every login away.
    model->setAttribute("smsCode", UValue(UString("123456")));
    // Two kinds of busy app are tried: one of the StartingApp type, and a plain one that is given
    // its status by hand. Each is removed before the next is added, as they share one id.
    for (const bool starting : {true, false}) {
        uptr<App> app = starting ? std::make_unique<StartingApp>() : std::make_unique<App>();
        app->setId(UString("busy-app"));
        if (!starting)
            app->setStatus(0x100);
        ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
        page->execAction(UString("Login"));
        EXPECT_EQ(boxText(), "Orvex is busy now. You cannot log in or log out at the moment") << starting;
        AppManager::getInstance()->removeApp(UString("busy-app"));
    }
    // Work still queued gets its turn first, so that a request wrongly started by one of the
    // refused actions has a chance to reach the log before it is counted.
    pumpPending();
    const std::vector<std::string> log = peer.log();
    EXPECT_EQ(countLines(log, "/api/user/kvodynamicloginwithca.rest"), 0u);
    EXPECT_EQ(countLines(log, "/api/user/kvosmscode.rest"), 0u);
    EXPECT_EQ(controller->loginChanges, 0);
}

TEST_F(LoginPagesWindowTest, TheQuickLoginShowsWhyASignInFailed)
{
    // The command goes out after the code was fetched, since fetching needs a working service;
    // only the sign-in itself meets the failure.
    const struct {
        const char* name;
        const char* command;   // for the stand-in before the sign-in
        bool rightCode;
        const char* box;
    } cases[] = {
        {"service down", "down *", true, "Orvex server is unreachable, please check your network."},
        {"wrong code", nullptr, false,
         "Login failed! Please ensure your user id and password are correct. (Error code: -2)\r\n"
         "The verification code is wrong"},
    };
    for (const auto& c : cases) {
        DynamicLoginView* view = openQuickLogin();
        ASSERT_NE(view, nullptr) << c.name;
        fetchCode(view, "13800000000");
        const std::string code = c.rightCode ? smsOf("13800000000") : "999999";
        if (c.command)
            peer.command(c.command);
        fill(child<UEdit>(view, "smsCode"), code);
        // Fetching the code leaves its own "sent to" box behind. The wait skips that text, or it
        // would end before the sign-in has been answered.
        ASSERT_TRUE(pumpUntil([&] { return !boxText().empty() && boxText().find("sent to") == std::string::npos; }))
            << c.name;
        EXPECT_EQ(boxText(), c.box) << c.name;
        EXPECT_EQ(boxText("U_WAIT"), "") << c.name;
        EXPECT_EQ(topView<DynamicLoginView>(), view) << "the page stays: " << c.name;
        EXPECT_FALSE(ServerInvoker::getInstance()->isLoggedIn()) << c.name;
        // Sent in both rounds, although only the first took the service down. Without it the next
        // round could not load its image code.
        peer.command("up *");
        wnd->navigationView->goHome();
        ASSERT_TRUE(homeShown());
    }
    // The service client answers a refused login with -2; a -3 from elsewhere
    // reads the same way.
    DynamicLoginView* view = openQuickLogin();
    ASSERT_NE(view, nullptr);
    // The handler is called directly with the result, so no request is made. The text is compared
    // by its beginning only: rfind with position 0 matches nowhere but at the start.
    DynamicLoginController::onLoginResult(static_cast<DynamicLoginController*>(view->getController(false)), -3, false,
                                          nullptr);
    EXPECT_EQ(boxText().rfind("Login failed! Please ensure your user id and password are correct. (Error code: -3)", 0),
              0u)
        << boxText();
    EXPECT_EQ(controller->loginChanges, 0);
    EXPECT_TRUE(afterLogins.empty());
}

TEST_F(LoginPagesWindowTest, AQuickLoginForgetsTheRememberedLoginAndHandsItToTheShellOnce)
{
    if (!programOnPath("dbus-daemon") || !programOnPath("gnome-keyring-daemon"))
        GTEST_SKIP() << "no keyring daemon on this machine";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.ok());
    // The store is made for the address of the running service, and a login is saved for "demo",
    // who is also set as the last user. Signing in below as someone else must remove that entry.
    uptr<LoginDigestStore> store = LoginDigestStore::create(ServerInvoker::getInstance()->getServiceAddress());
    ASSERT_TRUE(keyring.once([&] { return store->save("demo", "{m5}", "{s1}"); }));
    AppContext::getInstance(true)->setSetting(UString("LastLoginUser"), UValue(UString("demo")));
    // Created before the page is opened, so that the capture covers the whole run, from the first
    // image code to the sign-in.
    LogCapture capture;

    DynamicLoginView* view = openQuickLogin();
    ASSERT_NE(view, nullptr);
    const UString key = waitForImageCode(view);
    const std::string imageCode = captchaOf(key);
    EXPECT_TRUE(pumpUntil([&] { return countPixels(view->imageCodeImage, captchaGround) > 120 * 40 / 3; }))
        << "the image code on the screen";
    fetchCode(view, "13800000000");
    EXPECT_EQ(boxText(), "Verification code has been sent to:13800000000");
    const std::string sent = peer.lastRequest("user/kvosmscode.rest").body;
    EXPECT_EQ(member(sent, "type"), "mobile");
    EXPECT_EQ(member(sent, "validateuser"), "1");
    const std::string smsCode = smsOf("13800000000");
    // Checked before use: an empty code would be found in any text and make the searches at the
    // end fail for the wrong reason.
    ASSERT_EQ(smsCode.size(), 6u);
    fill(child<UEdit>(view, "smsCode"), smsCode);

    ASSERT_TRUE(homeShown()) << boxText();
    // Home shows before the apps are loaded again, so the after-login call needs a wait of its
    // own. Turning the loop once more gives a second call the chance to show up in the list.
    ASSERT_TRUE(pumpUntil([&] { return !afterLogins.empty(); }));
    pumpPending();
    EXPECT_EQ(controller->loginChanges, 1);
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {false}) << "the flag of the page that opened it";
    // Called once, after the apps were loaded again.
    EXPECT_EQ(afterLogins, std::vector<std::string> {"0:LoadAppsOK"});
    EXPECT_TRUE(ServerInvoker::getInstance()->isLoggedIn());
    EXPECT_EQ(ServerInvoker::getInstance()->getAccount(), UString("13800000000"));
    EXPECT_EQ(member(peer.lastRequest("user/kvodynamicloginwithca.rest").body, "password"), smsCode);
    UString md5, sha1;
    EXPECT_FALSE(store->load("demo", md5, sha1)) << "the remembered login is forgotten";

    // No code of the run reached the log or the settings.
    const std::string log = capture.text();
    // Proves that the capture works. With an empty log the searches below would pass without
    // having checked anything.
    EXPECT_NE(log.find("The image code url is"), std::string::npos) << "the log was read";
    const std::string settings =
        Util::readFile(AppContext::getInstance(true)->getWorkPath() + "/setting.cfg").str();
    for (const std::string& code : {smsCode, imageCode}) {
        EXPECT_EQ(log.find(code), std::string::npos) << code;
        EXPECT_EQ(settings.find(code), std::string::npos) << code;
    }
}

TEST_F(LoginPagesWindowTest, AQuickLoginEndingAfterItsPageClosedRunsNoAfterLoginWork)
{
    // The after-login work (an app start that asked for the login) belongs to the
    // page: a sign-in that ends after the user left it still reaches the shell, but
    // runs none of it.
    const struct {
        const char* what;
        bool closed;
        int calls;
    } cases[] = {
        {"the page still open", false, 1},
        {"the page closed meanwhile", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int changesBefore = controller->loginChanges;
        DynamicLoginView* view = openQuickLogin();
        ASSERT_NE(view, nullptr);
        auto* page = static_cast<DynamicLoginController*>(view->getController(false));
        // In the second round the page must really be gone, so the controller's end is asserted.
        // From then on the pointer is only handed on as the page's identity and is not
        // dereferenced here.
        if (c.closed) {
            wnd->navigationView->goHome();
            ASSERT_TRUE(homeShown());
            ASSERT_FALSE(BaseUI::isObjectAlive(page, BaseUI::KindController));
        }
        // Emptied so that the "LoadAppsOK" waited for below comes from this round and not from the
        // one before.
        mainView->getStatusText()->setText(UString());
        int called = 0;
        DynamicLoginController::onLoginResult(page, 0, false, [&called](int) { ++called; });
        // The shell calls the after-login work once the user's apps are loaded again.
        ASSERT_TRUE(pumpUntil([&] { return mainView->getStatusText()->getText() == "LoadAppsOK"; }));
        // For the closed page the expected count is 0, so this wait ends at once. The real check
        // there is the equality after the pending work has run.
        EXPECT_TRUE(pumpUntil([&] { return called >= c.calls; }));
        pumpPending();
        EXPECT_EQ(called, c.calls);
        // The shell learns of the sign-in in both rounds; only the work that belongs to the page
        // is dropped. The count is compared with its value before the round, as it goes on
        // growing.
        EXPECT_EQ(controller->loginChanges, changesBefore + 1);
        if (!c.closed) {
            wnd->navigationView->goHome();
            ASSERT_TRUE(homeShown());
        }
    }
}

// ---- The QR-code login -----------------------------------------------------------

TEST_F(LoginPagesWindowTest, AScannedCodeSignsInOnceAndTheShellTakesTheLoginOver)
{
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view).startsWith("http://"); }));
    const UString id = ServerInvoker::getInstance()->getQrCodeId();
    EXPECT_EQ(qrCodeShown(view), UString(peer.base("primary") + "/qr/" + id.str() + ".png"));
    // The code on the screen: black modules on white.
    ASSERT_TRUE(pumpUntil([&] { return countPixels(view->codeImage, black) > 330 * 330 / 4; }));
    // Waiting for a second poll shows that the run repeats, so that the scan is picked up by a
    // later poll and not by the one sent when the page opened.
    ASSERT_TRUE(pumpUntil([&] { return countLines(peer.log(), qrPath) >= 2; })) << "the run polls";

    peer.command("qrscan " + id.str() + " alice");
    ASSERT_TRUE(homeShown());
    ASSERT_TRUE(pumpUntil([&] { return !afterLogins.empty(); }));
    pumpPending();
    EXPECT_EQ(controller->loginChanges, 1);
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {false});
    EXPECT_EQ(afterLogins, std::vector<std::string> {"0:LoadAppsOK"});
    EXPECT_EQ(ServerInvoker::getInstance()->getAccount(), UString("13800000000")) << "the user's mobile number";
    EXPECT_EQ(ServerInvoker::getInstance()->getUserName(), UString("alice"));
    EXPECT_EQ(member(peer.lastRequest("user/loginwithqrcode.rest").body, "qrcodeid"), id.str());
    // The run ended with the sign-in: no poll comes after it.
    const size_t polls = countLines(peer.log(), qrPath);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(countLines(peer.log(), qrPath), polls);
    EXPECT_EQ(boxText(), "");
}

TEST_F(LoginPagesWindowTest, ACodeExpiresAfter110PollsAndAClickPollsANewOne)
{
    usePauseGate();
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view) == UString("outtime.png"); }, 60000));
    EXPECT_EQ(countLines(peer.log(), qrPath), 110u);
    // Equal counts show that each cycle makes one poll and one pause, the last cycle before the
    // expiry included.
    EXPECT_EQ(gate->pauses(), 110);
    EXPECT_TRUE(ServerInvoker::getInstance()->isQrExpired());
    ASSERT_TRUE(pumpUntil([&] { return countPixels(view->codeImage, expiredRed) > 500; })) << "outtime.png on screen";
    EXPECT_EQ(boxText(), "") << "an expired code says so by its picture alone";

    const UString first = ServerInvoker::getInstance()->getQrCodeId();
    click(view->codeImage);
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view).startsWith("http://"); }));
    // The click fetches a new id and, as the old run has ended, also starts a new run. The last
    // poll in the log must carry the new id.
    const UString second = ServerInvoker::getInstance()->getQrCodeId();
    EXPECT_NE(second, first);
    // More than 112 means at least three polls beyond the first 110, so the new run goes on and
    // does not stop after its first request.
    ASSERT_TRUE(pumpUntil([&] { return countLines(peer.log(), qrPath) > 112; })) << "a new run polls";
    EXPECT_EQ(member(peer.lastRequest("user/loginwithqrcode.rest").body, "qrcodeid"), second.str());
}

TEST_F(LoginPagesWindowTest, ANewCodeWhilePollingRestartsTheCountWithoutASecondRun)
{
    usePauseGate();
    // Holding the thread in its 20th pause lets the new code arrive at a known point of the count;
    // otherwise the total at the end could not be foretold.
    gate->holdAt(20);
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }));
    const UString first = ServerInvoker::getInstance()->getQrCodeId();
    click(view->codeImage);
    // The gate opens only after the new id is in place, so the running cycle is sure to see it
    // when it goes on.
    ASSERT_TRUE(pumpUntil([&] { return ServerInvoker::getInstance()->getQrCodeId() != first; }));
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view) == UString("outtime.png"); }, 60000));
    pumpPending();
    // The cycle that saw the new code counts as its first: 20 + 109 polls, all
    // of one run.
    EXPECT_EQ(gate->pauses(), 129);
    // A second run started by the click would add its own polls and pauses, and both counts would
    // pass 129.
    EXPECT_EQ(countLines(peer.log(), qrPath), 129u);
    EXPECT_EQ(boxText(), "");
}

TEST_F(LoginPagesWindowTest, LeavingThePageEndsTheRunWithinOneCycleAndShowsNothing)
{
    usePauseGate();
    // The thread has made its third poll and stands in the pause after it. The page is left at
    // this point, so a fourth poll would mean that the run went on.
    gate->holdAt(3);
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    auto* page = static_cast<QRCodeLoginController*>(view->getController(false));
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }));
    // The page's own back button.
    UGroup* shownPage = wnd->navigationView->getStack().back();
    auto* back = dynamic_cast<UShape*>(shownPage->findChild(UString("#NAV_GO_BACK"), true));
    // The cast gives null both when the button is missing and when it is of another type, so this
    // check covers the two before the click.
    ASSERT_NE(back, nullptr);
    click(back);
    ASSERT_TRUE(pumpUntil([&] { return topView<LoginView>() != nullptr; }));
    // The page is destroyed while its run is still held. The pointer serves only for the lookup,
    // and whatever the run reports later must find no page.
    EXPECT_FALSE(BaseUI::isObjectAlive(page, BaseUI::KindController));
    EXPECT_FALSE(ServerInvoker::getInstance()->isQrViewShown());
    gate->release();
    // The run's end reaches the UI thread and shows nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), qrPath), 3u);
    EXPECT_EQ(gate->pauses(), 3);
    EXPECT_EQ(boxText(), "");
    EXPECT_EQ(boxText("U_WAIT"), "");
    // A run that ends because its page was left must not be taken for one whose code ran out.
    EXPECT_FALSE(ServerInvoker::getInstance()->isQrExpired());
}

TEST_F(LoginPagesWindowTest, ReopeningThePageWhileTheOldRunStillPollsSignsInOnce)
{
    usePauseGate();
    gate->setSleep(20);
    // The gate counts the pauses of both runs together and holds only number 2. The old run waits
    // there while the new one passes with the numbers from 3 on, as the wait gives up the mutex.
    gate->holdAt(2);
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }));
    const UString first = ServerInvoker::getInstance()->getQrCodeId();
    wnd->navigationView->goBack();
    LoginView* login = waitForPage<LoginView>();
    ASSERT_NE(login, nullptr);
    click(child<UButton>(login, "QRCodeLogin"));
    QRCodeLoginView* again = waitForPage<QRCodeLoginView>();
    ASSERT_NE(again, nullptr);
    // The new page has to have its own code before the scan: scanning the first id would sign in
    // the code of the page that was left.
    ASSERT_TRUE(pumpUntil([&] { return ServerInvoker::getInstance()->getQrCodeId() != first; }));
    const UString second = ServerInvoker::getInstance()->getQrCodeId();
    // The new page's run signs in while the old one still waits in its pause.
    peer.command("qrscan " + second.str() + " demo");
    ASSERT_TRUE(homeShown());
    // Taken once the new run has signed in and while the old one is still held. Any poll after the
    // release would therefore come from the old run.
    const size_t polls = countLines(peer.log(), qrPath);
    // The old run goes on from its pause, sees that its showing is over and
    // ends without a poll or a word.
    gate->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), qrPath), polls);
    EXPECT_EQ(member(peer.lastRequest("user/loginwithqrcode.rest").body, "qrcodeid"), second.str());
    EXPECT_EQ(controller->loginChanges, 1);
    // The after-login work may arrive later than the page change, hence the wait. One entry,
    // together with one login change, shows that the old run added no second sign-in.
    ASSERT_TRUE(pumpUntil([&] { return afterLogins.size() == 1; }));
    EXPECT_EQ(boxText(), "");
}

TEST_F(LoginPagesWindowTest, WithoutARunAClickOnlyRenewsTheCodeAndAFailedRunSaysWhy)
{
    // An app that is starting: the page shows a code but nothing polls.
    uptr<App> app = std::make_unique<StartingApp>();
    app->setId(UString("busy-app"));
    ASSERT_TRUE(AppManager::getInstance()->addApp(app, true));
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view).startsWith("http://"); }));
    ASSERT_TRUE(pumpUntil([&] { return !boxText().empty(); }));
    EXPECT_EQ(boxText(), "Orvex is busy now. You cannot log in or log out at the moment");
    // Removed before the click below, so the lack of polls after that click is not owed to a busy
    // app: renewing a code starts no run of its own.
    AppManager::getInstance()->removeApp(UString("busy-app"));
    auto* page = static_cast<QRCodeLoginController*>(view->getController(false));
    EXPECT_FALSE(page->isPolling());

    // The end of a run that neither expired nor saw its page left.
    const uint64_t run = ServerInvoker::getInstance()->getQrPollRun();
    const struct {
        int code;
        const char* box;
    } ends[] = {
        {34, "Orvex server is unreachable, please check your network."},
        {-2, "Login failed! Please ensure your user id and password are correct. (Error code: -2)"},
    };
    // The box is read right after the call, so each code must lead to its text at once: 34 to the
    // network message, -2 to the refused login with the number in it.
    for (const auto& end : ends) {
        QRCodeLoginController::onQrLoginResult(page, end.code, false, nullptr, run);
        EXPECT_EQ(boxText(), end.box) << end.code;
    }
    const UString shown = qrCodeShown(view);
    click(view->codeImage);
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view) != shown && qrCodeShown(view).startsWith("http://"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pumpPending();
    EXPECT_EQ(countLines(peer.log(), qrPath), 0u) << "no run polls";
    // One code for opening the page and one for the click.
    EXPECT_EQ(countLines(peer.log(), "/api/user/createqrcode.rest"), 2u);
}

TEST_F(LoginPagesWindowTest, AResultAfterThePageClosedTouchesNoPageButASignInReachesTheShell)
{
    usePauseGate();
    QRCodeLoginView* view = openQrCodeLogin();
    ASSERT_NE(view, nullptr);
    auto* page = static_cast<QRCodeLoginController*>(view->getController(false));
    // Letting the run expire first ends the polling and leaves the expired state set, which the
    // late failure below needs in order to meet the expiry branch.
    ASSERT_TRUE(pumpUntil([&] { return qrCodeShown(view) == UString("outtime.png"); }, 60000));
    // Read before the page is left, so that the late results carry the number of the run that
    // belonged to it.
    const uint64_t run = ServerInvoker::getInstance()->getQrPollRun();
    wnd->navigationView->goHome();
    ASSERT_TRUE(homeShown());
    ASSERT_FALSE(BaseUI::isObjectAlive(page, BaseUI::KindController));
    ASSERT_TRUE(ServerInvoker::getInstance()->isQrExpired());

    // A late failure, the expiry branch included, touches nothing.
    QRCodeLoginController::onQrLoginResult(page, -2, true, nullptr, run);
    EXPECT_EQ(boxText(), "");
    EXPECT_EQ(controller->loginChanges, 0);
    // A late sign-in still reaches the shell, with the pair of its request.
    int called = 0;
    QRCodeLoginController::onQrLoginResult(page, 0, true, [&called](int) { ++called; }, run);
    // Unlike the quick login, whose after-login work is dropped once its page is closed, a scanned
    // sign-in still runs the work handed over with it.
    ASSERT_TRUE(pumpUntil([&] { return called == 1; }));
    EXPECT_EQ(controller->loginChanges, 1);
    // The flag passed with the result reaches the shell unchanged; the sign-ins made through the
    // pages in the other tests give false here.
    EXPECT_EQ(controller->setupFlags, std::vector<bool> {true});
}

/*
 * Checks the logins by password, saved digests, dynamic code, token and QR code, and then
 * fail-over, session upkeep and the log. The peer plays a primary and a backup server and logs
 * each request it receives, so tests can count attempts and see which server was asked. Waits of
 * the client are recorded in pauses, and onPause runs within them, which lets a test change the
 * peer or the QR view in the middle of a polling loop. StoreRecorder notes how the message store
 * is prepared after a login. Peer faults and settings outlast a single call, so table-driven tests
 * reset them for each row.
 */
#include "ServiceTestSupport.h"

#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UtilText.h"

#include <algorithm>

namespace {

const char* kRefused = R"({"flag":false,"errCode":1001,"errMsg":"Wrong password"})";

// Counts log lines that start with the server's name and hold the path as a whole word. The blank
// after the name keeps "primary" from matching "primary_tls", and the blanks around the path rule
// out longer paths.
size_t countRequests(const std::vector<std::string>& log, const std::string& server, const std::string& path)
{
    return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(server + " ", 0) == 0 && line.find(" " + path + " ") != std::string::npos;
    });
}

} // namespace

// ---- The login answer --------------------------------------------------------

TEST_F(ServiceTest, PasswordLoginReadsEveryFieldOfTheAnswer)
{
    StoreRecorder store;
    // The old text shows that a login without a challenge empties the out parameter and does not
    // merely leave it alone.
    UString challenge("left over");
    ASSERT_EQ(invoker.loginWithPassword(" demo\t\r\n", "S3cret!pw", challenge), 0);
    EXPECT_TRUE(challenge.empty());

    // The account is stored trimmed, although the request below still carries the blank, tab and
    // line ends that were typed.
    EXPECT_EQ(invoker.getAccount(), UString("demo"));
    EXPECT_TRUE(invoker.isLoggedIn());
    EXPECT_EQ(invoker.getUserId(), UString("10001"));
    EXPECT_EQ(invoker.getUserName(), UString("demo"));
    EXPECT_EQ(invoker.getSessionId(), UString("demo-session-0001"));
    EXPECT_EQ(invoker.getAccessToken(), UString("demo-access-token"));
    EXPECT_EQ(invoker.getRefreshToken(), UString("demo-refresh-token"));
    EXPECT_EQ(invoker.getUserCode(), UString("U0001"));
    EXPECT_EQ(invoker.getCachedKvoServer(), UString("https://id.example.test/kvo/rest"));
    EXPECT_EQ(invoker.getExpires(), 7200);
    EXPECT_EQ(invoker.getUserMobile(), UString("13800000000"));
    EXPECT_EQ(invoker.getUserEmail(), UString("demo@example.test"));
    EXPECT_EQ(invoker.getNoAuthLoginTimes(), 3);
    EXPECT_EQ(invoker.getUpdatePasswordUrl(), UString("https://id.example.test/updatepass"));
    EXPECT_EQ(invoker.getEnterpriseIds(), (std::vector<UString>{"E1", "E2", "E3"}));
    // The address is kept in the settings as well as in the client.
    EXPECT_EQ(setting("kvoCloud"), "https://id.example.test/kvo/rest");

    // The request carries the name as typed and only digests of the password.
    const PeerRequest request = peer.lastRequest("user/loginwithca.rest");
    // The expected digests come from the project's own classes, so this checks which digest goes
    // into which field, not the algorithms themselves.
    const std::string md5 = UCryptMD5().digest("S3cret!pw").str();
    const std::string sha1 = UCryptSha1().digest("S3cret!pw").str();
    EXPECT_EQ(request.body, R"({"password":")" + md5 + R"(","shaPwd":")" + sha1
                                + R"(","username":" demo\t\r\n"})");
    // The new session is announced to the service.
    EXPECT_EQ(peer.lastRequest("orvex/customize.rest").body, R"({"sessionid":"demo-session-0001","userid":"10001"})");
    // The message store is prepared for the hashed account, never the name.
    EXPECT_EQ(store.keys, (std::vector<std::string>{Util::nameHashText("demo").str()}));
    EXPECT_EQ(store.calls, (std::vector<std::string>{"message", "form"}));
}

TEST_F(ServiceTest, AChallengeGoesToTheCallerAndSignsNobodyIn)
{
    StoreRecorder store;
    peer.answer("user/loginwithca.rest", R"({"flag":true,"random":"R-42","sessionid":"s","noAuthLoginTimes":1})");
    UString challenge;
    // Result 0 alone does not mean signed in: a caller must also look at the challenge. The
    // session id "s" in the same answer is not taken over.
    EXPECT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    EXPECT_EQ(challenge, UString("R-42"));
    EXPECT_FALSE(invoker.isLoggedIn());
    EXPECT_TRUE(invoker.getSessionId().empty());
    // No store is prepared at all here, unlike after a refused login, which prepares one under an
    // empty key.
    EXPECT_TRUE(store.keys.empty());
}

TEST_F(ServiceTest, AnExtinfoTextSetsTheTopLevelFieldsOnly)
{
    // The dereferenced temporary gives the reference parameter something to bind to. It lives
    // until the end of the full expression, which is long enough for the call.
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", *std::make_unique<UString>()), 0);
    // With a text in place of the extinfo object, user id and enterprise ids stay from the first
    // login. The session id is replaced, and the access token, absent from this answer, becomes
    // empty.
    peer.answer("user/loginwithca.rest", R"({"flag":true,"sessionid":"second","extinfo":"plain"})");
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("other", "pw", challenge), 0);
    EXPECT_EQ(invoker.getSessionId(), UString("second"));
    EXPECT_EQ(invoker.getUserId(), UString("10001"));
    EXPECT_EQ(invoker.getEnterpriseIds().size(), 3u);
    EXPECT_TRUE(invoker.getAccessToken().empty());
    EXPECT_EQ(invoker.getAccount(), UString("other"));
}

TEST_F(ServiceTest, ARefusedLoginExplainsItselfAndKeepsTheSession)
{
    // A successful login comes first, so that each refusal below has an account and a session it
    // could damage.
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", *std::make_unique<UString>()), 0);
    // The reason is picked by rank. A count of 0 replaces the service's own text, and the passcode
    // in the last row outranks even that count. A count of 2, or none at all, leaves errMsg in
    // place.
    const struct {
        const char* answer;
        const char* reason;
    } cases[] = {
        {R"({"flag":false,"errCode":1001,"errMsg":"Wrong password","noAuthLoginTimes":2})", "Wrong password"},
        {R"({"flag":false,"errMsg":"Wrong password"})", "Wrong password"},
        {R"({"flag":false,"errMsg":"x","noAuthLoginTimes":0})",
         "Your account has not passed real-name authentication.\nSign-ins left without it:0"},
        {R"({"flag":false,"errMsg":"x","noAuthLoginTimes":0,"passcode":"9000100002000023"})",
         "Your password is too weak. Please change it before signing in."},
    };
    for (const auto& c : cases) {
        StoreRecorder store;
        peer.answer("user/loginwithca.rest", c.answer);
        UString challenge;
        // Each refusal gives -2, even with errCode 1001 in the answer; the refresh calls, by
        // contrast, hand that code through.
        EXPECT_EQ(invoker.loginWithPassword("intruder", "pw", challenge), -2) << c.answer;
        EXPECT_EQ(invoker.getLastErrorText(), UString(c.reason)) << c.answer;
        EXPECT_EQ(invoker.getAccount(), UString("demo")) << c.answer;
        EXPECT_EQ(invoker.getSessionId(), UString("demo-session-0001")) << c.answer;
        // The store of nobody is prepared after a failed attempt.
        EXPECT_EQ(store.keys, (std::vector<std::string>{""})) << c.answer;
    }
    // The second line of this message is the last error text, left behind by the final row of the
    // table. Reordering or adding rows changes what is expected here.
    EXPECT_EQ(invoker.formatErrorText("LoginFail", -2),
              UString("Login failed! Please ensure your user id and password are correct. (Error code: -2)\r\nYour password is too weak. Please change it before signing in."));
}

TEST_F(ServiceTest, SavedDigestsMustBeWrappedInBraces)
{
    // One pair of braces is stripped, so {m} is sent as m, and {} is a valid empty digest. A
    // missing brace on either side of either digest gives -1 before anything is sent. The lone {
    // checks that a single character does not pass for a pair.
    const struct {
        const char* md5;
        const char* sha1;
        int result;
        const char* sent;  // the body, or null when nothing is sent
    } cases[] = {
        {"{m}", "{s}", 0, R"({"password":"m","shaPwd":"s","username":"demo"})"},
        {"{}", "{}", 0, R"({"password":"","shaPwd":"","username":"demo"})"},
        {"m}", "{s}", -1, nullptr},
        {"{m}", "{s", -1, nullptr},
        {"{", "{s}", -1, nullptr},
    };
    for (const auto& c : cases) {
        // Without clearing, a row that sends nothing would find the request of the row before it.
        // With an empty log the body reads as "".
        peer.command("clearlog");
        UString challenge;
        EXPECT_EQ(invoker.loginWithSavedDigests("demo", c.md5, c.sha1, challenge), c.result) << c.md5 << c.sha1;
        EXPECT_EQ(peer.lastRequest("user/loginwithca.rest").body, c.sent ? c.sent : "") << c.md5 << c.sha1;
    }
    UString challenge;
    // An empty password goes out as empty fields, the same body as the {} row, and not as the
    // digests of an empty text.
    ASSERT_EQ(invoker.loginWithPassword("demo", "", challenge), 0);
    EXPECT_EQ(peer.lastRequest("user/loginwithca.rest").body, R"({"password":"","shaPwd":"","username":"demo"})");
}

TEST_F(ServiceTest, TheFormTableWaitsForTheMessageTable)
{
    StoreRecorder store;
    // The login itself still succeeds when the message table fails; only the form step is skipped.
    store.messageTableWorks = false;
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    EXPECT_EQ(store.calls, (std::vector<std::string>{"message"}));
}

// ---- Fail-over -----------------------------------------------------------------

TEST_F(ServiceTest, OnlyTransportFailuresOfTheLoginsFailOver)
{
    // The backup is asked only when the primary gives no usable HTTP answer: refused, closed,
    // error status or too slow. Once a body arrives the login ends there, whatever it says. Text
    // that is not JSON gives -1, while an array parses but does not grant the login and gives -2.
    const struct {
        const char* name;
        const char* primaryFailure;  // a peer command against the primary
        bool tls;                    // the primary over https
        int result;
        bool overBackup;             // signed in through the backup, addresses swapped
    } cases[] = {
        {"connection refused", "down primary", false, 0, true},
        {"connection closed", "fail primary drop", false, 0, true},
        {"HTTP error status", "fail primary status status=503", false, 0, true},
        {"slow past the time-out", "fail primary slow ms=8000", false, 0, true},
        {"refused over https", "down primary", true, 0, true},
        {"service refusal", "answer primary user/loginwithca.rest {\"flag\":false,\"errMsg\":\"no\"}", false, -2,
         false},
        {"not JSON", "fail primary notjson", false, -1, false},
        {"top-level array", "fail primary array", false, -2, false},
    };
    for (const auto& c : cases) {
        // The client is new in each row but the peer is shared, so faults and logged requests of
        // the row before must go first.
        peer.command("clear");
        peer.command("clearlog");
        TestInvoker client;
        // The slow row delays the primary by ms=8000, well past both limits set here. Raising them
        // beyond that delay would stop the row from testing fail-over.
        client.setTimeouts(2000, 1000);
        const std::string primary = peer.base(c.tls ? "primary_tls" : "primary");
        client.setCloudUrl(UString(primary));
        client.setCloudBackupUrl(UString(peer.base("backup")));
        // A row that fails over writes both settings. Without blanking them, a later row that
        // expects no stored address would read the one from an earlier row.
        context->setSetting("OrvexCloud", UValue());
        context->setSetting("OrvexCloudBackup", UValue());
        peer.command(c.primaryFailure);

        UString challenge;
        EXPECT_EQ(client.login("demo", "m", "s", challenge), c.result) << c.name;
        const auto log = peer.log();
        EXPECT_EQ(countRequests(log, "backup", "/api/user/loginwithca.rest"), c.overBackup ? 1u : 0u) << c.name;
        // Switching to the backup takes no pause; the client waits only after both servers have
        // failed.
        EXPECT_TRUE(client.pauses.empty()) << c.name;
        // After a login through the backup the two addresses change places, in the client and in
        // the settings alike, so the server that worked is the primary from then on.
        if (c.overBackup) {
            EXPECT_EQ(client.getCloudUrl(), UString(peer.base("backup"))) << c.name;
            EXPECT_EQ(client.getCloudBackupUrl(), UString(primary)) << c.name;
            EXPECT_EQ(setting("OrvexCloud"), peer.base("backup")) << c.name;
            EXPECT_EQ(setting("OrvexCloudBackup"), primary) << c.name;
            EXPECT_EQ(client.getAccount(), UString("demo")) << c.name;
        } else {
            EXPECT_EQ(client.getCloudUrl(), UString(primary)) << c.name;
            EXPECT_EQ(setting("OrvexCloud"), "") << c.name;
        }
    }
}

TEST_F(ServiceTest, BothServersDownEndAfterFiveAttemptsAndFivePauses)
{
    StoreRecorder store;
    peer.command("down *");
    UString challenge;
    EXPECT_EQ(invoker.login("demo", "m", "s", challenge), 34);
    // A pause follows each failed attempt, the fifth included, so there are five of them and not
    // four.
    EXPECT_EQ(invoker.pauses, (std::vector<int32_t>(5, 500)));
    EXPECT_EQ(invoker.dynamicLogin("13800000000", "123456"), 34);
    // The second login adds five more to the same list: 5 + 5 = 10.
    EXPECT_EQ(invoker.pauses.size(), 10u);
    // A transport failure does not touch the store, whereas a refusal by the service prepares it
    // under an empty key.
    EXPECT_TRUE(store.keys.empty());
    EXPECT_FALSE(invoker.isLoggedIn());
    // Trying the backup without success must not leave the addresses swapped.
    EXPECT_EQ(invoker.getCloudUrl(), UString(peer.base("primary")));
}

TEST_F(ServiceTest, ABackupEqualToThePrimaryIsNotAskedTwice)
{
    invoker.setCloudBackupUrl(UString(peer.base("primary")));
    peer.fail("primary", "drop");
    UString challenge;
    EXPECT_EQ(invoker.login("demo", "m", "s", challenge), 34);
    // Five attempts give five requests. Asking the same server again as its own backup would give
    // ten.
    EXPECT_EQ(countRequests(peer.log(), "primary", "/api/user/loginwithca.rest"), 5u);
    EXPECT_EQ(invoker.pauses.size(), 5u);
}

TEST_F(ServiceTest, ARecoveringPrimaryIsTriedAgainAfterThePause)
{
    peer.command("down *");
    // The pause is recorded before this runs, so size 2 means the second pause. Attempts one and
    // two fail, the primary comes back, and the third attempt succeeds, leaving two pauses of 500.
    invoker.onPause = [this](int32_t) {
        if (invoker.pauses.size() == 2)
            peer.command("up primary");
    };
    EXPECT_EQ(invoker.dynamicLogin("13800000000", "123456"), 0);
    EXPECT_EQ(invoker.pauses, (std::vector<int32_t>{500, 500}));
    EXPECT_EQ(invoker.getAccount(), UString("13800000000"));
    EXPECT_EQ(peer.lastRequest("user/kvodynamicloginwithca.rest").body,
              R"({"password":"123456","username":"13800000000"})");
}

TEST_F(ServiceTest, OtherCallsGoOnceToThePrimary)
{
    peer.command("down primary");
    UString text;
    // The same dead primary is reported as 22 by the token login and getPushServer, but as 34 by
    // the other two calls.
    EXPECT_EQ(invoker.reverseLogin("t"), 22);
    EXPECT_EQ(invoker.refreshSession(), 34);
    EXPECT_EQ(invoker.getPushServer(text), 22);
    EXPECT_EQ(invoker.getIndexPage(text), 34);
    // The empty log shows that the backup was not asked in the primary's place, and the empty
    // pause list that nothing was retried.
    EXPECT_TRUE(peer.log().empty());
    EXPECT_TRUE(invoker.pauses.empty());
    EXPECT_EQ(invoker.getCloudUrl(), UString(peer.base("primary")));
}

// ---- Token and QR-code logins ----------------------------------------------------

TEST_F(ServiceTest, TokenLoginSendsTheTokenEncodedAndSignsInTheServiceUserName)
{
    // Sent unencoded, the & would split the token into two query fields and the + could be read as
    // a blank. The peer's decoded value must equal the original.
    const std::string token = "a+b/c=d&e f";
    ASSERT_EQ(invoker.reverseLogin(UString(token)), 0);
    const PeerRequest request = peer.lastRequest("user/reverselogin.rest");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query.at("token"), token);
    // No name was typed for this login, so the account comes from the answer.
    EXPECT_EQ(invoker.getAccount(), UString("demo"));
}

TEST_F(ServiceTest, QrCodeLoginPollsOncePerSecondUntilThePhoneConfirms)
{
    // The call returns the address of the picture and keeps the code's id, which the polling sends
    // later.
    EXPECT_EQ(invoker.createQrCode(), UString("https://id.example.test/qr/qr-demo-0001.png"));
    EXPECT_EQ(invoker.getQrCodeId(), UString("qr-demo-0001"));
    // The body of this request is the address of the call itself.
    EXPECT_EQ(peer.lastRequest("user/createqrcode.rest").body, invoker.apiUrl("user/createqrcode.rest").str());

    peer.answer("user/loginwithqrcode.rest", R"({"flag":false,"errMsg":"waiting"})");
    invoker.setQrViewShown(true);
    // Each round polls first and pauses afterwards. The answer changes during pause 3, so poll 4
    // is the first to succeed, and the pause after it still takes place: four polls, four pauses.
    invoker.onPause = [this](int32_t) {
        if (invoker.pauses.size() == 3)
            peer.command("answer * user/loginwithqrcode.rest " + std::string(R"({"flag":true,"sessionid":"qr-s","userMobile":"13900000000"})"));
    };
    EXPECT_EQ(invoker.loginWithQrCode(), 0);
    EXPECT_EQ(invoker.pauses, (std::vector<int32_t>(4, 1000)));
    EXPECT_EQ(countRequests(peer.log(), "primary", "/api/user/loginwithqrcode.rest"), 4u);
    EXPECT_EQ(peer.lastRequest("user/loginwithqrcode.rest").body, R"({"qrcodeid":"qr-demo-0001"})");
    // This answer names no user, so the mobile number serves as the account.
    EXPECT_EQ(invoker.getAccount(), UString("13900000000"));
    EXPECT_FALSE(invoker.isQrExpired());
}

TEST_F(ServiceTest, QrCodeLoginEndsAtItsLimitWhenTheViewClosesOrTheServiceIsGone)
{
    // Without interruption a code is polled 110 times. In the second row the new code arrives in
    // pause 50 and poll 50 already counts for it, which leaves 109 more: 50 + 109 = 159. Without a
    // code the loop still waits its 110 rounds but sends nothing.
    const struct {
        const char* name;
        bool withCode;
        int closeAt;       // the view closes at this pause (0: never)
        int replaceAt;     // the view makes a new code at this pause (0: never)
        int reshowAt;      // the view is closed and shown anew at this pause (0: never)
        const char* failure;
        int result;
        size_t pauses;
        size_t requests;
        bool expired;
    } cases[] = {
        {"refused to the limit", true, 0, 0, 0, nullptr, -2, 110, 110, true},
        // The poll before the new code is counted for it.
        {"a new code restarts the count", true, 0, 50, 0, nullptr, -2, 159, 159, true},
        {"view closed", true, 3, 0, 0, nullptr, -2, 3, 3, false},
        // The new showing polls in a run of its own.
        {"view shown anew", true, 0, 0, 4, nullptr, -2, 4, 4, false},
        {"no code yet", false, 0, 0, 0, nullptr, -1, 110, 0, true},
        {"service unreachable", true, 2, 0, 0, "down primary", 34, 2, 0, false},
        {"unreadable answer", true, 2, 0, 0, "fail primary status", -1, 2, 2, false},
    };
    for (const auto& c : cases) {
        peer.command("clear");
        peer.command("clearlog");
        peer.answer("user/loginwithqrcode.rest", R"({"flag":false,"errMsg":"waiting"})");
        TestInvoker client;
        client.setCloudUrl(UString(peer.base("primary")));
        if (c.withCode)
            client.createQrCode();
        if (c.failure)
            peer.command(c.failure);
        client.setQrViewShown(true);
        // The run number is read before polling starts. Showing the view anew begins another run,
        // so the loop holding the old number stops even though a view is visible again.
        const uint64_t run = client.getQrPollRun();
        client.onPause = [&](int32_t) {
            // The first pause is number 1, because it is recorded before the callback runs. That
            // is why 0 in the table never matches.
            const int n = static_cast<int>(client.pauses.size());
            if (n == c.closeAt)
                client.setQrViewShown(false);
            // Closing and reopening happen within one pause, so the loop never sees a closed view;
            // only the run number tells it to stop.
            if (n == c.reshowAt) {
                client.setQrViewShown(false);
                client.setQrViewShown(true);
            }
            if (n == c.replaceAt) {
                peer.answer("user/createqrcode.rest", R"({"flag":true,"extinfo":{"qrcodeid":"second","viewurl":"v2"}})");
                client.createQrCode();
            }
        };
        EXPECT_EQ(client.loginWithQrCode(run), c.result) << c.name;
        EXPECT_EQ(client.pauses.size(), c.pauses) << c.name;
        // A server that is down logs nothing, which is why the unreachable row counts 0 requests
        // in spite of its two rounds.
        EXPECT_EQ(countRequests(peer.log(), "primary", "/api/user/loginwithqrcode.rest"), c.requests) << c.name;
        // The code expires only in the rows that reach the limit. Closing the view or starting a
        // new run does not mark it expired.
        EXPECT_EQ(client.isQrExpired(), c.expired) << c.name;
        EXPECT_FALSE(client.isLoggedIn()) << c.name;
    }
}

// ---- Session upkeep ------------------------------------------------------------

TEST_F(ServiceTest, LogoutEndsTheSessionHereWhateverTheServiceSays)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    // The marker is set by hand, so that the logout has one to clear.
    invoker.setChangeCheckMarker("m");
    peer.command("down primary");
    // The failure is reported to the caller, but the session here is cleared all the same.
    EXPECT_EQ(invoker.logout(), 34);
    for (const UString& field : {invoker.getAccount(), invoker.getSessionId(), invoker.getAccessToken(),
                                 invoker.getRefreshToken(), invoker.getUserCode(), invoker.getUserId(),
                                 invoker.getUserMobile(), invoker.getUserEmail(), invoker.getChangeCheckMarker()})
        EXPECT_TRUE(field.empty()) << field;
    // What describes the service and the last account stays.
    EXPECT_EQ(invoker.getUserName(), UString("demo"));
    EXPECT_EQ(invoker.getExpires(), 7200);
    EXPECT_EQ(invoker.getEnterpriseIds().size(), 3u);
    EXPECT_FALSE(invoker.getCachedKvoServer().empty());

    peer.command("up primary");
    peer.command("clearlog");
    // With no session left, a second logout returns 0 and sends nothing; the log was cleared just
    // before to make that visible.
    EXPECT_EQ(invoker.logout(), 0);
    EXPECT_TRUE(peer.log().empty());

    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    EXPECT_EQ(invoker.logout(), 0);
    // The request must be built before the fields are cleared, or it would carry an empty session
    // id.
    EXPECT_EQ(peer.lastRequest("user/logout.rest").body, R"({"sessionid":"demo-session-0001"})");
}

TEST_F(ServiceTest, RefreshesAreCodedAndLeaveTheSessionAlone)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    EXPECT_EQ(invoker.refreshSession(), 0);
    EXPECT_EQ(peer.lastRequest("user/refresh.rest").body, R"({"sessionid":"demo-session-0001"})");
    EXPECT_EQ(invoker.refreshKvoToken(), 0);
    // This refresh identifies itself by the refresh token alone, the other one by the session id.
    EXPECT_EQ(peer.lastRequest("user/refreshtoken.rest").body, R"({"refreshtoken":"demo-refresh-token"})");

    peer.answer("user/refresh.rest", R"({"flag":false,"errCode":0,"errMsg":"expired"})");
    peer.answer("user/refreshtoken.rest", kRefused);
    // As with the help calls, errCode 0 in a refusal turns into -3, while 1001 passes through.
    EXPECT_EQ(invoker.refreshSession(), -3);
    EXPECT_EQ(invoker.getLastErrorText(), UString("expired"));
    EXPECT_EQ(invoker.refreshKvoToken(), 1001);
    // A refused refresh does not sign the user out; whether to do so is left to the caller.
    EXPECT_EQ(invoker.getSessionId(), UString("demo-session-0001"));
    EXPECT_TRUE(invoker.isLoggedIn());
    invoker.clearAccount();
    EXPECT_FALSE(invoker.isLoggedIn());
}

TEST_F(ServiceTest, IndexPageIsNotedAndAddressedWithTwoSlashes)
{
    UString text;
    EXPECT_EQ(invoker.getIndexPage(text), 0);
    EXPECT_EQ(text, UString("{\"navigation\":[]}"));
    // The path is compared exactly, so dropping the second slash on the client's side fails here.
    EXPECT_EQ(peer.lastRequest("orvex/orvexindexpage.rest").path, "/api//orvex/orvexindexpage.rest");
    peer.answer("orvex/orvexindexpage.rest", kRefused);
    UString kept("kept");
    // A refusal returns 0 and leaves the text as it was. Only the last error text tells it from an
    // answer that brought a page.
    EXPECT_EQ(invoker.getIndexPage(kept), 0);
    EXPECT_EQ(kept, UString("kept"));
    EXPECT_EQ(invoker.getLastErrorText(), UString("Wrong password"));
}

// ---- Secrets -------------------------------------------------------------------

TEST_F(ServiceTest, NoSecretReachesTheLogDuringAWholeSession)
{
    LogCapture capture;
    const std::string password = "S3cret!pw";
    const std::string token = "TOKEN-0xDEADBEEF";
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", UString(password), challenge), 0);
    ASSERT_EQ(invoker.loginWithSavedDigests("demo", "{" + UCryptMD5().digest(UString(password)) + "}",
                                            "{" + UCryptSha1().digest(UString(password)) + "}", challenge),
              0);
    EXPECT_EQ(invoker.dynamicLogin("13800000000", "864213"), 0);
    EXPECT_EQ(invoker.reverseLogin(UString(token)), 0);
    UString text;
    EXPECT_EQ(invoker.refreshSession(), 0);
    EXPECT_EQ(invoker.refreshKvoToken(), 0);
    EXPECT_EQ(invoker.getToken(text), 0);
    EXPECT_FALSE(invoker.getCasLoginUrl("https://app.example.test/").empty());
    EXPECT_EQ(invoker.logout(), 0);
    // An answer that breaks off is not echoed: what follows the break holds the session.
    peer.answer("user/loginwithca.rest",
                R"({"flag":true "sessionid":"demo-session-0001","accesstoken":"demo-access-token"})");
    // The comma after true is missing, so parsing stops right before the session id and the
    // tokens.
    EXPECT_EQ(invoker.login("demo", "m", "s", challenge), ServerInvoker::NotJson);
    // Failures log their addresses: without the query that carries the token.
    peer.command("down primary");
    // A dead server and, further down, a dropped connection both give 22, and both write the
    // failing address to the log.
    EXPECT_EQ(invoker.reverseLogin(UString(token)), 22);
    peer.command("up primary");
    peer.fail("primary", "drop");
    EXPECT_EQ(invoker.reverseLogin(UString(token)), 22);
    // The fault covers both servers. On the primary alone the login would succeed through the
    // backup and log no final failure.
    peer.fail("*", "status");
    EXPECT_EQ(invoker.login("demo", "m", "s", challenge), 52);

    const std::string log = capture.text();
    // These positive checks come first, because the search for secrets below would also pass on an
    // empty log.
    EXPECT_NE(log.find("ServerInvoker login start: userName = demo"), std::string::npos) << log;
    EXPECT_NE(log.find("Json parse error"), std::string::npos) << log;
    EXPECT_NE(log.find("reverseLogin httpGet failed: ret = 22 url = " + peer.base("primary")
                       + "/api/user/reverselogin.rest?token="),
              std::string::npos)
        << log;
    // Besides the password itself, its digests count as secrets, since loginWithSavedDigests signs
    // in with them alone. The tail of the token is listed separately, so that a token logged only
    // in part is found too.
    const std::string secrets[] = {password,
                                   UCryptMD5().digest(UString(password)).str(),
                                   UCryptSha1().digest(UString(password)).str(),
                                   "864213",
                                   token,
                                   "DEADBEEF",
                                   "demo-session-0001",
                                   "demo-access-token",
                                   "demo-refresh-token",
                                   "TGT-demo-token"};
    for (const std::string& secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

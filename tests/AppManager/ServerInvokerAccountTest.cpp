#include "ServiceTestSupport.h"

#include "UCryptMD5.h"
#include "UCryptSha1.h"

namespace {

// A refusal whose code is 0, so the code alone does not show it. The push server call reports 0
// for it, while activation turns it into -3.
const char* kRefusedNoCode = R"({"flag":false,"errCode":0,"errMsg":"refused"})";

// A failed ASSERT returns only from this helper, so the calling test would go on without a
// signed-in user. It also requires the helper to return void.
void signIn(TestInvoker& invoker)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
}

} // namespace

TEST_F(ServiceTest, PushServerIsQuietAboutARefusal)
{
    UString address;
    EXPECT_EQ(invoker.getPushServer(address), 0);
    EXPECT_EQ(address, UString(peer.pushBase()));
    peer.answer("user/pushserver.rest", kRefusedNoCode);
    UString empty;
    // The call reports success even though it was refused. A caller can tell only by the empty
    // address, as no error text is kept either.
    EXPECT_EQ(invoker.getPushServer(empty), 0);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(invoker.getLastErrorText().empty());
}

// The comparison is exact and case-sensitive: "False" and an empty body both count as true. A
// service that cannot be reached counts as false.
TEST_F(ServiceTest, IsKvoUrlIsFalseOnlyForExactlyFalseOrNoAnswer)
{
    const struct {
        const char* answer;  // null: the service is down
        bool result;
    } cases[] = {
        {"false", false}, {"False", true}, {"", true}, {"true", true}, {nullptr, false},
    };
    for (const auto& c : cases) {
        // Drops what the previous case set up, so each answer is judged on its own.
        peer.command("clear");
        if (c.answer)
            peer.answer("user/iskvo.rest", c.answer);
        else
            peer.command("down primary");
        EXPECT_EQ(invoker.isKvoUrl("https://id.example.test/x?a=1&b=2"), c.result) << (c.answer ? c.answer : "down");
    }
    // The address carries its own "&b=2". It arrives whole as one parameter only because the
    // client encodes it; otherwise b would be a parameter of the request.
    EXPECT_EQ(peer.lastRequest("user/iskvo.rest").query.at("url"), "https://id.example.test/x?a=1&b=2");
}

TEST_F(ServiceTest, TokenAndSignOnRegistrationNeedASignedInUser)
{
    EXPECT_TRUE(invoker.registerSso(UString(peer.base("backup"))).empty());
    // The empty log shows that the client refuses by itself, without sending a request that the
    // service would have to turn down.
    EXPECT_TRUE(peer.log().empty());
    EXPECT_TRUE(invoker.getCasLoginUrl("https://app.example.test/").empty());
    EXPECT_TRUE(peer.log().empty());

    signIn(invoker);
    UString token;
    EXPECT_EQ(invoker.getToken(token), 0);
    EXPECT_EQ(token, UString("TGT-demo-token"));
    EXPECT_EQ(peer.lastRequest("user/token.rest").query.at("accessToken"), "demo-access-token");

    EXPECT_EQ(invoker.registerSso(UString(peer.base("backup"))), UString("sso-registered"));
    const PeerRequest sso = peer.lastRequest("service/ssoRegServlet");
    EXPECT_EQ(sso.server, "backup");
    // The client adds the servlet's path directly to the given base, without the /api part that
    // the other calls have.
    EXPECT_EQ(sso.path, "/service/ssoRegServlet");
    EXPECT_EQ(sso.query.at("userCode"), "U0001");
}

TEST_F(ServiceTest, SingleSignOnAddressIsFormedOnTheIdentityServer)
{
    // The service address is form-encoded, so "a b" becomes "a+b" and "?x=1" becomes "%3Fx%3D1".
    // Without this its query would mix with the sign-on address's own parameters.
    signIn(invoker);
    EXPECT_EQ(invoker.getCasLoginUrl("https://app.example.test/a b?x=1"),
              UString("https://id.example.test/kvo/cas/login?sysid=kvo&service=https%3A%2F%2Fapp.example.test%2Fa+b%3Fx%3D1"
                      "&token=TGT-demo-token"));
    // Being signed in is not enough: with an empty token answer the result is empty, not an
    // address lacking its token.
    peer.answer("user/token.rest", "");
    EXPECT_TRUE(invoker.getCasLoginUrl("https://app.example.test/").empty());
}

TEST_F(ServiceTest, AccountCallsSendTheirFieldsAndDecodeCoded)
{
    // Registration sends the MD5 digest of the password and activation the SHA-1 digest. The two
    // bodies are not interchangeable.
    const std::string md5 = UCryptMD5().digest("pw").str();
    const std::string sha1 = UCryptSha1().digest("pw").str();
    UString text;
    int32_t status = -9;

    EXPECT_EQ(invoker.registerUser("new", "pw", "1234"), 0);
    EXPECT_EQ(peer.lastRequest("user/register.rest").body,
              R"({"password":")" + md5 + R"(","smscode":"1234","username":"new"})");
    // An empty password travels as an empty text, not as the digest of one.
    EXPECT_EQ(invoker.registerUser("new", "", "1234"), 0);
    EXPECT_EQ(peer.lastRequest("user/register.rest").body, R"({"password":"","smscode":"1234","username":"new"})");

    EXPECT_EQ(invoker.sendSmsCode("13800000000", "ab12", "1700000000000", "mobile", text, "1"), 0);
    EXPECT_EQ(text, UString("sent"));
    EXPECT_EQ(peer.lastRequest("user/kvosmscode.rest").body,
              R"({"icode":"ab12","key":"1700000000000","type":"mobile","userconnect":"13800000000","validateuser":"1"})");

    EXPECT_EQ(invoker.validateSmsCode("13800000000", "mobile", "654321"), 0);
    EXPECT_EQ(peer.lastRequest("user/validatekvosmscode.rest").body,
              R"({"code":"654321","type":"mobile","userconnect":"13800000000"})");

    EXPECT_EQ(invoker.isKvoUserActivated("new", status), 0);
    EXPECT_EQ(status, 1);

    status = -9;
    EXPECT_EQ(invoker.activateKvoUser("new", "pw", "777", status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(peer.lastRequest("user/activekvouser.rest").body,
              R"({"code":"777","password":")" + sha1 + R"(","username":"new"})");
    EXPECT_EQ(invoker.activateKvoUser("new", "", "777", status), 0);
    EXPECT_EQ(peer.lastRequest("user/activekvouser.rest").body, R"({"code":"777","password":"","username":"new"})");

    // Refusals leave the out values and tell why.
    const char* refusing[] = {"user/register.rest", "user/kvosmscode.rest", "user/validatekvosmscode.rest",
                              "user/iskvouseractivate.rest", "user/activekvouser.rest"};
    // The refusals carry an extinfo of 5 on purpose. If a call decoded it before looking at the
    // flag, status would turn from -9 into 5 and the kept text would change.
    for (const char* path : refusing)
        peer.answer(path, R"({"flag":false,"errCode":2002,"errMsg":"bad code","extinfo":5})");
    UString kept("kept");
    status = -9;
    EXPECT_EQ(invoker.registerUser("new", "pw", "1"), 2002);
    EXPECT_EQ(invoker.sendSmsCode("c", "i", "k", "t", kept, "0"), 2002);
    EXPECT_EQ(invoker.validateSmsCode("c", "t", "x"), 2002);
    EXPECT_EQ(invoker.isKvoUserActivated("new", status), 2002);
    EXPECT_EQ(kept, UString("kept"));
    EXPECT_EQ(status, -9);
    EXPECT_EQ(invoker.getLastErrorText(), UString("bad code"));
}

TEST_F(ServiceTest, ActivationRefusedWithoutACodeLogsMinusThree)
{
    LogCapture capture;
    peer.answer("user/activekvouser.rest", kRefusedNoCode);
    int32_t status = -9;
    EXPECT_EQ(invoker.activateKvoUser("new", "pw", "777", status), -3);
    EXPECT_EQ(status, -9);
    const std::string log = capture.text();
    EXPECT_NE(log.find("ServerInvoker start active user new. "), std::string::npos) << log;
    EXPECT_NE(log.find("ServerInvoker active user failed: errCode = -3 msg = refused "), std::string::npos) << log;
    // The user name may appear in the log, but the password's digest must not.
    EXPECT_EQ(log.find(UCryptSha1().digest("pw").str()), std::string::npos) << log;
}

TEST_F(ServiceTest, IdentityServerAnswerIsTakenWhateverTheFlag)
{
    EXPECT_EQ(invoker.getKvoServer(), UString("https://id.example.test/kvo/rest"));
    const PeerRequest request = peer.lastRequest("user/getKVOServer.rest");
    EXPECT_EQ(request.method, "POST");
    // This request's body is the call's own full address, not a JSON object.
    EXPECT_EQ(request.body, invoker.apiUrl("user/getKVOServer.rest").str());

    peer.answer("user/getKVOServer.rest", R"({"flag":false})");
    // A readable answer without an address also empties the cached one. The unreadable answer
    // further down gives an empty result too, but leaves the cache as it was.
    EXPECT_TRUE(invoker.getKvoServer().empty());
    EXPECT_TRUE(invoker.getCachedKvoServer().empty());

    peer.answer("user/getKVOServer.rest", R"({"flag":true,"extinfo":"https://id.example.test/kvo/rest"})");
    EXPECT_FALSE(invoker.getKvoServer().empty());
    peer.fail("*", "notjson");
    EXPECT_TRUE(invoker.getKvoServer().empty());
    EXPECT_EQ(invoker.getCachedKvoServer(), UString("https://id.example.test/kvo/rest"));
}

TEST_F(ServiceTest, CaptchaAndForgotPasswordAddressesComeFromTheIdentityServer)
{
    // Filled by the call with the same value that ends the address, so the expected text can only
    // be put together after the call.
    UString stamp;
    // Without a known identity server it is asked for and taken as it is.
    const UString asked = invoker.getCaptchaImageUrl(stamp);
    EXPECT_EQ(asked, UString("https://id.example.test/kvo/restcas/images/getValiImage?ts=") + stamp);
    EXPECT_FALSE(stamp.empty());
    // Once known, "/rest" goes and a slash ends the root.
    const UString known = invoker.getCaptchaImageUrl(stamp);
    EXPECT_EQ(known, UString("https://id.example.test/kvo/cas/images/getValiImage?ts=") + stamp);

    EXPECT_EQ(invoker.getForgotPasswordUrl(), UString("https://id.example.test/kvo/getpwd"));
    // The answer changes after the address was already known, and the result changes with it. The
    // identity server is thus asked for again here, and without one the primary server's own page
    // is used.
    peer.answer("user/getKVOServer.rest", R"({"flag":true})");
    EXPECT_EQ(invoker.getForgotPasswordUrl(), UString(peer.base("primary") + "/login.html?type=forgetpwd"));
}

TEST_F(ServiceTest, XpImageCodePostsTheTextRaw)
{
    EXPECT_EQ(invoker.getXpImageCode("https://id.example.test/cas/images/getValiImage?ts=1"), UString("iVBORw0KGgo="));
    EXPECT_EQ(peer.lastRequest("user/xpimagecode.rest").body, "https://id.example.test/cas/images/getValiImage?ts=1");
    // A dropped connection gives an empty code, with no separate error value to look at.
    peer.fail("*", "drop");
    EXPECT_TRUE(invoker.getXpImageCode("x").empty());
}

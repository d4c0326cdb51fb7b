/*
 * Calls the service client's requests beyond the logins (change check, form post, IP labels, help
 * articles, contact address) against a scripted peer. Each test sets the peer's next answer or
 * fault, makes one call, then compares the result code, the out parameter and the request the peer
 * recorded. Out parameters are often filled beforehand, so a test can tell a value left alone from
 * one emptied or appended to. A fault set with count=1 is used up by one request, and later calls
 * are answered again.
 */
#include "ServiceTestSupport.h"

namespace {

// A fatal assertion leaves only this helper, so after a failed login the calling test still runs
// on.
void signIn(TestInvoker& invoker)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
}

} // namespace

TEST_F(ServiceTest, TheChangeCheckCarriesItsMarkerFromAnswerToAnswer)
{
    // The capture opens before the sign-in, so the search for the session id at the end covers the
    // login as well.
    LogCapture capture;
    signIn(invoker);
    UString changes;
    ASSERT_EQ(invoker.checkUpdate(changes), 0);
    EXPECT_EQ(changes, UString("message,banner"));
    EXPECT_EQ(invoker.getChangeCheckMarker(), UString("marker-0002"));
    PeerRequest request = peer.lastRequest("update/check.rest");
    EXPECT_EQ(request.method, "POST");
    // The marker travels as "time". It is empty on the first check, and both fields go out twice,
    // in the query and in the body.
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"sessionid", "demo-session-0001"}, {"time", ""}}));
    EXPECT_EQ(request.body, R"({"sessionid":"demo-session-0001","time":""})");

    // A refusal still hands over the next marker, and reports no change.
    peer.answer("update/check.rest", R"({"flag":false,"errMsg":"busy","sessionid":"marker-0003","extinfo":"banner"})");
    // The refusal still returns 0. Its "banner" is dropped and the earlier list is emptied, and
    // "busy" does not become the last error text.
    ASSERT_EQ(invoker.checkUpdate(changes), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(invoker.getChangeCheckMarker(), UString("marker-0003"));
    // This check sent marker-0002, taken from the answer before. Its own answer then replaced that
    // with marker-0003.
    EXPECT_EQ(peer.lastRequest("update/check.rest").query.at("time"), "marker-0002");
    EXPECT_TRUE(invoker.getLastErrorText().empty());

    // An answer that is not JSON changes nothing.
    changes = "kept";
    peer.fail("primary", "notjson", "count=1");
    EXPECT_EQ(invoker.checkUpdate(changes), -1);
    EXPECT_EQ(changes, UString("kept"));
    EXPECT_EQ(invoker.getChangeCheckMarker(), UString("marker-0003"));

    // Without a marker in the answer the next check sends an empty one.
    peer.answer("update/check.rest", R"({"flag":true,"extinfo":""})");
    ASSERT_EQ(invoker.checkUpdate(changes), 0);
    EXPECT_TRUE(invoker.getChangeCheckMarker().empty());

    const std::string log = capture.text();
    EXPECT_NE(log.find("start check changes."), std::string::npos);
    EXPECT_EQ(log.find("demo-session-0001"), std::string::npos) << log;
}

TEST_F(ServiceTest, ARequestWithTheSessionDropsWhateverComesBack)
{
    signIn(invoker);
    // The answer is not JSON, yet the call returns 0: with the connection and the HTTP status in
    // order, the body does not matter here.
    peer.answer("forms/commit.rest", "<html>thanks</html>");
    EXPECT_EQ(invoker.getWithSession("forms/commit.rest", "name=J%C3%BCrgen&days=2"), 0);
    const PeerRequest request = peer.lastRequest("forms/commit.rest");
    EXPECT_EQ(request.method, "POST");
    // The caller's text is split and decoded into single query fields, and the user id joins them.
    // The session id goes only into the body.
    EXPECT_EQ(request.query,
              (std::map<std::string, std::string>{{"days", "2"}, {"name", "J\xC3\xBCrgen"}, {"userid", "10001"}}));
    EXPECT_EQ(request.body, R"({"sessionid":"demo-session-0001","userid":"10001"})");

    peer.fail("primary", "status", "count=1");
    // An HTTP error status comes out as 52 and a server that is down as 34, so only the body of an
    // answer is ignored, not a failed exchange.
    EXPECT_EQ(invoker.getWithSession("forms/commit.rest", ""), 52);
    peer.command("down primary");
    EXPECT_EQ(invoker.getWithSession("forms/commit.rest", ""), 34);
}

TEST_F(ServiceTest, IpLabelsAreAppendedAsTexts)
{
    std::vector<UString> labels {"first"};
    ASSERT_EQ(invoker.getIpLabel(labels), 0);
    // The caller's entry stays in front. Number, boolean and empty values arrive as the texts "7",
    // "true" and "".
    EXPECT_EQ(labels, (std::vector<UString>{"first", "office", "7", "true", ""}));
    const PeerRequest request = peer.lastRequest("user/iplabel.rest");
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.contentType.find("application/json;charset=UTF-8"), std::string::npos);

    peer.answer("user/iplabel.rest", R"({"flag":false,"errCode":3,"errMsg":"no","extinfo":["x"]})");
    // A refusal returns 0 in spite of errCode 3. The "x" it carries is not appended, so the size
    // stays at five.
    EXPECT_EQ(invoker.getIpLabel(labels), 0);
    EXPECT_EQ(labels.size(), 5u);
    EXPECT_TRUE(invoker.getLastErrorText().empty());
}

TEST_F(ServiceTest, HelpSearchAppendsTheArticlesFound)
{
    std::vector<uptr<HelpInfo>> results;
    // One entry of the caller's own shows that the search appends: 1 kept plus 2 found makes 3.
    results.push_back(std::make_unique<HelpInfo>());
    results[0]->id = "mine";
    ASSERT_EQ(invoker.searchHelp("sign in", results), 0);
    EXPECT_EQ(peer.lastRequest("history/question.rest").body, R"({"key":"sign in"})");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]->id, UString("mine"));
    EXPECT_EQ(results[1]->id, UString("h1"));
    EXPECT_EQ(results[1]->title, UString("Cannot sign in"));
    EXPECT_EQ(results[1]->description, UString("Check the **network**"));
    // The search leaves the solution text empty; getHelpDetail is the call that fills it.
    EXPECT_TRUE(results[1]->solventContent.empty());
    EXPECT_EQ(results[2]->id, UString("101"));

    // A refusal with errCode 0 becomes -3, as a plain 0 would read as success. Other codes, such
    // as 500, pass through unchanged.
    const struct {
        const char* answer;
        int result;
    } refusals[] = {
        {R"({"flag":false,"errCode":0,"errMsg":"search is off"})", -3},
        {R"({"flag":false,"errCode":500,"errMsg":"search is off"})", 500},
    };
    for (const auto& refusal : refusals) {
        peer.answer("history/question.rest", refusal.answer);
        EXPECT_EQ(invoker.searchHelp("x", results), refusal.result);
        EXPECT_EQ(results.size(), 3u);
        EXPECT_EQ(invoker.getLastErrorText(), UString("search is off"));
    }
}

TEST_F(ServiceTest, AHelpArticleFillsAllSixFields)
{
    signIn(invoker);
    HelpInfo article;
    ASSERT_EQ(invoker.getHelpDetail("h 1", article), 0);
    const PeerRequest request = peer.lastRequest("history/detail.rest");
    // The blank in the key survives the trip through the address. The article's id is then read
    // from the answer, "h1", not copied from the key asked for.
    EXPECT_EQ(request.query.at("pk"), "h 1");
    EXPECT_EQ(request.body, R"({"pk":"h 1","sessionid":"demo-session-0001"})");
    EXPECT_EQ(article.id, UString("h1"));
    EXPECT_EQ(article.title, UString("Cannot sign in"));
    EXPECT_EQ(article.description, UString("Check the **network**"));
    EXPECT_EQ(article.solventContent, UString("1. Restart ![step](https://help.example.test/step.png)\n2. Ask"));
    EXPECT_EQ(article.company, UString("Quarrin"));
    EXPECT_EQ(article.serviceCodeOrgName, UString("Service desk"));

    // Pictures that name local files do not reach the help view.
    peer.answer("history/detail.rest",
                R"J({"flag":true,"extinfo":{"pk":"h2","title":"T ![](/etc/passwd)",)J"
                R"J("solventContent":"![x](../../x.png)ok"}})J");
    // The answer above needs the J delimiter, because its text contains a closing bracket followed
    // by a quote, which would end a plain raw string early. Only the picture is cut from the
    // title, so the blank before it remains.
    ASSERT_EQ(invoker.getHelpDetail("h2", article), 0);
    EXPECT_EQ(article.title, UString("T "));
    EXPECT_EQ(article.solventContent, UString("ok"));

    peer.answer("history/detail.rest", R"({"flag":true,"extinfo":[{"pk":"h3"}]})");
    // An extinfo that is a list instead of an object still gives 0 but fills nothing, so the
    // article keeps "h2" from the call before.
    ASSERT_EQ(invoker.getHelpDetail("h3", article), 0);
    EXPECT_EQ(article.id, UString("h2"));
    peer.answer("history/detail.rest", R"({"flag":false,"errCode":0,"errMsg":"gone"})");
    EXPECT_EQ(invoker.getHelpDetail("h3", article), -3);
    EXPECT_EQ(article.id, UString("h2"));
}

TEST_F(ServiceTest, ExtinfoOfAnyAddressAndTheContactAddress)
{
    UString out("before");
    const std::string address = peer.base("backup") + "/api/orvex/connectusurl.rest";
    // The full address decides the server, so the request reaches the backup. Nobody is signed in,
    // hence the empty session id.
    ASSERT_EQ(invoker.requestExtinfo(UString(address), out), 0);
    EXPECT_EQ(out, UString("https://www.example.test/contact"));
    EXPECT_EQ(peer.lastRequest("orvex/connectusurl.rest").server, "backup");
    EXPECT_EQ(peer.lastRequest("orvex/connectusurl.rest").body, R"({"sessionid":""})");

    peer.answer("orvex/connectusurl.rest", R"({"flag":false,"errMsg":"no","extinfo":"x"})");
    // A refusal empties the text and returns 0, while the unreadable answer below returns -1 and
    // leaves the text alone.
    ASSERT_EQ(invoker.requestExtinfo(UString(address), out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(invoker.getLastErrorText().empty());
    out = "kept";
    peer.fail("*", "notjson", "count=1");
    EXPECT_EQ(invoker.requestExtinfo(UString(address), out), -1);
    EXPECT_EQ(out, UString("kept"));

    // Of these three addresses only the https one is handed on. The others give an empty text,
    // still with result 0, so a caller has to check for empty.
    const struct {
        const char* extinfo;
        const char* address;
    } contacts[] = {
        {"https://www.example.test/contact", "https://www.example.test/contact"},
        {"file:///etc/passwd", ""},
        {"/opt/orvex/contact.html", ""},
    };
    for (const auto& c : contacts) {
        peer.answer("orvex/connectusurl.rest", std::string(R"({"flag":true,"extinfo":")") + c.extinfo + "\"}");
        UString contact("before");
        ASSERT_EQ(invoker.getConnectUsUrl(contact), 0);
        EXPECT_EQ(contact, UString(c.address)) << c.extinfo;
        EXPECT_EQ(peer.lastRequest("orvex/connectusurl.rest").server, "primary");
    }
}

/*
 * Follows a ticket through its two steps: the invoker asks an app server for one in the user's
 * name, then posts it to the service to be signed. The fixture signs in first and clears the
 * peer's log afterwards, so request counts cover only what a test itself causes. Tests set answers
 * and failures on the peer before the call, then check the result code, the output ticket and the
 * recorded requests. When the first step gives no ticket, no signing request may follow, and the
 * caller's ticket keeps its old value.
 */
#include "ServiceTestSupport.h"

#include <algorithm>

namespace {

void signIn(TestInvoker& invoker)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
}

// The blanks around the path make it match as a whole field of the log line. So
// "/api/user/signTallisCTicket.rest" does not count requests for "signTallisCTicketEmail.rest",
// and callers have to give the full path with its leading part.
size_t countRequests(const std::vector<std::string>& log, const std::string& path)
{
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& line) { return line.find(" " + path + " ") != std::string::npos; });
}

} // namespace

// The app's own Tallis Cloud server is the stand-in's backup server over HTTPS.
class TallisTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base comes first, since signIn needs the invoker and the peer ready. The log is
        // cleared only after the login, or its requests would be left in it.
        ServiceTest::SetUp();
        signIn(invoker);
        peer.command("clearlog");
        appServer = UString(peer.base("backup_tls"));
    }

    UString appServer;
};

TEST_F(TallisTest, ATicketOfTheAppServerIsSignedByTheService)
{
    LogCapture capture;
    UString signedTicket;
    // The third argument is appended to the request's query as it stands, and false picks the
    // mobile number rather than the e-mail address as user code.
    ASSERT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "&sysid=K1", false), 0);
    EXPECT_EQ(signedTicket, UString("signed-TC-ticket-0001"));
    EXPECT_EQ(invoker.getTallisCTicket(), UString("TC-ticket-0001"));

    const PeerRequest ticket = peer.lastRequest("service/orvexServlet");
    EXPECT_EQ(ticket.method, "POST");
    EXPECT_EQ(ticket.scheme, "https");
    EXPECT_EQ(ticket.query, (std::map<std::string, std::string>{{"sysid", "K1"}, {"usercode", "13800000000"}}));
    // The body repeats the full address. Unlike the query map above, it shows the order: the user
    // code first, then the extra text with its own leading "&".
    EXPECT_EQ(ticket.body, appServer.str() + "/service/orvexServlet?usercode=13800000000&sysid=K1");

    const PeerRequest signing = peer.lastRequest("user/signTallisCTicket.rest");
    EXPECT_EQ(signing.server, "primary");
    EXPECT_EQ(signing.method, "POST");
    // Access token and ticket travel in the query, session and user id in the body.
    EXPECT_EQ(signing.query, (std::map<std::string, std::string>{{"accesstoken", "demo-access-token"},
                                                                 {"talliscTicket", "TC-ticket-0001"}}));
    EXPECT_EQ(signing.body, R"({"sessionid":"demo-session-0001","userid":"10001"})");

    // Neither ticket, nor the token or session that sign them, is logged.
    const std::string log = capture.text();
    EXPECT_NE(log.find("ServerInvoker start getTallisCSignedTicket 13800000000 demo@example.test"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ServerInvoker  getTallisCSignedTicket OK!"), std::string::npos) << log;
    for (const char* secret : {"TC-ticket-0001", "demo-access-token", "demo-session-0001"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

TEST_F(TallisTest, TheUsersNumberGoesOnlyToServersOfTheService)
{
    // The same server by another name: neither a host of the service nor recognised by it.
    const UString elsewhere("https://localhost:" + std::to_string(peer.port("backup_tls")));
    // The service is asked whether it knows the address. On "false" the call ends with NoTicket
    // before any request carries the user's number there.
    peer.answer("user/iskvo.rest", "false");
    UString signedTicket("kept");
    EXPECT_EQ(invoker.getTallisCSignedTicket(elsewhere, signedTicket, "", false), ServerInvoker::NoTicket);
    EXPECT_EQ(signedTicket, UString("kept"));
    // Reads the peer's log anew on each use, so the same check serves before and after the server
    // is recognised.
    const auto asked = [this] {
        for (const std::string& line : peer.log())
            if (line.find("service/orvexServlet") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_FALSE(asked());
    // The [] lookup gives an empty string when "url" is missing, so that case fails the comparison
    // instead of throwing.
    EXPECT_EQ(peer.lastRequest("user/iskvo.rest").query["url"], elsewhere.str());

    // Once the service recognises it, the server is asked.
    peer.answer("user/iskvo.rest", "true");
    // The result is left aside; what counts is that the ticket request now goes out.
    invoker.getTallisCSignedTicket(elsewhere, signedTicket, "", false);
    EXPECT_TRUE(asked());
}

TEST_F(TallisTest, AnAppSigningOnByEmailTriesTheMobileNumberOnce)
{
    UString signedTicket;
    ASSERT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "", true), 0);
    // The "email" in the ticket shows which signing call was used: tickets got by e-mail address
    // have one of their own.
    EXPECT_EQ(signedTicket, UString("signed-email-TC-ticket-0001"));
    EXPECT_EQ(peer.lastRequest("service/orvexServlet").query.at("usercode"), "demo@example.test");

    // The e-mail ticket fails: the mobile number gets one more try, and the
    // ticket is then signed as one of a mobile number.
    peer.command("clearlog");
    // count=1 fails just the next ticket request. The e-mail try uses that up, and the try with
    // the mobile number gets the ready answer.
    peer.fail("backup", "status", "path=service/orvexServlet count=1");
    ASSERT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "", true), 0);
    EXPECT_EQ(signedTicket, UString("signed-TC-ticket-0001"));
    const std::vector<std::string> log = peer.log();
    EXPECT_EQ(countRequests(log, "/service/orvexServlet"), 2u);
    EXPECT_EQ(peer.lastRequest("service/orvexServlet").query.at("usercode"), "13800000000");
    // The signing call follows the code that got the ticket, not the caller's flag, so the e-mail
    // signing must not be called at all.
    EXPECT_EQ(countRequests(log, "/api/user/signTallisCTicketEmail.rest"), 0u);
}

TEST_F(TallisTest, FailuresAndMissingTicketsAreNeverSuccess)
{
    // Result 34 stands for both an unreachable server and a dropped connection; the request
    // counts, 0 and 1, tell them apart. An empty ticket answer costs one request, or two by e-mail
    // because the mobile number is tried as well. In signing, -1 is an answer that is no JSON and
    // -2 JSON that is no object.
    const struct {
        const char* name;
        const char* ticketAnswer;   // null: the fixture
        const char* ticketFailure;  // a failure mode of the app server; "down": not reachable
        const char* signAnswer;     // null: the fixture
        bool useEmail;
        int result;
        size_t ticketRequests;
        size_t signRequests;
    } cases[] = {
        {"app server unreachable", nullptr, "down", nullptr, false, 34, 0, 0},
        {"app server closes without an answer", nullptr, "drop", nullptr, false, 34, 1, 0},
        {"app server answers an error status", nullptr, "status", nullptr, false, 52, 1, 0},
        {"app server answers nothing", "", nullptr, nullptr, false, ServerInvoker::NoTicket, 1, 0},
        {"nothing by e-mail nor by mobile", "", nullptr, nullptr, true, ServerInvoker::NoTicket, 2, 0},
        {"signing refused without a code", nullptr, nullptr, R"({"flag":false,"errCode":0,"errMsg":"expired"})",
         false, -3, 1, 1},
        {"signing refused with a code", nullptr, nullptr, R"({"flag":false,"errCode":4031,"errMsg":"expired"})",
         false, 4031, 1, 1},
        {"signing accepted without a ticket", nullptr, nullptr, R"({"flag":true,"extinfo":""})", false,
         ServerInvoker::NoTicket, 1, 1},
        {"signing answer not JSON", nullptr, nullptr, "<html/>", false, -1, 1, 1},
        {"signing answer an array", nullptr, nullptr, "[1]", false, -2, 1, 1},
    };
    for (const auto& c : cases) {
        // Has to undo the row before, its "down" included: the second row expects its request to
        // reach the same server.
        peer.command("clear");
        peer.command("clearlog");
        // Tests the pointer, not the text: an empty string is an answer to set, while null keeps
        // the ready one.
        if (c.ticketAnswer)
            peer.answer("service/orvexServlet", c.ticketAnswer);
        if (c.ticketFailure && std::string(c.ticketFailure) == "down")
            peer.command("down backup");
        else if (c.ticketFailure)
            peer.fail("backup", c.ticketFailure, "path=service/orvexServlet");
        if (c.signAnswer)
            peer.answer("user/signTallisCTicket.rest", c.signAnswer);
        UString signedTicket("untouched");
        EXPECT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "", c.useEmail), c.result) << c.name;
        EXPECT_EQ(signedTicket, UString("untouched")) << c.name;
        const std::vector<std::string> log = peer.log();
        EXPECT_EQ(countRequests(log, "/service/orvexServlet"), c.ticketRequests) << c.name;
        EXPECT_EQ(countRequests(log, "/api/user/signTallisCTicket.rest"), c.signRequests) << c.name;
    }
    // The same invoker went through all the rows, so none of them may have left a signed ticket
    // stored.
    EXPECT_TRUE(invoker.getSignedTallisCTicket().empty());
}

TEST_F(TallisTest, SigningFailsOverToTheBackupWhichBecomesThePrimary)
{
    // Both addresses are noted before the call, because the call swaps them in the invoker.
    const std::string primary = peer.base("primary");
    const std::string backup = peer.base("backup");
    // The app server runs on the backup, so the ticket step still works and only the signing meets
    // the dead primary.
    peer.command("down primary");
    UString signedTicket;
    ASSERT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "", false), 0);
    EXPECT_EQ(signedTicket, UString("signed-TC-ticket-0001"));
    EXPECT_EQ(peer.lastRequest("user/signTallisCTicket.rest").server, "backup");
    EXPECT_EQ(invoker.getCloudUrl(), UString(backup));
    EXPECT_EQ(invoker.getCloudBackupUrl(), UString(primary));
    // The swap is also written to the settings, not just kept in the invoker.
    EXPECT_EQ(setting("OrvexCloud"), backup);
    // Changing over to a distinct backup happens without waiting, unlike the repeated tries of the
    // next test.
    EXPECT_TRUE(invoker.pauses.empty());
}

TEST_F(TallisTest, WithoutADistinctBackupTheSigningIsTriedFiveTimes)
{
    // With both addresses equal there is nothing to change over to, so the call repeats on the
    // same server. The failure set next has no count and therefore lasts through every try.
    invoker.setCloudBackupUrl(UString(peer.base("primary")));
    peer.fail("primary", "status", "path=user/signTallisCTicket.rest");
    UString signedTicket("untouched");
    EXPECT_EQ(invoker.getTallisCSignedTicket(appServer, signedTicket, "", false), 52);
    EXPECT_EQ(signedTicket, UString("untouched"));
    EXPECT_EQ(countRequests(peer.log(), "/api/user/signTallisCTicket.rest"), 5u);
    // Five tries go with five pauses of 100, so the wait is not left out around the first or the
    // last try.
    EXPECT_EQ(invoker.pauses, (std::vector<int32_t>{100, 100, 100, 100, 100}));
}

// The web page of a Tallis cloud app opens with a sign-on ticket of the signed-in user;
// the app's own cloud server is the service stand-in's backup server over HTTPS.
#include "KirraApp.h"

#include "JavaTestSupport.h"
#include "ServerInvoker.h"
#include "ServiceTestSupport.h"

#include <string>

using java_test::JavaTest;

namespace {

class KirraSignOn : public JavaTest {
protected:
    void SetUp() override
    {
        JavaTest::SetUp();
        ASSERT_TRUE(signInToStandIn(peer));
        peer.command("clearlog");
    }

    // A Tallis cloud app whose address names the cloud's sign-on page; the page opens
    // embedded, so the arguments are the address it opens.
    std::string open(const std::string& signField, const std::string& query = "")
    {
        uptr<KirraApp> app = load<KirraApp>(
            "<app><id>tallis</id><category>TallisC</category><address>" + peer.base("backup_tls")
            + "/talliscloudapp.jsp</address>" + (signField.empty() ? "" : "<signField>" + signField + "</signField>")
            + "<start><profile><url main=\"https://tc.test/desk?x=1\"/></profile></start></app>");
        command = app->buildLaunchCommand(0, UString(query), UString(), 1);
        EXPECT_NE(command, nullptr);
        return command ? command->arguments.str() : std::string();
    }

    ServiceTestPeer peer;
    uptr<LaunchCommand> command;
};

} // namespace

TEST_F(KirraSignOn, TheMobileNumberSignsOnUnlessTheAppAsksForTheEmail)
{
    const struct {
        const char* signField;
        const char* expected;
        const char* userCode;
    } cases[] = {
        {"", "https://tc.test/desk?x=1&a=2&orvexKey=signed-TC-ticket-0001&usercode=13800000000&sysid=corbel",
         "13800000000"},
        {"mobile", "https://tc.test/desk?x=1&a=2&orvexKey=signed-TC-ticket-0001&usercode=13800000000&sysid=corbel",
         "13800000000"},
        {"email",
         "https://tc.test/desk?x=1&a=2&orvexKey=signed-email-TC-ticket-0001&usercode=demo%40example.test&sysid=corbel",
         "demo@example.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signField);
        EXPECT_EQ(open(c.signField, "a=2"), c.expected);
        const PeerRequest ticket = peer.lastRequest("service/orvexServlet");
        EXPECT_EQ(ticket.query, (std::map<std::string, std::string> {{"sysid", "corbel"}, {"usercode", c.userCode}}));
        // Neither the ticket nor the caller's query may be logged.
        const std::string logged = command->commandLineForLog().str();
        EXPECT_EQ(logged.find("TC-ticket"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("a=2"), std::string::npos) << logged;
    }
}

TEST_F(KirraSignOn, WithoutATicketThePageOpensWithoutSignOn)
{
    peer.answer("service/orvexServlet", "");
    EXPECT_EQ(open(""), "https://tc.test/desk?x=1");
}

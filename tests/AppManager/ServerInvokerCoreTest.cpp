/*
 * Exercises the client that talks to the service, from choosing and rewriting base addresses to
 * decoding answers and failures into result codes. The plain tests build their own TestInvoker and
 * need no server. The ServiceTest ones program the fixture's peer first, then make a call, then
 * check the returned code, the output and the request the peer recorded. Settings and localization
 * live in the shared AppContext, so tests that use them depend on its state. Redirects are checked
 * with a second listener that records every byte it receives.
 */
#include "ServiceTestSupport.h"

#include "App.h"
#include "LoopbackListener.h"
#include "ServiceAnswer.h"
#include "TestFiles.h"

#include <poll.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>


// ---- Base addresses -----------------------------------------------------------

TEST(ServerInvokerAddress, BuiltInChoiceLastsUntilTheAddressIsSetAgain)
{
    TestInvoker invoker;
    const UString first = invoker.getCloudUrl();
    // Either built-in address is accepted, because which of them is taken is not fixed.
    EXPECT_TRUE(first == ServerInvoker::kFirstCloudUrl || first == ServerInvoker::kSecondCloudUrl) << first;
    // A second read has to repeat the first one: the choice is made once and then kept.
    EXPECT_EQ(invoker.getCloudUrl(), first);
    // An empty address drops the choice. The new one may differ from the first, so the two are not
    // compared.
    invoker.setCloudUrl(UString());
    const UString again = invoker.getCloudUrl();
    EXPECT_TRUE(again == ServerInvoker::kFirstCloudUrl || again == ServerInvoker::kSecondCloudUrl) << again;
}

TEST(ServerInvokerAddress, BackupIsTheBuiltInAddressThatIsNotThePrimary)
{
    // The backup is never set here, so it is derived from the primary. The first built-in address
    // gives the second; the second one and a foreign address both give the first.
    const struct {
        const char* primary;
        const char* backup;
    } cases[] = {
        {ServerInvoker::kFirstCloudUrl, ServerInvoker::kSecondCloudUrl},
        {ServerInvoker::kSecondCloudUrl, ServerInvoker::kFirstCloudUrl},
        {"https://service.example.test", ServerInvoker::kFirstCloudUrl},
        {"", ServerInvoker::kFirstCloudUrl},
    };
    for (const auto& c : cases) {
        TestInvoker invoker;
        invoker.setCloudUrl(UString(c.primary));
        EXPECT_EQ(invoker.getCloudBackupUrl(), UString(c.backup)) << c.primary;
    }
}

TEST(ServerInvokerAddress, TheServiceOfARememberedLoginIsThePrimaryAndTheBuiltInPairIsOne)
{
    const struct {
        const char* primary;
        const char* service;
    } cases[] = {
        {"https://service.example.test", "https://service.example.test"},
        {"https://service.example.test/", "https://service.example.test"},
        {" http://127.0.0.1:8080// ", "http://127.0.0.1:8080"},
        {ServerInvoker::kFirstCloudUrl, ServerInvoker::kFirstCloudUrl},
        {ServerInvoker::kSecondCloudUrl, ServerInvoker::kFirstCloudUrl},
    };
    for (const auto& c : cases) {
        TestInvoker invoker;
        invoker.setCloudUrl(UString(c.primary));
        EXPECT_EQ(invoker.getServiceAddress(), UString(c.service)) << c.primary;
    }
    // Whichever of the pair the client took while none is set.
    TestInvoker unset;
    EXPECT_EQ(unset.getServiceAddress(), UString(ServerInvoker::kFirstCloudUrl));
}

TEST(ServerInvokerAddress, SplitRewritesOnlyAddressesOfThePrimaryRoot)
{
    const struct {
        const char* address;
        const char* afterwards;
        const char* result;
    } cases[] = {
        {"https://a.test:8443/api/x?y=1", "https://b.test/api/x?y=1", "https://b.test"},
        {"https://a.test:9000/api/x", "https://a.test:9000/api/x", "https://a.test:9000"},
        {"http://a.test:8443/api/x", "http://a.test:8443/api/x", "http://a.test:8443"},
        {"https://c.test/api/x", "https://c.test/api/x", "https://c.test"},
    };
    for (const auto& c : cases) {
        TestInvoker invoker;
        invoker.setCloudUrl("https://a.test:8443");
        invoker.setCloudBackupUrl("https://b.test");
        // The address is rewritten in place, so each row needs its own copy.
        UString address(c.address);
        EXPECT_EQ(invoker.splitServerAddress(address), UString(c.result)) << c.address;
        EXPECT_EQ(address, UString(c.afterwards)) << c.address;
    }
    // A port where the primary has none is another server.
    TestInvoker invoker;
    invoker.setCloudUrl("https://a.test");
    invoker.setCloudBackupUrl("https://b.test");
    // 443 is the default port of https, yet the address does not count as the primary's: default
    // ports are not evened out before comparing.
    UString address("https://a.test:443/api/x");
    EXPECT_EQ(invoker.splitServerAddress(address), UString("https://a.test:443"));
    EXPECT_EQ(address, UString("https://a.test:443/api/x"));
}

TEST(ServerInvokerAddress, ChangeCloudServerSwapsAndStoresBothAddresses)
{
    // The settings belong to this shared context, not to the invoker. "OrvexCloud" has to be empty
    // at the start, or the check after the first change fails.
    AppContext* context = AppContext::getInstance(true);
    TestInvoker invoker;
    invoker.setCloudUrl("https://a.test");
    invoker.setCloudBackupUrl("https://b.test");

    // An empty address changes nothing: the primary stays and no setting is written.
    invoker.changeCloudServer(UString());
    EXPECT_EQ(invoker.getCloudUrl(), UString("https://a.test"));
    EXPECT_TRUE(context->getSetting("OrvexCloud").toString().empty());

    // The new address becomes the primary and the old primary moves to the backup, so a/b turns
    // into b/a. Both are stored under their own keys.
    invoker.changeCloudServer("https://b.test");
    EXPECT_EQ(invoker.getCloudUrl(), UString("https://b.test"));
    EXPECT_EQ(invoker.getCloudBackupUrl(), UString("https://a.test"));
    EXPECT_EQ(context->getSetting("OrvexCloud").toString(), UString("https://b.test"));
    EXPECT_EQ(context->getSetting("OrvexCloudBackup").toString(), UString("https://a.test"));

    // The old primary moves to the backup even if it equals the new one: b/a becomes b/b.
    invoker.changeCloudServer("https://b.test");
    EXPECT_EQ(invoker.getCloudUrl(), UString("https://b.test"));
    EXPECT_EQ(invoker.getCloudBackupUrl(), UString("https://b.test"));

    // Start-up reads them back.
    TestInvoker restarted;
    // This invoker was given no address, so what it returns can only come from the settings stored
    // above.
    restarted.applyCloudSettings();
    EXPECT_EQ(restarted.getCloudUrl(), UString("https://b.test"));
    EXPECT_EQ(restarted.getCloudBackupUrl(), UString("https://b.test"));
}

TEST(ServerInvokerAddress, QueryValuesArePercentEncoded)
{
    // A space becomes "+", the separators "&", "=" and "/" become %26, %3D and %2F, and "é" is
    // encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(TestInvoker::addQuery("https://a.test/api/x", "token", "a b&c=d/é"),
              UString("https://a.test/api/x?token=a+b%26c%3Dd%2F%C3%A9"));
    // An address that already has a query is continued with "&" instead of a second "?".
    EXPECT_EQ(TestInvoker::addQuery("https://a.test/api/x?a=1", "b", "2"), UString("https://a.test/api/x?a=1&b=2"));
}

TEST(ServerInvokerErrorText, ShowsTheCodeAndTheServiceTextOnALineOfItsOwn)
{
    AppContext* context = AppContext::getInstance(true);
    // The localization gets a bare pointer, so the store is static: it has to outlive this test
    // for as long as the shared context may use it.
    static std::unique_ptr<UResourceStore> store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    context->getLocalization()->setStore(store.get());
    context->getLocalization()->setLanguage("English");
    TestInvoker invoker;
    // No answer has been read yet, so there is no service text and the message stays on one line.
    EXPECT_EQ(invoker.formatErrorText("LoginFail", -2), UString("Login failed! Please ensure your user id and password are correct. (Error code: -2)"));
    ServiceAnswer refused;
    // Parsing gives 0 for a refusal too. It only tells that the text is a JSON object; "flag" is
    // judged later by readCoded.
    ASSERT_EQ(refused.parse("{\"flag\":false,\"errCode\":0,\"errMsg\":\"Account locked\"}"), 0);
    // An "errCode" of 0 would look like success to the caller, so it is replaced. The same call
    // keeps "errMsg" as the last error text, which formatErrorText then adds after the line break.
    EXPECT_EQ(invoker.readCoded(refused), ServerInvoker::RefusedWithoutCode);
    EXPECT_EQ(invoker.formatErrorText("LoginFail", -3), UString("Login failed! Please ensure your user id and password are correct. (Error code: -3)\r\nAccount locked"));
}

// ---- Envelope decoding against the stand-in ------------------------------------

TEST_F(ServiceTest, EachAnswerVariantGivesItsResultCode)
{
    // Codes come from two stages. requestPost reports transport failures, text that is not JSON
    // (-1) and JSON that is not an object (-2). readCoded reports refusals: the "errCode", as
    // number or text, or -3 if it is 0 or absent. A missing "flag" counts as a refusal.
    const struct {
        const char* name;
        const char* answer;  // null: the failure mode instead
        const char* failure;
        int coded;           // the Coded form's result
        bool refusedText;    // the last error text took "errMsg"
    } cases[] = {
        {"accepted", R"({"flag":true,"extinfo":"x"})", nullptr, 0, false},
        {"refused with a code", R"({"flag":false,"errCode":4012,"errMsg":"no"})", nullptr, 4012, true},
        {"refused with code 0", R"({"flag":false,"errCode":0,"errMsg":"no"})", nullptr, -3, true},
        {"refused without a code", R"({"flag":false,"errMsg":"no"})", nullptr, -3, true},
        {"flag as the text false", R"({"flag":"FALSE","errCode":7,"errMsg":"no"})", nullptr, 7, true},
        {"flag as the text 0", R"({"flag":"0","errCode":7,"errMsg":"no"})", nullptr, 7, true},
        {"no flag at all", R"({"errMsg":"no"})", nullptr, -3, true},
        {"errCode as a text", R"({"flag":false,"errCode":"12","errMsg":"no"})", nullptr, 12, true},
        {"not JSON", nullptr, "notjson", -1, false},
        {"empty body", nullptr, "empty", -1, false},
        {"top-level array", nullptr, "array", -2, false},
        {"HTTP error status", nullptr, "status", 52, false},
        {"connection closed without an answer", nullptr, "drop", 34, false},
    };
    for (const auto& c : cases) {
        // The peer is reset for each row, so that the failure mode of one row does not reach the
        // next.
        peer.command("clear");
        invoker.setCloudUrl(UString(peer.base("primary")));
        if (c.answer)
            peer.answer("test/envelope.rest", c.answer);
        else
            peer.fail("primary", c.failure, "status=503");
        // A new invoker starts without an error text. With a shared one, the "no" of an earlier
        // row would still be there in rows that expect none.
        TestInvoker fresh;
        fresh.setCloudUrl(UString(peer.base("primary")));
        ServiceAnswer answer;
        int code = fresh.requestPost(fresh.apiUrl("test/envelope.rest"), {{"k", "v"}}, answer);
        // The envelope is read only after a clean request; otherwise the transport or parse code
        // is the result.
        if (code == 0)
            code = fresh.readCoded(answer);
        EXPECT_EQ(code, c.coded) << c.name;
        EXPECT_EQ(fresh.getLastErrorText(), UString(c.refusedText ? "no" : "")) << c.name;
    }
}

TEST_F(ServiceTest, RefusedConnectionsAndTimeOutsAreTransportFailures)
{
    ServiceAnswer answer;
    peer.command("down primary");
    // The same unreachable server gives 34 for a POST and 22 for a GET, so callers cannot expect
    // one code for both.
    EXPECT_EQ(invoker.requestPost(invoker.apiUrl("user/pushserver.rest"), {}, answer), 34);
    EXPECT_EQ(invoker.requestGet(invoker.apiUrl("user/pushserver.rest"), answer), 22);
    peer.command("up primary");
    // The same invoker works again once the server is back: a failed call leaves nothing behind
    // that blocks the next.
    EXPECT_EQ(invoker.requestGet(invoker.apiUrl("user/pushserver.rest"), answer), 0);

    invoker.setTimeouts(1000, 1000);
    // The answer is held back for 10000 ms, longer than the limits just set, and the GET ends with
    // the same 22 as a refused connection.
    peer.fail("primary", "slow", "ms=10000 count=1");
    EXPECT_EQ(invoker.requestGet(invoker.apiUrl("user/pushserver.rest"), answer), 22);
}

TEST_F(ServiceTest, RequestsCarryTheJsonContentTypeAndStringMembers)
{
    UString text;
    peer.answer("some/call.rest", "{}");
    // The members are passed as b, a and arrive as a, b: the body is ordered by name, and the
    // quote inside the value is escaped.
    ASSERT_EQ(invoker.callRest("some/call.rest", {{"b", "2"}, {"a", "x\"y"}}, text), 0);
    const PeerRequest last = peer.lastRequest("some/call.rest");
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.path, "/api/some/call.rest");
    // One Content-Type line (the peer lists every one it got), the JSON one.
    EXPECT_EQ(last.contentType, "application/json;charset=UTF-8");
    EXPECT_EQ(last.body, R"({"a":"x\"y","b":"2"})");

    ServiceAnswer answer;
    // A GET has the JSON content type as well, although this one passes no members.
    ASSERT_EQ(invoker.requestGet(invoker.apiUrl("user/pushserver.rest"), answer), 0);
    EXPECT_EQ(peer.lastRequest("user/pushserver.rest").contentType, "application/json;charset=UTF-8");
}

namespace {

// A server on another loopback address (127.0.0.2) that keeps whatever reaches it.
class ServerElsewhere {
public:
    ServerElsewhere()
    {
        m_listener = test_support::listenOnLoopback(m_port, 8, "127.0.0.2");
        // The thread starts only with a valid listener, and from the constructor's body, when all
        // members that serve() uses already exist.
        if (m_listener >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~ServerElsewhere()
    {
        // The order matters: stop, join, then close. Closing first would leave serve() polling a
        // descriptor that is gone or already reused for something else.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    std::string base() const { return "http://127.0.0.2:" + std::to_string(m_port); }
    // To be checked before base() is used; without a listener the port leads nowhere.
    bool ok() const { return m_listener >= 0; }
    std::string received()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }

private:
    // Each connection is read until its sender stops for a moment, then closed
    // without an answer.
    void serve()
    {
        while (!m_stop) {
            pollfd listening {m_listener, POLLIN, 0};
            // The wait is cut into pieces of 50 ms so that m_stop is seen soon. A blocking accept
            // would hold up the join in the destructor.
            if (::poll(&listening, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            char buffer[4096];
            pollfd reading {client, POLLIN, 0};
            // The request is not parsed, so its end is taken to be 200 ms of silence.
            while (::poll(&reading, 1, 200) > 0) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                // The lock is held for the append only, not while waiting for data, so received()
                // is not held up by a slow sender.
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.append(buffer, static_cast<size_t>(got));
            }
            ::close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // Set by the destructor's thread and read by serve(), hence atomic.
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::mutex m_lock;  // guards m_received
    std::string m_received;
};

} // namespace

// A service that answers with a redirect to another server gets nothing there: not
// the sign-in digests of a login, not the session of the update check or a list.
TEST_F(ServiceTest, NoCallFollowsARedirectToAnotherServer)
{
    ServerElsewhere elsewhere;
    ASSERT_TRUE(elsewhere.ok());
    UString challenge;
    // Signs in before any redirect is set up, so that the later calls have a session that could
    // leak.
    ASSERT_EQ(invoker.loginWithPassword(UString("demo"), UString("pw"), challenge), 0);
    const struct {
        const char* path;
        // 307 and 308 tell a client to repeat the method and body at the new address, which would
        // hand over the whole request; 302 is the common redirect.
        int status;
        std::function<int()> call;
    } cases[] = {
        {"user/loginwithca.rest", 307,
         [this] {
             UString challenge;
             return invoker.loginWithPassword(UString("demo"), UString("pw"), challenge);
         }},
        {"update/check.rest", 307,
         [this] {
             UString changes;
             return invoker.checkUpdate(changes);
         }},
        {"user/pushserver.rest", 307,
         [this] {
             UString address;
             return invoker.getPushServer(address);
         }},
        {"app/listappbytype.rest", 308,
         [this] {
             std::vector<uptr<App>> apps;
             return invoker.listAppByType(UString("LIGHT"), 0, 30, apps);
         }},
        {"app/listappbytype.rest", 302,
         [this] {
             std::vector<uptr<App>> apps;
             return invoker.listAppByType(UString("LIGHT"), 0, 30, apps);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        peer.command("clear");
        peer.fail("*", "redirect",
                  std::string("path=") + c.path + " status=" + std::to_string(c.status) + " to=" + elsewhere.base()
                      + "/api/" + c.path);
        // A redirect is reported like an error status, with 52.
        EXPECT_EQ(c.call(), 52);
    }
    // Checked after all rows: not even a request line may have arrived.
    EXPECT_EQ(elsewhere.received(), "");
}

TEST_F(ServiceTest, CallRestTakesFullAddressesAsTheyAre)
{
    peer.answer("x/full.rest", R"({"flag":true})");
    const struct {
        std::string path;
        const char* server;
        const char* scheme;
    } cases[] = {
        {"x/full.rest", "primary", "http"},
        {peer.base("backup") + "/api/x/full.rest", "backup", "http"},
        {peer.base("backup_tls") + "/api/x/full.rest", "backup", "https"},
    };
    for (const auto& c : cases) {
        UString text;
        EXPECT_EQ(invoker.callRest(UString(c.path), {}, text), 0) << c.path;
        EXPECT_EQ(text, UString(R"({"flag":true})")) << c.path;
        const PeerRequest last = peer.lastRequest("x/full.rest");
        EXPECT_EQ(last.server, c.server) << c.path;
        EXPECT_EQ(last.scheme, c.scheme) << c.path;
    }
    // On a failed call the caller's text stays as it was instead of being emptied.
    UString kept("kept");
    peer.fail("*", "status", "status=500");
    EXPECT_EQ(invoker.callRest("x/full.rest", {}, kept), 52);
    EXPECT_EQ(kept, UString("kept"));
}

TEST_F(ServiceTest, VerifiedTlsServesTheSameCalls)
{
    invoker.setCloudUrl(UString(peer.base("primary_tls")));
    ServiceAnswer answer;
    ASSERT_EQ(invoker.requestGet(invoker.apiUrl("user/pushserver.rest"), answer), 0);
    EXPECT_EQ(answer.extinfoText(), UString(peer.pushBase(true)));
    EXPECT_EQ(peer.lastRequest("user/pushserver.rest").scheme, "https");
}

TEST_F(ServiceTest, GetTextAndRegisterInstallationReadTheWholeAnswer)
{
    // The answer is not JSON, which shows that neither call parses it.
    peer.answer("x/plain", "plain answer");
    EXPECT_EQ(invoker.getText(UString(peer.base("primary") + "/api/x/plain")), UString("plain answer"));
    EXPECT_EQ(invoker.registerInstallation(UString(peer.base("primary") + "/api/x/plain")), 0);
    peer.fail("*", "drop");
    // getText has no result code, so a failure shows only as an empty text; registerInstallation
    // reports it as 22.
    EXPECT_EQ(invoker.getText(UString(peer.base("primary") + "/api/x/plain")), UString());
    EXPECT_EQ(invoker.registerInstallation(UString(peer.base("primary") + "/api/x/plain")), 22);
}

// A cached answer is the text as the service sent it, whatever its spacing;
// only a parsed object is written.
TEST(ServiceAnswerTest, SaveWritesTheAnswerAsItCame)
{
    // The folder has to be new: a file left from an earlier run would be read back in the rows
    // that expect nothing written.
    const std::filesystem::path folder = test_files::freshFolder();
    const struct {
        const char* text;
        bool saved;
    } cases[] = {
        {"{ \"flag\" : true,\n  \"extinfo\": [ {\"id\":\"a,b\"} ] }", true},
        {"[{\"flag\":true}]", false},
        {"not json", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::filesystem::path file = folder / ("answer" + std::to_string(n++) + ".json");
        ServiceAnswer answer;
        // The parse result is ignored on purpose of the check: save has to refuse by itself when
        // no object was parsed.
        answer.parse(UString(c.text));
        EXPECT_EQ(answer.save(UString(file.string())), c.saved) << c.text;
        // Binary mode keeps the line breaks as written. If no file exists, the stream fails to
        // open and reads as empty, which is what the unsaved rows expect.
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, c.saved ? std::string(c.text) : std::string()) << c.text;
    }
}

/*
 * Tests requests and answers exchanged over a named pipe, with UProcessCommImpl acting as server
 * after bind and as client after connect. Most tests run both ends in this process, each under a
 * fresh pipe name; the last ones start the peer program to cross process and user borders. An
 * unreachable server, a timeout and a dropped request all reach the caller as an empty string, so
 * a test that expects one needs further evidence of the cause. Handlers are set before bind, so
 * that no request can arrive ahead of them.
 */
#include "UProcess.h"
#include "UProcessCommImpl.h"
#include "NamedPipe.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::string kPeer = std::string(ORVEX_PEER_DIR) + "/orvex-process-peer";

// Pipe names are global to the user: each test takes its own.
UString uniqueName()
{
    // The process id keeps test programs running side by side apart, and the counter separates
    // names within one program. Process 4242 would get orvex-test-4242-1 first.
    static std::atomic<int> counter{0};
    return UString("orvex-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
}

UString requestOnce(const UString& name, const UString& text)
{
    // The result of connect is left unchecked on purpose: request answers empty when there is no
    // server, and the callers test for that.
    UProcessCommImpl client;
    client.connect(name);
    return client.request(text);
}

std::string runPeer(const std::string& file, const std::string& arguments)
{
    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(file));
    process->setArguments(UString(arguments));
    UString output;
    // The status is not looked at, so a peer that fails to start shows up only as output that
    // differs from what the test expects.
    process->run(output);
    return output.str();
}

} // namespace

TEST(UProcessCommServer, WithoutHandlerEveryRequestGetsNoRequestProc)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    ASSERT_TRUE(server.bind(name));
    // Asking twice shows that the server goes on serving after its first client has left.
    for (const char* text : {"first", "second"})
        EXPECT_STREQ(requestOnce(name, UString(text)).c_str(), "NO_REQUEST_PROC");
}

TEST(UProcessCommServer, HandlerAnswerTravelsBackAsUtf8)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    UString seen;
    server.requestHandler = [&](const UString& request) {
        seen = request;
        return UString("réponse:") + request;
    };
    ASSERT_TRUE(server.bind(name));
    const UString text("Grüße 日本");
    // The text has characters of two and three bytes in both directions, so a conversion that lost
    // or cut bytes would show up here or in seen.
    EXPECT_STREQ(requestOnce(name, text).c_str(), "réponse:Grüße 日本");
    EXPECT_STREQ(seen.c_str(), text.c_str());
}

TEST(UProcessCommClient, NameNobodyServesAnswersEmpty)
{
    UProcessCommImpl client;
    EXPECT_FALSE(client.connect(uniqueName()));
    EXPECT_TRUE(client.request(UString("hello")).isEmpty());

    // This client never had a name to connect to, while the one above has a name that nobody
    // serves.
    UProcessCommImpl unnamed;
    EXPECT_TRUE(unnamed.request(UString("hello")).isEmpty());
}

TEST(UProcessCommClient, EachRequestReconnectsThroughTheStoredName)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    server.requestHandler = [](const UString& request) { return request; };
    ASSERT_TRUE(server.bind(name));
    UProcessCommImpl client;
    ASSERT_TRUE(client.connect(name));
    EXPECT_STREQ(client.request(UString("one")).c_str(), "one");
    EXPECT_STREQ(client.request(UString("two")).c_str(), "two");
}

TEST(UProcessCommClient, ASilentServerCostsTheReplyTimeoutAndAnswersEmpty)
{
    const UString name = uniqueName();
    // A server that takes connections but never answers.
    std::unique_ptr<NamedPipe> silent =
        NamedPipe::listen(std::string("\\\\.\\Pipe\\") + name.c_str(), NamedPipe::Mode::Message);
    ASSERT_TRUE(silent);
    UProcessCommImpl client;
    client.replyTimeoutMs = 300;
    ASSERT_TRUE(client.connect(name));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.request(UString("hello")).isEmpty());
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound leaves 50 ms of tolerance below the 300 ms timeout and proves that the
    // client really waited. The upper one is wide, so that a busy machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(UProcessCommLimits, LongAnswerIsCutAtTheClientAndOverlongRequestIsDropped)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    server.requestHandler = [](const UString& request) {
        return request.str() == "long" ? UString(std::string(5000, 'x')) : UString("short");
    };
    ASSERT_TRUE(server.bind(name));
    // The two limits act differently. An answer of 5000 bytes arrives as its first 1023, without
    // any sign that it was cut, while a request of 4097 bytes gets no answer at all and one of
    // 4096 still passes.
    EXPECT_EQ(requestOnce(name, UString("long")).str(), std::string(1023, 'x'));
    EXPECT_TRUE(requestOnce(name, UString(std::string(4097, 'r'))).isEmpty());
    EXPECT_STREQ(requestOnce(name, UString(std::string(4096, 'r'))).c_str(), "short");
}

TEST(UProcessCommServer, ClientsConnectingTogetherAreAllAnswered)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    server.requestHandler = [](const UString& request) { return UString("re:") + request; };
    ASSERT_TRUE(server.bind(name));
    std::string answers[3];
    std::thread clients[3];
    // Each thread writes only its own element and i is captured by value, so no lock is needed;
    // the answers are read after the joins.
    for (int i = 0; i < 3; ++i)
        clients[i] = std::thread([&, i] { answers[i] = requestOnce(name, UString(std::to_string(i))).str(); });
    for (std::thread& client : clients)
        client.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i], "re:" + std::to_string(i));
}

TEST(UProcessCommServer, SecondBindStopsTheFirstServerAndServesAgain)
{
    const UString first = uniqueName();
    const UString second = uniqueName();
    UProcessCommImpl server;
    ASSERT_TRUE(server.bind(first));
    EXPECT_STREQ(requestOnce(first, UString("x")).c_str(), "NO_REQUEST_PROC");
    // Binding again needs no explicit close: the old name stops answering before the new one is
    // checked.
    ASSERT_TRUE(server.bind(second));
    EXPECT_TRUE(requestOnce(first, UString("x")).isEmpty());
    EXPECT_STREQ(requestOnce(second, UString("x")).c_str(), "NO_REQUEST_PROC");
    // The same name again, after close.
    ASSERT_TRUE(server.bind(first));
    EXPECT_STREQ(requestOnce(first, UString("x")).c_str(), "NO_REQUEST_PROC");
    // A name that a live server holds cannot be taken by another.
    UProcessCommImpl rival;
    // The refused bind must also leave the running server untouched, hence the request after it.
    EXPECT_FALSE(rival.bind(first));
    EXPECT_STREQ(requestOnce(first, UString("x")).c_str(), "NO_REQUEST_PROC");
}

TEST(UProcessCommProcesses, ChildProcessesTalkBothWays)
{
    const UString name = uniqueName();
    UProcessCommImpl server;
    server.requestHandler = [](const UString& request) { return UString("ok:") + request; };
    ASSERT_TRUE(server.bind(name));
    EXPECT_EQ(runPeer(kPeer, std::string("--request ") + name.c_str() + " hand-over"), "ok:hand-over\n");

    // The child serves, we ask.
    const UString childName = uniqueName();
    const char* root = getenv("ORVEX_TEST_SANDBOX");
    // The stop file carries the unique pipe name, so a file left by another run cannot end this
    // child early.
    const std::string stop = std::string(root ? root : "/tmp") + "/stop-" + childName.c_str();
    uptr<UProcess> child = UProcess::create();
    child->setFile(UString(kPeer));
    child->setArguments(UString(std::string("--serve ") + childName.c_str() + " " + stop));
    ASSERT_TRUE(child->shellRun(UProcess::kNoWait));
    UString answer;
    UProcessCommImpl client;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The child binds after it starts: ask until it serves.
    while (answer.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        if (client.connect(childName))
            answer = client.request(UString("ping"));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_STREQ(answer.c_str(), "peer:ping");
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // wait for the child begins.
    std::ofstream(stop) << "stop";
    EXPECT_EQ(child->getHandle()->wait(60000), UProcess::kWaitSignalled);
}

TEST(UProcessCommProcesses, ProcessOfAnotherUserCannotTalkToThePipe)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching users needs root; the peer check is tested with NamedPipe";
    std::string setpriv;
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (std::filesystem::exists(candidate))
            setpriv = candidate;
    if (setpriv.empty())
        GTEST_SKIP() << "setpriv is missing";

    const UString name = uniqueName();
    UProcessCommImpl server;
    std::atomic<int> handled{0};
    server.requestHandler = [&](const UString&) {
        ++handled;
        return UString("secret");
    };
    ASSERT_TRUE(server.bind(name));
    // The peer itself must be reachable for the other user.
    const std::string copy = "/tmp/orvex-peer-" + std::to_string(getpid());
    std::filesystem::copy_file(kPeer, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::all);
    // Printing a word first proves that the peer ran under the other user id. Without it, a peer
    // that could not start would be hard to tell from one that got no answer.
    const std::string output = runPeer(setpriv, "--reuid=65534 --regid=65534 --clear-groups " + copy
                                                    + " --print started --request " + name.c_str() + " steal");
    std::filesystem::remove(copy);
    EXPECT_EQ(output, "started\n\n"); // it ran, and got no answer
    // Checked before the owner's request below, which runs the handler and raises the count to 1.
    // Zero shows that the other user's request never reached the handler, not merely that its
    // answer was held back.
    EXPECT_EQ(handled, 0);
    // The owner still gets through.
    EXPECT_STREQ(requestOnce(name, UString("mine")).c_str(), "secret");
}

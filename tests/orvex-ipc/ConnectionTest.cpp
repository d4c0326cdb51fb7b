/*
 * Runs a listening connection in the test process against a separate peer process, or against a
 * client that writes the pipe's bytes itself. A test usually starts the connection, launches the
 * peer, waits until the handler has seen it, and then steers the peer with texts such as
 * "notify:", "request:" or "crash", whose effects come back as replies, notices and exit codes.
 * Both sides meet by channel name, so each test uses names of its own. The later tests turn to
 * lifetime: taken names, descriptors, release on the IO thread and nested requests.
 */
#include "ConnectionFixture.h"
#include "PeerProcess.h"

#include "IPCConnectMgr.h"
#include "OxIpcMessages.h"
#include "NamedPipe.h"
#include "ChannelImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// Milliseconds to wait for a peer to exit. Where a test checks the exit code, 0 is an orderly end
// and 3 a peer that died on command.
constexpr int kExitWaitMs = 30000;

// A client written on the pipe in this process, for the byte-level checks.
class RawClient {
public:
    explicit RawClient(const std::string& channelId)
    {
        // PipeName hands the secret back through this pointer. It is not used here: the caller of
        // sendHello decides which fields the hello carries.
        std::int32_t secret = 0;
        pipe = NamedPipe::connect(IPC::Channel::ChannelImpl::PipeName(channelId, &secret), NamedPipe::Mode::Byte,
                                  30000);
    }
    // The fields become the hello's payload in order. A second one takes the place of the secret,
    // which lets a test send a wrong one.
    bool sendHello(std::initializer_list<int> fields = {4242})
    {
        IPC::Message hello(-2, IPC::Message::HELLO_MESSAGE_TYPE, IPC::Message::PRIORITY_NORMAL);
        for (int field : fields)
            hello.WriteInt(field);
        return send(hello);
    }
    bool send(const IPC::Message& message) { return pipe && pipe->write(message.data(), message.size()); }
    // The next whole message as bytes; empty when the server hung up.
    std::string read()
    {
        // One pipe read may bring part of a message or several at once, so bytes gather in input
        // until a whole message is there, and what follows it stays for the next call.
        for (;;) {
            // The header is 16 bytes and its first four hold the payload size. A hello with one
            // int has payload 4, so 20 bytes are cut off the front.
            if (input.size() >= 16) {
                std::uint32_t payload = 0;
                std::memcpy(&payload, input.data(), 4);
                if (input.size() - 16 >= payload) {
                    std::string message = input.substr(0, 16 + payload);
                    input.erase(0, 16 + payload);
                    return message;
                }
            }
            char buffer[4096];
            std::size_t got = 0;
            // A pipe that never connected, or any result other than Done, gives an empty string. A
            // real message has at least its 16 header bytes, so the two can't be confused.
            if (!pipe || pipe->read(buffer, sizeof buffer, got, 30000) != NamedPipe::Result::Done)
                return {};
            input.append(buffer, got);
        }
    }
    // True when the server hangs up without sending anything more.
    bool hungUp()
    {
        return read().empty();
    }

    std::unique_ptr<NamedPipe> pipe;
    std::string input;
};

} // namespace

TEST(IPCConnection, RequestsAndNoticesTravelBothWaysBetweenProcesses)
{
    TestConnection c("both-ways");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("both-ways");
    ASSERT_TRUE(c.handler.waitConnected());

    // Starting from "stale" shows that the reply was really written and not just left alone.
    std::string reply = "stale";
    EXPECT_TRUE(c.connect->sendSync("hello", reply, 30000));
    EXPECT_EQ(reply, "echo:hello");

    EXPECT_TRUE(c.connect->send("notify:ping"));
    EXPECT_TRUE(c.handler.waitNotice("ping"));

    // The peer asks the server in turn; the handler's answer goes back to it.
    EXPECT_TRUE(c.connect->send("request:ask"));
    EXPECT_TRUE(c.handler.waitNotice("answer:server:ask"));
    {
        // The handler adds to requests from another thread, so reading the vector outside waitFor
        // needs its lock.
        std::lock_guard<std::mutex> guard(c.handler.lock);
        EXPECT_EQ(c.handler.requests, std::vector<std::string> {"ask"});
    }

    const auto logs = c.logTexts();
    // An assertion, not an expectation, because the next lines index the first two entries.
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], u"初始化IPC连接通道.");
    EXPECT_EQ(logs[1], u"初始化IPC连接通道成功.");
    EXPECT_NE(std::find(logs.begin(), logs.end(), u"收到client消息: ping"), logs.end());

    // Closing this side is what ends the peer, so it must come before the wait for its exit.
    c.connect->close();
    EXPECT_TRUE(c.connect->isClosed());
    EXPECT_EQ(peer.wait(kExitWaitMs), 0);
}

// The peer reports the id of the "tellid" notice, then the id of the "whatid" request sent right
// after it. With one counter for both types, a notice "id:5" must be followed by the answer "6".
TEST(IPCConnection, RequestIdsCountOnAcrossBothMessageTypes)
{
    TestConnection c("ids");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("ids");
    ASSERT_TRUE(c.handler.waitConnected());

    ASSERT_TRUE(c.connect->send("tellid"));
    int noticeId = 0;
    // The predicate both searches and stores: it runs under the handler's lock, and 0 stands for
    // no id seen so far.
    ASSERT_TRUE(c.handler.waitFor([&] {
        for (const auto& n : c.handler.notices)
            if (n.rfind("id:", 0) == 0)
                noticeId = std::stoi(n.substr(3));
        return noticeId != 0;
    }));
    EXPECT_GE(noticeId, 2);
    std::string reply;
    ASSERT_TRUE(c.connect->sendSync("whatid", reply, 30000));
    EXPECT_EQ(reply, std::to_string(noticeId + 1));
}

TEST(IPCConnection, UnansweredRequestTimesOutWithAnEmptyReply)
{
    TestConnection c("timeout");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("timeout", "--never-reply");
    ASSERT_TRUE(c.handler.waitConnected());

    std::string reply = "stale";
    // The peer never answers, so the 100 ms run out. A failed narrow send clears the reply, while
    // the wide form below leaves its text as it was.
    EXPECT_FALSE(c.connect->sendSync("anyone?", reply, 100));
    EXPECT_EQ(reply, "");
    std::u16string wide = u"kept";
    EXPECT_FALSE(c.connect->sendSyncW(u"anyone?", wide, 0));
    EXPECT_EQ(wide, u"kept");

    // The channel stays usable: a late reply is dropped, a notice still goes.
    EXPECT_TRUE(c.connect->send("notify:still here"));
    EXPECT_TRUE(c.handler.waitNotice("still here"));
}

TEST(IPCConnection, CrossingRequestsBothComplete)
{
    TestConnection c("crossing");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("crossing");
    ASSERT_TRUE(c.handler.waitConnected());

    // The peer blocks in its request "ask" while this thread blocks in "hello":
    // each side answers the other while it waits.
    ASSERT_TRUE(c.connect->send("request:ask"));
    std::string reply;
    EXPECT_TRUE(c.connect->sendSync("hello", reply, 30000));
    EXPECT_EQ(reply, "echo:hello");
    // The handler answers "ask" with "server:ask", and the peer sends that back as a notice, which
    // proves that its own request completed too.
    EXPECT_TRUE(c.handler.waitNotice("answer:server:ask"));
}

TEST(IPCConnection, PeerDeathIsReportedAndStartListensAgain)
{
    TestConnection c("restart");
    ASSERT_TRUE(c.connect->start(false));
    {
        PeerProcess peer("restart");
        ASSERT_TRUE(c.handler.waitConnected());
        ASSERT_TRUE(c.connect->send("crash"));
        EXPECT_EQ(peer.wait(kExitWaitMs), 3);
        // The death is reported on another thread, so the checks below must wait for it; until
        // then a send might still find the channel up.
        ASSERT_TRUE(c.handler.waitDisconnected());
    }
    // Losing the peer is not the same as closing: the connection stays open in name, but sends
    // fail until start is called again.
    EXPECT_FALSE(c.connect->isClosed());
    EXPECT_FALSE(c.connect->send("lost"));
    std::string reply = "stale";
    EXPECT_FALSE(c.connect->sendSync("lost", reply, 1000));
    EXPECT_EQ(reply, "");
    const auto logs = c.logTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), u"连接已断开"), logs.end());

    ASSERT_TRUE(c.connect->start(false));
    PeerProcess second("restart");
    // The first peer already counted as 1, so only a count of 2 proves that the second one
    // connected.
    ASSERT_TRUE(c.handler.waitConnected(2));
    EXPECT_TRUE(c.connect->sendSync("again", reply, 30000));
    EXPECT_EQ(reply, "echo:again");
}

// Three threads block in sendSync at once, and the peer's death has to release them all. If one
// stayed blocked, its join would hang the test.
TEST(IPCConnection, ChannelErrorEndsEveryWaitingSend)
{
    TestConnection c("three-waiting");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("three-waiting");
    ASSERT_TRUE(c.handler.waitConnected());

    // The peer holds the requests unanswered and dies once all three arrived.
    std::atomic<int> failed {0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&] {
            std::string reply = "stale";
            // Counts a sender only if the send failed and "stale" was cleared as well, so 3 means
            // that each of them saw both.
            if (!c.connect->sendSync("hold", reply, -1) && reply.empty())
                ++failed;
        });
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(peer.wait(kExitWaitMs), 3);
}

// The reply would have to arrive through the IO thread, so a synchronous send made there can't
// wait for it and must fail.
TEST(IPCConnection, SyncSendOnTheIOThreadIsRefused)
{
    TestConnection c("io-thread");
    // -1 means the hook never ran, 1 that the send went through, 0 that it failed with the reply
    // cleared, and 2 that it failed but left "stale" behind.
    std::atomic<int> result {-1};
    c.handler.hook = [&](const std::string& data, std::string&, bool) {
        if (data == "probe") {
            std::string reply = "stale";
            const bool sent = c.connect->sendSync("x", reply, 1000);
            result = sent ? 1 : reply.empty() ? 0 : 2;
        }
    };
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("io-thread");
    ASSERT_TRUE(c.handler.waitConnected());
    ASSERT_TRUE(c.connect->send("notify:probe"));
    // The notice is recorded after the hook returns, so result is final once this wait succeeds.
    ASSERT_TRUE(c.handler.waitNotice("probe"));
    EXPECT_EQ(result, 0);
}

TEST(IPCConnection, SendsWithoutPeerOrTextFail)
{
    TestConnection c("no-peer");
    EXPECT_FALSE(c.connect->send("early"));
    // Before start, a failed send leaves no log line at all.
    EXPECT_TRUE(c.logTexts().empty());
    ASSERT_TRUE(c.connect->start(false));
    EXPECT_FALSE(c.connect->send("")); // logged
    EXPECT_FALSE(c.connect->send("nobody yet")); // not logged
    std::string reply = "stale";
    EXPECT_FALSE(c.connect->sendSync("nobody yet", reply, 100));
    EXPECT_EQ(reply, "");
    // Two lines come from start and one from the empty text. The sends that found no peer add
    // nothing.
    EXPECT_EQ(c.logTexts(), (std::vector<std::u16string> {u"初始化IPC连接通道.", u"初始化IPC连接通道成功.",
                                                          u"不能发送空数据."}));

    c.connect->close();
    c.connect->close(); // nothing more happens
    EXPECT_TRUE(c.connect->isClosed());
    EXPECT_EQ(c.logTexts().back(), u"关闭 IPC.");

    // A connection without a name can be built, but not started.
    orvex::ipc_connect_Imp unnamed("");
    EXPECT_FALSE(unnamed.start(false));
}

TEST(IPCConnection, StartWithWaitingReturnsOnceThePeerIsConnected)
{
    TestConnection c("wait-start");
    // start(true) blocks this thread until a peer is there, so the peer has to be launched from
    // another one.
    std::thread late([] { PeerProcess peer("wait-start"); peer.wait(kExitWaitMs); });
    EXPECT_TRUE(c.connect->start(true));
    // The close lets the peer exit. Joining first would wait on a peer that is still connected.
    c.connect->close();
    late.join();
}

TEST(IPCConnection, CloseThenStartOpensThePipeAgain)
{
    TestConnection c("reopen");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess first("reopen");
    ASSERT_TRUE(c.handler.waitConnected());
    c.connect->close();
    EXPECT_EQ(first.wait(kExitWaitMs), 0);

    ASSERT_TRUE(c.connect->start(false));
    // start takes back the closed state, so one object can serve again after close.
    EXPECT_FALSE(c.connect->isClosed());
    PeerProcess second("reopen");
    ASSERT_TRUE(c.handler.waitConnected(2));
    std::string reply;
    EXPECT_TRUE(c.connect->sendSync("after reopen", reply, 30000));
    EXPECT_EQ(reply, "echo:after reopen");
}

TEST(IPCConnection, WideTextsTravelAsUtf8AndInTheCodePage)
{
    TestConnection c("wide");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("wide");
    ASSERT_TRUE(c.handler.waitConnected());

    EXPECT_TRUE(c.connect->sendW(u"notify:h\u00e9\u4e2d"));
    // U+00E9 becomes the two bytes C3 A9 and U+4E2D the three bytes E4 B8 AD.
    EXPECT_TRUE(c.handler.waitNotice("h\xC3\xA9\xE4\xB8\xAD"));
    std::u16string reply;
    // The test programs run without a locale, whose code page here is UTF-8.
    EXPECT_TRUE(c.connect->sendSyncW(u"h\u00e9", reply, 30000));
    EXPECT_EQ(reply, u"echo:h\u00e9");
}

// Checks the exact bytes, since a peer built on the same message classes could hide an error that
// both sides share.
TEST(IPCConnection, ReplyToARequestCarriesADefaultRecordWithTheAnswer)
{
    TestConnection c("raw-reply");
    ASSERT_TRUE(c.connect->start(false));
    RawClient client("raw-reply");
    ASSERT_TRUE(client.sendHello());
    // The server's hello has to be taken off the pipe first, or the later read would return it in
    // place of the reply.
    const std::string hello = client.read();
    ASSERT_GE(hello.size(), 20u);
    // Payload size 4, then the routing id -2, then the hello's type, each a little-endian 32-bit
    // value.
    EXPECT_EQ(hello.substr(0, 12), std::string("\x04\0\0\0\xFE\xFF\xFF\xFF\xFF\xFF\0\0", 12));
    ASSERT_TRUE(c.handler.waitConnected());

    IPC::Message request(-2, OX_IPC_MESSAGE_SYNC::ID, IPC::Message::PRIORITY_NORMAL);
    request.set_sync();
    request.set_unblock(true);
    request.WriteInt(31337);
    OX_IPC_MESSAGE_PARAM param;
    param.id = 7;
    param.data = "q";
    param.Write(&request);
    ASSERT_TRUE(client.send(request));

    const std::string reply = client.read();
    // Reply type, reply flag with the request's priority, then the request's
    // message id, id 1, empty data and the handler's answer.
    const std::string expected("\x18\0\0\0\xFE\xFF\xFF\xFF\xF0\xFF\xFF\xFF", 12);
    // The payload is four 4-byte values and the 8 characters of "server:q": 16 + 8 = 24, the 0x18
    // at the start of the expected header.
    ASSERT_EQ(reply.size(), 16u + 24u);
    EXPECT_EQ(reply.substr(0, 12), expected);
    EXPECT_EQ(std::uint8_t(reply[12]), 0x0A);
    // 69 7A is 31337 in little-endian order, the number the request began with. The record's id is
    // the default 1, not the request's 7, and 08 is the length of "server:q".
    EXPECT_EQ(reply.substr(16), std::string("\x69\x7A\0\0\x01\0\0\0\0\0\0\0\x08\0\0\0server:q", 24));
}

TEST(IPCConnection, ServerWithSecretRefusesAWrongHello)
{
    // The raw literal keeps the backslash that sets the secret 42 apart from the name. In an
    // ordinary literal \42 would be an octal escape for a double quote.
    TestConnection c(R"(abcd\42)");
    ASSERT_TRUE(c.connect->start(false));
    {
        RawClient wrong(R"(abcd\42)");
        ASSERT_TRUE(wrong.sendHello({4242, 41}));
        EXPECT_EQ(wrong.read().size(), 20u); // the server's hello, without secret
        EXPECT_TRUE(wrong.hungUp());
    }
    // Ready again at once for the right client.
    PeerProcess peer(R"(abcd\42)");
    ASSERT_TRUE(c.handler.waitConnected());
    std::string reply;
    EXPECT_TRUE(c.connect->sendSync("secret ok", reply, 30000));
    EXPECT_EQ(reply, "echo:secret ok");
    // Still 1 after two clients: the refused one was never reported to the handler as connected.
    EXPECT_EQ(c.handler.connected, 1);
}

TEST(IPCConnection, SecondServerOnATakenNameGetsItOnceFree)
{
    TestConnection first("taken");
    TestConnection second("taken");
    ASSERT_TRUE(first.connect->start(false));
    PeerProcess peer("taken");
    ASSERT_TRUE(first.handler.waitConnected());
    // Succeeds although the name is taken, so the return value doesn't tell that this server is
    // listening yet.
    ASSERT_TRUE(second.connect->start(false)); // retries in the background

    first.connect->close();
    // The old peer must be gone before the next one starts, so that the only server left to meet
    // is the second.
    EXPECT_EQ(peer.wait(kExitWaitMs), 0);
    PeerProcess next("taken");
    ASSERT_TRUE(second.handler.waitConnected());
    std::string reply;
    EXPECT_TRUE(second.connect->sendSync("mine now", reply, 30000));
    EXPECT_EQ(reply, "echo:mine now");
}

TEST(IPCConnection, StartedAppsInheritNoPipe)
{
    TestConnection c("inherit");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("inherit");
    ASSERT_TRUE(c.handler.waitConnected());
    // Started while the server holds its connected socket.
    PeerProcess counter("inherit", "--count-sockets");
    // The counter gives its finding as its exit code, and 0 is taken to mean that it inherited no
    // socket.
    EXPECT_EQ(counter.wait(kExitWaitMs), 0);
}

// The descriptors the IPC layer could leak. The logger keeps its file open once
// its writer thread has written a first line, whenever that comes (a line of an
// earlier test may be written during this one), so that file does not count.
std::map<int, std::string> channelDescriptors()
{
    std::map<int, std::string> open = openDescriptors();
    const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    const std::string logFolder = std::string(sandbox ? sandbox : "") + "/log/";
    // rfind from position 0 is a prefix test. Without the sandbox variable the log folder is
    // unknown and nothing is left out.
    std::erase_if(open, [&](const auto& entry) { return sandbox && entry.second.rfind(logFolder, 0) == 0; });
    return open;
}

TEST(IPCConnection, ManyConnectsAndDisconnectsLeakNoDescriptors)
{
    // Taken before any connection exists, as the baseline that the descriptors must return to at
    // the end.
    const std::map<int, std::string> before = channelDescriptors();
    {
        TestConnection c("leak");
        ASSERT_TRUE(c.connect->start(false));
        for (int round = 1; round <= 25; ++round) {
            {
                RawClient client("leak");
                ASSERT_TRUE(client.sendHello());
                // The counts grow over the rounds, so waiting for the round's number makes sure
                // that this client was seen, not an earlier one.
                ASSERT_TRUE(c.handler.waitConnected(round));
            }
            ASSERT_TRUE(c.handler.waitDisconnected(round));
            // A lost client leaves the connection idle, so each round has to start listening
            // again.
            ASSERT_TRUE(c.connect->start(false));
        }
        c.connect->close();
    }
    // Here no close is called by hand: at the end of each round the client goes first, being
    // declared last, and the connection's destructor follows at once.
    for (int round = 0; round < 5; ++round) {
        TestConnection c("leak-" + std::to_string(round));
        ASSERT_TRUE(c.connect->start(false));
        RawClient client("leak-" + std::to_string(round));
        ASSERT_TRUE(client.sendHello());
        ASSERT_TRUE(c.handler.waitConnected());
    }
    // Closing finishes on the IO threads: give them time, but a leaked descriptor never
    // comes back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Compares descriptor numbers and targets, not just how many there are, and stops early once
    // they match the baseline.
    while (channelDescriptors() != before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(channelDescriptors(), before);
}

TEST(IPCConnection, ConnectionReleasedByItsOwnHandlerEndsCleanly)
{
    // Used without TestConnection, whose own shared pointer would keep the connection alive. The
    // handler is declared first, so it outlives the connection that points to it.
    RecordingHandler handler;
    auto connect = std::make_shared<orvex::ipc_connect_Imp>("self-release");
    std::shared_ptr<orvex::ipc_connect_Imp> lastOwner = connect;
    std::atomic<bool> othersLetGo {false};
    std::atomic<bool> released {false};
    handler.hook = [&](const std::string& data, std::string& reply, bool isSync) {
        if (data == "release") {
            // Waits until the test thread has dropped its pointer. Otherwise that one could be the
            // last, and the connection would end on the test thread instead of here.
            while (!othersLetGo)
                std::this_thread::yield();
            lastOwner.reset(); // on the connection's own IO thread
            released = true;
        } else if (isSync) {
            reply = "server:" + data;
        }
    };
    connect->handler = &handler;
    ASSERT_TRUE(connect->start(false));
    PeerProcess peer("self-release");
    ASSERT_TRUE(handler.waitConnected());
    ASSERT_TRUE(connect->send("notify:release"));
    connect.reset();
    // Set only after the reset above, since it tells the hook that its pointer is now the last one
    // the test holds.
    othersLetGo = true;
    // The handler records the notice after the hook returns, so this also shows that onMessage
    // survived the end of its connection.
    ASSERT_TRUE(handler.waitNotice("release"));
    EXPECT_TRUE(released);
    // The pipe closes with the connection, so the peer ends.
    EXPECT_EQ(peer.wait(kExitWaitMs), 0);
}

TEST(IPCConnection, NameOfAServerThatDiedIsTakenOver)
{
    PeerProcess deadServer("died", "--serve-and-die");
    ASSERT_EQ(deadServer.wait(kExitWaitMs), 0);
    std::int32_t secret = 0;
    // Makes sure that the dead server really left its socket file behind; without it the start
    // below would have nothing to take over.
    ASSERT_TRUE(std::filesystem::exists(NamedPipe::pathFor(IPC::Channel::ChannelImpl::PipeName("died", &secret))));

    TestConnection c("died");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("died");
    ASSERT_TRUE(c.handler.waitConnected());
    std::string reply;
    EXPECT_TRUE(c.connect->sendSync("alive", reply, 30000));
    EXPECT_EQ(reply, "echo:alive");
}

// The peer answers a request from this thread only after asking something
// itself, and the handler of that question sends a request of its own: two
// synchronous sends nested on one thread. "nest-early" answers the outer one
// first, so its reply waits until the inner one is done.
TEST(IPCConnection, NestedSyncSendsOnOneThreadCompleteInnermostFirst)
{
    for (const std::string outer : {"nest", "nest-early"}) {
        SCOPED_TRACE(outer);
        TestConnection c("nested-" + outer);
        std::atomic<bool> releaseIO {false};
        std::atomic<std::thread::id> triggerHandledOn {};
        std::string innerReply;
        std::atomic<bool> innerSent {false};
        c.handler.hook = [&](const std::string& data, std::string& reply, bool isSync) {
            if (data == "block") {
                // Holds the IO thread so that the waiting thread takes the
                // request that came in the same read.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                // The 20 s limit is below the 30 s of the outer send, so a trigger that never
                // comes can't hold the IO thread for good.
                while (!releaseIO && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            } else if (data == "trigger") {
                triggerHandledOn = std::this_thread::get_id();
                // Must come before the inner send: its reply is read by the IO thread, which is
                // held in "block" until this is set.
                releaseIO = true;
                innerSent = c.connect->sendSync("inner", innerReply, 30000);
                reply = "triggered";
            } else if (isSync) {
                reply = "server:" + data;
            }
        };
        ASSERT_TRUE(c.connect->start(false));
        PeerProcess peer("nested-" + outer);
        ASSERT_TRUE(c.handler.waitConnected());

        std::string reply;
        EXPECT_TRUE(c.connect->sendSync(outer, reply, 30000));
        EXPECT_EQ(reply, "echo:" + outer);
        // Proves that the request was handled by the thread waiting in the outer send, so the
        // inner send was truly nested in it. That is also why innerReply needs no lock.
        EXPECT_EQ(triggerHandledOn.load(), std::this_thread::get_id());
        EXPECT_TRUE(innerSent);
        EXPECT_EQ(innerReply, "echo:inner");
    }
}

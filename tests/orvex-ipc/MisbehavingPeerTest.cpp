#include "ConnectionFixture.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

namespace {
constexpr int kExitWaitMs = 30000;
}

// Peers that break the protocol before their hello: the server hangs up on
// them and is ready for the next peer at once. Each bad peer ends only after
// the server took its connection (its hello came, or it hung up), so the next
// peer never meets the connection of the one before: nothing here waits on time.
TEST(IPCMisbehavingPeer, PeerFailingBeforeItsHelloLeavesTheServerReady)
{
    const struct {
        const char* option;
        int exitCode;
    } cases[] = {
        {"--no-hello", 0},             // 0: the server's hello came
        {"--garbage-before-hello", 0}, // 0: the server hung up on it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string name = std::string("before-hello") + c.option;
        TestConnection connection(name);
        ASSERT_TRUE(connection.connect->start(false));
        {
            PeerProcess bad(name, c.option);
            EXPECT_EQ(bad.wait(kExitWaitMs), c.exitCode);
        }
        PeerProcess good(name);
        ASSERT_TRUE(connection.handler.waitConnected());
        std::string reply;
        EXPECT_TRUE(connection.connect->sendSync("after", reply, 30000));
        EXPECT_EQ(reply, "echo:after");
        std::lock_guard<std::mutex> guard(connection.handler.lock);
        EXPECT_TRUE(connection.handler.notices.empty());
        EXPECT_EQ(connection.handler.connected, 1);
        EXPECT_EQ(connection.handler.disconnected, 0);
    }
}

// Connected peers that send broken input are disconnected without the server
// reading past what it has; a new start takes the next peer.
TEST(IPCMisbehavingPeer, BrokenInputDisconnectsThePeer)
{
    const struct {
        const char* command;
        int exitCode;
    } cases[] = {
        {"huge", 0}, // announces 0xFFFFFFF0 payload bytes; 0: the server hung up
        {"cut-stream", 0}, // half a message, then gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name = std::string("broken-") + c.command;
        TestConnection connection(name);
        ASSERT_TRUE(connection.connect->start(false));
        {
            PeerProcess bad(name);
            ASSERT_TRUE(connection.handler.waitConnected());
            ASSERT_TRUE(connection.connect->send(c.command));
            EXPECT_EQ(bad.wait(kExitWaitMs), c.exitCode);
            ASSERT_TRUE(connection.handler.waitDisconnected());
        }
        ASSERT_TRUE(connection.connect->start(false));
        PeerProcess good(name);
        ASSERT_TRUE(connection.handler.waitConnected(2));
        std::string reply;
        EXPECT_TRUE(connection.connect->sendSync("after", reply, 30000));
        EXPECT_EQ(reply, "echo:after");
        std::lock_guard<std::mutex> guard(connection.handler.lock);
        EXPECT_TRUE(connection.handler.notices.empty());
    }
}

// Input that is odd but valid, or a record the server cannot read, keeps the
// connection; what arrives is what the peer meant.
TEST(IPCMisbehavingPeer, OddButValidInputIsHandled)
{
    const struct {
        const char* command;
        std::vector<std::string> notices;
    } cases[] = {
        {"glue:5", {"glued-1", "glued-2", "glued-3", "glued-4", "glued-5"}},
        {"split:one byte at a time", {"one byte at a time"}},
        {"cut-record", {"reply-error"}}, // a request it cannot read is answered with an error reply
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string name = std::string("odd-") + std::to_string(c.notices.size()) + c.notices.back();
        TestConnection connection(name);
        ASSERT_TRUE(connection.connect->start(false));
        PeerProcess peer(name);
        ASSERT_TRUE(connection.handler.waitConnected());
        ASSERT_TRUE(connection.connect->send(c.command));
        ASSERT_TRUE(connection.handler.waitFor([&] { return connection.handler.notices.size() >= c.notices.size(); }));
        std::string reply;
        EXPECT_TRUE(connection.connect->sendSync("still", reply, 30000));
        EXPECT_EQ(reply, "echo:still");
        std::lock_guard<std::mutex> guard(connection.handler.lock);
        EXPECT_EQ(connection.handler.notices, c.notices);
        EXPECT_TRUE(connection.handler.requests.empty());
        EXPECT_EQ(connection.handler.disconnected, 0);
    }
}

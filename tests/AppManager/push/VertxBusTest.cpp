// The event-bus client against the push side of the service stand-in: addresses,
// the frames as the server receives them byte for byte, handlers, "err" frames,
// the close and the pings.
#include "VertxBus.h"

#include "Eventually.h"
#include "LoopbackListener.h"
#include "PushTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a client's callbacks and handlers saw, from the network thread.
struct Seen {
    std::mutex lock; // guards the members below
    int opened = 0;
    int closed = 0;
    int failed = 0;
    std::error_code error;
    Json::Value failBody;
    VertxBus::State stateAtClose = VertxBus::Connecting;
    std::vector<std::string> deliveries; // "handler body replyAddress"

    template <class Read>
    auto read(Read read)
    {
        std::lock_guard<std::mutex> hold(lock);
        return read();
    }
};

std::string compactText(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

class VertxBusTest : public testing::Test {
protected:
    bool connect(VertxBus& bus, const std::string& url, Seen& seen, bool withFail = true)
    {
        VertxBus::FailCallback onFail;
        if (withFail) {
            onFail = [&seen](const std::error_code& error, const Json::Value& body) {
                std::lock_guard<std::mutex> hold(seen.lock);
                ++seen.failed;
                seen.error = error;
                seen.failBody = body;
            };
        }
        return bus.connect(
            url,
            [&seen] {
                std::lock_guard<std::mutex> hold(seen.lock);
                ++seen.opened;
            },
            [&seen, &bus] {
                std::lock_guard<std::mutex> hold(seen.lock);
                ++seen.closed;
                seen.stateAtClose = bus.state();
            },
            onFail);
    }

    // The client is open, and so is the stand-in's side (it learns a little after
    // the client when its answer to the handshake has gone out).
    bool opened(Seen& seen)
    {
        return eventually([&] { return seen.read([&] { return seen.opened == 1; }); })
               && eventually([&] { return pushEvents(peer, "open").size() == 1; });
    }

    // Connected, opened and with a recording handler "h" on the address, its register
    // frame at the stand-in.
    bool openWithHandler(VertxBus& bus, Seen& seen, const std::string& address)
    {
        return connect(bus, plain(), seen) && opened(seen) && bus.registerHandler(address, recorder(seen, "h"))
               && framesArrive({registerFrame(address)});
    }

    static VertxBus::Handler recorder(Seen& seen, const std::string& name)
    {
        return [&seen, name](const Json::Value& body, const VertxBus::VertxBusReplier& replier) {
            std::lock_guard<std::mutex> hold(seen.lock);
            seen.deliveries.push_back(name + " " + compactText(body) + " [" + replier.replyAddress + "]");
        };
    }

    // The frames the stand-in received, in order.
    std::vector<std::string> frames()
    {
        std::vector<std::string> texts;
        for (const PushEvent& event : pushEvents(peer, "text"))
            texts.push_back(event.text);
        return texts;
    }

    bool framesArrive(const std::vector<std::string>& expected)
    {
        return eventually([&] { return frames() == expected; });
    }

    std::string plain(const std::string& rest = std::string()) { return peer.pushBase(false) + rest; }

    LogCapture capture;
    ServiceTestPeer peer;
};

TEST(VertxBusAddress, SchemeAndHostAreLowerCasedAndTheBridgePathAppended)
{
    const struct {
        const char* url;
        const char* target;
    } cases[] = {
        {"HTTP://Push.Example.TEST:8080/EventBus/Token?Key=AbC", "http://push.example.test:8080/EventBus/Token?Key=AbC/websocket"},
        {"ws://host/WebSocket", "ws://host/WebSocket"},
        {"WSS://HOST/bus/websocket", "wss://host/bus/websocket"},
        {"wss://Name:PassWord@HOST:443/x", "wss://Name:PassWord@host:443/x/websocket"},
        {"https://host", "https://host/websocket"},
        {"ws://host/", "ws://host//websocket"},
        {"socket", "socket/websocket"},
        {"", "/websocket"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VertxBus::targetUrl(c.url), c.target) << c.url;
}

TEST_F(VertxBusTest, EachAddressConnectsAsItsSchemeSays)
{
    // Peers whose TLS ports present a certificate for another name, and one that
    // no trusted authority signed.
    ServiceTestPeer otherName({}, "other");
    ServiceTestPeer untrusted({}, "bad");
    const std::string tlsPort = std::to_string(peer.port("push_tls"));
    const std::string plainPort = std::to_string(peer.port("push"));
    const struct {
        const char* name;
        std::string url;
        bool started;
        const char* outcome; // "open", "fail" or "none"
        std::string resource;
    } cases[] = {
        {"mixed case", "WS://127.0.0.1:" + plainPort + "/Bus/Token?Key=AbC", true, "open", "ws /Bus/Token?Key=AbC/websocket"},
        {"path ends with /websocket", "ws://127.0.0.1:" + plainPort + "/eventbus/WebSocket", true, "open", "ws /eventbus/WebSocket"},
        {"ws", "ws://127.0.0.1:" + plainPort, true, "open", "ws /websocket"},
        {"http", "http://127.0.0.1:" + plainPort, true, "open", "ws /websocket"},
        {"wss", "wss://127.0.0.1:" + tlsPort + "/bus", true, "open", "wss /bus/websocket"},
        {"https by name", "HTTPS://LocalHost:" + tlsPort, true, "open", "wss /websocket"},
        {"TLS name not matching", "wss://127.0.0.1:" + std::to_string(otherName.port("push_tls")), true, "fail", ""},
        {"TLS chain not trusted", "wss://127.0.0.1:" + std::to_string(untrusted.port("push_tls")), true, "fail", ""},
        {"nothing listening", "ws://127.0.0.1:1", true, "fail", ""},
        {"invalid", "ws//127.0.0.1:" + plainPort, false, "none", ""},
        {"other scheme", "ftp://127.0.0.1:" + plainPort, false, "none", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.command("clearlog");
        Seen seen;
        {
            VertxBus bus;
            EXPECT_EQ(connect(bus, c.url, seen), c.started);
            const std::string outcome = c.outcome;
            if (outcome == "open") {
                ASSERT_TRUE(opened(seen));
                EXPECT_EQ(bus.state(), VertxBus::Open);
                const std::vector<PushEvent> opens = pushEvents(peer, "open");
                ASSERT_EQ(opens.size(), 1u);
                EXPECT_EQ(opens[0].text, c.resource);
            } else if (outcome == "fail") {
                ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.failed == 1; }); }));
                EXPECT_TRUE(seen.error) << seen.error.message();
                EXPECT_TRUE(seen.failBody.isNull());
                // A failed attempt leaves the client Connecting: it serves no other.
                EXPECT_EQ(bus.state(), VertxBus::Connecting);
                EXPECT_FALSE(connect(bus, c.url, seen));
            } else {
                EXPECT_EQ(bus.state(), VertxBus::Connecting);
            }
        }
        EXPECT_EQ(seen.opened + seen.failed, std::string(c.outcome) == "none" ? 0 : 1);
    }
    const std::string log = capture.text();
    EXPECT_NE(log.find("Connection Error: "), std::string::npos) << log;
    EXPECT_NE(log.find("Connection Error: not in CLOSE state"), std::string::npos) << log;
}

TEST_F(VertxBusTest, FramesGoOutExactlyAsTheBridgeExpectsThem)
{
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(connect(bus, plain(), seen));
    ASSERT_TRUE(opened(seen));
    EXPECT_TRUE(bus.registerHandler("qxpush.pub", recorder(seen, "h")));
    EXPECT_TRUE(bus.registerHandler("qxpush.a\"b\\c", recorder(seen, "h")));
    EXPECT_TRUE(bus.ping());
    EXPECT_TRUE(bus.unregisterHandler("qxpush.pub"));
    EXPECT_TRUE(framesArrive({
        "{\"type\": \"register\", \"address\": \"qxpush.pub\"}",
        "{\"type\": \"register\", \"address\": \"qxpush.a\\\"b\\\\c\"}",
        "{\"type\": \"ping\"}",
        "{\"type\": \"unregister\", \"address\": \"qxpush.pub\"}",
    })) << peer.command("pushlog");
}

// A plain function: the one kind of handler that unregisterHandler can match.
std::vector<std::string>* g_plainSeen = nullptr;
void plainHandler(const Json::Value& body, const VertxBus::VertxBusReplier&)
{
    g_plainSeen->push_back(compactText(body));
}

TEST_F(VertxBusTest, HandlersAreKeptOnlyWhileOpenAndCalledInTheirOrder)
{
    VertxBus bus;
    Seen seen;
    EXPECT_FALSE(bus.registerHandler("a", recorder(seen, "early")));
    ASSERT_TRUE(connect(bus, plain(), seen));
    ASSERT_TRUE(opened(seen));
    EXPECT_FALSE(bus.registerHandler("a", VertxBus::Handler()));
    EXPECT_TRUE(bus.registerHandler("a", recorder(seen, "first")));
    EXPECT_TRUE(bus.registerHandler("a", recorder(seen, "second")));
    std::vector<std::string> plainSeen;
    g_plainSeen = &plainSeen;
    EXPECT_TRUE(bus.registerHandler("a", plainHandler));
    // One register frame for the address, however many handlers it has.
    ASSERT_TRUE(framesArrive({registerFrame("a")}));

    EXPECT_EQ(peer.command("push a {\"n\":1}"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.deliveries.size() == 2; }); }));
    // The stand-in sends no "replyAddress": the replier's is empty. The early
    // handler was never kept.
    EXPECT_EQ(seen.deliveries, (std::vector<std::string> {"first {\"n\":1} []", "second {\"n\":1} []"}));

    // A lambda matches nothing; the same plain function removes its entry alone.
    EXPECT_TRUE(bus.unregisterHandler("a", recorder(seen, "first")));
    EXPECT_TRUE(bus.unregisterHandler("a", plainHandler));
    EXPECT_EQ(peer.command("push a {\"n\":2}"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.deliveries.size() == 4; }); }));
    EXPECT_EQ(plainSeen, std::vector<std::string> {"{\"n\":1}"});
    EXPECT_EQ(frames(), std::vector<std::string> {registerFrame("a")});

    // Without a handler every one goes, and the address with them.
    EXPECT_TRUE(bus.unregisterHandler("a"));
    EXPECT_TRUE(bus.unregisterHandler("never registered"));
    ASSERT_TRUE(framesArrive({registerFrame("a"), unregisterFrame("a")}));
    g_plainSeen = nullptr;
}

TEST_F(VertxBusTest, AnErrFrameReportsAFailureAndLeavesTheConnectionOpen)
{
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(openWithHandler(bus, seen, "a"));

    EXPECT_EQ(peer.command("pusherr {\"reason\":\"access_denied\"}"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.failed == 1; }); }));
    EXPECT_EQ(seen.error, std::make_error_code(std::errc::connection_refused));
    EXPECT_EQ(compactText(seen.failBody), "{\"reason\":\"access_denied\"}");
    EXPECT_EQ(bus.state(), VertxBus::Open);
    EXPECT_EQ(peer.command("push a 7"), "sent 1\n");
    EXPECT_TRUE(eventually([&] { return seen.read([&] { return seen.deliveries.size() == 1; }); }));
    EXPECT_EQ(seen.closed, 0);
}

TEST_F(VertxBusTest, AnErrFrameWithoutAFailCallbackIsLogged)
{
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(connect(bus, plain(), seen, false));
    ASSERT_TRUE(opened(seen));
    ASSERT_TRUE(bus.registerHandler("a", recorder(seen, "h")));
    ASSERT_TRUE(framesArrive({registerFrame("a")}));
    EXPECT_EQ(peer.command("pusherr \"access_denied\""), "sent 1\n");
    // Frames are handled in their order: once the notice after it is in, so is the error.
    EXPECT_EQ(peer.command("push a 1"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.deliveries.size() == 1; }); }));
    EXPECT_EQ(bus.state(), VertxBus::Open);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Error received on connection: access_denied"), std::string::npos) << log;
}

// A frame that the JSON reader refuses, even one it will not read at all (nested
// deeper than it goes), is dropped with a line in the log: the connection goes on and
// the next notice arrives.
TEST_F(VertxBusTest, AFrameTheReaderRefusesIsDroppedAndTheConnectionGoesOn)
{
    const struct {
        const char* name;
        std::string frame;
    } cases[] = {
        {"1,000 brackets", test_files::hostileInputs("vertx-deep-frame.bin")[0]},
        {"far deeper", std::string(20000, '[')},
        {"deep and closed", "{\"address\":\"a\",\"body\":" + std::string(2000, '[') + std::string(2000, ']') + "}"},
        {"cut short", "{\"address\":\"a\",\"body\":"},
        {"no object", "[\"a\"]"},
    };
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(openWithHandler(bus, seen, "a"));
    size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peer.command("pushraw " + c.frame), "sent 1\n");
        EXPECT_EQ(peer.command("push a " + std::to_string(delivered)), "sent 1\n");
        ++delivered;
        ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.deliveries.size() == delivered; }); }));
        EXPECT_EQ(seen.deliveries.back(), "h " + std::to_string(delivered - 1) + " []");
        EXPECT_EQ(bus.state(), VertxBus::Open);
    }
    EXPECT_EQ(seen.closed + seen.failed, 0);
    const std::string log = capture.text();
    EXPECT_NE(log.find("push frame of 1000 bytes dropped"), std::string::npos) << log;
    // The frame itself never reaches the log.
    EXPECT_EQ(log.find("[[[["), std::string::npos);
}

// However the connection's loop ends, its owner hears of it: an exception out of the
// open callback ends the loop, and the client reports itself closed.
TEST_F(VertxBusTest, ALoopEndedByAnExceptionReportsTheClose)
{
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(bus.connect(
        plain(),
        [&seen] {
            {
                std::lock_guard<std::mutex> hold(seen.lock);
                ++seen.opened;
            }
            throw std::runtime_error("the owner's callback failed");
        },
        [&seen, &bus] {
            std::lock_guard<std::mutex> hold(seen.lock);
            ++seen.closed;
            seen.stateAtClose = bus.state();
        },
        nullptr));
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.closed == 1; }); }));
    EXPECT_EQ(seen.opened, 1);
    EXPECT_EQ(seen.stateAtClose, VertxBus::Closed);
    EXPECT_EQ(bus.state(), VertxBus::Closed);
    EXPECT_FALSE(bus.ping());
}

TEST_F(VertxBusTest, CloseIsClosingUntilTheServerAnswersAndEndsThePingsAtOnce)
{
    VertxBus bus;
    Seen seen;
    EXPECT_FALSE(bus.close());
    ASSERT_TRUE(connect(bus, plain(), seen));
    ASSERT_TRUE(opened(seen));
    const auto openedAt = std::chrono::steady_clock::now();
    // While the stand-in cannot answer, the close cannot complete.
    peer.freeze();
    const bool closing = bus.close();
    const VertxBus::State state = bus.state();
    peer.thaw();
    EXPECT_TRUE(closing);
    EXPECT_EQ(state, VertxBus::Closing);
    ASSERT_TRUE(eventually([&] { return seen.read([&] { return seen.closed == 1; }); }));
    // The ping thread ended with the close: it did not sleep out its 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - openedAt, 4s);
    EXPECT_EQ(seen.stateAtClose, VertxBus::Closed);
    EXPECT_EQ(bus.state(), VertxBus::Closed);
    EXPECT_FALSE(bus.ping());
    EXPECT_FALSE(bus.registerHandler("a", recorder(seen, "late")));
    ASSERT_TRUE(eventually([&] { return pushEvents(peer, "closed").size() == 1; }));
    EXPECT_EQ(pushEvents(peer, "closed")[0].text, "1000");
    // Past the time the first ping was due, none came.
    std::this_thread::sleep_until(openedAt + std::chrono::milliseconds(VertxBus::kPingInterval) + 1s);
    EXPECT_TRUE(pushEvents(peer, "text").empty()) << peer.command("pushlog");
}

TEST_F(VertxBusTest, PingsGoOutEveryFiveSecondsWhileOpen)
{
    VertxBus bus;
    Seen seen;
    ASSERT_TRUE(connect(bus, plain(), seen));
    ASSERT_TRUE(opened(seen));
    const std::string ping = "{\"type\": \"ping\"}";
    ASSERT_TRUE(eventually([&] { return pushEvents(peer, "text", ping).size() >= 2; }, 30s));
    const std::vector<PushEvent> opens = pushEvents(peer, "open");
    const std::vector<PushEvent> pings = pushEvents(peer, "text", ping);
    ASSERT_EQ(opens.size(), 1u);
    // Each ping comes a period after the one before, not sooner; a loaded
    // machine may make it late.
    EXPECT_GE(pings[0].ms - opens[0].ms, VertxBus::kPingInterval - 100);
    EXPECT_GE(pings[1].ms - pings[0].ms, VertxBus::kPingInterval - 100);
    EXPECT_LT(pings[1].ms - pings[0].ms, VertxBus::kPingInterval + 3000);
}

TEST_F(VertxBusTest, DestroyingAnOpenClientClosesItNormally)
{
    Seen seen;
    {
        VertxBus bus;
        ASSERT_TRUE(connect(bus, plain(), seen));
        ASSERT_TRUE(opened(seen));
    }
    EXPECT_EQ(seen.closed, 1);
    ASSERT_TRUE(eventually([&] { return pushEvents(peer, "closed").size() == 1; }));
    EXPECT_EQ(pushEvents(peer, "closed")[0].text, "1000");
}

TEST_F(VertxBusTest, DestroyingAClientWhoseServerStoppedAnsweringIsBounded)
{
    Seen seen;
    auto bus = std::make_unique<VertxBus>();
    ASSERT_TRUE(connect(*bus, plain(), seen));
    ASSERT_TRUE(opened(seen));
    peer.freeze();
    const auto start = std::chrono::steady_clock::now();
    bus.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    peer.thaw();
    EXPECT_GE(took, VertxBus::kCloseLimit);
    EXPECT_LT(took, VertxBus::kCloseLimit + 2s);
}

TEST_F(VertxBusTest, DestroyingAClientWhoseServerNeverAnswersReturnsAtOnce)
{
    int port = 0;
    const int silent = test_support::listenOnLoopback(port);
    ASSERT_GE(silent, 0);
    Seen seen;
    const auto start = std::chrono::steady_clock::now();
    {
        VertxBus bus;
        ASSERT_TRUE(connect(bus, "ws://127.0.0.1:" + std::to_string(port), seen));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(seen.opened + seen.failed + seen.closed, 0);
    ::close(silent);
}

} // namespace

// The push listener manager against the push side of the service stand-in, with
// the recover worker's waits on a clock the test moves: the registry, every way a
// connection is lost and found again, the waits, the server test and the stop.
#include "PushMessageListenerManager.h"

#include "Eventually.h"
#include "LoopbackListener.h"
#include "PushTestSupport.h"
#include "ServiceTestSupport.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// What the manager reported: statuses and the notices of each listener.
struct Reports {
    std::mutex lock; // guards the members below
    std::vector<int> statuses;
    std::vector<std::string> notices; // "listener kind text"

    size_t count(int status)
    {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), status));
    }
    size_t noticeCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return notices.size();
    }
    std::vector<std::string> noticesSoFar()
    {
        std::lock_guard<std::mutex> hold(lock);
        return notices;
    }
};

class PushManagerTest : public testing::Test {
protected:
    void SetUp() override { makeManager(); }

    void makeManager()
    {
        auto owned = std::make_unique<ManualClock>();
        clock = owned.get();
        manager = std::make_unique<PushMessageListenerManager>(std::move(owned));
        manager->setServerUrl(UString(peer.pushBase()));
        manager->setStatusCallback([this](int status) {
            std::lock_guard<std::mutex> hold(reports.lock);
            reports.statuses.push_back(status);
        });
    }

    PushMessageListenerManager::PushListener listener(const std::string& name)
    {
        return [this, name](int kind, const UString& text) {
            std::lock_guard<std::mutex> hold(reports.lock);
            reports.notices.push_back(name + " " + std::to_string(kind) + " " + text.str());
        };
    }

    // Waits until `count` connections have opened and registered `address`.
    bool registered(size_t count, const std::string& address = "qxpush.pub")
    {
        return eventually([&] { return pushEvents(peer, "text", registerFrame(address)).size() == count; });
    }

    // Waits for the worker's next wait, checks its length and lets it pass.
    void passWait(size_t number, std::chrono::seconds expected)
    {
        const std::vector<std::chrono::seconds> waits = clock->awaitWaits(number);
        ASSERT_EQ(waits.size(), number) << "the worker did not begin wait " << number;
        EXPECT_EQ(waits.back(), expected) << "wait " << number;
        clock->advance(waits.back());
    }

    LogCapture capture;
    ServiceTestPeer peer;
    Reports reports;
    ManualClock* clock = nullptr;
    uptr<PushMessageListenerManager> manager;
};

std::string styled(const std::string& json)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(json.data(), json.data() + json.size(), &value, &errors);
    return Json::StyledWriter().write(value);
}

TEST_F(PushManagerTest, ANoticeReachesItsListenerAsIndentedJson)
{
    manager->addListener("pub", listener("l"));
    manager->start();
    ASSERT_TRUE(registered(1));
    ASSERT_TRUE(eventually([&] { return reports.count(0) == 1; }));
    const std::string body = "{\"category\":2,\"content\":{\"title\":\"Hello\"}}";
    EXPECT_EQ(peer.command("push qxpush.pub " + body), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return reports.noticeCount() == 1; }));
    const std::string notice = reports.noticesSoFar()[0];
    EXPECT_EQ(notice, "l 1 " + styled(body));
    EXPECT_NE(notice.find("\n   \"content\" : {"), std::string::npos) << notice;
    // One register frame for the connection, nothing else but pings.
    EXPECT_EQ(pushEvents(peer, "open").size(), 1u);
    const std::string log = capture.text();
    EXPECT_NE(log.find("connection to pushserver opened!"), std::string::npos) << log;
}

// The stand-in's demo scripts send notices a while after the client has
// registered: "after" counts from an address's first register frame.
TEST_F(PushManagerTest, AScheduledNoticeArrivesAfterTheFirstRegister)
{
    EXPECT_EQ(peer.command("after 0.3 qxpush.pub push qxpush.pub {\"category\":2}"), "");
    manager->addListener("pub", listener("l"));
    const auto started = std::chrono::steady_clock::now();
    manager->start();
    ASSERT_TRUE(eventually([&] { return reports.noticeCount() == 1; }));
    // The register comes after the start, so the notice cannot come sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(reports.noticesSoFar()[0], "l 1 " + styled("{\"category\":2}"));
}

TEST_F(PushManagerTest, ListenersAddedAndRemovedWhileOpenAndAfterTheNextConnection)
{
    manager->addListener("pub", listener("first"));
    manager->start();
    ASSERT_TRUE(registered(1));
    ASSERT_TRUE(eventually([&] { return reports.count(0) == 1; }));

    // A second listener for an address in the registry joins it on the bus only.
    manager->addListener("pub", listener("second"));
    manager->addListener("user7", listener("user"));
    ASSERT_TRUE(registered(1, "qxpush.user7"));
    manager->removeListener("user7");
    ASSERT_TRUE(eventually([&] { return pushEvents(peer, "text", unregisterFrame("qxpush.user7")).size() == 1; }));
    EXPECT_EQ(peer.command("push qxpush.pub 1"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return reports.noticeCount() == 2; }));
    EXPECT_EQ(reports.noticesSoFar(), (std::vector<std::string> {"first 1 " + styled("1"), "second 1 " + styled("1")}));

    // After a new connection the registry alone counts: the first listener, once.
    peer.command("pushdrop");
    ASSERT_TRUE(eventually([&] { return reports.count(1) == 1; }));
    passWait(1, 30s);
    ASSERT_TRUE(registered(2));
    ASSERT_TRUE(eventually([&] { return reports.count(0) == 2; }));
    EXPECT_EQ(peer.command("push qxpush.pub 2"), "sent 1\n");
    ASSERT_TRUE(eventually([&] { return reports.noticeCount() == 3; }));
    EXPECT_EQ(reports.noticesSoFar().back(), "first 1 " + styled("2"));
    EXPECT_EQ(pushEvents(peer, "text", registerFrame("qxpush.user7")).size(), 1u);
    EXPECT_EQ(peer.command("push qxpush.user7 3"), "sent 0\n");
}

TEST_F(PushManagerTest, WaitsDoubleUpToTwoHoursAndARefusedFirstConnectIsRetried)
{
    manager->addListener("pub", listener("l"));
    peer.command("pushdown");
    manager->start();
    const std::chrono::seconds expected[] = {30s, 60s, 120s, 240s, 480s, 960s, 1920s, 3840s, 7680s, 7200s, 7200s};
    size_t number = 0;
    for (const std::chrono::seconds wait : expected) {
        ++number;
        // Each attempt is refused and reported before the next wait begins.
        ASSERT_TRUE(eventually([&] { return reports.count(-1) == number; }));
        passWait(number, wait);
    }
    ASSERT_TRUE(eventually([&] { return reports.count(-1) == number + 1; }));
    EXPECT_TRUE(pushEvents(peer, "open").empty());

    peer.command("pushup");
    passWait(number + 1, 7200s);
    ASSERT_TRUE(registered(1));
    EXPECT_EQ(reports.count(0), 1u);
    const std::string log = capture.text();
    EXPECT_NE(log.find("connection to pushserver failed!"), std::string::npos) << log;
    EXPECT_NE(log.find("communicated with push server failed"), std::string::npos) << log;
    EXPECT_NE(log.find("recover connection to: ws://127.0.0.1:"), std::string::npos) << log;
}

TEST_F(PushManagerTest, AConnectionOpenFiveMinutesStartsTheWaitsAgain)
{
    manager->addListener("pub", listener("l"));
    manager->start();
    ASSERT_TRUE(registered(1));
    peer.command("pushdrop");
    passWait(1, 30s);
    ASSERT_TRUE(registered(2));
    // Open a minute only: the waits go on growing.
    clock->advance(60s);
    peer.command("pushdrop");
    passWait(2, 60s);
    ASSERT_TRUE(registered(3));
    clock->advance(PushMessageListenerManager::kHealthyOpen);
    peer.command("pushdrop");
    passWait(3, 30s);
    ASSERT_TRUE(registered(4));
}

TEST_F(PushManagerTest, EveryLossOfTheConnectionIsRecoveredAfterTheWait)
{
    const struct {
        const char* command;
        int status;
    } cases[] = {
        {"pushclose", 1},
        {"pushdrop", 1},
        {"pusherr {\"reason\":\"access_denied\"}", -1},
        {"pushdown", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        peer.command("clearlog");
        manager.reset();
        {
            std::lock_guard<std::mutex> hold(reports.lock);
            reports.statuses.clear();
        }
        makeManager();
        manager->addListener("pub", listener("l"));
        manager->start();
        ASSERT_TRUE(registered(1));
        peer.command(c.command);
        ASSERT_TRUE(eventually([&] { return reports.count(c.status) == 1; }));
        clock->awaitWaits(1);
        peer.command("pushup");
        passWait(1, 30s);
        ASSERT_TRUE(registered(2));
        EXPECT_EQ(pushEvents(peer, "open").size(), 2u);
        EXPECT_EQ(reports.count(0), 2u);
    }
}

TEST_F(PushManagerTest, ANewServerAddressIsUsedFromTheNextRecoveryOn)
{
    ServiceTestPeer second;
    manager->addListener("pub", listener("l"));
    manager->start();
    ASSERT_TRUE(registered(1));
    manager->setServerUrl(UString(second.pushBase()));
    EXPECT_EQ(manager->getServerUrl(), UString(second.pushBase()));
    EXPECT_EQ(peer.command("push qxpush.pub 1"), "sent 1\n");
    EXPECT_TRUE(pushEvents(second, "open").empty());
    peer.command("pushdrop");
    passWait(1, 30s);
    ASSERT_TRUE(eventually([&] { return pushEvents(second, "text", registerFrame("qxpush.pub")).size() == 1; }));
    EXPECT_EQ(pushEvents(peer, "open").size(), 1u);
}

TEST_F(PushManagerTest, TheServerAddressIsTheConfiguredOneOrTheDefault)
{
    PushMessageListenerManager fresh;
    EXPECT_EQ(fresh.getServerUrl(), UString(PushMessageListenerManager::kDefaultServerUrl));
    fresh.setServerUrl("ws://push.example.test/Bus");
    EXPECT_EQ(fresh.getServerUrl(), UString("ws://push.example.test/Bus"));
    fresh.setServerUrl(UString());
    EXPECT_EQ(fresh.getServerUrl(), UString(PushMessageListenerManager::kDefaultServerUrl));
}

TEST_F(PushManagerTest, TestServerReportsOneOutcomeAndClosesWhatItOpened)
{
    int silentPort = 0;
    const int silent = test_support::listenOnLoopback(silentPort);
    ASSERT_GE(silent, 0);
    int refusedPort = 0;
    ::close(test_support::listenOnLoopback(refusedPort));
    const struct {
        const char* name;
        std::string url;
        bool result;
        std::vector<int> outcomes;
    } cases[] = {
        {"open", peer.pushBase(), true, {0}},
        {"open over TLS", peer.pushBase(true), true, {0}},
        {"refused", "ws://127.0.0.1:" + std::to_string(refusedPort), true, {-1}},
        {"silent", "ws://127.0.0.1:" + std::to_string(silentPort), true, {-1}},
        {"empty", "", false, {}},
        {"invalid", "ws//127.0.0.1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.command("clearlog");
        std::vector<int> outcomes;
        std::mutex lock;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(manager->testServer(UString(c.url), [&](int status) {
            std::lock_guard<std::mutex> hold(lock);
            outcomes.push_back(status);
        }), c.result);
        EXPECT_LE(std::chrono::steady_clock::now() - start, PushMessageListenerManager::kTestLimit + 2s);
        EXPECT_EQ(outcomes, c.outcomes);
        if (c.outcomes == std::vector<int> {0}) {
            // The test connection registered nothing and was closed normally.
            ASSERT_TRUE(eventually([&] { return pushEvents(peer, "closed").size() == 1; }));
            EXPECT_EQ(pushEvents(peer, "closed")[0].text, "1000");
            EXPECT_TRUE(pushEvents(peer, "text").empty());
        }
    }
    ::close(silent);
    // The manager's own connection and state were never touched.
    EXPECT_TRUE(reports.statuses.empty());
    EXPECT_EQ(manager->getServerUrl(), UString(peer.pushBase()));
}

TEST_F(PushManagerTest, DestroyingTheManagerEndsAWaitAtOnceAndMakesNoMoreAttempts)
{
    manager->addListener("pub", listener("l"));
    peer.command("pushdown");
    manager->start();
    ASSERT_EQ(clock->awaitWaits(1).size(), 1u);
    peer.command("pushup");
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(pushEvents(peer, "open").empty());
}

TEST_F(PushManagerTest, DestroyingTheManagerClosesItsConnectionNormally)
{
    manager->addListener("pub", listener("l"));
    manager->start();
    ASSERT_TRUE(registered(1));
    manager.reset();
    ASSERT_TRUE(eventually([&] { return pushEvents(peer, "closed").size() == 1; }));
    EXPECT_EQ(pushEvents(peer, "closed")[0].text, "1000");
}

// stress-ng keeping some cores busy while it lives.
class Load {
public:
    Load()
    {
        std::vector<std::string> args = {"stress-ng", "--cpu", "4", "--timeout", "300s", "--quiet"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "stress-ng", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Load()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// An "err" frame leaves the connection open; the recovery deletes that open
// client while its close comes in on the network thread. Nothing may wait on
// anything the deletion holds.
TEST_F(PushManagerTest, TheErrThenRecoverRoadNeverHangsUnderLoad)
{
    Load load;
    ASSERT_TRUE(load.running()) << "stress-ng is not installed";
    manager->addListener("pub", listener("l"));
    manager->start();
    constexpr size_t kRounds = 200;
    for (size_t round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(eventually([&] { return reports.count(0) == round; })) << "round " << round;
        ASSERT_TRUE(registered(round)) << "round " << round;
        // The connection before may not have ended on the stand-in's side yet.
        const std::string sent = peer.command("pusherr {\"round\":" + std::to_string(round) + "}");
        ASSERT_TRUE(sent == "sent 1\n" || sent == "sent 2\n") << "round " << round << ": " << sent;
        ASSERT_TRUE(eventually([&] { return reports.count(-1) == round; })) << "round " << round;
        const std::vector<std::chrono::seconds> waits = clock->awaitWaits(round);
        ASSERT_EQ(waits.size(), round) << "round " << round;
        clock->advance(waits.back());
    }
    ASSERT_TRUE(eventually([&] { return reports.count(0) == kRounds + 1; }));
    ASSERT_TRUE(registered(kRounds + 1));
    // Every deleted client closed its connection normally.
    EXPECT_EQ(pushEvents(peer, "closed", "1000").size(), kRounds);
}

} // namespace

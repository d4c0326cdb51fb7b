#include "ConnectionFixture.h"
#include "IPCConnectMgr.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(IPCConnectMgr, RegistryFindsConnectionsByNameInOrder)
{
    auto manager = IPCConnectMgr::getInstance();
    ASSERT_EQ(manager, IPCConnectMgr::getInstance());
    EXPECT_EQ(manager->getConnect("reg-missing"), nullptr);

    auto b = std::make_shared<orvex::ipc_connect_Imp>("reg-b");
    auto a = std::make_shared<orvex::ipc_connect_Imp>("reg-a");
    ASSERT_TRUE(manager->registerConnect("reg-b", b));
    ASSERT_TRUE(manager->registerConnect("reg-a", a));
    EXPECT_EQ(manager->getConnect("reg-a"), a);

    std::vector<std::string> names;
    manager->forEach([&](IPCConnectMgr::ConnectPtr connect) {
        // The walk may look connections up again on the same thread.
        EXPECT_NE(manager->getConnect(connect->getName()), nullptr);
        if (connect->getName().rfind("reg-", 0) == 0)
            names.push_back(connect->getName());
    });
    EXPECT_EQ(names, (std::vector<std::string> {"reg-a", "reg-b"}));

    auto replacement = std::make_shared<orvex::ipc_connect_Imp>("reg-a");
    manager->registerConnect("reg-a", replacement);
    EXPECT_EQ(manager->getConnect("reg-a"), replacement);
}

TEST(IPCConnectMgr, SynchronousBroadcastLetsOthersUseTheTableWhileItWaits)
{
    // Names that sort after every other registered one: the reply is the last's.
    auto manager = IPCConnectMgr::getInstance();
    TestConnection quiet("zz-bc-1-quiet");
    TestConnection echo("zz-bc-2-echo");
    std::atomic<bool> lookedUp {false};
    std::atomic<bool> broadcastDone {false};
    std::atomic<bool> lookedUpDuringBroadcast {false};
    echo.handler.hook = [&](const std::string& data, std::string& reply, bool isSync) {
        if (data == "lookup") {
            lookedUp = manager->getConnect("zz-bc-1-quiet") != nullptr;
            lookedUpDuringBroadcast = !broadcastDone;
        } else if (isSync) {
            reply = "server:" + data;
        }
    };
    manager->registerConnect("zz-bc-1-quiet", quiet.connect);
    manager->registerConnect("zz-bc-2-echo", echo.connect);
    ASSERT_TRUE(quiet.connect->start(false));
    ASSERT_TRUE(echo.connect->start(false));
    PeerProcess quietPeer("zz-bc-1-quiet", "--never-reply");
    PeerProcess echoPeer("zz-bc-2-echo");
    ASSERT_TRUE(quiet.handler.waitConnected());
    ASSERT_TRUE(echo.handler.waitConnected());

    // While the broadcast waits on the quiet peer, a handler on another IO
    // thread looks a connection up: it must not wait for the broadcast. The
    // broadcast waits until the quiet peer is made to die, never for a time.
    std::string reply = "stale";
    std::thread broadcast([&] {
        manager->sendSyncToAll("all", reply, 120000);
        broadcastDone = true;
    });
    ASSERT_TRUE(echo.connect->send("notify:lookup"));
    const bool lookupSeen = echo.handler.waitNotice("lookup");
    const bool crashSent = quiet.connect->send("crash");
    const int quietExit = quietPeer.wait(30000);
    broadcast.join();
    ASSERT_TRUE(lookupSeen);
    EXPECT_TRUE(crashSent);
    EXPECT_EQ(quietExit, 3);
    EXPECT_TRUE(lookedUp);
    EXPECT_TRUE(lookedUpDuringBroadcast);
    EXPECT_EQ(reply, "echo:all");

    manager->closeAll();
    EXPECT_TRUE(quiet.connect->isClosed());
    EXPECT_TRUE(echo.connect->isClosed());
}

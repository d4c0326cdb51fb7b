// The proxy settings handed to the shared browser program over its IPC channel.
#include "AppProcessSupport.h"

#include "AppIpc.h"
#include "AppManager.h"
#include "IPCConnectInterface.h"
#include "IPCConnectMgr.h"

using namespace process_test;

namespace {

class ProxyHandOver : public ProcessTest {
protected:
    // The browser stand-in on a channel of its own, listed in the first browser slot
    // under `slotName` (its channel's name unless given).
    AppProcessPtr startBrowser(const UString& channel, const char* slotName = nullptr)
    {
        auto record = std::make_shared<AppProcess>();
        uptr<UProcess> process = UProcess::create();
        process->setFile(UString(peerPath("orvex_ipc_peer")));
        process->setArguments(channel + " --report");
        EXPECT_TRUE(process->shellRun(0));
        record->processHandle = process->getHandle();
        record->process = std::move(process);
        record->ipcName = slotName ? UString(slotName) : channel;
        EXPECT_TRUE(tabs().waitReady(channel));
        EXPECT_TRUE(manager()->setSharedBrowserIfEmpty(0, record));
        started.push_back(record);
        return record;
    }
    void TearDown() override
    {
        for (const AppProcessPtr& record : started)
            if (std::shared_ptr<UProcess> process = record->process.get())
                process->terminate();
        ProcessTest::TearDown();
    }
    std::vector<AppProcessPtr> started;
};

TEST_F(ProxyHandOver, TheMessageIsValidJsonWhateverItsTexts)
{
    startBrowser(newIpcChannelName());
    const std::vector<std::pair<std::pair<const char*, const char*>, std::string>> cases = {
        {{"NetByProxy", "http://proxy.test:8080"},
         R"({"identifier":"setproxy","mode":"NetByProxy","proxy":"http://proxy.test:8080"})"},
        {{"NetDirect", ""}, R"({"identifier":"setproxy","mode":"NetDirect"})"},
        {{"NetByProxy", "http://a\"b\\c\n:1"}, R"({"identifier":"setproxy","mode":"NetByProxy","proxy":"http://a\"b\\c\n:1"})"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(expected);
        manager()->sendProxySettings(UString(input.first), UString(input.second));
        EXPECT_TRUE(tabs().waitExact("got:" + expected));
    }
}

TEST_F(ProxyHandOver, TheNameAllReachesEveryChannel)
{
    const UString channel = newIpcChannelName();
    startBrowser(channel, "ALL");
    manager()->sendProxySettings(UString("NetDirect"), UString());
    EXPECT_TRUE(tabs().waitExact(R"(got:{"identifier":"setproxy","mode":"NetDirect"})"));
}

TEST_F(ProxyHandOver, WithoutABrowserNothingIsSent)
{
    // Neither an empty slot nor a record without a channel name sends anything.
    manager()->sendProxySettings(UString("NetDirect"), UString());
    const UString channel = newIpcChannelName();
    startBrowser(channel, "");
    manager()->sendProxySettings(UString("NetDirect"), UString());
    // A message sent afterwards on the channel itself arrives, and it is the first.
    IPCConnectMgr::getInstance()->getConnect(channel.str())->send("marker");
    EXPECT_TRUE(tabs().waitExact("got:marker"));
    EXPECT_TRUE(tabs().messagesWith("got:{").empty());
}

} // namespace

#pragma once

// A fresh service client per test, pointed at the stand-in service, with an
// injected clock that records the pauses instead of sleeping.
#include "ServiceTestPeer.h"

#include "AppContext.h"
#include "ILogger.h"
#include "LoggerManager.h"
#include "MessageStore.h"
#include "ServerInvoker.h"
#include "UResourceStore.h"
#include "ULocalization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

class TestInvoker : public ServerInvoker {
public:
    TestInvoker()
    {
        setPauseFunction([this](int32_t ms) {
            pauses.push_back(ms);
            if (onPause)
                onPause(ms);
        });
    }
    // Background calls still running use the members below: they end first.
    ~TestInvoker() override { closeAsyncCalls(); }

    using ServerInvoker::addQuery;
    using ServerInvoker::closeAsyncCalls;
    using ServerInvoker::pendingAsyncCalls;
    using ServerInvoker::apiUrl;
    using ServerInvoker::exchangeGet;
    using ServerInvoker::readCoded;
    using ServerInvoker::readNoted;
    using ServerInvoker::requestGet;
    using ServerInvoker::requestPost;
    using ServerInvoker::sendWithFailOver;

    // Every pause asked for, in milliseconds, in order.
    std::vector<int32_t> pauses;
    // Runs at each pause, on the calling thread (a test's hand in a polling loop).
    std::function<void(int32_t)> onPause;
};

// The process's service client pointed at the stand-in, with its demo user signed in.
inline bool signInToStandIn(ServiceTestPeer& peer)
{
    if (!peer.ok())
        return false;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    invoker->setCloudUrl(UString(peer.base("primary")));
    invoker->setCloudBackupUrl(UString(peer.base("backup")));
    UString challenge;
    return invoker->loginWithPassword(UString("demo"), UString("pw"), challenge) == 0;
}

class ServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        context = AppContext::getInstance(true);
        // The English texts, so that composed error texts read as users see them.
        static std::unique_ptr<UResourceStore> store = UResourceStore::createFromResource(UResourceStore::MainArchiveId);
        context->getLocalization()->setStore(store.get());
        context->getLocalization()->setLanguage("English");
        invoker.setCloudUrl(UString(peer.base("primary")));
        invoker.setCloudBackupUrl(UString(peer.base("backup")));
    }

    static std::string setting(const char* key)
    {
        return AppContext::getInstance(true)->getSetting(key).toString().str();
    }

    ServiceTestPeer peer;
    AppContext* context = nullptr;
    TestInvoker invoker;
};

// Every line the main logger writes at any level between start and text().
class LogCapture {
public:
    LogCapture()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
        m_folder = std::filesystem::path(sandbox ? sandbox : "/tmp") / "logs" / info->name();
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        LoggerManager::destroyInstance();
        ILogger* logger = LoggerManager::instance()->getLogger("main");
        logger->setPath((m_folder.string() + "/").c_str());
        logger->setLevel(0);
        logger->setOutFile(true);
        logger->setEnable(true);
        LoggerManager::instance()->startWriter();
    }
    ~LogCapture() { LoggerManager::destroyInstance(); }

    std::string text()
    {
        LoggerManager::instance()->stopWriter();
        LoggerManager::instance()->getLogger("main")->flush();
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            all += bytes.str();
        }
        return all;
    }

private:
    std::filesystem::path m_folder;
};

// A message store that records what the login asked of it.
struct StoreRecorder {
    struct Store : MessageStore {
        explicit Store(StoreRecorder* recorder) : recorder(recorder) {}
        bool createMessageTable() override
        {
            recorder->calls.push_back("message");
            return recorder->messageTableWorks;
        }
        bool createFormTable() override
        {
            recorder->calls.push_back("form");
            return true;
        }
        // The login asks nothing else of the store.
        bool saveMessage(const Message&) override { return false; }
        int saveNewMessages(const std::vector<Message>&) override { return 0; }
        bool hasMessage(const Message&) override { return false; }
        bool getMessage(const UString&, Message&) override { return false; }
        int getMessages(std::vector<Message>&) override { return 0; }
        bool getFormConfig(Message&) override { return false; }
        UString getLatestMessageTime() override { return UString(); }
        bool setReadState(const UString&, int) override { return false; }
        void getUnsyncedReadMessages(std::vector<Message>&) override {}
        bool markReadSynced(const std::vector<Message>&) override { return false; }
        void getDeletedMessages(std::vector<Message>&) override {}
        bool purgeDeletedMessages(const std::vector<Message>&) override { return false; }
        bool commitForm(const Message&) override { return false; }
        int getUnreadCount() override { return 0; }
        StoreRecorder* recorder;
    };

    StoreRecorder()
    {
        MessageStore::setFactory([this](const UString& key) -> uptr<MessageStore> {
            keys.push_back(key.str());
            return std::make_unique<Store>(this);
        });
    }
    ~StoreRecorder() { MessageStore::setFactory(nullptr); }

    std::vector<std::string> keys;
    std::vector<std::string> calls;
    bool messageTableWorks = true;
};

#pragma once

// A fresh service client per test, pointed at the stand-in service, with an
// injected clock that records the pauses instead of sleeping.
#include "ServiceTestPeer.h"

#include "AppContext.h"
#include "ServerInvoker.h"
#include "UResourceStore.h"
#include "ULocalization.h"

#include <gtest/gtest.h>

#include <functional>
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

    using ServerInvoker::addQuery;
    using ServerInvoker::apiUrl;
    using ServerInvoker::exchangeGet;
    using ServerInvoker::logAddress;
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

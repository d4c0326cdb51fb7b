#pragma once

// Shared helpers of the app-model and catalogue tests: descriptor fixtures, the UI
// language, and a catalogue that is released after each test.
#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ServerInvoker.h"
#include "Eventually.h"
#include "TestFiles.h"
#include "ThreadPool.h"
#include "UTaskManager.h"
#include "ULocalization.h"
#include "UXmlDocument.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app_test {

// Texts as standard strings, so that a comparison failure prints them.
inline std::vector<std::string> strings(const std::vector<UString>& texts)
{
    std::vector<std::string> result;
    for (const UString& text : texts)
        result.push_back(text.str());
    return result;
}

inline std::string fixturePath(const std::string& name)
{
    return std::string(ORVEX_SOURCE_DIR) + "/tests/AppManager/fixtures/descriptors/" + name;
}

// A new app of the class, read from the root of the descriptor text.
inline uptr<App> appFromText(const std::string& text, const char* className = "App", bool* loaded = nullptr)
{
    uptr<UObject> object = UClass::createObject(UString(className));
    uptr<App> app(dynamic_cast<App*>(object.release()));
    uptr<UXmlDocument> document = UXmlDocument::create();
    EXPECT_TRUE(document->parse(UString(text))) << text;
    const bool ok = app->load(document->getRoot());
    if (loaded)
        *loaded = ok;
    return app;
}

// A new app of the class, read from a descriptor fixture.
inline uptr<App> appFromFixture(const std::string& name, const char* className = "App")
{
    uptr<UObject> object = UClass::createObject(UString(className));
    uptr<App> app(dynamic_cast<App*>(object.release()));
    uptr<UXmlDocument> document = UXmlDocument::create();
    EXPECT_TRUE(document->load(UString(fixturePath(name)))) << name;
    EXPECT_TRUE(app->load(document->getRoot())) << name;
    return app;
}

// The UI language for the rest of the test: "English", "zh-Hans", "zh-Hant", or ""
// for no localization at all.
inline void setLanguage(const char* language)
{
    AppContext* context = AppContext::getInstance(true);
    if (!*language) {
        context->setLocalization(nullptr);
        return;
    }
    auto localization = std::make_unique<ULocalization>(nullptr, UString(language));
    context->setLocalization(std::move(localization));
}

// Waits until the worker pool has no task queued or running. A task may still be
// unwinding after it has reported its last record, or after a task it posted has
// ended (with the objects it holds, an app it refused); the catalogue may be released
// only once the pool is idle, as the program stops the pool first.
inline bool waitForIdlePool()
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    return eventually([pool] { return !pool || (pool->busyCount() == 0 && pool->pendingCount() == 0); },
                      std::chrono::seconds(60));
}

// Waits until no body of the task manager's tasks is running: a save's upload,
// say, reaches the service object that the catalogue's release deletes, so the
// catalogue goes only after them, as the program stops its tasks first.
inline bool waitForIdleTasks()
{
    return eventually(
        [] {
            UTaskManager* tasks = UTaskManager::getInstance();
            return !tasks || tasks->getRunningCount() == 0;
        },
        std::chrono::seconds(60));
}

// Every test starts with an empty catalogue, in Chinese, with no user-app table, and
// leaves nothing behind. What the catalogue tells the service (a removal, say) goes to a
// closed port of this machine unless the test points the service elsewhere.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppManager::release();
        AppManager::setUserAppTest(nullptr);
        setLanguage("zh-Hans");
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitForIdlePool());
        EXPECT_TRUE(waitForIdleTasks());
        AppManager::release();
        AppManager::setUserAppTest(nullptr);
    }

    static AppManager* manager() { return AppManager::getInstance(); }

    // Lists a new app with these ids and answers the listed object.
    static App* listApp(const char* id, const char* appId = "", const char* className = "App")
    {
        uptr<UObject> object = UClass::createObject(UString(className));
        uptr<App> app(dynamic_cast<App*>(object.release()));
        app->setId(UString(id));
        app->setAppid(UString(appId));
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, false));
        return raw;
    }
};

// A catalogue test with a work folder of its own, inside the test's fresh folder.
class WorkFolderTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        AppContext* context = AppContext::getInstance(true);
        oldWorkPath = context->getWorkPath();
        root = test_files::freshFolder();
        work = root / "work";
        std::filesystem::create_directories(work);
        context->setWorkPath(test_files::u(work));
    }
    void TearDown() override
    {
        // The catalogue goes while its folder is still the work folder.
        CatalogueTest::TearDown();
        AppContext::getInstance(true)->setWorkPath(oldWorkPath);
    }

    std::filesystem::path root;    // the test's own folder
    std::filesystem::path work;    // root / "work"

private:
    UString oldWorkPath;
};

} // namespace app_test

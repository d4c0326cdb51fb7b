// Finding an app by a web or descriptor address, and activating a started app's window.
#include "CatalogueTestSupport.h"
#include "ServiceTestSupport.h"

#include "AppContext.h"
#include "AppProcess.h"
#include "Eventually.h"
#include "ThreadPool.h"
#include "UBag.h"
#include "UProcess.h"

#include <atomic>
#include <future>

using namespace catalogue_test;

namespace {

// An app whose process records a test can fill: the app-running side is what
// normally starts them.
class ProcessApp : public App {
public:
    // Takes over a started process as the record of the app's "exe" entry.
    void adopt(uptr<UProcess> process)
    {
        auto record = std::make_unique<AppProcess>();
        record->kind = "exe";
        record->appId = getId();
        const ProcessKey key = process->getHandle();
        record->process = std::move(process);
        std::lock_guard lock(processMutex);
        processes[key] = std::move(record);
    }
    UProcess* firstProcess()
    {
        std::lock_guard lock(processMutex);
        return processes.empty() ? nullptr : processes.begin()->second->process.get().get();
    }
};

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

class AppAddress : public app_test::CatalogueTest {
protected:
    static App* listWith(const char* id, const char* codebase, const char* category)
    {
        App* app = listApp(id);
        app->setCodebase(codebase);
        app->setCategory(category);
        return app;
    }
};

TEST_F(AppAddress, AnAddressFindsTheAppThatServesIt)
{
    listWith("ledger", "http://apps.example.test/ledger/", "JAVA");
    listWith("desk", "https://corbel.example.test/desk/", "Corbel cloud");
    listWith("portal", "https://corbel.example.test/portal/", "Corbel");
    listWith("crm", "https://portal.example.test:8443/crm/", "LIGHT");
    listWith("", "", "JAVA");
    // Two apps of one codebase, told apart by their discriminators.
    listWith("books-east", "http://apps.example.test/books/", "JAVA")->setDiscriminator("east");
    listWith("books-west", "http://apps.example.test/books/", "JAVA")->setDiscriminator("west");
    const struct {
        const char* address;
        bool rstart;
        bool corbel;
        const char* discriminator;    // null: looked up as getAppIdByUrl does
        const char* id;
        bool found;
    } cases[] = {
        // A descriptor address stands for its folder.
        {"http://apps.example.test/ledger/app.esc", false, false, nullptr, "ledger", true},
        {"http://mirror.example.test/apps/ledger/app.esc", false, false, nullptr, "ledger", true},
        {"http://mirror.example.test/apps/ledger", false, false, nullptr, "ledger", true},
        {"https://portal.example.test:8443/crm/", false, false, nullptr, "crm", true},
        // The web clients' entry pages, in any case, name only Corbel apps.
        {"HTTPS://Corbel.Example.Test/Desk/TallisCloudApp.jsp", false, false, nullptr, "desk", true},
        {"https://portal.example.test:8443/crm/corbelapp.jsp", false, false, nullptr, "", false},
        {"https://portal.example.test:8443/crm/", false, true, nullptr, "", false},
        // Corbel only: the category decides, even over an exact id.
        {"http://mirror.example.test/apps/ledger", false, true, nullptr, "", false},
        // rstart leaves the Corbel cloud out, not other Corbel apps.
        {"https://corbel.example.test/desk/", true, false, nullptr, "", false},
        {"https://corbel.example.test/portal/", true, false, nullptr, "portal", true},
        // Where only Corbel apps are asked for, the cloud's pass.
        {"https://corbel.example.test/desk/", true, true, nullptr, "desk", true},
        // Only web addresses and descriptor paths are looked up.
        {"/opt/apps/ledger.escr", false, false, nullptr, "", false},
        {"ledger", false, false, nullptr, "", false},
        {"", false, false, nullptr, "", false},
        // A local descriptor path is compared whole.
        {"ledger.esc", false, false, nullptr, "", false},
        // An address ending in '/' has no last segment to compare with ids.
        {"http://nowhere.example.test/", false, false, nullptr, "", false},
        // The first candidate ends a walk without a discriminator.
        {"http://apps.example.test/books/", false, false, nullptr, "books-east", true},
        // With one, only the candidate that has it ends the walk.
        {"http://apps.example.test/books/", false, false, "west", "books-west", true},
        {"http://apps.example.test/books/", false, false, "east", "books-east", true},
        // A discriminator that no candidate has: not found, and the last candidate's id
        // is left behind.
        {"http://apps.example.test/books/", false, false, "north", "books-west", false},
        {"http://apps.example.test/ledger/", false, false, "east", "ledger", false},
        // An id given as it is, and one that no app has.
        {"books-west", false, false, "west", "books-west", true},
        {"nothing", false, false, "west", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + (c.discriminator ? c.discriminator : "-"));
        if (!c.discriminator) {
            EXPECT_EQ(manager()->getAppIdByUrl(UString(c.address), c.rstart, c.corbel), UString(c.id));
            continue;
        }
        AppManager::AddressQuery query;
        query.byCodebase = Util::isUrl(UString(c.address));
        query.requested = UString(c.address);
        query.discriminator = UString(c.discriminator);
        query.corbelOnly = c.corbel;
        query.noCorbelCloud = c.rstart;
        manager()->forEachApp([&query](App* app) { return AppManager::matchAppAddress(app, query); });
        EXPECT_EQ(query.result, UString(c.id));
        EXPECT_EQ(query.found, c.found);
    }
}

TEST_F(AppAddress, LookupsLogWhatTheyAreAskedAndFind)
{
    listWith("ledger", "http://apps.example.test/ledger/", "JAVA");
    LogCapture capture;
    manager()->getAppIdByUrl("/opt/apps/ledger.escr", false, false);
    manager()->getAppIdByUrl("http://apps.example.test/ledger/app.esc", false, false);
    const std::string log = capture.text();
    EXPECT_NE(log.find("Get App ID by url, Bad request web url: /opt/apps/ledger.escr"), std::string::npos) << log;
    EXPECT_NE(log.find("Get App id by url: to find app: http://apps.example.test/ledger"), std::string::npos) << log;
    EXPECT_NE(log.find("Get App id by url: existed appid: ledger"), std::string::npos) << log;
}

// Runs an activation on the worker pool and waits for its outcome.
bool activate(const std::string& idOrAddress, int startFlags = 0)
{
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = done->get_future();
    AppManager::getInstance()->asyncActivateApp(UString(idOrAddress), startFlags,
                                                [done](bool result) { done->set_value(result); });
    if (outcome.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the activation never reported";
        return false;
    }
    return outcome.get();
}

ProcessApp* listProcessApp(const char* id, const char* codebase)
{
    auto app = std::make_unique<ProcessApp>();
    uptr<UXmlDocument> document = UXmlDocument::create();
    EXPECT_TRUE(document->parse(UString(descriptor(id, "", std::string(" codebase=\"") + codebase + "\""))));
    EXPECT_TRUE(app->load(document->getRoot()));
    ProcessApp* raw = app.get();
    uptr<App> owned(app.release());
    EXPECT_TRUE(AppManager::getInstance()->addApp(owned, false));
    return raw;
}

uptr<UProcess> startWindowPeer(bool hidden)
{
    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(std::string(ORVEX_PEER_DIR) + "/orvex_window_peer"));
    process->setArguments(hidden ? "hidden detached" : "detached");
    EXPECT_TRUE(process->shellRun(UProcess::kNoWait));
    process->setUserData(0);
    return process;
}

TEST_F(AppAddress, AnActivationOfAnUnknownAppFailsAtOnce)
{
    std::atomic<int> pauses {0};
    manager()->setActivationPause([&pauses](int32_t) { ++pauses; });
    LogCapture capture;
    EXPECT_FALSE(activate("missing"));
    EXPECT_FALSE(activate("http://nowhere.example.test/app/app.esc"));
    EXPECT_EQ(pauses, 0);
    EXPECT_NE(capture.text().find("App id: missing,  error: can't found app."), std::string::npos);
}

TEST_F(AppAddress, TheShownWindowOfAStartedAppComesToTheFront)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    ProcessApp* app = listProcessApp("viewer", "http://apps.example.test/viewer/");
    app->adopt(startWindowPeer(false));
    // Found by its descriptor's address, polled until the window shows.
    EXPECT_TRUE(activate("http://apps.example.test/viewer/app.esc"));
    UProcess* process = app->firstProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->getUserData(), -1);
    EXPECT_FALSE(app->hasLiveProcess());
    process->terminate();
}

TEST_F(AppAddress, AWindowThatNeverShowsEndsThePollingAfterTwoMinutes)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    ProcessApp* app = listProcessApp("hidden", "http://apps.example.test/hidden/");
    app->adopt(startWindowPeer(true));
    // The realized window is there but never shown: no attempt can activate it.
    EXPECT_FALSE(app->activateProcess(0));
    EXPECT_EQ(app->firstProcess()->getUserData(), 0);
    std::atomic<int> pauses {0};
    manager()->setActivationPause([&pauses](int32_t milliseconds) {
        EXPECT_EQ(milliseconds, 100);
        ++pauses;
    });
    EXPECT_TRUE(activate("hidden"));
    EXPECT_EQ(pauses, 1201);
    // The process no longer waits to be activated.
    EXPECT_EQ(app->firstProcess()->getUserData(), -1);
    app->firstProcess()->terminate();
}

TEST_F(AppAddress, AStartActivatesItsAppOnceWhateverRecordsItReports)
{
    // An app without a window: each activation polls its whole time.
    listProcessApp("once", "http://apps.example.test/once/");
    std::atomic<int> pauses {0};
    manager()->setActivationPause([&pauses](int32_t) { ++pauses; });
    std::atomic<int> activations {0};
    const AppEventCallback events = AppManager::activateOnStart(UString("once"), 0, [&](bool) { ++activations; });
    // A start reports its beginning and its result.
    UBag begun;
    UBag ended;
    events(begun);
    events(ended);
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    ASSERT_TRUE(eventually([&] { return activations > 0 && pool->busyCount() == 0 && pool->pendingCount() == 0; }));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(pauses, 1201);
}

TEST_F(AppAddress, AnActivationEndsWhenTheAppGoesOrTheProgramExits)
{
    listProcessApp("gone", "http://apps.example.test/gone/");
    std::atomic<int> pauses {0};
    manager()->setActivationPause([&pauses](int32_t) {
        if (++pauses == 3)
            AppManager::getInstance()->removeApp("gone");
    });
    EXPECT_TRUE(activate("gone"));
    EXPECT_EQ(pauses, 4);

    listProcessApp("still", "http://apps.example.test/still/");
    pauses = 0;
    manager()->exiting = true;
    EXPECT_TRUE(activate("still"));
    EXPECT_EQ(pauses, 0);
}

} // namespace

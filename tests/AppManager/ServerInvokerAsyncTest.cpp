// The asynchronous calls against the stand-in service, with this test's main
// thread as the UI thread: it made the UI service, and pumps its loop while it
// waits for results.
#include "ServiceTestParser.h"
#include "ServiceTestSupport.h"
#include "UITestSupport.h"

#include "AppManager.h"
#include "Eventually.h"
#include "BaseUI.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UTaskManager.h"

#include <atomic>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// What one callback saw: how often it was called, on which thread, the code,
// and its results summed up as text.
class Arrival {
public:
    // Called from whichever thread delivers the result. The thread has to be noted here, inside
    // the callback, because the test asks later from the UI thread, where the answer would always
    // be yes.
    void record(int code, std::string seen = std::string())
    {
        std::lock_guard lock(m_lock);
        ++m_calls;
        m_code = code;
        m_seen = std::move(seen);
        m_onUIThread = BaseUI::isUIThread();
    }
    int calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    int code()
    {
        std::lock_guard lock(m_lock);
        return m_code;
    }
    std::string seen()
    {
        std::lock_guard lock(m_lock);
        return m_seen;
    }
    bool onUIThread()
    {
        std::lock_guard lock(m_lock);
        return m_onUIThread;
    }

private:
    std::mutex m_lock;    // guards the members below
    int m_calls = 0;
    // Stays until the first callback, so a call that never arrived is not mistaken for one that
    // ended with 0 or -1.
    int m_code = -999;
    std::string m_seen;
    bool m_onUIThread = false;
};

// A list entry that was moved out or is missing shows as "null" instead of being followed, so a
// list can read "a1,null".
template <class T>
std::string idsOf(const std::vector<uptr<T>>& list)
{
    std::string ids;
    for (const auto& item : list)
        ids += (ids.empty() ? "" : ",") + (item ? item->getId().str() : std::string("null"));
    return ids;
}

// An empty last text still leaves its comma: "office", "7", "true" and an empty text give
// "office,7,true,". An empty first text leaves none, because the separator depends on what has
// been gathered so far.
std::string joined(const std::vector<UString>& texts)
{
    std::string all;
    for (const UString& text : texts)
        all += (all.empty() ? "" : ",") + text.str();
    return all;
}

} // namespace

// Provides what a result needs to reach its callback: a UI service on this thread, a main window,
// and a parser for app lists. Results for the UI thread arrive only while a test pumps, so nothing
// is delivered between starting a call and the next pump.
class AsyncCallTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        BaseUI* ui = BaseUI::getInstance();
        ASSERT_NE(ui, nullptr);
        ui->init();    // the task manager
        // Results meant for the UI thread are dropped when there is no main window, so nearly
        // every test here depends on this handle.
        window = std::make_unique<ui_test::ScopedWindowHandle>();
        AppListParser::install(std::make_shared<service_test::TestParser>());
    }
    // The parser is installed for the whole process and has to be taken out again for tests that
    // do not expect it.
    void TearDown() override { AppListParser::install(nullptr); }

    // Pumps the UI thread until every call accepted so far has ended.
    bool allCallsEnded() { return ui_test::pumpUntil([this]() { return invoker.pendingAsyncCalls() == 0; }); }

    // Held by pointer so that a test can take the window away while the fixture lives on.
    uptr<ui_test::ScopedWindowHandle> window;
};

// One client runs all the cases in the order of the table, so sign-ins and the logout carry over
// to the cases after them. Each starter records into an arrival that lives until all calls have
// ended, which makes capturing it by reference possible.
TEST_F(AsyncCallTest, EachResultReachesItsCallbackOnItsThread)
{
    const std::string cachePath = ServerInvoker::getCategoryCachePath("t7").str();
    const std::string installAddress = peer.base("primary") + "/api/user/pushserver.rest";
    const std::string pushAddress = peer.pushBase();
    // seen is the callback's results as text, and onUIThread the thread it must run on. Only
    // asyncGetMarketAppDetail and asyncCallRest call back on a worker thread, so their callbacks
    // must not touch the UI directly.
    const struct {
        const char* member;
        std::function<void(TestInvoker&, Arrival&)> start;
        bool onUIThread;
        std::string seen;
    } cases[] = {
        {"asyncDynamicLogin",
         [](TestInvoker& i, Arrival& a) { i.asyncDynamicLogin("13800000000", "123456", [&a](int c) { a.record(c); }); },
         true, ""},
        {"asyncLoginWithSavedDigests",
         [](TestInvoker& i, Arrival& a) {
             // The brackets make an empty challenge visible: "[]" shows that the callback ran and
             // received nothing, while an arrival that never came stays blank.
             i.asyncLoginWithSavedDigests("demo", "{m}", "{s}",
                                          [&a](int c, const UString& challenge) { a.record(c, "[" + challenge.str() + "]"); });
         },
         true, "[]"},
        {"asyncLoginWithQrCode",
         [](TestInvoker& i, Arrival& a) {
             // The view is marked as shown and a code made before the call starts. The callback
             // marks it hidden again, so the later cases do not run with it still showing.
             i.setQrViewShown(true);
             i.createQrCode();
             i.asyncLoginWithQrCode([&a, &i](int c) {
                 i.setQrViewShown(false);
                 a.record(c, i.getAccount().str());
             });
         },
         true, "13800000000"},
        {"asyncLogout", [](TestInvoker& i, Arrival& a) { i.asyncLogout([&a](int c) { a.record(c); }); }, true, ""},
        {"asyncRegisterUser",
         [](TestInvoker& i, Arrival& a) { i.asyncRegisterUser("demo", "pw", "1234", [&a](int c) { a.record(c); }); },
         true, ""},
        {"asyncSendSmsCode",
         [](TestInvoker& i, Arrival& a) {
             i.asyncSendSmsCode("13800000000", "", "", "login", "true",
                                [&a](int c, const UString& text) { a.record(c, text.str()); });
         },
         true, "sent"},
        {"asyncActivateKvoUser",
         [](TestInvoker& i, Arrival& a) { i.asyncActivateKvoUser("demo", "pw", "42", [&a](int c) { a.record(c); }); },
         true, ""},
        {"asyncGetPushServer",
         [](TestInvoker& i, Arrival& a) {
             i.asyncGetPushServer([&a](int c, const UString& address) { a.record(c, address.str()); });
         },
         true, pushAddress},
        {"asyncRegisterInstallation",
         [installAddress](TestInvoker& i, Arrival& a) {
             // Takes a complete address, unlike the calls that are given a path such as
             // user/pushserver.rest.
             i.asyncRegisterInstallation(installAddress, [&a](int c) { a.record(c); });
         },
         true, ""},
        {"asyncUpdateAppData",
         [](TestInvoker& i, Arrival& a) {
             // This app is gone as soon as the starter returns, so the call has to read all it
             // needs from it before returning.
             App app;
             app.setId("u1");
             i.asyncUpdateAppData(&app, [&a](int c) { a.record(c); });
         },
         true, ""},
        {"asyncDeleteApp",
         [](TestInvoker& i, Arrival& a) { i.asyncDeleteApp("a1", "00:11:22:33:44:55", [&a](int c) { a.record(c); }); },
         true, ""},
        {"asyncListMarketAppType",
         [cachePath](TestInvoker& i, Arrival& a) {
             i.asyncListMarketAppType("t7", cachePath, [&a](int c, UString typeId, std::vector<uptr<App>>& apps) {
                 a.record(c, typeId.str() + ":" + idsOf(apps));
             });
         },
         true, "t7:m2,m3"},
        {"asyncListAppByType",
         [](TestInvoker& i, Arrival& a) {
             i.asyncListAppByType("office", [&a](int c, std::vector<uptr<App>>& apps) { a.record(c, idsOf(apps)); });
         },
         true, "a1,a2,a3"},
        {"asyncGetAppTypeExt",
         [](TestInvoker& i, Arrival& a) {
             i.asyncGetAppTypeExt([&a](int c, std::vector<uptr<CategoryInfo>>& types) {
                 std::string ids;
                 for (const auto& type : types)
                     ids += (ids.empty() ? "" : ",") + type->id.str();
                 a.record(c, ids);
             });
         },
         true, "7,dev"},
        {"asyncFetchDefaultEnterpriseApps",
         [](TestInvoker& i, Arrival& a) {
             i.asyncFetchDefaultEnterpriseApps(
                 [&a](int c, std::vector<UString>& addresses) { a.record(c, joined(addresses)); });
         },
         true, "https://portal.example.test/app.esc,https://wiki.example.test/app.esc"},
        {"asyncDownloadBanners",
         [](TestInvoker& i, Arrival& a) {
             // The config is handed over by value and belongs to the callback. It may be null,
             // which is why it is tested before use.
             i.asyncDownloadBanners([&a](int c, uptr<BannerConfig> config) {
                 a.record(c, config ? std::to_string(config->banners.size()) : "null");
             });
         },
         true, "2"},
        {"asyncDownloadLogo",
         [](TestInvoker& i, Arrival& a) {
             // The file must already be on disk when the callback runs, not merely be named by the
             // path.
             i.asyncDownloadLogo([&a](int c, UString& path) { a.record(c, fs::exists(path.str()) ? "saved" : "missing"); });
         },
         true, "saved"},
        {"asyncLoadAllExtPackages",
         [](TestInvoker& i, Arrival& a) {
             i.asyncLoadAllExtPackages([&a](int c, std::vector<uptr<Plugin>>& packages) { a.record(c, idsOf(packages)); });
         },
         true, "p1,p2"},
        {"asyncReportTaskResult",
         [](TestInvoker& i, Arrival& a) { i.asyncReportTaskResult("t1", 1, "done", [&a](int c) { a.record(c); }); },
         true, ""},
        {"asyncGetWithSession",
         [](TestInvoker& i, Arrival& a) {
             i.asyncGetWithSession("user/pushserver.rest", "x=1", [&a](int c) { a.record(c); });
         },
         true, ""},
        {"asyncGetIpLabel",
         [](TestInvoker& i, Arrival& a) {
             i.asyncGetIpLabel([&a](int c, std::vector<UString>& labels) { a.record(c, joined(labels)); });
         },
         true, "office,7,true,"},
        {"asyncSearchHelp",
         [](TestInvoker& i, Arrival& a) {
             i.asyncSearchHelp("sign in", [&a](int c, std::vector<uptr<HelpInfo>>& results) {
                 std::string ids;
                 for (const auto& article : results)
                     ids += (ids.empty() ? "" : ",") + article->id.str();
                 a.record(c, ids);
             });
         },
         true, "h1,101"},
        {"asyncGetHelpDetail",
         [](TestInvoker& i, Arrival& a) {
             i.asyncGetHelpDetail("h1", [&a](int c, HelpInfo& article) { a.record(c, article.title.str()); });
         },
         true, "Cannot sign in"},
        {"asyncLogin",
         [](TestInvoker& i, Arrival& a) {
             // Reading the account inside the callback shows that the client has taken over the
             // signed-in user before it reports the result.
             i.asyncLogin("demo", "pw", [&a, &i](int c, const UString& challenge) {
                 a.record(c, i.getAccount().str() + "[" + challenge.str() + "]");
             });
         },
         true, "demo[]"},
        {"asyncReverseLogin",
         [](TestInvoker& i, Arrival& a) { i.asyncReverseLogin("token-1", [&a](int c) { a.record(c); }); }, true, ""},
        {"asyncFetchNavigateUrl",
         [](TestInvoker& i, Arrival& a) {
             i.asyncFetchNavigateUrl([&a](int c, UString text) { a.record(c, text.str()); });
         },
         true, R"({"navigation":[]})"},
        {"asyncSearchApps",
         [](TestInvoker& i, Arrival& a) {
             i.asyncSearchApps("Plan", [&a](int c, std::vector<uptr<App>>& apps) { a.record(c, idsOf(apps)); });
         },
         true, "a1,m2"},
        {"asyncGetMarketAppDetail",
         [cachePath](TestInvoker& i, Arrival& a) {
             i.asyncGetMarketAppDetail("m2", cachePath, [&a](int c, uptr<App> app) { a.record(c, app ? app->getId().str() : "null"); });
         },
         false, "m2"},
        {"asyncCallRest",
         [pushAddress](TestInvoker& i, Arrival& a) {
             // When the push address is missing, the whole answer is recorded instead, so a
             // failure shows what the service really sent.
             i.asyncCallRest("user/pushserver.rest", {{"a", "b"}}, [&a, pushAddress](int c, UString answer) {
                 a.record(c, answer.str().find(pushAddress) != std::string::npos ? "push" : answer.str());
             });
         },
         false, "push"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.member);
        Arrival arrival;
        entry.start(invoker, arrival);
        ASSERT_TRUE(allCallsEnded());
        // Checked only after all calls have ended, so a second delivery of the same result would
        // show up as 2.
        ASSERT_EQ(arrival.calls(), 1);
        EXPECT_EQ(arrival.code(), 0);
        EXPECT_EQ(arrival.onUIThread(), entry.onUIThread);
        EXPECT_EQ(arrival.seen(), entry.seen);
    }
}

// There is no callback to wait on, so the count of pending calls tells when the upload is over,
// and the request that arrived is the only evidence of it.
TEST_F(AsyncCallTest, AppRegistrationUploadsAndReportsNothing)
{
    const fs::path file = fs::path(std::getenv("ORVEX_TEST_SANDBOX")) / "client.esc";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the upload can read it.
    std::ofstream(file) << "<app><id>r1</id></app>";
    invoker.asyncRegisterApp("r1", {UString(file.string())});
    ASSERT_TRUE(allCallsEnded());
    const PeerRequest request = peer.lastRequest("app/register.rest");
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].content, "<app><id>r1</id></app>");
}

TEST_F(AsyncCallTest, AnAppIsReadWhenTheUpdateIsAskedAndNeverAfter)
{
    auto app = std::make_unique<App>();
    app->setId("u1");
    app->setEnterprise("E1");
    Arrival arrival;
    // The client gets a plain pointer and no ownership. It must copy the fields during this call,
    // since the app is destroyed right below while the request may not have been sent yet.
    invoker.asyncUpdateAppData(app.get(), [&](int code) { arrival.record(code); });
    // The editor closes at once: its app goes before the request is sent.
    app.reset();
    ASSERT_TRUE(allCallsEnded());
    EXPECT_EQ(arrival.calls(), 1);
    const std::string body = peer.lastRequest("app/updateappdata.rest").body;
    EXPECT_NE(body.find(R"("appid":"u1")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("enterprise":"E1")"), std::string::npos) << body;
}

TEST_F(AsyncCallTest, ResultListsLiveThroughTheCallbackAndGoAfterIt)
{
    // These pointers outlive the apps they name. They serve only as keys for isObjectAlive and
    // must never be followed.
    std::vector<const App*> seen;
    uptr<App> kept;
    bool allAliveDuring = true;
    // The list belongs to the call and is passed by reference, so a callback may take single apps
    // out of it. What it leaves behind is destroyed together with the list.
    invoker.asyncListAppByType("office", [&](int, std::vector<uptr<App>>& apps) {
        for (const uptr<App>& app : apps) {
            seen.push_back(app.get());
            allAliveDuring = allAliveDuring && BaseUI::isObjectAlive(app.get(), BaseUI::KindApp);
        }
        // What the callback moves out is its own.
        kept = std::move(apps[0]);
    });
    ASSERT_TRUE(allCallsEnded());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(allAliveDuring);
    EXPECT_TRUE(BaseUI::isObjectAlive(kept.get(), BaseUI::KindApp));
    // The rest went with the body's list.
    EXPECT_FALSE(BaseUI::isObjectAlive(seen[1], BaseUI::KindApp));
    EXPECT_FALSE(BaseUI::isObjectAlive(seen[2], BaseUI::KindApp));
}

TEST_F(AsyncCallTest, AnEmptyCallbackStillMakesTheCallButTheHomePageAddressIsNotAsked)
{
    invoker.asyncReportTaskResult("t9", 2, "failed", {});
    ASSERT_TRUE(allCallsEnded());
    // No result can be observed without a callback, so the request at the service proves that the
    // call was still made.
    EXPECT_NE(peer.last("message/reporttaskresult.rest").find("t9"), std::string::npos);

    // A request for the home page would hang here for a minute, so that it
    // would still be under way below.
    peer.fail("*", "slow", "path=orvex/orvexindexpage.rest ms=60000");
    invoker.asyncFetchNavigateUrl({});
    // Checked at once and without pumping: with nobody to receive the address the call is not even
    // started, rather than started and then ignored.
    EXPECT_EQ(invoker.pendingAsyncCalls(), 0);
    EXPECT_EQ(peer.last("orvex/orvexindexpage.rest").find("orvexindexpage"), std::string::npos);
}

TEST_F(AsyncCallTest, TwoCategoryRequestsInFlightEachAnswerWithTheirOwnTypeId)
{
    // Both are under way at once.
    peer.fail("*", "slow", "path=app/listmarketapptype.rest ms=300");
    // A multiset keeps duplicates, so both one type answered twice and a mixed-up pair such as t1,
    // t1 would fail. It needs no lock, because these callbacks run on this thread while it pumps.
    std::multiset<std::string> answered;
    for (const char* type : {"t1", "t2"}) {
        invoker.asyncListMarketAppType(type, ServerInvoker::getCategoryCachePath(type),
                                       [&](int code, UString typeId, std::vector<uptr<App>>& apps) {
                                           EXPECT_EQ(code, 0);
                                           EXPECT_EQ(apps.size(), 2u);
                                           answered.insert(typeId.str());
                                       });
    }
    // Pumping starts only after both requests were made, so the first cannot be finished off
    // before the second begins.
    ASSERT_TRUE(allCallsEnded());
    EXPECT_EQ(answered, (std::multiset<std::string> {"t1", "t2"}));
}

// The result joins apps from the shared catalogue with those from the service. The catalogue keeps
// its own objects, so the list must hold copies, which the callback can take or drop without
// harming the installed apps.
TEST_F(AsyncCallTest, SearchListsCopiesOfInstalledMatchesFirstAndEachIdOnce)
{
    AppManager* manager = AppManager::getInstance();
    struct Installed {
        const char* id;
        const char* name;
        bool internal;
        const char* slogan;    // null: not a market app
    } installed[] = {
        {"m2", "Planner desk", false, nullptr},        // also a service result
        {"x1", "Clock", false, "Plan less, do more"},  // matches by its slogan
        {"x2", "Planner admin", true, nullptr},        // internal: never offered
        {"x3", "Mail", false, nullptr},                // no match
    };
    std::map<std::string, App*> originals;
    for (const Installed& entry : installed) {
        uptr<App> app = std::make_unique<App>();
        app->setId(entry.id);
        app->setNameHans(entry.name);
        app->setInternal(entry.internal);
        // Only entries with a slogan become market apps. x1 has no "Plan" in its name, so the
        // slogan is the only reason it can match.
        if (entry.slogan) {
            app->setMarketApp(true);
            app->setAttribute(UString("Slogan"), UValue(entry.slogan));
        }
        // Taken before the owning pointer is handed to addApp, after which it can no longer be
        // relied on here.
        originals[entry.id] = app.get();
        ASSERT_TRUE(manager->addApp(app, false));
    }

    std::string ids;
    std::vector<const App*> listed;
    invoker.asyncSearchApps("Plan", [&](int code, std::vector<uptr<App>>& apps) {
        EXPECT_EQ(code, 0);
        ids = idsOf(apps);
        for (const uptr<App>& app : apps)
            listed.push_back(app.get());
    });
    ASSERT_TRUE(allCallsEnded());
    // The installed matches come first, m2 by name and x1 by slogan. The service then offers a1
    // and m2, and m2 is skipped because its id is already listed, which leaves m2, x1, a1.
    EXPECT_EQ(ids, "m2,x1,a1");
    ASSERT_EQ(listed.size(), 3u);
    // The originals are still alive, so a different address means a different object, not a reused
    // one.
    EXPECT_NE(listed[0], originals["m2"]);
    EXPECT_NE(listed[1], originals["x1"]);
    // The catalogue's own apps stay; the list's copies are gone with it.
    EXPECT_TRUE(BaseUI::isObjectAlive(originals["m2"], BaseUI::KindApp));
    EXPECT_FALSE(BaseUI::isObjectAlive(listed[0], BaseUI::KindApp));

    // The catalogue is shared by the process. Apps left in it would turn up in the searches of
    // other tests.
    for (const Installed& entry : installed)
        manager->removeApp(entry.id);
}

TEST_F(AsyncCallTest, AnUnknownMarketAppIsMinusOneOnTheWorker)
{
    // An empty list is a valid answer that holds no app. The call reports it as -1 with a null
    // app, so a callback has to test the pointer before using it.
    peer.answer("app/listmarketappdetail.rest", "[]");
    Arrival arrival;
    invoker.asyncGetMarketAppDetail("nothing", ServerInvoker::getCategoryCachePath("x").str(),
                                    [&](int code, uptr<App> app) { arrival.record(code, app ? "app" : "none"); });
    ASSERT_TRUE(allCallsEnded());
    EXPECT_EQ(arrival.calls(), 1);
    EXPECT_EQ(arrival.code(), -1);
    EXPECT_EQ(arrival.seen(), "none");
    EXPECT_FALSE(arrival.onUIThread());
}

TEST_F(AsyncCallTest, ACallbackWhoseObjectDiedIsNotCalled)
{
    // A view that asked for the categories, and one that closes before the answer.
    int liveView = 0;
    int closedView = 0;
    // The registry goes by address and kind alone, so plain integers can stand for views.
    BaseUI::registerObject(&liveView, BaseUI::KindControllerView);
    BaseUI::registerObject(&closedView, BaseUI::KindControllerView);
    std::map<const int*, int> touched;
    int delivered = 0;
    for (const int* view : {&liveView, &closedView}) {
        auto guarded = ifAlive(view, BaseUI::KindControllerView,
                               [&touched, view](int, std::vector<uptr<CategoryInfo>>&) { ++touched[view]; });
        // Counting outside the guard separates two outcomes that look alike from inside: a result
        // that never came, and one that came but was held back because its view is gone.
        invoker.asyncGetAppTypeExt([&delivered, guarded](int code, std::vector<uptr<CategoryInfo>>& types) {
            ++delivered;
            guarded(code, types);
        });
    }
    // Ends the view's registration after its call was started. Nothing has been pumped since, so
    // neither result can have been delivered yet.
    BaseUI::registerObject(&closedView, BaseUI::KindNone);
    ASSERT_TRUE(allCallsEnded());
    // Both results arrive, but only the live view is touched: 2 delivered, 1 for the live view, 0
    // for the closed one.
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(touched[&liveView], 1);
    EXPECT_EQ(touched[&closedView], 0);

    // An owned result that the dead view would have taken goes with the call.
    std::weak_ptr<Banner> banner;
    auto guarded = ifAlive(&closedView, BaseUI::KindControllerView, [](int, uptr<BannerConfig>) { FAIL(); });
    invoker.asyncDownloadBanners([&](int code, uptr<BannerConfig> config) {
        ASSERT_TRUE(config && !config->banners.empty());
        banner = config->banners[0];
        // The config is moved into the guard, which does not pass it on. It must be destroyed
        // there; if it were kept anywhere, the weak pointer below would not have expired.
        guarded(code, std::move(config));
    });
    ASSERT_TRUE(allCallsEnded());
    EXPECT_TRUE(banner.expired());
    // The address is on the stack and will be used again, so it must not stay registered as a live
    // view.
    BaseUI::registerObject(&liveView, BaseUI::KindNone);
}

TEST_F(AsyncCallTest, WithoutAMainWindowTheCallIsMadeAndItsResultDropped)
{
    // Removed before the calls start, so no result can find a window at any point.
    window.reset();
    bool called = false;
    invoker.asyncDownloadBanners([&](int, uptr<BannerConfig>) { called = true; });
    invoker.asyncLogin("demo", "pw", [&](int, const UString&) { called = true; });
    ASSERT_TRUE(allCallsEnded());
    EXPECT_FALSE(called);
    // The requests did arrive, so what is missing is only the delivery of their results.
    EXPECT_FALSE(peer.last("orvex/orvexcustomize.rest").empty());
    EXPECT_FALSE(peer.last("user/loginwithca.rest").empty());
}

// Nobody pumps the UI thread, as while the program ends: a body waiting for it
// is let go, and its result never shows up later.
TEST_F(AsyncCallTest, ShuttingDownReleasesABodyWaitingForTheUIThread)
{
    // Empties the UI queue first. Otherwise an older event could satisfy the wait below, and the
    // client would be closed before the delivery was queued.
    ui_test::pumpPending();
    bool called = false;
    invoker.asyncGetAppTypeExt([&](int, std::vector<uptr<CategoryInfo>>&) { called = true; });
    // The delivery is queued for the UI thread: the body waits for it.
    ASSERT_TRUE(eventually([]() { return g_main_context_pending(nullptr) != FALSE; }));
    // Runs on the very thread the waiting body needs. Closing has to release that body before
    // waiting for it, or each would wait for the other forever.
    invoker.closeAsyncCalls();
    EXPECT_EQ(invoker.pendingAsyncCalls(), 0);
    // A delivery left in the queue would run now, after the client was closed, and would set the
    // flag.
    ui_test::pumpPending();
    EXPECT_FALSE(called);

    // A closed client takes no more calls.
    invoker.asyncGetPushServer([&](int, const UString&) { called = true; });
    EXPECT_EQ(invoker.pendingAsyncCalls(), 0);
    ui_test::pumpPending();
    EXPECT_FALSE(called);
}

TEST_F(AsyncCallTest, ShuttingDownDuringTheRequestDropsItsResult)
{
    peer.fail("*", "slow", "path=user/loginwithca.rest ms=500");
    bool called = false;
    invoker.asyncLogin("demo", "pw", [&](int, const UString&) { called = true; });
    // Waits without pumping until the request has reached the service. The slow answer leaves time
    // to close the client while the request is still under way.
    ASSERT_TRUE(eventually([&]() { return !peer.last("user/loginwithca.rest").empty(); }));
    invoker.closeAsyncCalls();
    EXPECT_EQ(invoker.pendingAsyncCalls(), 0);
    ui_test::pumpPending();
    EXPECT_FALSE(called);
}

namespace {

// Thirty calls of every kind of runner and callback thread, each recording
// into its own arrival.
void startThirty(TestInvoker& invoker, std::vector<std::unique_ptr<Arrival>>& arrivals, bool uiCallbacksOnly)
{
    for (int n = 0; n < 30; ++n) {
        // Each arrival has its own allocation, so the reference held by a callback stays valid
        // when the vector grows and moves its pointers.
        arrivals.push_back(std::make_unique<Arrival>());
        Arrival& a = *arrivals.back();
        // Counting by 6 gives each kind of call five turns. Counting by 5 never reaches the
        // default branch, whose callback runs on a worker thread and could therefore arrive even
        // when the UI queue is closed.
        switch (n % (uiCallbacksOnly ? 5 : 6)) {
        case 0:
            invoker.asyncGetAppTypeExt([&a](int c, std::vector<uptr<CategoryInfo>>&) { a.record(c); });
            break;
        case 1:
            invoker.asyncListMarketAppType("t" + std::to_string(n), ServerInvoker::getCategoryCachePath("t"),
                                           [&a](int c, UString, std::vector<uptr<App>>&) { a.record(c); });
            break;
        case 2:
            invoker.asyncSearchHelp("x", [&a](int c, std::vector<uptr<HelpInfo>>&) { a.record(c); });
            break;
        case 3:
            invoker.asyncLogin("demo", "pw", [&a](int c, const UString&) { a.record(c); });
            break;
        case 4:
            invoker.asyncSearchApps("Plan", [&a](int c, std::vector<uptr<App>>&) { a.record(c); });
            break;
        default:
            invoker.asyncCallRest("user/pushserver.rest", {}, [&a](int c, UString) { a.record(c); });
            break;
        }
    }
}

} // namespace

TEST_F(AsyncCallTest, ThirtyCallsAtOnceAgainstASlowServiceAllComplete)
{
    peer.fail("*", "slow", "ms=300");
    std::vector<std::unique_ptr<Arrival>> arrivals;
    startThirty(invoker, arrivals, false);
    ASSERT_TRUE(ui_test::pumpUntil(
        [&]() {
            return std::all_of(arrivals.begin(), arrivals.end(), [](const auto& a) { return a->calls() > 0; });
        },
        90000));
    // A callback has run before its call is fully over, so the pending count is awaited as well
    // before the arrivals are judged.
    ASSERT_TRUE(allCallsEnded());
    for (size_t n = 0; n < arrivals.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(arrivals[n]->calls(), 1);
        EXPECT_EQ(arrivals[n]->code(), 0);
        // Every sixth call is the one that answers on a worker: 11 % 6 is 5, so call 11 must not
        // be on the UI thread, while call 12 must be.
        EXPECT_EQ(arrivals[n]->onUIThread(), n % 6 != 5);
    }
}

// The application's own order at exit, with thirty calls under way: the UI
// queue closes, the worker pool stops, the UI service with its task manager
// ends, then the service client. Each step returns; no result shows up.
TEST_F(AsyncCallTest, ExitWithCallsInFlightDoesNotHang)
{
    peer.fail("*", "slow", "ms=500");
    std::vector<std::unique_ptr<Arrival>> arrivals;
    startThirty(invoker, arrivals, true);
    // Makes sure that at least one request is really under way. Closing before any had started
    // would test an easier exit.
    ASSERT_TRUE(eventually([&]() { return !peer.log().empty(); }));

    // From here on this thread no longer pumps. The queue is closed before the pool is stopped, so
    // that no worker is left waiting for a delivery that cannot happen.
    BaseUI::closeQueue();
    // Ownership is taken from the context so that the pool can be ended at exactly this point,
    // while the UI service still exists.
    std::unique_ptr<ThreadPool> pool = context->takeThreadPool();
    pool.reset();
    BaseUI::destroyInstance();
    EXPECT_EQ(UTaskManager::getInstance(), nullptr);
    // Comes last and must cope with calls whose pool and task manager are already gone, still
    // bringing the pending count to 0.
    invoker.closeAsyncCalls();
    EXPECT_EQ(invoker.pendingAsyncCalls(), 0);
    // All thirty callbacks belong to the UI thread, so once its queue is closed none may run. The
    // arrivals are still alive here, so a late callback would be counted.
    for (const auto& arrival : arrivals)
        EXPECT_EQ(arrival->calls(), 0);
}

/*
 * Turns the client's blocking service calls into requests that run in the background and hand
 * their outcome to a callback. The async methods pack a closure around the synchronous call;
 * runAsTask gives it to the task manager and turns its code into a task status, while runOnPool
 * queues it on the worker pool without one. Both obtain a pass from the client's one gate and ask
 * it again when the body starts, so a request can be turned away at either point. A request turned
 * away, or finding no task manager or pool, ends without its callback being called.
 */
#include "ServerInvoker.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AsyncCallGate.h"
#include "Plugin.h"
#include "ServiceLog.h"
#include "ThreadPool.h"
#include "UTask.h"
#include "UTaskManager.h"

// A call's body is a closure holding copies of the arguments and the callback;
// it runs the synchronous call with result objects of its own and delivers
// them. The closure is the request: it lives in its task, and the pass it holds
// keeps the client from ending before the body has.

namespace {

using Pass = std::shared_ptr<AsyncCallGate::Pass>;

// Ends the call when the body leaves, however it leaves.
struct EndOfCall {
    AsyncCallGate::Pass& pass;
    ~EndOfCall() { pass.finish(); }
};

// Runs the body (which answers the call's result code) as a task of the task
// manager: status 5 for code 0, 4 otherwise.
void runAsTask(AsyncCallGate& gate, std::function<int()> body)
{
    // Looked up before the gate is asked, so no pass is taken when there is no manager.
    UTaskManager* manager = UTaskManager::getInstance();
    if (!manager)
        return;
    Pass pass = gate.admit();
    if (!pass)
        return;
    // The closure shares ownership of the pass, so it can be copied, and a body that never runs
    // lets go of the pass when the last copy is destroyed.
    uptr<UTask> task = std::make_unique<UTask>([pass, body = std::move(body)](UTask*) {
        // Stands before the mayRun test so that the early return finishes the pass too. When the
        // body does run, its result objects are already gone by the time the pass is finished.
        const EndOfCall end {*pass};
        // The task may start long after it was admitted, so the gate is asked again. A refusal
        // here marks the task Failed and the callback is not called.
        if (!pass->mayRun())
            return UTask::Failed;
        // Code 0 alone counts as success: -1 and 404 both give Failed.
        return body() == 0 ? UTask::Finished : UTask::Failed;
    });
    // A refused task stays here and goes with its request, unrun.
    manager->addTask(task);
}

// Queues the body on the worker pool; while the pool stops it is refused and
// dropped unrun.
void runOnPool(AsyncCallGate& gate, std::function<void()> body)
{
    Pass pass = gate.admit();
    if (!pass)
        return;
    // Without a context or a pool the body is dropped on return, and the caller is not told.
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    if (!pool)
        return;
    pool->post([pass, body = std::move(body)]() {
        const EndOfCall end {*pass};
        if (pass->mayRun())
            body();
    });
}

// Calls the callback on the UI thread with the code and the results, and
// returns once it has (or once the results were dropped). The results are the
// body's own objects, passed as they are: the body waits meanwhile.
template <class Callback, class... Results>
void deliver(AsyncCallGate& gate, const Callback& callback, int code, Results&... results)
{
    // Without a callback the work has still been done; only the hand-over and the wait for the UI
    // thread fall away. The lambda can capture by reference because this call does not return
    // before the callback has.
    if (callback)
        gate.deliver([&]() { callback(code, results...); });
}

} // namespace

// One gate serves the task manager calls and the pool calls, so this closes both.
void ServerInvoker::closeAsyncCalls()
{
    m_asyncCalls->close();
}

int ServerInvoker::pendingAsyncCalls()
{
    return m_asyncCalls->pendingCount();
}

// ---- As tasks of the task manager -------------------------------------------

void ServerInvoker::asyncDynamicLogin(const UString& userName, const UString& oneTimePassword,
                                      const ResultCallback& callback)
{
    // The closure holds a bare this, so the client has to outlive the body; the pass is what
    // ensures it. The code is returned after the delivery, so the task gets its status only once
    // the callback is through.
    runAsTask(*m_asyncCalls, [this, userName, oneTimePassword, callback]() {
        const int code = dynamicLogin(userName, oneTimePassword);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncLoginWithSavedDigests(const UString& userName, const UString& savedMd5,
                                               const UString& savedSha1, const TextCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, userName, savedMd5, savedSha1, callback]() {
        UString challenge;
        const int code = loginWithSavedDigests(userName, savedMd5, savedSha1, challenge);
        deliver(*m_asyncCalls, callback, code, challenge);
        return code;
    });
}

// run is copied when the call is made, so loginWithQrCode gets that number even if another run
// begins while the task waits.
void ServerInvoker::asyncLoginWithQrCode(const ResultCallback& callback, uint64_t run)
{
    runAsTask(*m_asyncCalls, [this, callback, run]() {
        const int code = loginWithQrCode(run);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncLogout(const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        const int code = logout();
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncRegisterUser(const UString& userName, const UString& password, const UString& smsCode,
                                      const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, userName, password, smsCode, callback]() {
        const int code = registerUser(userName, password, smsCode);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncSendSmsCode(const UString& contact, const UString& captcha, const UString& captchaKey,
                                     const UString& type, const UString& validateUser, const TextCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, contact, captcha, captchaKey, type, validateUser, callback]() {
        UString text;
        // The text result goes before validateUser in the synchronous call, unlike the order of
        // this method's own parameters.
        const int code = sendSmsCode(contact, captcha, captchaKey, type, text, validateUser);
        deliver(*m_asyncCalls, callback, code, text);
        return code;
    });
}

void ServerInvoker::asyncActivateKvoUser(const UString& userName, const UString& password, const UString& code,
                                         const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, userName, password, code, callback]() {
        // activateKvoUser writes the status only on a flagged answer. The callback has no
        // parameter for it, so a caller that needs it asks isKvoUserActivated.
        int32_t status = 0;
        const int result = activateKvoUser(userName, password, code, status);
        deliver(*m_asyncCalls, callback, result);
        return result;
    });
}

void ServerInvoker::asyncGetPushServer(const TextCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        // Stays empty, with code 0, when the answer lacks the flag, so a callback has to test the
        // address as well as the code.
        UString address;
        const int code = getPushServer(address);
        deliver(*m_asyncCalls, callback, code, address);
        return code;
    });
}

void ServerInvoker::asyncRegisterInstallation(const UString& address, const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, address, callback]() {
        const int code = registerInstallation(address);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncUpdateAppData(App* app, const ResultCallback& callback)
{
    // A null app ends the call here, without the callback.
    if (!app)
        return;
    // readAppData runs now, on the calling thread, and its record is what the closure keeps. The
    // task therefore sends the data as read at the call and does not go back to the App object.
    runAsTask(*m_asyncCalls, [this, record = readAppData(*app), callback]() {
        const int code = sendAppData(record);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncDeleteApp(const UString& appId, const UString& macAddress, const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, appId, macAddress, callback]() {
        const int code = deleteApp(appId, macAddress);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncListMarketAppType(
    const UString& typeId, const UString& cachePath,
    const std::function<void(int code, UString typeId, std::vector<uptr<App>>& apps)>& callback)
{
    runAsTask(*m_asyncCalls, [this, typeId, cachePath, callback]() {
        // The body owns the list. The callback gets it by reference and may move apps out to keep
        // them; what it leaves is destroyed when the body ends.
        std::vector<uptr<App>> apps;
        const int code = listMarketAppType(typeId, cachePath, apps);
        // The type id goes back with the list, so one callback can serve several requests that
        // finish in any order.
        UString echo = typeId;
        deliver(*m_asyncCalls, callback, code, echo, apps);
        return code;
    });
}

void ServerInvoker::asyncListAppByType(const UString& appType, const AppListCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, appType, callback]() {
        std::vector<uptr<App>> apps;
        // The service takes no paging: start and count carry nothing.
        const int code = listAppByType(appType, 0, 0, apps);
        deliver(*m_asyncCalls, callback, code, apps);
        return code;
    });
}

void ServerInvoker::asyncGetAppTypeExt(
    const std::function<void(int code, std::vector<uptr<CategoryInfo>>& types)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        std::vector<uptr<CategoryInfo>> types;
        const int code = getAppTypeExt(types);
        deliver(*m_asyncCalls, callback, code, types);
        return code;
    });
}

void ServerInvoker::asyncFetchDefaultEnterpriseApps(
    const std::function<void(int code, std::vector<UString>& addresses)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        std::vector<UString> addresses;
        const int code = fetchDefaultEnterpriseApps(addresses);
        deliver(*m_asyncCalls, callback, code, addresses);
        return code;
    });
}

// Bypasses the deliver helper, which passes results as named objects: a uptr taken by value has to
// be moved into the callback.
void ServerInvoker::asyncDownloadBanners(const std::function<void(int code, uptr<BannerConfig> config)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        uptr<BannerConfig> config;
        // downloadBanners creates the configuration before it sends anything, so the callback gets
        // an object even with a nonzero code. A refused answer gives code 0 and a configuration
        // without banners.
        const int code = downloadBanners(config);
        // The callback takes the configuration on the UI thread; when it is not
        // called, the configuration goes here with the body's other results.
        if (callback)
            m_asyncCalls->deliver([&]() { callback(code, std::move(config)); });
        return code;
    });
}

void ServerInvoker::asyncDownloadLogo(const std::function<void(int code, UString& logoPath)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        UString logoPath;
        // Code 0 with an empty logoPath is possible: the service named no web address, or the
        // image could not be copied.
        const int code = downloadLogo(logoPath);
        deliver(*m_asyncCalls, callback, code, logoPath);
        return code;
    });
}

void ServerInvoker::asyncLoadAllExtPackages(
    const std::function<void(int code, std::vector<uptr<Plugin>>& packages)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        std::vector<uptr<Plugin>> packages;
        const int code = loadAllExtPackages(packages);
        deliver(*m_asyncCalls, callback, code, packages);
        return code;
    });
}

void ServerInvoker::asyncReportTaskResult(const UString& taskId, int status, const UString& report,
                                          const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, taskId, status, report, callback]() {
        const int code = reportTaskResult(taskId, status, report);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncGetWithSession(const UString& path, const UString& query, const ResultCallback& callback)
{
    runAsTask(*m_asyncCalls, [this, path, query, callback]() {
        const int code = getWithSession(path, query);
        deliver(*m_asyncCalls, callback, code);
        return code;
    });
}

void ServerInvoker::asyncGetIpLabel(const std::function<void(int code, std::vector<UString>& labels)>& callback)
{
    runAsTask(*m_asyncCalls, [this, callback]() {
        std::vector<UString> labels;
        const int code = getIpLabel(labels);
        deliver(*m_asyncCalls, callback, code, labels);
        return code;
    });
}

void ServerInvoker::asyncSearchHelp(const UString& key,
                                    const std::function<void(int code, std::vector<uptr<HelpInfo>>& results)>& callback)
{
    runAsTask(*m_asyncCalls, [this, key, callback]() {
        std::vector<uptr<HelpInfo>> results;
        const int code = searchHelp(key, results);
        deliver(*m_asyncCalls, callback, code, results);
        return code;
    });
}

void ServerInvoker::asyncGetHelpDetail(const UString& articleId,
                                       const std::function<void(int code, HelpInfo& article)>& callback)
{
    runAsTask(*m_asyncCalls, [this, articleId, callback]() {
        // Lives in the body, so the callback's reference ends with the callback; it copies
        // whatever it wants to keep.
        HelpInfo article;
        const int code = getHelpDetail(articleId, article);
        deliver(*m_asyncCalls, callback, code, article);
        return code;
    });
}

// ---- On the worker pool -------------------------------------------------------

void ServerInvoker::asyncLogin(const UString& userName, const UString& password, const TextCallback& callback)
{
    // A pool body returns nothing and no task shows its status, so the callback is the one place
    // where this login's code arrives.
    runOnPool(*m_asyncCalls, [this, userName, password, callback]() {
        UString challenge;
        const int code = loginWithPassword(userName, password, challenge);
        deliver(*m_asyncCalls, callback, code, challenge);
    });
}

void ServerInvoker::asyncReverseLogin(const UString& token, const ResultCallback& callback)
{
    SERVICE_LOG("asyncReverseLogin");
    runOnPool(*m_asyncCalls, [this, token, callback]() {
        const int code = reverseLogin(token);
        deliver(*m_asyncCalls, callback, code);
    });
}

void ServerInvoker::asyncFetchNavigateUrl(const std::function<void(int code, UString text)>& callback)
{
    // The page text has no other use than the callback, so without one nothing is requested.
    if (!callback)
        return;
    SERVICE_LOG("asyncFetchNavigateUrl");
    runOnPool(*m_asyncCalls, [this, callback]() {
        UString text;
        const int code = getIndexPage(text);
        deliver(*m_asyncCalls, callback, code, text);
    });
}

// Works in two steps: the apps of the local catalogue that match the key are copied into the list
// first, then searchApps receives that same list along with the key.
void ServerInvoker::asyncSearchApps(const UString& key, const AppListCallback& callback)
{
    runOnPool(*m_asyncCalls, [this, key, callback]() {
        std::vector<App*> matches;
        AppManager::getInstance()->forEachApp(
            [&](App* app) { return AppManager::matchMarketSearchText(app, key, matches); });
        // The catalogue never deletes a listed app before the pool has stopped
        // (it retires what it takes out), so the matches are copied outside its
        // lock. The list owns copies only.
        std::vector<uptr<App>> apps;
        for (App* match : matches) {
            uptr<UObject> copy = match->clone();
            // A copy that is not an App stays with its uptr and is deleted at the end of this
            // round, adding nothing to the list.
            if (auto* app = dynamic_cast<App*>(copy.get())) {
                // Ownership moves from the UObject pointer to the list's App pointer. Without the
                // release both would delete the same object.
                copy.release();
                apps.emplace_back(app);
            }
        }
        const int code = searchApps(key, apps);
        deliver(*m_asyncCalls, callback, code, apps);
    });
}

void ServerInvoker::asyncGetMarketAppDetail(const UString& key, const UString& cachePath,
                                            const std::function<void(int code, uptr<App> app)>& callback)
{
    // The callback runs right here on the pool thread, not through the gate's deliver, so one that
    // touches the UI has to change threads itself. asyncCallRest does the same.
    runOnPool(*m_asyncCalls, [this, key, cachePath, callback]() {
        uptr<App> app = getMarketAppDetail(key, cachePath);
        // getMarketAppDetail reports no code, so one is derived: 0 for an app, -1 for null. This
        // comes before the move, which leaves app empty.
        const int code = app ? 0 : -1;
        if (callback)
            callback(code, std::move(app));
    });
}

void ServerInvoker::asyncCallRest(const UString& path, const Fields& parameters,
                                  const std::function<void(int code, UString answer)>& callback)
{
    runOnPool(*m_asyncCalls, [this, path, parameters, callback]() {
        UString answer;
        const int code = callRest(path, parameters, answer);
        if (callback)
            callback(code, answer);
    });
}

void ServerInvoker::asyncRegisterApp(const UString& appId, const std::vector<UString>& files)
{
    // The result of registerApp is dropped and there is no callback, so the caller does not learn
    // how the registration ended. The file list is copied and need not outlive the call.
    runOnPool(*m_asyncCalls, [this, appId, files]() { registerApp(appId, files); });
}

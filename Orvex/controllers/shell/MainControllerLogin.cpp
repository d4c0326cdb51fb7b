// Signing in and out as the shell sees it: the "Login" and "Logout" commands,
// the login page before an operation that needs a user, the automatic login
// with the login remembered in the keyring, what follows every login and
// logout, the keep-alive timer, and the UI language, which follows the user.
#include "MainController.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "LoginController.h"
#include "LoginPages.h"
#include "MainWnd.h"
#include "OSInfo.h"
#include "RememberedLogin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UTask.h"
#include "UTaskManager.h"
#include "Util.h"

#include <algorithm>
#include <memory>

namespace {

ThreadPool* runningPool()
{
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    return pool && !pool->isStopping() ? pool : nullptr;
}

UString userLanguage()
{
    return AppContext::getInstance(true)->getUserSetting(UString("Language"), getUserFolderName()).toString();
}

} // namespace

uint64_t MainController::tokenIntervalFor(int32_t expires)
{
    // A short or missing lifetime refreshes at the floor: a token that is
    // never refreshed would end the session silently once it expired.
    constexpr int64_t floorSeconds = 1'000'000;
    const int64_t seconds = std::max<int64_t>(int64_t(expires) - floorSeconds, floorSeconds);
    return uint64_t(seconds) * 1000u;
}

UString MainController::nextLanguage(const UString& current)
{
    if (current.isEmpty() || current == "zh-Hans")
        return UString("zh-Hant");
    if (current == "zh-Hant")
        return UString("English");
    return UString("zh-Hans");
}

// --- Commands ---

int MainController::login()
{
    openMainWnd();
    if (ServerInvoker::getInstance()->isLoggedIn()) {
        // Signed in: the user icon opens the social app with the same login.
        AppManager::getInstance()->asyncStartBrindle(makeUICallback<const UBag&>(
            ifAlive(this, BaseUI::KindController, [this](const UBag& record) { onBrindleStartEvent(record); }),
            true));
        return 1;
    }
    // A key-login plug-in, when there is one, takes the login over.
    if (ukeyLogin(nullptr) == 1)
        return 1;
    uptr<UController> page = std::make_unique<LoginController>(true, nullptr);
    showController(page, UString("Login"), PushAnimated);
    return 1;
}

int MainController::logout()
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (!invoker->isLoggedIn())
        return 1;
    if (LoginPages::isAnyAppBusy()) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("BusyNotLogin"), BaseUI::BoxInformation, nullptr, nullptr);
        return 1;
    }
    AppManager::getInstance()->setWarmApps();
    invoker->asyncLogout(ifAlive(this, BaseUI::KindController, [this](int code) { onLogoutDone(code); }));
    return 1;
}

int MainController::changeLanguage()
{
    setLanguage(nextLanguage(userLanguage()));
    return 1;
}

void MainController::showLogin(std::function<void(int)> afterLogin)
{
    if (ukeyLogin(nullptr) == 1)
        return;
    if (MainWnd* wnd = getMainWnd())
        wnd->goHome();
    uptr<UController> page = std::make_unique<LoginController>(false, std::move(afterLogin));
    showController(page, UString("Login"), PushAnimated);
}

// --- The automatic login ---

void MainController::autoLogin(std::function<void(int)> followUp)
{
    // Digests live in the keyring only: one left in the settings by an older
    // version is never sent and goes now.
    RememberedLogin::dropPlainDigests();
    const bool loginPageFirst = AppContext::getInstance(true)->getSetting(UString("UseVellumFirst")).toString() == "1";
    UString user, md5, sha1;
    if (!ServerInvoker::getInstance()->isLoggedIn() && RememberedLogin::load(user, md5, sha1)) {
        ServerInvoker::getInstance()->asyncLoginWithSavedDigests(
            user, md5, sha1,
            ifAlive(this, BaseUI::KindController,
                    [this, loginPageFirst, followUp](int code, const UString& challenge) {
                        onSavedLoginResult(code, challenge, loginPageFirst, followUp);
                    }));
        return;
    }
    if (!reverseLogin && !loginFirst && loginPageFirst && !followUp) {
        if (!ServerInvoker::getInstance()->isLoggedIn())
            execAction(UString("Login"));
    } else if (!reverseLogin && followUp) {
        followUp(0);
    }
}

void MainController::onSavedLoginResult(int code, const UString& challenge, bool loginPageFirst,
                                        std::function<void(int)> followUp)
{
    if (code == 0 && challenge.isEmpty()) {
        onLoginChanged(true, std::move(followUp));
        return;
    }
    // A certificate login cannot be made here: the login page is the way in.
    const UString box = code == 0 ? UString("UserNeedCALogin")
                        : code == LoginPages::serverUnreachable
                            ? UString("OXServerUnreachable")
                            : ServerInvoker::getInstance()->formatErrorText(UString("LoginFail"), code);
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(box, BaseUI::BoxError, nullptr, nullptr);
    if (loginPageFirst && !followUp)
        execAction(UString("Login"));
    else if (followUp)
        followUp(0);
}

// --- After a login ---

void MainController::onLoginChanged(bool setupDefaultApps, std::function<void(int)> afterLogin)
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    AppManager* manager = AppManager::getInstance();
    manager->addAppUsageRecord(6, UString(), 0, 0);
    // The warm apps of the anonymous user, before the signed-in user's replace them.
    manager->setWarmApps();
    ULOG_DEBUG("user login finished, user id is : %s", invoker->getUserId().c_str());
    lastStatusRefresh = Util::currentTimeMillis();
    AppContext::getInstance(true)->setSetting(UString("LastLoginId"), UValue(invoker->getUserId()));
    sendEvent(UString("login_OK"), UValue::null());

    // The apps installed before the login become the user's. The app manager
    // says nothing when there were none, so the reload follows the take-over
    // itself rather than its callback.
    if (ThreadPool* pool = runningPool()) {
        beginAppsLoad();
        const bool posted = pool->post([this, afterLogin = std::move(afterLogin)] {
            AppManager::getInstance()->doLoadUserApps(nullptr);
            BaseUI::postIfAlive(this, BaseUI::KindController, [this, afterLogin] { onUserAppsLoaded(afterLogin); },
                                false);
        });
        if (!posted)
            endAppsLoad();
    }
    fetchBanners();

    // The keep-alive of this login replaces that of an earlier one.
    startKeepAlive(tokenIntervalFor(invoker->getExpires()));

    if (UTaskManager* tasks = UTaskManager::getInstance()) {
        tasks->addTask(std::make_unique<UTask>([this](UTask*) {
            UString path;
            const int code = ServerInvoker::getInstance()->downloadLogo(path);
            BaseUI::postIfAlive(this, BaseUI::KindController, [this, code, path] { onLogoDownloaded(code, path); },
                                false);
            return code == 0 ? UTask::Finished : UTask::Failed;
        }));
    }

    setLanguage(userLanguage());
    // Message marks, the change check, the enterprises' push addresses and the
    // inbox.
    onLoginMessages();
    if (setupDefaultApps)
        setupEnDefaultApps(true);
}

void MainController::onUserAppsLoaded(std::function<void(int)> afterLogin)
{
    // Whoever asked for the login goes on once the apps are there, so that it
    // finds them.
    AppManager::getInstance()->asyncLoadApps(makeUICallback<bool>(
        ifAlive(this, BaseUI::KindController,
                [this, afterLogin = std::move(afterLogin)](bool loaded) {
                    sendEvent(UString(loaded ? "loadApps_OK" : "loadApps_Fail"), UValue::null());
                    AppManager::getInstance()->asyncWarmApps();
                    if (afterLogin)
                        afterLogin(0);
                    endAppsLoad();
                }),
        true));
    sendEvent(UString("apps_reorder"), UValue::null());
}

void MainController::onLogoDownloaded(int code, const UString& path)
{
    sendEvent(UString("updatelogo"), code == 0 && !path.isEmpty() ? UValue(path) : UValue::null());
}

// --- After a logout ---

void MainController::onLogoutDone(int)
{
    AppManager::getInstance()->addAppUsageRecord(7, UString(), 0, 0);
    sendEvent(UString("logout_OK"), UValue::null());
    if (ThreadPool* pool = runningPool()) {
        beginAppsLoad();
        const bool posted = pool->post([this] {
            AppManager::getInstance()->asyncLoadApps(makeUICallback<bool>(
                ifAlive(this, BaseUI::KindController,
                        [this](bool loaded) {
                            sendEvent(UString(loaded ? "loadApps_OK" : "loadApps_Fail"), UValue::null());
                            endAppsLoad();
                        }),
                true));
        });
        if (!posted)
            endAppsLoad();
    }
    setLanguage(userLanguage());
    // The change check, the inbox and the enterprises' push addresses.
    onLogoutMessages();
    execAction(UString("fetchBanners"));
    stopKeepAlive();
    // The next start does not sign in by itself: both digests go from the
    // keyring (and from the settings, where an older version left them).
    RememberedLogin::forget();
    RememberedLogin::dropPlainDigests();
}

// --- Language ---

void MainController::setLanguage(const UString& requested)
{
    const UString name = requested.isEmpty() ? getDefaultLanguage() : requested;
    AppContext* context = AppContext::getInstance(true);
    ULocalization* localization = context->getLocalization();
    if (localization && localization->getLanguage() == name) {
        context->setUserSetting(UString("Language"), UValue(name), getUserFolderName());
        return;
    }
    if (!localization || !localization->setLanguage(name)) {
        ULOG_WARN("the language %s is not offered", name.c_str());
        return;
    }
    context->setUserSetting(UString("Language"), UValue(name), getUserFolderName());
    sendEvent(UString("changeLang"), UValue::null());
    sendEvent(UString("setLanguage_OK"), UValue::null());
}

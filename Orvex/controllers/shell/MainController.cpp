// The main controller's life: construction and destruction with the hooks it
// installs, the action map, the app-manager listener and its dispatch on the UI
// thread, and the launch steps that follow the main window's creation.
#include "MainController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "FileLock.h"
#include "IPCConnectMgr.h"
#include "LoginController.h"
#include "LoginPages.h"
#include "Log.h"
#include "MainWnd.h"
#include "RememberedLogin.h"
#include "ServerInvoker.h"
#include "ShellQuestions.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UProcessComm.h"
#include "UShellHooks.h"
#include "Util.h"

#include <mutex>

MainController* g_mainController = nullptr;

namespace {

// The product web site's start page of new tabs, until the service names one.
constexpr const char* builtInStartPage = "https://www.quarrin.com/index.html";

// The ids of the app-manager events that the shell takes.
bool isShellEvent(int eventId)
{
    switch (eventId) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 17:
    case 18:
        return true;
    default:
        return false;
    }
}

} // namespace

// Runs on the thread that reports an event, under the app manager's listener
// lock: it only copies the record and posts it.
class MainController::Listener : public AppManagerListener {
public:
    explicit Listener(MainController* owner)
        : m_owner(owner)
    {
    }

    bool onAppManagerEvent(int eventId, UBag record) override
    {
        if (!isShellEvent(eventId))
            return true;
        MainController* owner = m_owner;
        BaseUI::post(
            [owner, eventId, record = std::move(record)] {
                // A controller gone meanwhile is not touched.
                if (g_mainController == owner && BaseUI::isObjectAlive(owner, BaseUI::KindController))
                    owner->dispatchAppEvent(eventId, record);
            },
            false);
        // Taken: later listeners do not see it.
        return false;
    }

private:
    MainController* m_owner;
};

U_BEGIN_ACTIONS(MainController, UController)
U_ACTION("Uninstall", MainController::actionUninstall)
U_ACTION("AppAdd", MainController::showAppSearch)
U_ACTION("OrvexVer", MainController::checkProgramUpdate)
U_ACTION("UpdatedApps", MainController::checkAppUpdates)
U_ACTION("Login", MainController::login)
U_ACTION("Logout", MainController::logout)
U_ACTION("changeLanguage", MainController::changeLanguage)
U_ACTION("fetchMessages", MainController::fetchMessages)
U_ACTION("fetchBanners", MainController::fetchBanners)
U_ACTION("contactUS", MainController::contactUs)
U_ACTION("onlineHelp", MainController::onlineHelp)
U_END_ACTIONS()

MainController::MainController()
{
    appListener = std::make_unique<Listener>(this);
    g_mainController = this;
    pushCallback = [this](int code, const UString& text) {
        if (code != 1)
            return;
        BaseUI::postIfAlive(this, BaseUI::KindController, [this, text] { onPushMessage(text); }, false);
    };
    AppManager::getInstance()->addListener(appListener.get());
    startPageUrl = UString(builtInStartPage);
    sessionIdText = sessionName(Util::getEnv(UString("XDG_SESSION_ID")), Util::getEnv(UString("DISPLAY")));

    UShellHooks::setMainController(this);
    UShellHooks::setQuestionBox(showQuestionBox);
    AppManager::setRequestConsent(
        [](const UString& request) { return isBuiltinRequest(request) || askRequestConsent(request); });
    AppManager::setBrowserCheck([](const UString& appId, const UString& arguments, int startFlags,
                                   UString& pageKey) {
        // The check asks the controller only while it lives; a start made while
        // the program closes goes on without it.
        MainController* controller = g_mainController;
        return controller ? controller->ensureBrowserInstalled(appId, arguments, startFlags, pageKey) : 1;
    });
}

MainController::~MainController()
{
    m_closing = true;
    AppManager::setBrowserCheck(nullptr);
    AppManager::setRequestConsent(nullptr);
    UShellHooks::setQuestionBox(nullptr);
    if (UShellHooks::getMainController() == this)
        UShellHooks::setMainController(nullptr);
    if (AppManager* manager = AppManager::getInstance())
        manager->removeListener(appListener.get());
    if (g_mainController == this)
        g_mainController = nullptr;
    // Started by this controller: its threads end with it at the latest.
    closePushChannel();
    stopNetworkWatcher();
    // The pipe server's thread may wait for the UI thread (runForPipe); with the
    // closing mark set it stops waiting, so its end can be waited for here.
    instanceServer.reset();
    instanceMutex.reset();
    appListener.reset();
}

void MainController::dispatchAppEvent(int eventId, const UBag& record)
{
    if (!BaseUI::isObjectAlive(g_mainController, BaseUI::KindController))
        return;
    // Installs and runtime switches (5, 17, 18) and updates (6, 7, 8): see
    // MainControllerAppEvents.cpp; a start (10) needs nothing here.
    if (dispatchOperationEvent(eventId, record))
        return;
    if (eventId == 9 && record.get(UString("stage")).toInt() == 1 && record.get(UString("result")).toBool())
        sendEvent(UString("removeApp_OK"), UValue(record.get(UString("appid"), UValue(UString())).toString()));
}

MainWnd* getMainWnd()
{
    // Looked up at every call: a pointer kept from an earlier call would outlive
    // a main window that was destroyed.
    return dynamic_cast<MainWnd*>(BaseUI::findWnd(BaseUI::getMainWndHandle()));
}

// --- The launch ---

void MainController::openMainWnd()
{
    sendEvent(UString("open"), UValue::null());
}

void MainController::onQuitAnswer(int answer)
{
    if (answer != UShellHooks::AnswerYes)
        return;
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString("QuitPrompt"), BaseUI::BoxWait, nullptr, nullptr);
    exitApplication();
}

void MainController::exitApplication()
{
    ULOG_DEBUG("Orvex Start closing");
    runningState = Closing;
    AppManager::getInstance()->exiting = true;
    sendEvent(UString("goHome"), UValue::null());

    ULOG_DEBUG("Orvex doBeforeExit start");
    closePushChannel();
    sendEvent(UString("releaseExModules"), UValue::null());
    // A later start becomes the instance at once.
    instanceServer.reset();
    if (auto connections = IPCConnectMgr::getInstance()) {
        connections->closeAll();
        connections->dropTable();
    }
    ULOG_DEBUG("Orvex doBeforeExit end");

    if (BaseUI* service = BaseUI::getInstance())
        service->quitMessageLoop();
    ULOG_DEBUG("Orvex Start closed");
}

// --- Login ---

void MainController::onLoginChanged(bool, std::function<void(int)> afterLogin)
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    AppManager::getInstance()->addAppUsageRecord(6, UString(), 0, 0);
    ULOG_DEBUG("user login finished, user id is : %s", invoker->getUserId().c_str());
    lastStatusRefresh = Util::currentTimeMillis();
    AppContext::getInstance(true)->setSetting(UString("LastLoginId"), UValue(invoker->getUserId()));
    sendEvent(UString("login_OK"), UValue::null());
    onLoginMessages();
    reloadAppsAfterLogin(std::move(afterLogin));
}

void MainController::reloadAppsAfterLogin(std::function<void(int)> afterLogin)
{
    // The signed-in user's apps are loaded again; whoever asked for the login
    // goes on once they are, so that it finds them.
    AppManager::getInstance()->asyncLoadApps(makeUICallback<bool>(
        ifAlive(this, BaseUI::KindController,
                [this, afterLogin = std::move(afterLogin)](bool loaded) {
                    sendEvent(UString(loaded ? "loadApps_OK" : "loadApps_Fail"), UValue::null());
                    if (afterLogin)
                        afterLogin(0);
                }),
        true));
}

void MainController::showLogin(std::function<void(int)> afterLogin)
{
    if (MainWnd* wnd = getMainWnd())
        wnd->goHome();
    uptr<UController> page = std::make_unique<LoginController>(false, std::move(afterLogin));
    showController(page, UString("Login"), PushAnimated);
}

void MainController::autoLogin(std::function<void(int)> followUp)
{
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

// --- Actions ---

int MainController::actionUninstall()
{
    uninstall();
    return 1;
}

int MainController::login()
{
    openMainWnd();
    if (ServerInvoker::getInstance()->isLoggedIn())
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
    invoker->asyncLogout(ifAlive(this, BaseUI::KindController, [this](int) {
        AppManager::getInstance()->addAppUsageRecord(7, UString(), 0, 0);
        // The next start does not sign in by itself.
        RememberedLogin::forget();
        sendEvent(UString("logout_OK"), UValue::null());
        onLogoutMessages();
    }));
    return 1;
}

// The update checks, the app search, the language switch, banners and the
// service's pages come with their own pages; until then their actions are
// taken and do nothing.
int MainController::showAppSearch()
{
    return 1;
}

int MainController::checkProgramUpdate()
{
    return 1;
}

int MainController::checkAppUpdates()
{
    return 1;
}

int MainController::changeLanguage()
{
    return 1;
}

int MainController::contactUs()
{
    return 1;
}

int MainController::onlineHelp()
{
    return 1;
}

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
U_ACTION("startSelfUpgrade", MainController::actionSelfUpgrade)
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
    AppManager::setRequestConsent(askRequestConsent);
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
    if (dispatchUpdateEvent(eventId, record))
        return;
    // The update checks (1, 3, 4), installs and runtime switches (5, 17, 18) and
    // updates (6, 7, 8) are announced by the home view; a start (10) needs
    // nothing here.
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

int MainController::doFinishLaunching()
{
    ULOG_DEBUG("doFinishLaunching begin");
    prepareMessageStore();
    AppManager::getInstance()->asyncLoadApps(
        makeUICallback<bool>(ifAlive(this, BaseUI::KindController, [this](bool loaded) { onAppsLoaded(loaded); }),
                             true));
    startPushChannel();
    ULOG_DEBUG("doFinishLaunching End");
    return 0;
}

void MainController::onAppsLoaded(bool loaded)
{
    if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
        return;
    runningState = AppsLoaded;
    sendEvent(UString("initExModules"), UValue::null());
    loginFirst = m_startFlags.loginFirst;
    reverseLogin = m_startFlags.reverseLogin;
    registerInstall = m_startFlags.registerInstall;
    withShortcut = m_startFlags.withShortcut;
    sendEvent(UString(loaded ? "loadApps_OK" : "loadApps_Fail"), UValue::null());

    // A start that asks for a login before its apps hands them to the
    // automatic login, which runs the request once it is over.
    std::function<void(int)> followUp;
    if (!startAppArgs.empty() && loginFirst) {
        followUp = [this, requests = startAppArgs](int) {
            if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                loginAndStartApps(requests);
        };
    }
    autoLogin(std::move(followUp));

    for (const UString& id : pendingUpdates) {
        if (id == "--all--")
            AppManager::getInstance()->asyncUpdateApps(nullptr);
        else
            AppManager::getInstance()->asyncUpgradeApp(id, nullptr);
    }

    if (startAppArgs.empty() || (restartedByHandOver && !loginFirst && !reverseLogin && !registerInstall && !withShortcut)) {
        // A copy restart ("/t" and a process id) hands nothing on: its list holds
        // the id of the process it replaced.
        if (!silentStart)
            openMainWnd();
    } else if (!loginFirst) {
        // With "/login" the automatic login's follow-up took the requests.
        handOnRequests(startAppArgs);
    }
    handOnKeptRequests();
}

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

int MainController::ensureBrowserInstalled(const UString& appId, const UString& arguments, int startFlags,
                                           UString& pageKey)
{
    bool disembed = false;
    if (AppManager* manager = AppManager::getInstance())
        manager->withApp(appId, [&](App* app) { disembed = app && app->getOpenMode() == "disembed"; });
    if (disembed)
        return 2;
    // Without the main window (starts before it or after it) there is no tab.
    if (!BaseUI::getMainWnd())
        return 1;
    // The browser program's builds are not installed by the shell yet: a start
    // whose build is missing goes on without it.
    int result = 0;
    UString key = pageKey;
    const bool ran = BaseUI::post(
        [&result, &key, appId, arguments, startFlags] {
            if (MainWnd* wnd = getMainWnd())
                result = wnd->openAppPage(appId, key, arguments, startFlags, (startFlags & 2) == 0);
        },
        true);
    if (!ran)
        return 1;
    pageKey = key;
    return result;
}

// --- Actions ---

int MainController::actionUninstall()
{
    uninstall();
    return 1;
}


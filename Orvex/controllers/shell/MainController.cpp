// The main controller's life: construction and destruction with the hooks it
// installs, the action map, the app-manager listener and its dispatch on the UI
// thread, and the launch steps that follow the main window's creation.
#include "MainController.h"

#include "App.h"
#include "AppController.h"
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
    AppManager::setRequestConsent(
        [](const UString& request) { return isBuiltinRequest(request) || askRequestConsent(request); });
    AppManager::setBrowserCheck([](const UString& appId, const UString& arguments, int startFlags,
                                   UString& pageKey) {
        // The check asks the controller only while it lives; a start made while
        // the program closes goes on without it.
        MainController* controller = g_mainController;
        return controller ? controller->ensureBrowserInstalled(appId, arguments, startFlags, pageKey) : 1;
    });
    // A sign-on app started after its login sets up the enterprise's default
    // apps, as the login page itself does.
    AppController::setDefaultAppsSetup([](bool checkRemoved) {
        if (MainController* controller = g_mainController)
            controller->setupEnDefaultApps(checkRemoved);
    });
}

MainController::~MainController()
{
    m_closing = true;
    AppController::setDefaultAppsSetup(nullptr);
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
    // Update checks (1, 3, 4): see MainControllerUpdate.cpp; installs and
    // runtime switches (5, 17, 18) and updates (6, 7, 8): see
    // MainControllerAppEvents.cpp; a start (10) needs nothing here.
    if (dispatchUpdateEvent(eventId, record))
        return;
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

// --- Actions ---

int MainController::actionUninstall()
{
    uninstall();
    return 1;
}


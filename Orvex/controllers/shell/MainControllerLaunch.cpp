// The launch once the main window exists: the launcher's path, the message
// store, the plug-ins and apps loaded on the pool, the start-up and timed tasks,
// the push server and the network watcher; then, once the apps are in, what the
// command line kept. Also the key-login plug-in.
#include "MainController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPUtil.h"
#include "NativeModule.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UOnceTimer.h"
#include "UPeriodTimer.h"
#include "UserAppDao.h"
#include "Util.h"
#include "Utilities.h"

#include <atomic>
#include <cstdlib>

namespace {

// The program update check's period and the app update check's.
constexpr int64_t programCheckPeriodMs = 7200000;
constexpr int64_t appCheckPeriodMs = 14400000;
constexpr int64_t appCheckDelayMs = 300000;
constexpr int64_t skiffInstallDelayMs = 6000;
constexpr int64_t agentInstallDelayMs = 2000;

ThreadPool* runningPool()
{
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    return pool && !pool->isStopping() ? pool : nullptr;
}

// The watcher runs once per process, whichever controller started it.
std::atomic<bool> g_networkWatchStarted {false};

} // namespace

int MainController::doFinishLaunching()
{
    ULOG_DEBUG("doFinishLaunching begin");
    ensurePathName();
    prepareMessageStore();

    AppManager* manager = AppManager::getInstance();
    manager->asyncLoadPlugins([](bool) {
        // The loading thread: the start-up plug-in runs once the plug-ins are in.
        AppManager* apps = AppManager::getInstance();
        if (Plugin* plugin = apps->findPluginByEntryPoint(UString("startup")))
            apps->startPlugin(plugin->getId(), UString(), 0);
    });
    manager->asyncLoadApps(
        makeUICallback<bool>(ifAlive(this, BaseUI::KindController, [this](bool loaded) { onAppsLoaded(loaded); }),
                             true));
    // A start that will bring the window forward once the apps are in brings it
    // now: the apps load behind a window that is already painted (the grid fills
    // in at "loadApps_OK"), so the first frame does not wait for the work folder.
    if (handsNoStartRequests(m_startFlags) && !silentStart) {
        m_windowShownAtLaunch = true;
        openMainWnd();
    }

    if (ThreadPool* pool = runningPool()) {
        pool->post([checkProgram = !autoUpdateOff] {
            AppManager::getInstance()->clearInterruptedExports();
            MPUtil::createStartMenuShortcuts();
            if (checkProgram)
                postShellTimer(std::make_unique<UPeriodTimer>(programCheckPeriodMs, timerNow()),
                               [] { AppManager::getInstance()->asyncCheckClientUpdate(3, nullptr); });
            AppManager::getInstance()->addAppUsageRecord(4, UString(), 0, 0);
        });
        pool->post([this] {
            const int64_t delayMs = 600001 + int64_t(std::rand() % 1000) * 120;
            postShellTimer(std::make_unique<UOnceTimer>(delayMs, timerNow()),
                           [controller = this] { handleChangeNotice(controller); });
        });
        pool->post([this] {
            UString address;
            if (ServerInvoker::getInstance()->getConnectUsUrl(address) == 0) {
                BaseUI::postIfAlive(this, BaseUI::KindController, [this, address] { contactUsUrl = address; }, false);
            }
        });
    }

    startPushChannel();

    bool expected = false;
    if (g_networkWatchStarted.compare_exchange_strong(expected, true))
        Utilities::startNetworkWatch([](int state) {
            // The watcher's thread: the controller is only asked while it lives.
            if (MainController* controller = g_mainController)
                controller->onNetworkChanged(state);
        });
    ULOG_DEBUG("doFinishLaunching End");
    return 0;
}

void MainController::onAppsLoaded(bool loaded)
{
    if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
        return;
    // The load ends once the user-app rows are written: requests wait until then.
    if (ThreadPool* pool = runningPool())
        pool->post([this, loaded] { finishAppsLoad(loaded); });
    runningState = AppsLoaded;
    sendEvent(UString("updatelocalbanners"), UValue::null());
    sendEvent(UString("initExModules"), UValue::null());
    if (!appAutoUpdateOff) {
        postShellTimer(std::make_unique<UOnceTimer>(appCheckDelayMs, timerNow()), [] {
            postShellTimer(std::make_unique<UPeriodTimer>(appCheckPeriodMs, timerNow()),
                           [] { AppManager::getInstance()->asyncCheckApps(3, nullptr); });
        });
    }
    loginFirst = m_startFlags.loginFirst;
    reverseLogin = m_startFlags.reverseLogin;
    registerInstall = m_startFlags.registerInstall;
    withShortcut = m_startFlags.withShortcut;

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

    if (handsNoStartRequests(m_startFlags)) {
        // A copy restart ("/t" and a process id) hands nothing on: its list holds
        // the id of the process it replaced. A window the launch brought forward
        // already is not brought forward again: the user may have turned to
        // another window, or closed this one to the tray, while the apps loaded.
        if (!silentStart && !m_windowShownAtLaunch)
            openMainWnd();
    } else if (!loginFirst) {
        // With "/login" the automatic login's follow-up took the requests. They go
        // once the load has ended, before those of later starts.
        KeptRequests start = m_startFlags;
        start.requests = startAppArgs;
        m_afterAppsLoad.insert(m_afterAppsLoad.begin(), [this, start] { handOnKept(start); });
    }

    postShellTimer(std::make_unique<UOnceTimer>(skiffInstallDelayMs, timerNow()),
                   [this] { BaseUI::postIfAlive(this, BaseUI::KindController, [this] { installSkiff(UString(), false); }, false); });
    postShellTimer(std::make_unique<UOnceTimer>(agentInstallDelayMs, timerNow()),
                   [this] { BaseUI::postIfAlive(this, BaseUI::KindController, [this] { installAgent(); }, false); });

    ServerInvoker::getInstance()->asyncFetchNavigateUrl(
        ifAlive(this, BaseUI::KindController, [this](int code, UString text) { takeStartPage(code, text); }));
}

void MainController::takeStartPage(int code, const UString& text)
{
    if (code != 0 || text.isEmpty())
        return;
    // Only a web address opens in a new tab: any other answer (the navigation data of a
    // service that names no start page) would leave every new tab without a page.
    if (Util::isWebAddress(text))
        startPageUrl = text.trim();
    else
        ULOG_WARN("The service's start page is no web address; new tabs keep %s", startPageUrl.c_str());
}

bool MainController::handsNoStartRequests(const KeptRequests& flags) const
{
    return startAppArgs.empty()
           || (restartedByHandOver && !flags.loginFirst && !flags.reverseLogin && !flags.registerInstall
               && !flags.withShortcut);
}

void MainController::finishAppsLoad(bool loaded)
{
    {
        UserAppDao table;
        table.createTable();
        std::vector<UString> ids;
        AppManager::getInstance()->forEachApp([&ids](App* app) {
            ids.push_back(app->getId());
            return true;
        });
        // One transaction for all: a transaction per row syncs the disk each time.
        std::vector<UserAppRecord> records;
        records.reserve(ids.size());
        for (const UString& id : ids) {
            UserAppRecord record;
            record.userid = UString("anonymous");
            record.appid = id;
            record.status = 0;
            records.push_back(std::move(record));
        }
        table.saveUserApps(records);
    }
    BaseUI::postIfAlive(
        this, BaseUI::KindController,
        [this, loaded] {
            sendEvent(UString(loaded ? "loadApps_OK" : "loadApps_Fail"), UValue::null());
            endAppsLoad();
        },
        false);
    AppManager::getInstance()->asyncWarmApps();
}

void MainController::stopNetworkWatcher()
{
    if (g_networkWatchStarted.exchange(false))
        Utilities::stopNetworkWatch();
}

int MainController::onNetworkChanged(int state)
{
    if (state == 1) {
        ULOG_DEBUG("net work connect!");
        AppManager::getInstance()->asyncWarmApps();
    } else if (state == 0) {
        ULOG_DEBUG("net work disconnect!");
    }
    return 0;
}

int MainController::ukeyLogin(void* data)
{
    Plugin* plugin = AppManager::getInstance()->findPluginByEntryPoint(UString("login"));
    if (!plugin)
        return 0;
    const int result = plugin->loadNativePlugin(data);
    if (result == 1 && plugin->getModule()) {
        using IsReady = bool (*)();
        using StartSession = void (*)(UString, std::function<void(int, const UString&)>);
        auto isReady = reinterpret_cast<IsReady>(NativeModule::symbol(plugin->getModule(), "isReady"));
        auto startSession = reinterpret_cast<StartSession>(NativeModule::symbol(plugin->getModule(), "startSession"));
        if (isReady && isReady() && startSession)
            startSession(UString(), nullptr);
    } else if (result == -1) {
        ULOG_ERROR("_ca ukeyLogin: err,s=-1,Init ext failed!");
    } else if (result == -2) {
        ULOG_ERROR("_ca ukeyLogin: err,s=-2,file not find!");
    } else if (result != 1) {
        ULOG_ERROR("_ca ukeyLogin: err,s=-3");
    }
    return result;
}

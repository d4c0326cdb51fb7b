#pragma once

#include "AppManagerListener.h"
#include "UMessageManager.h"
#include "UController.h"
#include "UString.h"
#include "UTimer.h"
#include "uptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FileLock;
class MainWnd;
class UProcessComm;

// The root controller of the program: the controller of the home view and the
// owner of the shell's state. The application makes the one instance before the
// main window exists and deletes it after the message loop; other code reaches
// it through g_mainController.
//
// At construction it installs what the lower units wait for: itself as the
// toolkit's main controller, its app-manager listener (app events of workers
// reach its handlers on the UI thread, dropped once it is gone), the user's
// consent to requests that install, the browser check before app starts, the
// workspace's question box, and the default-apps setup that follows a sign-on
// app's start after a login. The destructor takes them out again.
//
// Start (MainControllerInstance.cpp): one instance per user and desktop
// session. A lock file in the user's runtime folder plays the single-instance
// mutex; a later process hands its command line to the running one over the
// pipe "Quarrin_Orvex_<session>" and ends with the answer. The pipe's requests
// run on the UI thread while the pipe thread waits for them (at most about 8 s;
// the second process waits at most 10 s in all).
//
// Command line (MainControllerCommandLine.cpp): switches, "orvex://" addresses
// and file or app arguments, split by the command-line rules, so that an
// argument with blanks arrives whole. Requests that come before the apps have
// loaded are kept and handed on once they have.
//
// UI thread, except onProcessRequest (the pipe's thread) and the listener.
class MainController : public UController {
    U_DECLARE_ACTIONS()
public:
    // Values of runningState.
    enum RunningState : int16_t {
        Starting = 0,
        AppsLoaded = 1,
        Closing = 9,
    };

    MainController();
    ~MainController() override;

    // --- Start and hand-over ---
    // Decides whether this process is the instance: 0 it is (the main window
    // follows); 1 help, uninstall, a started copy, a request taken by the running
    // instance or another live instance; 3 a copy in a temporary folder handed
    // over to the installed program; or the running instance's non-zero answer.
    // argv[0] is the program.
    int start(int argc, const char* const* argv);
    // Greeting, then "open" or "command" to the running instance through the
    // client: 0 when none was reached, else the exit code for this process.
    int requestOtherOrvex(UProcessComm& client);
    // A request of the pipe (its thread); the reply.
    UString onProcessRequest(const UString& request);
    // Copies the running program over the target and starts it with "/t" and this
    // process's id ("/s" with silentArgument); true when the copy was started.
    static bool DuplicateAndReload(const UString& targetPath, bool silentArgument);
    // The pause between copy attempts and between instance attempts (tests count
    // instead of sleeping); null sleeps.
    static void setPauseFunction(std::function<void(int milliseconds)> pause);
    // The milliseconds of the hand-over's budget and the pipe's waits (tests
    // advance a clock of their own); null reads the steady clock.
    static void setClockFunction(std::function<int64_t()> now);
    // The desktop session's name from XDG_SESSION_ID, else from DISPLAY reduced
    // to [A-Za-z0-9._-].
    static UString sessionName(const UString& sessionId, const UString& display);

    // --- Command line ---
    // 1 after "/u" or "/?", the copy's result after "/d", "/k" or "-upgrade",
    // else 0. `atStart`: the process's own arguments, before the main window.
    int processCommandLine(const UString& commandLine, bool atStart);
    // Whether the command line does more than hand its requests to the app
    // manager, which asks the user before an install or import and starts
    // only the user's own apps: the uninstall question ("/u"), a page opened
    // ("orvex://starturl/"), a sign-in with a token ("orvex://sso:") or a
    // registration ("orvex://register:"). Any thread.
    static bool actsBeyondRequests(const UString& commandLine);
    // The URL scheme and descriptor files registered for the program (when
    // asked) and its autostart on or off, on a worker; the newest wish stands.
    static void applyDesktopIntegration(bool registration, bool autostart);
    // The newest wish has been applied.
    static bool isDesktopIntegrationApplied();
    // Asks to remove the program; 1 when an app is busy.
    int uninstall();
    // The answer of the uninstall question: 4 removes the installation.
    void removeInstallation(int answer);
    // Shows the launch command line of the app started last.
    int runLastCommandLine();

    // --- App-manager events ---
    void dispatchAppEvent(int eventId, const UBag& record);

    // --- The launch, after the main window exists ---
    // The main window's first start-up message: loads the apps in the background.
    int doFinishLaunching();
    // On the UI thread once the apps have loaded: hands on what the start kept.
    void onAppsLoaded(bool loaded);
    // The loads of the apps (the launch's until its user-app rows are written, and
    // the reload after each login and logout): a request that needs the apps waits
    // until no load is under way, so that it finds them. UI thread.
    bool appsLoading() const { return m_appsLoads > 0; }
    void beginAppsLoad();
    void endAppsLoad();
    // Runs the work now, or once the loads under way have ended, in the order given.
    void whenAppsLoaded(std::function<void()> work);
    size_t waitingForApps() const { return m_afterAppsLoad.size(); }
    // "open": the home view brings the main window forward.
    void openMainWnd();
    // The orderly end: closing state, the app manager told, the loop ends.
    void exitApplication();
    // The answer of the exit question of the main window's close box: Yes exits.
    void onQuitAnswer(int answer);

    // --- Login ---
    // After every successful login (the login pages, the automatic and the token
    // login): announces "login_OK", loads the user's apps again, announces
    // "loadApps_OK" or "loadApps_Fail" and then calls afterLogin with 0.
    virtual void onLoginChanged(bool setupDefaultApps, std::function<void(int)> afterLogin);
    // Opens the password login page before an operation that needs a user.
    void showLogin(std::function<void(int)> afterLogin);
    // Once, after the first app load: signs in with the login remembered in the
    // keyring for "LastLoginUser" when there is one; otherwise, or after it
    // failed, opens the login page when "UseVellumFirst" is "1" and nothing
    // follows, else runs followUp (may be empty), which then asks for a login
    // itself. A remembered login's success runs followUp after the apps
    // loaded again. Digests found in "setting.cfg" are removed unused.
    void autoLogin(std::function<void(int)> followUp);
    // The check before an app start (the app manager asks it on the starting
    // thread): 0 drops the start. An app that lives in a tab gets its page tab
    // opened on the UI thread first (its key written for the start); one whose
    // OpenMode is "disembed" answers 2 and starts outside the window. A web app
    // whose browser build is installed as an app but lacks its program file does
    // not start: the log names the file and the user gets the start-failure box.
    int ensureBrowserInstalled(const UString& appId, const UString& arguments, int startFlags, UString& pageKey);

    // --- Finishing the launch (MainControllerLaunch.cpp) ---
    // "PathName" of the program's registry key names the program file for the
    // launcher (MainControllerPathName.cpp); rewritten when it differs.
    void ensurePathName();
    // On a worker after the load: the user-app rows, "loadApps_OK" or
    // "loadApps_Fail" to the UI thread, then the warm apps.
    void finishAppsLoad(bool loaded);
    // The key-login plug-in (entry point "login"): 0 none, 1 loaded, -1 its
    // initialisation failed, -2 its file is missing, other load results.
    int ukeyLogin(void* data);
    // The service's answer about the start page of new tabs: a web address replaces it;
    // any other answer keeps the one there is.
    void takeStartPage(int code, const UString& text);
    // The network watcher's report (its thread): 1 re-warms the warm apps.
    int onNetworkChanged(int state);
    // The watcher's thread ends (at the controller's end).
    static void stopNetworkWatcher();

    // --- App-manager events (MainControllerAppEvents.cpp) ---
    // Events 5 to 8, 17 and 18 to their handlers; false for other ids.
    bool dispatchOperationEvent(int eventId, const UBag& record);
    void onAppUpgradeEvent(const UBag& record);
    void onAppsUpdateEvent(const UBag& record);
    void onInternalAppsUpdateEvent(const UBag& record);
    void onInstallEvent(const UBag& record);

    // --- Commands after loading (MainControllerAfterLoad.cpp) ---
    // The command kept for the loaded apps (run once), then the start address.
    void doAfterLoadAppsCmd();
    // The app an after-load command activates: the command itself without
    // "orvex://"; else with every "orvex://", "rstart/" and "start/" removed,
    // an installed app's id for a web address.
    static UString afterLoadActivationId(const UString& command);
    // "orvex://sso:<token>[/<app part>]": the token up to the first "/", the
    // app part after it (may hold more "/").
    static void splitSsoRequest(const UString& request, UString& token, UString& appPart);
    // A login first, then the requests.
    void loginAndStartApps(const std::vector<UString>& requests);
    // "orvex://sso:<token>[/<app>]": a token login, then the app.
    void doReverseLoginAndStartApp(const std::vector<UString>& requests);
    // "orvex://register:<address>": the installation registered at the service.
    // Only an http(s) address on a host of the service's base addresses is taken.
    static bool isRegistrationAddress(const UString& address);
    void registerInstallation(const std::vector<UString>& requests);

    // --- Built-in apps (MainControllerBuiltin.cpp) ---
    // The descriptor address of a built-in app: the service's base in lower
    // case without one trailing "/", then the path.
    static UString builtinDescriptorUrl(const UString& base, const UString& path);
    // A request the shell makes itself for a built-in app (installed without
    // asking the user).
    static bool isBuiltinRequest(const UString& request);
    void installAgent();
    // Whether the browser program's build (the Flash one, or the normal one of this
    // system) is one of the catalogue's apps, installed from its descriptor address.
    static bool isBrowserBuildInstalled(bool flash);
    // The browser program's normal build; a waiting app starts once it is in.
    void installSkiff(const UString& waitingAppId, bool byHand);
    void installSkiffFlash(const UString& waitingAppId);
    void onSkiffInstallEvent(const UBag& record, bool byHand);
    void onSkiffFlashInstallEvent(const UBag& record);
    void onBrindleStartEvent(const UBag& record);

    // --- Timed tasks (MainControllerTimers.cpp) ---
    // Queues a task of the shell in the worker pool's timer queue; false when
    // the pool stops (the work is dropped). Tests install a poster of their own.
    using TimerPoster = std::function<bool(uptr<UTimer> timer, std::function<void()> task)>;
    static void setTimerPoster(TimerPoster poster);
    static bool postShellTimer(uptr<UTimer> timer, std::function<void()> task);
    // The steady clock the shell's timers start from (tests inject one).
    static void setTimerClock(std::function<UTimer::Clock::time_point()> clock);
    static UTimer::Clock::time_point timerNow();
    // The login keep-alive: a 1 s UI timer (the login starts it, the logout
    // stops it); each tick decides on the UI thread and refreshes on the pool.
    void startKeepAlive(uint64_t tokenIntervalMs);
    void stopKeepAlive();
    bool keepLoginAlive();
    // The system time of the keep-alive (tests inject one); null: now.
    static void setWallClock(std::function<int64_t()> clock);
    // The retries left before the account is cleared; shared with the
    // refreshes on the pool, which may end after the controller.
    struct KeepAliveCounters {
        std::atomic<int> token {10};
        std::atomic<int> status {10};
    };
    std::shared_ptr<KeepAliveCounters> keepAliveCounters = std::make_shared<KeepAliveCounters>();

    // --- Script console (MainControllerScript.cpp) ---
    // "New Script": the main window forward, then an empty console page.
    void newScript();
    // "Open Script": a script file chosen in the open dialog, in a new console
    // page; nothing when none was chosen.
    void openScript();

    // --- Messages and the push channel (MainControllerMessages.cpp) ---
    // The tables of the current account's message store, made at the launch.
    void prepareMessageStore();
    // At the launch: the push server and the push addresses are asked of the
    // service, then the push listener starts.
    void startPushChannel();
    void onPushServerReply(int code, const UString& address);
    // Once per process: the configured push server, the listeners of "pub" and
    // of the push addresses, the connection-state callback (an opened or failed
    // connection runs the change check), then the start.
    void startPushMsgListener();
    // The service's change check on a worker: "message" in its answer fetches
    // the messages, "banner" the banners (on the UI thread, while the
    // controller lives).
    static void handleChangeNotice(MainController* controller);
    // The answer of a fetch or a notice (code, unread, newly stored): the unread
    // count to the home view, and the inbox reloaded when something was stored.
    UMessageManager::CountCallback messageCountCallback();
    // One unread message fewer: the home view's badge follows.
    void updateUnreadMessages();
    // The messages' part of a login: marks reported within a minute, the change
    // check, the enterprises' push addresses, the inbox reloaded.
    void onLoginMessages();
    // The messages' part of a logout: the change check, the inbox reloaded, the
    // enterprises' push addresses taken away.
    void onLogoutMessages();
    // At the end: the push listener and its threads go.
    void closePushChannel();
    // The random numbers of the fetch and report delays (tests); null: rand().
    static void setRandomFunction(std::function<int()> random);

    // --- Login, logout and language (MainControllerLogin.cpp) ---
    // The end of a logout, whatever the service answered: the anonymous user's
    // apps, language, messages and banners; the remembered login forgotten.
    void onLogoutDone(int code);
    // The user's app table has loaded after a login: the app list is loaded
    // again, then the apps warmed and afterLogin called with 0.
    void onUserAppsLoaded(std::function<void(int)> afterLogin);
    void onLogoDownloaded(int code, const UString& path);
    // Switches the UI language (empty: the default) and keeps it as the current
    // user's "Language"; a name the localization refuses changes nothing.
    void setLanguage(const UString& name);
    // The language "changeLanguage" goes to from the current one.
    static UString nextLanguage(const UString& current);
    // The access token's refresh interval for the login reply's "expires": at
    // least 1,000,000 seconds less than it, never below 1,000,000 seconds.
    static uint64_t tokenIntervalFor(int32_t expires);

    // --- Shell commands and exit (MainControllerExit.cpp) ---
    // Shows a new controller of the class under the view name (a UIMode),
    // prepared first; false, and nothing shown, when no such class is built.
    bool showNamedController(const char* className, const UString& viewName, int mode,
                             const std::function<void(UController&)>& prepare);
    void showAbout();
    void showAppsExport();
    void showAppsImport();
    // Installs the enterprise's default apps from the service; with
    // checkRemoved, not those the user removed.
    void setupEnDefaultApps(bool checkRemoved);
    void onDefaultEnterpriseApps(int code, std::vector<UString> addresses, bool checkRemoved);
    // "Exit": refused while an app is starting or busy, else asked.
    int quit();
    // The closing work of exitApplication, in its order.
    void doBeforeExit();

    // --- Update checks and self-upgrade (MainControllerUpdate.cpp) ---
    // "Check Updates": the program and the apps; -1 while both checks run.
    int checkAll();
    // The results of the program (1), apps (3) and combined (4) checks.
    void onProgramChecked(const UBag& record);
    void onAppsChecked(const UBag& record);
    void onAllChecked(const UBag& record);
    // Starts the checked new program, downloading it first when it is missing.
    void startSelfUpgrade();
    void onUpgradeDownloaded(bool ok, const UString& bundlePath, const UString& programPath);
    // "/d" and the running program's path, quoted when it holds a blank.
    static UString handOverArguments(const UString& programPath);
    // Opens the upgrade page in a tab.
    void showUpgradePage();
    // The upgrade page's "upgrade" reaches startSelfUpgrade through the action
    // map; answers 1.
    int actionSelfUpgrade();

    // --- The service's pages (MainControllerPages.cpp) ---
    // "Work bench": the service's workbench page in a tab, after a login.
    void openWorkbench();

    // --- Removed apps (MainControllerRemovedApps.cpp) ---
    // Whether the user removed the app of the address.
    bool isRemovedApp(const UString& address);

    // --- Actions ---
    int actionUninstall();
    int showAppSearch();
    int checkProgramUpdate();
    int checkAppUpdates();
    int login();
    int logout();
    int changeLanguage();
    int fetchMessages();
    int fetchBanners();
    int contactUs();
    int onlineHelp();

    // --- State (see the class comment) ---
    bool autoUpdateOff = false;
    bool appAutoUpdateOff = false;
    bool silentStart = false;
    bool restartedByHandOver = false;
    bool loginFirst = false;
    bool reverseLogin = false;
    bool registerInstall = false;
    bool withShortcut = false;
    uptr<UProcessComm> instanceServer;
    UString commandLine;
    int pendingAppUpdates = 0;
    UString pendingVersion;
    UString pendingUrl;
    UString pendingBundle;
    UString pendingExe;
    UString contactUsUrl;
    bool checkingProgram = false;
    std::atomic<int16_t> runningState {Starting};
    uint32_t keepAliveTimer = 0;
    std::vector<UString> startAppArgs;
    std::vector<UString> pendingUpdates;
    // The single-instance lock, when this process holds it.
    uptr<FileLock> instanceMutex;
    uint64_t tokenInterval = 0;
    uint64_t statusInterval = 0;
    int64_t lastStatusRefresh = 0;
    int64_t lastTokenRefresh = 0;
    UString afterLoadCommand;
    UString startPageUrl;
    UString startUrl;
    // The desktop session this process belongs to: XDG_SESSION_ID, else the
    // display name reduced to [A-Za-z0-9._-].
    UString sessionIdText;
    // Turns push texts (code 1) into pushed data on the UI thread.
    std::function<void(int, const UString&)> pushCallback;
    std::vector<UString> pushAddresses;
    UString pendingStartAppId;
    // The program file goes after the process ends (a confirmed uninstall).
    bool removeProgramAtExit = false;

    // The single-instance lock file and the pipe name of this session.
    UString instanceLockPath() const;
    UString pipeName() const;

private:
    class Listener;
    // Events 1, 3 and 4 go to the update handlers; false for other ids.
    bool dispatchUpdateEvent(int eventId, const UBag& record);
    // Starts the program file with the hand-over arguments, then exits. The
    // single-instance pipe is closed before the start, so that the new program
    // never hands over to this one.
    void handOverUpgrade(const UString& programPath);
    // Serves the single-instance pipe of this session; false when it is taken.
    bool serveInstancePipe();
    // The end of the automatic login on the UI thread.
    void onSavedLoginResult(int code, const UString& challenge, bool loginPageFirst,
                            std::function<void(int)> followUp);
    // Runs f on the UI thread while the pipe thread waits, at most waitMs; the
    // empty text when it did not run in time.
    UString runForPipe(std::function<UString()> f, int waitMs);
    // Hands a request list on as the flags of the last command line say.
    void handOnRequests(const std::vector<UString>& requests);
    // The "/f" part of a command line from `at` (the switch's position): the
    // ids queued or updated; answers the number of parts it took.
    size_t takeUpdateIds(const std::vector<UString>& parts, size_t at, bool atStart);
    // A push text of the listener's thread, on the UI thread.
    void onPushMessage(const UString& text);
    // The enterprise ids whose push addresses the last login added.
    std::vector<UString> m_pushEnterpriseIds;

    // Requests of a start kept until the apps have loaded, with the flags their
    // command line gave them.
    struct KeptRequests {
        std::vector<UString> requests;
        bool loginFirst = false;
        bool reverseLogin = false;
        bool registerInstall = false;
        bool withShortcut = false;
    };
    // Hands the requests on with their own flags: now, or once the apps have loaded.
    void handOnKept(const KeptRequests& kept);
    void handOnWhenAppsLoaded(const KeptRequests& kept);
    // Loads of the apps under way: the launch's counts from the start.
    int m_appsLoads = 1;
    std::vector<std::function<void()>> m_afterAppsLoad;
    // The default apps whose install the setup started and that has not ended: a
    // second setup meanwhile does not install them again.
    std::set<std::string> m_defaultAppsInstalling;
    // The start's own flags: a later line read before the apps load changes
    // the members, not what the start asked for.
    KeptRequests m_startFlags;
    // The start's requests are handed to nobody once the apps have loaded (there
    // are none, or a copy restart's process id), so the window comes forward.
    bool handsNoStartRequests(const KeptRequests& flags) const;
    // The launch brought the window forward before the apps loaded.
    bool m_windowShownAtLaunch = false;

    uptr<Listener> appListener;
    // Set when the controller goes: pipe requests stop waiting for the UI thread.
    std::atomic<bool> m_closing {false};
    // Until then the second process waits for the running instance's replies.
    int64_t m_handOverDeadline = 0;
};

// The one main controller, or null before it is made and after it is gone.
extern MainController* g_mainController;

// The main window, or null while there is none.
MainWnd* getMainWnd();

// The list of apps the current user removed, most recent first: its file in the
// work folder ("app_rm", or "app_rm_" and the hash of the user id).
UString removedAppsPath();
// The address goes to the top of the list, once. UI thread.
void addToRemovedApps(const UString& address);
// The same in the list file given (a removedAppsPath taken earlier): for work
// that ends after its user may have signed out.
void addToRemovedAppsIn(const UString& path, const UString& address);

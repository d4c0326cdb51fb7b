#pragma once

#include "AppManagerListener.h"
#include "AppProcess.h"
#include "ClientRelease.h"
#include "DescriptorPattern.h"
#include "UBag.h"
#include "UString.h"
#include "uptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class App;
class MarketApp;
enum class InstallerKind;
struct InstallerRequest;
struct ManifestAppInfo;
class Plugin;
class UClass;
class UJsonArray;
class UJsonObject;

// The process-wide registry of the signed-in user's apps and plug-ins. It owns every
// app and plug-in it lists, keeps them in load order, and answers lookups by id, app
// id, codebase, entry point and name. Beside the lists it keeps the descriptor-pattern
// tables, the event listeners, and the state of the running and update sides.
//
// Pointers. A lookup hands out a plain pointer; the manager keeps ownership. An object
// leaves the lists only by being replaced (addApp) or removed (removeApp,
// removePlugin), and then moves to the retired list instead of being deleted, so a
// pointer from a lookup stays valid until release(), which runs at exit after the
// worker pool and the UI tasks have stopped.
//
// Locks, all recursive, in this order: removalMutex, then appListMutex, then an app's
// own locks. No holder of appListMutex takes removalMutex. Functions handed to the
// iterations run with appListMutex held: they must not wait for another thread that
// needs the lists.
//
// What other parts add to this class: the running side (starting, warming and
// stopping apps and plug-ins, the warm-apps list, shortcuts, the Java launcher
// archive, identity binding) owns lastStartedAppId, lastUseTimes, pendingWarmIds,
// maxWarmApps, lastUseMutex and sharedBrowsers; the installation and update side
// (installing by address and from packages, adding an installed app, the release and
// runtime checks) owns checkingClient, checkingApps and latestRelease. Loading,
// importing, the server lists, statistics and the command-line requests are
// operations of this class too.
// A hash of app ids for tables of thousands: it may throw, so the standard
// library keeps each key's hash beside it, and a lookup compares hashes down
// a bucket instead of hashing every id it passes again.
struct AppIdHash {
    size_t operator()(const UString& id) const { return std::hash<std::string>()(id.str()); }
};

// What views of long app lists read of each listed app, taken at once: the
// app, its "Id", its name in the UI language, its category text and whether
// it is internal. See AppManager::getDirectory.
struct AppBrief {
    App* app = nullptr;
    UString id;
    UString localizedName;
    UString category;
    bool internal = false;
    // No app before it in the list has its id.
    bool firstOfItsId = false;
};

struct AppDirectory {
    // The first listed app of the id, or null.
    const AppBrief* find(const UString& id) const
    {
        const auto found = firstOfId.find(id);
        return found == firstOfId.end() ? nullptr : &apps[found->second];
    }
    // As find; hint is where to look first and is left just past the app
    // found: ids asked for in list order are found without hashing.
    const AppBrief* find(const UString& id, size_t& hint) const
    {
        if (hint < apps.size() && apps[hint].firstOfItsId && apps[hint].id == id)
            return &apps[hint++];
        const auto found = firstOfId.find(id);
        if (found == firstOfId.end())
            return nullptr;
        hint = found->second + 1;
        return &apps[found->second];
    }
    // In list order.
    std::vector<AppBrief> apps;
    std::unordered_map<UString, size_t, AppIdHash> firstOfId;
    // The catalogue's count of changes and the UI language it was taken at.
    uint64_t changeCount = 0;
    UString language;
};

class AppManager {
public:
    // The instance, created on first call (the patterns are registered then).
    static AppManager* getInstance();
    // The same, making sure first that the application context exists with its work
    // path. The accessor for the rest of the program.
    static AppManager* instance();
    // Tears the instance down at exit, on the UI thread, after the application has
    // stopped the worker pool and deleted the UI service: every app and plug-in is
    // terminated and deleted, then the manager and the service client.
    static void release();

    virtual ~AppManager();

    // --- Lookups: under appListMutex, exact byte comparison, first hit ---
    // The first app whose "Id" is the id, or (tested on the same app) whose "Appid" is
    // a non-empty appId.
    App* findApp(const UString& id, const UString& appId = UString());
    // As findApp, but an "Id" hit counts only for an app of the signed-in user.
    App* findUserApp(const UString& id, const UString& appId = UString());
    // The first app of the signed-in user with this "Codebase".
    App* findUserAppByCodebase(const UString& codebase);
    // Null outside 0 .. count-1.
    App* getAppAt(int32_t index);
    Plugin* findPlugin(const UString& id);
    // Localized names compared in lower case; a non-empty entry point must match too.
    Plugin* findPluginByName(const UString& name, const UString& entryPoint);
    Plugin* findPluginByEntryPoint(const UString& entryPoint);
    Plugin* findPluginByEntry(const UString& entryPoint, const UString& category);

    // The listed apps as they are now, the same object again while no app was
    // listed, retired or replaced, no listed app's attribute changed and the UI
    // language stayed: a reload of thousands of tiles reads it instead of
    // asking every app for its id, name and category again. Its app pointers
    // are those findApp would give.
    std::shared_ptr<const AppDirectory> getDirectory();

    // --- Iterations: under appListMutex; each stops after the first false ---
    void forEachApp(const std::function<bool(App*)>& function);
    void forEachUserApp(const std::function<bool(App*)>& function);
    void forEachPlugin(const std::function<bool(Plugin*)>& function);
    // Calls the function once with findApp(appId), null included, while the app
    // cannot leave the list.
    void withApp(const UString& appId, const std::function<void(App*)>& function);
    // App::terminate on every app.
    void terminateApps();

    // --- Search (AppManagerSearch.cpp) ---
    // The visitor of the market search over forEachApp: an app that is not
    // internal and holds the key (case-sensitive) in one of its three names or
    // three descriptions, or for a market app in its slogan, vendor or detail, is
    // appended to `matches` (the manager keeps it). Always true: the walk goes on.
    static bool matchMarketSearchText(App* app, const UString& key, std::vector<App*>& matches);
    // The same for the address field, over the installed apps of the signed-in user
    // only: internal apps, apps not installed and apps of other users are passed over.
    static bool matchSearchText(App* app, const UString& key, std::vector<App*>& matches);

    // 0 when the address is usable: a web address answers the result code of a GET of
    // its scheme, host and port; any other text is a path, 0 when something exists
    // there, 1 when not (or empty).
    static int32_t checkAddress(const UString& address);

    // --- The lists ---
    // Lists the app and takes it (`app` is then empty). An app whose "Id" is already
    // listed is refused (and stays with the caller) unless `replace` is set; then the
    // listed one moves to the retired list and the new one takes its place.
    bool addApp(uptr<App>& app, bool replace);
    // Lists the plug-in and takes it; one whose "Id" is already listed is refused and
    // stays with the caller.
    bool addPlugin(uptr<Plugin>& plugin);
    // Uninstalls the app for the signed-in user, on a worker; removals run one at a
    // time. The app is stopped, its download folder and the user's data folder are
    // deleted and the user's row is marked removed; unless another user still has the
    // app, its install folder goes too and the app leaves the list (it is retired, so
    // a task that holds it stays safe). Then its desktop shortcuts go, the listeners
    // hear "eventID" 9 with "stage" 1 and "appid", a usage record of operation 13 is
    // queued and the service is told. A folder is deleted only when it is one plain
    // name below its root, and never through a link. "result", and the answer, are
    // true: a folder that could not be deleted is logged and named in a warning box
    // ("AppRemoveLeftover"), the app having left the list and the table all the
    // same; an id that names nothing is reported as removed.
    bool removeApp(const UString& id);
    // The plug-in: stopped, its folder deleted, out of the list (retired); the same
    // event and usage record, no table, shortcut or service step.
    bool removePlugin(const UString& id);
    // Post removeApp and removePlugin; the callback gets their answer on the worker.
    void asyncRemoveApp(const UString& id, std::function<void(bool)> callback);
    void asyncRemovePlugin(const UString& id, std::function<void(bool)> callback);
    // Counts under the list lock: all apps; apps with an update pending (0x2) that are
    // not internal, are the signed-in user's and do not update by themselves; internal
    // apps with an update pending.
    int getAppCount();
    int getUpdatableAppCount();
    int getUpdatableInternalAppCount();
    // After a sign-in: the apps installed before it (the user key "anonymous") become
    // the user's, except those the user removed before, and are loaded from the user's
    // apps folder. Posted; the callback gets true when there was something to take
    // over. Nothing, and no callback, while nobody is signed in.
    void asyncLoadUserApps(std::function<void(bool)> callback);
    void doLoadUserApps(const std::function<void(bool)>& callback);
    // Copies the anonymous app's descriptor, picture and icon into the user's apps
    // folder and adds the user's row; false when the user has the app already (or
    // the id could not name a folder).
    bool adoptAnonymousApp(const UString& id);
    // Terminates every app except the social app, then deletes all apps.
    void releaseApps();

    // --- Listeners ---
    // The listener is not owned; it stays registered until removed.
    void addListener(AppManagerListener* listener);
    void removeListener(AppManagerListener* listener);
    // Calls each listener in registration order with the id and a copy of the record,
    // until one answers false. Listeners run under the listener lock, which is
    // recursive: a listener may raise a nested event on the same thread, but must not
    // wait for another thread that raises one.
    void notifyListeners(int eventId, const UBag& record);
    // How an operation reports a record: to the listeners under its "eventID" (read
    // as an int, 0 when absent), then, whether or not a listener stopped the others,
    // to the callback when it is not empty, with the record itself, so that what the
    // callback changes is what the operation reports next.
    void relayEvent(UBag& record, const AppEventCallback& callback);
    // The relay as a callback of its own, for an operation to hand to a worker or an
    // installer: whatever produces a record then calls only that callback, and the
    // listeners hear each record once.
    AppEventCallback makeRelay(AppEventCallback callback);

    // --- The work directory ---
    // "<work path>/apps", "/exts", "/downloads"; "<temp path>/downloads" (created).
    static UString getAppsPath();
    static UString getExtsPath();
    static UString getDownloadsPath();
    static UString getTempDownloadsPath();
    // "<work path>/users/<user folder name>/apps" with a signed-in user, else the apps
    // folder.
    static UString getUserAppsPath();

    // --- The Java launcher archive and uninstall (AppManagerJavaLauncher.cpp) ---
    // Places the resource "misc/g.jar" as "<work path>/share/.l" (replaced, through a
    // temporary file and a rename, when its content differs) and answers that path,
    // kept once the file exists; empty when the resource is missing or the file
    // cannot be written. Any thread; one extracts, others wait.
    static UString extractGJar();
    // Posts extractGJar, so that the first Kirra start finds the archive in place.
    void asyncExtractGJar();
    // Removes what the program set up on the desktop: queues the uninstall usage
    // record (3), then removes the Start-menu folder, the auto-start entry, the
    // "orvex" scheme and the ".esc"/".escr" associations, and the desktop shortcuts of
    // apps made for any user. Every step runs whatever the others gave.
    void cleanUpOnUninstall();

    // --- Identity binding (AppManagerBinding.cpp) ---
    // Starts the agent app's binding dialog ("bindingUI.jar") for a Kirra app on the
    // app's Java runtime, with the app's folder, the signed-in user's account and the
    // app's server; on a worker, with nothing reported back but the log.
    void asyncBindKvoUser(const UString& appId);
    void doBindKvoUser(const UString& appId);

    // --- Requests from outside (AppManagerRequests.cpp) ---
    // Command-line arguments, a second instance's text and "orvex://" addresses: a
    // ZIP archive of an app folder, an apps package (".vpk"), a reference file
    // (".escr") of further requests, an app folder, an "orvex://" verb with an app id
    // or address, "orvex://ext:" for a plug-in, or a descriptor path or address.
    // Each starts a listed app of the user, installs an app from its descriptor, or
    // imports a package or folder. The callback hears the records of those
    // operations on worker threads.
    //
    // Whether the user agrees that a request installs or imports what it names; asked
    // on a worker thread before anything is installed, with the request's text. The
    // application shell installs it; without one every such request is refused and
    // logged. Null removes it.
    using RequestConsent = std::function<bool(const UString& request)>;
    static void setRequestConsent(RequestConsent consent);
    // Post dynamicProcessApps (and, with the shortcut, a desktop shortcut for the app
    // of the first request's folder) to the worker pool.
    void asyncDynamicProcessApp(const std::vector<UString>& requests, AppEventCallback callback);
    void asyncDynamicProcessAppWithShortcut(const std::vector<UString>& requests, AppEventCallback callback);
    void doDynamicProcessAppWithShortcut(const std::vector<UString>& requests, const AppEventCallback& callback);
    // Each non-empty request in order, on the calling thread.
    void dynamicProcessApps(std::vector<UString>& requests, AppEventCallback& callback);
    void dynamicProcessApp(UString& request, AppEventCallback& callback);
    void processZipPackage(const UString& request, const AppEventCallback& callback);
    void processPackageFile(const UString& request, const AppEventCallback& callback);
    void processReferenceFile(const UString& request, AppEventCallback& callback);
    void processAppFolder(const UString& folder, const AppEventCallback& callback);
    void processAppByUri(const UString& request, const AppEventCallback& callback);

    // --- Starting by id (AppManagerStart.cpp) ---
    // Start flags: 0x1 no per-user Kirra sign-on (for a Kirra app also its warmable
    // entry), 0x2 a warm start in the background, 0x4 the warmable entry.
    //
    // Whether the browser program an app needs is in place before a start is posted,
    // asked with the app id, arguments, start flags and page key: 0 means it is
    // missing and its installation has begun, so the start is not posted. The
    // application shell installs it (and opens the app's page, whose key it may
    // write for the start); until then every start goes on. Null removes it.
    using BrowserCheck = std::function<int(const UString& appId, const UString& arguments, int startFlags,
                                           UString& pageKey)>;
    static void setBrowserCheck(BrowserCheck check);
    // Posts doStartApp, after the browser check unless it is a warm start or a start
    // in the app's own window (embed mode 0): records "eventID" 10 (11 for a warm
    // start), "appid" and "stage" 0, then "result", "code" and "stage" 1, each to the
    // listeners and the callback; then a usage record of operation 14 unless it was a
    // warm start. `embedMode`: -1 as the app's "OpenMode" says, 1 in a tab, 0 in its
    // own window.
    void asyncStartApp(const UString& appId, const UString& arguments, int startFlags, const UString& pageKey,
                       int embedMode, AppEventCallback callback);
    void doStartApp(const UString& appId, const UString& arguments, int startFlags, const UString& pageKey,
                    int embedMode, const AppEventCallback& callback);
    // The synchronous start: a Kirra app started without arguments gets its sign-on
    // argument (the per-user key when the user's sign-on file is there, else the key
    // its server registers), a start that is not warm becomes the last started one, a
    // web app that asks for Chrome has its update check posted when no Chrome is
    // installed, and a started warmable entry is recorded as warm use. App::warm's
    // result; -3 when no app has the id.
    int startApp(const UString& appId, const UString& arguments, const UString& passThrough, int startFlags,
                 const UString& pageKey, int embedMode);
    // Whether the signed-in user's sign-on file lies in the app's install folder:
    // "<mobile number>.unc", else "<e-mail address>.unc", each looked for only when it
    // is one plain file name and flag 0x1 is clear. `path` gets the last path formed.
    bool findSignOnFile(App* app, int startFlags, UString& path);
    // The app of the last start that was not a warm start; empty before any.
    UString getLastStartedAppId();
    // The setting that holds the key prefix the Kirra clients' loader accepts for a
    // per-user sign-on: 13 digits, '-', 12 digits. Without a valid one the clients
    // sign on with the key their server registers.
    static const char* const kSignOnPrefixSetting;
    // Posts doStartPlugin: one record with "id", "result" and "code".
    void asyncStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                          AppEventCallback callback);
    void doStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                       const AppEventCallback& callback);
    // -3 when no plug-in has the id.
    int startPlugin(const UString& pluginId, const UString& arguments, int startFlags);

    // --- The program in the desktop (AppManagerShell.cpp) ---
    // Points the "orvex" URL scheme and the ".esc" and ".escr" files at this program
    // when the scheme names another (a usage record of operation 1 then), and sets the
    // browser emulation of "SkiffIE" in every case.
    void registerShellIntegration();
    // Autostart of the program for the user switched on or off; true when it is so,
    // without writing when it was so already.
    bool setAutoStart(bool on);
    // A web app's address on or off the browser engine's compatibility-view list.
    static void addCompatibleSite(const UString& url);
    static void removeCompatibleSite(const UString& url);
    // The program's product version.
    static UString getClientVersion();
    // A desktop shortcut that starts the app through a copy of the launcher program in
    // the app's folder, with the app's id (and " /login" for a signed-in user or a
    // Tallis cloud app with single sign-on) as its arguments, named after the app; a
    // name taken by another shortcut gets "(1)", "(2)", ... Any thread; requests take
    // turns. 1 when made, -1 when the app has that shortcut already, -2 without the
    // launcher program, -3 when it could not be saved, -4 for an id that names no app.
    int createAppShortcut(const UString& appId);
    // Posts createAppShortcut; the callback, when set, gets its result on the worker.
    void asyncCreateAppShortcut(const UString& appId, std::function<void(int)> callback);
    // Sets up the browser runtime of the web app again: posts doResetupApp through the
    // relay, which runs the browser-runtime installer ("eventID" 18) of the listed app;
    // nothing, and no record, for an id that names none.
    void asyncResetupApp(const UString& appId, AppEventCallback callback);
    void doResetupApp(const UString& appId, const AppEventCallback& callback);

    // --- Background tasks (AppManagerTasks.cpp) ---
    // Clears the app's cache (App::clearCache) as a task of the UI task manager; the
    // callback gets the result on the UI thread, false for an id that names no app.
    // Nothing runs while there is no task manager.
    void asyncClearAppCache(const UString& appId, std::function<void(bool)> callback);
    // Whether an app that is not internal is starting (`running` set) or has an
    // operation in progress (a bit of 0xFF00 in "Status", `busy` set); the flag of the
    // first such app in list order is set, the other left alone.
    bool hasActiveApps(bool* running = nullptr, bool* busy = nullptr);
    // Posts upgradeClient; the callback, when set, gets its result and the two paths
    // it filled, on the worker. Nothing while the pool stops.
    using UpgradeCallback = std::function<void(bool ready, const UString& newBundle, const UString& newExe)>;
    void asyncUpgradeClient(bool recheck, const UString& downloadUrl, UpgradeCallback callback);

    // --- Installing (AppManagerInstall.cpp) ---
    // Every install hands its app to the installer of its kind (InstallerFactory),
    // after setting the app's "owner" to the signed-in user's key; the installer's
    // records ("eventID" 5, 8 for an upgrade, 17 for a runtime switch) go to the
    // listeners and the callback, on the worker. A kind without an installer ends with
    // the installer's failure record ("errorCode" -7), logged.
    //
    // Posts installApp for an app the caller built (an offer of the market, say),
    // marked as waiting for its installer (0x100) and owned by the signed-in user.
    // Nothing for no app; a post the stopping pool refuses frees the app and sends no
    // record.
    void asyncInstallApp(uptr<App> app, AppEventCallback callback);
    // Posts installAppByUrl; its records go to the listeners and the callback.
    void asyncInstallAppByUrl(const UString& address, AppEventCallback callback);
    // The app of the descriptor (or of a page) at the address, owned by the signed-in
    // user and installed; without one, a record "eventID" 5, "url", "stage" 1,
    // "result" false and "errorCode": -3 while releasing, -2 or -5 for a web address
    // whose host answers or not, -1 for another address.
    void installAppByUrl(UString address, const AppEventCallback& callback);
    // addInstalledApp, then posts doInstallApp with the app's id and the callback.
    void installApp(uptr<App> app, const AppEventCallback& callback);
    // Runs the installer of the listed app (or plug-in) with the id; nothing, and no
    // record, when it is no longer listed.
    void doInstallApp(const UString& appId, const AppEventCallback& callback);
    // Lists the app and adds it to the user's apps, taking it (`app` is then empty in
    // every case: listed, or deleted). It is marked as waiting for its installer
    // (0x100); an app of the id that is listed but not the user's is replaced. A plug-in
    // goes among the plug-ins, unless one of its id is there. Refused, with a record
    // "eventID" 5, "stage" 1, "result" false to the callback and false: no app
    // ("errorCode" -3 while releasing, else -1), an app the user has already or a
    // plug-in already listed (-6, with "appid").
    bool addInstalledApp(uptr<App>& app, const AppEventCallback& callback);
    // Installs a copy of the app (made from its descriptor, owned by the signed-in
    // user) after removing the app: posts doReinstallApp. The app passed in is freed;
    // nothing happens for no app, or while the pool stops.
    void asyncReinstallApp(uptr<App> app, AppEventCallback callback);
    // removeApp of the copy's id (its result does not stop the install), then
    // installApp of the copy through the relay.
    void doReinstallApp(uptr<App> copy, const AppEventCallback& callback);
    // Posts doUpgradeApp through the relay; nothing while the pool stops.
    void asyncUpgradeApp(const UString& appId, AppEventCallback callback);
    // Runs the upgrade installer of the listed app; an id that names none gets
    // "eventID" 8, "stage" 1, "appid", "result" false, "errorCode" -9.
    void doUpgradeApp(const UString& appId, const AppEventCallback& relay);
    // Posts doSwitchAppJre through the relay; nothing while the pool stops.
    void asyncSwitchAppJre(const UString& appId, bool useX64, AppEventCallback callback);
    // Moves the listed Java app to its 64-bit (useX64) or 32-bit runtime through the
    // runtime-switch installer; an id that names none gets "eventID" 17, "stage" 1,
    // "result" false, "errorCode" -16.
    void doSwitchAppJre(const UString& appId, bool useX64, const AppEventCallback& relay);
    // After a successful install: while a user is signed in, the app's "app.esc" of its
    // user install folder and its icon file, those that exist, are uploaded to the
    // service for a listed app that is not internal. The upload is posted; nothing
    // waits for it.
    void registerInstalledApp(const UString& appId);

    // --- Search by address (AppManagerInstall.cpp) ---
    // The search page's result handler: a code and the apps found, which it may move
    // out of the list to keep them (the rest are freed after it returns).
    using AppSearchCallback = std::function<void(int code, std::vector<uptr<App>>& apps)>;
    // Posts doSearchAppsByAddress; nothing while the pool stops.
    void asyncSearchAppsByAddress(const UString& address, AppSearchCallback callback);
    // The apps behind the address the user typed: the app of its descriptor (or of one
    // made from its page), and for a Tallis or Kirra cloud app also the app of the
    // address + "talliscloudapp.jsp" or "kirracloud" ('/' between unless the address
    // ends with one); an app whose category holds "KELDAR" is never offered. The code:
    // 0 with apps; without, -1, or for a web address -3 while releasing, -2 when its
    // host answers, -5 when not. The callback runs on the UI thread while this worker
    // waits for it.
    void doSearchAppsByAddress(const UString& address, const AppSearchCallback& callback);

    // --- Apps packages (AppManagerPackages.cpp) ---
    // Posts doImportApps; nothing while the pool stops.
    void asyncImportApps(const std::vector<UString>& appIds, const UString& packagePath, AppEventCallback callback);
    // The import page's task: unpacks the package and installs the entries of the
    // ticked ids, in the page's order (an id ticked twice, or listed twice, twice; an
    // id the package lacks fails with "errorCode" -1). A package that cannot be read
    // reports "eventID" 15 "stage" 0, then "stage" 1, "result" false with "errorCode"
    // -20 (no readable ZIP archive) or -1. Imports of packages of one file name take
    // turns.
    void doImportApps(const std::vector<UString>& appIds, const UString& packagePath,
                      const AppEventCallback& callback);
    // Installs the entries of a package already unpacked (unpackAppsPackage): records
    // "eventID" 15 "stage" 0; the package path missing ("stage" 1, "result" false) or no
    // readable ZIP archive (also "errorCode" -20) ends it. Each entry's app is loaded from
    // its "client.esc", else "app.esc", named by the entry (id, and the name as its
    // Chinese name), marked as waiting for its installer, listed in place of a listed
    // app of its id, added to the user's apps, and reported ("eventID" 5, "appid",
    // "stage" 0); an entry whose id could not name a folder or whose descriptor gives no
    // app gets "stage" 1, "result" false, "errorCode" -1 and nothing else. A ZIP
    // package is then extracted whole into its import folder, and the apps' installers
    // run on at most packageInstallThreads() threads, each app's records in order. The
    // end: "stage" 1, "result" true only when every entry was installed. Every record
    // goes to the listeners and the callback. Returns when every install has ended.
    void installAppPackages(const std::vector<ManifestAppInfo>& apps, const UString& packagePath,
                            const AppEventCallback& callback);
    // The threads one package's installs run on: the processors, from 1 to 8.
    static int packageInstallThreads();

    // --- Export (AppManagerExport.cpp) ---
    // Posts exportApps through the relay; nothing while the pool stops.
    void asyncExportApps(const std::vector<UString>& appIds, const UString& packagePath, bool includeAppData,
                         AppEventCallback callback);
    // Exports the listed apps of the ids (others are skipped) into the apps package at
    // the path: each app's exporter (with or without the app's installed files) runs on
    // a thread of its own into the export folder, the temp folder's "export/" and the
    // package's file name without extension; then the manifest of the apps exported,
    // in the order they finished, and the folder are packed into the package file,
    // which is replaced only once the new one is whole. Records: "eventID" 14 "stage" 0,
    // the exporters' own (13), then "stage" 1 with "result", and "errorCode" -14 when
    // no app was exported, -15 when the package could not be written (or its name
    // names no file). Exports to packages of one name take turns, also across the
    // program's processes. Always true.
    bool exportApps(const std::vector<UString>& appIds, const UString& packagePath, bool includeAppData,
                    const AppEventCallback& callback);
    // Removes what exports ended midway (the program killed) left: their export folders
    // and their packages' partial files. Exports under way keep theirs. Every export
    // runs it first, and the program at its start.
    void clearInterruptedExports();

    // --- Clone (AppManagerClone.cpp) ---
    // Posts doCloneApp through the relay; nothing while the pool stops.
    void asyncCloneApp(const UString& appId, AppEventCallback callback);
    // Lists a copy of the app as "DUP_" + its clone key, named "<name>-" and the key's
    // first two characters, with the key's first six as its "Discriminator" and no
    // folder yet; adds it to the user's apps, owned by the signed-in user, and runs the
    // clone installer from the source app ("eventID" 5). A key whose id is listed or
    // whose folder exists is drawn again, a few times; then, or for an id that names no
    // app, a record "eventID" 5, "appid", "stage" 1, "result" false, "errorCode" -1 (-3
    // while releasing).
    void doCloneApp(const UString& appId, const AppEventCallback& relay);
    // The clone key of a source id and a drawn number (0 to 32767): the hash of the id
    // (h * 33 + each byte, signed), times 37, plus the number times 57, as "%x".
    static UString makeCloneKey(const UString& sourceId, int draw);
    // Where the clone's number comes from; null goes back to a generator of the
    // clone's own, seeded by the clock.
    using CloneDraw = std::function<int()>;
    static void setCloneDraw(CloneDraw draw);

    // --- Usage statistics (AppManagerUsage.cpp) ---
    // Operation codes of the records: 1-7 the client's own (no app), 11-18 installs,
    // upgrades, removals, exports and imports (timed), 14 and 41 app starts, 31, 32 and
    // 50 addresses opened.
    // Queues a client record (no app id), a timed app record (a start or end time not
    // 0) or an app record. Any thread; true.
    bool addAppUsageRecord(int operation, const UString& appId, int64_t startTime, int64_t endTime);
    // Queues a record of an address opened for the id (a banner's, a message's, an
    // app's). Any thread; true.
    bool addUrlUsageRecord(int operation, const UString& id, const UString& url);
    // Posts doReportUsage to the worker pool, unless the pool is stopping.
    void asyncReportUsage();
    void doReportUsage();
    // Sends the queued records in batches of at most 100, oldest first, until the queue
    // is empty or a batch is not accepted; a batch leaves the queue only once the
    // service accepted it. True when there were none or all were accepted. The queue
    // keeps the newest 1000 records: while the service takes none, the oldest go (logged).
    bool uploadUsageRecords();
    // One POST of the batch to the service's statistics address; true when the
    // answer's envelope accepts it.
    bool postUsageRecords(const UString& records);
    // "mac:%s,ip:%s,version:%s,os:%s" of this machine and program.
    UString getClientInfo();
    // Asked of the system once they are known; any thread.
    UString getMacAddress();
    UString getIpAddress();

    // --- The service's lists (AppManagerServerLists.cpp) ---
    // Each appends one object per JSON object of the records, in order (other elements
    // are skipped) and answers true; nothing is listed, read or stored. The objects
    // belong to the list.
    // Plain apps; one without "id" gets the id ensureId makes.
    bool parseAppList(UJsonArray* records, std::vector<uptr<App>>& apps);
    // Plug-ins that ask this manager whether they are installed.
    bool parsePluginList(UJsonArray* records, std::vector<uptr<Plugin>>& plugins);
    // The market app of one record; never null.
    static uptr<MarketApp> createMarketApp(UJsonObject* record);
    // Market apps, each unless the list (also before the call) holds its "Id".
    bool parseMarketAppList(UJsonArray* records, std::vector<uptr<App>>& apps);

    // --- The update check of one installed app (AppManagerUpdateCheck.cpp) ---
    // Whether a newer state of the app is on its server, recorded on the app: bit 2
    // of "Status" and, as "LatestVer", the newer version or the time of the newer
    // file. Looks in turn at the version of the server's descriptor (apps updated by
    // version), the times of the app's "jar" and "file" resources, the browser
    // runtime it brings along (only without a Chrome-family browser on the machine)
    // and the time of the server's descriptor (apps updated by time). Asks nothing
    // for an app already pending (true) or busy otherwise (false). With nothing
    // newer, the pending bit is cleared and a server descriptor of the same app
    // becomes its "app.esc". Only the object found at the start is marked or
    // written: an app removed or replaced meanwhile is left alone. Any worker
    // thread; no lock is held while the network is asked.
    bool checkAppUpdate(const UString& appId);
    // The app descriptor at an app's address: "<address>/app.esc" first (one '/'
    // between), then the address itself. False when neither is a descriptor, for an
    // empty address, and while releasing.
    bool fetchAppDescriptor(const UString& address, UString& text);

    // --- The program's own releases and the update tasks (AppManager/update/) ---
    // The release of the service's "update.xml" that fits this system: the last
    // fitting "release" element wins. With `refresh` the manifest is read again (and
    // the kept record dropped first); otherwise a kept record is answered at once.
    // Null when no release fits or none could be read. The record is shared: a
    // reader keeps its own while a later check replaces the manager's.
    std::shared_ptr<ClientRelease> getLatestRelease(bool refresh);
    // Forgets the kept release, so that the next check reads the manifest again.
    void dropLatestRelease();
    // Reads the manifest again; true when it offers a version newer than this
    // program's, which then goes to `latestVer` and its address to `downloadUrl`.
    // Both are left as they were on false.
    bool checkClientUpdate(UString& latestVer, UString& downloadUrl);
    // Brings the new program below "<temp>/Orvex_<version>" (an archive unpacked
    // there, its program "orvex") or to "<temp>/Orvex_<version>.bin", and checks
    // it: https only, a detached signature at the address + ".sig" verified with
    // the setting "UpgradePublicKey", then the program's product version. With
    // `recheck`, or with no release kept, the manifest is read first. True when a
    // checked program of the release is ready; `newBundle` and `newExe` then both
    // name it. An earlier download is used again only when it passes the same
    // check. On false the outputs are not to be used.
    bool upgradeClient(bool recheck, const UString& downloadUrl, UString& newBundle, UString& newExe);
    // Whether the file is a program that upgradeClient checked, unchanged since: to
    // be asked right before it is started.
    bool isVerifiedUpgrade(const UString& path);

    // Posters of the update tasks; each posts nothing while its check runs (or the
    // pool stops), and then never calls its callback. Records go to the listeners
    // and then to the callback, on the worker.
    // Program check and download: "eventID" 1, "prompt", "latestVer",
    // "downloadUrl", "newBundle", "newExe" (all empty unless a checked program is
    // ready).
    void asyncCheckClientUpdate(int prompt, AppEventCallback callback);
    void doCheckClientUpdate(int prompt, const AppEventCallback& callback);
    // Update check of every app: "eventID" 3, "prompt", "updatedApps".
    void asyncCheckApps(int prompt, AppEventCallback callback);
    void doCheckApps(int prompt, const AppEventCallback& callback);
    // Both parts, each unless its own check runs already: "eventID" 4, "prompt" 2,
    // "updatedApps", "oxVer", "oxUrl", "oxBundle", "oxExe". No record when both run.
    void asyncCheckAll(AppEventCallback callback);
    void doCheckAll(int prompt, const AppEventCallback& callback);
    // Upgrades every app of the user with an update pending: "eventID" 6 "stage" 0,
    // then "stage" 1 with "result" (false when an upgrade failed) once, after the
    // last upgrade it started. Nothing is posted while no such app is pending.
    void asyncUpdateApps(AppEventCallback callback);
    void doUpdateApps(const AppEventCallback& callback);
    // The same for the internal apps ("eventID" 7); a running internal app is not
    // upgraded and loses its pending mark. "stage" 1 comes once no internal app is
    // pending any more.
    void asyncUpdateInternalApps(AppEventCallback callback);
    void doUpdateInternalApps(const AppEventCallback& callback);
    // The check of one app, its answer to the callback; no record.
    void doCheckAppUpdate(const UString& appId, const std::function<void(bool)>& callback);

    // --- The browser runtime ---
    // The current Chrome runtime's version and the archive address for this system's
    // width, from the service's runtime manifest. False when the manifest cannot be
    // read or names no archive (the built-in version and address are given then), and
    // when it is no XML or names no version (both outputs untouched).
    static bool getChromeRuntimeInfo(UString& version, UString& address);

    // --- The signed-in user's apps ---
    // Whether the app id is a user's app for the user key. The user-app table answers
    // unless a test of another source is installed (tests install their own; null
    // goes back to the table).
    using UserAppTest = std::function<bool(const UString& appId, const UString& userKey)>;
    static void setUserAppTest(UserAppTest test);
    // The id is in the signed-in user's app list (the user key of getUserFolderName).
    static bool isUserApp(const UString& appId);
    // isUserAppOf for many ids of one user: the installed test, or the user's
    // rows of the table read once rather than a query per id.
    static std::function<bool(const UString& appId)> userAppFilter(const UString& userKey);

    // --- Descriptor patterns (AppManagerPatterns.cpp) ---
    // Registration into the instance's tables, once, while it is created. An app
    // pattern replaces the class's earlier one and goes to the front; a plug-in
    // pattern is added at the front unless the class has one. Always true.
    static bool registerDescriptorPattern(UClass* cls, const UString& pattern);
    static bool registerPluginPattern(UClass* cls, const UString& pattern);
    // The first app pattern, front to back, found in the text with its line breaks
    // flattened; null when none.
    DescriptorPattern* matchDescriptorClass(const UString& text);
    // The first matching plug-in pattern, else the table's first.
    DescriptorPattern* matchPluginDescriptorClass(const UString& text);
    // Quick tests, no parsing: the text holds "<app" (or "<exttype") and "<name" or "<id>".
    static bool isAppDescriptor(const UString& text);
    static bool isPluginDescriptor(const UString& text);
    // A new app of the class the patterns choose, read from the text; null when the
    // text is no XML, matches no pattern, or names a folder it could not safely have,
    // with the reason in `problem` when given.
    uptr<App> createAppFromXml(const UString& text, UString* problem = nullptr);

    // --- Importing (AppManagerImport.cpp); the caller owns what they give ---
    // From a local descriptor file or a web location (the server's descriptor, or
    // with `generate` one made from what the address offers). A web location that
    // ends with "ext.esc" gives the plug-in of loadPluginDescriptor. Null when no
    // app came, or when it has no start profile for this system, with the reason in
    // `problem` when given.
    uptr<App> loadAppFromDescriptor(const UString& location, bool generate, UString* problem = nullptr);
    // An app descriptor kept as "ext.esc": accepted without a start profile when its
    // category is "PLUGIN".
    uptr<App> loadPluginAppFromDescriptor(const UString& location);
    // A plug-in from its "ext.esc": a folder's file or a web location.
    uptr<Plugin> loadPluginDescriptor(const UString& location);
    // Asks each app kind, in pattern order, to build a descriptor from the address.
    bool generateDescriptor(const UString& address, UString& text);
    // The app behind a record of the service's lists: its own saved descriptor when
    // that was generated, else the descriptor at its addresses (following apps that
    // are built on another, a bounded number of times); the record's texts win over
    // the descriptor's. The record is not deleted; its id may be set.
    uptr<App> createAppFromServerRecord(App* record);

    // --- Loading at start-up (AppManagerLoad.cpp) ---
    // Post the loads to the worker pool; nothing is posted (and the callback never
    // runs) while the pool stops. The callbacks run on the worker.
    void asyncLoadApps(std::function<void(bool)> callback);
    void asyncLoadPlugins(std::function<void(bool)> callback);
    void doLoadApps(const std::function<void(bool)>& callback);
    void doLoadPlugins(const std::function<void(bool)>& callback);
    // The signed-in user's apps, from the user-app table and the user's folders (or,
    // without the table, every folder of the apps folder); holds appListMutex
    // throughout. A row whose app folder or "client.esc" is gone is marked removed;
    // an app that cannot be read now is skipped and its row kept. Always true.
    bool loadApps();
    // The app of a folder's "client.esc", listed unless its id is; true when listed.
    bool loadAppFromPath(const UString& folder);
    // The plug-in of a folder's "ext.esc", listed (also beside one of the same id).
    bool loadPlugin(const UString& folder);

    // --- Addresses and activation (AppManagerAddress.cpp) ---
    // The id of the first app that serves a web address or a descriptor address
    // (".esc"); empty when none. `corbel` accepts only Corbel apps, `rstart` leaves
    // the Corbel cloud's apps out.
    UString getAppIdByUrl(UString address, bool rstart, bool corbel);
    // What getAppIdByUrl looks for in one walk of the apps.
    struct AddressQuery {
        // The looked-up text is a web address: codebases are compared as well.
        bool byCodebase = false;
        UString requested;
        // When not empty, a candidate ends the walk only with this "Discriminator".
        UString discriminator;
        // Only apps whose category holds "corbel" (any case) pass.
        bool corbelOnly = false;
        // Otherwise, apps whose category holds both "corbel" and "cloud" do not pass.
        bool noCorbelCloud = false;
        // The "Id" of the last candidate that passed the category filter.
        UString result;
        // Set by the candidate that ended the walk.
        bool found = false;
    };
    // The predicate of that walk for one app: a candidate serves the requested text
    // (its codebase names it, or its "Id" equals it or its last '/' segment, compared
    // byte for byte); false, ending the walk, for a candidate that passes the filters.
    static bool matchAppAddress(App* app, AddressQuery& query);
    // On the worker pool: waits until the app (an id, or a web address of it) shows
    // its window and brings it to the front, polling every 100 ms for about two
    // minutes. The callback gets false only when no such app is listed.
    // An app started into a page of the main window is activated once the page
    // holds its window, and the activation ends when the page closes.
    void asyncActivateApp(const UString& idOrAddress, int startFlags, std::function<void(bool)> callback);
    void doActivateApp(const UString& idOrAddress, int startFlags, const std::function<void(bool)>& callback);
    // The event callback of one start: it activates the app once, at the start's
    // first record (a start reports its beginning and its result), so that a
    // start never keeps more than one activation polling; `done` gets its result.
    static AppEventCallback activateOnStart(const UString& idOrAddress, int startFlags,
                                            std::function<void(bool)> done);
    // Whether the start's page has settled the activation: it holds its window, or
    // it closed (pageSeen: a page was there at an earlier attempt).
    bool startInPageSettled(App* app, const UString& id, int startFlags, bool& pageSeen);
    // The pause between two activation attempts (tests count instead of sleeping);
    // null sleeps.
    void setActivationPause(std::function<void(int32_t milliseconds)> pause);

    // --- Shared browser programs: one slot per combination of the web options
    //     useFlash and cors, at useFlash * 2 + cors (AppManagerBrowsers.cpp) ---
    // The record of the slot's running browser program; null when none.
    AppProcessPtr getSharedBrowser(int index);
    // Takes the slot's record out when the test holds for it; null otherwise (an
    // empty slot included). The slot is then empty.
    AppProcessPtr takeSharedBrowserIf(int index, const std::function<bool(AppProcess&)>& test);
    // The record becomes the slot's when the slot is empty; true when it did.
    bool setSharedBrowserIfEmpty(int index, const AppProcessPtr& record);

    // --- Warm apps (AppManagerWarm.cpp): apps pre-started in the background ---
    // Notes the start of the app's warmable entry; beyond the warm limit (3), the
    // least recently started apps that only run hidden are stopped and forgotten.
    void recordWarmUse(const UString& appId);
    // The apps of the warm-use record, most recently started first.
    std::vector<UString> getWarmAppIds();
    // Warm-starts up to as many apps as the available memory allows (one below 2048 MB,
    // two below 3072 MB, else three): the recently used ones and those of the setting
    // "WarmApps", or without any, the first warmable apps of the user.
    void warmApps();
    void asyncWarmApps();
    // Writes the recently used apps, then those that could not be warmed, to the
    // setting "WarmApps" (ids joined by ","); nothing while none was used.
    void setWarmApps();
    // Where warmApps reads the physical memory: total MB, available MB into the
    // argument. Tests give fixed figures; null reads the machine's.
    using MemoryStatus = std::function<uint32_t(uint32_t* available)>;
    void setMemoryStatus(MemoryStatus status);
    // The clock of the warm-use record, in milliseconds; null is the steady clock.
    void setWarmClock(std::function<int64_t()> clock);

    // --- The browser program's proxy, the work-folder move and log collection
    //     (AppManagerEnvironment.cpp) ---
    // Sends {"identifier":"setproxy","mode","proxy"} (no "proxy" when empty) to the
    // first shared browser program's IPC channel, or to every channel when its name is
    // "ALL"; nothing without that program, its name or a connection. Never waits.
    void sendProxySettings(const UString& mode, const UString& proxy);
    // Moves the work folder: a copy of its content (not "downloads", "temp", "log" and
    // its "setting.cfg") into the new folder, which then becomes the setting
    // "WorkPath", read at the next start. Refused at once, on the caller's thread, with
    // an error value (code, localization key): (-1, "InvalidWorkingDirecotySetting")
    // for an empty or relative path, an existing folder that is not empty, or a folder
    // inside the current one; (0, "WdNotChangeToMig") for the current folder itself.
    // Otherwise the copy runs on the worker pool and the callback gets, once, null
    // for success, (-1, "CreateFileFail") or (-1, "FileCopyFail"); nothing when the
    // pool is stopping. The callback must be set.
    void asyncChangeWorkDir(const UString& newPath, std::function<void(const UValue&)> callback);
    void doChangeWorkDir(const UString& workPath, const UString& newPath,
                         const std::function<void(const UValue&)>& callback);
    // Posts doCollectLogs.
    void asyncCollectLogs(const UString& archivePath, const UString& appId);
    // Packs the program's settings (without the remembered login), "log/main.log" and
    // the app's "app.esc", "client.esc" and "app.log" into a ZIP archive at the path,
    // staged in a folder of its own below "temp/log" that is removed afterwards; the
    // user sees a wait box, then "CollectingOK" or "CollectingFailed". True when the
    // archive was written.
    bool doCollectLogs(const UString& archivePath, const UString& appId);
    static void onCollectLogsOk();
    static void onCollectLogsFailed();

    // --- Cache clearing (AppManagerCache.cpp) ---
    // The body of the script console's cache task. The key is an app id, or an app id,
    // "$#$" and a codebase: the app of the id, else every app whose codebase is exactly
    // that text, has its cache cleared. Answers the task status 5; the outcome is not
    // reported.
    int clearAppCacheByKey(const UString& key);

    // --- The social app (AppManagerBrindle.cpp) ---
    // Posts doStartBrindle; nothing while the pool stops.
    void asyncStartBrindle(AppEventCallback callback);
    // Starts the social app's program for the signed-in user with the sign-on text
    // "tessel://sso:<token>": the registered handler of "tessel" links, else the one in
    // the user's data folder. Without either, the callback (when set) gets
    // {"result": false, "stage": 10}; then the internal app "brindle" is installed from
    // the service's descriptor ({"stage": 3, "id"}, then the install's records with
    // "param"), started (its start records) or reported busy ({"result": 3, "stage": 2}).
    void doStartBrindle(const AppEventCallback& callback);
    // Starts the program with the sign-on text as its one argument; whether it started.
    static bool startBrindleProgram(const UString& programPath, const UString& signOn);
    // The internal app's descriptor address and id; false, both untouched, when no
    // service address is set.
    static bool getBrindleDescriptor(UString& address, UString& appId);
    // The program's path in the user's data folder: "$XDG_DATA_HOME/BrindleHub/BrindleHub".
    static UString getBrindleDefaultPath();

    // --- Flags: written by one thread, read by others ---
    std::atomic<bool> checkingClient {false};
    std::atomic<bool> checkingApps {false};
    // Set by release(); the per-app update check stops when it sees it.
    std::atomic<bool> releasing {false};
    // Set by the main controller when the application closes.
    std::atomic<bool> exiting {false};

private:
    AppManager();
    // The update check's parts. Local paths of an app's resources, each with the web
    // address of its file, ordered by path.
    using ResourceUrls = std::map<UString, UString>;
    static void collectResourceUrls(App* app, ResourceUrls& urls);
    // The first resource, by path, whose server time is at least 1000 s away from
    // its file's; `remoteTime` is then the server's (Unix seconds).
    static bool anyResourceChanged(const ResourceUrls& urls, int64_t& remoteTime);
    static bool isResourceChanged(const UString& localPath, const UString& remoteAddress, int64_t& remoteTime);
    // The service's runtime has a greater major version than the local one.
    static bool isChromeRuntimeNewer(const UString& localVersion, UString& remoteVersion);
    // The update check of every listed app, one after another (the ids are copied
    // first, under the list lock).
    void checkEveryApp();
    // Marks the app pending with the label, while `checked` is still the app listed
    // under the id; true when it was.
    bool markUpdatePending(const UString& appId, App* checked, const UString& label);
    // The server's descriptor as the app's "app.esc", under the same condition, when
    // it reads as an app of the same id and its folder is there.
    void writeBackDescriptor(const UString& appId, App* checked, const UString& text);
    // Makes the service client's list calls build their objects here, unless a parser
    // is in place already.
    static void installListParser();
    // Appends a record; an append that leaves the threshold reached posts an upload.
    void queueUsageRecord(const UString& record);
    // Runs the installer the factory makes for the request; without one, the
    // installer's failure record goes to the request's callback. The run's result.
    static bool runInstaller(const InstallerRequest& request, bool upgrade);
    static bool runInstaller(InstallerKind kind, App* app, const AppEventCallback& callback, bool upgrade);
    // The consent of the user to a request that installs; logged when refused.
    static bool hasConsent(const UString& request);
    // The end of a removal that found its app or plug-in: the event to the listeners,
    // the usage record timed from the start, and the box naming the folders left.
    void finishRemoval(const UString& id, const std::vector<UString>& left, int64_t startTime);
    // An app folder's "app.esc", listed and installed from the folder.
    void importAppFolder(const UString& folder, const AppEventCallback& callback);
    void processPluginRequest(const UString& request, const UString& target, const UString& query, int startFlags,
                              const AppEventCallback& callback);
    // The callbacks of an installation a request started: each hands the record on,
    // then, on the last record of a successful installation (for an app also of one
    // that was present already), starts the app or plug-in when asked to.
    void startWhenInstalledOrPresent(UBag& record, const UString& query, int startFlags, bool start,
                                     const AppEventCallback& callback);
    void startWhenInstalled(UBag& record, const UString& query, int startFlags, bool start,
                            const AppEventCallback& callback);
    // The id predicate of a request: false stops the walk.
    struct RequestQuery;
    static bool matchRequestedApp(App* app, RequestQuery& query);
    static bool isUserAppOf(const UString& appId, const UString& userKey);
    void registerPatterns();
    // What a folder load came to: Refused when its descriptor is there but gives no app
    // (logged with the reason).
    enum class FolderLoad { Listed, Missing, Refused, Skipped };
    // The folder's app, listed unless its id is. With `laterIcons`, the icon step of a
    // listed app is left to runIconSteps and the app added to the list.
    FolderLoad loadAppFolder(const UString& folder, std::vector<App*>* laterIcons);
    // The icon step of a folder's app: its picture "logo.png" written from its icon.
    void saveIcon(App* app);
    // The icon steps of the apps a load listed, on a few threads at once.
    void runIconSteps(const std::vector<App*>& listed);

    // --- The index of `apps` by "Id" (AppManager.cpp); all under appListMutex ---
    // The first listed app whose "Id" is the id, as a walk of the list finds it; null
    // when none.
    App* firstAppWithId(const UString& id);
    // Appends to `apps` and to the index.
    void appendApp(uptr<App> app);
    // Moves the listed app at the position to the retired list.
    void retireApp(std::vector<uptr<App>>::iterator position);
    void rebuildAppIndex();

    // The fields in their fixed order; destruction runs backwards, so the retired apps
    // go last.
    // Replaced apps and removed apps and plug-ins; alive until release.
    std::vector<uptr<App>> retiredApps;    // guarded by appListMutex
    std::recursive_mutex appListMutex;
    std::vector<uptr<App>> apps;    // guarded by appListMutex
    // The first app of each "Id" in `apps`, so that a lookup by id does not walk a list
    // of thousands (the Java kind asks for its install folder, and so for its listed
    // twin, at every execute entry it reads). Kept in step by appendApp and addApp;
    // rebuilt from the list at the next lookup when it may be stale: after a removal
    // or retirement, when the list's size is not the one indexed, or when a listed
    // app's "Id" changed (a listed app holds appIdsChanged and raises it).
    std::unordered_map<UString, App*, AppIdHash> appsById;    // guarded by appListMutex
    size_t appsIndexed = 0;    // guarded by appListMutex
    std::atomic<bool> appIdsChanged {false};
    // Raised by every listing, retirement and replacement and by every attribute
    // change of a listed app (a listed app holds it as App::changeCount).
    std::atomic<uint64_t> appChanges {1};
    std::shared_ptr<const AppDirectory> directory;    // guarded by appListMutex
    // Filled during creation, read-only afterwards.
    std::vector<uptr<DescriptorPattern>> appPatterns;
    // The usage records not yet accepted by the service, oldest first.
    std::vector<UString> usageRecords;    // guarded by usageMutex
    // How many records the queue's limit has dropped from its front, ever.
    uint64_t usageRecordsDropped = 0;    // guarded by usageMutex
    std::mutex usageMutex;
    // Held for a whole upload, so that no record is sent twice.
    std::mutex uploadMutex;
    // An upload is queued on the pool and has not begun: records that arrive meanwhile
    // go with it, so a service that takes none never ties up more than two workers.
    std::atomic<bool> usageUploadQueued {false};
    std::vector<uptr<DescriptorPattern>> pluginPatterns;
    std::vector<uptr<Plugin>> plugins;    // guarded by appListMutex
    std::recursive_mutex listenerMutex;
    std::vector<AppManagerListener*> listeners;    // guarded by listenerMutex, not owned
    // Held by removals and by app activation, before appListMutex.
    std::recursive_mutex removalMutex;
    UString macAddress;    // guarded by addressMutex
    UString ipAddress;     // guarded by addressMutex
    std::mutex addressMutex;
    // The warm lock: guards the start state below.
    std::recursive_mutex lastUseMutex;
    UString lastStartedAppId;    // guarded by lastUseMutex
    // The steady-clock time of each warm app's last start.
    std::map<UString, int64_t> lastUseTimes;    // guarded by lastUseMutex
    // Ids of the last warm pass that were not listed or not the user's.
    std::vector<UString> pendingWarmIds;    // guarded by lastUseMutex
    const int32_t maxWarmApps = 3;
    MemoryStatus memoryStatus;    // guarded by lastUseMutex
    std::function<int64_t()> warmClock;    // guarded by lastUseMutex
    // Shared so that a reader's record outlives the check that replaces it.
    std::shared_ptr<ClientRelease> latestRelease;    // guarded by releaseMutex
    // The SHA-256 of each program upgradeClient checked, by path.
    std::map<UString, UString> verifiedUpgrades;    // guarded by releaseMutex
    std::mutex releaseMutex;
    std::function<void(int32_t)> activationPause;    // set before activations run
    // Running shared browser programs, by useFlash * 2 + cors. The records belong to
    // the apps that started them; a slot shares one so that its stop can finish.
    std::mutex sharedBrowserMutex;
    std::array<AppProcessPtr, 4> sharedBrowsers;    // guarded by sharedBrowserMutex
};

// The name of the signed-in user's folder and user key: the "%x" hash of the user id,
// or "anonymous" when nobody is signed in.
UString getUserFolderName();

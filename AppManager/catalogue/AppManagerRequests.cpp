// Requests from outside the program: command-line arguments, the text a second
// instance hands over, and "orvex://" addresses. Each ends in the start of a listed
// app or plug-in, the installation of an app from its descriptor, or the import of a
// package or folder. An installation or import happens only with the user's consent.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "AppsPackage.h"
#include "Installer.h"
#include "Log.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UHttpClient.h"
#include "UZipFile.h"
#include "Util.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Pool threads read the callback while another thread may be setting it, so both sides copy or
// replace it under this lock.
std::mutex g_consentLock;    // guards g_consent
AppManager::RequestConsent g_consent;

// Reference files name further requests, which may be reference files again, each a
// download when it is a web address. One request (the reference file that began it and
// every one it leads to) reads each file once and at most this many files, however
// wide or deep they branch; a chain deeper than kMaxReferenceDepth is a loop.
constexpr int kMaxReferenceDepth = 8;
constexpr size_t kMaxReferenceFiles = 64;

// Kept per thread, because the files named by a reference file are processed on the same thread,
// inside the call that read it. If A names B and B names A, A is read at depth 0 and B at depth 1;
// the second A, at depth 2, is found in the set and skipped.
struct ReferenceWalk {
    int depth = 0;
    std::set<std::string> read;  // the files this request has read
};
thread_local ReferenceWalk t_referenceWalk;

// Set when the user refused a request of the list this thread processes.
thread_local bool t_consentRefused = false;

// Searching backwards from position 0 can match at the very start and nowhere else, so a long text
// is not scanned.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Blanks around the text and "/" at its end removed.
UString trimmedTarget(const UString& text)
{
    std::string bytes = text.trim(" ").str();
    while (!bytes.empty() && bytes.back() == '/')
        bytes.pop_back();
    return UString(std::move(bytes));
}

// A request may carry sign-on values in its query ("orvex://start/app?ssoKey=..."): the
// log shows it as an address is shown, without query or fragment.
void logRequests(const std::vector<UString>& requests)
{
    ULOG_DEBUG("asyncDynamicProcessApp begin, request app size: %lu, first app: %s",
               static_cast<unsigned long>(requests.size()),
               requests.empty() ? "" : Util::addressForLog(Util::hideLoginTokens(requests.front())).c_str());
}

// Stage 1 with a false result is what startWhenInstalled and startWhenInstalledOrPresent read as
// finished without success, so such a record starts nothing.
UBag failureRecord(int eventId)
{
    UBag record;
    record["eventID"] = UValue(eventId);
    record["stage"] = UValue(1);
    record["result"] = UValue(false);
    record["errorCode"] = UValue(-10);
    return record;
}

} // namespace

// What one request asks for, taken apart.
struct AppManager::RequestQuery {
    UString target;
    UString discriminator;
    UString* result = nullptr;
    bool* found = nullptr;
};

void AppManager::setRequestConsent(RequestConsent consent)
{
    std::lock_guard lock(g_consentLock);
    g_consent = std::move(consent);
}

// Without a callback the answer is no. A refusal is also noted in t_consentRefused for
// doDynamicProcessAppWithShortcut, which runs on the same thread and gets no return value from the
// request methods in between.
bool AppManager::hasConsent(const UString& request)
{
    // The callback is copied and called outside the lock: it may wait long for the user, and a
    // setRequestConsent call made meanwhile would block or, from the callback itself, deadlock.
    RequestConsent consent;
    {
        std::lock_guard lock(g_consentLock);
        consent = g_consent;
    }
    if (consent && consent(request))
        return true;
    t_consentRefused = true;
    ULOG_ERROR("The request %s is refused: it would install an app without the user's consent",
               Util::addressForLog(request).c_str());
    return false;
}

// Returns before anything is processed. Without a thread pool the requests are dropped and the
// callback is not called.
void AppManager::asyncDynamicProcessApp(const std::vector<UString>& requests, AppEventCallback callback)
{
    logRequests(requests);
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, requests, callback = std::move(callback)] {
            // The captured values are const inside the lambda, while dynamicProcessApps takes both
            // by non-const reference, hence the copies.
            std::vector<UString> list = requests;
            AppEventCallback copy = callback;
            dynamicProcessApps(list, copy);
        });
}

void AppManager::asyncDynamicProcessAppWithShortcut(const std::vector<UString>& requests, AppEventCallback callback)
{
    logRequests(requests);
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, requests, callback = std::move(callback)] { doDynamicProcessAppWithShortcut(requests, callback); });
}

// Processes the whole list, then makes a shortcut for its first entry alone, and only if that
// entry is a folder holding the descriptor. One refusal anywhere in the list is enough to drop the
// shortcut.
void AppManager::doDynamicProcessAppWithShortcut(const std::vector<UString>& requests,
                                                 const AppEventCallback& callback)
{
    std::vector<UString> list = requests;
    AppEventCallback copy = callback;
    // Pool threads are reused, and the other entry points leave the flag as it is, so a refusal
    // from an earlier job could still be set here.
    t_consentRefused = false;
    dynamicProcessApps(list, copy);
    const bool refused = t_consentRefused;
    t_consentRefused = false;
    if (list.empty())
        return;
    // What the user refused to take in gets no shortcut either.
    if (refused) {
        ULOG_DEBUG("no shortcut for %s: the user refused the request",
                   Util::addressForLog(Util::hideLoginTokens(list.front())).c_str());
        return;
    }
    const UString descriptor = list.front() + "/client.esc";
    if (Util::getPathType(descriptor) != Util::PATH_FILE)
        return;
    // This object serves to read the id; the shortcut is made for the listed app of that id. If
    // the descriptor cannot be loaded, the empty id makes createAppShortcut return without a
    // shortcut.
    uptr<App> app = loadAppFromDescriptor(descriptor, false);
    createAppShortcut(app ? app->getId() : UString());
}

void AppManager::dynamicProcessApps(std::vector<UString>& requests, AppEventCallback& callback)
{
    for (UString& request : requests)
        if (!request.isEmpty())
            dynamicProcessApp(request, callback);
}

void AppManager::dynamicProcessApp(UString& request, AppEventCallback& callback)
{
    if (request.endsWith(".zip"))
        processZipPackage(request, callback);
    else if (request.endsWith(".vpk"))
        processPackageFile(request, callback);
    else if (request.endsWith(".escr"))
        processReferenceFile(request, callback);
    else if (Util::getPathType(request) == Util::PATH_DIRECTORY)
        processAppFolder(request, callback);
    else
        processAppByUri(request, callback);
}

void AppManager::processZipPackage(const UString& request, const AppEventCallback& callback)
{
    // Asked before the download, so a refused web archive is not even fetched.
    if (!hasConsent(request))
        return;
    const auto fail = [this, &callback] {
        UBag record = failureRecord(15);
        relayEvent(record, callback);
    };
    UString local = request;
    if (Util::isUrl(request)) {
        local = AppContext::getInstance(true)->getTempPath() + "/" + Util::nameHashText(request) + "_"
            + Util::getFileName(request, true);
        uptr<UHttpClient> client = UHttpClient::create();
        // Only web addresses are fetched.
        if (!Util::isWebAddress(request) || !client->setUrl(request) || client->download(local, nullptr) != 0) {
            fail();
            return;
        }
    }
    const int type = Util::getPathType(local);
    if (type == Util::PATH_NONE) {
        fail();
        return;
    }
    // Archives of one file name share their import folder: one at a time.
    PackageImportLock importing(request);
    if (type == Util::PATH_FILE) {
        std::unique_ptr<UZipFile> archive = UZipFile::create();
        const UString folder = getImportFolder(request);
        if (!folder.isEmpty() && archive->openFile(local)) {
            // Emptied only once the archive has opened, so an unreadable archive leaves the
            // earlier import in place, and files of that import do not mix with the new ones.
            Util::removeDirectory(folder, false);
            // The local path turns to the folder only after a complete extraction; otherwise it
            // still names the archive, and the directory test below keeps a half-unpacked folder
            // from being imported.
            if (archive->extractAll(folder))
                local = folder;
        }
    }
    if (Util::getPathType(local) == Util::PATH_DIRECTORY)
        importAppFolder(local, callback);
}

void AppManager::processPackageFile(const UString& request, const AppEventCallback& callback)
{
    UBag record;
    record["eventID"] = UValue(12);
    record["vpkFile"] = UValue(request);
    std::vector<ManifestAppInfo> apps;
    // Held until the method returns, so the unpacked packages are still covered by the lock while
    // installAppPackages uses them.
    PackageImportLock importing(request);
    if (unpackAppsPackage(request, apps).isEmpty()) {
        record["stage"] = UValue(1);
        record["result"] = UValue(false);
        record["errorCode"] = UValue(-10);
        relayEvent(record, callback);
        return;
    }
    if (hasConsent(request))
        installAppPackages(apps, request, callback);
}

void AppManager::processReferenceFile(const UString& request, AppEventCallback& callback)
{
    // At depth 0 the set is empty, so none of the three early returns below can be taken by the
    // first file. They happen inside a walk, whose first file clears the set at the end.
    ReferenceWalk& walk = t_referenceWalk;
    const UString shown = Util::addressForLog(request);
    // The first file runs at depth 0 and each nested one a step deeper, so a chain of eight files
    // (depths 0 to 7) is read and the ninth is refused.
    if (walk.depth >= kMaxReferenceDepth) {
        ULOG_ERROR("reference file %s not read: reference files name each other", shown.c_str());
        return;
    }
    if (walk.read.count(request.str())) {
        ULOG_WARN("reference file %s not read again: this request has read it already", shown.c_str());
        return;
    }
    if (walk.read.size() >= kMaxReferenceFiles) {
        ULOG_WARN("reference file %s not read: this request has read %lu reference files, the most one may",
                  shown.c_str(), static_cast<unsigned long>(kMaxReferenceFiles));
        return;
    }
    // Entered before reading, so that a file naming itself is caught, and a file that cannot be
    // read still counts towards the limit and is not tried again.
    walk.read.insert(request.str());
    const UString text = Util::readFile(request);
    if (!text.isEmpty()) {
        // A carriage return left at the end of a line would hide endings such as ".zip" from
        // dynamicProcessApp. Empty lines are skipped by dynamicProcessApps.
        std::vector<UString> lines = text.replace("\r\n", "\n").split('\n');
        ++walk.depth;
        dynamicProcessApps(lines, callback);
        --walk.depth;
    }
    // The request that began with the first reference file ends here.
    if (walk.depth == 0)
        walk.read.clear();
}

void AppManager::processAppFolder(const UString& folder, const AppEventCallback& callback)
{
    if (hasConsent(folder))
        importAppFolder(folder, callback);
}

void AppManager::importAppFolder(const UString& folder, const AppEventCallback& callback)
{
    const UString descriptor = folder + "/app.esc";
    uptr<App> app;
    if (Util::getPathType(descriptor) == Util::PATH_FILE)
        app = loadAppFromDescriptor(descriptor, false);
    // Taken before addInstalledApp, which is handed the owning pointer itself; from there on the
    // app is reached through the list by this id.
    const UString id = app ? app->getId() : UString();
    const AppEventCallback relay = makeRelay(callback);
    if (!addInstalledApp(app, relay))
        return;
    App* listed = findApp(id);
    if (!listed)
        return;
    listed->setAttribute(UString("owner"), UValue(getUserFolderName()));
    runInstaller(InstallerKind::Local, listed, relay, false);
}

// A visitor for forEachApp: true goes on to the next app, false ends the walk. If no app of the id
// has the wanted discriminator, the id found is kept all the same, so the discriminator is a
// preference and not a condition.
bool AppManager::matchRequestedApp(App* app, RequestQuery& query)
{
    if (app->getId() != query.target)
        return true;
    *query.result = app->getId();
    *query.found = true;
    // With a discriminator only the app that has it ends the walk.
    return !query.discriminator.isEmpty() && app->getDiscriminator() != query.discriminator;
}

// Takes the text apart from the left: scheme, verb, discriminator, then target and query. A listed
// app is started at once without asking for consent; any other target is installed from its
// descriptor address after consent.
void AppManager::processAppByUri(const UString& request, const AppEventCallback& callback)
{
    ULOG_DEBUG("process app by uri: %s", Util::addressForLog(Util::hideLoginTokens(request)).c_str());
    const std::string text = request.str();
    std::string remainder;
    // A plain id or path starts its app without a verb, a plain web address does not.
    bool start = !Util::isUrl(request);
    bool scheme = false;
    bool ext = false;
    if (startsWith(text, "orvex://ext:")) {
        scheme = ext = true;
        remainder = trimmedTarget(UString(text.substr(12))).str();
    } else if (startsWith(text, "\"orvex://")) {
        // The system hands the address over between double quotes.
        scheme = true;
        start = false;
        remainder = text.size() > 9 ? text.substr(9, text.size() - 10) : std::string();
    } else if (startsWith(text, "orvex://")) {
        scheme = true;
        start = false;
        remainder = text.substr(8);
    } else {
        remainder = text;
    }

    int startFlags = 0;
    bool full = false;
    bool rstart = false;
    bool corbel = false;
    UString discriminator;
    // Splits "abc/app1" into discriminator "abc" and remainder "app1". Without a slash the whole
    // remainder stays the target and the discriminator stays empty.
    const auto takeDiscriminator = [&remainder, &discriminator] {
        const size_t slash = remainder.find('/');
        if (slash == std::string::npos)
            return;
        discriminator = UString(remainder.substr(0, slash));
        remainder.erase(0, slash + 1);
    };
    if (startsWith(remainder, "start/")) {
        remainder.erase(0, 6);
        start = true;
    } else if (startsWith(remainder, "fullstart/")) {
        remainder.erase(0, 10);
        start = full = true;
    } else if (startsWith(remainder, "silencestart/")) {
        remainder.erase(0, 13);
        start = true;
    } else if (startsWith(remainder, "rstart/")) {
        remainder.erase(0, 7);
        start = rstart = true;
    } else if (startsWith(remainder, "start:")) {
        remainder.erase(0, 6);
        start = true;
        takeDiscriminator();
    } else if (startsWith(remainder, "active/")) {
        remainder.erase(0, 7);
        start = true;
        startFlags = 4;
    } else if (startsWith(remainder, "active:") || startsWith(remainder, "active_")) {
        remainder.erase(0, 7);
        start = true;
        startFlags = 4;
        // Has to be read before takeDiscriminator, which removes "corbel/" from the remainder.
        corbel = startsWith(remainder, "corbel/");
        takeDiscriminator();
    }

    UString query;
    UString target;
    const size_t mark = remainder.find('?');
    // After "fullstart/" a "?" belongs to the target, so the address stays whole and the query
    // empty. Otherwise "app1/?a=b" gives target "app1" and query "a=b".
    if (mark != std::string::npos && !full) {
        query = UString(remainder.substr(mark + 1));
        target = trimmedTarget(UString(remainder.substr(0, mark)));
    } else {
        target = trimmedTarget(UString(remainder));
    }

    if (ext) {
        processPluginRequest(request, target, query, startFlags, callback);
        return;
    }

    UString id;
    if (Util::isUrl(target)) {
        id = getAppIdByUrl(target, rstart, corbel);
    } else if (!target.isEmpty()) {
        bool found = false;
        RequestQuery lookup {target, discriminator, &id, &found};
        forEachApp([&lookup](App* app) { return matchRequestedApp(app, lookup); });
    }

    // An app that is listed but not the user's goes on to the installation part; if it was named
    // by a plain id, it ends there as a bad address.
    if (!id.isEmpty() && isUserApp(id)) {
        ULOG_DEBUG("The request app %s is found, id %s, it will %s be started", Util::addressForLog(request).c_str(),
                   id.c_str(),
                   start || scheme ? "" : "not");
        if (start || scheme)
            asyncStartApp(id, query, startFlags, UString(), -1, callback);
        return;
    }
    ULOG_DEBUG("The request app %s is not found", Util::addressForLog(target).c_str());
    if (!Util::isUrl(target) && !target.endsWith(".esc")) {
        ULOG_ERROR("Bad request web url: %s", Util::addressForLog(target).c_str());
        return;
    }
    // An entry page of the Corbel or Tallis cloud clients is named after them.
    const auto pageless = [&target] { return !target.endsWith(".esc") && !target.endsWith(".jsp"); };
    // Once the first test has appended its page, the target ends in ".jsp" and the second test
    // leaves it alone.
    if (query.indexOf(UString("kirra.ui.corbel.applet.orvex.Loader")) >= 0 && pageless())
        target = Util::resolvePath(target, UString("corbelapp.jsp"));
    if (query.indexOf(UString("kirra.ui.corbel.login.LoginAction")) >= 0 && pageless())
        target = Util::resolvePath(target, UString("talliscloudapp.jsp"));
    if (!hasConsent(request))
        return;
    ULOG_DEBUG("install app by commandline %s", Util::addressForLog(target).c_str());
    // The handler runs after this method may have returned, so it holds copies of the query, flags
    // and callback.
    asyncInstallAppByUrl(target, [this, query, startFlags, start, callback](UBag& record) {
        startWhenInstalledOrPresent(record, query, startFlags, start, callback);
    });
}

// A plug-in found by its protocol name is started without consent. Otherwise an address is needed,
// from the target itself or from the service's first package, and without one the request ends
// silently.
void AppManager::processPluginRequest(const UString& request, const UString& target, const UString& query,
                                      int startFlags, const AppEventCallback& callback)
{
    UString address;
    if (Util::isUrl(target)) {
        address = target;
    } else {
        Plugin* plugin = findPluginByName(target, UString("protocol"));
        if (plugin && !plugin->getId().isEmpty()) {
            asyncStartPlugin(plugin->getId(), query, startFlags, callback);
            return;
        }
        std::vector<uptr<Plugin>> packages;
        ServerInvoker* invoker = ServerInvoker::getInstance();
        if (target.startsWith("ext_"))
            invoker->loadExtPackageById(target, packages);
        else
            invoker->searchExtPackageByName(UString("DIDivurAze"), packages);
        // The service's records name their package by its address.
        if (!packages.empty())
            address = packages.front()->getPath().isEmpty() ? packages.front()->getAddress()
                                                            : packages.front()->getPath();
    }
    if (address.isEmpty())
        return;
    if (!address.endsWith(".esc")) {
        if (!address.endsWith("/"))
            address += "/";
        address += "ext.esc";
    }
    if (!hasConsent(request))
        return;
    asyncInstallAppByUrl(address, [this, query, startFlags, callback](UBag& record) {
        startWhenInstalled(record, query, startFlags, true, callback);
    });
}

// Called for the installation's event records; the caller's callback sees each one before it is
// judged. Error code -6 counts like success here, so an app that was already present is started
// too.
void AppManager::startWhenInstalledOrPresent(UBag& record, const UString& query, int startFlags, bool start,
                                             const AppEventCallback& callback)
{
    if (callback)
        callback(record);
    const bool done = record.get(UString("stage"), UValue(0)).toInt() == 1;
    const bool installed =
        record.get(UString("result")).toBool() || record.get(UString("errorCode")).toInt() == -6;
    if (!done || !installed || !start)
        return;
    const UString appId = record.get(UString("appid"), UValue(UString())).toString();
    if (findApp(appId))
        asyncStartApp(appId, query, startFlags, UString(), -1, callback);
}

// Unlike startWhenInstalledOrPresent, this accepts a true result only; error code -6 does not lead
// to a start.
void AppManager::startWhenInstalled(UBag& record, const UString& query, int startFlags, bool start,
                                    const AppEventCallback& callback)
{
    if (callback)
        callback(record);
    const bool done = record.get(UString("stage"), UValue(0)).toInt() == 1;
    if (!done || !record.get(UString("result")).toBool() || !start)
        return;
    const UString pluginId = record.get(UString("appid"), UValue(UString())).toString();
    if (findPlugin(pluginId))
        asyncStartPlugin(pluginId, query, startFlags, callback);
}

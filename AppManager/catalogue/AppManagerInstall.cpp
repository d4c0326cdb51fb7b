// Installing: an app object, the app behind an address, a reinstall, an upgrade and a
// runtime switch, each through the installer of its kind; the registration of an
// installed app with the service; and the search of the apps behind an address.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "BaseUI.h"
#include "Installer.h"
#include "Log.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UserAppManager.h"
#include "Util.h"

#include <memory>

namespace {

// Null is an expected answer: each caller tests it, and a request that finds no pool ends there
// without sending a record.
ThreadPool* pool()
{
    return AppContext::getInstance(true)->getThreadPool();
}

bool isFile(const UString& path)
{
    return !path.isEmpty() && Util::getPathType(path) == Util::PATH_FILE;
}

// The caller adds what identifies the request, such as "appid" or "url". The event number tells
// the listener which operation failed: here 5 goes with an install, 8 with an upgrade and 17 with
// a runtime switch.
UBag failureRecord(int eventId, int errorCode)
{
    UBag record;
    record["eventID"] = UValue(eventId);
    record["stage"] = UValue(1);
    record["result"] = UValue(false);
    record["errorCode"] = UValue(errorCode);
    return record;
}

void send(UBag& record, const AppEventCallback& callback)
{
    if (callback)
        callback(record);
}

} // namespace

// Gives back the installer's own result. When the factory has none for this kind, the app is not
// touched: the callback gets a record with code -7 and the result is false.
bool AppManager::runInstaller(const InstallerRequest& request, bool upgrade)
{
    uptr<Installer> installer = InstallerFactory::create(request);
    if (installer)
        return installer->run(upgrade);
    // The request may carry no app, so the id falls back to an empty one instead of reading
    // through a null pointer.
    const UString id = request.app ? request.app->getId() : UString();
    ULOG_ERROR("No %s installer in this version: app %s is left as it is", InstallerFactory::name(request.kind),
               id.c_str());
    UBag record = failureRecord(InstallerFactory::eventId(request.kind), -7);
    record["appid"] = UValue(id);
    record["id"] = UValue(id);
    send(record, request.callback);
    return false;
}

bool AppManager::runInstaller(InstallerKind kind, App* app, const AppEventCallback& callback, bool upgrade)
{
    InstallerRequest request;
    request.kind = kind;
    request.app = app;
    request.callback = callback;
    return runInstaller(request, upgrade);
}

void AppManager::asyncInstallAppByUrl(const UString& address, AppEventCallback callback)
{
    ThreadPool* workers = pool();
    if (!workers)
        return;
    // Listeners see every record; the caller's callback follows.
    AppEventCallback relay = makeRelay(std::move(callback));
    workers->post([this, address, relay] { installAppByUrl(address, relay); });
}

void AppManager::asyncInstallApp(uptr<App> app, AppEventCallback callback)
{
    if (!app)
        return;
    // Keeps the low byte of the status and replaces all higher bits with 0x100: 0x203 becomes
    // 0x103.
    app->setStatus((app->getStatus() & 0xFF) | 0x100);
    app->setAttribute(UString("owner"), UValue(getUserFolderName()));
    ThreadPool* workers = pool();
    if (!workers)
        return;
    // A queued task is copied: the app, not listed yet, travels shared and is freed
    // with the last copy when the pool refuses the post or installApp leaves it.
    auto owned = std::make_shared<uptr<App>>(std::move(app));
    // The relay is made here because installApp passes its callback on as it is. Wrapping it again
    // further down would send each record through two relays.
    workers->post([this, owned, relay = makeRelay(std::move(callback))] { installApp(std::move(*owned), relay); });
}

void AppManager::installAppByUrl(UString address, const AppEventCallback& callback)
{
    // Runs on a worker, since loading may read from the network before anything is listed.
    uptr<App> app = loadAppFromDescriptor(address, true);
    if (app) {
        app->setAttribute(UString("owner"), UValue(getUserFolderName()));
        installApp(std::move(app), callback);
        return;
    }
    // The order of the tests matters: during release the code is -3 and the address is not checked
    // at all. Otherwise a web address gives -2 when checkAddress returns 0 and -5 when it doesn't,
    // and a local path stays at -1.
    int code = -1;
    if (releasing)
        code = -3;
    else if (Util::isUrl(address))
        code = checkAddress(address) == 0 ? -2 : -5;
    ULOG_DEBUG("Install app, load app failed:url=%s , code=%d ", Util::addressForLog(address).c_str(), code);
    UBag record = failureRecord(5, code);
    record["url"] = UValue(address);
    send(record, callback);
}

void AppManager::installApp(uptr<App> app, const AppEventCallback& callback)
{
    // Read before the next call, which leaves app empty whether it succeeds or not.
    const UString id = app ? app->getId() : UString();
    if (!addInstalledApp(app, callback))
        return;
    // The second step carries the id, not a pointer: the list owns the app by now and may drop it
    // before the task runs. doInstallApp looks it up again.
    if (ThreadPool* workers = pool())
        workers->post([this, id, callback] { doInstallApp(id, callback); });
}

void AppManager::doInstallApp(const UString& appId, const AppEventCallback& callback)
{
    App* app = findApp(appId);
    if (!app)
        app = findPlugin(appId);
    // Removed since it was registered: nothing to install, nothing to tell.
    if (!app)
        return;
    runInstaller(InstallerKind::Install, app, callback, false);
}

// Takes the object in every case: app is empty on return. True means it is listed and assigned to
// the user. False means a failure record has been sent: -3 or -1 for no app, -6 when the list did
// not take it.
bool AppManager::addInstalledApp(uptr<App>& app, const AppEventCallback& callback)
{
    if (!app) {
        UBag record = failureRecord(5, releasing ? -3 : -1);
        send(record, callback);
        return false;
    }
    const UString id = app->getId();
    bool taken = false;
    if (auto* plugin = dynamic_cast<Plugin*>(app.get())) {
        // Both pointers hold the same object until the release on the next line. Without that
        // release it would be freed twice.
        uptr<Plugin> owned(plugin);
        app.release();
        taken = addPlugin(owned);
    } else {
        // Set here as well, because apps from installAppByUrl and from a reinstall do not pass
        // through asyncInstallApp.
        app->setStatus((app->getStatus() & 0xFF) | 0x100);
        // An app of the id that is listed but not the user's gives way to this one.
        taken = !isUserApp(id) && addApp(app, true);
    }
    // Frees an app that addApp left behind, and does nothing when it was taken.
    app.reset();
    if (!taken) {
        UBag record = failureRecord(5, -6);
        record["appid"] = UValue(id);
        send(record, callback);
        return false;
    }
    UserAppManager::getInstance()->addUserApp(id, getUserFolderName());
    return true;
}

void AppManager::asyncReinstallApp(uptr<App> app, AppEventCallback callback)
{
    if (!app)
        return;
    // The worker gets a clone, because the object passed in is freed when this function returns.
    uptr<UObject> object = app->clone();
    auto* copy = dynamic_cast<App*>(object.get());
    if (!copy) {
        ULOG_ERROR("Reinstall of app %s: no copy could be made of it", app->getId().c_str());
        return;
    }
    object.release();
    auto owned = std::make_shared<uptr<App>>(copy);
    // Must come before the post: once the task is queued, the copy belongs to the worker.
    copy->setAttribute(UString("owner"), UValue(getUserFolderName()));
    if (ThreadPool* workers = pool())
        workers->post([this, owned, callback = std::move(callback)] { doReinstallApp(std::move(*owned), callback); });
}

void AppManager::doReinstallApp(uptr<App> copy, const AppEventCallback& callback)
{
    if (!copy)
        return;
    // The old entry has to go first, as addInstalledApp refuses with -6 an app the user still has.
    // If the install is then refused, nothing here puts the old entry back.
    removeApp(copy->getId());
    installApp(std::move(copy), makeRelay(callback));
}

void AppManager::asyncUpgradeApp(const UString& appId, AppEventCallback callback)
{
    if (ThreadPool* workers = pool())
        workers->post([this, appId, relay = makeRelay(std::move(callback))] { doUpgradeApp(appId, relay); });
}

void AppManager::doUpgradeApp(const UString& appId, const AppEventCallback& relay)
{
    App* app = findApp(appId);
    if (!app) {
        // Unlike doInstallApp, which ends silently, an upgrade of an app that is no longer listed
        // is reported, with code -9.
        UBag record = failureRecord(8, -9);
        record["appid"] = UValue(appId);
        send(record, relay);
        return;
    }
    app->setAttribute(UString("owner"), UValue(getUserFolderName()));
    runInstaller(InstallerKind::Upgrade, app, relay, true);
}

void AppManager::asyncSwitchAppJre(const UString& appId, bool useX64, AppEventCallback callback)
{
    if (ThreadPool* workers = pool())
        workers->post([this, relay = makeRelay(std::move(callback)), appId, useX64] {
            doSwitchAppJre(appId, useX64, relay);
        });
}

void AppManager::doSwitchAppJre(const UString& appId, bool useX64, const AppEventCallback& relay)
{
    App* app = findApp(appId);
    if (!app) {
        UBag record = failureRecord(17, -16);
        send(record, relay);
        return;
    }
    app->setAttribute(UString("owner"), UValue(getUserFolderName()));
    // Filled in by hand because the shorter runInstaller overload has no parameter for useX64.
    InstallerRequest request;
    request.kind = InstallerKind::SwitchJre;
    request.app = app;
    request.callback = relay;
    request.useX64 = useX64;
    runInstaller(request, false);
}

void AppManager::registerInstalledApp(const UString& appId)
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (invoker->getAccount().isEmpty())
        return;
    std::vector<UString> files;
    {
        // The lock covers the lookup and every read through the pointer, so the app cannot leave
        // the list meanwhile. Only path strings leave the block, and the service is called after
        // the lock is released.
        std::lock_guard lock(appListMutex);
        App* app = findApp(appId);
        if (app && !app->getInternal()) {
            const UString descriptor = app->getUserInstallDir() + "/app.esc";
            if (isFile(descriptor))
                files.push_back(descriptor);
            // Only a file of the app's own: a built-in icon has no file.
            const UString icon = app->getIconPath(false);
            if (isFile(icon))
                files.push_back(icon);
        }
    }
    // Empty when the app is unlisted or internal, or has neither file on disk; the service is then
    // not called.
    if (!files.empty())
        invoker->asyncRegisterApp(appId, files);
}

void AppManager::asyncSearchAppsByAddress(const UString& address, AppSearchCallback callback)
{
    if (ThreadPool* workers = pool())
        workers->post([this, address, callback = std::move(callback)] { doSearchAppsByAddress(address, callback); });
}

void AppManager::doSearchAppsByAddress(const UString& address, const AppSearchCallback& callback)
{
    const UString typed = address.trim();
    std::vector<uptr<App>> found;
    // Freed after the callback, with what the callback left in the list.
    uptr<App> dropped;
    uptr<App> first = loadAppFromDescriptor(typed, true);
    if (first) {
        const bool tallis = first->isTallisCloud();
        // The Tallis page wins if both tests hold. For a Kirra app, "shop" leads to
        // "shop/kirracloud", and "shop/" to the same text without a doubled slash. A second app
        // that fails to load is simply left out.
        if (tallis || first->isKirraCloud()) {
            // The cloud's own entry page describes a second app beside the first.
            const UString derived = typed + (typed.endsWith("/") ? "" : "/") + (tallis ? "talliscloudapp.jsp" : "kirracloud");
            uptr<App> second = loadAppFromDescriptor(derived, true);
            found.push_back(std::move(first));
            if (second)
                found.push_back(std::move(second));
        } else if (first->getCategory().toUpper().indexOf(UString("KELDAR")) >= 0) {
            // Such an app is not offered: found stays empty, so the callback gets one of the
            // failure codes below although a descriptor was read.
            dropped = std::move(first);
        } else {
            found.push_back(std::move(first));
        }
    }
    if (!callback)
        return;
    // Zero goes with one or two apps. An empty list gets the same codes as a failed load in
    // installAppByUrl.
    int code = 0;
    if (found.empty()) {
        code = -1;
        if (Util::isUrl(typed))
            code = releasing ? -3 : (checkAddress(typed) == 0 ? -2 : -5);
    }
    // The list lives on this worker's stack: the worker waits for the handler.
    if (!BaseUI::post([&callback, code, &found] {
            int answered = code;
            callback(answered, found);
        }, true))
        ULOG_WARN("The apps found at %s were not shown: the UI has gone", Util::addressForLog(typed).c_str());
}

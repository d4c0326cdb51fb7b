// The install pipeline: run and the steps around the downloads and the setup.
#include "AppInstaller.h"

#include "App.h"
#include "AppManager.h"
#include "Log.h"
#include "Plugin.h"
#include "Util.h"
#include "UtilSystem.h"

#include <chrono>
#include <thread>

namespace {

// Drives one install from the first status change to the end record. `run` notes the owner and
// whether the install folder exists, `stepsSucceeded` runs the steps up to the first that fails,
// and `run` then either cleans up and reports -7 or marks the app installed. The steps pass their
// results on through members such as `serverApp`, `resources` and `madeInstallDir`, so their order
// matters. The pause hook is shared by all installers of the process and has a lock of its own,
// since download threads wait through it too.
std::mutex g_pauseLock;    // guards g_pause
AppInstaller::Pause g_pause;

// Usage records count whole seconds.
int64_t nowInWholeSeconds()
{
    // Integer division drops the milliseconds but keeps the unit: 1234567 becomes 1234000.
    return Util::currentTimeMillis() / 1000 * 1000;
}

} // namespace

std::mutex AppInstaller::sharedDownloadLock;
std::mutex AppInstaller::sharedSetupLock;

void AppInstaller::setPause(Pause pause)
{
    std::lock_guard lock(g_pauseLock);
    g_pause = std::move(pause);
}

void AppInstaller::pause(int milliseconds)
{
    Pause pause;
    {
        // The hook is copied under the lock and called after its release, so a long wait holds up
        // no other thread and a hook may call `setPause` without a deadlock.
        std::lock_guard lock(g_pauseLock);
        pause = g_pause;
    }
    if (pause)
        pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

UString AppInstaller::parentOf(const UString& path)
{
    const std::string& bytes = path.str();
    // A '/' wins even when a '\' follows it: "a/b\c" gives "a". A trailing separator is all that
    // "a/b/" loses, giving "a/b", and "/a" gives an empty text.
    size_t cut = bytes.rfind('/');
    if (cut == std::string::npos)
        cut = bytes.rfind('\\');
    return cut == std::string::npos ? UString() : UString(bytes.substr(0, cut));
}

bool AppInstaller::exists(const UString& path)
{
    return !path.isEmpty() && Util::getPathType(path) != Util::PATH_NONE;
}

AppInstaller::AppInstaller(App* app, AppEventCallback callback)
    : app(app), callback(std::move(callback))
{
}

AppInstaller::~AppInstaller() = default;

App* AppInstaller::sourceApp() const
{
    return serverApp ? serverApp.get() : app;
}

bool AppInstaller::run(bool upgrade)
{
    if (!app)
        return false;
    const UString id = app->getId();
    ULOG_DEBUG("Start install app %s ", id.c_str());
    startTime = nowInWholeSeconds();
    setEventInfo(0, UString("PrepareInstall"), UString("..."), UString());
    statusBefore = app->getStatus();
    // The bit lies in the low byte, so it survives the mask in `prepare`: a status of 0 becomes
    // 0x8 here and 0x108 there.
    if (upgrade)
        app->setStatus(app->getStatus() | 0x8);
    owner = app->getAttribute(UString("owner")).toString();
    const UString installDir = app->getInstallDir();
    // Has to be asked before the first step. Once a step has created the folder, `cleanUp` could
    // not tell it from one that held an earlier install.
    madeInstallDir = !installDir.isEmpty() && Util::getPathType(installDir) == Util::PATH_NONE;

    if (!stepsSucceeded(upgrade)) {
        // Comes before the record, so a callback that reads the app's status already finds the
        // failure bit.
        cleanUp();
        UBag record;
        record["result"] = UValue(false);
        record["stage"] = UValue(1);
        record["errorCode"] = UValue(-7);
        record["id"] = UValue(id);
        reportEvent(record);
        ULOG_DEBUG("End install app %s  Failed ", id.c_str());
        return false;
    }

    app->setInstallProgress(100);
    app->setStatus(0);
    UBag record;
    record["stage"] = UValue(1);
    record["id"] = UValue(id);
    record["result"] = UValue(true);
    // Must be set before `reportToManager`, which stores it with `startTime` in the usage record.
    endTime = nowInWholeSeconds();
    reportToManager();
    setEventInfo(0, UString("SetupSucceed"), UString(" "), UString(" "));
    ULOG_DEBUG("End install app %s  Success", id.c_str());
    record["owner"] = UValue(owner);
    pause(100);
    reportEvent(record);
    return true;
}

bool AppInstaller::stepsSucceeded(bool upgrade)
{
    // Evaluation stops at the first false. `readInstallParams` has to precede whatever resolves an
    // address, because it decides which app `sourceApp` returns.
    if (!prepare() || !readInstallParams() || !installIcons())
        return false;
    // Returns no verdict: a resource that is not found just gets its state, and `download` decides
    // whether that fails the install.
    checkResources();
    if (upgrade && app->getAutoClean())
        app->clearCache();
    return download() && setup() && finish();
}

bool AppInstaller::prepare()
{
    // Bits above the low byte left from an earlier run are dropped: 0x301 becomes 0x101.
    app->setStatus((app->getStatus() & 0xFF) | 0x100);
    UBag record;
    record["stage"] = UValue(0);
    record["id"] = UValue(app->getId());
    reportEvent(record);
    app->terminate();
    return true;
}

bool AppInstaller::readInstallParams()
{
    // Other apps install from the description they already carry, and `serverApp` stays null for
    // them.
    if (!app->getOnbuild() && app->getCategory().toLower() != "plugin")
        return true;
    // A plug-in object was read from its "ext.esc" at its source just now; the
    // catalogue's app descriptors cannot describe it anew.
    if (dynamic_cast<Plugin*>(app))
        return true;
    AppManager* manager = AppManager::getInstance();
    serverApp = manager->createAppFromServerRecord(app);
    if (!serverApp)
        return false;
    const UString id = app->getId();
    if (!id.isEmpty())
        serverApp->setId(id);
    // These two come from the app being installed and replace whatever the server's record gave.
    for (const char* key : {"owner", "installParams"})
        serverApp->setAttribute(UString(key), app->getAttribute(UString(key)));
    const UString icon = serverApp->getIcon();
    if (!icon.isEmpty() && icon != app->getIcon())
        app->setIcon(icon);
    return true;
}

void AppInstaller::cleanUp()
{
    // Only a folder this install made goes, and only while the app still owns it: an
    // app that replaced this one in the list may be installing into it.
    const UString installDir = app->getInstallDir();
    AppManager* manager = AppManager::getInstance();
    const UString id = app->getId();
    App* listed = dynamic_cast<Plugin*>(app) ? manager->findPlugin(id) : manager->findApp(id);
    // An id that is no longer listed counts as still owned, so the folder goes then too; another
    // object under the same id keeps it.
    if (madeInstallDir && (listed == app || !listed))
        Util::removeDirectory(installDir);
    // A failed upgrade that stood at 0x108 ends at 0x9.
    app->setStatus((app->getStatus() & 0xFF) | 0x1);
}

void AppInstaller::reportEvent(UBag& record)
{
    record["eventID"] = UValue(eventId);
    record["appid"] = UValue(app->getId());
    record["appName"] = UValue(app->getLocalizedName());
    if (callback)
        callback(record);
}

void AppInstaller::reportToManager()
{
    AppManager* manager = AppManager::getInstance();
    manager->addAppUsageRecord(11, app->getId(), startTime, endTime);
    manager->registerInstalledApp(app->getId());
}

void AppInstaller::setEventInfo(int number, const UString& stage, const UString& detail1, const UString& detail2)
{
    // Number 0 speaks of a whole step, a positive one of the resource at that position, counted
    // from 1: "2#DownloadFile#<address>#FileReady#".
    const UString text = UString::format("%d#%s#%s#%s#", number, stage.c_str(), detail1.c_str(), detail2.c_str());
    app->setEventInfo(text);
    if (!callback)
        return;
    // Sent straight to the callback and not through `reportEvent`, so an override of that method
    // does not see notices.
    UBag record;
    record["eventinfo"] = UValue(text);
    record["result"] = UValue(2);
    record["stage"] = UValue(2);
    record["appid"] = UValue(app->getId());
    callback(record);
}

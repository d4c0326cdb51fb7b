// Starting apps and plug-ins by id on the worker pool, with their event records: the
// browser check before a start is posted, the sign-on argument of Kirra clients, the
// last started app, the Chrome check of web apps and the record of warm use; and the
// desktop shortcut of an app.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "KirraApp.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MPUtil.h"
#include "OSInfoImpl.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "Util.h"

#include <cctype>
#include <memory>
#include <mutex>

const char* const AppManager::kSignOnPrefixSetting = "KirraSignOnKeyPrefix";

namespace {

std::mutex g_browserCheckLock;    // guards g_browserCheck
AppManager::BrowserCheck g_browserCheck;

// The loader's key prefix: 13 digits, '-', 12 digits.
bool isSignOnPrefix(const std::string& text)
{
    if (text.size() != 26 || text[13] != '-')
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 13 && !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// The configured prefix; empty, logged once, when none or a malformed one is set. The
// value itself never reaches the log.
UString signOnPrefix()
{
    const UString prefix =
        AppContext::getInstance(true)->getSetting(UString(AppManager::kSignOnPrefixSetting)).toString().trim();
    if (isSignOnPrefix(prefix.str()))
        return prefix;
    static std::once_flag logged;
    std::call_once(logged, [] {
        ULOG_ERROR("No valid Kirra sign-on key prefix is set (%s): Kirra clients sign on with their server's key",
                   AppManager::kSignOnPrefixSetting);
    });
    return UString();
}

} // namespace

void AppManager::setBrowserCheck(BrowserCheck check)
{
    std::lock_guard lock(g_browserCheckLock);
    g_browserCheck = std::move(check);
}

void AppManager::asyncStartApp(const UString& appId, const UString& arguments, int startFlags,
                               const UString& pageKey, int embedMode, AppEventCallback callback)
{
    UString key = pageKey;
    if ((startFlags & 2) == 0 && embedMode != 0) {
        BrowserCheck check;
        {
            std::lock_guard lock(g_browserCheckLock);
            check = g_browserCheck;
        }
        // The shell installs the missing browser program and the start is dropped.
        if (check && check(appId, arguments, startFlags, key) == 0)
            return;
    }
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, appId, arguments, startFlags, relay = makeRelay(std::move(callback)), key, embedMode] {
            doStartApp(appId, arguments, startFlags, key, embedMode, relay);
        });
}

void AppManager::doStartApp(const UString& appId, const UString& arguments, int startFlags, const UString& pageKey,
                            int embedMode, const AppEventCallback& callback)
{
    const bool warmStart = (startFlags & 2) != 0;
    UBag record;
    record["eventID"] = UValue(warmStart ? 11 : 10);
    record["appid"] = UValue(appId);
    record["stage"] = UValue(0);
    if (callback)
        callback(record);
    const int result = startApp(appId, arguments, UString(), startFlags, pageKey, embedMode);
    // The same record again: whatever the first sending left in it goes along.
    record["result"] = UValue(result >= 0);
    record["code"] = UValue(result);
    record["stage"] = UValue(1);
    if (callback)
        callback(record);
    if (!warmStart)
        addAppUsageRecord(14, appId, 0, 0);
}

int AppManager::startApp(const UString& appId, const UString& arguments, const UString& passThrough, int startFlags,
                         const UString& pageKey, int embedMode)
{
    ULOG_DEBUG("App %s start time: %llu ", appId.c_str(), static_cast<unsigned long long>(Util::steadyTimeMillis()));
    App* app = findApp(appId);
    if (!app) {
        ULOG_ERROR("try to start not existed app: %s", appId.c_str());
        return -3;
    }
    UString working = arguments;

    if (working.isEmpty() && app->isKindOf(KirraApp::staticClass())) {
        UString path;
        const bool found = findSignOnFile(app, startFlags, path);
        ServerInvoker* invoker = ServerInvoker::getInstance();
        UString userName = invoker->getUserMobile();
        // The e-mail file was the one formed last when its name holds the '@'.
        if (userName.isEmpty() || Util::getFileName(path).indexOf(UString("@")) >= 0)
            userName = invoker->getUserEmail();
        bool running;
        {
            std::lock_guard lock(app->processMutex);
            running = app->getRunningProcess(startFlags) != nullptr;
        }
        const UString prefix = found && !userName.isEmpty() && (startFlags & 1) == 0 ? signOnPrefix() : UString();
        if (!prefix.isEmpty()) {
            working += "ssoKey=" + prefix
                + UString::format("%u", static_cast<unsigned>(static_cast<uint32_t>(Util::steadyTimeMillis())))
                + "&uiloader=plinth.orvex.kvo.uiloader.OrvexUILoader&username=" + userName;
            // A client without the agent cannot take new sign-on arguments while it runs.
            if (running && app->getLastCommand().indexOf(UString("-javaagent:")) < 0)
                app->closeProcesses();
        } else {
            const UString key = invoker->registerSso(app->getCodebase());
            if (!key.isEmpty())
                working += "ssokey=" + key;
        }
    }

    if ((startFlags & 2) == 0) {
        // Starts run on several workers at once.
        std::lock_guard lock(lastUseMutex);
        lastStartedAppId = appId;
    }

    if (!(osInfo && osInfo->isWindowsXpFamily())) {
        auto* web = dynamic_cast<LightArgsInfo*>(app->getArgsInfo(startFlags, false));
        if (web && web->browser.toLower() == "chrome") {
            // Without an installed Chrome the app's own browser runtime may be due.
            if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
                pool->post([this, appId] {
                    if (MPUtil::getChromePath().isEmpty())
                        checkAppUpdate(appId);
                });
        }
    }

    const int result = app->warm(startFlags, working, passThrough, pageKey, embedMode);
    if (result >= 0) {
        ExecuteInfo* entry = app->getExecuteInfo(startFlags);
        if (entry && entry->warmable > 0)
            recordWarmUse(appId);
    }
    return result;
}

bool AppManager::findSignOnFile(App* app, int startFlags, UString& path)
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (!app || invoker->getAccount().isEmpty())
        return false;
    if (startFlags & 1)
        return false;
    const UString folder = app->getInstallDir();
    // Only a name of one plain path segment can name a file of the folder.
    const UString mobile = invoker->getUserMobile();
    if (!mobile.isEmpty() && Util::isPlainFileName(mobile + ".unc")) {
        path = folder + "/" + mobile + ".unc";
        if (!folder.isEmpty() && Util::getPathType(path) != Util::PATH_NONE)
            return true;
    }
    const UString email = invoker->getUserEmail();
    if (!email.isEmpty() && Util::isPlainFileName(email + ".unc")) {
        path = folder + "/" + email + ".unc";
        return !folder.isEmpty() && Util::getPathType(path) != Util::PATH_NONE;
    }
    return false;
}

UString AppManager::getLastStartedAppId()
{
    std::lock_guard lock(lastUseMutex);
    return lastStartedAppId;
}

void AppManager::asyncStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                                  AppEventCallback callback)
{
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (pool)
        pool->post([this, pluginId, arguments, startFlags, callback = std::move(callback)] {
            doStartPlugin(pluginId, arguments, startFlags, callback);
        });
}

void AppManager::doStartPlugin(const UString& pluginId, const UString& arguments, int startFlags,
                               const AppEventCallback& callback)
{
    UBag record;
    record["id"] = UValue(pluginId);
    const int result = startPlugin(pluginId, arguments, startFlags);
    record["result"] = UValue(result >= 0);
    record["code"] = UValue(result);
    relayEvent(record, callback);
}

int AppManager::startPlugin(const UString& pluginId, const UString&, int startFlags)
{
    Plugin* plugin = findPlugin(pluginId);
    if (!plugin) {
        ULOG_ERROR("try to start not existed app: %s", pluginId.c_str());
        return -3;
    }
    // A plug-in's launch arguments come from its descriptor.
    return plugin->warm(startFlags, UString(), UString(), UString(), -1);
}
